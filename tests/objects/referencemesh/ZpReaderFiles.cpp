// Test support for the reference readers (see ZpReaderFiles.h).
#include "ZpReaderFiles.h"

// Builds binary STL and PLY data byte by byte and flattens loaded meshes into vectors that tests
// can compare with ==. The builders append through zpPut in the order of the format, so the order
// of the calls is the file layout. The flattening functions read the mesh's raw arrays by its own
// counts and change nothing.
QByteArray zpBinaryStl(const std::vector<std::array<float, 9>>& facets, const QByteArray& header, int64_t count,
                       uint16_t attribute)
{
    QByteArray out = header.left(80);
    // The header is first cut to 80 bytes, so the padding length cannot be negative, and the count
    // then starts at byte 80.
    out.append(QByteArray(80 - out.size(), '\0'));
    // A negative count stands for the true number of facets; any other value, 0 included, is
    // written as it is, so a test can make the count disagree with the data.
    zpPut(out, uint32_t(count < 0 ? int64_t(facets.size()) : count));
    for (const std::array<float, 9>& f : facets) {
        // The normal is written as zeros. With nine corner floats and the attribute a facet takes
        // 12 + 36 + 2 = 50 bytes.
        for (int k = 0; k < 3; ++k)
            zpPut(out, 0.f);
        for (float v : f)
            zpPut(out, v);
        zpPut(out, attribute);
    }
    return out;
}

std::vector<ZpTri> zpVertexTriangles(const ZpReferenceMesh& mesh)
{
    std::vector<ZpTri> out;
    for (uint32_t i = 0; i < mesh.numTriangles; ++i)
        out.push_back({mesh.triangles[i].v[0], mesh.triangles[i].v[1], mesh.triangles[i].v[2]});
    return out;
}

std::vector<float> zpPositions(const ZpReferenceMesh& mesh)
{
    return std::vector<float>(mesh.vertices, mesh.vertices + 3 * size_t(mesh.numVertices));
}

// An empty result means that the mesh has no colours, so the colour array is not touched in that
// case.
std::vector<uint8_t> zpColours(const ZpReferenceMesh& mesh)
{
    if (!mesh.hasVertexColors)
        return {};
    return std::vector<uint8_t>(mesh.vertexColors, mesh.vertexColors + 3 * size_t(mesh.numVertices));
}

// Resolves the indices to nine floats per triangle, so meshes can be compared whatever the
// numbering or sharing of their vertices.
std::vector<float> zpCornerPositions(const ZpReferenceMesh& mesh)
{
    std::vector<float> out;
    for (uint32_t i = 0; i < mesh.numTriangles; ++i)
        for (int k = 0; k < 3; ++k) {
            // The cast makes the product a size_t, so a large index does not overflow 32 bits.
            const float* v = mesh.vertices + 3 * size_t(mesh.triangles[i].v[k]);
            out.insert(out.end(), v, v + 3);
        }
    return out;
}

// Little-endian: double positions and uchar colours, triangles with an uchar count and int indices.
QByteArray zpPlyBinaryLittleEndian()
{
    QByteArray out = "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty double x\nproperty double y\n"
                     "property double z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
                     "element face 2\nproperty list uchar int vertex_indices\nend_header\n";
    // The third vertex has z 0.5, so a reader that drops or misplaces z is noticed.
    const double p[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        for (double v : p[i])
            zpPut(out, v);
        // Red rises, green stays and blue falls: vertex 2 gets 20, 100, 253, which shows up
        // swapped channels. A vertex takes 24 + 3 = 27 bytes.
        zpPut(out, uint8_t(10 * i));
        zpPut(out, uint8_t(100));
        zpPut(out, uint8_t(255 - i));
    }
    zpPut(out, uint8_t(3));
    for (int32_t v : {0, 1, 2})
        zpPut(out, v);
    zpPut(out, uint8_t(4));
    for (int32_t v : {0, 1, 2, 3})
        zpPut(out, v);
    return out;
}

// Big-endian: float positions among other properties of other types, an element with lists before the
// faces, faces with an ushort count and uint indices followed by a face property.
QByteArray zpPlyBinaryBigEndian()
{
    QByteArray out = "ply\nformat binary_big_endian 1.0\nelement vertex 3\nproperty short id\nproperty float x\n"
                     "property float nx\nproperty float y\nproperty float z\nproperty int8 flag\n"
                     "element material 2\nproperty list uint8 float32 weights\nproperty uint16 code\n"
                     "element face 1\nproperty list ushort uint vertex_indices\nproperty float quality\nend_header\n";
    const float p[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    for (int i = 0; i < 3; ++i) {
        // A vertex takes 2 + 4 * 4 + 1 = 19 bytes, so its floats do not start at multiples of
        // four. The 0.5 written between x and y belongs to nx and would appear as y if the
        // position were read as three floats in a row.
        zpPut(out, int16_t(-i), true);
        zpPut(out, p[i][0], true);
        zpPut(out, 0.5f, true);
        zpPut(out, p[i][1], true);
        zpPut(out, p[i][2], true);
        zpPut(out, int8_t(-1), true);
    }
    // Each entry takes 1 + 2 * 4 + 2 = 11 bytes. The length depends on the list count, so a reader
    // has to walk through the lists to find where the faces start.
    for (int m = 0; m < 2; ++m) {
        zpPut(out, uint8_t(2), true);
        zpPut(out, 0.25f, true);
        zpPut(out, 0.75f, true);
        zpPut(out, uint16_t(7), true);
    }
    zpPut(out, uint16_t(3), true);
    // The descending order must come back as {2, 1, 0}, and swapped bytes would give indices far
    // out of range.
    for (uint32_t v : {2u, 1u, 0u})
        zpPut(out, v, true);
    zpPut(out, 1.0f, true);
    return out;
}
