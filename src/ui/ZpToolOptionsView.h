// ZpToolOptionsView: the "Tool Options" dock panel. For now it shows a short note; the panel's own work fills it in.
#pragma once

#include "ui/ZpDockView.h"

class ZpConnection;

class ZpToolOptionsView : public ZpPlaceholderDockView
{
    Q_OBJECT
public:
    ZpToolOptionsView(QMainWindow* mainWindow, ZpConnection* connection, Qt::DockWidgetArea area);

    ZpConnection* connection = nullptr;
};
