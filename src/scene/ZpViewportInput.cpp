// The viewport's input: camera navigation by drag and wheel, the steady mouse, the cursor ray cast into the
// scene on every move and release, the hand-over of mouse input to the extension manager, and the
// projection of scene points to the window.
#include "scene/ZpViewport.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpCamera.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"

#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

// Mouse positions are the event's local position rounded to the nearest pixel (halves away from zero).
int roundPixel(qreal v)
{
    // A plain cast would cut towards zero and turn 10.7 into 10 instead of 11.
    return int(std::lround(v));
}

} // namespace

// Turns a press into a button code and a navigation mode. The position is stored before the early
// return, so even the second button of a chord resets the point from which the next move is
// measured.
void ZpViewport::calcMouseButtons(QMouseEvent* event)
{
    lastMouseX = roundPixel(event->localPos().x());
    lastMouseY = roundPixel(event->localPos().y());
    // The first button of a chord decides.
    if (pressedButton != ButtonNone)
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool alt = modifiers & Qt::AltModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    int button = ButtonNone;
    int mode0 = NavigateNone;
    int mode1 = NavigateNone;
    switch (event->button()) {
    case Qt::LeftButton:
        button = ButtonLeft;
        mode0 = NavigateRotate;
        break;
    case Qt::MiddleButton:
        button = ButtonMiddle;
        mode0 = NavigatePan;
        // Alt with Shift is tested before Alt alone, otherwise the zoom could never be reached.
        // Left and right keep mode1 at NavigateNone, which leaves them to the tools.
        mode1 = alt && shift ? NavigateZoom : alt ? NavigateRotate : NavigatePan;
        break;
    case Qt::RightButton:
        button = ButtonRight;
        mode0 = NavigateZoom;
        break;
    // Other buttons, such as the side ones, leave pressedButton unset, so a following left press
    // still counts as the first.
    default:
        return;
    }
    pressedButton = button;
    if (mouseInteractionModel == 0)
        navigationMode = mode0;
    else if (mouseInteractionModel == 1)
        navigationMode = mode1;
}

// Leaves the navigating flag alone, because mouseReleaseEvent still reads it after this call to
// learn whether a camera drag has just ended.
void ZpViewport::resetMouse()
{
    navigationMode = NavigateNone;
    pressedButton = ButtonNone;
}

void ZpViewport::mousePressEvent(QMouseEvent* event)
{
    if (!scene || (interface && interface->refreshBlocked))
        return;
    setFocus(Qt::MouseFocusReason);
    // Must run before navigating is worked out below, which depends on the mode chosen here.
    calcMouseButtons(event);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    navigating = false;
    movedSincePress = false;
    if (mouseInteractionModel == 1)
        navigating = navigationMode == NavigateRotate
                     || (navigationMode == NavigatePan && (modifiers & Qt::ShiftModifier));
    else if (mouseInteractionModel == 0)
        navigating = modifiers & Qt::AltModifier;
    if (interface)
        interface->navigating = navigating;
    lazyActive = false;
    if (extensionManager)
        extensionManager->mousePressEvent(event);
    if (steadyMouse) {
        // The string starts slack, with the trailing point on the cursor. The tools have already
        // received the press at its true position; only the moves and the release are taken from
        // the trailing point.
        lazyPoint = Vec2(float(lastMouseX), float(lastMouseY));
        lazyActive = true;
    }
    update();
}

// dx and dy are the pixels moved since the last mouse event, y down. The mode may be NavigateNone,
// which does nothing.
void ZpViewport::navigate(int mode, int dx, int dy)
{
    ZpCamera* camera = scene ? scene->activeCamera : nullptr;
    if (!camera)
        return;
    switch (mode) {
    case NavigateRotate:
        // The switch happens in the middle of a drag: the same dx and dy go on to the new camera,
        // so no movement is lost. If no perspective camera comes back, the orbit is dropped.
        if (camera->isOrtho()) {
            // An orthographic view does not turn: the orbit goes on in perspective from the same view.
            camera = scene->perspectiveFromOrtho();
            if (cameraButton && camera)
                cameraButton->setText(camera->caption);
            placeOverlays();
            if (!camera || camera->isOrtho())
                break;
        }
        // A vertical drag turns about X and a horizontal one about Y. With mouseRotate at 50, ten
        // pixels add 5.
        camera->addRotationX(mouseRotate * 0.01f * float(dy));
        camera->addRotationY(mouseRotate * 0.01f * float(dx));
        break;
    case NavigatePan:
        // At the default speed what lies at the pivot's depth follows the cursor pixel for pixel.
        camera->panByPixels(float(dx), float(dy), surfaceHeight, mousePan / kDefaultMousePan);
        break;
    case NavigateZoom:
        // The longer axis decides and keeps its sign: dx = -8 with dy = 3 gives -8, which at a
        // mouseZoom of 50 adds -0.4. On a tie dy is used.
        camera->addZoom(mouseZoom * 0.001f * float(std::abs(dx) > std::abs(dy) ? dx : dy));
        break;
    default:
        break;
    }
}

void ZpViewport::mouseMoveEvent(QMouseEvent* event)
{
    if (interface && interface->refreshBlocked)
        return;
    const int x = roundPixel(event->localPos().x());
    const int y = roundPixel(event->localPos().y());
    movedSincePress = true;
    navigating = false;
    // A mouse has no pressure, so a left drag counts as full pressure. While the pen is down the
    // value set by tabletEvent must stay.
    if ((event->buttons() & Qt::LeftButton) && !tabletPenDown && interface)
        interface->penPressure = 1.f;
    // Taken before lastMouseX and lastMouseY are overwritten further down; afterwards both
    // differences would be zero.
    const int dx = x - lastMouseX;
    const int dy = y - lastMouseY;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool alt = modifiers & Qt::AltModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (mouseInteractionModel == 1) {
        if (navigationMode == NavigateRotate) {
            navigating = true;
            navigate(NavigateRotate, dx, dy);
        } else if (navigationMode == NavigatePan && shift) {
            navigating = true;
            navigate(NavigatePan, dx, dy);
        }
    }
    if (alt) {
        if (mouseInteractionModel == 0)
            navigating = true;
        navigate(navigationMode, dx, dy);
    }
    // Has to precede the steady-mouse branch, since adjustLazy measures from these fields.
    lastMouseX = x;
    lastMouseY = y;
    if (interface)
        interface->navigating = navigating;

    if (steadyMouse && lazyActive) {
        // While the string is slack the trailing point rests and the tools hear nothing; only the
        // indicator is repainted.
        if (!adjustLazy()) {
            update();
            return;
        }
        const int lx = int(lazyPoint.x);
        const int ly = int(lazyPoint.y);
        calcRaytracing(lx, ly);
        // The tools get an ordinary move with the same buttons and modifiers, but at the trailing
        // point. The ray is cast to that point first, so the hit they find in the scene matches
        // the event.
        QMouseEvent moved(event->type(), QPointF(lx, ly), event->button(), event->buttons(), event->modifiers());
        if (extensionManager)
            extensionManager->mouseMoveEvent(&moved);
    } else {
        calcRaytracing(x, y);
        if (extensionManager)
            extensionManager->mouseMoveEvent(event);
    }
    update();
}

void ZpViewport::mouseReleaseEvent(QMouseEvent* event)
{
    if (interface && interface->refreshBlocked)
        return;
    setFocus(Qt::MouseFocusReason);
    resetMouse();
    if (scene) {
        if (navigating) {
            // A drag reports the changed view once, at its end, not on every move.
            if (extensionManager)
                extensionManager->onViewTransformed();
            navigating = false;
        }
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        // Only a click in place picks: any move since the press sets movedSincePress and rules it
        // out.
        if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier) && !movedSincePress)
            scene->pickReference();
    }
    if (steadyMouse) {
        // The stroke ends at the trailing point, where the last move left it, instead of jumping
        // to the cursor.
        const int lx = int(lazyPoint.x);
        const int ly = int(lazyPoint.y);
        calcRaytracing(lx, ly);
        QMouseEvent released(event->type(), QPointF(lx, ly), event->button(), event->buttons(), event->modifiers());
        if (extensionManager)
            extensionManager->mouseReleaseEvent(&released);
    } else {
        calcRaytracing(lastMouseX, lastMouseY);
        if (extensionManager)
            extensionManager->mouseReleaseEvent(event);
    }
    movedSincePress = false;
    lazyActive = false;
    update();
}

void ZpViewport::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (interface && interface->refreshBlocked)
        return;
    if (extensionManager)
        extensionManager->mouseDoubleClickEvent(event);
    update();
}

void ZpViewport::wheelEvent(QWheelEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool modified = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    ZpCamera* camera = scene ? scene->activeCamera : nullptr;
    // The wheel zooms only with no modifier and no button held; in all other cases the event goes
    // to the extension manager.
    if (!modified && event->buttons() == Qt::NoButton) {
        const QPoint angle = event->angleDelta();
        // Some systems deliver a wheel turn on the horizontal axis, so x is used when y is zero. A
        // usual notch is 120, which at a mouseZoom of 50 makes a step of 3.
        const int delta = angle.y() != 0 ? angle.y() : angle.x();
        const float step = float(delta) * mouseZoom * 0.0005f;
        if (camera && zoomToCursor)
            scene->zoomAtWindowPoint(event->position().x(), event->position().y(), step);
        else if (camera)
            camera->addZoom(step);
        // Each wheel step is a finished change of the view, with no release to wait for, so it is
        // reported at once.
        if (extensionManager)
            extensionManager->onViewTransformed();
    } else if (extensionManager) {
        extensionManager->wheelEvent(event);
    }
    update();
}

void ZpViewport::tabletEvent(QTabletEvent* event)
{
    if (interface && interface->refreshBlocked)
        return;
    // Tells mouseMoveEvent that the pen is down, so that it does not replace the pen's pressure
    // with 1.
    if (event->type() == QEvent::TabletPress)
        tabletPenDown = true;
    else if (event->type() == QEvent::TabletRelease)
        tabletPenDown = false;
    if (interface)
        interface->penPressure = float(event->pressure());
    // The pen's presses, moves and releases arrive again as mouse events.
    event->ignore();
    update();
}

bool ZpViewport::adjustLazy()
{
    const Vec2 cursor{float(lastMouseX), float(lastMouseY)};
    const float d = distance(lazyPoint, cursor);
    // The distance before the point is pulled along; drawLazyMouse derives the line's opacity from
    // it.
    lazyDistance = d;
    // With the point at (0, 0), the cursor at (50, 0) and a radius of 30, the unit vector is (1,
    // 0) and the point moves to (20, 0), exactly 30 behind. As d exceeds a radius of zero or more
    // here, the division is never by zero.
    if (d - lazyRadius > 0.f) {
        const Vec2 toCursor = cursor - lazyPoint;
        const Vec2 unit(toCursor.x / d, toCursor.y / d);
        lazyPoint = cursor - unit * lazyRadius;
        return true;
    }
    return false;
}

// Called before the move and release are handed on, so the tools work with the hit under the
// position they are given.
void ZpViewport::calcRaytracing(int x, int y)
{
    if (scene)
        scene->calcCursorHit(x, y);
}

Vec3 ZpViewport::projectOnScreen(Vec3 point, bool makeCurrentFirst, bool clamp)
{
    // The projection is computed from the camera's matrices; no GL state is needed or changed.
    Q_UNUSED(makeCurrentFirst);
    // The rectangle is recorded even when there is no scene; the result then has depth -1, the
    // same mark as for a point outside the depth range.
    viewportRect[0] = 0;
    viewportRect[1] = 0;
    viewportRect[2] = surfaceWidth;
    viewportRect[3] = surfaceHeight;
    if (!scene)
        return Vec3(0.f, 0.f, -1.f);
    return scene->projectToWindow(point, clamp);
}
