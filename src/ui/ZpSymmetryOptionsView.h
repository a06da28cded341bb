// ZpSymmetryOptionsView: the "Symmetry Options" dock panel. It lists the scene's symmetry planes (the
// built-in x, y and z shown read-only with a lock), selects the plane the tools mirror across, renames
// planes, and places the selected plane: point and normal typed in, or moved onto a selected vertex or the
// camera's focus point, turned towards it, centred on the active reference, or aligned to two selected
// vertices. Every change is one undo step holding all planes before and after. While the panel is shown
// the viewport draws the planes.
//
// The form is "ui/symmetry.ui". The list is rebuilt from the scene, never from inside one of its own
// tree's signals: a rebuild asked for there waits for the event loop, so no row is deleted under the
// signal that reported it.
#pragma once

#include "geometry/ZpVec.h"
#include "ui/ZpDockView.h"

#include <QIcon>
#include <QVector3D>

class QTreeWidget;
class QTreeWidgetItem;
class ZpConnection;
class ZpInterface;
class ZpScene;
struct ZpSymmetryPlane;
class ZpVector3DControl;

class ZpSymmetryOptionsView : public ZpDockView
{
    Q_OBJECT
public:
    ZpSymmetryOptionsView(QMainWindow* mainWindow, ZpConnection* connection, Qt::DockWidgetArea area);
    ~ZpSymmetryOptionsView() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    // The form's plane list, or null when the form has none (the list and its slots then stay idle).
    QTreeWidget* planesTree = nullptr;
    ZpVector3DControl* positionControl = nullptr;
    ZpVector3DControl* normalControl = nullptr;
    QIcon lockedIcon;
    // True while the list is rebuilt.
    bool updating = false;

    // Rebuilds the list from the scene (later, when called from inside one of the list's signals).
    void init();
    // Tells the scene whether the panel is shown, so that the viewport draws the planes only then.
    void onShowView(bool shown) override;
    void onUpdateView() override;
    void onButton(const QString& name) override;
    void onProperty(const QString& name) override { Q_UNUSED(name); }

    void duplicatePlane();
    void deletePlane();
    void moveTo();
    void lookAt();
    void centerToReference();
    void align();
    // The point moveTo and lookAt use: the first selected vertex of the selected mesh, else the camera's
    // focus point; false when there is neither.
    bool getSelPos(Vec3& position) const;

    // The row of the plane of that name, or null.
    QTreeWidgetItem* rowOf(const QString& name) const;

public slots:
    void slotItemSelectionChanged();
    void slotItemChanged(QTreeWidgetItem* item, int column);
    void slotPosChanged(QVector3D value);
    void slotNormalChanged(QVector3D value);

private:
    // Depth of the list's own signals being answered; a rebuild then waits for the event loop.
    int treeSignalDepth = 0;
    bool rebuildQueued = false;
    void rebuild();
    // Shows the value, first widening the control's range to hold it (a shown value is never clamped).
    void showVector(ZpVector3DControl* control, const Vec3& value, float limit);
    // The range the point control offers: the references' extent, at least -10 to 10.
    float positionLimit() const;
    // Pushes the symmetry undo step (the planes snapshot before, the planes now after). Plane pointers
    // held by the caller are stale afterwards: the step's first run replaces every plane by a copy.
    void storeUndo(const QString& text);
    // The selected plane when it may be edited by a button: an active reference mesh, a plane, not
    // built in. Alerts as the operation asks and returns null otherwise.
    ZpSymmetryPlane* editablePlane(const char* noReferenceAlert);
    void finishEdit();
};
