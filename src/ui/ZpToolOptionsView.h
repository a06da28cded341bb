// ZpToolOptionsView: the "Tool Options" dock panel. It shows the active tool's options form (loaded by
// the tool from its "main.ui" and bound to the tool), or "No tool selected"; the title carries the tool's
// friendly name. It sizes itself to the form and takes part in the roll-up of floating panels. Forms
// belong to their tools: the panel gives a form back when it shows something else.
#pragma once

#include "ui/ZpDockView.h"

#include <QPointer>
#include <QSize>

class ZpConnection;
class ZpInterface;
class ZpScene;
class ZpTool;

class ZpToolOptionsView : public ZpDockView
{
public:
    ZpToolOptionsView(QMainWindow* mainWindow, ZpConnection* connection, Qt::DockWidgetArea area);
    ~ZpToolOptionsView() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    // The active tool; guarded, since tools may go before the panel.
    QPointer<ZpTool> currentTool;
    // A child of the panel holding the label "No tool selected".
    QWidget* placeholder = nullptr;

    // Shows the tool's options (null: the placeholder). Called whenever the active tool changes.
    void onSelectTool(ZpTool* tool);
    void onFloating(bool floating) override;
    void onExpand(bool before) override;
    void onContract(bool before) override;

    // The panel's size for the form it shows: the form's minimum width and base height. A form that
    // leaves either unset gets what the panel's layout needs to hold it whole (title bar included).
    QSize formSize(QWidget* form) const;

private:
    // The tool whose form the panel holds (it differs from currentTool while the panel is rolled up).
    QPointer<ZpTool> formOwner;
    QWidget* currentForm() const;
    // Makes `content` the panel's widget; a tool form that stops being shown goes back to its tool.
    void showContent(QWidget* content);
};
