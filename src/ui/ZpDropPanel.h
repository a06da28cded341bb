// ZpDropPanel: a collapsible section around a loaded form: a bold header button with the title over a
// gradient base, and a holder below it whose minimum height opens and closes in a short animation.
// Clicking the header opens or closes the section and announces the new state (signalExpandDropPanel).
// Starts closed. ZpVBoxLayout is the holder's layout: it asks for no height of its own, so that the
// holder is exactly as high as its animated minimum height.
#pragma once

#include <QVBoxLayout>
#include <QWidget>

class QPushButton;

class ZpVBoxLayout : public QVBoxLayout
{
public:
    ZpVBoxLayout() = default;
    explicit ZpVBoxLayout(QWidget* parent) : QVBoxLayout(parent) {}

    int minimumHeight = 0;

    // 200 wide and minimumHeight high, however many widgets the layout holds.
    QSize minimumSize() const override { return QSize(200, minimumHeight); }
    QSize sizeHint() const override { return minimumSize(); }
};

class ZpDropPanel : public QWidget
{
    Q_OBJECT
public:
    // The panel is made without a parent whatever `parent` holds: the caller adds it to a layout.
    ZpDropPanel(const QString& name, const QString& title, const QString& toolTip, QWidget* widget,
                QWidget* parent = nullptr);

    QString name;
    QString title;
    QString toolTip;
    bool expanded = false;
    QWidget* widget = nullptr;
    QWidget* baseWidget = nullptr;
    QPushButton* dropButton = nullptr;
    QWidget* holder = nullptr;
    ZpVBoxLayout* holderLayout = nullptr;
    QVBoxLayout* innerLayout = nullptr;
    QVBoxLayout* outerLayout = nullptr;

    void expand();
    void contract();
    // Replaces the content; the previous content is deleted.
    void setWidget(QWidget* w);
    QWidget* getWidget() const { return widget; }
    // The height the holder opens to: the content's base height as its form sets it, or, when the form
    // sets none, the height the content asks for.
    int openHeight() const;

signals:
    void signalExpandDropPanel(QString panelName, bool expanded);

public slots:
    void slotExpandButtonClicked(bool checked);

private:
    void animateHolder(int from, int to);
    void setDropped(bool dropped);
};
