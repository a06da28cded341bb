// Building the cut path: where the last line-mode stroke crosses the mesh edges, the rule that adds a vertex or
// edge point (neighbours directly, other clicks bridged across the crossed faces), the breadth-first bridging
// search over the edge-to-face adjacency, and the samples of a free-hand stroke.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "tools/cut/ZpCut.h"

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/topology/ZpMeshPlaneSplit.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kUnreached = std::numeric_limits<int>::max();

// Whether p lies between a and b on their common line. The crossing and the two ray feet all lie on the line where
// the stroke plane meets the plane across the view, so the parameter along a-b decides, whatever the line's slant.
bool betweenOnLine(const Vec3& p, const Vec3& a, const Vec3& b)
{
    const Vec3 ab = b - a;
    const float l2 = dot(ab, ab);
    if (!(l2 > 0.f))
        return squareDistance(p, a) == 0.f;
    const float t = dot(p - a, ab) / l2;
    return t >= 0.f && t <= 1.f;
}

// The stroke's two view rays and the camera direction, mirrored or not.
struct StrokeRays
{
    ZpRay first;
    ZpRay second;
    Vec3 cameraDirection;
};

// Where the plane through the crossing across the view meets the ray; the origin point when it runs parallel.
Vec3 footOnViewPlane(const ZpRay& ray, const Vec3& crossing, const Vec3& cameraDirection)
{
    float t = 0.f;
    Vec3 foot;
    if (!intersectRayPlane(ray.origin, ray.direction, crossing, cameraDirection, t, foot))
        return Vec3();
    return foot;
}

// Follows the predecessors from the end edge back to the start edge, appending each to `edges` (which holds the end
// edge already); false, with `edges` emptied, when the chain breaks off.
bool chainBack(const std::vector<int>& predecessor, int startEdge, int endEdge, std::vector<int>& edges)
{
    for (int e = endEdge; e != startEdge;) {
        const int from = predecessor[size_t(e)];
        // A bound on the walk: a chain never holds more edges than the mesh.
        if (from == -1 || edges.size() > predecessor.size()) {
            edges.clear();
            return false;
        }
        edges.push_back(from);
        e = from;
    }
    return true;
}

} // namespace

// --- edge references ----------------------------------------------------------------------------------------------

int ZpCut::createRefs()
{
    edgeRefs.clear();
    ZpMesh* m = mesh;
    if (!m || !scene)
        return 0;
    const bool symmetric = symmetryOn();
    StrokeRays rays;
    rays.first = scene->calcViewRay(lastScreenX, scene->invertY(lastScreenY));
    rays.second = scene->calcViewRay(clickScreenX, scene->invertY(clickScreenY));
    rays.cameraDirection = scene->getCameraDir();
    StrokeRays mirrored = rays;
    if (symmetric) {
        for (ZpRay* r : {&mirrored.first, &mirrored.second}) {
            r->origin = scene->getSymmetryPosition(r->origin, false);
            r->direction = scene->getSymmetryVector(r->direction, false);
        }
        mirrored.cameraDirection = scene->getSymmetryVector(rays.cameraDirection, false);
    }
    const int highlighted = highlightedEdge;
    const int highlightedEnd = highlightedVertex;
    const int symHighlighted = symHighlightedEdge;
    const int symHighlightedEnd = symHighlightedVertex;
    // The stroke also starts at the last cut point: when that is a vertex, the plane passes through it and meets its
    // own edges right there. Those crossings would cut slivers off every face round the vertex; like the edges at the
    // clicked vertex they are no crossings of the stroke.
    const auto lastVertex = [](const std::vector<ZpCutPoint>& path) {
        return !path.empty() && path.back().isVertex ? path.back().index : -1;
    };
    const int startEnd = lastVertex(cutPoints);
    const int symStartEnd = symmetric ? lastVertex(symCutPoints) : -1;

    edgeRefs.resize(m->edges.size());
    const auto crossing = [m](int e, const Vec3& point, const Vec3& normal, const StrokeRays& r, ZpCutEdgeRef& ref,
                              bool isMirrored) {
        const ZpPlaneCrossing c = planeCrossingOfEdge(*m, e, point, normal);
        if (!c.crosses)
            return;
        const Vec3 a = footOnViewPlane(r.first, c.position, r.cameraDirection);
        const Vec3 b = footOnViewPlane(r.second, c.position, r.cameraDirection);
        if (!betweenOnLine(c.position, a, b))
            return;
        ref.valid = true;
        ref.mirrored = isMirrored;
        ref.position = c.position;
        ref.normal = c.normal;
        ref.viewDirection = normalize(c.position - point);
    };
    tbb::parallel_for(tbb::blocked_range<size_t>(0, m->edges.size(), 1024), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const int e = int(i);
            const ZpMeshEdge& edge = m->edges[i];
            ZpCutEdgeRef& ref = edgeRefs[i];
            if (edge.v1 < 0 || edge.v2 < 0 || size_t(edge.v1) >= m->vertices.size()
                || size_t(edge.v2) >= m->vertices.size())
                continue;
            crossing(e, planePoint, planeNormal, rays, ref, false);
            if (symmetric)
                crossing(e, symPlanePoint, symPlaneNormal, mirrored, ref, true);
            if (!ref.valid)
                continue;
            const auto endsAt = [&edge](int v) { return v != -1 && (edge.v1 == v || edge.v2 == v); };
            const bool touchesClick = e == highlighted || endsAt(highlightedEnd) || endsAt(startEnd);
            const bool touchesMirror = symmetric && (e == symHighlighted || endsAt(symHighlightedEnd) || endsAt(symStartEnd));
            if (isBackFace(ref.viewDirection, ref.normal) || touchesClick || touchesMirror)
                ref.valid = false;
        }
    });
    int valid = 0;
    for (const ZpCutEdgeRef& ref : edgeRefs)
        valid += ref.valid ? 1 : 0;
    return valid;
}

// --- adding points -----------------------------------------------------------------------------------------------

void ZpCut::facesAround(const ZpCutPoint& point, std::vector<int>& faces) const
{
    faces.clear();
    if (!mesh)
        return;
    if (point.isVertex) {
        if (validVertex(point.index))
            faces.assign(mesh->vertices[size_t(point.index)].faces.begin(),
                         mesh->vertices[size_t(point.index)].faces.end());
    } else if (validEdge(point.index)) {
        faces.assign(mesh->edges[size_t(point.index)].faces.begin(), mesh->edges[size_t(point.index)].faces.end());
    }
    const size_t faceCount = mesh->faces.size();
    faces.erase(std::remove_if(faces.begin(), faces.end(), [faceCount](int f) { return f < 0 || size_t(f) >= faceCount; }),
                faces.end());
}

bool ZpCut::appendPoint(const ZpCutPoint& point, std::vector<ZpCutPoint>& path, bool dropWhenLast)
{
    // A closed path takes no further point (a bridge that closes it ends there).
    if (!path.empty() && path.back().closing)
        return false;
    if (dropWhenLast && !path.empty() && path.back() == point)
        return false;
    bool appended = false;
    if (std::find(path.begin(), path.end(), point) == path.end()) {
        path.push_back(point);
        appended = true;
    }
    if (path.size() >= 3 && point == path.front()) {
        ZpCutPoint closing = point;
        closing.position = path.front().position;
        closing.normal = path.front().normal;
        closing.closing = true;
        path.push_back(closing);
        closed = true;
        appended = true;
    }
    return appended;
}

bool ZpCut::addCutPoint(const Vec3& position, const Vec3& normal, int vertex, int edge, std::vector<ZpCutPoint>& path,
                        bool useRefs, bool positionGiven)
{
    if (vertex == -1 && edge == -1)
        return false;
    multiSplit = false;
    bridgeRefused = false;
    ZpMesh* m = mesh;
    if (!m || (vertex != -1 ? !validVertex(vertex) : !validEdge(edge)))
        return false;
    const size_t sizeBefore = path.size();

    ZpCutPoint p;
    if (vertex != -1) {
        p.index = vertex;
        p.isVertex = true;
        p.position = m->vertices[size_t(vertex)].position;
        p.normal = m->vertices[size_t(vertex)].normal;
    } else {
        p.index = edge;
        if (positionGiven) {
            p.position = position;
            p.normal = normal;
        } else {
            float distance = 0.f;
            m->getClosestPointOnEdge(edge, position, distance, p.position);
            p.normal = m->getEdgeNormal(edge);
        }
    }

    // A click on the path's last point again adds nothing. The neighbour test below would not accept it (a vertex is
    // not a corner around itself) and the bridge would then add the crossings of the previous stroke once more.
    if (!path.empty() && p == path.back())
        return false;
    if (!path.empty()) {
        const ZpCutPoint& last = path.back();
        std::vector<int> around;
        facesAround(last, around);
        bool accepted = false;
        int start = -1;
        for (int f : around) {
            const ZpMeshFace& face = m->faces[size_t(f)];
            for (int k = 0; k < face.nv && k < 4; ++k) {
                const int corner = face.corners()[k];
                const int slot = face.edgeSlots()[k];
                if (p.isVertex && corner == p.index && !(last.isVertex && corner == last.index))
                    accepted = true;
                if (!p.isVertex && slot == p.index)
                    accepted = true;
                if (start == -1 && slot >= 0 && size_t(slot) < edgeRefs.size() && edgeRefs[size_t(slot)].valid)
                    start = slot;
            }
        }
        if (!accepted) {
            if (!useRefs)
                return false;
            std::vector<int> aroundP;
            facesAround(p, aroundP);
            int end = -1;
            for (size_t i = 0; i < aroundP.size() && end == -1; ++i) {
                const ZpMeshFace& face = m->faces[size_t(aroundP[i])];
                for (int k = 0; k < face.nv && k < 4 && end == -1; ++k) {
                    const int slot = face.edgeSlots()[k];
                    if (slot >= 0 && size_t(slot) < edgeRefs.size() && edgeRefs[size_t(slot)].valid)
                        end = slot;
                }
            }
            std::vector<int> chain;
            multiSplit = getMultiSplitEdgePath(p.isVertex ? -1 : p.index, start, end, chain, path);
            if (!multiSplit) {
                bridgeRefused = true;
                return false;
            }
            std::reverse(chain.begin(), chain.end());
            for (int e : chain) {
                ZpCutPoint q;
                q.index = e;
                q.position = edgeRefs[size_t(e)].position;
                q.normal = edgeRefs[size_t(e)].normal;
                appendPoint(q, path, true);
            }
        }
    }
    appendPoint(p, path, true);
    return path.size() != sizeBefore;
}

// --- the bridging search -------------------------------------------------------------------------------------------

// Both searches start alike: valid ends on the current mesh, the end edge first in the chain, and the stroke's own
// edge out of the way.
bool ZpCut::startEdgePath(int edge, int startEdge, int endEdge, std::vector<int>& edges)
{
    edges.clear();
    if (startEdge == -1 || endEdge == -1 || !mesh)
        return false;
    if (!validEdge(startEdge) || !validEdge(endEdge) || edgeRefs.size() != mesh->edges.size())
        return false;
    edges.push_back(endEdge);
    if (validEdge(edge))
        edgeRefs[size_t(edge)].valid = false;
    return true;
}

// Breadth-first over the crossed edges, one hop per face crossed. The edges of one hop count are taken in index
// order and an edge keeps the first predecessor that reaches it, which gives the same chain as always taking the
// lowest-indexed edge of the smallest count; each face is reached through the edge's own face set instead of a
// pass over all faces.
bool ZpCut::getMultiSplitEdgePath(int edge, int startEdge, int endEdge, std::vector<int>& edges,
                                  const std::vector<ZpCutPoint>& path)
{
    if (!startEdgePath(edge, startEdge, endEdge, edges))
        return false;
    ZpMesh* m = mesh;
    const size_t edgeCount = m->edges.size();

    pathEdges.clear();
    for (const ZpCutPoint& p : path)
        if (!p.isVertex)
            pathEdges.push_back(p.index);
    std::sort(pathEdges.begin(), pathEdges.end());
    const auto inPath = [this](int e) { return std::binary_search(pathEdges.begin(), pathEdges.end(), e); };

    if (hops.size() != edgeCount) {
        hops.assign(edgeCount, kUnreached);
        predecessor.assign(edgeCount, -1);
    }
    for (int e : touched) {
        if (size_t(e) < edgeCount) {
            hops[size_t(e)] = kUnreached;
            predecessor[size_t(e)] = -1;
        }
    }
    touched.clear();

    const auto reach = [&](int e, int hop, int from) {
        hops[size_t(e)] = hop;
        predecessor[size_t(e)] = from;
        touched.push_back(e);
    };
    reach(startEdge, 0, startEdge);
    frontier.assign(1, startEdge);
    bool found = startEdge == endEdge;
    for (int hop = 0; !frontier.empty() && !found; ++hop) {
        std::sort(frontier.begin(), frontier.end());
        nextFrontier.clear();
        for (size_t i = 0; i < frontier.size() && !found; ++i) {
            const int o = frontier[i];
            if (!edgeRefs[size_t(o)].valid)
                continue;
            scratchFaces.assign(m->edges[size_t(o)].faces.begin(), m->edges[size_t(o)].faces.end());
            std::sort(scratchFaces.begin(), scratchFaces.end());
            for (int f : scratchFaces) {
                if (f < 0 || size_t(f) >= m->faces.size())
                    continue;
                const ZpMeshFace& face = m->faces[size_t(f)];
                for (int k = 0; k < face.nv && k < 4; ++k) {
                    const int w = face.edgeSlots()[k];
                    if (w < 0 || size_t(w) >= edgeCount || inPath(w) || w == o || !edgeRefs[size_t(w)].valid)
                        continue;
                    if (hops[size_t(w)] == kUnreached) {
                        reach(w, hop + 1, o);
                        nextFrontier.push_back(w);
                        found = found || w == endEdge;
                    }
                    break;
                }
            }
        }
        frontier.swap(nextFrontier);
    }

    return chainBack(predecessor, startEdge, endEdge, edges);
}

bool ZpCut::getMultiSplitEdgePathByScan(int edge, int startEdge, int endEdge, std::vector<int>& edges,
                                        const std::vector<ZpCutPoint>& path)
{
    if (!startEdgePath(edge, startEdge, endEdge, edges))
        return false;
    ZpMesh* m = mesh;
    const size_t edgeCount = m->edges.size();
    const auto inPath = [&path](int e) {
        for (const ZpCutPoint& p : path)
            if (!p.isVertex && p.index == e)
                return true;
        return false;
    };
    std::vector<int> count(edgeCount, kUnreached);
    std::vector<int> from(edgeCount, -1);
    std::vector<char> visited(edgeCount, 0);
    count[size_t(startEdge)] = 0;
    from[size_t(startEdge)] = startEdge;
    for (size_t round = 0; round < edgeCount; ++round) {
        int o = -1;
        for (size_t e = 0; e < edgeCount; ++e)
            if (!visited[e] && count[e] != kUnreached && (o == -1 || count[e] < count[size_t(o)]))
                o = int(e);
        if (o == -1)
            break;
        visited[size_t(o)] = 1;
        if (!edgeRefs[size_t(o)].valid)
            continue;
        for (size_t f = 0; f < m->faces.size(); ++f) {
            if (!m->edgeInFace(o, int(f)))
                continue;
            const ZpMeshFace& face = m->faces[f];
            for (int k = 0; k < face.nv && k < 4; ++k) {
                const int w = face.edgeSlots()[k];
                if (w < 0 || size_t(w) >= edgeCount || inPath(w) || w == o || !edgeRefs[size_t(w)].valid)
                    continue;
                if (!visited[size_t(w)] && count[size_t(w)] > count[size_t(o)] + 1) {
                    count[size_t(w)] = count[size_t(o)] + 1;
                    from[size_t(w)] = o;
                }
                break;
            }
        }
    }
    return chainBack(from, startEdge, endEdge, edges);
}

// --- free-hand samples -----------------------------------------------------------------------------------------------

void ZpCut::addFreeHandPoint(const Vec3& position, const Vec3& normal)
{
    ZpCutFreeHandLinePoint sample;
    sample.position = position;
    sample.normal = normal;
    sample.edge = highlightedEdge;
    sample.distance = highlightedEdge != -1 ? highlightDistance : std::numeric_limits<float>::infinity();

    if (!freeHandLine.empty()) {
        const ZpCutFreeHandLinePoint& last = freeHandLine.back();
        if (sample.edge == last.edge) {
            // Still over the same edge: the crossing follows the sample that came nearest to it on the screen.
            if (!cutPoints.empty() && sample.distance < last.distance) {
                cutPoints.back().position = sample.position;
                cutPoints.back().normal = sample.normal;
            }
        } else if (addCutPoint(sample.position, sample.normal, -1, sample.edge, cutPoints, false, true)) {
            cutPoints.back().symEdge = symHighlightedEdge;
        }
    } else if (sample.edge != -1) {
        addCutPoint(sample.position, sample.normal, -1, sample.edge, cutPoints, false, false);
    }
    freeHandLine.push_back(sample);

    if (symmetryOn() && symHighlightedEdge != -1 && highlightedEdge != -1 && scene) {
        ZpCutFreeHandLinePoint mirrored;
        mirrored.position = scene->getSymmetryPosition(position, false);
        mirrored.normal = scene->getSymmetryVector(normal, false);
        mirrored.edge = symHighlightedEdge;
        if (symFreeHandLine.empty())
            addCutPoint(mirrored.position, mirrored.normal, -1, mirrored.edge, symCutPoints, false, false);
        else if (mirrored.edge != symFreeHandLine.back().edge)
            addCutPoint(mirrored.position, mirrored.normal, -1, mirrored.edge, symCutPoints, false, true);
        symFreeHandLine.push_back(mirrored);
    }
}
