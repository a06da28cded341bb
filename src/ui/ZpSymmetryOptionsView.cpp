// The "Symmetry Options" dock panel: the plane list and the placing of the selected plane, each edit one
// undo step.
#include "ui/ZpSymmetryOptionsView.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpImageFiles.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpScene.h"
#include "scene/ZpSymmetryPlane.h"
#include "ui/ZpVector3DControl.h"

#include <QHeaderView>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

// Used both for the decimals the two vector controls show and for the rounding in keptOrTyped. The
// two must agree, or an untouched field would no longer be recognised as the stored value rounded.
const int kDecimals = 3;

// Answering one of the list's own signals.
class TreeSignalScope
{
public:
    // Holds a reference to the view's treeSignalDepth, so the count drops again on every way out
    // of a slot, early returns included. A counter rather than a flag keeps the outer slot marked
    // when one list signal is answered inside another.
    explicit TreeSignalScope(int& counter) : depth(counter) { ++depth; }
    ~TreeSignalScope() { --depth; }

private:
    int& depth;
};

// The fields show their values rounded to the shown decimals, and an edit of one field reports all three:
// a field that still shows the stored value rounded keeps the stored value, so editing x does not round y.
float keptOrTyped(float typed, float stored)
{
    // With three decimals the scale is 1000: a stored 0.12345 is shown as 0.123. If 0.123 comes
    // back the result is 0.12345; if 0.124 comes back it differs by 0.001 and is taken as typed.
    const double scale = std::pow(10.0, kDecimals);
    const double shown = std::round(double(stored) * scale) / scale;
    // The tolerance is 1e-6 up to a shown value of 1 and grows in proportion above that, because a
    // float field loses absolute precision as its value grows.
    if (std::abs(double(typed) - shown) <= 1e-6 * std::max(1.0, std::abs(shown)))
        return stored;
    return typed;
}

// Decides each component on its own, so one edited field can be taken as typed while the other two
// keep their full stored precision.
Vec3 keptOrTyped(const QVector3D& typed, const Vec3& stored)
{
    return Vec3(keptOrTyped(typed.x(), stored.x), keptOrTyped(typed.y(), stored.y), keptOrTyped(typed.z(), stored.z));
}

float vectorLength(const Vec3& v)
{
    return std::sqrt(dot(v, v));
}

} // namespace

ZpSymmetryOptionsView::ZpSymmetryOptionsView(QMainWindow* mainWindow, ZpConnection* c, Qt::DockWidgetArea dockArea)
    : ZpDockView(QStringLiteral("Symmetry Options"), QStringLiteral("symmetryOptionsView"), mainWindow,
                 c ? c->preferences : nullptr, dockArea),
      connection(c)
{
    // Without a connection both pointers stay null, which is why the slots and buttons test the
    // scene before they touch a plane.
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
    }

    QWidget* form = loadWidget(QStringLiteral("ui/symmetry.ui"), nullptr);
    // The form keeps the height its layout needs: a short panel scrolls it rather than squeezing the
    // list and the vector fields to nothing.
    if (form)
        form->setMinimumSize(0, 0);

    setMinimumHeight(1);
    scrollArea = new QScrollArea(this);
    scrollArea->setMinimumHeight(1);
    scrollArea->setWidgetResizable(true);
    scrollArea->setContentsMargins(0, 0, 0, 0);
    setWidget(scrollArea);
    if (form)
        scrollArea->setWidget(form);
    handleWidget(form);

    planesTree = qobject_cast<QTreeWidget*>(getControl(QStringLiteral("symmetry_planesTreeWidget")));
    positionControl = qobject_cast<ZpVector3DControl*>(getControl(QStringLiteral("symmetry_pos")));
    normalControl = qobject_cast<ZpVector3DControl*>(getControl(QStringLiteral("symmetry_normal")));

    // A normal is stored with length 1, so -1 to 1 holds every one of it; the point's range follows the
    // references (positionLimit). Both widen further for a stored value beyond them (showVector).
    if (normalControl) {
        // Range, step and decimals are set before the signal is connected, so nothing the control
        // reports while being set up reaches slotNormalChanged as an edit. The position control
        // below follows the same order.
        normalControl->setLimits(-1.0f, 1.0f);
        normalControl->setStep(0.001f);
        normalControl->setDecimals(kDecimals);
        connect(normalControl, &ZpVector3DControl::signalValueChanged, this, &ZpSymmetryOptionsView::slotNormalChanged);
    }
    if (positionControl) {
        const float limit = positionLimit();
        positionControl->setLimits(-limit, limit);
        positionControl->setStep(0.001f);
        positionControl->setDecimals(kDecimals);
        connect(positionControl, &ZpVector3DControl::signalValueChanged, this, &ZpSymmetryOptionsView::slotPosChanged);
    }

    if (planesTree) {
        // Keeps the two list slots quiet while the tree is prepared. rebuild(), reached through
        // init() below, sets it back to false; without that call the slots would ignore the user
        // for good.
        updating = true;
        lockedIcon = zpFileIcon(QStringLiteral("icons/locked.png"));
        planesTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        connect(planesTree, &QTreeWidget::itemChanged, this, &ZpSymmetryOptionsView::slotItemChanged);
        connect(planesTree, &QTreeWidget::itemSelectionChanged, this, &ZpSymmetryOptionsView::slotItemSelectionChanged);
        init();
        // Marks the panel as shown in the scene from the start, and fills the list once more
        // through init().
        onShowView(true);
    }
    setEventFilters();
}

ZpSymmetryOptionsView::~ZpSymmetryOptionsView()
{
    // The form goes down with the base part, after the scene: nothing it says then may reach the slots.
    for (QObject* sender : {static_cast<QObject*>(planesTree), static_cast<QObject*>(positionControl),
                            static_cast<QObject*>(normalControl)})
        if (sender)
            sender->disconnect(this);
    lockedIcon = QIcon();
}

// --- the list ---------------------------------------------------------------------------------------------

QTreeWidgetItem* ZpSymmetryOptionsView::rowOf(const QString& name) const
{
    if (!planesTree)
        return nullptr;
    // Compares the plane's name kept in the row's user data, not the visible text, so a row is
    // still found after its plane was renamed.
    for (int i = 0; i < planesTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = planesTree->topLevelItem(i);
        if (row->data(0, Qt::UserRole).toString() == name)
            return row;
    }
    return nullptr;
}

void ZpSymmetryOptionsView::init()
{
    if (!planesTree)
        return;
    // A slot of the list is still running, and clearing the tree now would delete the row it was
    // called with. Further requests before the timer fires fall into the one already queued. The
    // timer is bound to this view, so it does not fire once the view is gone.
    if (treeSignalDepth > 0) {
        if (!rebuildQueued) {
            rebuildQueued = true;
            QTimer::singleShot(0, this, [this] {
                // Cleared before init() runs, so that a request made from then on can queue a new
                // rebuild.
                rebuildQueued = false;
                init();
            });
        }
        return;
    }
    rebuild();
}

void ZpSymmetryOptionsView::rebuild()
{
    // Second guard beside the signal blocker: the list slots test this flag themselves, and it
    // also ends the quiet phase the constructor began.
    updating = true;
    {
        // Rows made by code are not edits of the user.
        const QSignalBlocker blocker(planesTree);
        planesTree->clear();
        if (scene) {
            for (ZpSymmetryPlane* plane : scene->symmetryPlanes) {
                auto* row = new QTreeWidgetItem();
                row->setText(0, plane->text);
                // The name is the key by which the slots find the plane again. Rows hold no plane
                // pointer, since storing an undo step replaces the planes by copies.
                row->setData(0, Qt::UserRole, plane->name);
                if (plane->builtIn) {
                    row->setIcon(0, lockedIcon);
                    row->setToolTip(0, QStringLiteral("Read-only"));
                } else {
                    // Replaces Qt's default item flags, which lack editing; built-in rows keep
                    // those defaults and so can't be renamed in place. It is done before the row
                    // joins the tree.
                    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
                }
                planesTree->addTopLevelItem(row);
            }
        }
        // With no active plane the delete button and the vector fields are left as they were; only
        // the rows are renewed.
        ZpSymmetryPlane* selected = scene ? scene->activeSymmetryPlane : nullptr;
        if (selected) {
            showControl(QStringLiteral("symmetry_delete"), !selected->builtIn);
            if (QTreeWidgetItem* row = rowOf(selected->name)) {
                // Also selects the row. Because the tree is blocked here, slotItemSelectionChanged
                // does not run and no "Select Symmetry Plane" step is stored for a mere rebuild.
                planesTree->setCurrentItem(row);
                if (positionControl)
                    showVector(positionControl, selected->point, positionLimit());
                if (normalControl)
                    showVector(normalControl, selected->normal, 1.0f);
            }
        }
    }
    updating = false;
}

float ZpSymmetryOptionsView::positionLimit() const
{
    float limit = 10.0f;
    if (!scene)
        return limit;
    // Twice the farthest corner of any reference, so that a plane can be placed beyond it too.
    for (ZpReferenceMesh* reference : scene->referenceMeshes) {
        const Vec3 c = reference->bbCentre;
        const Vec3 s = reference->bbSize;
        // Example: centre (1, 0, 0) and size (4, 6, 2) give per-axis sums 5, 6 and 3, so the reach
        // is 12 and the limit grows from 10 to 12. A reference with a reach of 8 leaves it at 10.
        const float reach = 2.0f
                            * std::max({std::abs(c.x) + std::abs(s.x), std::abs(c.y) + std::abs(s.y),
                                        std::abs(c.z) + std::abs(s.z)});
        // A box with infinite or NaN numbers is passed over, so the field's range stays finite.
        if (std::isfinite(reach))
            limit = std::max(limit, reach);
    }
    return limit;
}

void ZpSymmetryOptionsView::showVector(ZpVector3DControl* control, const Vec3& value, float limit)
{
    // The passed limit is the smallest range to offer: with 10 and a component of -15 the range
    // becomes -15 to 15. Each call starts again from the passed limit, so a range widened for one
    // plane does not stay wide for the next. Components that are not finite don't count.
    for (float component : {value.x, value.y, value.z})
        if (std::isfinite(component))
            limit = std::max(limit, std::abs(component));
    // Changing the range may move a field's value; nothing of that is an edit of the user.
    const QSignalBlocker blocker(control);
    // The range goes first: a value set while the old, narrower range still held could be cut to
    // it.
    control->setLimits(-limit, limit);
    control->setValue(value.x, value.y, value.z);
}

void ZpSymmetryOptionsView::onShowView(bool shown)
{
    // The flag is stored for hiding as well as showing, but the list is rebuilt only when the
    // panel appears, to catch up with changes made while it was hidden.
    if (scene)
        scene->symmetryViewShown = shown;
    if (shown)
        init();
}

void ZpSymmetryOptionsView::onUpdateView()
{
    init();
}

// --- buttons --------------------------------------------------------------------------------------------------

void ZpSymmetryOptionsView::onButton(const QString& name)
{
    if (!scene)
        return;
    // The "before" state has to be taken ahead of any change. The operations below don't take it
    // themselves, so code calling one of them directly must do this first. When an operation
    // refuses, storeUndo isn't reached and the snapshot leads to no step.
    scene->createSymmetryUndoSnapshot();
    if (name == QLatin1String("symmetry_duplicate"))
        duplicatePlane();
    else if (name == QLatin1String("symmetry_delete"))
        deletePlane();
    else if (name == QLatin1String("symmetry_moveTo"))
        moveTo();
    else if (name == QLatin1String("symmetry_lookAt"))
        lookAt();
    else if (name == QLatin1String("symmetry_centerToReference"))
        centerToReference();
    else if (name == QLatin1String("symmetry_align"))
        align();
}

void ZpSymmetryOptionsView::storeUndo(const QString& text)
{
    // Call this only after the planes have been changed, as the command takes the present state as
    // its "after". Without an interface the edit stands but has no undo step.
    if (interface)
        interface->storeUndo(new ZpSymmetryPlanesUndoCommand(text, connection));
}

bool ZpSymmetryOptionsView::getSelPos(Vec3& position) const
{
    if (!scene)
        return false;
    // The first selected vertex in the mesh's storage order wins, not the one clicked first. A
    // selected mesh with no selected vertex falls through to the camera, and on false the position
    // is left untouched.
    if (ZpMesh* mesh = scene->getSelectedMesh()) {
        for (const ZpMeshVertex& vertex : mesh->vertices) {
            if (vertex.selected) {
                position = vertex.position;
                return true;
            }
        }
    }
    // The camera has a focus point of its own only while the view is not centred on the scene.
    if (!scene->pivotAtCentralObject && scene->activeCamera) {
        position = scene->activeCamera->getPivot();
        return true;
    }
    return false;
}

void ZpSymmetryOptionsView::duplicatePlane()
{
    zpLog(interface) << "Duplicate symmetry plane";
    if (ZpSymmetryPlane* plane = scene->activeSymmetryPlane) {
        const QString name = scene->generateNextSymmetryPlaneName(plane);
        const QString text = scene->generateNextSymmetryPlaneText(plane);
        // A refused plane leaves before storeUndo, so a failed copy adds nothing to the undo list.
        if (!scene->addSymmetryPlane(name, text, plane->point, plane->normal, false)) {
            if (interface)
                interface->alert(QStringLiteral("Couldn't create symmetry plane!"));
            zpLog(interface) << "Error:" << "Couldn't create symmetry plane!";
            return;
        }
        // The copy is made active before the step is stored, so creating and selecting it belong
        // to one step, and init() then highlights the new row.
        scene->selectSymmetryPlane(name);
        storeUndo(QStringLiteral("Duplicate Symmetry Plane"));
        init();
    }
    zpLog(interface) << "Done";
}

void ZpSymmetryOptionsView::deletePlane()
{
    zpLog(interface) << "Delete symmetry plane";
    if (ZpSymmetryPlane* plane = scene->activeSymmetryPlane) {
        // rebuild() already hides the delete button for a built-in plane; this holds the rule for
        // other ways into the method.
        if (plane->builtIn) {
            zpLog(interface) << "Error:" << "Can't delete a read-only symmetry plane";
            if (interface)
                interface->alert(QStringLiteral("Can't delete a read-only symmetry plane!"));
            return;
        }
        // A copy: the plane whose name this is goes during the call.
        const QString name = plane->name;
        scene->deleteSymmetryPlane(name);
        storeUndo(QStringLiteral("Delete Symmetry Plane"));
        init();
        if (interface)
            interface->refresh();
    }
    zpLog(interface) << "Done";
}

ZpSymmetryPlane* ZpSymmetryOptionsView::editablePlane(const char* noReferenceAlert)
{
    // The checks run in this order, so with no active reference the caller's alert appears
    // whatever plane is selected. A missing plane gives null without a message; a built-in one is
    // logged and alerted. Callers may rely on both the reference and the plane being there when
    // the result is not null.
    if (!scene->activeReferenceMesh) {
        if (interface)
            interface->alert(QString::fromLatin1(noReferenceAlert));
        return nullptr;
    }
    ZpSymmetryPlane* plane = scene->activeSymmetryPlane;
    if (!plane)
        return nullptr;
    if (plane->builtIn) {
        zpLog(interface) << "Error:" << "Can't edit a read-only symmetry plane";
        if (interface)
            interface->alert(QStringLiteral("Can't edit a read-only symmetry plane!"));
        return nullptr;
    }
    return plane;
}

void ZpSymmetryOptionsView::finishEdit()
{
    // Reads the active plane from the scene afresh, which matters because the caller's plane
    // pointer is stale once storeUndo has run. It is also reached when editablePlane gave null;
    // the controls then simply show the stored values again.
    init();
    if (interface)
        interface->refresh();
    zpLog(interface) << "Done";
}

void ZpSymmetryOptionsView::moveTo()
{
    zpLog(interface) << "Move symmetry plane";
    if (ZpSymmetryPlane* plane = editablePlane("You must have one vertex selected!")) {
        Vec3 target;
        if (!getSelPos(target)) {
            if (interface)
                interface->alert(QStringLiteral("You must have one vertex selected or a camera focus point!"));
            return;
        }
        // Only the point moves and the normal stays, so the plane is shifted parallel to itself.
        plane->point = target;
        storeUndo(QStringLiteral("Move Symmetry Plane"));
    }
    finishEdit();
}

void ZpSymmetryOptionsView::lookAt()
{
    zpLog(interface) << "Orient symmetry plane";
    if (ZpSymmetryPlane* plane = editablePlane("You must have one vertex selected or a camera focus point!")) {
        Vec3 target;
        if (!getSelPos(target)) {
            if (interface)
                interface->alert(QStringLiteral("You must have one vertex selected or a camera focus point!"));
            return;
        }
        // The normal points from the plane's point towards the target: from (0, 0, 0) to (0, 3, 4)
        // it becomes (0, 0.6, 0.8). The test below relies on normalize giving a zero vector when
        // both points coincide.
        const Vec3 normal = normalize(target - plane->point);
        // A zero normal would make every mirror the identity: the plane keeps the one it has.
        if (normal == Vec3(0, 0, 0)) {
            zpLog(interface) << "Warning:" << "The target point is the plane's own point, the normal is kept";
            if (interface)
                interface->alert(QStringLiteral("The target point is on the plane's point!"));
        } else {
            plane->normal = normal;
            storeUndo(QStringLiteral("Orient Symmetry Plane"));
        }
    }
    finishEdit();
}

void ZpSymmetryOptionsView::centerToReference()
{
    zpLog(interface) << "Center symmetry plane";
    if (ZpSymmetryPlane* plane = editablePlane("Load a reference mesh first!")) {
        // editablePlane has already made sure that there is an active reference. The normal is
        // kept.
        plane->point = scene->activeReferenceMesh->bbCentre;
        storeUndo(QStringLiteral("Center Symmetry Plane"));
    }
    finishEdit();
}

void ZpSymmetryOptionsView::align()
{
    zpLog(interface) << "Align symmetry plane";
    if (ZpSymmetryPlane* plane = editablePlane("You must have two vertices selected!")) {
        Vec3 picked[2];
        int count = 0;
        if (ZpMesh* mesh = scene->getSelectedMesh()) {
            for (const ZpMeshVertex& vertex : mesh->vertices) {
                if (!vertex.selected)
                    continue;
                // Only the first two hits are stored, which keeps the index inside the array while
                // the count may reach 3.
                if (count < 2)
                    picked[count] = vertex.position;
                // Counting stops past two: the answer is already "not exactly two".
                if (++count > 2)
                    break;
            }
        }
        // None, one or more than two selected vertices end here, before the plane is touched and
        // without finishEdit.
        if (count != 2) {
            zpLog(interface) << "Warning:" << "You must have two mesh vertices selected!";
            if (interface)
                interface->alert(QStringLiteral("You must have two vertices selected!"));
            return;
        }
        const Vec3 normal = normalize(picked[1] - picked[0]);
        if (normal == Vec3(0, 0, 0)) {
            zpLog(interface) << "Warning:" << "The two vertices are at the same place, the plane is kept";
            if (interface)
                interface->alert(QStringLiteral("The two vertices are at the same place!"));
        } else {
            // The plane ends up halfway between the vertices and at right angles to the line
            // joining them, so each mirrors onto the other. Vertices at (-1, 0, 0) and (3, 0, 0)
            // give the point (1, 0, 0) and the normal (1, 0, 0). Both values are set only once the
            // direction is known to be usable, so the plane is never half aligned.
            plane->point = (picked[0] + picked[1]) * 0.5f;
            plane->normal = normal;
            storeUndo(QStringLiteral("Align Symmetry Plane"));
        }
    }
    finishEdit();
}

// --- list and controls ----------------------------------------------------------------------------------------

void ZpSymmetryOptionsView::slotItemSelectionChanged()
{
    // Selection changes made by a rebuild are not choices of the user and must not store undo
    // steps.
    if (updating || !scene || !planesTree)
        return;
    // Selecting, storing the step and refreshing may ask this panel to rebuild; while the scope
    // lives, init() puts that off until the signal is finished.
    const TreeSignalScope scope(treeSignalDepth);
    zpLog(interface) << "Select symmetry plane";
    scene->createSymmetryUndoSnapshot();
    const QList<QTreeWidgetItem*> rows = planesTree->selectedItems();
    // Clearing the selection in the list leaves the scene's active plane as it is.
    if (!rows.isEmpty()) {
        const QString name = rows.front()->data(0, Qt::UserRole).toString();
        // Looked up again: a row of a plane gone since is not a selection.
        if (!name.isEmpty() && scene->getSymmetryPlane(name)) {
            scene->selectSymmetryPlane(name);
            storeUndo(QStringLiteral("Select Symmetry Plane"));
            if (interface)
                interface->refresh();
        }
    }
    zpLog(interface) << "Done";
}

void ZpSymmetryOptionsView::slotItemChanged(QTreeWidgetItem* item, int column)
{
    if (updating || !scene || !item)
        return;
    const TreeSignalScope scope(treeSignalDepth);
    zpLog(interface) << "Rename symmetry plane";
    scene->createSymmetryUndoSnapshot();
    const QString name = item->data(0, Qt::UserRole).toString();
    // Surrounding blanks are dropped: " Left " is stored as "Left". The signal also fires for
    // changes other than the text, and the comparison below keeps those from storing a step.
    const QString text = item->text(column < 0 ? 0 : column).trimmed();
    ZpSymmetryPlane* plane = name.isEmpty() ? nullptr : scene->getSymmetryPlane(name);
    // An empty text would leave a row nobody can find or click: the rebuild shows the old text again.
    if (plane && !text.isEmpty() && text != plane->text) {
        plane->text = text;
        storeUndo(QStringLiteral("Rename Symmetry Plane"));
    }
    // Always put off here, since the scope above has raised the depth: the edited row must outlive
    // this signal. The rebuild then shows the stored text, trimmed or unchanged.
    init();
    zpLog(interface) << "Done";
}

void ZpSymmetryOptionsView::slotPosChanged(QVector3D value)
{
    zpLog(interface) << "Modify symmetry plane position";
    if (scene && scene->activeSymmetryPlane) {
        ZpSymmetryPlane* plane = scene->activeSymmetryPlane;
        scene->createSymmetryUndoSnapshot();
        // The control reports all three components for an edit of one, so the untouched ones are
        // taken from the plane. The snapshot above must come first, or the step would have the new
        // point on both sides.
        plane->point = keptOrTyped(value, plane->point);
        storeUndo(QStringLiteral("Modify Symmetry Plane"));
    }
    if (interface)
        interface->refresh();
    zpLog(interface) << "Done";
}

void ZpSymmetryOptionsView::slotNormalChanged(QVector3D value)
{
    zpLog(interface) << "Modify symmetry plane normal";
    if (scene && scene->activeSymmetryPlane) {
        ZpSymmetryPlane* plane = scene->activeSymmetryPlane;
        // Merged with the stored normal before the length is taken, so the direction rests on full
        // precision in the fields the user left alone.
        const Vec3 typed = keptOrTyped(value, plane->normal);
        const float length = vectorLength(typed);
        if (length == 0.0f || !std::isfinite(length)) {
            // A zero normal mirrors nothing: refused, and the control shows the stored normal again.
            zpLog(interface) << "Warning:" << "A symmetry plane's normal can't be zero";
            if (normalControl)
                showVector(normalControl, plane->normal, 1.0f);
        } else {
            scene->createSymmetryUndoSnapshot();
            // Brings the normal back to length 1. With (1, 0, 0) stored and y typed as 1, the
            // merged (1, 1, 0) has length 1.414 and becomes about (0.707, 0.707, 0).
            plane->normal = typed / length;
            // Scaling changes the other fields too, so all three are shown again. This has to come
            // before storeUndo, after which the plane pointer is stale.
            if (normalControl)
                showVector(normalControl, plane->normal, 1.0f);
            storeUndo(QStringLiteral("Modify Symmetry Plane"));
        }
    }
    if (interface)
        interface->refresh();
}
