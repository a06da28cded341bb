// The "Tool Options" dock panel.
#include "ui/ZpToolOptionsView.h"

#include "app/ZpConnection.h"

ZpToolOptionsView::ZpToolOptionsView(QMainWindow* mainWindow, ZpConnection* c, Qt::DockWidgetArea area)
    : ZpPlaceholderDockView(QStringLiteral("Tool Options"), QStringLiteral("toolOptionsView"), mainWindow,
                            c ? c->preferences : nullptr, area, QStringLiteral("No tool selected")),
      connection(c)
{
}
