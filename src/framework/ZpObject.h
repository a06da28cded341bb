// ZpObject: base of everything that lives in the scene (reference meshes, retopology meshes, cameras,
// point clouds). A scene object is an interface handler with:
//  - its identity: the numeric id the scene gives it (undo commands refer to objects by it), kind
//    labels and the selected, visible and central flags;
//  - two panel areas filled with forms (the inspector's and the bake view's), drop panels, an icon, a
//    tool tip, its scene-tree row and the row's context-menu entries;
//  - its object features, to which it hands on every control change (the broadcast operations),
//    preference change, drop-panel change and scene event, the object first;
//  - the virtual operations through which the scene, the viewport input, the scene tree and the main
//    window talk to it, each with a default.
// Objects are recognised by `className` ("ZpMesh", "ZpReferenceMesh"), not by run-time type.
// The OpenGL function table is resolved at the first drawing, when a context is current (ensureGl).
#pragma once

#include "app/ZpEvent.h"
#include "framework/ZpInterfaceHandler.h"
#include "scene/ZpGeometryTypes.h"
#include "scene/ZpGlFunctions.h"

#include <QIcon>

class QMenu;
class QVBoxLayout;
class ZpDropPanel;
class ZpObjectFeature;
class ZpObjectTreeWidgetItem;
class ZpSceneViewTreeWidget;
class ZpUndoCommand;
struct ZpSceneDeferredWrites;
struct ZpXRayElementVector;
namespace tinyxml2 {
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

struct ZpRightClickMenuEntry
{
    QString text;
    QString toolTip;
    QString command;
    bool checkable = false;
    bool checked = false;
};

class ZpObject : public ZpInterfaceHandler, public ZpGlFunctions
{
    Q_OBJECT
public:
    // Its toolkit parent is the scene.
    ZpObject(QString name, ZpConnection* connection);
    ~ZpObject() override;

    unsigned long id = 0;
    QList<ZpObjectFeature*> features;
    QMenu* preferencesMenu = nullptr;
    QString contextKey = QStringLiteral("all");
    QList<ZpRightClickMenuEntry> rightClickMenuEntries;
    bool selected = false;
    bool visible = true;
    QString filePath;
    QString label = QStringLiteral("object");
    QString labelPlural = QStringLiteral("objects");
    bool saveToScene = false;
    int sceneOrder = 0;
    QString lastToolName = QStringLiteral("NONE");
    // The panel areas have no parent widget: the inspector and bake docks show them. Whatever a dock has
    // not deleted goes with the object.
    QPointer<QWidget> inspectorWidget;
    int scrollX = 0;
    int scrollY = 0;
    QPointer<QWidget> bakeWidget;
    // Where the bake view was scrolled to on this object's bake panel (the inspector's are scrollX/Y).
    int bakeScrollX = 0;
    int bakeScrollY = 0;
    QString toolTip;
    ZpObjectTreeWidgetItem* sceneTreeItem = nullptr;
    ZpSceneViewTreeWidget* sceneTreeWidget = nullptr;
    int sceneTreeIndex = -1;
    Vec3 bbCentre;
    Vec3 bbSize;
    float unitScale = 1.0f;
    bool central = false;
    QColor color;
    QIcon icon;
    bool quitting = false;
    // The object itself asks not to be drawn (read by the object kinds' isBlockObjectRender).
    bool blockRender = false;
    QVBoxLayout* inspectorLayout = nullptr;
    QVBoxLayout* bakeLayout = nullptr;
    QList<ZpDropPanel*> dropPanels;
    QList<QWidget*> panels;

    // --- plain operations ------------------------------------------------------------------------------
    void setSelected(bool value);
    void objectSelected(bool value);
    void setVisible(bool value);
    void setCentral(bool value) { central = value; }
    void setToolTip(const QString& text);
    void expandInSceneView(bool expand);
    void loadDefaultIcon();
    void loadIcon(const QString& fileName);
    void loadDefaults() {}
    void initPreferencesMenu() {}
    void drawBoundingBox();
    void addPanel(const QString& name, const QString& uiFile, bool inInspector);
    void addDropPanel(const QString& name, const QString& title, const QString& description, const QString& uiFile,
                      bool inInspector);
    ZpDropPanel* getDropPanel(const QString& name) const;
    bool isDropPanelExpanded(const QString& name) const;
    void setupWidgetCursor(QWidget* form);
    void addObjectFeature(ZpObjectFeature* feature);
    void processEvent(ZpEvent event);
    void addRightClickMenuEntry(const QString& text, const QString& toolTip, const QString& command, bool checkable,
                                bool checked);
    void rightClickMenuClicked(ZpObjectTreeWidgetItem* row, const QString& command, bool checkable, bool checked);
    void processShortcut(const QString& name);

    // --- the handler's broadcasts, handed to every feature ------------------------------------------------
    void onButtonBroadCast(const QString& name) override;
    void onStringBroadCast(const QString& name, const QString& value) override;
    void onBoolBroadCast(const QString& name, bool value) override;
    void onIntBroadCast(const QString& name, int value) override;
    void onFloatBroadCast(const QString& name, float value) override;
    void onColorBroadCast(const QString& name, const QColor& value) override;
    void onFalloffBroadCast(const QString& name, const ZpFalloffControlParams& value) override;
    void onVector3DBroadCast(const QString& name, const QVector3D& value) override;
    void onPropertyBroadCast(const QString& name) override;

    // --- what object kinds override ---------------------------------------------------------------------------
    virtual void render(ZpRenderPass pass) { Q_UNUSED(pass); }
    // Hands the pass to every object feature, over a copy of the list so that the loop stands if the list
    // changes meanwhile.
    void renderFeatures(ZpRenderPass pass);
    virtual unsigned int getNumXRayElements() { return 0; }
    virtual void getXRayElements(ZpXRayElementVector& elements, unsigned int objectIndex, unsigned int& offset)
    {
        Q_UNUSED(elements);
        Q_UNUSED(objectIndex);
        Q_UNUSED(offset);
    }
    virtual void renderXRayElement(unsigned int element) { Q_UNUSED(element); }
    virtual void setName(const QString& name, bool noUndo);
    virtual bool isVisible() { return visible; }
    virtual void getSelectData(QVariant& data) { Q_UNUSED(data); }
    virtual void processSelectData(const QVariant& data);
    virtual bool onDeletePressed() { return false; }
    virtual void onDoubleClick(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onLeftMouseDown(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onLeftMouseUp(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onMiddleMouseDown(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onMiddleMouseUp(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onRightMouseDown(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onRightMouseUp(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onMouseMove(int x, int y, bool left, bool right, bool middle)
    {
        Q_UNUSED(x); Q_UNUSED(y); Q_UNUSED(left); Q_UNUSED(right); Q_UNUSED(middle);
    }
    virtual void onMouseWheel(int delta, bool left, bool right, bool middle)
    {
        Q_UNUSED(delta); Q_UNUSED(left); Q_UNUSED(right); Q_UNUSED(middle);
    }
    virtual void onViewTransformed() {}
    virtual ZpObjectTreeWidgetItem* getSceneTreeWidgetItem(ZpObjectTreeWidgetItem* parent);
    virtual ZpObjectTreeWidgetItem* getSceneTreeWidgetItemToSelect() { return sceneTreeItem; }
    virtual void onSceneViewSelect(ZpObjectTreeWidgetItem* row);
    virtual void onSceneViewItemChanged(ZpObjectTreeWidgetItem* row);
    // A row of this object was deleted by someone else (the tree going away): forget it.
    virtual void onSceneTreeItemDeleted(ZpObjectTreeWidgetItem* row);
    virtual void onDropped(ZpObjectTreeWidgetItem* dragged, ZpObjectTreeWidgetItem* target)
    {
        Q_UNUSED(dragged); Q_UNUSED(target);
    }
    virtual void onDropReceived(ZpObjectTreeWidgetItem* dragged, ZpObjectTreeWidgetItem* target)
    {
        Q_UNUSED(dragged); Q_UNUSED(target);
    }
    virtual void onSelect(bool value) { Q_UNUSED(value); }
    virtual void onEvent(ZpEvent event) { Q_UNUSED(event); }
    virtual void onPreference(const QString& name) { Q_UNUSED(name); }
    virtual void onDropPanel(const QString& name, bool expanded) { Q_UNUSED(name); Q_UNUSED(expanded); }
    virtual void onDeleteObject(bool deleting);
    virtual void buildRightClickMenuEntries() { rightClickMenuEntries.clear(); }
    // True when the command was handled here (nothing else then happens).
    virtual bool onRightClickMenu(ZpObjectTreeWidgetItem* row, const QString& command, bool checkable, bool checked)
    {
        Q_UNUSED(row); Q_UNUSED(command); Q_UNUSED(checkable); Q_UNUSED(checked);
        return false;
    }
    virtual void onPreferenceBroadCast(const QString& name);
    virtual void onDropPanelBroadCast(const QString& name, bool expanded);
    virtual void onPieMenuCommand(const QString& command) { onButton(command); }
    virtual void onPieMenuCheckCommand(const QString& command, bool checked) { setBool(command, checked); }
    virtual void onShortcut(const QString& name) { Q_UNUSED(name); }
    virtual QString getStatus() { return QString(); }
    virtual void writeToScene(tinyxml2::XMLElement* group, tinyxml2::XMLDocument& doc) { Q_UNUSED(group); Q_UNUSED(doc); }
    // The same for a file printed later, maybe off the GUI thread (the crash backup): an object whose element has
    // many children may leave them to `later`, with copies of what they read, so that the text comes out as
    // writeToScene would have made it at the time of the call. By default the element is written whole now.
    virtual void writeToSceneLater(tinyxml2::XMLElement* group, tinyxml2::XMLDocument& doc, ZpSceneDeferredWrites& later)
    {
        Q_UNUSED(later);
        writeToScene(group, doc);
    }
    // Null: the user cannot delete the object.
    virtual ZpUndoCommand* getObjectDeleteUndoCommand() { return nullptr; }
    virtual bool isBlockObjectRender();

signals:
    void signalOnObjectDelete();
    void signalObjectSelected(unsigned long objectId);
    void signalBoolChanged(unsigned long objectId, const QString& boolName, bool value);

public slots:
    void slotOnPreferenceChanged(const QString& preferenceName);
    void slotOnDropPanel(const QString& panelName, bool isExpanded);
    virtual void slotRadioButtonCenterClicked();
    virtual void slotCheckBoxVisibleClicked(bool checked);
    virtual void slotButtonColorClicked();
    void slotSaveDefaults() {}
    void slotRestoreDefaults() {}
    void slotAppQuit() { quitting = true; }
    virtual void slotEndPick(const QString& pickName, bool wasCanceled);

private:
    QWidget* makePanelArea(QVBoxLayout*& innerLayout);
    QWidget* loadPanelForm(const QString& uiFile, QWidget* parent);
};
