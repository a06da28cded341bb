// The draw tool's settings, buttons and keys around the shared line editor, and Apply.
#include "tools/draw/ZpDraw.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpPreferences.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "sketch/ZpSketchOld.h"
#include "tools/referenceguides/ZpSketchToolUndoCommand.h"

namespace {

// Routes control changes and pointer input either to the line editor, which edits the sketch, or
// to process(), which evaluates the sketched lines against the mesh. The editor calls back through
// the functions placed in its profile, so that new lines get a type, parameter points are rebuilt
// and the preview follows. A sketch change made by the tool itself keeps one order:
// createUndoSnapshot(), the change, then sketchStep(). Apply keeps the same order on the mesh, but
// stores its undo step only if process(true) made something. The work buffers carry the result of
// the last evaluation and are emptied before the next one.
const char* const kType = "type";

// Holds only the fixed values of the profile. The callbacks are added in the constructor, because
// they capture the tool.
ZpGuideLineProfile drawProfile()
{
    ZpGuideLineProfile profile;
    profile.prefix = QStringLiteral("draw_");
    profile.word = QStringLiteral("Draw");
    profile.densityScale = 0.8;
    profile.spacingFactor = 0.05;
    profile.hoverFactor = 4.f;
    profile.hoverEndsOnly = true;
    profile.deleteFactor = 8.f;
    profile.junctions = false;
    profile.projectMovesPoints = false;
    profile.pickByHover = true;
    profile.selectLog = QStringLiteral("Select draw line");
    return profile;
}

} // namespace

ZpDraw::ZpDraw(const QString& name, const QString& friendly, ZpConnection* connection, QObject* parent)
    : ZpTool(name, friendly, connection, parent)
{
    compatibleClassName = QStringLiteral("ZpMesh");
    friendlyName = friendly;
    // The buffers must exist before anything below runs, since the loops over buffers(i) use the
    // pointers without a null check.
    for (ZpSketchOld** buffer : {&linesBuffer, &loftBuffer, &intersectionsBuffer, &directionsBuffer, &startsBuffer,
                                 &pathsBuffer, &ringsBuffer})
        *buffer = new ZpSketchOld();
    ZpGuideLineProfile profile = drawProfile();
    // The lambdas look up the editor member when they are called, not when they are made, so they
    // can be set up before the editor is created. They must not be called until it is.
    profile.makeUndo = [this](const QString& text) -> ZpUndoCommand* {
        ZpUndoCommand* command = new ZpDrawToolUndoCommand(text, this, editor->sketch);
        refreshPreview();
        return command;
    };
    profile.lineCreated = [this](ZpSketchLine* line, const ZpSketchLine* source) {
        // A mirrored copy is typed like its source; a drawn line takes the type for new lines.
        setLineType(line, source ? getLineType(const_cast<ZpSketchLine*>(source)) : lineType);
    };
    profile.linesChanged = [this]() { regenerateParamPoints(); };
    profile.pickCleared = [this]() { editor->pickLine = editor->pickPoint = -1; };
    editor = new ZpGuideLineEditor(this, std::move(profile));
    editor->sketch = new ZpSketch(interface, this);
    // The data file's values are the settings' start values.
    if (toolData) {
        // Only keys present in the data file overwrite a setting; a missing key leaves the
        // control's own value. The three loops differ just in the value type they read.
        for (const char* key : {"draw_density", "draw_points", "draw_sweepSteps", "draw_brushRadius",
                                "draw_brushRadius_spin"})
            if (toolData->hasProperty(QString::fromLatin1(key)))
                setIntSilent(QString::fromLatin1(key), toolData->getInt(key));
        for (const char* key : {"draw_smoothing", "draw_brushSmoothing", "draw_intersectThresh", "draw_mergeThresh"})
            if (toolData->hasProperty(QString::fromLatin1(key)))
                setFloatSilent(QString::fromLatin1(key), toolData->getFloat(key));
        for (const char* key : {"draw_autoInvert", "draw_forceStartEnd", "draw_line", "draw_loft", "draw_sweep"})
            if (toolData->hasProperty(QString::fromLatin1(key)))
                setBoolSilent(QString::fromLatin1(key), toolData->getBool(key));
    }
    propertiesFromControls();
    // A start value only: process() and a change of draw_density replace it with the result of
    // computeSpacing().
    editor->pointSpacing = 0.1f;
    editor->mode = ZpGuideLineEditor::ModeDraw;
    lineType = ZpDrawLine;
    editor->defaultCursor = loadCursor(folder() + QStringLiteral("cursor.png"), 1, 1);
    editor->weldCursor = loadCursor(folder() + QStringLiteral("cursor_weld.png"), 1, 1);
    editor->intersectCursor = loadCursor(folder() + QStringLiteral("cursor_intersect.png"), 1, 1);
    for (int i = 0; i < 7; ++i)
        buffers(i)->setConnection(connection);
    // Comes last because it reads the settings loaded above and calls into the editor.
    init();
}

ZpDraw::~ZpDraw()
{
    delete editor;
    // The buffers were created without a parent, so the tool owns them and has to delete them
    // itself.
    for (ZpSketchOld* buffer : {linesBuffer, loftBuffer, intersectionsBuffer, directionsBuffer, startsBuffer,
                                pathsBuffer, ringsBuffer}) {
        if (buffer)
            buffer->ClearAll();
        delete buffer;
    }
}

// Gives the buffers an index so that loops can treat them alike. An index outside 0 to 6 gives
// nullptr, which the loops here avoid by their bounds; a new buffer needs the array size, this
// range check and those loops changed together.
ZpSketchOld* ZpDraw::buffers(int i) const
{
    ZpSketchOld* const all[7] = {linesBuffer, loftBuffer, intersectionsBuffer, directionsBuffer,
                                 startsBuffer, pathsBuffer, ringsBuffer};
    return i >= 0 && i < 7 ? all[i] : nullptr;
}

void ZpDraw::clearBuffers()
{
    // Empties the contents but keeps the objects, so the buffer pointers stay valid between
    // evaluations.
    for (int i = 0; i < 7; ++i)
        buffers(i)->ClearAll();
}

// --- line types -------------------------------------------------------------------------------------------------

int ZpDraw::getLineType(ZpSketchLine* line)
{
    if (!line)
        return ZpDrawLine;
    // Reading a type can therefore change the line: the default is stored at the first look, and
    // the getInt() below finds a value.
    if (!line->hasProperty(QString::fromLatin1(kType)))
        setLineType(line, ZpDrawLine);
    const int type = line->getInt(kType);
    // An unknown stored number counts as a plain line but is not rewritten: with 7 stored, the
    // result is ZpDrawLine and the property stays 7.
    return type == ZpDrawLoft || type == ZpDrawSweep ? type : ZpDrawLine;
}

void ZpDraw::setLineType(ZpSketchLine* line, int type)
{
    if (!line)
        return;
    // The line's store is silent: a type is data of the line, not a control change.
    const bool wasSilent = line->silent;
    // The earlier flag is put back afterwards instead of being cleared, so a caller that had
    // already silenced the line keeps it silent.
    line->silent = true;
    line->setInt(kType, type);
    line->silent = wasSilent;
}

void ZpDraw::regenerateParamPoints()
{
    if (!editor->sketch)
        return;
    // Takes the count from rowPoints() rather than from points, so the parameter points match the
    // number of vertices addRow() makes: a setting of 1 gives 2 in both places.
    for (ZpSketchLine* line : editor->sketch->lines)
        line->generateParamPoints(rowPoints());
}

// --- settings ---------------------------------------------------------------------------------------------------

void ZpDraw::init()
{
    // Without preferences the colours and sizes keep the values they already have, at first the
    // defaults from the class.
    if (preferences) {
        selectedGuideLinesColor = preferences->getColor("selectedGuideLinesColor");
        guideLinesGradientColor1 = preferences->getColor("guideLinesGradientColor1");
        guideLinesGradientColor2 = preferences->getColor("guideLinesGradientColor2");
        guideLinesLoftColor = preferences->getColor("guideLinesLoftColor");
        guideLinesSweepColor = preferences->getColor("guideLinesSweepColor");
        guidePointsColor = preferences->getColor("guidePointsColor");
        selectedGuidePointsColor = preferences->getColor("selectedGuidePointsColor");
        guideSelectedPointsColor = preferences->getColor("guideSelectedPointsColor");
        pointSize = preferences->getFloat("guidesPointSize");
        selectedPointSize = preferences->getFloat("guidesSelectedPointSize");
        selectedEndsPointSize = preferences->getFloat("guidesSelectedEndsPointSize");
        lineWidth = preferences->getFloat("guidesLineWidth");
        selectedLineWidth = preferences->getFloat("guidesSelectedLineWidth");
        highlightPointSize = preferences->getFloat("highlightPointSize");
        highlightLineWidth = preferences->getFloat("highlightLineWidth");
    }
    // The members are copies of the properties. onInt() and onBool() update single ones, while
    // this brings them all back in line; lineType is not among them and survives a call to init().
    points = getInt(QStringLiteral("draw_points"));
    sweepSteps = getInt(QStringLiteral("draw_sweepSteps"));
    autoInvert = getBool(QStringLiteral("draw_autoInvert"));
    forceStartEnd = getBool(QStringLiteral("draw_forceStartEnd"));
    // Smoothing, brush smoothing and radius; the stab ends.
    editor->readSettings();
    editor->pickLine = editor->pickPoint = -1;
}

void ZpDraw::reset()
{
    // The editor is reset before init() reads the settings back into it, and the preview comes
    // last so that it is evaluated with the fresh values.
    editor->reset();
    init();
    for (int i = 0; i < 7; ++i)
        buffers(i)->setConnection(connection);
    refreshPreview();
}

void ZpDraw::refreshPreview()
{
    // At the end of every step on the lines, not on every move: the preview follows the sketch.
    if (active && mesh && getBool(QStringLiteral("draw_preview")))
        process(false);
}

void ZpDraw::onActivate()
{
    // The cast gives null when the target is not a ZpMesh. It has to be done before reset(), whose
    // preview refresh depends on mesh.
    mesh = qobject_cast<ZpMesh*>(target);
    editor->targetObject = target;
    reset();
    zpLog(interface) << "Tool" << friendlyName << "activated";
}

void ZpDraw::onDeactivate()
{
    // With mesh null, refreshPreview() returns early and Apply makes no geometry, so the tool
    // cannot touch the former target.
    mesh = nullptr;
    editor->targetObject = nullptr;
    zpLog(interface) << "Tool" << friendlyName << "deactivated";
}

void ZpDraw::onProperty(const QString& name)
{
    // The density feeds computeSpacing(), so the spacing is renewed here; the other settings are
    // covered by init().
    if (name == QLatin1String("draw_density"))
        editor->pointSpacing = editor->computeSpacing();
    init();
}

void ZpDraw::onInt(const QString& name, int value)
{
    if (name == QLatin1String("draw_points")) {
        points = value;
        // The parameter points depend on this count, so they are rebuilt at once. The sweep steps
        // are just stored for a later evaluation.
        regenerateParamPoints();
    } else if (name == QLatin1String("draw_sweepSteps")) {
        sweepSteps = value;
    } else if (name == QLatin1String("draw_brushRadius") || name == QLatin1String("draw_brushRadius_spin")) {
        editor->brushRadius = value;
    }
    if (interface)
        interface->refresh();
}

void ZpDraw::onBool(const QString& name, bool value)
{
    if (name == QLatin1String("draw_preview")) {
        // Calls process() directly instead of refreshPreview(). A missing mesh is tolerated there:
        // the lines are still transferred and the geometry stages are skipped.
        if (value)
            process(false);
        else
            clearBuffers();
    } else if (name == QLatin1String("draw_autoInvert")) {
        autoInvert = value;
    } else if (name == QLatin1String("draw_forceStartEnd")) {
        forceStartEnd = value;
    } else if (name == QLatin1String("draw_creaseSelected")) {
        ZpSketch* sketch = editor->sketch;
        // The snapshot has to be taken before the flag changes, otherwise it would already hold
        // the new state.
        sketch->createUndoSnapshot();
        if (ZpSketchLine* line = editor->selected())
            line->crease = value;
        zpLog(interface) << "Draw Crease" << (value ? "true" : "false");
        sketchStep(value ? QStringLiteral("Crease Draw Line") : QStringLiteral("Uncrease Draw Line"));
    } else if (name == QLatin1String("draw_weld")) {
        editor->setWeld(value);
    } else if (name == QLatin1String("draw_intersect")) {
        editor->setIntersect(value);
    } else if (name == QLatin1String("draw_line")) {
        // Affects lines created from now on. Existing lines keep their type until one of the
        // draw_set buttons changes the selected one.
        lineType = ZpDrawLine;
    } else if (name == QLatin1String("draw_loft")) {
        lineType = ZpDrawLoft;
    } else if (name == QLatin1String("draw_sweep")) {
        lineType = ZpDrawSweep;
    }
    if (interface)
        interface->refresh();
}

void ZpDraw::sketchStep(const QString& text)
{
    // The caller must have taken the sketch's snapshot before its change. The command passes to
    // the interface; without one nobody would take it, so it is deleted here.
    ZpUndoCommand* command = new ZpDrawToolUndoCommand(text, this, editor->sketch);
    refreshPreview();
    if (interface)
        interface->storeUndo(command);
    else
        delete command;
}

// --- buttons and keys -------------------------------------------------------------------------------------------

void ZpDraw::onButton(const QString& name)
{
    // The pick is a pair of indices, -1 meaning none. It is dropped before steps that may add,
    // remove or reorder lines or points, as the numbers could then refer to something else.
    const auto clearPick = [this]() { editor->pickLine = editor->pickPoint = -1; };
    if (name == QLatin1String("draw_apply")) {
        if (mesh) {
            // Taken before process(true), which alters the mesh. If nothing was made, no undo step
            // is stored.
            mesh->createUndoSnapshot();
            clearPick();
            if (process(true))
                mesh->storeUndo(QStringLiteral("Draw Create Geometry"));
        }
        // Runs whether or not geometry was made, so the preview disappears after every Apply.
        clearBuffers();
    } else if (name == QLatin1String("draw_setLine") || name == QLatin1String("draw_setLoft")
               || name == QLatin1String("draw_setSweep")) {
        clearPick();
        const int type = name == QLatin1String("draw_setLine") ? ZpDrawLine
                         : name == QLatin1String("draw_setLoft") ? ZpDrawLoft
                                                                 : ZpDrawSweep;
        ZpSketchLine* line = editor->selected();
        // Choosing the type a line already has leaves no empty undo step.
        if (line && getLineType(line) != type) {
            editor->sketch->createUndoSnapshot();
            setLineType(line, type);
            sketchStep(QStringLiteral("Change Line Type"));
        }
    } else if (name == QLatin1String("draw_projectOnSymmetryPlane")) {
        editor->buttonProjectOnSymmetryPlane();
    } else if (name == QLatin1String("draw_clearAll")) {
        clearPick();
        editor->buttonClearAll();
    } else if (name == QLatin1String("draw_clearSelected")) {
        clearPick();
        editor->buttonClearSelected();
    } else if (name == QLatin1String("draw_mirror")) {
        clearPick();
        editor->buttonMirror();
    } else if (name == QLatin1String("draw_close")) {
        clearPick();
        editor->buttonClose();
    } else if (name == QLatin1String("draw_invert")) {
        clearPick();
        if (ZpSketchLine* line = editor->selected()) {
            editor->sketch->createUndoSnapshot();
            line->invert();
            // The parameter points follow the order of the line's points, so turning the line
            // round makes the old ones stale.
            regenerateParamPoints();
            sketchStep(QStringLiteral("Invert Draw Line"));
        }
    } else if (name == QLatin1String("draw_smooth")) {
        editor->buttonSmooth();
    } else if (name == QLatin1String("draw_cut")) {
        clearPick();
        editor->buttonCut();
    }
    if (interface)
        interface->refresh();
}

void ZpDraw::onDeletePressed()
{
    editor->onDeletePressed();
    editor->pickLine = editor->pickPoint = -1;
}

void ZpDraw::onRightMouseDown(int x, int y)
{
    // The line and its selected point are noted before the click. Afterwards the old pointer is
    // only compared, not followed, so it does no harm if the editor has changed its lines.
    ZpSketchLine* before = editor->selected();
    const int beforePoint = before ? before->selectedPoint : -1;
    editor->onRightMouseDown(x, y);
    ZpSketchLine* after = editor->selected();
    // A newly picked line shows its crease flag; switching the box records the crease step as well.
    if (after && (after != before || after->selectedPoint != beforePoint)
        && getBool(QStringLiteral("draw_creaseSelected")) != after->crease)
        setBool(QStringLiteral("draw_creaseSelected"), after->crease);
}

void ZpDraw::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    editor->onMouseMove(x, y, left, right, middle);
}
