// Editable mesh: the face finder (closed cycles of three edges become triangles, of four edges without a
// diagonal quads), face deletion with renumbering, face reversal, and the whole-mesh rebuilds of borders and
// edges used after bulk loading. Every search walks the membership sets, so one edit costs the same on any
// mesh size; only a deletion in the middle of the face array pays for the faces above it.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/records/ZpFreshArray.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/topology/ZpMeshBuildSlices.h"
#include "objects/mesh/records/ZpMeshPrefetch.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

// The edge slot (1 to 4) of a face of `nv` corners that the side between its corners at places p and q (counted
// from 1, 0: no corner) fills; 0 where the two make no side (a quad's diagonal, a missing corner).
int sideSlot(int nv, int p, int q)
{
    if (p == 0 || q == 0 || p == q)
        return 0;
    const int lo = std::min(p, q);
    const int hi = std::max(p, q);
    if (lo == 1 && hi == 2)
        return 1;
    if (lo == 2 && hi == 3)
        return 2;
    if ((nv == 3 && lo == 1 && hi == 3) || (nv == 4 && lo == 3 && hi == 4))
        return 3;
    if (nv == 4 && lo == 1 && hi == 4)
        return 4;
    return 0;
}

// calcBorders' working arrays (the rows of edges by their lower end, the face sets gathered per edge), kept between
// passes on the thread that runs them: at a large mesh's size fresh arrays land on fresh pages, each costing a
// fault on its first write, where the pass after every weld would otherwise pay for megabytes of them.
struct BorderScratch
{
    // More than this is given back after the pass.
    static constexpr size_t kKeptBytes = size_t(64) << 20;
    std::vector<uint32_t> rowStart, fill, faceCount;
    std::vector<int> lowEnds, firstFaces;
    std::vector<std::pair<int, int>> rows, placed, moreFaces, candidates;
    bool inUse = false;

    size_t bytes() const
    {
        return (rowStart.capacity() + fill.capacity() + faceCount.capacity() + lowEnds.capacity() + firstFaces.capacity()) * 4
               + (rows.capacity() + placed.capacity() + moreFaces.capacity() + candidates.capacity()) * 8;
    }
};

// A copy of a vertex's edge set in ascending index order, on the stack for the usual valences.
class SortedEdges
{
public:
    explicit SortedEdges(const ZpVertexIntSet& set)
    {
        n = set.size();
        if (n > kLocal) {
            spill.assign(set.begin(), set.end());
            ptr = spill.data();
        } else {
            std::copy(set.begin(), set.end(), local);
            ptr = local;
        }
        std::sort(ptr, ptr + n);
    }
    const int* begin() const { return ptr; }
    const int* end() const { return ptr + n; }

private:
    static constexpr size_t kLocal = 32;
    int local[kLocal];
    std::vector<int> spill;
    int* ptr = nullptr;
    size_t n = 0;
};

// One step of the face walk: an edge of the current vertex and its other end.
struct WalkStep
{
    int edge;
    int other;
};

// Appends the steps out of vertex v in ascending edge order: the edges in range that have v as an end.
void appendSteps(const ZpMesh& mesh, int v, std::vector<WalkStep>& out)
{
    const std::vector<ZpMeshEdge>& edges = mesh.edges.plain();
    const SortedEdges around(mesh.vertices.plain()[size_t(v)].edges);
    for (int k : around) {
        if (!inRange(k, edges.size()))
            continue;
        const ZpMeshEdge& edge = edges[size_t(k)];
        if (edge.v1 == v)
            out.push_back({k, edge.v2});
        else if (edge.v2 == v)
            out.push_back({k, edge.v1});
    }
}

// The steps out of one vertex, read from the mesh when the walk reaches it.
class MeshSteps
{
public:
    MeshSteps(const ZpMesh& mesh, int v) { appendSteps(mesh, v, steps); }
    size_t size() const { return steps.size(); }
    const WalkStep& operator[](size_t i) const { return steps[i]; }

private:
    std::vector<WalkStep> steps;
};

// A face a walk met, for adding after the walks of a batch ran side by side.
struct FoundFace
{
    int nv, a, b, c, d;
};

// A batch's large arrays (the lists of edge ends, the faces met), kept between batches on the thread that runs
// them: at a large mesh's size a fresh array lands on fresh pages, each costing a fault on its first write, which
// the same batch on a small mesh never pays (the heap hands it recycled memory).
struct BatchScratch
{
    // More than this is given back after the batch.
    static constexpr size_t kKeptBytes = size_t(64) << 20;
    std::vector<uint32_t> first;
    std::vector<uint32_t> fill;
    std::vector<int> ends;
    std::vector<WalkStep> steps;
    std::vector<std::vector<FoundFace>> found;
    bool inUse = false;

    size_t bytes() const
    {
        size_t total = (first.capacity() + fill.capacity() + ends.capacity()) * 4 + steps.capacity() * sizeof(WalkStep);
        for (const std::vector<FoundFace>& block : found)
            total += block.capacity() * sizeof(FoundFace);
        return total;
    }
};

// The thread's kept arrays of a pass (a face search's BatchScratch, the border pass's BorderScratch), or arrays of
// its own where a pass on the same thread holds them already (a progress report may run events); handed back, or
// given up past the bound, when the pass ends.
template <class Scratch>
class ScratchHold
{
public:
    ScratchHold()
    {
        thread_local Scratch kept;
        if (kept.inUse) {
            own = std::make_unique<Scratch>();
            held = own.get();
        } else {
            held = &kept;
        }
        held->inUse = true;
    }
    ~ScratchHold()
    {
        held->inUse = false;
        if (!own && held->bytes() > Scratch::kKeptBytes)
            *held = Scratch();
    }
    ScratchHold(const ScratchHold&) = delete;
    ScratchHold& operator=(const ScratchHold&) = delete;
    Scratch* operator->() const { return held; }
    Scratch& operator*() const { return *held; }

private:
    std::unique_ptr<Scratch> own;
    Scratch* held = nullptr;
};

// For each vertex, the steps along the edges that have it as an end (each edge's index and other end), in
// ascending edge order, from one pass over the edge records (or over a copy of their ends that holds what they
// hold): a vertex missing from the start's list has no edge to it, whatever the edge sets hold, and a vertex whose
// edge set names exactly the edges of its list walks these steps without its edge records being read again.
class EndNeighbours
{
    static constexpr size_t kAhead = 32;

public:
    // The lists are made in the arrays of `scratch`, which must outlive this. With `edgeEnds` (two per edge, as
    // the records hold them) no record is read.
    EndNeighbours(const ZpMesh& mesh, BatchScratch& scratch, const std::vector<int>* edgeEnds)
        : first(scratch.first), steps(scratch.steps)
    {
        const std::vector<ZpMeshEdge>& edges = mesh.edges.plain();
        const size_t n = mesh.vertices.size();
        first.assign(n + 1, 0);
        const auto count = [this, n](int v1, int v2) {
            if (inRange(v1, n) && inRange(v2, n)) {
                ++first[size_t(v1) + 1];
                ++first[size_t(v2) + 1];
            }
        };
        if (edgeEnds) {
            for (size_t k = 0; k < edgeEnds->size(); k += 2)
                count((*edgeEnds)[k], (*edgeEnds)[k + 1]);
        } else {
            // The records are read once: their ends are kept compact for the fill, so a large edge array is not
            // fetched from memory a second time.
            std::vector<int>& ends = scratch.ends;
            ends.resize(2 * edges.size());
            for (size_t e = 0; e < edges.size(); ++e) {
                // Records a few ahead asked for early: the pass waits on memory, not on arithmetic.
                if (e + kAhead < edges.size())
                    __builtin_prefetch(&edges[e + kAhead]);
                const ZpMeshEdge& edge = edges[e];
                ends[2 * e] = edge.v1;
                ends[2 * e + 1] = edge.v2;
                count(edge.v1, edge.v2);
            }
        }
        const std::vector<int>& ends = edgeEnds ? *edgeEnds : scratch.ends;
        for (size_t v = 0; v < n; ++v)
            first[v + 1] += first[v];
        std::vector<uint32_t>& fill = scratch.fill;
        fill.assign(first.begin(), first.end() - 1);
        // Every entry is written below.
        steps.resize(first[n]);
        // Edges in ascending order: each vertex's list comes out in ascending edge order, as appendSteps reads them.
        // An edge with an end out of range is left out.
        for (size_t k = 0; k < ends.size(); k += 2) {
            if (!inRange(ends[k], n) || !inRange(ends[k + 1], n))
                continue;
            const int e = int(k / 2);
            steps[fill[size_t(ends[k])]++] = {e, ends[k + 1]};
            steps[fill[size_t(ends[k + 1])]++] = {e, ends[k]};
        }
    }
    bool joined(int v, int start) const
    {
        for (uint32_t k = first[size_t(start)]; k < first[size_t(start) + 1]; ++k)
            if (steps[k].other == v)
                return true;
        return false;
    }
    const std::vector<WalkStep>& all() const { return steps; }
    uint32_t begin(int v) const { return first[size_t(v)]; }
    uint32_t count(int v) const { return first[size_t(v) + 1] - first[size_t(v)]; }
    // Whether v's edge set in ascending order names exactly the edges of v's list: appendSteps then gives v's
    // list (every edge of it has v as an end and the other end recorded here; an edge naming v at both ends is
    // listed twice, as a set naming it twice gives two steps).
    bool matches(int v, const ZpVertexIntSet& set) const
    {
        const uint32_t b = first[size_t(v)];
        const uint32_t n = first[size_t(v) + 1] - b;
        if (set.size() != n)
            return false;
        const SortedEdges sorted(set);
        const int* e = sorted.begin();
        for (uint32_t k = 0; k < n; ++k)
            if (e[k] != steps[b + k].edge)
                return false;
        return true;
    }
    // Calls visit(u) for the other end of each of v's steps.
    template <class Visit>
    void forOthers(int v, const Visit& visit) const
    {
        for (uint32_t k = first[size_t(v)]; k < first[size_t(v) + 1]; ++k)
            visit(steps[k].other);
    }
    void prefetch(int v) const
    {
        __builtin_prefetch(&first[size_t(v)]);
        __builtin_prefetch(steps.data() + first[size_t(v)]);
    }

private:
    std::vector<uint32_t>& first;
    std::vector<WalkStep>& steps;
};

// The steps out of every vertex a batch of searches reaches, gathered once: a search from each of tens of
// thousands of vertices otherwise reads the scattered vertex and edge records of its three rings over and over.
// A vertex whose edge set matches the shared list of its edge ends walks that list; any other gets its steps
// read from the mesh into one compact array. Nothing the walk adds (faces, their orientation) changes the edges.
class CompactSteps
{
public:
    CompactSteps(const ZpMesh& owner, const EndNeighbours& ends)
        : mesh(owner), shared(ends), first(owner.vertices.size(), kUnread), count(first.size(), 0)
    {
    }
    // Index-based access: reading a new vertex may move the array under an outer level of the walk.
    struct Range
    {
        const std::vector<WalkStep>* all;
        uint32_t begin;
        uint32_t n;
        size_t size() const { return n; }
        const WalkStep& operator[](size_t i) const { return (*all)[begin + i]; }
    };
    // Whether an edge joins a and b: one of a's steps leads to b or one of b's to a (the steps hold exactly the
    // edges of each set that have the vertex as an end, which are those ZpMesh::isEdge accepts).
    bool joined(int a, int b)
    {
        if (a == b || !inRange(a, first.size()) || !inRange(b, first.size()))
            return false;
        for (int side = 0; side < 2; ++side) {
            const Range r = at(side ? b : a);
            const int target = side ? a : b;
            for (size_t k = 0; k < r.size(); ++k)
                if (r[k].other == target)
                    return true;
        }
        return false;
    }
    // Whether v's steps were read already (asking for its records ahead is then wasted).
    bool holds(int v) const { return first[size_t(v)] != kUnread; }
    Range at(int v)
    {
        if (first[size_t(v)] == kUnread) {
            if (shared.matches(v, mesh.vertices.plain()[size_t(v)].edges)) {
                first[size_t(v)] = kShared;
            } else {
                first[size_t(v)] = uint32_t(steps.size());
                appendSteps(mesh, v, steps);
                count[size_t(v)] = uint32_t(steps.size() - first[size_t(v)]);
            }
        }
        return rangeOf(v);
    }

private:
    static constexpr uint32_t kUnread = UINT32_MAX;
    static constexpr uint32_t kShared = UINT32_MAX - 1;
    Range rangeOf(int v) const
    {
        if (first[size_t(v)] == kShared)
            return Range{&shared.all(), shared.begin(v), shared.count(v)};
        return Range{&steps, first[size_t(v)], count[size_t(v)]};
    }
    const ZpMesh& mesh;
    const EndNeighbours& shared;
    std::vector<uint32_t> first;
    std::vector<uint32_t> count;
    std::vector<WalkStep> steps;
};

// Adds the face a walk found unless the mesh already has it (a face at `a` with the same corners).
void addFoundFace(ZpMesh& mesh, int nv, int a, int b, int c, int d)
{
    const std::vector<ZpMeshFace>& faces = mesh.faces.plain();
    const int n = nv == 3 ? 3 : 4;
    for (int f : mesh.vertices.plain()[size_t(a)].faces) {
        const ZpMeshFace& face = faces[size_t(f)];
        if (face.nv != nv)
            continue;
        const int* corners = face.corners();
        const int* last = corners + n;
        if (std::find(corners, last, a) != last && std::find(corners, last, b) != last
            && std::find(corners, last, c) != last && (nv == 3 || std::find(corners, last, d) != last))
            return;
    }
    mesh.addFace(nv, a, b, c, d, true);
}

// The face walk from `start`: closed paths of three edges are triangles, of four edges without a diagonal
// quads, each handed to `found(nv, a, b, c, d)` in the order met. `stepsAt(v)` gives v's steps in ascending
// edge order, and `joined(a, b)` whether an edge joins a and b (as ZpMesh::isEdge finds one). What the walk
// meets depends on the edges alone.
// `mayClose(v, start)` is false only where no edge joins v and the start (a walk three edges out then needs
// no look at v's steps).
template <class StepsAt, class Joined, class Found, class MayClose>
void walkFaces(const ZpMesh& mesh, StepsAt& stepsAt, const Joined& joined, Found& found, const MayClose& mayClose,
               int prev, int current, int start, int depth, int p0, int p1, int p2, int p3)
{
    if (depth > 3 || !inRange(current, mesh.vertices.size()))
        return;
    const auto around = stepsAt(current);
    for (size_t s = 0; s < around.size(); ++s) {
        if (depth > 3)
            break;
        const int other = around[s].other;
        if (other == prev)
            continue;
        if (other == start) {
            if (depth == 2) {
                found(3, p0, p1, current, p3);
                // Quads through two edges of this triangle would have its third edge as a diagonal.
                depth = 3;
                p2 = current;
            } else if (depth == 3) {
                if (!joined(p0, p2) && !joined(p1, current))
                    found(4, p0, p1, p2, current);
                depth = 4;
            }
            continue;
        }
        switch (depth) {
        case 0: p0 = current; break;
        case 1: p1 = current; break;
        case 2: p2 = current; break;
        default: p3 = current; break;
        }
        if (depth + 1 < 3) {
            walkFaces(mesh, stepsAt, joined, found, mayClose, current, other, start, depth + 1, p0, p1, p2, p3);
        } else if (depth + 1 == 3 && inRange(other, mesh.vertices.size()) && mayClose(other, start)) {
            // The last step, in place: a walk three edges out only looks for an edge back to the start (the
            // first one closes the quad and ends that walk), and one four edges out meets nothing.
            const auto last = stepsAt(other);
            for (size_t k = 0; k < last.size(); ++k) {
                const int back = last[k].other;
                if (back == current || back != start)
                    continue;
                if (!joined(p0, p2) && !joined(p1, other))
                    found(4, p0, p1, p2, other);
                break;
            }
        }
    }
}

} // namespace

uint8_t ZpMesh::vertexBorderNow(int v) const
{
    if (v < 0 || uint32_t(v) >= numVertices || size_t(v) >= vertices.size())
        return 0;
    const ZpMeshVertex& vertex = vertices[size_t(v)];
    if (vertex.edges.empty())
        return 1;
    for (int e : vertex.edges)
        if (inRange(e, edges.size()) && edges[size_t(e)].faces.size() <= 1)
            return 1;
    return 0;
}

void ZpMesh::flagFaceUpdate(int v)
{
    if (!inRange(v, vertices.size()))
        return;
    vertices[size_t(v)].needsFaceUpdate = 1;
    if (faceUpdateScanAll)
        return;
    // A queue longer than the mesh (bulk adds never searched) is worth less than one scan.
    if (faceUpdateQueue.size() > vertices.size() + 64) {
        faceUpdateQueue.clear();
        faceUpdateScanAll = true;
        return;
    }
    faceUpdateQueue.push_back(v);
}

void ZpMesh::rebuildVertexEdgeSets()
{
    for (ZpMeshVertex& v : vertices)
        v.edges.clear();
    const size_t n = vertices.size();
    // Edges come in ascending order, so only the last entry can already be this edge (a self-edge):
    // no search through the set, which a vertex with thousands of edges would make quadratic.
    const auto add = [](ZpVertexIntSet& set, int e) {
        if (set.empty() || set.back() != e)
            set.push_back(e);
    };
    for (size_t e = 0; e < edges.size(); ++e) {
        const ZpMeshEdge& edge = edges[e];
        if (inRange(edge.v1, n))
            add(vertices[size_t(edge.v1)].edges, int(e));
        if (inRange(edge.v2, n))
            add(vertices[size_t(edge.v2)].edges, int(e));
    }
    vertexEdgeSetsStale = false;
}

// --- face queries ---------------------------------------------------------------------------------------------

int ZpMesh::inFace(int v, int f) const
{
    if (!inRange(f, faces.size()))
        return 0;
    const ZpMeshFace& face = faces[size_t(f)];
    for (int k = 0; k < face.nv && k < 4; ++k)
        if (face.corners()[k] == v)
            return k + 1;
    return 0;
}

int ZpMesh::edgeInFace(int e, int f) const
{
    if (!inRange(e, edges.size()) || !inRange(f, faces.size()))
        return 0;
    const int nv = faces[size_t(f)].nv;
    return sideSlot(nv, inFace(edges[size_t(e)].v1, f), inFace(edges[size_t(e)].v2, f));
}

int ZpMesh::getConnectedFace(int f, int a, int b) const
{
    if (a == b || !inRange(a, vertices.size()))
        return -1;
    int best = -1;
    for (int g : vertices[size_t(a)].faces) {
        if (g == f || !inRange(g, faces.size()) || (best >= 0 && g > best))
            continue;
        const int* c = faces[size_t(g)].corners();
        const bool hasA = std::find(c, c + 4, a) != c + 4;
        const bool hasB = std::find(c, c + 4, b) != c + 4;
        if (hasA && hasB)
            best = g;
    }
    return best;
}

// --- deleting faces ------------------------------------------------------------------------------------------------

void ZpMesh::deleteFace(int f)
{
    if (!inRange(f, faces.size())) {
        zpLog(interface) << "Invalid face to delete, aborting...\n";
        return;
    }
    compactFaces({f});
}

void ZpMesh::refreshVertex(int v)
{
    if (!inRange(v, vertices.size()))
        return;
    // Every face using v goes, in one compaction of the face array.
    deleteFaces(vertices[size_t(v)].faces.toVector());
    flagFaceUpdate(v);
    vertices[size_t(v)].border = vertexBorderNow(v);
}

// --- the face search ---------------------------------------------------------------------------------------------------

bool ZpMesh::updateFaces(bool progress)
{
    if (progress && interface)
        interface->progress(QStringLiteral("Updating geometry..."), 0);
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();

    std::vector<int> searched;
    if (faceUpdateScanAll) {
        const std::vector<ZpMeshVertex>& records = vertices.plain();
        for (int i = 0; i < int(records.size()); ++i)
            if (records[size_t(i)].needsFaceUpdate)
                searched.push_back(i);
    } else {
        searched.swap(faceUpdateQueue);
        std::sort(searched.begin(), searched.end());
        searched.erase(std::unique(searched.begin(), searched.end()), searched.end());
    }
    faceUpdateQueue.clear();
    faceUpdateScanAll = false;

    const size_t facesBefore = faces.size();
    // A batch reaching a fair share of the mesh walks one compact copy of the steps it reaches, in blocks side by
    // side (each thread keeping its own copy): what a walk meets depends on the edges alone, which adding faces
    // leaves as they are. The faces met are then added in the order of the searches, each checked against the
    // faces there by then, as searching and adding one vertex after the other does. A few searches read the
    // records in place.
    const bool batch = searched.size() >= 64 && searched.size() * 32 >= vertices.size();
    constexpr size_t kBlock = 256;
    const ScratchHold<BatchScratch> scratch;
    std::vector<std::vector<FoundFace>>& foundFaces = scratch->found;
    std::vector<uint32_t> foundEnd;
    if (batch) {
        const std::vector<ZpMeshVertex>& records = vertices.plain();
        const size_t blocks = (searched.size() + kBlock - 1) / kBlock;
        // The blocks of an earlier batch keep their room.
        if (foundFaces.size() < blocks)
            foundFaces.resize(blocks);
        for (size_t b = 0; b < blocks; ++b)
            foundFaces[b].clear();
        foundEnd.resize(searched.size());
        const EndNeighbours ends(*this, *scratch, currentEdgeEnds());
        const size_t vertexCount = vertices.size();
        const auto mayClose = [&ends](int v, int start) { return ends.joined(v, start); };
        // The records the walks of the searches a few ahead read (the edge sets of the start, of its ring and of
        // the ring's ring, beside their lists of edge ends), asked for in stages so that each stage finds the list
        // the one before asked for: at a large mesh's size they come from memory, several at a time instead of
        // one after the other.
        const auto walkAhead = [&](const CompactSteps& compact, size_t k, size_t end) {
            const auto startAt = [&](size_t ahead) {
                const int v = k + ahead < end ? searched[k + ahead] : -1;
                return inRange(v, records.size()) ? v : -1;
            };
            const auto ask = [&](int u) {
                if (!compact.holds(u)) {
                    prefetchObject(records[size_t(u)].edges);
                    ends.prefetch(u);
                }
            };
            const int first = startAt(16);
            if (first >= 0)
                ask(first);
            const int second = startAt(8);
            if (second >= 0)
                ends.forOthers(second, ask);
            const int third = startAt(4);
            if (third >= 0)
                ends.forOthers(third, [&](int u) { ends.forOthers(u, ask); });
        };
        tbb::enumerable_thread_specific<std::unique_ptr<CompactSteps>> stepsPerThread;
        tbb::parallel_for(tbb::blocked_range<size_t>(0, blocks, 1), [&](const tbb::blocked_range<size_t>& r) {
            std::unique_ptr<CompactSteps>& steps = stepsPerThread.local();
            if (!steps)
                steps = std::make_unique<CompactSteps>(*this, ends);
            CompactSteps* compact = steps.get();
            const auto stepsAt = [compact](int v) { return compact->at(v); };
            // Pairs no edge joins by its ends (most diagonals of a quad) are answered without reading steps.
            const auto joined = [compact, &ends, vertexCount](int a, int b) {
                return inRange(a, vertexCount) && ends.joined(b, a) && compact->joined(a, b);
            };
            for (size_t block = r.begin(); block != r.end(); ++block) {
                std::vector<FoundFace>& out = foundFaces[block];
                // Where the current search's faces begin in `out`.
                size_t own = 0;
                // Every face a walk meets starts at the search's vertex; a face met again with the same corners
                // (the same cycle walked the other way round) would find the first one's face at that vertex
                // when added and add nothing, so it is not kept.
                auto keep = [&out, &own](int nv, int a, int b, int c, int d) {
                    const int n = nv == 3 ? 3 : 4;
                    const int corners[4] = {a, b, c, d};
                    for (size_t x = own; x < out.size(); ++x) {
                        const FoundFace& met = out[x];
                        if (met.nv != nv || met.a != a)
                            continue;
                        const int metCorners[4] = {met.a, met.b, met.c, met.d};
                        bool same = true;
                        for (int m = 1; m < n && same; ++m)
                            same = std::find(metCorners, metCorners + n, corners[m]) != metCorners + n;
                        if (same)
                            return;
                    }
                    out.push_back({nv, a, b, c, d});
                };
                out.reserve(kBlock * 4);
                const size_t end = std::min(searched.size(), (block + 1) * kBlock);
                for (size_t k = block * kBlock; k < end; ++k) {
                    walkAhead(*compact, k, end);
                    own = out.size();
                    const int i = searched[k];
                    if (inRange(i, records.size()) && records[size_t(i)].needsFaceUpdate)
                        walkFaces(*this, stepsAt, joined, keep, mayClose, -1, i, i, 0, 0, 0, 0, 0);
                    foundEnd[k] = uint32_t(out.size());
                }
            }
        });
    }
    // A batch's new faces get their final centres as they are added, while their corners are still in the cache
    // (the face is turned, if at all, within its own add, and no later add changes it); a pass over them all
    // afterwards misses the cache on every face of a large batch. The inner-face rejection renumbers faces, so
    // there the pass below does them.
    const bool centresWhenAdded = batch && !rejectInner;
    auto addFound = [this, centresWhenAdded](int nv, int a, int b, int c, int d) {
        const size_t before = faces.size();
        addFoundFace(*this, nv, a, b, c, d);
        if (centresWhenAdded && faces.size() == before + 1)
            getFaceCenter(int(before));
    };
    // The faces there before around a searched vertex, whose centres the pass below would otherwise read the
    // vertex again for: no add moves a corner or turns a face other than its own.
    const auto oldCentres = [this, facesBefore](int i) {
        for (int f : vertices.plain()[size_t(i)].faces)
            if (inRange(f, faces.size()) && size_t(f) < facesBefore)
                getFaceCenter(f);
    };
    // The records the adds of the searches a few ahead read (the corners' positions and sets, the edges and
    // faces at them, the faces around the searched vertex and their corners), asked for in stages as for the
    // walks.
    const auto addAhead = [&](size_t k) {
        const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
        const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
        const std::vector<ZpMeshFace>& faceRecords = faces.plain();
        const auto foundAt = [&](size_t j, const auto& visit) {
            const std::vector<FoundFace>& block = foundFaces[j / kBlock];
            for (uint32_t x = j % kBlock ? foundEnd[j - 1] : 0; x < foundEnd[j]; ++x) {
                const FoundFace& face = block[x];
                const int corners[4] = {face.a, face.b, face.c, face.d};
                for (int c = 0; c < (face.nv == 3 ? 3 : 4); ++c)
                    if (inRange(corners[c], vertexRecords.size()))
                        visit(vertexRecords[size_t(corners[c])]);
            }
        };
        const auto oldFacesAt = [&](size_t j, const auto& visit) {
            const int i = searched[j];
            if (inRange(i, vertexRecords.size()))
                for (int f : vertexRecords[size_t(i)].faces)
                    if (inRange(f, faceRecords.size()) && size_t(f) < facesBefore)
                        visit(faceRecords[size_t(f)]);
        };
        const auto faceCorners = [](const ZpMeshFace& face) {
            __builtin_prefetch(&face.nv);
            __builtin_prefetch(&face.v4);
            __builtin_prefetch(&face.center);
        };
        if (k + 8 < searched.size()) {
            const int i = searched[k + 8];
            if (inRange(i, vertexRecords.size()))
                prefetchObject(vertexRecords[size_t(i)].faces);
            foundAt(k + 8, [](const ZpMeshVertex& v) {
                __builtin_prefetch(&v.position);
                prefetchObject(v.faces);
                prefetchObject(v.edges);
            });
        }
        if (k + 4 < searched.size()) {
            oldFacesAt(k + 4, faceCorners);
            foundAt(k + 4, [&](const ZpMeshVertex& v) {
                for (int e : v.edges)
                    if (inRange(e, edgeRecords.size())) {
                        __builtin_prefetch(&edgeRecords[size_t(e)]);
                        prefetchObject(edgeRecords[size_t(e)].faces);
                    }
                for (int f : v.faces)
                    if (inRange(f, faceRecords.size()))
                        faceCorners(faceRecords[size_t(f)]);
            });
        }
        if (k + 2 < searched.size())
            oldFacesAt(k + 2, [&](const ZpMeshFace& face) {
                for (int c = 0; c < std::min(face.nv, 4); ++c)
                    if (inRange(face.corners()[c], vertexRecords.size()))
                        __builtin_prefetch(&vertexRecords[size_t(face.corners()[c])].position);
            });
    };
    float lastReported = 0.0f;
    for (size_t k = 0; k < searched.size(); ++k) {
        if (batch)
            addAhead(k);
        const int i = searched[k];
        if (centresWhenAdded && inRange(i, vertices.size()))
            oldCentres(i);
        if (!inRange(i, vertices.size()) || !vertices[size_t(i)].needsFaceUpdate)
            continue;
        // The walk takes edges in ascending index order, as a rebuilt set holds them.
        ZpVertexIntSet& own = vertices[size_t(i)].edges;
        std::sort(own.begin(), own.end());
        const float p = numVertices ? float(i) * 100.0f / float(numVertices) : 0.0f;
        if (p > lastReported + 5.0f) {
            lastReported = p;
            if (progress && interface)
                interface->progress(QStringLiteral("Updating geometry..."), int(p));
        }
        if (batch) {
            const std::vector<FoundFace>& block = foundFaces[k / kBlock];
            for (uint32_t x = k % kBlock ? foundEnd[k - 1] : 0; x < foundEnd[k]; ++x)
                addFound(block[x].nv, block[x].a, block[x].b, block[x].c, block[x].d);
        } else {
            iterate(-1, i, i, 0, 0, 0, 0, 0);
        }
        vertices[size_t(i)].needsFaceUpdate = 0;
    }
    if (progress && interface)
        interface->progress(QStringLiteral("Updating geometry..."), 100);

    if (rejectInner) {
        for (ZpMeshFace& face : faces) {
            int shared = 0;
            for (int k = 0; k < face.nv && k < 4; ++k) {
                const int e = face.edgeSlots()[k];
                if (inRange(e, edges.size()) && edges[size_t(e)].faces.size() > 2)
                    ++shared;
            }
            face.mark = shared >= face.nv ? 1 : 0;
        }
        std::vector<int> doomed;
        for (int f = 0; f < int(faces.size()); ++f)
            if (faces[size_t(f)].mark)
                doomed.push_back(f);
        compactFaces(doomed);
    }

    // Centres of the faces around the searched vertices and of the new faces; the rest of the mesh did not
    // change here (moved vertices get their centres from the render-data updates). A face's centre depends on
    // its corners alone, so each face is done once: the new ones (from facesBefore on) by the second loop
    // rather than again from each of their corners.
    if (!centresWhenAdded)
        for (int i : searched)
            if (inRange(i, vertices.size()))
                oldCentres(i);
    // Each new face's centre reads its corners and is written to that face alone.
    const size_t centresFrom = centresWhenAdded ? faces.size() : std::min(facesBefore, faces.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(centresFrom, faces.size(), 4096),
                      [this](const tbb::blocked_range<size_t>& r) {
                          for (size_t f = r.begin(); f != r.end(); ++f)
                              getFaceCenter(int(f));
                      });
    return true;
}

void ZpMesh::iterate(int prev, int current, int start, int depth, int p0, int p1, int p2, int p3)
{
    const auto fromMesh = [this](int v) { return MeshSteps(*this, v); };
    const auto joined = [this](int a, int b) { return isEdge(a, b) >= 0; };
    auto add = [this](int nv, int a, int b, int c, int d) { addFoundFace(*this, nv, a, b, c, d); };
    const auto always = [](int, int) { return true; };
    walkFaces(*this, fromMesh, joined, add, always, prev, current, start, depth, p0, p1, p2, p3);
}

// --- orientation -----------------------------------------------------------------------------------------------------

void ZpMesh::flipFace(int f)
{
    if (!inRange(f, faces.size()))
        return;
    ZpMeshFace& face = faces[size_t(f)];
    if (face.nv == 4) {
        std::swap(face.v1, face.v4);
        std::swap(face.v2, face.v3);
        std::swap(face.uv1, face.uv4);
        std::swap(face.uv2, face.uv3);
        std::swap(face.e1, face.e3);
    } else if (face.nv == 3) {
        std::swap(face.v1, face.v3);
        std::swap(face.uv1, face.uv3);
        std::swap(face.e1, face.e2);
    }
    face.normal = -face.normal;
}

void ZpMesh::conformFaces(int f, int x, int y)
{
    if (!inRange(f, faces.size()))
        return;
    ZpMeshFace& face = faces[size_t(f)];
    face.conformed = 1;
    const int nv = std::min(face.nv, 4);
    for (int k = 0; k < nv; ++k)
        if (face.corners()[k] == x && face.corners()[(k + 1) % nv] == y)
            face.needsFlip = 1;
    if (face.needsFlip)
        flipFace(f);
    faces[size_t(f)].needsFlip = 0;
}

void ZpMesh::neighbourCheck(int f, int limit)
{
    const ZpMeshFace& face = faces[size_t(f)];
    int pairs[3][2] = {{face.v1, face.v2}, {face.v2, face.v3}, {face.v3, face.v4}};
    const int count = face.nv == 4 ? 3 : 2;
    for (int p = 0; p < count; ++p) {
        const int a = pairs[p][0];
        const int b = pairs[p][1];
        if (!inRange(a, vertices.size()))
            continue;
        int hit = -1;
        for (int g : vertices[size_t(a)].faces) {
            if (g == f || g >= limit || !inRange(g, faces.size()) || (hit >= 0 && g > hit))
                continue;
            const int* c = faces[size_t(g)].corners();
            if (std::find(c, c + 4, a) != c + 4 && std::find(c, c + 4, b) != c + 4)
                hit = g;
        }
        if (hit < 0)
            continue;
        faces[size_t(f)].needsFlip = 0;
        conformFaces(f, b, a);
        return;
    }
}

// --- whole-mesh rebuilds -------------------------------------------------------------------------------------------

namespace {

// Of the candidate edges (any order, repeats allowed), those of face f get the face, and each of its slots the
// highest such edge; the candidates are left sorted and unique.
void assignCandidateEdges(ZpMesh& mesh, int f, std::vector<int>& candidates)
{
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    ZpMeshFace& face = mesh.faces[size_t(f)];
    const int nv = std::min(face.nv, 4);
    int slotEdges[4] = {-1, -1, -1, -1};
    for (int e : candidates) {
        const int s = mesh.edgeInFace(e, f);
        if (s <= 0)
            continue;
        mesh.edges[size_t(e)].faces.push_back(f);
        slotEdges[s - 1] = e;
    }
    for (int k = 0; k < nv; ++k)
        face.edgeSlots()[k] = slotEdges[k];
}

} // namespace

void ZpMesh::calcBorders(bool progress)
{
    if (progress && interface)
        interface->progress(QStringLiteral("Updating borders..."), 0);
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    // Everything is worked out from plain reads and written only where it differs: on a mesh whose sets, slots
    // and flags mostly stand (the pass runs after every weld), the chunks left unwritten are neither copied by
    // the next undo capture nor read again by the render lists.
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    const std::vector<ZpMeshFace>& faceRecords = faces.plain();
    const size_t nVert = vertices.size();
    const size_t nEdge = edgeRecords.size();

    const ScratchHold<BorderScratch> scratch;
    BorderScratch& kept = *scratch;

    // The edges by their lower end, each row sorted by the higher end and then by edge index. The edges
    // joining two corners of a face are then found by a search in one row, instead of a walk over every
    // edge at its corners, which a vertex with thousands of edges (a fan's hub) would make quadratic. The edge
    // records are read once, for their ends.
    std::vector<uint32_t>& rowStart = kept.rowStart;
    std::vector<int>& lowEnds = kept.lowEnds;
    std::vector<std::pair<int, int>>& rows = kept.rows;
    rowStart.assign(nVert + 1, 0);
    lowEnds.resize(nEdge);
    rows.resize(nEdge);
    for (size_t e = 0; e < nEdge; ++e) {
        const ZpMeshEdge& edge = edgeRecords[e];
        lowEnds[e] = -1;
        if (inRange(edge.v1, nVert) && inRange(edge.v2, nVert) && edge.v1 != edge.v2) {
            lowEnds[e] = std::min(edge.v1, edge.v2);
            rows[e] = {std::max(edge.v1, edge.v2), int(e)};
            ++rowStart[size_t(lowEnds[e]) + 1];
        }
    }
    for (size_t r = 0; r < nVert; ++r)
        rowStart[r + 1] += rowStart[r];
    // The entries, kept by edge so far, placed row by row (each row is sorted next).
    {
        std::vector<uint32_t>& fill = kept.fill;
        fill.assign(rowStart.begin(), rowStart.end() - 1);
        std::vector<std::pair<int, int>>& placed = kept.placed;
        placed.resize(rowStart[nVert]);
        for (size_t e = 0; e < nEdge; ++e)
            if (lowEnds[e] >= 0)
                placed[fill[size_t(lowEnds[e])]++] = rows[e];
        rows.swap(placed);
    }
    for (size_t r = 0; r < nVert; ++r)
        std::sort(rows.begin() + rowStart[r], rows.begin() + rowStart[r + 1]);

    // Per face, the edges joining two of its corners; each gets the face, and the slot the higher edge index
    // when two edges join the same corners. Faces are taken in index order, so every edge's set ends up
    // ascending, as an edge-by-edge scan over all faces would leave it. The sets are gathered aside: the first
    // two faces of every edge side by side, any further ones (a side shared three ways) listed in face order.
    std::vector<uint32_t>& faceCount = kept.faceCount;
    std::vector<int>& firstFaces = kept.firstFaces;
    std::vector<std::pair<int, int>>& moreFaces = kept.moreFaces;
    std::vector<std::pair<int, int>>& candidates = kept.candidates;
    faceCount.assign(nEdge, 0);
    firstFaces.resize(2 * nEdge);
    moreFaces.clear();
    const int total = int(faceRecords.size());
    for (int f = 0; f < total; ++f) {
        const ZpMeshFace& face = faceRecords[size_t(f)];
        const int nv = std::min(face.nv, 4);
        const int* corner = face.corners();
        // A vertex's place in the face as edgeInFace sees it: its first corner, counted from 1 (0: none).
        const auto place = [&](int v) {
            for (int k = 0; k < nv; ++k)
                if (corner[k] == v)
                    return k + 1;
            return 0;
        };
        candidates.clear();
        for (int k = 0; k < nv; ++k) {
            for (int j = k + 1; j < nv; ++j) {
                const int a = corner[k];
                const int b = corner[j];
                if (a == b || !inRange(a, nVert) || !inRange(b, nVert))
                    continue;
                // An edge joining a and b takes the slot their places give (edgeInFace); where they give none (a
                // quad's diagonal) the edges joining them are of no use.
                const int slot = sideSlot(face.nv, place(a), place(b));
                if (slot == 0)
                    continue;
                const int low = std::min(a, b);
                const int high = std::max(a, b);
                const auto first = rows.begin() + rowStart[size_t(low)];
                const auto last = rows.begin() + rowStart[size_t(low) + 1];
                auto it = std::lower_bound(first, last, std::make_pair(high, -1));
                for (; it != last && it->first == high; ++it)
                    candidates.emplace_back(it->second, slot);
            }
        }
        std::sort(candidates.begin(), candidates.end());
        int slotEdges[4] = {-1, -1, -1, -1};
        int previous = -1;
        for (const std::pair<int, int>& c : candidates) {
            const int e = c.first;
            if (e == previous)
                continue;
            previous = e;
            uint32_t& count = faceCount[size_t(e)];
            if (count < 2)
                firstFaces[2 * size_t(e) + count] = f;
            else
                moreFaces.emplace_back(e, f);
            ++count;
            slotEdges[c.second - 1] = e;
        }
        const int slotCount = std::max(nv, 0);
        if (!std::equal(slotEdges, slotEdges + slotCount, face.edgeSlots()))
            std::copy(slotEdges, slotEdges + slotCount, faces[size_t(f)].edgeSlots());
        if (progress && interface && total > 0 && (f & 1023) == 0)
            interface->progress(QStringLiteral("Updating borders..."), int(int64_t(f) * 100 / total));
    }

    // The sets written where they differ, as the set they replace would be cleared and filled, and the edges'
    // border flags with them.
    std::stable_sort(moreFaces.begin(), moreFaces.end(),
                     [](const std::pair<int, int>& x, const std::pair<int, int>& y) { return x.first < y.first; });
    auto more = moreFaces.begin();
    for (size_t e = 0; e < nEdge; ++e) {
        const uint32_t count = faceCount[e];
        const ZpEdgeIntSet& set = edgeRecords[e].faces;
        const int* firstTwo = &firstFaces[2 * e];
        const auto extra = more;
        while (more != moreFaces.end() && size_t(more->first) == e)
            ++more;
        const uint8_t border = count <= 1 ? 1 : 0;
        if (edgeRecords[e].border != border)
            edges[e].border = border;
        bool same = set.size() == count;
        for (uint32_t k = 0; k < count && k < 2 && same; ++k)
            same = set[k] == firstTwo[k];
        for (auto it = extra; it != more && same; ++it)
            same = set[size_t(2 + (it - extra))] == it->second;
        if (same)
            continue;
        ZpEdgeIntSet& written = edges[e].faces;
        written.clear();
        for (uint32_t k = 0; k < count && k < 2; ++k)
            written.push_back(firstTwo[k]);
        for (auto it = extra; it != more; ++it)
            written.push_back(it->second);
    }
    ZpMeshBuildSlices unpolled(ZpMeshBuildPoll(), 0.0);
    flagVertexBorders(unpolled, faceCount.data());
    if (progress && interface)
        interface->progress(QStringLiteral("Updating borders..."), 100);
}

// Per face, the edges joining two of its corners; each gets the face, and the slot the higher edge index
// when two edges join the same corners. Faces are taken in index order, so every edge's set ends up
// ascending, as an edge-by-edge scan over all faces would leave it.
void ZpMesh::assignFaceEdges(int f, std::vector<int>& candidates)
{
    const size_t nVert = vertices.size();
    ZpMeshFace& face = faces[size_t(f)];
    const int nv = std::min(face.nv, 4);
    candidates.clear();
    for (int k = 0; k < nv; ++k) {
        const int v = face.corners()[k];
        if (!inRange(v, nVert))
            continue;
        for (int e : vertices[size_t(v)].edges)
            candidates.push_back(e);
    }
    assignCandidateEdges(*this, f, candidates);
}

bool ZpMesh::flagBorders(ZpMeshBuildSlices& passes)
{
    // Read plainly and written only where a flag changes.
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    return passes.parallel(edgeRecords.size(), 4096, [&](const tbb::blocked_range<size_t>& r) {
        for (size_t e = r.begin(); e != r.end(); ++e) {
            const uint8_t border = edgeRecords[e].faces.size() <= 1 ? 1 : 0;
            if (edgeRecords[e].border != border)
                edges[e].border = border;
        }
    }) && flagVertexBorders(passes, nullptr);
}

bool ZpMesh::flagVertexBorders(ZpMeshBuildSlices& passes, const uint32_t* faceCounts)
{
    const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    const size_t nEdge = edgeRecords.size();
    const auto faceCount = [&](size_t e) { return faceCounts ? size_t(faceCounts[e]) : edgeRecords[e].faces.size(); };
    return passes.parallel(vertexRecords.size(), 4096, [&](const tbb::blocked_range<size_t>& r) {
        for (size_t v = r.begin(); v != r.end(); ++v) {
            // vertexBorderNow, with the counts where given.
            uint8_t border = 0;
            if (v < numVertices) {
                const ZpVertexIntSet& around = vertexRecords[v].edges;
                border = around.empty() ? 1 : 0;
                for (int e : around)
                    if (inRange(e, nEdge) && faceCount(size_t(e)) <= 1) {
                        border = 1;
                        break;
                    }
            }
            if (vertexRecords[v].border != border)
                vertices[v].border = border;
        }
    });
}

bool ZpMesh::buildEdges(const ZpMeshBuildPoll& poll)
{
    edges.clear();
    numEdges = 0;
    const size_t nVert = vertices.size();
    const size_t nFace = faces.size();
    constexpr size_t kGrain = 4096;
    // The passes below: six over the faces, seven over the vertices and five over the edges (their making
    // included), of which a closed surface has about as many as vertices and faces together.
    ZpMeshBuildSlices passes(poll, 6.0 * double(nFace) + 7.0 * double(nVert) + 5.0 * double(nVert + nFace));
    const auto stopped = [&]() {
        // Nothing half-made may pass for a rebuilt mesh: the counts follow the arrays as they are.
        numVertices = uint32_t(vertices.size());
        numEdges = uint32_t(edges.size());
        numFaces = uint32_t(faces.size());
        numTexCoords = uint32_t(texCoords.size());
        vertexEdgeSetsStale = true;
        edgesUnchecked = true;
        return false;
    };
    if (!passes.parallel(nVert, kGrain, [&](const tbb::blocked_range<size_t>& r) {
            for (size_t v = r.begin(); v != r.end(); ++v)
                vertices[v].edges.clear();
        }))
        return stopped();
    if (!passes.parallel(nFace, kGrain, [&](const tbb::blocked_range<size_t>& r) {
            for (size_t f = r.begin(); f != r.end(); ++f)
                for (int k = 0; k < faces[f].nv && k < 4; ++k)
                    faces[f].edgeSlots()[k] = -1;
        }))
        return stopped();

    // The half-edges bucketed by their to-vertex (a row); within a row, sorted by from-vertex with
    // duplicates collapsed, as an ordered sparse row would keep them.
    ZpWorkArray<uint32_t> rowStart(nVert + 1, 0);
    const auto forEachHalfEdge = [&](auto&& visit) {
        return passes.parallel(nFace, kGrain, [&](const tbb::blocked_range<size_t>& range) {
            for (size_t f = range.begin(); f != range.end(); ++f) {
                const ZpMeshFace& face = faces[f];
                const int nv = std::min(face.nv, 4);
                for (int g = 0; g < nv; ++g) {
                    const int from = face.corners()[g];
                    const int to = face.corners()[(g + 1) % nv];
                    if (inRange(from, nVert) && inRange(to, nVert))
                        visit(from, to);
                }
            }
        });
    };
    if (!forEachHalfEdge([&](int, int to) { __atomic_fetch_add(&rowStart[size_t(to) + 1], 1u, __ATOMIC_RELAXED); }))
        return stopped();
    for (size_t r = 0; r < nVert; ++r)
        rowStart[r + 1] += rowStart[r];
    // Filled in any order: the rows are sorted next.
    ZpWorkArray<int> column(rowStart[nVert]);
    {
        ZpWorkArray<uint32_t> fill(rowStart.begin(), rowStart.end() - 1);
        if (!forEachHalfEdge([&](int from, int to) {
                column[__atomic_fetch_add(&fill[size_t(to)], 1u, __ATOMIC_RELAXED)] = from;
            }))
            return stopped();
    }
    ZpWorkArray<uint32_t> rowEnd(nVert);
    if (!passes.parallel(nVert, kGrain, [&](const tbb::blocked_range<size_t>& range) {
            for (size_t r = range.begin(); r != range.end(); ++r) {
                int* first = column.data() + rowStart[r];
                int* last = column.data() + rowStart[r + 1];
                std::sort(first, last);
                rowEnd[r] = uint32_t(std::unique(first, last) - column.data());
            }
        }))
        return stopped();
    auto findEntry = [&](int row, int col) -> int64_t {
        const int* first = column.data() + rowStart[size_t(row)];
        const int* last = column.data() + rowEnd[size_t(row)];
        const int* it = std::lower_bound(first, last, col);
        return it != last && *it == col ? int64_t(it - column.data()) : -1;
    };

    // Taken row by row, an entry makes an edge unless it joins a vertex to itself or its reverse sits in
    // an earlier row (which made the edge already): so every row's edges are known without the walk, and
    // the rows number theirs in parallel after one sum over the rows.
    ZpWorkArray<int> entryEdge(column.size(), -1);
    ZpWorkArray<uint32_t> rowEdges(nVert + 1, 0);
    if (!passes.parallel(nVert, kGrain, [&](const tbb::blocked_range<size_t>& range) {
            for (size_t r = range.begin(); r != range.end(); ++r) {
                uint32_t made = 0;
                for (uint32_t k = rowStart[r]; k < rowEnd[r]; ++k) {
                    const int c = column[k];
                    if (size_t(c) == r || (size_t(c) < r && findEntry(c, int(r)) >= 0))
                        continue;
                    entryEdge[k] = 0;
                    ++made;
                }
                rowEdges[r + 1] = made;
            }
        }))
        return stopped();
    for (size_t r = 0; r < nVert; ++r)
        rowEdges[r + 1] += rowEdges[r];
    // Making the records (and first touching their memory) is the longest serial step: it runs in slices too.
    const size_t edgeCount = rowEdges[nVert];
    {
        // The edges of a large mesh are hundreds of megabytes of fresh memory: its pages are made present on
        // all cores (as 2 MB pages where they can be) before the records are made, instead of faulting one
        // 4 kB page at a time as the serial resize writes them.
        std::vector<ZpMeshEdge> block;
        block.reserve(edgeCount);
        zp::pages::prefault(block.data(), edgeCount * sizeof(ZpMeshEdge));
        edges = std::move(block);
    }
    if (passes.polling()) {
        edges.reserve(edgeCount);
        for (size_t made = 0; made < edgeCount;) {
            const size_t next = std::min(edgeCount, made + 4 * ZpMeshBuildSlices::kSlice);
            edges.resize(next);
            if (!passes.done(next - made))
                return stopped();
            made = next;
        }
    } else {
        edges.resize(edgeCount);
    }
    // Each edge's first vertex, kept compact for the vertex sets below.
    ZpWorkArray<int> edgeFrom(edges.size());
    if (!passes.parallel(nVert, kGrain, [&](const tbb::blocked_range<size_t>& range) {
            for (size_t r = range.begin(); r != range.end(); ++r) {
                int e = int(rowEdges[r]);
                for (uint32_t k = rowStart[r]; k < rowEnd[r]; ++k) {
                    if (entryEdge[k] < 0)
                        continue;
                    entryEdge[k] = e;
                    edgeFrom[size_t(e)] = column[k];
                    edges[size_t(e)].v1 = column[k];
                    edges[size_t(e)].v2 = int(r);
                    ++e;
                }
            }
        }))
        return stopped();
    // An entry whose reverse made the edge shares it.
    if (!passes.parallel(nVert, kGrain, [&](const tbb::blocked_range<size_t>& range) {
            for (size_t r = range.begin(); r != range.end(); ++r)
                for (uint32_t k = rowStart[r]; k < rowEnd[r]; ++k) {
                    const int c = column[k];
                    if (entryEdge[k] >= 0 || size_t(c) >= r)
                        continue;
                    const int64_t reverse = findEntry(c, int(r));
                    if (reverse >= 0)
                        entryEdge[k] = entryEdge[size_t(reverse)];
                }
        }))
        return stopped();
    numVertices = uint32_t(vertices.size());
    numEdges = uint32_t(edges.size());
    numFaces = uint32_t(faces.size());
    numTexCoords = uint32_t(texCoords.size());
    // Every vertex's edges in ascending order. A row's edges are numbered together, so the edges a vertex
    // ends are one run; those it starts are bucketed, and the two ascending lists are merged.
    {
        ZpWorkArray<uint32_t> fromStart(nVert + 1, 0);
        if (!passes.parallel(edgeFrom.size(), kGrain, [&](const tbb::blocked_range<size_t>& r) {
                for (size_t e = r.begin(); e != r.end(); ++e)
                    __atomic_fetch_add(&fromStart[size_t(edgeFrom[e]) + 1], 1u, __ATOMIC_RELAXED);
            }))
            return stopped();
        for (size_t v = 0; v < nVert; ++v)
            fromStart[v + 1] += fromStart[v];
        ZpWorkArray<int> fromEdges(fromStart[nVert]);
        {
            ZpWorkArray<uint32_t> fill(fromStart.begin(), fromStart.end() - 1);
            if (!passes.parallel(edgeFrom.size(), kGrain, [&](const tbb::blocked_range<size_t>& r) {
                    for (size_t e = r.begin(); e != r.end(); ++e)
                        fromEdges[__atomic_fetch_add(&fill[size_t(edgeFrom[e])], 1u, __ATOMIC_RELAXED)] = int(e);
                }))
                return stopped();
        }
        if (!passes.parallel(nVert, kGrain, [&](const tbb::blocked_range<size_t>& range) {
                for (size_t v = range.begin(); v != range.end(); ++v) {
                    int* first = fromEdges.data() + fromStart[v];
                    int* last = fromEdges.data() + fromStart[v + 1];
                    std::sort(first, last);
                    ZpVertexIntSet& set = vertices[v].edges;
                    set.reserve(size_t(last - first) + (rowEdges[v + 1] - rowEdges[v]));
                    int ended = int(rowEdges[v]);
                    const int endedEnd = int(rowEdges[v + 1]);
                    while (first != last || ended != endedEnd) {
                        if (ended == endedEnd || (first != last && *first < ended))
                            set.push_back(*first++);
                        else
                            set.push_back(ended++);
                    }
                }
            }))
            return stopped();
    }
    vertexEdgeSetsStale = false;
    // Built from distinct vertex pairs: nothing for the clean-up to find.
    edgesUnchecked = false;
    duplicateSuspects.clear();

    // calcBorders' result without its searches: one edge per pair of corners, so a face whose corners are
    // distinct has exactly the edges of its sides, side k in slot k, and each edge gets the face once, in
    // face order. Any other face takes calcBorders' own way. The slots of the plain faces are found in
    // parallel; the edges take their faces in face order after.
    ZpWorkArray<uint8_t> plainFace(nFace, 0);
    if (!passes.parallel(nFace, kGrain, [&](const tbb::blocked_range<size_t>& range) {
            for (size_t f = range.begin(); f != range.end(); ++f) {
                ZpMeshFace& face = faces[f];
                const int nv = std::min(face.nv, 4);
                const int* c = face.corners();
                bool plain = nv >= 3;
                for (int g = 0; plain && g < nv; ++g) {
                    plain = inRange(c[g], nVert);
                    for (int h = 0; plain && h < g; ++h)
                        plain = c[g] != c[h];
                }
                if (!plain)
                    continue;
                plainFace[f] = 1;
                for (int g = 0; g < nv; ++g) {
                    const int64_t entry = findEntry(c[(g + 1) % nv], c[g]);
                    face.edgeSlots()[g] = entry >= 0 ? entryEdge[size_t(entry)] : -1;
                }
            }
        }))
        return stopped();
    const bool allPlain = std::find(plainFace.begin(), plainFace.end(), uint8_t(0)) == plainFace.end();
    if (allPlain) {
        // Every face has its slots: each edge gathers its faces from a bucket, sorted into face order.
        ZpWorkArray<uint32_t> faceStart(edges.size() + 1, 0);
        if (!passes.parallel(nFace, kGrain, [&](const tbb::blocked_range<size_t>& r) {
                for (size_t f = r.begin(); f != r.end(); ++f)
                    for (int g = 0; g < std::min(faces[f].nv, 4); ++g)
                        if (faces[f].edgeSlots()[g] >= 0)
                            __atomic_fetch_add(&faceStart[size_t(faces[f].edgeSlots()[g]) + 1], 1u, __ATOMIC_RELAXED);
            }))
            return stopped();
        for (size_t e = 0; e < edges.size(); ++e)
            faceStart[e + 1] += faceStart[e];
        ZpWorkArray<int> edgeFaces(faceStart[edges.size()]);
        {
            ZpWorkArray<uint32_t> fill(faceStart.begin(), faceStart.end() - 1);
            if (!passes.parallel(nFace, kGrain, [&](const tbb::blocked_range<size_t>& r) {
                    for (size_t f = r.begin(); f != r.end(); ++f)
                        for (int g = 0; g < std::min(faces[f].nv, 4); ++g) {
                            const int e = faces[f].edgeSlots()[g];
                            if (e >= 0)
                                edgeFaces[__atomic_fetch_add(&fill[size_t(e)], 1u, __ATOMIC_RELAXED)] = int(f);
                        }
                }))
                return stopped();
        }
        if (!passes.parallel(edges.size(), kGrain, [&](const tbb::blocked_range<size_t>& r) {
                for (size_t e = r.begin(); e != r.end(); ++e) {
                    int* first = edgeFaces.data() + faceStart[e];
                    int* last = edgeFaces.data() + faceStart[e + 1];
                    std::sort(first, last);
                    ZpEdgeIntSet& set = edges[e].faces;
                    set.reserve(size_t(last - first));
                    for (; first != last; ++first)
                        set.push_back(*first);
                }
            }))
            return stopped();
    } else {
        std::vector<int> candidates;
        if (!passes.serial(nFace, [&](size_t f) {
                if (!plainFace[f]) {
                    assignFaceEdges(int(f), candidates);
                    return;
                }
                ZpMeshFace& face = faces[f];
                const int nv = std::min(face.nv, 4);
                for (int g = 0; g < nv; ++g) {
                    const int e = face.edgeSlots()[g];
                    if (e >= 0)
                        edges[size_t(e)].faces.push_back(int(f));
                }
            }))
            return stopped();
    }
    if (!flagBorders(passes))
        return stopped();
    return true;
}
