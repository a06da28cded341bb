// The symmetry panel: its list of planes, the six buttons with their refusals, the typed point and
// normal, every edit as one undo step that brings all planes back, and real edits of the list.
#include "ZpDockPanelsFixture.h"
#include "support/ZpScriptedDialogs.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpScene.h"
#include "scene/ZpSymmetryPlane.h"
#include "ui/ZpSymmetryOptionsView.h"
#include "ui/ZpVector3DControl.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QUndoStack>

#include <cmath>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using Kind = ZpDialogRequest::Kind;

// What a plane is, besides its selection (which an undo gives to the first plane).
using PlaneState = std::tuple<QString, QString, float, float, float, float, float, float, bool>;

// Drives the panel of the fixture's main window through its button slot, its vector controls and
// its tree, then reads the result from the scene, the undo stack and the scripted dialogs. The
// helpers change the scene first and then let the view reread it, so a test starts from a known
// selected plane without going through the code it checks. Most tests walk a table of cases
// against one scene. Planes, vertices and undo steps therefore carry over from case to case unless
// the loop resets them.
class SymmetryOptionsViewTest : public ZpDockPanelsTest
{
protected:
    void SetUp() override
    {
        ZpDockPanelsTest::SetUp();
        view = window->symmetryOptionsView;
        tree = view->planesTree;
        // Move and look-at can fall back on the camera's focus point, so the tests need an active
        // camera.
        if (!scene->activeCamera)
            scene->initCameras();
        // Tests compare exact step counts, so whatever the set-up pushed must not be among them.
        undoStack->clear();
    }

    // Copies the values instead of keeping pointers, so a snapshot stays comparable after an undo
    // or redo, even if that replaces the plane objects. Order counts, and floats are compared
    // exactly. The active plane is left out, so a mere change of selection gives equal snapshots.
    std::vector<PlaneState> planes() const
    {
        std::vector<PlaneState> states;
        for (const ZpSymmetryPlane* p : scene->symmetryPlanes)
            states.emplace_back(p->name, p->text, p->point.x, p->point.y, p->point.z, p->normal.x, p->normal.y,
                                p->normal.z, p->builtIn);
        return states;
    }
    QStringList rowTexts() const
    {
        QStringList texts;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts << tree->topLevelItem(i)->text(0);
        return texts;
    }
    ZpSymmetryPlane* selected() const { return scene->activeSymmetryPlane; }
    // Goes through the scene and not through the tree, then has the view read the scene again. The
    // refusal test counts steps without clearing the stack after this call, so it relies on no
    // undo step being pushed here.
    void select(const QString& name)
    {
        scene->selectSymmetryPlane(name);
        view->init();
    }
    // A plane of our own, selected, at this point and normal.
    void addOwnPlane(const QString& name, Vec3 point, Vec3 normal)
    {
        // The shown text is the name in upper case, so "own" is listed as "OWN" and a mix-up of
        // name and text shows. A failed assertion here leaves only this helper; the calling test
        // runs on.
        ASSERT_TRUE(scene->addSymmetryPlane(name, name.toUpper(), point, normal, false));
        select(name);
    }
    // An active reference with a selected mesh whose vertices are at these points, the flagged ones
    // selected.
    ZpMesh* meshWithVertices(const std::vector<std::pair<Vec3, bool>>& points)
    {
        ZpReferenceMesh* reference = addReference("Head");
        // A centre away from the origin and from the points of the test planes, so that centring a
        // plane on the reference shows as a change.
        reference->bbCentre = Vec3(1.0f, 2.0f, 3.0f);
        ZpMesh* mesh = addMesh(reference, "Retopo");
        for (const auto& p : points) {
            ZpMeshVertex vertex;
            vertex.position = p.first;
            vertex.selected = p.second ? 1 : 0;
            mesh->vertices.push_back(vertex);
        }
        scene->setActiveReferenceMesh(reference, true);
        scene->selectObject(mesh);
        return mesh;
    }
    // The user types this vector: the three fields change, the control reports once.
    static void type(ZpVector3DControl* control, const QVector3D& v)
    {
        {
            // Without the blockers each box would report on its own, and going from (1, 0, 0) to
            // (0, 0, 1) would pass through a zero normal. They end with the inner block, before
            // the one report below.
            const QSignalBlocker bx(control->xBox), by(control->yBox), bz(control->zBox);
            control->xBox->setValue(double(v.x()));
            control->yBox->setValue(double(v.y()));
            control->zBox->setValue(double(v.z()));
        }
        // The argument is 0.0 whatever was typed, so the new vector has to come from the three
        // boxes.
        control->slotValueChanged(0.0);
    }
    // Marks the current rows, so that a rebuild (which makes new rows) shows.
    void markRows()
    {
        // The role after UserRole is used because UserRole itself holds the plane's name. Setting
        // data makes the tree emit itemChanged although the text stays the same; the align test
        // expects no step after marking, so the view must not take this for a rename.
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            tree->topLevelItem(i)->setData(0, Qt::UserRole + 1, true);
    }
    // Only the first row is looked at. An empty list also counts as not marked, so a false result
    // alone does not prove that new rows were made.
    bool rowsMarked() const
    {
        return tree->topLevelItemCount() > 0 && tree->topLevelItem(0)->data(0, Qt::UserRole + 1).toBool();
    }

    ZpSymmetryOptionsView* view = nullptr;
    QTreeWidget* tree = nullptr;
};

} // namespace

TEST_F(SymmetryOptionsViewTest, ListsTheBuiltInPlanesReadOnly)
{
    EXPECT_EQ(view->windowTitle(), "Symmetry Options");
    EXPECT_EQ(view->objectName(), "symmetryOptionsView");
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(view->positionControl, nullptr);
    ASSERT_NE(view->normalControl, nullptr);
    // The cast gives null for a missing control as well as for one that is not a push button, so
    // both fail with the name printed.
    for (const char* name : {"symmetry_duplicate", "symmetry_delete", "symmetry_moveTo", "symmetry_lookAt",
                             "symmetry_centerToReference", "symmetry_align"})
        EXPECT_TRUE(qobject_cast<QPushButton*>(view->getControl(name)) != nullptr) << name;
    EXPECT_FALSE(view->lockedIcon.pixmap(16, 16).isNull()) << "icons/locked.png";
    EXPECT_EQ(view->normalControl->xBox->decimals(), 3);
    EXPECT_NEAR(view->positionControl->zBox->singleStep(), 0.001, 1e-9);
    // The parts of a unit vector lie between -1 and 1, so the boxes of the normal need no wider
    // range.
    EXPECT_DOUBLE_EQ(view->normalControl->yBox->minimum(), -1.0);

    EXPECT_EQ(rowTexts(), QStringList({"X", "Y", "Z"}));
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem* row = tree->topLevelItem(i);
        EXPECT_EQ(row->toolTip(0), "Read-only");
        EXPECT_FALSE(row->icon(0).pixmap(16, 16).isNull());
        EXPECT_FALSE(row->flags() & Qt::ItemIsEditable);
        // The row shows the plane's text but carries its name, the key by which the scene finds
        // it. Rows have to be in the scene's order for the index to fit both.
        EXPECT_EQ(row->data(0, Qt::UserRole).toString(), scene->symmetryPlanes[size_t(i)]->name);
    }
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    // isHidden tells whether the button itself was hidden. Testing for visibility would also
    // succeed when merely the panel around it is not on screen.
    EXPECT_TRUE(view->getControl("symmetry_delete")->isHidden());
}

TEST_F(SymmetryOptionsViewTest, ShowingThePanelLetsTheViewportDrawThePlanes)
{
    // The second true checks that the flag comes back after the panel was hidden, not just that it
    // is set once.
    for (bool shown : {true, false, true}) {
        window->interface->showView("symmetryOptionsView", shown);
        EXPECT_EQ(scene->symmetryViewShown, shown);
    }
}

TEST_F(SymmetryOptionsViewTest, DuplicatesAreOrdinaryPlanesEachSelectedWithDeleteShown)
{
    ZpScriptedDialogs dialogs;
    select("x");
    view->onButton("symmetry_duplicate");
    const QString first = selected()->name;
    EXPECT_EQ(tree->currentItem(), view->rowOf(first));
    // Both copies are made from the same plane, the case in which generated names and texts are
    // most likely to collide.
    select("x");
    view->onButton("symmetry_duplicate");
    const QString second = selected()->name;
    EXPECT_NE(first, "x");
    EXPECT_NE(first, second);
    // Three built-in planes and two copies. New planes go to the end, so the copies are at index 3
    // and 4.
    ASSERT_EQ(scene->symmetryPlanes.size(), 5u);
    EXPECT_NE(scene->symmetryPlanes[3]->text, scene->symmetryPlanes[4]->text);
    EXPECT_FALSE(scene->symmetryPlanes[4]->builtIn);
    EXPECT_EQ(tree->currentItem(), view->rowOf(second));
    EXPECT_TRUE(view->rowOf(second)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(view->getControl("symmetry_delete")->isHidden());
    EXPECT_EQ(undoStack->undoText(), "Duplicate Symmetry Plane");

    select("y");
    EXPECT_TRUE(view->getControl("symmetry_delete")->isHidden());
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

TEST_F(SymmetryOptionsViewTest, ReadOnlyPlanesAndMissingReferencesAreRefusedWithoutAStep)
{
    struct Case
    {
        const char* label;
        bool withReference;
        const char* button;
        const char* alert;
    };
    // The cases on x with a reference have no vertices at all, yet expect the read-only alert. The
    // view therefore has to check the plane before it looks for a target.
    const Case cases[] = {
        {"delete x", false, "symmetry_delete", "Can't delete a read-only symmetry plane!"},
        {"move x", true, "symmetry_moveTo", "Can't edit a read-only symmetry plane!"},
        {"centre x", true, "symmetry_centerToReference", "Can't edit a read-only symmetry plane!"},
        {"align x", true, "symmetry_align", "Can't edit a read-only symmetry plane!"},
        {"look at x", true, "symmetry_lookAt", "Can't edit a read-only symmetry plane!"},
        {"move without reference", false, "symmetry_moveTo", "You must have one vertex selected!"},
        {"look without reference", false, "symmetry_lookAt", "You must have one vertex selected or a camera focus point!"},
        {"centre without reference", false, "symmetry_centerToReference", "Load a reference mesh first!"},
        {"align without reference", false, "symmetry_align", "You must have two vertices selected!"},
    };
    for (const Case& c : cases) {
        scene->setActiveReferenceMesh(nullptr, false);
        // The pointer is cleared directly as well, so that a case without a reference does not
        // inherit the one of the case before.
        scene->activeReferenceMesh = nullptr;
        if (c.withReference)
            scene->setActiveReferenceMesh(addReference("Head"), true);
        // The refusals of a plane of our own are those without a reference.
        if (QString(c.button) == "symmetry_delete" || c.withReference)
            select("x");
        else
            addOwnPlane(QString("own_") + QString::number(scene->symmetryPlanes.size()), Vec3(0, 0, 0), Vec3(1, 0, 0));
        // Taken once the case has its plane, so that only the button can make a difference. Own
        // planes pile up over the loop, which is why their names are built from the plane count:
        // own_3, own_4 and so on.
        const auto before = planes();
        ZpScriptedDialogs dialogs;
        view->onButton(c.button);
        EXPECT_EQ(dialogs.textsOf(Kind::Alert), QStringList({c.alert})) << c.label;
        EXPECT_EQ(planes(), before) << c.label;
        // The stack is not cleared between cases, so a step left by an earlier refusal would fail
        // here too.
        EXPECT_EQ(undoStack->count(), 0) << c.label;
    }
}

TEST_F(SymmetryOptionsViewTest, AlignNeedsExactlyTwoSelectedVertices)
{
    struct Case
    {
        const char* label;
        std::vector<std::pair<Vec3, bool>> vertices;
        bool aligns;
    };
    const Case cases[] = {
        {"one", {{Vec3(1, 0, 0), true}, {Vec3(5, 0, 0), false}}, false},
        {"three", {{Vec3(1, 0, 0), true}, {Vec3(3, 0, 0), true}, {Vec3(5, 0, 0), true}}, false},
        {"two among others", {{Vec3(9, 9, 9), false}, {Vec3(1, 2, 0), true}, {Vec3(1, 6, 0), true}}, true},
    };
    QSignalSpy log(window->interface->logDevice, &ZpLogDevice::signalAddLogWidgetText);
    for (const Case& c : cases) {
        ZpMesh* mesh = meshWithVertices(c.vertices);
        addOwnPlane(QString("own_") + c.label, Vec3(0, 0, 0), Vec3(1, 0, 0));
        undoStack->clear();
        // Has to come after addOwnPlane, which makes the view reread the planes and could replace
        // marked rows.
        markRows();
        log.clear();
        ZpScriptedDialogs dialogs;
        view->onButton("symmetry_align");
        if (!c.aligns) {
            EXPECT_EQ(dialogs.textsOf(Kind::Alert), QStringList({"You must have two vertices selected!"})) << c.label;
            EXPECT_EQ(undoStack->count(), 0) << c.label;
            EXPECT_TRUE(rowsMarked()) << c.label << ": the list is not rebuilt";
            QStringList lines;
            for (const QList<QVariant>& line : log)
                lines << line.at(0).toString();
            EXPECT_FALSE(lines.join(' ').contains("Done")) << c.label << ": " << lines.join(' ').toStdString();
            EXPECT_EQ(selected()->normal, Vec3(1, 0, 0)) << c.label;
        } else {
            EXPECT_TRUE(dialogs.asked.isEmpty()) << c.label;
            EXPECT_EQ(undoStack->undoText(), "Align Symmetry Plane") << c.label;
            // The plane goes halfway between the two vertices, with its normal along the line
            // joining them: (1, 2, 0) and (1, 6, 0) give the point (1, 4, 0), and the difference
            // (0, 4, 0) becomes (0, 1, 0). The unselected vertex at (9, 9, 9) comes first in the
            // mesh and must not be used.
            EXPECT_EQ(selected()->point, Vec3(1, 4, 0)) << c.label;
            EXPECT_EQ(selected()->normal, Vec3(0, 1, 0)) << c.label;
            EXPECT_FALSE(rowsMarked()) << c.label;
        }
        scene->deleteObject(mesh->id, false);
    }
}

TEST_F(SymmetryOptionsViewTest, MoveAndLookAtTakeTheFirstSelectedVertexOrTheFocusPoint)
{
    ZpMesh* mesh = meshWithVertices({{Vec3(7, 7, 7), false}, {Vec3(2, 0, 0), true}, {Vec3(4, 4, 4), true}});
    addOwnPlane("own", Vec3(0, 0, 0), Vec3(0, 0, 1));
    ZpScriptedDialogs dialogs;

    // The first selected vertex is (2, 0, 0), so seen from the origin the normal becomes (1, 0,
    // 0). Looking has to come before moving here, since the move puts the plane on that very
    // vertex.
    view->onButton("symmetry_lookAt");
    EXPECT_EQ(selected()->normal, Vec3(1, 0, 0));
    EXPECT_EQ(undoStack->undoText(), "Orient Symmetry Plane");
    view->onButton("symmetry_moveTo");
    EXPECT_EQ(selected()->point, Vec3(2, 0, 0));
    EXPECT_EQ(undoStack->undoText(), "Move Symmetry Plane");

    // The target on the plane's own point would give a zero normal: the normal stays, no step.
    const int steps = undoStack->count();
    view->onButton("symmetry_lookAt");
    EXPECT_EQ(selected()->normal, Vec3(1, 0, 0));
    EXPECT_EQ(undoStack->count(), steps);
    // The dialogs cover the whole test, so a single alert means that the earlier look-at and move
    // raised none.
    EXPECT_EQ(dialogs.textsOf(Kind::Alert).size(), 1);

    // Framed on the selection, the camera keeps that point once the selection is gone.
    scene->frameSelection();
    for (ZpMeshVertex& vertex : mesh->vertices)
        vertex.selected = 0;
    view->onButton("symmetry_moveTo");
    // The middle of the two vertices that were selected while framing, (2, 0, 0) and (4, 4, 4).
    EXPECT_EQ(selected()->point, Vec3(3, 2, 2));

    // Framing everything leaves no focus point to fall back on, so with no vertex selected the
    // move is refused.
    scene->frameAll();
    const auto before = planes();
    view->onButton("symmetry_moveTo");
    EXPECT_EQ(planes(), before);
    // With a reference active the alert also names the focus point; without one the same button
    // gives the shorter text of the refusal table.
    EXPECT_EQ(dialogs.textsOf(Kind::Alert).last(), "You must have one vertex selected or a camera focus point!");
    Vec3 target;
    EXPECT_FALSE(view->getSelPos(target));
}

TEST_F(SymmetryOptionsViewTest, TypedNormalsAreStoredNormalisedAndNeverZero)
{
    addOwnPlane("own", Vec3(0, 0, 0), Vec3(1, 0, 0));
    struct Case
    {
        QVector3D typed;
        Vec3 stored;
        bool step;
    };
    const float h = 1.0f / std::sqrt(2.0f);
    // Each case starts from the normal the previous one left. The zero vector is therefore
    // expected to keep (h, h, 0), with h about 0.7071, and to add no step.
    const Case cases[] = {
        {QVector3D(1, 1, 0), Vec3(h, h, 0), true},
        {QVector3D(0, 0, 0), Vec3(h, h, 0), false},
        {QVector3D(-1, 0, 0), Vec3(-1, 0, 0), true},
        {QVector3D(0, -0.5f, 0), Vec3(0, -1, 0), true},
    };
    for (const Case& c : cases) {
        const int steps = undoStack->count();
        type(view->normalControl, c.typed);
        const Vec3 n = selected()->normal;
        EXPECT_NEAR(n.x, c.stored.x, 1e-6f);
        EXPECT_NEAR(n.y, c.stored.y, 1e-6f);
        EXPECT_NEAR(n.z, c.stored.z, 1e-6f);
        EXPECT_EQ(undoStack->count(), steps + (c.step ? 1 : 0));
        // The control shows what is stored.
        EXPECT_NEAR(view->normalControl->value().x(), c.stored.x, 1e-3f);
        // The boxes show three decimals, so 0.70711 reads 0.707; the wider tolerance allows for
        // that while the stored normal is held to 1e-6.
        EXPECT_NEAR(view->normalControl->value().y(), c.stored.y, 1e-3f);
    }
    EXPECT_EQ(undoStack->undoText(), "Modify Symmetry Plane");
}

TEST_F(SymmetryOptionsViewTest, StoredValuesAreNeverClampedOrRoundedByTheControls)
{
    // The large values try the range of the boxes, and 0.12345 has more decimals than a step of
    // 0.001 can show.
    ZpMesh* mesh = meshWithVertices({{Vec3(50.0f, -20.0f, 0.12345f), true}});
    addOwnPlane("own", Vec3(0, 0, 0), Vec3(1, 0, 0));
    ZpScriptedDialogs dialogs;
    view->onButton("symmetry_moveTo");
    ASSERT_EQ(selected()->point, Vec3(50.0f, -20.0f, 0.12345f));
    EXPECT_FLOAT_EQ(view->positionControl->value().x(), 50.0f);
    EXPECT_FLOAT_EQ(view->positionControl->value().y(), -20.0f);

    // Editing one field keeps the other two as stored, not as shown.
    QVector3D shown = view->positionControl->value();
    shown.setY(-3.0f);
    // All three boxes are written back, including a z that may be rounded. The view has to see
    // that only y differs from what it showed, or the stored 0.12345 would be lost.
    type(view->positionControl, shown);
    EXPECT_EQ(selected()->point, Vec3(50.0f, -3.0f, 0.12345f));
    EXPECT_EQ(undoStack->undoText(), "Modify Symmetry Plane");
    scene->deleteObject(mesh->id, false);
}

TEST_F(SymmetryOptionsViewTest, EveryEditIsOneStepThatBringsAllPlanesBack)
{
    // Chosen so that each button really changes the plane at (0.5, 0, 0) with normal (1, 0, 0):
    // moving takes (0, 0, 5), looking there tilts the normal, and aligning gives a normal along y.
    ZpMesh* mesh = meshWithVertices({{Vec3(0, 0, 5), true}, {Vec3(0, 2, 5), true}});
    Q_UNUSED(mesh);
    struct Case
    {
        const char* label;
        std::function<void()> edit;
        const char* step;
    };
    // The edits look up their rows when they run. The plane "own" does not exist yet while the
    // table is built, and rows found earlier could be gone after a rebuild.
    const Case cases[] = {
        {"duplicate", [&] { view->onButton("symmetry_duplicate"); }, "Duplicate Symmetry Plane"},
        {"delete", [&] { view->onButton("symmetry_delete"); }, "Delete Symmetry Plane"},
        {"move", [&] { view->onButton("symmetry_moveTo"); }, "Move Symmetry Plane"},
        {"look at", [&] { view->onButton("symmetry_lookAt"); }, "Orient Symmetry Plane"},
        {"centre", [&] { view->onButton("symmetry_centerToReference"); }, "Center Symmetry Plane"},
        {"align", [&] { view->onButton("symmetry_align"); }, "Align Symmetry Plane"},
        {"rename", [&] { view->rowOf("own")->setText(0, "Mirror"); }, "Rename Symmetry Plane"},
        {"point", [&] { type(view->positionControl, QVector3D(1, 2, 3)); }, "Modify Symmetry Plane"},
        {"normal", [&] { type(view->normalControl, QVector3D(0, 0, 1)); }, "Modify Symmetry Plane"},
        {"select", [&] { tree->setCurrentItem(view->rowOf("z")); }, "Select Symmetry Plane"},
    };
    for (const Case& c : cases) {
        // Drops what the previous case left, so that "own" can be added again and each case begins
        // with the same four planes.
        scene->resetSymmetryPlanes();
        addOwnPlane("own", Vec3(0.5f, 0, 0), Vec3(1, 0, 0));
        undoStack->clear();
        const auto before = planes();
        ZpScriptedDialogs dialogs;
        c.edit();
        // Lets queued work run before counting, so that a late extra step or dialog would be
        // noticed.
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialogs.asked.isEmpty()) << c.label;
        ASSERT_EQ(undoStack->count(), 1) << c.label;
        EXPECT_EQ(undoStack->undoText(), c.step) << c.label;
        if (QString(c.label) != "select")
            EXPECT_NE(planes(), before) << c.label;
        const auto after = planes();
        undoStack->undo();
        QCoreApplication::processEvents();
        EXPECT_EQ(planes(), before) << c.label;
        // The undo must also reach the list: after a duplicate or a delete its row count has to
        // fit the restored planes.
        EXPECT_EQ(tree->topLevelItemCount(), int(before.size())) << c.label;
        undoStack->redo();
        EXPECT_EQ(planes(), after) << c.label;
    }
}

TEST_F(SymmetryOptionsViewTest, RealEditsOfTheListRenameAndSelect)
{
    select("x");
    view->onButton("symmetry_duplicate");
    const QString copy = selected()->name;
    QCoreApplication::processEvents();
    // The item editor and the mouse click need a panel that is really shown and laid out.
    floatAndShow(view, QSize(320, 480));

    // Renaming the copy in its editor changes only its text: the plane is still found under its name.
    QTreeWidgetItem* row = view->rowOf(copy);
    ASSERT_NE(row, nullptr);
    tree->editItem(row, 0);
    settle();
    QLineEdit* editor = nullptr;
    // An item view makes its editor a child of the viewport. Hidden line edits are passed over, so
    // the one found is the open editor.
    for (QLineEdit* e : tree->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Mirror");
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    ASSERT_NE(scene->getSymmetryPlane(copy), nullptr);
    EXPECT_EQ(scene->getSymmetryPlane(copy)->text, "Mirror");
    EXPECT_EQ(undoStack->undoText(), "Rename Symmetry Plane");
    EXPECT_TRUE(rowTexts().contains("Mirror"));

    // A click on another row selects its plane; the list follows once the click is answered.
    const QRect zRect = tree->visualItemRect(view->rowOf("z"));
    // Row rectangles are in viewport coordinates, so the click goes to the viewport and not to the
    // tree itself.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, zRect.center());
    settle();
    ASSERT_NE(selected(), nullptr);
    EXPECT_EQ(selected()->name, "z");
    EXPECT_EQ(undoStack->undoText(), "Select Symmetry Plane");
    EXPECT_EQ(tree->currentItem(), view->rowOf("z"));
    EXPECT_TRUE(view->getControl("symmetry_delete")->isHidden());

    // An emptied name is refused and shown again.
    const int steps = undoStack->count();
    // Setting the text emits the same itemChanged signal as a finished edit, so the editor is not
    // needed to reach the refusal.
    view->rowOf(copy)->setText(0, "");
    settle();
    EXPECT_EQ(scene->getSymmetryPlane(copy)->text, "Mirror");
    EXPECT_EQ(undoStack->count(), steps);
    EXPECT_TRUE(rowTexts().contains("Mirror"));
}
