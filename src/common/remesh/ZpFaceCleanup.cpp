// Remesher face clean-up: faces as polygons (a fan of pieces around a centre is one polygon), their
// edges matched by sorting, a walk per piece for the orientation, local smoothing for the folds.
#include "remesh/ZpFaceCleanup.h"

#include <Eigen/Geometry>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace zp {

namespace {

struct Poly
{
    std::vector<std::pair<uint32_t, uint32_t>> edges; // directed outer edges
    std::vector<Eigen::Index> cols;                   // the columns of F that make it
};

void reverseColumn(MatrixXu& F, Eigen::Index c)
{
    if (F.rows() == 3) {
        std::swap(F(1, c), F(2, c));
    } else if (F(2, c) == F(3, c)) {
        std::swap(F(0, c), F(1, c)); // fan piece (a, b, centre, centre)
    } else if (F(0, c) == F(1, c)) {
        std::swap(F(2, c), F(3, c)); // triangle (a, a, b, c)
    } else {
        std::swap(F(1, c), F(3, c));
    }
}

// The face's corners in order, repeated neighbours dropped (not for fans).
std::vector<uint32_t> loopOf(const MatrixXu& F, Eigen::Index c)
{
    std::vector<uint32_t> p;
    for (Eigen::Index r = 0; r < F.rows(); ++r)
        if (p.empty() || p.back() != F(r, c))
            p.push_back(F(r, c));
    while (p.size() > 1 && p.front() == p.back())
        p.pop_back();
    return p;
}

Eigen::Vector3f triNormal(const MatrixXf& O, uint32_t a, uint32_t b, uint32_t c)
{
    const Eigen::Vector3f pa = O.col(a), pb = O.col(b), pc = O.col(c);
    return (pb - pa).cross(pc - pa);
}

// A triangle or quad is folded when no split of it into triangles has them all facing its normals.
bool folded(const MatrixXf& O, const MatrixXf& N, const std::vector<uint32_t>& loop)
{
    Eigen::Vector3f n = Eigen::Vector3f::Zero();
    for (uint32_t v : loop)
        n += N.col(v);
    if (loop.size() == 3)
        return !(triNormal(O, loop[0], loop[1], loop[2]).dot(n) > 0.f);
    if (loop.size() != 4)
        return false;
    const bool first = triNormal(O, loop[0], loop[1], loop[2]).dot(n) > 0.f && triNormal(O, loop[0], loop[2], loop[3]).dot(n) > 0.f;
    const bool second = triNormal(O, loop[0], loop[1], loop[3]).dot(n) > 0.f && triNormal(O, loop[1], loop[2], loop[3]).dot(n) > 0.f;
    return !first && !second;
}

} // namespace

ZpFaceCleanupReport cleanupFaces(MatrixXf& O, const MatrixXf& N, MatrixXu& F, const std::set<uint32_t>& fixed,
                                 size_t minPieceFaces, double minPieceAreaFraction, double minPieceArea)
{
    ZpFaceCleanupReport rep;
    if (F.cols() == 0 || (F.rows() != 3 && F.rows() != 4))
        return rep;
    std::vector<Poly> polys;
    std::map<uint32_t, size_t> fanOf; // centre -> polygon
    for (Eigen::Index c = 0; c < F.cols(); ++c) {
        if (F.rows() == 4 && F(2, c) == F(3, c) && F(0, c) != F(1, c)) {
            auto it = fanOf.find(F(2, c));
            if (it == fanOf.end()) {
                it = fanOf.emplace(F(2, c), polys.size()).first;
                polys.emplace_back();
            }
            polys[it->second].edges.emplace_back(F(0, c), F(1, c));
            polys[it->second].cols.push_back(c);
            continue;
        }
        const std::vector<uint32_t> loop = loopOf(F, c);
        if (loop.size() < 3)
            continue;
        Poly p;
        for (size_t i = 0; i < loop.size(); ++i)
            p.edges.emplace_back(loop[i], loop[(i + 1) % loop.size()]);
        p.cols.push_back(c);
        polys.push_back(std::move(p));
    }
    // Sides sorted by undirected edge: (key, polygon, forward). The order is total (a polygon can run
    // along one edge twice), so that the parallel sort gives the same order on any number of threads.
    struct Side
    {
        uint64_t key;
        uint32_t poly;
        uint32_t from;
        bool operator<(const Side& o) const
        {
            if (key != o.key)
                return key < o.key;
            return poly != o.poly ? poly < o.poly : from < o.from;
        }
    };
    std::vector<Side> sides;
    for (size_t p = 0; p < polys.size(); ++p)
        for (const auto& [a, b] : polys[p].edges)
            sides.push_back({(uint64_t(std::min(a, b)) << 32) | std::max(a, b), uint32_t(p), a});
    tbb::parallel_sort(sides.begin(), sides.end());
    // Neighbours across manifold edges: (other polygon, whether the two run the same way along it).
    std::vector<std::vector<std::pair<uint32_t, bool>>> nb(polys.size());
    std::vector<char> openPoly(polys.size(), 0);
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].key == sides[i].key)
            ++j;
        if (j - i == 1)
            openPoly[sides[i].poly] = 1;
        if (j - i == 2 && sides[i].poly != sides[i + 1].poly) {
            const bool same = sides[i].from == sides[i + 1].from;
            nb[sides[i].poly].emplace_back(sides[i + 1].poly, same);
            nb[sides[i + 1].poly].emplace_back(sides[i].poly, same);
        }
        i = j;
    }
    std::vector<int> piece(polys.size(), -1);
    std::vector<char> turn(polys.size(), 0);
    std::vector<std::vector<uint32_t>> members;
    std::vector<uint32_t> stack;
    for (size_t s = 0; s < polys.size(); ++s) {
        if (piece[s] >= 0)
            continue;
        const int id = int(members.size());
        members.emplace_back();
        piece[s] = id;
        stack.assign(1, uint32_t(s));
        while (!stack.empty()) {
            const uint32_t p = stack.back();
            stack.pop_back();
            members[size_t(id)].push_back(p);
            for (const auto& [q, same] : nb[p]) {
                if (piece[q] >= 0)
                    continue;
                piece[q] = id;
                turn[q] = char(turn[p] ^ (same ? 1 : 0));
                stack.push_back(q);
            }
        }
    }
    std::vector<char> dropCol(size_t(F.cols()), 0);
    // Piece areas (a polygon's area from its edges' cross products), for the size threshold.
    std::vector<double> pieceArea(members.size(), 0.0);
    double largest = 0.0;
    size_t largestPiece = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        for (uint32_t p : members[i]) {
            Eigen::Vector3f area = Eigen::Vector3f::Zero();
            for (const auto& [a, b] : polys[p].edges) {
                const Eigen::Vector3f pa = O.col(a), pb = O.col(b);
                area += pa.cross(pb);
            }
            pieceArea[i] += 0.5 * double(area.norm());
        }
        if (pieceArea[i] > largest) {
            largest = pieceArea[i];
            largestPiece = i;
        }
    }
    for (size_t i = 0; i < members.size(); ++i) {
        const auto& m = members[i];
        const bool smallArea = pieceArea[i] < minPieceAreaFraction * largest || pieceArea[i] < minPieceArea;
        if (m.size() < minPieceFaces || (smallArea && i != largestPiece)) {
            ++rep.droppedPieces;
            rep.droppedFaces += m.size();
            for (uint32_t p : m)
                for (Eigen::Index c : polys[p].cols)
                    dropCol[size_t(c)] = 1;
            continue;
        }
        ++rep.keptPieces;
        // Which way the piece faces once turned consistently: a closed piece outwards (positive
        // volume), whatever the input's normals say; an open one by its area against the normals.
        double facing = 0.0, volume = 0.0;
        size_t turned = 0;
        bool closed = true;
        for (uint32_t p : m) {
            Eigen::Vector3f area = Eigen::Vector3f::Zero(), n = Eigen::Vector3f::Zero(), centre = Eigen::Vector3f::Zero();
            for (const auto& [a, b] : polys[p].edges)
                centre += O.col(a);
            centre /= float(polys[p].edges.size());
            double vol = 0.0;
            for (const auto& [a, b] : polys[p].edges) {
                const Eigen::Vector3f pa = O.col(a), pb = O.col(b);
                area += pa.cross(pb);
                n += N.col(a);
                vol += double(centre.dot(pa.cross(pb)));
            }
            const double sign = turn[p] ? -1.0 : 1.0;
            facing += sign * double(area.dot(n));
            volume += sign * vol;
            turned += turn[p] ? 1 : 0;
            closed = closed && !openPoly[p];
        }
        const bool invert = closed ? volume < 0.0 : facing < 0.0;
        rep.reorientedFaces += std::min(turned, m.size() - turned);
        if (invert && turned * 2 < m.size())
            ++rep.reversedPieces;
        for (uint32_t p : m)
            if ((turn[p] != 0) != invert)
                for (Eigen::Index c : polys[p].cols)
                    reverseColumn(F, c);
    }

    // Folds: the free vertices around folded faces are smoothed toward their neighbours' mean, in
    // their tangent planes, over a region that grows by a ring each round; the positions with the
    // fewest folds are kept, so a round that makes things worse is undone.
    std::vector<std::vector<uint32_t>> ring(size_t(O.cols()));
    for (const auto& s : sides) {
        const uint32_t a = uint32_t(s.key >> 32), b = uint32_t(s.key & 0xffffffffu);
        ring[a].push_back(b);
        ring[b].push_back(a);
    }
    for (auto& r : ring) {
        std::sort(r.begin(), r.end());
        r.erase(std::unique(r.begin(), r.end()), r.end());
    }
    // Faces at a held vertex are left out: a crease vertex's normal is that of one side only.
    auto foldedFaces = [&]() {
        std::vector<Eigen::Index> out;
        for (Eigen::Index c = 0; c < F.cols(); ++c) {
            if (dropCol[size_t(c)] || (F.rows() == 4 && F(2, c) == F(3, c) && F(0, c) != F(1, c)))
                continue;
            const std::vector<uint32_t> loop = loopOf(F, c);
            if (std::none_of(loop.begin(), loop.end(), [&](uint32_t v) { return fixed.count(v) != 0; }) &&
                folded(O, N, loop))
                out.push_back(c);
        }
        return out;
    };
    std::vector<Eigen::Index> bad = foldedFaces();
    const size_t initial = bad.size();
    if (!bad.empty()) {
        std::vector<char> inRegion(size_t(O.cols()), 0);
        std::vector<uint32_t> region, grown;
        for (Eigen::Index c : bad)
            for (uint32_t v : loopOf(F, c))
                if (!inRegion[v]) {
                    inRegion[v] = 1;
                    region.push_back(v);
                }
        std::vector<std::pair<uint32_t, Eigen::Vector3f>> best; // the region's positions at the fewest folds
        auto remember = [&]() {
            best.clear();
            for (uint32_t v : region)
                best.emplace_back(v, O.col(v));
        };
        remember();
        size_t fewest = bad.size();
        std::vector<Eigen::Vector3f> next;
        for (int round = 0; round < 8 && fewest > 0; ++round) {
            for (int step = 0; step < 4; ++step) {
                next.assign(region.size(), Eigen::Vector3f::Zero());
                for (size_t i = 0; i < region.size(); ++i) {
                    const uint32_t v = region[i];
                    next[i] = O.col(v);
                    if (fixed.count(v) || ring[v].empty())
                        continue;
                    Eigen::Vector3f mean = Eigen::Vector3f::Zero();
                    for (uint32_t w : ring[v])
                        mean += O.col(w);
                    mean /= float(ring[v].size());
                    Eigen::Vector3f d = mean - O.col(v);
                    const Eigen::Vector3f n = N.col(v).normalized();
                    if (n.allFinite())
                        d -= d.dot(n) * n;
                    next[i] += d;
                }
                for (size_t i = 0; i < region.size(); ++i)
                    O.col(region[i]) = next[i];
            }
            bad = foldedFaces();
            if (bad.size() < fewest) {
                fewest = bad.size();
                remember();
            }
            // Not yet: the next round smooths a ring further out.
            grown.clear();
            for (uint32_t v : region)
                for (uint32_t w : ring[v])
                    if (!inRegion[w]) {
                        inRegion[w] = 1;
                        grown.push_back(w);
                    }
            region.insert(region.end(), grown.begin(), grown.end());
            for (size_t i = best.size(); i < region.size(); ++i)
                best.emplace_back(region[i], O.col(region[i]));
        }
        for (const auto& [v, p] : best)
            O.col(v) = p;
        bad = foldedFaces();
    }
    rep.foldedFaces = bad.size();
    rep.unfoldedFaces = initial > bad.size() ? initial - bad.size() : 0;

    if (rep.droppedFaces > 0) {
        Eigen::Index kept = 0;
        for (Eigen::Index c = 0; c < F.cols(); ++c)
            if (!dropCol[size_t(c)])
                F.col(kept++) = F.col(c);
        F.conservativeResize(F.rows(), kept);
    }
    return rep;
}

} // namespace zp
