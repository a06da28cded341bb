// Isolating one reference (or one of its groups, or one mesh) as an undo step: it remembers the visibility
// of every reference, group and mesh it replaces, taken when it is made, so that undo restores it exactly.
#pragma once

#include "framework/ZpUndoCommand.h"

#include <cstdint>
#include <vector>

class ZpScene;

// The visible flags of one reference, of each of its groups (in group order) and of each of its meshes
// (in its mesh-list order).
struct ZpReferenceVisibility
{
    unsigned long referenceId = 0;
    bool visible = true;
    std::vector<bool> groups;
    std::vector<bool> meshes;
};

// Every reference's visibility, in the scene's reference order.
std::vector<ZpReferenceVisibility> takeVisibilitySnapshot(ZpScene* scene);
// Writes the flags back into the references still in the scene, for the groups and meshes present in
// both the record and the reference.
void restoreVisibilitySnapshot(ZpScene* scene, const std::vector<ZpReferenceVisibility>& snapshot);

class ZpIsolateUndoCommand : public ZpObjectUndoCommand
{
public:
    // The object is a reference mesh (group 0: all of it, otherwise that group) or a retopology mesh.
    ZpIsolateUndoCommand(const QString& text, unsigned long objectId, uint8_t groupIndex, ZpConnection* connection);
    void undo() override;
    void redo() override;

    bool targetIsReference = false;
    uint8_t groupIndex = 0;
    // The central object when the command was made; 0 for none.
    unsigned long centralId = 0;
    std::vector<ZpReferenceVisibility> snapshot;
};
