// Shelves read from the files of "toolbars": buttons built from menu commands, whole menus and their own
// drop-down items, docking and tabbing, and the contexts that show and hide buttons and spacers.
#include "ZephranWindowFixture.h"

#include "support/ZpQtPrinters.h"
#include "ui/ZpShelfButton.h"

#include <QAction>
#include <QBuffer>
#include <QDockWidget>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Builds shelves from toolbar files and compares them with the menu they draw on. SetUp writes the
// menu, two shelf files and the icons before the window is built, since buttons get labels, tips,
// check states and drop-downs from menu entries of the same name. The tests then look up buttons
// and shelves by name and read their widget state, some after a change of context. The expected
// values come straight from the XML texts, so an edit there has to be matched in the tests.
const char* const kMenus = R"(<?xml version="1.0" ?>
<menu name="view" text="View">
	<menucheckitem name="seeThrough" text="See Through" buttonText="X-Ray" />
	<menuitem name="frameAll" text="Frame All..." />
	<menu name="display" text="Display" buttonText="Disp" toolTip="Display options">
		<menuitem name="d1" text="D1" />
		<menu name="deeper" text="Deeper"><menuitem name="d2" text="D2" /></menu>
		<menuseparator />
		<menucheckitem name="d3" text="D3" />
	</menu>
</menu>
)";

// "seeThrough", "frameAll" and "display" are also menu entries, while "plain" and "withItems" live
// only here. The toolbarcheckbutton and the menuradioitem stand for tags that yield no button and
// no item.
const char* const kShelves = R"(<?xml version="1.0" ?>
<toolbar name="one" text="One" dock="top">
	<toolbarbutton name="seeThrough" context="mesh, referencemesh" />
	<toolbarbutton name="frameAll" toolTip="Own tip" />
	<toolbarbutton name="display" icon="" />
	<toolbarbutton name="plain" text="Plain" icon="PlainIcon" context="none" />
	<toolbarbutton name="withItems" text="Items">
		<!-- the drop-down items follow -->
		<menuitem name="frameAll" />
		<menucheckitem name="d3" text="ignored" checked="true" />
		<menuseparator name="sep" />
		<menuradioitem name="radio" />
		<menuitem name="own" text="Own" />
	</toolbarbutton>
	<toolbarcheckbutton name="notMade" />
	<toolbarspacer context="mesh" />
	<toolbarstretch />
</toolbar>
<toolbar name="two" text="Two" dock="top"><toolbarbutton name="inTwo" text="In Two" /></toolbar>
<toolbar name="three" text="Three"><toolbarbutton name="inThree" text="In Three" /></toolbar>
)";

// Docks at the top like "one" but comes from another file, which is what the tabbing test needs.
const char* const kOtherShelves = R"(<?xml version="1.0" ?>
<toolbar name="four" text="Four" dock="top"><toolbarbutton name="inFour" text="In Four" /></toolbar>
)";

QByteArray png()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ZephranShelvesTest : public ZephranWindowTest
{
protected:
    void SetUp() override
    {
        ZephranWindowTest::SetUp();
        write("menubar/menu.xml", kMenus);
        write("toolbars/a.xml", kShelves);
        // The XML comment makes the file longer than 2000 bytes while its content stays a single
        // shelf.
        write("toolbars/b.xml", QByteArray(kOtherShelves) + "<!--" + QByteArray(2000, '.') + "-->\n");
        write("icons/toolbars/plainicon.png", png());
        write("icons/toolbars/plainicon_h.png", png());
        buildWindow();
    }
    ZpShelfButton* button(const char* name) const { return window->getShelfButton(name); }
    QStringList actionTexts(QMenu* menu) const
    {
        QStringList texts;
        for (QAction* a : menu->actions())
            texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }
};

} // namespace

TEST_F(ZephranShelvesTest, ButtonsTakeLabelsTipsAndChecksFromTheMenus)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* toolTip;
        bool checkable;
        bool hasMenu;
    };
    // The menu's buttonText wins over its text, which then serves as the tip, as for "seeThrough".
    // The label of "frameAll" loses the trailing dots of "Frame All...". A button with no menu
    // entry and no tip of its own has an empty tip.
    const Case cases[] = {
        {"seeThrough", "X-Ray", "See Through", true, false},
        {"frameAll", "Frame All", "Own tip", false, false},
        {"display", "Disp", "Display options", false, true},
        {"plain", "Plain", "", false, false},
        {"withItems", "Items", "", false, true},
    };
    for (const Case& c : cases) {
        ZpShelfButton* b = button(c.name);
        // Stops the test here, as the lines below dereference the button.
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(b->text(), c.text) << c.name;
        EXPECT_EQ(b->toolTip(), c.toolTip) << c.name;
        EXPECT_EQ(b->isCheckable(), c.checkable) << c.name;
        EXPECT_EQ(b->menu() != nullptr, c.hasMenu) << c.name;
    }
    EXPECT_EQ(button("notMade"), nullptr);
    // The toolbarspacer is counted, the toolbarstretch is not.
    EXPECT_EQ(window->shelfSpacers.size(), 1);

    // Icon names are read in lower case; the name stands in for an empty icon attribute.
    EXPECT_TRUE(button("plain")->hasIcons);
    EXPECT_FALSE(button("display")->hasIcons);
    EXPECT_TRUE(button("display")->icon.isNull());
}

TEST_F(ZephranShelvesTest, DropDownsCopyMenusOrListTheButtonsOwnItems)
{
    QMenu* display = button("display")->menu();
    EXPECT_EQ(actionTexts(display), QStringList({"D1", "Deeper", "-", "D3"}));
    QMenu* deeper = display->actions()[1]->menu();
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(actionTexts(deeper), QStringList({"D2"}));
    EXPECT_TRUE(display->actions()[3]->isCheckable());

    ZpShelfButton* items = button("withItems");
    // Items named after a menu command take its text, so "ignored" is not used, and the dots that
    // the button label drops stay. The radio item leaves no trace.
    EXPECT_EQ(actionTexts(items->menu()), QStringList({"Frame All...", "D3", "-", "Own"}));
    // Separators are not in menuActions, so index 1 is "D3" here. Its check comes from the shelf's
    // own attribute, as the menu entry sets none.
    ASSERT_EQ(items->menuActions.size(), 3);
    EXPECT_TRUE(items->menuActions[1]->isCheckable());
    EXPECT_TRUE(items->menuActions[1]->isChecked());

    // A button that only shows a menu routes nothing itself.
    const int mark = logText().size();
    emit button("display")->released();
    EXPECT_FALSE(logSince(mark).contains("Exec"));
}

TEST_F(ZephranShelvesTest, ShelvesDockAtTheTopOrBottomAndTabOnlyWithinAFile)
{
    auto shelf = [this](const char* name) { return window->getShelf(name); };
    for (const char* name : {"one", "two", "three", "four"}) {
        ASSERT_NE(shelf(name), nullptr) << name;
        EXPECT_FALSE(shelf(name)->property("isZpDockWidget").toBool()) << name;
    }
    EXPECT_EQ(window->dockWidgetArea(shelf("one")), Qt::TopDockWidgetArea);
    // "three" names no dock and lands at the bottom.
    EXPECT_EQ(window->dockWidgetArea(shelf("three")), Qt::BottomDockWidgetArea);
    // tabifiedDockWidgets leaves out the shelf that is asked about, so "one" reports only "two".
    // "four" shares the area but not the file, and stands alone.
    EXPECT_EQ(window->tabifiedDockWidgets(shelf("one")), QList<QDockWidget*>({shelf("two")}));
    EXPECT_TRUE(window->tabifiedDockWidgets(shelf("four")).isEmpty());
}

TEST_F(ZephranShelvesTest, ContextsShowTheirButtonsAndShrinkTheirSpacers)
{
    struct Case
    {
        const char* context;
        bool seeThrough;
        bool plain;
        int spacerWidth;
    };
    // "camera" is in no context attribute, so both buttons hide. The spacer belongs to "mesh" and
    // is 20 wide there, 1 elsewhere. "none" comes again at the end to check the way back from
    // other contexts.
    const Case cases[] = {
        {"none", false, true, 1},
        {"mesh", true, false, 20},
        {"referencemesh", true, false, 1},
        {"camera", false, false, 1},
        {"none", false, true, 1},
    };
    // The context set at the end of start-up is "none".
    EXPECT_EQ(window->currentContext, "none");
    for (const Case& c : cases) {
        window->setContext(c.context);
        // isHidden tells whether the button itself was hidden; isVisible would also depend on its
        // parents being shown.
        EXPECT_EQ(!button("seeThrough")->isHidden(), c.seeThrough) << c.context;
        EXPECT_EQ(!button("plain")->isHidden(), c.plain) << c.context;
        // A button without a context attribute stays in every context tried.
        EXPECT_FALSE(button("frameAll")->isHidden()) << c.context;
        EXPECT_EQ(window->shelfSpacers[0]->sizeHint().width(), c.spacerWidth) << c.context;
    }
}

TEST_F(ZephranShelvesTest, AShelfTheUserHidStaysHiddenAcrossContexts)
{
    // Nothing in "three" is tied to a context, so a switch that showed it again would undo the
    // user's choice. "one" is checked as the shelf that was not hidden.
    window->getShelf("three")->hide();
    window->setContext("mesh");
    EXPECT_TRUE(window->getShelf("three")->isHidden());
    EXPECT_FALSE(window->getShelf("one")->isHidden());
}
