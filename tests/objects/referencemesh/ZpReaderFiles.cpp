// Test support for the reference readers (see ZpReaderFiles.h).
#include "ZpReaderFiles.h"

QByteArray zpBinaryStl(const std::vector<std::array<float, 9>>& facets, const QByteArray& header, int64_t count,
                       uint16_t attribute)
{
    QByteArray out = header.left(80);
    out.append(QByteArray(80 - out.size(), '\0'));
    zpPut(out, uint32_t(count < 0 ? int64_t(facets.size()) : count));
    for (const std::array<float, 9>& f : facets) {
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

std::vector<uint8_t> zpColours(const ZpReferenceMesh& mesh)
{
    if (!mesh.hasVertexColors)
        return {};
    return std::vector<uint8_t>(mesh.vertexColors, mesh.vertexColors + 3 * size_t(mesh.numVertices));
}

std::vector<float> zpCornerPositions(const ZpReferenceMesh& mesh)
{
    std::vector<float> out;
    for (uint32_t i = 0; i < mesh.numTriangles; ++i)
        for (int k = 0; k < 3; ++k) {
            const float* v = mesh.vertices + 3 * size_t(mesh.triangles[i].v[k]);
            out.insert(out.end(), v, v + 3);
        }
    return out;
}
