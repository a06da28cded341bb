// Colour swatch button: palette and style sheet painting, and the pick on mouse release.
#include "ui/ZpColorButton.h"

#include "app/ZpInterface.h"

#include <QColorDialog>
#include <QMouseEvent>

ZpColorButton::ZpColorButton(QWidget* parent) : QPushButton(parent)
{
    setColor(currentColor);
}

ZpColorButton::ZpColorButton(const QString& text, const QColor& color, QWidget* parent) : QPushButton(text, parent)
{
    setColor(color);
}

void ZpColorButton::setColor(const QColor& c)
{
    currentColor = c;
    QPalette p = palette();
    p.setBrush(QPalette::All, QPalette::Button, QBrush(currentColor));
    setPalette(p);
    setStyleSheet(QStringLiteral("color: %1; background-color: %2").arg(QStringLiteral("#313132"), currentColor.name()));
    update();
    repaint();
}

void ZpColorButton::refreshControl()
{
    setColor(currentColor);
}

QColor ZpColorButton::colorDialog(const QColor& initial)
{
    QColor picked;
    // Tests answer the dialog through the interface's responder, as every other modal question.
    if (ZpDialogResponder* responder = ZpInterface::dialogResponder()) {
        ZpDialogRequest request;
        request.kind = ZpDialogRequest::Kind::Color;
        request.initialColor = initial;
        picked = responder->answer(request).color;
    } else {
        picked = QColorDialog::getColor(initial, nullptr, QString());
    }
    return picked.isValid() ? picked : initial;
}

void ZpColorButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The release is not passed on, so the button's own clicked signal never fires: the colour is the
    // one announcement of a pick, also when the dialog was cancelled.
    event->accept();
    setDown(false);
    setColor(colorDialog(currentColor));
    emit signalColorChanged(currentColor);
}
