// The "Bake Maps" dock panel.
#include "ui/ZpBakeView.h"

#include "app/ZpConnection.h"

ZpBakeView::ZpBakeView(QMainWindow* mainWindow, ZpConnection* c, Qt::DockWidgetArea area)
    : ZpPlaceholderDockView(QStringLiteral("Bake Maps"), QStringLiteral("bakeView"), mainWindow,
                            c ? c->preferences : nullptr, area, QStringLiteral("No mesh selected")),
      connection(c)
{
}
