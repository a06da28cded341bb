// ZpDropPanel: a collapsible section around a loaded form: a bold header button with the title and the
// form below it. Clicking the header opens or closes the section and announces the new state
// (signalExpandDropPanel). Starts closed. The plain version the scene objects' panels need; the dock
// views' work adds its animation and styling.
#pragma once

#include <QWidget>

class QPushButton;

class ZpDropPanel : public QWidget
{
    Q_OBJECT
public:
    ZpDropPanel(const QString& name, const QString& title, const QString& toolTip, QWidget* widget,
                QWidget* parent = nullptr);

    QString name;
    QString title;
    QString toolTip;
    bool expanded = false;
    QWidget* widget = nullptr;
    QPushButton* dropButton = nullptr;
    QWidget* holder = nullptr;

    void expand();
    void contract();
    QWidget* getWidget() const { return widget; }

signals:
    void signalExpandDropPanel(QString panelName, bool expanded);

public slots:
    void slotExpandButtonClicked(bool checked);
};
