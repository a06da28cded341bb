// Many vertex welds in one go: the survivors take the welded vertices' edges as single welds would, but the
// face, edge and vertex arrays are compacted once, so thousands of welds on a large mesh stay linear.
#include "objects/mesh/ZpMesh.h"

#include <algorithm>

namespace {

bool inside(int index, size_t size) { return index >= 0 && size_t(index) < size; }

} // namespace

void ZpMesh::weldVertexPairs(const std::vector<std::pair<int, int>>& pairs)
{
    if (pairs.empty())
        return;
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    const size_t n = vertices.size();
    // target[v]: the vertex v was welded into. Every pair is read against the welds before it, so a pair
    // naming a vertex that is already gone lands on that vertex's survivor, and no cycle can form.
    std::vector<int> target(n, -1);
    const auto find = [&target](int v) {
        while (target[size_t(v)] >= 0)
            v = target[size_t(v)];
        return v;
    };
    std::vector<int> doomed;
    for (const std::pair<int, int>& p : pairs) {
        if (!inside(p.first, n) || !inside(p.second, n) || target[size_t(p.first)] >= 0)
            continue;
        const int to = find(p.second);
        if (to == p.first)
            continue;
        target[size_t(p.first)] = to;
        doomed.push_back(p.first);
    }
    if (doomed.empty())
        return;
    std::sort(doomed.begin(), doomed.end());

    // The faces around both ends of every weld go (what refreshing them does), and so do the edges that would
    // join a survivor to itself.
    std::vector<int> faceList;
    std::vector<int> joinList;
    std::vector<int> survivors;
    for (int v : doomed) {
        const int r = find(v);
        survivors.push_back(r);
        for (int f : vertices[size_t(v)].faces)
            faceList.push_back(f);
        for (int f : vertices[size_t(r)].faces)
            faceList.push_back(f);
        for (int e : vertices[size_t(v)].edges)
            if (inside(e, edges.size()) && find(edges[size_t(e)].v1) == find(edges[size_t(e)].v2))
                joinList.push_back(e);
    }
    deleteRecords(faceList, joinList, {}, false);

    for (int v : doomed) {
        const int r = find(v);
        ZpMeshVertex& from = vertices[size_t(v)];
        for (int e : from.edges) {
            if (!inside(e, edges.size()))
                continue;
            ZpMeshEdge& edge = edges[size_t(e)];
            if (edge.v1 == v)
                edge.v1 = r;
            if (edge.v2 == v)
                edge.v2 = r;
            vertices[size_t(r)].edges.push_back(e);
        }
        from.edges.clear();
        from.faces.clear();
    }
    // Redirected edges may now repeat an edge of their survivor.
    edgesUnchecked = true;
    deleteRecords({}, {}, doomed, false);

    std::sort(survivors.begin(), survivors.end());
    survivors.erase(std::unique(survivors.begin(), survivors.end()), survivors.end());
    for (int r : survivors) {
        const int shifted = r - int(std::lower_bound(doomed.begin(), doomed.end(), r) - doomed.begin());
        refreshVertex(shifted);
    }
    cleanMesh(false);
    emitEdited();
}
