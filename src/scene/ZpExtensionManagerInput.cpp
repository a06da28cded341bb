// Input routing: mouse events from the viewport and keys from the main window reach the selected object
// first and then the active tool, each through its virtual handlers.
#include "scene/ZpExtensionManager.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpFeature.h"
#include "framework/ZpObject.h"
#include "framework/ZpTool.h"
#include "scene/ZpScene.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

// Turns Qt input events into handler calls, first on the selected object and then on the active
// tool. Mouse and wheel input reaches a tool only through actingTool, which checks the tool's own
// target, while most keys go to activeTool directly. Positions are whole pixels, and held buttons
// travel as separate left, right and middle flags. Except for presses and keys other than the
// arrows, a hidden selected object ends the handling before the tool is asked.
struct Position
{
    int x;
    int y;
};

// The event's local position rounded to the nearest pixel (halves away from zero).
Position positionOf(const QMouseEvent* event)
{
    // For example 10.4 gives 10, 10.5 gives 11 and -0.5 gives -1.
    return {int(std::lround(event->localPos().x())), int(std::lround(event->localPos().y()))};
}

// Calls one of three member functions according to the button, so objects and tools share one
// switch. Virtual handlers still dispatch to the override in the derived class. Handler is deduced
// from the pointer and from all three members, so these must name the same class.
template <typename Handler>
void byButton(Qt::MouseButton button, Handler* handler, void (Handler::*left)(int, int),
              void (Handler::*middle)(int, int), void (Handler::*right)(int, int), const Position& p)
{
    switch (button) {
    case Qt::LeftButton:
        (handler->*left)(p.x, p.y);
        break;
    case Qt::MiddleButton:
        (handler->*middle)(p.x, p.y);
        break;
    case Qt::RightButton:
        (handler->*right)(p.x, p.y);
        break;
    // Extra buttons, such as back and forward, are ignored.
    default:
        break;
    }
}

} // namespace

// Evaluated afresh for each event because visibility and previews can change between two events. A
// null result therefore does not mean that no tool is active; callers that care test activeTool
// separately.
ZpTool* ZpExtensionManager::actingTool() const
{
    ZpTool* tool = activeTool;
    if (!tool || !tool->target)
        return nullptr;
    if (!tool->target->isVisible() || tool->target->isBlockObjectRender())
        return nullptr;
    return tool;
}

// A hidden selected object is skipped here, but the tool is still asked, since actingTool judges
// the tool's own target. During navigation neither gets the press.
void ZpExtensionManager::mousePressEvent(QMouseEvent* event)
{
    const Position p = positionOf(event);
    const bool navigating = interface && interface->navigating;
    ZpObject* object = selectedObject();
    if (object && object->isVisible() && !navigating)
        byButton(event->button(), object, &ZpObject::onLeftMouseDown, &ZpObject::onMiddleMouseDown,
                 &ZpObject::onRightMouseDown, p);
    // Without an active tool the mouse state is left alone, so the view may use the drag for
    // navigation.
    if (navigating || !activeTool)
        return;
    // Asked after the object's handler has run, so a change that handler made to the target's
    // visibility already counts.
    if (ZpTool* tool = actingTool()) {
        byButton(event->button(), tool, &ZpTool::onLeftMouseDown, &ZpTool::onMiddleMouseDown,
                 &ZpTool::onRightMouseDown, p);
    } else if (scene) {
        // The tool cannot take the drag: the view must not take it for a navigation either.
        scene->resetMouse();
    }
}

// Navigation is not tested here, unlike in the press, so handlers must cope with a release whose
// press they never received.
void ZpExtensionManager::mouseReleaseEvent(QMouseEvent* event)
{
    const Position p = positionOf(event);
    if (ZpObject* object = selectedObject()) {
        if (!object->isVisible())
            return;
        byButton(event->button(), object, &ZpObject::onLeftMouseUp, &ZpObject::onMiddleMouseUp,
                 &ZpObject::onRightMouseUp, p);
    }
    if (ZpTool* tool = actingTool())
        byButton(event->button(), tool, &ZpTool::onLeftMouseUp, &ZpTool::onMiddleMouseUp, &ZpTool::onRightMouseUp,
                 p);
}

void ZpExtensionManager::mouseDoubleClickEvent(QMouseEvent* event)
{
    const Position p = positionOf(event);
    if (ZpObject* object = selectedObject()) {
        if (!object->isVisible())
            return;
        object->onDoubleClick(p.x, p.y);
    }
    if (ZpTool* tool = actingTool())
        tool->onDoubleClick(p.x, p.y);
}

void ZpExtensionManager::mouseMoveEvent(QMouseEvent* event)
{
    const Position p = positionOf(event);
    // Qt reports no single button for a move, so the state comes from the set of buttons held
    // down.
    const Qt::MouseButtons held = event->buttons();
    const bool left = held & Qt::LeftButton;
    const bool right = held & Qt::RightButton;
    const bool middle = held & Qt::MiddleButton;
    if (ZpObject* object = selectedObject()) {
        if (!object->isVisible())
            return;
        object->onMouseMove(p.x, p.y, left, right, middle);
    }
    // With no tool the view is still redrawn after each move; with an active tool that cannot act,
    // it is not.
    if (!activeTool) {
        if (interface)
            interface->refresh();
        return;
    }
    if (ZpTool* tool = actingTool()) {
        tool->onMouseMove(p.x, p.y, left, right, middle);
        if (interface)
            interface->refresh();
    }
}

void ZpExtensionManager::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    // Vertical movement wins; the horizontal value serves when there is none, as when Alt turns
    // the wheel sideways on some platforms.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // The size of the movement is discarded: 120 and 360 both give 1, and -120 gives -1.
    const int step = delta > 0 ? 1 : -1;
    const Qt::MouseButtons held = event->buttons();
    const bool left = held & Qt::LeftButton;
    const bool right = held & Qt::RightButton;
    const bool middle = held & Qt::MiddleButton;
    if (ZpObject* object = selectedObject()) {
        if (!object->isVisible())
            return;
        object->onMouseWheel(step, left, right, middle);
    }
    if (ZpTool* tool = actingTool())
        tool->onMouseWheel(step, left, right, middle);
}

void ZpExtensionManager::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    ZpObject* object = selectedObject();
    // Delete and Backspace go to the object, then its features, then the tool. The tool is told
    // even when the object is hidden or nothing is selected.
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        if (object && object->isVisible()) {
            object->onDeletePressed();
            // Copied after the object's own handler, so features it removed are not called.
            const QList<ZpObjectFeature*> features = object->features;
            for (ZpObjectFeature* feature : features)
                feature->onDeletePressed();
        }
        if (activeTool)
            activeTool->onDeletePressed();
        else
            zpLog(interface) << "No active tool!";
    } else if (key == Qt::Key_Escape) {
        if (activeTool)
            activeTool->onEscapePressed();
        else
            zpLog(interface) << "No active tool!";
    } else if (key == Qt::Key_Return) {
        if (activeTool)
            activeTool->onEnterPressed();
    } else if (key == Qt::Key_Control) {
        if (activeTool)
            activeTool->onControlDown();
    } else if (key == Qt::Key_Alt) {
        if (activeTool)
            activeTool->onAltDown();
    } else if (key == Qt::Key_Shift) {
        if (activeTool)
            activeTool->onShiftDown();
    } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // The arrows step like the wheel, with no button held.
        const int step = key == Qt::Key_Up ? 1 : -1;
        // The early returns in this branch also skip the refresh at the end.
        if (object) {
            if (!object->isVisible())
                return;
            object->onMouseWheel(step, false, false, false);
        }
        if (activeTool) {
            ZpTool* tool = actingTool();
            if (!tool)
                return;
            tool->onMouseWheel(step, false, false, false);
        }
    }
    if (interface)
        interface->refresh();
}

void ZpExtensionManager::keyReleaseEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Only the three modifiers have release handlers; the selected object is not told of releases.
    if (activeTool) {
        if (key == Qt::Key_Control)
            activeTool->onControlUp();
        else if (key == Qt::Key_Alt)
            activeTool->onAltUp();
        else if (key == Qt::Key_Shift)
            activeTool->onShiftUp();
    }
    if (interface)
        interface->refresh();
}
