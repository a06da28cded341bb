// The "Bake Maps" dock panel: the selected mesh's or reference mesh's bake panel in a scroll area, with its
// scroll position kept per object.
#include "ui/ZpBakeView.h"

#include "app/ZpConnection.h"
#include "framework/ZpObject.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>

namespace {

QWidget* makeCentredPage(const QString& text, QWidget* parent)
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

bool hasBakePanel(const ZpObject* object)
{
    return object
           && (object->className == QLatin1String("ZpMesh") || object->className == QLatin1String("ZpReferenceMesh"));
}

} // namespace

ZpBakeView::ZpBakeView(QMainWindow* mainWindow, ZpConnection* c, Qt::DockWidgetArea dockArea)
    : ZpDockView(QStringLiteral("Bake Maps"), QStringLiteral("bakeView"), mainWindow, c ? c->preferences : nullptr,
                 dockArea),
      connection(c)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
    }
    setMinimumHeight(1);

    scrollArea = new QScrollArea(this);
    scrollArea->setMinimumHeight(1);
    scrollArea->setWidgetResizable(true);
    scrollArea->setContentsMargins(0, 0, 0, 0);
    setWidget(scrollArea);
    scrollArea->setCursor(Qt::ClosedHandCursor);
    // Kinetic scrolling: the long bake panel is dragged up and down with the left button.
    scroller = QScroller::scroller(scrollArea->viewport());
    QScroller::grabGesture(scrollArea->viewport(), QScroller::LeftMouseButtonGesture);

    pickModePage = makeCentredPage(QStringLiteral("Pick mode ON (press ESC to cancel)"), this);
    pickModePage->hide();

    placeholderPage = makeCentredPage(QStringLiteral("No mesh or reference mesh selected"), nullptr);
    scrollArea->setWidget(placeholderPage);
    setEventFilters();
}

ZpBakeView::~ZpBakeView()
{
    // An object's panel must not go down with the scroll area: its object deletes it.
    handBackPanel();
    delete placeholderPage;
    placeholderPage = nullptr;
}

void ZpBakeView::handBackPanel()
{
    QWidget* shown = scrollArea->widget();
    if (!shown)
        return;
    if (shownObject && shown == shownObject->bakeWidget) {
        shownObject->bakeScrollY = scrollArea->verticalScrollBar()->value();
        shownObject->bakeScrollX = scrollArea->horizontalScrollBar()->value();
    }
    // Taking it out (rather than replacing it) is what keeps the scroll area from deleting it.
    scrollArea->takeWidget();
    shown->hide();
}

void ZpBakeView::showPlaceholder()
{
    if (scrollArea->widget() != placeholderPage) {
        handBackPanel();
        scrollArea->setWidget(placeholderPage);
    }
    placeholderPage->show();
    shownObject = nullptr;
}

void ZpBakeView::onSelectObject(ZpObject* object)
{
    if (!hasBakePanel(object) || !object->bakeWidget) {
        showPlaceholder();
        return;
    }
    handBackPanel();
    shownObject = object;
    QWidget* panel = object->bakeWidget;
    scrollArea->setWidget(panel);
    panel->show();
    // The stored positions only fit once the scroll ranges follow the new panel: settle its layout, then
    // let the scroll area show or hide its scroll bars now (it does so through queued calls).
    if (QLayout* layout = panel->layout())
        layout->activate();
    QCoreApplication::sendPostedEvents(scrollArea, QEvent::MetaCall);
    scrollArea->verticalScrollBar()->setValue(object->bakeScrollY);
    scrollArea->horizontalScrollBar()->setValue(object->bakeScrollX);
    object->repaintControls();
}

void ZpBakeView::onDeleteObject()
{
    // The panel goes back to its object, which deletes it with itself (or keeps it for an undone delete).
    showPlaceholder();
}

void ZpBakeView::slotScrollerStateChanged(QScroller::State state)
{
    scrollArea->setCursor(state == QScroller::Inactive ? Qt::OpenHandCursor : Qt::ClosedHandCursor);
}

int ZpBakeView::wantedHeight() const
{
    QWidget* page = scrollArea ? scrollArea->widget() : nullptr;
    const int content = page ? page->sizeHint().height() : 0;
    const int frame = qMax(0, sizeHint().height() - (scrollArea ? scrollArea->sizeHint().height() : 0));
    const int cap = mainWindow ? mainWindow->height() * 3 / 5 : 600;
    return qMax(1, qMin(content + frame + 2, cap));
}

void ZpBakeView::onShowView(bool show)
{
    if (!show || isFloating() || !mainWindow)
        return;
    mainWindow->resizeDocks({this}, {wantedHeight()}, Qt::Vertical);
}
