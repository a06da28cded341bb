// ZpColorButton: a push button that shows a colour swatch and lets the user pick another colour.
// Forms name it "ZpColorButton". Setting the colour from code emits nothing; only a pick by the user
// announces the colour (signalColorChanged). This is the plain version the form binding needs; the dock
// views' work gives it its final look.
#pragma once

#include <QColor>
#include <QPushButton>

class ZpColorButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ZpColorButton(QWidget* parent = nullptr);
    ZpColorButton(const QString& text, const QColor& color, QWidget* parent = nullptr);

    void setColor(const QColor& c);
    QColor color() const { return currentColor; }
    // Paints the stored colour again (the swatch can lose it when the palette changes).
    void refreshControl();
    // The colour the user picks starting from `initial`; `initial` when the dialog is cancelled.
    static QColor colorDialog(const QColor& initial);

signals:
    void signalColorChanged(QColor color);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor currentColor = QColor(255, 0, 0, 255);
};
