// The inspector: the selected object's panel or the placeholder, panels that stay with their objects
// across selections and deletions, the scroll position kept per object, and the controls of a shown
// reference panel reaching the reference with their undo steps.
#include "ZpDockPanelsFixture.h"
#include "support/ZpScriptedDialogs.h"

#include "framework/ZpObject.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "ui/ZpDropPanel.h"
#include "ui/ZpFalloffControl.h"
#include "ui/ZpInspectorView.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

// Gives the tests a direct way into the inspector: shown() is the widget now sitting in the scroll
// area, and the tests compare it by identity with each object's inspectorWidget or with the
// placeholder.
class InspectorViewTest : public ZpDockPanelsTest
{
protected:
    void SetUp() override
    {
        // window is inherited, so the base set-up runs before it is read here.
        ZpDockPanelsTest::SetUp();
        inspector = window->inspectorView;
    }
    QWidget* shown() const { return inspector->scrollArea->widget(); }
    // Joins the text of every label under the shown widget, at any depth. Comparing the result
    // with one plain sentence therefore also fails if a second label is there, since even an empty
    // one adds a '|'. With no widget the result is empty.
    QString shownText() const
    {
        QStringList texts;
        if (shown())
            for (QLabel* label : shown()->findChildren<QLabel*>())
                texts << label->text();
        return texts.join('|');
    }
    QScrollBar* vbar() const { return inspector->scrollArea->verticalScrollBar(); }

    ZpInspectorView* inspector = nullptr;
};

} // namespace

TEST_F(InspectorViewTest, ShowsThePanelOfTheSelectedObjectOrThePlaceholder)
{
    ZpReferenceMesh* head = addReference("Head");
    ZpReferenceMesh* hand = addReference("Hand");
    // QPointer turns null when its widget is destroyed, so the checks after the loop can tell a
    // kept panel from a deleted one without touching freed memory.
    QPointer<QWidget> headPanel = head->inspectorWidget;
    QPointer<QWidget> handPanel = hand->inspectorWidget;
    scene->selectObject(static_cast<ZpObject*>(nullptr));
    EXPECT_EQ(shownText(), "No object selected");

    struct Step
    {
        ZpObject* select;
        QWidget* expected;
    };
    // Covers object to object, object to nothing, nothing to object and the same object twice. It
    // ends on head, so hand's panel is the one out of view when the checks after the loop run.
    const Step steps[] = {{head, headPanel}, {hand, handPanel}, {nullptr, inspector->placeholder},
                          {head, headPanel}, {head, headPanel}};
    for (const Step& step : steps) {
        scene->selectObject(step.select);
        const std::string what = step.select ? step.select->name.toStdString() : "nothing";
        EXPECT_EQ(shown(), step.expected) << what;
        EXPECT_EQ(inspector->currentObject.data(), step.select) << what;
        // isVisibleTo() asks whether the panel would show if the inspector did, so the check holds
        // even while the inspector itself is not on screen.
        EXPECT_TRUE(shown()->isVisibleTo(inspector)) << what;
    }
    // The panels not shown are kept, hidden and out of the scroll area, by their objects.
    ASSERT_FALSE(handPanel.isNull());
    // QScrollArea deletes the widget it holds when another is set. A living panel without a parent
    // was therefore taken out of the area, not just replaced.
    EXPECT_EQ(handPanel->parent(), nullptr);
    EXPECT_TRUE(handPanel->isHidden());
    ASSERT_FALSE(headPanel.isNull());
    EXPECT_TRUE(headPanel->findChild<QCheckBox*>("reference_wireframe") != nullptr);
}

TEST_F(InspectorViewTest, RemembersTheScrollPositionPerObject)
{
    ZpReferenceMesh* head = addReference("Head");
    ZpReferenceMesh* hand = addReference("Hand");
    scene->selectObject(head);
    // The height is kept small so that the panel overflows and the scroll bar has a range;
    // otherwise every position would be 0 and the comparisons below would prove nothing.
    floatAndShow(inspector, QSize(320, 160));
    ASSERT_GT(vbar()->maximum(), 40) << "the reference's panels must be taller than the panel";

    // The maximum is at least 41 here, so this position is at least 36 and cannot be confused with
    // the 0 and 17 used for the other states.
    vbar()->setValue(vbar()->maximum() - 5);
    const int headPosition = vbar()->value();
    scene->selectObject(hand);
    settle();
    EXPECT_EQ(vbar()->value(), 0) << "a panel shown the first time starts at the top";
    vbar()->setValue(17);

    struct Step
    {
        ZpObject* select;
        int position;
    };
    // Selecting head while it is already shown must not reset its position, and the detour over
    // the placeholder must not store 0 for it. The last step shows that hand's 17 was not
    // overwritten by head's value.
    const Step steps[] = {{head, headPosition}, {head, headPosition}, {nullptr, 0}, {head, headPosition},
                          {hand, 17}};
    for (const Step& step : steps) {
        scene->selectObject(step.select);
        settle();
        EXPECT_EQ(vbar()->value(), step.position) << (step.select ? step.select->name.toStdString() : "nothing");
    }
}

TEST_F(InspectorViewTest, DeletingTheShownObjectLeavesWhatTheSceneSelectsNext)
{
    ZpReferenceMesh* head = addReference("Head");
    ZpReferenceMesh* hand = addReference("Hand");
    ZpMesh* retopo = addMesh(hand, "Retopo");

    // A deleted mesh leaves its reference selected, a deleted reference the first remaining one, and
    // the last reference nothing.
    struct Case
    {
        ZpObject* deleted;
        ZpObject* next;
    };
    // The cases share one scene and build on each other: once retopo and head are gone, hand is
    // the only reference left. The order also keeps the next pointers valid, because hand is
    // deleted only after its last use as next.
    const Case cases[] = {{retopo, hand}, {head, hand}, {hand, nullptr}};
    for (const Case& c : cases) {
        // Copied before the deletion, because the messages below are built when c.deleted no
        // longer points to a living object.
        const std::string what = c.deleted->name.toStdString();
        QPointer<QWidget> deletedPanel = c.deleted->inspectorWidget;
        scene->selectObject(c.deleted);
        ASSERT_EQ(shown(), deletedPanel.data()) << what;
        scene->deleteObject(c.deleted->id, false);
        EXPECT_TRUE(deletedPanel.isNull()) << what << ": the panel goes with its object";
        EXPECT_EQ(inspector->currentObject.data(), c.next) << what;
        EXPECT_EQ(shown(), c.next ? c.next->inspectorWidget.data() : inspector->placeholder) << what;
        EXPECT_TRUE(shown()->isVisibleTo(inspector)) << what;
    }
    EXPECT_EQ(shownText(), "No object selected");
}

TEST_F(InspectorViewTest, DeletingTheActiveReferenceKeepsThePanelOfTheShownMesh)
{
    // The active reference tells the inspector when it goes, even while another object is shown.
    ZpReferenceMesh* head = addReference("Head");
    ZpReferenceMesh* hand = addReference("Hand");
    ZpMesh* retopo = addMesh(hand, "Retopo");
    scene->selectObject(head);
    scene->selectObject(retopo);
    ASSERT_EQ(shown(), retopo->inspectorWidget.data());

    scene->deleteObject(head->id, false);
    // Selecting the mesh again makes the result independent of what the deletion left selected.
    scene->selectObject(retopo);
    ASSERT_FALSE(retopo->inspectorWidget.isNull());
    EXPECT_EQ(shown(), retopo->inspectorWidget.data());
}

TEST_F(InspectorViewTest, ObjectsGoingWithoutNoticeLeaveNothingDangling)
{
    ZpReferenceMesh* head = addReference("Head");
    ZpReferenceMesh* hand = addReference("Hand");
    scene->selectObject(head);
    // Deleted behind the inspector's back (as at shut-down): the shown panel goes with it.
    delete head;
    // The view's pointer already reads null here, so selecting hand next starts without a stale
    // previous object.
    EXPECT_TRUE(inspector->currentObject.isNull());
    scene->selectObject(hand);
    EXPECT_EQ(shown(), hand->inspectorWidget.data());
    scene->selectObject(static_cast<ZpObject*>(nullptr));
    EXPECT_EQ(shownText(), "No object selected");
}

TEST_F(InspectorViewTest, ControlsOfTheShownReferenceReachItWithTheirUndoSteps)
{
    ZpReferenceMesh* head = addReference("Head");
    ZpReferenceMesh* hand = addReference("Hand");
    scene->selectObject(head);
    floatAndShow(inspector, QSize(340, 900));
    // With an empty stack, the index and text positions in the loop count only the steps made by
    // these clicks.
    undoStack->clear();
    // The colour button's dialog picks this colour.
    ZpScriptedDialogs dialogs;
    dialogs.expectColor(QColor(200, 40, 30));

    struct Case
    {
        const char* control;
        std::function<QVariant()> state;
        const char* undoText; // empty: no undo step
    };
    // The lambdas read the live value at each call, so one lambda serves before the click, after
    // it and after the undo. Isolating head shows on the other reference, which is why the last
    // row watches hand.
    const Case cases[] = {
        {"reference_wireframe", [&] { return QVariant(head->showWireframe); }, "Value Changed (Head)"},
        {"reference_smoothShade", [&] { return QVariant(head->smoothShade); }, "Value Changed (Head)"},
        {"reference_contour", [&] { return QVariant(head->showContour); }, "Value Changed (Head)"},
        {"masking_showInViewport", [&] { return QVariant(head->showMask); }, ""},
        {"visible", [&] { return QVariant(head->visible); }, "Value Changed (Head)"},
        {"color", [&] { return QVariant(head->color); }, "Value Changed (Head)"},
        {"isolate", [&] { return QVariant(hand->visible); }, "Isolate Reference"},
    };
    for (const Case& c : cases) {
        auto* control = shown()->findChild<QAbstractButton*>(c.control);
        ASSERT_NE(control, nullptr) << c.control;
        inspector->scrollArea->ensureWidgetVisible(control);
        settle();
        const QVariant before = c.state();
        // Stays 0 in every round: a click that records a step moves the index to 1 and the undo
        // brings it back, while the mask switch records nothing.
        const int steps = undoStack->index();
        // A real click through the scroll area, whose left-button drag scrolls the panel.
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(6, control->height() / 2));
        EXPECT_NE(c.state(), before) << c.control;
        // An empty string starts with the terminating zero, so this is false for the row without
        // an undo step.
        if (*c.undoText) {
            ASSERT_EQ(undoStack->index(), steps + 1) << c.control;
            EXPECT_EQ(undoStack->text(steps), c.undoText) << c.control;
            undoStack->undo();
            EXPECT_EQ(c.state(), before) << c.control;
        } else {
            EXPECT_EQ(undoStack->index(), steps) << c.control;
        }
    }
}

TEST_F(InspectorViewTest, SpinBoxAndButtonsOfTheMaskingPanelReachTheReference)
{
    ZpReferenceMesh* head = addReference("Head");
    scene->selectObject(head);
    floatAndShow(inspector, QSize(340, 900));
    auto* intensity = shown()->findChild<QSpinBox*>("masking_intensity");
    ASSERT_NE(intensity, nullptr);
    // The spin box counts in percent and the reference stores a fraction: 40 becomes 0.4, and the
    // reset below gives 0.7 and 70.
    intensity->setValue(40);
    EXPECT_FLOAT_EQ(head->maskIntensity, 0.4f);
    auto* reset = shown()->findChild<QPushButton*>("masking_intensityReset");
    ASSERT_NE(reset, nullptr);
    reset->click();
    EXPECT_FLOAT_EQ(head->maskIntensity, 0.7f);
    EXPECT_EQ(intensity->value(), 70);
}

TEST_F(InspectorViewTest, TheMaskingSectionUnrollsAndItsCurveReachesTheReferenceOnRelease)
{
    ZpReferenceMesh* head = addReference("Head");
    scene->selectObject(head);
    // Tall enough for every panel of a reference: a panel that can scroll holds presses back for its
    // kinetic scrolling, and the events below are sent straight to the curve.
    floatAndShow(inspector, QSize(360, 2400));
    ZpDropPanel* masking = head->getDropPanel("masking");
    ASSERT_NE(masking, nullptr);
    masking->dropButton->click();
    QElapsedTimer timer;
    timer.start();
    // The section grows over time, so the loop keeps events running in 20 ms slices for up to two
    // seconds; the check after it reports a section that never unrolled.
    while (masking->holder->height() < 100 && timer.elapsed() < 2000)
        QTest::qWait(20);
    EXPECT_GE(masking->holder->height(), 100);

    auto* curve = masking->findChild<ZpFalloffControl*>("masking_curvatureFalloff");
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->text(), "Masking Curve");
    // Forces a paint at once, before the handle's position is read from the curve.
    curve->grab();
    const ZpFalloffControlParams before = head->getFalloff("masking_curvatureFalloff");
    // Drag the first handle 14 pixels to the right.
    const QPoint handle = curve->handle1 + QPoint(5, 5);
    // Press and release share the same 5 pixel offset, so it cancels out and only the 14 pixels
    // count.
    const QPoint to = handle + QPoint(14, 0);
    // In a mouse event, button is the one that caused it and held is the state afterwards: a move
    // causes none, and the release leaves none held.
    const auto send = [curve](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), curve->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(curve, &event);
    };
    send(QEvent::MouseMove, handle, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    // Dragging changes only the control; the reference keeps its old curve until the button is
    // released.
    EXPECT_EQ(head->getFalloff("masking_curvatureFalloff"), before);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    const ZpFalloffControlParams after = head->getFalloff("masking_curvatureFalloff");
    // Pixels become curve units through steps: if steps were 140, the 14 pixels would add 0.1. The
    // result is capped at 1, the right end of the curve.
    EXPECT_NEAR(after.p1x, std::min(1.0f, before.p1x + 14.0f / float(curve->steps)), 1e-5);
    EXPECT_EQ(after.p2x, before.p2x);
}
