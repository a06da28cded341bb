// The Bake Maps panel: the bake panel of the selected mesh or reference, or the placeholder; panels that
// stay with their objects across selections and deletions; the scroll position kept per object apart
// from the inspector's; a pick mode that changes nothing.
#include "ZpDockPanelsFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpObject.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "ui/ZpBakeView.h"
#include "ui/ZpDropPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class BakeViewTest : public ZpDockPanelsTest
{
protected:
    void SetUp() override
    {
        ZpDockPanelsTest::SetUp();
        view = window->bakeView;
        ASSERT_NE(view, nullptr);
    }
    QWidget* shown() const { return view->scrollArea->widget(); }
    QString shownText() const
    {
        QStringList texts;
        if (shown())
            for (QLabel* label : shown()->findChildren<QLabel*>())
                texts << label->text();
        return texts.join('|');
    }
    QScrollBar* vbar() const { return view->scrollArea->verticalScrollBar(); }
    static void expandAll(ZpObject* object)
    {
        for (ZpDropPanel* panel : object->dropPanels)
            panel->expand();
        // The panels open in a short animation.
        QTest::qWait(200);
    }

    ZpBakeView* view = nullptr;
};

} // namespace

TEST_F(BakeViewTest, ShowsTheBakePanelOfAMeshOrReferenceElseThePlaceholder)
{
    EXPECT_EQ(view->objectName(), "bakeView");
    EXPECT_EQ(view->windowTitle(), "Bake Maps");
    ZpReferenceMesh* head = addReference("Head");
    ZpMesh* retopo = addMesh(head, "Retopo");
    // Neither a mesh nor a reference mesh.
    auto* camera = new ZpObject(QStringLiteral("other"), window->connection);
    scene->addObject(camera, 0);
    QPointer<QWidget> headPanel = head->bakeWidget;
    QPointer<QWidget> retopoPanel = retopo->bakeWidget;

    struct Step
    {
        ZpObject* select;
        QWidget* expected;
    };
    const Step steps[] = {{retopo, retopoPanel}, {head, headPanel},        {camera, view->placeholderPage},
                          {retopo, retopoPanel}, {nullptr, view->placeholderPage}, {head, headPanel}};
    for (const Step& step : steps) {
        scene->selectObject(step.select);
        const std::string what = step.select ? step.select->name.toStdString() : "nothing";
        EXPECT_EQ(shown(), step.expected) << what;
        EXPECT_TRUE(shown()->isVisibleTo(view)) << what;
        EXPECT_EQ(view->shownObject.data(), step.expected == view->placeholderPage ? nullptr : step.select) << what;
    }
    // A reference shows its occluder switch, a mesh the bake forms.
    EXPECT_NE(headPanel->findChild<QCheckBox*>("bake_ao_dummy"), nullptr);
    EXPECT_EQ(headPanel->findChild<QPushButton*>("bake_generate"), nullptr);
    EXPECT_NE(retopoPanel->findChild<QPushButton*>("bake_generate"), nullptr);
    // The panel not shown is kept, hidden and out of the scroll area, by its object.
    ASSERT_FALSE(retopoPanel.isNull());
    EXPECT_EQ(retopoPanel->parent(), nullptr);
    EXPECT_TRUE(retopoPanel->isHidden());

    scene->selectObject(static_cast<ZpObject*>(nullptr));
    EXPECT_EQ(shownText(), "No mesh or reference mesh selected");
}

TEST_F(BakeViewTest, RemembersTheScrollPositionPerObjectApartFromTheInspector)
{
    ZpReferenceMesh* head = addReference("Head");
    ZpMesh* a = addMesh(head, "A");
    ZpMesh* b = addMesh(head, "B");
    expandAll(a);
    expandAll(b);
    scene->selectObject(a);
    floatAndShow(view, QSize(320, 200));
    ASSERT_GT(vbar()->maximum(), 40) << "the unfolded bake forms must be taller than the panel";

    vbar()->setValue(vbar()->maximum() - 5);
    const int aPosition = vbar()->value();
    scene->selectObject(b);
    settle();
    EXPECT_EQ(vbar()->value(), 0) << "a panel shown the first time starts at the top";
    vbar()->setValue(23);
    // The inspector's positions belong to the inspector.
    a->scrollY = 3;
    b->scrollY = 7;

    struct Step
    {
        ZpObject* select;
        int position;
    };
    const Step steps[] = {{a, aPosition}, {head, 0}, {b, 23}, {nullptr, 0}, {a, aPosition}};
    for (const Step& step : steps) {
        scene->selectObject(step.select);
        settle();
        EXPECT_EQ(vbar()->value(), step.position) << (step.select ? step.select->name.toStdString() : "nothing");
    }
    EXPECT_EQ(b->bakeScrollY, 23);
    EXPECT_EQ(a->scrollY, 3);
}

TEST_F(BakeViewTest, DeletingTheSelectedMeshHandsItsPanelBackAndShowsThePlaceholder)
{
    ZpReferenceMesh* head = addReference("Head");
    ZpMesh* retopo = addMesh(head, "Retopo");
    scene->selectObject(retopo);
    QPointer<QWidget> panel = retopo->bakeWidget;
    ASSERT_EQ(shown(), panel.data());

    // The view tells the mesh's panel goodbye without deleting it: its object does that.
    view->onDeleteObject();
    EXPECT_EQ(shown(), view->placeholderPage);
    EXPECT_TRUE(view->shownObject.isNull());
    ASSERT_FALSE(panel.isNull());
    EXPECT_EQ(panel->parent(), nullptr);

    // The whole deletion, through the scene, which then selects the mesh's reference.
    scene->selectObject(retopo);
    scene->deleteObject(retopo->id, false);
    EXPECT_TRUE(panel.isNull()) << "the panel goes with its mesh";
    EXPECT_EQ(shown(), head->bakeWidget.data());
    EXPECT_EQ(view->shownObject.data(), head);
}

TEST_F(BakeViewTest, AnObjectGoingWithoutNoticeLeavesNothingDangling)
{
    ZpReferenceMesh* head = addReference("Head");
    ZpReferenceMesh* hand = addReference("Hand");
    scene->selectObject(head);
    delete head;
    EXPECT_TRUE(view->shownObject.isNull());
    scene->selectObject(hand);
    EXPECT_EQ(shown(), hand->bakeWidget.data());
}

TEST_F(BakeViewTest, PickModeLeavesTheViewAsItIs)
{
    ZpReferenceMesh* head = addReference("Head");
    scene->selectObject(head);
    QWidget* before = shown();
    view->setPicking(true);
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(view->pickModePage->isHidden());
    view->setPicking(false);
    EXPECT_EQ(shown(), before);
    view->onShowView(false);
    EXPECT_EQ(shown(), before);
}

TEST_F(BakeViewTest, ShownDockedItOpensTallEnoughForItsFirstPanel)
{
    window->resize(1440, 900);
    window->show();
    settle();
    ZpMesh* mesh = addMesh(addReference("Head"), "retopo");
    scene->selectObject(mesh);
    window->interface->showView("bakeView", true);
    settle();
    ASSERT_FALSE(view->isFloating());
    ASSERT_NE(shown(), nullptr);
    // Far more than a sliver: the first panel of settings (or 60 % of the window) shows whole.
    const int wanted = view->wantedHeight();
    EXPECT_GE(wanted, qMin(shown()->sizeHint().height(), 900 * 3 / 5));
    // The other panels of the column keep their minimums; the bake panel takes most of the rest.
    EXPECT_GT(view->height(), 400);
    EXPECT_EQ(window->size(), QSize(1440, 900));
    window->hide();
}
