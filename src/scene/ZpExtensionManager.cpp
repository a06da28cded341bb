// Extension manager: the module and the fifteen tools, the features of each object kind, tool selection
// following the selected object and the tool bar's offer, commands, events, view changes and undo.
#include "scene/ZpExtensionManager.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpCore.h"
#include "framework/ZpFeature.h"
#include "framework/ZpModule.h"
#include "framework/ZpObject.h"
#include "framework/ZpTool.h"
#include "objects/mesh/objectfeatures/ZpBake.h"
#include "objects/mesh/objectfeatures/ZpMeshModify.h"
#include "objects/mesh/objectfeatures/ZpMeshMorpher.h"
#include "objects/mesh/objectfeatures/ZpMeshSelect.h"
#include "objects/mesh/objectfeatures/ZpMeshSubdivision.h"
#include "objects/referencemesh/objectfeatures/ZpDecimate.h"
#include "objects/referencemesh/objectfeatures/ZpExtract.h"
#include "objects/referencemesh/objectfeatures/ZpGlue.h"
#include "objects/referencemesh/objectfeatures/ZpRemesh.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "scene/ZpScene.h"
#include "tools/bridge/ZpBridge.h"
#include "tools/brushedit/ZpBrushEdit.h"
#include "tools/circle/ZpCircle.h"
#include "tools/cut/ZpCut.h"
#include "tools/draw/ZpDraw.h"
#include "tools/extrude/ZpExtrude.h"
#include "tools/patch/ZpPatch.h"
#include "tools/referenceguides/ZpReferenceGuides.h"
#include "tools/referencemask/ZpReferenceMask.h"
#include "tools/shell/ZpShell.h"
#include "tools/simplecreate/ZpSimpleCreate.h"
#include "tools/simpleedit/ZpSimpleEdit.h"
#include "tools/slice/ZpSlice.h"
#include "tools/slide/ZpSlide.h"
#include "tools/tubes/ZpTubes.h"
#include "ui/ZpToolBar.h"
#include "ui/ZpToolOptionsView.h"

#include <QAction>
#include <QKeySequence>

// Keeps one active tool matched to the selected object and passes commands, events and view
// changes on to modules, objects and tools. A new selection enters through onSelectObject, which
// retires the old tool, picks a candidate and hands its name to selectTool; slotToolSelected then
// does the actual switch. The shared state is activeTool, null whenever no tool should get input,
// so the forwarding methods test it first. The tool bar is optional throughout, but a tool gets a
// button only if toolBar is already set when addTool runs.
ZpExtensionManager::ZpExtensionManager(ZpConnection* c, QObject* parent) : QObject(parent), connection(c)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
    zpLog(interface) << "Init extension manager...";
    activeTool = nullptr;
    zpLog(interface) << "Done";
}

ZpExtensionManager::~ZpExtensionManager()
{
    // The loop walks a copy of the list, so a module that changes the manager's lists while
    // unloading cannot invalidate the iteration. The other module loops here copy for the same
    // reason.
    const QList<ZpModule*> moduleList = modules;
    for (ZpModule* module : moduleList)
        module->onUnload();
    const QList<ZpTool*> toolList = tools;
    for (ZpTool* tool : toolList)
        tool->onUnload();
    // The lists hold plain pointers, so clearing them deletes nothing; modules and tools were
    // constructed with this manager as their parent.
    modules.clear();
    tools.clear();
    activeTool = nullptr;
    // The scene may outlive the manager (the main window deletes the manager first).
    if (scene && scene->extensionManager == this)
        scene->extensionManager = nullptr;
}

// Read from the scene on every call instead of being cached, so callers see the current selection
// even in the middle of a change. Null means no scene or no selection.
ZpObject* ZpExtensionManager::selectedObject() const
{
    return scene ? scene->selectedObject : nullptr;
}

// --- module and tools ---------------------------------------------------------------------------------------

void ZpExtensionManager::initModules()
{
    zpLog(interface) << "Init modules...";
    addModule(new ZpCore(QStringLiteral("Core"), connection, this));
    zpLog(interface) << "Done";
}

// The order of these calls decides the default tool: onSelectObject takes the first compatible
// tool in this order whose chosenOnSelect is set. The first string is the key used by getTool and
// stored in lastToolName, the second is only the button text.
void ZpExtensionManager::initTools()
{
    zpLog(interface) << "Init tools...";
    addTool(new ZpReferenceMask(QStringLiteral("ReferenceMask"), QStringLiteral("Mask"), connection, this));
    addTool(new ZpReferenceGuides(QStringLiteral("ReferenceGuides"), QStringLiteral("Guide Lines"), connection, this));
    addTool(new ZpSimpleEdit(QStringLiteral("SimpleEdit"), QStringLiteral("Edit"), connection, this));
    addTool(new ZpSimpleCreate(QStringLiteral("SimpleCreate"), QStringLiteral("Create"), connection, this));
    addTool(new ZpDraw(QStringLiteral("Draw"), QStringLiteral("Draw"), connection, this));
    addTool(new ZpBridge(QStringLiteral("Bridge"), QStringLiteral("Bridge"), connection, this));
    addTool(new ZpSlide(QStringLiteral("Slide"), QStringLiteral("Slide"), connection, this));
    addTool(new ZpTubes(QStringLiteral("Tubes"), QStringLiteral("Tubes"), connection, this));
    addTool(new ZpBrushEdit(QStringLiteral("BrushEdit"), QStringLiteral("Brush"), connection, this));
    addTool(new ZpExtrude(QStringLiteral("Extrude"), QStringLiteral("Extrude"), connection, this));
    addTool(new ZpSlice(QStringLiteral("Slice"), QStringLiteral("Slice"), connection, this));
    addTool(new ZpCut(QStringLiteral("Cut"), QStringLiteral("Cut"), connection, this));
    addTool(new ZpCircle(QStringLiteral("Circle"), QStringLiteral("Circle"), connection, this));
    addTool(new ZpShell(QStringLiteral("Shell"), QStringLiteral("Shell"), connection, this));
    addTool(new ZpPatch(QStringLiteral("Patch"), QStringLiteral("Patch"), connection, this));
    // The bar stays hidden until the first call of onSelectObject shows it.
    if (toolBar)
        toolBar->hide();
    zpLog(interface) << "Done";
}

// onLoad runs before the module is in the list, so a command or event raised during loading does
// not reach the module itself.
void ZpExtensionManager::addModule(ZpModule* module)
{
    if (!module)
        return;
    module->onLoad();
    modules.append(module);
}

// The reverse order of addModule: the tool is listed and has its button before onLoad, so onLoad
// can already rely on toolBarAction and on getTool finding it.
void ZpExtensionManager::addTool(ZpTool* tool)
{
    if (!tool)
        return;
    tools.append(tool);
    if (toolBar)
        tool->toolBarAction = toolBar->addButton(tool->name, tool->friendlyName);
    tool->onLoad();
}

ZpTool* ZpExtensionManager::getTool(const QString& name) const
{
    for (ZpTool* tool : tools)
        if (tool->name == name)
            return tool;
    return nullptr;
}

void ZpExtensionManager::updateToolsToolTips()
{
    if (!toolBar)
        return;
    // The text is built from the shortcuts as they are now, so this has to run again after a
    // shortcut changes.
    for (ZpTool* tool : tools)
        toolBar->setToolTip(tool->name, tool->friendlyName, tool->toolShortcut.toString(QKeySequence::PortableText));
}

// --- commands and objects ----------------------------------------------------------------------------------

void ZpExtensionManager::onAction(const QString& command)
{
    // During shutdown commands are dropped silently, without even the not-found message.
    if (interface && interface->quitting)
        return;
    // Every module is asked, also after one has accepted the command.
    bool accepted = false;
    const QList<ZpModule*> list = modules;
    // The call must stay on the left of the "or": with the operands swapped, short-circuiting
    // would skip every module after the first that accepts.
    for (ZpModule* module : list)
        accepted = module->onAction(command) || accepted;
    if (!accepted)
        zpLog(interface) << "Error: command" << command << "not found!";
}

void ZpExtensionManager::onAddObject(ZpObject* object)
{
    if (!object)
        return;
    // The class name must match exactly; an object of another kind gets no features here but is
    // still announced below.
    if (object->className == QLatin1String("ZpMesh")) {
        object->addObjectFeature(new ZpMeshModify(QStringLiteral("modify"), connection, object));
        object->addObjectFeature(new ZpMeshSelect(QStringLiteral("select"), connection, object));
        object->addObjectFeature(new ZpMeshMorpher(QStringLiteral("morpher"), connection, object));
        object->addObjectFeature(new ZpMeshSubdivision(QStringLiteral("subdivision"), connection, object));
        object->addObjectFeature(new ZpBake(QStringLiteral("bake"), connection, object));
    } else if (object->className == QLatin1String("ZpReferenceMesh")) {
        object->addObjectFeature(new ZpRetopologize(QStringLiteral("retopologize"), connection, object));
        object->addObjectFeature(new ZpDecimate(QStringLiteral("decimate"), connection, object));
        object->addObjectFeature(new ZpRemesh(QStringLiteral("remesh"), connection, object));
        object->addObjectFeature(new ZpGlue(QStringLiteral("glue"), connection, object));
        object->addObjectFeature(new ZpExtract(QStringLiteral("extract"), connection, object));
    }
    // Modules are told only after the features are attached, and the signal comes last, so both
    // find a fully equipped object.
    const QList<ZpModule*> list = modules;
    for (ZpModule* module : list)
        module->onAddObject(object);
    emit signalObjectAdded(object->id);
}

// --- tool selection --------------------------------------------------------------------------------------

void ZpExtensionManager::onSelectObject(ZpObject* object)
{
    // Modules hear of the selection while the previous tool is still active; the tool change
    // follows below.
    const QList<ZpModule*> list = modules;
    for (ZpModule* module : list)
        module->onSelectObject(object);
    if (toolBar && toolBar->isHidden()) {
        toolBar->show();
        toolBar->updateGeometry();
    }
    // The pointer is cleared before the callbacks run, so anything they trigger already sees no
    // active tool. Properties are saved between deactivate and onDeactivate.
    if (activeTool) {
        ZpTool* tool = activeTool;
        activeTool = nullptr;
        tool->deactivate();
        tool->saveToolProperties();
        tool->onDeactivate();
    }
    // With nothing selected the buttons disappear but the bar itself stays, and no candidate is
    // looked for.
    if (!object) {
        for (ZpTool* tool : tools)
            if (tool->toolBarAction)
                tool->toolBarAction->setVisible(false);
        return;
    }
    // The tool bar offers the compatible tools only; the one last used on the object wins, else the first
    // that may be chosen by a selection.
    ZpTool* candidate = nullptr;
    // This pass must visit the whole list, because it also sets the visibility of every button;
    // that is why it does not stop at the first candidate.
    for (ZpTool* tool : tools) {
        const bool compatible = tool->isCompatibleWith(object);
        if (tool->toolBarAction)
            tool->toolBarAction->setVisible(compatible);
        if (compatible && !candidate && tool->chosenOnSelect)
            candidate = tool;
    }
    // The remembered tool overrides the default and need not have chosenOnSelect set. If Edit was
    // the default found above and lastToolName is "Slice", Slice wins when it is compatible; a
    // name that matches no compatible tool leaves Edit in place.
    for (ZpTool* tool : tools) {
        if (tool->isCompatibleWith(object) && tool->name == object->lastToolName) {
            candidate = tool;
            break;
        }
    }
    if (candidate) {
        // Stored before the attempt, so the object remembers the candidate even if the selection
        // below fails.
        object->lastToolName = candidate->name;
        selectTool(candidate->name);
    } else {
        zpLog(interface) << "Select no tool";
    }
    // The active tool is the candidate once its selection went through; a tool that could not be
    // activated has no target and must not receive input.
    if (toolBar) {
        toolBar->updateGeometry();
        toolBar->repaint();
    }
}

// A missing object or an incompatible tool is refused silently, while an unknown name or a refusal
// by the tool bar is logged. None of the refusals made before the tool bar is asked touches the
// current tool.
bool ZpExtensionManager::selectTool(const QString& name)
{
    ZpObject* object = selectedObject();
    if (!object)
        return false;
    ZpTool* tool = getTool(name);
    if (!tool) {
        zpLog(interface) << "Warning:" << "Tool not found:" << name;
        return false;
    }
    if (!tool->isCompatibleWith(object))
        return false;
    if (!toolBar) {
        // Without a tool bar (before the main window has made it) the selection goes straight through.
        slotToolSelected(name);
        // slotToolSelected returns nothing, but it clears activeTool before searching, so a
        // non-null value here can only be the newly chosen tool.
        return activeTool != nullptr;
    }
    if (toolBar->selectTool(name)) {
        if (toolBar->isHidden())
            toolBar->show();
        return true;
    }
    zpLog(interface) << "Error:" << "Couldn't select tool" << name;
    return false;
}

// Switches tools in a fixed order: empty the options view, retire the old tool, then activate the
// new one and show its options. If no tool matches, the result is no active tool and an empty
// options view.
void ZpExtensionManager::slotToolSelected(const QString& name)
{
    zpLog(interface) << "Select tool " << name;
    ZpToolOptionsView* options = scene ? scene->toolOptionsView : nullptr;
    if (options)
        options->onSelectTool(nullptr);
    ZpObject* object = selectedObject();
    if (activeTool) {
        ZpTool* tool = activeTool;
        activeTool = nullptr;
        // The outgoing tool is noted first and overwritten on success. Going from Draw to Cut
        // writes "Draw", then "Cut"; if Cut is not found or not compatible, "Draw" remains for the
        // next selection.
        if (object)
            object->lastToolName = tool->name;
        tool->deactivate();
        tool->active = false;
        tool->onDeactivate();
    }
    for (ZpTool* tool : tools) {
        if (tool->name == name && tool->isCompatibleWith(object)) {
            // Set before activate and onActivate, so code they call already finds this tool as the
            // active one.
            activeTool = tool;
            object->lastToolName = tool->name;
            tool->activate(object);
            tool->onActivate();
            if (options)
                options->onSelectTool(tool);
            if (scene)
                scene->updateCursor();
            return;
        }
        tool->active = false;
    }
    // Reached only when no tool was activated, since a match returns from inside the loop.
    if (interface)
        interface->setViewportFocus();
}

// The options view is emptied even when no tool is active, which refreshActiveTool relies on. The
// object's lastToolName is left alone, so selecting the object again can bring the same tool back.
void ZpExtensionManager::selectNoTool()
{
    zpLog(interface) << "Select no tool";
    if (scene && scene->toolOptionsView)
        scene->toolOptionsView->onSelectTool(nullptr);
    if (!activeTool)
        return;
    ZpTool* tool = activeTool;
    activeTool = nullptr;
    tool->deactivate();
    tool->onDeactivate();
}

// Restarts the active tool on the object selected now, without going through the tool bar or the
// options view. With no active tool, it only empties the options view by way of selectNoTool.
void ZpExtensionManager::refreshActiveTool()
{
    if (!activeTool) {
        selectNoTool();
        return;
    }
    activeTool->deactivate();
    activeTool->onDeactivate();
    if (ZpObject* object = selectedObject()) {
        activeTool->activate(object);
        activeTool->onActivate();
    } else {
        // A deactivated tool has no target and takes no input.
        activeTool = nullptr;
    }
}

// Only the activating half of refreshActiveTool: the tool gets no deactivate first, and nothing
// happens unless it is compatible with the selected object.
void ZpExtensionManager::reactivateSelectedTool()
{
    ZpObject* object = selectedObject();
    if (!object || !activeTool || !activeTool->isCompatibleWith(object))
        return;
    activeTool->activate(object);
    activeTool->onActivate();
}

// A disabled bar takes no clicks, so the user cannot switch tools from it during a pick; calls to
// selectTool from code are not blocked here.
void ZpExtensionManager::setPicking(bool picking)
{
    if (toolBar)
        toolBar->setEnabled(!picking);
}

// Only the pointer is dropped; the tools stay registered, ready for the next selection.
void ZpExtensionManager::onNewScene()
{
    activeTool = nullptr;
}

// --- events, view changes, undo --------------------------------------------------------------------------------

void ZpExtensionManager::processEvent(const ZpEvent& event)
{
    const QList<ZpModule*> moduleList = modules;
    for (ZpModule* module : moduleList)
        module->onEvent(event);
    // Scene events go to every tool, active or not, unlike view changes and undo notifications,
    // which reach only the active one.
    const QList<ZpTool*> toolList = tools;
    for (ZpTool* tool : toolList)
        tool->onEvent(event);
}

void ZpExtensionManager::onViewTransformed()
{
    const QList<ZpModule*> moduleList = modules;
    for (ZpModule* module : moduleList)
        module->onViewTransformed();
    if (scene) {
        // The object and feature lists are copied so that callbacks may add or remove entries. The
        // copies hold raw pointers, so a callback must not delete an object or feature still to be
        // visited.
        const std::vector<ZpObject*> objects = scene->objects;
        for (ZpObject* object : objects) {
            object->onViewTransformed();
            const QList<ZpObjectFeature*> features = object->features;
            for (ZpObjectFeature* feature : features)
                feature->onViewTrandformed();
        }
    }
    if (activeTool)
        activeTool->onViewTransformed();
}

void ZpExtensionManager::onApplicationReady()
{
    const QList<ZpModule*> list = modules;
    for (ZpModule* module : list)
        module->onApplicationReady();
}

void ZpExtensionManager::onStoreUndo()
{
    if (activeTool)
        activeTool->onStoreUndo();
}
