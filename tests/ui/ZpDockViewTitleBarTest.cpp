// The panels' title bar: the extra text, the hide button of every panel, the buttons of docked and
// floating panels, the roll-up of a floating panel that keeps its height for the unroll, and the
// "Visible In Fullscreen" entry of its context menu.
#include "ZpDockPanelsFixture.h"

#include "ui/ZpDockView.h"
#include "ui/ZpDockViewTitleBar.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using DockViewTitleBarTest = ZpDockPanelsTest;

// What the bar shows: the buttons visible on it and the title.
QString shownButtons(ZpDockViewTitleBar* bar)
{
    // isVisibleTo(bar) tells whether a button would show if the bar did, so the answer holds even
    // when the panel isn't on screen. The names come in a fixed order, whatever the layout:
    // expand, contract, hide. A bar with the first one hidden therefore gives "contract,hide".
    QStringList names;
    if (bar->expandButton->isVisibleTo(bar))
        names << "expand";
    if (bar->contractButton->isVisibleTo(bar))
        names << "contract";
    if (bar->hideButton->isVisibleTo(bar))
        names << "hide";
    return names.join(',');
}

} // namespace

TEST_F(DockViewTitleBarTest, OnlyTheLatestExtraTextFollowsTheTitle)
{
    ZpDockView* view = window->findChild<ZpDockView*>("sceneView");
    ASSERT_NE(view, nullptr);
    // The second call must replace the first text, not add to it. The label then holds the title,
    // a space, the text in brackets and a trailing space, and resetTitle() takes all of that away
    // again.
    view->setTitleExtra("one");
    view->setTitleExtra("two");
    EXPECT_EQ(view->titleBar->titleLabel->text(), view->windowTitle() + " (two) ");
    view->resetTitle();
    EXPECT_EQ(view->titleBar->titleLabel->text(), view->windowTitle());
}

TEST_F(DockViewTitleBarTest, EveryPanelsHideButtonAsksToHideThatPanel)
{
    const QList<ZpDockView*> views = window->findChildren<ZpDockView*>();
    ASSERT_GE(views.size(), 7);
    for (ZpDockView* view : views) {
        // A new spy for each panel keeps the count at one click. The two arguments checked below
        // are the panel's object name and false, the visibility being asked for.
        QSignalSpy asked(view, &ZpDockView::signalClickMenu);
        view->titleBar->hideButton->click();
        ASSERT_EQ(asked.size(), 1) << view->objectName().toStdString();
        EXPECT_EQ(asked.at(0).at(0).toString(), view->objectName());
        EXPECT_FALSE(asked.at(0).at(1).toBool());
        EXPECT_EQ(view->titleBar->hideButton->property("ignoredByInterfaceHandler"), QVariant(true));
    }
}

TEST_F(DockViewTitleBarTest, ButtonsFollowDockingFloatingAndRollingUp)
{
    ZpDockView* view = window->findChild<ZpDockView*>("logView");
    ASSERT_NE(view, nullptr);
    ZpDockViewTitleBar* bar = view->titleBar;
    EXPECT_EQ(shownButtons(bar), "hide");
    floatAndShow(view, QSize(320, 300));
    EXPECT_EQ(shownButtons(bar), "contract,hide");

    // Taken while the panel floats unrolled. The contract button must store exactly this rectangle
    // in floatingGeometry, and both waits below measure the height against it.
    const QRect before = view->geometry();
    bar->contractButton->click();
    EXPECT_EQ(shownButtons(bar), "expand,hide");
    EXPECT_EQ(bar->floatingGeometry, before);
    EXPECT_TRUE(view->contracted);
    // The unroll gives back the recorded height wherever the window now is.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->height() < before.height(); }, 5000));
    // The window moves while rolled up, so the stored rectangle is right about the height but out
    // of date about the position. Unrolling must therefore bring back the height alone: restoring
    // the whole rectangle would make the window jump back by (30, 40).
    view->move(before.topLeft() + QPoint(30, 40));
    bar->expandButton->click();
    EXPECT_EQ(shownButtons(bar), "contract,hide");
    EXPECT_FALSE(view->contracted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->height() == before.height(); }, 5000));
    EXPECT_EQ(view->geometry().topLeft(), before.topLeft() + QPoint(30, 40));

    // The panel is rolled up again before docking, so the last check can tell whether docking
    // cleared that state. If it survived, the bar would offer "expand,hide" after the second
    // float.
    bar->contractButton->click();
    view->QDockWidget::setFloating(false);
    settle();
    EXPECT_EQ(shownButtons(bar), "hide");
    view->QDockWidget::setFloating(true);
    settle();
    EXPECT_EQ(shownButtons(bar), "contract,hide") << "docking ends the roll-up";
}

TEST_F(DockViewTitleBarTest, APanelMadeFloatingOffersTheRollUpAtOnce)
{
    // Without a main window the panel is a window of its own from the start.
    ZpDockView loose("Loose", "looseView", nullptr, nullptr, Qt::LeftDockWidgetArea);
    EXPECT_EQ(shownButtons(loose.titleBar), "contract,hide");
    // QRect's two-corner constructor counts both corners, so this is a 1 x 1 rectangle at (-1,
    // -1), not a null one. It is what the bar holds before any roll-up.
    EXPECT_EQ(loose.titleBar->floatingGeometry, QRect(QPoint(-1, -1), QPoint(-1, -1)));
    EXPECT_EQ(loose.titleBar->titleLabel->text(), "Loose");
}

TEST_F(DockViewTitleBarTest, VisibleInFullscreenChangesOnlyWhenTheEntryIsChosen)
{
    ZpDockView* view = window->findChild<ZpDockView*>("logView");
    ASSERT_NE(view, nullptr);
    floatAndShow(view, QSize(320, 200));
    view->setProperty("visibleInFullscreen", false);
    struct Step
    {
        bool choose;
        bool expected;
    };
    // Closed without a choice, chosen (on), closed, chosen again (off).
    const Step steps[] = {{false, false}, {true, true}, {false, true}, {true, false}};
    for (const Step& step : steps) {
        // Starts as the opposite of the panel's state. If the timer's code never reaches the
        // entry, the comparison at the end of a choosing step fails instead of passing by luck.
        bool offeredChecked = !view->property("visibleInFullscreen").toBool();
        // Armed before the menu opens, because slotShowContextMenu() returns only once the menu is
        // gone; this code runs from the event loop inside that call. The captured reference stays
        // valid, as the call ends within the same pass of the loop.
        QTimer::singleShot(0, [&offeredChecked, step] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QAction* entry = menu->findChild<QAction*>("visibleInFullscreen");
            if (!entry || !step.choose) {
                // Closing the menu is what lets the waiting call return on a step without a
                // choice.
                menu->close();
                return;
            }
            // Read before the key press, since choosing a checkable entry flips its check mark.
            offeredChecked = entry->isChecked();
            menu->setActiveAction(entry);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &press);
        });
        const bool before = view->property("visibleInFullscreen").toBool();
        view->titleBar->slotShowContextMenu(QPoint(5, 5));
        EXPECT_EQ(view->property("visibleInFullscreen").toBool(), step.expected);
        if (step.choose)
            EXPECT_EQ(offeredChecked, before) << "the entry shows the panel's state";
    }
}
