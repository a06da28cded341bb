// ZpHelperWidget: a small transparent overlay over the viewport that shows the mouse with its pressed
// buttons, the key combination being held and the last four distinct combinations (newest on top,
// fading with age). Off unless the preference "showKeys" is set; the main window feeds it from its event
// filter and from triggered menu items. While hidden only clear() acts.
#pragma once

#include <QList>
#include <QPixmap>
#include <QWidget>

class QKeyEvent;
class QKeySequence;
class QLabel;
class QMouseEvent;
class ZpInterface;

class ZpHelperWidget : public QWidget
{
    Q_OBJECT
public:
    ZpHelperWidget(ZpInterface* interface, QWidget* parent);

    ZpInterface* interface = nullptr;
    QPixmap background;
    QPixmap left;
    QPixmap middle;
    QPixmap right;
    QPixmap leftHover;
    QPixmap middleHover;
    QPixmap rightHover;
    QLabel* mouseLabel = nullptr;
    QLabel* leftLabel = nullptr;
    QLabel* middleLabel = nullptr;
    QLabel* rightLabel = nullptr;
    QLabel* currentKeyLabel = nullptr;
    // Newest first.
    QList<QLabel*> historyLabels;
    QString currentKeyText;

    // A key held (pressed) or let go.
    void updateKeys(QKeyEvent* event, bool pressed);
    // The key sequence of a triggered menu item or shortcut.
    void updateKeys(const QKeySequence& sequence);
    void updateMouse(QMouseEvent* event);
    // Empties the four history rows (the held key stays).
    void clear();
    // Pushes the current key text into the history unless it repeats the newest row.
    void shiftLabels();
};
