// Construction and build of the reference hierarchy: binned surface-area splits on TBB tasks for runs of
// 32 elements and more, an exact serial sweep below, compaction, vertex disks and statistics.
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpBVHDetail.h"

#include <QString>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>

using namespace zpbvh;

namespace {

constexpr uint32_t binCount = 8;
constexpr uint32_t serialLimit = 32;
constexpr size_t grain = 1024;

// Per-element data the build reads again and again, gathered once: the sort key (sum of the corners on
// each axis, or the vertex position) and the element's box.
struct ElementInfo
{
    float key[3];
    float lo[3];
    float hi[3];
};

struct Bins
{
    uint32_t count[binCount];
    ZpBVHAABB box[binCount];

    Bins()
    {
        for (uint32_t i = 0; i < binCount; ++i) {
            count[i] = 0;
            box[i] = emptyBox();
        }
    }
};

// Bin of a centroid coordinate: truncated, 0 when negative (or NaN), 7 when 8 or more. The partition uses
// the same value, so binning and partition always agree.
inline uint32_t binOf(float centroid, float minimum, float scale)
{
    const float b = (centroid - minimum) * scale;
    if (b >= float(binCount))
        return binCount - 1;
    if (b > 0.f)
        return uint32_t(b);
    return 0;
}

inline void growBox(ZpBVHAABB& box, const ElementInfo& e)
{
    for (int a = 0; a < 3; ++a) {
        if (e.lo[a] < box.min[a])
            box.min[a] = e.lo[a];
        if (e.hi[a] > box.max[a])
            box.max[a] = e.hi[a];
    }
}

} // namespace

struct ZpBVHBuilder
{
    ZpBVH& bvh;
    ZpBVHNode* nodes;
    uint32_t* indices;
    uint32_t* scratch;
    const ElementInfo* info;
    uint32_t n;

    void progressRun(uint32_t begin, uint32_t end, const char* text) const
    {
        if (!bvh.progress || begin == 0)
            return;
        const uint32_t u = (end >> 18) - ((begin - 1) >> 18);
        if (u != 0)
            bvh.progress(QString::fromLatin1(text), -float(u) / float(n >> 18));
    }

    // Total order on one axis: keys ascending, NaN keys last, equal keys by element index.
    static bool keyBefore(float kx, float ky, uint32_t x, uint32_t y)
    {
        if (kx < ky)
            return true;
        if (ky < kx)
            return false;
        const bool nx = kx != kx;
        const bool ny = ky != ky;
        if (nx != ny)
            return ny;
        return x < y;
    }
    struct KeyLess
    {
        const ElementInfo* info;
        int axis;
        bool operator()(uint32_t x, uint32_t y) const { return keyBefore(info[x].key[axis], info[y].key[axis], x, y); }
    };

    // The cheapest split the sweeps have found: `at` elements go left; axis -1 while no split beats making
    // the node a leaf (the cost of a leaf is its element count).
    struct Split
    {
        explicit Split(uint32_t size) : cost(float(size)) {}
        float cost;
        uint32_t at = 0;
        int axis = -1;
        // 1 / area of the node's box, which every cost is scaled by (measured on the first axis).
        float inverseArea = 0.f;
    };

    // The sweep of one axis over the node's elements in that axis's order (at(i) is the i-th): the box areas
    // of every prefix, then the cost of every split from the right; a cheaper one replaces `best`. The first
    // axis also sets the node's box.
    template <class At>
    static void sweepAxis(int axis, uint32_t size, At&& at, float* areas, ZpBVHNode& node, Split& best)
    {
        ZpBVHAABB box = emptyBox();
        for (uint32_t i = 0; i < size; ++i) {
            growBox(box, at(i));
            areas[i] = area(box);
        }
        if (axis == 0) {
            node.box = box;
            best.inverseArea = 1.f / area(box);
        }
        ZpBVHAABB right = emptyBox();
        for (uint32_t i = size - 1; i >= 1; --i) {
            growBox(right, at(i));
            const float cost = 2.f + (float(i) * areas[i - 1] + float(size - i) * area(right)) * best.inverseArea;
            if (best.cost > cost) {
                best.cost = cost;
                best.at = i;
                best.axis = axis;
            }
        }
    }

    // Exact sweep over the three axes for node k over index positions [begin, end). The subtree is built
    // with an explicit stack, so a degenerate, deep subtree cannot exhaust the machine stack.
    void serialBuild(uint32_t k, uint32_t begin, uint32_t end) const
    {
        if (end - begin <= serialLimit) {
            smallBuild(k, begin, end);
            return;
        }
        struct Job
        {
            uint32_t node, begin, end;
        };
        std::vector<Job> jobs;
        jobs.push_back({k, begin, end});
        while (!jobs.empty()) {
            const Job job = jobs.back();
            jobs.pop_back();
            const uint32_t size = job.end - job.begin;
            if (size <= serialLimit) {
                smallBuild(job.node, job.begin, job.end);
                continue;
            }
            uint32_t* run = indices + job.begin;
            float* areas = reinterpret_cast<float*>(scratch + job.begin);
            ZpBVHNode& node = nodes[job.node];

            Split best(size);
            for (int axis = 0; axis < 3; ++axis) {
                std::sort(run, run + size, KeyLess{info, axis});
                const auto at = [&](uint32_t i) -> const ElementInfo& { return info[run[i]]; };
                sweepAxis(axis, size, at, areas, node, best);
            }
            const int bestAxis = best.axis;
            const uint32_t bestSplit = best.at;
            if (bestAxis < 0) {
                node.word0 = size * 2 + 1;
                node.word1 = job.begin;
                continue;
            }
            // The keys order totally, so sorting again reproduces the order the sweep measured.
            if (bestAxis != 2)
                std::sort(run, run + size, KeyLess{info, bestAxis});
            node.word0 = 0;
            node.word1 = job.node + 2 * bestSplit;
            jobs.push_back({job.node + 2 * bestSplit, job.begin + bestSplit, job.end});
            jobs.push_back({job.node + 1, job.begin, job.begin + bestSplit});
        }
    }

    // The same sweep for a run of at most 32 elements, on a local copy of their data: the three sorted
    // orders are kept, so the chosen one needs no fourth sort, and nothing is allocated.
    void smallBuild(uint32_t k, uint32_t begin, uint32_t end) const
    {
        struct Job
        {
            uint32_t node, begin, end;
        };
        Job jobs[serialLimit + 1];
        uint32_t pending = 0;
        jobs[pending++] = {k, begin, end};
        ElementInfo local[serialLimit];
        uint32_t id[serialLimit];
        uint8_t order[3][serialLimit];
        float areas[serialLimit];
        while (pending > 0) {
            const Job job = jobs[--pending];
            const uint32_t size = job.end - job.begin;
            uint32_t* run = indices + job.begin;
            ZpBVHNode& node = nodes[job.node];
            for (uint32_t i = 0; i < size; ++i) {
                id[i] = run[i];
                local[i] = info[run[i]];
            }
            Split best(size);
            for (int axis = 0; axis < 3; ++axis) {
                uint8_t* o = order[axis];
                // Insertion sort by the same total order as KeyLess.
                auto less = [&](uint8_t x, uint8_t y) {
                    return keyBefore(local[x].key[axis], local[y].key[axis], id[x], id[y]);
                };
                for (uint32_t i = 0; i < size; ++i) {
                    uint32_t j = i;
                    while (j > 0 && less(uint8_t(i), o[j - 1])) {
                        o[j] = o[j - 1];
                        --j;
                    }
                    o[j] = uint8_t(i);
                }
                const auto at = [&](uint32_t i) -> const ElementInfo& { return local[o[i]]; };
                sweepAxis(axis, size, at, areas, node, best);
            }
            const int bestAxis = best.axis;
            const uint32_t bestSplit = best.at;
            if (bestAxis < 0) {
                // A leaf keeps its elements in the order of the last sort, as the general sweep does.
                for (uint32_t i = 0; i < size; ++i)
                    run[i] = id[order[2][i]];
                node.word0 = size * 2 + 1;
                node.word1 = job.begin;
                continue;
            }
            for (uint32_t i = 0; i < size; ++i)
                run[i] = id[order[bestAxis][i]];
            node.word0 = 0;
            node.word1 = job.node + 2 * bestSplit;
            jobs[pending++] = {job.node + 2 * bestSplit, job.begin + bestSplit, job.end};
            jobs[pending++] = {job.node + 1, job.begin, job.begin + bestSplit};
        }
    }

    // Binned split of node k over [begin, end); the smaller side goes to a new task and this one goes on
    // with the larger, so a lopsided tree does not nest tasks deeply.
    void taskBuild(uint32_t k, uint32_t begin, uint32_t end) const
    {
        tbb::task_group group;
        for (;;) {
            // A stopped build leaves the rest of its nodes as they are: the tree is thrown away.
            if (bvh.stopRequested())
                break;
            const uint32_t size = end - begin;
            if (size < serialLimit) {
                progressRun(begin, end, "Constructing Bounding Volume Hierarchy");
                serialBuild(k, begin, end);
                break;
            }
            if (!binnedSplit(k, begin, end, group, k, begin, end))
                break;
        }
        group.wait();
    }

    // One binned split; false when the node was finished serially. On a split, spawns the smaller child
    // and returns the larger one in (k, begin, end).
    bool binnedSplit(uint32_t node, uint32_t begin, uint32_t end, tbb::task_group& group, uint32_t& nextNode,
                     uint32_t& nextBegin, uint32_t& nextEnd) const
    {
        const uint32_t size = end - begin;
        ZpBVHNode& current = nodes[node];
        const int axis = largestAxis(current.box);
        const float minimum = current.box.min[axis];
        const float extent = current.box.max[axis] - minimum;
        const float scale = float(binCount) / extent;
        // A node without extent (all elements at one point, or no finite box) cannot be binned.
        if (!(extent > 0.f) || !std::isfinite(extent) || !std::isfinite(scale)) {
            serialBuild(node, begin, end);
            return false;
        }

        const float third = 0.33333334f;
        const bool triangles = bvh.numTriangles != 0;
        Bins bins = tbb::parallel_reduce(
            tbb::blocked_range<uint32_t>(begin, end, grain), Bins(),
            [&](const tbb::blocked_range<uint32_t>& r, Bins acc) {
                for (uint32_t i = r.begin(); i != r.end(); ++i) {
                    const ElementInfo& e = info[indices[i]];
                    const float c = triangles ? e.key[axis] * third : e.key[axis];
                    const uint32_t b = binOf(c, minimum, scale);
                    ++acc.count[b];
                    growBox(acc.box[b], e);
                }
                return acc;
            },
            [](Bins a, const Bins& b) {
                for (uint32_t i = 0; i < binCount; ++i) {
                    a.count[i] += b.count[i];
                    merge(a.box[i], b.box[i]);
                }
                return a;
            });

        ZpBVHAABB prefix[binCount];
        prefix[0] = bins.box[0];
        for (uint32_t i = 1; i < binCount; ++i) {
            bins.count[i] += bins.count[i - 1];
            prefix[i] = prefix[i - 1];
            merge(prefix[i], bins.box[i]);
        }

        const float inverseArea = 1.f / area(current.box);
        ZpBVHAABB right = bins.box[binCount - 1];
        float bestCost = float(size);
        int best = -1;
        ZpBVHAABB bestLeft = emptyBox();
        ZpBVHAABB bestRight = emptyBox();
        for (int i = int(binCount) - 2; i >= 0; --i) {
            const float cost =
                2.f + (float(bins.count[i]) * area(prefix[i]) + float(size - bins.count[i]) * area(right)) *
                          inverseArea;
            if (bestCost > cost) {
                bestCost = cost;
                best = i;
                bestLeft = prefix[i];
                bestRight = right;
            }
            merge(right, bins.box[i]);
        }
        if (best < 0) {
            serialBuild(node, begin, end);
            return false;
        }

        const uint32_t leftCount = bins.count[best];
        const uint32_t leftNode = node + 1;
        const uint32_t rightNode = node + 2 * leftCount;
        nodes[leftNode].box = bestLeft;
        nodes[rightNode].box = bestRight;
        current.word0 = 0;
        current.word1 = rightNode;

        std::atomic<uint32_t> offsetLeft{0};
        std::atomic<uint32_t> offsetRight{leftCount};
        const uint32_t split = uint32_t(best);
        tbb::parallel_for(tbb::blocked_range<uint32_t>(begin, end, grain), [&](const tbb::blocked_range<uint32_t>& r) {
            uint32_t lefts = 0;
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                const ElementInfo& e = info[indices[i]];
                const float c = triangles ? e.key[axis] * third : e.key[axis];
                lefts += binOf(c, minimum, scale) <= split ? 1u : 0u;
            }
            const uint32_t rights = uint32_t(r.size()) - lefts;
            uint32_t l = offsetLeft.fetch_add(lefts) + begin;
            uint32_t h = offsetRight.fetch_add(rights) + begin;
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                const uint32_t element = indices[i];
                const ElementInfo& e = info[element];
                const float c = triangles ? e.key[axis] * third : e.key[axis];
                if (binOf(c, minimum, scale) <= split)
                    scratch[l++] = element;
                else
                    scratch[h++] = element;
            }
        });
        assert(offsetLeft == leftCount && offsetRight == size &&
               "offset_left == left_count && offset_right == size");
        tbb::parallel_for(tbb::blocked_range<uint32_t>(begin, end, 1u << 16), [&](const tbb::blocked_range<uint32_t>& r) {
            std::memcpy(indices + r.begin(), scratch + r.begin(), r.size() * sizeof(uint32_t));
        });

        const uint32_t mid = begin + leftCount;
        const bool leftLarger = leftCount >= size - leftCount;
        const uint32_t spawnNode = leftLarger ? rightNode : leftNode;
        const uint32_t spawnBegin = leftLarger ? mid : begin;
        const uint32_t spawnEnd = leftLarger ? end : mid;
        group.run([this, spawnNode, spawnBegin, spawnEnd] { taskBuild(spawnNode, spawnBegin, spawnEnd); });
        nextNode = leftLarger ? leftNode : rightNode;
        nextBegin = leftLarger ? begin : mid;
        nextEnd = leftLarger ? mid : end;
        return true;
    }
};

ZpBVH::ZpBVH(ZpInterface* interface, uint32_t triangleCount, uint32_t vertexCount, uint32_t normalCount,
             const ZpReferenceTriangle* triangleRecords, const float* positionArray, const float* normalArray,
             const std::vector<ZpReferenceMeshGroup*>& groupList, const ZpBVHAABB& box)
    : zpInterface(interface)
    , numVertices(vertexCount)
    , numNormals(normalCount)
    , numTriangles(triangleCount)
    , triangles(triangleRecords)
    , groups(groupList)
    , positions(positionArray)
    , normals(normalArray)
    , vertexMarks(vertexCount, 0)
    , sceneBox(box)
{
    const uint32_t n = getElementCount();
    // Node indices are 32-bit and a tree over n elements numbers up to 2n records.
    if (n == 0 || n > maxElements)
        return;
    // 2n records: a subtree over m elements uses at most 2m - 1 of the 2m reserved for it. Zeroed pages
    // come from the system on first touch, so the records the tree never uses cost nothing.
    const size_t records = size_t(n) * 2 + 1;
    buildBlock = std::calloc(records, sizeof(ZpBVHNode));
    if (buildBlock == nullptr)
        throw std::bad_alloc();
    const uintptr_t address = reinterpret_cast<uintptr_t>(buildBlock);
    buildNodes = reinterpret_cast<ZpBVHNode*>((address + alignof(ZpBVHNode) - 1) & ~uintptr_t(alignof(ZpBVHNode) - 1));
    buildNodes[0].box = sceneBox;
    resizeLarge(indices, n);
}

ZpBVH::~ZpBVH()
{
    std::free(buildBlock);
}

bool ZpBVH::isGroupAllowed(uint8_t group) const
{
    return groupPasses(groupFilter, groups, allowedGroups, group);
}

bool ZpBVH::build(const ZpBVHProgress& progressCallback, const std::atomic<bool>* stop)
{
    if (numTriangles == 0 && numVertices == 0) {
        logLine("No triangles or vertices to build from!");
        return true;
    }
    if (buildNodes == nullptr) {
        logLine("Error: Too many triangles or vertices for one hierarchy!");
        return true;
    }
    progress = progressCallback;
    stopFlag = stop;
    // Every pass below is a fraction of a second at most on a million elements.
    const auto stopped = [this]() {
        if (!stopRequested())
            return false;
        progress = ZpBVHProgress();
        stopFlag = nullptr;
        return true;
    };
    const uint32_t n = getElementCount();
    const bool triangleMode = numTriangles != 0;
    startStepTimer();

    std::unique_ptr<ElementInfo[]> info(new ElementInfo[n]);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, n, grain), [&](const tbb::blocked_range<uint32_t>& r) {
        for (uint32_t i = r.begin(); i != r.end(); ++i) {
            indices[i] = i;
            ElementInfo& e = info[i];
            if (triangleMode) {
                const ZpReferenceTriangle& tri = triangles[i];
                const float* c[3] = {positions + size_t(tri.v[0]) * 3, positions + size_t(tri.v[1]) * 3,
                                     positions + size_t(tri.v[2]) * 3};
                ZpBVHAABB box = emptyBox();
                for (int a = 0; a < 3; ++a) {
                    e.key[a] = c[0][a] + c[1][a] + c[2][a];
                    grow(box, c[a]);
                }
                std::memcpy(e.lo, box.min, sizeof(e.lo));
                std::memcpy(e.hi, box.max, sizeof(e.hi));
            } else {
                const float* p = positions + size_t(i) * 3;
                for (int a = 0; a < 3; ++a) {
                    e.key[a] = p[a];
                    e.lo[a] = std::isnan(p[a]) ? infinity : p[a];
                    e.hi[a] = std::isnan(p[a]) ? -infinity : p[a];
                }
            }
        }
    });

    // The root starts from the scene box; elements outside it (a stale or empty box from the caller) would
    // be unreachable, so the box is widened to hold them all.
    const ZpBVHAABB bounds = tbb::parallel_reduce(
        tbb::blocked_range<uint32_t>(0, n, grain), emptyBox(),
        [&](const tbb::blocked_range<uint32_t>& r, ZpBVHAABB acc) {
            for (uint32_t i = r.begin(); i != r.end(); ++i)
                growBox(acc, info[i]);
            return acc;
        },
        [](ZpBVHAABB a, const ZpBVHAABB& b) {
            merge(a, b);
            return a;
        });
    ZpBVHAABB root = sceneBox;
    for (int a = 0; a < 3; ++a) {
        if (!(root.min[a] <= bounds.min[a]))
            root.min[a] = bounds.min[a];
        if (!(root.max[a] >= bounds.max[a]))
            root.max[a] = bounds.max[a];
    }
    buildNodes[0].box = root;
    if (stopped())
        return false;

    {
        std::unique_ptr<uint32_t[]> scratch(new uint32_t[n]);
        ZpBVHBuilder builder{*this, buildNodes, indices.data(), scratch.get(), info.get(), n};
        builder.taskBuild(0, 0, n);
    }
    info.reset();
    if (stopped())
        return false;

    compactNodes();
    if (stopped())
        return false;
    computeDepth();
    if (triangleMode)
        gatherLeafTriangles();
    logStepDone();

    if (!triangleMode) {
        if (stopped())
            return false;
        logLine("Assigning disk radius... ");
        startStepTimer();
        computeDiskRadius();
        refitBoundingBoxes(0);
        logStepDone();
    }
    progress = ZpBVHProgress();
    stopFlag = nullptr;
    return true;
}

void ZpBVH::compactNodes()
{
    const size_t records = size_t(getElementCount()) * 2;
    const size_t blockSize = 1 << 15;
    const size_t blocks = (records + blockSize - 1) / blockSize;
    const ZpBVHNode* old = buildNodes;
    auto used = [old](size_t j) { return old[j].word0 != 0 || old[j].word1 != 0; };

    std::vector<uint32_t> blockStart(blocks + 1, 0);
    tbb::parallel_for(size_t(0), blocks, [&](size_t b) {
        uint32_t count = 0;
        const size_t end = std::min(records, (b + 1) * blockSize);
        for (size_t j = b * blockSize; j < end; ++j)
            count += used(j) ? 1u : 0u;
        blockStart[b + 1] = count;
    });
    for (size_t b = 0; b < blocks; ++b)
        blockStart[b + 1] += blockStart[b];

    // New position of every kept record: records keep their order, so a right child (always after its
    // parent) moves down by the vacant records before it.
    std::vector<uint32_t> newIndex(records);
    tbb::parallel_for(size_t(0), blocks, [&](size_t b) {
        uint32_t next = blockStart[b];
        const size_t end = std::min(records, (b + 1) * blockSize);
        for (size_t j = b * blockSize; j < end; ++j)
            if (used(j))
                newIndex[j] = next++;
    });
    resizeLarge(nodes, blockStart[blocks]);
    tbb::parallel_for(size_t(0), blocks, [&](size_t b) {
        const size_t end = std::min(records, (b + 1) * blockSize);
        for (size_t j = b * blockSize; j < end; ++j) {
            if (!used(j))
                continue;
            ZpBVHNode& target = nodes[newIndex[j]];
            target = old[j];
            if (!target.isLeaf())
                target.word1 = newIndex[target.word1];
        }
    });
    std::free(buildBlock);
    buildBlock = nullptr;
    buildNodes = nullptr;
}

void ZpBVH::gatherLeafTriangles()
{
    const uint32_t n = numTriangles;
    const bool groupBytes = tbb::parallel_reduce(
        tbb::blocked_range<uint32_t>(0, n, grain), false,
        [&](const tbb::blocked_range<uint32_t>& r, bool any) {
            for (uint32_t i = r.begin(); i != r.end() && !any; ++i)
                any = triangles[i].group != 0;
            return any;
        },
        [](bool a, bool b) { return a || b; });
    resizeLarge(leafCorners, size_t(n) * 3);
    if (groupBytes)
        resizeLarge(leafGroups, n);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, n, grain), [&](const tbb::blocked_range<uint32_t>& r) {
        for (uint32_t i = r.begin(); i != r.end(); ++i) {
            const ZpReferenceTriangle& tri = triangles[indices[i]];
            uint32_t* corners = leafCorners.data() + size_t(i) * 3;
            corners[0] = tri.v[0];
            corners[1] = tri.v[1];
            corners[2] = tri.v[2];
            if (groupBytes)
                leafGroups[i] = tri.group;
        }
    });
}

void ZpBVH::computeDepth()
{
    // Children always come after their parent, so one forward pass finds every node's depth.
    std::vector<uint32_t> level(nodes.size(), 0);
    uint32_t deepest = 0;
    for (size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].isLeaf()) {
            deepest = std::max(deepest, level[k]);
            continue;
        }
        level[k + 1] = level[k] + 1;
        level[nodes[k].word1] = level[k] + 1;
    }
    depth = deepest;
}

void ZpBVH::computeDiskRadius()
{
    const double sum = tbb::parallel_deterministic_reduce(
        tbb::blocked_range<uint32_t>(0, numVertices, grain), 0.0,
        [&](const tbb::blocked_range<uint32_t>& r, double acc) {
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                const Vec3 p = vertexAt(positions, i);
                const uint32_t j = findNearestTriangle(p, infinity, false);
                if (j != none)
                    acc += distance(p, vertexAt(positions, j));
            }
            if (progress && r.begin() > 0) {
                const uint32_t u = (r.end() >> 18) - ((r.begin() - 1) >> 18);
                if (u != 0)
                    progress(QStringLiteral("Assigning disk radius"), -float(u) / float(numVertices >> 18));
            }
            return acc;
        },
        std::plus<double>(), tbb::simple_partitioner());
    diskRadius = float(sum / double(numVertices)) * 3.f;
}

std::vector<uint32_t> ZpBVH::subtreeOrder(uint32_t node) const
{
    std::vector<uint32_t> order;
    std::vector<uint32_t> pending{node};
    while (!pending.empty()) {
        const uint32_t k = pending.back();
        pending.pop_back();
        order.push_back(k);
        if (!nodes[k].isLeaf()) {
            pending.push_back(nodes[k].word1);
            pending.push_back(k + 1);
        }
    }
    return order;
}

void ZpBVH::refitBoundingBoxes(uint32_t node)
{
    if (node >= nodes.size())
        return;
    // Gather the subtree (children come after parents), fit the leaves in parallel, then merge upwards.
    const std::vector<uint32_t> order = subtreeOrder(node);
    const float r = diskRadius;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, order.size(), 256), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t o = range.begin(); o != range.end(); ++o) {
            ZpBVHNode& leaf = nodes[order[o]];
            if (!leaf.isLeaf())
                continue;
            ZpBVHAABB box = emptyBox();
            const uint32_t end = leaf.word1 + leaf.count();
            for (uint32_t position = leaf.word1; position < end; ++position) {
                const uint32_t v = indices[position];
                const Vec3 p = vertexAt(positions, v);
                const Vec3 nrm = normals != nullptr ? vertexAt(normals, v) : Vec3();
                Vec3 s;
                if (std::fabs(nrm.x) > std::fabs(nrm.y))
                    s = Vec3(nrm.z, 0.f, -nrm.x) * (1.f / std::sqrt(nrm.x * nrm.x + nrm.z * nrm.z));
                else
                    s = Vec3(0.f, nrm.z, -nrm.y) * (1.f / std::sqrt(nrm.y * nrm.y + nrm.z * nrm.z));
                const Vec3 t = cross(s, nrm);
                if (!(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z))) {
                    // No usable normal: the box of the whole ball holds the disk whatever its plane.
                    const Vec3 lo = p - Vec3(r, r, r);
                    const Vec3 hi = p + Vec3(r, r, r);
                    grow(box, &lo.x);
                    grow(box, &hi.x);
                    continue;
                }
                for (float a : {-1.f, 1.f})
                    for (float b : {-1.f, 1.f}) {
                        const Vec3 q = p + r * (a * s + b * t);
                        grow(box, &q.x);
                    }
            }
            leaf.box = box;
        }
    });
    for (size_t o = order.size(); o-- > 0;) {
        ZpBVHNode& k = nodes[order[o]];
        if (k.isLeaf())
            continue;
        k.box = nodes[order[o] + 1].box;
        merge(k.box, nodes[k.word1].box);
    }
}

std::pair<float, uint32_t> ZpBVH::statistics(uint32_t node) const
{
    if (node >= nodes.size())
        return {0.f, 0};
    const std::vector<uint32_t> order = subtreeOrder(node);
    // `order` is a pre-order: walking it backwards meets the children before their parent.
    std::vector<std::pair<float, uint32_t>> value(nodes.size() - node);
    for (size_t o = order.size(); o-- > 0;) {
        const uint32_t k = order[o];
        const ZpBVHNode& current = nodes[k];
        if (current.isLeaf()) {
            value[k - node] = {float(current.count()), 1u};
            continue;
        }
        const uint32_t l = k + 1;
        const uint32_t r = current.word1;
        const auto& vl = value[l - node];
        const auto& vr = value[r - node];
        const float cost = 2.f + (area(nodes[l].box) * vl.first + area(nodes[r].box) * vr.first) / area(current.box);
        value[k - node] = {cost, 1u + vl.second + vr.second};
    }
    return value[0];
}
