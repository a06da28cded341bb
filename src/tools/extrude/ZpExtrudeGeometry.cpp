// The extrude tool's geometry: edge and vertex frames of the selected border (the extrude data that also orient
// the gizmo), the new row made from them in one pass (vertices, rungs, new border edges, then one face search and
// one render rebuild), its motion in each vertex's own frame and its projection onto the reference.
#include "tools/extrude/ZpExtrude.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpRayTraceIntersectInfo.h"
#include "scene/ZpScene.h"
#include "sketch/ZpManipulator.h"

#include <algorithm>

namespace {

inline bool inRange(int index, size_t size) { return index >= 0 && size_t(index) < size; }

// Scratch words of a row vertex: its border vertex, the border vertex's two neighbours and the picked flags of
// the two border edges. A border vertex keeps its row vertex in the first word.
enum RowWord
{
    kBorderVertex = 0,
    kNeighbour1 = 1,
    kNeighbour2 = 2,
    kEdge1Picked = 3,
    kEdge2Picked = 4,
};
constexpr int kClearedWords = 10;

} // namespace

// --- frames ----------------------------------------------------------------------------------------------------------

bool ZpExtrude::getEdgeInfo(int edge, ZpExtrudeEdgeInfo& info) const
{
    if (!mesh || !inRange(edge, mesh->edges.size()))
        return false;
    const ZpMeshEdge& record = mesh->edges[size_t(edge)];
    if (!inRange(record.v1, mesh->vertices.size()) || !inRange(record.v2, mesh->vertices.size()))
        return false;
    const ZpMeshVertex& a = mesh->vertices[size_t(record.v1)];
    const ZpMeshVertex& b = mesh->vertices[size_t(record.v2)];
    info.edge = edge;
    info.vertex1 = record.v1;
    info.vertex2 = record.v2;
    info.centre = (a.position + b.position) * 0.5f;
    info.direction = normalize(a.position - b.position);
    info.face = -1;
    for (int f : record.faces)
        if (inRange(f, mesh->faces.size())) {
            info.face = f;
            break;
        }
    if (info.face != -1) {
        const ZpMeshFace& face = mesh->faces[size_t(info.face)];
        info.normal = normalize(face.normal);
        info.side = normalize(cross(info.normal, info.direction));
        // S must point away from the face, along the surface.
        if (dot(normalize(face.center - info.centre), info.side) > 0.f) {
            info.direction = -info.direction;
            info.side = -info.side;
        }
    } else {
        info.normal = normalize(a.normal + b.normal);
        info.side = normalize(cross(info.normal, info.direction));
    }
    return true;
}

void ZpExtrude::getConnectedEdges(int vertex, int& edge1, int& edge2) const
{
    edge1 = -1;
    edge2 = -1;
    if (!mesh || !inRange(vertex, mesh->vertices.size()))
        return;
    for (int e : mesh->vertices[size_t(vertex)].edges) {
        if (!inRange(e, mesh->edges.size()) || !mesh->edges[size_t(e)].selected || !mesh->isBorderEdge(e)
            || !mesh->inEdge(vertex, e) || e == edge1 || e == edge2)
            continue;
        if (edge1 == -1 || e < edge1) {
            edge2 = edge1;
            edge1 = e;
        } else if (edge2 == -1 || e < edge2) {
            edge2 = e;
        }
    }
}

bool ZpExtrude::getVertInfo(int vertex, ZpExtrudeVertexInfo& info) const
{
    int e1 = -1;
    int e2 = -1;
    getConnectedEdges(vertex, e1, e2);
    if (e1 == -1)
        return false;
    const auto find = [this](int edge) -> const ZpExtrudeEdgeInfo* {
        // edgeInfos is in edge order.
        const auto it = std::lower_bound(edgeInfos.begin(), edgeInfos.end(), edge,
                                         [](const ZpExtrudeEdgeInfo& i, int e) { return i.edge < e; });
        return it != edgeInfos.end() && it->edge == edge ? &*it : nullptr;
    };
    const ZpExtrudeEdgeInfo* i1 = find(e1);
    const ZpExtrudeEdgeInfo* i2 = e2 != -1 ? find(e2) : nullptr;
    if (!i1)
        return false;
    const auto farEnd = [this, vertex](int e) {
        const ZpMeshEdge& edge = mesh->edges[size_t(e)];
        return edge.v1 == vertex ? edge.v2 : edge.v1;
    };
    info = ZpExtrudeVertexInfo();
    info.vertex = vertex;
    info.position = mesh->vertices[size_t(vertex)].position;
    info.edge1 = e1;
    info.neighbour1 = farEnd(e1);
    info.edge1Picked = e1 == pickedEdge ? 1 : 0;
    if (i2) {
        info.edge2 = e2;
        info.neighbour2 = farEnd(e2);
        info.edge2Picked = e2 == pickedEdge ? 1 : 0;
        info.direction = normalize((i1->direction + i2->direction) * 0.5f);
        // Left unnormalised: the row bends less sharply where the border turns.
        info.side = (i1->side + i2->side) * 0.5f;
        info.normal = (i1->normal + i2->normal) * 0.5f;
    } else {
        info.direction = i1->direction;
        info.side = i1->side;
        info.normal = i1->normal;
    }
    return true;
}

void ZpExtrude::initExtrudeData(int edge)
{
    geometryCreated = false;
    ZpExtrudeEdgeInfo info;
    if (!getEdgeInfo(edge, info)) {
        dataReady = false;
        return;
    }
    dataReady = true;
    pickedEdge = edge;
    manipulator->setXAxis(info.direction.x, info.direction.y, info.direction.z);
    manipulator->setYAxis(info.side.x, info.side.y, info.side.z);
    manipulator->setZAxis(info.normal.x, info.normal.y, info.normal.z);
    manipulator->setPos(info.centre.x, info.centre.y, info.centre.z);
    updateExtrudeData();
    reserveRow();
}

void ZpExtrude::reserveRow()
{
    // Arrays that are exactly full (just after an undo) would each be moved whole by the row's first vertex, edge
    // and face: on a large mesh a visible hitch at the start of the drag. Growing them here, when the gizmo is
    // placed, leaves the drag only the row's own work, for this row and a few more.
    if (!mesh)
        return;
    const auto grow = [](auto& array, size_t extra) {
        if (array.capacity() < array.size() + extra)
            array.reserve(std::max(array.size() + extra, array.size() + array.size() / 2));
    };
    grow(mesh->vertices, vertexInfos.size());
    grow(mesh->edges, vertexInfos.size() + edgeInfos.size());
    grow(mesh->faces, edgeInfos.size());
}

void ZpExtrude::updateExtrudeData()
{
    edgeInfos.clear();
    vertexInfos.clear();
    if (!mesh)
        return;
    std::vector<int> ends;
    for (size_t e = 0; e < mesh->edges.size(); ++e) {
        if (!mesh->edges[e].selected || !mesh->isBorderEdge(int(e)))
            continue;
        ZpExtrudeEdgeInfo info;
        if (!getEdgeInfo(int(e), info))
            continue;
        edgeInfos.push_back(info);
        ends.push_back(info.vertex1);
        ends.push_back(info.vertex2);
    }
    // Only the ends of the selected border edges can have a record; in index order, as a pass over all would.
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    vertexInfos.reserve(ends.size());
    for (int v : ends) {
        ZpExtrudeVertexInfo info;
        if (getVertInfo(v, info))
            vertexInfos.push_back(info);
    }
}

// --- the row ---------------------------------------------------------------------------------------------------------

void ZpExtrude::createExtrudeGeometry(float length)
{
    ZpMesh* m = mesh;
    if (!m)
        return;
    if (vertexInfos.empty()) {
        zpLog(interface) << "No vertex info!";
        return;
    }
    for (ZpMeshVertex& v : m->vertices) {
        v.mark = 0;
        std::fill(v.scratchWords, v.scratchWords + kClearedWords, 0);
    }
    const int first = int(m->vertices.size());
    reserveRow();
    // Every vertex and edge goes in without a face search or a render rebuild; both run once for the row.
    for (ZpExtrudeVertexInfo& info : vertexInfos) {
        m->addVertex(info.position + info.side * length, info.normal, false);
        const int added = int(m->vertices.size()) - 1;
        int* words = m->vertices[size_t(added)].scratchWords;
        words[kBorderVertex] = info.vertex;
        words[kNeighbour1] = info.neighbour1;
        words[kNeighbour2] = info.neighbour2;
        words[kEdge1Picked] = info.edge1Picked;
        words[kEdge2Picked] = info.edge2Picked;
        info.newVertex = added;
    }
    const int count = int(m->vertices.size());
    for (int j = first; j < count; ++j) {
        const int border = m->vertices[size_t(j)].scratchWords[kBorderVertex];
        m->addEdge(j, border, false, false);
        m->vertices[size_t(border)].scratchWords[kBorderVertex] = j;
    }
    // Only an edge made from the picked edge may carry the gizmo on: without one the caller chooses.
    nextEdge = -1;
    const auto rowVertexOf = [m, first, count](int borderVertex) {
        if (!inRange(borderVertex, size_t(first)))
            return -1;
        const int row = m->vertices[size_t(borderVertex)].scratchWords[kBorderVertex];
        return row >= first && row < count ? row : -1;
    };
    for (int j = first; j < count; ++j) {
        for (int side = 0; side < 2; ++side) {
            const int* words = m->vertices[size_t(j)].scratchWords;
            const int neighbour = words[side == 0 ? kNeighbour1 : kNeighbour2];
            if (side == 1 && neighbour == -1)
                continue;
            const int k = rowVertexOf(neighbour);
            if (k == -1 || m->isEdge(j, k) >= 0)
                continue;
            const int added = m->addEdge(j, k, false, false);
            if (added < 0)
                continue;
            m->selectEdge(added, 1);
            if (words[side == 0 ? kEdge1Picked : kEdge2Picked] == 1)
                nextEdge = added;
        }
    }
    geometryCreated = true;
    m->updateFaces(false);
    m->generateRenderData();
    refresh();
}

void ZpExtrude::updateExtrudeGeometry(const Vec3& direction, float length)
{
    ZpMesh* m = mesh;
    if (!m)
        return;
    float x[3];
    float y[3];
    float z[3];
    manipulator->getXAxis(x[0], x[1], x[2]);
    manipulator->getYAxis(y[0], y[1], y[2]);
    manipulator->getZAxis(z[0], z[1], z[2]);
    // The step in the gizmo's frame, replayed in each vertex's own frame (E, S, N).
    const Vec3 l(dot(Vec3(x[0], x[1], x[2]), direction), dot(Vec3(y[0], y[1], y[2]), direction),
                 dot(Vec3(z[0], z[1], z[2]), direction));
    for (ZpExtrudeVertexInfo& info : vertexInfos) {
        if (!inRange(info.newVertex, m->vertices.size()))
            continue;
        const Vec3 w = info.direction * l.x + info.side * l.y + info.normal * l.z;
        m->vertices[size_t(info.newVertex)].position += w * length;
        info.offset = w;
    }
    if (action == 0) {
        projectRow();
        recalcVertInfo();
    }
    refreshRowRender();
    refresh();
}

void ZpExtrude::refreshRowRender()
{
    ZpMesh* m = mesh;
    if (!m)
        return;
    // A step moves only the row: its vertices' drawn positions and its faces' normals and centres change, the lists
    // of the render data do not. A full rebuild would cost the whole mesh on every mouse move.
    if (!m->renderData.valid || m->renderData.positions.size() != m->vertices.size() * 3
        || m->renderData.normals.size() != m->vertices.size() * 3) {
        m->generateRenderData();
        return;
    }
    for (const ZpExtrudeVertexInfo& info : vertexInfos) {
        if (!inRange(info.newVertex, m->vertices.size()))
            continue;
        const ZpMeshVertex& vertex = m->vertices[size_t(info.newVertex)];
        float* p = &m->renderData.positions[size_t(info.newVertex) * 3];
        float* n = &m->renderData.normals[size_t(info.newVertex) * 3];
        p[0] = vertex.position.x, p[1] = vertex.position.y, p[2] = vertex.position.z;
        n[0] = vertex.normal.x, n[1] = vertex.normal.y, n[2] = vertex.normal.z;
        // A face shared by two row vertices is simply done twice.
        for (int f : vertex.faces) {
            m->getFaceCenter(f);
            m->updateFaceNormal(f, false);
        }
    }
}

void ZpExtrude::projectRow()
{
    ZpMesh* m = mesh;
    if (!m || !scene)
        return;
    for (const ZpExtrudeVertexInfo& info : vertexInfos) {
        if (!inRange(info.newVertex, m->vertices.size()))
            continue;
        ZpMeshVertex& vertex = m->vertices[size_t(info.newVertex)];
        // Line mode: the reference may lie on either side of the row vertex.
        const ZpRay ray(vertex.position, info.normal);
        ZpRayTraceIntersectInfo hit;
        if (!scene->rayIntersect(ray, hit, true, false, true))
            continue;
        vertex.position = hit.position;
        vertex.normal = hit.normal;
        for (int f : vertex.faces)
            if (inRange(f, m->faces.size()))
                m->calcFaceNormal(f);
    }
}

void ZpExtrude::projectVerts()
{
    projectRow();
    if (mesh)
        mesh->generateRenderData();
    refresh();
}

void ZpExtrude::recalcVertInfo()
{
    ZpMesh* m = mesh;
    if (!m)
        return;
    for (ZpExtrudeVertexInfo& info : vertexInfos) {
        if (!inRange(info.newVertex, m->vertices.size()))
            continue;
        const ZpMeshVertex& vertex = m->vertices[size_t(info.newVertex)];
        info.position = vertex.position;
        info.normal = vertex.normal;
        info.side = normalize(cross(info.normal, info.direction));
    }
}
