// Hierarchy build: each level pairs vertices greedily along the edges with the most similar normals and the
// most uneven areas (so that small vertices are absorbed first and the level sizes stay balanced), merges
// the pairs' attributes and adjacency, and colours every level for the parallel sweeps.
#include "remesh/ZpHierarchy.h"

#include "remesh/ZpFieldMath.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cmath>

namespace zp {

namespace {

// Range grain for the parallel loops below, so a level with fewer vertices than about this runs in
// one piece instead of paying for tasks.
constexpr size_t kGrain = 1024;
constexpr size_t kMaxLevels = 64;

// One undirected edge, stored once with i < j.
struct ScoredEdge
{
    float score;
    uint32_t i, j;
};

// The xor-shifts and odd multipliers can each be undone, so distinct seeds give distinct results;
// 0 maps to 0.
uint32_t hash32(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Takes the low 24 bits, which a float holds exactly, and maps them to [-1, 1): 0 gives -1,
// 0x800000 gives 0 and 0xFFFFFF gives just under 1.
float hashFloat(uint32_t seed)
{
    return (float)(hash32(seed) & 0xFFFFFF) / (float)0x800000 - 1.f;
}

// The loops of cut edges (borders, creases) of the finest level: each vertex's neighbours along its
// loop, and its corners. The loop turns at every vertex of a scan's zigzag cut but runs straight on the
// whole: a corner is where it turns between its two edges, also turns over a stretch of the loop about a
// lattice step long each way, and turns there the most. Vertices where more than two cut edges meet are
// corners as soon as their edges turn.
class CutLoops
{
public:
    // Works in three passes that need this order: link the cut edges, measure how straight the
    // loop runs at each vertex, then pick corners by comparing those measures. `reach` is the
    // stretch length used by every walk.
    CutLoops(const MatrixXu& F, const VectorXu& E2E, const MatrixXf& V, float reach)
        : mV(V), mReach(reach), mNext((size_t)V.cols(), INVALID), mPrevious((size_t)V.cols(), INVALID),
          mCuts((size_t)V.cols(), 0), mOwn((size_t)V.cols(), Eigen::Vector3f::Zero()),
          mFirst((size_t)V.cols(), Eigen::Vector3f::Zero()), mTurns((size_t)V.cols(), 0)
    {
        const size_t n = (size_t)V.cols();
        // Edge e runs from corner e % 3 of triangle e / 3 to the next corner, and INVALID in E2E
        // marks a cut edge. For example, e = 8 is triangle 2, from corner 2 back to corner 0.
        for (size_t e = 0; e < (size_t)E2E.size() && e < (size_t)F.size(); ++e) {
            if (E2E[(Eigen::Index)e] != INVALID)
                continue;
            const uint32_t f = (uint32_t)(e / 3), i = (uint32_t)(e % 3);
            const uint32_t a = F(i, f), b = F((i + 1) % 3, f);
            if (a == b || a >= n || b >= n)
                continue;
            Eigen::Vector3f d = V.col(b) - V.col(a);
            // Written as a negated comparison so that a NaN length is skipped along with a zero
            // one.
            if (!(d.squaredNorm() > 0.f))
                continue;
            d.normalize();
            // Where several cut edges leave or enter a vertex, the last one overwrites the link;
            // onLoop() keeps such vertices from being treated as part of a simple loop.
            mNext[a] = b;
            mPrevious[b] = a;
            for (uint32_t v : {a, b}) {
                // Saturates at 255, since wrapping round to 0 would make onCut() deny a heavily
                // shared vertex.
                mCuts[v] = (uint8_t)std::min(255, mCuts[v] + 1);
                mOwn[v] = d;
                // Later edges are compared with the vertex's first one. 0.82 is the cosine of
                // about 35 degrees, and the absolute value makes an edge and its reverse count as
                // the same line.
                if (mFirst[v].isZero())
                    mFirst[v] = d;
                else if (std::abs(mFirst[v].dot(d)) < 0.82f)
                    mTurns[v] = 1;
            }
        }
        // 1 means straight on. Vertices off a simple loop keep it, so they cannot beat a real turn
        // in the corner search.
        mStraightness.assign(n, 1.f);
        for (size_t v = 0; v < n; ++v) {
            if (!onLoop(v))
                continue;
            // Both vectors follow the loop's sense, so their dot product is the cosine of the turn
            // over the whole stretch: 1 for a straight run, 0 for a right angle, near 1 for a
            // zigzag that goes straight on the whole.
            const Eigen::Vector3f in = V.col((Eigen::Index)v) - V.col(walk((uint32_t)v, mPrevious));
            const Eigen::Vector3f out = V.col(walk((uint32_t)v, mNext)) - V.col((Eigen::Index)v);
            if (in.squaredNorm() > 0.f && out.squaredNorm() > 0.f)
                mStraightness[v] = in.normalized().dot(out.normalized());
        }
        mCorner.assign(n, 0);
        std::vector<uint32_t> passed;
        for (size_t v = 0; v < n; ++v) {
            if (!mTurns[v])
                continue;
            // No single way in and out means no stretch to measure, so the turn between the edges
            // decides alone.
            if (!onLoop(v)) {
                mCorner[v] = 1;
                continue;
            }
            if (!(mStraightness[v] < 0.82f))
                continue;
            // Keeps only the sharpest turn within a stretch on either side, so a rounded corner
            // yields one vertex and not a row of them. Equal values go to the lower index: if 10
            // and 11 both have 0.3, 10 stays a corner and 11 does not.
            passed.clear();
            walk((uint32_t)v, mPrevious, &passed);
            walk((uint32_t)v, mNext, &passed);
            bool sharpest = true;
            for (uint32_t w : passed)
                sharpest = sharpest && (mStraightness[w] > mStraightness[v] || (mStraightness[w] == mStraightness[v] && w > v));
            mCorner[v] = sharpest ? 1 : 0;
        }
    }

    bool onCut(size_t v) const { return mCuts[v] > 0; }
    bool corner(size_t v) const { return mCorner[v] != 0; }
    // The direction of one of the vertex's cut edges.
    const Eigen::Vector3f& ownDirection(size_t v) const { return mOwn[v]; }

    // The loop's direction at v: from as many edges back as ahead, over about a stretch each way and not
    // past a corner (the same count each way, so that a zigzag's ups and downs cancel); an edge's own at
    // a corner and where more than two cut edges meet.
    Eigen::Vector3f direction(size_t v) const
    {
        if (corner(v) || !onLoop(v))
            return mOwn[v];
        uint32_t back = (uint32_t)v, ahead = (uint32_t)v;
        float length = 0.f;
        // `length` is the mean of the two sides, and 32 steps bound the work where edges are tiny
        // compared with the reach.
        for (int k = 0; k < 32 && length < mReach; ++k) {
            const uint32_t b = mPrevious[back], a = mNext[ahead];
            // Stops at an open end and before the two sides meet or cross on a small closed loop,
            // where the chord would vanish or flip. On a loop 0-1-2-3 seen from 0, the ends reach
            // 3 and 1, then both would step to 2, so the chord stays 3 to 1.
            if (b == INVALID || a == INVALID || b == ahead || a == back || b == a)
                break;
            length += 0.5f * ((mV.col(b) - mV.col(back)).norm() + (mV.col(a) - mV.col(ahead)).norm());
            back = b;
            ahead = a;
            // Tested after the step, so a corner may be an end of the chord but is not walked
            // past.
            if (mCorner[back] || mCorner[ahead])
                break;
        }
        const Eigen::Vector3f d = mV.col(ahead) - mV.col(back);
        // Falls back to an edge's own direction when the two ends coincide or a position is not
        // finite.
        return d.squaredNorm() > 0.f && d.allFinite() ? Eigen::Vector3f(d.normalized()) : mOwn[v];
    }

private:
    // Exactly one cut edge in and one out. Two edges that both leave or both enter fail this,
    // because one of the links is then still INVALID.
    bool onLoop(size_t v) const { return mCuts[v] == 2 && mNext[v] != INVALID && mPrevious[v] != INVALID; }

    // The vertex about a stretch from v along `step` (or the loop's end); `passed` gets the vertices on
    // the way.
    uint32_t walk(uint32_t v, const std::vector<uint32_t>& step, std::vector<uint32_t>* passed = nullptr) const
    {
        // The length is checked before each step, so the walk may overshoot by up to one edge:
        // with a reach of 1 and edges of 0.4 it takes three steps and ends at 1.2.
        float length = 0.f;
        uint32_t at = v;
        for (int k = 0; k < 32 && length < mReach; ++k) {
            const uint32_t to = step[at];
            // Stopping on return to v also keeps v out of `passed`; the corner search would
            // otherwise compare v with itself, lose the tie and reject it.
            if (to == INVALID || to == v)
                break;
            length += (mV.col(to) - mV.col(at)).norm();
            at = to;
            if (passed)
                passed->push_back(at);
        }
        return at;
    }

    // Held by reference, so the matrix must outlive this object and keep its positions while it is
    // in use.
    const MatrixXf& mV;
    float mReach;
    std::vector<uint32_t> mNext, mPrevious;
    std::vector<uint8_t> mCuts;
    std::vector<Eigen::Vector3f> mOwn, mFirst;
    std::vector<uint8_t> mTurns, mCorner;
    std::vector<float> mStraightness;
};

} // namespace

MultiResolutionHierarchy::MultiResolutionHierarchy() : mLevels(1) {}

// Like the other setters, cuts the hierarchy back to its finest level, because coarser levels
// derived from the old data no longer apply. The setters may run in any order; build() checks that
// their sizes agree.
void MultiResolutionHierarchy::setAdj(AdjacencyMatrix&& adj)
{
    mLevels.resize(1);
    mLevels[0].adj = std::move(adj);
}

void MultiResolutionHierarchy::setV(MatrixXf&& V)
{
    mLevels.resize(1);
    mLevels[0].V = std::move(V);
}

void MultiResolutionHierarchy::setN(MatrixXf&& N)
{
    mLevels.resize(1);
    mLevels[0].N = std::move(N);
}

void MultiResolutionHierarchy::setA(const VectorXf& A)
{
    mLevels.resize(1);
    mLevels[0].A = A;
}

// Needs positions, normals, areas, adjacency, triangles and a positive finite scale. On an abort
// it returns false and may leave only part of the levels, so the hierarchy should then not be
// used.
bool MultiResolutionHierarchy::build(bool deterministic, const ZpProgress& progress)
{
    mLevels.resize(1);
    // Use this reference only before the coarsening loop, which appends to mLevels and can move
    // its elements.
    Level& finest = mLevels[0];
    const size_t n = (size_t)finest.V.cols();
    if (n == 0 || finest.V.rows() != 3 || finest.N.cols() != finest.V.cols() || (size_t)finest.A.size() != n ||
        finest.adj.size() != n || mF.cols() == 0 || !(mScale > 0.f) || !std::isfinite(mScale)) {
        progress.message("Error: the remeshing hierarchy has no usable input");
        return false;
    }
    if ((mF.array() >= (uint32_t)n).any()) {
        progress.message("Error: the remeshing hierarchy has an out-of-range triangle corner");
        return false;
    }
    progress("Building multiresolution hierarchy", 0.f);
    finest.toUpper.resize(0, 0);
    // A level at best halves the vertex count, so a million vertices need at least 20 levels.
    // Separate components each shrink to one vertex, after which no edges are left and coarsen()
    // ends the loop with more than one vertex remaining.
    while (mLevels.size() < kMaxLevels && mLevels.back().V.cols() > 1) {
        if (progress.aborted())
            return false;
        if (!coarsen(mLevels.size() - 1, deterministic))
            break;
        progress("Building multiresolution hierarchy", std::min(0.9f, 0.1f * (float)mLevels.size()));
    }
    // The coarsest level has no parent level. Emptying the map also drops one left on the finest
    // level by an earlier build when nothing could be merged this time.
    mLevels.back().toLower.resize(0);
    // Levels can be coloured side by side because each call reads and writes its own level only.
    tbb::parallel_for(size_t(0), mLevels.size(), [&](size_t l) { colour(l); });
    for (Level& level : mLevels) {
        const Eigen::Index size = level.V.cols();
        level.Q.setZero(3, size);
        level.O.setZero(3, size);
    }
    // Sizes the constraint arrays for every level and wipes them, so constraints have to be set
    // after the build.
    clearConstraints();
    progress("Building multiresolution hierarchy", 1.f);
    return !progress.aborted();
}

// Appends level + 1 and fills this level's toLower. Returns false with nothing appended when there
// is no edge to merge along.
bool MultiResolutionHierarchy::coarsen(size_t level, bool deterministic)
{
    (void)deterministic; // the pairing is deterministic in every case
    const Level& fine = mLevels[level];
    const size_t n = (size_t)fine.V.cols();
    const AdjacencyMatrix& adj = fine.adj;

    // Each count goes one slot up, so the running sum below turns entry i into the first slot of
    // vertex i: counts 2, 0, 3 become 0, 2, 2, 5. The parallel fill then writes separate ranges
    // without locking.
    std::vector<uint32_t> edgeOffsets(n + 1, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            uint32_t count = 0;
            // Takes each edge from its lower end and drops self links. The fill pass must apply
            // the same test, or its slots would spill into the next vertex's range.
            for (const Link* l = adj.begin(i); l != adj.end(i); ++l)
                if (l->id > i && l->id < n)
                    ++count;
            edgeOffsets[i + 1] = count;
        }
    });
    for (size_t i = 0; i < n; ++i)
        edgeOffsets[i + 1] += edgeOffsets[i];
    std::vector<ScoredEdge> edges(edgeOffsets[n]);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            uint32_t slot = edgeOffsets[i];
            const float ai = std::max(fine.A[(Eigen::Index)i], 1e-20f);
            for (const Link* l = adj.begin(i); l != adj.end(i); ++l) {
                if (l->id <= i || l->id >= n)
                    continue;
                const float aj = std::max(fine.A[l->id], 1e-20f);
                const float ratio = std::max(ai / aj, aj / ai);
                // The ratio is at least 1, so with parallel normals areas 1 and 4 score 4 while
                // equal areas score 1. With opposed normals the same areas score -4, which puts
                // uneven pairs last instead of first.
                float score = fine.N.col((Eigen::Index)i).dot(fine.N.col(l->id)) * std::min(ratio, 1e6f);
                // A NaN would break the ordering the sort relies on, so such edges go to the very
                // end.
                if (!std::isfinite(score))
                    score = -1e30f;
                edges[slot++] = ScoredEdge{score, (uint32_t)i, l->id};
            }
        }
    });
    if (edges.empty())
        return false;
    // Ties are settled by the vertex indices, so the order, and with it the pairing, does not
    // depend on how the threads split the sort.
    tbb::parallel_sort(edges.begin(), edges.end(), [](const ScoredEdge& a, const ScoredEdge& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.i != b.i)
            return a.i < b.i;
        return a.j < b.j;
    });
    // The best edge always finds both ends free, so at least one pair forms and the next level is
    // smaller. A vertex whose neighbours are all taken stays INVALID and moves up alone.
    std::vector<uint32_t> partner(n, INVALID);
    for (const ScoredEdge& e : edges) {
        if (partner[e.i] == INVALID && partner[e.j] == INVALID) {
            partner[e.i] = e.j;
            partner[e.j] = e.i;
        }
    }

    // Coarse vertices follow the order of their first fine vertex, which keeps neighbours close in memory.
    Level coarse;
    Level& fineLevel = mLevels[level];
    fineLevel.toLower.setConstant((Eigen::Index)n, INVALID);
    std::vector<uint32_t> firstChild, secondChild;
    firstChild.reserve(n / 2 + 1);
    secondChild.reserve(n / 2 + 1);
    // With pairs 0-3 and 2-4 and vertex 1 alone, the coarse vertices are {0,3}, {1} and {2,4}, and
    // toLower is 0, 1, 2, 0, 2.
    for (size_t i = 0; i < n; ++i) {
        if (fineLevel.toLower[(Eigen::Index)i] != INVALID)
            continue;
        const uint32_t c = (uint32_t)firstChild.size();
        fineLevel.toLower[(Eigen::Index)i] = c;
        firstChild.push_back((uint32_t)i);
        secondChild.push_back(partner[i]);
        if (partner[i] != INVALID)
            fineLevel.toLower[partner[i]] = c;
    }
    const size_t nc = firstChild.size();
    if (nc == n)
        return false;

    coarse.toUpper.resize(2, (Eigen::Index)nc);
    coarse.V.resize(3, (Eigen::Index)nc);
    coarse.N.resize(3, (Eigen::Index)nc);
    coarse.A.resize((Eigen::Index)nc);
    // The children's degrees added up bound the merged degree, which gives each coarse vertex its
    // own slice of `scratch` to fill in parallel.
    std::vector<uint32_t> capacity(nc + 1, 0);
    for (size_t c = 0; c < nc; ++c) {
        uint32_t degree = adj.degree(firstChild[c]);
        if (secondChild[c] != INVALID)
            degree += adj.degree(secondChild[c]);
        capacity[c + 1] = capacity[c] + degree;
    }
    std::vector<Link> scratch(capacity[nc]);
    std::vector<uint32_t> counts(nc, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nc, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t c = r.begin(); c != r.end(); ++c) {
            const uint32_t i0 = firstChild[c], i1 = secondChild[c];
            coarse.toUpper(0, (Eigen::Index)c) = i0;
            coarse.toUpper(1, (Eigen::Index)c) = i1;
            // Position and normal are weighted by area: children at x = 0 and x = 4 with areas 1
            // and 3 merge at x = 3. Areas add up, so the total is carried from level to level.
            const float a0 = fine.A[i0], a1 = i1 != INVALID ? fine.A[i1] : 0.f;
            const float total = a0 + a1;
            Eigen::Vector3f v = fine.V.col(i0), normal = fine.N.col(i0) * a0;
            if (i1 != INVALID) {
                // Two children without area would divide by zero; they meet at their midpoint
                // instead.
                if (total > 0.f)
                    v = (fine.V.col(i0) * a0 + fine.V.col(i1) * a1) / total;
                else
                    v = (fine.V.col(i0) + fine.V.col(i1)) * 0.5f;
                normal += fine.N.col(i1) * a1;
            }
            const float length = normal.norm();
            coarse.V.col((Eigen::Index)c) = v;
            // Opposed normals can cancel and zero areas leave nothing to normalise, so the first
            // child's normal stands in.
            coarse.N.col((Eigen::Index)c) =
                length > 1e-20f && std::isfinite(length) ? Eigen::Vector3f(normal / length) : Eigen::Vector3f(fine.N.col(i0));
            coarse.A[(Eigen::Index)c] = total;

            Link* out = scratch.data() + capacity[c];
            uint32_t m = 0;
            for (uint32_t child : {i0, i1}) {
                if (child == INVALID)
                    continue;
                for (const Link* l = adj.begin(child); l != adj.end(child); ++l) {
                    // Links are renamed to coarse vertices, so toLower has to be complete before
                    // this loop. A target equal to c is the link between the two children, which
                    // would become a self link.
                    const uint32_t target = fineLevel.toLower[l->id];
                    if (target != c)
                        out[m++] = Link{target, l->weight};
                }
            }
            // Sorting brings links to the same coarse vertex together so that one pass can add
            // their weights: (5,1), (2,1), (5,2) become (2,1), (5,3). Writing in place works
            // because `unique` never runs ahead of k.
            std::sort(out, out + m, [](const Link& a, const Link& b) { return a.id < b.id; });
            uint32_t unique = 0;
            for (uint32_t k = 0; k < m; ++k) {
                if (unique > 0 && out[unique - 1].id == out[k].id)
                    out[unique - 1].weight += out[k].weight;
                else
                    out[unique++] = out[k];
            }
            counts[c] = unique;
        }
    });
    coarse.adj.offsets.resize(nc + 1);
    // Merging left gaps between the slices, so the offsets are rebuilt from the real counts and
    // the links copied close together.
    uint32_t sum = 0;
    for (size_t c = 0; c < nc; ++c) {
        coarse.adj.offsets[c] = sum;
        sum += counts[c];
    }
    coarse.adj.offsets[nc] = sum;
    coarse.adj.links.resize(sum);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nc, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t c = r.begin(); c != r.end(); ++c)
            std::copy(scratch.begin() + capacity[c], scratch.begin() + capacity[c] + counts[c],
                      coarse.adj.links.begin() + coarse.adj.offsets[c]);
    });
    // May move the levels, so `fine`, `fineLevel` and `adj` must not be used after this.
    mLevels.push_back(std::move(coarse));
    return true;
}

// Gives each vertex, in index order, the lowest colour none of its already coloured neighbours
// has. It runs serially because each choice depends on the earlier ones. With symmetric links no
// two vertices of a phase are neighbours, so a sweep can update a phase in parallel.
void MultiResolutionHierarchy::colour(size_t level)
{
    Level& l = mLevels[level];
    const size_t n = (size_t)l.V.cols();
    std::vector<uint32_t> colours(n, INVALID);
    std::vector<uint32_t> stamp;
    uint32_t numColours = 0;
    for (size_t i = 0; i < n; ++i) {
        for (const Link* k = l.adj.begin(i); k != l.adj.end(i); ++k) {
            const uint32_t c = colours[k->id];
            if (c != INVALID) {
                if (c >= stamp.size())
                    stamp.resize(c + 1, INVALID);
                // Stamping with the vertex index marks the colour as taken for i only, so nothing
                // needs clearing between vertices. Neighbours coloured 0 and 2 leave 1 as the
                // first free colour.
                stamp[c] = (uint32_t)i;
            }
        }
        uint32_t c = 0;
        while (c < stamp.size() && stamp[c] == i)
            ++c;
        colours[i] = c;
        numColours = std::max(numColours, c + 1);
    }
    l.phases.assign(numColours, {});
    for (size_t i = 0; i < n; ++i)
        l.phases[colours[i]].push_back((uint32_t)i);
}

// Starts every level from a random unit tangent in Q and the vertex's own position in O.
// Constraints are left untouched.
void MultiResolutionHierarchy::resetSolution()
{
    for (size_t level = 0; level < mLevels.size(); ++level) {
        Level& l = mLevels[level];
        const size_t n = (size_t)l.V.cols();
        l.Q.resize(3, (Eigen::Index)n);
        l.O = l.V;
        tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t i = r.begin(); i != r.end(); ++i) {
                // Three consecutive seeds per vertex, so vertex 2 of level 0 uses 6, 7 and 8, with
                // a shift per level. Seeds depend on the indices alone, so the start is the same
                // for any thread count.
                const uint32_t seed = (uint32_t)(i * 3 + level * 0x9E3779B1u);
                const Eigen::Vector3f random(hashFloat(seed), hashFloat(seed + 1), hashFloat(seed + 2));
                const Eigen::Vector3f normal = l.N.col((Eigen::Index)i);
                Eigen::Vector3f q = field::projectToPlane(random, normal);
                // A random vector almost along the normal leaves too little in the plane to
                // normalise.
                q = q.squaredNorm() > 1e-8f ? Eigen::Vector3f(q.normalized()) : field::anyTangent(normal);
                l.Q.col((Eigen::Index)i) = q;
            }
        });
    }
}

// A weight of 0 means unconstrained; the directions and positions are zeroed along with it.
void MultiResolutionHierarchy::clearConstraints()
{
    for (Level& l : mLevels) {
        const Eigen::Index n = l.V.cols();
        l.CQ.setZero(3, n);
        l.CO.setZero(3, n);
        l.CQw.setZero(n);
        l.COw.setZero(n);
        l.pinned.assign((size_t)n, 0);
    }
}

// Constrains position and direction of the cut vertices on the finest level only, leaving other
// vertices as they are. propagateConstraints() must run afterwards to pin corners and reach the
// coarser levels.
void MultiResolutionHierarchy::constrainToBorders()
{
    if (mLevels.empty() || mLevels[0].V.cols() == 0)
        return;
    Level& finest = mLevels[0];
    const CutLoops loops(mF, mE2E, finest.V, mScale);
    for (Eigen::Index v = 0; v < finest.V.cols(); ++v) {
        if (!loops.onCut((size_t)v))
            continue;
        finest.CO.col(v) = finest.V.col(v);
        finest.CQ.col(v) = loops.direction((size_t)v);
        finest.CQw[v] = finest.COw[v] = 1.f;
    }
}

// Rebuilds pins and all coarser constraints from the finest level, so it can be run again after
// the constraints change. An abort returns false and leaves the remaining levels without the new
// values.
bool MultiResolutionHierarchy::propagateConstraints(int rosy, int posy, const ZpProgress& progress)
{
    (void)posy;
    if (mLevels.empty() || mLevels[0].V.cols() == 0)
        return true;
    // The finest level's passes (loops, corners, border directions) take about as long as all the coarser
    // levels together: half the share for them, the rest level by level.
    const std::string text = "Propagating constraints";
    progress(text, 0.f);
    if (progress.aborted())
        return false;
    // Corners: the position-constrained corners of the cut loops (borders, creases).
    Level& finest = mLevels[0];
    const size_t n = (size_t)finest.V.cols();
    const CutLoops loops(mF, mE2E, finest.V, mScale);
    progress(text, 0.3f);
    if (progress.aborted())
        return false;
    finest.pinned.assign(n, 0);
    // A corner is pinned only if its position is constrained, so a cut that was left free gets no
    // pins.
    for (size_t v = 0; v < n; ++v)
        finest.pinned[v] = finest.COw[(Eigen::Index)v] > 0.f && loops.corner(v) ? 1 : 0;
    std::vector<Eigen::Vector3f> tangent(n, Eigen::Vector3f::Zero());
    std::vector<uint8_t> ownBorder(n, 0);
    const size_t numEdges = (size_t)mE2E.size();
    for (size_t e = 0; e < numEdges && e < (size_t)mF.size(); ++e) {
        if (mE2E[(Eigen::Index)e] != INVALID)
            continue;
        const uint32_t f = (uint32_t)(e / 3), i = (uint32_t)(e % 3);
        const uint32_t a = mF(i, f), b = mF((i + 1) % 3, f);
        if (a == b || a >= n || b >= n)
            continue;
        Eigen::Vector3f d = finest.V.col(b) - finest.V.col(a);
        if (!(d.squaredNorm() > 0.f))
            continue;
        d.normalize();
        for (uint32_t v : {a, b}) {
            // Border edges run one way round their loop, so a vertex's two add up to the border's own
            // direction, halfway between the zigzag of a scan's cut.
            tangent[v] += d;
            // Within about 2.6 degrees of one of its cut edges, the constraint counts as the
            // border's own. One that points elsewhere is passed up unchanged.
            if (std::abs(finest.CQ.col(v).dot(d)) > 0.999f)
                ownBorder[v] = 1;
        }
    }
    progress(text, 0.5f);
    if (progress.aborted())
        return false;

    const size_t coarser = mLevels.size() - 1;
    // Levels go strictly from fine to coarse, since each reads what the previous round wrote; only
    // the vertices within a level run in parallel.
    for (size_t level = 0; level + 1 < mLevels.size(); ++level) {
        if (level > 0) {
            // With five levels, level 2 reports 0.5 + 0.5 * 2 / 4 = 0.75. A single level never
            // gets here, so `coarser` is not zero.
            progress(text, 0.5f + 0.5f * float(level) / float(coarser));
            if (progress.aborted())
                return false;
        }
        const Level& fine = mLevels[level];
        Level& coarse = mLevels[level + 1];
        const size_t nc = (size_t)coarse.V.cols();
        coarse.CQ.setZero(3, (Eigen::Index)nc);
        coarse.CO.setZero(3, (Eigen::Index)nc);
        coarse.CQw.setZero((Eigen::Index)nc);
        coarse.COw.setZero((Eigen::Index)nc);
        coarse.pinned.assign(nc, 0);
        tbb::parallel_for(tbb::blocked_range<size_t>(0, nc, kGrain), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t c = r.begin(); c != r.end(); ++c) {
                const uint32_t i0 = coarse.toUpper(0, (Eigen::Index)c), i1 = coarse.toUpper(1, (Eigen::Index)c);
                const Eigen::Vector3f nc3 = coarse.N.col((Eigen::Index)c);
                const float w0 = fine.CQw[i0], w1 = i1 != INVALID ? fine.CQw[i1] : 0.f;
                if (w0 + w1 > 0.f) {
                    // A border vertex holds its own edge's direction on the finest level, but the coarser
                    // levels are given the border's direction: two zigzag edges more than 45 degrees apart
                    // would otherwise be matched a quarter turn off and average across the border.
                    const auto direction = [&](uint32_t i) -> Eigen::Vector3f {
                        if (level == 0 && ownBorder[i]) {
                            const Eigen::Vector3f t = field::projectToPlane(tangent[i], fine.N.col(i));
                            if (t.squaredNorm() > 1e-12f)
                                return t.normalized();
                        }
                        return fine.CQ.col(i);
                    };
                    Eigen::Vector3f q;
                    // Directions that are equal under the symmetry may still point different ways,
                    // and a plain sum could cancel them, so they are matched before being
                    // weighted.
                    if (w0 > 0.f && w1 > 0.f) {
                        const auto match = field::compatOrientation(direction(i0), fine.N.col(i0), direction(i1),
                                                                    fine.N.col(i1), rosy, true);
                        q = match.first * w0 + match.second * w1;
                    } else {
                        q = w0 > 0.f ? direction(i0) : direction(i1);
                    }
                    q = field::projectToPlane(q, nc3);
                    // If the sum cancels or lies along the normal, the coarse vertex stays free
                    // with weight 0.
                    if (q.squaredNorm() > 1e-12f) {
                        coarse.CQ.col((Eigen::Index)c) = q.normalized();
                        coarse.CQw[(Eigen::Index)c] = std::min(1.f, w0 + w1);
                    }
                }
                const bool p0 = fine.pinned[i0] != 0, p1 = i1 != INVALID && fine.pinned[i1] != 0;
                const float u0 = fine.COw[i0], u1 = i1 != INVALID ? fine.COw[i1] : 0.f;
                // A pinned child hands on its exact position. Averaging a corner at x = 0 with a
                // border neighbour at x = 1 would move it to 0.5 and round the corner off more at
                // each level. If both are pinned, the first child wins.
                if (p0 || p1) {
                    coarse.pinned[c] = 1;
                    coarse.CO.col((Eigen::Index)c) = p0 ? fine.CO.col(i0) : fine.CO.col(i1);
                    coarse.COw[(Eigen::Index)c] = std::max(u0, u1);
                } else if (u0 + u1 > 0.f) {
                    // Dividing by the summed weights keeps an unconstrained child, whose weight is
                    // 0, from pulling the position towards the origin.
                    coarse.CO.col((Eigen::Index)c) =
                        (fine.CO.col(i0) * u0 + (i1 != INVALID ? Eigen::Vector3f(fine.CO.col(i1) * u1)
                                                               : Eigen::Vector3f::Zero())) /
                        (u0 + u1);
                    coarse.COw[(Eigen::Index)c] = std::min(1.f, u0 + u1);
                }
            }
        });
    }
    progress(text, 1.f);
    return true;
}

} // namespace zp
