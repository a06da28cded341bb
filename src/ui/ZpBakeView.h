// ZpBakeView: the "Bake Maps" dock panel. It shows the bake panel of the selected mesh (the bake forms) or
// reference mesh (its occluder switch) in a scroll area, or "No mesh or reference mesh selected". Bake
// panels belong to their objects: the view only borrows the one it shows, hands it back (with where it
// was scrolled to) when it shows something else, and never deletes one.
#pragma once

#include "ui/ZpDockView.h"

#include <QPointer>
#include <QScroller>

class ZpConnection;
class ZpInterface;
class ZpObject;
class ZpScene;

class ZpBakeView : public ZpDockView
{
    Q_OBJECT
public:
    ZpBakeView(QMainWindow* mainWindow, ZpConnection* connection, Qt::DockWidgetArea area);
    ~ZpBakeView() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    QScroller* scroller = nullptr;
    // "Pick mode ON (press ESC to cancel)": built hidden, kept for a pick mode that leaves the view as it is.
    QWidget* pickModePage = nullptr;
    // "No mesh or reference mesh selected"; owned by the view (outside the scroll area while a panel shows).
    QWidget* placeholderPage = nullptr;
    // Guarded: an object may go without telling the view.
    QPointer<ZpObject> shownObject;

    // Shown docked, the panel takes the height its first page of settings needs (at most 60 % of the
    // window), instead of a sliver under the other panels.
    void onShowView(bool show) override;
    // The height the panel asks for when shown: what the shown page needs, title bar included, capped
    // at 60 % of the main window's height.
    int wantedHeight() const;
    // Called by the scene on every selection change (null for none).
    void onSelectObject(ZpObject* object);
    // The selected object is being deleted: its panel goes back to it and the placeholder shows.
    void onDeleteObject();
    void setPicking(bool picking) { Q_UNUSED(picking); }

public slots:
    void slotScrollerStateChanged(QScroller::State state);

private:
    // Takes the shown widget out of the scroll area without deleting it; an object's panel goes back to
    // the object with the scroll position.
    void handBackPanel();
    void showPlaceholder();
};
