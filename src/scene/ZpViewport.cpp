// The central OpenGL view: context set-up, the scene's first initialisation and the background.
#include "scene/ZpViewport.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "scene/ZpScene.h"

#include <QLinearGradient>
#include <QPainter>

ZpViewport::ZpViewport(QWidget* parent, ZpExtensionManager* manager, ZpConnection* c)
    : QOpenGLWidget(parent), extensionManager(manager), connection(c)
{
    setObjectName(QStringLiteral("viewport"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(1, 1);
}

ZpViewport::~ZpViewport() = default;

void ZpViewport::showUI(bool show) { uiShown = show; }
void ZpViewport::showLogo(bool show) { logoShown = show; }
void ZpViewport::showStats(bool show) { statsShown = show; }

void ZpViewport::updateCursor()
{
    setCursor(Qt::ArrowCursor);
}

void ZpViewport::initializeGL()
{
    ZpInterface* ui = connection ? connection->interface : nullptr;
    if (ui)
        ui->initOpenGLFuntions();
    // Every new context goes through the scene: the first one starts it, later ones only get the GL
    // resources back.
    if (connection && connection->scene)
        connection->scene->init();
    // The window layout saved last is restored once, when the view first exists.
    if (firstInit && ui)
        ui->loadUI();
    firstInit = false;
}

void ZpViewport::paintGL()
{
    ZpInterface* ui = connection ? connection->interface : nullptr;
    if (ui && (ui->quitting || ui->refreshBlocked))
        return;
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0.0, QColor(0x4a, 0x4a, 0x50));
    gradient.setColorAt(1.0, QColor(0x1c, 0x1c, 0x1f));
    painter.fillRect(rect(), gradient);
}

void ZpViewport::enterEvent(QEvent* event)
{
    setFocus(Qt::OtherFocusReason);
    if (connection && connection->interface)
        connection->interface->showHelper(true);
    QOpenGLWidget::enterEvent(event);
}

void ZpViewport::leaveEvent(QEvent* event)
{
    setCursor(Qt::ArrowCursor);
    if (connection && connection->interface)
        connection->interface->showHelper(false);
    QOpenGLWidget::leaveEvent(event);
}
