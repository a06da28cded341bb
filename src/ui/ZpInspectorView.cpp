// The "Inspector" dock panel: the selected object's panel in a scroll area, with its scroll position kept
// per object.
#include "ui/ZpInspectorView.h"

#include "app/ZpConnection.h"
#include "framework/ZpObject.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {

QWidget* makePlaceholder(const QString& text, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(new QLabel(text, page));
    row->addStretch(1);
    column->addLayout(row);
    return page;
}

} // namespace

ZpInspectorView::ZpInspectorView(QMainWindow* mainWindow, ZpConnection* c, Qt::DockWidgetArea dockArea)
    : ZpDockView(QStringLiteral("Inspector"), QStringLiteral("inspectorView"), mainWindow,
                 c ? c->preferences : nullptr, dockArea),
      connection(c)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
    }
    currentObject = nullptr;
    setMinimumHeight(1);

    scrollArea = new QScrollArea(this);
    scrollArea->setMinimumHeight(1);
    scrollArea->setWidgetResizable(true);
    scrollArea->setContentsMargins(0, 0, 0, 0);
    scrollArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    setWidget(scrollArea);
    scrollArea->setCursor(Qt::ClosedHandCursor);
    // Kinetic scrolling: the panel is dragged up and down with the left button.
    QScroller::grabGesture(scrollArea->viewport(), QScroller::LeftMouseButtonGesture);

    placeholder = makePlaceholder(QStringLiteral("No object selected"), nullptr);
    scrollArea->setWidget(placeholder);
    setEventFilters();
}

ZpInspectorView::~ZpInspectorView()
{
    // An object's panel must not go down with the scroll area: the object deletes it itself.
    takeShownWidget();
    delete placeholder;
    placeholder = nullptr;
}

void ZpInspectorView::takeShownWidget()
{
    QWidget* shown = scrollArea->widget();
    if (!shown)
        return;
    if (currentObject && shown == currentObject->inspectorWidget) {
        currentObject->scrollY = scrollArea->verticalScrollBar()->value();
        currentObject->scrollX = scrollArea->horizontalScrollBar()->value();
    }
    // Taking it out (rather than replacing it) is what keeps the scroll area from deleting it.
    scrollArea->takeWidget();
    shown->hide();
}

void ZpInspectorView::showPlaceholder()
{
    if (scrollArea->widget() != placeholder) {
        takeShownWidget();
        scrollArea->setWidget(placeholder);
    }
    placeholder->show();
}

void ZpInspectorView::onSelectObject(ZpObject* object)
{
    if (!object) {
        takeShownWidget();
        showPlaceholder();
        currentObject = nullptr;
        return;
    }
    takeShownWidget();
    currentObject = object;
    QWidget* panel = object->inspectorWidget;
    if (!panel) {
        showPlaceholder();
        return;
    }
    scrollArea->setWidget(panel);
    panel->show();
    // The saved positions only fit once the scroll ranges follow the new panel: settle its layout, then
    // let the scroll area show or hide its scroll bars now (it does so through queued calls).
    if (QLayout* layout = panel->layout())
        layout->activate();
    QCoreApplication::sendPostedEvents(scrollArea, QEvent::MetaCall);
    scrollArea->verticalScrollBar()->setValue(object->scrollY);
    scrollArea->horizontalScrollBar()->setValue(object->scrollX);
    object->repaintControls();
}

void ZpInspectorView::onDeleteObject()
{
    if (!currentObject)
        return;
    // The panel goes back to its object, which deletes it with itself. Deleting it here would leave a
    // live object without its panel whenever the caller's object is not the one shown.
    takeShownWidget();
    showPlaceholder();
    currentObject = nullptr;
}

void ZpInspectorView::slotScrollerStateChanged(QScroller::State newState)
{
    scrollArea->setCursor(newState == QScroller::Inactive ? Qt::OpenHandCursor : Qt::ClosedHandCursor);
}
