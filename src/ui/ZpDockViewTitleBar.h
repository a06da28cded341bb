// ZpDockViewTitleBar: the one-line title of every dock panel: the title in bold orange (with an optional
// extra text in brackets), a hide button, and for a floating panel a contract / expand button that rolls
// the window up and down again. Mouse presses and moves pass through to the panel, which drags it.
#pragma once

#include <QRect>
#include <QWidget>

class QLabel;
class QPushButton;
class ZpDockView;

class ZpDockViewTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit ZpDockViewTitleBar(ZpDockView* view);
    ~ZpDockViewTitleBar() override;

    ZpDockView* dockView = nullptr;
    QLabel* titleLabel = nullptr;
    QString title;
    bool contracted = false;
    // The floating window's geometry at the last contract (all -1 before the first one).
    QRect floatingGeometry{QPoint(-1, -1), QPoint(-1, -1)};
    QPushButton* hideButton = nullptr;
    QPushButton* expandButton = nullptr;
    QPushButton* contractButton = nullptr;

    // The window title followed by " (extra) "; only the latest extra is shown.
    void setTitleExtra(const QString& extra);
    void resetTitle();

signals:
    void signalClickMenu(QString menuItemName, bool checked);
    void signalExpandClicked(bool before);
    void signalContractClicked(bool before);

public slots:
    void slotHideButtonClicked();
    void slotExpandButtonClicked();
    void slotContractButtonClicked();
    void slotSetFloating(bool floating);
    void slotShowContextMenu(const QPoint& pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void animateGeometry(const QRect& to);
};
