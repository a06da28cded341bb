// Optimiser of the orientation and position fields on a multi-resolution hierarchy, running on a worker
// thread of its own: the caller requests a phase, wakes the worker and waits for it. Each phase sweeps the
// levels from the coarsest to the finest (Gauss-Seidel over independent vertex sets in parallel) and
// carries the result down one level at a time; the orientation phase runs a second, lighter schedule on the
// levels coarser than the lattice, keeps the smoother of the two finest fields and hands it back up to the
// coarser levels, where the position phase starts. Unless its thin parts are mostly bands between separate
// stretches of the surface, the position phase places a lattice of twice the step on its coarse levels.
#pragma once

#include "remesh/ZpHierarchy.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zp {

class Optimizer
{
public:
    // Starts the worker. Non-interactive: a requested phase starts when the worker is woken (notify).
    // Interactive: it starts at once.
    Optimizer(MultiResolutionHierarchy& mRes, bool interactive);
    ~Optimizer();
    Optimizer(const Optimizer&) = delete;
    Optimizer& operator=(const Optimizer&) = delete;

    void setRoSy(int rosy) { mRoSy = rosy; }
    void setPoSy(int posy) { mPoSy = posy; }
    void setExtrinsic(bool extrinsic) { mExtrinsic = extrinsic; }
    // Progress is reported from the worker thread; the abort check, polled there between sweeps, ends a
    // phase early.
    void setProgress(const ZpProgress& progress) { mProgress = progress; }
    // Sweeps per level of each phase.
    void setIterations(int orientation, int position);
    // Runs each phase through `executor` (for instance inside the caller's task arena, so that the
    // worker's parallel loops use the caller's threads); without one the phase runs directly.
    using Executor = std::function<void(const std::function<void()>&)>;
    void setExecutor(Executor executor) { mExecutor = std::move(executor); }

    // level -1: all levels, coarsest first, each result carried down to the next finer level.
    void optimizeOrientations(int level);
    void optimizePositions(int level);
    void notify();
    // Returns when every requested phase is done.
    void wait();
    // Waits at most `milliseconds`; true when every requested phase is done. Lets the caller report and
    // poll for an abort while the worker runs.
    bool waitFor(int milliseconds);
    // Clears the running flag, wakes the worker and joins it.
    void shutdown();
    bool aborted() const { return mAborted; }

private:
    void run();
    void runOrientations(int level);
    void runPositions(int level);
    // False when an abort ended the sweep between two colours.
    bool sweepOrientations(size_t level);
    // `step`: the lattice step of the sweep (the hierarchy's, or twice it), unless mSteps gives each vertex
    // its own.
    bool sweepPositions(size_t level, float step);
    // Every level's position sweeps (`iterations` per level), coarsest first, each result carried down;
    // the levels from `doubledFrom` up solve for a lattice of twice the step. False when aborted. Sweeps
    // past the set count hold the vertices where the surface turns too fast for the lattice.
    bool runPositionSchedule(size_t doubledFrom, const std::vector<int>& iterations);
    // Gives each vertex of `level` twice the lattice step, except where the surface turns too fast for
    // it (thin parts, tight curves), which keep the single step.
    void setDoubledSteps(size_t level);
    // Marks in mHeld the vertices of `level` where the surface turns too fast for the lattice's own step.
    void holdTurningVertices(size_t level);
    // Every level's sweeps, coarsest first, each result carried down; false when aborted.
    bool runOrientationSchedule(const std::vector<int>& iterations);
    // The finest level's orientation field energy: over every link, its weight times one minus the
    // cosine between the matched directions.
    double orientationEnergy() const;
    // The share of a whole phase (every level, coarsest first) done: vertex updates so far over all of
    // the phase's, reported after each colour of a sweep. No text: a single-level phase reports nothing.
    void startShare(const char* text, const std::vector<int>& iterations);
    void addToShare(size_t updates);
    void reportShare();
    void prolongOrientations(size_t level);
    void prolongPositions(size_t level, float step);
    // Carries level - 1's orientations up to `level`: each coarse vertex gets its pair's, matched and
    // weighted by their areas.
    void restrictOrientations(size_t level);

    MultiResolutionHierarchy& mRes;
    bool mInteractive;
    int mRoSy = 4, mPoSy = 4;
    bool mExtrinsic = true;
    // Two sweeps per level: the coarse levels carry the field's shape down, and more sweeps only fit the
    // field to the coarse levels' crude normals, which leaves more lattice dislocations and less square
    // quads in the result (measured on scans against eight sweeps), besides taking longer.
    int mOrientationIterations = 2, mPositionIterations = 2;
    ZpProgress mProgress;
    const char* mShareText = nullptr;
    size_t mShareDone = 0, mShareTotal = 0;
    Executor mExecutor;
    // Per vertex of the level being swept: its lattice step; empty when the sweep's step holds for all.
    std::vector<float> mSteps;
    // Per vertex of the level being swept: nonzero where the sweep leaves the position as it is; empty
    // when every vertex moves.
    std::vector<uint8_t> mHeld;

    std::thread mThread;
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::atomic<bool> mRunning{true};
    bool mWoken = false;
    bool mBusy = false;
    int mOrientationLevel = -2, mPositionLevel = -2; // -2: not requested
    std::atomic<bool> mAborted{false};
};

// The fastest turn of the surface's normal, in radians over one lattice step, at which a lattice still fits
// round the surface.
float latticeMaxTurn();
// The same for the position phase's lattice of twice the step, over its two steps.
float doubledLatticeMaxTurn();
// Per vertex of `level`: 1 where the normal turns towards a neighbour by more than `maxTurn` radians over
// `step` (a part too thin, a curve too tight for a lattice of that step).
std::vector<uint8_t> turnsTooFastFor(const MultiResolutionHierarchy& mRes, size_t level, float step,
                                     float maxTurn);
// Per vertex of `level`: 1 on a thin tube or tip, where the normal turns by more than `maxTurn` radians
// over `step` towards a neighbour but by at most a right angle; where it turns faster, only if it also
// turns that fast, convexly, towards the neighbour nearest to square with that way (a tip's cap, not the
// rim of a plate thinner than the step nor the hollow where such a plate meets the body).
std::vector<uint8_t> tipsTooTightFor(const MultiResolutionHierarchy& mRes, size_t level, float step, float maxTurn);
// Whether the level's links are longer than the lattice step on average: such a level samples the lattice
// more coarsely than its rows run.
bool coarserThanLattice(const MultiResolutionHierarchy& mRes, size_t level);
// Whether most of `level`'s `thin` vertices (1 = too thin for the doubled step) lie in bands rather than
// caps. A band is a connected thin part that meets two islands (connected stretches of the other vertices,
// each of at least one cell of the doubled lattice), or an island and a held vertex (a border or crease); a
// cap meets at most one. An island smaller than a cell counts with the thin part round it.
bool thinPartsMostlyBands(const MultiResolutionHierarchy& mRes, size_t level, const std::vector<uint8_t>& thin);
// The first level the position phase solves at twice the lattice step (levels() when none): never one of
// the five finest, nor one whose links are shorter than half a step; and none where that level's parts too
// thin for the doubled step are mostly bands.
size_t doubledStepFrom(const MultiResolutionHierarchy& mRes);

// Faces of the finest level around which the orientation field turns (face -> index in 1 .. rosy - 1).
void compute_orientation_singularities(const MultiResolutionHierarchy& mRes, std::map<uint32_t, uint32_t>& singularities,
                                       bool extrinsic, int rosy);

// Triangles of the finest level around which the position field's lattice steps do not add up to zero:
// the cores of the lattice's dislocations (each costs the result an irregular vertex or two). Triangles
// around which the orientation field turns are left out.
size_t count_position_singularities(const MultiResolutionHierarchy& mRes, bool extrinsic, int rosy, int posy);

} // namespace zp
