// Undo command that shows one reference mesh (or one of its groups), or one retopology mesh, and hides
// everything else. It keeps the visibility of every reference, group and mesh and the central object it
// found, so that undo puts them back exactly. Objects are held by id: what was deleted meanwhile is skipped.
#pragma once

#include "framework/ZpUndoCommand.h"

#include <cstdint>
#include <vector>

class ZpIsolateUndoCommand : public ZpObjectUndoCommand
{
public:
    // `group` 0 isolates the whole reference; it is not used for a retopology mesh.
    ZpIsolateUndoCommand(const QString& text, unsigned long objectId, uint8_t group, ZpConnection* connection);

    void undo() override;
    void redo() override;

    struct ReferenceVisibility
    {
        unsigned long referenceId = 0;
        bool visible = true;
        std::vector<bool> groups;
        std::vector<bool> meshes;
    };

    bool targetIsReference = false;
    uint8_t group = 0;
    unsigned long centralId = 0;
    std::vector<ReferenceVisibility> kept;
};
