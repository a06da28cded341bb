// The patch tool's mouse: free-hand and straight strokes, continuing, closing, welding, intersecting,
// brushing and shortening lines, selection by the right button, and the loft bookkeeping after each line.
#include "tools/patch/ZpPatch.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpBrush.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <algorithm>
#include <limits>

// Turns cursor moves and button events into edits of the sketch's lines and polygons. Each move
// refreshes the shared hover fields (line end, border vertex, polygon, crossing), and presses and
// releases act on what the last move stored there. A press takes an undo snapshot and starts a
// stroke. Moves extend it, and may end it themselves by calling onLeftMouseUp when they reach a
// target. The release then completes the line, splits polygons, updates the loft and stores the
// undo step. The steps after a line read sketch->selectedLine, so the line is deselected last.
bool ZpPatch::navigating() const { return interface && interface->navigating; }

void ZpPatch::regenerateDivisions() { updateParamPoints(nullptr); }

// Returns the index of the border vertex nearest to position, or -1 without a mesh or when none
// lies strictly inside radius. Distances are compared squared: with radius 2, best starts at 4, so
// a vertex exactly 2 away is refused.
int ZpPatch::nearestBorderVertex(const Vec3& position, float radius) const
{
    if (!mesh)
        return -1;
    int nearest = -1;
    float best = radius * radius;
    // Read through the plain view: a hover writes no record.
    const std::vector<ZpMeshVertex>& vertices = mesh->vertices.plain();
    for (size_t i = 0; i < vertices.size(); ++i) {
        const ZpMeshVertex& v = vertices[i];
        if (!v.border)
            continue;
        // Strictly nearer wins: of equals the first in index order stays.
        const float d = squareDistance(v.position, position);
        if (d < best) {
            best = d;
            nearest = int(i);
        }
    }
    return nearest;
}

// On a miss the position and normal keep their old values, so readers must test meshHighlightValid
// first. An index of zero or more also proves that mesh is set, because nearestBorderVertex
// returns -1 without one.
void ZpPatch::calcMeshHighlight(float radius)
{
    meshHighlightValid = false;
    meshHighlightVertex = scene ? nearestBorderVertex(scene->cursorHitPosition, radius) : -1;
    if (meshHighlightVertex < 0)
        return;
    meshHighlightValid = true;
    meshHighlightPosition = mesh->vertices[size_t(meshHighlightVertex)].position;
    meshHighlightNormal = mesh->vertices[size_t(meshHighlightVertex)].normal;
}

// Places the brush under the cursor on every move outside navigation, but marks it as shown only
// while Shift is held and a line is selected, which is when a stroke would smooth.
void ZpPatch::brushStuff(int x, int y, bool left, bool right, bool middle)
{
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    brush->setScreenRadius(brushRadius, brushRadius);
    brush->setScreenPos(x, y);
    brush->calc();
    brushShown = ZpInterface::isShiftPressed() && sketch->selectedLine;
}

// Smooths line, or the selected line when line is null, and returns false when there is neither.
// The strength value goes in twice: as a factor of each point's weight and as smooth's own
// argument.
bool ZpPatch::brushSmoothLine(ZpSketchLine* line, float value)
{
    if (!line)
        line = sketch->selectedLine;
    if (!line)
        return false;
    // One weight for each point, in point order, so the list matches line->points index by index.
    QVector<float> weights;
    weights.reserve(line->points.size());
    for (const ZpSketchLinePoint& p : line->points)
        weights.push_back(brush->value(p.position) * value);
    line->smooth(value, weights);
    return true;
}

// Looks for a point on a line other than the active one while Shift is held. The early return
// leaves the line and point indices as they were, and the caller has already lowered
// shiftHoverValid, so that flag decides whether they count.
void ZpPatch::updateShiftHover(const Vec3& hit)
{
    if (!ZpInterface::isShiftPressed() || !activeLine || activeLine->id == 0)
        return;
    int lineIndex = -1;
    int pointIndex = -1;
    shiftHoverValid = sketch->getClosestPointExcept(hit, lineIndex, pointIndex, pointSpacing, false, true,
                                                    activeLine->id, 0.f);
    shiftHoverLine = shiftHoverValid ? lineIndex : -1;
    shiftHoverPoint = shiftHoverValid ? pointIndex : -1;
}

// --- moves ---------------------------------------------------------------------------------------------------

void ZpPatch::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    // The flags drop before the navigation test, so that no highlight from an earlier move stays
    // valid while the view is being navigated.
    meshHighlightValid = false;
    hoverPointValid = false;
    shiftHoverValid = false;
    brushShown = false;
    if (navigating() || !scene)
        return;
    cursorScreen = Vec2(float(x), float(scene->invertY(y)));
    // Hover results last for one move. strokeMove depends on this reset: it raises hoverPointValid
    // when it finds an end but does not lower it when it finds none.
    crossLine = -1;
    hoverKind = 0;
    hoverIndex = -1;
    hoverPointLine = -1;
    hoverPointIndex = -1;
    brushStuff(x, y);
    const bool valid = scene->cursorHitValid;
    const Vec3 hit = scene->cursorHitPosition;
    const Vec3 normal = scene->cursorHitNormal;
    // The weld and intersect moves run even without a valid hit, because they clear their own
    // results first and then test the hit themselves. The drawing moves below are skipped without
    // one.
    if (editMode == 2) {
        intersectMove(hit, normal);
    } else if (editMode == 1) {
        weldMove(hit, normal);
    } else if (valid) {
        updateShiftHover(hit);
        if (!drawing)
            hoverMove(hit);
        else if (lineMode == 1)
            straightMove(x, y, hit, normal);
        else
            strokeMove(x, y, hit, normal);
    }
    refresh();
}

// Finds what lies under an idle cursor: first a line point, then a border vertex, and only without
// a line point a line body (hoverKind 1) or a polygon (hoverKind 2). The button handlers act on
// these fields.
void ZpPatch::hoverMove(const Vec3& hit)
{
    const float s = pointSpacing;
    // While points are being deleted the search reaches five times as far: with a spacing of 0.5
    // it is 10 instead of 2.
    const float radius = deletingPoints ? 20.f * s : 4.f * s;
    int lineIndex = -1;
    int pointIndex = -1;
    // The selected line is asked first, so that where several lines meet the cursor takes the
    // selected line's point, and a press can continue that line rather than start a new one.
    if (ZpSketchLine* selected = sketch->selectedLine) {
        if (sketch->getClosestPoint(hit, pointIndex, radius, true, selected, 0.f)) {
            hoverPointValid = true;
            hoverPointLine = sketch->selectedLineIndex();
            hoverPointIndex = pointIndex;
        }
    }
    if (!hoverPointValid && sketch->getClosestPoint(hit, lineIndex, pointIndex, radius, true, 0.f)) {
        hoverPointValid = true;
        hoverPointLine = lineIndex;
        hoverPointIndex = pointIndex;
    }
    calcMeshHighlight(2.f * s);
    // Kept ready for the press: onLeftMouseDown drops this index only when meshHighlightValid is
    // down. That is also how the geometry line case below cancels it.
    if (meshHighlightValid)
        strokeStartVertex = meshHighlightVertex;
    hoverKind = 0;
    if (hoverPointValid) {
        // A short geometry line's end sits on the mesh vertex: the stroke starts on the line.
        const ZpSketchLine* line = sketch->lines[hoverPointLine];
        if (line->patcherData.geometryLine && line->points.size() <= 2)
            meshHighlightValid = false;
    } else {
        if (sketch->getClosestPoint(hit, lineIndex, pointIndex, 2.f * s, false, 100.f)) {
            hoverKind = 1;
            hoverIndex = lineIndex;
            hoverPoint = pointIndex;
        }
        float best = std::numeric_limits<float>::max();
        int nearest = -1;
        for (int i = 0; i < sketch->polygons.size(); ++i) {
            // cursorScreen.y went through invertY in onMouseMove and goes through it again below
            // before it is compared with the projected centre. The two conversions belong
            // together, so change them as a pair.
            const Vec3 c = scene->projectToWindow(sketch->polygons[i].center, false);
            const float dx = c.x - cursorScreen.x;
            const float dy = c.y - float(scene->invertY(int(cursorScreen.y)));
            const float d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
        // A polygon whose projected centre is less than 20 pixels away takes over from a line body
        // found above. A centre 12 across and 16 down gives 144 + 256 = 400 and just misses.
        if (nearest != -1 && best < 20.f * 20.f) {
            hoverKind = 2;
            hoverIndex = nearest;
        }
    }
    ZpSketchLine* selected = sketch->selectedLine;
    // Deletion trims the selected line from its ends, at most one point for each move. Requiring
    // three points means a line is never cut below two: a line of three loses one, and the next
    // move is refused.
    if (deletingPoints && hoverPointValid && selected && hoverPointLine == sketch->selectedLineIndex() &&
        selected->points.size() >= 3) {
        const int last = selected->points.size() - 1;
        // The cursor must be within 8 spacings of the point, although the hover search above
        // reaches 20 while deleting.
        if (squareDistance(hit, selected->points[hoverPointIndex].position) < 64.f * s * s) {
            if (hoverPointIndex == 0 || hoverPointIndex == last) {
                // The argument is true for the last point and false for the first. The hover and
                // selection indices are dropped afterwards because they may now name a removed or
                // shifted point.
                selected->deletePoint(hoverPointIndex == last);
                hoverPointLine = -1;
                hoverPointIndex = -1;
                hoverPointValid = false;
                selected->selectedPoint = -1;
                sketch->closestPointIndex = -1;
                // onMiddleMouseUp stores an undo step only when this count is above zero.
                ++deletedPointCount;
            }
        }
        selected->patcherData.generateDivisionPoints();
    }
}

// Extends a free-hand stroke by a point once the cursor has gone far enough, or ends it on another
// line's end or on a border vertex. With Shift held from the press it adds nothing and brushes the
// selected line instead.
void ZpPatch::strokeMove(int x, int y, const Vec3& hit, const Vec3& normal)
{
    ZpSketchLine* selected = sketch->selectedLine;
    if (shiftStroke) {
        if (activeLine && activeLine->id != 0 && selected) {
            // The null argument makes the brush work on the selected line. The projection follows
            // because smoothing moves points, and they have to lie on the reference again.
            brushSmoothLine(nullptr, brushSmoothing);
            projectLineOnReference(selected);
        }
        regenerateDivisions();
        return;
    }
    const float s = pointSpacing;
    // The square of two spacings. It serves both as the distance the stroke's ends must have
    // between them and as the reach for other lines' ends.
    const float snap = 4.f * s * s;
    // Ends of other lines count only once the stroke's own ends are apart, so that a stroke never ends on
    // the line it started from before it has gone anywhere.
    const bool apart = selected && !selected->points.isEmpty() &&
                       squareDistance(selected->points.first().position, selected->points.last().position) >= snap;
    float best = snap;
    if (apart) {
        for (int i = 0; i < sketch->lines.size(); ++i) {
            const ZpSketchLine* line = sketch->lines[i];
            if (line->id == selected->id || line->points.isEmpty())
                continue;
            for (int p : {0, int(line->points.size()) - 1}) {
                // Only the end the stroke started from is left out. The other end of that same
                // line is still a possible target.
                if (i == strokeStartLine && p == strokeStartPoint)
                    continue;
                const float d = squareDistance(line->points[p].position, hit);
                if (d < best) {
                    best = d;
                    hoverPointLine = i;
                    hoverPointIndex = p;
                    hoverPointValid = true;
                }
            }
        }
    }
    calcMeshHighlight(2.f * s);
    // A border vertex wins over a line end when both are in reach, so that the stroke can become a
    // geometry line between two vertices.
    if (meshHighlightValid)
        hoverPointValid = false;
    hitPosition = hit;
    hitNormal = normal;
    cursorDistance = std::sqrt(squareDistance(lastPointPosition, hit));
    // Distance is measured from the last point added, not from the last move. With a spacing of 1,
    // cursor positions at 0.4 and 0.9 along the stroke add nothing, while 1.2 adds a point and
    // becomes the new base. Ending on a target waits for the same distance.
    if (cursorDistance > s && selected) {
        if (hoverPointValid) {
            const ZpSketchLinePoint& target = sketch->lines[hoverPointLine]->points[hoverPointIndex];
            if (snappedToPoint)
                selected->addPoint(hit, normal, true);
            else
                selected->addPoint(target.position, target.normal, false);
            // Tells freeHandRelease that the end point is already in the line, so it must be set
            // before onLeftMouseUp. target refers into another line's points and must not be read
            // after that call, because the release can delete or cut lines.
            snappedToPoint = true;
            lastPointPosition = target.position;
            onLeftMouseUp(x, y);
        } else if (meshHighlightValid && strokeStartVertex != -1) {
            // Over the vertex it started from, the stroke neither ends nor gains points. A stroke
            // that did not start on a vertex takes the branch below and passes over vertices like
            // any other place.
            if (meshHighlightVertex != strokeStartVertex)
                onLeftMouseUp(x, y);
        } else {
            selected->addPoint(hit, normal, true);
            lastPointPosition = hit;
            snappedToPoint = false;
        }
    }
    regenerateDivisions();
}

// Tracks the far end of a straight line for display and release. No sketch line exists yet, since
// the press recorded just the start.
void ZpPatch::straightMove(int x, int y, const Vec3& hit, const Vec3& normal)
{
    const Vec2 screen(float(x), float(scene->invertY(y)));
    straightEndScreen = screen;
    straightCursorScreen = screen;
    hitPosition = hit;
    hitNormal = normal;
    straightEnd = hit;
    straightEndNormal = normal;
    int lineIndex = -1;
    int pointIndex = -1;
    hoverPointValid = sketch->getClosestPoint(hit, lineIndex, pointIndex, pointSpacing, true, 0.f);
    hoverPointLine = hoverPointValid ? lineIndex : -1;
    hoverPointIndex = hoverPointValid ? pointIndex : -1;
    calcMeshHighlight(2.f * pointSpacing);
    const float limit = 10.f * pointSpacing;
    // The line ends by itself on a line end or border vertex, but only beyond ten spacings from
    // the start, so that it does not finish on targets beside the point it came from. With a
    // spacing of 0.5 that means more than 5 units.
    if ((hoverPointValid || meshHighlightValid) && squareDistance(straightStart, straightEnd) > limit * limit)
        onLeftMouseUp(x, y);
}

// Sets crossLine when the cursor is near an end of the selected line and a point of another line
// at once. The release welds only if crossLine is set, while hoverPointValid alone just marks the
// point. Geometry lines are refused on either side.
void ZpPatch::weldMove(const Vec3& hit, const Vec3& normal)
{
    hoverPointValid = false;
    crossLine = -1;
    hoverPointLine = -1;
    ZpSketchLine* selected = sketch->selectedLine;
    if (!scene->cursorHitValid || !selected || selected->patcherData.geometryLine)
        return;
    const float s = pointSpacing;
    int lineIndex = -1;
    int pointIndex = -1;
    if (!sketch->getClosestPointExcept(hit, lineIndex, pointIndex, 0.5f * s, true, false, getActiveLineId(), 0.f))
        return;
    hoverPointValid = true;
    hoverPointLine = lineIndex;
    hoverPointIndex = pointIndex;
    hitPosition = hit;
    hitNormal = normal;
    const ZpSketchLine* other = sketch->lines[lineIndex];
    if (other->patcherData.geometryLine) {
        hoverPointValid = false;
        crossLine = -1;
        hoverPointLine = -1;
        return;
    }
    // The square of half a spacing, the same reach as the search above: with a spacing of 2, near
    // is 1 and the cursor must be less than 1 from the selected line's end.
    const float near = 0.25f * s * s;
    if (selected->points.isEmpty())
        return;
    if (squareDistance(hit, selected->points.first().position) < near)
        crossLine = hoverPointLine;
    else if (squareDistance(hit, selected->points.last().position) < near && selected->points.size() >= 4 &&
             other->points.size() >= 4)
        crossLine = hoverPointLine;
}

// Searches for the place where the selected line crosses the one under the cursor. All results are
// cleared first, so that a release after a failed search cannot insert points from an earlier
// move.
void ZpPatch::intersectMove(const Vec3& hit, const Vec3& normal)
{
    crossLine = -1;
    hoverPointLine = -1;
    hoverPointValid = false;
    crossFound = false;
    crossSelectedIndex = 0;
    crossOtherIndex = 0;
    ZpSketchLine* selected = sketch->selectedLine;
    if (!scene->cursorHitValid || !selected || selected->patcherData.geometryLine)
        return;
    int lineIndex = -1;
    int pointIndex = -1;
    if (!sketch->getClosestPointExcept(hit, lineIndex, pointIndex, pointSpacing, false, false, getActiveLineId(),
                                       0.f))
        return;
    const ZpSketchLine* other = sketch->lines[lineIndex];
    if (other->patcherData.geometryLine)
        return;
    hoverPointValid = true;
    hoverPointLine = lineIndex;
    hoverPointIndex = pointIndex;
    hitPosition = hit;
    hitNormal = normal;
    if (selected->points.size() < 4 || other->points.size() < 4)
        return;
    crossLine = lineIndex;
    // i1 and j1 receive the far ends of the two crossing segments. They are needed only for the
    // segment positions stored below, as the release works from the two near indices.
    int i1 = 0;
    int j1 = 0;
    crossFound = selected->getIntersectionPoint(other, hit, pointSpacing, crossSelectedIndex, i1, crossOtherIndex, j1,
                                                crossNearestOnSelected, crossNearestOnOther, crossPoint);
    if (crossFound) {
        crossSegmentSelected = selected->points[crossSelectedIndex].position;
        crossSegmentSelectedEnd = selected->points[i1].position;
        crossSegmentOther = other->points[crossOtherIndex].position;
        crossSegmentOtherEnd = other->points[j1].position;
    }
}

// --- left button ---------------------------------------------------------------------------------------------

void ZpPatch::onLeftMouseDown(int x, int y)
{
    straightState = 0;
    if (navigating() || !scene)
        return;
    // Latched at the press, so that letting go of Shift halfway does not turn a brushing stroke
    // into a drawing one.
    shiftStroke = ZpInterface::isShiftPressed();
    if (ZpInterface::isCtrlPressed() || weldMode) {
        editMode = 1;
        setBool(QStringLiteral("patch_weld"), true);
        setBool(QStringLiteral("patch_intersect"), false);
        // The weld toggle's own handler leaves drawing for a geometry line; Control still welds.
        editMode = 1;
        weldMode = true;
        setCursor(weldCursor);
    }
    fixedPointIndices.clear();
    if (!meshHighlightValid)
        strokeStartVertex = -1;
    strokeEndVertex = -1;
    straightStartLine = -1;
    straightStartPoint = -1;
    strokeStartLine = -1;
    strokeStartPoint = -1;
    if (editMode == 0 && scene->cursorHitValid) {
        createUndoSnapshot();
        hitPosition = scene->cursorHitPosition;
        hitNormal = scene->cursorHitNormal;
        drawing = true;
        snappedToPoint = false;
        // The hover indices date from the last move and lines may have changed since, so they are
        // checked against the sketch before use.
        const bool endHovered = hoverPointValid && validLine(hoverPointLine) && hoverPointIndex >= 0 &&
                                hoverPointIndex < sketch->lines[hoverPointLine]->points.size();
        // Straight mode only records where the line starts. A highlighted border vertex has
        // priority over a line end, and both have priority over the plain hit.
        if (lineMode == 1) {
            straightState = 1;
            straightStartScreen = Vec2(float(x), float(scene->invertY(y)));
            straightCursorScreen = straightStartScreen;
            straightStart = hitPosition;
            straightStartNormal = hitNormal;
            if (meshHighlightValid) {
                straightStart = meshHighlightPosition;
                strokeStartVertex = meshHighlightVertex;
            } else if (endHovered) {
                straightStart = sketch->lines[hoverPointLine]->points[hoverPointIndex].position;
                straightStartLine = hoverPointLine;
                straightStartPoint = hoverPointIndex;
            }
        } else if (!shiftStroke) {
            activeLine = nullptr;
            ZpSketchLine* selected = sketch->selectedLine;
            ZpSketchLine* hovered = endHovered ? sketch->lines[hoverPointLine] : nullptr;
            Vec3 start = hitPosition;
            // Only an open selected line that is not a geometry line is continued. Over an end of
            // any other line a new line is started at that end's position.
            if (hovered && hovered == selected && !selected->patcherData.geometryLine && !selected->closed) {
                // Continue the selected line from the end under the cursor.
                sketch->clearLinePolygonData(selected);
                // New points go to the end of the list, so a line grabbed by its first point is
                // reversed to make that point the last.
                if (hoverPointIndex == 0 && selected->points.size() > 1)
                    selected->invert();
                const int last = selected->points.size() - 1;
                sketch->selectLine(last, selected);
                hoverPointIndex = last;
                // Holds the old part of the line still when the stroke is smoothed, except its old
                // end, so that the joint can round off. For a line of five points, last is 4 and
                // indices 0 to 3 are fixed.
                for (int i = 0; i < last; ++i)
                    fixedPointIndices.push_back(unsigned(i));
                start = selected->points[last].position;
            } else {
                selected = sketch->addLine(false, true, 0);
                selected->setNumDivisions(defaultNumDivisions);
                if (hovered)
                    start = hovered->points[hoverPointIndex].position;
            }
            if (hovered) {
                lastPointPosition = start;
                if (!quiet)
                    zpLog(interface) << "HIGHLIGH" << hoverPointLine << hoverPointIndex;
                // Remembered so that strokeMove does not snap the stroke back to where it began.
                // hoverPointIndex is read after the continuation above, which may have moved it to
                // the last point.
                strokeStartLine = hoverPointLine;
                strokeStartPoint = hoverPointIndex;
            } else {
                lastPointPosition = hitPosition;
            }
            if (meshHighlightValid) {
                start = meshHighlightPosition;
                strokeStartVertex = meshHighlightVertex;
            }
            selected->addPoint(start, hitNormal, true);
        }
        // Also set for a brushing stroke, where strokeMove needs an active line before it smooths
        // anything.
        activeLine = sketch->selectedLine;
    }
    regenerateDivisions();
    refresh();
}

// Resamples the selected line to the point spacing, lays it on the reference, and removes the
// polygons it cuts. An id of 0 from isVertex means that the end is not on a sketch vertex, and
// then no polygon is touched.
void ZpPatch::splitPolygonsAfterLine()
{
    ZpSketchLine* line = sketch->selectedLine;
    if (!line || line->points.isEmpty())
        return;
    line->resample(pointSpacing);
    projectLineOnReference(line);
    const uint64_t first = sketch->isVertex(line->points.first().position);
    const uint64_t last = sketch->isVertex(line->points.last().position);
    if (!first || !last)
        return;
    // The new line cuts every polygon that has both of its ends as corners: the rebuild finds the parts.
    QList<uint64_t> doomed;
    // The ids are collected first, because deleting a polygon changes the list this loop walks
    // over.
    for (const ZpSketchPolygon& polygon : sketch->polygons)
        if (polygon.vertices.contains(first) && polygon.vertices.contains(last))
            doomed.push_back(polygon.id);
    for (uint64_t id : doomed)
        sketch->deletePolygon(id);
}

// Smooths the finished stroke while passing the first and last index to be kept, along with any
// fixed part of a continued line. Brushing strokes are skipped since the brush has already
// smoothed them move by move.
void ZpPatch::smoothStroke()
{
    if (!activeLine || smoothing <= 0.f || shiftStroke || activeLine->points.size() < 2)
        return;
    QVector<unsigned> keep = fixedPointIndices;
    keep.push_back(0);
    keep.push_back(unsigned(activeLine->points.size() - 1));
    activeLine->smooth(smoothing, keep);
    projectLineOnReference(activeLine);
}

// Ends a straight line. Two different border vertices make a geometry line if those are allowed;
// otherwise a plain line is added when the cursor has moved. onLeftMouseUp returns straight after
// this call, so the state and drawing flag are reset here.
void ZpPatch::straightRelease(int x, int y)
{
    straightState = 2;
    straightEndScreen = Vec2(float(x), float(scene->invertY(y)));
    hitPosition = scene->cursorHitPosition;
    hitNormal = scene->cursorHitNormal;
    straightEnd = hitPosition;
    straightEndNormal = hitNormal;
    // The decision rests on the vertex indices alone. A hovered line end may still replace
    // straightEnd below without changing it.
    bool geometryStroke = false;
    if (meshHighlightValid) {
        straightEnd = meshHighlightPosition;
        strokeEndVertex = meshHighlightVertex;
        geometryStroke = strokeStartVertex != -1 && strokeEndVertex != -1 && strokeStartVertex != strokeEndVertex &&
                         allowGeometryLines;
    }
    if (hoverPointValid && validLine(hoverPointLine) && hoverPointIndex >= 0 &&
        hoverPointIndex < sketch->lines[hoverPointLine]->points.size())
        straightEnd = sketch->lines[hoverPointLine]->points[hoverPointIndex].position;
    // A press and release on one pixel is a click; a drag along a row or a column is as straight a line as any.
    const bool moved = straightStartScreen.x != straightEndScreen.x || straightStartScreen.y != straightEndScreen.y;
    if (geometryStroke) {
        createUndoSnapshot();
        const bool added = addGeometryLine(nullptr, strokeStartVertex, strokeEndVertex);
        strokeStartVertex = -1;
        strokeEndVertex = -1;
        if (added) {
            // Splitting and loft bookkeeping both work on the selected line, so they must come
            // before the deselection. If the line was not added, none of this runs and no undo
            // step is stored.
            splitPolygonsAfterLine();
            loftStuff();
            sketch->selectLine(-1, nullptr);
            regenerateDivisions();
            sketch->updateGeometry(nullptr);
            storeUndo(QStringLiteral("Add Patch Geo Line"));
        }
    } else if (moved) {
        createUndoSnapshot();
        if (addStraightLine(false)) {
            splitPolygonsAfterLine();
            loftStuff();
            regenerateDivisions();
            sketch->updateGeometry(sketch->selectedLine);
            sketch->selectLine(-1, nullptr);
            storeUndo(QStringLiteral("Add Patch Straight Line"));
        }
    }
    straightState = 0;
    drawing = false;
    refresh();
}

// Completes the free-hand line with its end point, then smooths, splits and lofts it, and removes
// it again if it was only a click. onLeftMouseUp has already made sure that a line is selected.
void ZpPatch::freeHandRelease(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    ZpSketchLine* selected = sketch->selectedLine;
    const bool validHit = scene->cursorHitValid;
    // Released off the reference, the stroke ends at its last point: there is no hit to add, but
    // the line is still kept and stored.
    if (!validHit) {
        smoothStroke();
        if (!shiftStroke) {
            loftStuff();
            sketch->selectLine(-1, nullptr);
            sketch->performCuts();
            regenerateDivisions();
        }
        storeUndo(QStringLiteral("Edit Patch Line"));
        return;
    }
    hitPosition = scene->cursorHitPosition;
    hitNormal = scene->cursorHitNormal;
    if (!shiftStroke) {
        const bool endHovered = hoverPointValid && validLine(hoverPointLine) && hoverPointIndex >= 0 &&
                                hoverPointIndex < sketch->lines[hoverPointLine]->points.size();
        if (endHovered && !snappedToPoint) {
            ZpSketchLine* hovered = sketch->lines[hoverPointLine];
            if (hovered == selected) {
                // A press and release on the end being continued closes the line: it ends on its first point
                // again, and the two ends may move when it is smoothed.
                while (selected->points.size() > 1 &&
                       squareDistance(selected->points.last().position,
                                      selected->points[selected->points.size() - 2].position) <= 1e-12f)
                    selected->points.removeLast();
                // A copy rather than a reference, because addPoint grows the same list and may
                // move its storage.
                const ZpSketchLinePoint first = selected->points.first();
                selected->addPoint(first.position, first.normal, true);
                selected->closed = true;
                fixedPointIndices.removeAll(0u);
                fixedPointIndices.removeAll(unsigned(selected->points.size() - 1));
                zpLog(interface) << "Highlight first point, closed the line";
            } else if (meshHighlightValid) {
                selected->addPoint(meshHighlightPosition, hitNormal, true);
                strokeEndVertex = meshHighlightVertex;
            } else {
                selected->addPoint(hovered->points[hoverPointIndex].position, hitNormal, true);
            }
        } else if (endHovered) {
            if (meshHighlightValid)
                strokeEndVertex = meshHighlightVertex;
        } else if (!snappedToPoint) {
            if (meshHighlightValid) {
                selected->addPoint(meshHighlightPosition, hitNormal, true);
                strokeEndVertex = meshHighlightVertex;
            } else {
                selected->addPoint(hitPosition, hitNormal, true);
            }
        }
    }
    lastPointPosition = hitPosition;
    bool geometry = false;
    // With a different or equal pair of vertices the choice is left to addGeometryLine, whose
    // result decides whether the stroke is smoothed: a geometry line is left unsmoothed.
    if (strokeStartVertex != -1 && strokeEndVertex != -1 && allowGeometryLines) {
        geometry = addGeometryLine(selected, strokeStartVertex, strokeEndVertex);
        strokeStartVertex = -1;
        strokeEndVertex = -1;
    }
    if (!geometry)
        smoothStroke();
    if (!shiftStroke) {
        splitPolygonsAfterLine();
        regenerateDivisions();
        sketch->updateGeometry(selected);
    }
    // Runs before the deselection below, since without a selected line it would reset the loft
    // chain instead of extending it.
    loftStuff();
    bool deleted = false;
    // A stray click leaves a line of two points; a geometry line along one border edge is a real line.
    if (selected->points.size() <= 2 && !selected->patcherData.geometryLine) {
        // The selection and activeLine let go of the line before it is deleted, so that neither is
        // left pointing at a removed line. No undo step is stored, as the sketch gained nothing.
        sketch->selectLine(-1, nullptr);
        if (activeLine == selected)
            activeLine = nullptr;
        sketch->deleteLine(selected);
        sketch->updateGeometry(nullptr);
        deleted = true;
    }
    if (!shiftStroke)
        sketch->selectLine(-1, nullptr);
    if (!deleted)
        storeUndo(QStringLiteral("Edit Patch Line"));
}

// Finishes whatever the press began. strokeMove and straightMove also call it to end a stroke
// early; the real button release that follows then finds drawing off and straightState 0, and only
// tidies up.
void ZpPatch::onLeftMouseUp(int x, int y)
{
    if (navigating() || !scene)
        return;
    strokeEndVertex = -1;
    if (editMode == 2) {
        ZpSketchLine* selected = sketch->selectedLine;
        ZpSketchLine* other = validLine(crossLine) ? sketch->lines[crossLine] : nullptr;
        // Both insertions are checked first: a crossing that fits only one line changes neither.
        if (crossFound && selected && other && other != selected && crossSelectedIndex >= 0 && crossOtherIndex >= 0 &&
            crossSelectedIndex + 1 < selected->points.size() && crossOtherIndex + 1 < other->points.size()) {
            createUndoSnapshot();
            // insertPoint puts the crossing after the given index, so the cut mark belongs one
            // further on. For a crossing between points 3 and 4 the new point becomes index 4, and
            // that one is marked. Both lines need their marks before performCuts runs.
            selected->insertPoint(unsigned(crossSelectedIndex), crossPoint);
            other->insertPoint(unsigned(crossOtherIndex), crossPoint);
            selected->setCutMark(unsigned(crossSelectedIndex + 1), true);
            other->setCutMark(unsigned(crossOtherIndex + 1), true);
            sketch->performCuts();
            regenerateDivisions();
            storeUndo(QStringLiteral("Intersect Patch Lines"));
        }
        crossLine = -1;
        hoverPointIndex = -1;
        crossFound = false;
    } else if (editMode == 1) {
        if (validLine(crossLine) && hoverPointIndex >= 0 && sketch->selectedLine &&
            sketch->lines[crossLine] != sketch->selectedLine) {
            createUndoSnapshot();
            // fuse can still refuse, and then no undo step is stored.
            if (fuse(crossLine, hoverPointIndex)) {
                regenerateDivisions();
                storeUndo(QStringLiteral("Weld Patch Lines"));
            }
        }
        crossLine = -1;
        hoverPointIndex = -1;
    } else if (lineMode == 1 && straightState == 1 && scene->cursorHitValid) {
        straightRelease(x, y);
        return;
    } else if (lineMode == 1 && straightState == 1) {
        straightState = 0;
        drawing = false;
        if (interface)
            interface->notice(QStringLiteral("Patch: a straight line must end on the reference."));
    } else if (!drawing || sketch->lines.isEmpty() || !sketch->selectedLine || lineMode != 0) {
        straightState = 0;
        drawing = false;
    } else {
        freeHandRelease(x, y);
        straightState = 0;
        drawing = false;
    }
    finishLeftRelease();
}

// Weld and intersect last for a single release: whatever happened, the tool returns to drawing
// with both toggles off. This also frees the right button, which is ignored while editMode is not
// 0.
void ZpPatch::finishLeftRelease()
{
    editMode = 0;
    setBool(QStringLiteral("patch_weld"), false);
    weldMode = false;
    setBool(QStringLiteral("patch_intersect"), false);
    intersectMode = false;
    setCursor(drawCursor);
    sketch->updateGeometry(nullptr);
    updateSelectedNumDivisionsControl();
    refresh();
}

// Joins the other line onto the selected one and deletes the other. Returns false with both lines
// unchanged when the weld is not possible.
bool ZpPatch::fuse(int lineIndex, int pointIndex)
{
    hoverKind = 0;
    hoverIndex = -1;
    hoverPoint = -1;
    ZpSketchLine* selected = sketch->selectedLine;
    if (!selected || selected->patcherData.geometryLine || !validLine(lineIndex))
        return false;
    ZpSketchLine* other = sketch->lines[lineIndex];
    // Checked before any polygon goes, so that a refused weld leaves the sketch as it was.
    if (other == selected || other->patcherData.geometryLine || other->points.isEmpty() || selected->points.isEmpty() ||
        pointIndex < 0 || pointIndex >= other->points.size())
        return false;
    sketch->clearLinePolygonData(selected);
    sketch->clearLinePolygonData(other);
    // Copied before any reversal, because invert changes which point pointIndex names.
    const Vec3 p = other->points[pointIndex].position;
    // Turns both lines so that the weld joins the selected line's last point to the other's first.
    // If p is 0.1 from the selected line's first point and 7 from its last, the selected line is
    // reversed.
    if (pointIndex != 0)
        other->invert();
    if (squareDistance(p, selected->points.first().position) < squareDistance(p, selected->points.last().position))
        selected->invert();
    selected->fuse(other);
    sketch->closestPointIndex = -1;
    selected->selectedPoint = -1;
    // The welded line keeps the divisions of both, for example 4 + 3 = 7. The other line's count
    // must be read before it is deleted on the next line.
    selected->setNumDivisions(selected->getNumDivisions() + other->getNumDivisions());
    sketch->deleteLine(other);
    if (activeLine == other)
        activeLine = selected;
    return true;
}

// --- middle and right buttons --------------------------------------------------------------------------------

void ZpPatch::onMiddleMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (navigating())
        return;
    if (!drawing) {
        deletingPoints = true;
        createUndoSnapshot();
    }
    deletedPointCount = 0;
}

void ZpPatch::onMiddleMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (navigating())
        return;
    deletingPoints = false;
    if (deletedPointCount > 0) {
        regenerateDivisions();
        sketch->updateGeometry(sketch->selectedLine);
        storeUndo(QStringLiteral("Delete Patch Points"));
    }
    deletedPointCount = 0;
    refresh();
}

// Selects the line or polygon under the cursor, or clears the selection over nothing. An undo step
// is stored only when the selection really changes.
void ZpPatch::onRightMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (navigating() || editMode != 0 || !scene)
        return;
    createUndoSnapshot();
    // Picking with the right button begins a new loft chain: with the id at 0, the loftStuff calls
    // below record the line as the first instead of lofting to it.
    loftLineId = 0;
    bool polygonWasSelected = false;
    uint64_t lastSelectedPolygon = 0;
    // Every polygon is deselected up front. The flag and id remember the old state, so that the
    // branches below can tell a change from a repeat.
    for (ZpSketchPolygon& polygon : sketch->polygons) {
        if (polygon.selected) {
            polygonWasSelected = true;
            lastSelectedPolygon = polygon.id;
        }
        polygon.selected = false;
    }
    // Taken before the deselections below, which later still need to know whether a line had been
    // selected.
    ZpSketchLine* selected = sketch->selectedLine;
    if (!scene->cursorHitValid || drawing) {
        if (!quiet)
            zpLog(interface) << "Clear Loft line" << loftLineId;
        if (selected) {
            sketch->selectLine(-1, nullptr);
            activeLine = nullptr;
            zpLog(interface) << "Deselect Guide Line";
            storeUndo(QStringLiteral("Deselect Patch Line"));
        } else if (polygonWasSelected) {
            zpLog(interface) << "Deselect Patch Polygon";
            storeUndo(QStringLiteral("Deselect Patch Polygon"));
        }
    } else if (hoverKind != 1 || !validLine(hoverIndex)) {
        sketch->closestPointIndex = -1;
        loftLineId = 0;
        if (!quiet)
            zpLog(interface) << "CLear Loft line" << loftLineId;
        sketch->selectLine(-1, nullptr);
        activeLine = nullptr;
        const bool polygonHovered = hoverKind == 2 && hoverIndex >= 0 && hoverIndex < sketch->polygons.size();
        if (polygonHovered)
            sketch->polygons[hoverIndex].selected = true;
        if (selected) {
            if (polygonHovered) {
                zpLog(interface) << "Select Patch Polygon";
                storeUndo(QStringLiteral("Select Patch Polygon"));
            } else {
                storeUndo(QStringLiteral("Deselect Patch Line"));
            }
        } else if (polygonHovered) {
            // Picking the polygon that was already selected just selects it again, which is no
            // change worth an undo step.
            if (sketch->polygons[hoverIndex].id != lastSelectedPolygon) {
                zpLog(interface) << "Select Patch Polygon";
                storeUndo(QStringLiteral("Select Patch Polygon"));
            }
        } else if (polygonWasSelected) {
            zpLog(interface) << "Deselect Patch Polygon";
            storeUndo(QStringLiteral("Deselect Patch Polygon"));
        }
    } else {
        ZpSketchLine* hovered = sketch->lines[hoverIndex];
        sketch->closestPointIndex = hoverPoint;
        if (hovered != selected) {
            sketch->selectLine(hoverPoint, hovered);
            activeLine = hovered;
            // Comes after selectLine, because loftStuff takes the line from the sketch's
            // selection.
            loftStuff();
            storeUndo(QStringLiteral("Select Patch Line"));
        } else {
            loftStuff();
            // On the line already selected, only a different point counts as a new selection.
            if (hoverPoint != hovered->selectedPoint) {
                sketch->selectLine(hoverPoint, hovered);
                activeLine = hovered;
                storeUndo(QStringLiteral("Select Patch Line"));
            }
        }
    }
    refresh();
}

// --- loft bookkeeping ----------------------------------------------------------------------------------------

void ZpPatch::loftStuff()
{
    ZpSketchLine* selected = sketch->selectedLine;
    if (!loft || !selected) {
        loftLineId = 0;
        loftFirstDivisionLength = -1.f;
        return;
    }
    if (loftLineId != 0) {
        if (!quiet)
            zpLog(interface) << "\nNew loft line" << loftLineId << selected->id;
        // loftLineId still names the previous line during this call and moves on only afterwards,
        // so the two statements must keep their order.
        createLoft(selected->id);
        loftLineId = selected->id;
    } else {
        loftLineId = selected->id;
        // The first line's average division length: a length of 12 with 4 divisions gives 3. The
        // test for more than zero divisions guards the division, and otherwise the stored length
        // stays as it was.
        if (loftAutoFromFirst && selected->getNumDivisions() > 0) {
            loftFirstDivisionLength = selected->getLength() / float(selected->getNumDivisions());
            if (!quiet)
                zpLog(interface) << "loftFirstDivLen" << loftFirstDivisionLength;
        }
    }
    if (!quiet)
        zpLog(interface) << "Loft line" << loftLineId;
}
