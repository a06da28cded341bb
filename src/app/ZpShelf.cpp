// The shelf dock widget.
#include "app/ZpShelf.h"

#include "ui/ZpShelfButton.h"

#include <QBoxLayout>
#include <QMainWindow>
#include <QMouseEvent>

// Builds a strip of fixed height whose inner widget carries the horizontal button layout, and lets
// the main window filter the strip's events. The empty mouse handlers at the end keep
// QDockWidget's own handling of moves and releases from running.
ZpShelf::ZpShelf(const QString& name, const QString& text, ZpInterface* ui, QMainWindow* mainWindow)
    : QDockWidget(text, mainWindow), interface(ui)
{
    setObjectName(name);
    setFloating(false);
    setFeatures(QDockWidget::DockWidgetMovable);
    setAllowedAreas(Qt::TopDockWidgetArea);

    layout = new QHBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    setTitleBarWidget(new ZpShelfTitleBar(this));

    auto* inner = new QWidget(this);
    // The layout was created without a parent; from here the inner widget owns it.
    inner->setLayout(layout);
    setWidget(inner);

    // Equal limits fix the height and override the minimum of 1 set above.
    setMinimumHeight(40);
    setMaximumHeight(40);
    setProperty("isZpDockWidget", false);
    setStyleSheet(QStringLiteral("padding: 0px; margin: 0px; spacing: 0px;"));
    if (mainWindow)
        installEventFilter(mainWindow);
}

ZpShelf::~ZpShelf() = default;

void ZpShelf::mouseMoveEvent(QMouseEvent* event) { Q_UNUSED(event); }
void ZpShelf::mouseReleaseEvent(QMouseEvent* event) { Q_UNUSED(event); }
