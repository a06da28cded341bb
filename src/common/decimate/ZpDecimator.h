// Quadric-error decimation: reduces a triangle mesh to a target triangle count by edge collapses chosen on
// a rising error threshold, with border, length, flip and fold tests. Used by the reference's decimate
// feature (with progress and abort), the automatic retopology and the bake (without).
#pragma once

#include "kernel/ZpLargeAllocator.h"
#include "kernel/ZpProgress.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace zp {

// 32 bytes, two to a cache line: the flip test reads the positions of every vertex around a collapse.
struct ZpDecimatorVertex
{
    double p[3] = {0.0, 0.0, 0.0};
    int border = 0;
    float mask = 0.f;
};

// Symmetric 4x4 quadric as aa, ab, ac, ad, bb, bc, bd, cc, cd, dd of the planes (a, b, c, d).
struct ZpDecimatorQuadric
{
    // Left unset: the set-up writes every vertex's sum, on the run's threads, and a zero fill first
    // would be a pass of one thread over the whole array.
    ZpDecimatorQuadric() {}
    double q[10];
};

// One cache line: the sweeps read the corners, flags and errors of every triangle over and over.
struct ZpDecimatorTriangle
{
    int v[3] = {0, 0, 0};
    uint8_t deleted = 0;
    uint8_t valid = 1;
    // The sweep in which a collapse last moved a corner (see dirtyMark): such a triangle waits for the next.
    uint16_t dirty = 0;
    // Errors of the edges v0-v1, v1-v2, v2-v0; the triangle's error is their minimum (minError()).
    double err[3] = {0.0, 0.0, 0.0};
    // The normal at the start of the run, the reference of the flip test.
    double n[3] = {0.0, 0.0, 0.0};

    double minError() const { return std::min(err[0], std::min(err[1], err[2])); }
};

// A vertex's run of references, refs[start .. start + count), apart from the vertex so that rebuilding
// them walks a small array.
struct ZpDecimatorRun
{
    int start = 0;
    int count = 0;
};

// A reference packed in 32 bits: the triangle (below 2^30, as triangleCount * 3 fits an int) and the corner.
struct ZpDecimatorRef
{
    // Left unset: the array is sized and then written in full, and a zero fill first would be wasted.
    ZpDecimatorRef() {}
    uint32_t tid : 30;     // triangle
    uint32_t tvertex : 2;  // corner (0 to 2) at which the owning vertex sits
};

// A working object: the caller sizes it with allocate, fills it with addVertex and addTriangle (or writes
// the arrays directly and sets the counts), sets the options, runs decimate once and reads back
// triangleCount triangles (their corners) and vertexCount vertices (their positions only).
class ZpDecimator
{
public:
    template <typename T>
    using Array = std::vector<T, ZpLargeAllocator<T>>;

    Array<ZpDecimatorTriangle> triangles;
    Array<ZpDecimatorVertex> vertices;
    Array<ZpDecimatorRef> refs;
    uint32_t triangleCount = 0;
    uint32_t vertexCount = 0;
    // Next free slots of addTriangle and addVertex; decimate does not read them.
    uint32_t triangleFill = 0;
    uint32_t vertexFill = 0;

    // Only edges no longer than edgeLength (world units) may collapse.
    bool useEdgeLength = false;
    double edgeLength = 0.01;
    // Errors are weighted by the ends' mask values: (maskA + maskB) / 2 * maskMultiplier + 1.
    bool useMask = false;
    double maskMultiplier = 1.0;
    // Uniform mode: the merged vertex goes where triangles stay evenly sized (the clamped foot of the
    // neighbourhood's centroid on the edge, a border edge's midpoint), not to the quadric optimum.
    bool makeIso = false;
    // Working buffer of the fold test (the candidates' corners, three each), grown on demand and released
    // at the end of every run.
    int scratchCapacity = 0;
    std::vector<int> scratch;
    // Weights the error by the change of the longest edge around the collapse.
    double edgeFactor = 1.0;
    bool useEdgeFactor = false;
    // Progress ("Decimating mesh..." in fractions of one), the abort poll once per sweep and the log
    // lines of the run. Empty hooks: no progress, no log, no abort.
    ZpProgress interface;
    // Running extremes of every triangle error computed so far.
    double minError = std::numeric_limits<double>::infinity();
    double maxError = 0.0;
    // Sweep budget (at most iterations + 10 sweeps; 10 or less runs as 11) and the rebuild interval in
    // sweeps (below 1 runs as 1; with the quadric placement a rebuild is only considered then, and made
    // where the references' spare room runs short).
    int iterations = 100;
    int cleanup = 5;
    // Threshold increment per sweep.
    double step = 0.0;

    // Sizes both arrays to the counts and resets the fill counters. Zeroing the fresh memory of a large mesh
    // takes a noticeable time: it goes in slices, and `poll`, when given, is called after each with the share
    // done (0 to 1); when it returns true the sizing stops, both arrays are left empty and the result is false.
    bool allocate(uint32_t vertexCount, uint32_t triangleCount,
                  const std::function<bool(float share)>& poll = std::function<bool(float)>());
    // Write at the fill counters; false (and nothing written) when the array is full.
    bool addVertex(double x, double y, double z, float mask = 0.f);
    bool addTriangle(int a, int b, int c);

    // Collapses edges until at most target triangles are left or the sweeps run out, then compacts both
    // arrays. An edge from a border vertex to an inner one never collapses, nor does an edge between two
    // border vertices that has a triangle on both sides; border edges collapse to an end or the midpoint.
    // No collapse makes an edge or a vertex non-manifold. True also when there was nothing to do (the
    // arrays are then untouched). False when aborted through the interface (the arrays stay as the run
    // left them, deleted triangles flagged in place) or when the input is refused: counts beyond the
    // arrays, or a corner outside the vertex array (nothing is changed then, and a line is logged).
    bool decimate(int target);

    // The steps of a run, public so that a caller can inspect the quadric placement.
    void rebuildReferences(int sweep);
    void markBorders();
    void initQuadrics();
    double edgeError(int a, int b, double p[3]);
    void collectRing(int v, std::vector<int>& ring) const;
    bool collapseFlips(const double p[3], int v, int other, std::vector<int>& flags) const;
    bool collapseFolds(int a, int b, const std::vector<int>& flagsA, const std::vector<int>& flagsB);
    // Within one collapse (which clears the spoke errors first), over the survivor's run, then the other's;
    // the collapse calls it where the placement reads the neighbourhood, and relinks straight from the flip
    // tests' gatherings otherwise. The step follows the error extremes it moves at the end of the sweep.
    void relinkTriangles(int survivor, int v, const std::vector<int>& flags);
    // Drops the deleted triangles (deletedHere of them are still in the array) and the unused vertices.
    void compact(int64_t deletedHere);

private:
    // Frees the vertex runs, their quadrics and the sweep's error floor.
    void releaseRunData();
    bool inputIsValid();
    // Collapses b into a at p; testedA and testedB count the triangles off the edge the flip tests gathered
    // around them, touchedA those on it around a.
    void collapse(int a, int b, const double p[3], int testedA, int touchedA, int testedB);
    // The error of the survivor's spoke to other: the one the collapse computed, else worked out and kept.
    double spokeErrorOf(int survivor, int other);
    // Deletes the triangles on the edge a flip test gathered (touched of them).
    void deleteGatheredOnEdge(const std::vector<int>& gathered, int touched);
    // Relinks the live triangles off the edge a flip test gathered (tested of them) to the survivor, their
    // spokes' places in spokeOf (two each), and writes their references to out.
    void relinkGathered(int survivor, const int* gathered, int tested, const int* spokeOf, ZpDecimatorRef* out);
    // Fills spokes with the survivor a's spokes after the collapse and their errors (quadric placement only).
    void spokeErrorsOfGathered(int a, int testedA, int testedB);
    bool isChord(int a, int b) const;
    // edgeError with the quadric placement and no neighbourhood weight (neither uniform mode nor the
    // edge factor), inlined where the run computes most errors; for any thread. Whether the error is the
    // same with the ends swapped goes to symmetric.
    double plainEdgeError(int a, int b, double p[3], bool& symmetric) const;
    int spokeTriangles(int v, int w) const;
    // The mean centroid of v's live triangles (uniform mode); a run without any stands for the vertex.
    void meanCentroid(int v, double m[3]) const;
    // edgeError in uniform mode with no edge factor, from the mean centroids ca and cb of the ends (not
    // read for a border edge, placed at its midpoint); for any thread.
    double uniformEdgeError(int a, int b, const double* ca, const double* cb, double p[3]) const;
    // The quadric placement, with no neighbourhood weight.
    bool placesByEndsAlone() const { return !makeIso && !(useEdgeFactor && edgeFactor > 0.0); }

    // Three coordinates and a fourth entry, 1 for a live triangle and 0 once deleted, so that the mean
    // centroids read one record per triangle and not the triangle's own as well. Left unset: the set-up
    // writes every one, on the run's threads.
    struct Centroid
    {
        Centroid() {}
        double c[4];
    };
    // The centroids of the triangles (moved with them), kept only in uniform mode, the one placement that
    // reads them.
    Array<Centroid> centroids;
    double* centroidOf(size_t t) { return centroids[t].c; }
    const double* centroidOf(size_t t) const { return centroids[t].c; }
    void updateCentroid(size_t t);
    // The fold test's spoke ends of its candidates, two each (grown with scratch), and the flip test's
    // triangle and two other corners of each live triangle it tests.
    std::vector<int> spokeEnds;
    mutable std::vector<int> flipCorners;
    // The flip tests' gatherings around the two ends of the edge being tried, read again by the fold test.
    std::vector<int> gatheredA;
    std::vector<int> gatheredB;
    // What the flip test around v reads: (reference, next corner, corner before) of each live triangle
    // without other into gathered, tested of them, and (next corner, corner before, reference) of the
    // touched ones with other at the end of gathered, the first in the last three entries. A reference
    // goes in as its 32 bits.
    void gatherAround(int v, int other, std::vector<int>& flags, std::vector<int>& gathered, int& tested,
                      int& touched) const;
    // Whether moving the gathered corner of any of the first live triangles gathered to p flips it.
    bool flipsOfGathered(const double p[3], const int* gathered, int live) const;
    // True when collapsing the edge would make an edge of more than two triangles or a vertex where two
    // fans meet (the ends share a neighbour that is not a third corner of the edge), or would flatten a
    // lone triangle or a closed cap. The input's own non-manifold edges are left alone. Read from what
    // the flip tests around a and b gathered.
    bool pinchesOfGathered(int a, int b, int testedA, int touchedA, int testedB, int touchedB);
    bool foldsOfGathered(int a, int b, int testedA, int testedB);
    // Whether two spokes of the candidates, given by their ends (x, y) two each, are shared.
    bool spokesFold(const int* ends, int candidates) const;
    // Per vertex, its run of references and its quadric (during a run only).
    Array<ZpDecimatorRun> runs;
    // Set when the input check has counted the runs for the first references (their counts only).
    bool runsCounted = false;
    // Set when the input check also kept the triangles' corners aside, in the second half of refs (the
    // room the collapses' new runs take later), for the first references to read instead of the records.
    bool cornersKept = false;
    void releaseSpareRefs();
    Array<ZpDecimatorQuadric> quadrics;
    // Per triangle a float no larger than its error (infinite once deleted), during a run only: the
    // sweep passes over most triangles reading 4 bytes each instead of their records.
    Array<float> errorFloor;
    // Stage 0 of the sweep's look-ahead fetches a queued triangle's record, 1 the records and quadrics of
    // the ends a and b of its first edge below the sweep's threshold (firstEdgeAhead: -1 where the sweep
    // will pass it over), 2 their references, 3 the triangles these name (in uniform mode their centroids
    // too).
    void firstEdgeAhead(size_t t, double threshold, int& a, int& b) const;
    void prefetchAhead(int stage, int a, int b) const;
    // Both cache lines a quadric may span.
    void prefetchQuadric(int v) const
    {
        const char* q = reinterpret_cast<const char*>(&quadrics[size_t(v)]);
        __builtin_prefetch(q);
        __builtin_prefetch(q + sizeof(ZpDecimatorQuadric) - 1);
    }
    // Per-vertex marks of the manifold test and of the spokes' places in a collapse: a counter bumped
    // per use (nextMarkStamp) in the upper 24 bits, a place in the low byte.
    std::vector<uint32_t> marks;
    uint32_t mark = 0;
    uint32_t nextMarkStamp();

    // The survivor's spokes whose errors a collapse has computed, with those errors: the first spokeCount.
    std::vector<std::pair<int, double>> spokes;
    size_t spokeCount = 0;
    // Per gathered triangle the places in spokes of its two other corners.
    std::vector<int> spokeOfGathered;
    // Set when a relinking moved the error extremes: the step follows them at the end of the sweep.
    bool stepStale = false;

    int deletedCount = 0;
    std::vector<int> removeA;
    std::vector<int> removeB;
    // The current sweep's dirty mark; bumping it cleans every triangle at once.
    uint16_t dirtyMark = 0;
    // The lowest edge error at the start of this run, and whether an edge has collapsed since.
    double lowestError = 0.0;
    bool collapsed = false;
    // Set when the abort poll answered during the first sweep's set-up (borders, quadrics, errors), which
    // the later steps then skip; as the set-up goes the bar shows how far it is (between the run's 1 and
    // 10 percent) and the poll is asked, after every 65536 triangles on one thread and between slices of
    // parallel blocks on more, so that a large mesh's set-up moves the bar and can be stopped (a small one
    // shows and polls nothing before its first sweep).
    bool setupStopped = false;
    bool setupAborted(float fraction);
    // Runs block(first, end) over [0, count) in slices, polling between them with the set-up's share
    // share(first); false once stopped.
    template <typename Share, typename Block>
    bool inSetupSlices(uint32_t count, const Share& share, const Block& block);
    // Reused buffers of the edge-factor rings.
    std::vector<int> ringA;
    std::vector<int> ringB;
};

// The single-precision inverse square root by the bit trick (one Newton step) that every normalisation
// of the decimator uses; returned as a double.
double zpFastInverseSqrt(double x);

} // namespace zp
