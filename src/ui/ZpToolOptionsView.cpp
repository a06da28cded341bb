// The "Tool Options" dock panel.
#include "ui/ZpToolOptionsView.h"

#include "app/ZpConnection.h"
#include "framework/ZpTool.h"

ZpToolOptionsView::ZpToolOptionsView(QMainWindow* mainWindow, ZpConnection* c, Qt::DockWidgetArea area)
    : ZpPlaceholderDockView(QStringLiteral("Tool Options"), QStringLiteral("toolOptionsView"), mainWindow,
                            c ? c->preferences : nullptr, area, QStringLiteral("No tool selected")),
      connection(c)
{
}

void ZpToolOptionsView::onSelectTool(ZpTool* tool)
{
    shownTool = tool;
}
