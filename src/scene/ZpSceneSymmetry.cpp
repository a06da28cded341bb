// The scene's symmetry planes: the plane list with its undo snapshot, mirroring positions and directions in
// the active plane with the zero snap, the tolerance, guide-line direction constraints for remeshing, and
// the drawing of the active plane, the shaded band of the references near it and the mirrored cursor.
#include "scene/ZpScene.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpObject.h"
#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpSymmetryPlane.h"
#include "scene/ZpTexture.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

// --- the plane list ----------------------------------------------------------------------------------------

bool ZpScene::addSymmetryPlane(const QString& name, const QString& text, Vec3 point, Vec3 normal, bool builtIn)
{
    zpLog(interface) << "Add symmetry plane" << name << text;
    if (getSymmetryPlane(name)) {
        zpLog(interface) << "Plane already exists, skipping";
        return false;
    }
    auto* plane = new ZpSymmetryPlane;
    plane->name = name;
    plane->text = text;
    plane->point = point;
    plane->normal = normal;
    plane->builtIn = builtIn;
    symmetryPlanes.push_back(plane);
    zpLog(interface) << "Done";
    return true;
}

void ZpScene::selectSymmetryPlane(const QString& name)
{
    zpLog(interface) << "Select symmetry plane" << name;
    activeSymmetryPlane = nullptr;
    for (ZpSymmetryPlane* plane : symmetryPlanes) {
        const bool chosen = !activeSymmetryPlane && plane->name == name;
        plane->selected = chosen;
        if (chosen)
            activeSymmetryPlane = plane;
    }
    if (!activeSymmetryPlane) {
        zpLog(interface) << "Plane not found!";
        return;
    }
    if (interface)
        interface->updateViews();
    zpLog(interface) << "Done";
}

void ZpScene::deleteSymmetryPlane(const QString& name)
{
    zpLog(interface) << "Delete symmetry plane" << name;
    auto it = std::find_if(symmetryPlanes.begin(), symmetryPlanes.end(),
                           [&name](const ZpSymmetryPlane* p) { return p->name == name; });
    if (it == symmetryPlanes.end()) {
        zpLog(interface) << "Plane not found!";
        return;
    }
    ZpSymmetryPlane* plane = *it;
    symmetryPlanes.erase(it);
    delete plane;
    activeSymmetryPlane = symmetryPlanes.empty() ? nullptr : symmetryPlanes.front();
    zpLog(interface) << "Done";
}

ZpSymmetryPlane* ZpScene::getSymmetryPlane(const QString& name) const
{
    for (ZpSymmetryPlane* plane : symmetryPlanes)
        if (plane->name == name)
            return plane;
    return nullptr;
}

void ZpScene::clearSymmetryPlanes()
{
    zpLog(interface) << "Clear symmetry planes...";
    for (ZpSymmetryPlane* plane : symmetryPlanes)
        delete plane;
    for (ZpSymmetryPlane* plane : symmetryPlanesSnapshot)
        delete plane;
    symmetryPlanes.clear();
    symmetryPlanesSnapshot.clear();
    activeSymmetryPlane = nullptr;
    zpLog(interface) << "Done";
}

namespace {

struct BuiltInPlane
{
    const char* name;
    const char* text;
    Vec3 normal;
};

const BuiltInPlane kBuiltInPlanes[] = {
    {"x", "X", Vec3(1, 0, 0)},
    {"y", "Y", Vec3(0, 1, 0)},
    {"z", "Z", Vec3(0, 0, 1)},
};

} // namespace

bool ZpScene::isPristineBuiltInPlane(const ZpSymmetryPlane& plane) const
{
    for (const BuiltInPlane& b : kBuiltInPlanes) {
        if (plane.name != QLatin1String(b.name))
            continue;
        // Reading starts from a new scene's planes with "x" chosen: only another chosen built-in plane is news.
        const bool chosenByDefault = plane.name == QLatin1String("x");
        return plane.text == QLatin1String(b.text) && plane.point == Vec3(0, 0, 0) && plane.normal == b.normal
               && (!plane.selected || chosenByDefault);
    }
    return false;
}

bool ZpScene::restoreSymmetryPlane(const QString& name, const QString& text, Vec3 point, Vec3 normal, bool builtIn)
{
    if (!builtIn)
        return addSymmetryPlane(name, text, point, normal, false);
    ZpSymmetryPlane* plane = getSymmetryPlane(name);
    if (!plane)
        return addSymmetryPlane(name, text, point, normal, true);
    // A user plane that took a built-in plane's name keeps its own values.
    if (!plane->builtIn) {
        zpLog(interface) << "Plane already exists, skipping";
        return false;
    }
    zpLog(interface) << "Restore symmetry plane" << name << text;
    if (!text.isEmpty())
        plane->text = text;
    plane->point = point;
    plane->normal = normal;
    return true;
}

std::vector<ZpSymmetryPlane> ZpScene::deletedBuiltInPlanes() const
{
    std::vector<ZpSymmetryPlane> deleted;
    for (const BuiltInPlane& b : kBuiltInPlanes) {
        const ZpSymmetryPlane* plane = getSymmetryPlane(QLatin1String(b.name));
        if (plane && plane->builtIn)
            continue;
        ZpSymmetryPlane pristine;
        pristine.name = QLatin1String(b.name);
        pristine.text = QLatin1String(b.text);
        pristine.point = Vec3(0, 0, 0);
        pristine.normal = b.normal;
        pristine.builtIn = true;
        deleted.push_back(pristine);
    }
    return deleted;
}

bool ZpScene::forgetBuiltInSymmetryPlane(const QString& name)
{
    const ZpSymmetryPlane* plane = getSymmetryPlane(name);
    if (!plane || !plane->builtIn)
        return false;
    deleteSymmetryPlane(name);
    return true;
}

void ZpScene::resetSymmetryPlanes()
{
    clearSymmetryPlanes();
    for (const BuiltInPlane& b : kBuiltInPlanes)
        addSymmetryPlane(QLatin1String(b.name), QLatin1String(b.text), Vec3(0, 0, 0), b.normal, true);
    selectSymmetryPlane(QStringLiteral("x"));
}

void ZpScene::createSymmetryUndoSnapshot()
{
    ZpSymmetryPlanesUndoCommand::copySymmetryPlanes(symmetryPlanes, symmetryPlanesSnapshot);
}

QString ZpScene::generateNextSymmetryPlaneName(ZpSymmetryPlane* plane) const
{
    if (!plane)
        return QStringLiteral("NONE");
    // Some suffix up to the list's size is always free.
    for (size_t i = 0;; ++i) {
        const QString candidate = plane->name + QStringLiteral("_") + QString::number(i);
        if (!getSymmetryPlane(candidate))
            return candidate;
    }
}

QString ZpScene::generateNextSymmetryPlaneText(ZpSymmetryPlane* plane) const
{
    if (!plane)
        return QStringLiteral("NONE");
    for (size_t i = 0;; ++i) {
        const QString candidate = plane->text + QStringLiteral("_") + QString::number(i);
        const bool used = std::any_of(symmetryPlanes.begin(), symmetryPlanes.end(),
                                      [&candidate](const ZpSymmetryPlane* p) { return p->text == candidate; });
        if (!used)
            return candidate;
    }
}

// --- mirroring ------------------------------------------------------------------------------------------------

float ZpScene::displayScale() const
{
    // A central object without a usable scale must not turn lengths into infinities.
    if (centralObject && centralObject->unitScale != 0.0f)
        return centralObject->unitScale;
    return 1.0f;
}

float ZpScene::symmetryParameter(const Vec3& position) const
{
    if (!activeSymmetryPlane)
        return 0.0f;
    const Vec3& n = activeSymmetryPlane->normal;
    const float nn = dot(n, n);
    // The ray-plane parameter of a plane without a normal: every mirror is then the identity.
    if (nn == 0.0f)
        return -1.0f;
    return dot(position - activeSymmetryPlane->point, n) / nn;
}

Vec3 ZpScene::mirrorImage(const Vec3& position) const
{
    if (!activeSymmetryPlane)
        return position;
    return position - 2.0f * symmetryParameter(position) * activeSymmetryPlane->normal;
}

Vec3 ZpScene::getSymmetryPosition(Vec3 position, bool zeroSnap)
{
    if (!activeSymmetryPlane)
        return position;
    const Vec3 mirrored = mirrorImage(position);
    mirrorSource = position;
    mirrorTarget = mirrored;
    mirrorSnapped = false;
    if (zeroSnap) {
        // Compared as distances to the plane: half the distance to the mirror image.
        const float h = zeroSnapDistance(position);
        const float d = 0.5f * distance(position, mirrored);
        if (d <= h) {
            mirrorSnapped = true;
            mirrorSnapWeight = h > 0.0f ? 1.0f - d / h : 0.0f;
            return (position + mirrored) * 0.5f;
        }
    }
    return mirrored;
}

Vec3 ZpScene::getZeroSnapPosition(Vec3 position) const
{
    if (!activeSymmetryPlane)
        return position;
    return position - symmetryParameter(position) * activeSymmetryPlane->normal;
}

Vec3 ZpScene::getSymmetryVector(Vec3 direction, bool flag) const
{
    Q_UNUSED(flag);
    if (!activeSymmetryPlane)
        return direction;
    const Vec3 tip = activeSymmetryPlane->point + direction;
    const Vec3 mirroredTip = tip - 2.0f * symmetryParameter(tip) * activeSymmetryPlane->normal;
    return mirroredTip - activeSymmetryPlane->point;
}

bool ZpScene::symSameSide(Vec3 a, Vec3 b) const
{
    return symmetryParameter(a) * symmetryParameter(b) >= 0.0f;
}

float ZpScene::getSymmetryTolerance() const
{
    return symmetryTolerance / displayScale() / 1000.0f;
}

float ZpScene::zeroSnapDistance(const Vec3& position)
{
    const float floor = 0.5f * getSymmetryTolerance();
    const float pixels = std::max(symmetryZeroSnap, 0.0f) * worldLengthOfPixel(position);
    return std::max(floor, pixels);
}

// --- guide-line directions --------------------------------------------------------------------------------------

void ZpScene::calcSketchDirections(ZpReferenceMesh* mesh, bool accumulate)
{
    if (!mesh)
        return;
    mesh->sketchDirections.clear();
    if (!sketch || !mesh->bvh || mesh->numTriangles == 0)
        return;

    struct Accumulator
    {
        Vec3 direction;
        Vec3 position;
        unsigned count = 0;
        bool crease = false;
    };
    // Only the triangles a guide point lands on: guide lines are short beside a dense reference.
    std::unordered_map<uint32_t, Accumulator> touched;
    const float unlimited = std::numeric_limits<float>::max();

    for (const ZpSketchLine* line : sketch->lines) {
        const int n = line->points.size();
        if (n < 2)
            continue;
        for (int i = 0; i + 1 < n; ++i) {
            const Vec3 p = line->points[i].position;
            // The second-to-last point looks back to its predecessor; a two-point line has only its one
            // segment to give a direction.
            const int neighbour = (i < n - 2 || n == 2) ? i + 1 : i - 1;
            const Vec3 d = normalize(line->points[neighbour].position - p);
            const uint32_t triangle = mesh->bvh->findNearestTriangle(p, unlimited, true);
            if (triangle == ZpBVH::none || triangle >= mesh->numTriangles)
                continue;
            Accumulator& a = touched[triangle];
            if (accumulate && a.count > 0) {
                if (dot(normalize(a.direction), d) > 0.0f)
                    a.direction += d;
                else
                    a.direction -= d;
            } else {
                a.direction = d;
            }
            ++a.count;
            a.position = p;
            a.crease = line->crease;
        }
    }

    std::vector<uint32_t> order;
    order.reserve(touched.size());
    for (const auto& entry : touched)
        order.push_back(entry.first);
    std::sort(order.begin(), order.end());
    mesh->sketchDirections.reserve(order.size());
    for (uint32_t triangle : order) {
        Accumulator& a = touched[triangle];
        if (accumulate)
            a.direction /= float(a.count);
        ZpSketchDirection record;
        record.triangle = triangle;
        record.direction = normalize(a.direction);
        record.position = a.position;
        record.crease = a.crease;
        mesh->sketchDirections.push_back(record);
    }
}

// --- drawing ----------------------------------------------------------------------------------------------------

void ZpScene::renderSymmetry()
{
    if (!activeSymmetryPlane || !ensureGl(interface))
        return;
    const ZpSymmetryPlane* plane = activeSymmetryPlane;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    glColor4f(0.0f, 0.0f, 0.0f, 0.5f);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -1.0f);

    symPlaneShader.bind();
    symPlaneShader.setUniform("planeNormal", plane->normal);
    symPlaneShader.setUniform("symPos", mirroredCursorHitPosition);
    symPlaneShader.setUniform("lineWidth", 0.002f / displayScale());
    symPlaneShader.setUniform("planePos", plane->point);
    symPlaneShader.setUniform("symTolerance", getSymmetryTolerance());

    // The bound program shades the band of the reference surfaces within the tolerance of the plane.
    const std::vector<ZpObject*> list = objects;
    for (ZpObject* object : list)
        if (object->className == QLatin1String("ZpReferenceMesh") && object->visible)
            static_cast<ZpReferenceMesh*>(object)->renderNoShaders();

    glDisable(GL_POLYGON_OFFSET_FILL);
    glPopAttrib();
    glUseProgram(0);
}

void ZpScene::renderSymmetryPoint()
{
    if (!ensureGl(interface))
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glUseProgram(0);
    glEnable(GL_BLEND);
    // The point inverts the colours beneath it, so it shows on any surface.
    glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
    glDisable(GL_LIGHTING);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (activeSymmetryPlane && cursorHitValid) {
        glDepthFunc(GL_ALWAYS);
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        glPointSize(4.0f);
        glBegin(GL_POINTS);
        zpVertex3f(mirroredCursorHitPosition);
        glEnd();
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_LINE_SMOOTH);
    }
    glPopAttrib();
}

void ZpScene::renderSymmetryPlane(ZpSymmetryPlane* plane)
{
    if (!plane || !ensureGl(interface))
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Drawn after the mesh and writing no depth: it tints what lies behind it and hides nothing, so the half
    // of the mesh behind the plane stays in view from any side.
    glDepthMask(GL_FALSE);
    glColor4f(0.1f, 0.11f, 0.12f, 0.25f);
    glUseProgram(0);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    if (symmetryPlaneTexture)
        symmetryPlaneTexture->bind();

    double halfSize = 10.0;
    if (centralObject && centralObject->unitScale != 0.0f)
        halfSize = 10.0 / double(centralObject->unitScale);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBegin(GL_QUADS);
    drawPlane(plane->point, plane->normal, float(halfSize));
    glEnd();

    glEnable(GL_CULL_FACE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.1f, 0.11f, 0.12f, 0.25f);
    glDepthFunc(GL_ALWAYS);
    glLineWidth(2.0f);
    glPointSize(4.0f);
    const Vec3& p = plane->point;
    const Vec3& n = plane->normal;
    glBegin(GL_LINES);
    glVertex3d(double(p.x) - 0.2 * double(n.x), double(p.y) - 0.2 * double(n.y), double(p.z) - 0.2 * double(n.z));
    glVertex3d(double(p.x) + 0.2 * double(n.x), double(p.y) + 0.2 * double(n.y), double(p.z) + 0.2 * double(n.z));
    glEnd();
    glBegin(GL_POINTS);
    zpVertex3f(p);
    glEnd();
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glPopAttrib();
}
