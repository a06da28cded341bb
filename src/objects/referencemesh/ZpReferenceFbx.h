// FBX files of a reference mesh, over plain arrays. The reader turns every mesh node of a file into
// world-space positions, texture coordinates and fan triangles, one group per mesh name; the writer
// exports a triangle mesh as one node. ZpReferenceMesh stages what the reader returns into its caches.
#pragma once

#include "objects/referencemesh/ZpReferenceMeshTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class ZpConnection;
class ZpInterface;

// What a read gives, as the reference's parse caches hold it (before the "yUp" swap of the caches).
struct ZpReferenceFbxMesh
{
    // x, y, z per vertex, in the file's world space turned to Y up.
    std::vector<float> positions;
    // u, v per texture coordinate; when any mesh has UVs the first entry is (0, 0), the UV of every
    // corner that has none.
    std::vector<float> texCoords;
    // Corners' vertex and texture-coordinate indices (normal indices 0) and the group index.
    std::vector<ZpReferenceTriangle> triangles;
    // Triangles per group index (the groups' numTriangles).
    std::vector<uint32_t> groupTriangleCounts;
    // Group names by index when the reader kept its own groups (group 0 is "world").
    std::vector<QString> groups;

    uint32_t numVertices() const { return uint32_t(positions.size() / 3); }
    uint32_t numTexCoords() const { return uint32_t(texCoords.size() / 2); }
    uint32_t numTriangles() const { return uint32_t(triangles.size()); }
    void clear();
};

class ZpReferenceFbx
{
public:
    explicit ZpReferenceFbx(ZpConnection* connection);

    // Finds or adds the group of a name and returns its index. By default the reader keeps its own list
    // in the mesh's groups, at most 256 like a reference (every group past that is group 0); the
    // reference mesh sets its own addGroup here.
    std::function<uint32_t(const QString& name)> addGroup;

    // Reads the file's mesh nodes; false (with its messages, the mesh emptied) when the file has none,
    // no vertices or no faces, or the read was aborted with Escape.
    bool read(const QString& path, ZpReferenceFbxMesh& mesh);

    // Writes a triangle mesh as one node "<name>_node" holding the mesh "<name>", with the UV set
    // "UVSet1" when it has texture coordinates.
    bool write(const QString& path, const QString& name, const float* positions, uint32_t numVertices,
               const ZpReferenceTriangle* triangles, uint32_t numTriangles, const float* texCoords,
               uint32_t numTexCoords, bool hasTexCoords);

private:
    ZpConnection* connection = nullptr;
    ZpInterface* interface = nullptr;
};
