// What a ZpFbx scene owns: every node and mesh created in it. Shared by the bridge's own source files only.
#pragma once

#include "objects/referencemesh/ZpFbx.h"

#include <memory>
#include <vector>

struct ZpFbx::Storage
{
    std::vector<std::unique_ptr<ZpFbxNode>> nodes;
    std::vector<std::unique_ptr<ZpFbxMesh>> meshes;
};
