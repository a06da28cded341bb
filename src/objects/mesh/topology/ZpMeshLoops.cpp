// Editable mesh: edge loops (straight through vertices with four faces, or along the open border), edge
// rings across quads, shortest paths between two vertices and vertex shells. The walks keep their own
// stack instead of recursing, so a long border of an imported mesh cannot exhaust the program's stack;
// they visit edges in the same order a recursive walk would.
#include "objects/mesh/ZpMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "geometry/ZpGeometry.h"

#include <algorithm>
#include <limits>
#include <queue>

namespace {

// Follows edges across the mesh and turns what it reaches into a selection. Loop and ring
// selection clear the marks, start a walk at each selected edge, and copy the marks over the
// selection only at the end. The iterate methods share walk() and differ in the neighbours they
// list. They do not clear marks themselves, so marks left from before would stop them early. Paths
// work on vertices instead: findPath settles them by cost and selectPath adds the result to the
// vertex selection.
inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

// Depth-first walk: `next(edge, out)` lists an edge's candidates in visiting order, `take(candidate)` says
// (when the candidate's turn comes) whether to enter it, and `enter(edge)` marks it.
template <class Next, class Take, class Enter>
void walk(int start, Next next, Take take, Enter enter)
{
    // One level of the walk: the candidates of an entered edge and how far they have been tried.
    struct Frame
    {
        std::vector<int> candidates;
        size_t position = 0;
    };
    std::vector<Frame> stack;
    // The start is entered without asking take, so an edge that is already marked, or that the
    // rule would refuse, still begins a walk.
    enter(start);
    stack.emplace_back();
    next(start, stack.back().candidates);
    while (!stack.empty()) {
        // This reference is dead once the push below moves the frames, so it is not used after
        // that point.
        Frame& top = stack.back();
        if (top.position >= top.candidates.size()) {
            stack.pop_back();
            continue;
        }
        // The position moves on before the deeper level is pushed, so the walk resumes with the
        // next candidate when it comes back here.
        const int candidate = top.candidates[top.position++];
        if (!take(candidate))
            continue;
        // Marked before its own candidates are tried, which is what ends a closed loop: the walk
        // meets an edge it has already entered and take refuses it.
        enter(candidate);
        Frame frame;
        next(candidate, frame.candidates);
        stack.push_back(std::move(frame));
    }
}

} // namespace

// --- loops ------------------------------------------------------------------------------------------------------

void ZpMesh::iterateBorder(int edge)
{
    if (!inRange(edge, edges.size()))
        return;
    auto next = [this](int e, std::vector<int>& out) {
        // The other edges sharing an end with e, in index order.
        for (int end : {edges[size_t(e)].v1, edges[size_t(e)].v2})
            if (inRange(end, vertices.size()))
                for (int k : vertices[size_t(end)].edges)
                    if (k != e)
                        out.push_back(k);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    };
    // Fewer than two faces makes a border edge, so an edge without faces is followed as well.
    auto take = [this](int e) { return !edges[size_t(e)].mark && edges[size_t(e)].faces.size() < 2; };
    walk(edge, next, take, [this](int e) { edges[size_t(e)].mark = 1; });
}

// Finds the edges that go straight on from e at each of its ends. On a regular grid four quads
// meet at the end c: two of them hold e, and the other two share the edge straight ahead.
void ZpMesh::loopContinuations(int e, std::vector<int>& out) const
{
    const int c0 = edges[size_t(e)].v1;
    const int d0 = edges[size_t(e)].v2;
    for (int side = 0; side < 2; ++side) {
        const int c = side == 0 ? c0 : d0;
        const int d = side == 0 ? d0 : c0;
        if (!inRange(c, vertices.size()))
            continue;
        // The quads at c away from d, in face order; continuing needs exactly four faces around c.
        std::vector<int> far;
        for (int f : vertices[size_t(c)].faces)
            if (faces[size_t(f)].nv == 4 && inFace(c, f) && !inFace(d, f))
                far.push_back(f);
        std::sort(far.begin(), far.end());
        far.erase(std::unique(far.begin(), far.end()), far.end());
        if (facesPerVertex(c) != 4)
            continue;
        // Written as k + 1 < size because size - 1 would wrap around on an empty list. Two quads
        // give one pair; a pair without a common edge adds nothing.
        for (size_t k = 0; k + 1 < far.size(); ++k) {
            const int q = far[k];
            const int r = far[k + 1];
            // The first edge (by index) both quads hold.
            int shared = -1;
            for (int s = 0; s < 4; ++s) {
                const int corner = faces[size_t(q)].corners()[s];
                if (!inRange(corner, vertices.size()))
                    continue;
                // The current best index is compared first, which saves the two face tests for
                // edges that could not win.
                for (int x : vertices[size_t(corner)].edges)
                    if ((shared < 0 || x < shared) && edgeInFace(x, q) && edgeInFace(x, r))
                        shared = x;
            }
            if (shared >= 0)
                out.push_back(shared);
        }
    }
}

// Marks the loop in both directions from the edge. The walk ends where loopContinuations finds
// nothing more or where it meets a marked edge.
void ZpMesh::iterateLoop(int edge)
{
    if (!inRange(edge, edges.size()))
        return;
    walk(edge, [this](int e, std::vector<int>& out) { loopContinuations(e, out); },
         [this](int e) { return !edges[size_t(e)].mark; }, [this](int e) { edges[size_t(e)].mark = 1; });
}

// Replaces the edge selection by the loops through it. The walks write only marks while the
// selection is being read, so edges reached on the way do not become starting edges themselves.
void ZpMesh::selectLoop()
{
    unmarkEdges();
    for (size_t e = 0; e < edges.size(); ++e) {
        if (!edges[e].selected)
            continue;
        // An edge with a missing face follows the border; the others need the four-face rule.
        if (edges[e].faces.size() < 2)
            iterateBorder(int(e));
        else
            iterateLoop(int(e));
    }
    for (ZpMeshEdge& e : edges)
        e.selected = e.mark;
    generateRenderData();
    if (interface)
        interface->refresh();
}

// --- rings ------------------------------------------------------------------------------------------------------

void ZpMesh::iterateRing(int edge, int value)
{
    if (!inRange(edge, edges.size()))
        return;
    // Zero means not visited, so it cannot serve as a mark: take would accept the same edges again
    // and the walk would not end.
    const int mark = value ? value : 1;
    auto next = [this](int e, std::vector<int>& out) {
        const ZpMeshEdge& edge = edges[size_t(e)];
        std::vector<int> quads;
        for (int f : edge.faces)
            if (faces[size_t(f)].nv == 4 && edgeInFace(e, f))
                quads.push_back(f);
        std::sort(quads.begin(), quads.end());
        quads.erase(std::unique(quads.begin(), quads.end()), quads.end());
        for (int f : quads) {
            // The two corners of the opposite side: the first two corners that are not ends of e.
            int first = -1;
            int second = -1;
            // In a quad with corners 4, 5, 6, 7 and the edge 4-5, this leaves first at 6 and
            // second at 7, and the ring goes on through edge 6-7.
            for (int k = 0; k < 4; ++k) {
                const int c = faces[size_t(f)].corners()[k];
                if (c == edge.v1 || c == edge.v2)
                    continue;
                if (first < 0)
                    first = c;
                else if (c != first && second < 0)
                    second = c;
            }
            const int opposite = isEdge(first, second);
            if (opposite >= 0)
                out.push_back(opposite);
        }
    };
    walk(edge, next, [this](int e) { return edges[size_t(e)].mark == 0; },
         [this, mark](int e) { edges[size_t(e)].mark = mark; });
}

// Works as selectLoop does, but reduces the mark to 0 or 1, since iterateRing can store other
// values.
void ZpMesh::selectRing()
{
    unmarkEdges();
    for (size_t e = 0; e < edges.size(); ++e)
        if (edges[e].selected)
            iterateRing(int(e), 1);
    for (ZpMeshEdge& e : edges)
        e.selected = e.mark ? 1 : 0;
    generateRenderData();
    if (interface)
        interface->refresh();
}

// --- paths --------------------------------------------------------------------------------------------------------

bool ZpMesh::findPath(int from, int to, std::vector<int>& path, bool byDistance)
{
    path.clear();
    const size_t n = vertices.size();
    if (!inRange(from, n) || !inRange(to, n)) {
        zpLog(interface) << "Shortest path cost" << -1;
        return false;
    }
    std::vector<float> distance(n, std::numeric_limits<float>::infinity());
    std::vector<int> previous(n, -1);
    std::vector<uint8_t> done(n, 0);
    distance[size_t(from)] = 0.0f;
    previous[size_t(from)] = from;
    // Settled by (distance, index): the lowest index among equally near vertices settles first.
    using Entry = std::pair<float, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    heap.push({0.0f, from});
    std::vector<int> around;
    while (!heap.empty()) {
        const Entry top = heap.top();
        heap.pop();
        const int g = top.second;
        // An improved vertex is pushed again and its old entry stays in the heap. A vertex pushed
        // at 5 and then at 3 settles at 3, and the entry with 5 is dropped here.
        if (done[size_t(g)] || top.first != distance[size_t(g)])
            continue;
        done[size_t(g)] = 1;
        around.assign(vertices[size_t(g)].edges.begin(), vertices[size_t(g)].edges.end());
        // Trying edges in index order, with the strict comparison below, makes the first of
        // several equally good predecessors stay, so ties do not depend on the order of the set.
        std::sort(around.begin(), around.end());
        for (int e : around) {
            const int t = getEdgeOtherVertex(g, e);
            if (!inRange(t, n) || done[size_t(t)])
                continue;
            // Settling a vertex once is right only while no weight is negative.
            const float weight = byDistance ? squareDistance(vertices[size_t(g)].position, vertices[size_t(t)].position) : 1.0f;
            const float candidate = distance[size_t(g)] + weight;
            if (candidate < distance[size_t(t)]) {
                distance[size_t(t)] = candidate;
                previous[size_t(t)] = g;
                heap.push({candidate, t});
            }
        }
    }
    float cost = 0.0f;
    for (int current = to; current != from;) {
        const int p = previous[size_t(current)];
        // No predecessor means that the search never reached this vertex, so the ends are not
        // connected.
        if (p < 0) {
            cost = -1.0f;
            path.clear();
            break;
        }
        path.push_back(p);
        cost += distance[size_t(current)];
        current = p;
    }
    zpLog(interface) << "Shortest path cost" << cost;
    return cost >= 0.0f;
}

// Needs exactly two selected vertices and changes nothing otherwise. They are gathered in index
// order, so the path starts at the higher one.
bool ZpMesh::selectPath(bool byDistance)
{
    if (vertices.empty())
        return false;
    std::vector<int> chosen;
    for (size_t v = 0; v < vertices.size(); ++v)
        if (vertices[v].selected)
            chosen.push_back(int(v));
    if (chosen.size() != 2)
        return false;
    const int start = chosen[1];
    const int target = chosen[0];
    zpLog(interface) << "Selecting path between" << start << target;
    std::vector<int> path;
    if (!findPath(start, target, path, byDistance)) {
        zpLog(interface) << "Warning:" << "Couldn't select path!";
        return false;
    }
    zpLog(interface) << "Path length" << path.size();
    // The path lacks the target, but both ends were selected to begin with.
    for (int v : path)
        vertices[size_t(v)].selected = 1;
    generateRenderData();
    if (interface)
        interface->refresh();
    return true;
}

// Drops the old contents of the list and grows it from the one vertex until growVertices returns
// false; the list is the result.
bool ZpMesh::getVertexShell(int vertex, std::vector<int>& list)
{
    list.assign(1, vertex);
    while (growVertices(list)) {
    }
    return false;
}
