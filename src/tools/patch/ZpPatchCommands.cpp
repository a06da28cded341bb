// The patch tool's command table (the options form's buttons and their keys), the projections of the
// selected line onto the symmetry plane, and the loft that joins consecutive lines into a band of patches.
#include "tools/patch/ZpPatch.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <cmath>

// Maps button names to edits of the sketch, moves the selected line onto the symmetry plane, and
// joins two lines by a loft. An edit runs in a fixed order: take the undo snapshot, change the
// lines, refresh polygons, then store the step, so that the step's second copy already holds the
// finished result. The hover members are indices into the sketch's lists, and the active line is a
// plain pointer, so commands that remove or split lines reset what could go stale. The projection
// commands share one runner that takes the member function to apply. The loft works from line ids
// and builds its connecting lines one at a time through the same helper.
void ZpPatch::clearHover()
{
    hoverKind = 0;
    hoverIndex = -1;
    hoverPoint = -1;
}

void ZpPatch::onButton(const QString& name)
{
    // A hovered line takes precedence here; the selected line is read only when nothing is
    // hovered. Hover kind 1 means that the index refers to the list of lines, and validLine guards
    // against an index that no longer fits.
    if (name == QLatin1String("patch_fromSelected")) {
        if (hoverIndex == -1) {
            if (sketch->selectedLine)
                setInt(QStringLiteral("patch_defaultNumDivisions"), sketch->selectedLine->getNumDivisions());
        } else if (hoverKind == 1 && validLine(hoverIndex)) {
            setInt(QStringLiteral("patch_defaultNumDivisions"), sketch->lines[hoverIndex]->getNumDivisions());
        }
    } else if (name == QLatin1String("patch_toSelected")) {
        setSelectionNumDivisions(getInt(QStringLiteral("patch_defaultNumDivisions")), true);
    } else if (name == QLatin1String("patch_quads")) {
        optimize();
    } else if (name == QLatin1String("patch_nextPattern") || name == QLatin1String("patch_prevPattern")) {
        const int polygon = selectedPolygonIndex();
        if (polygon != -1)
            stepPolygonPattern(polygon, name == QLatin1String("patch_nextPattern"));
    } else if (name == QLatin1String("patch_createGeometry")) {
        createGeometryCommand();
    } else if (name == QLatin1String("patch_clearUnconnected")) {
        createUndoSnapshot();
        // The loft's start line may be among the deleted ones, so its id is dropped before the
        // deletion.
        loftLineId = 0;
        // The step is stored only when at least one line went; otherwise the snapshot is left
        // unused and the undo stack gains no empty entry.
        if (sketch->deleteUnconnectedLines() > 0) {
            clearHover();
            sketch->updateGeometry(nullptr);
            storeUndo(QStringLiteral("Delete Unconnected Patch Lines"));
        }
    } else if (name == QLatin1String("patch_addGeometryLine")) {
        createUndoSnapshot();
        // Without a line argument the path comes from the two selected vertices. Failure is
        // reported both in the log and as an alert, since nothing on screen would change.
        if (addGeometryLine(nullptr)) {
            loftStuff();
            sketch->updateGeometry(nullptr);
            clearHover();
            storeUndo(QStringLiteral("Add Geometry Patch Line"));
        } else {
            const char* text = "Couldn't create geometry line. You need to have two vertices selected and there must "
                               "be a path between them.";
            zpLog(interface) << "Warning:" << text;
            if (interface)
                interface->alert(text);
        }
    } else if (name == QLatin1String("patch_projectOnSymmetryPlane")) {
        runSymmetryProjection(&ZpPatch::projectLineOnSymmetryPlane, QStringLiteral("Project Line On Symmetry Plane"));
    } else if (name == QLatin1String("patch_projectEndsOnSymmetryPlane")) {
        runSymmetryProjection(&ZpPatch::projectLineEndsOnSymmetryPlane,
                              QStringLiteral("Project Line Ends On Symmetry Plane"));
    } else if (name == QLatin1String("patch_projectEndOnSymmetryPlane")) {
        runSymmetryProjection(&ZpPatch::projectLineEndOnSymmetryPlane,
                              QStringLiteral("Project Line End On Symmetry Plane"));
    } else if (name == QLatin1String("patch_clearAll")) {
        createUndoSnapshot();
        if (!sketch->lines.isEmpty()) {
            sketch->clear();
            // A stroke in progress would keep writing through a pointer to a line that has just
            // been cleared, so the drawing state and the active line are reset together with the
            // sketch.
            drawing = false;
            activeLine = nullptr;
            hoverPointValid = false;
            snappedToPoint = false;
            clearHover();
            loftLineId = 0;
            storeUndo(QStringLiteral("Clear Patch Lines"));
        }
    } else if (name == QLatin1String("patch_clearSelected")) {
        createUndoSnapshot();
        if (sketch->selectedLine && sketch->deleteLine(sketch->selectedLine)) {
            drawing = false;
            activeLine = nullptr;
            hoverPointValid = false;
            snappedToPoint = false;
            clearHover();
            loftLineId = 0;
            sketch->updateGeometry(nullptr);
            storeUndo(QStringLiteral("Delete Patch Line"));
        }
    } else if (name == QLatin1String("patch_mirror")) {
        if (scene && scene->symmetry) {
            createUndoSnapshot();
            clearHover();
        } else {
            zpLog(interface) << "Warning:" << "Symmetry not activated!";
            if (interface)
                interface->alert("Symmetry mode not active!");
        }
    } else if (name == QLatin1String("patch_close")) {
        createUndoSnapshot();
        ZpSketchLine* line = sketch->selectedLine;
        // Geometry lines are excluded, and at least 6 points are required: a line of 5 stays open,
        // one of 6 becomes a closed line of 7.
        if (line && !line->patcherData.geometryLine && line->points.size() >= 6) {
            // The point is copied, not referenced, because appending to the list may move its
            // storage while the values are still in use.
            const ZpSketchLinePoint first = line->points.first();
            line->addPoint(first.position, first.normal, true);
            line->closed = true;
            // The order matters: the added closing stretch changes the line, so division points
            // are regenerated before the polygons that are built on them.
            clearHover();
            regenerateDivisions();
            sketch->updateGeometry(line);
            storeUndo(QStringLiteral("Close Patch Line"));
        }
    } else if (name == QLatin1String("patch_smooth")) {
        if (!activeLine) {
            refresh();
            return;
        }
        createUndoSnapshot();
        activeLine->smooth(smoothing, fixedPointIndices);
        // Smoothing pulls points off the surface, so the line is put back on the reference before
        // its division points are computed from it.
        projectLineOnReference(activeLine);
        activeLine->patcherData.generateDivisionPoints();
        if (!activeLine->points.isEmpty()) {
            // Moving a line leaves the set of polygons as it is, so only those bordering this line
            // are rebuilt instead of the whole sketch geometry.
            for (uint64_t id : activeLine->polygons)
                sketch->updatePolygon(id);
            storeUndo(QStringLiteral("Smooth Patch Line"));
        }
    } else if (name == QLatin1String("patch_cut")) {
        ZpSketchLine* line = sketch->selectedLine;
        if (line && !line->patcherData.geometryLine && line->selectedPoint >= 0) {
            createUndoSnapshot();
            // The polygon data has to go while the line is still whole; after the cut it would
            // describe a border that no longer exists.
            sketch->clearLinePolygonData(line);
            clearHover();
            sketch->cutLine(line, line->selectedPoint);
            regenerateDivisions();
            sketch->updateGeometry(nullptr);
            // The selection and the active line referred to the uncut line, so both are dropped
            // before the step is stored.
            sketch->selectLine(-1, nullptr);
            activeLine = nullptr;
            storeUndo(QStringLiteral("Cut Patch Line"));
        }
    } else if (name == QLatin1String("patch_loftSetDivs")) {
        loftSetNumDivisions(-1);
    }
    refresh();
}

// --- symmetry projections ------------------------------------------------------------------------------------

void ZpPatch::runSymmetryProjection(bool (ZpPatch::*projection)(ZpSketchLine*), const QString& undoText)
{
    // Geometry lines are left alone, as they follow the mesh border and not the reference.
    ZpSketchLine* line = sketch->selectedLine;
    if (!line || line->patcherData.geometryLine)
        return;
    createUndoSnapshot();
    if (!(this->*projection)(line))
        return;
    // Two more runs start from the resampled, re-projected line and settle it on the plane.
    (this->*projection)(line);
    (this->*projection)(line);
    regenerateDivisions();
    sketch->updateGeometry(line);
    storeUndo(undoText);
}

bool ZpPatch::projectPointOnSymmetryPlane(ZpSketchLinePoint& point)
{
    if (!scene)
        return false;
    point.position = scene->getZeroSnapPosition(point.position);
    Vec3 closest, normal;
    // The point is first snapped, and the search then starts from the snapped place. On an uneven
    // reference the closest surface point can lie off the plane again, which is why the runner
    // repeats the whole projection.
    unsigned reference = 0, triangle = 0;
    if (!scene->findClosestPointOnSurface(point.position, closest, normal, reference, triangle, true,
                                          ZpBVHGroupFilterVisible, -1.f))
        return false;
    point.position = closest;
    const Vec3 stored = scene->referenceTriangleNormal(reference, triangle);
    // The triangle's own normal is preferred; a zero-length one gives no direction, so the normal
    // from the search replaces it.
    point.normal = dot(stored, stored) > 0.f ? stored : normal;
    return true;
}

bool ZpPatch::finishSymmetryProjection(ZpSketchLine* line, float spacing)
{
    // New points from resampling lie on the straight stretches between old ones and so can leave a
    // curved surface; the second projection brings them back.
    projectLineOnReference(line);
    line->resample(spacing);
    projectLineOnReference(line);
    return true;
}

bool ZpPatch::projectLineOnSymmetryPlane(ZpSketchLine* line)
{
    if (!line || line->points.isEmpty())
        return false;
    // The spacing is measured before any point moves, because snapping can push points together
    // and would falsify it.
    const float spacing = line->getMinLength(true);
    bool found = false;
    for (ZpSketchLinePoint& p : line->points)
        found = projectPointOnSymmetryPlane(p) || found;
    return found && finishSymmetryProjection(line, spacing);
}

bool ZpPatch::projectLineEndsOnSymmetryPlane(ZpSketchLine* line)
{
    if (!line || line->points.isEmpty())
        return false;
    const float spacing = line->getMinLength(true);
    bool found = projectPointOnSymmetryPlane(line->points.first());
    // With a single point, first and last are the same, so it is projected only once.
    if (line->points.size() > 1)
        found = projectPointOnSymmetryPlane(line->points.last()) || found;
    return found && finishSymmetryProjection(line, spacing);
}

bool ZpPatch::projectLineEndOnSymmetryPlane(ZpSketchLine* line)
{
    if (!line || line->points.isEmpty())
        return false;
    const int last = line->points.size() - 1;
    // Only the first or last index is accepted; with 8 points that is 0 or 7, so an inner point or
    // no selection (-1) ends here with a warning.
    if (line->selectedPoint != 0 && line->selectedPoint != last) {
        zpLog(interface) << "Warning:" << "The line has no selected end point!";
        return false;
    }
    const float spacing = line->getMinLength(true);
    if (!projectPointOnSymmetryPlane(line->points[line->selectedPoint])) {
        zpLog(interface) << "Warning:" << "Closest point failed!";
        return false;
    }
    return finishSymmetryProjection(line, spacing);
}

// --- loft ----------------------------------------------------------------------------------------------------

void ZpPatch::loftSetNumDivisions(int count)
{
    if (count == -1) {
        // Here the selected line outranks the hovered one, the reverse of the button that copies a
        // count into the default.
        if (sketch->selectedLine)
            count = sketch->selectedLine->getNumDivisions();
        else if (hoverIndex == -1)
            count = defaultNumDivisions;
        else if (hoverKind == 1 && validLine(hoverIndex))
            count = sketch->lines[hoverIndex]->getNumDivisions();
    }
    if (!quiet)
        zpLog(interface) << "Set net num divs" << count;
    setInt(QStringLiteral("patch_loftNumDivisions"), count);
}

namespace {

// Nearest to x, halves away from zero; a count of 0 becomes 1.
int loftCount(double x)
{
    const int n = int(std::lround(x));
    return n == 0 ? 1 : n;
}

} // namespace

bool ZpPatch::createLoft(uint64_t lineId)
{
    // Needs the loft switched on and two non-zero ids; 0 stands for no line.
    if (!loft || lineId == 0 || loftLineId == 0)
        return false;
    if (!quiet)
        zpLog(interface) << "Create loft";
    ZpSketchLine* p = sketch->getLine(loftLineId);
    ZpSketchLine* q = sketch->getLine(lineId);
    if (!p || !q || p == q || p->points.isEmpty() || q->points.isEmpty())
        return false;
    // Both long sides get the same count, so that the divisions of the band can run straight
    // across from one line to the other.
    q->setNumDivisions(p->getNumDivisions());
    const float lengthP = p->getLength();
    const float lengthQ = q->getLength();
    // The target length of a division is the mean over both lines. Lengths 8 and 12 with 4
    // divisions each give 2 and 3, so t is 2.5.
    double t = (double(lengthP) / std::max(1, p->getNumDivisions()) + double(lengthQ) / std::max(1, q->getNumDivisions())) *
               0.5;
    // With a remembered first length, each later band is divided by the same measure instead of
    // drifting with the length of its own lines.
    if (loftAuto && loftAutoFromFirst && loftFirstDivisionLength > 0.f)
        t = loftFirstDivisionLength;
    const ZpSketchLinePoint p0 = p->points.first(), p1 = p->points.last();
    const ZpSketchLinePoint q0 = q->points.first(), q1 = q->points.last();
    const float same = squareDistance(p0.position, q0.position) + squareDistance(p1.position, q1.position);
    // Lines may be drawn in opposite directions, so the pairing with the smaller sum of squared
    // distances is used. For P from (0,0) to (4,0) and Q from (4,1) to (0,1), same is 34 and
    // crossed is 2, so P's start joins Q's end and the connecting lines do not cross. A tie also
    // takes the crossed pairing.
    const float crossed = squareDistance(p0.position, q1.position) + squareDistance(p1.position, q0.position);
    const ZpSketchLinePoint& firstQ = crossed > same ? q0 : q1;
    const ZpSketchLinePoint& secondQ = crossed > same ? q1 : q0;
    int k1 = loftNumDivisions;
    int k2 = loftNumDivisions;
    // Lines of zero length give no spacing to measure by: the set count stands then.
    if (loftAuto && t > 0.0) {
        // Gap divided by division length gives the count. With t at 2.5, gaps of 10 and 5 give 4
        // and 2; constrained, both sides take their mean, 3.
        const double a = std::sqrt(double(squareDistance(p0.position, firstQ.position))) / t;
        const double b = std::sqrt(double(squareDistance(p1.position, secondQ.position))) / t;
        if (loftConstrain) {
            k1 = k2 = loftCount((a + b) * 0.5);
        } else {
            k1 = loftCount(a);
            k2 = loftCount(b);
        }
    }
    // Guards the manual path, where a set count of 0 has not passed through loftCount.
    k1 = k1 == 0 ? 1 : k1;
    k2 = k2 == 0 ? 1 : k2;
    // P and Q are looked up again by id: adding lines may move the list, not the lines themselves.
    ZpSketchLine* first = addLoftLine(p0.position, p0.normal, firstQ.position, firstQ.normal, k1);
    ZpSketchLine* second = addLoftLine(p1.position, p1.normal, secondQ.position, secondQ.normal, k2);
    // A connecting line laid along the mesh border does not take the requested count, so the free
    // line follows it: if the border line has 5 divisions and 3 were asked for, the other becomes
    // 5. When both or neither are geometry lines, the counts stay.
    if (loftConstrain && first && second) {
        const bool g1 = first->patcherData.geometryLine;
        const bool g2 = second->patcherData.geometryLine;
        if (g1 && !g2)
            second->setNumDivisions(first->getNumDivisions());
        else if (g2 && !g1)
            first->setNumDivisions(second->getNumDivisions());
    }
    if (!quiet)
        zpLog(interface) << "Patch lines" << int(sketch->lines.size());
    return first || second;
}

ZpSketchLine* ZpPatch::addLoftLine(const Vec3& a, const Vec3& aNormal, const Vec3& b, const Vec3& bNormal,
                                   int divisions)
{
    // The weld tolerance is compared with a squared distance, so no root is taken. Ends this close
    // would be welded into one vertex and leave a line without length.
    if (squareDistance(a, b) < sketch->weldTolerance) {
        if (!quiet)
            zpLog(interface) << "Skip add net line, points too close";
        return nullptr;
    }
    ZpSketchLine* line = sketch->addLine(false, false, 0);
    if (loftAllowGeometryLines && mesh && !mesh->vertices.empty()) {
        // Both ends must find a border vertex within the point spacing and a path must join them;
        // otherwise the same, already added line is filled as a free line below.
        const int va = nearestBorderVertex(a, pointSpacing);
        const int vb = nearestBorderVertex(b, pointSpacing);
        if (va != -1 && vb != -1 && addGeometryLine(line, va, vb)) {
            if (!quiet)
                zpLog(interface) << "Added geo net line" << qulonglong(line->id);
            return line;
        }
    }
    line->addPoint(a, aNormal, true);
    line->addPoint(b, bNormal, true);
    const int n = std::max(1, divisions);
    // Starts with about one point per division: ends 2 apart with 4 divisions give points 0.5
    // apart. Few points let the smoothing spread along the line quickly.
    line->resample(std::sqrt(squareDistance(a, b)) / float(n));
    // Projection bends the line onto the surface and smoothing evens out the kinks; alternating
    // them lets the line settle into an even course. Smoothing comes last in the loop, so another
    // projection has to follow.
    for (int pass = 0; pass < 10; ++pass) {
        projectLineOnReference(line);
        line->smooth(1.0f);
    }
    projectLineOnReference(line);
    if (!quiet)
        zpLog(interface) << "Initial net line samples" << int(line->points.size());
    // Now the line gets the usual point density. The count is set after this, on the final points.
    line->resample(pointSpacing);
    projectLineOnReference(line);
    line->setNumDivisions(n);
    if (!quiet) {
        zpLog(interface) << "Resampled net line samples" << int(line->points.size());
        zpLog(interface) << "Added net line" << qulonglong(line->id);
    }
    return line;
}
