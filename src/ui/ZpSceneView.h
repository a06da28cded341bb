// ZpSceneView: the "Scene" dock panel, a tree of the scene's objects with four columns (name, central
// switch, visibility, colour). The view knows no kind of object: every row is built, updated and answered
// by the object it shows (ZpObject's scene-tree operations); the view only decides when those calls are
// made and what is blocked around them. Clicks select (an undo step), editing a name renames, the row's
// widgets make central, show or hide and colour, a drop moves a mesh, and a right click opens the object's
// own context menu.
#pragma once

#include "ui/ZpDockView.h"

#include <QAbstractItemView>
#include <QTreeWidget>

class QAction;
class QButtonGroup;
class QMenu;
class ZpConnection;
class ZpInterface;
class ZpObjectTreeWidgetItem;
class ZpPreferences;
class ZpScene;

class ZpSceneViewTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit ZpSceneViewTreeWidget(QWidget* parent);

    // Holds the central radio buttons of every row, so that at most one is on.
    QButtonGroup* centralGroup = nullptr;

signals:
    void signalDragDrop(QTreeWidgetItem* source, QTreeWidgetItem* destination);

protected:
    void dropEvent(QDropEvent* event) override;
};

class ZpSceneView : public ZpDockView
{
    Q_OBJECT
public:
    ZpSceneView(QMainWindow* mainWindow, ZpConnection* connection, Qt::DockWidgetArea area);
    ~ZpSceneView() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    ZpSceneViewTreeWidget* treeWidget = nullptr;

    // Brings every row up to date from the scene; rows persist and their objects update them in place.
    void setup();
    void setupHeaders();
    void onUpdateView() override;
    // Deletes the object of the selected row as one undo step.
    void deletePressed();
    void setPicking(bool picking);
    void expandToItem(QTreeWidgetItem* item);
    // What the scene sets as its selection changes.
    void setSelectionMode(QAbstractItemView::SelectionMode mode);
    void clearSelection();

    // The context menu of a row: its object is selected first, then the menu gets one action per entry
    // of the object's list (null when there is no row there). The caller owns the menu.
    QMenu* makeContextMenu(QTreeWidgetItem* item);
    // Runs the chosen action of a row's context menu.
    void runContextMenuAction(QTreeWidgetItem* item, QAction* action);
    // Whether the row is still one of the tree's (rows go with their objects while menus and drops run).
    bool containsItem(const QTreeWidgetItem* item) const;

public slots:
    void slotShowContextMenu(const QPoint& position);
    void slotItemChanged(QTreeWidgetItem* item, int column);
    void slotDragDrop(QTreeWidgetItem* source, QTreeWidgetItem* destination);
    void slotItemClicked(QTreeWidgetItem* item, int column);
    void slotItemDoubleClicked(QTreeWidgetItem* item, int column);

protected:
    // Key releases that reach the panel stop here.
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void connectTree(bool on);
};
