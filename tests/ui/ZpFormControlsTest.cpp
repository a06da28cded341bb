// The form controls: dragging the falloff curve's handles (one announcement per release, clamped to the
// unit square), the colour button's pick on any mouse button, the vector control's silent setter, and the
// drop panel's animated heights.
#include "support/ZpScriptedDialogs.h"
#include "ui/ZpColorButton.h"
#include "ui/ZpDropPanel.h"
#include "ui/ZpFalloffControl.h"
#include "ui/ZpVector3DControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::NoButton)
{
    // Qt's buttons() is the state after the event, so the released button is no longer in it. The
    // other events pass the same button as the held one, and a plain hover has none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A hover, a left drag from `from` to `to` and the release.
void drag(QWidget* w, QPoint from, QPoint to)
{
    mouse(w, QEvent::MouseMove, from);
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, to, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton);
}

// Lets the event loop run until the condition holds (or the time is up); the condition's last answer.
bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the first wait, so one that already holds costs no time. It
    // is asked once more after the loop, so a change during the last 10 ms pause still counts.
    while (!condition() && timer.elapsed() < milliseconds)
        QTest::qWait(10);
    return condition();
}

struct Falloff
{
    // The size is set before the paint, because the cases work with pixel positions that hold only
    // at 150 x 80. Each case builds its own Falloff, so a drag starts from the default points and
    // not from where the last one ended.
    Falloff()
    {
        control.resize(150, 80);
        control.show();
        // The handle positions and the scale of a drag come from the last paint.
        control.grab();
    }
    ZpFalloffControl control;
};

} // namespace

TEST(FalloffControl, DraggingAHandleAnnouncesOnceOnReleaseWithinTheUnitSquare)
{
    // At 150 x 80 the curve area is 140 x 70: the default handles sit at (105, 0) and (105, 70) in curve
    // coordinates, 5 pixels further in the widget's.
    struct Case
    {
        const char* what;
        QPoint from, to;
        int announcements;
        ZpFalloffControlParams expected;
    };
    // One unit is 70 pixels in both directions. Moving 7 pixels right adds 7 / 70 = 0.1, so 0.5
    // becomes 0.6; moving 35 pixels up, from 79 to 44, adds 0.5. The drag is relative to where it
    // was grabbed: the third case starts 4 pixels off the handle on each axis, yet its x stays
    // 0.5. The first case would add 7 units to x and is held at 1.
    const Case cases[] = {
        {"first point far beyond the top right", {110, 5}, {600, -400}, 1, {1.0f, 1.0f, 0.5f, 0.0f}},
        {"second point 7 pixels right", {110, 75}, {117, 75}, 1, {0.5f, 1.0f, 0.6f, 0.0f}},
        {"second point within reach of its handle", {114, 79}, {114, 44}, 1, {0.5f, 1.0f, 0.5f, 0.5f}},
        {"away from both handles", {30, 40}, {80, 10}, 0, {0.5f, 1.0f, 0.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        Falloff f;
        QSignalSpy spy(&f.control, &ZpFalloffControl::signalChanged);
        drag(&f.control, c.from, c.to);
        ASSERT_EQ(spy.count(), c.announcements) << c.what;
        const ZpFalloffControlParams p = f.control.params();
        EXPECT_NEAR(p.p1x, c.expected.p1x, 1e-6) << c.what;
        EXPECT_NEAR(p.p1y, c.expected.p1y, 1e-6) << c.what;
        EXPECT_NEAR(p.p2x, c.expected.p2x, 1e-6) << c.what;
        EXPECT_NEAR(p.p2y, c.expected.p2y, 1e-6) << c.what;
        // The announcement must carry the same values that params() returns after the release.
        if (c.announcements)
            EXPECT_EQ(spy.first().first().value<ZpFalloffControlParams>(), p) << c.what;
    }
}

TEST(FalloffControl, WhereBothHandlesAreInReachTheSecondIsDragged)
{
    Falloff f;
    f.control.setParams(0.5f, 0.5f, 0.5f, 0.5f);
    // Painted again so the handles move to their new place, (110, 40). Without it they would still
    // be at (110, 5) and (110, 75), 35 pixels from the press. The drag then moves 14 pixels, 14 /
    // 70 = 0.2, and only the second point goes from 0.5 to 0.7.
    f.control.grab();
    drag(&f.control, {110, 40}, {124, 40});
    EXPECT_EQ(f.control.params().p1x, 0.5f);
    EXPECT_NEAR(f.control.params().p2x, 0.7f, 1e-6);
}

TEST(FalloffControl, OtherButtonsAndSettersAnnounceNothing)
{
    Falloff f;
    QSignalSpy spy(&f.control, &ZpFalloffControl::signalChanged);
    // The same gesture as a left drag on the first handle, but with the right button. One count at
    // the end covers this gesture and both setters.
    mouse(&f.control, QEvent::MouseMove, {110, 5});
    mouse(&f.control, QEvent::MouseButtonPress, {110, 5}, Qt::RightButton);
    mouse(&f.control, QEvent::MouseMove, {140, 5}, Qt::RightButton);
    mouse(&f.control, QEvent::MouseButtonRelease, {140, 5}, Qt::RightButton);
    f.control.setParams(0.1f, 0.2f, 0.3f, 0.4f);
    // Replaces the first point only; the second keeps 0.3 and 0.4 from setParams(). The limit to
    // the unit square belongs to dragging, so a caller that needs it must clamp before calling.
    f.control.setP1(2.0f, -1.0f);
    EXPECT_EQ(spy.count(), 0);
    // Points set from code are kept as given.
    EXPECT_EQ(f.control.params(), (ZpFalloffControlParams{2.0f, -1.0f, 0.3f, 0.4f}));
}

TEST(FalloffControl, CurveValues)
{
    ZpFalloffControlParams p;
    // The two x values are crossed, but they mirror each other around 0.5, so the middle of the
    // curve is still expected at 0.5.
    p.p1x = 0.9f;
    p.p2x = 0.1f;
    EXPECT_FLOAT_EQ(ZpFalloffControl::eval(p, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(ZpFalloffControl::eval(p, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(ZpFalloffControl::eval(p, 1.0f), 0.0f);
    ZpFalloffControl control;
    // Unlike the static form, this one remembers: it stores its result in current and moves the
    // former one to previous. After eval(0.5) and eval(1.0), previous.y is the 0.5 of the first
    // call, so the order of the calls matters.
    EXPECT_FLOAT_EQ(control.eval(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(control.current.x, 0.5f);
    control.eval(1.0f);
    EXPECT_FLOAT_EQ(control.previous.y, 0.5f);
    EXPECT_FLOAT_EQ(control.current.x, 1.0f);
}

TEST(ColorButton, AnyButtonsReleasePicksAndAnnouncesTheColour)
{
    ZpColorButton button(nullptr);
    EXPECT_EQ(button.color(), QColor(255, 0, 0));
    QSignalSpy changed(&button, &ZpColorButton::signalColorChanged);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    ZpScriptedDialogs dialogs;
    // One colour is scripted for two dialogs, so the second release gets no colour and counts as
    // cancelled. Both dialogs still show up in asked.
    dialogs.expectColor(QColor(1, 2, 3));
    mouse(&button, QEvent::MouseButtonPress, {3, 3}, Qt::RightButton);
    mouse(&button, QEvent::MouseButtonRelease, {3, 3}, Qt::RightButton);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(button.color(), QColor(1, 2, 3));
    // A cancelled dialog keeps the colour and still announces it.
    mouse(&button, QEvent::MouseButtonRelease, {3, 3}, Qt::LeftButton);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.last().first().value<QColor>(), QColor(1, 2, 3));
    // QPushButton's own clicked signal stays quiet for either button, so code that waits for a new
    // colour has to connect to signalColorChanged.
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(dialogs.asked.size(), 2);
}

TEST(Vector3DControl, SetValueIsSilentAndAnEditAnnouncesAllThree)
{
    ZpVector3DControl control;
    QSignalSpy spy(&control, &ZpVector3DControl::signalValueChanged);
    control.setValue(1, 2, 3);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(control.value(), QVector3D(1, 2, 3));
    // Changing one box from code takes the same path as typing in it. The announcement holds the
    // whole vector, with x and z as setValue() left them.
    control.yBox->setValue(5);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.first().first().value<QVector3D>(), QVector3D(1, 5, 3));
}

TEST(DropPanel, OpensToTheContentsHeightAndClosesToNothing)
{
    struct Case
    {
        const char* what;
        int baseHeight;  // 0: the form sets none
    };
    for (const Case c : {Case{"no base size", 0}, Case{"base size", 40}}) {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* inner = new QWidget(content);
        inner->setFixedHeight(60);
        layout->addWidget(inner);
        if (c.baseHeight)
            content->setBaseSize(0, c.baseHeight);
        ZpDropPanel panel("more", "More", "More settings", content);
        panel.show();
        // A base height wins over the contents: with 40 set, the panel opens to 40 although the
        // inner widget needs 60. Without one, the height is the layout's hint, 60 plus its
        // margins.
        const int open = c.baseHeight ? c.baseHeight : content->sizeHint().height();
        ASSERT_GE(open, c.baseHeight ? c.baseHeight : 60) << c.what;
        QSignalSpy spy(&panel, &ZpDropPanel::signalExpandDropPanel);
        EXPECT_EQ(panel.holder->minimumHeight(), 0) << c.what;
        panel.dropButton->click();
        EXPECT_TRUE(panel.expanded) << c.what;
        EXPECT_TRUE(panel.dropButton->property("dropdowndropped").toBool()) << c.what;
        // The expanded flag and the button's property change with the click, but the height is
        // animated and has to be waited for.
        EXPECT_TRUE(waitFor([&] { return panel.holder->minimumHeight() == open; }, 2000)) << c.what;
        panel.dropButton->click();
        EXPECT_FALSE(panel.expanded) << c.what;
        EXPECT_TRUE(waitFor([&] { return panel.holder->minimumHeight() == 0; }, 2000)) << c.what;
        ASSERT_EQ(spy.count(), 2) << c.what;
        EXPECT_EQ(spy.at(0), QVariantList({"more", true})) << c.what;
        EXPECT_EQ(spy.at(1), QVariantList({"more", false})) << c.what;
    }
}

TEST(DropPanel, NewContentReplacesAndDeletesTheOld)
{
    auto* first = new QWidget;
    // A QPointer turns null when its widget is destroyed. No event loop runs between setWidget()
    // and the check, so the old content must be deleted at once; deleteLater() would not be
    // enough.
    QPointer<QWidget> watch(first);
    ZpDropPanel panel("p", "P", "", first);
    auto* second = new QWidget;
    panel.setWidget(second);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(panel.getWidget(), second);
    EXPECT_EQ(second->parentWidget(), panel.holder);
    EXPECT_EQ(panel.holderLayout->sizeHint(), QSize(200, 0));
}
