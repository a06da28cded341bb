// Object-level undo steps and the selection snapshot they keep.
//   ZpObjectSelectionData             the selected object's id and its own selection data (a mesh's
//                                     selected vertices, edges, faces); id 0 = nothing selected
//   ZpObjectSelectUndoCommand         a selection change (its push selects)
//   ZpSceneCentralObjectUndoCommand   a change of the scene's central object
//   ZpObjectCreateUndoCommand         base of the object kinds' creation, loading and merging steps
//   ZpObjectDeleteUndoCommand         base of the object kinds' deletion steps
// Snapshots hold ids, never pointers: re-applying one after its object was deleted finds nothing, and
// after it was re-created under the same id selects the new object. These commands act on every redo,
// the push's included, and write no "Undo"/"Redo" lines of their own.
#pragma once

#include "framework/ZpUndoCommand.h"

#include <QVariant>

class ZpObject;

struct ZpObjectSelectionData
{
    ZpObjectSelectionData() = default;
    explicit ZpObjectSelectionData(ZpObject* object);
    ZpObjectSelectionData(const QVariant& data, ZpObject* object);
    ZpObjectSelectionData(const ZpObjectSelectionData& other) = default;
    ZpObjectSelectionData& operator=(const ZpObjectSelectionData& other) = default;

    void init(ZpObject* object);
    void init(const QVariant& data, ZpObject* object);

    unsigned long objectId = 0;
    QVariant data;
};

class ZpObjectSelectUndoCommand : public ZpUndoCommand
{
public:
    ZpObjectSelectUndoCommand(const QString& text, const ZpObjectSelectionData& selection, ZpConnection* connection);
    ~ZpObjectSelectUndoCommand() override;

    void undo() override;
    void redo() override;

    ZpObjectSelectionData* previousSelection = nullptr;
    ZpObjectSelectionData* newSelection = nullptr;
};

class ZpSceneCentralObjectUndoCommand : public ZpUndoCommand
{
public:
    ZpSceneCentralObjectUndoCommand(const QString& text, unsigned long centralId, ZpConnection* connection);

    void undo() override;
    void redo() override;

    unsigned long previousCentralId = 0;
    unsigned long newCentralId = 0;
    // False when the scene had no central object at construction: steps then do nothing.
    bool valid = true;
};

class ZpObjectDeleteUndoCommand : public ZpUndoCommand
{
public:
    ZpObjectDeleteUndoCommand(const QString& text, unsigned long objectId, ZpConnection* connection);

    void undo() override {}
    void redo() override {}

    unsigned long objectId = 0;
};

class ZpObjectCreateUndoCommand : public ZpUndoCommand
{
public:
    explicit ZpObjectCreateUndoCommand(ZpConnection* connection);
    ~ZpObjectCreateUndoCommand() override;

    void undo() override {}
    void redo() override {}
    // Selects again what was selected before the creation (subclasses call it when undoing).
    void restoreSelection();

    unsigned long objectId = 0;
    ZpObjectSelectionData* selectionBefore = nullptr;
};
