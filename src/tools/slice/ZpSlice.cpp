// The slice tool: stroke input, the cut of the mesh through the shared plane split, the choice of the front
// section for the laser slice, the snapping of the new vertices and the stroke's drawing.
#include "tools/slice/ZpSlice.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpRayTraceIntersectInfo.h"
#include "scene/ZpScene.h"
#include "sketch/ZpLaser.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A radius that lets every sketch point count (its square still fits a float).
constexpr float kAnyRadius = 1.0e18f;

float length(const Vec3& v) { return std::sqrt(dot(v, v)); }

} // namespace

ZpSlice::ZpSlice(const QString& name, const QString& friendly, ZpConnection* connection, QObject* parent)
    : ZpTool(name, friendly, connection, parent)
{
    compatibleClassName = QStringLiteral("ZpMesh");
    propertiesFromControls();
    // These copies follow the controls through onBool() and are read by each slice.
    extended = getBool(QStringLiteral("slice_extended"));
    deep = getBool(QStringLiteral("slice_deep"));
    forceFaces = getBool(QStringLiteral("slice_forceFaces"));

    // The two scanners differ on purpose: this one cuts the mesh and keeps its section points as
    // they come, while the reference scanner resamples at the spacing that slice() measures for
    // each stroke.
    meshLaser = new ZpLaser(connection);
    meshLaser->fuse = true;
    meshLaser->cleanup = false;
    meshLaser->resample = false;
    referenceLaser = new ZpLaser(connection);
    referenceLaser->fuse = false;
    referenceLaser->cleanup = false;
    referenceLaser->resample = true;
    sliceSketch = new ZpSketch(interface, nullptr);
}

ZpSlice::~ZpSlice()
{
    // The tool owns both scanners and the sketch through raw pointers, so they are released here.
    delete meshLaser;
    delete referenceLaser;
    delete sliceSketch;
}

// The mesh taken at activation counts only while the tool is active and that mesh is still the
// target. The test compares pointers and does not follow mesh.
ZpMesh* ZpSlice::liveMesh() const
{
    if (!mesh || !active || target != static_cast<ZpObject*>(mesh))
        return nullptr;
    return mesh;
}

bool ZpSlice::symmetryOn() const { return scene && scene->symmetry; }

void ZpSlice::refresh()
{
    if (interface)
        interface->refresh();
}

void ZpSlice::onBool(const QString& name, bool value)
{
    if (name == QLatin1String("slice_extended"))
        extended = value;
    else if (name == QLatin1String("slice_deep"))
        deep = value;
    else if (name == QLatin1String("slice_forceFaces"))
        forceFaces = value;
    refresh();
}

void ZpSlice::onActivate()
{
    // The class name guards the static_cast; a target of another class leaves mesh null, and
    // liveMesh() then stops the slice.
    mesh = target && target->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(target) : nullptr;
    reset();
    refresh();
}

void ZpSlice::reset()
{
    strokeActive = 0;
    buttonState = 0;
    edgeRefs.clear();
}

// --- stroke input ------------------------------------------------------------------------------------------------

void ZpSlice::onLeftMouseDown(int x, int y)
{
    // The stroke becomes active at the first move, so a click without movement cuts nothing on
    // release.
    strokeActive = 0;
    if (scene && !(interface && interface->navigating)) {
        strokeStart[0] = x;
        // Rows are stored growing upward, so code that needs window rows turns them back with
        // invertY().
        strokeStart[1] = scene->viewportHeight - y;
    }
    buttonState = 1;
}

void ZpSlice::onMouseMove(int x, int y, bool, bool, bool)
{
    // buttonState 1 is the left button; moves with the middle (3) or right (2) button down do not
    // touch the stroke.
    if (!scene || (interface && interface->navigating) || buttonState != 1)
        return;
    strokeActive = 1;
    strokeEnd[0] = x;
    strokeEnd[1] = scene->viewportHeight - y;
    refresh();
}

void ZpSlice::onLeftMouseUp(int x, int y)
{
    buttonState = 0;
    // slice() has to run before strokeActive is cleared, since that flag is what tells a drag from
    // a click.
    if (!(interface && interface->navigating) && strokeActive == 1)
        slice(x, y);
    strokeActive = 0;
}

void ZpSlice::onMiddleMouseDown(int, int) { buttonState = 3; }

void ZpSlice::onMiddleMouseUp(int, int) { buttonState = 0; }

void ZpSlice::onRightMouseDown(int, int) { buttonState = 2; }

void ZpSlice::onRightMouseUp(int, int)
{
    buttonState = 0;
    // A right click leaves the tool for SimpleEdit, but not when the button was used to navigate.
    if (interface && !interface->navigating)
        interface->selectTool(QStringLiteral("SimpleEdit"));
}

// --- the slice ---------------------------------------------------------------------------------------------------

void ZpSlice::slice(int x, int y)
{
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    strokeEnd[0] = x;
    strokeEnd[1] = scene->viewportHeight - y;
    // Two equal points span no plane, so the stroke ends here before any scan or undo snapshot.
    if (strokeEnd[0] == strokeStart[0] && strokeEnd[1] == strokeStart[1]) {
        zpLog(interface) << "Overlapping points!";
        refresh();
        return;
    }
    scene->calcViewPlane(strokeStart[0], strokeStart[1], strokeEnd[0], strokeEnd[1], planePoint, planeNormal);
    if (symmetryOn()) {
        // The mirrored plane is derived once per stroke and used by createRefs() for the second
        // cut.
        mirrorPlanePoint = scene->getSymmetryPosition(planePoint, false);
        mirrorPlaneNormal = scene->getSymmetryVector(planeNormal, false);
    }
    const Vec2 start{float(strokeStart[0]), float(strokeStart[1])};
    const Vec2 end{float(strokeEnd[0]), float(strokeEnd[1])};

    referenceLaser->clear();
    // createLineRun() reads strokeEnd, so the release position must be stored first. The scan must
    // also precede the cut, because snapVertex() places the new vertices on its result.
    referenceLaser->resampleSpacing = createLineRun();
    referenceLaser->scanScene(start, end, extended);

    // The snapshot has to be taken while the mesh is still uncut; an undo step is stored further
    // down only if the cut reports success.
    m->createUndoSnapshot();
    if (deep) {
        if (deepSlice())
            m->storeUndo(QStringLiteral("Slice Geometry"));
    } else {
        Eigen::MatrixXd vertices(Eigen::Index(m->vertices.size()), 3);
        for (size_t i = 0; i < m->vertices.size(); ++i) {
            const Vec3& p = m->vertices[i].position;
            vertices.row(Eigen::Index(i)) << double(p.x), double(p.y), double(p.z);
        }
        int rows = 0;
        // This count must agree with the fill loop below. Two triangles and three quads give 2 + 3
        // * 2 = 8 rows; faces with other corner counts add none.
        for (const ZpMeshFace& f : m->faces)
            rows += f.nv == 3 ? 1 : f.nv == 4 ? 2 : 0;
        Eigen::MatrixXi triangles(rows, 3);
        int row = 0;
        for (const ZpMeshFace& f : m->faces) {
            if (f.nv == 3) {
                triangles.row(row++) << f.v1, f.v2, f.v3;
            } else if (f.nv == 4) {
                // A quad is split along the diagonal from v1 to v3, and both halves keep the
                // winding of the face.
                triangles.row(row++) << f.v1, f.v2, f.v3;
                triangles.row(row++) << f.v3, f.v4, f.v1;
            }
        }
        meshLaser->clear();
        meshLaser->fuseThresh = toWorld(1.f, true);
        meshLaser->fuse = true;
        meshLaser->resample = false;
        meshLaser->resampleSpacing = 0.f;
        const bool found = meshLaser->scanMesh(start, end, vertices, triangles, extended) && meshLaser->sketch &&
                           !meshLaser->sketch->lines.isEmpty();
        if (found && laserSlice())
            m->storeUndo(QStringLiteral("Slice Geometry"));
    }
    // A slice that stopped early leaves the scanners' results behind; none of it outlives the release.
    meshLaser->clear();
    referenceLaser->clear();
    refresh();
}

// Casts a ray for each pixel step along the longer axis of the stroke, collects the hits in
// lineRun and returns a spacing taken from their gaps for the reference scan. Returns 0 with fewer
// than three hits.
float ZpSlice::createLineRun()
{
    lineRun.clear();
    if (!scene)
        return 0.f;
    const int dx = strokeEnd[0] - strokeStart[0];
    const int dy = strokeEnd[1] - strokeStart[1];
    // Stepping along the longer axis leaves no gaps in the other. From (10, 20) to (14, 22) it
    // walks columns 10 to 13, and column 12 gets row 20 + 2 * 2 / 4 = 21.
    const bool rows = std::abs(dy) >= std::abs(dx);
    const int a0 = rows ? strokeStart[1] : strokeStart[0];
    const int a1 = rows ? strokeEnd[1] : strokeEnd[0];
    const int b0 = rows ? strokeStart[0] : strokeStart[1];
    const int along = a1 - a0;
    const int across = rows ? dx : dy;
    // The longer axis is zero only when both are, so this catches the empty stroke before the
    // division.
    if (along == 0)
        return 0.f;
    for (int a = std::min(a0, a1); a < std::max(a0, a1); ++a) {
        const float b = float(b0) + float(a - a0) * float(across) / float(along);
        const int px = rows ? int(b) : a;
        const int py = rows ? a : int(b);
        const ZpRay ray = scene->calcViewRay(px, scene->invertY(py));
        ZpRayTraceIntersectInfo info;
        // A ray that misses adds nothing, so neighbours in lineRun can lie on either side of a
        // hole in the model.
        if (scene->rayIntersect(ray, info, false, scene->viewCullsBackFaces(), true))
            lineRun.push_back(info.position);
    }
    if (lineRun.size() < 3)
        return 0.f;
    float best = std::numeric_limits<float>::max();
    for (size_t i = 0; i + 2 < lineRun.size(); ++i) {
        const Vec3 d = lineRun[i + 1] - lineRun[i];
        // Squared lengths are compared and one root is taken at the end.
        best = std::min(best, dot(d, d));
    }
    return std::sqrt(best);
}

// Cuts the view rays of both stroke ends with the plane through p that faces the camera, then
// tests whether p lies between the two hits. For the mirrored stroke the rays and the view
// direction are reflected, not p.
bool ZpSlice::pointBetweenRays(const Vec3& p, bool mirrored)
{
    Vec3 viewDir = scene->getCameraDir();
    ZpRay a = scene->calcViewRay(strokeStart[0], scene->invertY(strokeStart[1]));
    ZpRay b = scene->calcViewRay(strokeEnd[0], scene->invertY(strokeEnd[1]));
    if (mirrored) {
        viewDir = scene->getSymmetryVector(viewDir, false);
        a.origin = scene->getSymmetryPosition(a.origin, false);
        a.direction = scene->getSymmetryVector(a.direction, false);
        b.origin = scene->getSymmetryPosition(b.origin, false);
        b.direction = scene->getSymmetryVector(b.direction, false);
    }
    ZpSegment segment;
    float t = 0.f;
    if (!intersectRayPlane(a.origin, a.direction, p, viewDir, t, segment.first))
        segment.first = Vec3();
    if (!intersectRayPlane(b.origin, b.direction, p, viewDir, t, segment.second))
        segment.second = Vec3();
    return inSegment(p, segment);
}

bool ZpSlice::pointInSlice(const Vec3& p) { return scene && pointBetweenRays(p, false); }

bool ZpSlice::symPointInSlice(const Vec3& p) { return scene && pointBetweenRays(p, true); }

// Makes one entry per edge in edge order, inactive ones included, so that an index into edgeRefs
// is also an edge index. It only appends, so callers empty edgeRefs first.
void ZpSlice::createRefs()
{
    ZpMesh* m = mesh;
    faceCopy = m->faces;
    edgeCopy = m->edges;
    int count = int(m->vertices.size());
    const bool symmetric = symmetryOn();
    edgeRefs.reserve(m->edges.size());
    for (size_t i = 0; i < m->edges.size(); ++i) {
        m->edges[i].scratchWords[0] = int(i) + 1;
        ZpSliceEdgeRef ref;
        ZpPlaneCrossing c = planeCrossingOfEdge(*m, int(i), planePoint, planeNormal);
        // An extended slice takes the whole plane; otherwise the crossing must lie between the
        // rays of the stroke's ends.
        if (c.crosses && (extended || pointInSlice(c.position))) {
            ref.active = true;
            // A provisional number past the existing vertices: in a mesh of 100 the first crossing
            // gets 100. splitRefs() replaces it with the index the split really used.
            ref.newVertex = count++;
            ref.position = c.position;
            ref.normal = c.normal;
        }
        // An edge holds one crossing. If it meets both planes, the mirrored one replaces the
        // direct one and the entry counts as mirrored.
        if (symmetric) {
            c = planeCrossingOfEdge(*m, int(i), mirrorPlanePoint, mirrorPlaneNormal);
            if (c.crosses && (extended || symPointInSlice(c.position))) {
                ref.active = true;
                ref.mirrored = true;
                ref.newVertex = count++;
                ref.position = c.position;
                ref.normal = c.normal;
            }
        }
        edgeRefs.push_back(ref);
    }
}

bool ZpSlice::splitRefs()
{
    ZpMesh* m = mesh;
    // Old marks must go first, because snapVertex() reads a mark of 2 as a vertex of the mirrored
    // cut.
    m->unmarkVertices();
    crossings.assign(edgeRefs.size(), ZpPlaneCrossing());
    for (size_t i = 0; i < edgeRefs.size(); ++i) {
        // Crossings are handed over by edge index, so edges dropped by createRefs() or
        // laserSlice() travel along as not crossing.
        crossings[i].crosses = edgeRefs[i].active;
        crossings[i].position = edgeRefs[i].position;
        crossings[i].normal = edgeRefs[i].normal;
    }
    std::vector<int> joined;
    const bool result = splitMeshAtCrossings(*m, crossings, forceFaces, joined);
    for (size_t i = 0; i < edgeRefs.size() && i < crossings.size(); ++i) {
        // The split writes back which crossings it used and their vertices, so the result is read
        // from there and not from the provisional numbers.
        edgeRefs[i].newVertex = crossings[i].crosses ? crossings[i].vertex : -1;
        const int v = edgeRefs[i].newVertex;
        if (v >= 0 && size_t(v) < m->vertices.size())
            m->vertices[size_t(v)].mark = edgeRefs[i].mirrored ? 2 : 1;
    }
    // Runs after the marking loop, since snapping depends on the marks. Each vertex is moved
    // before it is refreshed.
    for (int v : joined) {
        if (v < 0 || size_t(v) >= m->vertices.size())
            continue;
        m->flagFaceUpdate(v);
        snapVertex(v);
        m->refreshVertex(v);
    }
    crossings.clear();
    return result;
}

// The references' section under the stroke is where the artist means the new edge line to run, so a new vertex
// goes to its nearest section point; but only while that point is about as near as the surface itself (three
// times the surface distance plus one resample spacing). A section on another part of the model, or none,
// leaves the vertex on its closest surface point; with neither it keeps the crossing.
void ZpSlice::snapVertex(int v)
{
    ZpMeshVertex& vertex = mesh->vertices[size_t(v)];
    const bool mirrored = vertex.mark == 2 && symmetryOn();
    // The sections lie under the stroke itself, so a mirrored vertex is reflected to that side for
    // the search and the point found is reflected back.
    const Vec3 query = mirrored ? scene->getSymmetryPosition(vertex.position, false) : vertex.position;

    Vec3 surface, surfaceNormal;
    const bool onSurface = mesh->getClosestPointToReference(vertex.position, surface, surfaceNormal);

    const ZpSketch* sections = referenceLaser ? referenceLaser->sketch : nullptr;
    int line = -1, point = -1;
    if (sections && sections->getClosestPoint(query, line, point, kAnyRadius, false, 1.f) && line >= 0 &&
        line < sections->lines.size() && point >= 0 && point < sections->lines[line]->points.size()) {
        const ZpSketchLinePoint& s = sections->lines[line]->points[point];
        // With the surface 0.2 away and a spacing of 0.1 the bound is 3 * 0.2 + 0.1 = 0.7. Without
        // a surface point any section point is accepted.
        const float bound = onSurface ? 3.f * length(surface - vertex.position) + referenceLaser->resampleSpacing
                                      : std::numeric_limits<float>::max();
        if (length(s.position - query) <= bound) {
            vertex.position = mirrored ? scene->getSymmetryPosition(s.position, false) : s.position;
            vertex.normal = mirrored ? scene->getSymmetryVector(s.normal, false) : s.normal;
            return;
        }
    }
    if (onSurface) {
        vertex.position = surface;
        vertex.normal = surfaceNormal;
    }
}

// Drops the working data of one slice, the reference sections included, so it must not run before
// splitRefs() has snapped the new vertices.
void ZpSlice::clear()
{
    edgeRefs.clear();
    faceCopy.clear();
    edgeCopy.clear();
    lineRun.clear();
    if (meshLaser)
        meshLaser->clear();
    if (referenceLaser)
        referenceLaser->clear();
    if (sliceSketch)
        sliceSketch->clear();
}

// Cuts each crossing that createRefs() accepts, whatever its depth, so the far side of the mesh is
// cut too. It uses mesh directly, as slice() has already checked it.
bool ZpSlice::deepSlice()
{
    zpLog(interface) << "Deep slice...";
    edgeRefs.clear();
    createRefs();
    const bool result = splitRefs();
    clear();
    // The faces are updated before the render data is built from the changed mesh. Both happen
    // even when the split reports failure.
    mesh->updateFaces(false);
    mesh->generateRenderData();
    zpLog(interface) << "Done";
    return result;
}

bool ZpSlice::laserSlice()
{
    if (!meshLaser || !meshLaser->sketch || meshLaser->sketch->lines.isEmpty())
        return false;
    sliceSketch->clear();

    // The section nearest to the viewer, judged by its first point; a point outside the depth range (depth -1)
    // is not on screen and never wins.
    const ZpSketchLine* front = nullptr;
    float bestDepth = std::numeric_limits<float>::max();
    for (const ZpSketchLine* line : meshLaser->sketch->lines) {
        if (!line || line->points.isEmpty())
            continue;
        const float depth = scene->projectOnScreen(line->points.first().position, false, false).z;
        if (depth < 0.f)
            continue;
        if (depth < bestDepth) {
            bestDepth = depth;
            front = line;
        }
    }
    if (!front)
        return false;
    // The front section is copied into the tool's own sketch, and the edge crossings are then
    // compared with this copy.
    ZpSketchLine* kept = sliceSketch->addLine(false, false);
    for (const ZpSketchLinePoint& p : front->points)
        kept->addPoint(p);

    edgeRefs.clear();
    // Collects all crossings of the plane first; the loop below switches off those that are not on
    // the front section.
    createRefs();
    const float tolerance = toWorld(1.f, true);
    const bool symmetric = symmetryOn();
    std::vector<Vec3> mirroredPoints;
    // Reflected once up front, so the mirrored crossings can be compared without reflecting every
    // point again for each edge.
    if (symmetric)
        for (const ZpSketchLinePoint& p : kept->points)
            mirroredPoints.push_back(scene->getSymmetryPosition(p.position, false));
    const auto near = [tolerance](const Vec3& p, const Vec3& q) {
        const Vec3 d = p - q;
        // The tolerance bounds the squared distance, so no root is needed.
        return dot(d, d) <= tolerance;
    };
    // A crossing survives if it coincides with a point of the front section; lying between two of
    // its points is not enough. This is what spares the back of the mesh.
    for (ZpSliceEdgeRef& ref : edgeRefs) {
        if (!ref.active)
            continue;
        bool keep = false;
        if (ref.mirrored) {
            for (size_t i = 0; i < mirroredPoints.size() && !keep; ++i)
                keep = near(ref.position, mirroredPoints[i]);
        } else {
            for (const ZpSketchLinePoint& p : kept->points)
                if (near(ref.position, p.position)) {
                    keep = true;
                    break;
                }
        }
        ref.active = keep;
    }

    const bool result = splitRefs();
    clear();
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return result;
}

// --- drawing -----------------------------------------------------------------------------------------------------

void ZpSlice::onRender(ZpRenderPass pass)
{
    // Pass 5 draws the hits of lineRun in the scene and pass 6 the stroke in screen coordinates.
    // ensureGl() is tested last, so other passes never reach it.
    if (!active || !scene || (pass != 5 && pass != 6) || !ensureGl(interface))
        return;
    if (pass == 5) {
        if (lineRun.empty())
            return;
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        // With no shader program bound, the fixed pipeline applies and glColor3f takes effect.
        glUseProgram(0);
        glDisable(GL_LIGHTING);
        glLineWidth(2.f);
        glColor3f(1.f, 0.2f, 0.2f);
        // The points pass the depth test whatever lies in front, so the model does not hide them.
        glDepthFunc(GL_ALWAYS);
        glBegin(GL_POINTS);
        for (const Vec3& p : lineRun)
            zpVertex3f(p);
        glEnd();
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_LINE_SMOOTH);
        return;
    }
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A width of 0 is an error to GL; an unset preference draws one pixel wide.
    glLineWidth(std::max(1.f, scene->highlightLineWidth));
    glPointSize(std::max(1.f, scene->highlightPointSize));
    glDepthFunc(GL_ALWAYS);
    glColor3f(1.f, 0.2f, 0.2f);
    glDisable(GL_LIGHTING);
    glUseProgram(0);
    if (buttonState != 1 || strokeActive != 1)
        return;
    const float sx = float(strokeStart[0]), sy = float(strokeStart[1]);
    const float ex = float(strokeEnd[0]), ey = float(strokeEnd[1]);
    glBegin(GL_LINES);
    glVertex2f(sx, sy);
    glVertex2f(ex, ey);
    glEnd();
    glBegin(GL_POINTS);
    glVertex2f(sx, sy);
    glVertex2f(ex, ey);
    glEnd();

    float dx = ex - sx, dy = ey - sy;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Guards the division below when both ends coincide.
    if (len <= 0.f)
        return;
    // Stretches the unit direction to 2000 so the guide lines run far past both ends: a stroke of
    // (3, 4) has length 5 and gives (1200, 1600).
    dx = dx / len * 2000.f;
    dy = dy / len * 2000.f;
    if (!extended) {
        glEnable(GL_BLEND);
        // White drawn with this blend yields one minus the colour underneath, so the guides show
        // as thin inverted lines. In extended mode they keep the stroke's red and width, as the
        // cut follows them too.
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
        glLineWidth(1.f);
        glColor3f(1.f, 1.f, 1.f);
    }
    glBegin(GL_LINES);
    glVertex2f(ex, ey);
    glVertex2f(ex + dx, ey + dy);
    glVertex2f(sx, sy);
    glVertex2f(sx - dx, sy - dy);
    glEnd();
    // Puts back the usual alpha blending, so that later drawing does not invert what lies beneath
    // it.
    if (!extended)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
