// Symmetry planes: the plane record the scene keeps in its list (three built-in planes x, y and z come
// with every scene, the user adds more), and the undo step of an edit of that list. An edit runs
// ZpScene::createSymmetryUndoSnapshot, changes the planes, then pushes a ZpSymmetryPlanesUndoCommand,
// which copies the snapshot (before) and the current list (after).
#pragma once

#include "framework/ZpUndoCommand.h"
#include "scene/ZpGeometryTypes.h"

#include <QString>

#include <vector>

struct ZpSymmetryPlane
{
    // Never normalised by the scene; a zero normal makes every mirror the identity.
    Vec3 normal;
    Vec3 point;
    bool selected = false;
    // Unique within the scene's list.
    QString name;
    QString text;
    // A built-in plane is written to scene files only when it differs from a new scene's, or marked deleted
    // when the list lost it.
    bool builtIn = false;
};

class ZpSymmetryPlanesUndoCommand : public ZpUndoCommand
{
public:
    ZpSymmetryPlanesUndoCommand(const QString& text, ZpConnection* connection);
    ~ZpSymmetryPlanesUndoCommand() override;

    // Undo: the list before the edit, its first plane active. Redo: the list after it, its selected
    // plane active (the first plane when none is selected).
    void undo() override;
    void redo() override;

    // Destroys the planes of `to`, then fills it with copies of the planes of `from`, in order.
    static void copySymmetryPlanes(const std::vector<ZpSymmetryPlane*>& from, std::vector<ZpSymmetryPlane*>& to);

    std::vector<ZpSymmetryPlane*> undoPlanes;
    std::vector<ZpSymmetryPlane*> redoPlanes;
};
