// ZpSymmetryOptionsView: the "Symmetry Options" dock panel. For now it shows a short note; the panel's own work fills it in.
#pragma once

#include "ui/ZpDockView.h"

class ZpConnection;

class ZpSymmetryOptionsView : public ZpPlaceholderDockView
{
    Q_OBJECT
public:
    ZpSymmetryOptionsView(QMainWindow* mainWindow, ZpConnection* connection, Qt::DockWidgetArea area);

    ZpConnection* connection = nullptr;
};
