// Test support for the tools (see ZpToolFixture.h).
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpTool.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QUndoStack>
#include <QWheelEvent>

#include <cmath>
#include <ostream>

namespace {

// Nine significant digits are enough to tell any two floats apart, and QByteArray::number writes a
// decimal point whatever the locale.
QByteArray vertexLine(double x, double y, double z)
{
    return "v " + QByteArray::number(x, 'g', 9) + " " + QByteArray::number(y, 'g', 9) + " "
           + QByteArray::number(z, 'g', 9) + "\n";
}

// OBJ counts vertices from 1, so callers pass indices that already include that offset.
QByteArray faceLine(int a, int b, int c)
{
    return "f " + QByteArray::number(a) + " " + QByteArray::number(b) + " " + QByteArray::number(c) + "\n";
}

} // namespace

void ZpToolTest::SetUp()
{
    ZpWindowTest::SetUp();
    buildWindow();
    scene->initCameras();
    scene->initSceneReaders();
    scene->setActiveCamera(QStringLiteral("front"));
    scene->viewportWidth = kViewWidth;
    scene->viewportHeight = kViewHeight;
    if (window->viewport) {
        window->viewport->surfaceWidth = kViewWidth;
        window->viewport->surfaceHeight = kViewHeight;
    }
    // A missing manager ends the set-up here, before the tools are made. The last newLogLines()
    // call drops what the set-up logged, so a test sees just its own lines.
    manager = scene->extensionManager;
    ASSERT_NE(manager, nullptr);
    manager->initTools();
    ZpInterface::clearModifierOverride();
    modifiersHeld = Qt::NoModifier;
    stepsSeen = 0;
    newLogLines();
}

void ZpToolTest::TearDown()
{
    // The override is set through static calls and is not tied to this window, so held modifiers
    // would otherwise carry over into the next test.
    ZpInterface::clearModifierOverride();
    ZpWindowTest::TearDown();
}

// The text goes through a real file so that the normal loader reads it. A mesh that fails to load
// is deleted before the scene learns of it.
ZpReferenceMesh* ZpToolTest::addReferenceObj(const QString& name, const QByteArray& obj)
{
    folder->write(name, obj);
    auto* loaded = new ZpReferenceMesh(name, folder->filePath(name), connection);
    if (!loaded->load()) {
        delete loaded;
        return nullptr;
    }
    scene->referenceMeshes.push_back(loaded);
    scene->addObject(loaded, 0);
    // The first reference stays the default one; later ones are reachable by the returned pointer.
    if (!reference)
        reference = loaded;
    return loaded;
}

// Needs n of at least 1, since the coordinates divide by it.
ZpReferenceMesh* ZpToolTest::addPlane(int n, float half)
{
    QByteArray text;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            text += vertexLine(-half + 2.0 * half * x / n, -half + 2.0 * half * y / n, 0.0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Rows hold n + 1 vertices. With n = 2 the first quad has a = 1 and gives triangles 1
            // 2 5 and 1 5 4, counter-clockwise seen from +z.
            const int a = y * (n + 1) + x + 1;
            text += faceLine(a, a + 1, a + n + 2);
            text += faceLine(a, a + n + 2, a + n + 1);
        }
    return addReferenceObj(QStringLiteral("plane.obj"), text);
}

ZpReferenceMesh* ZpToolTest::addBumpedPlane(float height, int n, float half)
{
    QByteArray text;
    const double radius = half / 2.0;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const double px = -half + 2.0 * half * x / n;
            const double py = -half + 2.0 * half * y / n;
            // Distance from the bump's centre in units of its radius: 0 at the top, 1 at the rim.
            // The raised cosine gives the full height at 0, half of it at 0.5 and 0 at 1, where it
            // meets the plane without a crease. The rim just touches x = 0, so the -x side stays
            // flat.
            const double r = std::hypot(px - radius, py) / radius;
            const double z = r < 1.0 ? height * 0.5 * (1.0 + std::cos(M_PI * r)) : 0.0;
            text += vertexLine(px, py, z);
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x + 1;
            text += faceLine(a, a + 1, a + n + 2);
            text += faceLine(a, a + n + 2, a + n + 1);
        }
    return addReferenceObj(QStringLiteral("bumped.obj"), text);
}

ZpReferenceMesh* ZpToolTest::addSphere(float radius, int rings, int segments)
{
    QByteArray text;
    // Rings run from the +y pole to the -y pole. Each pole is a full ring of practically
    // coincident vertices, which keeps the index arithmetic the same for every row.
    for (int i = 0; i <= rings; ++i) {
        const double theta = M_PI * i / rings;
        for (int j = 0; j < segments; ++j) {
            const double phi = 2 * M_PI * j / segments;
            text += vertexLine(radius * std::sin(theta) * std::cos(phi), radius * std::cos(theta),
                               radius * std::sin(theta) * std::sin(phi));
        }
    }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const int a = 1 + i * segments + j;
            // The modulo closes the seam: with 64 segments, j = 63 in the first row joins vertex
            // 64 to vertex 1.
            const int b = 1 + i * segments + (j + 1) % segments;
            text += faceLine(a, b, b + segments);
            text += faceLine(a, b + segments, a + segments);
        }
    return addReferenceObj(QStringLiteral("sphere.obj"), text);
}

ZpReferenceMesh* ZpToolTest::addCylinder(float radius, float height, int segments, int rows)
{
    QByteArray text;
    for (int i = 0; i <= rows; ++i)
        for (int j = 0; j < segments; ++j) {
            const double phi = 2 * M_PI * j / segments;
            // Rings rise in y here, while the sphere's descend. Negating z makes up for that, so
            // the same corner order still faces outwards.
            text += vertexLine(radius * std::cos(phi), -height / 2 + double(height) * i / rows,
                               -radius * std::sin(phi));
        }
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < segments; ++j) {
            const int a = 1 + i * segments + j;
            const int b = 1 + i * segments + (j + 1) % segments;
            text += faceLine(a, b, b + segments);
            text += faceLine(a, b + segments, a + segments);
        }
    return addReferenceObj(QStringLiteral("cylinder.obj"), text);
}

ZpMesh* ZpToolTest::addMesh(ZpReferenceMesh* parent)
{
    auto* made = new ZpMesh(QStringLiteral("mesh"), parent, 0, connection);
    parent->meshes.push_back(made);
    scene->addObject(made, 0);
    scene->selectObject(made);
    // addQuadGrid fills this first mesh, even after more have been added.
    if (!mesh)
        mesh = made;
    return made;
}

// Needs addMesh first and a mesh without vertices, because the edges use indices counted from 0.
void ZpToolTest::addQuadGrid()
{
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i)
            mesh->addVertex(gridPoint(float(i), float(j)), Vec3(0, 0, 1), false);
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i) {
            const int v = j * 5 + i;
            // Without this limit the last vertex of a row would be joined to the first of the
            // next, such as 4 to 5.
            if (i < 4)
                mesh->addEdge(v, v + 1, true, false);
            if (j < 4)
                mesh->addEdge(v, v + 5, true, false);
        }
    // Faces are found from the edges, so this waits until all 40 are in; the render data follows
    // once the 16 quads exist.
    mesh->updateFaces(false);
    mesh->generateRenderData();
}

ZpTool* ZpToolTest::selectTool(const QString& name)
{
    if (!manager->selectTool(name))
        return nullptr;
    // Success needs both the manager's consent and the named tool actually being active.
    return manager->activeTool && manager->activeTool->name == name ? manager->activeTool : nullptr;
}

bool ZpToolTest::setToolBool(ZpTool* tool, const QString& key, bool value)
{
    auto* button = qobject_cast<QAbstractButton*>(tool->getControl(key));
    if (!button)
        return false;
    if (button->isChecked() != value)
        button->click();
    // Reading the state back catches a click without effect, as on a disabled button.
    return button->isChecked() == value;
}

QPoint ZpToolTest::screenOf(const Vec3& p) const
{
    const Vec3 s = scene->projectToWindow(p, false);
    // At 300 pixels per unit, rounding moves a point by at most about 0.0017 units along each
    // axis.
    return QPoint(int(std::lround(s.x)), int(std::lround(s.y)));
}

Vec3 ZpToolTest::hitAt(int x, int y)
{
    // Replaces the scene's cursor hit but not lastX and lastY, so a press straight afterwards
    // works with this hit.
    scene->calcCursorHit(x, y);
    return scene->cursorHitPosition;
}

void ZpToolTest::holdModifiers(Qt::KeyboardModifiers modifiers)
{
    // Kept as well as the override because wheel() puts the modifiers into its event; the other
    // mouse events carry none.
    modifiersHeld = modifiers;
    ZpInterface::overrideModifiers(modifiers);
}

void ZpToolTest::move(int x, int y, Qt::MouseButtons buttons)
{
    lastX = x;
    lastY = y;
    // Replaces the whole button state, so a move during a drag must pass the held buttons or they
    // are lost.
    held = buttons;
    scene->calcCursorHit(x, y);
    QMouseEvent event(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, buttons, Qt::NoModifier);
    manager->mouseMoveEvent(&event);
}

void ZpToolTest::press(int x, int y, Qt::MouseButton button)
{
    // Qt counts the pressed button among the held ones in a press event, but no longer in a
    // release event.
    held |= button;
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(x, y), button, held, Qt::NoModifier);
    manager->mousePressEvent(&event);
}

void ZpToolTest::release(int x, int y, Qt::MouseButton button)
{
    held &= ~Qt::MouseButtons(button);
    scene->calcCursorHit(lastX, lastY);
    QMouseEvent event(QEvent::MouseButtonRelease, QPointF(x, y), button, held, Qt::NoModifier);
    manager->mouseReleaseEvent(&event);
}

void ZpToolTest::click(int x, int y, Qt::MouseButton button)
{
    move(x, y);
    press(x, y, button);
    release(x, y, button);
}

void ZpToolTest::drag(const QPoint& from, const QPoint& to, Qt::MouseButton button, int steps)
{
    move(from.x(), from.y());
    press(from.x(), from.y(), button);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land on the end: from 100 to 110 in 4
        // steps gives 102, 105, 107, 110.
        const int x = from.x() + (to.x() - from.x()) * i / steps;
        const int y = from.y() + (to.y() - from.y()) * i / steps;
        move(x, y, held);
    }
    release(to.x(), to.y(), button);
}

void ZpToolTest::wheel(int step)
{
    const QPointF at(lastX, lastY);
    // Qt reports one notch as 120. Just the sign of the step counts, and zero scrolls down.
    QWheelEvent event(at, at, QPoint(), QPoint(0, step > 0 ? 120 : -120), held, modifiersHeld,
                      Qt::NoScrollPhase, false);
    manager->wheelEvent(&event);
}

QStringList ZpToolTest::undoTexts() const
{
    QStringList texts;
    for (int i = 0; i < undoStack->count(); ++i)
        texts << undoStack->text(i);
    return texts;
}

QStringList ZpToolTest::newSteps()
{
    const QStringList all = undoTexts();
    // After the stack is cleared, call this once to reset the count; otherwise new steps below the
    // old count are missed.
    const QStringList fresh = all.mid(stepsSeen);
    stepsSeen = all.size();
    return fresh;
}

std::ostream& operator<<(std::ostream& out, const ZpSideCounts& c)
{
    // GoogleTest prints failed comparisons with this, for example 25v/40e/16f.
    return out << c.vertices << "v/" << c.edges << "e/" << c.faces << "f";
}

// On the grid of addQuadGrid this gives 10v/18e/8f on the left and on the right, and 5v/4e/0f on
// the plane.
void zpCountSides(const ZpMesh& mesh, ZpSideCounts& left, ZpSideCounts& right, ZpSideCounts& on)
{
    left = right = on = ZpSideCounts();
    constexpr float eps = 1e-4f;
    const auto side = [&](float x) -> ZpSideCounts& { return x > eps ? right : (x < -eps ? left : on); };
    for (const ZpMeshVertex& v : mesh.vertices)
        ++side(v.position.x).vertices;
    for (const ZpMeshEdge& e : mesh.edges)
        ++side(0.5f * (mesh.vertices[size_t(e.v1)].position.x + mesh.vertices[size_t(e.v2)].position.x)).edges;
    for (const ZpMeshFace& f : mesh.faces) {
        float x = 0.f;
        for (int k = 0; k < f.nv; ++k)
            x += mesh.vertices[size_t(f.corners()[k])].position.x;
        ++side(x / float(f.nv)).faces;
    }
}
