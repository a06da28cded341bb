// Face extraction: the neighbours of every output vertex are ordered counter-clockwise about its normal,
// each directed edge starts one walk that turns to the next neighbour clockwise from where it came from,
// and the closed walks are the faces. Edges walked both ways are dropped and the walks retaken, walks
// through a vertex twice are split, border loops stay open, the faces are written in the requested kind,
// and the result is optionally smoothed onto the surface.
#include "remesh/ZpExtraction.h"

#include "remesh/ZpFieldMath.h"
#include "remesh/ZpQuadTopology.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <thread>

namespace zp {

using field::Vec3;

namespace {

using Polygon = std::vector<uint32_t>;

// Serial loops poll for an abort every this many elements: a few milliseconds of work at most.
constexpr size_t kPollEvery = size_t(1) << 14;

// Splits closed walks at repeated vertices into simple loops of three or more vertices. The place of
// each vertex on the current walk is kept in one array for all walks, reset after each.
class WalkSplitter
{
public:
    explicit WalkSplitter(size_t numVertices) : mPlace(numVertices, INVALID) {}

    void split(const Polygon& walk, std::vector<Polygon>& out)
    {
        mStack.clear();
        for (uint32_t v : walk) {
            const uint32_t place = mPlace[v];
            if (place == INVALID) {
                mPlace[v] = (uint32_t)mStack.size();
                mStack.push_back(v);
                continue;
            }
            if (mStack.size() - place >= 3)
                out.emplace_back(mStack.begin() + place, mStack.end());
            for (size_t k = place + 1; k < mStack.size(); ++k)
                mPlace[mStack[k]] = INVALID;
            mStack.resize(place + 1);
        }
        if (mStack.size() >= 3)
            out.push_back(mStack);
        for (uint32_t v : mStack)
            mPlace[v] = INVALID;
    }

private:
    std::vector<uint32_t> mPlace;
    Polygon mStack;
};

Vec3 newellNormal(const MatrixXf& O, const Polygon& p)
{
    Vec3 sum = Vec3::Zero();
    for (size_t k = 0; k < p.size(); ++k)
        sum += Vec3(O.col(p[k])).cross(Vec3(O.col(p[(k + 1) % p.size()])));
    return sum * 0.5f;
}

struct FaceWriter
{
    std::vector<uint32_t> data; // rows of `rows` entries
    int rows;
    void add(std::initializer_list<uint32_t> corners)
    {
        data.insert(data.end(), corners.begin(), corners.end());
    }
};

float cornerAngle(const Vec3& previous, const Vec3& corner, const Vec3& next)
{
    const Vec3 u = previous - corner, w = next - corner;
    const float lengths = u.norm() * w.norm();
    if (!(lengths > 0.f))
        return 0.f;
    return std::acos(std::clamp(u.dot(w) / lengths, -1.f, 1.f));
}

// Face o's corners from a round to b, where o holds the edge from b to a (an edge shared with a face that
// runs a -> b); false when it does not.
bool cornersFromAToB(const Polygon& o, uint32_t a, uint32_t b, Polygon& outline)
{
    const size_t m = o.size();
    size_t at = 0;
    while (at < m && !(o[at] == b && o[(at + 1) % m] == a))
        ++at;
    if (at == m)
        return false;
    outline.clear();
    for (size_t r = 1; r <= m; ++r)
        outline.push_back(o[(at + r) % m]);
    return true;
}

// An undirected edge as one sortable key: the lower vertex in the high half.
uint64_t edgeKey(uint32_t a, uint32_t b) { return (uint64_t(std::min(a, b)) << 32) | std::max(a, b); }

// Every side of every face as (undirected edge, face), sorted: the uses of one edge stand together.
std::vector<std::pair<uint64_t, uint32_t>> sortedFaceEdges(const std::vector<Polygon>& faces)
{
    std::vector<std::pair<uint64_t, uint32_t>> edges;
    for (size_t f = 0; f < faces.size(); ++f)
        for (size_t c = 0; c < faces[f].size(); ++c)
            edges.emplace_back(edgeKey(faces[f][c], faces[f][(c + 1) % faces[f].size()]), (uint32_t)f);
    std::sort(edges.begin(), edges.end());
    return edges;
}

// Whether the sides of `edges` (sorted as sortedFaceEdges leaves them) from i on are the only two of their edge.
bool twoSidesStartAt(const std::vector<std::pair<uint64_t, uint32_t>>& edges, size_t i)
{
    return i + 1 < edges.size() && edges[i].first == edges[i + 1].first
           && !(i + 2 < edges.size() && edges[i + 2].first == edges[i].first)
           && !(i > 0 && edges[i - 1].first == edges[i].first);
}

// Calls visit(key, a, b, sides) once per distinct edge of `edges` (sorted as sortedFaceEdges leaves them), in
// order: its key, its lower and higher vertex and the number of face sides on it.
template <class Visit>
void forEachDistinctEdge(const std::vector<std::pair<uint64_t, uint32_t>>& edges, const Visit& visit)
{
    for (size_t i = 0; i < edges.size();) {
        size_t j = i;
        while (j < edges.size() && edges[j].first == edges[i].first)
            ++j;
        visit(edges[i].first, uint32_t(edges[i].first >> 32), uint32_t(edges[i].first), j - i);
        i = j;
    }
}

// A vertex inside the surface with only two faces (a doublet: two faces sharing two consecutive sides)
// has a corner of about 180 degrees in each, and no quad mesh has one. Where it is a lattice point of the
// border that the border walk passed by (`rimPoint`), and the face that holds the passing border side is
// a pentagon or larger, the point goes back onto the border: that face gives up the corner between it and
// the side, the side goes, and the point becomes a border vertex of three edges. Otherwise the vertex is
// dissolved and its two faces merge into one (two quads into the quad they cover). Held vertices off the
// border (on crease lines) keep their place, and so do doublets whose merge would repeat a vertex. Round after round, as a merge can leave a neighbour with two faces. Returns the doublets taken.
size_t removeDoublets(std::vector<Polygon>& faces, const std::vector<uint8_t>& fixed, const std::vector<uint8_t>& rimPoint)
{
    size_t taken = 0;
    std::vector<uint32_t> uses;
    std::vector<std::pair<uint32_t, uint32_t>> corners; // (vertex, face) at the vertices of two faces
    std::vector<uint8_t> touched;
    for (int round = 0; round < 16; ++round) {
        uses.assign(fixed.size(), 0);
        for (const Polygon& p : faces)
            for (uint32_t v : p)
                ++uses[v];
        corners.clear();
        for (size_t f = 0; f < faces.size(); ++f)
            for (uint32_t v : faces[f])
                if (uses[v] == 2)
                    corners.emplace_back(v, uint32_t(f));
        if (corners.empty())
            break;
        std::sort(corners.begin(), corners.end());
        const std::vector<std::pair<uint64_t, uint32_t>> edges = sortedFaceEdges(faces);
        auto onBorder = [&](uint32_t a, uint32_t b) {
            const uint64_t key = edgeKey(a, b);
            const auto range = std::equal_range(edges.begin(), edges.end(), std::make_pair(key, uint32_t(0)),
                                                [](const auto& x, const auto& y) { return x.first < y.first; });
            return range.second - range.first == 1;
        };
        auto placeOf = [](const Polygon& p, uint32_t v) { return size_t(std::find(p.begin(), p.end(), v) - p.begin()); };
        auto simple = [](Polygon p) {
            std::sort(p.begin(), p.end());
            return std::adjacent_find(p.begin(), p.end()) == p.end();
        };
        touched.assign(faces.size(), 0);
        size_t changed = 0;
        for (size_t i = 0; i + 1 < corners.size(); i += 2) {
            const uint32_t v = corners[i].first, f0 = corners[i].second, f1 = corners[i + 1].second;
            if (corners[i + 1].first != v || f0 == f1 || touched[f0] || touched[f1])
                continue;
            if (fixed[v] && !(v < rimPoint.size() && rimPoint[v]))
                continue;
            const Polygon& a = faces[f0];
            const Polygon& b = faces[f1];
            if (!simple(a) || !simple(b))
                continue;
            const size_t at0 = placeOf(a, v), at1 = placeOf(b, v), n0 = a.size(), n1 = b.size();
            const uint32_t p = a[(at0 + n0 - 1) % n0], q = a[(at0 + 1) % n0];
            // Inside the surface: the two faces run the other way along both sides at v.
            if (p == q || b[(at1 + 1) % n1] != p || b[(at1 + n1 - 1) % n1] != q)
                continue;
            // Back onto the border: a face holding (v, x, r) with x -> r on the border drops x, and the
            // mirror (r, x, v) with r -> x.
            if (v < rimPoint.size() && rimPoint[v]) {
                uint32_t best = UINT32_MAX;
                size_t bestDrop = 0;
                for (uint32_t f : {f0, f1}) {
                    const Polygon& face = faces[f];
                    const size_t k = face.size(), at = placeOf(face, v);
                    if (k < 5 || (best != UINT32_MAX && k <= faces[best].size()))
                        continue;
                    const size_t after = (at + 1) % k, before = (at + k - 1) % k;
                    if (onBorder(face[after], face[(at + 2) % k])) {
                        best = f;
                        bestDrop = after;
                    } else if (onBorder(face[(at + k - 2) % k], face[before])) {
                        best = f;
                        bestDrop = before;
                    }
                }
                if (best != UINT32_MAX) {
                    faces[best].erase(faces[best].begin() + long(bestDrop));
                    touched[f0] = touched[f1] = 1;
                    ++changed;
                    continue;
                }
            }
            // Dissolved: a's corners from q round to p, then b's between p and q.
            Polygon merged;
            for (size_t r = 1; r < n0; ++r)
                merged.push_back(a[(at0 + r) % n0]);
            for (size_t r = 2; r + 1 < n1; ++r)
                merged.push_back(b[(at1 + r) % n1]);
            if (merged.size() < 3 || !simple(merged))
                continue;
            faces[f0] = std::move(merged);
            faces[f1].clear();
            touched[f0] = touched[f1] = 1;
            ++changed;
        }
        if (changed == 0)
            break;
        taken += changed;
        faces.erase(std::remove_if(faces.begin(), faces.end(), [](const Polygon& p) { return p.empty(); }), faces.end());
    }
    return taken;
}

// Two triangles across an edge are a quad that the rounding split along its diagonal, and a triangle
// beside a pentagon is two quads with one lattice point misplaced: they become those quads where the
// quads are well shaped and the edges dropped and added leave the vertices no more irregular than before
// (a valence of 5 that drops to 4, say, against 4 to 3). Fewest irregular, then best shaped, first.
void mergeNonQuadPairs(std::vector<Polygon>& faces, const std::vector<Vec3>& positions)
{
    const std::vector<std::pair<uint64_t, uint32_t>> edges = sortedFaceEdges(faces); // (edge, face)
    std::vector<int> valence(positions.size(), 0);
    std::vector<uint8_t> open(positions.size(), 0);
    forEachDistinctEdge(edges, [&](uint64_t key, uint32_t a, uint32_t b, size_t sides) {
        ++valence[a];
        ++valence[b];
        if (sides == 1)
            open[a] = open[b] = 1;
    });
    auto isEdge = [&](uint32_t a, uint32_t b) {
        const uint64_t key = edgeKey(a, b);
        const auto it = std::lower_bound(edges.begin(), edges.end(), std::make_pair(key, 0u));
        return it != edges.end() && it->first == key;
    };
    // Irregular vertices gained when the valences change by the given steps (borders have no regular
    // valence); a vertex left with fewer than three edges inside the surface is refused (INT_MAX).
    auto gain = [&](const std::array<std::pair<uint32_t, int>, 4>& changes) {
        int total = 0;
        for (size_t i = 0; i < changes.size(); ++i) {
            // A vertex may lose the shared edge and gain the diagonal: its steps count together, once.
            const uint32_t v = changes[i].first;
            bool seen = false;
            int step = 0;
            for (size_t j = 0; j < changes.size(); ++j) {
                seen = seen || (j < i && changes[j].first == v);
                step += changes[j].first == v ? changes[j].second : 0;
            }
            if (seen || step == 0 || open[v])
                continue;
            const int after = valence[v] + step;
            if (after < 3)
                return std::numeric_limits<int>::max();
            total += int(after != 4) - int(valence[v] != 4);
        }
        return total;
    };
    const float limit = float(M_PI) * 150.f / 180.f;
    auto shapeError = [&](const Polygon& quad) {
        float error = 0.f;
        for (size_t q = 0; q < 4; ++q) {
            const float angle = cornerAngle(positions[quad[(q + 3) % 4]], positions[quad[q]], positions[quad[(q + 1) % 4]]);
            if (!(angle < limit && angle > float(M_PI) - limit))
                return std::numeric_limits<float>::infinity();
            error += std::abs(angle - 0.5f * float(M_PI));
        }
        return error;
    };

    struct Option
    {
        int gain = std::numeric_limits<int>::max();
        float error = std::numeric_limits<float>::infinity();
        uint32_t f0 = 0, f1 = 0;
        Polygon first, second; // second empty: the pair becomes one quad
        std::array<std::pair<uint32_t, int>, 4> changes{};
        bool better(const Option& o) const { return gain != o.gain ? gain < o.gain : error < o.error; }
    };
    std::vector<Option> options;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        if (!twoSidesStartAt(edges, i))
            continue;
        uint32_t f0 = edges[i].second, f1 = edges[i + 1].second;
        if (faces[f0].size() != 3)
            std::swap(f0, f1);
        if (f0 == f1 || faces[f0].size() != 3 || (faces[f1].size() != 3 && faces[f1].size() != 5))
            continue;
        // The triangle runs a -> b -> c; the other face must run b -> a.
        const Polygon& t = faces[f0];
        const Polygon& o = faces[f1];
        const uint32_t x = uint32_t(edges[i].first >> 32), y = uint32_t(edges[i].first);
        size_t k = 0;
        while (k < 3 && !((t[k] == x && t[(k + 1) % 3] == y) || (t[k] == y && t[(k + 1) % 3] == x)))
            ++k;
        if (k == 3)
            continue;
        const uint32_t a = t[k], b = t[(k + 1) % 3], c = t[(k + 2) % 3];
        const size_t m = o.size();
        // The pair's outline from a: the other face's corners after a up to b, then c.
        Polygon outline;
        if (!cornersFromAToB(o, a, b, outline))
            continue;
        outline.push_back(c);
        if (std::find(outline.begin(), outline.end() - 1, c) != outline.end() - 1)
            continue;
        const Vec3 n0 = (positions[b] - positions[a]).cross(positions[c] - positions[a]);
        Vec3 n1 = Vec3::Zero();
        for (size_t r = 0; r < m; ++r)
            n1 += positions[o[r]].cross(positions[o[(r + 1) % m]]);
        if (!(n0.dot(n1) > 0.5f * n0.norm() * n1.norm()))
            continue;
        Option best;
        if (m == 3) {
            Option q;
            q.first = outline; // a, d, b, c
            q.changes = {{{a, -1}, {b, -1}, {a, 0}, {a, 0}}};
            if (isEdge(outline[1], c))
                continue;
            q.gain = gain(q.changes);
            q.error = shapeError(q.first);
            best = q;
        } else {
            // Six corners: two quads along one of the three long diagonals.
            for (size_t d = 0; d < 3; ++d) {
                const uint32_t u = outline[d], w = outline[d + 3];
                if (isEdge(u, w))
                    continue;
                Option q;
                q.first = {outline[d], outline[d + 1], outline[d + 2], outline[d + 3]};
                q.second = {outline[d + 3], outline[(d + 4) % 6], outline[(d + 5) % 6], outline[d]};
                q.changes = {{{a, -1}, {b, -1}, {u, 1}, {w, 1}}};
                q.gain = gain(q.changes);
                q.error = std::max(shapeError(q.first), shapeError(q.second));
                if (q.better(best))
                    best = q;
            }
        }
        if (best.gain > 0 || !std::isfinite(best.error))
            continue;
        best.f0 = f0;
        best.f1 = f1;
        options.push_back(std::move(best));
    }
    std::sort(options.begin(), options.end(), [](const Option& l, const Option& r) {
        if (l.gain != r.gain || l.error != r.error)
            return l.better(r);
        return l.f0 != r.f0 ? l.f0 < r.f0 : l.f1 < r.f1;
    });
    std::vector<uint8_t> merged(faces.size(), 0);
    for (const Option& o : options) {
        // An earlier merge may have changed the valences, or added the diagonal.
        if (merged[o.f0] || merged[o.f1] || gain(o.changes) > 0
            || (!o.second.empty() && isEdge(o.first[0], o.first[3])))
            continue;
        merged[o.f0] = merged[o.f1] = 1;
        // The two vertex changes of a merge with a diagonal: u and w gain it; a and b lose the shared edge.
        for (const auto& [v, step] : o.changes)
            valence[v] += step;
        faces[o.f0] = o.first;
        if (!o.second.empty()) {
            faces[o.f1] = o.second;
            merged[o.f1] = 2;
        }
    }
    eraseFaces(faces, [&](size_t f) { return merged[f] == 1 && faces[f].size() != 4; });
}

// With pure quads every face is split around a centre of its own valence. A triangle beside a quad whose
// shared side joins two vertices of valence five or more then costs three irregular vertices (its centre
// and both ends) where the pentagon they cover costs one (its centre, the ends dropping to four): they
// merge where the pentagon is well shaped. Held vertices keep their edges.
size_t mergeTrianglesIntoPentagons(std::vector<Polygon>& faces, const std::vector<Vec3>& positions,
                                   const std::vector<uint8_t>& fixed)
{
    const std::vector<std::pair<uint64_t, uint32_t>> edges = sortedFaceEdges(faces); // (edge, face)
    std::vector<int> valence(positions.size(), 0);
    std::vector<uint8_t> open(positions.size(), 0);
    forEachDistinctEdge(edges, [&](uint64_t key, uint32_t a, uint32_t b, size_t sides) {
        ++valence[a];
        ++valence[b];
        if (sides != 2)
            open[a] = open[b] = 1;
    });
    const float widest = float(M_PI) * 160.f / 180.f;
    std::vector<uint8_t> merged(faces.size(), 0);
    Polygon outline;
    size_t count = 0;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        if (!twoSidesStartAt(edges, i))
            continue;
        uint32_t f0 = edges[i].second, f1 = edges[i + 1].second;
        if (faces[f0].size() != 3)
            std::swap(f0, f1);
        if (f0 == f1 || faces[f0].size() != 3 || faces[f1].size() != 4 || merged[f0] || merged[f1])
            continue;
        const uint32_t x = uint32_t(edges[i].first >> 32), y = uint32_t(edges[i].first);
        if (open[x] || open[y] || fixed[x] || fixed[y] || valence[x] < 5 || valence[y] < 5)
            continue;
        const Polygon& t = faces[f0];
        size_t k = 0;
        while (k < 3 && !((t[k] == x && t[(k + 1) % 3] == y) || (t[k] == y && t[(k + 1) % 3] == x)))
            ++k;
        if (k == 3)
            continue;
        const uint32_t a = t[k], b = t[(k + 1) % 3], c = t[(k + 2) % 3];
        if (!cornersFromAToB(faces[f1], a, b, outline) || std::find(outline.begin(), outline.end(), c) != outline.end())
            continue;
        outline.push_back(c);
        // Convex about the faces' own normal, no corner near straight.
        Vec3 normal = Vec3::Zero();
        for (size_t r = 0; r < 5; ++r)
            normal += positions[outline[r]].cross(positions[outline[(r + 1) % 5]]);
        bool good = normal.squaredNorm() > 0.f;
        for (size_t r = 0; r < 5 && good; ++r) {
            const Vec3& p = positions[outline[(r + 4) % 5]];
            const Vec3& q = positions[outline[r]];
            const Vec3& s = positions[outline[(r + 1) % 5]];
            good = cornerAngle(p, q, s) < widest && (s - q).cross(p - q).dot(normal) > 0.f;
        }
        if (!good)
            continue;
        faces[f1] = outline;
        merged[f0] = merged[f1] = 1;
        --valence[a];
        --valence[b];
        ++count;
    }
    if (count == 0)
        return 0;
    eraseFaces(faces, [&](size_t f) { return merged[f] && faces[f].size() == 3; });
    return count;
}

// A triangle beside a quad, or two quads, cover one polygon that a single edge splits; the lattice's
// small slips often put that edge where it leaves a vertex of valence 5 beside one of valence 3 (or 4). The
// pair is split again along the diagonal that leaves the fewest irregular vertices, where that is fewer
// than now and the faces stay well shaped, round after round until no such split is left.
void resplitPairs(std::vector<Polygon>& faces, const std::vector<Vec3>& positions)
{
    const float limit = float(M_PI) * 150.f / 180.f;
    const float triangleLimit = float(M_PI) * 15.f / 180.f;
    // Sum of the corners' distances from a right angle (a triangle's from 60 degrees); infinite for a
    // corner near straight or near zero.
    auto shapeError = [&](const Polygon& f) {
        const size_t k = f.size();
        float error = 0.f;
        for (size_t q = 0; q < k; ++q) {
            const float angle = cornerAngle(positions[f[(q + k - 1) % k]], positions[f[q]], positions[f[(q + 1) % k]]);
            const float low = k == 3 ? triangleLimit : float(M_PI) - limit;
            if (!(angle < limit && angle > low))
                return std::numeric_limits<float>::infinity();
            error += std::abs(angle - (k == 3 ? float(M_PI) / 3.f : 0.5f * float(M_PI)));
        }
        return error;
    };
    auto normalOf = [&](const Polygon& f) {
        Vec3 sum = Vec3::Zero();
        for (size_t r = 0; r < f.size(); ++r)
            sum += positions[f[r]].cross(positions[f[(r + 1) % f.size()]]);
        return sum;
    };
    for (int round = 0; round < 8; ++round) {
        const std::vector<std::pair<uint64_t, uint32_t>> edges = sortedFaceEdges(faces); // (edge, face)
        std::vector<int> valence(positions.size(), 0);
        std::vector<uint8_t> open(positions.size(), 0);
        std::vector<uint64_t> keys;
        forEachDistinctEdge(edges, [&](uint64_t key, uint32_t a, uint32_t b, size_t sides) {
            ++valence[a];
            ++valence[b];
            if (sides == 1)
                open[a] = open[b] = 1;
            keys.push_back(key);
        });
        std::vector<uint64_t> added;
        auto isEdge = [&](uint32_t a, uint32_t b) {
            const uint64_t key = edgeKey(a, b);
            return std::binary_search(keys.begin(), keys.end(), key) || std::find(added.begin(), added.end(), key) != added.end();
        };
        // Irregularity gained when a and b lose their shared edge and u and w gain the new one (a valence
        // of 3 or 5 counts one, 6 or more two); INT_MAX where a vertex inside would be left with fewer
        // than three edges.
        auto cost = [](int v) { return v == 4 ? 0 : v >= 6 ? 2 : 1; };
        auto gain = [&](uint32_t a, uint32_t b, uint32_t u, uint32_t w) {
            int total = 0;
            for (const auto& [v, step] : {std::make_pair(a, -1), std::make_pair(b, -1), std::make_pair(u, 1), std::make_pair(w, 1)}) {
                if (open[v])
                    continue;
                const int after = valence[v] + step;
                if (after < 3)
                    return std::numeric_limits<int>::max();
                total += cost(after) - cost(valence[v]);
            }
            return total;
        };
        struct Option
        {
            int gain = 0;
            float error = 0.f;
            uint32_t f0 = 0, f1 = 0, a = 0, b = 0, u = 0, w = 0;
            Polygon first, second;
        };
        // Each pair's options depend only on the faces and valences of the round: blocks of edges are
        // looked at on the run's threads, and their options joined in edge order, as one thread finds them.
        const size_t pairs = edges.empty() ? 0 : edges.size() - 1;
        constexpr size_t kBlock = 1024;
        std::vector<std::vector<Option>> found((pairs + kBlock - 1) / kBlock);
        tbb::parallel_for(size_t(0), found.size(), [&](size_t block) {
            std::vector<Option>& options = found[block];
            for (size_t i = block * kBlock; i < std::min(pairs, (block + 1) * kBlock); ++i) {
                if (!twoSidesStartAt(edges, i))
                    continue;
                uint32_t f0 = edges[i].second, f1 = edges[i + 1].second;
                if (f0 == f1)
                    continue;
                const size_t n0 = faces[f0].size(), n1 = faces[f1].size();
                if (!((n0 == 3 && n1 == 4) || (n0 == 4 && n1 == 3) || (n0 == 4 && n1 == 4)))
                    continue;
                const uint32_t x = uint32_t(edges[i].first >> 32), y = uint32_t(edges[i].first);
                // f0 runs a -> b, f1 runs b -> a.
                const Polygon* t = &faces[f0];
                size_t k = 0;
                while (k < t->size() && !((*t)[k] == x && (*t)[(k + 1) % t->size()] == y) && !((*t)[k] == y && (*t)[(k + 1) % t->size()] == x))
                    ++k;
                if (k == t->size())
                    continue;
                const uint32_t a = (*t)[k], b = (*t)[(k + 1) % t->size()];
                const Polygon& o = faces[f1];
                // The pair's outline from a: the other face's corners after a up to b, then this face's after b.
                Polygon outline;
                if (!cornersFromAToB(o, a, b, outline))
                    continue;
                for (size_t r = 2; r < t->size(); ++r)
                    outline.push_back((*t)[(k + r) % t->size()]);
                Polygon sorted = outline;
                std::sort(sorted.begin(), sorted.end());
                if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
                    continue;
                const size_t sides = outline.size();
                const Vec3 whole = normalOf(outline);
                Option best;
                best.gain = 0;
                best.error = std::numeric_limits<float>::infinity();
                bool found = false;
                for (size_t p = 0; p < sides; ++p)
                    for (size_t span : {size_t(2), size_t(3)}) {
                        // Faces of the same kinds as before: a triangle and a quad, or two quads.
                        const size_t firstSize = span + 1, secondSize = sides - span + 1;
                        if (!((firstSize == n0 && secondSize == n1) || (firstSize == n1 && secondSize == n0)))
                            continue;
                        if (sides == 6 && p >= 3)
                            continue; // the same three diagonals again
                        const uint32_t u = outline[p], w = outline[(p + span) % sides];
                        if ((u == a && w == b) || (u == b && w == a) || isEdge(u, w))
                            continue;
                        const int g = gain(a, b, u, w);
                        if (g >= 0 || g > best.gain)
                            continue;
                        Polygon first, second;
                        for (size_t r = 0; r <= span; ++r)
                            first.push_back(outline[(p + r) % sides]);
                        for (size_t r = span; r <= sides; ++r)
                            second.push_back(outline[(p + r) % sides]);
                        const float error = std::max(shapeError(first), shapeError(second));
                        if (!std::isfinite(error) || !(normalOf(first).dot(whole) > 0.f) || !(normalOf(second).dot(whole) > 0.f))
                            continue;
                        if (g < best.gain || error < best.error) {
                            best.gain = g;
                            best.error = error;
                            best.u = u;
                            best.w = w;
                            best.first = std::move(first);
                            best.second = std::move(second);
                            found = true;
                        }
                    }
                if (!found)
                    continue;
                best.f0 = f0;
                best.f1 = f1;
                best.a = a;
                best.b = b;
                options.push_back(std::move(best));
            }
        });
        std::vector<Option> options;
        for (std::vector<Option>& block : found)
            for (Option& o : block)
                options.push_back(std::move(o));
        std::sort(options.begin(), options.end(), [](const Option& l, const Option& r) {
            if (l.gain != r.gain)
                return l.gain < r.gain;
            if (l.error != r.error)
                return l.error < r.error;
            return l.f0 != r.f0 ? l.f0 < r.f0 : l.f1 < r.f1;
        });
        std::vector<uint8_t> touched(faces.size(), 0);
        size_t applied = 0;
        for (const Option& o : options) {
            // An earlier split of this round may have changed the valences or added the diagonal.
            if (touched[o.f0] || touched[o.f1] || gain(o.a, o.b, o.u, o.w) >= 0 || isEdge(o.u, o.w))
                continue;
            touched[o.f0] = touched[o.f1] = 1;
            --valence[o.a];
            --valence[o.b];
            ++valence[o.u];
            ++valence[o.w];
            added.push_back(edgeKey(o.u, o.w));
            faces[o.f0] = o.first;
            faces[o.f1] = o.second;
            ++applied;
        }
        if (applied == 0)
            break;
    }
}


// Shape smoothing: the weight of a triangle's or larger polygon's fitted shape against a quad's (the
// fit of a triangle or pentagon among quads is a rough guess), the share of the plain mean of the face
// corners in each target and how far the faces around a vertex may turn from its normal (one minus the
// least cosine) before that share is gone, the tangent steps between two surface searches and the
// searches per requested iteration, and how far a vertex may move from where the extraction put it, in
// lattice steps.
const float kOtherShapeWeight = 0.3f;
const float kCornerMeanShare = 0.1f;
const float kCornerMeanBend = 0.1f;
const int kSmoothingSteps = 20;
const int kSmoothingSearches = 2;
const float kSmoothingReach = 0.4f;

const float kCornerSlack = float(M_PI) * 3.f / 180.f;

// Sum of the corners' distances from a right angle (60 degrees in a triangle) of a face of up to four
// sides, their number added to `corners`; nothing for larger faces.
float cornerDeviation(const Polygon& face, const std::vector<Vec3>& positions, size_t& corners)
{
    const size_t k = face.size();
    if (k > 4)
        return 0.f;
    float sum = 0.f;
    for (size_t s = 0; s < k; ++s)
        sum += std::abs(cornerAngle(positions[face[(s + k - 1) % k]], positions[face[s]], positions[face[(s + 1) % k]]) -
                        (k == 3 ? float(M_PI) / 3.f : 0.5f * float(M_PI)));
    corners += k;
    return sum;
}

} // namespace

size_t collapseQuadDiagonals(std::vector<Polygon>& faces, std::vector<Vec3>& positions, std::vector<Vec3>& normals,
                             const std::vector<uint8_t>& held, const BVH* bvh, float scale)
{
    const float limit = float(M_PI) * 150.f / 180.f;
    const float triangleLimit = float(M_PI) * 15.f / 180.f;
    auto cost = [](int v) { return v == 4 ? 0 : v >= 6 ? 2 : 1; };
    size_t collapsed = 0;
    for (int round = 0; round < 8; ++round) {
        const std::vector<std::pair<uint64_t, uint32_t>> edges = sortedFaceEdges(faces); // (edge, face)
        std::vector<int> valence(positions.size(), 0);
        std::vector<uint8_t> open(positions.size(), 0);
        std::vector<std::vector<uint32_t>> ring(positions.size()), around(positions.size());
        forEachDistinctEdge(edges, [&](uint64_t key, uint32_t a, uint32_t b, size_t sides) {
            ++valence[a];
            ++valence[b];
            ring[a].push_back(b);
            ring[b].push_back(a);
            if (sides != 2)
                open[a] = open[b] = 1;
        });
        for (size_t f = 0; f < faces.size(); ++f)
            for (uint32_t v : faces[f])
                around[v].push_back((uint32_t)f);
        auto frozen = [&](uint32_t v) { return open[v] || (v < held.size() && held[v]); };

        struct Option
        {
            int gain = 0;
            float error = 0.f;
            uint32_t f = 0, a = 0, b = 0, c = 0, d = 0;
            Vec3 at = Vec3::Zero(), normal = Vec3::Zero();
        };
        std::vector<Option> options;
        std::vector<uint32_t> common;
        Polygon changed;
        for (size_t f = 0; f < faces.size(); ++f) {
            if (faces[f].size() != 4)
                continue;
            for (size_t r = 0; r < 2; ++r) {
                const Polygon& q = faces[f];
                const uint32_t a = q[r], b = q[r + 1], c = q[r + 2], d = q[(r + 3) % 4];
                if (frozen(a) || frozen(b) || frozen(c) || frozen(d))
                    continue;
                const int merged = valence[a] + valence[c] - 2;
                int gain = cost(merged) - cost(valence[a]) - cost(valence[c]);
                if (valence[b] - 1 < 3 || valence[d] - 1 < 3)
                    continue;
                gain += cost(valence[b] - 1) - cost(valence[b]) + cost(valence[d] - 1) - cost(valence[d]);
                if (gain >= 0)
                    continue;
                // Link condition: the ends share only b and d as neighbours, and only this face.
                common.clear();
                std::vector<uint32_t> ra = ring[a], rc = ring[c];
                std::sort(ra.begin(), ra.end());
                std::sort(rc.begin(), rc.end());
                std::set_intersection(ra.begin(), ra.end(), rc.begin(), rc.end(), std::back_inserter(common));
                if (common.size() != 2 || std::binary_search(ra.begin(), ra.end(), c))
                    continue;
                bool shared = false;
                for (uint32_t g : around[a])
                    shared = shared || (g != f && std::find(faces[g].begin(), faces[g].end(), c) != faces[g].end());
                if (shared)
                    continue;
                Vec3 at = 0.5f * (positions[a] + positions[c]);
                Vec3 normal = normals[a] + normals[c];
                normal = normal.squaredNorm() > 1e-20f ? Vec3(normal.normalized()) : Vec3::UnitZ();
                if (bvh && bvh->triangleMode()) {
                    Vec3 onSurface;
                    uint32_t tri;
                    if (bvh->findNearestPointOnSurface(at, onSurface, tri, 2.f * scale) && onSurface.allFinite())
                        at = onSurface;
                } else {
                    // No surface to project onto: the midpoint is lifted by the bulge that the ends'
                    // normals give (an arc's sag from its chord), and a merge across a strong bend,
                    // where that guess is poor, is not made.
                    const float bulge = (positions[c] - positions[a]).dot(normals[c] - normals[a]) / 8.f;
                    if (!(std::abs(bulge) < 0.05f * scale))
                        continue;
                    at += bulge * normal;
                }
                // The faces around the merged vertex, with their shapes and facing.
                // Their corners are to stay as near right angles (60 degrees in triangles) on the
                // whole as those of the faces they replace, the quad included.
                float error = 0.f, before = 0.f;
                size_t corners = 0, cornersBefore = 0;
                for (uint32_t g : around[a])
                    before += cornerDeviation(faces[g], positions, cornersBefore);
                for (uint32_t g : around[c])
                    if (g != f)
                        before += cornerDeviation(faces[g], positions, cornersBefore);
                for (uint32_t v : {a, c}) {
                    for (uint32_t g : around[v]) {
                        if (g == f || !std::isfinite(error))
                            continue;
                        changed = faces[g];
                        const size_t k = changed.size();
                        corners += k <= 4 ? k : 0;
                        Vec3 along = Vec3::Zero(), facing = Vec3::Zero();
                        auto where = [&](uint32_t u) { return u == a || u == c ? at : positions[u]; };
                        for (size_t s = 0; s < k; ++s) {
                            along += where(changed[s]).cross(where(changed[(s + 1) % k]));
                            facing += changed[s] == a || changed[s] == c ? normal : normals[changed[s]];
                        }
                        if (!(along.dot(facing) > 0.5f * along.norm() * facing.norm())) {
                            error = std::numeric_limits<float>::infinity();
                            continue;
                        }
                        for (size_t s = 0; s < k && k <= 4; ++s) {
                            const float angle = cornerAngle(where(changed[(s + k - 1) % k]), where(changed[s]),
                                                            where(changed[(s + 1) % k]));
                            const float low = k == 3 ? triangleLimit : float(M_PI) - limit;
                            if (!(angle < limit && angle > low)) {
                                error = std::numeric_limits<float>::infinity();
                                break;
                            }
                            error += std::abs(angle - (k == 3 ? float(M_PI) / 3.f : 0.5f * float(M_PI)));
                        }
                    }
                }
                if (!std::isfinite(error) || error * float(cornersBefore) > (before + kCornerSlack * float(cornersBefore)) * float(corners))
                    continue;
                Option o;
                o.gain = gain;
                o.error = error;
                o.f = (uint32_t)f;
                o.a = a;
                o.b = b;
                o.c = c;
                o.d = d;
                o.at = at;
                o.normal = normal;
                options.push_back(o);
            }
        }
        std::sort(options.begin(), options.end(), [](const Option& l, const Option& r) {
            if (l.gain != r.gain)
                return l.gain < r.gain;
            if (l.error != r.error)
                return l.error < r.error;
            return l.f != r.f ? l.f < r.f : l.a < r.a;
        });
        // A collapse changes every face around the quad's corners: those faces are left alone for the
        // rest of the round, so each option taken still sees the mesh it was weighed on.
        std::vector<uint8_t> touched(faces.size(), 0), gone(faces.size(), 0);
        size_t applied = 0;
        for (const Option& o : options) {
            bool free = true;
            for (uint32_t v : {o.a, o.b, o.c, o.d})
                for (uint32_t g : around[v])
                    free = free && !touched[g];
            if (!free)
                continue;
            for (uint32_t v : {o.a, o.b, o.c, o.d})
                for (uint32_t g : around[v])
                    touched[g] = 1;
            gone[o.f] = 1;
            for (uint32_t g : around[o.c])
                for (uint32_t& u : faces[g])
                    if (u == o.c)
                        u = o.a;
            positions[o.a] = o.at;
            normals[o.a] = o.normal;
            ++applied;
        }
        if (applied == 0)
            break;
        collapsed += applied;
        eraseFaces(faces, [&](size_t f) { return gone[f] != 0; });
    }
    return collapsed;
}

namespace {

// A vertex of high valence with two triangles in its fan is two lattice points merged into one: it is
// split in two along the triangles, which become quads, the two halves sharing the new edge between
// them. Taken where that lowers the irregularity (a valence of 3 or 5 counts one, 6 or more two; with
// pure quads a triangle counts one too, for the vertex of valence 3 at its centre) and every face around
// the halves stays well shaped and facing its vertices' normals. The halves sit a little towards their
// own neighbours (onto the surface through bvh when given); border and held vertices stay as they are.
size_t splitAtTrianglePairs(std::vector<Polygon>& faces, std::vector<Vec3>& positions, std::vector<Vec3>& normals,
                            std::vector<uint8_t>& held, bool pureQuad, const BVH* bvh, float scale)
{
    const float limit = float(M_PI) * 150.f / 180.f;
    const float triangleLimit = float(M_PI) * 15.f / 180.f;
    auto cost = [](int v) { return v == 4 ? 0 : v >= 6 ? 2 : 1; };
    const std::vector<std::pair<uint64_t, uint32_t>> edges = sortedFaceEdges(faces); // (edge, face)
    std::vector<uint8_t> open(positions.size(), 0);
    forEachDistinctEdge(edges, [&](uint64_t key, uint32_t a, uint32_t b, size_t sides) {
        if (sides != 2)
            open[a] = open[b] = 1;
    });
    std::vector<std::vector<uint32_t>> around(positions.size());
    for (size_t f = 0; f < faces.size(); ++f)
        for (uint32_t v : faces[f])
            around[v].push_back((uint32_t)f);

    struct Option
    {
        int gain = 0;
        float error = 0.f;
        uint32_t v = 0;
        std::vector<uint32_t> fan; // the faces around v in order
        size_t i = 0, j = 0;       // the two triangles' places in the fan
        Vec3 first = Vec3::Zero(), second = Vec3::Zero();
    };
    std::vector<Option> options;
    auto cornerOf = [&](uint32_t f, uint32_t v) {
        const Polygon& p = faces[f];
        return size_t(std::find(p.begin(), p.end(), v) - p.begin());
    };
    auto project = [&](Vec3 p) {
        if (bvh && bvh->triangleMode()) {
            Vec3 onSurface;
            uint32_t tri;
            if (bvh->findNearestPointOnSurface(p, onSurface, tri, 2.f * scale) && onSurface.allFinite())
                p = onSurface;
        }
        return p;
    };
    std::vector<uint32_t> fan;
    for (uint32_t v = 0; v < (uint32_t)positions.size(); ++v) {
        const size_t k = around[v].size();
        if (k < 5 || open[v] || (v < held.size() && held[v]))
            continue;
        // The fan in order: the face after f is the one whose corner before v is f's corner after v.
        fan.assign(1, around[v][0]);
        bool manifold = true;
        while (manifold && fan.size() <= k) {
            const Polygon& p = faces[fan.back()];
            const size_t at = cornerOf(fan.back(), v);
            if (at == p.size() || std::count(p.begin(), p.end(), v) != 1) {
                manifold = false;
                break;
            }
            const uint32_t next = p[(at + 1) % p.size()];
            uint32_t found = UINT32_MAX;
            for (uint32_t g : around[v]) {
                const Polygon& q = faces[g];
                const size_t c = cornerOf(g, v);
                if (c < q.size() && q[(c + q.size() - 1) % q.size()] == next)
                    found = found == UINT32_MAX ? g : UINT32_MAX - 1;
            }
            if (found >= UINT32_MAX - 1) {
                manifold = false;
                break;
            }
            if (found == fan.front())
                break;
            fan.push_back(found);
        }
        if (!manifold || fan.size() != k)
            continue;
        const int valence = int(k);
        Option best;
        best.gain = 0;
        best.error = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < k; ++i)
            for (size_t j = i + 2; j < k && k - (j - i) >= 2; ++j) {
                if (faces[fan[i]].size() != 3 || faces[fan[j]].size() != 3)
                    continue;
                const int d = int(j - i);
                const int gain = cost(valence - d + 1) + cost(d + 1) - cost(valence) - (pureQuad ? 2 : 0);
                if (gain >= 0 || gain > best.gain)
                    continue;
                // Neighbour m sits before v in fan[m]; the second half takes those of i+1 .. j.
                Vec3 mean1 = Vec3::Zero(), mean2 = Vec3::Zero();
                for (size_t m = 0; m < k; ++m) {
                    const Polygon& p = faces[fan[m]];
                    const uint32_t n = p[(cornerOf(fan[m], v) + p.size() - 1) % p.size()];
                    (m > i && m <= j ? mean2 : mean1) += positions[n];
                }
                mean1 /= float(valence - d);
                mean2 /= float(d);
                const Vec3 first = project(positions[v] + 0.3f * field::projectToPlane(mean1 - positions[v], normals[v]));
                const Vec3 second = project(positions[v] + 0.3f * field::projectToPlane(mean2 - positions[v], normals[v]));
                // Every face around v with its new corners: well shaped and facing the normals.
                float error = 0.f;
                for (size_t m = 0; m < k && std::isfinite(error); ++m) {
                    Polygon p = faces[fan[m]];
                    std::vector<Vec3> at;
                    const size_t c = cornerOf(fan[m], v);
                    for (size_t r = 0; r < p.size(); ++r) {
                        const uint32_t u = p[(c + r) % p.size()];
                        if (u != v)
                            at.push_back(positions[u]);
                        else if (m == i)
                            at.insert(at.end(), {first, second});
                        else if (m == j)
                            at.insert(at.end(), {second, first});
                        else
                            at.push_back(m > i && m < j ? second : first);
                    }
                    const size_t s = at.size();
                    Vec3 along = Vec3::Zero(), facing = Vec3::Zero();
                    for (size_t r = 0; r < p.size(); ++r)
                        facing += normals[p[r]];
                    for (size_t r = 0; r < s; ++r)
                        along += at[r].cross(at[(r + 1) % s]);
                    if (!(along.dot(facing) > 0.5f * along.norm() * facing.norm())) {
                        error = std::numeric_limits<float>::infinity();
                        break;
                    }
                    for (size_t r = 0; r < s && s <= 4; ++r) {
                        const float angle = cornerAngle(at[(r + s - 1) % s], at[r], at[(r + 1) % s]);
                        const float low = s == 3 ? triangleLimit : float(M_PI) - limit;
                        if (!(angle < limit && angle > low)) {
                            error = std::numeric_limits<float>::infinity();
                            break;
                        }
                        error += std::abs(angle - (s == 3 ? float(M_PI) / 3.f : 0.5f * float(M_PI)));
                    }
                }
                if (!std::isfinite(error) || (gain == best.gain && !(error < best.error)))
                    continue;
                best.gain = gain;
                best.error = error;
                best.i = i;
                best.j = j;
                best.first = first;
                best.second = second;
                best.fan = fan;
            }
        if (best.fan.empty())
            continue;
        best.v = v;
        options.push_back(std::move(best));
    }
    std::sort(options.begin(), options.end(), [](const Option& l, const Option& r) {
        if (l.gain != r.gain)
            return l.gain < r.gain;
        if (l.error != r.error)
            return l.error < r.error;
        return l.v < r.v;
    });
    // A split changes v's faces only; a face already changed by another split is left alone.
    std::vector<uint8_t> touched(faces.size(), 0);
    size_t applied = 0;
    for (const Option& o : options) {
        if (std::any_of(o.fan.begin(), o.fan.end(), [&](uint32_t f) { return touched[f] != 0; }))
            continue;
        for (uint32_t f : o.fan)
            touched[f] = 1;
        const uint32_t second = (uint32_t)positions.size();
        positions.push_back(o.second);
        normals.push_back(normals[o.v]);
        held.push_back(0);
        positions[o.v] = o.first;
        for (size_t m = o.i; m <= o.j; ++m) {
            Polygon& p = faces[o.fan[m]];
            const size_t c = cornerOf(o.fan[m], o.v);
            if (m == o.i)
                p.insert(p.begin() + long(c) + 1, second);
            else if (m == o.j)
                p.insert(p.begin() + long(c), second);
            else
                p[c] = second;
        }
        ++applied;
    }
    return applied;
}


// The edge turns for valence search every irregular vertex's neighbourhood a few turns deep, which makes
// them the longest part of the extraction; they run on regions at once. A region is the faces whose
// centroids fall in one cube of a grid of this many lattice steps: the searches reach about three rings
// of faces, so a cube this wide leaves most of its vertices that far from its sides.
constexpr float kRegionSteps = 24.f;
// Rings of faces about the cut between regions that the passes after the first take again.
constexpr int kRegionRings = 2;

// The cube of the grid (of side `cell`, from `origin`) that holds the centroid of face p.
uint64_t regionKey(const Polygon& p, const std::vector<Vec3>& positions, const Vec3& origin, float cell)
{
    Vec3 c = Vec3::Zero();
    for (uint32_t v : p)
        c += positions[v];
    c /= float(std::max<size_t>(1, p.size()));
    uint64_t key = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const float at = std::floor((c[axis] - origin[axis]) / cell);
        key = (key << 21) | uint64_t(std::clamp(at, 0.f, float((1 << 21) - 1)));
    }
    return key;
}

// The listed faces grouped by key, each group in face order, the groups in key order.
std::vector<std::vector<uint32_t>> groupFaces(const std::vector<uint32_t>& chosen, const std::vector<uint64_t>& keys)
{
    std::vector<std::pair<uint64_t, uint32_t>> keyed;
    keyed.reserve(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i)
        keyed.emplace_back(keys[i], chosen[i]);
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::vector<uint32_t>> groups;
    for (size_t i = 0; i < keyed.size(); ++i) {
        if (i == 0 || keyed[i].first != keyed[i - 1].first)
            groups.emplace_back();
        groups.back().push_back(keyed[i].second);
    }
    return groups;
}

// Vertices that faces of two or more groups use: the cuts between them.
std::vector<uint8_t> groupCuts(const std::vector<Polygon>& faces, const std::vector<std::vector<uint32_t>>& groups,
                               const std::vector<uint8_t>& dropped, size_t vertices)
{
    std::vector<uint32_t> owner(vertices, INVALID);
    std::vector<uint8_t> cut(vertices, 0);
    for (size_t g = 0; g < groups.size(); ++g)
        for (uint32_t f : groups[g]) {
            if (dropped[f])
                continue;
            for (uint32_t v : faces[f]) {
                if (owner[v] == INVALID)
                    owner[v] = uint32_t(g);
                else if (owner[v] != uint32_t(g))
                    cut[v] = 1;
            }
        }
    return cut;
}

// The faces with a corner fewer than `rings` rings of faces from a vertex of `from`, in face order.
std::vector<uint32_t> facesNear(const std::vector<Polygon>& faces, const std::vector<uint8_t>& from, int rings)
{
    const size_t n = from.size();
    std::vector<uint32_t> start(n + 1, 0), around;
    for (const Polygon& p : faces)
        for (uint32_t v : p)
            ++start[v + 1];
    for (size_t v = 0; v < n; ++v)
        start[v + 1] += start[v];
    around.resize(start[n]);
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t f = 0; f < faces.size(); ++f)
            for (uint32_t v : faces[f])
                around[fill[v]++] = uint32_t(f);
    }
    std::vector<int> distance(n, rings);
    std::vector<uint32_t> frontier, next;
    for (size_t v = 0; v < n; ++v)
        if (from[v]) {
            distance[v] = 0;
            frontier.push_back(uint32_t(v));
        }
    std::vector<uint8_t> chosen(faces.size(), 0);
    for (int ring = 0; ring < rings && !frontier.empty(); ++ring) {
        next.clear();
        for (uint32_t v : frontier)
            for (uint32_t i = start[v]; i < start[v + 1]; ++i) {
                chosen[around[i]] = 1;
                for (uint32_t w : faces[around[i]])
                    if (distance[w] > ring + 1) {
                        distance[w] = ring + 1;
                        next.push_back(w);
                    }
            }
        frontier.swap(next);
    }
    std::vector<uint32_t> out;
    for (size_t f = 0; f < faces.size(); ++f)
        if (chosen[f])
            out.push_back(uint32_t(f));
    return out;
}

// The listed faces grouped into pieces joined through shared vertices, each in face order, the pieces in
// the order of their first faces.
std::vector<std::vector<uint32_t>> connectedGroups(const std::vector<Polygon>& faces, const std::vector<uint32_t>& chosen,
                                                   size_t vertices)
{
    std::vector<uint32_t> parent(chosen.size());
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = uint32_t(i);
    auto find = [&](uint32_t x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    std::vector<uint32_t> firstAt(vertices, INVALID);
    for (size_t i = 0; i < chosen.size(); ++i)
        for (uint32_t v : faces[chosen[i]]) {
            if (firstAt[v] == INVALID) {
                firstAt[v] = uint32_t(i);
                continue;
            }
            const uint32_t a = find(firstAt[v]), b = find(uint32_t(i));
            if (a != b)
                parent[std::max(a, b)] = std::min(a, b);
        }
    std::vector<std::vector<uint32_t>> groups;
    std::vector<uint32_t> groupOf(chosen.size(), INVALID);
    for (size_t i = 0; i < chosen.size(); ++i) {
        const uint32_t root = find(uint32_t(i));
        if (groupOf[root] == INVALID) {
            groupOf[root] = uint32_t(groups.size());
            groups.emplace_back();
        }
        groups[groupOf[root]].push_back(chosen[i]);
    }
    return groups;
}

// See the call in extract_faces. A side crosses the part where its ends' normals point apart and each
// end lies behind the other's surface (across a concave fold, as where an ear meets the head, each lies
// in front of it, and the side spans open air).
void moveAcrossEndsOntoRims(const std::vector<Polygon>& faces, std::vector<Vec3>& positions,
                            const std::vector<Vec3>& normals, const std::vector<uint8_t>& fixed, const BVH& bvh,
                            float scale)
{
    const MatrixXu& BF = *bvh.F();
    const MatrixXf& BV = *bvh.V();
    std::vector<Vec3> shift;
    std::vector<uint32_t> shifts;
    for (const Polygon& p : faces) {
        const size_t k = p.size();
        if (k < 3 || k > 4)
            continue;
        Vec3 normal = Vec3::Zero();
        for (size_t i = 0; i < k; ++i)
            normal += positions[p[i]].cross(positions[p[(i + 1) % k]]);
        const float length = normal.norm();
        if (!(length > 0.f) || !std::isfinite(length))
            continue;
        const Vec3 d = normal / length;
        for (size_t i = 0; i < k; ++i) {
            const uint32_t a = p[i], b = p[(i + 1) % k];
            const Vec3 ab = positions[b] - positions[a];
            if (!(normals[a].dot(normals[b]) < 0.f) || !(normals[a].dot(ab) < 0.f) || !(normals[b].dot(ab) > 0.f))
                continue;
            uint32_t tri = 0;
            float t = 0.f;
            // The rim lies within a step of the side, or the lattice would have put another row there.
            const Vec3 middle = 0.5f * (positions[a] + positions[b]);
            if (!bvh.rayIntersect(Ray(middle, d, 1e-4f * scale, scale), tri, t) || !std::isfinite(t))
                continue;
            // The ray leaves the part through its edge: what it meets faces along it, not back at it.
            const Vec3 p0 = BV.col(BF(0, tri)), p1 = BV.col(BF(1, tri)), p2 = BV.col(BF(2, tri));
            if (!((p1 - p0).cross(p2 - p0).dot(d) > 0.f))
                continue;
            if (shift.empty()) {
                shift.assign(positions.size(), Vec3::Zero());
                shifts.assign(positions.size(), 0);
            }
            for (uint32_t v : {a, b}) {
                shift[v] += t * d;
                ++shifts[v];
            }
        }
    }
    if (shifts.empty())
        return;
    std::vector<std::pair<uint32_t, Vec3>> before; // (vertex, place before the move)
    for (size_t v = 0; v < shifts.size(); ++v) {
        if (shifts[v] == 0 || fixed[v])
            continue;
        const Vec3 moved = positions[v] + shift[v] / float(shifts[v]);
        Vec3 q;
        uint32_t tri = 0;
        if (bvh.findNearestPointOnSurface(moved, q, tri, scale) && q.allFinite()) {
            before.emplace_back(uint32_t(v), positions[v]);
            positions[v] = q;
        }
    }
    // Where the part ends in a wider one (an ear's rim where it meets the head) a move can turn a face
    // over: its moved corners go back, until no face is turned over.
    std::vector<uint8_t> moved(positions.size(), 0);
    std::vector<Vec3> old(positions.size());
    for (const auto& [v, p] : before) {
        moved[v] = 1;
        old[v] = p;
    }
    for (bool reverted = true; reverted;) {
        reverted = false;
        for (const Polygon& p : faces) {
            Vec3 now = Vec3::Zero(), then = Vec3::Zero();
            bool touched = false;
            for (size_t i = 0; i < p.size(); ++i) {
                const uint32_t a = p[i], b = p[(i + 1) % p.size()];
                touched = touched || moved[a];
                now += positions[a].cross(positions[b]);
                then += (moved[a] ? old[a] : positions[a]).cross(moved[b] ? old[b] : positions[b]);
            }
            if (!touched || now.dot(then) > 0.f)
                continue;
            for (uint32_t v : p)
                if (moved[v]) {
                    positions[v] = old[v];
                    moved[v] = 0;
                    reverted = true;
                }
        }
    }
}

// Progress and the abort poll of the region turns. The hooks are called from the thread that started the
// turns only (the caller's abort check may answer there alone): while it runs a group, each time the
// turns ask (every few dozen turns tried), after each group, and while it waits for the other threads,
// for the asks of all the threads. It polls once every kAsksPerPoll asks, so the same number of times
// however the threads shared the groups out. On a scan of 270,000 triangles the turns asked 21,800
// times in 2.7 s on four threads of a loaded machine, about every 0.5 ms of a thread's work: 256 asks
// are about 0.03 s on four threads and 0.13 s on one, less on an idle machine.
class TurnPoll
{
public:
    // `stopAt(share)` reports the share of the turns done and returns true when the run is to stop.
    explicit TurnPoll(std::function<bool(float)> stopAt)
        : mStopAt(std::move(stopAt)), mCaller(std::this_thread::get_id())
    {}

    // The pass about to run takes the share [from, to] of the turns, over `groups` groups.
    void startPass(float from, float to, size_t groups)
    {
        mFrom = from;
        mTo = to;
        mGroups = std::max<size_t>(1, groups);
        mCompleted = 0;
    }
    // The turns ask whether to stop, on any thread; true when the run is to stop.
    bool asked()
    {
        ++mAsks;
        return check();
    }
    // A group is done, on any thread; true when the run is to stop.
    bool groupDone()
    {
        ++mCompleted;
        return check();
    }
    // While the other threads finish, and once they are done: the polls due. True when the run is to stop.
    bool pollDue() { return check(); }
    bool stopped() const { return mStopped.load(); }

private:
    static constexpr size_t kAsksPerPoll = 256;

    // Polls for the asks so far, on the caller's thread; true when the run is to stop.
    bool check()
    {
        if (mStopped.load() || !mStopAt || std::this_thread::get_id() != mCaller)
            return mStopped.load();
        const size_t due = mAsks.load() / kAsksPerPoll;
        const float share = mFrom + (mTo - mFrom) * std::min(1.f, float(mCompleted.load()) / float(mGroups));
        while (mPolled < due && !mStopped.load()) {
            ++mPolled;
            if (mStopAt(share))
                mStopped.store(true);
        }
        return mStopped.load();
    }

    std::function<bool(float)> mStopAt;
    std::thread::id mCaller;
    float mFrom = 0.f, mTo = 1.f;
    size_t mGroups = 1;
    std::atomic<size_t> mCompleted{0}, mAsks{0};
    size_t mPolled = 0; // the caller's alone
    std::atomic<bool> mStopped{false};
};

// The edge turns for valence on each group of faces on its own, the groups at once. A group's faces are
// handed over as a mesh of their own, so that the vertices it shares with the other faces lie on its
// border, where the turns neither count nor move them, and are held: the groups change disjoint faces and
// vertices, and each comes out as it would alone, whatever the number of threads. The faces a group keeps
// go back into its own places, in order; the places of faces merged away are marked in `dropped`. Once
// `poll` stops the run, groups not yet started are left as they are. The vertices a group shared with
// the rest are marked in `shared` (when given).
size_t rotateGroups(std::vector<Polygon>& faces, std::vector<Vec3>& positions, const std::vector<Vec3>& normals,
                    const std::vector<uint8_t>& fixed, bool moveVertices, bool wideCorners, bool partPairs,
                    const std::vector<std::vector<uint32_t>>& groups, std::vector<std::pair<uint32_t, uint32_t>>* added,
                    std::vector<uint8_t>& dropped, TurnPoll& poll, bool projected,
                    std::vector<uint8_t>* shared = nullptr)
{
    struct Result
    {
        std::vector<Polygon> faces;
        std::vector<std::pair<uint32_t, Vec3>> moved;
        std::vector<std::pair<uint32_t, uint32_t>> added;
        size_t turns = 0;
    };
    std::vector<Result> results(groups.size());
    // Corners at each vertex over all faces: a vertex with corners outside a group is shared with the rest.
    std::vector<uint32_t> uses(positions.size(), 0);
    for (const Polygon& p : faces)
        for (uint32_t v : p)
            ++uses[v];
    if (shared) {
        shared->resize(positions.size(), 0);
        std::vector<uint32_t> inGroup(positions.size(), 0);
        for (const std::vector<uint32_t>& group : groups) {
            for (uint32_t f : group)
                for (uint32_t v : faces[f])
                    ++inGroup[v];
            for (uint32_t f : group)
                for (uint32_t v : faces[f]) {
                    if (inGroup[v] != 0 && inGroup[v] < uses[v])
                        (*shared)[v] = 1;
                }
            for (uint32_t f : group)
                for (uint32_t v : faces[f])
                    inGroup[v] = 0;
        }
    }
    // The largest groups start first, so that the last to finish are small ones.
    std::vector<uint32_t> order(groups.size());
    for (size_t g = 0; g < order.size(); ++g)
        order[g] = uint32_t(g);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return groups[a].size() > groups[b].size(); });
    // Every thread takes the next group until none is left. The caller's thread takes groups too, then
    // polls while the others finish theirs, instead of waiting in the scheduler where it could not.
    std::atomic<size_t> next{0}, finished{0};
    auto work = [&]() {
        for (size_t i = next++; i < order.size(); i = next++) {
            if (poll.stopped()) {
                ++finished;
                continue;
            }
            const std::vector<uint32_t>& group = groups[order[i]];
            Result& result = results[order[i]];
            // Local numbers in the order of the global ones, so that the searches meet the vertices and
            // faces in the order they would over the whole mesh.
            std::vector<uint32_t> vertices;
            for (uint32_t f : group)
                vertices.insert(vertices.end(), faces[f].begin(), faces[f].end());
            std::sort(vertices.begin(), vertices.end());
            vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
            auto local = [&](uint32_t v) {
                return uint32_t(std::lower_bound(vertices.begin(), vertices.end(), v) - vertices.begin());
            };
            std::vector<Polygon> localFaces(group.size());
            for (size_t f = 0; f < group.size(); ++f)
                for (uint32_t v : faces[group[f]])
                    localFaces[f].push_back(local(v));
            std::vector<Vec3> localPositions(vertices.size()), localNormals(vertices.size());
            std::vector<uint32_t> localUses(vertices.size(), 0);
            for (const Polygon& p : localFaces)
                for (uint32_t v : p)
                    ++localUses[v];
            // A shared vertex is held: no turn adds an edge between two of them, which faces outside the
            // group may already have.
            std::vector<uint8_t> localFixed(vertices.size()), shared(vertices.size());
            for (size_t k = 0; k < vertices.size(); ++k) {
                localPositions[k] = positions[vertices[k]];
                localNormals[k] = normals[vertices[k]];
                shared[k] = localUses[k] < uses[vertices[k]] ? 1 : 0;
                localFixed[k] = fixed[vertices[k]] || shared[k] ? 1 : 0;
            }
            std::vector<std::pair<uint32_t, uint32_t>> localAdded;
            result.turns = rotateForValence(localFaces, localPositions, localNormals, localFixed, moveVertices,
                                            &localAdded, wideCorners, [&poll]() { return poll.asked(); }, shared,
                                            partPairs, nullptr, projected);
            for (Polygon& p : localFaces)
                for (uint32_t& v : p)
                    v = vertices[v];
            result.faces = std::move(localFaces);
            for (size_t k = 0; k < vertices.size(); ++k)
                if (localPositions[k] != positions[vertices[k]])
                    result.moved.emplace_back(vertices[k], localPositions[k]);
            for (const auto& [a, b] : localAdded)
                result.added.emplace_back(vertices[a], vertices[b]);
            ++finished;
            poll.groupDone();
        }
    };
    tbb::task_group helpers;
    const int others = std::min(tbb::this_task_arena::max_concurrency(), int(order.size())) - 1;
    for (int k = 0; k < others; ++k)
        helpers.run(work);
    work();
    while (finished.load() < order.size()) {
        poll.pollDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    helpers.wait();
    if (poll.pollDue())
        return 0;
    size_t turns = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        Result& result = results[g];
        for (size_t i = 0; i < groups[g].size(); ++i) {
            if (i < result.faces.size())
                faces[groups[g][i]] = std::move(result.faces[i]);
            else
                dropped[groups[g][i]] = 1;
        }
        for (const auto& [v, p] : result.moved)
            positions[v] = p;
        if (added)
            added->insert(added->end(), result.added.begin(), result.added.end());
        turns += result.turns;
    }
    return turns;
}

// The edge turns for valence over regions at once: first each cube of the grid, then the faces about the
// cuts between the cubes, grouped by a grid shifted half a cube (whose own cuts cross the first ones
// away from them), then the faces about where the two grids' cuts cross, each crossing on its own. Only
// the faces' places decide the regions, so the result does not depend on the number of threads; a mesh
// within one cube gets the turns over the whole of it. The first pass takes every face, the others the
// bands about its cuts, a few rings wide: the first gets most of the progress share. Once `poll` stops
// the run the faces are left part turned.
size_t rotateForValenceByRegion(std::vector<Polygon>& faces, std::vector<Vec3>& positions,
                                const std::vector<Vec3>& normals, const std::vector<uint8_t>& fixed,
                                bool moveVertices, std::vector<std::pair<uint32_t, uint32_t>>* added,
                                bool wideCorners, bool partPairs, float scale, bool projected, TurnPoll& poll)
{
    if (faces.empty() || positions.size() != normals.size() || positions.size() != fixed.size())
        return 0;
    for (const Polygon& p : faces)
        for (uint32_t v : p)
            if (v >= positions.size())
                return 0;
    const float cell = kRegionSteps * scale;
    Vec3 origin = Vec3::Constant(std::numeric_limits<float>::infinity());
    for (const Polygon& p : faces)
        for (uint32_t v : p)
            origin = origin.cwiseMin(positions[v]);
    if (!(cell > 0.f) || !std::isfinite(cell) || !origin.allFinite())
        return rotateForValence(faces, positions, normals, fixed, moveVertices, added, wideCorners, {}, {},
                                partPairs, nullptr, projected);
    std::vector<uint8_t> dropped(faces.size(), 0);
    auto dropMerged = [&]() {
        eraseFaces(faces, [&](size_t f) { return dropped[f] != 0; });
        dropped.assign(faces.size(), 0);
    };
    auto keysOf = [&](const std::vector<uint32_t>& chosen, const Vec3& from) {
        std::vector<uint64_t> keys(chosen.size());
        for (size_t i = 0; i < chosen.size(); ++i)
            keys[i] = regionKey(faces[chosen[i]], positions, from, cell);
        return keys;
    };
    std::vector<uint32_t> all(faces.size());
    for (size_t f = 0; f < all.size(); ++f)
        all[f] = uint32_t(f);
    const std::vector<std::vector<uint32_t>> cubes = groupFaces(all, keysOf(all, origin));
    poll.startPass(0.f, 0.7f, cubes.size());
    size_t turns =
        rotateGroups(faces, positions, normals, fixed, moveVertices, wideCorners, partPairs, cubes, added, dropped, poll,
                     projected);
    if (poll.stopped())
        return turns;
    const std::vector<uint8_t> firstCuts = groupCuts(faces, cubes, dropped, positions.size());
    dropMerged();
    if (cubes.size() < 2)
        return turns;

    const std::vector<uint32_t> band = facesNear(faces, firstCuts, kRegionRings);
    const std::vector<std::vector<uint32_t>> shifted =
        groupFaces(band, keysOf(band, Vec3(origin - Vec3::Constant(0.5f * cell))));
    // Vertices the later passes held on their groups' borders: nothing after them counts their valences.
    std::vector<uint8_t> seams(positions.size(), 0);
    poll.startPass(0.7f, 0.9f, shifted.size());
    turns += rotateGroups(faces, positions, normals, fixed, moveVertices, wideCorners, partPairs, shifted, added,
                          dropped, poll, projected, &seams);
    if (poll.stopped())
        return turns;
    const std::vector<uint8_t> secondCuts = groupCuts(faces, shifted, dropped, positions.size());
    dropMerged();

    const std::vector<uint32_t> crossings = facesNear(faces, secondCuts, kRegionRings);
    const std::vector<std::vector<uint32_t>> patches = connectedGroups(faces, crossings, positions.size());
    poll.startPass(0.9f, 0.97f, patches.size());
    turns += rotateGroups(faces, positions, normals, fixed, moveVertices, wideCorners, partPairs, patches, added,
                          dropped, poll, projected, &seams);
    if (poll.stopped())
        return turns;
    dropMerged();

    // A region's search counts no valence change at a vertex it shares, so it may take a gain inside
    // that leaves the irregularity on its border. One serial pass over the whole mesh, searching only
    // from those vertices and their neighbours, counts them at last; being one pass in vertex order, it
    // keeps the result independent of the number of threads.
    poll.startPass(0.97f, 1.f, 1);
    turns += rotateForValence(faces, positions, normals, fixed, moveVertices, added, wideCorners,
                              [&poll]() { return poll.asked(); }, {}, partPairs, &seams, projected);
    poll.groupDone();
    return turns;
}
} // namespace

bool extract_faces(std::vector<std::vector<TaggedLink>>& adj, MatrixXf& O, MatrixXf& N, MatrixXf& Nf, MatrixXu& F,
                   int posy, float scale, std::set<uint32_t>& crease, bool fill_holes, bool pure_quad,
                   const BVH* bvh, int smooth_iterations, const ZpProgress& progress)
{
    const size_t n = adj.size();
    const int rows = posy == 3 ? 3 : 4;
    F.resize(rows, 0);
    Nf.resize(3, 0);
    if (n == 0 || (size_t)O.cols() != n || (size_t)N.cols() != n) {
        progress.message("Error: no graph to extract faces from");
        O.resize(3, 0);
        N.resize(3, 0);
        crease.clear();
        return false;
    }
    progress("Extracting faces", 0.f);
    // Reports the share done and polls for an abort; true when the run is to stop.
    auto stepDone = [&progress](float share) {
        progress("Extracting faces", share);
        return progress.aborted();
    };
    // The same inside a loop over `count` elements, every kPollEvery of them, for the share [from, to].
    auto loopStopped = [&stepDone](size_t i, size_t count, float from, float to, size_t every = kPollEvery) {
        return i % every == every - 1 && stepDone(from + (to - from) * float(i) / float(count));
    };

    // Symmetric, duplicate-free neighbour lists without dangling vertices.
    std::vector<std::vector<uint32_t>> graph(n);
    std::vector<uint8_t> border(n, 0);
    for (size_t v = 0; v < n; ++v)
        for (const TaggedLink& l : adj[v])
            if (l.onBorder())
                border[v] = 1;
    for (size_t v = 0; v < n; ++v)
        for (const TaggedLink& l : adj[v])
            if (l.id < n && l.id != v) {
                graph[v].push_back(l.id);
                graph[l.id].push_back((uint32_t)v);
            }
    for (auto& list : graph) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    // Dangling vertices go. So do vertices inside the surface with only two neighbours: each face on
    // either side would have a corner of about 180 degrees there, a quad that is really a triangle and
    // folds at the least noise. Their two neighbours are joined instead.
    std::vector<uint8_t> held(n, 0);
    for (uint32_t v : crease)
        if (v < n)
            held[v] = 1;
    auto unlink = [&](uint32_t x, uint32_t y) {
        auto& gx = graph[x];
        auto& gy = graph[y];
        gx.erase(std::remove(gx.begin(), gx.end(), y), gx.end());
        gy.erase(std::remove(gy.begin(), gy.end(), x), gy.end());
    };
    auto removable = [&](uint32_t v) {
        return graph[v].size() == 1 || (graph[v].size() == 2 && !border[v] && !held[v]);
    };
    std::vector<Polygon> polygons;
    std::vector<Polygon> walks;
    Polygon walk;
    std::vector<std::pair<uint64_t, bool>> walkEdges;
    std::vector<std::pair<uint32_t, uint32_t>> doubled, skipping;
    std::vector<uint32_t> pending;
    // Where lattice points lie crumpled, edges cross and the neighbour order is no embedding: a walk
    // then runs along some edge both ways and wraps around itself. Such edges bound no face; they are
    // removed and the walks taken again.
    for (int round = 0;; ++round) {
        const float roundStart = 0.15f * float(round);
        // An edge that passes over a common neighbour of its ends (a lattice point that the rounding
        // put on it) would bound a triangle with a corner of about 180 degrees, which folds once split:
        // the path through the point is kept instead.
        skipping.clear();
        for (size_t a = 0; a < n; ++a) {
            if (loopStopped(a, n, roundStart, roundStart + 0.05f))
                return false;
            for (uint32_t b : graph[a]) {
                if (b < a)
                    continue;
                for (uint32_t p : graph[a]) {
                    if (p == b || std::find(graph[b].begin(), graph[b].end(), p) == graph[b].end())
                        continue;
                    const Vec3 pa = Vec3(O.col((Eigen::Index)a)) - Vec3(O.col(p));
                    const Vec3 pb = Vec3(O.col(b)) - Vec3(O.col(p));
                    if (pa.dot(pb) < -0.85f * pa.norm() * pb.norm()) {
                        skipping.emplace_back((uint32_t)a, b);
                        break;
                    }
                }
            }
        }
        for (const auto& [x, y] : skipping)
            unlink(x, y);
        for (size_t v = 0; v < n; ++v)
            if (removable((uint32_t)v))
                pending.push_back((uint32_t)v);
        while (!pending.empty()) {
            const uint32_t v = pending.back();
            pending.pop_back();
            if (!removable(v))
                continue;
            const std::vector<uint32_t> ends = graph[v];
            for (uint32_t w : ends)
                unlink(v, w);
            if (ends.size() == 2 &&
                std::find(graph[ends[0]].begin(), graph[ends[0]].end(), ends[1]) == graph[ends[0]].end()) {
                graph[ends[0]].push_back(ends[1]);
                graph[ends[1]].push_back(ends[0]);
            }
            for (uint32_t w : ends)
                if (removable(w))
                    pending.push_back(w);
        }

        // Counter-clockwise order about each vertex normal. Each neighbour's way is first turned by half
        // the turn between the two normals: that carries the chord of an evenly bending surface into the
        // vertex's tangent plane, and changes little where the surface is smooth. A lattice point that
        // stands for both sides of a part thinner than a step (the rim of an ear) has neighbours on both
        // sides and a normal that leans to the side with more of its members: projected as they are,
        // both sides' neighbours fall on the same side of it, the fan crumples, the walks drop the point
        // and the faces roof the part over a row inside its rim. Turned, each side's neighbours keep to
        // their own side. Opposite normals name no way to turn: there the way is projected as it is.
        for (size_t v = 0; v < n; ++v) {
            if (loopStopped(v, n, roundStart + 0.05f, roundStart + 0.1f))
                return false;
            auto& list = graph[v];
            if (list.size() < 2)
                continue;
            const Vec3 normal = N.col((Eigen::Index)v), p = O.col((Eigen::Index)v);
            Vec3 s = field::projectToPlane(Vec3(O.col(list[0])) - p, normal);
            s = s.squaredNorm() > 1e-20f ? Vec3(s.normalized()) : field::anyTangent(normal);
            const Vec3 t = normal.cross(s);
            std::vector<std::pair<float, uint32_t>> angles;
            angles.reserve(list.size());
            for (uint32_t w : list) {
                Vec3 d = Vec3(O.col(w)) - p;
                const Vec3 middle = normal + Vec3(N.col(w));
                if (middle.squaredNorm() > 1e-12f)
                    d = field::rotateNormalTo(d, middle.normalized(), normal);
                angles.emplace_back(std::atan2(d.dot(t), d.dot(s)), w);
            }
            std::sort(angles.begin(), angles.end());
            for (size_t k = 0; k < list.size(); ++k)
                list[k] = angles[k].second;
        }

        adj.assign(n, {});
        for (size_t v = 0; v < n; ++v)
            for (uint32_t w : graph[v])
                adj[v].emplace_back(w);

        walks.clear();
        doubled.clear();
        size_t directedEdges = 0;
        for (const auto& list : adj)
            directedEdges += list.size();
        for (size_t u = 0; u < n; ++u) {
            if (loopStopped(u, n, roundStart + 0.1f, roundStart + 0.15f))
                return false;
            for (size_t k = 0; k < adj[u].size(); ++k) {
                if (adj[u][k].used())
                    continue;
                walk.clear();
                walk.push_back((uint32_t)u);
                adj[u][k].markUsed();
                uint32_t a = (uint32_t)u, b = adj[u][k].id;
                bool closed = false;
                for (size_t steps = 0; steps <= directedEdges; ++steps) {
                    const auto& around = adj[b];
                    size_t idx = 0;
                    while (idx < around.size() && around[idx].id != a)
                        ++idx;
                    if (idx == around.size())
                        break;
                    const size_t nextIdx = (idx + around.size() - 1) % around.size();
                    if (b == u && nextIdx == k) {
                        closed = true;
                        break;
                    }
                    if (adj[b][nextIdx].used())
                        break;
                    walk.push_back(b);
                    adj[b][nextIdx].markUsed();
                    a = b;
                    b = adj[b][nextIdx].id;
                }
                if (!closed)
                    continue;
                walkEdges.clear();
                for (size_t i = 0; i < walk.size(); ++i) {
                    const uint32_t x = walk[i], y = walk[(i + 1) % walk.size()];
                    walkEdges.emplace_back((uint64_t(std::min(x, y)) << 32) | std::max(x, y), x < y);
                }
                std::sort(walkEdges.begin(), walkEdges.end());
                for (size_t i = 0; i + 1 < walkEdges.size(); ++i)
                    if (walkEdges[i].first == walkEdges[i + 1].first && walkEdges[i].second != walkEdges[i + 1].second)
                        doubled.emplace_back(uint32_t(walkEdges[i].first >> 32), uint32_t(walkEdges[i].first));
                walks.push_back(walk);
            }
        }
        if (doubled.empty() || round == 3)
            break;
        if (stepDone(roundStart + 0.15f))
            return false;
        for (const auto& [x, y] : doubled)
            unlink(x, y);
    }
    WalkSplitter splitter(n);
    for (const Polygon& w : walks)
        splitter.split(w, polygons);
    if (stepDone(0.6f))
        return false;

    // Faces and the vertices they add.
    std::vector<Vec3> positions(n), normals(n);
    for (size_t v = 0; v < n; ++v) {
        positions[v] = O.col((Eigen::Index)v);
        normals[v] = N.col((Eigen::Index)v);
    }
    std::vector<uint8_t> fixed(n, 0);
    for (uint32_t v : crease)
        if (v < n)
            fixed[v] = 1;
    auto addVertex = [&](const Vec3& p, const Vec3& normal, bool isFixed) {
        positions.push_back(p);
        const float length = normal.norm();
        normals.push_back(length > 1e-20f ? Vec3(normal / length) : Vec3::UnitZ());
        fixed.push_back(isFixed ? 1 : 0);
        return (uint32_t)(positions.size() - 1);
    };
    // Without smoothing the mends below lift the midpoints they merge at by the ends' normals, as their
    // choices of what to merge were tuned on; the vertices the splits add go onto the surface after them.
    const BVH* mendBvh = smooth_iterations > 0 ? bvh : nullptr;
    auto centreOf = [&](const Polygon& p) {
        Vec3 c = Vec3::Zero(), normal = Vec3::Zero();
        for (uint32_t v : p) {
            c += positions[v];
            normal += normals[v];
        }
        return addVertex(c / (float)p.size(), normal, false);
    };
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
    auto midpointOf = [&](uint32_t a, uint32_t b) {
        const auto key = std::make_pair(std::min(a, b), std::max(a, b));
        auto it = midpoints.find(key);
        if (it != midpoints.end())
            return it->second;
        const uint32_t m = addVertex((positions[a] + positions[b]) * 0.5f, normals[a] + normals[b],
                                     fixed[a] && fixed[b]);
        midpoints.emplace(key, m);
        return m;
    };

    // A face whose corners' normals turn by more than a right angle lies across a part narrower than
    // itself (the rim of an ear thinner than the lattice's step, a horn's tip): the lattice's rows end up to
    // a step short of the part's edge, and the face roofs it over there. The centre the split puts in such
    // a face, and the midpoints of its sides that cross the part, are sent along the face's normal onto
    // the part's edge, so that the split caps the part instead of cutting it.
    std::vector<Vec3> capDirection;
    auto noteCap = [&](const Polygon& p, uint32_t centre) {
        const size_t k = p.size();
        bool across = false;
        for (size_t i = 0; i < k && !across; ++i)
            for (size_t j = i + 1; j < k && !across; ++j)
                across = normals[p[i]].dot(normals[p[j]]) < 0.f;
        if (!across)
            return;
        Vec3 normal = Vec3::Zero();
        for (size_t i = 0; i < k; ++i)
            normal += positions[p[i]].cross(positions[p[(i + 1) % k]]);
        if (capDirection.size() < positions.size())
            capDirection.resize(positions.size(), Vec3::Zero());
        capDirection[centre] += normal;
        for (size_t i = 0; i < k; ++i) {
            const uint32_t a = p[i], b = p[(i + 1) % k];
            if (normals[a].dot(normals[b]) >= 0.f)
                continue;
            const uint32_t m = midpointOf(a, b);
            if (capDirection.size() < positions.size())
                capDirection.resize(positions.size(), Vec3::Zero());
            capDirection[m] += normal;
        }
    };
    FaceWriter out{{}, rows};
    // Border points that the pure quad split takes as the midpoint of a side of the face they lie on, and
    // the sides of the faces then, which such a side must not be.
    std::vector<uint8_t> sidePoint;
    std::vector<uint64_t> faceSides;
    // Edges of the graph, and diagonals already cut or sides of vertex copies, which a cut must not reuse.
    std::set<std::pair<uint32_t, uint32_t>> diagonals;
    auto isEdge = [&](uint32_t a, uint32_t b) {
        if (diagonals.count({std::min(a, b), std::max(a, b)}))
            return true;
        return a < n && b < n && std::find(graph[a].begin(), graph[a].end(), b) != graph[a].end();
    };
    // Writes one face (polygon) in the requested kind.
    auto emit = [&](const Polygon& p) {
        const size_t k = p.size();
        const bool hole = (posy == 3 ? k > 3 : k > 4);
        if (hole && !fill_holes && k > 5)
            return;

        if (posy == 3) {
            if (k == 3) {
                out.add({p[0], p[1], p[2]});
            } else {
                // Small polygons are cut into triangles by their shortest free diagonals (no new vertex that
                // could lie off the surface); larger ones, or those without a free diagonal, get a centre.
                Polygon rest = p;
                while (rest.size() > 3 && rest.size() <= 6) {
                    const size_t m = rest.size();
                    size_t ear = m;
                    float shortest = std::numeric_limits<float>::infinity();
                    for (size_t i = 0; i < m; ++i) {
                        const uint32_t a = rest[(i + m - 1) % m], b = rest[(i + 1) % m];
                        const float length = (positions[a] - positions[b]).squaredNorm();
                        if (length < shortest && !isEdge(a, b)) {
                            shortest = length;
                            ear = i;
                        }
                    }
                    if (ear == m)
                        break;
                    const uint32_t a = rest[(ear + m - 1) % m], b = rest[(ear + 1) % m];
                    out.add({a, rest[ear], b});
                    diagonals.insert({std::min(a, b), std::max(a, b)});
                    rest.erase(rest.begin() + (long)ear);
                }
                if (rest.size() == 3) {
                    out.add({rest[0], rest[1], rest[2]});
                } else {
                    const uint32_t c = centreOf(rest);
                    for (size_t i = 0; i < rest.size(); ++i)
                        out.add({rest[i], rest[(i + 1) % rest.size()], c});
                }
            }
            return;
        }
        if (pure_quad) {
            // A pentagon with a border point on a side of the quad it is: that quad, the point its side's
            // midpoint.
            Polygon quad;
            for (size_t i = 0; i < k && k == 5 && quad.empty(); ++i) {
                const uint32_t a = p[(i + k - 1) % k], b = p[(i + 1) % k];
                const auto key = std::make_pair(std::min(a, b), std::max(a, b));
                // A link of the graph the faces do not use (the border walk's link past the point) is no
                // side a face shares.
                if (p[i] >= sidePoint.size() || !sidePoint[p[i]] || midpoints.count(key) || diagonals.count(key) ||
                    std::binary_search(faceSides.begin(), faceSides.end(), edgeKey(a, b)))
                    continue;
                midpoints.emplace(key, p[i]);
                for (size_t r = 1; r < k; ++r)
                    quad.push_back(p[(i + r) % k]);
            }
            const Polygon& s = quad.empty() ? p : quad;
            const size_t sk = s.size();
            const uint32_t c = centreOf(s);
            noteCap(s, c);
            for (size_t i = 0; i < sk; ++i)
                out.add({s[i], midpointOf(s[i], s[(i + 1) % sk]), c, midpointOf(s[(i + sk - 1) % sk], s[i])});
            return;
        }
        if (k == 3) {
            out.add({p[0], p[0], p[1], p[2]});
        } else if (k == 4) {
            out.add({p[0], p[1], p[2], p[3]});
        } else if (k == 5) {
            const uint32_t c = centreOf(p);
            for (size_t i = 0; i < k; ++i)
                out.add({p[i], p[(i + 1) % k], c, c});
        } else {
            const uint32_t c = centreOf(p);
            for (size_t i = 0; i + 1 < k; i += 2) {
                if (i + 2 <= k - 1 || (k % 2 == 0))
                    out.add({p[i], p[i + 1], p[(i + 2) % k], c});
            }
            if (k % 2 == 1)
                out.add({p[k - 1], p[k - 1], p[0], c});
        }
        };

    std::vector<Polygon> faces;
    faces.reserve(polygons.size());
    for (const Polygon& p : polygons) {
        const size_t k = p.size();
        Vec3 meanNormal = Vec3::Zero();
        size_t onBorder = 0;
        for (uint32_t v : p) {
            meanNormal += normals[v];
            onBorder += border[v];
        }
        const Vec3 area = newellNormal(O, p);
        const float agreement = area.dot(meanNormal) / std::max(1e-30f, area.norm() * meanNormal.norm());
        // A loop of border vertices that does not turn with the surface is a border of the surface. So is
        // a long one, whatever way it turns: around an opening whose rim leans one way (the open base of
        // a bust) the vertices' normals add up along the opening's axis, and a cap there would close
        // what the input leaves open. Where the loop dips inside through up to three vertices that are
        // not on the border, the notch between them and the border is surface left uncovered: it becomes
        // a face of its own.
        if (2 * onBorder >= k && (!(agreement > 0.5f) || k >= 6)) {
            Polygon loop = p;
            bool changed = true;
            while (changed && loop.size() > 3) {
                changed = false;
                const size_t m = loop.size();
                for (size_t i = 0; i < m && !changed; ++i) {
                    if (!border[loop[i]] || border[loop[(i + 1) % m]])
                        continue;
                    for (size_t run = 1; run <= 3 && !changed; ++run) {
                        const size_t after = (i + run + 1) % m;
                        bool inside = true;
                        for (size_t r = 1; r <= run; ++r)
                            inside = inside && !border[loop[(i + r) % m]];
                        if (!inside || !border[loop[after]] || loop[after] == loop[i] || isEdge(loop[i], loop[after]))
                            continue;
                        Polygon notch;
                        for (size_t r = 0; r <= run + 1; ++r)
                            notch.push_back(loop[(i + r) % m]);
                        faces.push_back(std::move(notch));
                        diagonals.insert({std::min(loop[i], loop[after]), std::max(loop[i], loop[after])});
                        // Drop the run from the loop, from the back so that the indices stay valid.
                        std::vector<size_t> drop;
                        for (size_t r = 1; r <= run; ++r)
                            drop.push_back((i + r) % m);
                        std::sort(drop.rbegin(), drop.rend());
                        for (size_t d : drop)
                            loop.erase(loop.begin() + (long)d);
                        changed = true;
                    }
                }
            }
            continue;
        }
        faces.push_back(p);
    }

    if (stepDone(0.65f))
        return false;
    // A face walk that touched itself was split where it did, leaving that vertex with two separate fans
    // of faces: each further fan gets a copy of the vertex, so that every vertex has a single fan.
    {
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> corners(positions.size()); // (face, corner)
        for (size_t f = 0; f < faces.size(); ++f)
            for (size_t c = 0; c < faces[f].size(); ++c)
                corners[faces[f][c]].emplace_back((uint32_t)f, (uint32_t)c);
        std::vector<uint32_t> parent;
        for (size_t v = 0; v < corners.size(); ++v) {
            if (loopStopped(v, corners.size(), 0.65f, 0.7f))
                return false;
            const auto& around = corners[v];
            if (around.size() < 2)
                continue;
            parent.resize(around.size());
            for (size_t i = 0; i < around.size(); ++i)
                parent[i] = (uint32_t)i;
            auto find = [&](uint32_t x) {
                while (parent[x] != x)
                    x = parent[x] = parent[parent[x]];
                return x;
            };
            auto neighbour = [&](size_t i, int step) {
                const Polygon& face = faces[around[i].first];
                return face[(around[i].second + face.size() + step) % face.size()];
            };
            // Two corners at v whose faces share an edge from v belong to one fan.
            for (size_t i = 0; i < around.size(); ++i)
                for (size_t j = 0; j < around.size(); ++j)
                    if (i != j && neighbour(i, 1) == neighbour(j, -1))
                        parent[find((uint32_t)i)] = find((uint32_t)j);
            std::map<uint32_t, uint32_t> copyOf; // fan root -> vertex
            const uint32_t first = find(0);
            for (size_t i = 0; i < around.size(); ++i) {
                const uint32_t root = find((uint32_t)i);
                if (root == first)
                    continue;
                auto it = copyOf.find(root);
                if (it == copyOf.end())
                    it = copyOf.emplace(root, addVertex(positions[v], normals[v], fixed[v])).first;
                faces[around[i].first][around[i].second] = it->second;
                // The copy's sides count as edges for the diagonals cut later.
                for (int step : {-1, 1}) {
                    const uint32_t w = neighbour(i, step);
                    diagonals.insert({std::min(it->second, w), std::max(it->second, w)});
                }
            }
        }
    }
    // The border points the pure quad mends add are midpoints of border sides like those the split adds.
    size_t firstSplitVertex = std::numeric_limits<size_t>::max();
    // Without smoothing, the vertices the mends merge, split or add go onto the surface with the split's
    // own (below): the positions before the mends tell which.
    const bool projectMended = smooth_iterations <= 0 && bvh && bvh->triangleMode();
    std::vector<Vec3> beforeMends;
    if (projectMended && posy == 4)
        beforeMends = positions;
    if (posy == 4) {
        // Lattice points of the border that the border walk passed by can be left inside with two faces.
        removeDoublets(faces, fixed, border);
        mergeNonQuadPairs(faces, positions);
        resplitPairs(faces, positions);
        const size_t collapsed = collapseQuadDiagonals(faces, positions, normals, fixed, mendBvh, scale);
        const size_t split = splitAtTrianglePairs(faces, positions, normals, fixed, pure_quad, mendBvh, scale);
        if (collapsed + split > 0)
            resplitPairs(faces, positions);
        // Quad-dominant faces end as quads and triangles (the feature cuts a pentagon after all of this,
        // and a hexagon's emit puts a centre in it): pentagons and hexagons are cut now, at the cut that
        // adds the least, so that the turns see what a cut adds and can carry it away. A hexagon that no
        // diagonal cuts well becomes three quads around a centre of its own, its spokes where they cost
        // least.
        if (!pure_quad) {
            cutWideFaces(faces, positions, fixed);
            for (size_t f = 0, count = faces.size(); f < count; ++f) {
                if (faces[f].size() != 6)
                    continue;
                // Off the surface where it bends, the centre goes onto it with the split's vertices.
                firstSplitVertex = std::min(firstSplitVertex, positions.size());
                const Polygon h = faces[f];
                const uint32_t c = centreOf(h);
                faces[f] = {h[0], h[1], h[2], c};
                faces.push_back({h[2], h[3], h[4], c});
                faces.push_back({h[4], h[5], h[0], c});
            }
        }
        // Dislocations a few turns from cancelling, and edges that leave pairs of irregular vertices.
        // A pure quad split puts a centre in each face, which a wide corner would leave off the surface
        // and skewed unless the smoothing evens the faces out on the surface; where it does, the wider
        // turns cancel a few more dislocations in pure quads too (means over 15 targets on scans: 27.6 to
        // 26.9 irregular vertices on a horned ball, 209.9 to 204.7 with thin handles), the corners a little
        // squarer.
        std::vector<std::pair<uint32_t, uint32_t>> turned;
        const bool wideCorners = !pure_quad || (bvh && smooth_iterations > 0);
        // The turns are most of the extraction's time: they report their share of 0.7 to 0.74.
        TurnPoll poll([&stepDone](float share) { return stepDone(0.7f + 0.04f * share); });
        // Quad-dominant faces stay as they are: irregular vertices left side by side stay neighbours.
        // With wide corners the turns judge a flat face by its averaged corners (a glide leaves the cells
        // it passes sheared until then), so those averaged positions are kept even without a smoothing.
        // On a surface of triangles the vertices they move go back onto it after (by the smoothing or,
        // without one, with the mended vertices), so where it is flat the averaging goes as far as it
        // takes them; elsewhere, and with no surface search after, they stay in their tangent planes
        // within a share of an edge. Either way the faces come out the same with the smoothing and without.
        const bool projected = bvh && bvh->triangleMode();
        rotateForValenceByRegion(faces, positions, normals, fixed, smooth_iterations > 0 || wideCorners, &turned,
                                 wideCorners, !pure_quad, scale, projected, poll);
        if (poll.stopped())
            return false;
        for (const auto& [a, b] : turned)
            diagonals.insert({std::min(a, b), std::max(a, b)});
        // Turns can bring a triangle beside a pentagon, two vertices of valence 3 to opposite corners
        // of a quad, or two triangles into one fan: the merge, the collapse and the split get a second
        // look.
        if (!turned.empty()) {
            mergeNonQuadPairs(faces, positions);
            const size_t c2 = collapseQuadDiagonals(faces, positions, normals, fixed, mendBvh, scale);
            const size_t s2 = splitAtTrianglePairs(faces, positions, normals, fixed, pure_quad, mendBvh, scale);
            if (c2 + s2 > 0)
                resplitPairs(faces, positions);
        }
        if (pure_quad)
            mergeTrianglesIntoPentagons(faces, positions, fixed);
        removeDoublets(faces, fixed, border);
        // A triangle at a border vertex with a face too many is a row that ends on the border: split as a
        // quad with a new border vertex, it leaves neither the extra face nor (in quad-dominant faces) a
        // triangle, and (in pure quads) no centre of valence 3.
        firstSplitVertex = std::min(firstSplitVertex, positions.size());
        splitBorderSidesAtTriangles(faces, positions, normals, fixed);
        if (pure_quad) {
            std::vector<uint32_t> points;
            mergeTrianglesAtBorderPoints(faces, positions, points);
            if (slideBorderTrianglesToCorners(faces, positions, fixed) > 0)
                mergeTrianglesAtBorderPoints(faces, positions, points);
            sidePoint.assign(positions.size(), 0);
            for (uint32_t v : points)
                sidePoint[v] = 1;
            if (!points.empty()) {
                for (const Polygon& face : faces)
                    for (size_t c = 0; c < face.size(); ++c)
                        faceSides.push_back(edgeKey(face[c], face[(c + 1) % face.size()]));
                std::sort(faceSides.begin(), faceSides.end());
            }
        }
    }
    std::vector<uint8_t> mended;
    if (!beforeMends.empty()) {
        mended.assign(positions.size(), 0);
        for (size_t v = 0; v < positions.size(); ++v)
            mended[v] = v >= beforeMends.size() || positions[v] != beforeMends[v] ? 1 : 0;
        beforeMends = std::vector<Vec3>();
    }
    // A pure quad split of a polygon of seven or more sides would put a vertex of that valence at its
    // centre, off the surface where it bends: such a polygon is first cut along its shortest free
    // diagonals into parts of four to six sides.
    firstSplitVertex = std::min(firstSplitVertex, positions.size());
    std::vector<Polygon> parts;
    for (const Polygon& face : faces) {
        parts.assign(1, face);
        while (!parts.empty()) {
            Polygon p = std::move(parts.back());
            parts.pop_back();
            const size_t k = p.size();
            if (!(pure_quad && posy == 4 && k > 6)) {
                emit(p);
                continue;
            }
            size_t bestI = k, bestJ = k;
            float shortest = std::numeric_limits<float>::infinity();
            for (size_t i = 0; i < k; ++i)
                for (size_t j = i + 3; j < k; ++j) {
                    if (k - (j - i) < 3)
                        continue;
                    const float length = (positions[p[i]] - positions[p[j]]).squaredNorm();
                    if (length < shortest && !isEdge(p[i], p[j])) {
                        shortest = length;
                        bestI = i;
                        bestJ = j;
                    }
                }
            if (bestI == k) {
                emit(p);
                continue;
            }
            diagonals.insert({std::min(p[bestI], p[bestJ]), std::max(p[bestI], p[bestJ])});
            parts.emplace_back(p.begin() + (long)bestI, p.begin() + (long)bestJ + 1);
            Polygon rest(p.begin() + (long)bestJ, p.end());
            rest.insert(rest.end(), p.begin(), p.begin() + (long)bestI + 1);
            parts.push_back(std::move(rest));
        }
    }
    // Quads and triangles across a part narrower than a step (an ear's rim) roof it over from the last
    // rows on both sides, up to a step short of its edge. Each side that crosses the part is sent along its
    // face's normal onto the edge, and its two ends follow by as much, back onto the surface: the last rows
    // end on the rim's corners and the faces across it cover the rim instead of cutting it. The smoothing
    // pulls those ends back in towards the rows they end: they go out again after it.
    if (!pure_quad && posy == 4 && bvh && bvh->triangleMode())
        moveAcrossEndsOntoRims(faces, positions, normals, fixed, *bvh, scale);
    if (!capDirection.empty() && bvh && bvh->triangleMode()) {
        // A part's edge more than a step beyond the last row would have held another row.
        const MatrixXu& BF = *bvh->F();
        const MatrixXf& BV = *bvh->V();
        for (size_t v = 0; v < capDirection.size(); ++v) {
            const float length = capDirection[v].norm();
            if (!(length > 0.f) || fixed[v])
                continue;
            const Vec3 d = capDirection[v] / length;
            uint32_t tri = 0;
            float t = 0.f;
            if (!bvh->rayIntersect(Ray(positions[v], d, 1e-4f * scale, scale), tri, t) || !std::isfinite(t))
                continue;
            positions[v] += t * d;
            const Vec3 a = BV.col(BF(0, tri)), b = BV.col(BF(1, tri)), c = BV.col(BF(2, tri));
            const Vec3 n = (b - a).cross(c - a);
            if (n.squaredNorm() > 1e-30f)
                normals[v] = n.dot(d) < 0.f ? Vec3(-n.normalized()) : Vec3(n.normalized());
        }
    }
    // The centres and edge midpoints the splits add are means of corners, inside the surface where it
    // bends: across a thin tube a pure quad's centre sags by a good part of the radius. The smoothing
    // brings every vertex onto the surface; without it they go there now, and so do the vertices the
    // mends merged or split, left on their ends' tangent planes or lifted by a guess of the bend.
    if (projectMended) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, positions.size(), 1024),
                          [&](const tbb::blocked_range<size_t>& range) {
                              for (size_t v = range.begin(); v != range.end(); ++v) {
                                  if (v < firstSplitVertex && !(v < mended.size() && mended[v]))
                                      continue;
                                  Vec3 q;
                                  uint32_t tri;
                                  if (!fixed[v] && bvh->findNearestPointOnSurface(positions[v], q, tri, 2.f * scale) &&
                                      q.allFinite())
                                      positions[v] = q;
                              }
                          });
    }
    if (stepDone(0.75f))
        return false;

    const size_t numFaces = out.data.size() / (size_t)rows;
    const size_t total = positions.size();

    // Shape smoothing, projected onto the surface; fixed vertices (creases, borders, corners) stay. Every
    // face is matched with the shape of its side count nearest to its corners in its own plane (a
    // rotation and a uniform scale about its centroid: for a quad, the best-fitting square), and every
    // vertex moves towards the mean of the corners its faces would have, in its tangent plane. Averaging
    // positions alone evens the spacing but leaves skewed quads skewed, and a jitter that alternates from
    // vertex to vertex damps only slowly; the fitted shapes straighten both. A small share of the plain
    // mean of the face corners keeps the spacing even where irregular vertices leave no face a square
    // (more of it pulls the faces off the surface where it bends). The fits converge slowly, so several
    // cheap steps in the tangent planes come between two surface searches.
    if (smooth_iterations > 0 && numFaces > 0) {
        // Faces as corner lists: a triangle written (a, a, b, c) loses the repeat, and the fan pieces of a
        // polygon around a centre of its own (a, b, centre, centre) join back into that polygon, whose
        // centre the output drops.
        std::vector<uint32_t> faceStart(1, 0), faceCorners;
        std::map<uint32_t, std::map<uint32_t, uint32_t>> fans; // centre -> (from -> to)
        for (size_t f = 0; f < numFaces; ++f) {
            const uint32_t* c = &out.data[f * rows];
            if (rows == 4 && c[2] == c[3] && c[0] != c[1]) {
                fans[c[2]][c[0]] = c[1];
                continue;
            }
            const size_t before = faceCorners.size();
            for (int i = 0; i < rows; ++i)
                if (faceCorners.size() == before || faceCorners.back() != c[i])
                    faceCorners.push_back(c[i]);
            while (faceCorners.size() > before + 1 && faceCorners.back() == faceCorners[before])
                faceCorners.pop_back();
            if (faceCorners.size() - before < 3)
                faceCorners.resize(before);
            else
                faceStart.push_back((uint32_t)faceCorners.size());
        }
        std::vector<std::pair<uint32_t, uint32_t>> fanCentres; // (centre, polygon)
        for (const auto& fan : fans) {
            const size_t before = faceCorners.size();
            uint32_t current = fan.second.begin()->first;
            for (size_t steps = 0; steps < fan.second.size(); ++steps) {
                faceCorners.push_back(current);
                const auto it = fan.second.find(current);
                if (it == fan.second.end() || it->second == faceCorners[before])
                    break;
                current = it->second;
            }
            if (faceCorners.size() - before < 3) {
                faceCorners.resize(before);
                continue;
            }
            fanCentres.emplace_back(fan.first, uint32_t(faceStart.size() - 1));
            faceStart.push_back((uint32_t)faceCorners.size());
        }
        const size_t numPolygons = faceStart.size() - 1;
        // The corners of the regular polygon of each side count: cosine and sine of the turns.
        std::vector<std::vector<std::pair<float, float>>> turns;
        // Every vertex's corners: (polygon, place) in one list, a range per vertex.
        std::vector<uint32_t> cornerStart(total + 1, 0);
        for (size_t f = 0; f < numPolygons; ++f) {
            const size_t k = faceStart[f + 1] - faceStart[f];
            while (turns.size() <= k) {
                const size_t sides = turns.size();
                turns.emplace_back();
                for (size_t i = 0; i < sides; ++i) {
                    const float angle = 2.f * float(M_PI) * float(i) / float(sides);
                    turns.back().emplace_back(std::cos(angle), std::sin(angle));
                }
            }
            for (size_t i = faceStart[f]; i < faceStart[f + 1]; ++i)
                ++cornerStart[faceCorners[i] + 1];
        }
        for (size_t v = 0; v < total; ++v)
            cornerStart[v + 1] += cornerStart[v];
        std::vector<std::pair<uint32_t, uint32_t>> corners(cornerStart[total]);
        {
            std::vector<uint32_t> fill(cornerStart.begin(), cornerStart.end() - 1);
            for (size_t f = 0; f < numPolygons; ++f)
                for (uint32_t i = faceStart[f]; i < faceStart[f + 1]; ++i)
                    corners[fill[faceCorners[i]]++] = {(uint32_t)f, i - faceStart[f]};
        }

        // Per polygon: centroid, unit normal (zero when degenerate) and the fitted polygon's first corner
        // from the centroid.
        std::vector<Vec3> centroid(numPolygons), faceNormal(numPolygons), first(numPolygons), next(total);
        const std::vector<Vec3> start = positions;
        // A triangle among quads is half a quad: its shape is the right isosceles triangle with the right
        // angle at its widest corner. Other polygons are fitted with regular ones.
        constexpr uint8_t kRegular = 255;
        std::vector<uint8_t> rightCorner(numPolygons, kRegular);
        auto shapeCorner = [&](size_t k, uint8_t right, size_t i) -> std::pair<float, float> {
            if (right == kRegular)
                return turns[k][i];
            // Corners (0, 0), (1, 0) and (0, 1) about their centroid, from the right angle on.
            static const float corner[3][2] = {{-1.f / 3.f, -1.f / 3.f}, {2.f / 3.f, -1.f / 3.f}, {-1.f / 3.f, 2.f / 3.f}};
            const size_t m = (i + 3 - right) % 3;
            return {corner[m][0], corner[m][1]};
        };
        auto fit = [&](size_t f) {
            const uint32_t* c = &faceCorners[faceStart[f]];
            const size_t k = faceStart[f + 1] - faceStart[f];
            Vec3 mean = Vec3::Zero(), normal = Vec3::Zero();
            for (size_t i = 0; i < k; ++i) {
                mean += positions[c[i]];
                normal += positions[c[i]].cross(positions[c[(i + 1) % k]]);
            }
            mean /= float(k);
            centroid[f] = mean;
            const float length = normal.norm();
            normal = length > 1e-30f ? Vec3(normal / length) : Vec3::Zero();
            faceNormal[f] = normal;
            if (posy == 4 && k == 3) {
                size_t widest = 0;
                float widestAngle = -1.f;
                for (size_t i = 0; i < 3; ++i) {
                    const float angle = cornerAngle(positions[c[(i + 2) % 3]], positions[c[i]], positions[c[(i + 1) % 3]]);
                    if (angle > widestAngle) {
                        widestAngle = angle;
                        widest = i;
                    }
                }
                rightCorner[f] = (uint8_t)widest;
            }
            // The shape's corner i is a fixed mix of its first corner and that turned a quarter about the
            // normal (for a regular polygon, the first corner turned i steps): the best first corner is
            // the mean of the corners each turned back, weighted by the shape's own corners.
            Vec3 r = Vec3::Zero();
            for (size_t i = 0; i < k; ++i) {
                const Vec3 z = field::projectToPlane(positions[c[i]] - mean, normal);
                const auto q = shapeCorner(k, rightCorner[f], i);
                r += q.first * z - q.second * normal.cross(z);
            }
            first[f] = r / (rightCorner[f] == kRegular ? float(k) : 4.f / 3.f);
        };
        auto move = [&](size_t v) {
            next[v] = positions[v];
            if (fixed[v] || cornerStart[v] == cornerStart[v + 1])
                return;
            Vec3 shape = Vec3::Zero(), around = Vec3::Zero();
            float shapeWeight = 0.f, aroundCount = 0.f, leastCosine = 1.f;
            for (uint32_t i = cornerStart[v]; i < cornerStart[v + 1]; ++i) {
                const uint32_t f = corners[i].first, place = corners[i].second;
                const size_t k = faceStart[f + 1] - faceStart[f];
                // The other corners of the face: an edge neighbour, which two faces share, counts twice
                // against a corner across.
                around += float(k) * centroid[f] - positions[v];
                aroundCount += float(k - 1);
                if (faceNormal[f].squaredNorm() == 0.f)
                    continue;
                leastCosine = std::min(leastCosine, faceNormal[f].dot(normals[v]));
                const float w = k == 4 ? 1.f : kOtherShapeWeight;
                const auto turn = shapeCorner(k, rightCorner[f], place);
                shape += w * (centroid[f] + turn.first * first[f] + turn.second * faceNormal[f].cross(first[f]));
                shapeWeight += w;
            }
            if (!(shapeWeight > 0.f))
                return;
            // The plain mean drags a vertex whose faces bend well away from its normal (around a thin tip)
            // off the bend: the lattice slides down the tip's sides and the faces left over its end grow
            // and cut it short. Its share fades as the faces turn, and is gone at about 25 degrees.
            const float share =
                kCornerMeanShare * std::clamp(1.f - (1.f - leastCosine) / kCornerMeanBend, 0.f, 1.f);
            const Vec3 target = (1.f - share) * shape / shapeWeight + share * around / aroundCount;
            Vec3 p = positions[v] + field::projectToPlane(target - positions[v], normals[v]);
            // The fits even out the lattice's local jitter; vertices do not wander far from where the
            // position field put them, which would pull the faces off thin tips.
            const Vec3 drift = p - start[v];
            const float reach = kSmoothingReach * scale;
            if (drift.squaredNorm() > reach * reach)
                p = start[v] + drift * (reach / drift.norm());
            if (p.allFinite())
                next[v] = p;
        };
        auto project = [&](uint32_t v, Vec3& p) {
            Vec3 q;
            uint32_t tri;
            if (!bvh->findNearestPointOnSurface(p, q, tri, 2.f * scale))
                return;
            p = q;
            const MatrixXu& BF = *bvh->F();
            const MatrixXf& BV = *bvh->V();
            const Vec3 a = BV.col(BF(0, tri)), b = BV.col(BF(1, tri)), c = BV.col(BF(2, tri));
            Vec3 surfaceNormal = (b - a).cross(c - a);
            if (bvh->N()) {
                // Barycentric blend of the vertex normals at the projected point.
                const float total2 = surfaceNormal.squaredNorm();
                if (total2 > 0.f) {
                    const float wa = (b - q).cross(c - q).dot(surfaceNormal) / total2;
                    const float wb = (c - q).cross(a - q).dot(surfaceNormal) / total2;
                    const MatrixXf& BN = *bvh->N();
                    surfaceNormal = wa * BN.col(BF(0, tri)) + wb * BN.col(BF(1, tri)) + (1.f - wa - wb) * BN.col(BF(2, tri));
                }
            }
            if (surfaceNormal.squaredNorm() > 1e-20f)
                normals[v] = surfaceNormal.normalized();
        };
        const bool onSurface = bvh && bvh->triangleMode();
        const int rounds = smooth_iterations * kSmoothingSearches;
        for (int round = 0; round < rounds; ++round) {
            const float from = 0.75f + 0.2f * float(round) / float(rounds);
            const float to = 0.75f + 0.2f * float(round + 1) / float(rounds);
            for (int step = 0; step < kSmoothingSteps; ++step) {
                tbb::parallel_for(tbb::blocked_range<size_t>(0, numPolygons, 1024), [&](const tbb::blocked_range<size_t>& range) {
                    for (size_t f = range.begin(); f != range.end(); ++f)
                        fit(f);
                });
                tbb::parallel_for(tbb::blocked_range<size_t>(0, total, 1024), [&](const tbb::blocked_range<size_t>& range) {
                    for (size_t v = range.begin(); v != range.end(); ++v)
                        move(v);
                });
                positions.swap(next);
                if (stepDone(from + 0.5f * (to - from) * float(step + 1) / float(kSmoothingSteps)))
                    return false;
            }
            if (!onSurface)
                continue;
            for (size_t v = 0; v < total; ++v) {
                // The surface searches make this the slowest loop: it polls four times as often.
                if (loopStopped(v, total, 0.5f * (from + to), to, kPollEvery / 4))
                    return false;
                if (!fixed[v] && cornerStart[v] != cornerStart[v + 1])
                    project((uint32_t)v, positions[v]);
            }
        }
        // A fan's centre goes back to the middle of its polygon.
        for (const auto& [centre, f] : fanCentres) {
            if (fixed[centre])
                continue;
            Vec3 mean = Vec3::Zero();
            for (uint32_t i = faceStart[f]; i < faceStart[f + 1]; ++i)
                mean += positions[faceCorners[i]];
            positions[centre] = mean / float(faceStart[f + 1] - faceStart[f]);
            if (onSurface)
                project(centre, positions[centre]);
        }
    }

    if (smooth_iterations > 0 && !pure_quad && posy == 4 && bvh && bvh->triangleMode())
        moveAcrossEndsOntoRims(faces, positions, normals, fixed, *bvh, scale);
    // Keep the vertices the faces use (and the centres of the pentagon fans with them).
    std::vector<uint32_t> remap(total, INVALID);
    uint32_t used = 0;
    for (uint32_t v : out.data)
        if (remap[v] == INVALID)
            remap[v] = 0;
    for (size_t v = 0; v < total; ++v)
        if (remap[v] != INVALID)
            remap[v] = used++;
    O.resize(3, used);
    N.resize(3, used);
    std::set<uint32_t> newCrease;
    for (size_t v = 0; v < total; ++v) {
        if (remap[v] == INVALID)
            continue;
        O.col(remap[v]) = positions[v];
        N.col(remap[v]) = normals[v];
        if (fixed[v])
            newCrease.insert(remap[v]);
    }
    crease.swap(newCrease);
    F.resize(rows, (Eigen::Index)numFaces);
    Nf.resize(3, (Eigen::Index)numFaces);
    for (size_t f = 0; f < numFaces; ++f) {
        Polygon p;
        for (int i = 0; i < rows; ++i) {
            const uint32_t v = remap[out.data[f * rows + i]];
            F(i, (Eigen::Index)f) = v;
            if (p.empty() || p.back() != v)
                p.push_back(v);
        }
        if (p.size() > 1 && p.front() == p.back())
            p.pop_back();
        const Vec3 normal = p.size() >= 3 ? newellNormal(O, p) : Vec3::Zero();
        Nf.col((Eigen::Index)f) = normal.squaredNorm() > 0.f ? Vec3(normal.normalized()) : Vec3::UnitZ();
    }
    if (progress.aborted())
        return false;
    progress("Extracting faces", 1.f);
    return numFaces > 0;
}

} // namespace zp
