// The application command module: the action table and the commands that act on the scene, the
// history, the layout and the log.
#include "framework/ZpCore.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpUndoCommand.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/ZpMeshObjectCommands.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/ZpReferenceMeshUndo.h"
#include "scene/ZpScene.h"
#include "scene/ZpShowAllUndoCommand.h"

namespace {

// Turns action names into calls on the scene, the interface and undo commands. An incoming name is
// compared with a table of member function pointers, and the matching method checks the pointers
// and the scene state it needs before it hands the work on. Loading, creating, merging, deleting
// and showing all are built as heap-allocated undo commands, which pass through one private method
// that either drops or stores them. Preference changes come in by a separate entry point and go
// straight to the interface.
struct ZpCoreAction
{
    // Compared as Latin-1 text, ignoring case.
    const char* name;
    // Takes no arguments and returns nothing, so a method with overloads, such as loadReference,
    // needs a cast in its row to pick the right one.
    void (ZpCore::*run)();
};

// Rows are tested in this order.
const ZpCoreAction kActions[] = {
    {"newScene", &ZpCore::newScene},
    {"saveScene", &ZpCore::saveScene},
    {"saveSceneAs", &ZpCore::saveSceneAs},
    {"loadScene", &ZpCore::loadScene},
    {"loadMesh", &ZpCore::loadMesh},
    {"loadReference", static_cast<void (ZpCore::*)()>(&ZpCore::loadReference)},
    {"reloadReference", &ZpCore::reloadReference},
    {"replaceReference", &ZpCore::replaceReference},
    {"exportAllMeshesBack", &ZpCore::exportAllMeshesBack},
    {"exportReference", &ZpCore::exportReference},
    {"quit", &ZpCore::quit},
    {"undo", &ZpCore::undo},
    {"redo", &ZpCore::redo},
    {"clearHistory", &ZpCore::clearHistory},
    {"saveLayout", &ZpCore::saveUI},
    {"resetLayout", &ZpCore::resetUI},
    {"deleteSelectedObject", &ZpCore::deleteSelectedObject},
    {"createMesh", &ZpCore::createMesh},
    {"mergeVisible", &ZpCore::mergeVisible},
    {"isolateSelection", &ZpCore::isolateSelection},
    {"showAll", &ZpCore::showAll},
    {"showAllGroups", &ZpCore::showAllGroups},
    {"centerSelection", &ZpCore::centerSelection},
    {"frameSelection", &ZpCore::frameSelection},
    {"frameAll", &ZpCore::frameAll},
    {"clearLog", &ZpCore::clearLog},
    {"turntable", &ZpCore::turntable},
    {"selectParent", &ZpCore::selectParent},
    {"preferences", &ZpCore::editPreferences},
    {"hotkeys", &ZpCore::editShortcuts},
    {"showHelp", &ZpCore::showHelp},
    {"about", &ZpCore::about},
};

// Double semicolons separate the entries of a Qt file filter, and spaces separate the patterns in
// one entry. A new format has to go into the combined first entry as well as into an entry of its
// own.
const char* const kMeshFilter =
    "3D Files (*.obj *.fbx *.ply *.off *.stl);;Obj Files (*.obj);;Fbx Files (*.fbx);;Ply Files (*.ply);;"
    "Off Files (*.off);;Stl Files (*.stl)";
// Holds the formats of kMeshFilter plus zpr, which only references can be loaded from.
const char* const kReferenceFilter =
    "3D Files (*.zpr *.obj *.fbx *.ply *.off *.stl);;Zephran Reference Mesh Files (*.zpr);;Obj Files (*.obj);;"
    "Fbx Files (*.fbx);;Ply Files (*.ply);;Off Files (*.off);;Stl Files (*.stl)";

// Preferences that show or hide the dock view of the same object name.
const char* const kViewPreferences[] = {"logView",      "historyView",     "sceneView",          "inspectorView",
                                        "bakeView",     "toolOptionsView", "symmetryOptionsView"};

} // namespace

ZpCore::ZpCore(const QString& n, ZpConnection* c, QObject* parent) : ZpModule(n, c, parent)
{
}

ZpCore::~ZpCore() = default;

// The result says that the name is known, not that the command succeeded: the methods return
// nothing, so a command that stops at an alert still counts as handled. For example, "SAVESCENE"
// runs saveScene and gives true, while a name without a row gives false.
bool ZpCore::onAction(const QString& action)
{
    bool matched = false;
    for (const ZpCoreAction& row : kActions) {
        if (action.compare(QLatin1String(row.name), Qt::CaseInsensitive) != 0)
            continue;
        (this->*row.run)();
        // The loop goes on after a match, so a second row with the same name would run too, in
        // table order.
        matched = true;
    }
    return matched;
}

void ZpCore::onPreference(const QString& n)
{
    // Both pointers are needed here: the value is read from the preferences and applied through
    // the interface.
    if (interface && preferences) {
        // The preference name doubles as the view's name, so n is passed on unchanged.
        for (const char* view : kViewPreferences)
            if (n == QLatin1String(view))
                interface->showView(n, preferences->getBoolS(n));
        if (n == QLatin1String("showToolbar"))
            interface->showShelves(preferences->getBoolS(n));
        else if (n == QLatin1String("showKeys"))
            interface->setHelperVisible(preferences->getBoolS(n));
    }
    // Runs for every preference name, also for those not handled above, and after the views and
    // shelves have been switched.
    if (interface)
        interface->preferencesChanged();
}

// Takes ownership of the command, which may already be deleted on return, so a caller has to read
// what it needs from it beforehand.
void ZpCore::pushUndo(ZpUndoCommand* command)
{
    if (!command)
        return;
    // Without an interface there is no history to hold the command, so it is deleted here just
    // like an obsolete one.
    if (command->isObsolete() || !interface) {
        delete command;
        return;
    }
    interface->storeUndo(command);
}

// Uses scene and interface without testing them, so callers check both first. The empty list is
// tested before the active pointer, so that a user with nothing loaded is told to load a reference
// and not to select one.
bool ZpCore::referenceReady()
{
    if (scene->referenceMeshes.empty()) {
        interface->alert("Load a reference mesh first!");
        return false;
    }
    if (!scene->activeReferenceMesh) {
        interface->alert("Select a reference mesh first!");
        return false;
    }
    return true;
}

// --- scene files ------------------------------------------------------------------------------------------

void ZpCore::newScene()
{
    if (scene)
        scene->newScene(false);
}

void ZpCore::saveScene()
{
    if (scene)
        scene->saveScene(false);
}

void ZpCore::saveSceneAs()
{
    // The flag is all that sets this apart from saveScene, which passes false.
    if (scene)
        scene->saveScene(true);
}

void ZpCore::loadScene()
{
    if (scene)
        scene->loadScene();
}

// --- references and meshes -----------------------------------------------------------------------------------

void ZpCore::loadMesh()
{
    if (!scene || !interface)
        return;
    // Tested before the file dialog opens, so the user isn't asked for a file that couldn't be
    // used.
    if (!referenceReady())
        return;
    QString path;
    // The dialog fills path; when it gives false, no command is built and the history stays as it
    // is.
    if (!interface->fileOpenDialog(path, QStringLiteral("Load Mesh"), QString(), QString::fromLatin1(kMeshFilter)))
        return;
    pushUndo(new ZpMeshLoadUndoCommand(path, connection));
}

// Unlike loadMesh, this doesn't ask for a reference first, since it is the way to get the first
// one. The views are refreshed even when the file dialog is cancelled.
void ZpCore::loadReference()
{
    if (!interface)
        return;
    QString path;
    if (interface->fileOpenDialog(path, QStringLiteral("Load Reference Mesh"), QString(),
                                  QString::fromLatin1(kReferenceFilter)))
        loadReference(path);
    interface->refresh();
}

bool ZpCore::loadReference(const QString& path)
{
    auto* command = new ZpReferenceMeshLoadUndoCommand(path, connection);
    // Read before pushUndo, which deletes an obsolete command. An id of 0 means that no reference
    // came out of the load.
    const bool loaded = command->objectId != 0;
    pushUndo(command);
    return loaded;
}

void ZpCore::reloadReference()
{
    if (!scene || !interface)
        return;
    if (ZpReferenceMesh* active = scene->activeReferenceMesh) {
        // Used only to name the reference in the load report; one without a file path is reported
        // by its name.
        const QString path = active->filePath.isEmpty() ? active->name : active->filePath;
        // The report is opened before the reload and closed after it, whatever the outcome, so the
        // two calls have to stay paired.
        interface->beginLoadReport();
        const bool reloaded = scene->reloadReferenceMesh(active);
        // A failed reload leaves the reference as it was: the user must know, and why.
        interface->endLoadReport(path, !reloaded, QStringLiteral("Couldn't reload reference mesh!"));
        scene->refreshActiveTool();
        if (reloaded)
            zpLog(interface) << "Done";
    } else {
        zpLog(interface) << "Warning:" << "No active reference mesh!";
        interface->alert("No active reference mesh to reload!");
    }
    interface->refresh();
}

void ZpCore::replaceReference()
{
    if (!scene || !interface)
        return;
    // Checked before the file dialog, so nobody picks a file with no reference to replace.
    ZpReferenceMesh* active = scene->activeReferenceMesh;
    if (!active) {
        zpLog(interface) << "Warning:" << "No active reference mesh!";
        interface->alert("No active reference mesh to replace!");
        interface->refresh();
        return;
    }
    QString path;
    if (interface->fileOpenDialog(path, QStringLiteral("Replace Reference Mesh"), QString(),
                                  QString::fromLatin1(kReferenceFilter))) {
        interface->beginLoadReport();
        // Called on the scene directly; no undo command is pushed from here.
        const bool replaced = scene->replaceReferenceMesh(active, path);
        interface->endLoadReport(path, !replaced, QStringLiteral("Couldn't replace reference mesh!"));
        scene->refreshActiveTool();
    }
    interface->refresh();
}

void ZpCore::exportAllMeshesBack()
{
    if (!scene)
        return;
    // Both loops run over copies of the pointer lists, so their iterators stay valid even if an
    // export changes the originals. The objects themselves are not copied.
    const std::vector<ZpReferenceMesh*> references = scene->referenceMeshes;
    for (ZpReferenceMesh* reference : references) {
        const std::vector<ZpMesh*> meshes = reference->meshes;
        for (ZpMesh* mesh : meshes) {
            zpLog(interface) << "Export mesh back" << mesh->name << mesh->filePath;
            mesh->onButton(QStringLiteral("exportMeshBack"));
        }
    }
}

void ZpCore::exportReference()
{
    if (!scene || !interface)
        return;
    if (ZpReferenceMesh* active = scene->activeReferenceMesh) {
        active->onButton(QStringLiteral("exportReference"));
    } else {
        zpLog(interface) << "Warning:" << "No active reference mesh!";
        interface->alert("No active reference mesh to export!");
    }
    interface->refresh();
}

// --- application and history ---------------------------------------------------------------------------------

void ZpCore::quit()
{
    if (interface)
        interface->closeApplication(true);
}

void ZpCore::undo()
{
    if (interface)
        interface->undo();
}

void ZpCore::redo()
{
    if (interface)
        interface->redo();
}

void ZpCore::clearHistory()
{
    if (interface)
        interface->clearHistory();
}

void ZpCore::saveUI()
{
    if (interface)
        interface->saveUI();
}

void ZpCore::resetUI()
{
    if (interface)
        interface->resetUI();
}

void ZpCore::clearLog()
{
    if (interface)
        interface->clearLog();
}

// --- objects ------------------------------------------------------------------------------------------------

void ZpCore::deleteSelectedObject()
{
    if (!scene || !interface)
        return;
    ZpObject* selected = scene->selectedObject;
    if (!selected) {
        interface->alert("No selected object to delete!");
        return;
    }
    zpLog(interface) << "\nDelete object" << selected->name;
    // The object supplies its own delete command, so this method needs no knowledge of its kind. A
    // null result is accepted by pushUndo and records nothing.
    pushUndo(selected->getObjectDeleteUndoCommand());
}

void ZpCore::createMesh()
{
    if (!scene || !interface)
        return;
    if (!referenceReady())
        return;
    pushUndo(new ZpMeshCreateUndoCommand(connection));
}

// Makes the checks of referenceReady itself, because the mesh count belongs between them: with a
// reference loaded but not active and no mesh present, the user hears that there is nothing to
// merge.
void ZpCore::mergeVisible()
{
    if (!scene || !interface)
        return;
    if (scene->referenceMeshes.empty()) {
        interface->alert("Load a reference mesh first!");
        return;
    }
    // The label decides what counts as a mesh; visibility plays no part in this check.
    int meshCount = 0;
    for (const ZpObject* object : scene->objects)
        if (object->label == QLatin1String("mesh"))
            ++meshCount;
    if (meshCount == 0) {
        interface->alert("No meshes to merge!");
        return;
    }
    if (!scene->activeReferenceMesh) {
        interface->alert("Select a reference mesh first!");
        return;
    }
    pushUndo(new ZpMeshMergeUndoCommand(connection));
}

void ZpCore::isolateSelection()
{
    if (!scene || !interface)
        return;
    if (!scene->selectedObject) {
        interface->alert("Select a mesh, a reference mesh or a reference group first!");
        return;
    }
    // The selected object does the isolating itself, in answer to its button name.
    scene->selectedObject->onButton(QStringLiteral("isolate"));
}

void ZpCore::showAll()
{
    if (!scene || !interface)
        return;
    if (scene->referenceMeshes.empty()) {
        interface->alert("No object to show!");
        return;
    }
    pushUndo(new ZpShowAllUndoCommand(QStringLiteral("Show All"), connection));
}

// Touches only the groups of the active reference and sets their flags directly, so unlike showAll
// it leaves no step in the history.
void ZpCore::showAllGroups()
{
    if (!scene)
        return;
    if (ZpReferenceMesh* active = scene->activeReferenceMesh)
        for (ZpReferenceMeshGroup* group : active->groups)
            group->visible = true;
    if (interface)
        interface->updateViews();
}

// Goes from the selected mesh to the reference group it lies on, or to group 0 of the active
// reference when no mesh is selected. For example, a mesh with parent id 12 and group index 3
// leads to group 3 of reference 12. Without an active reference the selection stays as it is.
void ZpCore::selectParent()
{
    if (!scene)
        return;
    if (ZpReferenceMesh* active = scene->activeReferenceMesh) {
        if (ZpMesh* mesh = scene->selectedMesh) {
            // Selecting clears the scene's current mesh, so its place is read first; the parent is found
            // again by id, as the reference may have been re-created since the mesh last saw it.
            const unsigned long parentId = mesh->parentReferenceMeshId;
            const unsigned int group = mesh->groupIndex;
            scene->selectObject(parentId);
            ZpReferenceMesh* parent = nullptr;
            for (ZpReferenceMesh* reference : scene->referenceMeshes)
                if (reference->id == parentId)
                    parent = reference;
            // Null when no loaded reference has the id; the group selection is then skipped.
            if (parent)
                scene->selectReferenceMeshGroup(parent, group);
        } else {
            scene->selectReferenceMeshGroup(active, 0);
        }
    }
    if (interface)
        interface->updateViews();
}

// --- view ---------------------------------------------------------------------------------------------------

void ZpCore::centerSelection()
{
    if (scene)
        scene->centerSelection();
}

void ZpCore::frameSelection()
{
    if (scene)
        scene->frameSelection();
}

void ZpCore::frameAll()
{
    if (scene)
        scene->frameAll();
}
