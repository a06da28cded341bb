// The cut along a finished path (splits, joins, quad completion, faces, relaxing and putting the new vertices on
// the references) and the overlay that shows the highlighted element, the paths and the free-hand trail.
#include "tools/cut/ZpCut.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace {

// Red for the path and the highlight, orange for crossings, cyan for the point the next click continues from.
constexpr float kRed[3] = {1.f, 0.2f, 0.2f};
constexpr float kOrange[3] = {1.f, 0.6f, 0.35f};
constexpr float kCyan[3] = {0.2f, 1.f, 1.f};

Vec3 meanNormal(const Vec3& a, const Vec3& b)
{
    const Vec3 n = (a + b) * 0.5f;
    const float length = std::sqrt(dot(n, n));
    return length > 0.f ? n / length : n;
}

} // namespace

// --- the cut -----------------------------------------------------------------------------------------------------

bool ZpCut::performCut(std::vector<ZpCutPoint>& path)
{
    ZpMesh* m = mesh;
    if (!m)
        return false;
    // A path naming records that are gone (the mesh changed under it) cuts nothing.
    for (const ZpCutPoint& p : path)
        if (p.isVertex ? !validVertex(p.index) : !validEdge(p.index))
            return false;
    const size_t vertexCountBefore = m->vertices.size();
    const size_t edgeCountBefore = m->edges.size();
    m->unmarkVertices();

    // Quad preparation: a face crossed at two neighbouring edges gets its far corner joined, but only when the path
    // crosses that face exactly twice. The closing point repeats the first one and is not a crossing of its own.
    pathEdges.clear();
    for (const ZpCutPoint& p : path)
        if (!p.isVertex && !p.closing)
            pathEdges.push_back(p.index);
    std::sort(pathEdges.begin(), pathEdges.end());
    pathEdges.erase(std::unique(pathEdges.begin(), pathEdges.end()), pathEdges.end());
    for (ZpCutPoint& p : path)
        p.oppositeVertex = -1;
    for (size_t i = 1; i < path.size(); ++i) {
        ZpCutPoint& previous = path[i - 1];
        const ZpCutPoint& current = path[i];
        if (previous.isVertex || current.isVertex)
            continue;
        const int f = m->getEdgesCommonFace(previous.index, current.index);
        if (f < 0)
            continue;
        const ZpMeshFace& face = m->faces[size_t(f)];
        int crossings = 0;
        for (int k = 0; k < face.nv && k < 4; ++k)
            crossings += std::binary_search(pathEdges.begin(), pathEdges.end(), face.edgeSlots()[k]) ? 1 : 0;
        if (crossings == 2)
            previous.oppositeVertex = m->getEdgesNotCommonVertex(previous.index, current.index, f);
    }

    // A path that ends on an edge (or is that one edge) leaves a quad beyond the end with a fifth corner, which no
    // face can hold: the face search would drop it and open a hole. Its new corner is joined to the nearer of the
    // two corners across, making a triangle and a quad. Found now, while the faces are there.
    struct EndJoin
    {
        size_t point;
        int corner;
    };
    std::vector<EndJoin> endJoins;
    const auto faceHolds = [](const ZpMeshFace& face, const ZpCutPoint& q) {
        for (int k = 0; k < face.nv && k < 4; ++k)
            if (q.isVertex ? face.corners()[k] == q.index : face.edgeSlots()[k] == q.index)
                return true;
        return false;
    };
    // A closed path has no ends.
    std::vector<size_t> ends;
    if (!path.empty() && !path.back().closing) {
        ends.push_back(0);
        if (path.size() > 1)
            ends.push_back(path.size() - 1);
    }
    for (size_t end : ends) {
        const ZpCutPoint& p = path[end];
        if (p.isVertex || p.closing)
            continue;
        const ZpCutPoint* neighbour = path.size() > 1 ? &path[end == 0 ? 1 : end - 1] : nullptr;
        const ZpMeshEdge& edge = m->edges[size_t(p.index)];
        for (int f : edge.faces) {
            const ZpMeshFace& face = m->faces[size_t(f)];
            if (face.nv != 4 || (neighbour && faceHolds(face, *neighbour)))
                continue;
            int across[2] = {-1, -1};
            for (int k = 0; k < 4; ++k) {
                const int c = face.corners()[k];
                const int next = face.corners()[(k + 1) % 4];
                const int previous = face.corners()[(k + 3) % 4];
                if (c == edge.v1 || c == edge.v2)
                    continue;
                // The corner beside v1 first, then the one beside v2.
                across[(next == edge.v1 || previous == edge.v1) ? 0 : 1] = c;
            }
            if (!validVertex(across[0]) || !validVertex(across[1]))
                continue;
            const float d0 = distance(m->vertices[size_t(across[0])].position, p.position);
            const float d1 = distance(m->vertices[size_t(across[1])].position, p.position);
            endJoins.push_back({end, d0 <= d1 ? across[0] : across[1]});
        }
    }

    // The faces the cut changes (those of every crossed edge, of every vertex the path runs through and of every
    // corner the quad completion joins) go in one pass over the face array, and their corners are searched again
    // once at the end: splitting and joining edge by edge with a face search each time costs a pass over the whole
    // mesh per point.
    std::vector<int> doomed;
    for (const ZpCutPoint& p : path) {
        if (p.isVertex)
            doomed.insert(doomed.end(), m->vertices[size_t(p.index)].faces.begin(),
                          m->vertices[size_t(p.index)].faces.end());
        else if (!p.closing)
            doomed.insert(doomed.end(), m->edges[size_t(p.index)].faces.begin(), m->edges[size_t(p.index)].faces.end());
        if (validVertex(p.oppositeVertex))
            doomed.insert(doomed.end(), m->vertices[size_t(p.oppositeVertex)].faces.begin(),
                          m->vertices[size_t(p.oppositeVertex)].faces.end());
    }
    std::sort(doomed.begin(), doomed.end());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    std::vector<int> corners;
    for (int f : doomed) {
        const ZpMeshFace& face = m->faces[size_t(f)];
        corners.insert(corners.end(), face.corners(), face.corners() + std::min(face.nv, 4));
    }
    m->deleteFaces(doomed);
    for (int v : corners)
        m->flagFaceUpdate(v);
    // Each point adds at most two vertices, four edges and three faces: one exact growth of each array instead of
    // a doubling (which on a large mesh costs more in fresh pages than in copying).
    const size_t points = path.size();
    m->vertices.reserve(m->vertices.size() + 2 * points);
    m->edges.reserve(m->edges.size() + 4 * points);
    m->faces.reserve(m->faces.size() + doomed.size() + 3 * points);

    // Vertex assignment, then the splits, which append exactly those vertices in the same order.
    int next = int(vertexCountBefore);
    for (ZpCutPoint& p : path) {
        if (p.isVertex)
            p.vertex = p.index;
        else if (p.closing)
            p.vertex = path.front().vertex;
        else
            p.vertex = next++;
    }
    bool result = false;
    for (ZpCutPoint& p : path) {
        if (p.isVertex)
            continue;
        result = true;
        if (!p.closing)
            p.vertex = m->splitEdgeQuiet(p.index, p.position, p.normal);
    }
    if (!path.empty() && path.back().closing)
        path.back().vertex = path.front().vertex;

    // Joins in path order, with the quad completion towards the far corner.
    std::vector<int> relaxed;
    for (size_t i = 1; i < path.size(); ++i) {
        const ZpCutPoint& a = path[i - 1];
        const ZpCutPoint& b = path[i];
        if (!validVertex(a.vertex) || !validVertex(b.vertex) || a.vertex == b.vertex)
            continue;
        const int joined = m->addEdge(a.vertex, b.vertex, true, false);
        if (joined < 0 || !validVertex(a.oppositeVertex))
            continue;
        if (quads) {
            const int middle = m->splitEdgeQuiet(joined, (a.position + b.position) * 0.5f, meanNormal(a.normal, b.normal));
            m->addEdge(middle, a.oppositeVertex, true, false);
            if (relax)
                relaxed.push_back(middle);
        } else {
            m->addEdge(a.vertex, a.oppositeVertex, true, false);
        }
    }
    for (const EndJoin& join : endJoins)
        if (validVertex(path[join.point].vertex))
            m->addEdge(path[join.point].vertex, join.corner, true, false);
    m->updateFaces(false);

    for (int v : relaxed) {
        ZpMeshVertex& vertex = m->vertices[size_t(v)];
        vertex.position = (m->relaxedPos(v, false) + vertex.position) * 0.5f;
    }
    // A path of vertex points only adds nothing but its joins; they are a change all the same.
    result = result || m->edges.size() != edgeCountBefore;
    if (result) {
        for (size_t v = vertexCountBefore; v < m->vertices.size(); ++v) {
            Vec3 position, normal;
            if (m->getClosestPointToReference(m->vertices[v].position, position, normal)) {
                m->vertices[v].position = position;
                m->vertices[v].normal = normal;
            }
        }
    }
    m->generateRenderData();
    return result;
}

// --- overlay -----------------------------------------------------------------------------------------------------

void ZpCut::onRender(ZpRenderPass pass)
{
    ZpMesh* m = liveMesh();
    if (pass != 5 || !m || !scene || !ensureGl(interface))
        return;
    dropStaleIndices();
    const bool symmetric = symmetryOn();
    const float pointSize = std::max(1.f, scene->highlightPointSize);

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    scene->unBind();
    if (!xRay)
        scene->alphaShader.bind();
    glDisable(GL_LIGHTING);
    glDepthFunc(GL_LEQUAL);

    // Read through plain views: drawing writes no record.
    const auto vertexAt = [m](int v) {
        const ZpMeshVertex& vertex = m->vertices.plain()[size_t(v)];
        zpNormal3f(vertex.normal);
        zpVertex3f(vertex.position);
    };
    glColor3fv(kRed);
    glLineWidth(std::max(1.f, m->borderEdgeWidth + 0.1f));
    glPointSize(pointSize);
    glBegin(GL_POINTS);
    if (highlightedVertex != -1)
        vertexAt(highlightedVertex);
    if (symmetric && symHighlightedVertex != -1)
        vertexAt(symHighlightedVertex);
    glEnd();
    glBegin(GL_LINES);
    for (int e : {highlightedEdge, symmetric ? symHighlightedEdge : -1}) {
        if (e == -1)
            continue;
        vertexAt(m->edges[size_t(e)].v1);
        vertexAt(m->edges[size_t(e)].v2);
    }
    glEnd();

    renderCutPoints(cutPoints);
    renderCutPoints(symCutPoints);
    if (cutMode == 0) {
        renderFreeHandPoints(freeHandLine);
        if (symmetric)
            renderFreeHandPoints(symFreeHandLine);
    }
    if (cutMode == 1 && !cutPoints.empty() && scene->cursorHitValid && !closed) {
        // The rubber band from the path's end to the cursor.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthFunc(GL_LEQUAL);
        glLineWidth(1.f);
        glColor3fv(kRed);
        glBegin(GL_LINES);
        zpVertex3f(scene->cursorHitPosition);
        zpVertex3f(cutPoints.back().position);
        if (symmetric && !symCutPoints.empty()) {
            zpVertex3f(scene->mirroredCursorHitPosition);
            zpVertex3f(symCutPoints.back().position);
        }
        glEnd();
    }
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    scene->unBind();
    glPopAttrib();
}

void ZpCut::renderCutPoints(const std::vector<ZpCutPoint>& path)
{
    ZpMesh* m = mesh;
    if (path.empty() || !m || !scene)
        return;
    const float pointSize = std::max(1.f, scene->highlightPointSize);
    const auto point = [](const ZpCutPoint& p) {
        zpNormal3f(p.normal);
        zpVertex3f(p.position);
    };
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);

    // Each crossed edge shaded from its ends towards the crossing.
    glLineWidth(std::max(1.f, m->edgeWidth + 0.5f));
    glBegin(GL_LINES);
    for (const ZpCutPoint& p : path) {
        if (p.isVertex || !validEdge(p.index))
            continue;
        const ZpMeshEdge& edge = m->edges[size_t(p.index)];
        zpColor4(m->edgeColor, 1.f);
        zpNormal3f(m->vertices[size_t(edge.v1)].normal);
        zpVertex3f(m->vertices[size_t(edge.v1)].position);
        glColor3fv(kOrange);
        point(p);
        point(p);
        zpColor4(m->edgeColor, 1.f);
        zpNormal3f(m->vertices[size_t(edge.v2)].normal);
        zpVertex3f(m->vertices[size_t(edge.v2)].position);
    }
    glEnd();

    glPointSize(1.5f * pointSize);
    glColor3fv(kOrange);
    glBegin(GL_POINTS);
    for (const ZpCutPoint& p : path)
        if (p.isVertex)
            point(p);
    glEnd();

    glColor3fv(kRed);
    glBegin(GL_LINE_STRIP);
    for (const ZpCutPoint& p : path)
        point(p);
    glEnd();

    glPointSize(pointSize);
    glBegin(GL_POINTS);
    for (size_t i = 0; i + 1 < path.size(); ++i)
        point(path[i]);
    glColor3fv(kCyan);
    point(path.back());
    glEnd();
}

void ZpCut::renderFreeHandPoints(const std::vector<ZpCutFreeHandLinePoint>& line)
{
    if (line.empty())
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    glLineWidth(1.f);
    glColor3fv(kRed);
    // The trail over the edge the stroke is passing now.
    const int edge = line.back().edge;
    glBegin(GL_LINE_STRIP);
    for (size_t i = line.size(); i-- > 0 && line[i].edge == edge;) {
        zpNormal3f(line[i].normal);
        zpVertex3f(line[i].position);
    }
    glEnd();
}
