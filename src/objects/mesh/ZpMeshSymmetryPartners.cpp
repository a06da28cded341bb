// Mirror partners through a k-d tree over the vertex positions (see ZpMeshSymmetryPartners.h).
#include "objects/mesh/ZpMeshSymmetryPartners.h"

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <limits>

namespace {

// The positions copied out of the vertex records into one compact array: building and searching the tree
// walks the points many times, and the records are large.
struct PositionCloud
{
    std::vector<float> xyz;
    size_t kdtree_get_point_count() const { return xyz.size() / 3; }
    float kdtree_get_pt(size_t index, size_t axis) const { return xyz[index * 3 + axis]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const
    {
        return false;
    }
};

using PositionTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, PositionCloud>, PositionCloud, 3>;

inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

// Flat adjacency: for each vertex the records listing it, in record order.
template <class Visit>
void buildStar(size_t vertexCount, size_t recordCount, Visit visit, std::vector<int>& start, std::vector<int>& list)
{
    start.assign(vertexCount + 1, 0);
    for (size_t r = 0; r < recordCount; ++r)
        visit(r, [&](int v) { ++start[size_t(v) + 1]; });
    for (size_t v = 0; v < vertexCount; ++v)
        start[v + 1] += start[v];
    list.assign(size_t(start[vertexCount]), 0);
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (size_t r = 0; r < recordCount; ++r)
        visit(r, [&](int v) { list[size_t(fill[size_t(v)]++)] = int(r); });
}

} // namespace

struct ZpMeshSymmetryPartners::Tree
{
    explicit Tree(const std::vector<ZpMeshVertex>& vertices)
        : cloud{compact(vertices)}, index(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10))
    {
        index.buildIndex();
    }
    static std::vector<float> compact(const std::vector<ZpMeshVertex>& vertices)
    {
        std::vector<float> xyz(vertices.size() * 3);
        for (size_t v = 0; v < vertices.size(); ++v)
            for (size_t k = 0; k < 3; ++k)
                xyz[v * 3 + k] = vertices[v].position[int(k)];
        return xyz;
    }
    PositionCloud cloud;
    PositionTree index;
    mutable std::vector<std::pair<uint32_t, float>> found;
};

ZpMeshSymmetryPartners::ZpMeshSymmetryPartners(const ZpMesh& m, float t) : mesh(m)
{
    tolerance = t < 0.0f ? (mesh.scene ? mesh.scene->getSymmetryTolerance() : 0.0f) : t;
    const size_t nv = mesh.vertices.size();
    if (nv)
        tree = std::make_unique<Tree>(mesh.vertices);
    hitStart.assign(nv, -1);
    hitCount.assign(nv, 0);
    refreshAdjacency();
}

void ZpMeshSymmetryPartners::refreshAdjacency()
{
    const size_t nv = mesh.vertices.size();
    buildStar(
        nv, mesh.edges.size(),
        [&](size_t e, auto&& add) {
            const ZpMeshEdge& edge = mesh.edges[e];
            if (!inRange(edge.v1, nv) || !inRange(edge.v2, nv))
                return;
            add(edge.v1);
            if (edge.v2 != edge.v1)
                add(edge.v2);
        },
        edgeStart, edgeList);
    buildStar(
        nv, mesh.faces.size(),
        [&](size_t f, auto&& add) {
            const ZpMeshFace& face = mesh.faces[f];
            const int n = face.nv == 4 ? 4 : 3;
            for (int k = 0; k < n; ++k) {
                const int c = face.corners()[k];
                if (!inRange(c, nv))
                    return;
            }
            // A corner named twice is listed once, so a face is visited once per distinct corner.
            for (int k = 0; k < n; ++k) {
                const int c = face.corners()[k];
                bool seen = false;
                for (int j = 0; j < k; ++j)
                    seen = seen || face.corners()[j] == c;
                if (!seen)
                    add(c);
            }
        },
        faceStart, faceList);
    flagA.assign(nv, 0);
    flagB.assign(nv, 0);
}

ZpMeshSymmetryPartners::~ZpMeshSymmetryPartners() = default;

void ZpMeshSymmetryPartners::mirrorHits(int v, const Vec3& image, std::vector<int>& out) const
{
    if (hitStart[size_t(v)] < 0) {
        near(image, tolerance * tolerance, out);
        hitStart[size_t(v)] = int(hits.size());
        hitCount[size_t(v)] = int(out.size());
        hits.insert(hits.end(), out.begin(), out.end());
        return;
    }
    const auto begin = hits.begin() + hitStart[size_t(v)];
    out.assign(begin, begin + hitCount[size_t(v)]);
}

void ZpMeshSymmetryPartners::near(const Vec3& p, float bound2, std::vector<int>& out) const
{
    out.clear();
    if (!tree)
        return;
    // Slack over the exact bound so that the tree's own rounding never drops a vertex the exact tests accept.
    const float radius = bound2 * 1.0001f + std::numeric_limits<float>::min();
    const float query[3] = {p.x, p.y, p.z};
    tree->found.clear();
    tree->index.radiusSearch(query, radius, tree->found, nanoflann::SearchParams(32, 0.0f, false));
    out.reserve(tree->found.size());
    for (const auto& hit : tree->found)
        out.push_back(int(hit.first));
}

int ZpMeshSymmetryPartners::vertexPartner(const Vec3& point) const
{
    const Vec3 m = mesh.scene ? mesh.scene->getSymmetryPosition(point, false) : point;
    const float t2 = tolerance * tolerance;
    near(m, t2, scratchA);
    int best = -1;
    float bestD = std::numeric_limits<float>::infinity();
    for (int v : scratchA) {
        const float d = squareDistance(mesh.vertices[size_t(v)].position, m);
        if (d > t2)
            continue;
        if (best < 0 || d < bestD || (d == bestD && v < best)) {
            best = v;
            bestD = d;
        }
    }
    return best;
}

int ZpMeshSymmetryPartners::edgePartner(int e, int skip) const
{
    const size_t nv = mesh.vertices.size();
    if (!inRange(e, mesh.edges.size()))
        return -1;
    const ZpMeshEdge& source = mesh.edges[size_t(e)];
    if (!inRange(source.v1, nv) || !inRange(source.v2, nv))
        return -1;
    const float t2 = tolerance * tolerance;
    const Vec3 m1 = mesh.scene ? mesh.scene->getSymmetryPosition(mesh.vertices[size_t(source.v1)].position, false)
                               : mesh.vertices[size_t(source.v1)].position;
    const Vec3 m2 = mesh.scene ? mesh.scene->getSymmetryPosition(mesh.vertices[size_t(source.v2)].position, false)
                               : mesh.vertices[size_t(source.v2)].position;
    mirrorHits(source.v1, m1, scratchA);
    mirrorHits(source.v2, m2, scratchB);
    for (int v : scratchA)
        flagA[size_t(v)] = squareDistance(mesh.vertices[size_t(v)].position, m1) < t2 ? 1 : 0;
    for (int v : scratchB)
        flagB[size_t(v)] = squareDistance(mesh.vertices[size_t(v)].position, m2) < t2 ? 1 : 0;
    int result = -1;
    // Every qualifying edge has an end near the first mirrored end.
    for (int v : scratchA) {
        if (!flagA[size_t(v)])
            continue;
        for (int k = edgeStart[size_t(v)]; k < edgeStart[size_t(v) + 1]; ++k) {
            const int candidate = edgeList[size_t(k)];
            if (candidate == e || (result >= 0 && candidate >= result))
                continue;
            const ZpMeshEdge& edge = mesh.edges[size_t(candidate)];
            if (edge.v1 == skip || edge.v2 == skip)
                continue;
            const size_t a = size_t(edge.v1);
            const size_t b = size_t(edge.v2);
            if ((flagA[a] && flagB[b]) || (flagA[b] && flagB[a]))
                result = candidate;
        }
    }
    for (int v : scratchA)
        flagA[size_t(v)] = 0;
    for (int v : scratchB)
        flagB[size_t(v)] = 0;
    return result;
}

int ZpMeshSymmetryPartners::facePartner(int f, int skip) const
{
    const size_t nv = mesh.vertices.size();
    if (!inRange(f, mesh.faces.size()))
        return -1;
    const ZpMeshFace& source = mesh.faces[size_t(f)];
    const int n = source.nv == 4 ? 4 : 3;
    // As the mesh's own search: a triangle's fourth tested point is the origin, and a triangle candidate is
    // tested against the first three points only.
    Vec3 m[4];
    for (int k = 0; k < n; ++k) {
        const int c = source.corners()[k];
        if (!inRange(c, nv))
            return -1;
        m[k] = mesh.scene ? mesh.scene->getSymmetryPosition(mesh.vertices[size_t(c)].position, false)
                          : mesh.vertices[size_t(c)].position;
    }
    if (n == 3)
        m[3] = Vec3(0.f, 0.f, 0.f);
    mirrorHits(source.corners()[0], m[0], scratchA);
    int result = -1;
    // Every qualifying face has a corner closer than the tolerance to the first mirrored corner.
    for (int v : scratchA) {
        if (!(distance(m[0], mesh.vertices[size_t(v)].position) < tolerance))
            continue;
        for (int k = faceStart[size_t(v)]; k < faceStart[size_t(v) + 1]; ++k) {
            const int g = faceList[size_t(k)];
            if (g == f || g <= result)
                continue;
            const ZpMeshFace& face = mesh.faces[size_t(g)];
            if (face.v1 == skip || face.v2 == skip || face.v3 == skip || (face.nv == 4 && face.v4 == skip))
                continue;
            const int corners = face.nv == 4 ? 4 : 3;
            bool match = true;
            for (int s = 0; s < corners && match; ++s) {
                float nearest = std::numeric_limits<float>::infinity();
                for (int c = 0; c < corners; ++c)
                    nearest = std::min(nearest, distance(m[s], mesh.vertices[size_t(face.corners()[c])].position));
                match = nearest < tolerance;
            }
            if (match)
                result = g;
        }
    }
    return result;
}
