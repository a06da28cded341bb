// ZpInspectorView: the "Inspector" dock panel. It shows the panel widget of the selected scene object (the
// widget in which the object keeps its forms and drop panels) in a scroll area, or "No object selected".
// The forms stay bound to their object, which receives the control changes. The panel remembers, per
// object, where it was scrolled to. Panel widgets belong to their objects: the inspector only borrows the
// one it shows and gives it back when it shows something else.
#pragma once

#include "ui/ZpDockView.h"

#include <QPointer>
#include <QScroller>

class ZpConnection;
class ZpInterface;
class ZpObject;
class ZpScene;

class ZpInspectorView : public ZpDockView
{
    Q_OBJECT
public:
    ZpInspectorView(QMainWindow* mainWindow, ZpConnection* connection, Qt::DockWidgetArea area);
    ~ZpInspectorView() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    // Holds the label "No object selected"; deleted by the panel (it is outside the scroll area while an
    // object is shown).
    QWidget* placeholder = nullptr;
    // The object whose panel is shown; guarded, since an object may go without telling the inspector.
    QPointer<ZpObject> currentObject;

    // Shows the object's panel (null: the placeholder). Called by the scene on every selection change.
    void onSelectObject(ZpObject* object);
    // The shown object is being deleted: shows the placeholder.
    void onDeleteObject();
    void setPicking(bool picking) { Q_UNUSED(picking); }

public slots:
    void slotScrollerStateChanged(QScroller::State newState);

private:
    // Takes the shown widget out of the scroll area (keeping the shown object's scroll position) without
    // deleting it: an object's panel goes back to the object, the placeholder stays in `placeholder`.
    void takeShownWidget();
    void showPlaceholder();
};
