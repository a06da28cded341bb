// The edit tool's vertex snap: with Ctrl held, a dragged vertex is welded at release into the nearest other
// vertex within the snap distance (its mirror counterpart likewise), or, dragged onto its own counterpart,
// merged with it into one vertex on the symmetry plane.
#include "tools/simpleedit/ZpSimpleEdit.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <cmath>

void ZpSimpleEdit::findSnapTargets(int v)
{
    snapTarget = symSnapTarget = -1;
    ZpMesh* m = liveMesh();
    if (!m || !scene || v < 0 || size_t(v) >= m->vertices.size())
        return;
    const auto within = [m](int a, int b, float limit) {
        if (b < 0)
            return false;
        const Vec3 d = m->vertices[size_t(a)].position - m->vertices[size_t(b)].position;
        return std::sqrt(dot(d, d)) <= limit;
    };
    const int t = m->findClosestVertex(v);
    if (within(v, t, scene->snapDistance))
        snapTarget = t;
    const int c = symHighlightVertex;
    if (symmetryOn() && symTransform && c >= 0 && c != v && size_t(c) < m->vertices.size()) {
        const int tc = m->findClosestVertex(c);
        if (within(c, tc, scene->getSymmetryTolerance()))
            symSnapTarget = tc;
    }
}

void ZpSimpleEdit::vertexSnap(int v)
{
    ZpMesh* m = liveMesh();
    const int n = m ? int(m->vertices.size()) : 0;
    const int t = snapTarget;
    if (!m || v < 0 || v >= n || t < 0 || t >= n || t == v)
        return;
    const int c = symHighlightVertex;
    const int tc = symSnapTarget;
    const bool mirror = symmetryOn() && c >= 0 && c < n && c != v && tc >= 0 && tc < n;

    // Each weld is (from, into): `from` is removed and its neighbours are joined to `into`.
    std::vector<std::pair<int, int>> welds;
    if (mirror && tc == v && t == c) {
        ZpMeshVertex& a = m->vertices[size_t(v)];
        const ZpMeshVertex& b = m->vertices[size_t(c)];
        a.position = (a.position + b.position) * 0.5f;
        a.normal = normalize(a.normal + b.normal);
        m->conform(v);
        welds.push_back({c, v});
    } else {
        welds.push_back({v, t});
        if (mirror && c != t && tc != v && tc != c)
            welds.push_back({c, tc});
    }
    // Other ends of the removed vertices' edges, by the welds' targets, in old indices.
    std::vector<std::pair<int, int>> joins;
    std::vector<int> removed;
    std::vector<int> edgeList;
    for (const auto& w : welds) {
        removed.push_back(w.first);
        for (size_t e = 0; e < m->edges.size(); ++e) {
            const ZpMeshEdge& edge = m->edges[e];
            if (edge.v1 != w.first && edge.v2 != w.first)
                continue;
            edgeList.push_back(int(e));
            const int other = edge.v1 == w.first ? edge.v2 : edge.v1;
            if (other != w.second)
                joins.push_back({w.second, other});
        }
    }
    std::sort(removed.begin(), removed.end());
    // Removing vertices renumbers those above them: map every remembered index once, after all removals.
    const auto renumbered = [&removed](int i) {
        return i - int(std::lower_bound(removed.begin(), removed.end(), i) - removed.begin());
    };
    m->deleteRecords({}, edgeList, removed, false);
    for (const auto& j : joins) {
        if (std::binary_search(removed.begin(), removed.end(), j.second))
            continue;
        const int a = renumbered(j.first);
        const int b = renumbered(j.second);
        if (a != b && m->isEdge(a, b) == -1)
            m->addEdge(a, b, true, false);
    }
    for (const auto& w : welds)
        m->refreshVertex(renumbered(w.second));
    m->updateFaces(false);
    m->generateRenderData();
    m->updateFaceCenters();
    snapTarget = symSnapTarget = -1;
    symVertexMap.clear();
    softVertexCount = 0;
}
