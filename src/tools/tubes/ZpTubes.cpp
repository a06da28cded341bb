// The tubes tool: settings, buttons and keys, the stroke and the border-loop picking, and the overlay.
#include "tools/tubes/ZpTubes.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"
#include "sketch/ZpLaser.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <algorithm>

namespace {

// Turns mouse, key and button events into border-loop picks, section loops and finally tube
// geometry, and draws the overlay for them. A left drag records a stroke, and its release has the
// laser scan the scene before processLaser uses the section; a press over a hovered border loop
// picks it as start or end. Create, Enter and a right click all go through onButton, which wraps
// createGeometry in an undo step. Hovered and picked loops are indices into borderLoops, so reset
// drops them before readBorderLoops fills that list again.
constexpr int kMinDivisions = 3;
constexpr int kMaxDivisions = 64;

} // namespace

// Values from the data file are stored first, and init comes last because it copies the stored
// values into divisions, xRay and precise. Without preferences the guide widths and sizes keep
// their defaults of 1.
ZpTubes::ZpTubes(const QString& name, const QString& friendly, ZpConnection* connection, QObject* parent)
    : ZpTool(name, friendly, connection, parent)
{
    compatibleClassName = QStringLiteral("ZpMesh");
    laser = new ZpLaser(connection);
    loopSketch = new ZpSketch(interface, nullptr);
    // The loop start placement casts rays through the loop sketch.
    loopSketch->scene = scene;
    mirrorSketch = new ZpSketch(interface, nullptr);
    mirrorSketch->scene = scene;
    if (preferences) {
        guideLinesColor = preferences->getColor("guideLinesColor");
        guidePointsColor = preferences->getColor("guidePointsColor");
        guidesLineWidth = preferences->getFloat("guidesLineWidth");
        guidesPointSize = preferences->getFloat("guidesPointSize");
    }
    // The data file's values are the settings' start values; the form only shows them.
    if (toolData) {
        for (const char* key : {"tubes_xRay", "tubes_precise"})
            if (toolData->hasProperty(QString::fromLatin1(key)))
                setBoolSilent(QString::fromLatin1(key), toolData->getBool(key));
        if (toolData->hasProperty(QStringLiteral("tubes_numDivisions")))
            setIntSilent(QStringLiteral("tubes_numDivisions"),
                         std::clamp(toolData->getInt("tubes_numDivisions"), kMinDivisions, kMaxDivisions));
    }
    propertiesFromControls();
    init();
}

ZpTubes::~ZpTubes()
{
    // The sketches are created without a parent and the laser is a plain pointer, so the tool
    // releases all three itself.
    delete loopSketch;
    delete mirrorSketch;
    delete laser;
}

// --- state -------------------------------------------------------------------------------------------------------

ZpMesh* ZpTubes::liveMesh() const
{
    // The tool's target is cleared when the mesh leaves the scene; the stored pointer must not outlive it.
    if (!mesh || !active || target != static_cast<ZpObject*>(mesh))
        return nullptr;
    return mesh;
}

bool ZpTubes::navigating() const { return interface && interface->navigating; }

bool ZpTubes::symmetryOn() const { return scene && scene->symmetry; }

void ZpTubes::refresh()
{
    if (interface)
        interface->refresh();
}

// Runs again at each left press that starts a stroke and at each left release, so the members
// match the stored values before a section is taken. A stored 2 gives 3 divisions, a stored 100
// gives 64.
void ZpTubes::init()
{
    // A damaged value file must not reach the ring builder with fewer than three vertices per ring.
    divisions = std::clamp(getInt(QStringLiteral("tubes_numDivisions")), kMinDivisions, kMaxDivisions);
    xRay = getBool(QStringLiteral("tubes_xRay"));
    precise = getBool(QStringLiteral("tubes_precise"));
}

// The loops hold edge indices of the mesh, so they have to be read again after its edges change.
// Without a live mesh the list stays empty and nothing can be picked.
void ZpTubes::readBorderLoops()
{
    borderLoops.clear();
    if (ZpMesh* m = liveMesh())
        m->getBorderEdgeLoops(borderLoops);
}

// buildRings makes a vertex of every parameter point but the last, so 8 divisions need 9 points
// for a ring of 8 vertices.
void ZpTubes::regenerateParamPoints(ZpSketch* sketch)
{
    for (ZpSketchLine* line : sketch->lines)
        line->generateParamPoints(divisions + 1);
}

// Discards the picks, the stroke state and the drawn loops, but leaves the mesh and the settings
// alone. borderLoops is emptied too, so a caller that goes on working must call readBorderLoops
// afterwards, not before.
void ZpTubes::reset()
{
    borderLoops.clear();
    hoveredLoop = startLoop = endLoop = symStartLoop = symEndLoop = -1;
    dragged = 0;
    buttonState = 0;
    laser->clear();
    loopSketch->clear();
    mirrorSketch->clear();
}

void ZpTubes::onActivate()
{
    // The class name is checked before the cast; for a target of another class mesh is null and
    // liveMesh then refuses all work.
    mesh = target && target->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(target) : nullptr;
    reset();
    readBorderLoops();
    init();
    refresh();
}

void ZpTubes::onDeactivate()
{
    laser->clear();
    loopSketch->clear();
    mirrorSketch->clear();
    reset();
}

// Undo and redo can renumber edges, so picks and drawn loops are dropped before the border loops
// are read from the restored mesh.
void ZpTubes::onUndoRedo(bool)
{
    reset();
    init();
    readBorderLoops();
}

void ZpTubes::onPreference(const QString& name)
{
    // The mirror partners are computed only when a loop is picked, so those found under the old
    // symmetry setting must not survive the change.
    if (name == QLatin1String("symmetry")) {
        reset();
        readBorderLoops();
    }
    refresh();
}

// --- settings and buttons ----------------------------------------------------------------------------------------

void ZpTubes::onButton(const QString& name)
{
    if (name == QLatin1String("tubes_create")) {
        if (ZpMesh* m = liveMesh()) {
            // The snapshot has to precede createGeometry, which edits the mesh in place. The step
            // is stored only when that call reports a change, so a Create with nothing to build
            // adds no undo step.
            m->createUndoSnapshot();
            if (createGeometry())
                m->storeUndo(QStringLiteral("Tubes Create Geometry"));
        }
        // Runs whether or not anything was built: the drawn loops and picks are used up, and the
        // new edges call for fresh border loops.
        reset();
        readBorderLoops();
    } else if (name == QLatin1String("tubes_reset")) {
        reset();
        readBorderLoops();
    } else if (name == QLatin1String("tubes_undo")) {
        if (!loopSketch->lines.isEmpty())
            loopSketch->deleteLine(loopSketch->lines.last());
    } else if (name == QLatin1String("tubes_invert")) {
        // Only the newest loop is turned. buildRings joins point k of a ring to point k of the one
        // before, so a loop's direction decides how its band runs.
        if (!loopSketch->lines.isEmpty())
            loopSketch->lines.last()->invert();
    }
    refresh();
}

void ZpTubes::onBool(const QString& name, bool value)
{
    if (name == QLatin1String("tubes_xRay"))
        xRay = value;
    else if (name == QLatin1String("tubes_precise"))
        precise = value;
    refresh();
}

void ZpTubes::onInt(const QString& name, int value)
{
    if (name == QLatin1String("tubes_numDivisions")) {
        divisions = std::clamp(value, kMinDivisions, kMaxDivisions);
        // Loops already drawn are sampled again, so the overlay shows the new count. The mirror
        // sketch needs no such step because updateSymSketch rebuilds it at Create.
        regenerateParamPoints(loopSketch);
    }
    refresh();
}

// --- keys and mouse ----------------------------------------------------------------------------------------------

void ZpTubes::onDeletePressed() { onButton(QStringLiteral("tubes_undo")); }

void ZpTubes::onEscapePressed() { onButton(QStringLiteral("tubes_reset")); }

void ZpTubes::onEnterPressed() { onButton(QStringLiteral("tubes_create")); }

void ZpTubes::calcClosestLoop(const Vec3& p)
{
    hoveredLoop = -1;
    const ZpMesh* m = liveMesh();
    if (!m || !ZpInterface::isCtrlPressed())
        return;
    float best = 0.f;
    // Distance is measured to vertices, not along edges. For an edge from (0,0,0) to (10,0,0) and
    // p at (5,1,0) the squared distance is 26, so another loop with a vertex 3 units away, squared
    // 9, wins. On a tie the first loop stays.
    for (size_t l = 0; l < borderLoops.size(); ++l)
        for (int e : borderLoops[l]) {
            if (e < 0 || size_t(e) >= m->edges.size())
                continue;
            for (int v : {m->edges[size_t(e)].v1, m->edges[size_t(e)].v2}) {
                if (v < 0 || size_t(v) >= m->vertices.size())
                    continue;
                const Vec3 d = m->vertices[size_t(v)].position - p;
                const float d2 = dot(d, d);
                if (hoveredLoop < 0 || d2 < best) {
                    best = d2;
                    hoveredLoop = int(l);
                }
            }
        }
}

void ZpTubes::onMouseMove(int x, int y, bool, bool, bool)
{
    // Remembered because the hover is cleared on every move; leaving a loop then also counts as a
    // change and repaints.
    const int hoveredBefore = hoveredLoop;
    hoveredLoop = -1;
    if (navigating() || !scene)
        return;
    // Returning here keeps the hover at -1 for the whole drag. dragged is set by the first move,
    // which is what separates a stroke from a click.
    if (buttonState == 1) {
        dragged = 1;
        strokeEnd[0] = x;
        // Mouse y counts from the top and the stroke from the bottom: with a viewport 800 high, y
        // = 100 is stored as 700.
        strokeEnd[1] = scene->viewportHeight - y;
        refresh();
        return;
    }
    if (buttonState != 0)
        return;
    if (scene->cursorHitValid)
        calcClosestLoop(scene->cursorHitPosition);
    // A repaint of a dense reference per mouse move only when the highlight changed.
    if (hoveredLoop != hoveredBefore)
        refresh();
}

void ZpTubes::onLeftMouseDown(int x, int y)
{
    dragged = 0;
    // While navigating, the press is noted but no stroke start or pick is recorded.
    if (navigating() || !scene) {
        buttonState = 1;
        return;
    }
    init();
    strokeStart[0] = strokeEnd[0] = x;
    strokeStart[1] = strokeEnd[1] = scene->viewportHeight - y;
    // The first pick becomes the start only while no section is drawn; any other pick sets the
    // end. Picking loops 2, 5 and 1 in turn gives start 2 and end 5, then end 1. If a section was
    // drawn first, even the first pick is the end.
    if (scene->cursorHitValid && hoveredLoop >= 0 && size_t(hoveredLoop) < borderLoops.size()) {
        if (loopSketch->lines.isEmpty() && startLoop < 0)
            startLoop = hoveredLoop;
        else
            endLoop = hoveredLoop;
        // Partners are found at the pick, since createGeometry only reads symStartLoop and
        // symEndLoop.
        calcSymLoops();
    }
    buttonState = 1;
    refresh();
}

void ZpTubes::onLeftMouseUp(int x, int y)
{
    buttonState = 0;
    init();
    // A press without a move leaves dragged at 0, so a plain click on a border loop never cuts a
    // section.
    if (!navigating() && dragged == 1 && scene) {
        dragged = 0;
        strokeEnd[0] = x;
        strokeEnd[1] = scene->viewportHeight - y;
        // A drag that ends on its starting pixel has no direction from which to lay a cutting
        // plane.
        if (strokeEnd[0] == strokeStart[0] && strokeEnd[1] == strokeStart[1]) {
            zpLog(interface) << "Overlapping points!";
        } else if (liveMesh()) {
            // The old section is cleared and the options are set before scanScene, and
            // processLaser comes after it because it works on the laser's latest section.
            laser->clear();
            laser->quiet = true;
            laser->timing = false;
            laser->fuse = true;
            laser->fuseThresh = toWorld(1000.f, true);
            laser->cleanup = false;
            laser->resample = false;
            laser->scanScene(Vec2(float(strokeStart[0]), float(strokeStart[1])),
                             Vec2(float(strokeEnd[0]), float(strokeEnd[1])), false);
            processLaser();
        }
        refresh();
    }
    dragged = 0;
}

// buttonState is 1 for left, 2 for right, 3 for middle and 0 for none. Any value but 0 keeps
// onMouseMove from looking for a hovered loop.
void ZpTubes::onMiddleMouseDown(int, int) { buttonState = 3; }

void ZpTubes::onMiddleMouseUp(int, int) { buttonState = 0; }

void ZpTubes::onRightMouseDown(int, int) { buttonState = 2; }

void ZpTubes::onRightMouseUp(int, int)
{
    buttonState = 0;
    // Skipped while navigating, so ending a camera move with the right button does not build
    // geometry.
    if (!navigating())
        onButton(QStringLiteral("tubes_create"));
}

void ZpTubes::onMouseWheel(int delta, bool, bool, bool)
{
    if (navigating() || !ZpInterface::isCtrlPressed())
        return;
    const int n = getInt(QStringLiteral("tubes_numDivisions")) + delta;
    // A step past the range is ignored, not clamped: from 63 a delta of 2 gives 65 and the setting
    // stays at 63.
    if (n >= kMinDivisions && n <= kMaxDivisions)
        setInt(QStringLiteral("tubes_numDivisions"), n);
}

// --- drawing -----------------------------------------------------------------------------------------------------

void ZpTubes::renderLoops()
{
    // Used without a check because onRender, the caller, has already had liveMesh confirm the
    // pointer.
    const ZpMesh* m = mesh;
    for (size_t l = 0; l < borderLoops.size(); ++l) {
        // Hover colour comes before pick colour, so a picked loop turns red under the cursor.
        // Mirror partners get no colour of their own.
        if (int(l) == hoveredLoop)
            glColor3f(1.f, 0.2f, 0.2f);
        else if (int(l) == startLoop || int(l) == endLoop)
            glColor3f(1.f, 0.6f, 0.35f);
        else
            glColor3f(0.2f, 1.f, 1.f);
        glBegin(GL_LINES);
        for (int e : borderLoops[l]) {
            if (e < 0 || size_t(e) >= m->edges.size())
                continue;
            const int a = m->edges[size_t(e)].v1, b = m->edges[size_t(e)].v2;
            if (a < 0 || b < 0 || size_t(a) >= m->vertices.size() || size_t(b) >= m->vertices.size())
                continue;
            zpNormal3f(m->vertices[size_t(a)].normal);
            zpVertex3f(m->vertices[size_t(a)].position);
            zpNormal3f(m->vertices[size_t(b)].normal);
            zpVertex3f(m->vertices[size_t(b)].position);
        }
        glEnd();
    }
}

void ZpTubes::onRender(ZpRenderPass pass)
{
    ZpMesh* m = liveMesh();
    // Pass 5 draws the guides on the model, pass 6 the stroke in window pixels; other passes draw
    // nothing.
    if (!m || !scene || (pass != 5 && pass != 6) || m->isBlockObjectRender() || !ensureGl(interface))
        return;
    if (pass == 5) {
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        scene->unBind();
        if (!xRay)
            scene->alphaShader.bind();
        glDisable(GL_LIGHTING);
        // A width of 0 is an error to GL; an unset preference draws one pixel wide.
        glLineWidth(std::max(1.f, guidesLineWidth));
        glPointSize(std::max(1.f, 2.f * guidesPointSize));
        glDepthFunc(GL_ALWAYS);
        if (!loopSketch->lines.isEmpty()) {
            ZpSketchLine* last = loopSketch->lines.last();
            loopSketch->renderGradientExcept(1, QColor(255, 150, 90), guideLinesColor, last, false);
            loopSketch->renderGradientExcept(1, QColor(255, 50, 50), guideLinesColor, last, true);
        }
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        zpColor4(guidePointsColor, 1.f);
        for (const ZpSketchLine* line : loopSketch->lines)
            line->renderParamPoints();
        glPointSize(std::max(1.f, 3.f * guidesPointSize));
        glColor3f(1.f, 0.2f, 0.2f);
        // The larger dot marks each loop's first point, where its ring starts. With a guide point
        // size of 2 it is 6 pixels wide against 4 for the other points.
        glBegin(GL_POINTS);
        for (const ZpSketchLine* line : loopSketch->lines)
            if (!line->points.isEmpty()) {
                zpNormal3f(line->points.first().normal);
                zpVertex3f(line->points.first().position);
            }
        glEnd();
        // One pixel wider than the mesh's own border edge width, so the loop colours show around
        // those lines.
        glLineWidth(std::max(1.f, m->borderEdgeWidth + 1.f));
        renderLoops();
        // Whatever draws next expects no program bound.
        scene->unBind();
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_LINE_SMOOTH);
        return;
    }
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(std::max(1.f, scene->highlightLineWidth));
    glDepthFunc(GL_ALWAYS);
    glColor3f(1.f, 0.2f, 0.2f);
    glDisable(GL_LIGHTING);
    scene->unBind();
    // The line appears only once the mouse has moved with the left button down, so a click does
    // not flash one.
    if (buttonState == 1 && dragged == 1) {
        glBegin(GL_LINES);
        glVertex2f(float(strokeStart[0]), float(strokeStart[1]));
        glVertex2f(float(strokeEnd[0]), float(strokeEnd[1]));
        glEnd();
    }
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
}
