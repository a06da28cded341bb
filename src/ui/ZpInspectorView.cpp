// The "Inspector" dock panel.
#include "ui/ZpInspectorView.h"

#include "app/ZpConnection.h"

ZpInspectorView::ZpInspectorView(QMainWindow* mainWindow, ZpConnection* c, Qt::DockWidgetArea area)
    : ZpPlaceholderDockView(QStringLiteral("Inspector"), QStringLiteral("inspectorView"), mainWindow,
                            c ? c->preferences : nullptr, area, QStringLiteral("No object selected")),
      connection(c)
{
}
