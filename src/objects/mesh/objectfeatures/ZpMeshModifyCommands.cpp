// The modify feature's vertex, edge and surface commands: merge, weld, grab and bridge vertices; spin, grab,
// connect and delete edges; unify UVs, snap, straighten and inflate.
#include "objects/mesh/objectfeatures/ZpMeshModify.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "scene/ZpScene.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <utility>

namespace {

constexpr int kPartner = 0;
constexpr int kStartIndex = 1;
constexpr int kFree = 0;
constexpr int kSource = 1;
constexpr int kTaken = 2;

float squared(const Vec3& a, const Vec3& b)
{
    const Vec3 d = a - b;
    return dot(d, d);
}

Vec3 normalisedMean(const Vec3& a, const Vec3& b)
{
    Vec3 n = (a + b) * 0.5f;
    const float length = std::sqrt(dot(n, n));
    return length > 0.0f ? n / length : n;
}

// Some of the mesh's vertex positions (by index, ascending) as a nanoflann point cloud.
struct VertexCloud
{
    const std::vector<ZpMeshVertex>* vertices;
    const std::vector<int>* chosen;
    size_t kdtree_get_point_count() const { return chosen->size(); }
    float kdtree_get_pt(size_t index, size_t axis) const
    {
        return (*vertices)[size_t((*chosen)[index])].position[int(axis)];
    }
    template <class Box>
    bool kdtree_get_bbox(Box&) const
    {
        return false;
    }
};

using VertexTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, VertexCloud>, VertexCloud, 3>;

// The share of the selection's mean edge length within which the relative weld joins vertices. Two distinct
// vertices of a mesh whose edges stay within half and twice the mean lie at least half the mean apart; a quarter
// keeps every such pair apart with a margin of two, and still takes in the gaps a seam leaves (vertices placed a
// few pixels off the plane, far below a quarter of an edge at any zoom where edges are drawn apart).
constexpr float kWeldEdgeShare = 0.25f;

// The mean length of the edges with a selected end (0 when there is none).
float meanSelectedEdgeLength(const ZpMesh& mesh)
{
    const std::vector<ZpMeshVertex>& vertices = mesh.vertices.plain();
    const std::vector<ZpMeshEdge>& edges = mesh.edges.plain();
    double sum = 0.0;
    size_t count = 0;
    for (const ZpMeshEdge& e : edges) {
        if (e.v1 < 0 || e.v2 < 0 || size_t(e.v1) >= vertices.size() || size_t(e.v2) >= vertices.size())
            continue;
        if (!vertices[size_t(e.v1)].selected && !vertices[size_t(e.v2)].selected)
            continue;
        sum += double(distance(vertices[size_t(e.v1)].position, vertices[size_t(e.v2)].position));
        ++count;
    }
    return count ? float(sum / double(count)) : 0.0f;
}

} // namespace

void ZpMeshModify::resetPairing(std::vector<int>* selected)
{
    // Read plainly and written only where a word changes: on a mesh whose pairing words stand from the last
    // weld, the chunks left unwritten stay shared with the undo captures.
    const std::vector<ZpMeshVertex>& records = mesh->vertices.plain();
    for (size_t v = 0; v < records.size(); ++v) {
        const ZpMeshVertex& vertex = records[v];
        if (vertex.scratchWords[kPartner] != -1 || vertex.scratchWords[kStartIndex] != int(v)) {
            ZpMeshVertex& written = mesh->vertices[v];
            written.scratchWords[kPartner] = -1;
            written.scratchWords[kStartIndex] = int(v);
        }
        zpSetChanged(mesh->vertices, v, &ZpMeshVertex::mark, kFree);
        if (selected && vertex.selected)
            selected->push_back(int(v));
    }
}

int ZpMeshModify::findByStartIndex(int startIndex) const
{
    if (startIndex < 0)
        return -1;
    // Welds only delete, so a vertex never sits above its start index.
    const size_t from = std::min(size_t(startIndex), mesh->vertices.size() - 1);
    for (size_t v = from + 1; v-- > 0;)
        if (mesh->vertices[v].scratchWords[kStartIndex] == startIndex)
            return int(v);
    return -1;
}

bool ZpMeshModify::mergeVertices()
{
    if (!mesh)
        return false;
    Vec3 centroid;
    int count = 0;
    for (const ZpMeshVertex& v : mesh->vertices)
        if (v.selected) {
            centroid = centroid + v.position;
            ++count;
        }
    if (count == 0)
        return false;
    centroid = centroid / float(count);
    for (ZpMeshVertex& v : mesh->vertices)
        if (v.selected)
            v.position = centroid;
    bool welded = false;
    while (mesh->mergeSelectedVertices() != 0)
        welded = true;
    mesh->conform(-1);
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return welded;
}

bool ZpMeshModify::weldVertices()
{
    if (!mesh)
        return false;
    // Only selected vertices pair up, so only they go into the tree (a seam on a large mesh stays cheap). They are
    // held in index order, so ties between equal distances still fall to the lower vertex index. They are listed
    // in the pass that resets the pairing words: the pairing below and the steps read only them, instead of
    // every record of the mesh again.
    std::vector<int> chosen;
    resetPairing(&chosen);
    if (interface)
        interface->startTimer(7, QStringLiteral("Build kd tree"));
    const std::vector<ZpMeshVertex>& allVertices = mesh->vertices.plain();
    VertexCloud cloud{&allVertices, &chosen};
    VertexTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    if (interface)
        interface->logDoneTimer(7);

    const float setting = mesh->getFloat(QStringLiteral("modify_weldTolerance"));
    float bound = scene ? scene->toWorld(setting * 1000.0f, true) : setting;
    // The bound is compared with squared distances; a zero setting has no bound at all.
    if (setting == 0.0f)
        bound = std::numeric_limits<float>::infinity();
    // By default the reach follows the mesh being welded: one length in display units cannot suit both a
    // seam of small quads round the eyes and one of large quads on the back of the head.
    float relativeReach = -1.0f;
    if (mesh->getBool(QStringLiteral("modify_weldRelative"))) {
        const float mean = meanSelectedEdgeLength(*mesh);
        if (mean > 0.0f) {
            relativeReach = kWeldEdgeShare * mean;
            bound = relativeReach * relativeReach;
        }
    }

    std::vector<std::pair<uint32_t, float>> found;
    for (const int selected : chosen) {
        const size_t i = size_t(selected);
        ZpMeshVertex& vertex = mesh->vertices[i];
        if (vertex.mark != kFree)
            continue;
        found.clear();
        const float query[3] = {vertex.position.x, vertex.position.y, vertex.position.z};
        tree.radiusSearch(query, bound, found, nanoflann::SearchParams(32, 0.0f, true));
        // Equal distances keep index order, so the partner chosen does not depend on the sort.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return a.second < b.second || (a.second == b.second && a.first < b.first);
        });
        for (const auto& hit : found) {
            const size_t j = size_t(chosen[hit.first]);
            if (j == i)
                continue;
            ZpMeshVertex& other = mesh->vertices[j];
            // Two corners of one face are never welded: the face would collapse, and its neighbours' quads
            // break with it.
            if (other.selected && other.mark == kFree && !mesh->shareFace(int(i), int(j))) {
                vertex.mark = kSource;
                other.mark = kTaken;
                vertex.scratchWords[kPartner] = int(j);
            }
        }
    }

    // Each source is welded into its partner in index order, both first moved to the surface point nearest to
    // their middle. Every vertex is in one pair at most and welds only delete sources, so the pairs and their
    // points are known before the first weld, and the welds run as one batch. Only selected vertices were marked.
    std::vector<ZpMesh::WeldStep> steps;
    for (const int selected : chosen) {
        const size_t j = size_t(selected);
        if (mesh->vertices[j].mark != kSource)
            continue;
        const int a = findByStartIndex(mesh->vertices[j].scratchWords[kPartner]);
        if (a < 0 || size_t(a) == j) {
            mesh->vertices[j].mark = kFree;
            continue;
        }
        ZpMesh::WeldStep step;
        step.from = int(j);
        step.to = a;
        const Vec3 middle = (mesh->vertices[j].position + mesh->vertices[size_t(a)].position) * 0.5f;
        step.place = mesh->getClosestPointToReference(middle, step.position, step.normal);
        steps.push_back(step);
    }
    const bool welded = mesh->weldVerticesInOrder(steps) > 0;

    // Duplicate edges among the selection, whether or not anything was welded.
    mesh->unmarkEdges();
    // Every edge between two selected vertices, read from the edge array itself: the vertices' edge sets can
    // lag behind edges added without bookkeeping, and those are the duplicates most worth removing.
    // Read through plain views: reading marks no record written, so the undo step need not look at them.
    const std::vector<ZpMeshVertex>& weldedVertices = mesh->vertices.plain();
    const std::vector<ZpMeshEdge>& weldedEdges = mesh->edges.plain();
    std::vector<int> collected;
    for (size_t e = 0; e < weldedEdges.size(); ++e) {
        const ZpMeshEdge& edge = weldedEdges[e];
        if (weldedVertices[size_t(edge.v1)].selected && weldedVertices[size_t(edge.v2)].selected)
            collected.push_back(int(e));
    }
    std::vector<std::pair<std::pair<int, int>, int>> keyed;
    keyed.reserve(collected.size());
    for (size_t k = 0; k < collected.size(); ++k) {
        const ZpMeshEdge& edge = weldedEdges[size_t(collected[k])];
        keyed.push_back({{std::min(edge.v1, edge.v2), std::max(edge.v1, edge.v2)}, int(k)});
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<int> doomed;
    for (size_t k = 1; k < keyed.size(); ++k)
        if (keyed[k].first == keyed[k - 1].first)
            doomed.push_back(collected[size_t(keyed[k].second)]);
    mesh->unmarkEdges();
    // From the last, so that each index still names its edge when it is deleted.
    std::sort(doomed.begin(), doomed.end(), std::greater<int>());
    mesh->deleteEdgesInOrder(doomed, true);

    if (welded) {
        mesh->conform(-1);
        mesh->updateFaces(false);
        mesh->calcBorders(false);
        mesh->generateRenderData();
    } else if (!doomed.empty()) {
        mesh->updateFaces(false);
        mesh->generateRenderData();
    }
    // A weld that joins nothing changes nothing to see: the status bar says why, with the reach it used.
    if (!welded && doomed.empty() && interface) {
        if (chosen.size() < 2)
            interface->notice(QStringLiteral("Weld Vertices: select the vertices to weld first."));
        else if (relativeReach > 0.0f)
            interface->notice(QStringLiteral("Weld Vertices: no two selected vertices that share no face lie within a "
                                             "quarter of the mean edge length (%1). Clear \"Tolerance from edge "
                                             "length\" and set a tolerance to weld farther apart.")
                                  .arg(double(scene ? scene->fromWorld(relativeReach, false) : relativeReach), 0, 'f', 3));
        else
            interface->notice(QStringLiteral("Weld Vertices: no two selected vertices that share no face lie within "
                                             "the tolerance."));
    }
    return welded;
}

bool ZpMeshModify::grabVertices(ZpModifyGrabMode mode)
{
    if (!mesh)
        return false;
    const double setting = double(mesh->getFloat(QStringLiteral("modify_grabTolerance")));
    const int t = int(setting * 1000.0);
    float bound = scene ? scene->toWorld(float(t), true) : float(t) / 1000.0f;
    if (t == 0)
        bound = std::numeric_limits<float>::infinity();
    if (mesh->vertices.empty())
        return false;
    resetPairing();
    const size_t n = mesh->vertices.size();
    for (size_t i = 0; i < n; ++i) {
        ZpMeshVertex& vertex = mesh->vertices[i];
        if (!vertex.selected || vertex.mark != kFree || !vertex.border)
            continue;
        int best = -1;
        float bestDistance = bound;
        for (size_t j = 0; j < n; ++j) {
            const ZpMeshVertex& other = mesh->vertices[j];
            if (j == i || other.selected || other.mark != kFree || !other.border
                || mesh->isEdge(int(i), int(j)) >= 0)
                continue;
            const float d = squared(vertex.position, other.position);
            if (d < bestDistance) {
                bestDistance = d;
                best = int(j);
            }
        }
        if (best >= 0) {
            vertex.mark = kSource;
            mesh->vertices[size_t(best)].mark = kTaken;
            vertex.scratchWords[kPartner] = best;
        }
    }
    bool welded = false;
    for (size_t j = 0; j < mesh->vertices.size();) {
        if (mesh->vertices[j].mark != kSource) {
            ++j;
            continue;
        }
        const int a = findByStartIndex(mesh->vertices[j].scratchWords[kPartner]);
        if (a < 0 || size_t(a) == j) {
            mesh->vertices[j].mark = kFree;
            continue;
        }
        ZpMeshVertex& source = mesh->vertices[j];
        ZpMeshVertex& target = mesh->vertices[size_t(a)];
        Vec3 position = source.position;
        Vec3 normal = source.normal;
        if (mode == Grabbed) {
            position = target.position;
            normal = target.normal;
        } else if (mode == Middle) {
            if (!mesh->getClosestPointToReference((source.position + target.position) * 0.5f, position, normal)) {
                position = target.position;
                normal = target.normal;
            }
        }
        source.selected = 1;
        target.selected = 1;
        mesh->weldVertices(int(j), a, position, normal, false);
        welded = true;
    }
    if (!welded)
        return false;
    mesh->updateFaces(false);
    mesh->calcBorders(false);
    mesh->generateRenderData();
    return true;
}

bool ZpMeshModify::bridge(bool selectedCandidates)
{
    if (!mesh || mesh->vertices.empty())
        return false;
    resetPairing();
    const size_t n = mesh->vertices.size();
    for (size_t j = 0; j < n; ++j) {
        ZpMeshVertex& vertex = mesh->vertices[j];
        if (!vertex.selected || vertex.mark != kFree)
            continue;
        int best = -1;
        float bestDistance = std::numeric_limits<float>::infinity();
        for (size_t k = 0; k < n; ++k) {
            const ZpMeshVertex& other = mesh->vertices[k];
            if (k == j || bool(other.selected) != selectedCandidates || other.mark != kFree
                || mesh->isEdge(int(j), int(k)) >= 0)
                continue;
            const float d = squared(vertex.position, other.position);
            if (d < bestDistance) {
                bestDistance = d;
                best = int(k);
            }
        }
        if (best >= 0) {
            vertex.mark = kSource;
            mesh->vertices[size_t(best)].mark = kTaken;
            vertex.scratchWords[kPartner] = best;
        }
    }
    bool added = false;
    for (size_t k = 0; k < n; ++k) {
        const int partner = mesh->vertices[k].scratchWords[kPartner];
        if (mesh->vertices[k].mark != kSource || partner < 0 || mesh->isEdge(int(k), partner) >= 0)
            continue;
        if (mesh->addEdge(int(k), partner, true, false) >= 0) {
            mesh->updateFaces(false);
            added = true;
        }
    }
    if (!added)
        return false;
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return true;
}

bool ZpMeshModify::bridgeVertices() { return bridge(true); }
bool ZpMeshModify::bridgeVerticesWithClosest() { return bridge(false); }

bool ZpMeshModify::spinEdges()
{
    if (!mesh)
        return false;
    for (ZpMeshEdge& edge : mesh->edges)
        edge.mark = 1;
    bool spun = false;
    for (;;) {
        int found = -1;
        int c1 = -1;
        int c2 = -1;
        for (size_t e = 0; e < mesh->edges.size() && found < 0; ++e) {
            const ZpMeshEdge& edge = mesh->edges[e];
            if (!edge.selected || edge.mark != 1 || edge.faces.size() != 2)
                continue;
            const ZpMeshFace& f1 = mesh->faces[size_t(edge.faces[0])];
            const ZpMeshFace& f2 = mesh->faces[size_t(edge.faces[1])];
            if (f1.nv != 3 || f2.nv != 3)
                continue;
            c1 = c2 = -1;
            for (int k = 0; k < 3; ++k) {
                if (!mesh->inEdge(f1.corners()[k], int(e)))
                    c1 = f1.corners()[k];
                if (!mesh->inEdge(f2.corners()[k], int(e)))
                    c2 = f2.corners()[k];
            }
            if (c1 >= 0 && c2 >= 0 && c1 != c2)
                found = int(e);
        }
        if (found < 0)
            break;
        mesh->deleteEdge(found, true);
        const int added = mesh->addEdge(c1, c2, true, false);
        mesh->updateFaces(false);
        // The edge returned is the one between the corners, also when they were joined already.
        if (added >= 0)
            mesh->edges[size_t(added)].mark = 0;
        spun = true;
    }
    for (ZpMeshEdge& edge : mesh->edges)
        if (edge.mark == 0)
            edge.selected = 1;
    if (!spun)
        return false;
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return true;
}

bool ZpMeshModify::grabEdges()
{
    if (!mesh || mesh->vertices.empty())
        return false;
    bool grabbed = false;
    for (size_t v = 0; v < mesh->vertices.size(); ++v) {
        if (!mesh->vertices[v].selected)
            continue;
        const Vec3 p = mesh->vertices[v].position;
        int best = -1;
        float bestDistance = std::numeric_limits<float>::infinity();
        for (size_t e = 0; e < mesh->edges.size(); ++e) {
            const ZpMeshEdge& edge = mesh->edges[e];
            if (edge.v1 == int(v) || edge.v2 == int(v))
                continue;
            float d = 0.0f;
            if (!distancePointSegment(p, mesh->vertices[size_t(edge.v1)].position,
                                      mesh->vertices[size_t(edge.v2)].position, d, nullptr))
                continue;
            if (d < bestDistance) {
                bestDistance = d;
                best = int(e);
            }
        }
        if (best < 0)
            continue;
        const int a = mesh->edges[size_t(best)].v1;
        const int b = mesh->edges[size_t(best)].v2;
        // A vertex already joined to an end cannot take that edge over without making a second edge on one pair.
        if (mesh->isEdge(a, int(v)) >= 0 || mesh->isEdge(int(v), b) >= 0)
            continue;
        mesh->setEdge(best, a, int(v));
        mesh->addEdge(int(v), b, true, false);
        mesh->updateFaces(false);
        grabbed = true;
    }
    if (!grabbed)
        return false;
    for (size_t v = 0; v < mesh->vertices.size(); ++v)
        if (mesh->vertices[v].selected)
            mesh->refreshVertex(int(v));
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return true;
}

bool ZpMeshModify::connectEdges()
{
    if (!mesh)
        return false;
    const size_t n = mesh->vertices.size();
    for (ZpMeshEdge& edge : mesh->edges)
        edge.mark = -1;
    for (ZpMeshVertex& vertex : mesh->vertices)
        vertex.mark = -1;
    for (size_t e = 0; e < mesh->edges.size(); ++e) {
        if (!mesh->edges[e].selected)
            continue;
        const ZpMeshVertex& a = mesh->vertices[size_t(mesh->edges[e].v1)];
        const ZpMeshVertex& b = mesh->vertices[size_t(mesh->edges[e].v2)];
        mesh->pendingVertex.position = (a.position + b.position) * 0.5f;
        mesh->pendingVertex.normal = normalisedMean(a.normal, b.normal);
        mesh->addVertex(false);
        const int added = int(mesh->vertices.size()) - 1;
        mesh->vertices[size_t(added)].selected = 1;
        mesh->vertices[size_t(added)].mark = int(e);
        mesh->edges[e].mark = added;
    }
    if (mesh->vertices.size() == n)
        return false;

    // Each face's sides are read before any join, so the joins see the faces as they were.
    const size_t faceCount = mesh->faces.size();
    std::vector<int> sides(faceCount * 4, -1);
    std::vector<int> cornerCount(faceCount, 0);
    for (size_t f = 0; f < faceCount; ++f) {
        cornerCount[f] = std::min(mesh->faces[f].nv, 4);
        for (int k = 0; k < cornerCount[f]; ++k)
            sides[f * 4 + size_t(k)] = mesh->getEdge(int(f), k);
    }
    auto join = [&](int a, int b) {
        mesh->addEdge(a, b, true, false);
        mesh->updateFaces(false);
    };
    for (size_t f = 0; f < faceCount; ++f) {
        int cut[4] = {-1, -1, -1, -1};
        int count = 0;
        for (int k = 0; k < cornerCount[f]; ++k) {
            const int e = sides[f * 4 + size_t(k)];
            if (e >= 0 && mesh->edges[size_t(e)].mark >= 0) {
                cut[k] = mesh->edges[size_t(e)].mark;
                ++count;
            }
        }
        if (count == 4) {
            for (int k = 0; k < 4; ++k)
                join(cut[k], cut[(k + 1) % 4]);
        } else {
            for (int s = 0; s < cornerCount[f]; ++s)
                for (int t = s + 1; t < cornerCount[f]; ++t)
                    if (cut[s] >= 0 && cut[t] >= 0)
                        join(cut[s], cut[t]);
        }
    }
    for (size_t v = n; v < mesh->vertices.size(); ++v) {
        const int e = mesh->vertices[v].mark;
        if (e < 0 || size_t(e) >= mesh->edges.size())
            continue;
        const int a = mesh->edges[size_t(e)].v1;
        const int b = mesh->edges[size_t(e)].v2;
        mesh->refreshVertex(b);
        mesh->refreshVertex(int(v));
        mesh->setEdge(e, a, int(v));
        const int half = mesh->addEdge(int(v), b, true, false);
        mesh->refreshVertex(b);
        mesh->refreshVertex(int(v));
        mesh->updateFaces(false);
        if (half >= 0)
            mesh->edges[size_t(half)].selected = 1;
    }
    mesh->conform(-1);
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return true;
}

bool ZpMeshModify::deleteEdges()
{
    if (!mesh)
        return false;
    for (ZpMeshVertex& vertex : mesh->vertices)
        vertex.mark = 0;
    bool deleted = false;
    // Deleting from the back keeps the indices still to visit in place.
    for (size_t e = mesh->edges.size(); e-- > 0;) {
        if (e >= mesh->edges.size() || !mesh->edges[e].selected)
            continue;
        mesh->vertices[size_t(mesh->edges[e].v1)].mark = 1;
        mesh->vertices[size_t(mesh->edges[e].v2)].mark = 1;
        mesh->deleteEdge(int(e), true);
        deleted = true;
    }
    for (bool again = true; again;) {
        again = false;
        for (size_t v = 0; v < mesh->vertices.size(); ++v) {
            if (!mesh->vertices[v].mark)
                continue;
            mesh->vertices[v].mark = 0;
            if (mesh->vertices[v].edges.size() > 2)
                continue;
            mesh->deleteVertex(int(v), true);
            deleted = again = true;
            break;
        }
    }
    if (!deleted)
        return false;
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return true;
}

bool ZpMeshModify::unifyUVs()
{
    if (!mesh)
        return false;
    auto& coords = mesh->texCoords;
    if (coords.empty())
        return false;
    constexpr float kTolerance = 0.0001f;
    for (ZpMeshTexCoord& c : coords) {
        c.selected = 0;
        c.mark = -1;
    }
    // Candidates within the tolerance in u lie next to each other in u order.
    std::vector<int> order(coords.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return coords[size_t(a)].u < coords[size_t(b)].u; });
    std::vector<size_t> rank(coords.size());
    for (size_t k = 0; k < order.size(); ++k)
        rank[size_t(order[k])] = k;
    std::vector<ZpMeshTexCoord> unified;
    for (size_t i = 0; i < coords.size(); ++i) {
        if (coords[i].selected)
            continue;
        ZpMeshTexCoord copy = coords[i];
        copy.selected = 0;
        copy.mark = 0;
        const int index = int(unified.size());
        unified.push_back(copy);
        coords[i].selected = 1;
        coords[i].mark = index;
        auto visit = [&](size_t k) {
            const size_t j = size_t(order[k]);
            if (j <= i || coords[j].selected)
                return;
            const float du = coords[j].u - coords[i].u;
            const float dv = coords[j].v - coords[i].v;
            if (std::sqrt(du * du + dv * dv) <= kTolerance) {
                coords[j].selected = 1;
                coords[j].mark = index;
            }
        };
        for (size_t k = rank[i] + 1; k < order.size() && coords[size_t(order[k])].u - coords[i].u <= kTolerance; ++k)
            visit(k);
        for (size_t k = rank[i]; k-- > 0 && coords[i].u - coords[size_t(order[k])].u <= kTolerance;)
            visit(k);
    }
    for (ZpMeshFace& face : mesh->faces)
        for (int k = 0; k < face.nv && k < 4; ++k) {
            int& slot = face.uvs()[k];
            if (slot >= 0 && size_t(slot) < coords.size())
                slot = coords[size_t(slot)].mark;
        }
    mesh->texCoords = std::move(unified);
    mesh->numTexCoords = uint32_t(mesh->texCoords.size());
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return true;
}

bool ZpMeshModify::snapToReference()
{
    if (!mesh || mesh->vertices.empty())
        return false;
    bool any = false;
    for (ZpMeshVertex& vertex : mesh->vertices) {
        if (!vertex.selected)
            continue;
        any = true;
        Vec3 position, normal;
        unsigned reference = 0;
        unsigned index = 0;
        if (scene && scene->findNearestVertex(vertex.position, position, normal, reference, index, true,
                                               ZpBVHGroupFilterVisible)) {
            vertex.position = position;
            vertex.normal = normal;
        }
    }
    if (!any)
        return false;
    mesh->updateFaces(false);
    mesh->calcBorders(false);
    mesh->generateRenderData();
    return true;
}

bool ZpMeshModify::straighten()
{
    if (!mesh || mesh->vertices.size() == 1)
        return false;
    std::vector<int> selected;
    mesh->getVertexSelection(selected);
    std::sort(selected.begin(), selected.end());
    if (selected.size() < 2)
        return false;
    int first = -1;
    int second = -1;
    float farthest = 0.0f;
    for (size_t a = 0; a < selected.size(); ++a)
        for (size_t b = a + 1; b < selected.size(); ++b) {
            const float d = squared(mesh->vertices[size_t(selected[a])].position,
                                    mesh->vertices[size_t(selected[b])].position);
            if (d > farthest) {
                farthest = d;
                first = selected[a];
                second = selected[b];
            }
        }
    // All selected vertices on one spot: there is no line to put them on.
    if (first < 0)
        return false;
    const Vec3 from = mesh->vertices[size_t(first)].position;
    const Vec3 to = mesh->vertices[size_t(second)].position;
    for (int v : selected)
        if (v != first && v != second)
            mesh->vertices[size_t(v)].position = closestPointOnLine(from, to, mesh->vertices[size_t(v)].position);
    mesh->conform(-1);
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return true;
}

bool ZpMeshModify::inflate(float distance)
{
    if (!mesh || !mesh->conform(-1))
        return false;
    for (ZpMeshVertex& vertex : mesh->vertices) {
        if (!vertex.selected)
            continue;
        const float length = std::sqrt(dot(vertex.normal, vertex.normal));
        if (length > 0.0f)
            vertex.position = vertex.position + vertex.normal * (distance / length);
    }
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return true;
}
