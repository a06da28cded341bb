// ZpToolOptionsView: the "Tool Options" dock panel. It shows the active tool's options form (loaded by
// the tool from its "main.ui" and bound to the tool), or "No tool selected"; the title carries the tool's
// friendly name. The form scrolls inside the panel, so a tall form never grows the main window or squeezes
// the other docks; a floating panel is sized to the form within the screen. It takes part in the roll-up
// of floating panels. Forms belong to their tools: the panel gives a form back when it shows something else.
#pragma once

#include "ui/ZpDockView.h"

#include <QPointer>
#include <QSize>

class ZpConnection;
class ZpInterface;
class ZpScene;
class ZpTool;
class ZpToolFormPage;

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
    // Holds the label "No tool selected"; kept by the panel while a form is shown.
    QWidget* placeholder = nullptr;

    // Shows the tool's options (null: the placeholder). Called whenever the active tool changes.
    void onSelectTool(ZpTool* tool);
    void onFloating(bool floating) override;
    void onExpand(bool before) override;
    void onContract(bool before) override;

    // What the panel's scroll area shows: the active tool's form, the placeholder, or null.
    QWidget* shownWidget() const;
    // The panel's size that shows the form whole: the form's minimum width and base height. A form that
    // leaves either unset gets what its layout needs, plus the panel's frame and title bar.
    QSize formSize(QWidget* form) const;

private:
    // The tool whose form the panel holds (it differs from currentTool while the panel is rolled up).
    QPointer<ZpTool> formOwner;
    // The scroll area's page, which holds the form or the placeholder.
    ZpToolFormPage* page = nullptr;
    QWidget* currentForm() const;
    // Makes `content` what the scroll area shows; a tool form that stops being shown goes back to its tool.
    void showContent(QWidget* content);
    // A floating panel takes the form's size, as far as the screen holds it; a docked one keeps the size
    // the main window's layout gives it.
    void fitFloatingPanel(QWidget* form);
};
