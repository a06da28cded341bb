// Matrix-mesh hierarchy build: binned surface-area splits with parallel binning and partitioning for large
// runs, exact serial sweeps for small ones, then compaction of the preallocated node array.
#include "bvh/ZpMatrixBVH.h"

#include <Eigen/Geometry>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <memory>

namespace zp {

namespace {

// Runs shorter than this go from buildTask to buildSerial, which sorts them exactly instead of
// binning.
constexpr uint32_t kSerialThreshold = 32;
// Subtrees at least this large poll the cancel callback before they are split: the thread that waits for
// the build works through many small subtrees at its end, and about a millisecond of them lies between two
// polls (some thousand polls for a million triangles).
constexpr uint32_t kCancelPollSize = 1u << 11;
// The binning and partitioning passes of a split at least this large take a tenth of a second and more on a
// large scan: they poll chunk by chunk as well, so that a cancel is seen within them.
constexpr uint32_t kPassPollSize = 1u << 18;
// Progress comes in blocks of this many elements (none for a smaller build).
constexpr uint32_t kProgressBlockShift = 18;
// The root split reads every element twice before any leaf is made: its passes get this share of the
// build's progress, the leaves the rest.
constexpr float kRootSplitShare = 0.25f;
// Each of the root's two passes, binning and partitioning, is reported in this many steps.
constexpr uint32_t kRootPassSteps = 32;
// The factor 8 in buildTask's bin scale and the initialiser of Bins::counts must change together
// with this number.
constexpr int kBins = 8;
constexpr float kThird = 0.33333334f;

// What one chunk of the binning pass gathers: elements per bin and the box around them. Boxes
// start empty, so joining a bin that got no element leaves the other side as it was.
struct Bins
{
    uint32_t counts[kBins] = {0, 0, 0, 0, 0, 0, 0, 0};
    AABB boxes[kBins];

    void join(const Bins& other)
    {
        for (int i = 0; i < kBins; ++i) {
            counts[i] += other.counts[i];
            boxes[i].expandBy(other.boxes[i]);
        }
    }
};

// Divides by 1024 while the value is above it, so 1536 gives "1.5 KiB" but exactly 1024 still
// gives "1024 B". Plain bytes are printed without decimals.
std::string memoryString(size_t bytes)
{
    static const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = (double)bytes;
    int unit = 0;
    while (value > 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof(text), unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

} // namespace

// The matrices are kept as pointers and must outlive the hierarchy. A subtree over n elements
// needs at most 2n - 1 nodes, so 2n slots let buildTask place every subtree by arithmetic, without
// a shared allocator. The root takes the caller's box because the first split reads its axis and
// bin range from it.
BVH::BVH(const MatrixXu* F, const MatrixXf* V, const MatrixXf* N, const AABB& aabb) : mF(F), mV(V), mN(N)
{
    const uint32_t n = elementCount();
    if (n == 0)
        return;
    mNodes.resize(2 * (size_t)n);
    mNodes[0].aabb = aabb;
    mIndices = new uint32_t[n];
}

BVH::~BVH()
{
    delete[] mIndices;
}

// Triangles are the elements when there are any; otherwise the vertices are, and without either
// the hierarchy stays empty.
uint32_t BVH::elementCount() const
{
    if (mF && mF->size() > 0)
        return (uint32_t)mF->cols();
    if (mV && mV->size() > 0)
        return (uint32_t)mV->cols();
    return 0;
}

// For a triangle the key is the sum of its corner coordinates, three times the centroid's, which
// sorts in the same order without the scaling. While build holds the precomputed keys they are
// returned instead, saving the lookups in every comparison of a sort.
float BVH::sortKey(uint32_t element, int axis) const
{
    if (!mSortKeys.empty())
        return mSortKeys[3 * size_t(element) + size_t(axis)];
    if (triangleMode()) {
        const auto& F = *mF;
        const auto& V = *mV;
        return V(axis, F(0, element)) + V(axis, F(1, element)) + V(axis, F(2, element));
    }
    return (*mV)(axis, element);
}

void BVH::expandByElement(AABB& box, uint32_t element) const
{
    if (triangleMode()) {
        for (int k = 0; k < 3; ++k)
            box.expandBy(mV->col((*mF)(k, element)));
    } else {
        box.expandBy(mV->col(element));
    }
}

// The point that decides an element's bin: the centroid of a triangle or the vertex itself. The
// boxes still enclose whole triangles, so the boxes of two siblings may overlap.
Eigen::Vector3f BVH::elementPosition(uint32_t element) const
{
    if (triangleMode()) {
        const auto& F = *mF;
        return (mV->col(F(0, element)) + mV->col(F(1, element)) + mV->col(F(2, element))) * kThird;
    }
    return mV->col(element);
}

// Reports the progress blocks whose boundary the run reaches, as a negative share to be added
// rather than an absolute position. With n = 1048576 there are 4 blocks; a run from 262140 to
// 262150 passes one boundary and sends -0.75 * 1 / 4 = -0.1875. A run starting at 0 returns early,
// since start - 1 would wrap around.
void BVH::reportBuild(uint32_t start, uint32_t end) const
{
    if (!mProgress || start == 0)
        return;
    const uint32_t n = elementCount();
    const uint32_t blocks = n >> kProgressBlockShift;
    const uint32_t u = (end >> kProgressBlockShift) - ((start - 1) >> kProgressBlockShift);
    if (u != 0 && blocks != 0)
        mProgress("Constructing Bounding Volume Hierarchy", -(1.f - kRootSplitShare) * (float)u / (float)blocks);
}

// Chunks finish in no fixed order, so the shared counter gives each its own stretch of the pass,
// and the steps of the stretches add up to kRootPassSteps. With n = 1000000, a chunk that moves
// the counter from 31000 to 32000 goes from step 0 to step 1 and sends -0.125 / 32. The products
// are taken in 64 bits because n * 32 can exceed 32.
void BVH::reportRootPass(std::atomic<uint32_t>& done, uint32_t count) const
{
    const uint64_t n = elementCount();
    if (!mProgress || (n >> kProgressBlockShift) == 0)
        return;
    const uint64_t before = done.fetch_add(count, std::memory_order_relaxed);
    const uint64_t steps = (before + count) * kRootPassSteps / n - before * kRootPassSteps / n;
    if (steps != 0)
        mProgress("Constructing Bounding Volume Hierarchy",
                  -0.5f * kRootSplitShare * (float)steps / (float)kRootPassSteps);
}

// Splits a run by trying every position in sorted order on all three axes, and recurses until a
// leaf is no dearer than the best split. The areas buffer needs one float per element of the run.
// The node's box is computed here from the elements, so the caller need not have set it.
void BVH::buildSerial(uint32_t node, uint32_t start, uint32_t end, float* areas)
{
    const uint32_t size = end - start;
    float bestCost = (float)size;
    int64_t bestIndex = -1;
    int bestAxis = -1;
    uint32_t* run = mIndices + start;

    for (int axis = 0; axis < 3; ++axis) {
        std::sort(run, run + size, [&](uint32_t a, uint32_t b) { return sortKey(a, axis) < sortKey(b, axis); });
        AABB box;
        for (uint32_t i = 0; i < size; ++i) {
            // A forward sweep: areas[i] becomes the area around the first i + 1 elements, which
            // the backward sweep below reads as its left side.
            expandByElement(box, run[i]);
            areas[i] = box.surfaceArea();
        }
        if (axis == 0)
            mNodes[node].aabb = box;
        const float invArea = 1.f / mNodes[node].aabb.surfaceArea();
        AABB right;
        for (uint32_t i = size - 1; i >= 1; --i) {
            expandByElement(right, run[i]);
            // A leaf costs its element count; a split costs 2 plus each side's count weighted by
            // its share of the node's area. Four elements split into pairs, each with a quarter of
            // the area, cost 2 + 0.5 + 0.5 = 3, less than 4. Two elements are never split. A node
            // of zero area gives NaN here, which fails the comparison and leaves a leaf.
            const float cost = 2.f + ((float)i * areas[i - 1] + (float)(size - i) * right.surfaceArea()) * invArea;
            if (cost < bestCost) {
                bestCost = cost;
                bestIndex = i;
                bestAxis = axis;
            }
        }
    }

    if (bestIndex < 0) {
        // A leaf stores its size doubled plus one, so 3 elements give 7; word0 is then odd and
        // differs from the 0 of an inner node. word1 is the leaf's first position in mIndices.
        mNodes[node].word0 = size * 2 + 1;
        mNodes[node].word1 = start;
        return;
    }
    // The loop leaves the run sorted along the last axis, so it has to be put back in the order of
    // the winning one before it is cut.
    std::sort(run, run + size, [&](uint32_t a, uint32_t b) { return sortKey(a, bestAxis) < sortKey(b, bestAxis); });
    const uint32_t leftCount = (uint32_t)bestIndex;
    const uint32_t left = node + 1, right = node + 2 * leftCount;
    mNodes[node].word0 = 0;
    mNodes[node].word1 = right;
    buildSerial(left, start, start + leftCount, areas);
    buildSerial(right, start + leftCount, end, areas + leftCount);
}

// The flag latches: once one thread has seen the cancel, the callback is not asked again after
// that is visible. Runs below kCancelPollSize get false even then and finish their small subtree.
bool BVH::buildCancelled(uint32_t size)
{
    if (!mCancel || size < kCancelPollSize)
        return false;
    if (!mCancelled.load(std::memory_order_relaxed) && mCancel())
        mCancelled.store(true, std::memory_order_relaxed);
    return mCancelled.load(std::memory_order_relaxed);
}

// Splits a large run by bins and hands both halves on in parallel; small runs and those the bins
// cannot improve go to buildSerial. The node's box must be set before the call, by the constructor
// for the root and by the parent's task otherwise. scratch needs one slot per element, and serves
// as partition target here and as the float areas in buildSerial.
void BVH::buildTask(uint32_t node, uint32_t start, uint32_t end, uint32_t* scratch)
{
    const uint32_t size = end - start;
    if (buildCancelled(size))
        return;
    if (size < kSerialThreshold) {
        reportBuild(start, end);
        buildSerial(node, start, end, reinterpret_cast<float*>(scratch));
        return;
    }

    const AABB& box = mNodes[node].aabb;
    const int axis = box.largestAxis();
    const float minValue = box.min[axis], maxValue = box.max[axis];
    const float scale = 8.f / (maxValue - minValue);
    // A box without extent (all elements at one place) or a broken scene box gives no usable bins.
    if (!(maxValue > minValue) || !std::isfinite(scale)) {
        // The root skips its two passes here, so their share of the progress is reported at once.
        if (node == 0) {
            std::atomic<uint32_t> binned(0), partitioned(0);
            reportRootPass(binned, size);
            reportRootPass(partitioned, size);
        }
        reportBuild(start, end);
        buildSerial(node, start, end, reinterpret_cast<float*>(scratch));
        return;
    }
    // Maps the box's range on the split axis to 0 to 8. For a box from 0 to 4 the scale is 2: a
    // centroid at 3 falls into bin 6, while one at 4 gives 8, which the binning pass clamps into
    // the last bin.
    auto binOf = [&](uint32_t element) -> int64_t {
        return (int64_t)((elementPosition(element)[axis] - minValue) * scale);
    };
    // Between chunks of a large split's passes: the root's move the progress, and a cancel is polled.
    const bool pollChunks = mCancel && size >= kPassPollSize;
    const bool root = node == 0;
    std::atomic<uint32_t> binned(0), partitioned(0);
    const auto chunkDone = [&](std::atomic<uint32_t>& done, uint32_t count) {
        if (root)
            reportRootPass(done, count);
        if (pollChunks)
            buildCancelled(size);
    };
    // Stays false in a split below kPassPollSize, which completes its passes once begun even if a
    // cancel was seen elsewhere.
    const auto stopped = [&]() { return pollChunks && mCancelled.load(std::memory_order_relaxed); };

    const Bins bins = tbb::parallel_reduce(
        tbb::blocked_range<uint32_t>(start, end, 1024), Bins(),
        [&](const tbb::blocked_range<uint32_t>& r, Bins result) {
            if (stopped())
                return result;
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                const uint32_t element = mIndices[i];
                const int64_t bin = std::clamp<int64_t>(binOf(element), 0, kBins - 1);
                result.counts[bin]++;
                expandByElement(result.boxes[bin], element);
            }
            chunkDone(binned, r.size());
            return result;
        },
        [](Bins a, const Bins& b) {
            a.join(b);
            return a;
        });
    // Bins of a pass cut short would split wrongly; the build is dropped anyway.
    if (stopped())
        return;

    // counts[i] and prefix[i] cover bins 0 to i, the left side of a split after bin i.
    uint32_t counts[kBins];
    AABB prefix[kBins];
    counts[0] = bins.counts[0];
    prefix[0] = bins.boxes[0];
    for (int i = 1; i < kBins; ++i) {
        counts[i] = counts[i - 1] + bins.counts[i];
        prefix[i] = AABB::merge(prefix[i - 1], bins.boxes[i]);
    }
    AABB rightBox = bins.boxes[kBins - 1], bestLeft, bestRight;
    float bestCost = (float)size;
    int bestSplit = -1;
    const float invArea = 1.f / box.surfaceArea();
    // Walks the split from right to left while rightBox grows: at bin i it covers bins i + 1 to 7,
    // so bin i is added only after its cost is taken. With 40 of 100 elements on the left, areas 4
    // and 5 in a node of area 10, the cost is 2 + (160 + 300) / 10 = 48, well below the 100 of a
    // leaf.
    for (int i = kBins - 2; i >= 0; --i) {
        // A side without elements has no meaningful cost.
        if (counts[i] != 0 && counts[i] != size) {
            const float cost =
                2.f + ((float)counts[i] * prefix[i].surfaceArea() + (float)(size - counts[i]) * rightBox.surfaceArea()) *
                          invArea;
            if (cost < bestCost) {
                bestCost = cost;
                bestSplit = i;
                bestLeft = prefix[i];
                bestRight = rightBox;
            }
        }
        rightBox.expandBy(bins.boxes[i]);
    }
    // No bin border beats a leaf, for instance when every centroid falls into one bin. The exact
    // sweep may still find a split inside it.
    if (bestSplit < 0) {
        if (root)
            reportRootPass(partitioned, size);
        reportBuild(start, end);
        buildSerial(node, start, end, reinterpret_cast<float*>(scratch));
        return;
    }

    const uint32_t leftCount = counts[bestSplit];
    // The left subtree has at most 2 * leftCount - 1 nodes starting at node + 1, so the right one
    // can begin at node + 2 * leftCount. With 2 of 5 elements on the left, the root's children are
    // slots 1 and 4.
    const uint32_t left = node + 1, right = node + 2 * leftCount;
    mNodes[left].aabb = bestLeft;
    mNodes[right].aabb = bestRight;
    mNodes[node].word0 = 0;
    mNodes[node].word1 = right;

    // Next free scratch slot of each side. A chunk counts its elements first and reserves both
    // stretches with one addition each, so chunks write to separate slots. With leftCount 3000,
    // the first chunk to reserve, holding 600 left and 424 right elements, takes slots 0 to 599
    // and 3000 to 3423.
    std::atomic<uint32_t> offsetLeft(0), offsetRight(leftCount);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(start, end, 1024), [&](const tbb::blocked_range<uint32_t>& r) {
        if (stopped())
            return;
        uint32_t numLeft = 0, numRight = 0;
        for (uint32_t i = r.begin(); i != r.end(); ++i) {
            if (binOf(mIndices[i]) <= bestSplit)
                ++numLeft;
            else
                ++numRight;
        }
        uint32_t placeLeft = offsetLeft.fetch_add(numLeft);
        uint32_t placeRight = offsetRight.fetch_add(numRight);
        for (uint32_t i = r.begin(); i != r.end(); ++i) {
            const uint32_t element = mIndices[i];
            // No clamp is needed: bestSplit is at most 6, so a bin of 8 goes right with bin 7 and
            // a negative one left with bin 0, as in the counts.
            if (binOf(element) <= bestSplit)
                scratch[placeLeft++] = element;
            else
                scratch[placeRight++] = element;
        }
        chunkDone(partitioned, r.size());
    });
    if (stopped())
        return;
    assert(offsetLeft == leftCount && offsetRight == size && "offset_left == left_count && offset_right == size");
    // mIndices must stay untouched until both passes are over, because the chunks read it. After
    // the copy, scratch is free for the children, which get separate parts of it.
    std::copy(scratch, scratch + size, mIndices + start);

    tbb::parallel_invoke([&] { buildTask(right, start + leftCount, end, scratch + leftCount); },
                         [&] { buildTask(left, start, start + leftCount, scratch); });
}

// Squeezes out the slots the build left vacant and renumbers the right children. A left child
// directly follows its parent both before and after, so it needs no stored index. With slots 0, 1
// and 4 in use they become 0, 1 and 2, and the root's word1 changes from 4 to 2.
void BVH::compact()
{
    const size_t oldSize = mNodes.size();
    std::vector<uint32_t> newIndex(oldSize, INVALID);
    uint32_t kept = 0;
    for (size_t j = 0; j < oldSize; ++j)
        if (!mNodes[j].isVacant())
            newIndex[j] = kept++;
    std::vector<Node> compacted(kept);
    for (size_t j = 0; j < oldSize; ++j) {
        if (mNodes[j].isVacant())
            continue;
        Node node = mNodes[j];
        if (!node.isLeaf())
            node.word1 = newIndex[node.word1];
        compacted[newIndex[j]] = node;
    }
    mNodes.swap(compacted);

    // Parents precede their children, so depths follow in one forward pass.
    std::vector<uint32_t> depth(mNodes.size(), 1);
    // Depth counts the nodes on the longest path, so a lone leaf has depth 1.
    mDepth = mNodes.empty() ? 0 : 1;
    for (size_t k = 0; k < mNodes.size(); ++k) {
        if (mNodes[k].isLeaf())
            continue;
        depth[k + 1] = depth[k] + 1;
        depth[mNodes[k].rightChild()] = depth[k] + 1;
        mDepth = std::max(mDepth, depth[k] + 1);
    }
}

// Returns false only when cancelled; an empty hierarchy is a success. It needs the full node array
// the constructor made, which compact shrinks. The callbacks may be called from the worker
// threads.
bool BVH::build(const ProgressCallback& progress, const CancelCallback& cancelled)
{
    const uint32_t n = elementCount();
    if (n == 0)
        return true;
    mProgress = progress;
    mCancel = cancelled;
    mCancelled = false;
    for (uint32_t i = 0; i < n; ++i)
        mIndices[i] = i;
    static_assert(sizeof(float) == sizeof(uint32_t), "the scratch array doubles as a float buffer");
    std::unique_ptr<uint32_t[]> scratch(new uint32_t[n]);
    // The same sums as sortKey's, so that the sorts order the elements as they would without them.
    mSortKeys.clear();
    std::vector<float> keys(3 * size_t(n));
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, n, 4096), [&](const tbb::blocked_range<uint32_t>& r) {
        for (uint32_t i = r.begin(); i != r.end(); ++i)
            for (int axis = 0; axis < 3; ++axis)
                keys[3 * size_t(i) + size_t(axis)] = sortKey(i, axis);
    });
    // Swapped in only when complete: sortKey reads mSortKeys as soon as it is not empty, and the
    // loop above uses it to compute the keys.
    mSortKeys.swap(keys);
    buildTask(0, 0, n, scratch.get());
    scratch.reset();
    mSortKeys.clear();
    mSortKeys.shrink_to_fit();
    mCancel = CancelCallback();
    if (mCancelled) {
        // Half-built subtrees would lead the queries astray: nothing is kept.
        mNodes.clear();
        mDepth = 0;
        mProgress = ProgressCallback();
        return false;
    }
    compact();

    // For a vertex set, each vertex stands for a disk with three times the mean distance found by
    // findNearest: a mean of 0.2 gives radius 0.6. The searches need the compacted nodes, and the
    // boxes are widened to the disks only afterwards. The deterministic reduction with the simple
    // partitioner cuts the range the same way each time, so the rounding of the sum does not
    // depend on scheduling.
    if (!triangleMode()) {
        double sum = tbb::parallel_deterministic_reduce(
            tbb::blocked_range<uint32_t>(0, n, 1024), 0.0,
            [&](const tbb::blocked_range<uint32_t>& r, double partial) {
                for (uint32_t i = r.begin(); i != r.end(); ++i) {
                    float radius = std::numeric_limits<float>::infinity();
                    if (findNearest(mV->col(i), radius, false) != INVALID)
                        partial += radius;
                }
                reportBuild(r.begin(), r.end());
                return partial;
            },
            [](double a, double b) { return a + b; }, tbb::simple_partitioner());
        mDiskRadius = (float)(sum / (double)n) * 3.f;
        refitBoundingBoxes(0);
    }
    mProgress = ProgressCallback();
    return true;
}

// Returns the expected cost and the node count of a subtree, with the weights the build uses. Two
// leaves of 4 and 6 elements, each with half the node's area, give 2 + 2 + 3 = 7 and 3 nodes.
std::pair<float, uint32_t> BVH::statistics(uint32_t node) const
{
    if (mNodes.empty())
        return {0.f, 0u};
    const Node& n = mNodes[node];
    if (n.isLeaf())
        return {(float)n.size(), 1u};
    const auto left = statistics(node + 1);
    const auto right = statistics(n.rightChild());
    const float cost = 2.f + (mNodes[node + 1].aabb.surfaceArea() * left.first +
                              mNodes[n.rightChild()].aabb.surfaceArea() * right.first) /
                                 n.aabb.surfaceArea();
    return {cost, 1u + left.second + right.second};
}

// Recomputes the boxes from the leaves up, so both children must be done before their parent
// merges them. Leaves treat their elements as vertex columns, so this is for vertex sets, not
// triangles.
void BVH::refitBoundingBoxes(uint32_t node)
{
    if (mNodes.empty())
        return;
    Node& n = mNodes[node];
    if (n.isLeaf()) {
        n.aabb.clear();
        for (uint32_t i = n.start(); i < n.start() + n.size(); ++i) {
            const uint32_t element = mIndices[i];
            const Eigen::Vector3f p = mV->col(element);
            const Eigen::Vector3f normal = mN && mN->cols() > element ? Eigen::Vector3f(mN->col(element))
                                                                       : Eigen::Vector3f::UnitZ();
            // A vertex without a normal has no disk plane: its box is the cube around the disk's reach.
            if (!(normal.squaredNorm() > 0.f)) {
                n.aabb.expandBy(p - Eigen::Vector3f::Constant(mDiskRadius));
                n.aabb.expandBy(p + Eigen::Vector3f::Constant(mDiskRadius));
                continue;
            }
            Eigen::Vector3f s;
            // s is a unit vector perpendicular to the normal. Taking the larger of x and y keeps
            // the divisor above zero: if both are zero, z is not. The normal (0, 0, 1) gives s =
            // (0, 1, 0) and t = (1, 0, 0).
            if (std::abs(normal.x()) > std::abs(normal.y()))
                s = Eigen::Vector3f(normal.z(), 0.f, -normal.x()) /
                    std::sqrt(normal.x() * normal.x() + normal.z() * normal.z());
            else
                s = Eigen::Vector3f(0.f, normal.z(), -normal.y()) /
                    std::sqrt(normal.y() * normal.y() + normal.z() * normal.z());
            const Eigen::Vector3f t = s.cross(normal);
            // The four corners of the square around the disk, in the disk's plane; their box
            // encloses the disk.
            for (int a = -1; a <= 1; a += 2)
                for (int b = -1; b <= 1; b += 2)
                    n.aabb.expandBy(p + mDiskRadius * ((float)a * s + (float)b * t));
        }
        return;
    }
    refitBoundingBoxes(node + 1);
    refitBoundingBoxes(n.rightChild());
    n.aabb = AABB::merge(mNodes[node + 1].aabb, mNodes[n.rightChild()].aabb);
}

// The index buffer figure counts the vertex indices of the face matrix at 4 bytes each, not
// mIndices: a million triangles show as 11.4 MiB, a vertex set as 0 B.
void BVH::printStatistics() const
{
    const size_t nodeBytes = mNodes.size() * 32;
    const size_t indexBytes = mF ? 4 * (size_t)mF->size() : 0;
    std::printf("\nBounding Volume Hierarchy statistics:\n");
    std::printf("    Tree nodes         : %s\n", memoryString(nodeBytes).c_str());
    std::printf("    Index buffer       : %s\n", memoryString(indexBytes).c_str());
    std::printf("    Total              : %s\n", memoryString(nodeBytes + indexBytes).c_str());
}

} // namespace zp
