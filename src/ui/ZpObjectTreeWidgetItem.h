// ZpObjectTreeWidgetItem: the scene-tree row of a scene object: the row keeps its object, and the
// optional "Set Central" radio button, "Visibility" check box and "Change Color" button that the
// scene view puts in it. The scene view's work builds the row's widgets; this is the record the scene
// objects hold.
#pragma once

#include <QTreeWidgetItem>

class QCheckBox;
class QPushButton;
class QRadioButton;
class ZpObject;

class ZpObjectTreeWidgetItem : public QTreeWidgetItem
{
public:
    ZpObjectTreeWidgetItem(QTreeWidget* tree, ZpObject* object) : QTreeWidgetItem(tree), object(object) {}

    ZpObject* object = nullptr;
    QRadioButton* centerButton = nullptr;
    QCheckBox* visibilityBox = nullptr;
    QPushButton* colorButton = nullptr;
};
