// The patch tool's spine: construction, settings, keys, undo steps, division counts, geometry and straight
// lines. The overlay is in ZpPatchRender.cpp.
#include "tools/patch/ZpPatch.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "scene/ZpScene.h"
#include "sketch/ZpBrush.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <QCursor>
#include <QPixmap>

#include <algorithm>
#include <limits>
#include <queue>

namespace {

// Bounds for the number of divisions on a line. The wheel steps clamp to them, while
// setSelectionNumDivisions refuses a count outside them for the selected line.
constexpr int kMinDivisions = 1;
constexpr int kMaxDivisions = 30;

// Pulls a stepped count back into range: 29 + 2 = 31 becomes 30, and 1 - 2 = -1 becomes 1.
int clampDivisions(int value) { return std::min(kMaxDivisions, std::max(kMinDivisions, value)); }

// Returns a new cursor that the caller must delete. An image that cannot be loaded gives a plain
// default cursor instead of null, so the result can be used without a check. The hot spot is pixel
// (1, 1).
QCursor* loadCursor(const QString& path)
{
    const QPixmap image(path);
    return image.isNull() ? new QCursor() : new QCursor(image, 1, 1);
}

} // namespace

ZpPatch::ZpPatch(const QString& name, const QString& caption, ZpConnection* connection, QObject* parent)
    : ZpTool(name, caption, connection, parent)
{
    friendlyName = caption;
    compatibleClassName = QStringLiteral("ZpMesh");
    // The sketch has to exist before onPolygonSelectionChanged, init and reset run at the end of
    // this constructor, because all three dereference it without a check.
    sketch = new ZpSketch(interface, this);
    sketch->scene = scene;
    brush = new ZpBrush(connection, this);
    propertiesFromControls();
    drawing = false;
    deletingPoints = false;
    pointSpacing = 0.1f;
    mesh = nullptr;
    loft = false;
    loftAuto = false;
    loftConstrain = true;
    loftAllowGeometryLines = true;
    loftAutoFromFirst = true;
    // The loft values set here are only starting values: init, called below, reads them again from
    // the controls.
    loftNumDivisions = 2;
    editMode = 0;
    sketch->polygonTrace = false;
    sketch->quiet = true;
    // The three cursors are plain pointers without a parent, so the destructor deletes them.
    drawCursor = loadCursor(folder() + QStringLiteral("cursor.png"));
    weldCursor = loadCursor(folder() + QStringLiteral("cursor_weld.png"));
    intersectCursor = loadCursor(folder() + QStringLiteral("cursor_intersect.png"));
    sketch->allowTriangles = true;
    lineMode = 0;
    // These calls come last because they read the sketch and overwrite fields set above. reset
    // calls init again itself and also works out the real point spacing, replacing the 0.1 set
    // earlier.
    onPolygonSelectionChanged();
    init();
    reset();
}

ZpPatch::~ZpPatch()
{
    // The viewport may still show one of them: hand it the base cursor first.
    if (active)
        setCursor(nullptr);
    delete drawCursor;
    delete weldCursor;
    delete intersectCursor;
}

void ZpPatch::refresh()
{
    // The tool can exist without an interface, so callers may ask for a redraw without testing for
    // one.
    if (interface)
        interface->refresh();
}

// Turns the density percentage into a distance between points, where a higher density gives a
// smaller spacing. Density 0 gives 100 * 0.1 = 10, density 50 gives (100 - 45) * 0.1 = 5.5 and
// density 100 gives (100 - 90) * 0.1 = 1, before toWorld converts the value.
float ZpPatch::computePointSpacing() const
{
    const int density = getInt(QStringLiteral("patch_density"));
    const double thousandths = ((double(density) / 100.0) * -90.0 + 100.0) * 0.1;
    return toWorld(float(thousandths), true);
}

// Reads the preferences and controls into the members again. It runs from the constructor, from
// reset and after each property change, so it must stay repeatable and must not touch stroke or
// hover state. pointSpacing is not read here; reset and the density branch of onProperty compute
// it.
void ZpPatch::init()
{
    // Without preferences the colours and sizes keep the values they had.
    if (preferences) {
        guideLinesColor = preferences->getColor("guideLinesColor");
        selectedGuideLinesColor = preferences->getColor("selectedGuideLinesColor");
        loftGuideLinesColor = preferences->getColor("loftGuideLinesColor");
        guidePointsColor = preferences->getColor("guidePointsColor");
        selectedGuidePointsColor = preferences->getColor("selectedGuidePointsColor");
        guideSelectedPointsColor = preferences->getColor("guideSelectedPointsColor");
        guidesPointSize = preferences->getFloat("guidesPointSize");
        guidesSelectedPointSize = preferences->getFloat("guidesSelectedPointSize");
        guidesSelectedEndsPointSize = preferences->getFloat("guidesSelectedEndsPointSize");
        guidesLineWidth = preferences->getFloat("guidesLineWidth");
        guidesSelectedLineWidth = preferences->getFloat("guidesSelectedLineWidth");
        highlightPointSize = preferences->getFloat("highlightPointSize");
        highlightLineWidth = preferences->getFloat("highlightLineWidth");
    }
    // The controls hold percentages and the members hold fractions, so 25 becomes 0.25.
    smoothing = getFloat(QStringLiteral("patch_smoothing")) / 100.f;
    brushSmoothing = getFloat(QStringLiteral("patch_brushSmoothing")) / 100.f;
    brushRadius = getInt(QStringLiteral("patch_brushRadius"));
    defaultNumDivisions = getInt(QStringLiteral("patch_defaultNumDivisions"));
    sketch->allowTriangles = getBool(QStringLiteral("patch_allowTriangles"));
    alwaysShow = getBool(QStringLiteral("patch_alwaysShow"));
    allowGeometryLines = getBool(QStringLiteral("patch_allowGeometryLines"));
    projectLines = getBool(QStringLiteral("patch_projectLines"));
    screenProject = getBool(QStringLiteral("patch_screenProject"));
    ZpSketchLine* selected = sketch->selectedLine;
    // A geometry line follows mesh vertices, so its division count cannot be edited and the two
    // controls are disabled, as they are when nothing is selected.
    const bool editable = selected && !selected->patcherData.geometryLine;
    enableControl(QStringLiteral("patch_selectedNumDivisions"), editable);
    enableControl(QStringLiteral("patch_selectedNumDivisions_spin"), editable);
    if (editable) {
        // Slider and spin box show the same number and are written together, so that they cannot
        // drift apart.
        setIntSilent(QStringLiteral("patch_selectedNumDivisions"), selected->getNumDivisions());
        setIntSilent(QStringLiteral("patch_selectedNumDivisions_spin"), selected->getNumDivisions());
    }
    loftNumDivisions = getInt(QStringLiteral("patch_loftNumDivisions"));
    loft = getBool(QStringLiteral("patch_loft"));
    loftAuto = getBool(QStringLiteral("patch_loftAuto"));
    loftAutoFromFirst = getBool(QStringLiteral("patch_loftAutoFromFirst"));
    loftConstrain = getBool(QStringLiteral("patch_loftConstrain"));
    loftAllowGeometryLines = getBool(QStringLiteral("patch_loftAllowGeometryLines"));
}

// Drops everything that belongs to a stroke, a hover or a mode and reads the settings again. The
// sketch's lines and polygons stay as they are. Undo and redo call this after replacing the
// sketch's content, when indices and pointers from before no longer count.
void ZpPatch::reset()
{
    pointSpacing = computePointSpacing();
    hoverPointValid = false;
    shiftHoverValid = false;
    drawing = false;
    deletingPoints = false;
    shiftStroke = false;
    // Taken from the sketch again instead of being kept, so that it follows the selection after an
    // undo or redo has replaced the content.
    activeLine = sketch->selectedLine;
    snappedToPoint = false;
    init();
    weldMode = false;
    intersectMode = false;
    crossLine = -1;
    shiftHoverLine = -1;
    hoverPointLine = -1;
    hoverPointIndex = -1;
    strokeStartLine = -1;
    strokeStartPoint = -1;
    // Because the id is cleared here, ZpPatchToolUndoCommand::restore must set its recorded id
    // after calling reset, not before.
    loftLineId = 0;
}

// Gives the first selected polygon in list order, or -1 when none is selected. With several
// selected, the later ones are ignored.
int ZpPatch::selectedPolygonIndex() const
{
    for (int i = 0; i < sketch->polygons.size(); ++i)
        if (sketch->polygons[i].selected)
            return i;
    return -1;
}

// Indices such as hoverIndex and straightStartLine are stored between events, while lines can be
// deleted, so they are tested here before use. The value -1 stands for no line and fails the test.
bool ZpPatch::validLine(int index) const { return index >= 0 && index < sketch->lines.size(); }

// Brings the three polygon controls in line with the selection. Call it after the selection or the
// selected polygon's state may have changed.
void ZpPatch::onPolygonSelectionChanged()
{
    const int index = selectedPolygonIndex();
    for (const char* key : {"patch_enablePolygon", "patch_prevPattern", "patch_nextPattern"})
        enableControl(QString::fromLatin1(key), index != -1);
    // With no polygon selected, the disabled toggle keeps its last value.
    if (index != -1)
        setBoolSilent(QStringLiteral("patch_enablePolygon"), sketch->polygons[index].enabled);
}

void ZpPatch::onActivate()
{
    // The cast gives null when the target is not a ZpMesh. The geometry line methods test for that
    // and give up, while drawing lines by hand needs no mesh.
    mesh = qobject_cast<ZpMesh*>(target);
    onPolygonSelectionChanged();
    reset();
    zpLog(interface) << "Tool" << friendlyName << "activated";
}

void ZpPatch::onDeactivate()
{
    // Clearing the pointer makes the geometry line methods return early while the tool is
    // inactive, so none of them reads a mesh it no longer works on.
    mesh = nullptr;
    zpLog(interface) << "Tool" << friendlyName << "deactivated";
}

// First half of an undo step: call it before changing the sketch. The loft line id is saved as
// well, because it lives in the tool and not in the sketch.
void ZpPatch::createUndoSnapshot()
{
    sketch->createUndoSnapshot();
    snapshotLoftLineId = loftLineId;
}

// Second half of an undo step: call it once the change is complete, because the command copies the
// live sketch in its constructor. Edits made afterwards are missing from what redo restores.
// Without an interface no step is recorded.
void ZpPatch::storeUndo(const QString& text)
{
    if (interface)
        interface->storeUndo(new ZpPatchToolUndoCommand(text, this, sketch));
}

// Returns 0 when there is no active line.
uint64_t ZpPatch::getActiveLineId() const { return activeLine ? activeLine->id : 0; }

// Regenerates the division points of one line, or of every line in the sketch when given null.
void ZpPatch::updateParamPoints(ZpSketchLine* line)
{
    if (line) {
        line->patcherData.generateDivisionPoints();
        return;
    }
    for (ZpSketchLine* l : sketch->lines)
        l->patcherData.generateDivisionPoints();
}

// --- settings ------------------------------------------------------------------------------------------------

void ZpPatch::onProperty(const QString& name)
{
    if (name == QLatin1String("patch_borderBlend")) {
        sketch->borderBlend = float(getInt(name)) / 100.f;
        sketch->updatePolygons();
    } else if (name == QLatin1String("patch_density")) {
        // init does not compute the spacing, so a density change has to be handled here.
        pointSpacing = computePointSpacing();
        zpLog(interface) << "Point spacing:" << pointSpacing;
    } else if (name == QLatin1String("patch_defaultNumDivisions")) {
        defaultNumDivisions = getInt(name);
    } else if (name == QLatin1String("patch_selectedNumDivisions")) {
        // This must happen before init below, which writes the line's current count back into the
        // control. Read after that, the control would return the old number and the edit would be
        // lost. A refused count is replaced in the control by the real one in the same way.
        if (sketch->selectedLine)
            setSelectionNumDivisions(getInt(name), false);
    }
    init();
    refresh();
}

void ZpPatch::backToDrawing()
{
    // editMode is 0 for drawing, 1 for welding and 2 for intersecting. The two flags and the
    // cursor repeat that state, so all four must change together. The toggles in the panel are
    // left to the caller.
    editMode = 0;
    weldMode = false;
    intersectMode = false;
    setCursor(drawCursor);
}

void ZpPatch::onBool(const QString& name, bool value)
{
    if (name == QLatin1String("patch_enablePolygon")) {
        const int index = selectedPolygonIndex();
        if (index != -1) {
            for (const char* key : {"patch_enablePolygon", "patch_prevPattern", "patch_nextPattern"})
                enableControl(QString::fromLatin1(key), true);
            zpLog(interface) << "Enable polygon" << sketch->polygons.at(index).id << (value ? "true" : "false");
            // Taken before the comparison below; if the state turns out to be unchanged, no step
            // is stored.
            createUndoSnapshot();
            // The snapshot shares the polygon list until one of them is written: take the reference only
            // now, so the write detaches the live list instead of changing the snapshot too.
            ZpSketchPolygon& polygon = sketch->polygons[index];
            if (polygon.enabled != value) {
                polygon.enabled = value;
                storeUndo(value ? QStringLiteral("Enable Patch Polygon") : QStringLiteral("Disable Patch Polygon"));
            }
        } else {
            zpLog(interface) << "Warning:" << "No polygon to enable!";
            for (const char* key : {"patch_enablePolygon", "patch_prevPattern", "patch_nextPattern"})
                enableControl(QString::fromLatin1(key), false);
        }
    }
    if (name == QLatin1String("patch_freeHand"))
        lineMode = 0;
    if (name == QLatin1String("patch_straightLines"))
        lineMode = 1;
    if (name == QLatin1String("patch_dbg"))
        quiet = !value;
    if (name == QLatin1String("patch_projectLines"))
        projectLines = value;
    if (name == QLatin1String("patch_projectGeometry"))
        sketch->projectGeometry = value;
    if (name == QLatin1String("patch_allowGeometryLines"))
        allowGeometryLines = value;
    if (name == QLatin1String("patch_loftAllowGeometryLines"))
        loftAllowGeometryLines = value;
    if (name == QLatin1String("patch_alwaysShow"))
        alwaysShow = value;
    if (name == QLatin1String("patch_allowTriangles")) {
        sketch->allowTriangles = value;
        // A change of this rule can make existing polygons invalid, so those are removed before
        // the geometry is updated.
        sketch->deleteInvalidPolygons();
        sketch->updateGeometry(nullptr);
    }
    const bool weld = name == QLatin1String("patch_weld");
    // Both modes act on the selected line, so without one the toggles change no mode here.
    if ((weld || name == QLatin1String("patch_intersect")) && sketch->selectedLine) {
        const bool geometry = sketch->selectedLine->patcherData.geometryLine;
        // Switching a toggle off and choosing a geometry line both end in drawing mode. Ticking
        // weld on a hand-drawn line instead gives editMode 1, the weld cursor and an unticked
        // intersect toggle.
        if (geometry || !value) {
            backToDrawing();
        } else {
            editMode = weld ? 1 : 2;
            weldMode = weld;
            intersectMode = !weld;
            setCursor(weld ? weldCursor : intersectCursor);
        }
        // A geometry line cannot be welded or intersected: its own toggle goes off again; otherwise the
        // two modes exclude each other.
        if (geometry)
            setBoolSilent(name, false);
        else if (value)
            setBoolSilent(weld ? QStringLiteral("patch_intersect") : QStringLiteral("patch_weld"), false);
    }
    if (name == QLatin1String("patch_loft")) {
        loft = value;
        // Runs when lofting is switched off as well as on, after the flag has its new value.
        loftStuff();
    }
    if (name == QLatin1String("patch_loftAuto"))
        loftAuto = value;
    if (name == QLatin1String("patch_loftAutoFromFirst"))
        loftAutoFromFirst = value;
    if (name == QLatin1String("patch_loftConstrain"))
        loftConstrain = value;
    refresh();
}

void ZpPatch::onInt(const QString& name, int value)
{
    // The slider and the spin box of the brush radius are separate controls feeding one member, so
    // both names are accepted.
    if (name == QLatin1String("patch_brushRadius") || name == QLatin1String("patch_brushRadius_spin"))
        brushRadius = value;
    else if (name == QLatin1String("patch_loftNumDivisions"))
        loftNumDivisions = value;
}

// --- keys ----------------------------------------------------------------------------------------------------

void ZpPatch::onDeletePressed()
{
    // The hover target is an index into a list that the deletion below may shorten, so it is
    // forgotten first.
    hoverKind = 0;
    hoverIndex = -1;
    hoverPoint = -1;
    if (sketch->selectedLine) {
        // The whole deletion, including the geometry update and the removal of loose vertices,
        // lies between snapshot and storeUndo, so a single undo brings all of it back.
        createUndoSnapshot();
        sketch->deleteLine(sketch->selectedLine);
        sketch->updateGeometry(nullptr);
        sketch->deleteUnconnectedVertices();
        storeUndo(QStringLiteral("Delete Patch Line"));
    }
    drawing = false;
    // Cleared so that it cannot go on pointing at the line just deleted.
    activeLine = nullptr;
    hoverPointValid = false;
    snappedToPoint = false;
    refresh();
}

// The Enter key takes the same path as the button that creates geometry.
void ZpPatch::onEnterPressed() { onButton(QStringLiteral("patch_createGeometry")); }

void ZpPatch::onEscapePressed()
{
    editMode = 0;
    // The fields are set here as well as the toggles, because onBool ignores both toggles when no
    // line is selected and would then leave the mode as it was.
    setBool(QStringLiteral("patch_weld"), false);
    weldMode = false;
    setBool(QStringLiteral("patch_intersect"), false);
    intersectMode = false;
    setCursor(drawCursor);
}

void ZpPatch::onControlDown()
{
    // Holding Control welds for as long as the key is down. It needs a selected, hand-drawn line,
    // the same condition that onBool applies to the weld toggle.
    ZpSketchLine* selected = sketch->selectedLine;
    if (!selected || selected->patcherData.geometryLine)
        return;
    editMode = 1;
    setBoolSilent(QStringLiteral("patch_weld"), true);
    weldMode = true;
    intersectMode = false;
    setCursor(weldCursor);
}

void ZpPatch::onControlUp()
{
    // The selection is not tested, so the temporary weld mode ends even if the selected line
    // changed while the key was held.
    editMode = 0;
    setBoolSilent(QStringLiteral("patch_weld"), false);
    weldMode = false;
    intersectMode = false;
    setCursor(drawCursor);
}

// --- division counts -----------------------------------------------------------------------------------------

void ZpPatch::setLineDivisions(ZpSketchLine* line, int count, const char* logText, const QString& undoText)
{
    // Shared path for each change of a line's count. It checks nothing: callers must already have
    // ruled out geometry lines and unchanged counts, or an empty undo step results. The division
    // points are regenerated before the geometry is updated, and the step is stored last so that
    // it holds the finished result.
    createUndoSnapshot();
    line->setNumDivisions(count);
    zpLog(interface) << logText << count;
    updateParamPoints(line);
    sketch->updateGeometry(line);
    storeUndo(undoText);
}

void ZpPatch::setSelectionNumDivisions(int count, bool hovered)
{
    // A selected line takes precedence: the hovered line is considered only when nothing is
    // selected and the caller allows it.
    if (ZpSketchLine* line = sketch->selectedLine) {
        // An unsuitable count is refused, not clamped: 0 or 31 leaves the line as it is. An equal
        // count returns early so that no empty undo step is stored.
        if (count <= 0 || count > kMaxDivisions || line->patcherData.geometryLine || count == line->getNumDivisions())
            return;
        setLineDivisions(line, count, "Set patch line divisions to", QStringLiteral("Patch Num Divisions"));
        updateSelectedNumDivisionsControl();
        return;
    }
    // hoverKind 1 means that hoverIndex counts into the sketch's lines; 2, used in stepSelection,
    // means its polygons.
    if (!hovered || hoverKind != 1 || !validLine(hoverIndex))
        return;
    ZpSketchLine* line = sketch->lines[hoverIndex];
    if (line->patcherData.geometryLine || line->getNumDivisions() == count)
        return;
    setLineDivisions(line, count, "Set patch line divisions to", QStringLiteral("Patch Num Divisions"));
}

// Changes a count by a relative amount and reports whether anything changed. From 29 a step of 2
// gives 30; from 30 the clamped count equals the old one, so it returns false and stores no undo
// step.
bool ZpPatch::stepLineDivisions(ZpSketchLine* line, int delta, const char* logText, const QString& undoText)
{
    if (line->patcherData.geometryLine)
        return false;
    const int count = clampDivisions(line->getNumDivisions() + delta);
    if (count == line->getNumDivisions())
        return false;
    setLineDivisions(line, count, logText, undoText);
    updateSelectedNumDivisionsControl();
    return true;
}

void ZpPatch::stepPolygonPattern(int polygonIndex, bool next)
{
    // The id is read before the change and used from then on, so the later calls do not depend on
    // the polygon's place in the list.
    const uint64_t id = sketch->polygons[polygonIndex].id;
    createUndoSnapshot();
    // A pattern without another variation stays; storing a step for it would record nothing.
    if (!sketch->changePolygonPattern(id, next))
        return;
    sketch->rePatchPolygon(id);
    storeUndo(QStringLiteral("Change Patch Pattern"));
}

void ZpPatch::stepDefaultDivisions(int delta)
{
    // Only the control is written. The member follows when onProperty or init reads the control
    // back.
    setInt(QStringLiteral("patch_defaultNumDivisions"), clampDivisions(defaultNumDivisions + delta));
}

// Decides what a wheel step acts on. A selected polygon comes first, then whatever is hovered, and
// the selected line is used only when nothing is hovered. The default count for new lines changes
// when none of these applies. Polygons step through patterns, so they use next and ignore the size
// of delta.
void ZpPatch::stepSelection(int delta, bool next, const QString& undoText)
{
    const int polygon = selectedPolygonIndex();
    if (polygon != -1) {
        stepPolygonPattern(polygon, next);
    } else if (hoverIndex == -1) {
        if (ZpSketchLine* line = sketch->selectedLine)
            stepLineDivisions(line, delta, "Set patch line divisions to", undoText);
        else
            stepDefaultDivisions(delta);
    } else if (hoverKind == 2 && hoverIndex < sketch->polygons.size()) {
        stepPolygonPattern(hoverIndex, next);
    } else if (hoverKind == 1 && validLine(hoverIndex)) {
        stepLineDivisions(sketch->lines[hoverIndex], delta, "Set patch hover line divisions to", undoText);
    } else {
        // Reached when the hover index no longer matches a line or polygon.
        stepDefaultDivisions(delta);
    }
    refresh();
}

void ZpPatch::increaseSelectionNumDivisions(bool twoSteps)
{
    stepSelection(twoSteps ? 2 : 1, true, QStringLiteral("Increase Patch Divisions"));
}

void ZpPatch::decreaseSelectionNumDivisions(bool twoSteps)
{
    stepSelection(twoSteps ? -2 : -1, false, QStringLiteral("Decrease Patch Divisions"));
}

void ZpPatch::onMouseWheel(int delta, bool left, bool right, bool middle)
{
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    // Shift doubles the step. Only whether delta is above zero matters, so its size does not
    // change the number of divisions added or removed.
    const bool shift = ZpInterface::isShiftPressed();
    if (delta > 0)
        increaseSelectionNumDivisions(shift);
    else
        decreaseSelectionNumDivisions(shift);
}

void ZpPatch::updateSelectedNumDivisionsControl()
{
    const QString slider = QStringLiteral("patch_selectedNumDivisions");
    const QString spin = QStringLiteral("patch_selectedNumDivisions_spin");
    ZpSketchLine* selected = sketch->selectedLine;
    if (!selected) {
        // With nothing selected, the controls show the hovered line's count for information only
        // and stay disabled.
        if (hoverKind == 1 && validLine(hoverIndex)) {
            setIntSilent(slider, sketch->lines[hoverIndex]->getNumDivisions());
            setIntSilent(spin, sketch->lines[hoverIndex]->getNumDivisions());
        }
        enableControl(slider, false);
        enableControl(spin, false);
    } else if (selected->patcherData.geometryLine) {
        enableControl(slider, false);
        enableControl(spin, false);
    } else {
        enableControl(slider, true);
        enableControl(spin, true);
        setIntSilent(slider, selected->getNumDivisions());
        setIntSilent(spin, selected->getNumDivisions());
    }
    onPolygonSelectionChanged();
}

// --- geometry lines ------------------------------------------------------------------------------------------

std::vector<int> ZpPatch::borderPath(int first, int second, const std::vector<char>& usable) const
{
    // Finds a shortest path, in number of edges, from first to second over the edges flagged in
    // usable, which needs one entry per mesh edge. An empty result means no mesh, a bad index, no
    // connection, or first equal to second.
    std::vector<int> path;
    if (!mesh)
        return path;
    const int n = int(mesh->vertices.size());
    if (first < 0 || second < 0 || first >= n || second >= n)
        return path;
    // Unit costs: a breadth-first search settles vertices in the order of the scan-everything search
    // (smallest distance, then lowest index) as long as each distance layer is taken in index order; the
    // predecessor of a vertex is the first settled neighbour one layer nearer, i.e. the lowest-index one
    // among those settled earliest, exactly as with the full edge scan and strict improvement.
    std::vector<int> distance(size_t(n), -1);
    std::vector<int> previous(size_t(n), -1);
    // The search starts at second, so each predecessor points towards it and the path can be read
    // from first onwards without reversing. For the chain 0-1-2-3 with first 0 and second 3, the
    // layers are 3, 2, 1, 0 and the path comes out as 0, 1, 2, 3.
    distance[size_t(second)] = 0;
    previous[size_t(second)] = second;
    std::vector<int> layer{second};
    std::vector<int> nextLayer;
    std::vector<int> neighbours;
    while (!layer.empty()) {
        // Sorting settles ties: when two vertices of a layer share a neighbour, the lower index
        // becomes its predecessor, whatever order the edges are stored in.
        std::sort(layer.begin(), layer.end());
        nextLayer.clear();
        for (int v : layer) {
            neighbours.clear();
            for (int e : mesh->vertices[size_t(v)].edges) {
                if (e < 0 || size_t(e) >= mesh->edges.size() || !usable[size_t(e)])
                    continue;
                const ZpMeshEdge& edge = mesh->edges[size_t(e)];
                // Takes the end of the edge opposite v, or -1 when the edge does not contain v,
                // which the next test discards.
                const int other = edge.v1 == v ? edge.v2 : (edge.v2 == v ? edge.v1 : -1);
                if (other >= 0 && other < n)
                    neighbours.push_back(other);
            }
            for (int other : neighbours) {
                if (distance[size_t(other)] != -1)
                    continue;
                distance[size_t(other)] = distance[size_t(v)] + 1;
                previous[size_t(other)] = v;
                nextLayer.push_back(other);
            }
        }
        layer.swap(nextLayer);
    }
    path.push_back(first);
    int current = first;
    // A vertex the search never reached has predecessor -1 and ends the walk at once. The size
    // test bounds the loop by the vertex count.
    while (current != second && previous[size_t(current)] != -1 && int(path.size()) <= n) {
        current = previous[size_t(current)];
        path.push_back(current);
    }
    // A path needs both of its ends. When first equals second, the walk yields one vertex and is
    // rejected here.
    if (path.back() != second || path.size() < 2)
        path.clear();
    return path;
}

namespace {

// Rebuilds the line from the mesh vertices along the path, with positions and normals in the same
// order. The line is flagged as geometry before its divisions are generated. The values are
// copies, so later changes to the mesh vertices do not reach the line.
void fillGeometryLine(ZpSketchLine* line, const ZpMesh* mesh, const std::vector<int>& path)
{
    QVector<Vec3> positions;
    QVector<Vec3> normals;
    positions.reserve(int(path.size()));
    normals.reserve(int(path.size()));
    for (int v : path) {
        positions.push_back(mesh->vertices[size_t(v)].position);
        normals.push_back(mesh->vertices[size_t(v)].normal);
    }
    line->fill(positions, normals);
    line->patcherData.geometryLine = true;
    line->generateDivisions();
}

} // namespace

bool ZpPatch::addGeometryLine(ZpSketchLine* line, int first, int second)
{
    if (!mesh)
        return false;
    zpLog(interface) << "Add geometry line between mesh vertices" << first << second;
    std::vector<char> usable(mesh->edges.size(), 0);
    // Only edges with fewer than two faces qualify, meaning open borders and loose edges. An inner
    // edge shared by two faces is left out, so the path cannot cut across the surface.
    for (size_t e = 0; e < mesh->edges.size(); ++e)
        usable[e] = mesh->edges[e].faces.size() < 2;
    const std::vector<int> path = borderPath(first, second, usable);
    if (path.size() < 2) {
        zpLog(interface) << "Warning:" << "No vertex path found!";
        zpLog(interface) << "Done";
        return false;
    }
    // The line is created only after a path was found, so a failure leaves no empty line in the
    // sketch. No undo step is made here.
    if (!line)
        line = sketch->addLine(false, true, 0);
    fillGeometryLine(line, mesh, path);
    zpLog(interface) << "Done";
    return true;
}

// Builds a line from a selected run of border edges. The run's two ends are found by counting, and
// borderPath then joins them using only the marked edges.
bool ZpPatch::addGeometryLineFromEdges(ZpSketchLine* line)
{
    if (!mesh)
        return false;
    auto& vertices = mesh->vertices;
    auto& edges = mesh->edges;
    // The marks are scratch data on the mesh itself, and whatever they held before is overwritten.
    for (auto& v : vertices)
        v.mark = v.selected ? 1 : 0;
    for (auto& e : edges)
        e.mark = 0;
    for (auto& e : edges)
        if (e.selected) {
            vertices[size_t(e.v1)].mark = 1;
            vertices[size_t(e.v2)].mark = 1;
        }
    std::vector<char> usable(edges.size(), 0);
    std::vector<int> markedCount(vertices.size(), 0);
    for (size_t i = 0; i < edges.size(); ++i) {
        ZpMeshEdge& e = edges[i];
        // An edge counts when it lies on a border and both its ends are marked, even if only its
        // vertices were selected and not the edge.
        e.mark = (e.faces.size() < 2 && vertices[size_t(e.v1)].mark && vertices[size_t(e.v2)].mark) ? 1 : 0;
        usable[i] = char(e.mark);
        if (e.mark) {
            ++markedCount[size_t(e.v1)];
            ++markedCount[size_t(e.v2)];
        }
    }
    std::vector<int> extremes;
    std::vector<char> seen(vertices.size(), 0);
    for (const auto& e : edges)
        for (int v : {e.v1, e.v2})
            if (markedCount[size_t(v)] == 1 && !seen[size_t(v)]) {
                seen[size_t(v)] = 1;
                extremes.push_back(v);
            }
    // A closed loop has no ends and two separate runs have four, so both are turned down.
    if (extremes.size() != 2) {
        zpLog(interface) << "Warning:" << "Invalid selection!";
        if (interface)
            interface->alert("You need to have two extrema vertices in order to create an edge path!");
        return false;
    }
    const std::vector<int> path = borderPath(extremes[0], extremes[1], usable);
    if (path.size() < 2) {
        zpLog(interface) << "Warning:" << "No vertex path found!";
        return false;
    }
    if (!line)
        line = sketch->addLine(false, true, 0);
    fillGeometryLine(line, mesh, path);
    return true;
}

bool ZpPatch::addGeometryLine(ZpSketchLine* line)
{
    if (!mesh)
        return false;
    auto& vertices = mesh->vertices;
    std::vector<char> marked(vertices.size(), 0);
    for (size_t v = 0; v < vertices.size(); ++v)
        marked[v] = vertices[v].selected ? 1 : 0;
    // A selected edge contributes both its vertices, so one edge alone already gives the two ends
    // of a line.
    for (const auto& e : mesh->edges)
        if (e.selected) {
            marked[size_t(e.v1)] = 1;
            marked[size_t(e.v2)] = 1;
        }
    std::vector<int> chosen;
    for (size_t v = 0; v < marked.size(); ++v)
        if (marked[v])
            chosen.push_back(int(v));
    if (chosen.empty()) {
        zpLog(interface) << "Warning:" << "Invalid selection!";
        if (interface)
            interface->alert("Invalid selection, select at least two vertices or one edge!");
        return false;
    }
    // Exactly two vertices are joined along the border, even when they are not neighbours and
    // nothing between them is selected. Other selections must form a run with two ends; a single
    // vertex fails that test and raises its alert.
    if (chosen.size() == 2)
        return addGeometryLine(line, chosen[0], chosen[1]);
    return addGeometryLineFromEdges(nullptr);
}

// --- straight lines and projection ---------------------------------------------------------------------------

void ZpPatch::projectLineOnReference(ZpSketchLine* line)
{
    // Lines with fewer than three points have no inner points to move, and geometry lines must
    // stay on the mesh vertices.
    if (!line || line->patcherData.geometryLine || line->points.size() < 3 || !scene)
        return;
    // The first and last points are skipped, so the line keeps the ends it was given.
    for (int i = 1; i + 1 < line->points.size(); ++i) {
        Vec3 closest, normal;
        unsigned reference = 0, triangle = 0;
        if (scene->findClosestPointOnSurface(line->points[i].position, closest, normal, reference, triangle, true,
                                             ZpBVHGroupFilterVisible, -1.f)) {
            line->points[i].position = closest;
            const Vec3 stored = scene->referenceTriangleNormal(reference, triangle);
            // The normal stored for the triangle is preferred. If it has zero length, the one
            // returned by the search is used.
            line->points[i].normal = dot(stored, stored) > 0.f ? stored : normal;
        }
    }
}

bool ZpPatch::addStraightLine(bool fromEdges)
{
    if (!mesh)
        return false;
    if (fromEdges)
        return addGeometryLineFromEdges(nullptr);
    if (straightState != 2)
        return false;
    // Read before addLine, so the test further down sees the selection as it was when the call
    // began.
    ZpSketchLine* previousSelected = sketch->selectedLine;
    ZpSketchLine* line = sketch->addLine(false, true, 0);
    line->addPoint(straightStart, straightStartNormal, true);
    line->addPoint(straightEnd, straightEndNormal, true);
    // Two points alone would leave nothing between the ends to project; resampling supplies the
    // points in between.
    line->resample(pointSpacing);
    if (projectLines && scene) {
        if (screenProject) {
            const Vec3 origin = scene->cursorRayOrigin;
            for (ZpSketchLinePoint& p : line->points) {
                ZpRay ray;
                ray.origin = origin;
                // Shoots from the cursor ray's origin through each point, so the line lands where
                // it appears in the view. Unlike projectLineOnReference, this moves the end points
                // too. A point whose ray hits nothing keeps its position and normal.
                ray.direction = normalize(p.position - origin);
                ZpRayTraceIntersectInfo hit;
                if (scene->rayIntersect(ray, hit, true, scene->viewCullsBackFaces(), true)) {
                    p.position = hit.position;
                    p.normal = hit.normal;
                }
            }
        } else {
            projectLineOnReference(line);
        }
        // Projection moves points by different amounts, so the spacing is evened out again.
        line->resample(pointSpacing);
    }
    line->setNumDivisions(defaultNumDivisions);
    ZpSketchLine* continued = nullptr;
    if (previousSelected && validLine(straightStartLine) && sketch->lines[straightStartLine] != line) {
        ZpSketchLine* l = sketch->lines[straightStartLine];
        // Only an open, hand-drawn line grows: a geometry line must stay on mesh edges and a closed line
        // has no free end, so from those a new line starts.
        const bool growable = !l->patcherData.geometryLine && !l->closed && !l->points.isEmpty();
        const int last = l->points.size() - 1;
        // The stroke must have started on one of the two ends. A start in the middle of a line
        // leaves that line alone and keeps the new one separate.
        if (growable && (straightStartPoint == last || straightStartPoint == 0))
            continued = l;
    }
    if (continued) {
        // The line's polygon data is cleared before its points are reordered and extended.
        sketch->clearLinePolygonData(continued);
        // Points are added at the back, so the end where the stroke began must come last. On a
        // line of five points, a start at index 0 inverts the line and a start at index 4 does
        // not.
        if (straightStartPoint != continued->points.size() - 1)
            continued->invert();
        const Vec3 end = continued->points.last().position;
        for (int i = 0; i < line->points.size(); ++i) {
            // The new line begins on the continued line's end: repeating that point would leave a
            // zero-length segment.
            if (i == 0 && dot(line->points[0].position - end, line->points[0].position - end) <= 1e-12f)
                continue;
            continued->addPoint(line->points[i]);
        }
        // The new line served only as a source of points and goes once they are copied. The
        // selection then moves to the line that grew, which also takes the default division count
        // in place of its own.
        sketch->deleteLine(line);
        sketch->selectLine(-1, continued);
        continued->setNumDivisions(defaultNumDivisions);
        sketch->updateGeometry(continued);
    } else {
        sketch->updateGeometry(line);
    }
    return true;
}

// --- undo ----------------------------------------------------------------------------------------------------

ZpPatchToolUndoCommand::ZpPatchToolUndoCommand(const QString& text, ZpTool* tool, ZpSketch* s)
    : ZpToolUndoCommand(text, tool), sketch(s)
{
    targetObject = object;
    targetTool = this->tool;
    // The command keeps two complete sketches of its own: one filled from the snapshot made before
    // the edit, the other from the live sketch as it is now. They have no parent, so the
    // destructor deletes them.
    before = new ZpSketch(interface, nullptr);
    after = new ZpSketch(interface, nullptr);
    if (sketch) {
        before->scene = sketch->scene;
        after->scene = sketch->scene;
        sketch->copySnapshotTo(before);
        sketch->copyTo(after);
    }
    // The loft line id belongs to the tool and not to the sketch, so it is recorded separately for
    // both directions.
    if (auto* patch = dynamic_cast<ZpPatch*>(tool)) {
        loftLineIdBefore = patch->snapshotLoftLineId;
        loftLineIdAfter = patch->loftLineId;
    }
}

ZpPatchToolUndoCommand::~ZpPatchToolUndoCommand()
{
    delete before;
    delete after;
}

void ZpPatchToolUndoCommand::restore(ZpSketch* source, uint64_t loftId)
{
    targetObject = object;
    targetTool = tool;
    if (!sketch)
        return;
    // The order matters: the content is replaced first, then reset rebuilds the tool's state from
    // it, and only then is the loft line id set, since reset clears it.
    source->copyTo(sketch);
    if (tool)
        tool->reset();
    if (auto* patch = dynamic_cast<ZpPatch*>(tool))
        patch->loftLineId = loftId;
    if (interface)
        interface->refresh();
}

void ZpPatchToolUndoCommand::undo()
{
    // When the object can no longer be found, nothing is restored and the sketch stays as it is.
    if (!updateObjectPointer())
        return;
    ZpToolUndoCommand::undo();
    restore(before, loftLineIdBefore);
}

void ZpPatchToolUndoCommand::redo()
{
    if (!updateObjectPointer())
        return;
    ZpToolUndoCommand::redo();
    // Mirrors undo with the copy and loft line id taken after the edit.
    restore(after, loftLineIdAfter);
}
