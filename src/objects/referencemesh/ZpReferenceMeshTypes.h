// Plain records of a reference mesh that other parts read directly: the triangle record, the named
// triangle group, the GPU-copy record, the per-vertex index lists and the parse-cache triangle record.
// The reference mesh owns the arrays of them; the hierarchy, the features and the tools only read.
#pragma once

#include "scene/ZpGeometryTypes.h"

#include <QColor>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <vector>

class ZpObjectTreeWidgetItem;

// One triangle: vertex, normal and texture-coordinate indices per corner and the index of its group in
// the mesh's group list (0 is the world group, the reference mesh itself).
struct ZpReferenceTriangle
{
    uint32_t v[3];
    uint32_t n[3];
    uint32_t t[3];
    uint8_t group;
};

// A named group of reference triangles with its drawing state and its GPU batches (one entry per batch in
// each of the seven batch lists). Created only by the reference mesh, which owns it and frees `triangles`.
struct ZpReferenceMeshGroup
{
    QString initialName;
    QString name;
    uint32_t numTriangles = 0;
    uint32_t* triangles = nullptr;
    bool visible = true;
    bool selected = true;
    uint8_t index = 0;
    ZpObjectTreeWidgetItem* treeItem = nullptr;
    std::vector<uint32_t> positionBuffers;
    std::vector<uint32_t> colorBuffers;
    std::vector<uint32_t> maskBuffers;
    std::vector<uint32_t> normalBuffers;
    std::vector<uint32_t> texCoordBuffers;
    std::vector<uint32_t> indexBuffers;
    std::vector<uint32_t> triangleCounts;
    // Vertices in each batch (the length of its mask buffer).
    std::vector<uint32_t> batchVertexCounts;
    uint32_t numBatches = 0;
    QColor color;
    QColor initialColor;
};

// One GPU copy of a vertex: the group whose batch holds it, the batch number within the group and the
// copy's position in the batch's vertex buffers (also the byte offset of its value in the mask buffer).
struct ZpGpuRef
{
    ZpReferenceMeshGroup* group = nullptr;
    int32_t batch = 0;
    uint16_t index = 0;
};

// A read-only run of entries of one list.
template <typename T>
struct ZpListSpan
{
    const T* first = nullptr;
    uint32_t count = 0;

    const T* begin() const { return first; }
    const T* end() const { return first + count; }
    uint32_t size() const { return count; }
    bool empty() const { return count == 0; }
    const T& operator[](uint32_t i) const { return first[i]; }
};

// One list per element, stored as one array with offsets (list i is entries offsets[i] .. offsets[i+1]),
// so that a million short lists cost two allocations instead of a million.
template <typename T>
struct ZpPackedLists
{
    std::vector<uint32_t> offsets;
    std::vector<T> entries;

    uint32_t size() const { return offsets.empty() ? 0u : uint32_t(offsets.size() - 1); }
    bool empty() const { return size() == 0; }
    ZpListSpan<T> operator[](uint32_t i) const
    {
        return ZpListSpan<T>{entries.data() + offsets[i], offsets[i + 1] - offsets[i]};
    }
    void clear()
    {
        std::vector<uint32_t>().swap(offsets);
        std::vector<T>().swap(entries);
    }
};

// Per vertex: the vertices that share a triangle edge with it (each once) and the triangles that have it
// as a corner (a triangle naming the vertex twice is listed twice).
struct ZpVertexNeighbours
{
    ZpPackedLists<uint32_t> vertices;
    ZpPackedLists<uint32_t> triangles;

    // Vertices with both lists (the vertex lists are made last).
    uint32_t size() const { return std::min(vertices.size(), triangles.size()); }
    ZpListSpan<uint32_t> neighbourVertices(uint32_t vertex) const { return vertices[vertex]; }
    ZpListSpan<uint32_t> neighbourTriangles(uint32_t vertex) const { return triangles[vertex]; }
    void clear()
    {
        vertices.clear();
        triangles.clear();
    }
};

// The 56-byte record of the triangle parse cache, written and read in host byte order.
struct ZpReferenceCacheTriangle
{
    int32_t v[3];
    int32_t n[3];
    int32_t t[3];
    uint32_t group;
    uint32_t groupTriangleIndex;
    uint32_t triangleIndex;
    int32_t hasNormals;
    int32_t hasTexCoords;
};
static_assert(sizeof(ZpReferenceCacheTriangle) == 56, "the triangle cache record is 56 bytes");

// A guide-line direction constraint on one triangle (filled by the scene, read by the remesh feature).
struct ZpSketchDirection
{
    uint32_t triangle = 0;
    Vec3 direction;
    Vec3 position;
    bool crease = false;
};
