// Mesh repair for the field steps: every stage works on plain face arrays and rebuilds its own edge
// lists by sorting, so the whole run stays O(F log F) on meshes of millions of triangles.
#include "geometry/MeshRepair.h"

#include "log/KernelLog.h"

#include <Eigen/Geometry>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace zp {

namespace {

using Face = std::array<int, 3>;

struct Mesh {
    std::vector<Eigen::Vector3d> pos;
    std::vector<Face> faces;
    std::vector<int> origin;
};

uint64_t edgeKey(int a, int b)
{
    const uint32_t lo = static_cast<uint32_t>(std::min(a, b)), hi = static_cast<uint32_t>(std::max(a, b));
    return (static_cast<uint64_t>(lo) << 32) | hi;
}

// Half-edges (f, k) sorted by their undirected vertex pair.
struct EdgeList {
    std::vector<std::pair<uint64_t, int>> items; // key, 3 f + k

    void build(const std::vector<Face>& faces)
    {
        items.resize(faces.size() * 3);
        for (size_t f = 0; f < faces.size(); ++f)
            for (int k = 0; k < 3; ++k)
                items[3 * f + k] = {edgeKey(faces[f][k], faces[f][(k + 1) % 3]), static_cast<int>(3 * f + k)};
        tbb::parallel_sort(items.begin(), items.end());
    }
    // [first, last) range of the half-edges on vertex pair (a, b).
    std::pair<size_t, size_t> range(int a, int b) const
    {
        const uint64_t key = edgeKey(a, b);
        auto lo = std::lower_bound(items.begin(), items.end(), std::make_pair(key, -1));
        auto hi = lo;
        while (hi != items.end() && hi->first == key)
            ++hi;
        return {static_cast<size_t>(lo - items.begin()), static_cast<size_t>(hi - items.begin())};
    }
};

int findRoot(std::vector<int>& parent, int x)
{
    while (parent[static_cast<size_t>(x)] != x) {
        parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
        x = parent[static_cast<size_t>(x)];
    }
    return x;
}

double doubleArea(const Mesh& m, const Face& f)
{
    return (m.pos[static_cast<size_t>(f[1])] - m.pos[static_cast<size_t>(f[0])])
        .cross(m.pos[static_cast<size_t>(f[2])] - m.pos[static_cast<size_t>(f[0])])
        .norm();
}

// Corner k whose edge (k, k + 1) is the longest / shortest, and the squared lengths.
void edgeExtremes(const Mesh& m, const Face& f, int& longest, int& shortest, double& lmax, double& lmin)
{
    longest = shortest = 0;
    lmax = -1.0;
    lmin = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        const double l = (m.pos[static_cast<size_t>(f[(k + 1) % 3])] - m.pos[static_cast<size_t>(f[k])]).squaredNorm();
        if (l > lmax) {
            lmax = l;
            longest = k;
        }
        if (l < lmin) {
            lmin = l;
            shortest = k;
        }
    }
}

bool isDegenerate(const Mesh& m, const Face& f, double ratio)
{
    int lk, sk;
    double lmax, lmin;
    edgeExtremes(m, f, lk, sk, lmax, lmin);
    return !(doubleArea(m, f) > ratio * lmax);
}

void dropCollapsedFaces(Mesh& m)
{
    size_t out = 0;
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const Face& t = m.faces[f];
        if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0])
            continue;
        m.faces[out] = t;
        m.origin[out++] = m.origin[f];
    }
    m.faces.resize(out);
    m.origin.resize(out);
}

// Joins vertices at exactly the same position to the lowest-indexed one among them.
int weldCoincident(Mesh& m)
{
    // Only finite positions take part: a NaN would break the sort's ordering.
    std::vector<int> order;
    order.reserve(m.pos.size());
    for (size_t v = 0; v < m.pos.size(); ++v)
        if (m.pos[v].allFinite())
            order.push_back(static_cast<int>(v));
    auto less = [&](int a, int b) {
        const Eigen::Vector3d& p = m.pos[static_cast<size_t>(a)];
        const Eigen::Vector3d& q = m.pos[static_cast<size_t>(b)];
        if (p.x() != q.x())
            return p.x() < q.x();
        if (p.y() != q.y())
            return p.y() < q.y();
        if (p.z() != q.z())
            return p.z() < q.z();
        return a < b;
    };
    tbb::parallel_sort(order.begin(), order.end(), less);
    std::vector<int> to(m.pos.size());
    std::iota(to.begin(), to.end(), 0);
    int welded = 0;
    for (size_t i = 1; i < order.size(); ++i)
        if (m.pos[static_cast<size_t>(order[i])] == m.pos[static_cast<size_t>(order[i - 1])]) {
            to[static_cast<size_t>(order[i])] = to[static_cast<size_t>(order[i - 1])];
            ++welded;
        }
    if (welded > 0) {
        for (Face& f : m.faces)
            for (int& v : f)
                v = to[static_cast<size_t>(v)];
        dropCollapsedFaces(m);
    }
    return welded;
}

// Collapses needles along their short edge and flips the long edge under caps, a set of operations
// that touch disjoint vertices per pass, until nothing changes. What stays degenerate is dropped.
void mendDegenerate(Mesh& m, const ZpMeshRepairSettings& s, ZpMeshRepairReport& rep)
{
    std::vector<int> parent(m.pos.size());
    std::vector<char> locked(m.pos.size(), 0);
    std::vector<int> bad;
    EdgeList edges;
    for (int pass = 0; pass < 30; ++pass) {
        bad.clear();
        for (size_t f = 0; f < m.faces.size(); ++f)
            if (isDegenerate(m, m.faces[f], s.degenerateRatio))
                bad.push_back(static_cast<int>(f));
        if (bad.empty())
            return;
        std::iota(parent.begin(), parent.end(), 0);
        std::fill(locked.begin(), locked.end(), 0);
        bool edgesBuilt = false;
        int done = 0;
        for (int f : bad) {
            Face& t = m.faces[static_cast<size_t>(f)];
            if (locked[static_cast<size_t>(t[0])] || locked[static_cast<size_t>(t[1])] || locked[static_cast<size_t>(t[2])])
                continue;
            int lk, sk;
            double lmax, lmin;
            edgeExtremes(m, t, lk, sk, lmax, lmin);
            if (lmin <= s.needleRatio * s.needleRatio * lmax) {
                const int a = t[sk], b = t[(sk + 1) % 3];
                const Eigen::Vector3d mid = 0.5 * (m.pos[static_cast<size_t>(a)] + m.pos[static_cast<size_t>(b)]);
                m.pos[static_cast<size_t>(a)] = mid;
                parent[static_cast<size_t>(b)] = a;
                locked[static_cast<size_t>(a)] = locked[static_cast<size_t>(b)] = 1;
                ++rep.collapsedEdges;
                ++done;
                continue;
            }
            if (!edgesBuilt) {
                edges.build(m.faces);
                edgesBuilt = true;
            }
            const int a = t[lk], b = t[(lk + 1) % 3], c = t[(lk + 2) % 3];
            const auto [lo, hi] = edges.range(a, b);
            if (hi - lo != 2)
                continue;
            const int he = edges.items[lo].second / 3 == f ? edges.items[lo + 1].second : edges.items[lo].second;
            const int g = he / 3, kg = he % 3;
            Face& u = m.faces[static_cast<size_t>(g)];
            // The neighbour must run b -> a for the flip to keep the orientation.
            if (u[kg] != b || u[(kg + 1) % 3] != a)
                continue;
            const int d = u[(kg + 2) % 3];
            if (locked[static_cast<size_t>(d)] || d == c)
                continue;
            const auto [dlo, dhi] = edges.range(c, d);
            if (dhi != dlo)
                continue;
            t = {a, d, c};
            u = {d, b, c};
            for (int v : {a, b, c, d})
                locked[static_cast<size_t>(v)] = 1;
            ++rep.flippedEdges;
            ++done;
        }
        if (done == 0)
            break;
        for (Face& t : m.faces)
            for (int& v : t)
                v = findRoot(parent, v);
        dropCollapsedFaces(m);
    }
    size_t out = 0;
    for (size_t f = 0; f < m.faces.size(); ++f) {
        if (isDegenerate(m, m.faces[f], s.degenerateRatio)) {
            ++rep.droppedDegenerate;
            continue;
        }
        m.faces[out] = m.faces[f];
        m.origin[out++] = m.origin[f];
    }
    m.faces.resize(out);
    m.origin.resize(out);
}

int dropDuplicatedFaces(Mesh& m)
{
    std::vector<std::pair<std::array<int, 3>, int>> keys(m.faces.size());
    for (size_t f = 0; f < m.faces.size(); ++f) {
        Face k = m.faces[f];
        std::sort(k.begin(), k.end());
        keys[f] = {k, static_cast<int>(f)};
    }
    tbb::parallel_sort(keys.begin(), keys.end());
    std::vector<char> keep(m.faces.size(), 1);
    int dropped = 0;
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i].first == keys[i - 1].first) {
            keep[static_cast<size_t>(keys[i].second)] = 0;
            ++dropped;
        }
    size_t out = 0;
    for (size_t f = 0; f < m.faces.size(); ++f)
        if (keep[f]) {
            m.faces[out] = m.faces[f];
            m.origin[out++] = m.origin[f];
        }
    m.faces.resize(out);
    m.origin.resize(out);
    return dropped;
}

// Spikes: an interior vertex drawn far out of its neighbours' surface (a scanner's stray sample, or
// what is left of a fin) bends the surface round it by a large angle, and the neighbour it was pulled
// from by a large angle the other way. Such a pair of opposite cone angles across one edge is noise:
// a cross field turns round both and puts two opposite singularities a fraction of a quad apart,
// which no quad grid can hold. Both vertices move to the centre of their neighbours, a few times
// over, until no such pair is left. Returns the number of vertices moved.
int flattenSpikes(Eigen::MatrixXd& V, const Eigen::MatrixXi& F)
{
    const Eigen::Index nV = V.rows();
    if (nV == 0 || F.rows() == 0)
        return 0;
    // Vertex neighbours, and vertices on an open border (left alone).
    std::vector<std::vector<int>> around(static_cast<size_t>(nV)), facesAt(static_cast<size_t>(nV));
    std::vector<char> interior(static_cast<size_t>(nV), 1);
    {
        std::vector<std::pair<int, int>> edges;
        edges.reserve(static_cast<size_t>(F.rows()) * 3);
        for (Eigen::Index f = 0; f < F.rows(); ++f)
            for (int k = 0; k < 3; ++k) {
                const int a = F(f, k), b = F(f, (k + 1) % 3);
                edges.emplace_back(std::min(a, b), std::max(a, b));
                facesAt[static_cast<size_t>(a)].push_back(static_cast<int>(f));
            }
        // Equal pairs are equal values: any sort gives this same sequence.
        tbb::parallel_sort(edges.begin(), edges.end());
        for (size_t i = 0; i < edges.size();) {
            size_t j = i;
            while (j < edges.size() && edges[j] == edges[i])
                ++j;
            const auto [a, b] = edges[i];
            around[static_cast<size_t>(a)].push_back(b);
            around[static_cast<size_t>(b)].push_back(a);
            if (j - i == 1)
                interior[static_cast<size_t>(a)] = interior[static_cast<size_t>(b)] = 0;
            i = j;
        }
    }
    auto defect = [&](int v) {
        double sum = 0.0;
        for (int f : facesAt[static_cast<size_t>(v)]) {
            int k = 0;
            while (F(f, k) != v)
                ++k;
            const Eigen::RowVector3d a = V.row(F(f, (k + 1) % 3)) - V.row(v), b = V.row(F(f, (k + 2) % 3)) - V.row(v);
            const double na = a.norm(), nb = b.norm();
            if (na > 0.0 && nb > 0.0)
                sum += std::acos(std::clamp(a.dot(b) / (na * nb), -1.0, 1.0));
        }
        return 2.0 * 3.14159265358979323846 - sum;
    };
    // A quarter turn between the two: more than a surface smooth at the scale of its triangles bends.
    constexpr double kOpposite = 1.5707963267948966;
    // Every vertex's defect reads the positions alone: worked out side by side.
    std::vector<double> d(static_cast<size_t>(nV), 0.0);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nV, 1024), [&](const tbb::blocked_range<Eigen::Index>& r) {
        for (Eigen::Index v = r.begin(); v != r.end(); ++v) {
            interior[static_cast<size_t>(v)] = interior[static_cast<size_t>(v)] && !facesAt[static_cast<size_t>(v)].empty();
            if (interior[static_cast<size_t>(v)])
                d[static_cast<size_t>(v)] = defect(static_cast<int>(v));
        }
    });
    auto spiky = [&](int v) {
        for (int w : around[static_cast<size_t>(v)])
            if (interior[static_cast<size_t>(w)] && d[static_cast<size_t>(v)] * d[static_cast<size_t>(w)] < 0.0 &&
                std::abs(d[static_cast<size_t>(v)]) + std::abs(d[static_cast<size_t>(w)]) > kOpposite)
                return true;
        return false;
    };
    std::vector<char> moved(static_cast<size_t>(nV), 0);
    std::vector<int> spikes;
    for (Eigen::Index v = 0; v < nV; ++v)
        if (interior[static_cast<size_t>(v)] && spiky(static_cast<int>(v)))
            spikes.push_back(static_cast<int>(v));
    std::vector<Eigen::RowVector3d> centre;
    for (int pass = 0; pass < 5 && !spikes.empty(); ++pass) {
        centre.assign(spikes.size(), Eigen::RowVector3d::Zero());
        for (size_t i = 0; i < spikes.size(); ++i) {
            for (int w : around[static_cast<size_t>(spikes[i])])
                centre[i] += V.row(w);
            centre[i] /= double(around[static_cast<size_t>(spikes[i])].size());
        }
        std::vector<int> touched;
        for (size_t i = 0; i < spikes.size(); ++i) {
            V.row(spikes[i]) = centre[i];
            moved[static_cast<size_t>(spikes[i])] = 1;
            touched.push_back(spikes[i]);
            for (int w : around[static_cast<size_t>(spikes[i])])
                touched.push_back(w);
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (int v : touched)
            if (interior[static_cast<size_t>(v)])
                d[static_cast<size_t>(v)] = defect(v);
        spikes.clear();
        for (int v : touched)
            if (interior[static_cast<size_t>(v)] && spiky(v))
                spikes.push_back(v);
    }
    return static_cast<int>(std::count(moved.begin(), moved.end(), 1));
}


// Walks the faces across their links: piece ids, and which faces turn to agree with the first face of
// their piece (a depth-first spanning tree decides where the links disagree). Returns the piece count.
int walkOrientation(const Mesh& m, const std::vector<int>& link, std::vector<int>& piece, std::vector<char>& turn)
{
    const size_t nF = m.faces.size();
    piece.assign(nF, -1);
    turn.assign(nF, 0);
    int pieces = 0;
    std::vector<int> stack;
    for (size_t s = 0; s < nF; ++s) {
        if (piece[s] >= 0)
            continue;
        const int id = pieces++;
        piece[s] = id;
        stack.assign(1, static_cast<int>(s));
        while (!stack.empty()) {
            const int f = stack.back();
            stack.pop_back();
            const Face& t = m.faces[static_cast<size_t>(f)];
            for (int k = 0; k < 3; ++k) {
                const int he = link[static_cast<size_t>(3 * f + k)];
                if (he < 0)
                    continue;
                const int g = he / 3;
                if (piece[static_cast<size_t>(g)] >= 0)
                    continue;
                const bool same = m.faces[static_cast<size_t>(g)][static_cast<size_t>(he % 3)] == t[static_cast<size_t>(k)];
                piece[static_cast<size_t>(g)] = id;
                turn[static_cast<size_t>(g)] = static_cast<char>(turn[static_cast<size_t>(f)] ^ (same ? 1 : 0));
                stack.push_back(g);
            }
        }
    }
    return pieces;
}

// Splits face f across its edge k (corners k -> k + 1) at vertex mid: f keeps the half at corner k and a
// new face takes the other, linked to f across the new inner edge and taking over f's old link on the
// edge after k. The two halves of edge k are left unlinked for the caller.
int splitFace(Mesh& m, std::vector<int>& link, int f, int k, int mid)
{
    const int n = static_cast<int>(m.faces.size());
    const Face t = m.faces[static_cast<size_t>(f)];
    const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    Face u;
    u[k] = mid;
    u[k1] = t[k1];
    u[k2] = t[k2];
    m.faces[static_cast<size_t>(f)][k1] = mid;
    m.faces.push_back(u);
    m.origin.push_back(m.origin[static_cast<size_t>(f)]);
    link.resize(link.size() + 3, -1);
    const int outer = link[static_cast<size_t>(3 * f + k1)];
    link[static_cast<size_t>(3 * n + k1)] = outer;
    if (outer >= 0)
        link[static_cast<size_t>(outer)] = 3 * n + k1;
    link[static_cast<size_t>(3 * f + k1)] = 3 * n + k2;
    link[static_cast<size_t>(3 * n + k2)] = 3 * f + k1;
    link[static_cast<size_t>(3 * f + k)] = link[static_cast<size_t>(3 * n + k)] = -1;
    return n;
}

void linkHalfEdges(std::vector<int>& link, int a, int b)
{
    link[static_cast<size_t>(a)] = b;
    link[static_cast<size_t>(b)] = a;
}

// Edges still shared by more than two triangles once every vertex has one fan: all linked pairs and
// loose half-edges on such an edge but the first are split at the edge's midpoint (a pair with one new
// vertex, so it stays joined). A face takes one split per pass; a few passes mend faces with several
// such edges. Returns the number of splits.
int splitSharedEdges(Mesh& m, std::vector<int>& link)
{
    int splits = 0;
    EdgeList edges;
    std::vector<char> locked;
    std::vector<int> group;
    for (int pass = 0; pass < 16; ++pass) {
        edges.build(m.faces);
        locked.assign(m.faces.size(), 0);
        bool pending = false;
        for (size_t i = 0; i < edges.items.size();) {
            size_t j = i;
            while (j < edges.items.size() && edges.items[j].first == edges.items[i].first)
                ++j;
            if (j - i > 2) {
                group.clear();
                for (size_t q = i; q < j; ++q)
                    group.push_back(edges.items[q].second);
                // The unit of the first half-edge stays; every other unit is split.
                const int keep = group[0], keepPartner = link[static_cast<size_t>(keep)];
                std::vector<char> done(group.size(), 0);
                for (size_t x = 0; x < group.size(); ++x) {
                    const int he = group[x];
                    if (done[x] || he == keep || he == keepPartner)
                        continue;
                    const int partner = link[static_cast<size_t>(he)];
                    for (size_t y = 0; y < group.size(); ++y)
                        if (group[y] == partner)
                            done[y] = 1;
                    done[x] = 1;
                    const int f = he / 3, g = partner >= 0 ? partner / 3 : -1;
                    if (locked[static_cast<size_t>(f)] || (g >= 0 && locked[static_cast<size_t>(g)]) || f == g) {
                        pending = true;
                        continue;
                    }
                    const Face t = m.faces[static_cast<size_t>(f)];
                    const int a = t[he % 3], b = t[(he % 3 + 1) % 3];
                    const int mid = static_cast<int>(m.pos.size());
                    m.pos.push_back(0.5 * (m.pos[static_cast<size_t>(a)] + m.pos[static_cast<size_t>(b)]));
                    const int nf = splitFace(m, link, f, he % 3, mid);
                    locked.resize(m.faces.size(), 0);
                    locked[static_cast<size_t>(f)] = locked[static_cast<size_t>(nf)] = 1;
                    ++splits;
                    if (g < 0)
                        continue;
                    const int kg = partner % 3;
                    const bool sameWay = m.faces[static_cast<size_t>(g)][kg] == a;
                    const int ng = splitFace(m, link, g, kg, mid);
                    locked.resize(m.faces.size(), 0);
                    locked[static_cast<size_t>(g)] = locked[static_cast<size_t>(ng)] = 1;
                    // f keeps (a, mid), nf has (mid, b); g keeps its first corner's half, ng the other.
                    if (sameWay) {
                        linkHalfEdges(link, 3 * f + he % 3, 3 * g + kg);
                        linkHalfEdges(link, 3 * nf + he % 3, 3 * ng + kg);
                    } else {
                        linkHalfEdges(link, 3 * f + he % 3, 3 * ng + kg);
                        linkHalfEdges(link, 3 * nf + he % 3, 3 * g + kg);
                    }
                }
            }
            i = j;
        }
        if (!pending)
            break;
    }
    return splits;
}
} // namespace

std::string ZpMeshRepairReport::summary() const
{
    std::string s;
    auto add = [&](int n, const char* what) {
        if (n > 0)
            s += (s.empty() ? "" : "\n") + std::string("Mesh repair: ") + what + " " + std::to_string(n);
    };
    add(invalidFaces, "invalid faces dropped");
    add(weldedVertices, "coincident vertices joined");
    add(collapsedEdges, "needle edges collapsed");
    add(flippedEdges, "cap edges flipped");
    add(droppedDegenerate, "degenerate faces dropped");
    add(duplicatedFaces, "duplicated faces dropped");
    add(nonManifoldEdges, "non-manifold edges split");
    add(splitVertices, "non-manifold vertices split");
    add(cutEdges, "edges cut where the surface turns over");
    add(splitEdges, "edges of crossing sheets split");
    add(reorientedFaces, "faces reoriented");
    add(reversedPieces, "closed pieces turned outwards");
    add(droppedPieces, "small pieces dropped");
    add(flattenedSpikes, "spikes flattened");
    return s;
}

bool repairTriangleMesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const ZpMeshRepairSettings& settings,
                        Eigen::MatrixXd& outV, Eigen::MatrixXi& outF, ZpMeshRepairReport* report,
                        Eigen::VectorXi* faceOrigin)
{
    ZpMeshRepairReport rep;
    outV.resize(0, 3);
    outF.resize(0, 3);
    if (faceOrigin)
        faceOrigin->resize(0);
    if (V.cols() != 3 || (F.rows() > 0 && F.cols() != 3)) {
        kernelLog("Error: repairTriangleMesh: the mesh needs three coordinates per vertex and three corners per face");
        return false;
    }
    Mesh m;
    m.pos.resize(static_cast<size_t>(V.rows()));
    std::vector<char> finite(static_cast<size_t>(V.rows()));
    for (Eigen::Index i = 0; i < V.rows(); ++i) {
        m.pos[static_cast<size_t>(i)] = V.row(i).transpose();
        finite[static_cast<size_t>(i)] = V.row(i).allFinite() ? 1 : 0;
    }
    m.faces.reserve(static_cast<size_t>(F.rows()));
    m.origin.reserve(static_cast<size_t>(F.rows()));
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        const Face t = {F(f, 0), F(f, 1), F(f, 2)};
        bool ok = t[0] != t[1] && t[1] != t[2] && t[2] != t[0];
        for (int v : t)
            ok = ok && v >= 0 && v < V.rows() && finite[static_cast<size_t>(v)];
        if (!ok) {
            ++rep.invalidFaces;
            continue;
        }
        m.faces.push_back(t);
        m.origin.push_back(static_cast<int>(f));
    }
    if (settings.weldCoincident)
        rep.weldedVertices = weldCoincident(m);
    rep.duplicatedFaces = dropDuplicatedFaces(m);
    mendDegenerate(m, settings, rep);
    // Collapses can make copies of a neighbour's triangle.
    rep.duplicatedFaces += dropDuplicatedFaces(m);

    size_t nF = m.faces.size();
    std::vector<Eigen::Vector3d> normal(nF);
    for (size_t f = 0; f < nF; ++f) {
        const Face& t = m.faces[f];
        normal[f] = (m.pos[static_cast<size_t>(t[1])] - m.pos[static_cast<size_t>(t[0])])
                        .cross(m.pos[static_cast<size_t>(t[2])] - m.pos[static_cast<size_t>(t[0])])
                        .normalized();
    }

    // Links across edges: every half-edge joined to at most one other. An edge of more than two
    // triangles keeps the pairs that continue each other best (opposite directions, normals alike);
    // the others are cut off along it.
    std::vector<int> link(3 * nF, -1);
    {
        EdgeList edges;
        edges.build(m.faces);
        std::vector<int> group;
        for (size_t i = 0; i < edges.items.size();) {
            size_t j = i;
            while (j < edges.items.size() && edges.items[j].first == edges.items[i].first)
                ++j;
            group.clear();
            for (size_t q = i; q < j; ++q)
                group.push_back(edges.items[q].second);
            if (group.size() == 2) {
                link[static_cast<size_t>(group[0])] = group[1];
                link[static_cast<size_t>(group[1])] = group[0];
            } else if (group.size() > 2) {
                ++rep.nonManifoldEdges;
                while (group.size() >= 2) {
                    double best = -1e9;
                    size_t bi = 0, bj = 1;
                    for (size_t x = 0; x < group.size(); ++x)
                        for (size_t y = x + 1; y < group.size(); ++y) {
                            const int hx = group[x], hy = group[y];
                            const Face& fx = m.faces[static_cast<size_t>(hx / 3)];
                            const Face& fy = m.faces[static_cast<size_t>(hy / 3)];
                            const bool opposite = fx[hx % 3] == fy[(hy % 3 + 1) % 3];
                            const double sign = opposite ? 1.0 : -1.0;
                            const double score = (opposite ? 2.0 : 0.0) +
                                                 sign * normal[static_cast<size_t>(hx / 3)].dot(normal[static_cast<size_t>(hy / 3)]);
                            if (score > best) {
                                best = score;
                                bi = x;
                                bj = y;
                            }
                        }
                    link[static_cast<size_t>(group[bi])] = group[bj];
                    link[static_cast<size_t>(group[bj])] = group[bi];
                    group.erase(group.begin() + static_cast<std::ptrdiff_t>(bj));
                    group.erase(group.begin() + static_cast<std::ptrdiff_t>(bi));
                    // A fin left over stays cut off; two surfaces touching along the edge pair up.
                    if (group.size() < 2)
                        break;
                }
            }
            i = j;
        }
    }

    // A piece that turns over (welds can make a band with a half twist) has no orientation that all
    // its links agree with: the links that disagree with the walk's are cut, which leaves it orientable
    // with a border along the cut.
    {
        std::vector<int> piece;
        std::vector<char> turn;
        walkOrientation(m, link, piece, turn);
        for (size_t h = 0; h < 3 * nF; ++h) {
            const int he = link[h];
            if (he < 0 || static_cast<size_t>(he) < h)
                continue;
            const size_t f = h / 3, g = static_cast<size_t>(he / 3);
            const bool same = m.faces[g][static_cast<size_t>(he % 3)] == m.faces[f][h % 3];
            if (same != (turn[f] != turn[g])) {
                link[h] = link[static_cast<size_t>(he)] = -1;
                ++rep.cutEdges;
            }
        }
    }

    // Fans: the corners at a vertex that are joined across linked edges. Every fan beyond a vertex's
    // first gets a copy of the vertex.
    {
        std::vector<int> parent(3 * nF);
        std::iota(parent.begin(), parent.end(), 0);
        for (size_t f = 0; f < nF; ++f)
            for (int k = 0; k < 3; ++k) {
                const int he = link[3 * f + k];
                if (he < 0)
                    continue;
                const int g = he / 3, kg = he % 3;
                const Face& t = m.faces[f];
                const Face& u = m.faces[static_cast<size_t>(g)];
                // Corner k of f and k + 1 of f sit on the edge; match them to g's corners by vertex.
                for (int c : {k, (k + 1) % 3}) {
                    const int cg = u[kg] == t[c] ? kg : (kg + 1) % 3;
                    const int a = findRoot(parent, static_cast<int>(3 * f + c)), b = findRoot(parent, 3 * g + cg);
                    if (a != b)
                        parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
                }
            }
        std::vector<int> firstRoot(m.pos.size(), -1);
        std::vector<std::pair<int, int>> copies; // root -> new vertex, looked up by sorting
        std::vector<int> newIndex(3 * nF, -1);
        for (size_t c = 0; c < 3 * nF; ++c) {
            const int v = m.faces[c / 3][c % 3];
            const int r = findRoot(parent, static_cast<int>(c));
            if (firstRoot[static_cast<size_t>(v)] < 0)
                firstRoot[static_cast<size_t>(v)] = r;
            if (firstRoot[static_cast<size_t>(v)] == r)
                continue;
            if (newIndex[static_cast<size_t>(r)] < 0) {
                newIndex[static_cast<size_t>(r)] = static_cast<int>(m.pos.size());
                m.pos.push_back(m.pos[static_cast<size_t>(v)]);
                ++rep.splitVertices;
            }
            m.faces[c / 3][c % 3] = newIndex[static_cast<size_t>(r)];
        }
    }

    // Fans that close round a vertex through the same neighbour twice (two sheets crossing along a
    // line of shared vertices, a flap folded back onto the surface it hangs from) keep an edge of more
    // than two triangles that no vertex copy can separate. Every linked pair or loose triangle on such an
    // edge but the first is split at the edge's midpoint instead: the surface stays whole and closed.
    rep.splitEdges = splitSharedEdges(m, link);
    nF = m.faces.size();

    // Orientation: a walk over the linked faces fixes which triangles turn; a closed piece with a
    // negative volume turns as a whole, an open one keeps the orientation most of its area had.
    std::vector<int> piece(nF, -1);
    std::vector<char> turn(nF, 0);
    struct Piece {
        double area = 0.0, turnedArea = 0.0, volume = 0.0;
        int faces = 0, turnedFaces = 0;
        bool closed = true, invert = false;
    };
    std::vector<Piece> pieces;
    {
        pieces.resize(static_cast<size_t>(walkOrientation(m, link, piece, turn)));
        for (size_t h = 0; h < 3 * nF; ++h)
            if (link[h] < 0)
                pieces[static_cast<size_t>(piece[h / 3])].closed = false;
        for (size_t f = 0; f < nF; ++f) {
            Piece& p = pieces[static_cast<size_t>(piece[f])];
            const Face& t = m.faces[f];
            const Eigen::Vector3d& a = m.pos[static_cast<size_t>(t[0])];
            const Eigen::Vector3d& b = m.pos[static_cast<size_t>(t[1])];
            const Eigen::Vector3d& c = m.pos[static_cast<size_t>(t[2])];
            const double area = 0.5 * (b - a).cross(c - a).norm();
            const double vol = a.dot(b.cross(c)) / 6.0;
            p.area += area;
            p.faces += 1;
            p.turnedArea += turn[f] ? area : 0.0;
            p.turnedFaces += turn[f] ? 1 : 0;
            p.volume += turn[f] ? -vol : vol;
        }
        for (Piece& p : pieces) {
            const bool majorityTurned = p.turnedArea > 0.5 * p.area;
            p.invert = (p.closed && settings.orientOutwards) ? p.volume < 0.0 : majorityTurned;
            // Faces that disagreed with their piece, and closed pieces that faced inwards as a whole.
            rep.reorientedFaces += std::min(p.turnedFaces, p.faces - p.turnedFaces);
            rep.reversedPieces += p.invert != majorityTurned ? 1 : 0;
        }
    }
    double largest = 0.0;
    for (const Piece& p : pieces)
        largest = std::max(largest, p.area);
    std::vector<char> keepPiece(pieces.size(), 1);
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].area < settings.minPieceAreaFraction * largest || pieces[i].faces < settings.minPieceFaces) {
            keepPiece[i] = 0;
            ++rep.droppedPieces;
            rep.droppedPieceFaces += pieces[i].faces;
        }

    // Compact: kept faces in their order, vertices in order of first use.
    std::vector<int> newVertex(m.pos.size(), -1);
    int nv = 0;
    std::vector<int> keptFaces;
    keptFaces.reserve(nF);
    for (size_t f = 0; f < nF; ++f) {
        const size_t p = static_cast<size_t>(piece[f]);
        if (!keepPiece[p])
            continue;
        keptFaces.push_back(static_cast<int>(f));
        for (int v : m.faces[f])
            if (newVertex[static_cast<size_t>(v)] < 0)
                newVertex[static_cast<size_t>(v)] = nv++;
    }
    outV.resize(nv, 3);
    for (size_t v = 0; v < m.pos.size(); ++v)
        if (newVertex[v] >= 0)
            outV.row(newVertex[v]) = m.pos[v].transpose();
    outF.resize(static_cast<Eigen::Index>(keptFaces.size()), 3);
    if (faceOrigin)
        faceOrigin->resize(static_cast<Eigen::Index>(keptFaces.size()));
    for (size_t i = 0; i < keptFaces.size(); ++i) {
        const size_t f = static_cast<size_t>(keptFaces[i]);
        const bool flip = (turn[f] != 0) != pieces[static_cast<size_t>(piece[f])].invert;
        const Face& t = m.faces[f];
        outF.row(static_cast<Eigen::Index>(i)) << newVertex[static_cast<size_t>(t[0])],
            newVertex[static_cast<size_t>(flip ? t[2] : t[1])], newVertex[static_cast<size_t>(flip ? t[1] : t[2])];
        if (faceOrigin)
            (*faceOrigin)(static_cast<Eigen::Index>(i)) = m.origin[f];
        for (int k = 0; k < 3; ++k)
            rep.borderEdges += link[3 * f + k] < 0 ? 1 : 0;
    }
    for (size_t i = 0; i < pieces.size(); ++i)
        rep.pieces += keepPiece[i];
    if (settings.flattenSpikes)
        rep.flattenedSpikes = flattenSpikes(outV, outF);
    if (rep.changed())
        kernelLog(rep.summary());
    if (report)
        *report = rep;
    return true;
}

} // namespace zp
