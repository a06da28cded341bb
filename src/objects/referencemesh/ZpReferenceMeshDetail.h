// Internals shared by the reference mesh's source files: the parse-cache staging buffers and the
// allocation hook. Not for other parts.
#pragma once

#include "objects/referencemesh/ZpReferenceMesh.h"

#include <cstddef>
#include <cstdint>

// Values not yet written to the parse caches, each kind written in blocks of kStagingSize entries.
struct ZpReferenceCacheStaging
{
    float positions[ZpReferenceMesh::kStagingSize * 3];
    uint32_t numPositions = 0;
    uint8_t colors[ZpReferenceMesh::kStagingSize * 3];
    uint32_t numColors = 0;
    float texCoords[ZpReferenceMesh::kStagingSize * 2];
    uint32_t numTexCoords = 0;
    ZpReferenceCacheTriangle current{};
    ZpReferenceCacheTriangle triangles[ZpReferenceMesh::kStagingSize];
    uint32_t numTriangles = 0;

    void reset()
    {
        numPositions = 0;
        numColors = 0;
        numTexCoords = 0;
        numTriangles = 0;
    }
};

// The current allocation function (malloc unless a test replaced it).
void* zpReferenceAlloc(size_t bytes);
