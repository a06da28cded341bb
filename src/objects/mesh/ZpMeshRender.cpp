// Editable mesh: the client-memory arrays it is drawn from (positions, normals and the eight vertex and
// edge lists by selection and border), rebuilt from the records after every topology or selection change.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/ZpMesh.h"

namespace {

// The list a vertex or edge goes into: border lists only while borders are drawn apart.
inline int listOf(bool selected, bool border, bool showBorders)
{
    const bool b = showBorders && border;
    return (b ? ZpMeshRenderData::Border : ZpMeshRenderData::Plain) + (selected ? 1 : 0);
}

void releaseList(std::vector<uint32_t>& list)
{
    std::vector<uint32_t>().swap(list);
}

} // namespace

void ZpMesh::initRenderData()
{
    renderData.valid = false;
    for (uint32_t& c : renderData.vertexCounts)
        c = 0;
    for (uint32_t& c : renderData.edgeCounts)
        c = 0;
}

void ZpMesh::clearRenderData()
{
    std::vector<float>().swap(renderData.positions);
    std::vector<float>().swap(renderData.normals);
    for (int k = 0; k < 4; ++k) {
        releaseList(renderData.vertexLists[k]);
        releaseList(renderData.edgeLists[k]);
    }
    initRenderData();
}

void ZpMesh::generateRenderData()
{
    numVertices = uint32_t(vertices.size());
    numEdges = uint32_t(edges.size());
    numFaces = uint32_t(faces.size());
    numTexCoords = uint32_t(texCoords.size());
    // Each face reads its corners and writes only itself.
    tbb::parallel_for(tbb::blocked_range<int>(0, int(numFaces), 1024), [this](const tbb::blocked_range<int>& r) {
        for (int f = r.begin(); f != r.end(); ++f) {
            getFaceCenter(f);
            updateFaceNormal(f, false);
        }
    });

    // The arrays are refilled in place (keeping their memory between edits); the border lists are released
    // while borders are not drawn apart.
    renderData.valid = false;
    renderData.positions.resize(size_t(numVertices) * 3);
    renderData.normals.resize(size_t(numVertices) * 3);
    float* p = renderData.positions.data();
    float* n = renderData.normals.data();
    for (const ZpMeshVertex& v : vertices) {
        *p++ = v.position.x;
        *p++ = v.position.y;
        *p++ = v.position.z;
        *n++ = v.normal.x;
        *n++ = v.normal.y;
        *n++ = v.normal.z;
    }

    uint32_t vertexCount[4] = {};
    uint32_t edgeCount[4] = {};
    for (const ZpMeshVertex& v : vertices)
        ++vertexCount[listOf(v.selected != 0, v.border != 0, showBorders)];
    for (const ZpMeshEdge& e : edges)
        ++edgeCount[listOf(e.selected != 0, e.border != 0, showBorders)];
    for (int k = 0; k < 4; ++k) {
        if (k >= ZpMeshRenderData::Border && !showBorders) {
            releaseList(renderData.vertexLists[k]);
            releaseList(renderData.edgeLists[k]);
        } else {
            renderData.vertexLists[k].resize(vertexCount[k]);
            renderData.edgeLists[k].resize(size_t(edgeCount[k]) * 2);
        }
        renderData.vertexCounts[k] = vertexCount[k];
        renderData.edgeCounts[k] = edgeCount[k];
    }

    uint32_t fill[4] = {};
    for (uint32_t i = 0; i < numVertices; ++i) {
        const ZpMeshVertex& v = vertices[i];
        const int k = listOf(v.selected != 0, v.border != 0, showBorders);
        renderData.vertexLists[k][fill[k]++] = i;
    }
    uint32_t edgeFill[4] = {};
    for (const ZpMeshEdge& e : edges) {
        const int k = listOf(e.selected != 0, e.border != 0, showBorders);
        renderData.edgeLists[k][edgeFill[k]++] = uint32_t(e.v1);
        renderData.edgeLists[k][edgeFill[k]++] = uint32_t(e.v2);
    }
    renderData.valid = true;
}

void ZpMesh::updateRenderDataPositions()
{
    updateFaceCenters();
    // The arrays follow the vertex count they were built for; a vertex added since needs a rebuild.
    const size_t n = std::min(vertices.size(), renderData.positions.size() / 3);
    for (size_t i = 0; i < n; ++i) {
        const ZpMeshVertex& v = vertices[i];
        float* p = &renderData.positions[i * 3];
        float* q = &renderData.normals[i * 3];
        p[0] = v.position.x;
        p[1] = v.position.y;
        p[2] = v.position.z;
        q[0] = v.normal.x;
        q[1] = v.normal.y;
        q[2] = v.normal.z;
    }
}
