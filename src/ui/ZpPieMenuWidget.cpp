// The pie-menu overlay: opening over the parent, pointer events into the pie, painting and the choice.
#include "ui/ZpPieMenuWidget.h"

#include "ui/ZpPieMenu.h"

#include <QMouseEvent>
#include <QPainter>

// Turns pointer events on a translucent child widget into one menu command. Each mouse event
// passes through follow, which gives the pie the position, lets it select and repaints at once. A
// mouse release or a call to eval then hides the widget, signals the closing and only after that
// emits the command. The provider must set pieMenu before open; without a pie, open does nothing.
ZpPieMenuWidget::ZpPieMenuWidget(ZpConnection* c, QWidget* parent) : QWidget(parent), connection(c)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void ZpPieMenuWidget::open(const QPoint& point)
{
    if (!pieMenu)
        return;
    pieMenu->open(point);
    if (parentWidget())
        resize(parentWidget()->size());
    show();
    update();
    emit signalPieMenuOpened(true);
}

bool ZpPieMenuWidget::eval()
{
    hide();
    emit signalPieMenuOpened(false);
    // With no selection in the top-level pie its eval is not called; the parent still gets the
    // focus back.
    if (!pieMenu || pieMenu->selected == -1) {
        if (parentWidget())
            parentWidget()->setFocus(Qt::OtherFocusReason);
        return false;
    }
    chosen = pieMenu->eval(selectedName, selectedIsCheck, selectedChecked);
    if (chosen)
        emit signalPieMenuCommand(selectedName, selectedIsCheck, selectedChecked);
    if (parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
    return true;
}

QString ZpPieMenuWidget::getSelectedName() const
{
    return pieMenu ? pieMenu->getItemName(pieMenu->selected) : QString();
}

QString ZpPieMenuWidget::getSelectedText() const
{
    return pieMenu ? pieMenu->getItemText(pieMenu->selected) : QString();
}

void ZpPieMenuWidget::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (pieMenu)
        pieMenu->draw(painter);
}

void ZpPieMenuWidget::follow(const QMouseEvent* event)
{
    if (!pieMenu)
        return;
    // The position is rounded to whole pixels of this widget, the same coordinates paintEvent
    // draws in.
    const QPoint p = event->localPos().toPoint();
    pieMenu->setMousePos(p.x(), p.y());
    pieMenu->calc();
    repaint();
}

void ZpPieMenuWidget::mousePressEvent(QMouseEvent* event)
{
    follow(event);
}

void ZpPieMenuWidget::mouseMoveEvent(QMouseEvent* event)
{
    follow(event);
}

void ZpPieMenuWidget::mouseReleaseEvent(QMouseEvent* event)
{
    follow(event);
    // The choice is read after follow, so it reflects the release position and not the last move.
    chosen = pieMenu && pieMenu->eval(selectedName, selectedIsCheck, selectedChecked);
    hide();
    emit signalPieMenuOpened(false);
    if (chosen)
        emit signalPieMenuCommand(selectedName, selectedIsCheck, selectedChecked);
}
