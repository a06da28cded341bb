// ZpToolOptionsView: the "Tool Options" dock panel. For now it shows a short note; the panel's own work fills it in.
#pragma once

#include "ui/ZpDockView.h"

#include <QPointer>

class ZpConnection;
class ZpTool;

class ZpToolOptionsView : public ZpPlaceholderDockView
{
    Q_OBJECT
public:
    ZpToolOptionsView(QMainWindow* mainWindow, ZpConnection* connection, Qt::DockWidgetArea area);

    ZpConnection* connection = nullptr;
    // The tool whose options the panel shows (null: none). The panel's work shows its options form.
    QPointer<ZpTool> shownTool;
    void onSelectTool(ZpTool* tool);
};
