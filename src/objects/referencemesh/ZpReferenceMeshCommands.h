// Undo command that loads a reference mesh file into the scene. Constructing it does the load (the
// reference is selected and made central); undo deletes the reference again, redo loads it again. A load
// that fails leaves the command obsolete, so that no empty step is recorded.
#pragma once

#include "framework/ZpUndoCommand.h"

class ZpReferenceMeshLoadUndoCommand : public ZpUndoCommand
{
public:
    ZpReferenceMeshLoadUndoCommand(const QString& path, ZpConnection* connection);

    void undo() override;
    void redo() override;

    QString path;
    // Id of the loaded reference; 0 when the load failed.
    unsigned long referenceId = 0;

private:
    void load();
};
