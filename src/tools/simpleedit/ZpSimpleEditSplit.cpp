// Split paths of the edit tool: Shift + middle press near an end of an edge cuts that edge and every other
// selected edge at one relative position, dragged along the pressed edge, and joins the cuts across the faces
// between them. The segments (one per pair of selected edges in a face) carry whether the two edges run the
// same way at that face, so a ratio spreads as r or 1 - r and every cut lands on the same side of the strip.
#include "tools/simpleedit/ZpSimpleEdit.h"

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketchOld.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace {

constexpr int kLineStrip = 3;
constexpr int kTagEdge = 0;
constexpr int kTagReversed = 2;
constexpr int kTagSeed = 5;

// The edges of a face between consecutive corners, in corner order; returns how many there are.
int faceEdges(const ZpMesh& m, int f, int out[4])
{
    const int n = std::min(m.faces[size_t(f)].nv, 4);
    int count = 0;
    for (int k = 0; k < n; ++k) {
        const int e = m.getEdge(f, k);
        if (e != -1)
            out[count++] = e;
    }
    return count;
}

// The edges of a face whose mark is set (the selected edges of a path or cut), in corner order.
int markedFaceEdges(const ZpMesh& m, int f, int out[4])
{
    int all[4];
    const int n = faceEdges(m, f, all);
    int count = 0;
    for (int k = 0; k < n; ++k)
        if (m.edges[size_t(all[k])].mark != -1)
            out[count++] = all[k];
    return count;
}

bool validEdge(const ZpMesh* m, int e) { return m && e >= 0 && size_t(e) < m->edges.size(); }

} // namespace

Vec3 ZpSimpleEdit::getSlideVal(int edge, float r) const
{
    const ZpMeshEdge& e = mesh->edges[size_t(edge)];
    const Vec3& a = mesh->vertices[size_t(e.v1)].position;
    const Vec3& b = mesh->vertices[size_t(e.v2)].position;
    return a + (b - a) * r;
}

void ZpSimpleEdit::calcEdgePos(int edge, const Vec3& p)
{
    if (!validEdge(mesh, edge))
        return;
    const ZpMeshEdge& e = mesh->edges[size_t(edge)];
    const Vec3& a = mesh->vertices[size_t(e.v1)].position;
    const Vec3& b = mesh->vertices[size_t(e.v2)].position;
    const float d1 = distance(p, a);
    const float d2 = distance(p, b);
    float unused = 0.f;
    if (d1 + d2 <= 0.f)
        splitRatio = 0.f;
    else if (distancePointSegment(p, a, b, unused, nullptr))
        // A ratio of distances rather than the foot's parameter: the cut follows the cursor's nearness to
        // either end even off the edge's line.
        splitRatio = d1 / (d1 + d2);
    else
        splitRatio = d1 < d2 ? 0.f : 1.f;
}

bool ZpSimpleEdit::splitSeedsCounterpart() const
{
    // An edge on the mirror plane is its own counterpart: it stays the start edge, cut under the cursor.
    return symmetryOn() && (symTransform || (symSelect && symSplitEdge != -1)) && validEdge(mesh, symSplitEdge)
        && symSplitEdge != splitStartEdge;
}

void ZpSimpleEdit::seedSplitRatios()
{
    const size_t n = mesh->edges.size();
    edgeSplitRatios.assign(n, splitRatio);
    edgeSplitVisited.assign(n, 0);
    if (validEdge(mesh, splitStartEdge))
        edgeSplitVisited[size_t(splitStartEdge)] = 1;
    if (splitSeedsCounterpart()) {
        edgeSplitVisited[size_t(symSplitEdge)] = 1;
        if (symSplitEdgeReversed)
            edgeSplitRatios[size_t(symSplitEdge)] = 1.f - splitRatio;
    }
}

int ZpSimpleEdit::spreadOverSegment(ZpSketchLineOld* line)
{
    if (line->points.size() != 2)
        return -1;
    const size_t n = edgeSplitRatios.size();
    ZpSketchPointOld& p = line->points[0];
    ZpSketchPointOld& q = line->points[1];
    const int a = p.tags[kTagEdge];
    const int b = q.tags[kTagEdge];
    if (a < 0 || b < 0 || size_t(a) >= n || size_t(b) >= n)
        return -1;
    const bool va = edgeSplitVisited[size_t(a)] != 0;
    const bool vb = edgeSplitVisited[size_t(b)] != 0;
    if (va == vb)
        return -1;
    // The newly reached end takes the other's ratio, turned over when its point says the two edges run
    // opposite ways at this face.
    const int from = va ? a : b;
    const int to = va ? b : a;
    const ZpSketchPointOld& reached = va ? q : p;
    const float r = edgeSplitRatios[size_t(from)];
    edgeSplitRatios[size_t(to)] = reached.tags[kTagReversed] ? 1.f - r : r;
    edgeSplitVisited[size_t(to)] = 1;
    for (ZpSketchPointOld* point : {&p, &q}) {
        point->r = 1.f;
        point->g = 1.f;
        point->b = 0.f;
    }
    return to;
}

void ZpSimpleEdit::indexSplitSegments()
{
    const size_t n = mesh->edges.size();
    splitSegmentOffsets.assign(n + 1, 0);
    const auto edgesOf = [n](const ZpSketchLineOld* line, int out[2]) {
        int count = 0;
        for (const ZpSketchPointOld& p : line->points)
            if (count < 2 && p.tags[kTagEdge] >= 0 && size_t(p.tags[kTagEdge]) < n)
                out[count++] = p.tags[kTagEdge];
        return count;
    };
    for (const ZpSketchLineOld* line : splitSketch->lines) {
        int ends[2];
        for (int k = 0, c = edgesOf(line, ends); k < c; ++k)
            ++splitSegmentOffsets[size_t(ends[k]) + 1];
    }
    for (size_t e = 0; e < n; ++e)
        splitSegmentOffsets[e + 1] += splitSegmentOffsets[e];
    splitSegmentList.assign(size_t(splitSegmentOffsets[n]), 0);
    std::vector<int> fill(splitSegmentOffsets.begin(), splitSegmentOffsets.end() - 1);
    for (size_t s = 0; s < splitSketch->lines.size(); ++s) {
        int ends[2];
        for (int k = 0, c = edgesOf(splitSketch->lines[s], ends); k < c; ++k)
            splitSegmentList[size_t(fill[size_t(ends[k])]++)] = int(s);
    }
}

void ZpSimpleEdit::propagateSplitRatios()
{
    const std::vector<ZpSketchLineOld*>& segments = splitSketch->lines;
    const size_t n = edgeSplitRatios.size();
    if (!useSplitQueue || splitSegmentOffsets.size() != n + 1) {
        // Sweeps over all segments until one changes nothing.
        bool changed = true;
        while (changed) {
            changed = false;
            for (ZpSketchLineOld* line : segments)
                changed |= spreadOverSegment(line) != -1;
        }
        return;
    }
    // The same sweeps, visiting only the segments that touch a reached edge: within a sweep in segment
    // order; a segment before the one that reached its edge waits for the next sweep, as a full sweep would
    // pass it first. So every edge takes its ratio from the same segment as with full sweeps, at a cost of
    // the reached part of the path rather than of sweeps times segments.
    std::priority_queue<int, std::vector<int>, std::greater<int>> sweep;
    std::vector<int> nextSweep;
    const auto touching = [&](int e, auto&& add) {
        for (int k = splitSegmentOffsets[size_t(e)]; k < splitSegmentOffsets[size_t(e) + 1]; ++k)
            add(splitSegmentList[size_t(k)]);
    };
    for (size_t e = 0; e < n; ++e)
        if (edgeSplitVisited[e])
            touching(int(e), [&](int s) { sweep.push(s); });
    while (!sweep.empty()) {
        int last = -1;
        while (!sweep.empty()) {
            const int s = sweep.top();
            sweep.pop();
            if (s == last)
                continue;
            last = s;
            const int reached = spreadOverSegment(segments[size_t(s)]);
            if (reached != -1)
                touching(reached, [&](int t) {
                    if (t > s)
                        sweep.push(t);
                    else
                        nextSweep.push_back(t);
                });
        }
        for (int t : nextSweep)
            sweep.push(t);
        nextSweep.clear();
    }
}

void ZpSimpleEdit::slideSplitPath()
{
    const size_t n = std::min(edgeSplitVisited.size(), mesh ? mesh->edges.size() : 0);
    for (ZpSketchLineOld* line : splitSketch->lines)
        for (ZpSketchPointOld& p : line->points) {
            const int e = p.tags[kTagEdge];
            if (e < 0 || size_t(e) >= n || !edgeSplitVisited[size_t(e)])
                continue;
            const Vec3 at = getSlideVal(e, edgeSplitRatios[size_t(e)]);
            p.x = at.x;
            p.y = at.y;
            p.z = at.z;
        }
}

void ZpSimpleEdit::createSplitPath(int edge)
{
    splitSketch->ClearAll();
    edgeMidSketch->ClearAll();
    edgeMidSketch->StartNewLine(1.f, kLineStrip, nullptr);
    ZpMesh& m = *mesh;
    for (ZpMeshEdge& e : m.edges)
        e.mark = -1;
    for (ZpMeshVertex& v : m.vertices)
        v.mark = -1;

    const bool counterpartSeed = [&] {
        const int saved = splitStartEdge;
        splitStartEdge = edge;
        const bool seeds = splitSeedsCounterpart();
        splitStartEdge = saved;
        return seeds;
    }();
    const auto isSeed = [&](int e) { return e == edge || (counterpartSeed && e == symSplitEdge); };

    ZpSketchLineOld* mids = edgeMidSketch->activeLine;
    for (size_t i = 0; i < m.edges.size(); ++i) {
        ZpMeshEdge& e = m.edges[i];
        if (!e.selected)
            continue;
        const ZpMeshVertex& a = m.vertices[size_t(e.v1)];
        const ZpMeshVertex& b = m.vertices[size_t(e.v2)];
        ZpSketchPointOld p;
        const Vec3 c = (a.position + b.position) * 0.5f;
        const Vec3 nrm = (a.normal + b.normal) * 0.5f;
        p.x = c.x;
        p.y = c.y;
        p.z = c.z;
        p.nx = nrm.x;
        p.ny = nrm.y;
        p.nz = nrm.z;
        p.tags[kTagEdge] = int(i);
        p.tags[kTagSeed] = isSeed(int(i)) ? 1 : 0;
        e.mark = int(mids->points.size());
        mids->AddPoint(p);
    }

    for (size_t f = 0; f < m.faces.size(); ++f) {
        int marked[4];
        const int count = markedFaceEdges(m, int(f), marked);
        // A face with all four edges selected is surrounded, not crossed: no segment runs through it.
        if (count > 3)
            continue;
        const bool quad = m.faces[f].nv == 4;
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j) {
                const int ea = marked[i];
                const int eb = marked[j];
                const ZpMeshEdge& a = m.edges[size_t(ea)];
                const ZpMeshEdge& b = m.edges[size_t(eb)];
                const bool shareEnd = a.v1 == b.v1 || a.v1 == b.v2 || a.v2 == b.v1 || a.v2 == b.v2;
                bool reversed = false;
                if (shareEnd)
                    reversed = a.v1 == b.v2 || b.v1 == a.v2;
                else if (quad)
                    reversed = m.isEdge(a.v1, b.v1) == -1;
                splitSketch->StartNewLine(1.f, kLineStrip, nullptr);
                ZpSketchLineOld* line = splitSketch->activeLine;
                for (int e : {ea, eb}) {
                    ZpSketchPointOld p = mids->points[size_t(m.edges[size_t(e)].mark)];
                    const bool seed = p.tags[kTagSeed] != 0;
                    int flag = reversed ? 1 : 0;
                    if (e == edge)
                        flag = 0;
                    else if (seed)
                        flag = symSplitEdgeReversed ? 1 : 0;
                    p.tags[kTagReversed] = flag;
                    p.r = 1.f;
                    p.g = seed || !reversed ? 1.f : 0.f;
                    p.b = 0.f;
                    line->AddPoint(p);
                }
                // Drawn in the points' own colours, not as the buffer's active line.
                line->active = 0;
            }
    }

    splitStartEdge = edge;
    indexSplitSegments();
    seedSplitRatios();
    propagateSplitRatios();
    slideSplitPath();
}

void ZpSimpleEdit::updateSplitPath()
{
    if (!mesh)
        return;
    seedSplitRatios();
    propagateSplitRatios();
    slideSplitPath();
}

void ZpSimpleEdit::cancelSplitPath()
{
    splitStartEdge = -1;
    symSplitEdge = -1;
    splitSegmentOffsets.clear();
    splitSegmentList.clear();
    if (splitSketch)
        splitSketch->ClearAll();
    if (edgeMidSketch)
        edgeMidSketch->ClearAll();
}

void ZpSimpleEdit::split()
{
    ZpMesh& m = *mesh;
    // Ratios for another edge count (never expected: edits during the drag end the path) start over.
    if (edgeSplitRatios.size() != m.edges.size())
        seedSplitRatios();
    for (ZpMeshEdge& e : m.edges)
        e.mark = -1;
    for (ZpMeshVertex& v : m.vertices)
        v.mark = -1;
    const size_t firstNew = m.vertices.size();

    // One new vertex on every selected edge, at its ratio.
    const size_t edgeCount = m.edges.size();
    for (size_t i = 0; i < edgeCount; ++i) {
        if (!m.edges[i].selected)
            continue;
        const ZpMeshEdge& e = m.edges[i];
        const Vec3 normal = normalize(m.vertices[size_t(e.v1)].normal + m.vertices[size_t(e.v2)].normal);
        m.addVertex(getSlideVal(int(i), edgeSplitRatios[i]), normal, false);
        ZpMeshVertex& v = m.vertices.back();
        v.selected = 1;
        v.mark = int(i);
        m.edges[i].mark = int(m.vertices.size()) - 1;
        m.edges[i].selected = 0;
    }

    // The cross edges, one per pair of cut edges of a face (none through a face cut on all four sides).
    const size_t faceCount = m.faces.size();
    for (size_t f = 0; f < faceCount; ++f) {
        int marked[4];
        const int count = markedFaceEdges(m, int(f), marked);
        if (count > 3)
            continue;
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j) {
                const int added = m.addEdge(m.edges[size_t(marked[i])].mark, m.edges[size_t(marked[j])].mark,
                                            false, false);
                if (added != -1)
                    m.edges[size_t(added)].selected = 1;
            }
    }

    // Every cut edge now ends at its new vertex; a new edge carries on to the old end.
    for (size_t v = firstNew; v < m.vertices.size(); ++v) {
        const int e = m.vertices[v].mark;
        const int start = m.edges[size_t(e)].v1;
        const int w = m.edges[size_t(e)].v2;
        m.refreshVertex(w);
        m.refreshVertex(int(v));
        m.setEdgeQuiet(e, start, int(v));
        m.addEdge(int(v), w, false, false);
        m.refreshVertex(w);
        m.refreshVertex(int(v));
    }

    m.conform(-1);
    // The faces are found again around the new vertices once their cross edges and halves are all in place.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t v = firstNew; v < m.vertices.size(); ++v) {
            m.vertices[v].selected = 0;
            m.flagFaceUpdate(int(v));
            m.refreshVertex(int(v));
        }
        m.updateFaces(false);
    }
    m.generateRenderData();
}
