// The bridge tool's strip modes: the freehand line that walks a chain of border vertices and records one split
// per vertex left, the straight screen line laid over the shortest border chain between two vertices, and the
// strip builder that turns the split records into a new row of vertices joined to the border.
#include "tools/bridge/ZpBridge.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpRayTraceIntersectInfo.h"
#include "scene/ZpScene.h"

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The record's vertex has a record in the list already (the last one is the likeliest).
bool hasRecord(const std::vector<ZpBridgeLinePoint>& records, int vertex)
{
    if (!records.empty() && records.back().vertex == vertex)
        return true;
    for (const ZpBridgeLinePoint& r : records)
        if (r.vertex == vertex)
            return true;
    return false;
}

// Nearest point of the list to p (first on ties); -1 for an empty list.
int nearestPoint(const std::vector<Vec3>& points, const Vec3& p)
{
    int best = -1;
    float bestDistance = kInfinity;
    for (size_t i = 0; i < points.size(); ++i) {
        const float d2 = squareDistance(points[i], p);
        if (d2 < bestDistance) {
            bestDistance = d2;
            best = int(i);
        }
    }
    return best;
}

} // namespace

bool ZpBridge::snapAt(const Vec3& point)
{
    if (!mesh || !scene)
        return false;
    const Vec3 s = mesh->projectOnScreen(point, true, false);
    float d2 = kInfinity;
    mesh->rayPick(QPoint(int(s.x), int(s.y)), d2, false, false);
    return scene->screenSelectPointSize > d2;
}

// --- line mode -------------------------------------------------------------------------------------------------

void ZpBridge::calcLineClosestVertex(const Vec3& point)
{
    previousVertex = currentVertex;
    previousSymVertex = currentSymVertex;
    snapped = false;
    const bool ctrl = ZpInterface::isCtrlPressed();
    if (currentVertex != -1 && ctrl && buttonState == 0)
        return;
    ZpMesh* m = liveMesh();
    if (!m || m->vertices.empty()) {
        currentVertex = currentSymVertex = -1;
        return;
    }
    if (currentVertex == -1)
        unMark();
    collectBorderVertices();
    if (buttonState == 0) {
        currentVertex = currentSymVertex = -1;
        currentVertex = closestVert2(point);
    } else if (currentVertex == -1) {
        currentVertex = closestVert2(point);
    } else if (!ctrl) {
        // During a drag the current vertex moves at most one border edge per move.
        const auto& vertices = m->vertices;
        int best = -1;
        float bestDistance = kInfinity;
        const auto consider = [&](int v) {
            if (!validVertex(v) || !vertices[size_t(v)].border)
                return;
            const float d2 = squareDistance(vertices[size_t(v)].position, point);
            if (d2 < bestDistance || (d2 == bestDistance && v < best)) {
                bestDistance = d2;
                best = v;
            }
        };
        consider(currentVertex);
        for (int e : vertices[size_t(currentVertex)].edges)
            if (e >= 0 && size_t(e) < m->edges.size())
                consider(m->getEdgeOtherVertex(currentVertex, e));
        if (best != -1)
            currentVertex = best;
    }
    if (symmetryOn())
        currentSymVertex = currentVertex == -1 ? -1 : getSym(currentVertex);
    if (currentVertex != -1)
        snapped = snapAt(point);
    if (buttonState == 1 && !linePoints.empty() && currentVertex != -1 && previousVertex != -1
        && currentVertex != previousVertex)
        addSplitLine(false);
}

ZpBridgeLinePoint ZpBridge::pointFor(int vertex, const Vec3& position, const Vec3& normal, bool mirrored) const
{
    ZpBridgeLinePoint p;
    p.vertex = vertex;
    p.snapped = snapped;
    if (snapped) {
        // Over a mesh vertex the point lies on its border vertex.
        p.position = mesh->vertices[size_t(vertex)].position;
        p.normal = mesh->vertices[size_t(vertex)].normal;
    } else {
        p.position = mirrored ? scene->getSymmetryPosition(position, false) : position;
        p.normal = mirrored ? scene->getSymmetryVector(normal, true) : normal;
    }
    return p;
}

void ZpBridge::addLinePoint(const Vec3& position, const Vec3& normal)
{
    if (!validVertex(currentVertex) || !scene)
        return;
    linePoints.push_back(pointFor(currentVertex, position, normal, false));
    if (symmetryOn() && validVertex(currentSymVertex))
        symLinePoints.push_back(pointFor(currentSymVertex, position, normal, true));
}

int ZpBridge::closestLinePoint(int v, const std::vector<ZpBridgeLinePoint>& points) const
{
    Vec3 sum(0.f, 0.f, 0.f);
    int count = 0;
    for (const ZpBridgeLinePoint& p : points)
        if (p.vertex == v) {
            sum = sum + p.position;
            ++count;
        }
    if (count == 0)
        return -1;
    const Vec3 centroid = sum * (1.f / float(count));
    int best = -1;
    float bestDistance = kInfinity;
    for (size_t i = 0; i < points.size(); ++i) {
        const float d2 = squareDistance(points[i].position, centroid);
        if (d2 < bestDistance) {
            bestDistance = d2;
            best = int(i);
        }
    }
    return best;
}

void ZpBridge::addSplitLine(bool last)
{
    if (!mesh || !scene || mesh->vertices.empty() || !validVertex(previousVertex) || linePoints.empty())
        return;
    int source = int(linePoints.size()) - 1;
    if (!last && linePoints.size() >= 2) {
        const int nearest = closestLinePoint(previousVertex, linePoints);
        // A vertex that was never current while a point was recorded takes the latest point.
        if (nearest != -1)
            source = nearest;
    } else if (!last) {
        source = 0;
    }
    const ZpBridgeLinePoint from = linePoints[size_t(source)];
    if (!hasRecord(splitPoints, previousVertex))
        splitPoints.push_back(pointFor(previousVertex, from.position, from.normal, false));
    if (symmetryOn() && validVertex(currentSymVertex) && validVertex(previousSymVertex)
        && !hasRecord(symSplitPoints, previousSymVertex))
        symSplitPoints.push_back(pointFor(previousSymVertex, from.position, from.normal, true));
}

// --- strip builder ---------------------------------------------------------------------------------------------

bool ZpBridge::buildRow(std::vector<ZpBridgeLinePoint>& records)
{
    ZpMesh* m = mesh;
    bool built = false;
    const size_t n = records.size();
    int previous = -1;
    for (size_t i = 0; i < n; ++i) {
        ZpBridgeLinePoint& r = records[i];
        r.newVertex = -1;
        if (!validVertex(r.vertex))
            continue;
        if (!r.snapped) {
            m->addVertex(r.position, r.normal, false);
            const int k = int(m->vertices.size()) - 1;
            m->addEdge(k, r.vertex, true, false);
            r.newVertex = k;
            if (validVertex(previous))
                m->addEdge(k, previous, true, false);
        } else {
            // A record on its border vertex: the row passes through that vertex, at either end (where the
            // first face becomes a triangle) and in the middle alike, so the row never breaks.
            r.newVertex = r.vertex;
            if (i > 0 && validVertex(previous) && previous != r.vertex)
                m->addEdge(r.vertex, previous, true, false);
        }
        previous = r.newVertex;
        built = true;
    }
    return built;
}

bool ZpBridge::processSplitLines()
{
    ZpMesh* m = liveMesh();
    if (!m)
        return false;
    zpLog(interface) << "Process line splits...";
    bool built = buildRow(splitPoints);
    if (symmetryOn())
        built = buildRow(symSplitPoints) || built;
    splitPoints.clear();
    symSplitPoints.clear();
    m->updateFaces(false);
    m->generateRenderData();
    zpLog(interface) << "Done";
    return built;
}

// --- straight line ---------------------------------------------------------------------------------------------

void ZpBridge::calcStraightLineClosestVertex(const Vec3& point)
{
    if (currentVertex != -1 && ZpInterface::isCtrlPressed() && buttonState == 0) {
        snapped = false;
        return;
    }
    ZpMesh* m = liveMesh();
    if (!m || m->vertices.empty()) {
        currentVertex = currentSymVertex = -1;
        return;
    }
    collectBorderVertices();
    currentVertex = closestVert2(point);
    currentSymVertex = symmetryOn() && currentVertex != -1 ? getSym(currentVertex) : -1;
    snapped = currentVertex != -1 && snapAt(point);
    if (buttonState == 1 && !startPredecessors.empty() && currentVertex != -1
        && (size_t(currentVertex) >= startPredecessors.size() || startPredecessors[size_t(currentVertex)] == -1))
        currentVertex = -1;
}

void ZpBridge::borderPredecessors(const ZpMesh& mesh, int root, std::vector<int>& predecessors)
{
    const size_t n = mesh.vertices.size();
    predecessors.assign(n, -1);
    if (root < 0 || size_t(root) >= n)
        return;
    predecessors[size_t(root)] = root;
    // Breadth-first over border edges, each level in index order: a vertex's predecessor is the lowest-index
    // vertex of the level before that reaches it, as a shortest-distance search with lowest-index ties gives.
    std::vector<int> level{root};
    std::vector<int> next;
    const size_t edgeCount = mesh.edges.size();
    while (!level.empty()) {
        next.clear();
        for (int u : level)
            for (int e : mesh.vertices[size_t(u)].edges) {
                if (e < 0 || size_t(e) >= edgeCount)
                    continue;
                const ZpMeshEdge& edge = mesh.edges[size_t(e)];
                if (!edge.border)
                    continue;
                const int w = edge.v1 == u ? edge.v2 : edge.v1;
                if (w < 0 || size_t(w) >= n || predecessors[size_t(w)] != -1)
                    continue;
                predecessors[size_t(w)] = u;
                next.push_back(w);
            }
        std::sort(next.begin(), next.end());
        level.swap(next);
    }
}

namespace {

// The border path from `end` back to `start` through the predecessor map; empty when `end` is unreachable.
std::vector<int> borderPath(int start, int end, const std::vector<int>& predecessors)
{
    std::vector<int> path;
    if (end < 0 || size_t(end) >= predecessors.size() || predecessors[size_t(end)] == -1)
        return path;
    path.push_back(end);
    if (end == start)
        return path;
    int v = predecessors[size_t(end)];
    // A well-formed map reaches the start in fewer steps than it has entries; the bound guards a broken one.
    for (size_t steps = 0; v != -1 && v != start && steps < predecessors.size(); ++steps) {
        path.push_back(v);
        v = predecessors[size_t(v)];
    }
    path.push_back(start);
    return path;
}

} // namespace

void ZpBridge::addStraightLinePointsAndSplits()
{
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    zpLog(interface) << "Add straight splits...";
    linePoints.clear();
    symLinePoints.clear();
    splitPoints.clear();
    symSplitPoints.clear();

    // One sample per pixel of the longer screen extent, the last pixel excluded, in increasing x (or y).
    int sx = int(startScreen.x), sy = int(startScreen.y);
    int ex = int(endScreen.x), ey = int(endScreen.y);
    const bool startFirst = sx <= ex;
    const int x0 = startFirst ? sx : ex, y0 = startFirst ? sy : ey;
    const int x1 = startFirst ? ex : sx, y1 = startFirst ? ey : sy;
    const int dx = x1 - x0, dy = y1 - y0;
    const auto sample = [&](int x, int y) {
        ZpRay ray = scene->calcViewRay(x, scene->invertY(y));
        ZpRayTraceIntersectInfo info;
        if (scene->rayIntersect(ray, info, false, scene->viewCullsBackFaces(), true)) {
            ZpBridgeLinePoint p;
            p.position = info.position;
            p.normal = info.normal;
            linePoints.push_back(p);
        }
    };
    if (long(dx) * dx > long(dy) * dy) {
        for (int x = x0; x < x1; ++x)
            sample(x, int(float(y0) + float(x - x0) * float(dy) / float(dx)));
    } else if (dy != 0) {
        const int low = std::min(y0, y1), high = std::max(y0, y1);
        const int xs = y1 < y0 ? x1 : x0;
        for (int y = low; y < high; ++y)
            sample(int(float(xs) + float(y - low) * float(dx) / float(dy)), y);
    }

    std::vector<Vec3> samples;
    samples.reserve(linePoints.size());
    for (const ZpBridgeLinePoint& p : linePoints)
        samples.push_back(p.position);

    // Records along a path; the ends take the press and release data.
    const auto makeRecords = [&](const std::vector<int>& path, int start, int end, const std::vector<Vec3>& pool,
                                 bool mirrored, std::vector<ZpBridgeLinePoint>& out) {
        for (int u : path) {
            if (!validVertex(u))
                continue;
            // A path whose ends coincide would otherwise give one vertex two records and two coincident
            // new vertices.
            if (hasRecord(out, u))
                continue;
            ZpBridgeLinePoint r;
            r.vertex = u;
            const int nearest = nearestPoint(pool, m->vertices[size_t(u)].position);
            if (nearest != -1) {
                const ZpBridgeLinePoint& from = linePoints[size_t(nearest)];
                r.position = mirrored ? scene->getSymmetryPosition(from.position, false) : from.position;
                r.normal = mirrored ? scene->getSymmetryVector(from.normal, true) : from.normal;
            }
            if (u == start) {
                r.position = mirrored ? scene->getSymmetryPosition(startPosition, false) : startPosition;
                r.normal = mirrored ? scene->getSymmetryVector(startNormal, true) : startNormal;
                r.snapped = startSnapped;
            }
            if (u == end) {
                r.position = mirrored ? scene->getSymmetryPosition(endPosition, false) : endPosition;
                r.normal = mirrored ? scene->getSymmetryVector(endNormal, true) : endNormal;
                r.snapped = endSnapped;
            }
            out.push_back(r);
        }
    };

    if (!linePoints.empty())
        makeRecords(borderPath(startVertex, endVertex, startPredecessors), startVertex, endVertex, samples, false,
                    splitPoints);

    if (!symmetryOn()) {
        zpLog(interface) << "Done";
        return;
    }
    if (symEndVertex == -1) {
        zpLog(interface) << "Warning:" << "Invalid sym straight line end vertex!";
        return;
    }
    if (symStartVertex == -1) {
        zpLog(interface) << "Warning:" << "Invalid sym straight line start vertex!";
        return;
    }
    if (!linePoints.empty()) {
        std::vector<Vec3> mirroredSamples;
        mirroredSamples.reserve(samples.size());
        for (const Vec3& p : samples)
            mirroredSamples.push_back(scene->getSymmetryPosition(p, false));
        makeRecords(borderPath(symStartVertex, symEndVertex, symStartPredecessors), symStartVertex, symEndVertex,
                    mirroredSamples, true, symSplitPoints);
    }
    zpLog(interface) << "Done";
}
