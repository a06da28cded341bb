// The program's undo commands on the toolkit's undo stack. Steps are recorded after the fact: the change
// is made, then a command is built and handed to ZpInterface::storeUndo; the stack's push runs redo()
// once, which the base swallows (skipRedo) until the first undo.
//   ZpUndoCommand                 text, log lines "Undo"/"Redo", the skip flag
//   ZpObjectUndoCommand           about one scene object, held by id and looked up again at every step
//   ZpToolUndoCommand             one step of an interactive tool on its target object
//   ZpCompoundUndoCommand         an ordered list of child commands forming one history entry
//   ZpInterfaceHandlerPropertyUndoCommand  a change of a bound control's value (controls marked "undo")
#pragma once

#include <QPointer>
#include <QString>
#include <QUndoCommand>
#include <QVariant>

#include <vector>

class ZpConnection;
class ZpInterface;
class ZpInterfaceHandler;
class ZpObject;
class ZpPreferences;
class ZpScene;
class ZpTool;

class ZpUndoCommand : public QUndoCommand
{
public:
    ZpUndoCommand(const QString& text, ZpConnection* connection);
    ~ZpUndoCommand() override;

    void undo() override;
    void redo() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    // The text given at construction; the log lines read the current one (QUndoCommand::text()).
    QString text;
    // Set at construction, cleared by the first undo: the push's redo must not redo the change.
    bool skipRedo = true;
};

class ZpObjectUndoCommand : public ZpUndoCommand
{
public:
    ZpObjectUndoCommand(const QString& text, unsigned long objectId, ZpConnection* connection);

    // Looks the object up again by id; logs "Failed update object pointer!" and gives false when the
    // scene no longer has it. Subclasses call it first in their undo and redo.
    bool updateObjectPointer();

    unsigned long objectId = 0;
    // The object found at the last lookup; read it only right after a successful lookup.
    ZpObject* object = nullptr;
};

class ZpToolUndoCommand : public ZpObjectUndoCommand
{
public:
    // Built while the tool is active: the object is the tool's current target.
    ZpToolUndoCommand(const QString& text, ZpTool* tool);

    void undo() override;
    void redo() override;

    ZpTool* tool = nullptr;
};

class ZpCompoundUndoCommand : public ZpUndoCommand
{
public:
    ZpCompoundUndoCommand(const QString& text, ZpConnection* connection);
    ~ZpCompoundUndoCommand() override;

    // Takes ownership; children are never pushed on the stack themselves.
    void addCommand(ZpUndoCommand* command);

    // Both run the children first to last; each child keeps its own skip flag.
    void undo() override;
    void redo() override;

    std::vector<ZpUndoCommand*> commands;
};

class ZpInterfaceHandlerPropertyUndoCommand : public ZpUndoCommand
{
public:
    ZpInterfaceHandlerPropertyUndoCommand(const QString& text, ZpInterfaceHandler* handler, const QString& propertyName,
                                          const QVariant& newValue, ZpConnection* connection);

    // Both put a value back through the handler's setVariant with its undo recording off, so the
    // controls change and the handler hears it, but no new step is recorded.
    void undo() override;
    void redo() override;

    // The handler as it is now: a scene object is looked up again by its id (it may have been deleted
    // and re-created); any other handler is held by a guarded pointer. Null when it is gone.
    ZpInterfaceHandler* currentHandler();

    QPointer<ZpInterfaceHandler> handler;
    // The scene id of the handler when it is a scene object that has one; 0 otherwise.
    unsigned long handlerObjectId = 0;
    QString propertyName;
    QVariant oldValue;
    QVariant newValue;
    // False when the store held no value under the name at construction: steps then only log.
    bool valid = true;

private:
    void apply(const QVariant& value);
};
