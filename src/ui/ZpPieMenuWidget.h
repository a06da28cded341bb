// ZpPieMenuWidget: the transparent overlay over the main window that shows the current pie menu while it
// is open and turns the pointer into one command: every press, move and release goes to the pie, and a
// release (or the main window's eval on the key release) reports the chosen command.
#pragma once

#include <QString>
#include <QWidget>

class ZpConnection;
class ZpPieMenu;

class ZpPieMenuWidget : public QWidget
{
    Q_OBJECT
public:
    ZpPieMenuWidget(ZpConnection* connection, QWidget* parent);

    // Opens the current pie at the point, over the whole parent.
    void open(const QPoint& point);
    // Hides the overlay and reports the choice of the current pie; false when nothing is selected.
    bool eval();
    // The top-level pie's selected command name and text; empty when nothing is selected.
    QString getSelectedName() const;
    QString getSelectedText() const;

    ZpConnection* connection = nullptr;
    // Not owned: the provider deploys and deletes the pies.
    ZpPieMenu* pieMenu = nullptr;
    QString selectedName;
    bool selectedIsCheck = false;
    bool selectedChecked = false;
    bool chosen = false;

signals:
    void signalPieMenuOpened(bool open);
    void signalPieMenuCommand(const QString& name, bool isCheck, bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void follow(const QMouseEvent* event);
};
