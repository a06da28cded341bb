// Test support for the tools: a main window in a temporary data folder with the fifteen tools, a fixed view
// (400 x 300 pixels, the front camera, so rays and projections need no OpenGL context), generated
// references (a plane grid, a sphere, a cylinder) and a mesh over them, and the mouse as the viewport hands
// it on: moves that trace the cursor into the scene first, presses, releases, clicks and drags at window
// points or at the window points of scene positions. The undo steps stored since the last look are read
// back by their texts.
#pragma once

#include "geometry/ZpVec.h"
#include "support/ZpWindowFixture.h"

#include <QStringList>

#include <Qt>

#include <iosfwd>

class ZpExtensionManager;
class ZpMesh;
class ZpReferenceMesh;
class ZpTool;

// Counts of one side of the x = 0 plane: vertices by position, edges by midpoint, faces by centre.
struct ZpSideCounts
{
    int vertices = 0;
    int edges = 0;
    int faces = 0;
    bool operator==(const ZpSideCounts& o) const
    {
        return vertices == o.vertices && edges == o.edges && faces == o.faces;
    }
};
std::ostream& operator<<(std::ostream& out, const ZpSideCounts& c);
// A mesh's records left of the plane (x < 0), right of it and on it (within 1e-4).
void zpCountSides(const ZpMesh& mesh, ZpSideCounts& left, ZpSideCounts& right, ZpSideCounts& on);

class ZpToolTest : public ZpWindowTest
{
protected:
    static constexpr int kViewWidth = 400;
    static constexpr int kViewHeight = 300;

    QStringList entries() const override
    {
        return {"preferences", "defaults", "ui", "icons", "tools", "textures", "shaders"};
    }
    void SetUp() override;
    void TearDown() override;

    // A flat grid of n x n quads (two triangles each) over [-half, half]^2 in the plane z = 0, facing +z.
    ZpReferenceMesh* addPlane(int n = 16, float half = 0.4f);
    // A UV sphere about the origin, facing outwards.
    ZpReferenceMesh* addSphere(float radius = 0.4f, int rings = 32, int segments = 64);
    // An open cylinder about the y axis from y = -height/2 to +height/2, facing outwards.
    ZpReferenceMesh* addCylinder(float radius = 0.3f, float height = 0.8f, int segments = 64, int rows = 16);
    // A deliberately asymmetric scan: a grid of n x n quads over [-half, half]^2 near z = 0 facing +z, with a
    // round bump of the given height on the +x side only (centred at (half / 2, 0), radius half / 2).
    ZpReferenceMesh* addBumpedPlane(float height = 0.04f, int n = 80, float half = 0.4f);
    // Loads a reference from OBJ text and registers it in the scene; null when it would not load.
    ZpReferenceMesh* addReferenceObj(const QString& name, const QByteArray& obj);
    // An empty mesh over the reference, selected in the scene (the extension manager then offers tools).
    ZpMesh* addMesh(ZpReferenceMesh* reference);
    // Fills the mesh with a 4 x 4 grid of quads 0.1 apart (30 pixels) over [-0.2, 0.2]^2 facing +z, vertex (i, j)
    // at j * 5 + i and at gridPoint(i, j), with its faces found and its render data made.
    void addQuadGrid();
    static Vec3 gridPoint(float i, float j) { return Vec3(-0.2f + 0.1f * i, -0.2f + 0.1f * j, 0.f); }
    // Makes the named tool the active one on the selected object; null when it could not be selected.
    ZpTool* selectTool(const QString& name);

    // Sets a check box of the tool's options as a person would, by clicking it when its state differs (the
    // click is what reaches the tool's onBool); false when the tool's form has no such control.
    bool setToolBool(ZpTool* tool, const QString& key, bool value);

    // The window point (x, y from the top) of a scene position, rounded to whole pixels.
    QPoint screenOf(const Vec3& p) const;
    // What the window point's ray hits on the references (after a move there), for placing by hand.
    Vec3 hitAt(int x, int y);

    // Fixes the modifier keys the tools read (no keyboard here).
    void holdModifiers(Qt::KeyboardModifiers modifiers);

    // The mouse as the viewport hands it on: a move traces the cursor ray first; a press uses the last
    // move's hit; a release traces again at the last move's point.
    void move(int x, int y, Qt::MouseButtons held = Qt::NoButton);
    void press(int x, int y, Qt::MouseButton button = Qt::LeftButton);
    void release(int x, int y, Qt::MouseButton button = Qt::LeftButton);
    // Move there, press and release without moving.
    void click(int x, int y, Qt::MouseButton button = Qt::LeftButton);
    void click(const QPoint& p, Qt::MouseButton button = Qt::LeftButton) { click(p.x(), p.y(), button); }
    void clickAt(const Vec3& p, Qt::MouseButton button = Qt::LeftButton) { click(screenOf(p), button); }
    // Move to the start, press, move in `steps` even steps to the end holding the button, release there.
    void drag(const QPoint& from, const QPoint& to, Qt::MouseButton button = Qt::LeftButton, int steps = 4);
    // One wheel notch (up for a positive step) at the last move's point, with the modifiers fixed by
    // holdModifiers (the viewport hands the wheel to the tools only with a modifier or a button held).
    void wheel(int step);

    // The undo stack's texts from the bottom, and those pushed since the last call.
    QStringList undoTexts() const;
    QStringList newSteps();

    ZpExtensionManager* manager = nullptr;
    ZpReferenceMesh* reference = nullptr;
    ZpMesh* mesh = nullptr;

private:
    int stepsSeen = 0;
    int lastX = 0;
    int lastY = 0;
    Qt::MouseButtons held = Qt::NoButton;
    Qt::KeyboardModifiers modifiersHeld = Qt::NoModifier;
};
