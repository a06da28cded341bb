// Soft selection of the edit tool: every vertex within a radius of the selection gets a weight falling
// linearly from 1 at its nearest source (a selected vertex, an end of a selected edge, a corner of a
// selected quad) to 0 at the radius, and follows each move by that fraction.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/parallel_for.h>

#include "tools/simpleedit/ZpSimpleEdit.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "tools/simpleedit/ZpNearestWithin.h"

#include <algorithm>
#include <cmath>

// A vertex counts as soft only while the arrays were built for the present vertex count.
// vertexSnap zeroes softVertexCount to make them stale, and a source of -1 means no weight.
bool ZpSimpleEdit::isSoft(int v) const
{
    return softSelect && mesh && softVertexCount == int(mesh->vertices.size()) && v >= 0
           && size_t(v) < softSources.size() && softSources[size_t(v)] != -1;
}

// Fills arrays parallel to the mesh vertices: source, distance, weight and four colour floats
// each. Pass 1 handles selected vertices; passes 2 and 3 then improve on its distances, so their
// order matters. An early return leaves the previous arrays as they were.
void ZpSimpleEdit::calcSofts()
{
    if (!softSelect || !mesh || !scene)
        return;
    ZpMesh* m = mesh;
    const size_t n = m->vertices.size();
    softRadius = scene->toWorld(float(softSize), true);
    softWeights.assign(n, -1.f);
    softSources.assign(n, -1);
    softDistances.assign(n, -1.f);
    softColors.assign(n * 4, 0.f);
    softVertexCount = int(n);
    const float radius = softRadius;
    const bool exclude = excludeSym != 0;
    // With radius 10 and d 2.5 the weight is 0.75, green 0.25 + 0.3 = 0.55 and blue 0.1 + 0.75 =
    // 0.85. A zero radius gives weight 1 instead of dividing by zero.
    const auto take = [&](size_t j, int source, float d) {
        softSources[j] = source;
        softDistances[j] = d;
        const float w = radius > 0.f ? 1.f - d / radius : 1.f;
        softWeights[j] = w;
        softColors[j * 4] = 1.f;
        softColors[j * 4 + 1] = (1.f - w) + 0.4f * w;
        softColors[j * 4 + 2] = 0.4f * (1.f - w) + w;
        softColors[j * 4 + 3] = 1.f;
    };
    const auto allowed = [&](size_t j, int source) {
        return !exclude || !scene->symSameSide(m->vertices[j].position, m->vertices[size_t(source)].position);
    };

    // Pass 1: the nearest selected vertex (lowest index on ties) of every unselected vertex.
    std::vector<int> selected;
    for (size_t i = 0; i < n; ++i)
        if (m->vertices[i].selected)
            selected.push_back(int(i));
    int found = 0;
    if (!selected.empty()) {
        ZpNearestWithin index;
        if (useSoftIndex) {
            std::vector<Vec3> points(selected.size());
            for (size_t k = 0; k < selected.size(); ++k)
                points[k] = m->vertices[size_t(selected[k])].position;
            index.build(std::move(points), radius);
        }
        // One char per vertex, not vector<bool>, whose packed bits would make parallel writes to
        // neighbouring entries race. Each task writes only the entries of its own j, so no lock is
        // needed.
        std::vector<char> took(n, 0);
        tbb::parallel_for(size_t(0), n, [&](size_t j) {
            if (m->vertices[j].selected)
                return;
            int source = -1;
            if (useSoftIndex) {
                const int k = index.nearest(m->vertices[j].position);
                // The index answers with a position in the selected list, which has to be turned
                // back into a mesh vertex index.
                source = k == -1 ? -1 : selected[size_t(k)];
            } else {
                source = m->findClosestSelectedVertex(int(j));
            }
            if (source == -1)
                return;
            const Vec3 apart = m->vertices[j].position - m->vertices[size_t(source)].position;
            const float d = std::sqrt(dot(apart, apart));
            // findClosestSelectedVertex is given no radius, so the limit is applied here for both
            // ways of searching.
            if (d > radius || !allowed(j, source))
                return;
            take(j, source, d);
            took[j] = 1;
        });
        found = int(std::count(took.begin(), took.end(), 1));
    }
    zpLog(interface) << "Found softs" << found;

    // Passes 2 and 3: ends of selected edges, then corners of selected quads, in order; each source skips
    // the vertices of its own edge or face. Each vertex keeps the first strictly nearest source.
    struct Source
    {
        int vertex;
        // Unused slots hold -1, which never equals a vertex index.
        int skip[4];
    };
    std::vector<Source> sources;
    bool anyEdge = false;
    for (const ZpMeshEdge& e : m->edges) {
        if (!e.selected)
            continue;
        anyEdge = true;
        for (int end : {e.v1, e.v2})
            sources.push_back({end, {e.v1, e.v2, -1, -1}});
    }
    for (const ZpMeshFace& f : m->faces) {
        // Selected triangles add no sources.
        if (!f.selected || f.nv != 4)
            continue;
        const int* c = f.corners();
        for (int k = 0; k < 4; ++k)
            sources.push_back({c[k], {c[0], c[1], c[2], c[3]}});
    }
    if (!sources.empty()) {
        // Vertices outside the sources' box grown by the radius cannot be reached.
        Vec3 lo = m->vertices[size_t(sources[0].vertex)].position;
        Vec3 hi = lo;
        for (const Source& s : sources) {
            const Vec3& p = m->vertices[size_t(s.vertex)].position;
            lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        const float r2 = radius * radius;
        tbb::parallel_for(size_t(0), n, [&](size_t j) {
            const Vec3& p = m->vertices[j].position;
            // Rejects a far vertex before the loop over all sources: with sources from x = 0 to 5
            // and radius 2, one at x = 7.5 stops here.
            if (p.x < lo.x - radius || p.y < lo.y - radius || p.z < lo.z - radius || p.x > hi.x + radius
                || p.y > hi.y + radius || p.z > hi.z + radius)
                return;
            for (const Source& s : sources) {
                const int jj = int(j);
                if (s.skip[0] == jj || s.skip[1] == jj || s.skip[2] == jj || s.skip[3] == jj)
                    continue;
                const Vec3 d3 = p - m->vertices[size_t(s.vertex)].position;
                const float d2 = dot(d3, d3);
                if (d2 > r2)
                    continue;
                const float d = std::sqrt(d2);
                // On equal distances the earlier source stays, so a selected vertex from pass 1
                // wins over an edge end, and an edge end over a quad corner.
                if (softSources[j] != -1 && !(d < softDistances[j]))
                    continue;
                if (!allowed(j, s.vertex))
                    continue;
                take(j, s.vertex, d);
            }
        });
    }
    // The skip list covers only a source's own edge. With edges 1-2 and 2-3 selected, vertex 1 can
    // still be reached from vertex 2 as an end of 2-3, so all ends of selected edges are cleared
    // once the passes are done. Their colours stay, since renderScene looks at the source first.
    if (anyEdge)
        for (const ZpMeshEdge& e : m->edges)
            if (e.selected)
                for (int end : {e.v1, e.v2}) {
                    softSources[size_t(end)] = -1;
                    softWeights[size_t(end)] = -1.f;
                    softDistances[size_t(end)] = -1.f;
                }
}

// Adds the weighted step to the current positions, so successive steps sum up: at weight 0.25,
// steps of 4 and 2 move a vertex by 1.5.
void ZpSimpleEdit::dragSofts(const Vec3& step)
{
    ZpMesh* m = liveMesh();
    if (!m || !softSelect || softVertexCount != int(m->vertices.size()))
        return;
    // Other operations leave their own values in mark (createSplitPath sets -1), and
    // projectSoftsBack would take any nonzero value for a vertex moved here.
    for (ZpMeshVertex& v : m->vertices)
        v.mark = 0;
    for (size_t j = 0; j < m->vertices.size(); ++j) {
        ZpMeshVertex& v = m->vertices[j];
        // Passes 2 and 3 can give a selected vertex a source, hence the test of both. A vertex
        // without a source has weight -1 and would move backwards.
        if (v.selected || softSources[j] == -1)
            continue;
        v.position = v.position + step * softWeights[j];
        v.mark = 1;
        adjSym(int(j));
    }
}

void ZpSimpleEdit::projectSoftsBack()
{
    ZpMesh* m = liveMesh();
    if (!m || !softSelect || softVertexCount != int(m->vertices.size()))
        return;
    // Cleared first, so that a map from an earlier state is not used when symmetry is off.
    symVertexMap.clear();
    if (symmetryOn() && symTransform)
        getSyms();
    m->projectVerticesOnScreen(true, false);
    const bool mirror = !symVertexMap.empty() && symTransform && symmetryOn();
    bool any = false;
    for (size_t j = 0; j < m->vertices.size(); ++j) {
        if (softSources[j] == -1)
            continue;
        any = true;
        m->conform(int(j));
        if (mirror) {
            const int c = symVertexMap[j];
            // A counterpart marked by dragSofts is soft and has its own turn in this loop, so only
            // pairs with an unmarked counterpart go through adjSym.
            if (c >= 0 && size_t(c) < m->vertices.size() && !m->vertices[size_t(c)].mark)
                adjSym(int(j));
        }
    }
    // Render data is rebuilt once after the loop, and not at all when no vertex was soft.
    if (any)
        m->generateRenderData();
}
