// The tool bar: buttons named after their tools with icons from the lower-case tool folder, tool tips with
// the key on a second line, exactly one checked button, and clicks that select only a tool not yet active.
#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "support/ZpTestDataFolder.h"
#include "ui/ZpToolBar.h"

#include <QAction>
#include <QMainWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Builds a tool bar with three tools on a plain main window, without a scene or the full
// application. Tests select tools by name, by index or by click, then compare the checked buttons,
// their icons and the signals sent.
class ToolBarTest : public ::testing::Test
{
protected:
    ToolBarTest()
    {
        preferences = new ZpPreferences(nullptr, &window);
        ui = new ZpInterface(&window, nullptr, nullptr, preferences);
        bar = new ZpToolBar("Tools", ui, &window, nullptr, &window);
        for (const char* name : {"SimpleEdit", "Cut", "Patch"})
            bar->addButton(name, QString(name) + " tool");
    }
    ~ToolBarTest() override
    {
        // The bar was given the interface, so it goes first; both go before the window, which is a
        // member and outlives this body.
        delete bar;
        delete ui;
    }
    // Returns a list, so that no checked button and several checked ones both show in a
    // comparison.
    QStringList checked() const
    {
        QStringList names;
        for (ZpToolButton* button : bar->buttons)
            if (button->isChecked())
                names << button->objectName();
        return names;
    }
    ZpToolButton* button(const QString& name) const
    {
        for (ZpToolButton* b : bar->buttons)
            if (b->objectName() == name)
                return b;
        return nullptr;
    }

    // As a member it is set up before the constructor body runs, so the icon folder is there when
    // the buttons are added.
    ZpTestDataFolder folder{{"tools"}};
    QMainWindow window;
    ZpPreferences* preferences = nullptr;
    ZpInterface* ui = nullptr;
    ZpToolBar* bar = nullptr;
};

} // namespace

TEST_F(ToolBarTest, ButtonsAreNamedAfterTheirToolsAndShowTheKeyInTheirTip)
{
    ASSERT_EQ(bar->actions.size(), 3u);
    EXPECT_EQ(bar->actions[1]->objectName(), "Cut");
    EXPECT_EQ(bar->actions[1]->toolTip(), "Cut tool");
    ZpToolButton* edit = button("SimpleEdit");
    ASSERT_NE(edit, nullptr);
    // The icons live in the tool's folder, named in lower case.
    EXPECT_FALSE(edit->icon.isNull());
    EXPECT_FALSE(edit->hoverIcon.isNull());
    EXPECT_TRUE(edit->isCheckable());

    bar->setToolTip("SimpleEdit", "Edit", "");
    EXPECT_EQ(edit->toolTip(), "Edit");
    bar->setToolTip("SimpleEdit", "Edit", "Ctrl+E");
    EXPECT_EQ(edit->toolTip(), "Edit\n( Ctrl+E )");
    // Names are matched by exact case, so this call finds no button and the tip stays.
    bar->setToolTip("simpleedit", "Other", "");
    EXPECT_EQ(edit->toolTip(), "Edit\n( Ctrl+E )");
}

TEST_F(ToolBarTest, SelectingChecksExactlyOneButtonAndAnnouncesIt)
{
    QSignalSpy selected(bar, &ZpToolBar::signalToolSelected);
    EXPECT_TRUE(bar->selectTool("Cut"));
    EXPECT_EQ(checked(), QStringList({"Cut"}));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), "Cut");
    // QIcon has no comparison, but copies share a cache key. The base class is named because the
    // button's own icon member hides the method.
    EXPECT_EQ(button("Cut")->QPushButton::icon().cacheKey(), button("Cut")->hoverIcon.cacheKey());

    EXPECT_TRUE(bar->selectTool(2));
    EXPECT_EQ(checked(), QStringList({"Patch"}));
    EXPECT_EQ(button("Cut")->QPushButton::icon().cacheKey(), button("Cut")->icon.cacheKey());

    EXPECT_FALSE(bar->selectTool("Nope"));
    // Valid indexes are 0 to 2. A failed selection still unchecks the active button but sends no
    // signal, so the count stays at two.
    EXPECT_FALSE(bar->selectTool(7));
    EXPECT_TRUE(checked().isEmpty());
    EXPECT_EQ(selected.size(), 2);
}

TEST_F(ToolBarTest, AClickSelectsOnlyAToolThatIsNotActiveYet)
{
    bar->selectTool("Cut");
    QSignalSpy selected(bar, &ZpToolBar::signalToolSelected);
    // A click toggles a checkable button, so the bar has to keep the active one checked.
    button("Cut")->click();
    EXPECT_EQ(checked(), QStringList({"Cut"}));
    EXPECT_EQ(selected.size(), 0);

    button("Patch")->click();
    EXPECT_EQ(checked(), QStringList({"Patch"}));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), "Patch");
}
