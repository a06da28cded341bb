// Menus read from the files of "menubar": tags, attributes, defaults, sub-menus, radio groups across
// files, the description tree, and what a broken file does at start-up and later.
#include "ZephranWindowFixture.h"

#include "app/ZpInterface.h"
#include "scene/ZpScene.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"
#include "ui/ZpActionDummy.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

// Holds one example of each reading rule. An item tag in mixed case is read, but a top-level
// "Menu" with a capital is not. The ampersand and dots in a text test how labels are cleaned, and
// the empty menu tests the error path.
const char* const kSmallMenuFile = R"(<?xml version="1.0" encoding="UTF-8" ?>
<menu name="first" text="First">
	<MenuItem name="mixedCase" text="Mixed" />
	<menuitem name="noTarget" text="No &amp;Target..." />
	<menuitem name="withTarget" text="With" target="mesh" buttonText="Short" toolTip="Tip" />
	<menucheckitem name="check" text="Check" />
	<menuradioitem name="free" text="Free" />
	<menuradioitem name="radioA" text="A" group="modes" />
	<menuseparator />
	<unknown name="ignored" />
	<menu name="sub" text="Sub">
		<!-- a comment before the first item -->
		<menuitem name="inSub" text="Caf&#233;" />
		<menu name="deep" text="Deep"><menuitem name="inDeep" text="In Deep" /></menu>
	</menu>
	<menu name="empty" text="Empty" />
</menu>
<Menu name="capital" text="Capital"><menuitem name="notRead" text="Not read" /></Menu>
)";

// Larger than the first file, so it is read second.
const char* const kLargeMenuFile = R"(<?xml version="1.0" encoding="UTF-8" ?>
<!-- This file is larger than the other one and is therefore read after it; its menus come after the
     other file's menus in the menu bar, and its radio item joins the group started in the other file. -->
<menu name="second" text="Second">
	<menuradioitem name="radioB" text="B" group="modes" />
</menu>
<menu name="first" text="First again"><menuitem name="intoFirst" text="Into First" /></menu>
)";

// Writes both menu files before building the window, because the menus are read while it is built.
// The tests then only look up the resulting actions, menus, groups and description nodes by name.
class ZephranMenusTest : public ZephranWindowTest
{
protected:
    void SetUp() override
    {
        ZephranWindowTest::SetUp();
        write("menubar/small.xml", kSmallMenuFile);
        // The padding decides the reading order: without it this file would be the smaller of the
        // two and would be read first.
        write("menubar/large.xml", QByteArray(kLargeMenuFile) + "<!--" + QByteArray(1200, '.') + "-->\n");
        buildWindow();
    }
    // Looks for the menu that lists the action, since an action's parent object need not be the
    // menu it appears in. The result is empty if no menu holds it.
    QString parentMenuOf(QAction* action) const
    {
        for (QMenu* menu : window->findChildren<QMenu*>())
            if (menu->actions().contains(action))
                return menu->objectName();
        return QString();
    }
};

} // namespace

TEST_F(ZephranMenusTest, ItemsAreReadWithTheirTagsAttributesAndDefaults)
{
    struct Case
    {
        const char* name;
        bool exists;
        const char* parent;
        bool checkable;
        const char* target;
        const char* toolTip;  // the action's tool tip, from which shelf buttons take their label
    };
    // "No &Target..." becomes "No Target", since the mnemonic sign and the dots are dropped. For
    // "withTarget" the button text "Short" wins over both the menu text and the tip. An item
    // without a target gets "global".
    const Case cases[] = {
        {"mixedCase", true, "first", false, "global", "Mixed"},
        {"noTarget", true, "first", false, "global", "No Target"},
        {"withTarget", true, "first", false, "mesh", "Short"},
        {"check", true, "first", true, "global", "Check"},
        {"free", true, "first", true, "global", "Free"},
        {"radioA", true, "first", true, "global", "A"},
        {"inSub", true, "sub", false, "global", "Caf\xc3\xa9"},
        {"inDeep", true, "deep", false, "global", "In Deep"},
        {"intoFirst", true, "first", false, "global", "Into First"},
        {"notRead", false, "", false, "", ""},
        {"ignored", false, "", false, "", ""},
    };
    for (const Case& c : cases) {
        QAction* action = window->getMenuAction(c.name);
        // The last two rows expect no action: one lies in a menu whose tag is not read, the other
        // has an unknown tag. An ASSERT is needed because the checks below use the pointer.
        ASSERT_EQ(action != nullptr, c.exists) << c.name;
        if (!action)
            continue;
        EXPECT_EQ(parentMenuOf(action), c.parent) << c.name;
        EXPECT_EQ(action->isCheckable(), c.checkable) << c.name;
        EXPECT_FALSE(action->isChecked()) << c.name;
        EXPECT_EQ(action->property("target").toString(), c.target) << c.name;
        EXPECT_EQ(action->toolTip(), QString::fromUtf8(c.toolTip)) << c.name;
    }
    for (QAction* action : window->menuActions)
        EXPECT_NE(action->objectName(), "actionSeparatorIgnored");
    // A menu without children is logged as an error but is still created, and the rest of the file
    // is read on.
    EXPECT_TRUE(logText().contains("Error: Couldn't find first child of xml element \"empty\" \n"));
    ASSERT_NE(window->getMenu("empty"), nullptr);
    EXPECT_TRUE(window->getMenu("empty")->actions().isEmpty());
}

TEST_F(ZephranMenusTest, MenusFollowTheFilesBySizeAndRadioGroupsSpanFiles)
{
    QStringList titles;
    for (QAction* action : window->mainMenuBar->actions())
        titles.append(action->menu()->title());
    // The second file's menu named "first" gets its own place in the bar and is not merged into
    // the earlier one, although both share a name.
    EXPECT_EQ(titles, QStringList({"First", "Second", "First again"}));

    QAction* a = window->getMenuAction("radioA");
    QAction* b = window->getMenuAction("radioB");
    QAction* free = window->getMenuAction("free");
    ASSERT_TRUE(a && b && free);
    ASSERT_NE(window->getActionGroup("modes"), nullptr);
    EXPECT_EQ(a->actionGroup(), window->getActionGroup("modes"));
    EXPECT_EQ(free->actionGroup(), nullptr);
    // Triggering A and then B leaves only B checked, which shows that the two files share one
    // exclusive group. The item without a group can then be triggered without unchecking B.
    a->trigger();
    b->trigger();
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
    free->trigger();
    EXPECT_TRUE(b->isChecked());
}

TEST_F(ZephranMenusTest, DescriptionTreeMirrorsTheMenus)
{
    ZpActionDummy* first = window->getActionDummy("first");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isMenu());
    EXPECT_EQ(first->buttonText, "First");
    EXPECT_EQ(first->toolTip, "First");
    EXPECT_EQ(first->target, "global");

    ZpActionDummy* item = window->getActionDummy("withTarget");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->buttonText, "Short");
    EXPECT_EQ(item->toolTip, "Tip");
    EXPECT_EQ(item->target, "mesh");
    // The description keeps the text as written, with the mnemonic sign and dots that the action's
    // own tool tip has lost.
    EXPECT_EQ(window->getActionDummy("noTarget")->toolTip, "No &Target...");

    ZpActionDummy* radio = window->getActionDummy("radioB");
    ASSERT_NE(radio, nullptr);
    EXPECT_TRUE(radio->checkable);
    EXPECT_TRUE(radio->grouped);
    EXPECT_EQ(radio->groupName, "modes");

    // Separators are nodes of their menu but are never found by name.
    int separators = 0;
    // Counted by hand through the children, as looking a separator up by name has to find nothing.
    for (ZpActionDummy* child : first->children)
        separators += child->separator ? 1 : 0;
    EXPECT_EQ(separators, 1);
    EXPECT_EQ(window->getActionDummy("separatorCommand"), nullptr);
    // Nesting is kept: the item's parent is the very node that is found under the name of its
    // menu.
    EXPECT_EQ(window->getActionDummy("inDeep")->parent, window->getActionDummy("deep"));
}

// Does not build the window in its set-up, so a test can first write a broken file or can build
// the window with the normal ones.
class ZephranBrokenMenuTest : public ZephranWindowTest
{
};

TEST_F(ZephranBrokenMenuTest, AFileThatCannotBeUsedStopsTheStartUp)
{
    // In the fast style the child process is forked at the statement itself, so it already has the
    // menu file and the scripted dialogs set up above it.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case
    {
        const char* label;
        const char* content;
        const char* logLine;
    };
    const Case cases[] = {
        {"not XML", "<menu name=\"file\" text=\"File\"><menuitem", "Error: Failed to load menu file. \n"},
        {"no menu element", "<?xml version=\"1.0\" ?>\n<Menu name=\"file\" />\n", "Error loading menu! \n"},
    };
    for (const Case& c : cases) {
        write("menubar/menu.xml", c.content);
        ZpScriptedDialogs dialogs;
        // buildWindow() runs and exits in the child process only; the test process goes on without
        // a window. The log checks below still work because the child wrote its log to the shared
        // folder.
        EXPECT_EXIT(buildWindow(), ::testing::ExitedWithCode(1), "") << c.label;
        EXPECT_TRUE(logText().contains(c.logLine)) << c.label;
        EXPECT_TRUE(logText().contains("Zephran force close signal received")) << c.label;
        EXPECT_TRUE(logText().endsWith("\nZephran shutdown\n")) << c.label;
    }
}

TEST_F(ZephranBrokenMenuTest, AForcedQuitOnceRunningKeepsTheSession)
{
    buildWindow();
    // Unsaved work is what a forced quit would lose.
    window->scene->saved = false;
    // A false argument asks for the forced close. During start-up that ends the process with code
    // 1, but once the window is built it must only log a warning and leave the quitting flag
    // unset.
    window->closeApplication(false);
    EXPECT_FALSE(window->interface->quitting);
    EXPECT_FALSE(logText().contains("Zephran shutdown"));
    EXPECT_TRUE(logText().contains("Warning: A description file failed to load; the session goes on"));
}
