// ZpSceneView: the "Scene" dock panel. For now it shows a short note; the panel's own work fills it in.
#pragma once

#include "ui/ZpDockView.h"

class ZpConnection;

class ZpSceneView : public ZpPlaceholderDockView
{
    Q_OBJECT
public:
    ZpSceneView(QMainWindow* mainWindow, ZpConnection* connection, Qt::DockWidgetArea area);

    ZpConnection* connection = nullptr;
};
