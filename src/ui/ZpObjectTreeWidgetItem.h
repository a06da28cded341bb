// ZpObjectTreeWidgetItem: the scene-tree row of a scene object, with its optional "Set Central" radio
// button (column 1), "Visibility" check box (column 2) and "Change Color" button (column 3), and a
// property bag of its own (a reference mesh keeps "groupIndex" there). Rows belong to their objects:
// an object makes its rows, updates them and deletes them. A row deleted by anyone else (the tree going
// away) tells its object, so that the object never keeps a pointer to a deleted row.
#pragma once

#include <QTreeWidgetItem>

class QCheckBox;
class QPushButton;
class QRadioButton;
class ZpObject;
class ZpProperties;
class ZpSceneViewTreeWidget;

class ZpObjectTreeWidgetItem : public QTreeWidgetItem
{
public:
    // `index` -1 appends the row under `parent` (a top-level row for null), any other value inserts it
    // at that position. The widgets are made as the three flags ask; the object connects them.
    ZpObjectTreeWidgetItem(ZpSceneViewTreeWidget* tree, ZpObject* object, bool central, bool visibility, bool color,
                           int index, QTreeWidgetItem* parent);
    // A plain top-level row without widgets in any tree.
    ZpObjectTreeWidgetItem(QTreeWidget* tree, ZpObject* object);
    ~ZpObjectTreeWidgetItem() override;

    // The scene tree it lives in (null for a row of another tree).
    ZpSceneViewTreeWidget* sceneTree = nullptr;
    // Not owned. An object that deletes its own row clears this first.
    ZpObject* object = nullptr;
    // Owned.
    ZpProperties* properties = nullptr;
    QTreeWidgetItem* parentItem = nullptr;
    bool hasCentral = false;
    bool hasVisibility = false;
    bool hasColor = false;
    int insertIndex = -1;
    // Owned by the tree once placed in their cells.
    QRadioButton* centralRadioButton = nullptr;
    QCheckBox* visibleCheckBox = nullptr;
    QPushButton* colorButton = nullptr;
};

// Deletes an object's own row without the row calling the object back, and nulls the pointer.
void zpDeleteObjectTreeItem(ZpObjectTreeWidgetItem*& row);
