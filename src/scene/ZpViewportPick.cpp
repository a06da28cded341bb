// The viewport's gizmo pick and the scene's door to it.
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"
#include "sketch/ZpManipulatorPick.h"

// Hands the gizmo pick the current view's matrices and viewport size; the scene's version turns y
// over first and passes the call on to its viewport, and without a viewport, scene, manipulator or
// matrices the answer is 0xFFFFFFFF.
unsigned ZpViewport::manipulatorPick(ZpManipulator* manipulator, unsigned x, unsigned y, unsigned size)
{
    if (!scene || !manipulator)
        return 0xFFFFFFFFu;
    makeCurrent();
    QMatrix4x4 projection;
    QMatrix4x4 modelView;
    if (!scene->getViewMatrices(projection, modelView))
        return 0xFFFFFFFFu;
    return zpManipulatorPick(manipulator, projection, modelView, int(x), int(y), int(size), scene->viewportWidth,
                             scene->viewportHeight);
}

unsigned ZpScene::manipulatorPick(ZpManipulator* manipulator, unsigned x, unsigned y, unsigned size)
{
    if (!viewport)
        return 0xFFFFFFFFu;
    // In a viewport 600 high, y 100 arrives as 500.
    return viewport->manipulatorPick(manipulator, x, unsigned(viewportHeight - int(y)), size);
}
