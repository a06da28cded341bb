// The panels' title bar: the extra text, the hide button of every panel, the buttons of docked and
// floating panels, and the roll-up of a floating panel that keeps its height for the unroll.
#include "ZpDockPanelsFixture.h"

#include "ui/ZpDockView.h"
#include "ui/ZpDockViewTitleBar.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using DockViewTitleBarTest = ZpDockPanelsTest;

// What the bar shows: the buttons visible on it and the title.
QString shownButtons(ZpDockViewTitleBar* bar)
{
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

    const QRect before = view->geometry();
    bar->contractButton->click();
    EXPECT_EQ(shownButtons(bar), "expand,hide");
    EXPECT_EQ(bar->floatingGeometry, before);
    EXPECT_TRUE(view->contracted);
    // The unroll gives back the recorded height wherever the window now is.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->height() < before.height(); }, 5000));
    view->move(before.topLeft() + QPoint(30, 40));
    bar->expandButton->click();
    EXPECT_EQ(shownButtons(bar), "contract,hide");
    EXPECT_FALSE(view->contracted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->height() == before.height(); }, 5000));
    EXPECT_EQ(view->geometry().topLeft(), before.topLeft() + QPoint(30, 40));

    bar->contractButton->click();
    view->QDockWidget::setFloating(false);
    settle();
    EXPECT_EQ(shownButtons(bar), "hide");
    view->QDockWidget::setFloating(true);
    settle();
    EXPECT_EQ(shownButtons(bar), "contract,hide") << "docking ends the roll-up";
}
