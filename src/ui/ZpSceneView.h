// ZpSceneView: the "Scene" dock panel. For now it shows a short note; the panel's own work fills it in.
#pragma once

#include "ui/ZpDockView.h"

#include <QAbstractItemView>

class ZpConnection;

class ZpSceneView : public ZpPlaceholderDockView
{
    Q_OBJECT
public:
    ZpSceneView(QMainWindow* mainWindow, ZpConnection* connection, Qt::DockWidgetArea area);

    ZpConnection* connection = nullptr;
    // The object tree's selection mode and selection; the scene sets them as its selection changes.
    // Kept here until the view has its tree.
    QAbstractItemView::SelectionMode selectionMode = QAbstractItemView::SingleSelection;
    void setSelectionMode(QAbstractItemView::SelectionMode mode) { selectionMode = mode; }
    void clearSelection() {}
};
