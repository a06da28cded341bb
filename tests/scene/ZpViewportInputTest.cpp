// Mouse, wheel and key input through the viewport and the extension manager: navigation with each
// interaction model at the documented speeds, the steady mouse, and the routing of every event to the
// selected object first and then to the active tool, with the rules for navigation and hidden targets.
#include "ZpSceneFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpFeature.h"
#include "framework/ZpObject.h"
#include "framework/ZpTool.h"
#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Sends synthetic mouse, wheel and key events into a live scene and checks two results: the
// camera's state and a shared text trace. Recording versions of an object, a feature and a tool
// append a line per call, so the trace shows who was told and in which order. Mouse and wheel
// events enter through the viewport, while keys go directly to the extension manager. Expected
// camera values come from a second camera, started from a snapshot and moved by the same steps.
// The fixture clears the trace after its setup, and tests that check several events in turn clear
// it between them.
QString at(const char* what, int x, int y) { return QString("%1 %2 %3").arg(what).arg(x).arg(y); }

// Prefixes its lines with its own name, so the selected object and the other one can be told apart
// in one trace. The list belongs to the fixture; only a pointer is kept here.
class RecordingObject : public ZpObject
{
public:
    RecordingObject(const QString& name, QStringList* trace, ZpConnection* c) : ZpObject(name, c), trace(trace)
    {
        className = "Recording";
    }
    void onLeftMouseDown(int x, int y) override { *trace << name + " " + at("leftDown", x, y); }
    void onMiddleMouseDown(int x, int y) override { *trace << name + " " + at("middleDown", x, y); }
    void onRightMouseDown(int x, int y) override { *trace << name + " " + at("rightDown", x, y); }
    void onLeftMouseUp(int x, int y) override { *trace << name + " " + at("leftUp", x, y); }
    void onMiddleMouseUp(int x, int y) override { *trace << name + " " + at("middleUp", x, y); }
    void onRightMouseUp(int x, int y) override { *trace << name + " " + at("rightUp", x, y); }
    void onDoubleClick(int x, int y) override { *trace << name + " " + at("double", x, y); }
    // The three digits are left, right, middle, in that order: "100" is a move with only the left
    // button held.
    void onMouseMove(int x, int y, bool l, bool r, bool m) override
    {
        *trace << name + " " + at("move", x, y) + QString(" %1%2%3").arg(l).arg(r).arg(m);
    }
    // Only the step is recorded; the three flags are dropped, so these tests say nothing about
    // them.
    void onMouseWheel(int step, bool, bool, bool) override { *trace << name + QString(" wheel %1").arg(step); }
    // Even with true returned here, the key test expects the features and the tool to hear of the
    // delete as well.
    bool onDeletePressed() override
    {
        *trace << name + " delete";
        return true;
    }
    QStringList* trace;
};

// Records deletes only. Two of these hang on the selected object, which makes the order among
// features visible in the trace.
class RecordingFeature : public ZpObjectFeature
{
public:
    RecordingFeature(const QString& name, QStringList* trace, ZpConnection* c, QObject* parent)
        : ZpObjectFeature(name, c, parent), trace(trace)
    {
    }
    void onDeletePressed() override { *trace << name + " delete"; }
    QStringList* trace;
};

// The fixed prefix "tool" is enough because the fixture adds a single tool of this kind.
class RecordingTool : public ZpTool
{
public:
    RecordingTool(QStringList* trace, ZpConnection* c, QObject* parent) : ZpTool("Rec", "Rec", c, parent), trace(trace)
    {
        // Equals the className that RecordingObject sets. SetUp relies on the match: after
        // selecting the object it asserts that this tool is active and targets it.
        compatibleClassName = "Recording";
    }
    void onLeftMouseDown(int x, int y) override { *trace << at("tool leftDown", x, y); }
    void onMiddleMouseDown(int x, int y) override { *trace << at("tool middleDown", x, y); }
    void onRightMouseDown(int x, int y) override { *trace << at("tool rightDown", x, y); }
    void onLeftMouseUp(int x, int y) override { *trace << at("tool leftUp", x, y); }
    void onMiddleMouseUp(int x, int y) override { *trace << at("tool middleUp", x, y); }
    void onRightMouseUp(int x, int y) override { *trace << at("tool rightUp", x, y); }
    void onDoubleClick(int x, int y) override { *trace << at("tool double", x, y); }
    void onMouseMove(int x, int y, bool l, bool r, bool m) override
    {
        *trace << at("tool move", x, y) + QString(" %1%2%3").arg(l).arg(r).arg(m);
    }
    void onMouseWheel(int step, bool, bool, bool) override { *trace << QString("tool wheel %1").arg(step); }
    void onDeletePressed() override { *trace << "tool delete"; }
    void onEscapePressed() override { *trace << "tool escape"; }
    void onEnterPressed() override { *trace << "tool enter"; }
    void onControlDown() override { *trace << "tool controlDown"; }
    void onControlUp() override { *trace << "tool controlUp"; }
    void onAltDown() override { *trace << "tool altDown"; }
    void onAltUp() override { *trace << "tool altUp"; }
    void onShiftDown() override { *trace << "tool shiftDown"; }
    void onShiftUp() override { *trace << "tool shiftUp"; }
    // This line in the trace stands for a view change, so the navigation tests look for it or for
    // its absence.
    void onViewTransformed() override { *trace << "tool view"; }
    QStringList* trace;
};

// Plain copies of the values, so a snapshot stays as it was when the camera it came from moves on
// or is replaced as the active one.
struct CameraState
{
    float rotationX, rotationY, panX, panY, zoom;
};

class ViewportInputTest : public ZpSceneTest
{
protected:
    // The base setup runs first because the rest uses the scene, window and connection it
    // provides.
    void SetUp() override
    {
        ZpSceneTest::SetUp();
        scene->initCameras();
        viewport = window->viewport;
        manager = scene->extensionManager;
        // The scene and the viewport each hold a size, and both are set to 200 x 100, so that the
        // expected numbers do not depend on the real window. The middle is (100, 50) and the
        // aspect is 2.
        scene->viewportWidth = viewport->surfaceWidth = 200;
        scene->viewportHeight = viewport->surfaceHeight = 100;
        // Three different speeds, so that a step computed with the wrong one gives a different
        // camera.
        viewport->mouseRotate = 50.f;
        viewport->mousePan = 70.f;
        viewport->mouseZoom = 30.f;
        // Off by default here, because the steady mouse would hold back or shift the positions the
        // other tests expect.
        viewport->steadyMouse = false;
        object = new RecordingObject("object", &trace, connection);
        scene->addObject(object, 0);
        object->addObjectFeature(new RecordingFeature("first", &trace, connection, object));
        object->addObjectFeature(new RecordingFeature("second", &trace, connection, object));
        other = new RecordingObject("other", &trace, connection);
        scene->addObject(other, 0);
        tool = new RecordingTool(&trace, connection, manager);
        manager->addTool(tool);
        // Comes after addTool, so that the tool is already known when the selection looks for one
        // that fits.
        scene->selectObject(object);
        ASSERT_EQ(manager->activeTool, tool);
        ASSERT_EQ(tool->target, object);
        // Drops whatever the setup itself recorded; tests start with an empty trace.
        trace.clear();
    }

    // The argument button is the one that changed and buttons are those held after the event, as
    // Qt defines them: a move passes NoButton, a release leaves its button out of the second.
    // sendEvent delivers synchronously, so results can be checked as soon as this returns.
    void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, p, button, buttons, modifiers);
        QCoreApplication::sendEvent(viewport, &event);
    }
    // The cursor is fixed at (50, 50). The delta is passed as the angle delta; the pixel delta
    // stays empty.
    void wheel(int delta, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QWheelEvent event(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), buttons, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    }
    // Calls the manager's handlers directly, so keyboard focus plays no part.
    void key(QEvent::Type type, int k)
    {
        QKeyEvent event(type, k, Qt::NoModifier);
        if (type == QEvent::KeyPress)
            manager->keyPressEvent(&event);
        else
            manager->keyReleaseEvent(&event);
    }
    CameraState camera() const
    {
        const ZpCamera* c = scene->activeCamera;
        return {c->getRotationX(), c->getRotationY(), c->getPanX(), c->getPanY(), c->getZoom()};
    }
    // A camera in the given state, to apply the expected navigation steps to.
    std::unique_ptr<ZpCamera> cameraLike(const CameraState& s)
    {
        // This camera is not added to the scene. The snapshot holds no aspect, so a test whose
        // step depends on it must set it on the result.
        auto c = std::make_unique<ZpCamera>("expected", "Expected", connection);
        c->setRotationX(s.rotationX);
        c->setRotationY(s.rotationY);
        c->setPanX(s.panX);
        c->setPanY(s.panY);
        c->setZoom(s.zoom);
        return c;
    }
    // Compares the active camera at the time of the call, within float rounding. Aspect is not
    // compared.
    void expectCamera(const ZpCamera& expected)
    {
        const CameraState now = camera();
        EXPECT_FLOAT_EQ(now.rotationX, expected.getRotationX());
        EXPECT_FLOAT_EQ(now.rotationY, expected.getRotationY());
        EXPECT_FLOAT_EQ(now.panX, expected.getPanX());
        EXPECT_FLOAT_EQ(now.panY, expected.getPanY());
        EXPECT_FLOAT_EQ(now.zoom, expected.getZoom());
    }

    // One list for all recorders, because separate ones would lose the order between object,
    // features and tool.
    QStringList trace;
    ZpViewport* viewport = nullptr;
    ZpExtensionManager* manager = nullptr;
    RecordingObject* object = nullptr;
    RecordingObject* other = nullptr;
    RecordingTool* tool = nullptr;
};

} // namespace

// Runs press, move and release for each row, with the camera checked before the release.
TEST_F(ViewportInputTest, DragsNavigateByModelButtonAndModifiersAtTheDocumentedSpeeds)
{
    enum Step { None, Rotate, RotateTwice, Pan, Zoom };
    struct Case
    {
        int model;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        int dx;
        int dy;
        // The camera change the drag should cause. RotateTwice means the rotation step is applied
        // two times for a single move.
        Step step;
        // The expected value of interface->navigating during the drag, and also whether the tool
        // hears of a view change.
        bool navigating;
    };
    // The two expectations are separate: the last row zooms the camera although navigating stays
    // false, so no view message is expected there.
    const Case cases[] = {
        {0, Qt::LeftButton, Qt::NoModifier, 10, 6, None, false},
        {0, Qt::LeftButton, Qt::AltModifier, 10, 6, Rotate, true},
        {0, Qt::MiddleButton, Qt::AltModifier, -12, 5, Pan, true},
        {0, Qt::RightButton, Qt::AltModifier, 9, -4, Zoom, true},
        // As far across as down: the vertical distance zooms.
        {0, Qt::RightButton, Qt::AltModifier, 7, -7, Zoom, true},
        {0, Qt::RightButton, Qt::NoModifier, 7, 3, None, false},
        {1, Qt::LeftButton, Qt::NoModifier, 10, 6, None, false},
        {1, Qt::MiddleButton, Qt::NoModifier, 10, 6, None, false},
        {1, Qt::MiddleButton, Qt::ShiftModifier, 10, 6, Pan, true},
        {1, Qt::MiddleButton, Qt::AltModifier, 10, 6, RotateTwice, true},
        {1, Qt::MiddleButton, Qt::AltModifier | Qt::ShiftModifier, 3, -8, Zoom, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " button " << c.button << " modifiers "
                                        << int(c.modifiers) << " step " << c.step);
        viewport->mouseInteractionModel = c.model;
        // The camera is not reset between rows. Each starts where the last one ended, so the
        // expected state has to be built from a fresh snapshot.
        const CameraState before = camera();
        std::unique_ptr<ZpCamera> expected = cameraLike(before);
        const float dx = float(c.dx), dy = float(c.dy);
        switch (c.step) {
        case Rotate:
        case RotateTwice:
            // A drag of 10 across and 6 down gives 50 * 0.01 * 6 = 3 about x and 5 about y per
            // step. The double step therefore adds 6 and 10.
            for (int i = 0; i < (c.step == RotateTwice ? 2 : 1); ++i) {
                expected->addRotationX(50.f * 0.01f * dy);
                expected->addRotationY(50.f * 0.01f * dx);
            }
            break;
        case Pan:
            // The pan speed against the shipped one, 50, at which the view follows the cursor exactly.
            expected->panByPixels(dx, dy, 100, 70.f / 50.f);
            break;
        case Zoom:
            // The longer axis wins, with its sign: (9, -4) gives 0.03 * 9 = 0.27, and (3, -8)
            // gives 0.03 * -8 = -0.24. On a tie such as (7, -7) the comparison fails and dy is
            // taken, giving -0.21.
            expected->addZoom(30.f * 0.001f * (std::abs(c.dx) > std::abs(c.dy) ? dx : dy));
            break;
        case None:
            break;
        }
        mouse(QEvent::MouseButtonPress, QPointF(100, 50), c.button, c.button, c.modifiers);
        // The whole drag is one move event, so the distance from the press is also the step.
        mouse(QEvent::MouseMove, QPointF(100 + c.dx, 50 + c.dy), Qt::NoButton, c.button, c.modifiers);
        expectCamera(*expected);
        EXPECT_EQ(interface->navigating, c.navigating);
        mouse(QEvent::MouseButtonRelease, QPointF(100 + c.dx, 50 + c.dy), c.button, Qt::NoButton, c.modifiers);
        // The release must clear both the button and the mode, or the next row would start in the
        // middle of a drag.
        EXPECT_EQ(viewport->pressedButton, 0);
        EXPECT_EQ(viewport->navigationMode, 0);
        // Only a navigation drag tells everyone that the view changed.
        EXPECT_EQ(trace.contains("tool view"), c.navigating);
        trace.clear();
    }
}

TEST_F(ViewportInputTest, TheFirstButtonOfAChordKeepsItsMode)
{
    const CameraState before = camera();
    mouse(QEvent::MouseButtonPress, QPointF(100, 50), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    mouse(QEvent::MouseButtonPress, QPointF(100, 50), Qt::RightButton, Qt::LeftButton | Qt::RightButton,
          Qt::AltModifier);
    EXPECT_EQ(viewport->pressedButton, int(ZpViewport::ButtonLeft));
    // Four pixels across turn the view by 50 * 0.01 * 4 = 2 degrees. The zoom must not move, which
    // shows that the right button did not take the drag over.
    mouse(QEvent::MouseMove, QPointF(104, 50), Qt::NoButton, Qt::LeftButton | Qt::RightButton, Qt::AltModifier);
    EXPECT_FLOAT_EQ(camera().rotationY, before.rotationY + 50.f * 0.01f * 4.f);
    EXPECT_FLOAT_EQ(camera().zoom, before.zoom);
}

TEST_F(ViewportInputTest, ThePlainWheelZoomsAndAModifiedWheelGoesToTheTool)
{
    // Towards the cursor at (50, 50) of the 200 x 100 view, or to the view's middle with the preference off.
    for (bool towardsCursor : {true, false}) {
        viewport->zoomToCursor = towardsCursor;
        // Taken inside the loop, because the second round starts from the camera the first one
        // zoomed.
        std::unique_ptr<ZpCamera> expected = cameraLike(camera());
        // The aspect is 200 / 100. The cursor at x = 50 is 2 * 50 / 200 - 1 = -0.5 in view
        // coordinates and y = 50 is the middle, 0. The zoom amount is 120 * 30 * 0.0005 = 1.8
        // either way.
        expected->setAspect(2.f);
        if (towardsCursor)
            expected->zoomTowards(-0.5f, 0.f, 120.f * 30.f * 0.0005f, 0.f);
        else
            expected->addZoom(120.f * 30.f * 0.0005f);
        wheel(120, Qt::NoModifier);
        expectCamera(*expected);
        EXPECT_EQ(trace, QStringList({"tool view"}));
        trace.clear();
    }

    const CameraState before = camera();
    // Shift takes the wheel away from the camera. A delta of -120 arrives as one step, -1, at the
    // object first and then at the tool.
    wheel(-120, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(camera().zoom, before.zoom);
    EXPECT_EQ(trace, QStringList({"object wheel -1", "tool wheel -1"}));
    trace.clear();
    // A held button also hands the wheel on; a zero delta counts as a step back.
    wheel(0, Qt::NoModifier, Qt::LeftButton);
    EXPECT_EQ(trace, QStringList({"object wheel -1", "tool wheel -1"}));
}

TEST_F(ViewportInputTest, TheSteadyMouseHoldsEventsBackUntilTheStringIsTaut)
{
    viewport->steadyMouse = true;
    // The string's length: the point stays put until the cursor is more than 10 pixels away from
    // it.
    viewport->lazyRadius = 10.f;
    mouse(QEvent::MouseButtonPress, QPointF(50, 50), Qt::LeftButton, Qt::LeftButton);
    trace.clear();
    // Six pixels from the press is inside the radius, so neither the object nor the tool hears of
    // the move.
    mouse(QEvent::MouseMove, QPointF(56, 50), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(trace.isEmpty()) << trace.join(", ").toStdString();
    // The cursor is now 25 pixels from the resting point, which is pulled along to 75 - 10 = 65.
    mouse(QEvent::MouseMove, QPointF(75, 50), Qt::NoButton, Qt::LeftButton);
    // The point trails the cursor at the string's length, and the event comes from there.
    EXPECT_EQ(trace, QStringList({"object move 65 50 100", "tool move 65 50 100"}));
    // The distance kept is the one before the point was pulled, 25, and not the 10 that remain.
    EXPECT_FLOAT_EQ(viewport->lazyDistance, 25.f);
    trace.clear();
    // The release happens at 75 but is reported at the trailing point, 65, so a stroke ends where
    // its last move was.
    mouse(QEvent::MouseButtonRelease, QPointF(75, 50), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(trace, QStringList({"object leftUp 65 50", "tool leftUp 65 50"}));
    EXPECT_FALSE(viewport->lazyActive);
}

TEST_F(ViewportInputTest, PressesAndReleasesReachTheObjectThenTheToolAtTheRoundedPosition)
{
    struct Case
    {
        Qt::MouseButton button;
        const char* down;
        const char* up;
    };
    const Case cases[] = {{Qt::LeftButton, "leftDown", "leftUp"},
                          {Qt::MiddleButton, "middleDown", "middleUp"},
                          {Qt::RightButton, "rightDown", "rightUp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.down);
        // Halves round away from zero.
        mouse(QEvent::MouseButtonPress, QPointF(10.5, 20.4), c.button, c.button);
        // Both events carry (10.5, 20.4), which the receivers see as (11, 20).
        mouse(QEvent::MouseButtonRelease, QPointF(10.5, 20.4), c.button, Qt::NoButton);
        EXPECT_EQ(trace, QStringList({"object " + at(c.down, 11, 20), at((std::string("tool ") + c.down).c_str(), 11, 20),
                                      "object " + at(c.up, 11, 20), at((std::string("tool ") + c.up).c_str(), 11, 20)}));
        trace.clear();
    }
    // Sent without a press before it. The handlers get a position but no button, so a right double
    // click leaves the same trace as a left one would.
    mouse(QEvent::MouseButtonDblClick, QPointF(3, 4), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(trace, QStringList({"object double 3 4", "tool double 3 4"}));
}

TEST_F(ViewportInputTest, WhileNavigatingPressesReachNeitherButMovesAndTheReleaseDo)
{
    // The interaction model is not set here, so this depends on the viewport starting with one in
    // which Alt and the left button navigate.
    mouse(QEvent::MouseButtonPress, QPointF(30, 30), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    EXPECT_TRUE(trace.isEmpty()) << trace.join(", ").toStdString();
    mouse(QEvent::MouseMove, QPointF(35, 30), Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    mouse(QEvent::MouseButtonRelease, QPointF(35, 30), Qt::LeftButton, Qt::NoButton, Qt::AltModifier);
    // The view message follows both move calls. The press at (30, 30) leaves no line at all, yet
    // its release does, so a receiver can get an up without a down.
    EXPECT_EQ(trace, QStringList({"object move 35 30 100", "tool move 35 30 100", "tool view", "object leftUp 35 30",
                                  "tool leftUp 35 30"}));
}

TEST_F(ViewportInputTest, AToolWhoseTargetIsHiddenGetsNothingAndClearsTheButtonState)
{
    // The target is changed directly, without a new selection: the visible object stays selected
    // while the tool points at a hidden one.
    tool->target = other;
    other->visible = false;
    viewport->mouseInteractionModel = 0;
    mouse(QEvent::MouseButtonPress, QPointF(30, 30), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(trace, QStringList({"object leftDown 30 30"}));
    // The view forgot the button, so the next moves are no navigation drag.
    EXPECT_EQ(viewport->pressedButton, 0);
    EXPECT_EQ(viewport->navigationMode, 0);
    trace.clear();
    const CameraState before = camera();
    // With the left button and Alt this would orbit if the press were still remembered. An
    // unchanged rotation shows that it is not.
    mouse(QEvent::MouseMove, QPointF(40, 30), Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    EXPECT_FLOAT_EQ(camera().rotationY, before.rotationY);
    EXPECT_EQ(trace, QStringList({"object move 40 30 100"}));
}

TEST_F(ViewportInputTest, AHiddenSelectedObjectStopsEverythingButPressesFromReachingTheTool)
{
    // The reverse of the hidden target case: the selected object is hidden and the tool's target
    // is visible.
    object->visible = false;
    tool->target = other;
    mouse(QEvent::MouseButtonPress, QPointF(5, 6), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(trace, QStringList({"tool leftDown 5 6"}));
    trace.clear();
    // From here to the Up key nothing may arrive, so a single check of the empty trace covers the
    // move, release, double click, wheel and key together.
    mouse(QEvent::MouseMove, QPointF(7, 6), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(7, 6), Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseButtonDblClick, QPointF(7, 6), Qt::LeftButton, Qt::LeftButton);
    wheel(120, Qt::ShiftModifier);
    // Up acts as a wheel step, so it is held back just like the wheel.
    key(QEvent::KeyPress, Qt::Key_Up);
    EXPECT_TRUE(trace.isEmpty()) << trace.join(", ").toStdString();
    // Delete still reaches the tool.
    key(QEvent::KeyPress, Qt::Key_Delete);
    EXPECT_EQ(trace, QStringList({"tool delete"}));
}

TEST_F(ViewportInputTest, KeysReachTheObjectItsFeaturesAndTheTool)
{
    struct Case
    {
        QEvent::Type type;
        int key;
        QStringList expected;
    };
    // Delete and Backspace go to the object, then its features in the order they were added, then
    // the tool. The arrow keys arrive as wheel steps of 1 and -1. Escape, Return and the modifiers
    // leave a line from the tool alone, and a released Delete does nothing.
    const Case cases[] = {
        {QEvent::KeyPress, Qt::Key_Delete, {"object delete", "first delete", "second delete", "tool delete"}},
        {QEvent::KeyPress, Qt::Key_Backspace, {"object delete", "first delete", "second delete", "tool delete"}},
        {QEvent::KeyPress, Qt::Key_Escape, {"tool escape"}},
        {QEvent::KeyPress, Qt::Key_Return, {"tool enter"}},
        {QEvent::KeyPress, Qt::Key_Control, {"tool controlDown"}},
        {QEvent::KeyPress, Qt::Key_Alt, {"tool altDown"}},
        {QEvent::KeyPress, Qt::Key_Shift, {"tool shiftDown"}},
        {QEvent::KeyPress, Qt::Key_Up, {"object wheel 1", "tool wheel 1"}},
        {QEvent::KeyPress, Qt::Key_Down, {"object wheel -1", "tool wheel -1"}},
        {QEvent::KeyPress, Qt::Key_A, {}},
        {QEvent::KeyRelease, Qt::Key_Control, {"tool controlUp"}},
        {QEvent::KeyRelease, Qt::Key_Alt, {"tool altUp"}},
        {QEvent::KeyRelease, Qt::Key_Shift, {"tool shiftUp"}},
        {QEvent::KeyRelease, Qt::Key_Delete, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        key(c.type, c.key);
        EXPECT_EQ(trace, c.expected);
        trace.clear();
    }
}

TEST_F(ViewportInputTest, KeysThatNeedAToolSayWhenThereIsNone)
{
    manager->selectNoTool();
    ASSERT_EQ(manager->activeTool, nullptr);
    // Reads the log up to here, so that the count below covers only lines the three keys cause.
    newLogLines();
    key(QEvent::KeyPress, Qt::Key_Delete);
    key(QEvent::KeyPress, Qt::Key_Escape);
    key(QEvent::KeyPress, Qt::Key_Return);
    EXPECT_EQ(trace, QStringList({"object delete", "first delete", "second delete"}));
    // Three keys but two messages: one of them goes without a complaint although no tool is
    // active.
    EXPECT_EQ(newLogLines().filter("No active tool!").size(), 2);
}

TEST_F(ViewportInputTest, TheCameraMenuSwitchesTheActiveCameraAndNamesIt)
{
    // Ends on perspective so that the literal caption can be checked after the loop.
    for (const char* name : {"front", "bottom", "perspective"}) {
        // The menu's actions carry the same object names as the cameras they activate.
        QAction* action = viewport->cameraMenu->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
        ASSERT_EQ(scene->activeCamera->objectName(), name);
        EXPECT_EQ(viewport->cameraButton->text(), scene->activeCamera->caption);
    }
    EXPECT_EQ(viewport->cameraButton->text(), "Perspective");
}

TEST_F(ViewportInputTest, TheCursorRayFindsTheReferenceAndAStillControlShiftClickPicksIt)
{
    // A square in the ground plane facing up, under the framed perspective camera's centre.
    folder->write("plane.obj", "v -2 0 -2\nv 2 0 -2\nv 2 0 2\nv -2 0 2\nf 1 4 3 2\n");
    auto* reference = new ZpReferenceMesh("plane.obj", folder->filePath("plane.obj"), connection);
    ASSERT_TRUE(reference->load());
    // The mesh goes into the list of references, where it is number 0, and into the scene's
    // objects, so that it can be both hit and selected.
    scene->referenceMeshes.push_back(reference);
    scene->addObject(reference, 0);
    // Selects the recording object again, so that a pick of the reference shows as a change of
    // selection.
    scene->selectObject(object);

    // The middle of the view, where the ray meets the square at the origin.
    mouse(QEvent::MouseMove, QPointF(100, 50), Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(scene->cursorHitValid);
    EXPECT_NEAR(len(scene->cursorHitPosition), 0.f, 1e-3f);
    // Only the size of the y part is checked, so the normal may point either way.
    EXPECT_NEAR(std::fabs(scene->cursorHitNormal.y), 1.f, 1e-5f);
    EXPECT_EQ(scene->cursorHit.referenceIndex, 0u);
    EXPECT_FLOAT_EQ(scene->cursorHitX, 100.f);
    EXPECT_FLOAT_EQ(scene->cursorHitDistance, distance(scene->cursorRayOrigin, scene->cursorHitPosition));

    // Off the square: the ray changes, the last hit stays.
    const Vec3 lastHit = scene->cursorHitPosition;
    // Close to the top edge. Afterwards cursorHitValid is what tells a current hit from an old
    // one, since the position keeps its last value.
    mouse(QEvent::MouseMove, QPointF(100, 2), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(scene->cursorHitValid);
    EXPECT_EQ(scene->cursorHitPosition, lastHit);

    // A Control+Shift click that moved picks nothing; a still one picks the reference under the cursor.
    const Qt::KeyboardModifiers pick = Qt::ControlModifier | Qt::ShiftModifier;
    // Brings the cursor back over the square before the click.
    mouse(QEvent::MouseMove, QPointF(100, 50), Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, QPointF(100, 50), Qt::LeftButton, Qt::LeftButton, pick);
    // One pixel of movement is already enough to turn the click into a drag.
    mouse(QEvent::MouseMove, QPointF(101, 50), Qt::NoButton, Qt::LeftButton, pick);
    mouse(QEvent::MouseButtonRelease, QPointF(101, 50), Qt::LeftButton, Qt::NoButton, pick);
    EXPECT_EQ(scene->selectedObject, object);
    mouse(QEvent::MouseButtonPress, QPointF(101, 50), Qt::LeftButton, Qt::LeftButton, pick);
    mouse(QEvent::MouseButtonRelease, QPointF(101, 50), Qt::LeftButton, Qt::NoButton, pick);
    EXPECT_EQ(scene->selectedObject, reference);
}

// Front and the other fixed views cannot turn: an orbit there carries on in perspective from the same view.
TEST_F(ViewportInputTest, AnOrbitInAnOrthographicViewGoesOnInPerspective)
{
    viewport->mouseInteractionModel = 0;
    scene->setActiveCamera(QStringLiteral("left"));
    // Guards the test: with a camera that can already turn, the checks below would prove nothing
    // about the switch.
    ASSERT_TRUE(scene->activeCamera->isOrtho());
    mouse(QEvent::MouseButtonPress, QPointF(100, 50), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    mouse(QEvent::MouseMove, QPointF(110, 56), Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    // Fetched after the move, because the orbit replaces the active camera.
    const ZpCamera* now = scene->activeCamera;
    EXPECT_FALSE(now->isOrtho());
    EXPECT_EQ(now->objectName(), QStringLiteral("perspective"));
    EXPECT_EQ(viewport->cameraButton->text(), QStringLiteral("Perspective"));
    // The left view's turn (-90 degrees about y), then the drag's.
    EXPECT_FLOAT_EQ(now->getRotationY(), 270.f + 50.f * 0.01f * 10.f);
    // The view's own turn is stored as 270, not -90, and the drag adds 5, giving 275. About x the
    // six pixels down give 3.
    EXPECT_FLOAT_EQ(now->getRotationX(), 50.f * 0.01f * 6.f);
    mouse(QEvent::MouseButtonRelease, QPointF(110, 56), Qt::LeftButton, Qt::NoButton, Qt::AltModifier);
}
