// Undo command family: base log lines and skip flag, object lookup by id, tool steps, compounds and
// control value steps.
#include "framework/ZpUndoCommand.h"

#include "app/ZpConnection.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpInterfaceHandler.h"
#include "framework/ZpObject.h"
#include "framework/ZpProperties.h"
#include "framework/ZpTool.h"
#include "scene/ZpScene.h"

// Keeps changes as steps that can be taken back and made again, each writing a log line when it
// runs. A step copies its scene and interface pointers from the connection when it is built.
// Object and tool steps hold an id and fetch the object again before touching it, while value
// steps write the old or new value back through the handler. The first undo clears skipRedo, and
// from then on redo writes its line.
ZpUndoCommand::ZpUndoCommand(const QString& t, ZpConnection* c) : QUndoCommand(nullptr), connection(c), text(t)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
    setText(t);
}

ZpUndoCommand::~ZpUndoCommand() = default;

void ZpUndoCommand::undo()
{
    // The member named text hides the inherited function of the same name, so the call has to be
    // qualified.
    zpLog(interface) << "Undo" << QUndoCommand::text();
    skipRedo = false;
}

void ZpUndoCommand::redo()
{
    if (skipRedo)
        return;
    zpLog(interface) << "Redo" << QUndoCommand::text();
}

// --- object commands --------------------------------------------------------------------------------------

ZpObjectUndoCommand::ZpObjectUndoCommand(const QString& t, unsigned long id, ZpConnection* c)
    : ZpUndoCommand(t, c), objectId(id)
{
    // Unlike updateObjectPointer, a failed lookup is not logged here, and the pointer simply stays
    // null.
    object = scene ? scene->getObject(objectId) : nullptr;
}

bool ZpObjectUndoCommand::updateObjectPointer()
{
    object = scene ? scene->getObject(objectId) : nullptr;
    if (object)
        return true;
    zpLog(interface) << "Failed update object pointer!";
    return false;
}

static unsigned long targetId(ZpTool* tool)
{
    // Without a tool or a target the id is 0, and the command is still built.
    return tool && tool->target ? tool->target->id : 0;
}

ZpToolUndoCommand::ZpToolUndoCommand(const QString& t, ZpTool* tl)
    : ZpObjectUndoCommand(t, targetId(tl), tl ? tl->connection : nullptr), tool(tl)
{
}

void ZpToolUndoCommand::undo()
{
    // When the object is gone the step stops before clearing skipRedo, so a later redo stays
    // silent too.
    if (!updateObjectPointer())
        return;
    zpLog(interface) << "Undo" << QUndoCommand::text() << "(" << object->name << ")";
    skipRedo = false;
}

void ZpToolUndoCommand::redo()
{
    // The lookup comes before the skip test, so even the redo run by the push refreshes the object
    // pointer.
    if (!updateObjectPointer())
        return;
    if (skipRedo)
        return;
    zpLog(interface) << "Redo" << QUndoCommand::text() << "(" << object->name << ")";
}

// --- compound -------------------------------------------------------------------------------------------

ZpCompoundUndoCommand::ZpCompoundUndoCommand(const QString& t, ZpConnection* c) : ZpUndoCommand(t, c)
{
}

ZpCompoundUndoCommand::~ZpCompoundUndoCommand()
{
    // The children belong to this command alone, so they are freed here exactly once.
    for (ZpUndoCommand* command : commands)
        delete command;
    commands.clear();
}

void ZpCompoundUndoCommand::addCommand(ZpUndoCommand* command)
{
    // Null is dropped here, which lets undo, redo and the destructor use every entry without a
    // test.
    if (command)
        commands.push_back(command);
}

void ZpCompoundUndoCommand::undo()
{
    for (ZpUndoCommand* command : commands)
        command->undo();
}

void ZpCompoundUndoCommand::redo()
{
    for (ZpUndoCommand* command : commands)
        command->redo();
}

// --- control value ----------------------------------------------------------------------------------------

ZpInterfaceHandlerPropertyUndoCommand::ZpInterfaceHandlerPropertyUndoCommand(const QString& t, ZpInterfaceHandler* h,
                                                                             const QString& property,
                                                                             const QVariant& value, ZpConnection* c)
    : ZpUndoCommand(t, c), handler(h), propertyName(property), newValue(value)
{
    // An object whose id is 0 is treated like any other handler and reached through the guarded
    // pointer.
    if (auto* object = qobject_cast<ZpObject*>(h))
        handlerObjectId = object->id;
    // The old value is read now, so the property store must still hold it when the command is
    // built; otherwise undo would write the new value back.
    if (h)
        oldValue = h->properties->getProperty(propertyName);
    valid = oldValue.isValid();
}

ZpInterfaceHandler* ZpInterfaceHandlerPropertyUndoCommand::currentHandler()
{
    // With an id, the guarded pointer is not used even if it is still set: the scene decides which
    // object is current.
    if (handlerObjectId != 0) {
        ZpObject* object = scene ? scene->getObject(handlerObjectId) : nullptr;
        return object;
    }
    return handler.data();
}

void ZpInterfaceHandlerPropertyUndoCommand::apply(const QVariant& value)
{
    if (!valid)
        return;
    ZpInterfaceHandler* h = currentHandler();
    if (!h)
        return;
    // The previous setting is saved and put back, not forced on, so a handler that had recording
    // off keeps it off.
    const bool recording = h->undoRecording;
    h->undoRecording = false;
    h->setVariant(propertyName, value);
    h->undoRecording = recording;
}

void ZpInterfaceHandlerPropertyUndoCommand::undo()
{
    ZpUndoCommand::undo();
    apply(oldValue);
}

void ZpInterfaceHandlerPropertyUndoCommand::redo()
{
    // The skip flag silences only the log line of the base; the new value is applied on every
    // redo, including the one run by the push.
    ZpUndoCommand::redo();
    apply(newValue);
}
