// Undo command that makes every reference mesh, each of its groups and each of its meshes visible. It
// keeps the visibility it found; its redo (also the one the push runs) shows everything, its undo puts
// the kept visibility back. Objects are held by id, so a reference or mesh deleted meanwhile is skipped.
#pragma once

#include "framework/ZpUndoCommand.h"

#include <vector>

class ZpShowAllUndoCommand : public ZpUndoCommand
{
public:
    ZpShowAllUndoCommand(const QString& text, ZpConnection* connection);

    void undo() override;
    void redo() override;

    struct Visibility
    {
        unsigned long objectId = 0;
        // -1: the object itself; otherwise the index of a group of the reference mesh.
        int group = -1;
        bool visible = true;
    };
    std::vector<Visibility> kept;

private:
    void apply(bool restore);
};
