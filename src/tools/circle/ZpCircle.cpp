// The circle tool: the screen circle's input, its division points cast onto the reference, the geometry it
// creates and its window-space overlay.
#include "tools/circle/ZpCircle.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpRayTraceIntersectInfo.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a circle dragged on the screen into rings of mesh vertices and edges on the reference.
// Mouse input changes the press and drag points and the radius; updateDivisions then casts the
// ring points and the centre through the current view into rings, which both the overlay and
// createGometry read. The flag placed gates all of this: while it is false nothing is cast, drawn
// or created. Points are kept in window coordinates with y upwards and turned into surface
// positions only by the cast. With symmetry on, each hit also carries a mirrored point, and the
// mesh gets both.
constexpr double kTwoPi = 6.283185307179586;

// Each key names the data file's property, the stored setting and the name that onBool or onInt
// receives, so the three must stay the same.
const QString kInvert = QStringLiteral("circle_invert");
const QString kEnableGeo = QStringLiteral("circle_enableGeo");
const QString kNumDivisions = QStringLiteral("circle_numDivisions");
const QString kGeoSteps = QStringLiteral("circle_geoSteps");

float length2D(const Vec2& v) { return std::hypot(v.x, v.y); }

} // namespace

// The stored values must be in place before init, which reads them back through getBool and
// getInt. Keys missing from the data file are left as they are.
ZpCircle::ZpCircle(const QString& name, const QString& friendly, ZpConnection* connection, QObject* parent)
    : ZpTool(name, friendly, connection, parent)
{
    compatibleClassName = QStringLiteral("ZpMesh");
    friendlyName = friendly;
    // The data file's values are the settings' start values; the form only shows them.
    if (toolData) {
        for (const QString& key : {kInvert, kEnableGeo})
            if (toolData->hasProperty(key))
                setBoolSilent(key, toolData->getBool(key.toLatin1().constData()));
        for (const QString& key : {kNumDivisions, kGeoSteps})
            if (toolData->hasProperty(key))
                setIntSilent(key, toolData->getInt(key.toLatin1().constData()));
    }
    propertiesFromControls();
    init();
}

// --- state -----------------------------------------------------------------------------------------------------

ZpMesh* ZpCircle::liveMesh() const
{
    // The tool's target is cleared when the mesh leaves the scene; the stored pointer must not outlive it.
    if (!mesh || !active || target != static_cast<ZpObject*>(mesh))
        return nullptr;
    return mesh;
}

// Mirroring needs a plane: without one every mirror image would be the point itself.
bool ZpCircle::symmetryOn() const { return scene && scene->symmetry && scene->activeSymmetryPlane; }

bool ZpCircle::navigating() const { return interface && interface->navigating; }

void ZpCircle::refresh()
{
    if (interface)
        interface->refresh();
}

// Flips y so that it grows upwards, as the angles in generateDivisionPoints expect;
// castWindowPoint turns it back for the view ray.
Vec2 ZpCircle::windowPoint(int x, int y) const
{
    return Vec2(float(x), float(scene ? scene->invertY(y) : -y));
}

// Run at construction and at each activation: takes the settings over afresh, within their limits,
// and drops any circle on the screen.
void ZpCircle::init()
{
    invert = getBool(kInvert);
    enableGeo = getBool(kEnableGeo);
    enableRingCount();
    // A hand-edited data file must not ask for millions of rays per mouse move.
    numDivisions = std::clamp(getInt(kNumDivisions), kMinDivisions, kMaxDivisions);
    geoSteps = std::clamp(getInt(kGeoSteps), kMinGeoSteps, kMaxGeoSteps);
    leftDragPhase = 0;
    placed = false;
    centerHit = false;
    radius = 0.f;
    centerVertex = symCenterVertex = -1;
    refresh();
}

void ZpCircle::enableRingCount()
{
    // Without the fill there is one ring: the ring count has nothing to say.
    enableControl(kGeoSteps, enableGeo);
    enableControl(QStringLiteral("circle_geoStepsLabel"), enableGeo);
}

// The settings stay; only the circle goes. Clearing both drag fields also ends a drag in progress:
// later moves no longer change the circle and the release finds no phase to finish.
void ZpCircle::reset()
{
    dragState = 0;
    leftDragPhase = 0;
    placed = false;
    centerHit = false;
    clearDivisions();
}

void ZpCircle::clearDivisions() { rings.clear(); }

void ZpCircle::onActivate()
{
    // The class name is checked before the cast, so a target of another class leaves mesh null and
    // liveMesh then refuses to create.
    mesh = target && target->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(target) : nullptr;
    init();
}

// --- settings and buttons ----------------------------------------------------------------------------------------

void ZpCircle::onButton(const QString& name)
{
    if (name == QLatin1String("circle_createGeometry")) {
        if (ZpMesh* m = liveMesh()) {
            // The snapshot has to be taken before the mesh changes, but it is stored as an undo
            // step only if something was made.
            m->createUndoSnapshot();
            const bool made = createGometry();
            if (made)
                m->storeUndo(QStringLiteral("Circle Create Geometry"));
            // A refusal is reported first, and missed points only for a circle that was made. With
            // 12 divisions and 2 rings, three misses read as 3 of 24; the centre is not counted.
            if (interface && !made)
                interface->notice(notMadeReason);
            else if (interface && missedPoints > 0)
                interface->notice(QStringLiteral("Circle: %1 of %2 points missed the reference; the rings are open "
                                                 "there.")
                                      .arg(missedPoints)
                                      .arg(castPoints));
        }
        // The circle is used up whether or not geometry was made, so a second press does not
        // create the same vertices again.
        reset();
    } else if (name == QLatin1String("circle_reset")) {
        reset();
    }
    refresh();
}

// Changing the inversion drops the circle, while the fill only changes which points belong to it,
// so there the circle stays and is cast again.
void ZpCircle::onBool(const QString& name, bool value)
{
    if (name == kInvert) {
        invert = value;
        reset();
    } else if (name == kEnableGeo) {
        enableGeo = value;
        enableRingCount();
        updateDivisions();
    }
    refresh();
}

void ZpCircle::onInt(const QString& name, int value)
{
    if (name == kNumDivisions) {
        numDivisions = std::clamp(value, kMinDivisions, kMaxDivisions);
        updateDivisions();
    } else if (name == kGeoSteps) {
        geoSteps = std::clamp(value, kMinGeoSteps, kMaxGeoSteps);
        updateDivisions();
    }
    refresh();
}

void ZpCircle::onPreference(const QString& name)
{
    // The rings hold mirrored points made under the old symmetry state, so the circle is dropped
    // when that changes.
    if (name == QLatin1String("symmetry")) {
        reset();
        refresh();
    }
}

void ZpCircle::onDeletePressed() { onButton(QStringLiteral("circle_reset")); }

void ZpCircle::onEscapePressed() { onButton(QStringLiteral("circle_reset")); }

void ZpCircle::onEnterPressed() { onButton(QStringLiteral("circle_createGeometry")); }

// --- mouse -------------------------------------------------------------------------------------------------------

void ZpCircle::onLeftMouseDown(int x, int y)
{
    // dragState records the button even while navigating; leftDragPhase records that the press
    // really began a circle. A press made during navigation does not start one, and its moves and
    // release change no circle.
    dragState = 1;
    if (navigating() || !scene)
        return;
    pressPoint = dragPoint = windowPoint(x, y);
    leftDragPhase = 1;
    // The old circle goes at the press, and the new one is not shown until the pointer moves or
    // the button is released.
    placed = false;
    radius = 0.f;
    clearDivisions();
}

void ZpCircle::onLeftMouseUp(int x, int y)
{
    dragState = 0;
    // Also reached when a reset or navigation came between press and release: the phase is cleared
    // and the points stay as they are.
    if (leftDragPhase != 1 || navigating() || !scene) {
        leftDragPhase = 0;
        return;
    }
    dragPoint = windowPoint(x, y);
    calcRadius();
    // A click without a drag gives radius 0. The circle still counts as placed, so a right drag
    // can give it a size, but createGometry refuses it until then.
    if (radius > 0.f) {
        if (ZpMesh* m = liveMesh())
            m->createUndoSnapshot();
    } else {
        zpLog(interface) << "Overlapping points!";
    }
    placed = true;
    leftDragPhase = 0;
    updateDivisions();
    refresh();
}

void ZpCircle::onRightMouseDown(int x, int y)
{
    dragState = 2;
    if (navigating() || !scene || !placed)
        return;
    // The right button sets the radius to the pointer's distance from the centre and keeps the
    // direction of the rim point.
    recalcRadius(windowPoint(x, y));
    updateDivisions();
    refresh();
}

void ZpCircle::onRightMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 0;
    refresh();
}

void ZpCircle::onMiddleMouseDown(int x, int y)
{
    dragState = 3;
    // The middle button only turns the circle. At radius 0 the rim point would fall on the centre
    // and have no direction to turn.
    if (navigating() || !scene || !placed || radius <= 0.f)
        return;
    recalcMargin(windowPoint(x, y));
    updateDivisions();
    refresh();
}

void ZpCircle::onMiddleMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 0;
    refresh();
}

void ZpCircle::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    if (!scene)
        return;
    // While navigating the circle's screen points hold still, yet the code goes on to the cast
    // below, because a moved camera puts other surface under them.
    if (!navigating()) {
        const Vec2 p = windowPoint(x, y);
        if (dragState == 1 && leftDragPhase == 1) {
            // Set during the drag already, so the rings are cast and shown before the button is
            // released.
            placed = true;
            dragPoint = p;
            calcRadius();
        } else if (dragState == 2 && placed) {
            recalcRadius(p);
        } else if (dragState == 3 && placed && radius > 0.f) {
            recalcMargin(p);
        }
    }
    // The circle lives on the screen: whatever moved (the circle or the camera), its points are cast anew.
    updateDivisions();
}

void ZpCircle::onMouseWheel(int delta, bool left, bool right, bool middle)
{
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    // Only the sign of the wheel delta counts, so a fast turn reported as one large delta is still
    // one step.
    const int step = delta > 0 ? 1 : (delta < 0 ? -1 : 0);
    if (step == 0)
        return;
    // Through the form's control, so that it shows the value; onInt applies it (directly when there is no form).
    const auto stepSetting = [this](const QString& key, int value, int low, int high) {
        // A step past a limit is dropped, which leaves the setting at the limit.
        if (value < low || value > high)
            return;
        if (!setInt(key, value))
            onInt(key, value);
    };
    // The two tests are independent: with Ctrl and Shift both held, one notch changes the
    // divisions and the rings.
    if (ZpInterface::isCtrlPressed())
        stepSetting(kNumDivisions, numDivisions + step, kMinDivisions, kMaxDivisions);
    if (ZpInterface::isShiftPressed())
        stepSetting(kGeoSteps, geoSteps + step, kMinGeoSteps, kMaxGeoSteps);
    refresh();
}

// --- circle geometry on screen -------------------------------------------------------------------------------------

void ZpCircle::calcRadius()
{
    const Vec2 d = getMargin() - getCenter();
    radius = length2D(d);
}

// Moves the rim point along its present direction. With centre (100, 100), rim (150, 100) and
// pointer (100, 180) the distance is 80, so the rim goes to (180, 100). The radius is then
// measured from the rim as stored, so the two agree.
void ZpCircle::recalcRadius(const Vec2& point)
{
    const Vec2 center = getCenter();
    Vec2 direction = getMargin() - center;
    const float l = length2D(direction);
    // A circle of radius 0 has no direction yet: it grows to the right.
    direction = l > 0.f ? Vec2(direction.x / l, direction.y / l) : Vec2(1.f, 0.f);
    const float r = length2D(point - center);
    setMargin(Vec2(center.x + direction.x * r, center.y + direction.y * r));
    calcRadius();
}

// Puts the rim point on the line from the centre to the pointer, cut to whole pixels. The radius
// is deliberately not measured again, or the cutting would shrink it as the drag goes on: with
// centre (100, 100), radius 50.5 and the pointer at (200, 100), the rim lands at x = 150 while the
// radius stays 50.5. A pointer exactly on the centre gives no direction and changes nothing.
void ZpCircle::recalcMargin(const Vec2& point)
{
    const Vec2 center = getCenter();
    const Vec2 toPoint = point - center;
    const float l = length2D(toPoint);
    if (!(l > 0.f))
        return;
    setMargin(Vec2(std::trunc(center.x + toPoint.x / l * radius), std::trunc(center.y + toPoint.y / l * radius)));
}

// Position and normal are written only on a hit, so callers must test the result before using
// them.
bool ZpCircle::castWindowPoint(const Vec2& window, Vec3& position, Vec3& normal)
{
    if (!scene)
        return false;
    Vec3 origin;
    Vec3 direction;
    scene->calcSubPixelViewRay(double(window.x), double(scene->viewportHeight) - double(window.y), origin, direction);
    direction = normalize(direction);
    // A direction without length cannot be cast; written this way round, the test also turns away
    // a result that is not a number.
    if (!(dot(direction, direction) > 0.f))
        return false;
    ZpRayTraceIntersectInfo info;
    if (!scene->rayIntersect(ZpRay(origin, direction), info, false, scene->viewCullsBackFaces(), true))
        return false;
    position = info.position;
    normal = info.normal;
    return true;
}

// Point 0 lies in the direction of the rim point and the others follow at equal angles. With 4
// divisions, centre (100, 100), r = 50 and the rim to the right, they are (150, 100), (100, 50),
// (50, 100) and (100, 150). The angle depends on the index alone, so equal indices in different
// rings share a spoke, which createGometry relies on when it joins the rings. An r of 0 stands for
// the full radius.
void ZpCircle::generateDivisionPoints(std::vector<ZpCirclePoint>& points, float r)
{
    points.clear();
    if (r == 0.f)
        r = radius;
    const Vec2 center = getCenter();
    const Vec2 toMargin = getMargin() - center;
    const float l = length2D(toMargin);
    const Vec2 u = l > 0.f ? Vec2(toMargin.x / l, toMargin.y / l) : Vec2(1.f, 0.f);
    const bool mirrored = symmetryOn();
    points.resize(size_t(numDivisions));
    for (int i = 0; i < numDivisions; ++i) {
        ZpCirclePoint& point = points[size_t(i)];
        // Clockwise on screen (y up) is the negative turn.
        const double a = -double(i) * kTwoPi / double(numDivisions);
        const double c = std::cos(a);
        const double s = std::sin(a);
        const Vec2 turned(float(u.x * c - u.y * s), float(u.x * s + u.y * c));
        point.window = Vec2(center.x + r * turned.x, center.y + r * turned.y);
        point.hit = castWindowPoint(point.window, point.position, point.normal);
        // Stays -1 until createGometry adds a vertex, so an edge to a point without one can be
        // recognised and skipped.
        point.vertex = point.symVertex = -1;
        // A missed point keeps its window position, which the overlay needs to show where the gap
        // is.
        if (!point.hit || !mirrored)
            continue;
        point.symPosition = scene->getSymmetryPosition(point.position, false);
        point.symNormal = scene->getSymmetryVector(point.normal, false);
        // A reference that is not quite symmetric: the mirrored point goes onto its surface.
        Vec3 closest;
        Vec3 normal;
        unsigned reference = 0;
        unsigned triangle = 0;
        // If no surface point is found, the plain mirror image stays in use.
        if (scene->findClosestPointOnSurface(point.symPosition, closest, normal, reference, triangle, true,
                                             ZpBVHGroupFilter(1), -1.f)) {
            point.symPosition = closest;
            point.symNormal = normal;
        }
    }
}

// Casts everything again from the present view: 12 divisions and 3 rings take 36 rays plus one for
// the centre. Without a placed circle or a scene it leaves no rings and no centre hit behind, so
// old hits cannot be used.
void ZpCircle::updateDivisions()
{
    clearDivisions();
    if (!placed || !scene) {
        centerHit = false;
        return;
    }
    const int ringCount = enableGeo && geoSteps > 1 ? geoSteps : 1;
    rings.resize(size_t(ringCount));
    generateDivisionPoints(rings[0], radius);
    // The rings run from the outside in: radius 60 with 3 steps gives 60, 40 and 20. The loop ends
    // before the step that would reach 0, since the centre is a single point handled below and
    // generateDivisionPoints reads 0 as the full radius.
    for (int k = 1; k < ringCount; ++k)
        generateDivisionPoints(rings[size_t(k)], radius - float(k) * radius / float(geoSteps));
    centerHit = castWindowPoint(getCenter(), centerPosition, centerNormal);
    if (centerHit && symmetryOn()) {
        symCenterPosition = scene->getSymmetryPosition(centerPosition, false);
        symCenterNormal = scene->getSymmetryVector(centerNormal, false);
        // Onto the surface like the ring points: on a scan that is not symmetric the exact mirror image of the
        // centre floats off (or sinks under) the reference, and the mirrored fan with it.
        Vec3 closest;
        Vec3 normal;
        unsigned reference = 0;
        unsigned triangle = 0;
        if (scene->findClosestPointOnSurface(symCenterPosition, closest, normal, reference, triangle, true,
                                             ZpBVHGroupFilter(1), -1.f)) {
            symCenterPosition = closest;
            symCenterNormal = normal;
        }
    }
}

// --- creating --------------------------------------------------------------------------------------------------

bool ZpCircle::createGometry()
{
    zpLog(interface) << "Create circle geaometry...";
    // Cast once more so that the geometry matches the view and settings at this moment.
    updateDivisions();
    missedPoints = 0;
    castPoints = 0;
    // Each reason is set before the test it belongs to, so a return of false leaves the right text
    // for onButton to show.
    notMadeReason = QStringLiteral("Circle: drag a circle on the reference first.");
    ZpMesh* m = liveMesh();
    if (!placed || !m)
        return false;
    // A circle of radius 0 has all its points on the centre: vertices there would coincide.
    if (!(radius > 0.f)) {
        zpLog(interface) << "Overlapping points!";
        notMadeReason = QStringLiteral("Circle: the circle has no size; drag from its centre out to its rim.");
        return false;
    }
    for (const std::vector<ZpCirclePoint>& ring : rings)
        for (const ZpCirclePoint& point : ring) {
            ++castPoints;
            missedPoints += point.hit ? 0 : 1;
        }
    notMadeReason = QStringLiteral("Circle: no point of the circle lies on the reference.");
    const bool mirrored = symmetryOn();
    // Gives the index of the vertex just added, so it must be read straight after each addVertex,
    // before the next one.
    const auto lastVertex = [m] { return int(m->vertices.size()) - 1; };
    const auto valid = [m](int v) { return v >= 0 && size_t(v) < m->vertices.size(); };
    bool made = false;
    centerVertex = symCenterVertex = -1;
    // The centre becomes a vertex only with the fill on; a plain ring would leave it without
    // edges.
    if (centerHit && enableGeo) {
        m->addVertex(centerPosition, centerNormal, false);
        centerVertex = lastVertex();
        if (mirrored) {
            m->addVertex(symCenterPosition, symCenterNormal, false);
            symCenterVertex = lastVertex();
        }
        made = true;
    }
    // Vertices are added before any edge, because an edge may refer to a later point of its ring
    // or to the next ring. A missed point adds nothing on either side.
    for (std::vector<ZpCirclePoint>& ring : rings)
        for (ZpCirclePoint& point : ring) {
            if (!point.hit)
                continue;
            m->addVertex(point.position, point.normal, false);
            point.vertex = lastVertex();
            if (mirrored) {
                m->addVertex(point.symPosition, point.symNormal, false);
                point.symVertex = lastVertex();
            }
            made = true;
        }
    if (made) {
        // The faces are found once for all the new edges instead of after each one.
        const auto join = [m, &valid](int a, int b) {
            if (valid(a) && valid(b) && a != b)
                m->addEdge(a, b, true, false);
        };
        for (const std::vector<ZpCirclePoint>& ring : rings) {
            const size_t n = ring.size();
            for (size_t i = 0; i < n; ++i) {
                const ZpCirclePoint& a = ring[i];
                // The remainder closes the ring: with 4 points the edges are 0-1, 1-2, 2-3 and
                // 3-0. If point 2 missed, only 0-1 and 3-0 are left.
                const ZpCirclePoint& b = ring[(i + 1) % n];
                join(a.vertex, b.vertex);
                if (mirrored)
                    join(a.symVertex, b.symVertex);
            }
        }
        // Joins points of equal index in neighbouring rings. With 12 divisions and 3 rings all
        // hit, this adds 24 edges to the 36 of the rings, on each side.
        if (enableGeo && geoSteps >= 2 && rings.size() > 1)
            for (size_t k = 0; k + 1 < rings.size(); ++k)
                for (size_t i = 0; i < rings[k].size() && i < rings[k + 1].size(); ++i) {
                    join(rings[k][i].vertex, rings[k + 1][i].vertex);
                    if (mirrored)
                        join(rings[k][i].symVertex, rings[k + 1][i].symVertex);
                }
        // Only the innermost ring, the last one, runs to the centre; the outer rings reach it
        // through the spokes. If the centre missed, the middle stays open.
        if (enableGeo && centerHit && !rings.empty() && valid(centerVertex))
            for (const ZpCirclePoint& point : rings.back()) {
                join(point.vertex, centerVertex);
                if (mirrored)
                    join(point.symVertex, symCenterVertex);
            }
        // Needs all the edges in place, and the render data in turn needs the finished faces, so
        // the order of these two calls matters.
        m->updateFaces(false);
        m->generateRenderData();
    }
    zpLog(interface) << "Done";
    return made;
}

// --- drawing -----------------------------------------------------------------------------------------------------

void ZpCircle::onRender(ZpRenderPass pass)
{
    // Leaves early in other passes and while there is no placed circle, so the drawing below can
    // count on a scene.
    if (pass != 6 || !active || !placed || !scene || !ensureGl(interface))
        return;
    renderDivisions(pass);
}

void ZpCircle::renderDivisions(int pass)
{
    Q_UNUSED(pass);
    const Vec2 center = getCenter();
    const float pointSize = std::max(1.f, scene->highlightPointSize);
    // Draws the points of one kind from a ring, so that misses and hits can go into separate
    // passes with different blending.
    const auto points = [](const std::vector<ZpCirclePoint>& ring, bool hit) {
        for (const ZpCirclePoint& point : ring)
            if (point.hit == hit)
                zpVertex2f(point.window);
    };
    glDisable(GL_LIGHTING);
    glUseProgram(0);

    // The construction in white, inverting what lies beneath so that it shows on any background.
    glEnable(GL_BLEND);
    // The result is the colour times one minus what is already there: white over a grey of 0.2
    // gives 0.8, and over white it gives black.
    glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    // The overlay passes the depth test everywhere, so the model does not hide parts of it.
    glDepthFunc(GL_ALWAYS);
    glLineWidth(1.f);
    glPointSize(pointSize);
    glColor3f(1.f, 1.f, 1.f);
    drawCircle2D(center, radius);
    if (enableGeo && geoSteps >= 2)
        for (int k = 1; k <= geoSteps; ++k)
            drawCircle2D(center, radius - float(k) * radius / float(geoSteps));
    if (enableGeo && !rings.empty()) {
        glBegin(GL_LINES);
        // The outer ring is enough: the inner points lie at the same angles, so these lines run
        // through them.
        for (const ZpCirclePoint& point : rings.front()) {
            zpVertex2f(point.window);
            zpVertex2f(center);
        }
        glEnd();
    }
    glBegin(GL_POINTS);
    // A centre off the reference is drawn here in the inverting white; one that hit is drawn in
    // colour in the second pass.
    if (!centerHit)
        zpVertex2f(center);
    glColor3f(1.f, 0.6f, 0.35f);
    // Missed points still use the inverting blend, so their tint changes with the background,
    // unlike the hits.
    for (const std::vector<ZpCirclePoint>& ring : rings)
        points(ring, false);
    glEnd();

    // Ordinary alpha blending from here on, which the smoothed points and lines need for their
    // soft edges.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(2.f);
    glPointSize(pointSize);
    glColor3f(1.f, 0.2f, 0.2f);
    // The line joins the raw press and drag points, so it follows the drag itself and also any
    // change made to those points later.
    glBegin(GL_LINES);
    zpVertex2f(pressPoint);
    zpVertex2f(dragPoint);
    glEnd();
    glColor3f(1.f, 0.6f, 0.35f);
    glBegin(GL_POINTS);
    if (centerHit)
        zpVertex2f(center);
    // The hits come last and lie over the lines, so the points that will become vertices remain
    // visible.
    for (const std::vector<ZpCirclePoint>& ring : rings)
        points(ring, true);
    glEnd();
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
}
