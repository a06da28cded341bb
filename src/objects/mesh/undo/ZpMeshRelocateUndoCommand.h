// The undo step of dragging an editable mesh to another reference mesh or group in the scene tree: the
// mesh, held by id, goes back under the reference and group it came from, and again to where it was put.
#pragma once

#include "framework/ZpUndoCommand.h"

class ZpMeshRelocateUndoCommand : public ZpObjectUndoCommand
{
public:
    // Built after the move: `from...` is where the mesh was, `to...` where it is now.
    ZpMeshRelocateUndoCommand(const QString& text, unsigned long meshId, unsigned long fromReferenceId,
                              unsigned int fromGroup, unsigned long toReferenceId, unsigned int toGroup,
                              ZpConnection* connection);

    void undo() override;
    void redo() override;

    unsigned long fromReferenceId = 0;
    unsigned int fromGroup = 0;
    unsigned long toReferenceId = 0;
    unsigned int toGroup = 0;

private:
    void moveTo(unsigned long referenceId, unsigned int group);
};
