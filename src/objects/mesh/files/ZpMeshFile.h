// Polygon mesh files as the editable mesh reads them: OBJ, OFF, PLY, STL and FBX into one plain
// polygon list that keeps every corner (nothing is triangulated), with the per-corner texture and normal
// indices OBJ and FBX carry. The readers only read; ZpMesh::load turns the result into its records.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

class ZpConnection;

// What a file holds. Indices are 0-based. Polygon p has the corners faceStarts[p] to faceStarts[p + 1] - 1.
struct ZpMeshFileData
{
    // x, y, z per vertex, as stored in the file.
    std::vector<float> positions;
    // u, v per texture coordinate.
    std::vector<float> texCoords;
    // x, y, z per normal ("vn" lines); not used for the editable mesh.
    std::vector<float> normals;
    std::vector<uint32_t> faceStarts{0};
    std::vector<int32_t> corners;
    // Per corner, filled only when some polygon has them (else empty): the texture-coordinate and normal
    // index of the corner, -1 for none. An index beyond the lists is kept as the file gave it.
    std::vector<int32_t> cornerTexCoords;
    std::vector<int32_t> cornerNormals;
    // Per polygon, when the corner lists are filled: whether the polygon's texture (normal) index list
    // is as long as its corner list. A face line naming texture coordinates for some corners only has
    // a shorter list, which no corner may use.
    std::vector<uint8_t> faceFlags;
    enum : uint8_t
    {
        FullTexCoords = 1,
        FullNormals = 2,
    };

    size_t vertexCount() const { return positions.size() / 3; }
    size_t texCoordCount() const { return texCoords.size() / 2; }
    size_t normalCount() const { return normals.size() / 3; }
    size_t polygonCount() const { return faceStarts.size() - 1; }
    uint32_t cornerCount(size_t polygon) const { return faceStarts[polygon + 1] - faceStarts[polygon]; }
    bool hasFullTexCoords(size_t polygon) const
    {
        return !faceFlags.empty() && (faceFlags[polygon] & FullTexCoords);
    }
    bool hasFullNormals(size_t polygon) const { return !faceFlags.empty() && (faceFlags[polygon] & FullNormals); }
    void clear();
};

// Every reader returns false with a one-line reason (for the log) when the file cannot be read or is
// damaged: a count or index the file cannot hold, a number that is not finite, data cut short. Indices
// that merely point past the lists are not refused here (the mesh skips those polygons).
bool zpReadMeshObj(const QString& path, ZpMeshFileData& data, QString& reason);
bool zpReadMeshOff(const QString& path, ZpMeshFileData& data, QString& reason);
bool zpReadMeshPly(const QString& path, ZpMeshFileData& data, QString& reason);
// Triangles only, corners merged by exact position (vertices sorted by x, y, z).
bool zpReadMeshStl(const QString& path, ZpMeshFileData& data, QString& reason);
// Every mesh node in world space, merged into one list: a node's corner indices are shifted by the
// vertices of the nodes before it and its texture indices (except -1, "no UV") by their texture
// coordinates. False when the scene has no root (`noRoot` set) or no mesh node.
bool zpReadMeshFbx(ZpConnection* connection, const QString& path, ZpMeshFileData& data, QString& reason,
                   bool& noRoot);

// The OBJ text parser on its own (the file reader maps the file and calls it), for tests and other readers.
bool zpParseMeshObj(const char* text, size_t size, ZpMeshFileData& data, QString& reason);

// Splits every polygon of more than four corners into a fan of quads round its first corner, closed by a
// triangle when one corner is left over ((0 1 2 3) (0 3 4) for five corners), so that the editable mesh,
// which holds triangles and quads only, keeps every corner. Texture and normal indices go with their
// corners. False (the data unchanged) when the result would not fit the 32-bit corner offsets or memory.
bool zpSplitLargePolygons(ZpMeshFileData& data);
