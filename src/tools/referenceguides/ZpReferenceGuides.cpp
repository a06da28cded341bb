// The guide-lines tool: settings, buttons, preferences and overlay around the shared line editor.
#include "tools/referenceguides/ZpReferenceGuides.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpPreferences.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"
#include "sketch/ZpBrush.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "tools/referenceguides/ZpSketchToolUndoCommand.h"

#include <algorithm>

namespace {

// Sets up the shared line editor for guide lines and passes settings, buttons and mouse input on
// to it. Presses, moves and buttons first bind the editor to the scene's current sketch, so the
// editor works on the sketch that the overlay draws. Preferences fill the tool's colours and sizes
// through init, which reset runs again on activation and after an undo or redo step. Rendering
// then reads the editor's mode, edited lines and highlights: pass 5 draws the lines, in full while
// the tool is active and plainly otherwise, and pass 6 draws the active editor's window part.
ZpGuideLineProfile guideProfile()
{
    ZpGuideLineProfile profile;
    profile.prefix = QStringLiteral("referenceGuides_");
    profile.word = QStringLiteral("Guide");
    profile.densityScale = 0.6;
    profile.spacingFactor = 0.2;
    profile.hoverFactor = 1.f;
    profile.hoverEndsOnly = false;
    profile.deleteFactor = 1.f;
    profile.junctions = true;
    profile.projectMovesPoints = true;
    profile.pickByHover = false;
    profile.selectLog = QStringLiteral("Select sketch line");
    return profile;
}

} // namespace

ZpReferenceGuides::ZpReferenceGuides(const QString& name, const QString& friendly, ZpConnection* connection,
                                     QObject* parent)
    : ZpTool(name, friendly, connection, parent)
{
    compatibleClassName = QStringLiteral("ZpReferenceMesh");
    friendlyName = friendly;
    ZpGuideLineProfile profile = guideProfile();
    // The lambda reads editor when an undo step is made, not here, so it can be set before the
    // editor exists. By then it yields the sketch bound at that moment.
    profile.makeUndo = [this](const QString& text) -> ZpUndoCommand* {
        return new ZpReferenceGuidesToolUndoCommand(text, this, editor->sketch);
    };
    // The profile is moved into the editor, so everything in it, makeUndo included, has to be set
    // before this line.
    editor = new ZpGuideLineEditor(this, std::move(profile));
    bindSketch();
    // The data file's values are the settings' start values.
    if (toolData) {
        // A key missing from the data file leaves its control as it is. The integer and float keys
        // are split because they are read and set through different calls.
        for (const char* key : {"referenceGuides_density", "referenceGuides_brushRadius",
                                "referenceGuides_brushRadius_spin"})
            if (toolData->hasProperty(QString::fromLatin1(key)))
                setIntSilent(QString::fromLatin1(key), toolData->getInt(key));
        for (const char* key : {"referenceGuides_smoothing", "referenceGuides_brushSmoothing"})
            if (toolData->hasProperty(QString::fromLatin1(key)))
                setFloatSilent(QString::fromLatin1(key), toolData->getFloat(key));
    }
    propertiesFromControls();
    // Start spacing until the density property changes; onProperty then replaces it with the
    // editor's computed value.
    editor->pointSpacing = 0.1f;
    editor->defaultCursor = loadCursor(folder() + QStringLiteral("cursor.png"), 1, 1);
    editor->weldCursor = loadCursor(folder() + QStringLiteral("cursor_weld.png"), 1, 1);
    editor->intersectCursor = loadCursor(folder() + QStringLiteral("cursor_intersect.png"), 1, 1);
    init();
    reset();
}

// The tool owns the editor, which the constructor created, and lives as long as it.
ZpReferenceGuides::~ZpReferenceGuides() { delete editor; }

// Gives a null sketch when there is no scene. Callers that use the sketch themselves, such as
// onRender, must test it after binding.
void ZpReferenceGuides::bindSketch() { editor->sketch = scene ? scene->sketch : nullptr; }

void ZpReferenceGuides::init()
{
    // Without preferences the sizes keep their defaults from the header and the colours stay
    // default-constructed, but the editor's settings are still read below.
    if (preferences) {
        guideLinesColor = preferences->getColor("guideLinesColor");
        selectedGuideLinesColor = preferences->getColor("selectedGuideLinesColor");
        guideLinesColorNotActive = preferences->getColor("guideLinesColorNotActive");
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
        alwaysShow = preferences->getBool("alwaysShowGuides");
        setBoolSilent(QStringLiteral("referenceGuides_alwaysShow"), alwaysShow);
    }
    editor->readSettings();
}

// Also called by the sketch undo step after it has replaced the live sketch's content. Binding
// comes first so that the editor resets against the current sketch.
void ZpReferenceGuides::reset()
{
    bindSketch();
    editor->reset();
    init();
}

void ZpReferenceGuides::onActivate()
{
    // Set before reset, so the editor already has its target object when its state is rebuilt.
    editor->targetObject = target;
    reset();
    zpLog(interface) << "Tool" << friendlyName << "activated";
}

void ZpReferenceGuides::onDeactivate()
{
    // Only the target object is dropped. The sketch stays bound, and with always show on the lines
    // are still drawn by renderInactive.
    editor->targetObject = nullptr;
    zpLog(interface) << "Tool" << friendlyName << "deactivated";
}

void ZpReferenceGuides::onLeftMouseDown(int x, int y)
{
    bindSketch();
    editor->onLeftMouseDown(x, y);
}

void ZpReferenceGuides::onRightMouseDown(int x, int y)
{
    bindSketch();
    editor->onRightMouseDown(x, y);
}

void ZpReferenceGuides::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    bindSketch();
    editor->onMouseMove(x, y, left, right, middle);
}

void ZpReferenceGuides::onButton(const QString& name)
{
    bindSketch();
    // Control names are matched exactly and at most one branch runs. An unknown name changes
    // nothing but still refreshes the interface.
    if (name == QLatin1String("referenceGuides_projectOnSymmetryPlane"))
        editor->buttonProjectOnSymmetryPlane();
    else if (name == QLatin1String("referenceGuides_clearAll"))
        editor->buttonClearAll();
    else if (name == QLatin1String("referenceGuides_clearSelected"))
        editor->buttonClearSelected();
    else if (name == QLatin1String("referenceGuides_mirror"))
        editor->buttonMirror();
    else if (name == QLatin1String("referenceGuides_close"))
        editor->buttonClose();
    else if (name == QLatin1String("referenceGuides_smooth"))
        editor->buttonSmooth();
    else if (name == QLatin1String("referenceGuides_cut"))
        editor->buttonCut();
    if (interface)
        interface->refresh();
}

void ZpReferenceGuides::onBool(const QString& name, bool value)
{
    if (name == QLatin1String("referenceGuides_alwaysShow")) {
        // The flag is stored here, so the overlay follows at once, and then sent out under the
        // same name as the preference that init and onPreference read.
        alwaysShow = value;
        if (interface)
            interface->execCommand(QStringLiteral("alwaysShowGuides"), value);
    } else if (name == QLatin1String("referenceGuides_weld")) {
        editor->setWeld(value);
    } else if (name == QLatin1String("referenceGuides_intersect")) {
        editor->setIntersect(value);
    }
    if (interface)
        interface->refresh();
}

void ZpReferenceGuides::onInt(const QString& name, int value)
{
    // The slider and its spin box are two controls for one value, so both names write the same
    // brush radius.
    if (name == QLatin1String("referenceGuides_brushRadius") || name == QLatin1String("referenceGuides_brushRadius_spin"))
        editor->brushRadius = value;
}

void ZpReferenceGuides::onProperty(const QString& name)
{
    if (name == QLatin1String("referenceGuides_density")) {
        // Only a density change recomputes the spacing, while init below runs for whichever
        // property changed and rereads the editor's settings.
        editor->pointSpacing = editor->computeSpacing();
        zpLog(interface) << "Point spacing:" << editor->pointSpacing;
    }
    init();
}

void ZpReferenceGuides::onPreference(const QString& name)
{
    // Of the preferences, only this one is taken over immediately; changed colours and sizes are
    // picked up the next time init runs.
    if (name != QLatin1String("alwaysShowGuides") || !preferences)
        return;
    alwaysShow = preferences->getBool("alwaysShowGuides");
    setBoolSilent(QStringLiteral("referenceGuides_alwaysShow"), alwaysShow);
    if (interface)
        interface->refresh();
}

// --- overlay ----------------------------------------------------------------------------------------------------

namespace {

// Draws one point with the current colour and size. Both must be set before the call, since OpenGL
// does not accept a point size change between glBegin and glEnd.
void renderPoint(ZpGlFunctions* gl, const Vec3& p)
{
    gl->glBegin(GL_POINTS);
    zpVertex3f(p);
    gl->glEnd();
}

} // namespace

void ZpReferenceGuides::onRender(ZpRenderPass pass)
{
    // An inactive tool draws only with always show on. ensureGl comes last, so it is not reached
    // for passes this tool ignores or without a scene.
    if ((!active && !alwaysShow) || (pass != 5 && pass != 6) || !scene || !ensureGl(interface))
        return;
    bindSketch();
    if (!editor->sketch)
        return;
    // Pass 6 never draws the lines themselves: it ends here whether or not the tool is active,
    // which leaves pass 5 for the sketch.
    if (pass == 6) {
        if (active)
            editor->renderWindow(scene);
        return;
    }
    if (active)
        renderActive();
    else
        renderInactive();
}

// Draws in layers from least to most important. The depth test always passes, so a later layer
// covers an earlier one and the order of the blocks decides what stays visible.
void ZpReferenceGuides::renderActive()
{
    ZpSketch* sketch = editor->sketch;
    const QList<ZpSketchLine*>& edited = editor->editedLines;
    // Saves the OpenGL state, so the sizes, colours, blending and depth function set below end at
    // glPopAttrib. An early return in between would leave the attribute stack unbalanced.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    scene->alphaShader.bind();
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    // Lets the guides show even where the surface lies in front of them.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);
    // Smoothed points and lines get their soft edges through alpha, which needs blending; the
    // fading line to the cursor further down needs it too.
    glEnable(GL_BLEND);
    glPointSize(pointSize);
    glLineWidth(lineWidth);
    zpColor4(guideLinesColor, 1.f);
    // Edited lines are left out here and drawn later in the selected colours, over these.
    for (const ZpSketchLine* line : sketch->lines)
        if (!edited.contains(const_cast<ZpSketchLine*>(line))) {
            // A crease line is twice as wide: with the default width of 1 it is drawn at 2, and a
            // selected one at 4 instead of 2.
            glLineWidth(line->crease ? 2.f * lineWidth : lineWidth);
            line->render(1);
        }
    zpColor4(guidePointsColor, 1.f);
    for (const ZpSketchLine* line : sketch->lines)
        if (!edited.contains(const_cast<ZpSketchLine*>(line)))
            line->render(0);
    // The selected point of lines other than the sketch's selected line is drawn at double size, 8
    // for the default 4. The index test skips lines with no selected point or with an index past
    // their end.
    glPointSize(2.f * pointSize);
    for (const ZpSketchLine* line : sketch->lines) {
        const int p = line->selectedPoint;
        if (line != sketch->selectedLine && p >= 0 && p < line->points.size())
            renderPoint(this, line->points[p].position);
    }
    glPointSize(selectedPointSize);
    zpColor4(selectedGuideLinesColor, 1.f);
    // A line in the edited list is drawn only while the sketch still holds it. The test compares
    // pointers, so it comes before the line is read.
    for (const ZpSketchLine* line : edited)
        if (sketch->lines.contains(const_cast<ZpSketchLine*>(line))) {
            glLineWidth(line->crease ? 2.f * selectedLineWidth : selectedLineWidth);
            line->render(1);
        }
    zpColor4(selectedGuidePointsColor, 1.f);
    for (const ZpSketchLine* line : edited)
        if (sketch->lines.contains(const_cast<ZpSketchLine*>(line)))
            line->render(0);
    // Outside draw mode the target line is redrawn over the others in the selected-point colour.
    // The local name hides the tool's own target inside this block.
    if (editor->mode != ZpGuideLineEditor::ModeDraw) {
        if (const ZpSketchLine* target = editor->lineAt(editor->targetLine)) {
            zpColor4(guideSelectedPointsColor, 1.f);
            glLineWidth(2.f * selectedLineWidth);
            target->render(1);
        }
    }
    glPointSize(selectedEndsPointSize);
    zpColor4(selectedGuidePointsColor, 1.f);
    // Only open lines have ends to mark. The empty test must come before first and last, which
    // need at least one point.
    for (const ZpSketchLine* line : edited)
        if (sketch->lines.contains(const_cast<ZpSketchLine*>(line)) && !line->closed && !line->points.isEmpty()) {
            renderPoint(this, line->points.first().position);
            renderPoint(this, line->points.last().position);
        }
    zpColor4(guideSelectedPointsColor, 1.f);
    for (const ZpSketchLine* line : edited)
        if (sketch->lines.contains(const_cast<ZpSketchLine*>(line)) && line->selectedPoint >= 0
            && line->selectedPoint < line->points.size())
            renderPoint(this, line->points[line->selectedPoint].position);
    scene->unBind();

    if (editor->drawing) {
        if (!editor->brushStroke) {
            // The line from the last point to the cursor fades in as the next point comes near:
            // with spacing 0.1 and distance 0.05 its alpha is 0.5, and from 0.1 on it is 1. A
            // spacing of zero or less is replaced by 1 to avoid the division by zero.
            const float spacing = editor->pointSpacing > 0.f ? editor->pointSpacing : 1.f;
            zpColor4(selectedGuideLinesColor, std::min(1.f, editor->lastDistance / spacing));
            glLineWidth(selectedLineWidth);
            glBegin(GL_LINES);
            zpVertex3f(editor->lastPoint);
            zpVertex3f(editor->hitPosition);
            glEnd();
        } else if (editor->brushHighlight) {
            const ZpSketchLine* line = editor->lineAt(editor->brushHighlightLine);
            // The stored line and point are indices that may no longer fit the sketch, so both are
            // checked before the point is read.
            if (line && editor->brushHighlightPoint >= 0 && editor->brushHighlightPoint < line->points.size()) {
                glColor4f(0.f, 1.f, 0.f, 1.f);
                glPointSize(highlightPointSize);
                renderPoint(this, line->points[editor->brushHighlightPoint].position);
            }
        }
    }
    // Set again because the blocks above changed both values, and the markers below share them.
    glPointSize(highlightPointSize);
    glLineWidth(highlightLineWidth);
    if (editor->vertexSnap) {
        glColor4f(1.f, 0.f, 0.f, 1.f);
        renderPoint(this, editor->snapPosition);
    }
    if (editor->pointHighlight) {
        const ZpSketchLine* line = editor->lineAt(editor->highlightedLine);
        const bool pointOk = line && editor->highlightedPoint >= 0 && editor->highlightedPoint < line->points.size();
        // The mode decides the marker: draw mode needs just a valid point, weld mode also a chosen
        // target line, and intersect mode shows its preview only once an intersection is found.
        if (editor->mode == ZpGuideLineEditor::ModeDraw && pointOk) {
            glColor4f(1.f, 0.f, 0.f, 1.f);
            renderPoint(this, line->points[editor->highlightedPoint].position);
        } else if (editor->mode == ZpGuideLineEditor::ModeWeld && pointOk && editor->targetLine != -1) {
            glColor4f(1.f, 0.f, 0.f, 1.f);
            renderPoint(this, line->points[editor->highlightedPoint].position);
        } else if (editor->mode == ZpGuideLineEditor::ModeIntersect && editor->intersectionFound) {
            editor->renderIntersectPreview();
        }
    }
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glPopAttrib();
}

// Draws lines but no points, in one colour for all; edited lines differ only by their width.
void ZpReferenceGuides::renderInactive()
{
    ZpSketch* sketch = editor->sketch;
    const QList<ZpSketchLine*>& edited = editor->editedLines;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    scene->alphaShader.bind();
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glPointSize(pointSize);
    glLineWidth(lineWidth);
    zpColor4(guideLinesColorNotActive, 1.f);
    for (const ZpSketchLine* line : sketch->lines)
        if (!edited.contains(const_cast<ZpSketchLine*>(line))) {
            glLineWidth(line->crease ? 2.f * lineWidth : lineWidth);
            line->render(1);
        }
    for (const ZpSketchLine* line : edited)
        if (sketch->lines.contains(const_cast<ZpSketchLine*>(line))) {
            glLineWidth(line->crease ? 2.f * selectedLineWidth : selectedLineWidth);
            line->render(1);
        }
    scene->unBind();
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glPopAttrib();
}
