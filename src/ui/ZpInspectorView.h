// ZpInspectorView: the "Inspector" dock panel. For now it shows a short note; the panel's own work fills it in.
#pragma once

#include "ui/ZpDockView.h"

class ZpConnection;

class ZpInspectorView : public ZpPlaceholderDockView
{
    Q_OBJECT
public:
    ZpInspectorView(QMainWindow* mainWindow, ZpConnection* connection, Qt::DockWidgetArea area);

    ZpConnection* connection = nullptr;

    void onSelectObject(class ZpObject* object) { Q_UNUSED(object); }
    void onDeleteObject() {}
};
