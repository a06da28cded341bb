// The "Scene" dock panel.
#include "ui/ZpSceneView.h"

#include "app/ZpConnection.h"

ZpSceneView::ZpSceneView(QMainWindow* mainWindow, ZpConnection* c, Qt::DockWidgetArea area)
    : ZpPlaceholderDockView(QStringLiteral("Scene"), QStringLiteral("sceneView"), mainWindow,
                            c ? c->preferences : nullptr, area, QStringLiteral("The scene is empty.")),
      connection(c)
{
}
