// The draw tool's evaluation: the typed lines into work polylines, lofts into quad grids, crossing lines into
// chains, lone lines into rows, then the new vertices merged among themselves and stitched onto the mesh.
#include "tools/draw/ZpDraw.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "sketch/ZpSketchOld.h"
#include "weld/ZpMarkedWeldPlan.h"

#include <algorithm>
#include <utility>

namespace {

// Tags of the polylines and crossing points.
constexpr int kTagType = 0;
// Set on a plain line once a loft crosses it. evalIntersections() and evalPoints() then pass over
// it, because its vertices come from the loft's rows.
constexpr int kTagLofted = 1;
// Set on a plain line that meets another plain line, so that evalPoints() does not add a row on
// top of its chain of crossings.
constexpr int kTagCrossed = 4;
// On a crossing point, the index in linesBuffer of the line that was met. On a list in
// intersectionsBuffer, the index of the line that was scanned.
constexpr int kTagOther = 2;
// On a crossing point, the segment of the scanned line it lies on; the main key when sorting.
constexpr int kTagSegment = 8;

// Cut down to a whole number, so 3 of 8 gives 37. A count of zero gives 0 instead of a division by
// zero.
int percent(int i, int n) { return n > 0 ? int(float(i) * 100.f / float(n)) : 0; }

// Bounding boxes, grown by the tolerance, that two polylines must share to cross.
bool boxesMeet(const ZpSketchLineOld* a, const ZpSketchLineOld* b, float tolerance)
{
    // The box starts from the first point, so an empty polyline has none and cannot meet anything.
    if (a->points.empty() || b->points.empty())
        return false;
    const auto box = [](const ZpSketchLineOld* l, Vec3& lo, Vec3& hi) {
        lo = hi = l->points.front().position();
        for (const ZpSketchPointOld& p : l->points) {
            lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
    };
    Vec3 alo, ahi, blo, bhi;
    box(a, alo, ahi);
    box(b, blo, bhi);
    // A gap wider than the tolerance on one axis is enough to rule a crossing out. With a ending
    // at x = 1 and b starting at x = 1.05, a tolerance of 0.1 lets the pair through and 0.01
    // rejects it. Passing proves nothing yet; it only saves the costlier Intersect() for pairs
    // that are too far apart.
    for (int k = 0; k < 3; ++k)
        if (alo[k] - tolerance > bhi[k] || blo[k] - tolerance > ahi[k])
            return false;
    return true;
}

// Crossings in their order along the scanned polyline: by segment, and on one segment by the distance from
// the segment's start.
void sortCrossings(ZpSketchLineOld* crossings, const ZpSketchLineOld* scanned)
{
    const auto along = [scanned](const ZpSketchPointOld& p) {
        const int s = p.tags[kTagSegment];
        // The forced end points carry segment numbers outside the polyline, so they have no start
        // point to measure from. Their numbers differ from those of real segments, so the 0 does
        // not affect their place.
        if (s < 0 || size_t(s) >= scanned->points.size())
            return 0.f;
        // The square is enough, since it grows with the distance and is only compared with other
        // squares.
        return squareDistance(p.position(), scanned->points[size_t(s)].position());
    };
    // Stable, so crossings at the same place keep the order in which they were found.
    std::stable_sort(crossings->points.begin(), crossings->points.end(),
                     [&](const ZpSketchPointOld& a, const ZpSketchPointOld& b) {
                         if (a.tags[kTagSegment] != b.tags[kTagSegment])
                             return a.tags[kTagSegment] < b.tags[kTagSegment];
                         return along(a) < along(b);
                     });
}

} // namespace

// The order of the stages matters: lofts tag the lines they use, intersections skip those and tag
// the lines that cross, and evalPoints() takes what neither has claimed. Merging comes after all
// of them because it needs the full range of new vertices.
bool ZpDraw::process(bool create)
{
    editor->pointSpacing = editor->computeSpacing();
    intersectThreshold = toWorld(getFloat(QStringLiteral("draw_intersectThresh")), true);
    walkStep = intersectThreshold;
    mergeThreshold = toWorld(getFloat(QStringLiteral("draw_mergeThresh")), true);
    // Reset for each run; addRow() and applyIntersections() set it when they add a vertex.
    created = false;
    clearBuffers();
    transferSketch();
    // Vertices from this index on count as new. mergeResults() relies on that, so nothing may add
    // or remove vertices between here and the first stage.
    verticesBefore = mesh ? int(mesh->vertices.size()) : 0;
    if (mesh) {
        evalLofts(create);
        evalIntersections(create);
        evalPoints(create);
        evalSweeps(create);
    }
    verticesAfter = mesh ? int(mesh->vertices.size()) : 0;
    if (mesh) {
        mergeResults();
        stitchResults();
    }
    if (interface)
        interface->refresh();
    return created;
}

void ZpDraw::transferSketch()
{
    zpLog(interface) << "Transfer sketch...";
    clearBuffers();
    // Polyline i is a copy of sketch line i. The later stages can tag and invert the copies
    // without changing what the user drew.
    if (editor->sketch)
        for (ZpSketchLine* line : editor->sketch->lines) {
            // All tags start at 0, which means neither lofted nor crossed. The array has ten
            // entries, so a new tag number must stay below 10.
            int tags[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            tags[kTagType] = getLineType(line);
            ZpSketchLineOld* polyline = linesBuffer->StartNewLine(1.5f, 3, tags);
            polyline->points.reserve(size_t(line->points.size()));
            for (const ZpSketchLinePoint& p : line->points) {
                ZpSketchPointOld point;
                point.x = p.position.x, point.y = p.position.y, point.z = p.position.z;
                point.nx = p.normal.x, point.ny = p.normal.y, point.nz = p.normal.z;
                polyline->AddPoint(point);
            }
        }
    zpLog(interface) << "Done";
}

// --- lofts ------------------------------------------------------------------------------------------------------

void ZpDraw::evalLofts(bool create)
{
    zpLog(interface) << "Detect Lofts...";
    if (interface)
        interface->progress(QStringLiteral("Detect Lofts..."), 0);
    const int n = linesBuffer->GetNumLines();
    if (n > 0 && points != 0) {
        loftBuffer->ClearAll();
        for (ZpSketchLineOld* line : linesBuffer->lines)
            line->tags[kTagLofted] = 0;
        for (int i = 0; i < n; ++i) {
            if (interface)
                interface->progress(QStringLiteral("Detect Lofts..."), percent(i, n));
            const ZpSketchLineOld* l = linesBuffer->lines[size_t(i)];
            if (l->tags[kTagType] != ZpDrawLoft)
                continue;
            // Made for each loft even if nothing crosses it, so that list k always belongs to the
            // k-th loft line gathered below.
            ZpSketchLineOld* crossings = loftBuffer->StartNewLine(1.f, 0, nullptr);
            for (int j = 0; j < n; ++j) {
                ZpSketchLineOld* p = linesBuffer->lines[size_t(j)];
                // Only plain lines become rows of a loft; other lofts and sweeps are passed over
                // even where they cross it.
                if (p->tags[kTagType] != ZpDrawLine || !boxesMeet(l, p, intersectThreshold))
                    continue;
                if (l->Intersect(p, intersectThreshold, crossings, kTagOther, j))
                    p->tags[kTagLofted] = 1;
            }
        }
        if (interface) {
            interface->progress(QStringLiteral("Detect Lofts..."), 100);
            interface->progress(QStringLiteral("Lofting..."), 0);
        }
        zpLog(interface) << "Loft...";
        // The loft polylines in the lines buffer, in the order their crossing lists were made.
        std::vector<const ZpSketchLineOld*> loftLines;
        for (const ZpSketchLineOld* line : linesBuffer->lines)
            if (line->tags[kTagType] == ZpDrawLoft)
                loftLines.push_back(line);
        const int m = loftBuffer->GetNumLines();
        for (int k = 0; k < m; ++k) {
            if (interface)
                interface->progress(QStringLiteral("Loft..."), percent(k, m));
            ZpSketchLineOld* g = loftBuffer->lines[size_t(k)];
            zpLog(interface) << "Start Loft Patch";
            sortCrossings(g, loftLines[size_t(k)]);
            // No row yet, so the first one is neither compared for direction nor joined to
            // anything.
            int previous = -1;
            size_t at = 0;
            while (at < g->points.size()) {
                const int current = g->points[at].tags[kTagOther];
                // Rows are joined vertex by vertex, so two neighbours running in opposite
                // directions would give a twisted grid. The comparison uses the previous line as
                // it stands after its own possible inversion, so the direction carries on from row
                // to row.
                if (previous != -1 && autoInvert) {
                    ZpSketchLineOld* a = linesBuffer->GetLine(previous);
                    ZpSketchLineOld* b = linesBuffer->GetLine(current);
                    int chosen = -1;
                    float d0 = 0.f;
                    float d1 = 0.f;
                    if (a && b && !a->points.empty() && b->points.size() >= 2) {
                        const Vec3 p = a->points.front().position();
                        d0 = squareDistance(p, b->points.front().position());
                        d1 = squareDistance(p, b->points.back().position());
                        // Picks the end of b nearer to the start of a. With that start at x = 0
                        // and b running from x = 5 to x = 1, d0 is 25 and d1 is 1, so the last
                        // point is chosen and b is inverted. A tie also picks the last point.
                        chosen = d1 <= d0 ? int(b->points.size()) - 1 : 0;
                    }
                    zpLog(interface) << "Closest extreme" << chosen << d0 << d1;
                    // Leaves b alone both for 0, where it already starts at the near end, and for
                    // -1, where no comparison was possible. Inverting does not upset the crossing
                    // lists, whose segment numbers count along the loft and not along b.
                    if (chosen > 0)
                        b->Invert();
                }
                // A preview still sorts and inverts the lines but adds no rows.
                if (current != previous && create)
                    loft(previous, current);
                // A line crossed at several places in a row makes one row.
                while (at < g->points.size() && g->points[at].tags[kTagOther] == current)
                    ++at;
                previous = current;
            }
            zpLog(interface) << "End Loft Patch";
        }
        zpLog(interface) << "Done";
        if (interface)
            interface->progress();
        if (create)
            mesh->generateRenderData();
        loftBuffer->SetActive(-1);
        for (ZpSketchLineOld* line : loftBuffer->lines)
            line->active = 0;
    }
    zpLog(interface) << "Done";
}

void ZpDraw::loft(int previous, int line)
{
    const ZpSketchLineOld* polyline = linesBuffer->GetLine(line);
    if (!mesh || !polyline || polyline->points.empty())
        return;
    const int count = rowPoints();
    const int b = addRow(polyline);
    // Relies on the previous row lying directly before this one in the vertex list, so nothing may
    // add vertices between two loft() calls of a patch. With 10 points and b = 60, the previous
    // row is 50 to 59 and the edges run from 50-60 to 59-69. Together with the edges along the
    // rows they close the quads.
    if (previous != -1 && b >= count)
        for (int j = 0; j < count; ++j)
            mesh->addEdge(b + j - count, b + j, true, false);
    // The render data is rebuilt once after all rows (evalLofts): per row it would cost a pass over the mesh.
    mesh->updateFaces(false);
    zpLog(interface) << "Done";
}

int ZpDraw::addRow(const ZpSketchLineOld* polyline)
{
    // The callers make sure that there is a mesh and that the polyline has points.
    const int count = rowPoints();
    const int b = int(mesh->vertices.size());
    // Edges are added without a face search each; one search after the row finds the same faces.
    for (int j = 0; j < count; ++j) {
        ZpSketchPointOld p;
        // The parameter runs from 0 to 1 with both ends included: five points give 0, 0.25, 0.5,
        // 0.75 and 1.
        polyline->GetParamPoint(float(j) / float(count - 1), p, -1);
        mesh->addVertex(p.position(), p.normal(), false);
        created = true;
        if (j > 0)
            mesh->addEdge(b + j, b + j - 1, true, false);
    }
    return b;
}

// --- intersections ----------------------------------------------------------------------------------------------

void ZpDraw::evalIntersections(bool create)
{
    zpLog(interface) << "Intersect...";
    const int n = linesBuffer->GetNumLines();
    if (n == 0) {
        zpLog(interface) << "Warning:" << "No lines to intersect!";
    } else {
        if (interface)
            interface->progress(QStringLiteral("Intersecting..."), 0);
        // Lofted lines are left out, which is why evalLofts() has to run first.
        const auto plain = [](const ZpSketchLineOld* l) {
            return l->tags[kTagType] == ZpDrawLine && l->tags[kTagLofted] == 0;
        };
        for (int i = 0; i < n; ++i) {
            if (interface)
                interface->progress(QStringLiteral("Intersecting..."), percent(i, n));
            ZpSketchLineOld* p = linesBuffer->lines[size_t(i)];
            // Cleared before the type check, so lines that are skipped do not keep an old mark.
            p->tags[kTagCrossed] = 0;
            if (!plain(p))
                continue;
            ZpSketchLineOld* crossings = intersectionsBuffer->StartNewLine(1.f, 0, nullptr);
            // Each pair is looked at from both sides, because each line needs its own chain in its
            // own order. A crossing therefore yields a vertex in both chains, and the two are
            // joined only later, when mergeResults() welds vertices within the merge threshold.
            for (int j = 0; j < n; ++j) {
                const ZpSketchLineOld* q = linesBuffer->lines[size_t(j)];
                if (j == i || !plain(q) || !boxesMeet(p, q, intersectThreshold))
                    continue;
                // Marks only p; q gets its mark when its own turn comes.
                if (p->Intersect(q, intersectThreshold, crossings, kTagOther, j))
                    p->tags[kTagCrossed] = 1;
            }
            // Extends the chain to the ends of the line. Only lines with a crossing need it, since
            // the others get a full row from evalPoints().
            if (forceStartEnd && p->tags[kTagCrossed] && !p->points.empty()) {
                ZpSketchPointOld first = p->points.front();
                // Lower than any real segment, so sorting puts the start first. The point is a
                // copy, so the polyline's own tags stay as they are.
                first.tags[kTagSegment] = -1;
                ZpSketchPointOld last = p->points.back();
                // Higher than any real segment, so sorting puts the end last: a line of 20 points
                // has segments 0 to 18 and its end gets 1020.
                last.tags[kTagSegment] = int(p->points.size()) + 1000;
                crossings->AddPoint(first);
                crossings->AddPoint(last);
            }
            // Keeps sorting free of a second look-up: the scanned line of each crossing list.
            crossings->tags[kTagOther] = i;
        }
        if (interface)
            interface->progress();
    }
    for (ZpSketchLineOld* line : intersectionsBuffer->lines)
        line->active = 0;
    zpLog(interface) << "Done";
    if (create)
        applyIntersections();
}

void ZpDraw::applyIntersections()
{
    const int m = intersectionsBuffer->GetNumLines();
    if (m > 0 && mesh) {
        zpLog(interface) << "Intersection Lines";
        if (interface)
            interface->progress(QStringLiteral("Intersection Lines..."), 0);
        for (int k = 0; k < m; ++k) {
            if (interface)
                interface->progress(QStringLiteral("Intersection Lines..."), percent(k, m));
            ZpSketchLineOld* crossings = intersectionsBuffer->lines[size_t(k)];
            // The lists do not match linesBuffer by position, since lofts, sweeps and lofted lines
            // have none, so the scanned line is found through the stored index.
            const ZpSketchLineOld* scanned = linesBuffer->GetLine(crossings->tags[kTagOther]);
            if (scanned)
                sortCrossings(crossings, scanned);
            else
                crossings->Sort(kTagSegment);
            // The chain's vertices are numbered from here, each joined to the one before. A single
            // crossing adds a vertex without an edge, and an empty list adds nothing.
            const int b = int(mesh->vertices.size());
            for (size_t i = 0; i < crossings->points.size(); ++i) {
                const ZpSketchPointOld& p = crossings->points[i];
                mesh->addVertex(p.position(), p.normal(), false);
                created = true;
                if (i > 0)
                    mesh->addEdge(b + int(i), b + int(i) - 1, true, false);
            }
        }
        if (interface)
            interface->progress();
        // One face search and one rebuild of the render data serve all chains together.
        mesh->updateFaces(false);
        mesh->generateRenderData();
        zpLog(interface) << "Done";
    }
    if (interface)
        interface->refresh();
}

// --- direct lines -----------------------------------------------------------------------------------------------

void ZpDraw::evalPoints(bool create)
{
    const int n = linesBuffer->GetNumLines();
    // A count of zero turns the rows off altogether; rowPoints() alone would still give two
    // vertices per line.
    if (points == 0 || n == 0 || !mesh)
        return;
    zpLog(interface) << "Direct Lines...";
    if (interface)
        interface->progress(QStringLiteral("Direct Lines..."), 0);
    for (int i = 0; i < n; ++i) {
        if (interface)
            interface->progress(QStringLiteral("Direct Lines..."), percent(i, n));
        const ZpSketchLineOld* p = linesBuffer->lines[size_t(i)];
        // Takes only plain lines that no loft uses and no other plain line crosses, so no line
        // gets its vertices twice.
        if (p->tags[kTagType] != ZpDrawLine || p->tags[kTagLofted] != 0 || p->tags[kTagCrossed] != 0)
            continue;
        if (!create || p->points.empty())
            continue;
        addRow(p);
    }
    if (interface) {
        interface->progress(QStringLiteral("Direct Lines..."), 100);
        interface->progress();
    }
    mesh->updateFaces(false);
    mesh->generateRenderData();
    zpLog(interface) << "Done";
}

// --- merge and stitch -------------------------------------------------------------------------------------------

namespace {

// Welds the marked vertices as the repeated nearest-vertex scan would, planned through a grid and applied in
// one go.
void weldMarked(ZpMesh* mesh, int candidateMark, float threshold)
{
    std::vector<Vec3> positions;
    std::vector<int> marks;
    positions.reserve(mesh->vertices.size());
    marks.reserve(mesh->vertices.size());
    // Copied in vertex order, so the indices in the plan are also indices into the mesh.
    for (const ZpMeshVertex& v : mesh->vertices) {
        positions.push_back(v.position);
        marks.push_back(v.mark);
    }
    // The plan is worked out in full on the copies before the mesh changes, so its indices stay
    // valid until weldVertexPairs() applies them all at once.
    const std::vector<ZpWeldPair> plan = zpPlanMarkedWelds(positions, marks, candidateMark, threshold);
    if (plan.empty())
        return;
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(plan.size());
    for (const ZpWeldPair& p : plan)
        pairs.emplace_back(p.from, p.to);
    mesh->weldVertexPairs(pairs);
}

} // namespace

void ZpDraw::mergeResults()
{
    zpLog(interface) << "Merge results...";
    // Sets the mark on every vertex, so nothing is left over from an earlier run. With 100
    // vertices before and 120 after, 100 to 119 get 1 and the rest 0; if none were added, all get
    // 0.
    for (size_t i = 0; i < mesh->vertices.size(); ++i)
        mesh->vertices[i].mark = int(i) >= verticesBefore && int(i) < verticesAfter ? 1 : 0;
    weldMarked(mesh, 1, mergeThreshold);
    // Welding can close loops of edges that were still open when the stages ran their own search,
    // so the faces are searched again.
    mesh->updateFaces(false);
    mesh->generateRenderData();
    zpLog(interface) << "Done";
}

void ZpDraw::stitchResults()
{
    zpLog(interface) << "Stitch Results...";
    // Uses the marks set by mergeResults() and does not set them anew, because the index range
    // they came from was measured before that weld. It must therefore run second. The candidates
    // are now the vertices marked 0, those the mesh had before this run.
    weldMarked(mesh, 0, mergeThreshold);
    mesh->updateFaces(false);
    mesh->generateRenderData();
    zpLog(interface) << "Done";
}
