// Edge rotations on extracted faces: for every irregular vertex, a depth-limited search over the turns of
// the edges around it (and around the vertices each turn changes), applied and undone in place; the best
// sequence that lowers the irregularity is kept. And the cut of pentagons where it costs nothing, and the
// mends of triangles at border vertices with a face too many before a pure quad split.
#include "remesh/ZpQuadTopology.h"

#include "remesh/ZpOptimizer.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace zp {

namespace {

// Whether every face corner indexes one of `count` vertices: faces from outside are checked before use.
bool cornersWithin(const std::vector<std::vector<uint32_t>>& faces, size_t count)
{
    for (const auto& face : faces)
        for (uint32_t v : face)
            if (v >= count)
                return false;
    return true;
}

using Polygon = std::vector<uint32_t>;
using Vec3 = Eigen::Vector3f;

uint64_t edgeKey(uint32_t a, uint32_t b) { return (uint64_t(std::min(a, b)) << 32) | std::max(a, b); }

// i modulo k for i < 2k: the searches walk face corners in their innermost loops, where a division
// costs more than all the rest.
inline size_t wrap(size_t i, size_t k) { return i < k ? i : i - k; }

// Turns per sequence: the first ones may only move irregularity (a dislocation's glide) for a later
// one to take it away. Any side of the faces around may turn in those; a second pass then follows longer
// glides, turning only the edges at the vertices the last turn left irregular (the dislocation it
// moved), which keeps its search small.
constexpr int kMaxDepth = 3;
constexpr int kGlideDepth = 6;
constexpr int kRounds = 8;
// The stop hook is asked once every this many turns tried.
constexpr size_t kTurnsPerAsk = 64;
const float kDegree = float(M_PI) / 180.f;
// A quad corner beyond these is a face near folding or a triangle in disguise.
const float kQuadMin = 35.f * kDegree, kQuadMax = 145.f * kDegree;
const float kTriangleMin = 20.f * kDegree, kTriangleMax = 140.f * kDegree;
// A corner wider than the limit above before any relaxing, which the relaxing and the smoothing after it
// straighten (the relaxed faces are still judged by that limit), but not one near straight.
const float kWideMax = 155.f * kDegree;
// Least cosine between two triangles' normals for them to merge into a quad.
const float kMergeAgreement = 0.8f;
// How far the judging moves a vertex, as a share of its edges' mean length.
const float kReach = 0.3f;
// The worst corner left may be this much further from its ideal than the worst one replaced, or up to the
// free limit whatever the faces replaced were.
const float kWorseSlack = 12.f * kDegree, kFreeDeviation = 30.f * kDegree;
// What the sum of a face's corner deviations may grow by, per face changed; a little more for faces that
// stay as they are (with wide corners allowed), which the smoothing evens out.
const float kSumSlack = 6.f * kDegree, kWideSumSlack = 8.f * kDegree;

class ZpValenceRotator
{
public:
    ZpValenceRotator(std::vector<Polygon>& faces, std::vector<Vec3>& positions, const std::vector<Vec3>& normals,
                     const std::vector<uint8_t>& fixed, bool wideCorners, const std::vector<uint8_t>& cut,
                     bool partPairs, bool projected)
        : mFaces(faces), mPositions(positions), mNormals(normals), mFixed(fixed), mPartPairs(partPairs),
          mProjected(projected),
          mWideCorners(wideCorners), mFlatCosine(std::cos(latticeMaxTurn())),
          mWidest(wideCorners ? kWideMax : kQuadMax), mSumSlack(wideCorners ? kWideSumSlack : kSumSlack),
          mAround(positions.size()), mOpen(positions.size(), 0), mBorderFaces(positions.size(), -1)
    {
        std::vector<uint8_t> odd(positions.size(), 0), borderSides(positions.size(), 0);
        std::vector<std::pair<uint64_t, int>> sides; // (edge, +1 when it runs from the lower vertex)
        for (size_t f = 0; f < faces.size(); ++f) {
            const Polygon& p = faces[f];
            Polygon sorted = p;
            std::sort(sorted.begin(), sorted.end());
            const bool simple = p.size() >= 3 && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
            for (size_t c = 0; c < p.size(); ++c) {
                const uint32_t a = p[c], b = p[(c + 1) % p.size()];
                mAround[a].push_back(uint32_t(f));
                sides.emplace_back(edgeKey(a, b), a < b ? 1 : -1);
                if (!simple)
                    mOpen[a] = odd[a] = 1;
            }
        }
        std::sort(sides.begin(), sides.end());
        // Vertices on a border, a non-manifold edge or an edge two faces run the same way are left alone.
        for (size_t i = 0; i < sides.size();) {
            size_t j = i;
            int direction = 0;
            while (j < sides.size() && sides[j].first == sides[i].first)
                direction += sides[j++].second;
            const uint32_t a = uint32_t(sides[i].first >> 32), b = uint32_t(sides[i].first);
            if (j - i != 2 || direction != 0)
                mOpen[a] = mOpen[b] = 1;
            if (j - i == 1) {
                borderSides[a] = uint8_t(std::min(255, borderSides[a] + 1));
                borderSides[b] = uint8_t(std::min(255, borderSides[b] + 1));
            } else if (j - i != 2 || direction != 0) {
                odd[a] = odd[b] = 1;
            }
            i = j;
        }
        // A vertex on a plain border (two border edges, nothing non-manifold) of the whole mesh meets the
        // lattice regularly with as many faces as right angles fit in its angle on the surface: a row
        // that ends one ring inside instead leaves an irregular vertex there and another on the border.
        for (size_t v = 0; v < positions.size(); ++v) {
            if (borderSides[v] != 2 || odd[v] || (v < cut.size() && cut[v]))
                continue;
            float angle = 0.f;
            for (uint32_t f : mAround[v]) {
                const Polygon& p = faces[f];
                const size_t k = p.size();
                const size_t at = size_t(std::find(p.begin(), p.end(), uint32_t(v)) - p.begin());
                const Vec3 u = positions[p[(at + 1) % k]] - positions[v], w = positions[p[(at + k - 1) % k]] - positions[v];
                if (u.squaredNorm() > 0.f && w.squaredNorm() > 0.f)
                    angle += std::acos(std::max(-1.f, std::min(1.f, u.normalized().dot(w.normalized()))));
            }
            mBorderFaces[v] = int(std::max(1L, std::lround(angle / (0.5f * float(M_PI)))));
        }
    }

    // Sequences of up to maxDepth turns, the first wideDepth of them of any side around.
    // With `start`, the first round searches only from the vertices it marks and their neighbours.
    size_t run(std::vector<std::pair<uint32_t, uint32_t>>* added, int maxDepth, int wideDepth,
               const std::function<bool()>& stop, const std::vector<uint8_t>* start)
    {
        mStop = stop ? &stop : nullptr;
        mMaxDepth = maxDepth;
        mWideDepth = wideDepth;
        // Sized before any search, so that a search's reference to its depth's lists stays valid.
        if (mTurnsAt.size() < size_t(maxDepth)) {
            mTurnsAt.resize(size_t(maxDepth));
            mKeysAt.resize(size_t(maxDepth));
        }
        size_t turns = 0;
        // After the first round, only vertices near a change can have gained a sequence.
        std::vector<uint8_t> dirty(mAround.size(), start ? 0 : 1), next(mAround.size(), 0);
        if (start)
            for (uint32_t v = 0; v < mAround.size() && v < start->size(); ++v)
                if ((*start)[v]) {
                    dirty[v] = 1;
                    neighbours(v, mRing);
                    for (uint32_t y : mRing)
                        dirty[y] = 1;
                }
        for (int round = 0; round < kRounds; ++round) {
            size_t applied = 0;
            for (uint32_t v = 0; v < mAround.size(); ++v) {
                if (!dirty[v] || cost(v) == 0)
                    continue;
                mBest.clear();
                mBestCost = 0;
                mBestPairs = 0;
                mBestShape = std::numeric_limits<float>::infinity();
                mCost = 0;
                mPairs = 0;
                search(0, {v, v, v, v});
                if (mStopped)
                    return turns;
                if (mBest.empty())
                    continue;
                mTouched.clear();
                for (const Turn& t : mBest) {
                    apply(t);
                    for (uint32_t f : {t.f0, t.f1})
                        if (std::find(mTouched.begin(), mTouched.end(), f) == mTouched.end())
                            mTouched.push_back(f);
                    if (added && !t.second.empty())
                        added->emplace_back(t.u, t.w);
                    if (t.second.empty())
                        mMergedAway.push_back(t.f1);
                    for (uint32_t f : {t.f0, t.f1})
                        for (uint32_t x : mFaces[f]) {
                            next[x] = 1;
                            neighbours(x, mRing);
                            for (uint32_t y : mRing)
                                next[y] = 1;
                        }
                }
                // The vertices go where the faces were judged: the sequences after see the faces as
                // the smoothing would leave them.
                relax();
                for (const auto& [x, p] : mMoved)
                    mPositions[x] = p;
                mStepCount = 0;
                turns += mBest.size();
                ++applied;
            }
            if (applied == 0)
                break;
            dirty.swap(next);
            std::fill(next.begin(), next.end(), 0);
        }
        return turns;
    }

    // Whether the stop hook ended a run.
    bool stopped() const { return mStopped; }

    // Faces merged away are dropped, once no search looks at the faces by their places any more.
    void dropMerged()
    {
        if (mMergedAway.empty())
            return;
        std::vector<uint8_t> drop(mFaces.size(), 0);
        for (uint32_t f : mMergedAway)
            drop[f] = 1;
        eraseFaces(mFaces, [&](size_t f) { return drop[f] != 0; });
        mMergedAway.clear();
    }

private:
    struct Turn
    {
        uint32_t f0 = 0, f1 = 0;
        Polygon first, second; // their new corners; second empty when two triangles merge into first
        uint32_t a = 0, b = 0, u = 0, w = 0; // edge a-b gives way to u-w
        // The turns of the edge found that this record stands for; a passed record stands only for
        // turns that are passed over (see passes()), and holds no corners.
        uint32_t weight = 1;
        bool passed = false;
    };
    struct Step
    {
        uint32_t f0, f1;
        Polygon old0, old1;
        int cost, pairs;
    };

    // Irregularity of a vertex inside the surface by its valence; on a plain border, one for each face
    // more or fewer than its angle asks; nothing at other open vertices.
    int cost(uint32_t v) const { return costWith(v, int(mAround[v].size())); }
    // The same with k faces at v.
    int costWith(uint32_t v, int k) const
    {
        if (mOpen[v])
            return mBorderFaces[v] > 0 ? std::abs(k - mBorderFaces[v]) : 0;
        return k == 4 ? 0 : k == 3 || k == 5 ? 1 : k >= 6 ? 2 * k - 9 : 8;
    }
    bool irregular(uint32_t v) const { return cost(v) != 0; }

    // What apply(t) would add to the sequence's cost, from the valences alone: the two faces' corners
    // other than a, b, u and w stay in exactly one face each (turnsOf takes no pair of faces that share
    // more than their edge), so only those four change their number of faces.
    int costChange(const Turn& t) const
    {
        const Polygon& old0 = mFaces[t.f0];
        const Polygon& old1 = mFaces[t.f1];
        const auto count = [](const Polygon& p, uint32_t x) { return int(std::count(p.begin(), p.end(), x)); };
        const std::array<uint32_t, 4> ends = {t.a, t.b, t.u, t.w};
        int change = t.second.empty() ? -1 : 0;
        for (size_t i = 0; i < ends.size(); ++i) {
            const uint32_t x = ends[i];
            if (std::find(ends.begin(), ends.begin() + long(i), x) != ends.begin() + long(i))
                continue;
            const int k = int(mAround[x].size());
            const int d = count(t.first, x) + count(t.second, x) - count(old0, x) - count(old1, x);
            if (d != 0)
                change += costWith(x, k + d) - costWith(x, k);
        }
        return change;
    }

    // What apply(t) and undo() leave behind of a turn: each corner of the two faces has them at the end
    // of its list, f0 before f1, the others in their order. A turn the search passes over gets the same,
    // so that the lists (and with them the order of every later sum over a vertex's neighbours) do not
    // depend on which turns were tried in full.
    void passOver(const Turn& t)
    {
        for (uint32_t f : {t.f0, t.f1})
            for (uint32_t v : mFaces[f]) {
                auto& list = mAround[v];
                const auto at = std::find(list.begin(), list.end(), f);
                std::rotate(at, at + 1, list.end());
            }
    }

    void neighbours(uint32_t v, Polygon& out) const
    {
        out.clear();
        for (uint32_t f : mAround[v]) {
            const Polygon& p = mFaces[f];
            const size_t k = p.size();
            const size_t at = size_t(std::find(p.begin(), p.end(), v) - p.begin());
            for (size_t step : {size_t(1), k - 1}) {
                const uint32_t w = p[wrap(at + step, k)];
                if (std::find(out.begin(), out.end(), w) == out.end())
                    out.push_back(w);
            }
        }
    }

    bool isEdge(uint32_t u, uint32_t w) const
    {
        for (uint32_t f : mAround[u]) {
            const Polygon& p = mFaces[f];
            const size_t k = p.size();
            for (size_t c = 0; c < k; ++c)
                if (p[c] == u && (p[wrap(c + 1, k)] == w || p[wrap(c + k - 1, k)] == w))
                    return true;
        }
        return false;
    }

    // Sum of the costs of `vertices` and the irregular pairs on the edges at them (each edge once).
    void measure(const Polygon& vertices, int& costSum, int& pairs)
    {
        costSum = 0;
        pairs = 0;
        for (uint32_t x : vertices) {
            costSum += cost(x);
            if (!irregular(x))
                continue;
            neighbours(x, mRing);
            for (uint32_t y : mRing) {
                const bool inside = std::find(vertices.begin(), vertices.end(), y) != vertices.end();
                if (irregular(y) && (!inside || x < y))
                    ++pairs;
            }
        }
    }

    void replace(uint32_t f, const Polygon& corners)
    {
        for (uint32_t v : mFaces[f]) {
            auto& list = mAround[v];
            list.erase(std::find(list.begin(), list.end(), f));
        }
        mFaces[f] = corners;
        for (uint32_t v : corners)
            mAround[v].push_back(f);
    }

    void apply(const Turn& t)
    {
        Polygon& outline = mOutline;
        outline.assign(mFaces[t.f0].begin(), mFaces[t.f0].end());
        outline.insert(outline.end(), mFaces[t.f1].begin(), mFaces[t.f1].end());
        std::sort(outline.begin(), outline.end());
        outline.erase(std::unique(outline.begin(), outline.end()), outline.end());
        int costBefore, pairsBefore, costAfter, pairsAfter;
        measure(outline, costBefore, pairsBefore);
        // The steps' records are kept for the next sequences, so that their corner lists are filled
        // without a fresh allocation each time.
        if (mStepCount == mSteps.size())
            mSteps.emplace_back();
        Step& step = mSteps[mStepCount++];
        step.f0 = t.f0;
        step.f1 = t.f1;
        step.old0 = mFaces[t.f0];
        step.old1 = mFaces[t.f1];
        replace(t.f0, t.first);
        replace(t.f1, t.second);
        measure(outline, costAfter, pairsAfter);
        // Two triangles merged are a non-quad less: worth one irregular vertex.
        step.cost = costAfter - costBefore - (t.second.empty() ? 1 : 0);
        step.pairs = pairsAfter - pairsBefore;
        mCost += step.cost;
        mPairs += step.pairs;
    }

    void undo()
    {
        const Step& s = mSteps[mStepCount - 1];
        mCost -= s.cost;
        mPairs -= s.pairs;
        replace(s.f0, s.old0);
        replace(s.f1, s.old1);
        --mStepCount;
    }

    // The turns of the edge a-b, held by f0 (running a -> b) and f1 (running b -> a).
    // The turns are written to out[count] on, reusing the records (and their corner lists) already there.
    // A turn that passes() is left out of the list: all the search keeps of it is the order it leaves in
    // its faces' lists (see passOver). Where the edge has a turn that is tried, that turn leaves the same
    // order whatever came before; where it has none, one passed record stands for all its turns.
    void turnsOf(int depth, uint32_t a, uint32_t b, uint32_t f0, uint32_t f1, std::vector<Turn>& out, size_t& count) const
    {
        uint32_t passedTurns = 0;
        size_t lastMade = SIZE_MAX;
        // The cost a turn to u-w (or the merge) adds: a and b lose a face unless they are u or w, u and w
        // gain one unless they are a or b.
        const auto costOf = [&](uint32_t u, uint32_t w, bool merge) {
            int change = merge ? -1 : 0;
            for (uint32_t x : {a, b})
                if (merge || (x != u && x != w))
                    change += costWith(x, int(mAround[x].size()) - 1) - cost(x);
            if (!merge)
                for (uint32_t x : {u, w})
                    if (x != a && x != b)
                        change += costWith(x, int(mAround[x].size()) + 1) - cost(x);
            return change;
        };
        const auto finish = [&]() {
            if (passedTurns == 0)
                return;
            if (lastMade != SIZE_MAX) {
                out[lastMade].weight += passedTurns;
                return;
            }
            Turn& t = nextTurn(out, count);
            t.f0 = f0;
            t.f1 = f1;
            t.weight = passedTurns;
            t.passed = true;
        };
        const Polygon& p0 = mFaces[f0];
        const Polygon& p1 = mFaces[f1];
        const size_t n0 = p0.size(), n1 = p1.size();
        // The outline from a: f1's corners after a up to b, then f0's after b.
        Polygon& outline = mTurnOutline;
        outline.clear();
        const size_t at1 = size_t(std::find(p1.begin(), p1.end(), a) - p1.begin());
        for (size_t r = 0; r < n1; ++r)
            outline.push_back(p1[wrap(at1 + r, n1)]);
        const size_t at0 = size_t(std::find(p0.begin(), p0.end(), b) - p0.begin());
        for (size_t r = 1; r + 1 < n0; ++r)
            outline.push_back(p0[wrap(at0 + r, n0)]);
        Polygon& sorted = mTurnSorted;
        sorted.assign(outline.begin(), outline.end());
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return;
        const size_t sides = outline.size();
        // Two triangles merge into a quad where they lie nearly in one plane: across a sharp bend the
        // quad's split would fold.
        const auto triangleNormal = [&](const Polygon& t) {
            return Vec3((mPositions[t[1]] - mPositions[t[0]]).cross(mPositions[t[2]] - mPositions[t[0]]));
        };
        if (n0 == 3 && n1 == 3 && !(mFixed[a] && !mOpen[a]) && !(mFixed[b] && !mOpen[b]) &&
            triangleNormal(p0).normalized().dot(triangleNormal(p1).normalized()) > kMergeAgreement) {
            if (passes(depth, mCost + costOf(a, b, true))) {
                ++passedTurns;
            } else {
                lastMade = count;
                Turn& t = nextTurn(out, count);
                t.f0 = f0;
                t.f1 = f1;
                t.a = t.u = a;
                t.b = t.w = b;
                t.first.assign(outline.begin(), outline.end());
                t.second.clear();
            }
        }
        std::vector<uint64_t>& seen = mTurnSeen;
        seen.assign(1, edgeKey(a, b));
        for (size_t p = 0; p < sides; ++p)
            for (size_t span : {size_t(2), size_t(3)}) {
                const size_t firstSize = span + 1, secondSize = sides - span + 1;
                if (!((firstSize == n0 && secondSize == n1) || (firstSize == n1 && secondSize == n0)))
                    continue;
                const uint32_t u = outline[p], w = outline[wrap(p + span, sides)];
                const uint64_t key = edgeKey(u, w);
                if (std::find(seen.begin(), seen.end(), key) != seen.end())
                    continue;
                seen.push_back(key);
                if ((mFixed[u] && mFixed[w]) || isEdge(u, w))
                    continue;
                // A held vertex inside the surface keeps its edges; on a border it may gain or lose one.
                if ((mFixed[u] && !mOpen[u]) || (mFixed[w] && !mOpen[w]) || (mFixed[a] && !mOpen[a]) ||
                    (mFixed[b] && !mOpen[b]))
                    continue;
                if (passes(depth, mCost + costOf(u, w, false))) {
                    ++passedTurns;
                    continue;
                }
                lastMade = count;
                Turn& t = nextTurn(out, count);
                t.f0 = f0;
                t.f1 = f1;
                t.a = a;
                t.b = b;
                t.u = u;
                t.w = w;
                // The span's corners go to the face of its size, the rest to the other.
                Polygon& spanned = firstSize == n0 ? t.first : t.second;
                Polygon& rest = firstSize == n0 ? t.second : t.first;
                spanned.clear();
                rest.clear();
                for (size_t r = 0; r <= span; ++r)
                    spanned.push_back(outline[wrap(p + r, sides)]);
                for (size_t r = span; r <= sides; ++r)
                    rest.push_back(outline[wrap(p + r, sides)]);
            }
        finish();
    }

    static Turn& nextTurn(std::vector<Turn>& out, size_t& count)
    {
        if (count == out.size())
            out.emplace_back();
        Turn& t = out[count++];
        t.weight = 1;
        t.passed = false;
        return t;
    }

    // Whether a turn that leaves the sequence at `cost` is passed over at `depth`: the sequence could
    // neither be kept (consider: a gain, or fewer pairs at no cost) nor go on (search).
    bool passes(int depth, int cost) const
    {
        const bool keepable =
            (cost < 0 || (cost == 0 && (mPartPairs || mStepCount == 0))) && (mBest.empty() || cost <= mBestCost);
        const bool goesOn = depth + 1 < mMaxDepth && (depth + 1 < mWideDepth ? cost <= 0 : cost == 0);
        return !keepable && !goesOn;
    }

    Vec3 position(uint32_t v, bool moved) const
    {
        if (moved)
            for (const auto& [w, p] : mMoved)
                if (w == v)
                    return p;
        return mPositions[v];
    }

    // The smoothing that follows moves the vertices of the changed faces towards their neighbours' mean:
    // the shapes are judged after a few such steps, in the vertices' tangent planes, here.
    void relax()
    {
        mMoved.clear();
        mReach.clear();
        for (uint32_t f : mTouched)
            for (uint32_t v : mFaces[f])
                if (!mOpen[v] && !mFixed[v] && std::none_of(mMoved.begin(), mMoved.end(), [v](const auto& m) { return m.first == v; })) {
                    mMoved.emplace_back(v, mPositions[v]);
                    // Without a surface to project onto, a vertex moved along its tangent plane leaves the
                    // surface where it bends: it goes no further than a share of its edges' length. Where
                    // the moved vertices go back onto the surface after and the surface about the vertex
                    // is flat (its neighbours' normals within a lattice step's turn of its own, where a
                    // move along the tangent plane stays as near the surface as the lattice's points),
                    // the averaging alone holds it.
                    neighbours(v, mRing);
                    float length = 0.f;
                    bool flatAround = mProjected;
                    for (uint32_t w : mRing) {
                        length += (mPositions[w] - mPositions[v]).norm();
                        flatAround = flatAround && turnsLittle(w, v);
                    }
                    mReach.push_back(flatAround ? std::numeric_limits<float>::infinity()
                                                : kReach * length / float(std::max<size_t>(1, mRing.size())));
                }
        mNext.resize(mMoved.size());
        for (int step = 0; step < 4; ++step) {
            for (size_t i = 0; i < mMoved.size(); ++i) {
                const uint32_t v = mMoved[i].first;
                neighbours(v, mRing);
                Vec3 mean = Vec3::Zero();
                for (uint32_t w : mRing)
                    mean += position(w, true);
                mean /= float(mRing.size());
                const Vec3 n = mNormals[v].normalized();
                const Vec3 d = mean - mMoved[i].second;
                mNext[i] = mMoved[i].second + (n.allFinite() ? Vec3(d - d.dot(n) * n) : d);
                const Vec3 shift = mNext[i] - mPositions[v];
                if (shift.norm() > mReach[i])
                    mNext[i] = mPositions[v] + shift * (mReach[i] / shift.norm());
            }
            for (size_t i = 0; i < mMoved.size(); ++i)
                mMoved[i].second = mNext[i];
        }
    }

    // Without smoothing the faces keep the corners they have: each must stay well below a straight angle
    // and turn the way the normals do, whatever the smoothing would make of it. Where wide corners are
    // allowed, the faces stay as they are or are smoothed on the surface, and shape() judges their
    // averaged corners: a corner near straight as the face stands is then no fault on a flat face (its
    // corners' normals within the turn a lattice step may take, where a move along the tangent planes
    // stays as near the surface as the lattice's own points; a dislocation's glide shears the cells it
    // passes by up to a whole step until averaged). A glide by a whole step leaves a sheared cell's corner
    // straight, and the lattice's noise puts it on either side: a corner just past straight is the same
    // cell as one just short of it, and the averaged face's own turn is what shape() judges. Across a
    // faster bend (the hollow where an ear meets a head) the averaged positions leave the surface and the
    // corners as they stand still count.
    bool convex(const Polygon& face) const
    {
        const bool judgedAveraged = mWideCorners && flat(face);
        const size_t k = face.size();
        if (k != 3 && k != 4)
            return true;
        Vec3 n = Vec3::Zero();
        for (size_t c = 0; c < k; ++c)
            n += mNormals[face[c]];
        for (size_t c = 0; c < k; ++c) {
            const Vec3 corner = mPositions[face[c]];
            const Vec3 u = mPositions[face[(c + k - 1) % k]] - corner, w = mPositions[face[(c + 1) % k]] - corner;
            const float lengths = u.norm() * w.norm();
            if (!(lengths > 0.f))
                return false;
            const float angle = std::acos(std::clamp(u.dot(w) / lengths, -1.f, 1.f));
            if (!judgedAveraged && (!(angle < mWidest) || w.cross(u).dot(n) < 0.f))
                return false;
        }
        return !folded(face, false);
    }

    bool flat(const Polygon& face) const
    {
        for (size_t i = 0; i < face.size(); ++i)
            for (size_t j = i + 1; j < face.size(); ++j)
                if (!turnsLittle(face[i], face[j]))
                    return false;
        return true;
    }

    // The normals at a and b within the turn a lattice step may take.
    bool turnsLittle(uint32_t a, uint32_t b) const
    {
        return mNormals[a].normalized().dot(mNormals[b].normalized()) > mFlatCosine;
    }

    // A quad that no split into two triangles turns along its vertices' normals, or a triangle facing
    // against them (as the last clean-up pass judges folds).
    bool folded(const Polygon& face, bool moved) const
    {
        Vec3 n = Vec3::Zero();
        for (uint32_t v : face)
            n += mNormals[v];
        auto up = [&](uint32_t a, uint32_t b, uint32_t c) {
            const Vec3 pa = position(a, moved);
            return (position(b, moved) - pa).cross(position(c, moved) - pa).dot(n) > 0.f;
        };
        if (face.size() == 3)
            return !up(face[0], face[1], face[2]);
        if (face.size() != 4)
            return false;
        return !(up(face[0], face[1], face[2]) && up(face[0], face[2], face[3])) &&
               !(up(face[0], face[1], face[3]) && up(face[1], face[2], face[3]));
    }

    bool shape(const Polygon& face, bool moved, float& worst, float& sum) const
    {
        const size_t k = face.size();
        if (k != 3 && k != 4)
            return true;
        Vec3 area = Vec3::Zero(), n = Vec3::Zero();
        for (size_t c = 0; c < k; ++c) {
            area += position(face[c], moved).cross(position(face[(c + 1) % k], moved));
            n += mNormals[face[c]];
        }
        if (!(area.dot(n) > 0.f) || folded(face, moved))
            return false;
        const float ideal = k == 4 ? 0.5f * float(M_PI) : float(M_PI) / 3.f;
        const float low = k == 4 ? kQuadMin : kTriangleMin, high = k == 4 ? kQuadMax : kTriangleMax;
        for (size_t c = 0; c < k; ++c) {
            const Vec3 corner = position(face[c], moved);
            const Vec3 u = position(face[(c + k - 1) % k], moved) - corner, w = position(face[(c + 1) % k], moved) - corner;
            const float lengths = u.norm() * w.norm();
            if (!(lengths > 0.f))
                return false;
            const float angle = std::acos(std::clamp(u.dot(w) / lengths, -1.f, 1.f));
            if (!(angle > low && angle < high))
                return false;
            // A corner that bends out of the faces' plane the other way is a fold.
            if (w.cross(u).dot(n) < 0.f)
                return false;
            worst = std::max(worst, std::abs(angle - ideal));
            sum += std::abs(angle - ideal);
        }
        return true;
    }

    // The faces the current sequence changed are checked against those they were; the sequence is kept
    // as the best when it gains more, or as much with fewer irregular pairs or better shapes.
    void consider()
    {
        // Irregular vertices side by side are taken apart where the irregularity stays as it is. Where
        // the faces stay as they are, by as many turns as that takes: a triangle and its vertex of valence
        // 5 glide off their neighbour in two or three turns where no single turn parts them.
        if (!(mCost < 0 || (mCost == 0 && mPairs < 0 && (mPartPairs || mStepCount == 1))))
            return;
        if (!mBest.empty() && (mCost > mBestCost || (mCost == mBestCost && mPairs > mBestPairs)))
            return;
        float worstOld = 0.f, worstNew = 0.f, sumOld = 0.f, sumNew = 0.f;
        mTouched.clear();
        for (size_t i = 0; i < mStepCount; ++i)
            for (uint32_t f : {mSteps[i].f0, mSteps[i].f1})
                if (std::find(mTouched.begin(), mTouched.end(), f) == mTouched.end())
                    mTouched.push_back(f);
        for (uint32_t f : mTouched)
            if (!convex(mFaces[f]))
                return;
        relax();

        for (uint32_t f : mTouched)
            if (!shape(mFaces[f], true, worstNew, sumNew))
                return;
        // The faces replaced, relaxed the same way: the sequence is undone and done again.
        const std::vector<const Turn*> path = mPath;
        for (size_t i = mStepCount; i > 0; --i)
            undo();
        relax();
        for (uint32_t f : mTouched)
            shape(mFaces[f], true, worstOld, sumOld);
        for (const Turn* t : path)
            apply(*t);
        // Gains in valence bought with worse shapes would show as squeezed quads after the smoothing:
        // the faces' corners may move off their ideals by a few degrees in all.
        if (worstNew > std::max(worstOld + kWorseSlack, kFreeDeviation) ||
            sumNew > sumOld + mSumSlack * float(mTouched.size()))
            return;
        const float shapeChange = sumNew - sumOld;
        if (!mBest.empty() && mCost == mBestCost && mPairs == mBestPairs && !(shapeChange < mBestShape))
            return;
        mBestCost = mCost;
        mBestPairs = mPairs;
        mBestShape = shapeChange;
        mBest.clear();
        for (const Turn* t : mPath)
            mBest.push_back(*t);
    }

    // Tries every turn of the edges of the faces around the given vertices, then deeper from each.
    void search(int depth, const std::array<uint32_t, 4>& around)
    {
        // Each depth has its own keys and turns, kept from one search to the next: the turns on the
        // path are read while the deeper searches run.
        std::vector<uint64_t>& keys = mKeysAt[size_t(depth)];
        keys.clear();
        // The wide levels turn any side of the faces around; the deeper ones only the edges at the
        // irregular vertices handed on, which is how a dislocation glides.
        const bool wide = depth < mWideDepth;
        for (uint32_t x : around)
            for (uint32_t f : mAround[x]) {
                const Polygon& p = mFaces[f];
                if (p.size() != 3 && p.size() != 4)
                    continue;
                for (size_t c = 0; c < p.size(); ++c) {
                    const uint32_t a = p[c], b = p[wrap(c + 1, p.size())];
                    if (!(mFixed[a] && mFixed[b]) && (wide || a == x || b == x))
                        keys.push_back(edgeKey(a, b));
                }
            }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::vector<Turn>& turns = mTurnsAt[size_t(depth)];
        size_t count = 0;
        for (uint64_t key : keys) {
            uint32_t a = uint32_t(key >> 32), b = uint32_t(key);
            // Between two vertices left alone the edge may be a border or join more than two faces.
            if (mOpen[a] && mOpen[b] && facesAt(a, b) != 2)
                continue;
            uint32_t f0 = UINT32_MAX, f1 = UINT32_MAX;
            if (!facesOf(a, b, f0, f1)) {
                std::swap(a, b);
                if (!facesOf(a, b, f0, f1))
                    continue;
            }
            if (mFaces[f0].size() < 3 || mFaces[f0].size() > 4 || mFaces[f1].size() < 3 || mFaces[f1].size() > 4)
                continue;
            // Turning back the edge the last turn made would only undo it.
            if (!mPath.empty() && !mPath.back()->second.empty() && edgeKey(mPath.back()->u, mPath.back()->w) == key)
                continue;
            turnsOf(depth, a, b, f0, f1, turns, count);
        }
        for (size_t i = 0; i < count && !mStopped; ++i) {
            const Turn& t = turns[i];
            // A search can try many thousands of turns: the hook is asked every so many.
            for (uint32_t k = 0; k < t.weight && !mStopped; ++k)
                if (mStop && ++mTried % kTurnsPerAsk == 0 && (*mStop)())
                    mStopped = true;
            if (mStopped)
                break;
            // The best so far only gets harder to beat: a turn may be passed now that was not when the
            // list was made.
            if (t.passed || passes(depth, mCost + costChange(t))) {
                passOver(t);
                continue;
            }
            apply(t);
            bool valid = true;
            for (uint32_t x : {t.a, t.b})
                valid = valid && (mOpen[x] || mAround[x].size() >= 3);
            if (valid) {
                mPath.push_back(&t);
                consider();
                // A sequence goes on only while it has added no irregularity.
                if (depth + 1 < mMaxDepth && mCost <= 0) {
                    if (depth + 1 < mWideDepth) {
                        search(depth + 1, {t.a, t.b, t.u, t.w});
                    } else if (mCost == 0) {
                        std::array<uint32_t, 4> moved = {t.a, t.b, t.u, t.w};
                        size_t kept = 0;
                        for (uint32_t x : {t.a, t.b, t.u, t.w})
                            if (irregular(x))
                                moved[kept++] = x;
                        for (size_t i = kept; i < 4 && kept > 0; ++i)
                            moved[i] = moved[0];
                        if (kept > 0)
                            search(depth + 1, moved);
                    }
                }
                mPath.pop_back();
            }
            undo();
        }
    }

    size_t facesAt(uint32_t a, uint32_t b) const
    {
        size_t count = 0;
        for (uint32_t f : mAround[a]) {
            const Polygon& p = mFaces[f];
            const size_t k = p.size();
            for (size_t c = 0; c < k; ++c)
                count += p[c] == a && (p[wrap(c + 1, k)] == b || p[wrap(c + k - 1, k)] == b) ? 1 : 0;
        }
        return count;
    }

    // f0 runs a -> b, f1 runs b -> a; false unless both are found.
    bool facesOf(uint32_t a, uint32_t b, uint32_t& f0, uint32_t& f1) const
    {
        f0 = f1 = UINT32_MAX;
        for (uint32_t f : mAround[a]) {
            const Polygon& p = mFaces[f];
            const size_t k = p.size();
            for (size_t c = 0; c < k; ++c) {
                if (p[c] != a)
                    continue;
                if (p[wrap(c + 1, k)] == b)
                    f0 = f;
                if (p[wrap(c + k - 1, k)] == b)
                    f1 = f;
            }
        }
        return f0 != UINT32_MAX && f1 != UINT32_MAX && f0 != f1;
    }

    std::vector<Polygon>& mFaces;
    std::vector<Vec3>& mPositions;
    const std::vector<Vec3>& mNormals;
    const std::vector<uint8_t>& mFixed;
    const bool mPartPairs; // pair-parting sequences of any length
    const bool mProjected; // the moved vertices go back onto the surface after
    const bool mWideCorners; // corners as the faces stand may be wide: the averaged ones count
    const float mFlatCosine; // least cosine between the normals of a flat face's corners
    const float mWidest; // widest corner a changed face may have before the relaxing
    const float mSumSlack;
    std::vector<std::vector<uint32_t>> mAround; // vertex -> faces
    std::vector<uint8_t> mOpen;
    // The faces a plain border vertex meets the lattice regularly with; -1 elsewhere.
    std::vector<int> mBorderFaces;
    // The current sequence's steps are the first mStepCount.
    std::vector<Step> mSteps;
    size_t mStepCount = 0;
    Polygon mOutline;
    // The sequence being tried, its turns held by the searches' own lists; the best one as copies.
    std::vector<const Turn*> mPath;
    std::vector<Turn> mBest;
    int mMaxDepth = kMaxDepth, mWideDepth = kMaxDepth;
    std::vector<uint32_t> mMergedAway;
    int mCost = 0, mPairs = 0, mBestCost = 0, mBestPairs = 0;
    float mBestShape = 0.f;
    const std::function<bool()>* mStop = nullptr;
    size_t mTried = 0;
    bool mStopped = false;
    Polygon mRing;
    std::vector<std::pair<uint32_t, Vec3>> mMoved; // relaxed positions of the changed faces' vertices
    std::vector<Vec3> mNext;
    std::vector<float> mReach;
    std::vector<uint32_t> mTouched;
    // Scratch of turnsOf, which the search calls one edge at a time.
    mutable Polygon mTurnOutline, mTurnSorted;
    mutable std::vector<uint64_t> mTurnSeen;
    std::vector<std::vector<Turn>> mTurnsAt;
    std::vector<std::vector<uint64_t>> mKeysAt;
};

} // namespace

namespace {

// The cuts of splitPentagons and cutWideFaces: each face of five corners is cut into a quad and a
// triangle, and with `hexagons` each of six into two quads, at the cut whose ends gain the least
// irregularity, then the best shaped; with `free` only where that gain is none.
size_t cutFaces(std::vector<Polygon>& faces, const std::vector<Vec3>& positions, const std::vector<uint8_t>& fixed,
                bool free, bool hexagons)
{
    if (positions.size() != fixed.size())
        return 0;
    if (!cornersWithin(faces, positions.size()))
        return 0;
    // Every distinct edge once, and whether it lies on a border or joins other than two faces.
    std::vector<uint64_t> sides;
    for (const auto& face : faces)
        for (size_t c = 0; c < face.size(); ++c)
            sides.push_back(edgeKey(face[c], face[(c + 1) % face.size()]));
    std::sort(sides.begin(), sides.end());
    std::vector<uint64_t> edges;
    std::vector<int> valence(positions.size(), 0);
    std::vector<uint8_t> open(positions.size(), 0);
    for (size_t i = 0; i < sides.size();) {
        size_t j = i;
        while (j < sides.size() && sides[j] == sides[i])
            ++j;
        const uint32_t a = uint32_t(sides[i] >> 32), b = uint32_t(sides[i]);
        edges.push_back(sides[i]);
        ++valence[a];
        ++valence[b];
        if (j - i != 2)
            open[a] = open[b] = 1;
        i = j;
    }
    const auto cost = [&](uint32_t v, int k) {
        return open[v] ? 0 : k == 4 ? 0 : k == 3 || k == 5 ? 1 : k >= 6 ? 2 * k - 9 : 8;
    };
    const float quadWidest = 160.f * kDegree;
    std::vector<uint64_t> cuts; // sorted
    size_t count = 0;
    const size_t before = faces.size();
    Polygon first, second;
    // The two pieces of p cut from its corner i to the corner `span` further: the first from i to the cut's
    // far end, the second from there round to i.
    const auto cutAt = [&first, &second](const Polygon& p, size_t i, size_t span) {
        const size_t k = p.size();
        first.clear();
        second.clear();
        for (size_t r = 0; r <= span; ++r)
            first.push_back(p[(i + r) % k]);
        for (size_t r = span; r <= k; ++r)
            second.push_back(p[(i + r) % k]);
    };
    for (size_t f = 0; f < before; ++f) {
        const size_t k = faces[f].size();
        if (k != 5 && !(hexagons && k == 6))
            continue;
        const Polygon p = faces[f];
        Vec3 normal = Vec3::Zero();
        for (size_t r = 0; r < k; ++r)
            normal += positions[p[r]].cross(positions[p[(r + 1) % k]]);
        if (!(normal.squaredNorm() > 0.f))
            continue;
        // A pentagon's cut leaves a triangle ahead of it, a hexagon's a quad (its three long diagonals
        // each found once).
        const size_t span = k == 5 ? 2 : 3;
        size_t best = k;
        int bestGain = free ? 0 : std::numeric_limits<int>::max();
        float bestShape = 0.f;
        for (size_t i = 0; i < (k == 6 ? size_t(3) : k); ++i) {
            const uint32_t a = p[i], c = p[(i + span) % k];
            const uint64_t key = edgeKey(a, c);
            if ((fixed[a] && (fixed[c] || !open[a])) || (fixed[c] && !open[c]) ||
                std::binary_search(edges.begin(), edges.end(), key) || std::binary_search(cuts.begin(), cuts.end(), key))
                continue;
            const int gain = cost(a, valence[a] + 1) - cost(a, valence[a]) + cost(c, valence[c] + 1) - cost(c, valence[c]);
            if (gain > bestGain)
                continue;
            cutAt(p, i, span);
            bool good = true;
            float shape = 0.f;
            for (const Polygon* face : {&first, &second}) {
                const size_t m = face->size();
                const float ideal = m == 3 ? float(M_PI) / 3.f : 0.5f * float(M_PI);
                for (size_t r = 0; r < m && good; ++r) {
                    const Vec3 corner = positions[(*face)[r]];
                    const Vec3 u = positions[(*face)[(r + m - 1) % m]] - corner, w = positions[(*face)[(r + 1) % m]] - corner;
                    const float lengths = u.norm() * w.norm();
                    const float angle = lengths > 0.f ? std::acos(std::clamp(u.dot(w) / lengths, -1.f, 1.f)) : 0.f;
                    good = lengths > 0.f && w.cross(u).dot(normal) > 0.f &&
                           (m == 3 ? angle > kTriangleMin && angle < kTriangleMax : angle < quadWidest);
                    shape += std::abs(angle - ideal);
                }
            }
            if (!good || (best != k && gain == bestGain && !(shape < bestShape)))
                continue;
            best = i;
            bestGain = gain;
            bestShape = shape;
        }
        if (best == k) {
            // Split around a centre instead, a hexagon sends its spokes to every other corner: it starts
            // at the first of the three that gain the least from one edge more.
            if (k == 6) {
                int spokes[2] = {0, 0};
                for (size_t r = 0; r < 6; ++r)
                    spokes[r % 2] += cost(p[r], valence[p[r]] + 1) - cost(p[r], valence[p[r]]);
                if (spokes[1] < spokes[0])
                    std::rotate(faces[f].begin(), faces[f].begin() + 1, faces[f].end());
            }
            continue;
        }
        const uint32_t a = p[best], c = p[(best + span) % k];
        cutAt(p, best, span);
        // The second piece (from the cut's far end round to its near end) keeps the face's place.
        faces[f] = second;
        faces.push_back(first);
        ++valence[a];
        ++valence[c];
        const uint64_t key = edgeKey(a, c);
        cuts.insert(std::upper_bound(cuts.begin(), cuts.end(), key), key);
        ++count;
    }
    return count;
}

} // namespace

size_t splitPentagons(std::vector<std::vector<uint32_t>>& faces, const std::vector<Eigen::Vector3f>& positions,
                      const std::vector<uint8_t>& fixed)
{
    return cutFaces(faces, positions, fixed, true, false);
}

size_t cutWideFaces(std::vector<std::vector<uint32_t>>& faces, const std::vector<Eigen::Vector3f>& positions,
                    const std::vector<uint8_t>& fixed)
{
    return cutFaces(faces, positions, fixed, false, true);
}

namespace {

// The sides of faces and what the border passes ask of them: every side as (edge, face) sorted, so that
// the sides of one edge stand together; the faces at each vertex; and for each vertex on a plain border
// (two border sides, no edge of more than two faces) the right angles that fit in its angle on the surface.
struct BorderFaces
{
    std::vector<std::pair<uint64_t, uint32_t>> sides;
    std::vector<int> corners;
    std::vector<uint8_t> borderSides, odd;
    std::vector<uint64_t> borderEdges;
    std::vector<float> angle;

    BorderFaces(const std::vector<Polygon>& faces, const std::vector<Vec3>& positions)
        : corners(positions.size(), 0), borderSides(positions.size(), 0), odd(positions.size(), 0),
          angle(positions.size(), 0.f)
    {
        for (size_t f = 0; f < faces.size(); ++f) {
            for (size_t c = 0; c < faces[f].size(); ++c) {
                sides.emplace_back(edgeKey(faces[f][c], faces[f][(c + 1) % faces[f].size()]), uint32_t(f));
                ++corners[faces[f][c]];
            }
        }
        std::sort(sides.begin(), sides.end());
        for (size_t i = 0; i < sides.size();) {
            size_t j = i;
            while (j < sides.size() && sides[j].first == sides[i].first)
                ++j;
            const uint32_t a = uint32_t(sides[i].first >> 32), b = uint32_t(sides[i].first);
            if (j - i == 1) {
                borderSides[a] = uint8_t(std::min(255, borderSides[a] + 1));
                borderSides[b] = uint8_t(std::min(255, borderSides[b] + 1));
                borderEdges.push_back(sides[i].first);
            } else if (j - i != 2) {
                odd[a] = odd[b] = 1;
            }
            i = j;
        }
        for (const auto& p : faces)
            for (size_t c = 0; c < p.size(); ++c)
                if (plain(p[c]))
                    angle[p[c]] += cornerAngle(positions, p[(c + p.size() - 1) % p.size()], p[c], p[(c + 1) % p.size()]);
    }
    static float cornerAngle(const std::vector<Vec3>& positions, uint32_t previous, uint32_t corner, uint32_t next)
    {
        const Vec3 u = positions[previous] - positions[corner], w = positions[next] - positions[corner];
        const float lengths = u.norm() * w.norm();
        return lengths > 0.f ? std::acos(std::clamp(u.dot(w) / lengths, -1.f, 1.f)) : 0.f;
    }
    bool plain(uint32_t v) const { return borderSides[v] == 2 && !odd[v]; }
    bool open(uint32_t v) const { return borderSides[v] != 0 || odd[v]; }
    int asked(uint32_t v) const { return int(std::max(1L, std::lround(angle[v] / (0.5f * float(M_PI))))); }
    bool isBorderSide(uint32_t a, uint32_t b) const
    {
        return std::binary_search(borderEdges.begin(), borderEdges.end(), edgeKey(a, b));
    }
    bool isEdge(uint32_t a, uint32_t b) const
    {
        const uint64_t key = edgeKey(a, b);
        const auto it = std::lower_bound(sides.begin(), sides.end(), std::make_pair(key, 0u));
        return it != sides.end() && it->first == key;
    }
    // Whether sides[i] starts the only two sides of its edge.
    bool twoSidesAt(size_t i) const
    {
        return i + 1 < sides.size() && sides[i].first == sides[i + 1].first &&
               !(i + 2 < sides.size() && sides[i + 2].first == sides[i].first) &&
               !(i > 0 && sides[i - 1].first == sides[i].first);
    }
    // Calls visit(t, q, b, u) for each edge between a triangle t and a quad q alone, once from each end b
    // (u the other) that lies on a plain border with a face more than its angle asks.
    template <typename Visit>
    void forTriangleBesideQuad(const std::vector<Polygon>& faces, Visit visit) const
    {
        for (size_t i = 0; i + 1 < sides.size(); ++i) {
            if (!twoSidesAt(i))
                continue;
            uint32_t t = sides[i].second, q = sides[i + 1].second;
            if (faces[t].size() != 3)
                std::swap(t, q);
            if (t == q || faces[t].size() != 3 || faces[q].size() != 4)
                continue;
            const uint32_t x = uint32_t(sides[i].first >> 32), y = uint32_t(sides[i].first);
            for (const auto& [b, u] : {std::make_pair(x, y), std::make_pair(y, x)})
                if (plain(b) && corners[b] > asked(b))
                    visit(t, q, b, u);
        }
    }
};

// The border mends' options, the best shaped first, ties by their faces: the choice then does not depend on
// the order the search found them in.
template <typename Option>
void sortByShape(std::vector<Option>& options)
{
    std::sort(options.begin(), options.end(), [](const Option& l, const Option& r) {
        if (l.shape != r.shape)
            return l.shape < r.shape;
        return l.triangle != r.triangle ? l.triangle < r.triangle : l.quad < r.quad;
    });
}

// Whether the quads (corner positions in order) are convex about their common normal with every corner
// within the limits the turns keep quads to; adds their corners' distances from a right angle to `shape`.
bool quadsWithinLimits(const std::array<Vec3, 4>* first, const std::array<Vec3, 4>* last, float& shape)
{
    Vec3 normal = Vec3::Zero();
    for (const auto* q = first; q != last; ++q)
        for (size_t r = 0; r < 4; ++r)
            normal += (*q)[r].cross((*q)[(r + 1) % 4]);
    if (!(normal.squaredNorm() > 0.f))
        return false;
    for (const auto* quad = first; quad != last; ++quad) {
        const auto& q = *quad;
        for (size_t r = 0; r < 4; ++r) {
            const Vec3 e0 = q[(r + 3) % 4] - q[r], e1 = q[(r + 1) % 4] - q[r];
            const float lengths = e0.norm() * e1.norm();
            if (!(lengths > 0.f) || !(e1.cross(e0).dot(normal) > 0.f))
                return false;
            const float a = std::acos(std::clamp(e0.dot(e1) / lengths, -1.f, 1.f));
            if (!(a > kQuadMin && a < kQuadMax))
                return false;
            shape += std::abs(a - 0.5f * float(M_PI));
        }
    }
    return true;
}

bool quadsWithinLimits(std::initializer_list<std::array<Vec3, 4>> quads, float& shape)
{
    return quadsWithinLimits(quads.begin(), quads.end(), shape);
}

} // namespace

size_t splitBorderSidesAtTriangles(std::vector<std::vector<uint32_t>>& faces, std::vector<Eigen::Vector3f>& positions,
                                   std::vector<Eigen::Vector3f>& normals, std::vector<uint8_t>& fixed)
{
    if (positions.size() != normals.size() || positions.size() != fixed.size())
        return 0;
    if (!cornersWithin(faces, positions.size()))
        return 0;
    BorderFaces around(faces, positions);
    struct Option
    {
        float shape = 0.f;
        uint32_t triangle = 0, quad = 0, corner = 0; // corner: the border vertex that loses a face
        uint32_t sideFrom = 0, sideTo = 0;           // the border side split, as the quad runs it
        float along = 0.5f;                          // where, as a share of the side from sideFrom
        Polygon first, second;                       // with kNoCorner where the new vertex goes
    };
    constexpr uint32_t kNoCorner = std::numeric_limits<uint32_t>::max();
    std::vector<Option> options;
    around.forTriangleBesideQuad(faces, [&](uint32_t t, uint32_t q, uint32_t b, uint32_t u) {
        const Polygon& tri = faces[t];
        const Polygon& quad = faces[q];
        if (around.open(u) || fixed[u])
            return;
        const size_t at = size_t(std::find(quad.begin(), quad.end(), b) - quad.begin());
        const size_t tb = size_t(std::find(tri.begin(), tri.end(), b) - tri.begin());
        if (at == 4 || tb == 3)
            return;
        const uint32_t v = tri[(tb + 1) % 3] == u ? tri[(tb + 2) % 3] : tri[(tb + 1) % 3];
        if (std::find(quad.begin(), quad.end(), v) != quad.end())
            return;
        Option o;
        o.triangle = t;
        o.quad = q;
        o.corner = b;
        if (quad[(at + 3) % 4] == u && tri[(tb + 1) % 3] == u && around.isBorderSide(b, quad[(at + 1) % 4])) {
            // The quad runs b, c, w, u and the triangle b, u, v: quads b, m, u, v and m, c, w, u.
            const uint32_t c = quad[(at + 1) % 4], w = quad[(at + 2) % 4];
            o.sideFrom = b;
            o.sideTo = c;
            o.first = {b, kNoCorner, u, v};
            o.second = {kNoCorner, c, w, u};
        } else if (quad[(at + 1) % 4] == u && tri[(tb + 2) % 3] == u && around.isBorderSide(quad[(at + 3) % 4], b)) {
            // The quad runs c, b, u, w and the triangle u, b, v: quads c, m, u, w and m, b, v, u.
            const uint32_t c = quad[(at + 3) % 4], w = quad[(at + 2) % 4];
            o.sideFrom = c;
            o.sideTo = b;
            o.first = {c, kNoCorner, u, w};
            o.second = {kNoCorner, b, v, u};
        } else {
            return;
        }
        // The new vertex goes where the new edge from u meets the side square, as a lattice row would,
        // but leaves neither part of the side shorter than half the other.
        const Vec3 side = positions[o.sideTo] - positions[o.sideFrom];
        const float length2 = side.squaredNorm();
        if (!(length2 > 0.f))
            return;
        o.along = std::clamp((positions[u] - positions[o.sideFrom]).dot(side) / length2, 1.f / 3.f, 2.f / 3.f);
        const Vec3 split = positions[o.sideFrom] + o.along * side;
        const auto at3 = [&](uint32_t corner) { return corner == kNoCorner ? split : positions[corner]; };
        const auto placed = [&](const Polygon& p) {
            return std::array<Vec3, 4>{at3(p[0]), at3(p[1]), at3(p[2]), at3(p[3])};
        };
        if (quadsWithinLimits({placed(o.first), placed(o.second)}, o.shape))
            options.push_back(std::move(o));
    });
    sortByShape(options);
    std::vector<uint8_t> taken(faces.size(), 0);
    size_t count = 0;
    for (Option& o : options) {
        // An earlier split may have taken a face, or the extra face at this vertex.
        if (taken[o.triangle] || taken[o.quad] || around.corners[o.corner] <= around.asked(o.corner))
            continue;
        taken[o.triangle] = taken[o.quad] = 1;
        --around.corners[o.corner];
        const Vec3 normal = normals[o.sideFrom] + normals[o.sideTo];
        positions.push_back(positions[o.sideFrom] + o.along * (positions[o.sideTo] - positions[o.sideFrom]));
        normals.push_back(normal.squaredNorm() > 1e-30f ? Vec3(normal.normalized()) : normals[o.sideFrom]);
        fixed.push_back(fixed[o.sideFrom] && fixed[o.sideTo] ? 1 : 0);
        const uint32_t m = uint32_t(positions.size() - 1);
        for (Polygon* p : {&o.first, &o.second})
            std::replace(p->begin(), p->end(), kNoCorner, m);
        faces[o.triangle] = std::move(o.first);
        faces[o.quad] = std::move(o.second);
        ++count;
    }
    return count;
}

size_t mergeTrianglesAtBorderPoints(std::vector<std::vector<uint32_t>>& faces,
                                    const std::vector<Eigen::Vector3f>& positions, std::vector<uint32_t>& sidePoints)
{
    if (!cornersWithin(faces, positions.size()))
        return 0;
    BorderFaces around(faces, positions);
    struct Option
    {
        float shape = 0.f;
        uint32_t triangle = 0, quad = 0, corner = 0, point = 0; // corner: the vertex that loses a face
        Polygon pentagon;
    };
    std::vector<Option> options;
    around.forTriangleBesideQuad(faces, [&](uint32_t t, uint32_t q, uint32_t b, uint32_t u) {
        const Polygon& tri = faces[t];
        const Polygon& quad = faces[q];
        // u lies on a plain border between the two faces alone, which its angle asks (the two sides of
        // a straight border, as a midpoint has), and b has a face too many.
        if (!around.plain(u) || around.corners[u] != 2 || around.asked(u) != 2)
            return;
        // The quad runs s -> e along the shared edge: the pentagon is the quad's corners from e round to
        // s, then the triangle's third corner.
        size_t at = 0;
        while (at < 4 && !((quad[at] == b || quad[at] == u) && (quad[(at + 1) % 4] == b || quad[(at + 1) % 4] == u)))
            ++at;
        if (at == 4)
            return;
        const uint32_t s = quad[at], e = quad[(at + 1) % 4];
        const size_t te = size_t(std::find(tri.begin(), tri.end(), e) - tri.begin());
        if (te == 3 || tri[(te + 1) % 3] != s)
            return;
        const uint32_t third = tri[(te + 2) % 3];
        Option o;
        o.triangle = t;
        o.quad = q;
        o.corner = b;
        o.point = u;
        o.pentagon = {e, quad[(at + 2) % 4], quad[(at + 3) % 4], s, third};
        if (std::find(quad.begin(), quad.end(), third) != quad.end())
            return;
        const size_t pu = size_t(std::find(o.pentagon.begin(), o.pentagon.end(), u) - o.pentagon.begin());
        const uint32_t before = o.pentagon[(pu + 4) % 5], after = o.pentagon[(pu + 1) % 5];
        if (!around.isBorderSide(before, u) || !around.isBorderSide(u, after) || around.isEdge(before, after))
            return;
        // The quad the pentagon is, with u as the midpoint of its side from `before` to `after`, split
        // at its centre as pure quads are.
        std::array<Vec3, 4> corner;
        std::array<uint32_t, 4> cornerIds;
        for (size_t r = 0; r < 4; ++r) {
            cornerIds[r] = o.pentagon[(pu + 1 + r) % 5];
            corner[r] = positions[cornerIds[r]];
        }
        const Vec3 centre = 0.25f * (corner[0] + corner[1] + corner[2] + corner[3]);
        const auto mid = [&](size_t r) { return r == 3 ? positions[u] : Vec3(0.5f * (corner[r] + corner[r + 1])); };
        if (quadsWithinLimits({{corner[0], mid(0), centre, mid(3)},
                               {corner[1], mid(1), centre, mid(0)},
                               {corner[2], mid(2), centre, mid(1)},
                               {corner[3], mid(3), centre, mid(2)}},
                              o.shape))
            options.push_back(std::move(o));
    });
    sortByShape(options);
    std::vector<uint8_t> taken(faces.size(), 0);
    size_t count = 0;
    for (Option& o : options) {
        if (taken[o.triangle] || taken[o.quad] || around.corners[o.corner] <= around.asked(o.corner))
            continue;
        taken[o.triangle] = 2;
        taken[o.quad] = 1;
        --around.corners[o.corner];
        faces[o.quad] = std::move(o.pentagon);
        sidePoints.push_back(o.point);
        ++count;
    }
    if (count > 0)
        eraseFaces(faces, [&](size_t f) { return taken[f] == 2; });
    return count;
}

size_t slideBorderTrianglesToCorners(std::vector<std::vector<uint32_t>>& faces,
                                     const std::vector<Eigen::Vector3f>& positions, const std::vector<uint8_t>& fixed)
{
    if (positions.size() != fixed.size())
        return 0;
    if (!cornersWithin(faces, positions.size()))
        return 0;
    const BorderFaces around(faces, positions);
    // The triangles to slide: a side on the border between x, the end with a face too many, and y, the end
    // on a straight border with the triangle and one face more, the side the triangle slides to.
    struct Start
    {
        uint32_t triangle, x, y, apex;
    };
    std::vector<Start> starts;
    for (size_t t = 0; t < faces.size(); ++t) {
        const Polygon& tri = faces[t];
        for (size_t i = 0; i < 3 && tri.size() == 3; ++i) {
            uint32_t x = tri[i], y = tri[(i + 1) % 3];
            if (!around.isBorderSide(x, y))
                continue;
            if (around.corners[x] != around.asked(x) + 1)
                std::swap(x, y);
            if (around.plain(x) && around.plain(y) && around.corners[x] == around.asked(x) + 1 &&
                around.corners[y] == 2 && around.asked(y) == 2) {
                starts.push_back({uint32_t(t), x, y, tri[(i + 2) % 3]});
                break;
            }
        }
    }
    if (starts.empty())
        return 0;
    std::vector<Polygon> trial = faces;
    // The faces at each vertex. A slide moves faces from one vertex to another and back when undone, so
    // an entry counts only while its face still holds the vertex.
    std::vector<std::vector<uint32_t>> at(positions.size());
    for (size_t f = 0; f < faces.size(); ++f)
        for (uint32_t v : faces[f])
            at[v].push_back(uint32_t(f));
    const auto facesAt = [&](uint32_t v, std::vector<uint32_t>& out) {
        out.clear();
        for (uint32_t f : at[v])
            if (std::find(trial[f].begin(), trial[f].end(), v) != trial[f].end() &&
                std::find(out.begin(), out.end(), f) == out.end())
                out.push_back(f);
    };
    struct Chain
    {
        std::vector<std::pair<uint32_t, Polygon>> journal; // (face, polygon before), in the order changed
        Polygon last;                                      // the triangle at the corner
    };
    const auto undo = [&](const Chain& c) {
        for (auto it = c.journal.rbegin(); it != c.journal.rend(); ++it)
            trial[it->first] = it->second;
    };
    std::vector<Chain> chains;
    std::vector<uint8_t> used(positions.size(), 0);
    std::vector<uint32_t> ends, inner, vertices;
    for (const Start& start : starts) {
        uint32_t x = start.x, y = start.y, apex = start.apex;
        if (used[x])
            continue;
        Chain c;
        uint32_t triangle = start.triangle;
        bool atCorner = false;
        vertices.assign({x});
        for (size_t step = 0; step < around.borderEdges.size(); ++step) {
            // y's other face holds the apex beside y, its next border side and the next apex across.
            facesAt(y, ends);
            if (used[y] || used[apex] || !around.plain(y) || around.asked(y) != 2 || around.open(apex) ||
                fixed[apex] || ends.size() != 2 || (ends[0] != triangle && ends[1] != triangle))
                break;
            const uint32_t q = ends[0] == triangle ? ends[1] : ends[0];
            const Polygon& quad = trial[q];
            const size_t cy = size_t(std::find(quad.begin(), quad.end(), y) - quad.begin());
            if (quad.size() != 4 || cy == 4)
                break;
            const uint32_t before = quad[(cy + 3) % 4], after = quad[(cy + 1) % 4];
            const uint32_t next = before == apex ? after : after == apex ? before : apex;
            const uint32_t across = quad[(cy + 2) % 4];
            if (next == apex || !around.isBorderSide(y, next) || used[next] || used[across])
                break;
            // The apex merges into y: it must have the four faces of a regular inner vertex (y then
            // has the three the triangle's next end had), and its faces but the two must be quads that
            // hold neither y nor the next border vertex, which would close a fold.
            facesAt(apex, inner);
            bool free = inner.size() == 4;
            for (uint32_t f : inner)
                if (f != triangle && f != q)
                    free = free && trial[f].size() == 4 &&
                           std::find(trial[f].begin(), trial[f].end(), y) == trial[f].end() &&
                           std::find(trial[f].begin(), trial[f].end(), next) == trial[f].end();
            if (!free)
                break;
            c.journal.emplace_back(triangle, trial[triangle]);
            trial[triangle].clear();
            c.journal.emplace_back(q, quad);
            trial[q].erase(std::find(trial[q].begin(), trial[q].end(), apex));
            for (uint32_t f : inner) {
                if (f == triangle || f == q)
                    continue;
                c.journal.emplace_back(f, trial[f]);
                std::replace(trial[f].begin(), trial[f].end(), apex, y);
                at[y].push_back(f);
            }
            vertices.insert(vertices.end(), {y, apex});
            triangle = q;
            apex = across;
            y = next;
            if (around.open(apex)) {
                atCorner = true;
                break;
            }
        }
        if (!atCorner) {
            undo(c);
            continue;
        }
        // The quads the slide changed stay convex, their corners within the quad limits.
        std::vector<uint32_t> changed;
        for (const auto& entry : c.journal)
            if (trial[entry.first].size() == 4)
                changed.push_back(entry.first);
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        std::vector<std::array<Vec3, 4>> placed;
        for (uint32_t f : changed)
            placed.push_back({positions[trial[f][0]], positions[trial[f][1]], positions[trial[f][2]],
                              positions[trial[f][3]]});
        float shape = 0.f;
        if (!placed.empty() && !quadsWithinLimits(placed.data(), placed.data() + placed.size(), shape)) {
            undo(c);
            continue;
        }
        vertices.insert(vertices.end(), {y, apex});
        for (uint32_t v : vertices)
            used[v] = 1;
        c.last = trial[triangle];
        std::sort(c.last.begin(), c.last.end());
        chains.push_back(std::move(c));
    }
    if (chains.empty())
        return 0;
    // A slide only moves the pair to the corner: it is kept where the triangle there then merges over its
    // border point, which leaves neither.
    std::vector<Polygon> merged = trial;
    std::vector<uint32_t> points;
    mergeTrianglesAtBorderPoints(merged, positions, points);
    std::vector<Polygon> left;
    for (Polygon p : merged)
        if (p.size() == 3) {
            std::sort(p.begin(), p.end());
            left.push_back(std::move(p));
        }
    std::sort(left.begin(), left.end());
    size_t count = 0;
    for (const Chain& c : chains) {
        if (std::binary_search(left.begin(), left.end(), c.last))
            undo(c);
        else
            ++count;
    }
    if (count == 0)
        return 0;
    faces = std::move(trial);
    eraseFaces(faces, [&](size_t f) { return faces[f].empty(); });
    return count;
}

size_t rotateForValence(std::vector<std::vector<uint32_t>>& faces, std::vector<Eigen::Vector3f>& positions,
                        const std::vector<Eigen::Vector3f>& normals, const std::vector<uint8_t>& fixed,
                        bool moveVertices, std::vector<std::pair<uint32_t, uint32_t>>* added, bool wideCorners,
                        const std::function<bool()>& stop, const std::vector<uint8_t>& cut, bool partPairs,
                        const std::vector<uint8_t>* start, bool projected)
{
    if (faces.empty() || positions.size() != normals.size() || positions.size() != fixed.size())
        return 0;
    if (!cornersWithin(faces, positions.size()))
        return 0;
    // The search moves a copy, so that the faces come out the same whether the moves are kept or not.
    std::vector<Eigen::Vector3f> moved = positions;
    ZpValenceRotator rotator(faces, moved, normals, fixed, wideCorners, cut, partPairs, projected);
    size_t turns = rotator.run(added, kMaxDepth, kMaxDepth, stop, start);
    if (!rotator.stopped())
        turns += rotator.run(added, kGlideDepth, 0, stop, start);
    rotator.dropMerged();
    if (moveVertices)
        positions.swap(moved);
    return turns;
}

ZpQuadValenceReport mendQuadValences(std::vector<double>& vertices, std::vector<std::array<int, 4>>& quads,
                                     const BVH* bvh, const std::function<bool()>& stop)
{
    ZpQuadValenceReport report;
    const size_t n = vertices.size() / 3;
    if (quads.empty() || vertices.size() % 3 != 0)
        return report;
    for (const auto& q : quads)
        for (size_t i = 0; i < 4; ++i) {
            if (q[i] < 0 || size_t(q[i]) >= n)
                return report;
            for (size_t j = 0; j < i; ++j)
                if (q[i] == q[j])
                    return report;
        }
    std::vector<Eigen::Vector3f> positions(n);
    for (size_t v = 0; v < n; ++v)
        positions[v] = Eigen::Vector3f(float(vertices[v * 3]), float(vertices[v * 3 + 1]), float(vertices[v * 3 + 2]));
    std::vector<Eigen::Vector3f> normals(n, Eigen::Vector3f::Zero());
    std::vector<std::vector<uint32_t>> faces(quads.size());
    double length = 0.0;
    for (size_t f = 0; f < quads.size(); ++f) {
        const auto& q = quads[f];
        const Eigen::Vector3f normal =
            (positions[size_t(q[2])] - positions[size_t(q[0])]).cross(positions[size_t(q[3])] - positions[size_t(q[1])]);
        for (size_t k = 0; k < 4; ++k) {
            normals[size_t(q[k])] += normal;
            faces[f].push_back(uint32_t(q[k]));
            length += double((positions[size_t(q[(k + 1) % 4])] - positions[size_t(q[k])]).norm());
        }
    }
    for (Eigen::Vector3f& normal : normals)
        if (normal.squaredNorm() > 0.f)
            normal.normalize();
    // The scale the collapse searches the surface within and measures a bend against: the mean edge.
    const float scale = float(length / double(4 * quads.size()));
    const std::vector<uint8_t> fixed(n, 0);
    report.collapsed = collapseQuadDiagonals(faces, positions, normals, fixed, bvh, scale);
    if (!(stop && stop()))
        report.turns = rotateForValence(faces, positions, normals, fixed, false, nullptr, true, stop);
    // Turns between quads keep both faces quads and merge none, and a collapse keeps the faces round it
    // quads; anything else leaves the mesh as it was.
    for (const auto& face : faces)
        if (face.size() != 4)
            return ZpQuadValenceReport{};
    quads.resize(faces.size());
    for (size_t f = 0; f < faces.size(); ++f)
        for (size_t k = 0; k < 4; ++k)
            quads[f][k] = int(faces[f][k]);
    // Only the merged vertices moved: the others keep their positions to the last digit.
    for (size_t v = 0; v < n; ++v) {
        const Eigen::Vector3f was(float(vertices[v * 3]), float(vertices[v * 3 + 1]), float(vertices[v * 3 + 2]));
        if (positions[v] != was)
            for (size_t a = 0; a < 3; ++a)
                vertices[v * 3 + a] = double(positions[v][Eigen::Index(a)]);
    }
    return report;
}

} // namespace zp
