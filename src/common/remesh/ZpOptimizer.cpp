// Field optimisation: per vertex, the neighbours' values are matched to the vertex's own symmetry class and
// averaged one after the other; constraints then pull the result, and positions are kept as the lattice
// point nearest to the vertex. Vertices of one colour are independent, so each colour runs in parallel and
// the result does not depend on the thread count.
#include "remesh/ZpOptimizer.h"

#include "remesh/ZpFieldMath.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace zp {

using field::Vec3;

namespace {
constexpr size_t kGrain = 1024;
// A sweep over a level of this many vertices or more polls for an abort between its colours: the finest
// level of a large scan takes a good part of a second per sweep with few threads.
constexpr size_t kPollLevelSize = size_t(1) << 18;
// The position phase's second schedule solves for a lattice of twice the step on the coarse levels, but
// never on the five finest levels, which fill in the rows the doubled lattice leaves out. A measured count:
// with fewer, the quads come out less square (a noisy ball's mean corner error rose by over a quarter)...
constexpr size_t kPlainStepLevels = 5;
// ... nor on a level whose links are shorter than half a step on average: its vertices sample the lattice
// at least twice per row, so it holds the lattice's own rows and gains nothing from fewer...
constexpr double kDoubleStepMinSpacing = 0.5;
// ... nor at vertices where the normal turns by more than this (radians) over two steps: there a lattice
// of twice the step would not fit round the part, and a thin tip would be cut. The doubled lattice is held
// to the bound the lattice's own step is (latticeMaxTurn): a neighbour two steps away, carried into the
// tangent plane, may fall short by a quarter of the half step within which rounding to the nearest doubled
// lattice point is unambiguous, 2 (1 - cos t) = 1/4 of a step, so cos t = 7/8 (0.505 rad).
const float kDoubleStepMaxTurn = float(std::acos(7.0 / 8.0));
} // namespace

float doubledLatticeMaxTurn()
{
    return kDoubleStepMaxTurn;
}

float latticeMaxTurn()
{
    // A twelfth of a turn: there a neighbour one step away, carried into a vertex's tangent plane, falls
    // short by 1 - cos 30 deg = 13 % of a step, a quarter of the half step within which the rounding to the
    // nearest lattice point is unambiguous. Round a part fewer than twelve steps across, the turn is faster.
    return float(M_PI / 6.0);
}

Optimizer::Optimizer(MultiResolutionHierarchy& mRes, bool interactive) : mRes(mRes), mInteractive(interactive)
{
    mThread = std::thread(&Optimizer::run, this);
}

Optimizer::~Optimizer()
{
    shutdown();
}

void Optimizer::setIterations(int orientation, int position)
{
    mOrientationIterations = std::max(1, orientation);
    mPositionIterations = std::max(1, position);
}

void Optimizer::optimizeOrientations(int level)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mOrientationLevel = level;
    if (mInteractive)
        mCondition.notify_all();
}

void Optimizer::optimizePositions(int level)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPositionLevel = level;
    if (mInteractive)
        mCondition.notify_all();
}

void Optimizer::notify()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mWoken = true;
    mCondition.notify_all();
}

void Optimizer::wait()
{
    std::unique_lock<std::mutex> lock(mMutex);
    // A caller that forgot to wake the worker would otherwise wait for ever.
    if (mOrientationLevel != -2 || mPositionLevel != -2) {
        mWoken = true;
        mCondition.notify_all();
    }
    mCondition.wait(lock, [&] {
        return !mRunning || (!mBusy && mOrientationLevel == -2 && mPositionLevel == -2);
    });
}

bool Optimizer::waitFor(int milliseconds)
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (mOrientationLevel != -2 || mPositionLevel != -2) {
        mWoken = true;
        mCondition.notify_all();
    }
    return mCondition.wait_for(lock, std::chrono::milliseconds(std::max(0, milliseconds)), [&] {
        return !mRunning || (!mBusy && mOrientationLevel == -2 && mPositionLevel == -2);
    });
}

void Optimizer::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRunning = false;
        mCondition.notify_all();
    }
    if (mThread.joinable())
        mThread.join();
}

void Optimizer::run()
{
    std::unique_lock<std::mutex> lock(mMutex);
    while (true) {
        mCondition.wait(lock, [&] {
            return !mRunning || ((mWoken || mInteractive) && (mOrientationLevel != -2 || mPositionLevel != -2));
        });
        if (!mRunning)
            break;
        const int orientationLevel = mOrientationLevel, positionLevel = mPositionLevel;
        mOrientationLevel = mPositionLevel = -2;
        mWoken = false;
        mBusy = true;
        lock.unlock();
        const auto phases = [&] {
            if (orientationLevel != -2)
                runOrientations(orientationLevel);
            if (positionLevel != -2)
                runPositions(positionLevel);
        };
        if (mExecutor)
            mExecutor(phases);
        else
            phases();
        lock.lock();
        mBusy = false;
        mCondition.notify_all();
    }
    mBusy = false;
    mCondition.notify_all();
}

void Optimizer::runOrientations(int level)
{
    const size_t levels = mRes.levels();
    if (levels == 0 || mRes.size() == 0)
        return;
    if (level >= 0) {
        mShareText = nullptr;
        if ((size_t)level < levels)
            for (int it = 0; it < mOrientationIterations; ++it)
                if (!sweepOrientations((size_t)level)) {
                    mAborted = true;
                    return;
                }
        return;
    }
    // Two schedules from the same start: the set sweep count on every level, and a light one with a
    // single sweep on the levels coarser than the lattice, where the field sees the surface only through
    // crude averaged normals. Fitting those harder can pull the field away from the finest level's best,
    // which the finer levels cannot undo, or it can settle singularities the finer levels alone would
    // leave as extra pairs: which one holds depends on the shape. The smoother finest field is kept (its
    // lattice needs fewer dislocations, measured on scans).
    std::vector<int> full(levels, mOrientationIterations), light(levels, mOrientationIterations);
    bool differ = false;
    for (size_t l = 1; l < levels && mOrientationIterations > 1; ++l)
        if (coarserThanLattice(mRes, l)) {
            light[l] = 1;
            differ = true;
        }
    std::vector<int> both = full;
    if (differ)
        for (size_t l = 0; l < levels; ++l)
            both[l] += light[l];
    startShare("Optimizing orientation field", both);
    std::vector<MatrixXf> start;
    if (differ)
        for (size_t l = 0; l < levels; ++l)
            start.push_back(mRes.Q(l));
    if (!runOrientationSchedule(full))
        return;
    if (differ) {
        const double fullEnergy = orientationEnergy();
        MatrixXf fullQ = mRes.Q(0);
        for (size_t l = 0; l < levels; ++l)
            mRes.Q(l) = std::move(start[l]);
        if (!runOrientationSchedule(light))
            return;
        if (fullEnergy <= orientationEnergy())
            mRes.Q(0) = std::move(fullQ);
    }
    // The position phase starts on the coarse levels: they get the finest field's directions, so that
    // their lattices line up with the one the finest level will round to, not with the coarse solve's.
    for (size_t l = 0; l + 1 < levels; ++l)
        restrictOrientations(l + 1);
}

bool Optimizer::runOrientationSchedule(const std::vector<int>& iterations)
{
    for (size_t l = mRes.levels(); l-- > 0;) {
        for (int it = 0; it < iterations[l]; ++it) {
            // A fine level's sweep can take long: the abort is polled between sweeps too.
            if ((it > 0 && mProgress.aborted()) || !sweepOrientations(l)) {
                mAborted = true;
                return false;
            }
        }
        reportShare();
        const bool abort = mProgress.aborted();
        if (abort || !mRunning) {
            mAborted = abort;
            return false;
        }
        if (l > 0)
            prolongOrientations(l);
    }
    return true;
}

double Optimizer::orientationEnergy() const
{
    // Summed in fixed blocks, so that the total does not depend on the thread count.
    const MatrixXf& Q = mRes.Q(0);
    const MatrixXf& N = mRes.N(0);
    const AdjacencyMatrix& adj = mRes.adj(0);
    const size_t n = (size_t)Q.cols();
    const size_t blocks = (n + kGrain - 1) / kGrain;
    std::vector<double> partial(blocks, 0.0);
    const int rosy = mRoSy;
    const bool extrinsic = mExtrinsic;
    tbb::parallel_for(size_t(0), blocks, [&](size_t b) {
        double sum = 0.0;
        for (size_t i = b * kGrain; i < std::min(n, (b + 1) * kGrain); ++i)
            for (const Link* l = adj.begin(i); l != adj.end(i); ++l) {
                const auto match = field::compatOrientation(Q.col((Eigen::Index)i), N.col((Eigen::Index)i), Q.col(l->id),
                                                            N.col(l->id), rosy, extrinsic);
                sum += (double)l->weight * (1.0 - (double)match.first.dot(match.second));
            }
        partial[b] = sum;
    });
    double total = 0.0;
    for (double p : partial)
        total += p;
    return total;
}

void Optimizer::runPositions(int level)
{
    const size_t levels = mRes.levels();
    if (levels == 0 || mRes.size() == 0 || !(mRes.scale() > 0.f))
        return;
    if (level >= 0) {
        mShareText = nullptr;
        if ((size_t)level < levels)
            for (int it = 0; it < mPositionIterations; ++it)
                if (!sweepPositions((size_t)level, mRes.scale())) {
                    mAborted = true;
                    return;
                }
        return;
    }
    // Where the orientation field turns across a band of the surface (where a horn meets a ball, across a
    // cap), the lattice must end rows there, and a solve at the lattice's own step often ends them in
    // walls of dislocations of one sign, each an irregular vertex or two in the result. A lattice of twice
    // the step ends half as many rows; placed first on the coarse levels, its rows end further apart,
    // and the finer levels fill in the rows between at the lattice's own step. Thin parts keep the
    // lattice's own step (a lattice of twice the step does not fit round them). Where the thin parts are
    // mostly bands between separate stretches of the doubled lattice (rims of plates and ears, the edges
    // of flattened handles), the two steps clash along them and leave more dislocations than they remove:
    // there the whole solve keeps the lattice's own step.
    const size_t doubledFrom = doubledStepFrom(mRes);
    // The levels coarser than the lattice sweep twice as often: their few sweeps leave the lattice short of
    // settled, and the rows they end too early come down to the result as irregular vertices; the finer
    // levels only refine what they placed. The extra sweeps hold the vertices of thin tubes and tips, where
    // the surface turns too fast for the lattice's step: there the better settled lattice would come to
    // rest tilted on the cap and cut the tip. The rim of a plate thinner than the step is not held: no
    // row runs round it, and held, its vertices leave the plate's last rows short of the rim, which the
    // result then cuts off (a small animal's ears lost a step and more of their rims).
    std::vector<int> iterations(levels, mPositionIterations);
    for (size_t l = 0; l < levels; ++l)
        if (coarserThanLattice(mRes, l))
            iterations[l] = 2 * mPositionIterations;
    startShare("Optimizing position field", iterations);
    runPositionSchedule(doubledFrom, iterations);
}

bool Optimizer::runPositionSchedule(size_t doubledFrom, const std::vector<int>& iterations)
{
    const float scale = mRes.scale();
    for (size_t l = mRes.levels(); l-- > 0;) {
        const float step = l >= doubledFrom ? 2.f * scale : scale;
        if (l >= doubledFrom)
            setDoubledSteps(l);
        for (int it = 0; it < iterations[l]; ++it) {
            if (it == mPositionIterations)
                holdTurningVertices(l);
            if ((it > 0 && mProgress.aborted()) || !sweepPositions(l, step)) {
                mSteps.clear();
                mHeld.clear();
                mAborted = true;
                return false;
            }
        }
        mHeld.clear();
        reportShare();
        const bool abort = mProgress.aborted();
        if (abort || !mRunning) {
            mSteps.clear();
            mAborted = abort;
            return false;
        }
        if (l > 0)
            prolongPositions(l, step);
        mSteps.clear();
    }
    return true;
}

namespace {

// The mean length of the level's links in lattice steps; 0 for a level without links.
double meanLinkSteps(const MultiResolutionHierarchy& mRes, size_t level)
{
    const MatrixXf& V = mRes.V(level);
    const AdjacencyMatrix& adj = mRes.adj(level);
    double length = 0.0;
    size_t links = 0;
    for (size_t i = 0; i < mRes.size(level); ++i)
        for (const Link* l = adj.begin(i); l != adj.end(i); ++l) {
            length += (double)(V.col((Eigen::Index)i) - V.col(l->id)).norm();
            ++links;
        }
    return links > 0 && mRes.scale() > 0.f ? length / (double)links / (double)mRes.scale() : 0.0;
}

// The fastest turn of the normal at vertex i towards a neighbour, in radians per unit length.
float fastestTurn(const MatrixXf& V, const MatrixXf& N, const AdjacencyMatrix& adj, size_t i)
{
    float turn = 0.f;
    for (const Link* k = adj.begin(i); k != adj.end(i); ++k) {
        const float length = (V.col((Eigen::Index)i) - V.col(k->id)).norm();
        const float cosine = std::max(-1.f, std::min(1.f, N.col((Eigen::Index)i).dot(N.col(k->id))));
        if (length > 0.f)
            turn = std::max(turn, std::acos(cosine) / length);
    }
    return turn;
}

} // namespace

std::vector<uint8_t> turnsTooFastFor(const MultiResolutionHierarchy& mRes, size_t level, float step, float maxTurn)
{
    const MatrixXf& V = mRes.V(level);
    const MatrixXf& N = mRes.N(level);
    const AdjacencyMatrix& adj = mRes.adj(level);
    const size_t n = mRes.size(level);
    std::vector<uint8_t> fast(n, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i)
            fast[i] = fastestTurn(V, N, adj, i) * step > maxTurn ? 1 : 0;
    });
    return fast;
}

std::vector<uint8_t> tipsTooTightFor(const MultiResolutionHierarchy& mRes, size_t level, float step, float maxTurn)
{
    const MatrixXf& V = mRes.V(level);
    const MatrixXf& N = mRes.N(level);
    const AdjacencyMatrix& adj = mRes.adj(level);
    const size_t n = mRes.size(level);
    std::vector<uint8_t> tight(n, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const Vec3 p = V.col((Eigen::Index)i), normal = N.col((Eigen::Index)i);
            // The fastest turn and the way to it, in the tangent plane.
            float fastest = 0.f;
            Vec3 axis = Vec3::Zero();
            for (const Link* k = adj.begin(i); k != adj.end(i); ++k) {
                const Vec3 d = Vec3(V.col(k->id)) - p;
                const float length = d.norm();
                const float cosine = std::max(-1.f, std::min(1.f, normal.dot(N.col(k->id))));
                const Vec3 tangent = field::projectToPlane(d, normal);
                if (length > 0.f && tangent.squaredNorm() > 0.f && std::acos(cosine) / length > fastest) {
                    fastest = std::acos(cosine) / length;
                    axis = tangent.normalized();
                }
            }
            if (!(fastest * step > maxTurn))
                continue;
            // A part round which the normal turns by up to a right angle over a step is a tube or a
            // tip at least about a step across: a lattice row runs round it.
            if (!(fastest * step > float(M_PI / 2.0))) {
                tight[i] = 1;
                continue;
            }
            // Narrower, it is a tip only where the surface also bends fast and away from its normal (a
            // convex turn) towards the neighbour nearest to square with that way; otherwise it is the
            // rim of a plate, or the hollow where a thin part meets the body.
            float across = 0.f, best = 2.f;
            for (const Link* k = adj.begin(i); k != adj.end(i); ++k) {
                const Vec3 d = Vec3(V.col(k->id)) - p;
                const float length = d.norm();
                const Vec3 tangent = field::projectToPlane(d, normal);
                if (!(length > 0.f) || !(tangent.squaredNorm() > 0.f))
                    continue;
                const float skew = std::fabs(axis.dot(tangent.normalized()));
                if (skew < best) {
                    best = skew;
                    const float cosine = std::max(-1.f, std::min(1.f, normal.dot(N.col(k->id))));
                    const bool convex = (Vec3(N.col(k->id)) - normal).dot(d) > 0.f;
                    across = convex ? std::acos(cosine) / length : 0.f;
                }
            }
            tight[i] = across * step > maxTurn ? 1 : 0;
        }
    });
    return tight;
}

bool coarserThanLattice(const MultiResolutionHierarchy& mRes, size_t level)
{
    return meanLinkSteps(mRes, level) > 1.0;
}

bool thinPartsMostlyBands(const MultiResolutionHierarchy& mRes, size_t level, const std::vector<uint8_t>& thin)
{
    const size_t n = mRes.size(level);
    const VectorXf& area = mRes.A(level);
    if (thin.size() != n || (size_t)area.size() != n)
        return false;
    const AdjacencyMatrix& adj = mRes.adj(level);
    const VectorXf& held = mRes.COw(level);
    const bool hasHeld = (size_t)held.size() == n;
    // Islands: the connected stretches of vertices the doubled lattice covers, each solved with its own
    // doubled lattice. One smaller than a cell of that lattice may hold none of its points, so it has no
    // lattice of its own to agree with and counts with the thin part round it (a stray vertex amid a horn).
    std::vector<uint32_t> island(n, INVALID);
    std::vector<uint32_t> stack;
    std::vector<uint8_t> alone(n, 0); // thin, or on an island too small for a lattice of its own
    const double cell = 4.0 * (double)mRes.scale() * (double)mRes.scale();
    uint32_t islands = 0;
    std::vector<uint32_t> members;
    for (size_t s = 0; s < n; ++s) {
        if (thin[s] || island[s] != INVALID)
            continue;
        members.clear();
        double covered = 0.0;
        island[s] = islands;
        stack.assign(1, (uint32_t)s);
        while (!stack.empty()) {
            const uint32_t v = stack.back();
            stack.pop_back();
            members.push_back(v);
            covered += (double)area[(Eigen::Index)v];
            for (const Link* k = adj.begin(v); k != adj.end(v); ++k)
                if (!thin[k->id] && island[k->id] == INVALID) {
                    island[k->id] = islands;
                    stack.push_back(k->id);
                }
        }
        if (covered < cell)
            for (const uint32_t v : members)
                alone[v] = 1;
        ++islands;
    }
    for (size_t v = 0; v < n; ++v)
        alone[v] = alone[v] || thin[v];
    // A thin part is a band where its single-step lattice must agree with two others: two islands, or an
    // island and a border or crease the lattice is held to. A cap (a horn, a tip) meets one island only and
    // simply follows it. The doubled lattice is kept out where most thin vertices are in bands: a majority,
    // as each thin vertex is on one side or the other. Neither the thin share nor the dislocations each
    // field leaves tell the two apart: a horned ball with 27 % of its surface thin gains from the doubled
    // lattice (a quarter fewer irregular vertices), a bust whose ears make 30 % loses as much; and on a
    // quad-dominant bust the doubled field has more dislocations yet no more irregular vertices.
    std::vector<uint8_t> seen(n, 0);
    size_t inBands = 0, inCaps = 0;
    for (size_t s = 0; s < n; ++s) {
        if (!alone[s] || seen[s])
            continue;
        uint32_t first = INVALID;
        bool second = false, touchesHeld = false;
        size_t count = 0;
        seen[s] = 1;
        stack.assign(1, (uint32_t)s);
        while (!stack.empty()) {
            const uint32_t v = stack.back();
            stack.pop_back();
            count += thin[v] ? 1 : 0;
            touchesHeld = touchesHeld || (hasHeld && held[(Eigen::Index)v] > 0.f);
            for (const Link* k = adj.begin(v); k != adj.end(v); ++k) {
                if (alone[k->id]) {
                    if (!seen[k->id]) {
                        seen[k->id] = 1;
                        stack.push_back(k->id);
                    }
                } else if (first == INVALID) {
                    first = island[k->id];
                } else if (island[k->id] != first) {
                    second = true;
                }
            }
        }
        const int meets = (first != INVALID ? 1 : 0) + (second ? 1 : 0) + (touchesHeld ? 1 : 0);
        (meets >= 2 ? inBands : inCaps) += count;
    }
    return inBands > inCaps;
}

size_t doubledStepFrom(const MultiResolutionHierarchy& mRes)
{
    const size_t levels = mRes.levels();
    if (!(mRes.scale() > 0.f))
        return levels;
    size_t from = kPlainStepLevels;
    while (from < levels && meanLinkSteps(mRes, from) < kDoubleStepMinSpacing)
        ++from;
    if (from >= levels)
        return levels;
    const std::vector<uint8_t> thin = turnsTooFastFor(mRes, from, 2.f * mRes.scale(), kDoubleStepMaxTurn);
    return thinPartsMostlyBands(mRes, from, thin) ? levels : from;
}

void Optimizer::holdTurningVertices(size_t level)
{
    mHeld = tipsTooTightFor(mRes, level, mRes.scale(), latticeMaxTurn());
}

void Optimizer::setDoubledSteps(size_t level)
{
    const float scale = mRes.scale();
    const std::vector<uint8_t> thin = turnsTooFastFor(mRes, level, 2.f * scale, kDoubleStepMaxTurn);
    mSteps.resize(thin.size());
    for (size_t i = 0; i < thin.size(); ++i)
        mSteps[i] = thin[i] ? scale : 2.f * scale;
}

void Optimizer::startShare(const char* text, const std::vector<int>& iterations)
{
    // The levels shrink about fourfold each: the finest takes most of a phase's time, so the share counts
    // vertex updates, not levels, and moves after each colour of a sweep.
    mShareText = text;
    mShareDone = 0;
    mShareTotal = 0;
    for (size_t l = 0; l < mRes.levels() && l < iterations.size(); ++l)
        mShareTotal += mRes.size(l) * (size_t)std::max(1, iterations[l]);
}

void Optimizer::addToShare(size_t updates)
{
    if (!mShareText)
        return;
    mShareDone += updates;
    reportShare();
}

void Optimizer::reportShare()
{
    if (mShareText && mShareTotal > 0)
        mProgress(mShareText, std::min(1.f, (float)((double)mShareDone / (double)mShareTotal)));
}

bool Optimizer::sweepOrientations(size_t level)
{
    const MatrixXf& V = mRes.V(level);
    (void)V;
    const MatrixXf& N = mRes.N(level);
    MatrixXf& Q = mRes.Q(level);
    const MatrixXf& CQ = mRes.CQ(level);
    const VectorXf& CQw = mRes.CQw(level);
    const AdjacencyMatrix& adj = mRes.adj(level);
    const int rosy = mRoSy;
    const bool extrinsic = mExtrinsic;
    const bool poll = (size_t)Q.cols() >= kPollLevelSize;
    for (const auto& phase : mRes.phases(level)) {
        if (poll && mProgress.aborted())
            return false;
        tbb::parallel_for(tbb::blocked_range<size_t>(0, phase.size(), kGrain), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t k = r.begin(); k != r.end(); ++k) {
                const uint32_t i = phase[k];
                const Vec3 n = N.col(i);
                Vec3 q = Q.col(i);
                float weightSum = 0.f;
                for (const Link* l = adj.begin(i); l != adj.end(i); ++l) {
                    const auto match = field::compatOrientation(q, n, Q.col(l->id), N.col(l->id), rosy, extrinsic);
                    Vec3 sum = match.first * weightSum + match.second * l->weight;
                    weightSum += l->weight;
                    sum = field::projectToPlane(sum, n);
                    const float length = sum.norm();
                    if (length > 1e-20f && std::isfinite(length))
                        q = sum / length;
                }
                const float w = CQw[i];
                if (w > 0.f) {
                    const auto match = field::compatOrientation(q, n, CQ.col(i), n, rosy, false);
                    Vec3 sum = field::projectToPlane(q * (1.f - w) + match.second * w, n);
                    const float length = sum.norm();
                    if (length > 1e-20f && std::isfinite(length))
                        q = sum / length;
                }
                Q.col(i) = q;
            }
        });
        addToShare(phase.size());
    }
    return true;
}

bool Optimizer::sweepPositions(size_t level, float step)
{
    const MatrixXf& V = mRes.V(level);
    const MatrixXf& N = mRes.N(level);
    const MatrixXf& Q = mRes.Q(level);
    MatrixXf& O = mRes.O(level);
    const MatrixXf& CQ = mRes.CQ(level);
    const VectorXf& CQw = mRes.CQw(level);
    const MatrixXf& CO = mRes.CO(level);
    const VectorXf& COw = mRes.COw(level);
    const std::vector<uint8_t>& pinned = mRes.pinned(level);
    const AdjacencyMatrix& adj = mRes.adj(level);
    const int posy = mPoSy;
    const float* steps = mSteps.size() == (size_t)O.cols() ? mSteps.data() : nullptr;
    const uint8_t* held = mHeld.size() == (size_t)O.cols() ? mHeld.data() : nullptr;
    const bool poll = (size_t)O.cols() >= kPollLevelSize;
    for (const auto& phase : mRes.phases(level)) {
        if (poll && mProgress.aborted())
            return false;
        tbb::parallel_for(tbb::blocked_range<size_t>(0, phase.size(), kGrain), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t k = r.begin(); k != r.end(); ++k) {
                const uint32_t i = phase[k];
                if (held && held[i])
                    continue;
                const Vec3 v = V.col(i), n = N.col(i);
                const field::Lattice lattice(Q.col(i), n, posy, steps ? steps[i] : step);
                Vec3 o = O.col(i);
                float weightSum = 0.f;
                for (const Link* l = adj.begin(i); l != adj.end(i); ++l) {
                    const uint32_t j = l->id;
                    const field::Lattice other(Q.col(j), N.col(j), posy, steps ? steps[j] : step);
                    const auto match = field::compatPosition(v, n, lattice, o, V.col(j), N.col(j), other, O.col(j));
                    o = (match.first * weightSum + match.second * l->weight) / (weightSum + l->weight);
                    weightSum += l->weight;
                    o -= n * n.dot(o - v);
                }
                float w = COw[i];
                // Coarse vertices held on their stretches of a border or crease line let the lattice's phase
                // creep along the line (an open tube's rim took 70 lattice points where 56 fit round it), and
                // the extra columns stop a ring or two inside, each at a pair of irregular vertices. Lines
                // hold on the finest level, where every vertex lies on its own; the coarse levels place the
                // lattice from the surface around them. A lone constrained vertex and the corners still hold
                // on every level.
                if (w > 0.f && level > 0 && !pinned[i])
                    for (const Link* l = adj.begin(i); l != adj.end(i); ++l)
                        if (COw[l->id] > 0.f && !pinned[l->id]) {
                            w = 0.f;
                            break;
                        }
                if (w > 0.f) {
                    const Vec3 c = CO.col(i);
                    Vec3 target = c;
                    if (!pinned[i]) {
                        Vec3 d = CQw[i] > 0.f ? Vec3(CQ.col(i)) : Vec3(Q.col(i));
                        d = field::projectToPlane(d, n);
                        if (d.squaredNorm() > 1e-12f) {
                            d.normalize();
                            target = c + d * d.dot(o - c);
                        }
                    }
                    o = o * (1.f - w) + target * w;
                }
                o = lattice.round(o, v);
                O.col(i) = o.allFinite() ? o : v;
            }
        });
        addToShare(phase.size());
    }
    return true;
}

void Optimizer::prolongOrientations(size_t level)
{
    const size_t fineLevel = level - 1;
    const MatrixXf& coarseQ = mRes.Q(level);
    const MatrixXf& N = mRes.N(fineLevel);
    MatrixXf& Q = mRes.Q(fineLevel);
    const VectorXu& toLower = mRes.toLower(fineLevel);
    const size_t n = (size_t)Q.cols();
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const Vec3 normal = N.col((Eigen::Index)i);
            Vec3 q = field::projectToPlane(coarseQ.col(toLower[(Eigen::Index)i]), normal);
            Q.col((Eigen::Index)i) = q.squaredNorm() > 1e-16f ? Vec3(q.normalized()) : field::anyTangent(normal);
        }
    });
}

void Optimizer::restrictOrientations(size_t level)
{
    const size_t fineLevel = level - 1;
    const MatrixXf& fineQ = mRes.Q(fineLevel);
    const MatrixXf& fineN = mRes.N(fineLevel);
    const VectorXf& fineA = mRes.A(fineLevel);
    const MatrixXf& N = mRes.N(level);
    MatrixXf& Q = mRes.Q(level);
    const MatrixXu& toUpper = mRes.toUpper(fineLevel);
    const size_t n = (size_t)Q.cols();
    const int rosy = mRoSy;
    const bool extrinsic = mExtrinsic;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t c = r.begin(); c != r.end(); ++c) {
            const uint32_t i0 = toUpper(0, (Eigen::Index)c), i1 = toUpper(1, (Eigen::Index)c);
            const Vec3 normal = N.col((Eigen::Index)c);
            Vec3 q = fineQ.col(i0);
            if (i1 != INVALID) {
                const auto match = field::compatOrientation(fineQ.col(i0), fineN.col(i0), fineQ.col(i1), fineN.col(i1),
                                                            rosy, extrinsic);
                q = match.first * fineA[i0] + match.second * fineA[i1];
            }
            q = field::projectToPlane(q, normal);
            if (q.squaredNorm() > 1e-16f)
                Q.col((Eigen::Index)c) = q.normalized();
        }
    });
}

void Optimizer::prolongPositions(size_t level, float step)
{
    const size_t fineLevel = level - 1;
    const MatrixXf& coarseO = mRes.O(level);
    const MatrixXf& V = mRes.V(fineLevel);
    const MatrixXf& N = mRes.N(fineLevel);
    const MatrixXf& Q = mRes.Q(fineLevel);
    MatrixXf& O = mRes.O(fineLevel);
    const VectorXu& toLower = mRes.toLower(fineLevel);
    const size_t n = (size_t)O.cols();
    // Each vertex is placed on its coarse vertex's lattice: a thin part's vertex at the single step, or the
    // rows of twice the step would leave only an even count round it for the finer levels to fill in.
    const float* steps = mSteps.size() == (size_t)coarseO.cols() ? mSteps.data() : nullptr;
    const int posy = mPoSy;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const Vec3 v = V.col((Eigen::Index)i), normal = N.col((Eigen::Index)i);
            const uint32_t coarse = toLower[(Eigen::Index)i];
            Vec3 o = coarseO.col(coarse);
            o -= normal * normal.dot(o - v);
            const field::Lattice lattice(Q.col((Eigen::Index)i), normal, posy, steps ? steps[coarse] : step);
            o = lattice.round(o, v);
            O.col((Eigen::Index)i) = o.allFinite() ? o : v;
        }
    });
}

namespace {

constexpr size_t kFaceChunk = 4096;

size_t faceChunks(const MultiResolutionHierarchy& mRes) { return ((size_t)mRes.F().cols() + kFaceChunk - 1) / kFaceChunk; }

// Every triangle of the finest level whose corners are three distinct vertices, in chunks of faces on the
// worker threads: `visit(chunk, face, corners, index)`, with the orientation field's turns summed around it
// (a singularity where the sum is not a multiple of `rosy`).
template <class Visit>
void forEachFieldTriangle(const MultiResolutionHierarchy& mRes, bool extrinsic, int rosy, const Visit& visit)
{
    const MatrixXu& F = mRes.F();
    const MatrixXf& N = mRes.N();
    const MatrixXf& Q = mRes.Q();
    const size_t numFaces = (size_t)F.cols();
    const size_t n = (size_t)N.cols();
    tbb::parallel_for(size_t(0), faceChunks(mRes), [&](size_t c) {
        for (size_t f = c * kFaceChunk; f < std::min(numFaces, (c + 1) * kFaceChunk); ++f) {
            const uint32_t v[3] = {F(0, f), F(1, f), F(2, f)};
            if (v[0] >= n || v[1] >= n || v[2] >= n || v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
                continue;
            int index = 0;
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = v[k], b = v[(k + 1) % 3];
                int steps = 0;
                field::compatOrientation(Q.col(a), N.col(a), Q.col(b), N.col(b), rosy, extrinsic, &steps);
                index += steps;
            }
            visit(c, f, v, index);
        }
    });
}

} // namespace

void compute_orientation_singularities(const MultiResolutionHierarchy& mRes, std::map<uint32_t, uint32_t>& singularities,
                                       bool extrinsic, int rosy)
{
    singularities.clear();
    if (mRes.levels() == 0 || mRes.size() == 0)
        return;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> found(faceChunks(mRes));
    forEachFieldTriangle(mRes, extrinsic, rosy, [&](size_t c, size_t f, const uint32_t*, int index) {
        index %= rosy;
        if (index != 0)
            found[c].emplace_back((uint32_t)f, (uint32_t)index);
    });
    for (const auto& part : found)
        for (const auto& entry : part)
            singularities.insert(singularities.end(), entry);
}

size_t count_position_singularities(const MultiResolutionHierarchy& mRes, bool extrinsic, int rosy, int posy)
{
    if (mRes.levels() == 0 || mRes.size() == 0 || !(mRes.scale() > 0.f))
        return 0;
    const MatrixXf &V = mRes.V(), &N = mRes.N(), &Q = mRes.Q(), &O = mRes.O();
    const float scale = mRes.scale();
    std::vector<size_t> found(faceChunks(mRes), 0);
    forEachFieldTriangle(mRes, extrinsic, rosy, [&](size_t c, size_t, const uint32_t* v, int index) {
        if (index % rosy != 0)
            return;
        // Each side's lattice step, rounded in the first corner's lattice: a square (or triangular)
        // lattice is the same whichever of its directions the other corners' fields name.
        const field::Lattice frame(Q.col(v[0]), N.col(v[0]), posy, scale);
        int sx = 0, sy = 0;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = v[k], b = v[(k + 1) % 3];
            const field::Lattice la(Q.col(a), N.col(a), posy, scale), lb(Q.col(b), N.col(b), posy, scale);
            const auto match = field::compatPosition(V.col(a), N.col(a), la, O.col(a), V.col(b), N.col(b), lb, O.col(b));
            const Eigen::Vector2f d = frame.coords((match.first - O.col(a)) - (match.second - O.col(b)));
            if (!d.allFinite())
                continue;
            sx += (int)std::lround(d.x());
            sy += (int)std::lround(d.y());
        }
        if (sx != 0 || sy != 0)
            ++found[c];
    });
    size_t total = 0;
    for (size_t count : found)
        total += count;
    return total;
}

} // namespace zp
