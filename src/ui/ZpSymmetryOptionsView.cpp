// The "Symmetry Options" dock panel.
#include "ui/ZpSymmetryOptionsView.h"

#include "app/ZpConnection.h"

ZpSymmetryOptionsView::ZpSymmetryOptionsView(QMainWindow* mainWindow, ZpConnection* c, Qt::DockWidgetArea area)
    : ZpPlaceholderDockView(QStringLiteral("Symmetry Options"), QStringLiteral("symmetryOptionsView"), mainWindow,
                            c ? c->preferences : nullptr, area, QStringLiteral("Symmetry options")),
      connection(c)
{
}
