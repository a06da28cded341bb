// Selection snapshot and the object-level undo steps.
#include "framework/ZpObjectCommands.h"

#include "framework/ZpObject.h"
#include "scene/ZpScene.h"

ZpObjectSelectionData::ZpObjectSelectionData(ZpObject* object)
{
    init(object);
}

ZpObjectSelectionData::ZpObjectSelectionData(const QVariant& d, ZpObject* object)
{
    init(d, object);
}

// Clearing comes first so that a null object leaves id 0 and an invalid variant, with nothing left
// over from an earlier init. The variant also stays invalid for an object kind that does not
// override getSelectData, whose default writes nothing.
void ZpObjectSelectionData::init(ZpObject* object)
{
    data = QVariant();
    objectId = 0;
    if (!object)
        return;
    object->getSelectData(data);
    objectId = object->id;
}

// The one-argument init supplies the id; the data it collects is then replaced by d, which is kept
// even when the object is null.
void ZpObjectSelectionData::init(const QVariant& d, ZpObject* object)
{
    init(object);
    data = d;
}

// --- selection ----------------------------------------------------------------------------------------------

ZpObjectSelectUndoCommand::ZpObjectSelectUndoCommand(const QString& t, const ZpObjectSelectionData& selection,
                                                     ZpConnection* c)
    : ZpUndoCommand(t, c)
{
    // Read at construction, so the command must be built before the selection changes. The command
    // owns both snapshots and deletes them.
    previousSelection = scene ? scene->getSelectionData() : new ZpObjectSelectionData();
    newSelection = new ZpObjectSelectionData(selection);
}

ZpObjectSelectUndoCommand::~ZpObjectSelectUndoCommand()
{
    delete previousSelection;
    delete newSelection;
}

void ZpObjectSelectUndoCommand::undo()
{
    if (scene)
        scene->selectObject(previousSelection);
}

void ZpObjectSelectUndoCommand::redo()
{
    if (scene)
        scene->selectObject(newSelection);
}

// --- central object -------------------------------------------------------------------------------------------

ZpSceneCentralObjectUndoCommand::ZpSceneCentralObjectUndoCommand(const QString& t, unsigned long centralId,
                                                                 ZpConnection* c)
    : ZpUndoCommand(t, c)
{
    // The id to go back to is read here, before redo replaces the central object. With 3 central
    // and centralId 7, undo makes 3 central and redo 7. Without a central object, centralId is
    // dropped.
    if (scene && scene->centralObject) {
        previousCentralId = scene->centralObject->id;
        newCentralId = centralId;
    } else {
        previousCentralId = 0;
        valid = false;
    }
}

void ZpSceneCentralObjectUndoCommand::undo()
{
    if (valid && scene)
        scene->setCentralObject(scene->getObject(previousCentralId));
}

void ZpSceneCentralObjectUndoCommand::redo()
{
    if (valid && scene)
        scene->setCentralObject(scene->getObject(newCentralId));
}

// --- creation and deletion bases ---------------------------------------------------------------------------

ZpObjectDeleteUndoCommand::ZpObjectDeleteUndoCommand(const QString& t, unsigned long id, ZpConnection* c)
    : ZpUndoCommand(t, c), objectId(id)
{
}

ZpObjectCreateUndoCommand::ZpObjectCreateUndoCommand(ZpConnection* c) : ZpUndoCommand(QString(), c)
{
    // A base constructor runs before the subclass's constructor body, so an object created there
    // cannot show up in this snapshot.
    selectionBefore = scene ? scene->getSelectionData() : new ZpObjectSelectionData();
}

ZpObjectCreateUndoCommand::~ZpObjectCreateUndoCommand()
{
    delete selectionBefore;
}

// The snapshot stays with the command, so every undo can apply it again.
void ZpObjectCreateUndoCommand::restoreSelection()
{
    if (scene)
        scene->selectObject(selectionBefore);
}
