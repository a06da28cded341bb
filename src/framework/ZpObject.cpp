// Scene object base: construction, panels, features and their forwarding, flags, the tree row's slots.
#include "framework/ZpObject.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpFeature.h"
#include "framework/ZpImageFiles.h"
#include "framework/ZpObjectCommands.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpProperties.h"
#include "framework/ZpUiLoader.h"
#include "scene/ZpScene.h"
#include "ui/ZpBakeView.h"
#include "ui/ZpDropPanel.h"
#include "ui/ZpInspectorView.h"
#include "ui/ZpObjectTreeWidgetItem.h"

#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

// Gives a scene object its two panel areas, its preferences menu and its selection and visibility
// state, and passes what happens to it on to its features. Panels are loaded from forms into the
// inspector or bake area and bound through handleWidget. Events, preference changes and drop panel
// changes reach the object's own handler first and its features after that, in the order they were
// added. Edits made in the scene tree store an undo step before they write the property. The areas
// and the menu are created without a parent, so the destructor deletes them itself.
ZpObject::ZpObject(QString n, ZpConnection* c) : ZpInterfaceHandler(n, c, c ? c->scene : nullptr)
{
    className = QStringLiteral("ZpObject");
    friendlyClassName = QStringLiteral("Object");

    inspectorWidget = makePanelArea(inspectorLayout);
    bakeWidget = makePanelArea(bakeLayout);

    preferencesMenu = new QMenu();
    connect(preferencesMenu->addAction(QStringLiteral("Save Defaults")), &QAction::triggered, this,
            &ZpObject::slotSaveDefaults);
    connect(preferencesMenu->addAction(QStringLiteral("Restore Defaults")), &QAction::triggered, this,
            &ZpObject::slotRestoreDefaults);

    if (interface)
        connect(interface, &ZpInterface::signalAppQuit, this, &ZpObject::slotAppQuit);

    selected = false;
    setBool(QStringLiteral("selected"), false);
    setBool(QStringLiteral("visible"), true);
    loadDefaultIcon();
    if (preferences)
        connect(preferences, &ZpProperties::signalChanged, this, &ZpObject::slotOnPreferenceChanged);
}

ZpObject::~ZpObject()
{
    // No list or pointer of the scene may outlive the object, whoever deletes it.
    if (scene)
        scene->forgetObject(this);
    // The scene has dropped its references by now, so the row, menu and panel areas can go without
    // the scene still listing this object.
    zpDeleteObjectTreeItem(sceneTreeItem);
    delete preferencesMenu;
    preferencesMenu = nullptr;
    // Empties the list of pointers only; no feature is deleted by this call.
    features.clear();
    zpLog(interface) << "Done";
    delete inspectorWidget.data();
    delete bakeWidget.data();
}

// Returns the outer widget and hands back through the reference the inner layout that panels are
// added to. The inner layout sits above a stretch in the outer one, so a panel must go into the
// inner layout to stay above the empty space.
QWidget* ZpObject::makePanelArea(QVBoxLayout*& innerLayout)
{
    auto* area = new QWidget();
    auto* outer = new QVBoxLayout(area);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    area->setMinimumHeight(0);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    innerLayout = new QVBoxLayout();
    innerLayout->setSpacing(0);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(innerLayout);
    // Panels stack at the top.
    outer->addStretch(1);
    return area;
}

// --- flags, name, icon, tool tip ----------------------------------------------------------------------------

void ZpObject::setSelected(bool value)
{
    selected = value;
    onSelect(value);
    emit signalObjectSelected(id);
}

void ZpObject::objectSelected(bool value)
{
    onSelect(value);
    emit signalObjectSelected(id);
}

// Changes the field and announces it, but does not write the "visible" property; the tree's check
// box goes through setBool instead.
void ZpObject::setVisible(bool value)
{
    visible = value;
    if (interface)
        interface->emitEvent(ZpEventVisibilityChanged, this);
}

void ZpObject::setToolTip(const QString& text)
{
    toolTip = text;
    setString(QStringLiteral("toolTip"), text);
    if (sceneTreeItem)
        sceneTreeItem->setToolTip(0, text);
}

void ZpObject::expandInSceneView(bool expand)
{
    if (sceneTreeItem && sceneTreeItem->treeWidget())
        sceneTreeItem->setExpanded(expand);
}

void ZpObject::loadDefaultIcon()
{
    icon = zpFileIcon(QStringLiteral("icons/blank.png"));
}

void ZpObject::loadIcon(const QString& fileName)
{
    icon = zpFileIcon(QStringLiteral("icons/") + fileName);
}

void ZpObject::setName(const QString& newName, bool noUndo)
{
    if (!noUndo)
        storePropertyUndo1(QStringLiteral("Change Object Name"), QStringLiteral("name"), QVariant(newName));
    // The undo step, if wanted, is already stored, so recording is off while the property is
    // written. The former value is put back instead of plain true, so a caller that had switched
    // recording off keeps it off.
    const bool recording = undoRecording;
    undoRecording = false;
    setString(QStringLiteral("name"), newName);
    undoRecording = recording;
}

// The data is ignored: the object selects itself. The selection event goes out even when there is
// no scene to select in.
void ZpObject::processSelectData(const QVariant& data)
{
    Q_UNUSED(data);
    if (scene)
        scene->selectObject(this);
    if (interface)
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
}

void ZpObject::onDeleteObject(bool deleting)
{
    Q_UNUSED(deleting);
    zpLog(interface) << "Delete object" << name << "(" << className << ")";
    // An object that is not selected needs no clearing of views or selection. For the selected one
    // the inspector and bake views are told first, while the scene still has it selected.
    if (!selected || !scene)
        return;
    if (scene->inspectorView)
        scene->inspectorView->onDeleteObject();
    if (scene->bakeView)
        scene->bakeView->onDeleteObject();
    // The cast picks the overload that takes an object; a null object clears the selection.
    scene->selectObject(static_cast<ZpObject*>(nullptr));
}

// --- panels -------------------------------------------------------------------------------------------------

QWidget* ZpObject::loadPanelForm(const QString& uiFile, QWidget* parent)
{
    QWidget* form = ZpUiLoader::loadForm(uiFile, parent, interface);
    // A form whose top is a window class (a dialog) keeps its window flags under a parent and would show as
    // a window of its own; inside a panel it is a plain child, as a layout makes of a widget it adopts.
    if (form->isWindow())
        form->setParent(parent, form->windowFlags() & ~Qt::WindowType_Mask);
    return form;
}

// cursor() returns the inherited cursor when a control has none of its own, and setting it again
// makes it the control's own. The search covers all descendants but not the form itself.
void ZpObject::setupWidgetCursor(QWidget* form)
{
    if (!form)
        return;
    // An explicit cursor on every control keeps a tool's or a busy cursor of the windows off the panel.
    for (QWidget* w : form->findChildren<QWidget*>())
        w->setCursor(w->cursor());
}

void ZpObject::addPanel(const QString& panelName, const QString& uiFile, bool inInspector)
{
    Q_UNUSED(panelName);
    // The chosen layout is nested in the area's outer layout; its parentWidget() still gives the
    // area, which is what the form needs as its parent.
    QVBoxLayout* layout = inInspector ? inspectorLayout : bakeLayout;
    // Made in the panel area it ends in, so that its controls are styled once: a move to another parent
    // styles the whole moved tree again.
    QWidget* form = loadPanelForm(uiFile, layout->parentWidget());
    setupWidgetCursor(form);
    form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Binding comes after the cursor setup and before the form enters the layout, so the controls
    // are connected by the time the panel is in place.
    handleWidget(form);
    layout->addWidget(form);
    panels.append(form);
}

void ZpObject::addDropPanel(const QString& panelName, const QString& title, const QString& description,
                            const QString& uiFile, bool inInspector)
{
    // The panel has a style sheet of its own, and moving a widget with one to another parent styles all
    // its descendants again, the form's many controls among them. So the panel goes to its place while
    // it holds only its header, and the form is made inside it: nothing is moved once the form exists.
    auto* panel = new ZpDropPanel(panelName, title, description, nullptr, nullptr);
    (inInspector ? inspectorLayout : bakeLayout)->addWidget(panel);
    QWidget* form = loadPanelForm(uiFile, panel->holder);
    form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    form->setMinimumHeight(0);
    setupWidgetCursor(form);
    panel->setWidget(form);
    handleWidget(form);
    dropPanels.append(panel);
    connect(panel, &ZpDropPanel::signalExpandDropPanel, this, &ZpObject::slotOnDropPanel);
}

// Finds the first panel of that name; addDropPanel accepts duplicates, so a later one of the same
// name is not reachable here.
ZpDropPanel* ZpObject::getDropPanel(const QString& panelName) const
{
    for (ZpDropPanel* panel : dropPanels)
        if (panel->name == panelName)
            return panel;
    return nullptr;
}

bool ZpObject::isDropPanelExpanded(const QString& panelName) const
{
    const ZpDropPanel* panel = getDropPanel(panelName);
    return panel && panel->expanded;
}

// --- features ----------------------------------------------------------------------------------------------

void ZpObject::addObjectFeature(ZpObjectFeature* feature)
{
    if (!feature)
        return;
    zpLog(interface) << "Add object feature" << feature->name;
    // The feature is in the list before onAdded runs, so a broadcast triggered from there already
    // reaches it. Adding the same feature twice makes it receive each broadcast twice.
    features.append(feature);
    feature->onAdded();
    zpLog(interface) << "Done";
}

void ZpObject::processEvent(ZpEvent event)
{
    onEvent(event);
    // The copy holds pointers, not features: a handler may add to or remove from the features
    // list, but must not delete a feature this walk has yet to reach.
    const QList<ZpObjectFeature*> list = features;
    for (ZpObjectFeature* f : list)
        f->onEvent(event);
}

void ZpObject::renderFeatures(ZpRenderPass pass)
{
    const QList<ZpObjectFeature*> list = features;
    for (ZpObjectFeature* feature : list)
        feature->onRender(pass);
}

// One blocking feature is enough; an object without features is not blocked.
bool ZpObject::isBlockObjectRender()
{
    for (const ZpObjectFeature* f : features)
        if (f->blockObjectRender)
            return true;
    return false;
}

// A copy of the list is walked, so that a feature added during a broadcast does not see it.
#define ZP_FOR_EACH_FEATURE(call)                      \
    do {                                               \
        const QList<ZpObjectFeature*> list = features; \
        for (ZpObjectFeature* f : list)                \
            f->call;                                   \
    } while (false)

// Forwards to the features alone; unlike processEvent, it does not call the object's own handler.
// The broadcasts below work the same way.
void ZpObject::onButtonBroadCast(const QString& n) { ZP_FOR_EACH_FEATURE(onButton(n)); }
void ZpObject::onStringBroadCast(const QString& n, const QString& v) { ZP_FOR_EACH_FEATURE(onString(n, v)); }

void ZpObject::onBoolBroadCast(const QString& n, bool v)
{
    // The features have handled the change before outside listeners hear of it through the signal.
    ZP_FOR_EACH_FEATURE(onBool(n, v));
    emit signalBoolChanged(id, n, v);
}

void ZpObject::onIntBroadCast(const QString& n, int v) { ZP_FOR_EACH_FEATURE(onInt(n, v)); }
void ZpObject::onFloatBroadCast(const QString& n, float v) { ZP_FOR_EACH_FEATURE(onFloat(n, v)); }
void ZpObject::onColorBroadCast(const QString& n, const QColor& v) { ZP_FOR_EACH_FEATURE(onColor(n, v)); }

void ZpObject::onFalloffBroadCast(const QString& n, const ZpFalloffControlParams& v)
{
    ZP_FOR_EACH_FEATURE(onFalloff(n, v));
}

void ZpObject::onVector3DBroadCast(const QString& n, const QVector3D& v) { ZP_FOR_EACH_FEATURE(onVector3D(n, v)); }
void ZpObject::onPropertyBroadCast(const QString& n) { ZP_FOR_EACH_FEATURE(onProperty(n)); }
void ZpObject::onPreferenceBroadCast(const QString& n) { ZP_FOR_EACH_FEATURE(onPreference(n)); }
void ZpObject::onDropPanelBroadCast(const QString& n, bool expanded) { ZP_FOR_EACH_FEATURE(onDropPanel(n, expanded)); }

#undef ZP_FOR_EACH_FEATURE

void ZpObject::slotOnPreferenceChanged(const QString& preferenceName)
{
    onPreference(preferenceName);
    onPreferenceBroadCast(preferenceName);
}

void ZpObject::slotOnDropPanel(const QString& panelName, bool isExpanded)
{
    onDropPanel(panelName, isExpanded);
    onDropPanelBroadCast(panelName, isExpanded);
}

// --- scene tree and its context menu ---------------------------------------------------------------------

ZpObjectTreeWidgetItem* ZpObject::getSceneTreeWidgetItem(ZpObjectTreeWidgetItem* parent)
{
    Q_UNUSED(parent);
    sceneTreeItem = nullptr;
    return nullptr;
}

// Compares before clearing, so the late deletion of an old row does not wipe the pointer to a row
// that has replaced it.
void ZpObject::onSceneTreeItemDeleted(ZpObjectTreeWidgetItem* row)
{
    if (sceneTreeItem == row)
        sceneTreeItem = nullptr;
}

void ZpObject::onSceneViewSelect(ZpObjectTreeWidgetItem* row)
{
    // The snapshot is taken before the command is built and handed over. The undo text names the
    // row's object, which may differ from this one, and falls back to this object's name when the
    // row has none.
    const ZpObjectSelectionData snapshot(this);
    const QString rowName = row && row->object ? row->object->name : name;
    if (interface)
        interface->storeUndo(new ZpObjectSelectUndoCommand(QStringLiteral("Select Object (") + rowName + QStringLiteral(")"),
                                                           snapshot, connection));
}

void ZpObject::onSceneViewItemChanged(ZpObjectTreeWidgetItem* row)
{
    if (!row)
        return;
    const QString newName = row->data(0, Qt::DisplayRole).toString();
    // A double click reports the row before any edit, and rows report the names code gives them: only
    // a text that differs from the name is a rename.
    const QString current = properties && properties->hasProperty(QStringLiteral("name")) ? getString(QStringLiteral("name")) : name;
    // With the name "Cube", a report of "Cube" or of an empty text ends here, while "Cube2" goes
    // on to be stored. If writing the name updates the row, the report that follows matches the
    // new name and stops here too.
    if (newName.isEmpty() || newName == current)
        return;
    storePropertyUndo1(QStringLiteral("Change Object Name"), QStringLiteral("name"), QVariant(newName));
    const bool recording = undoRecording;
    undoRecording = false;
    setString(QStringLiteral("name"), newName);
    undoRecording = recording;
}

void ZpObject::addRightClickMenuEntry(const QString& text, const QString& tip, const QString& command, bool checkable,
                                      bool checked)
{
    ZpRightClickMenuEntry entry;
    entry.text = text;
    entry.toolTip = tip;
    entry.command = command;
    entry.checkable = checkable;
    entry.checked = checked;
    rightClickMenuEntries.append(entry);
}

void ZpObject::rightClickMenuClicked(ZpObjectTreeWidgetItem* row, const QString& command, bool checkable, bool checked)
{
    // A handler that returns true has dealt with the entry. Otherwise the command doubles as a
    // name: of a bool property for a checkable entry, of a button for a plain one.
    if (onRightClickMenu(row, command, checkable, checked))
        return;
    if (checkable)
        setBool(command, checked);
    else
        onButton(command);
}

// A shortcut named after a bool property toggles it; any other name is treated as a button click.
void ZpObject::processShortcut(const QString& shortcutName)
{
    if (properties->hasBool(shortcutName))
        toggleBool(shortcutName);
    else
        onButton(shortcutName);
}

// --- the row's widgets -------------------------------------------------------------------------------------

void ZpObject::slotRadioButtonCenterClicked()
{
    // The undo command is built before the scene changes its central object, so the former one is
    // still in place at that moment.
    if (interface)
        interface->storeUndo(new ZpSceneCentralObjectUndoCommand(QStringLiteral("Set Central Object"), id, connection));
    if (scene)
        scene->setCentralObject(this);
    if (interface)
        interface->updateViews();
}

void ZpObject::slotCheckBoxVisibleClicked(bool checked)
{
    // Undo comes before the write, while the property still holds its former value.
    storePropertyUndo(QStringLiteral("visible"), QVariant(checked));
    setBool(QStringLiteral("visible"), checked);
}

void ZpObject::slotButtonColorClicked()
{
    // sender() is set only while a signal is being delivered; on a direct call there is no button
    // and the object's own color is the starting value.
    auto* button = qobject_cast<QPushButton*>(sender());
    const QColor current = button ? getButtonColor(button) : color;
    const QColor picked = interface ? interface->colorDialog(current) : current;
    if (button)
        setButtonColor(button, picked);
    // Runs without comparing the colors, so picking the same one again still stores an undo step.
    // Without an interface no dialog opens and the current color is written back.
    storePropertyUndo(QStringLiteral("color"), QVariant(picked));
    setColor(QStringLiteral("color"), picked);
    if (interface)
        interface->refresh();
}

void ZpObject::slotEndPick(const QString& pickName, bool wasCanceled)
{
    zpLog(interface) << "End pick " << name << pickName << (wasCanceled ? "true" : "false");
}

// --- drawing ------------------------------------------------------------------------------------------------

void ZpObject::drawBoundingBox()
{
    if (!ensureGl(interface))
        return;
    // The drawing below uses fixed-function color and line state, which a bound shader program
    // would override.
    glUseProgram(0);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // Inverts what lies behind the lines, so the box shows on any background.
    glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
    glLineWidth(1.0f);
    // With white as the source, blending yields 1 minus the background: 0.2 becomes 0.8 and 1.0
    // becomes 0. Another color would scale that result.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    renderBox(bbCentre, bbSize);
    // Returns to ordinary alpha blending for whatever is drawn next. Blending stays enabled and
    // lighting stays disabled, so a caller that needs them otherwise has to set them.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
}
