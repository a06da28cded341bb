// Window layout: dock visibility from the preferences, saving and restoring the docked layout, the
// shipped default, and the maximised view. The application command module's reaction to view
// preferences is stood in for by the fixture.
#include "ZephranWindowFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "support/ZpQtPrinters.h"
#include "ui/ZpDockView.h"
#include "ui/ZpInspectorView.h"
#include "ui/ZpToolOptionsView.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFile>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace {

// Changes docks, preferences and the maximised state of the window, then compares the dock views
// shown with an expected list of names. A view can change through its preference, through the
// saved or shipped layout, or through maximising, and the tests check that these agree afterwards.
// Calling buildWindow again on the same folder plays the next start of the program, so what was
// written to disk is read back.
class ZephranLayoutTest : public ZephranWindowTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons", "menubar", "toolbars"}; }
    // The window with the command module's reaction to view preferences.
    void buildWindow()
    {
        ZephranWindowTest::buildWindow();
        reactToPreferencesLikeTheCommandModule();
    }
    // The dock views shown, by name.
    QStringList shownViews() const
    {
        // isHidden tells what was asked of a view even while the window itself is not on screen.
        // Sorting makes the list independent of the order in which the children were created.
        QStringList names;
        for (ZpDockView* view : window->findChildren<ZpDockView*>())
            if (!view->isHidden())
                names.append(view->objectName());
        names.sort();
        return names;
    }
    bool shelvesShown() const { return !window->getShelf("mainShelf")->isHidden(); }
    // Kept in alphabetical order, because shownViews() sorts its result before the two are
    // compared.
    const QStringList defaultViews = {"historyView", "inspectorView", "logView", "sceneView", "toolOptionsView"};
};

} // namespace

TEST_F(ZephranLayoutTest, ViewsFollowTheirPreferencesFromAnyFile)
{
    // Larger than views.xml, so read after it.
    write("preferences/more.xml", "<property name=\"bakeView\" type=\"bool\" value=\"true\" />\n"
                                  "<property name=\"noSuchView\" type=\"bool\" value=\"true\" />\n<!--"
                                      + QByteArray(600, '.') + "-->\n");
    buildWindow();
    // The extra file only adds a view, so the default ones must still be there. The name without a
    // view must be passed over without a log line.
    QStringList expected = defaultViews;
    expected.append("bakeView");
    expected.sort();
    EXPECT_EQ(shownViews(), expected);
    EXPECT_TRUE(logText().contains("Show view \"bakeView\" true \n"));
    EXPECT_FALSE(logText().contains("Show view \"noSuchView\""));
}

TEST_F(ZephranLayoutTest, SavedLayoutAndVisibilityComeBackInTheNextRun)
{
    buildWindow();
    // The log view starts on the right, so finding it on the left later shows that the saved
    // layout was applied.
    window->addDockWidget(Qt::LeftDockWidgetArea, window->logView);
    window->execCommand("historyView", false);
    EXPECT_FALSE(shownViews().contains("historyView"));
    window->interface->saveUI();
    ASSERT_TRUE(folder->exists("ui/ui.dat"));
    const QString views = QString::fromUtf8(folder->read("preferences/views.xml"));
    EXPECT_TRUE(views.contains("<property name=\"historyView\" type=\"bool\" value=\"false\" />"));
    EXPECT_TRUE(views.contains("<property name=\"showToolbar\" type=\"bool\" value=\"true\" />"));

    buildWindow();
    // The hidden view comes from the preferences at start-up, before a layout is loaded. The dock
    // position is still the default one here and changes only with loadUI().
    EXPECT_FALSE(shownViews().contains("historyView"));
    EXPECT_EQ(window->dockWidgetArea(window->logView), Qt::RightDockWidgetArea);
    window->interface->loadUI();
    EXPECT_EQ(window->dockWidgetArea(window->logView), Qt::LeftDockWidgetArea);
    // The menu's check marks have to follow too, or the menu would show a view as on while it is
    // hidden.
    EXPECT_FALSE(window->getMenuAction("historyView")->isChecked());
    EXPECT_TRUE(window->getMenuAction("logView")->isChecked());
}

TEST_F(ZephranLayoutTest, ResetBringsBackTheShippedLayout)
{
    buildWindow();
    window->addDockWidget(Qt::LeftDockWidgetArea, window->logView);
    window->execCommand("inspectorView", false);
    window->execCommand("bakeView", true);
    // Three changes have to be undone at once: a moved dock, a default view switched off and an
    // extra view switched on.
    window->interface->resetUI();
    EXPECT_EQ(shownViews(), defaultViews);
    EXPECT_EQ(window->dockWidgetArea(window->logView), Qt::RightDockWidgetArea);
    EXPECT_TRUE(window->preferences->getBool("inspectorView"));
    EXPECT_FALSE(window->getMenuAction("bakeView")->isChecked());
}

TEST_F(ZephranLayoutTest, WithoutLayoutFilesNothingChanges)
{
    // Nothing has been saved and now the shipped layout is gone as well, so neither loading nor
    // resetting has a file to read. Both must then leave views and preferences as they are.
    QFile::remove(folder->filePath("defaults/ui.dat"));
    buildWindow();
    window->execCommand("inspectorView", false);
    window->interface->loadUI();
    window->interface->resetUI();
    EXPECT_FALSE(shownViews().contains("inspectorView"));
    EXPECT_FALSE(window->preferences->getBool("inspectorView"));
}

TEST_F(ZephranLayoutTest, MaximisedViewHidesAndRestoresWhatWasShown)
{
    buildWindow();
    // Marks the one view that has to stay when the others are hidden.
    window->toolOptionsView->setKeepVisibleInFullscreen(true);
    // maximize() is a toggle: this call hides the views, and the next one brings them back.
    window->maximize();
    EXPECT_TRUE(window->maximized);
    EXPECT_TRUE(window->property("isMaximized").toBool());
    EXPECT_EQ(shownViews(), QStringList({"toolOptionsView"}));
    EXPECT_TRUE(window->statusBar()->isHidden());
    EXPECT_FALSE(shelvesShown());
    EXPECT_TRUE(window->interface->statusBarWithProgress);

    // A view's preference switched off while maximised does not keep it away afterwards.
    window->execCommand("logView", false);
    window->maximize();
    EXPECT_FALSE(window->maximized);
    // Coming back restores the views that were shown before maximising, so the log view returns
    // although its preference was switched off in between.
    EXPECT_EQ(shownViews(), defaultViews);
    EXPECT_FALSE(window->statusBar()->isHidden());
    EXPECT_TRUE(shelvesShown());
    EXPECT_FALSE(window->interface->statusBarWithProgress);
}

TEST_F(ZephranLayoutTest, ShelvesCanStayInTheMaximisedView)
{
    struct Case
    {
        bool keep;
        bool shownBefore;
        bool shownWhileMaximised;
        bool shownAfter;
    };
    // Keeping the shelves only leaves them as they were: shelves hidden beforehand stay hidden in
    // the second row. In the third row they are shown, go away while maximised and come back.
    const Case cases[] = {
        {true, true, true, true},
        {true, false, false, false},
        {false, true, false, true},
        {false, false, false, false},
    };
    for (const Case& c : cases) {
        // A new window for each row, so that no maximised state is carried over. The preferences a
        // row depends on are set again right after.
        buildWindow();
        window->preferences->setBool("keepToolbarsInFullscreen", c.keep);
        window->execCommand("showToolbar", c.shownBefore);
        window->maximize();
        EXPECT_EQ(shelvesShown(), c.shownWhileMaximised) << c.keep << c.shownBefore;
        window->maximize();
        EXPECT_EQ(shelvesShown(), c.shownAfter) << c.keep << c.shownBefore;
    }
}

TEST_F(ZephranLayoutTest, SavingWhileMaximisedSavesTheNormalLayout)
{
    buildWindow();
    window->maximize();
    window->interface->saveUI();
    // Saving leaves the maximised view first. Otherwise the views hidden for it would be stored as
    // switched off and be missing at the next start.
    EXPECT_FALSE(window->maximized);
    EXPECT_EQ(shownViews(), defaultViews);
    const QString views = QString::fromUtf8(folder->read("preferences/views.xml"));
    EXPECT_TRUE(views.contains("<property name=\"logView\" type=\"bool\" value=\"true\" />"));
    EXPECT_TRUE(views.contains("<property name=\"showToolbar\" type=\"bool\" value=\"true\" />"));
}

TEST_F(ZephranLayoutTest, WithoutASavedLayoutTheInspectorGetsMostOfItsColumn)
{
    buildWindow();
    window->resize(1400, 900);
    window->show();
    // Heights mean something only once the window is shown and its layout has been worked out, so
    // pending events are handled before and after loading.
    QCoreApplication::processEvents();
    ASSERT_FALSE(folder->exists("ui/ui.dat"));
    window->interface->loadUI();
    QCoreApplication::processEvents();
    EXPECT_GT(window->inspectorView->height(), window->logView->height());
    EXPECT_GT(window->inspectorView->height(), window->historyView->height());
    window->hide();
}
