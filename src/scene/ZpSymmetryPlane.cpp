// The undo step of an edit of the scene's symmetry planes: owned copies of the list before and after.
#include "scene/ZpSymmetryPlane.h"

#include "app/ZpInterface.h"
#include "scene/ZpScene.h"

// Keeps two owned lists of planes and copies one of them over the scene's list on undo or redo.
// The constructor takes the live list as the state after the edit, so it must run once the edit is
// complete. Copying destroys the scene's old planes, so the active pointer is cleared first and
// then set from the new copies.
ZpSymmetryPlanesUndoCommand::ZpSymmetryPlanesUndoCommand(const QString& t, ZpConnection* c) : ZpUndoCommand(t, c)
{
    if (!scene)
        return;
    copySymmetryPlanes(scene->symmetryPlanesSnapshot, undoPlanes);
    copySymmetryPlanes(scene->symmetryPlanes, redoPlanes);
}

ZpSymmetryPlanesUndoCommand::~ZpSymmetryPlanesUndoCommand()
{
    for (ZpSymmetryPlane* plane : undoPlanes)
        delete plane;
    for (ZpSymmetryPlane* plane : redoPlanes)
        delete plane;
}

void ZpSymmetryPlanesUndoCommand::copySymmetryPlanes(const std::vector<ZpSymmetryPlane*>& from,
                                                     std::vector<ZpSymmetryPlane*>& to)
{
    // The old planes are deleted before the copying starts, so from and to must be different
    // lists.
    for (ZpSymmetryPlane* plane : to)
        delete plane;
    to.clear();
    to.reserve(from.size());
    for (const ZpSymmetryPlane* plane : from)
        to.push_back(new ZpSymmetryPlane(*plane));
}

void ZpSymmetryPlanesUndoCommand::undo()
{
    ZpUndoCommand::undo();
    if (!scene)
        return;
    // The active plane is one of the planes about to be destroyed.
    scene->activeSymmetryPlane = nullptr;
    copySymmetryPlanes(undoPlanes, scene->symmetryPlanes);
    if (!scene->symmetryPlanes.empty())
        scene->selectSymmetryPlane(scene->symmetryPlanes.front()->name);
    if (interface)
        interface->refresh();
}

void ZpSymmetryPlanesUndoCommand::redo()
{
    ZpUndoCommand::redo();
    if (!scene)
        return;
    scene->activeSymmetryPlane = nullptr;
    copySymmetryPlanes(redoPlanes, scene->symmetryPlanes);
    // The selected flag is copied with each plane, which lets redo find the active one among the
    // new objects.
    for (ZpSymmetryPlane* plane : scene->symmetryPlanes) {
        if (plane->selected) {
            scene->activeSymmetryPlane = plane;
            break;
        }
    }
    if (!scene->activeSymmetryPlane && !scene->symmetryPlanes.empty())
        scene->selectSymmetryPlane(scene->symmetryPlanes.front()->name);
    if (interface)
        interface->refresh();
}
