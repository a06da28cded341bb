// Keeps a reference mesh's arrays as the reader produced them while the GPU upload runs: the seam split
// points the mesh at split copies, and restore() hands the kept arrays back and frees the copies.
#pragma once

#include "objects/referencemesh/ZpReferenceMeshTypes.h"

#include <cstdint>

class ZpReferenceMesh;

class ZpReferenceMeshBackup
{
public:
    // Takes note of the mesh's arrays and counts; nothing is copied, since the upload never changes or
    // frees the arrays it found (it replaces them by new ones).
    explicit ZpReferenceMeshBackup(ZpReferenceMesh* mesh);
    ~ZpReferenceMeshBackup() = default;
    ZpReferenceMeshBackup(const ZpReferenceMeshBackup&) = delete;
    ZpReferenceMeshBackup& operator=(const ZpReferenceMeshBackup&) = delete;

    // Gives the mesh its kept arrays and counts again, freeing each array that replaced one of them.
    void restore();

    ZpReferenceMesh* mesh = nullptr;
    uint32_t numVertices = 0;
    float* vertices = nullptr;
    bool hasVertexColors = false;
    uint32_t numVertexColors = 0;
    uint8_t* vertexColors = nullptr;
    uint32_t numVertexNormals = 0;
    float* vertexNormals = nullptr;
    bool hasTexCoords = false;
    uint32_t numTexCoords = 0;
    float* texCoords = nullptr;
    uint32_t numTriangles = 0;
    ZpReferenceTriangle* triangles = nullptr;
};
