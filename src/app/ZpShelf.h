// ZpShelf: one shelf, a slim dock of icon buttons above or below the viewport, read from a file of the
// "toolbars" folder. Movable only; 40 pixels high; "isZpDockWidget" is false (that is how the window
// tells shelves from dock panels).
#pragma once

#include <QDockWidget>

class QHBoxLayout;
class QMainWindow;
class ZpInterface;

class ZpShelf : public QDockWidget
{
    Q_OBJECT
public:
    ZpShelf(const QString& name, const QString& text, ZpInterface* interface, QMainWindow* mainWindow);
    ~ZpShelf() override;

    ZpInterface* interface = nullptr;
    QHBoxLayout* layout = nullptr;

protected:
    // Mouse moves and releases that reach the shelf end here.
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
