// Mouse and key protocol of the line-drawing tools on the reference, and the line operations they share.
#include "tools/referenceguides/ZpGuideLineEditor.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpTool.h"
#include "framework/ZpUndoCommand.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"
#include "sketch/ZpBrush.h"
#include "sketch/ZpLaser.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <QCursor>

#include <algorithm>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

// Turns mouse and key events into edits of a sketch's lines, with the differences between tools
// supplied by a profile. Mouse moves find the highlights and the weld or intersect candidates; the
// button handlers then act on what the last move found. An edit calls snapshot() before it touches
// the sketch and store() once it has succeeded, so an attempt that changes nothing leaves no undo
// step. The mode, the two latches and the tool's check boxes describe one state and are changed
// together. Lines are remembered by pointer or by list index, so these are checked again before
// use and dropped when lines go away.
ZpGuideLineEditor::ZpGuideLineEditor(ZpTool* t, ZpGuideLineProfile p) : tool(t), profile(std::move(p))
{
    brush = new ZpBrush(tool->connection, tool);
}

ZpGuideLineEditor::~ZpGuideLineEditor()
{
    // The brush is the tool's child; the cursors are the editor's.
    delete intersectCursor;
    delete weldCursor;
    delete defaultCursor;
}

// --- small helpers ------------------------------------------------------------------------------------------------

QString ZpGuideLineEditor::text(const char* pattern) const
{
    // Puts the profile's word into the pattern: with the word "Guide", "Edit %1 Line" becomes
    // "Edit Guide Line".
    return QString::fromLatin1(pattern).arg(profile.word);
}

// Without an interface the tool counts as not navigating, so the handlers still run.
bool ZpGuideLineEditor::navigating() const { return tool->interface && tool->interface->navigating; }

bool ZpGuideLineEditor::hitValid() const { return tool->scene && tool->scene->cursorHitValid; }

// Keeps the hit in the editor's own fields, where it outlasts the cursor leaving the reference.
// Without a scene the earlier values stay.
void ZpGuideLineEditor::copyHit()
{
    if (!tool->scene)
        return;
    hitPosition = tool->scene->cursorHitPosition;
    hitNormal = tool->scene->cursorHitNormal;
}

void ZpGuideLineEditor::refresh()
{
    if (tool->interface)
        tool->interface->refresh();
}

// Must run before the first change of a step: intersectAction() copies this snapshot back when its
// second insertion fails.
void ZpGuideLineEditor::snapshot()
{
    if (sketch)
        sketch->createUndoSnapshot();
}

// Ends an undo step. The command passes to the interface, or is deleted here when there is none.
// Without a sketch or a makeUndo callback it returns before the refresh, so callers that need a
// redraw ask for it themselves.
void ZpGuideLineEditor::store(const QString& stepText)
{
    if (!sketch || !profile.makeUndo)
        return;
    ZpUndoCommand* command = profile.makeUndo(stepText);
    if (tool->interface)
        tool->interface->storeUndo(command);
    else
        delete command;
    refresh();
}

void ZpGuideLineEditor::changed()
{
    if (profile.linesChanged)
        profile.linesChanged();
}

// Returns null for -1, the value of an unset index, and for an index past the end, so callers can
// pass a remembered index directly and test only the result.
ZpSketchLine* ZpGuideLineEditor::lineAt(int index) const
{
    if (!sketch || index < 0 || index >= sketch->lines.size())
        return nullptr;
    return sketch->lines[index];
}

// contains() compares pointers without following them, so a stale selection yields null instead of
// being read. Use this method rather than the sketch's field.
ZpSketchLine* ZpGuideLineEditor::selected() const
{
    // A selection read from a file or restored by an undo may name a line the sketch no longer has.
    if (!sketch || !sketch->selectedLine || !sketch->lines.contains(sketch->selectedLine))
        return nullptr;
    return sketch->selectedLine;
}

// Returns -1 for a null line as well as for an index outside the points, which lets buttonCut()
// make a single range test.
static int validSelectedPoint(const ZpSketchLine* line)
{
    if (!line || line->selectedPoint < 0 || line->selectedPoint >= line->points.size())
        return -1;
    return line->selectedPoint;
}

// Needs a sketch. The null second argument tells the callback that the line has no source;
// mirrorLine() passes the line it copies.
ZpSketchLine* ZpGuideLineEditor::newLine(bool crease, bool select)
{
    ZpSketchLine* line = sketch->addLine(crease, select);
    if (profile.lineCreated)
        profile.lineCreated(line, nullptr);
    return line;
}

void ZpGuideLineEditor::clearPointHighlight()
{
    pointHighlight = false;
    highlightedLine = -1;
    highlightedPoint = -1;
}

// Makes no undo step when nothing is selected. The edited lines are emptied too, because
// buttonSmooth() works on that list and not on the selection.
void ZpGuideLineEditor::deselect()
{
    if (!selected())
        return;
    snapshot();
    sketch->selectLine(-1, nullptr);
    editedLines.clear();
    zpLog(tool->interface) << text("Deselect %1 Line");
    store(text("Deselect %1 Line"));
}

// A null cursor falls back to the default one.
void ZpGuideLineEditor::setModeCursor(QCursor* c) { tool->setCursor(c ? c : defaultCursor); }

void ZpGuideLineEditor::setLatchBoxes(bool weld, bool intersect)
{
    // Silent: each box's handler switches the other off, which must not run the other's handler again.
    tool->setBoolSilent(profile.prefix + QStringLiteral("weld"), weld);
    tool->setBoolSilent(profile.prefix + QStringLiteral("intersect"), intersect);
}

// Clears the latches as well as the mode. onLeftMouseUp() ends with this call, so a weld or
// intersect mode serves one release and must then be switched on again.
void ZpGuideLineEditor::endMode()
{
    mode = ModeDraw;
    setLatchBoxes(false, false);
    weldLatched = intersectLatched = false;
    setModeCursor(defaultCursor);
}

// Falls back to 20 pixels when the tool has no preferences.
float ZpGuideLineEditor::snapDistancePixels() const
{
    return tool->preferences ? float(tool->preferences->getInt("snapDistance")) : 20.f;
}

// With a positive scale and factor, a higher density gives a smaller spacing. For density 50,
// scale 1 and factor 0.5 the value is (100 - 50) * 0.5 = 25, which toWorld() then converts.
float ZpGuideLineEditor::computeSpacing() const
{
    const int density = tool->getInt(profile.prefix + QStringLiteral("density"));
    const double thousandths = (100.0 - profile.densityScale * double(density)) * profile.spacingFactor;
    return tool->toWorld(float(thousandths), true);
}

// The smoothing settings are percentages: 40 becomes 0.4. Reading them also drops a stab that has
// been started.
void ZpGuideLineEditor::readSettings()
{
    smoothing = tool->getFloat(profile.prefix + QStringLiteral("smoothing")) / 100.f;
    brushSmoothing = tool->getFloat(profile.prefix + QStringLiteral("brushSmoothing")) / 100.f;
    brushRadius = tool->getInt(profile.prefix + QStringLiteral("brushRadius"));
    stabState = 0;
}

// Returns strokes, highlights and latches to idle but leaves the mode and the check boxes to
// endMode(). The selection survives and becomes the only edited line, so buttonSmooth() has
// something to work on.
void ZpGuideLineEditor::reset()
{
    pointSpacing = computeSpacing();
    readSettings();
    clearPointHighlight();
    snapped = false;
    brushHighlight = false;
    brushHighlightLine = brushHighlightPoint = -1;
    drawing = deleting = brushStroke = false;
    junctions.clear();
    stabState = 0;
    weldLatched = intersectLatched = false;
    targetLine = -1;
    vertexSnap = false;
    intersectionFound = false;
    editedLines.clear();
    if (ZpSketchLine* line = selected())
        editedLines.append(line);
}

// --- snapping -----------------------------------------------------------------------------------------------------

void ZpGuideLineEditor::calcMeshHighlight()
{
    vertexSnap = false;
    snapMesh = 0;
    snapVertex = -1;
    if (!tool->scene)
        return;
    const Vec3 hit = tool->scene->cursorHitPosition;
    // Squared distances avoid a root for each vertex. Starting at the squared spacing limits the
    // reach: with a spacing of 0.2 the limit is 0.04, and a vertex 0.1 away gives 0.01 and becomes
    // the new best. Of two equally near vertices the first one found stays.
    float best = pointSpacing * pointSpacing;
    for (ZpObject* object : tool->scene->objects) {
        // The class name test is what makes the static_cast below valid, so the two belong
        // together.
        if (!object || object->className != QLatin1String("ZpMesh") || !object->isVisible())
            continue;
        const ZpMesh* mesh = static_cast<const ZpMesh*>(object);
        for (size_t v = 0; v < mesh->vertices.size(); ++v) {
            const ZpMeshVertex& vertex = mesh->vertices[v];
            // Inner vertices are no snap targets.
            if (!vertex.border)
                continue;
            const float d = squareDistance(vertex.position, hit);
            if (d < best) {
                best = d;
                vertexSnap = true;
                snapMesh = object->id;
                snapVertex = int(v);
                snapPosition = vertex.position;
            }
        }
    }
}

// --- mouse move ---------------------------------------------------------------------------------------------------

void ZpGuideLineEditor::brushStuff(int x, int y, bool, bool, bool)
{
    brush->setScreenRadius(brushRadius, brushRadius);
    brush->setScreenPos(x, y);
    brush->calc();
    // Shown only when a Shift stroke would have a selected line to smooth.
    showBrush = ZpInterface::isShiftPressed() && selected();
}

// Clears the results of the previous move before the early return, so no old highlight stays
// visible while navigating. The mode then picks one path: a weld candidate, an intersect
// candidate, or hovering and drawing, which need a hit on the reference.
void ZpGuideLineEditor::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    vertexSnap = false;
    clearPointHighlight();
    brushHighlight = false;
    showBrush = false;
    if (navigating() || !sketch || !tool->scene)
        return;
    // Stored with y inverted, like the stab's start and end, so renderWindow() can join them
    // directly.
    cursor = Vec2(float(x), float(tool->scene->invertY(y)));
    // Forgotten on each move, so a release after the cursor has left a line does not weld to it.
    targetLine = -1;
    brushStuff(x, y, left, right, middle);
    if (mode == ModeWeld) {
        weldCandidate();
    } else if (mode == ModeIntersect) {
        intersectCandidate();
    } else if (hitValid()) {
        if (ZpInterface::isShiftPressed()) {
            int line = -1;
            int point = -1;
            brushHighlight = sketch->getClosestPoint(tool->scene->cursorHitPosition, line, point, pointSpacing,
                                                     false, true, editedLines, 0.f);
            brushHighlightLine = brushHighlight ? line : -1;
            brushHighlightPoint = brushHighlight ? point : -1;
        }
        if (!drawing)
            hover();
        else if (brushStroke) {
            // Each move smooths once more, so the effect builds up while the brush is held. The
            // projection follows because smoothing shifts the points relative to the surface.
            if (ZpSketchLine* line = selected()) {
                brushSmoothLine(line, brushSmoothing);
                projectLineOnReference(line);
            }
        } else
            drawMove();
        changed();
    }
    refresh();
}

// Finds the point a press would start from. The selected line is searched first, and other lines
// only count when it offers nothing, even if they have a nearer point.
void ZpGuideLineEditor::hover()
{
    const Vec3 hit = tool->scene->cursorHitPosition;
    const float radius = profile.hoverFactor * pointSpacing;
    const float pixels = snapDistancePixels();
    // A candidate already lies within a world-space radius; this adds a limit in pixels, so that a
    // point which looks far away when zoomed in is not highlighted.
    const auto onScreen = [&](int lineIndex, int pointIndex) {
        const Vec3 p = sketch->lines[lineIndex]->points[pointIndex].position;
        return tool->scene->screenDistance(p, hit, false) <= pixels;
    };
    if (ZpSketchLine* line = selected()) {
        int point = -1;
        if (sketch->getClosestPoint(hit, point, radius, profile.hoverEndsOnly, line, 0.f)) {
            const int index = sketch->lines.indexOf(line);
            if (onScreen(index, point)) {
                highlightedLine = index;
                highlightedPoint = point;
                pointHighlight = true;
            }
        }
    }
    if (!pointHighlight) {
        int lineIndex = -1;
        int point = -1;
        if (sketch->getClosestPoint(hit, lineIndex, point, radius, profile.hoverEndsOnly, 0.f)
            && onScreen(lineIndex, point)) {
            highlightedLine = lineIndex;
            highlightedPoint = point;
            pointHighlight = true;
        }
    }
    calcMeshHighlight();
    if (profile.pickByHover) {
        pickLine = pickPoint = -1;
        int lineIndex = -1;
        int point = -1;
        // The pick reaches further than the highlight search normally would: with a spacing of 0.1
        // it accepts 0.4. It is made only when no point is highlighted, and onRightMouseDown()
        // uses it.
        if (!pointHighlight && sketch->getClosestPoint(hit, lineIndex, point, 4.f * pointSpacing, false, 0.f)) {
            pickLine = lineIndex;
            pickPoint = point;
        }
    }
    // Middle-button deletion of the selected line's end points, never below two points.
    ZpSketchLine* line = selected();
    // With three points one may still go, which leaves two; then the test fails. At most one point
    // is removed per mouse move, so a drag along the line eats it up from the end.
    if (deleting && pointHighlight && line && lineAt(highlightedLine) == line && line->points.size() >= 3) {
        const int n = line->points.size();
        const bool first = highlightedPoint == 0;
        const bool last = highlightedPoint == n - 1;
        const float radius2 = profile.deleteFactor * pointSpacing;
        if ((first || last) && squareDistance(line->points[highlightedPoint].position, hit) < radius2 * radius2) {
            line->deletePoint(last);
            clearPointHighlight();
            // Removing the first point shifts all later indices, so the remembered ones are
            // dropped.
            line->selectedPoint = -1;
            sketch->closestPointIndex = -1;
            // Counted for onMiddleMouseUp(), which stores the whole drag as one undo step.
            ++deletedPoints;
        }
    }
}

void ZpGuideLineEditor::addStrokePoint(const Vec3& position, const Vec3& normal)
{
    if (ZpSketchLine* line = selected())
        line->addPoint(position, normal, true);
}

// Adds a point once the hit is more than one spacing from the last point: with a spacing of 0.1, a
// move that ends 0.04 away adds nothing. One event adds at most one point, so a fast stroke can
// leave wider gaps.
void ZpGuideLineEditor::drawMove()
{
    const Vec3 hit = tool->scene->cursorHitPosition;
    int lineIndex = -1;
    int point = -1;
    if (sketch->getClosestPoint(hit, lineIndex, point, pointSpacing / 2.f, false, false, editedLines, 0.f)) {
        highlightedLine = lineIndex;
        highlightedPoint = point;
        pointHighlight = true;
    }
    calcMeshHighlight();
    copyHit();
    lastDistance = distance(lastPoint, hitPosition);
    ZpSketchLine* line = selected();
    if (!line || lastDistance <= pointSpacing)
        return;
    // The first point near another line is placed exactly on that line's point and recorded as a
    // junction. While the stroke stays near a line, further points follow the cursor. A profile
    // without junctions adds nothing here.
    if (pointHighlight) {
        if (!profile.junctions)
            return;
        const ZpSketchLinePoint& other = sketch->lines[highlightedLine]->points[highlightedPoint];
        if (snapped) {
            line->addPoint(hitPosition, hitNormal, true);
        } else {
            line->addPoint(other.position, other.normal, true);
            // Appended after addPoint(), because size() - 1 must be the index of the point just
            // added.
            junctions.append({uint32_t(sketch->lines.indexOf(line)), uint32_t(line->points.size() - 1),
                              uint32_t(highlightedLine), uint32_t(highlightedPoint)});
        }
        snapped = true;
        lastPoint = other.position;
    } else {
        // Away from other lines the flag is cleared, so the next contact makes a new junction.
        line->addPoint(hitPosition, hitNormal, true);
        lastPoint = hitPosition;
        snapped = false;
    }
}

// --- left button --------------------------------------------------------------------------------------------------

void ZpGuideLineEditor::onLeftMouseDown(int x, int y)
{
    if (navigating() || !sketch || !tool->scene)
        return;
    stabState = 0;
    brushStroke = ZpInterface::isShiftPressed();
    // Ctrl or the weld latch turns this press into a weld, which is carried out on release. Such a
    // press skips the drawing block below.
    if (ZpInterface::isCtrlPressed() || weldLatched) {
        mode = ModeWeld;
        setLatchBoxes(true, false);
        setModeCursor(weldCursor);
    }
    // Fixed points and junctions belong to one stroke; old indices would otherwise act on the new
    // line.
    fixedPoints.clear();
    junctions.clear();
    continuing = false;
    if (mode == ModeDraw) {
        // Taken before newLine() or invert() changes the sketch, so that undo returns to the state
        // before the stroke.
        snapshot();
        if (hitValid()) {
            copyHit();
            drawing = true;
            snapped = false;
            if (!brushStroke) {
                editedLines.clear();
                ZpSketchLine* current = selected();
                ZpSketchLine* highlighted = pointHighlight ? lineAt(highlightedLine) : nullptr;
                // The highlight comes from the last move, so its point index is checked again
                // against the line as it is now.
                if (highlighted && (highlightedPoint < 0 || highlightedPoint >= highlighted->points.size()))
                    highlighted = nullptr;
                if (highlighted) {
                    // Copied, because inverting the line or adding a new one can move the point it
                    // was read from.
                    const Vec3 start = highlighted->points[highlightedPoint].position;
                    // Only an open, selected line grabbed at one of its ends is continued. A
                    // middle point, a closed line or another line's point starts a new line from
                    // that position.
                    if (highlighted == current && !current->closed) {
                        // Points are appended at the end, so a line grabbed at its start is turned
                        // round first. In a line of five points, index 0 becomes index 4. A single
                        // point is both start and end and needs no turn.
                        if (highlightedPoint == 0 && current->points.size() > 1) {
                            current->invert();
                            highlightedPoint = current->points.size() - 1;
                        }
                        if (highlightedPoint == current->points.size() - 1) {
                            const int lastIndex = current->points.size() - 1;
                            sketch->selectLine(lastIndex, current);
                            continuing = true;
                            // Keeps the old part in place when the stroke is smoothed. For five
                            // existing points, 0 to 3 are fixed and point 4, where the new part
                            // joins, stays free.
                            for (int i = 0; i + 1 < current->points.size(); ++i)
                                fixedPoints.append(unsigned(i));
                        } else
                            newLine(false, true);
                    } else
                        newLine(false, true);
                    addStrokePoint(vertexSnap ? snapPosition : start, hitNormal);
                    lastPoint = start;
                } else {
                    newLine(false, true);
                    lastPoint = hitPosition;
                    addStrokePoint(vertexSnap ? snapPosition : hitPosition, hitNormal);
                }
                if (ZpSketchLine* line = selected())
                    editedLines.append(line);
                changed();
            }
        } else {
            // A press beside the reference begins a stab, a straight cut across the screen that is
            // evaluated on release.
            stabState = 1;
            stabStart = stabEnd = Vec2(float(x), float(tool->scene->invertY(y)));
        }
    }
    refresh();
}

// The mode decides first: intersect or weld act on the candidate of the last move. Otherwise the
// release ends a stab or a stroke. Apart from the early returns, the path ends in endMode().
void ZpGuideLineEditor::onLeftMouseUp(int x, int y)
{
    if (navigating() || !sketch || !tool->scene)
        return;
    if (mode == ModeIntersect) {
        intersectAction();
    } else if (mode == ModeWeld) {
        weldAction();
    } else if (stabState == 1) {
        if (!hitValid()) {
            stabState = 2;
            stabEnd = Vec2(float(x), float(tool->scene->invertY(y)));
            if (stabEnd.x != stabStart.x && stabEnd.y != stabStart.y) {
                snapshot();
                // A scan that fails is treated like a click beside the reference. deselect() then
                // takes its own snapshot.
                if (stab())
                    store(text("%1 Line Section"));
                else
                    deselect();
            } else
                deselect();
        }
        // A stab released on the reference is dropped.
        stabState = 0;
        drawing = false;
        refresh();
        return;
    } else if (drawing && selected()) {
        ZpSketchLine* line = selected();
        if (hitValid()) {
            copyHit();
            if (!brushStroke) {
                ZpSketchLine* highlighted = pointHighlight ? lineAt(highlightedLine) : nullptr;
                if (highlighted && highlightedPoint >= 0 && highlightedPoint < highlighted->points.size()) {
                    // If the last move already snapped to this line, its point is in the stroke
                    // and a second one would double it.
                    if (!snapped) {
                        const Vec3 p = highlighted->points[highlightedPoint].position;
                        line->addPoint(vertexSnap ? snapPosition : p, hitNormal, true);
                        if (highlighted == line) {
                            // Ending the stroke on a point of its own line closes it. The first
                            // and last points then leave the fixed list, so smoothing can work
                            // across the seam.
                            line->closed = true;
                            const unsigned last = unsigned(line->points.size() - 1);
                            fixedPoints.removeAll(0u);
                            fixedPoints.removeAll(last);
                            zpLog(tool->interface) << "Highlight first point, closed the line";
                        }
                    }
                } else if (!snapped) {
                    line->addPoint(vertexSnap ? snapPosition : hitPosition, hitNormal, true);
                }
            }
            lastPoint = hitPosition;
        }
        finishStroke();
    } else {
        stabState = 0;
        drawing = false;
    }
    endMode();
    refresh();
}

// Smoothing moves the two lines of a junction separately; this brings their points together again
// at the midpoint, with the normalised sum of their normals. Coordinates 1.0 and 1.4 both become
// 1.2. Junctions whose line or point no longer exists are skipped.
void ZpGuideLineEditor::averageJunctions()
{
    for (const ZpGuideJunction& j : junctions) {
        ZpSketchLine* a = lineAt(int(j.line));
        ZpSketchLine* b = lineAt(int(j.otherLine));
        if (!a || !b || int(j.point) >= a->points.size() || int(j.otherPoint) >= b->points.size())
            continue;
        ZpSketchLinePoint& p = a->points[int(j.point)];
        ZpSketchLinePoint& q = b->points[int(j.otherPoint)];
        const Vec3 position = (p.position + q.position) * 0.5f;
        const Vec3 normal = normalize(p.normal + q.normal);
        p.position = q.position = position;
        p.normal = q.normal = normal;
    }
}

// The order matters: smooth, project onto the reference, rejoin the junctions, then mirror, so
// that the copy gets the final shape. Without smoothing the junction points still coincide and
// need no averaging. A brush stroke was smoothed during the moves and is neither smoothed again
// nor mirrored.
void ZpGuideLineEditor::finishStroke()
{
    if (smoothing > 0.f) {
        if (!brushStroke)
            for (ZpSketchLine* line : editedLines) {
                line->smooth(smoothing, fixedPoints);
                projectLineOnReference(line);
            }
        averageJunctions();
    }
    if (!brushStroke)
        mirrorLine(nullptr);
    changed();
    store(text("Edit %1 Line"));
    stabState = 0;
    drawing = false;
}

// --- weld and intersect -------------------------------------------------------------------------------------------

void ZpGuideLineEditor::weldCandidate()
{
    // Sets targetLine only when the cursor is close to another line's point and also to an end of
    // the selected line. With a spacing of 0.1, both must be within 0.05. The highlight may show
    // without a weld target.
    highlightedLine = -1;
    ZpSketchLine* line = selected();
    if (!hitValid() || !line || line->points.isEmpty())
        return;
    const Vec3 hit = tool->scene->cursorHitPosition;
    const float half = pointSpacing / 2.f;
    int lineIndex = -1;
    int point = -1;
    if (!sketch->getClosestPoint(hit, lineIndex, point, half, true, false, editedLines, 0.f))
        return;
    highlightedPoint = point;
    pointHighlight = true;
    highlightedLine = lineIndex;
    const ZpSketchLine* other = sketch->lines[lineIndex];
    if (distance(hit, line->points.first().position) < half)
        targetLine = lineIndex;
    else if (distance(hit, line->points.last().position) < half && line->points.size() >= 4
             && other->points.size() >= 4)
        targetLine = lineIndex;
}

// Works on the line and point of the last move and checks both again, since a release can come
// without a new move. Clearing the target at the end keeps a second release from welding again.
void ZpGuideLineEditor::weldAction()
{
    ZpSketchLine* line = selected();
    ZpSketchLine* other = lineAt(targetLine);
    if (other && line && other != line && highlightedPoint >= 0 && highlightedPoint < other->points.size()) {
        snapshot();
        if (fuse(targetLine, highlightedPoint)) {
            changed();
            store(text("Weld %1 Lines"));
        }
    }
    targetLine = -1;
    clearPointHighlight();
}

// Joins the other line to the selected one, which survives and stays selected. Returns false
// before any change when either line or the point index is not usable.
bool ZpGuideLineEditor::fuse(int lineIndex, int pointIndex)
{
    ZpSketchLine* p = selected();
    ZpSketchLine* q = lineAt(lineIndex);
    if (!p || !q || p == q || p->points.isEmpty() || pointIndex < 0 || pointIndex >= q->points.size())
        return false;
    const Vec3 joint = q->points[pointIndex].position;
    const float a = distance(p->points.first().position, joint);
    const float b = distance(p->points.last().position, joint);
    // The two lines must run through the joint in one direction: the selected line has to end
    // there and the other one has to begin there.
    if (pointIndex != 0)
        q->invert();
    // The nearer end decides: with 0.02 from the first point and 0.9 from the last, the line is
    // turned so that its first point becomes the joining end. At equal distances it stays as it
    // is.
    if (a < b)
        p->invert();
    p->fuse(q);
    p->selectedPoint = -1;
    sketch->closestPointIndex = -1;
    // Only after fuse() has used its points. The pointer must then leave editedLines too, which
    // would otherwise keep a line the sketch has dropped.
    sketch->deleteLine(q);
    editedLines.removeAll(q);
    if (profile.pickCleared)
        profile.pickCleared();
    return true;
}

// Finds the other line near the cursor and the place where both cross. The segments and points it
// stores feed both the preview and intersectAction().
void ZpGuideLineEditor::intersectCandidate()
{
    targetLine = -1;
    highlightedLine = -1;
    intersectionFound = false;
    selectedSegment[0] = selectedSegment[1] = targetSegment[0] = targetSegment[1] = 0;
    ZpSketchLine* line = selected();
    if (!hitValid() || !line)
        return;
    const Vec3 hit = tool->scene->cursorHitPosition;
    int lineIndex = -1;
    int point = -1;
    if (!sketch->getClosestPoint(hit, lineIndex, point, pointSpacing, false, false, editedLines, 0.f))
        return;
    highlightedPoint = point;
    highlightedLine = lineIndex;
    pointHighlight = true;
    const ZpSketchLine* other = sketch->lines[lineIndex];
    // Lines of fewer than four points are highlighted but do not become a target.
    if (other->points.size() < 4 || line->points.size() < 4)
        return;
    targetLine = lineIndex;
    intersectionFound = line->getIntersectionPoint(other, hit, pointSpacing, selectedSegment[0], selectedSegment[1],
                                                   targetSegment[0], targetSegment[1], closestOnSelected,
                                                   closestOnTarget, intersectionPoint);
}

// Inserts the crossing into both lines, marks the new points and lets the sketch cut there. Does
// nothing unless the last move found an intersection.
void ZpGuideLineEditor::intersectAction()
{
    ZpSketchLine* line = selected();
    ZpSketchLine* other = lineAt(targetLine);
    if (intersectionFound && line && other && line != other) {
        const int i = selectedSegment[0];
        const int j = targetSegment[0];
        // Both insertions must be possible before either is made, so a refused one leaves the sketch as it was.
        const bool fits = i >= 0 && i + 1 < line->points.size() && j >= 0 && j + 1 < other->points.size();
        if (fits) {
            snapshot();
            const bool first = line->insertPoint(unsigned(i), intersectionPoint);
            const bool second = first && other->insertPoint(unsigned(j), intersectionPoint);
            if (first && second) {
                // A point inserted into the segment that starts at i gets index i + 1: between
                // points 3 and 4 it becomes point 4, and the mark goes there.
                line->setCutMark(unsigned(i + 1), true);
                other->setCutMark(unsigned(j + 1), true);
                sketch->performCuts();
                changed();
                store(text("Intersect %1 Lines"));
            } else if (first) {
                // The first line has already been changed when the second refuses, so the snapshot
                // is copied back and no undo step is stored.
                sketch->copySnapshotTo(sketch);
            }
        }
    }
    intersectionFound = false;
    targetLine = -1;
    clearPointHighlight();
    // The cuts replace lines: only the selected line stays edited.
    editedLines.clear();
    if (ZpSketchLine* kept = selected())
        editedLines.append(kept);
}

// --- stab ---------------------------------------------------------------------------------------------------------

bool ZpGuideLineEditor::stab()
{
    // The laser lives only for this call, so its sections are copied point by point into new lines
    // of the sketch.
    std::unique_ptr<ZpLaser> laser(new ZpLaser(tool->connection));
    laser->resample = true;
    laser->resampleSpacing = pointSpacing;
    if (!laser->scanScene(stabStart, stabEnd, false))
        return false;
    if (laser->sketch) {
        for (const ZpSketchLine* section : laser->sketch->lines) {
            // Open sections are skipped. Each closed one becomes a new selected line, so the last
            // of them is the one left selected and edited.
            if (!section->closed)
                continue;
            ZpSketchLine* line = newLine(false, true);
            line->closed = true;
            for (const ZpSketchLinePoint& point : section->points)
                line->addPoint(point);
            // The line is passed explicitly and its copy is added unselected, so mirroring does
            // not disturb the selection.
            if (!brushStroke)
                mirrorLine(line);
        }
        editedLines.clear();
        if (ZpSketchLine* line = selected())
            editedLines.append(line);
    }
    changed();
    refresh();
    return true;
}

// --- projections, mirror, close, brush ------------------------------------------------------------------------------

void ZpGuideLineEditor::projectLineOnReference(ZpSketchLine* line)
{
    if (!line || !tool->scene)
        return;
    // The search distance is unlimited, so a point far from the reference is still pulled to it. A
    // point for which nothing is found keeps its position and normal.
    for (ZpSketchLinePoint& point : line->points) {
        Vec3 closest;
        Vec3 normal;
        unsigned reference = 0;
        unsigned triangle = 0;
        if (!tool->scene->findClosestPointOnSurface(point.position, closest, normal, reference, triangle, true,
                                                    ZpBVHGroupFilterVisible, std::numeric_limits<float>::max()))
            continue;
        // Some profiles refresh only the normals and leave the points where smoothing put them.
        if (profile.projectMovesPoints)
            point.position = closest;
        point.normal = normal;
    }
}

// Moves each point to the symmetry plane and from there to the closest surface. The second step
// decides the final position, which can therefore lie off the plane. Returns true if at least one
// point was placed.
bool ZpGuideLineEditor::projectLineOnSymmetryPlane(ZpSketchLine* line)
{
    if (!line || !tool->scene)
        return false;
    bool any = false;
    for (ZpSketchLinePoint& point : line->points) {
        const Vec3 onPlane = tool->scene->getZeroSnapPosition(point.position);
        Vec3 closest;
        Vec3 normal;
        unsigned reference = 0;
        unsigned triangle = 0;
        if (!tool->scene->findClosestPointOnSurface(onPlane, closest, normal, reference, triangle, true,
                                                    ZpBVHGroupFilterVisible, std::numeric_limits<float>::max()))
            continue;
        point.position = closest;
        point.normal = normal;
        any = true;
    }
    return any;
}

// A null line stands for the selected one. The pick is cleared even when no copy is made, and a
// scene without symmetry simply gives false, so strokes and stabs can call this without asking
// first.
bool ZpGuideLineEditor::mirrorLine(ZpSketchLine* line)
{
    if (profile.pickCleared)
        profile.pickCleared();
    const bool symmetry = tool->scene && tool->scene->symmetry;
    if (!line)
        line = selected();
    if (!symmetry || !line || !tool->scene || !sketch)
        return false;
    ZpSketchLine* copy = sketch->addLine(line->crease, false);
    if (profile.lineCreated)
        profile.lineCreated(copy, line);
    copy->points.reserve(line->points.size());
    // The source may move in the list when lines are added; read its points by value.
    const QVector<ZpSketchLinePoint> points = line->points;
    for (const ZpSketchLinePoint& point : points)
        copy->addPoint(tool->scene->getSymmetryPosition(point.position, false),
                       tool->scene->getSymmetryVector(point.normal, true), true);
    copy->closed = line->closed;
    return true;
}

// Needs at least six points. The first point is repeated at the end, so a line of six has seven
// afterwards. It is copied beforehand because appending can move the list's storage.
bool ZpGuideLineEditor::closeLine(ZpSketchLine* line)
{
    if (profile.pickCleared)
        profile.pickCleared();
    if (!line)
        line = selected();
    if (!line || line->points.size() < 6)
        return false;
    const ZpSketchLinePoint first = line->points.first();
    line->addPoint(first.position, first.normal, true);
    line->closed = true;
    return true;
}

// Builds one weight per point, in point order. The factor enters twice, in the weights and as the
// strength: a brush value of 0.5 with a factor of 0.4 gives a weight of 0.2, passed together with
// 0.4.
bool ZpGuideLineEditor::brushSmoothLine(ZpSketchLine* line, float factor)
{
    if (!line)
        line = selected();
    if (!line)
        return false;
    QVector<float> weights;
    weights.reserve(line->points.size());
    for (const ZpSketchLinePoint& point : line->points)
        weights.append(brush->value(point.position) * factor);
    line->smooth(factor, weights);
    return true;
}

// --- other buttons and keys ---------------------------------------------------------------------------------------

void ZpGuideLineEditor::onMiddleMouseDown(int, int)
{
    if (navigating())
        return;
    // No deletion starts during a stroke. The snapshot is taken on the press because hover()
    // removes points as the mouse moves.
    if (!drawing) {
        deleting = true;
        snapshot();
    }
    deletedPoints = 0;
}

// Does not test for navigation, so deleting ends even if navigation began during the drag. A press
// that removed nothing stores no step.
void ZpGuideLineEditor::onMiddleMouseUp(int, int)
{
    deleting = false;
    if (deletedPoints > 0)
        store(text("Delete %1 Points"));
    deletedPoints = 0;
}

void ZpGuideLineEditor::onRightMouseDown(int, int)
{
    if (navigating() || mode != ModeDraw || !sketch || !tool->scene)
        return;
    // A right click beside the reference, or during a stroke, only removes the selection.
    if (!hitValid() || drawing) {
        deselect();
        refresh();
        return;
    }
    ZpSketchLine* picked = nullptr;
    int point = -1;
    // Either the line found by the last hover is taken, or one is searched for now, with the pixel
    // distance converted to world units.
    if (profile.pickByHover) {
        picked = lineAt(pickLine);
        point = pickPoint;
    } else {
        const float radius = tool->scene->toWorld(snapDistancePixels(), true);
        picked = sketch->closestLine(tool->scene->cursorHitPosition, radius);
        point = sketch->closestPointIndex;
    }
    if (!picked) {
        // Clicking the same point of the selected line again changes nothing and makes no undo
        // step. Another point of the same line does.
        deselect();
    } else if (!(picked == selected() && picked->selectedPoint == point)) {
        snapshot();
        sketch->selectLine(point, picked);
        editedLines.clear();
        editedLines.append(picked);
        zpLog(tool->interface) << profile.selectLog << sketch->lines.indexOf(picked);
        store(text("Select %1 Line"));
    }
    refresh();
}

// Ignored without a selection, since a weld needs one. The box is set silently so that its handler
// does not run, and the latch carries the mode into the next press.
void ZpGuideLineEditor::onControlDown()
{
    if (!selected())
        return;
    mode = ModeWeld;
    tool->setBoolSilent(profile.prefix + QStringLiteral("weld"), true);
    weldLatched = true;
    setModeCursor(weldCursor);
}

// Returns to drawing whatever the mode was, so releasing Ctrl also leaves the intersect mode.
void ZpGuideLineEditor::onControlUp()
{
    mode = ModeDraw;
    tool->setBoolSilent(profile.prefix + QStringLiteral("weld"), false);
    weldLatched = false;
    setModeCursor(defaultCursor);
}

void ZpGuideLineEditor::onEscapePressed() { endMode(); }

void ZpGuideLineEditor::onDeletePressed()
{
    if (!sketch)
        return;
    snapshot();
    // A null argument stands for the selected line, so selected() is asked first. The cleanup
    // below runs in either case, because edited lines are pointers and highlights are indices that
    // a deletion can invalidate.
    const bool deleted = selected() && sketch->deleteLine(nullptr);
    drawing = false;
    editedLines.clear();
    clearPointHighlight();
    if (profile.pickCleared)
        profile.pickCleared();
    // Nothing to delete is no step.
    if (deleted)
        store(text("Delete %1 Line"));
    refresh();
}

// Weld and intersect exclude each other. The other box is switched off silently, as its handler
// would set the mode back to drawing.
void ZpGuideLineEditor::setWeld(bool on)
{
    mode = on ? ModeWeld : ModeDraw;
    weldLatched = on;
    intersectLatched = false;
    setModeCursor(on ? weldCursor : defaultCursor);
    tool->setBoolSilent(profile.prefix + QStringLiteral("intersect"), false);
}

// The counterpart of setWeld(); switching it off also returns to drawing.
void ZpGuideLineEditor::setIntersect(bool on)
{
    mode = on ? ModeIntersect : ModeDraw;
    intersectLatched = on;
    weldLatched = false;
    setModeCursor(on ? intersectCursor : defaultCursor);
    tool->setBoolSilent(profile.prefix + QStringLiteral("weld"), false);
}

void ZpGuideLineEditor::buttonProjectOnSymmetryPlane()
{
    if (ZpSketchLine* line = selected()) {
        snapshot();
        if (projectLineOnSymmetryPlane(line)) {
            changed();
            store(QStringLiteral("Project Line On Symmetry Plane"));
        }
    }
    refresh();
}

// An empty sketch makes no undo step. After clear(), the edited lines and the highlight would
// point at lines that are gone, so they are reset before the step is stored.
void ZpGuideLineEditor::buttonClearAll()
{
    if (sketch && !sketch->lines.isEmpty()) {
        snapshot();
        sketch->clear();
        drawing = false;
        editedLines.clear();
        clearPointHighlight();
        snapped = false;
        if (profile.pickCleared)
            profile.pickCleared();
        store(text("Clear %1 Lines"));
    }
    refresh();
}

void ZpGuideLineEditor::buttonClearSelected()
{
    if (sketch && selected()) {
        snapshot();
        if (sketch->deleteLine(nullptr)) {
            drawing = false;
            editedLines.clear();
            clearPointHighlight();
            snapped = false;
            if (profile.pickCleared)
                profile.pickCleared();
            store(text("Delete %1 Line"));
        }
    }
    refresh();
}

void ZpGuideLineEditor::buttonMirror()
{
    // Tested here, before the snapshot, so the user is told why nothing happens; mirrorLine()
    // repeats the test silently for its other callers.
    const bool symmetry = tool->scene && tool->scene->symmetry;
    if (!symmetry) {
        zpLog(tool->interface) << "Warning:" << "Symmetry not activated!";
        if (tool->interface)
            tool->interface->alert(QStringLiteral("Symmetry mode not active!"));
        return;
    }
    snapshot();
    if (mirrorLine(nullptr)) {
        changed();
        store(text("Mirror %1 Line"));
    }
    refresh();
}

void ZpGuideLineEditor::buttonClose()
{
    snapshot();
    // Fails for a line of fewer than six points, and then no undo step is stored.
    if (closeLine(nullptr)) {
        changed();
        store(text("Close %1 Line"));
    }
    refresh();
}

void ZpGuideLineEditor::buttonSmooth()
{
    snapshot();
    bool any = false;
    for (ZpSketchLine* line : editedLines) {
        // The edited lines are remembered pointers, so one that has left the sketch is skipped
        // before it is used.
        if (!sketch->lines.contains(line))
            continue;
        line->smooth(smoothing, fixedPoints);
        projectLineOnReference(line);
        // Lines without points do not count; if no others were smoothed, there is no undo step.
        any = any || !line->points.isEmpty();
    }
    if (any) {
        changed();
        store(text("Smooth %1 Line"));
    }
    refresh();
}

void ZpGuideLineEditor::buttonCut()
{
    ZpSketchLine* line = selected();
    // An invalid selection gives -1 and fails the range test below. For a line of eight points
    // that test accepts 2 to 6.
    const int point = validSelectedPoint(line);
    // Cutting at the first two points or the last leaves no second line worth having.
    if (line && point >= 2 && point < line->points.size() - 1) {
        snapshot();
        if (sketch->cutLine(line, point)) {
            changed();
            store(text("Cut %1 Line"));
        }
    }
    refresh();
}

// The window pass both guide-line tools share: the brush outline while brushing, and the inverting stab line.
void ZpGuideLineEditor::renderIntersectPreview() const
{
    const auto point = [](const Vec3& p) {
        glBegin(GL_POINTS);
        zpVertex3f(p);
        glEnd();
    };
    glColor4f(1.f, 0.f, 0.f, 1.f);
    point(closestOnSelected);
    point(closestOnTarget);
    glColor4f(0.f, 1.f, 0.f, 1.f);
    point(intersectionPoint);
    const auto segment = [](const ZpSketchLine* l, const int* s) {
        // The indices date from the last move while the line may have become shorter, so they are
        // checked against its present points.
        if (!l || s[0] < 0 || s[1] < 0 || s[0] >= l->points.size() || s[1] >= l->points.size())
            return;
        glBegin(GL_LINES);
        zpVertex3f(l->points[s[0]].position);
        zpVertex3f(l->points[s[1]].position);
        glEnd();
    };
    // Still drawn in the green of the intersection point; the target's segment follows in blue.
    segment(selected(), selectedSegment);
    glColor4f(0.f, 0.f, 1.f, 1.f);
    segment(lineAt(targetLine), targetSegment);
}

void ZpGuideLineEditor::renderWindow(ZpScene* scene) const
{
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    if (showBrush)
        brush->drawOutline(scene);
    if (stabState == 1) {
        // Runs from the press position to the cursor of the last move, both kept with y inverted.
        glDisable(GL_LIGHTING);
        scene->unBind();
        zpDrawInvertedLine(Vec2(stabStart.x, stabStart.y), Vec2(cursor.x, cursor.y));
    }
}
