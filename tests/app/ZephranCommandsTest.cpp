// Command routing: each target kind, check states kept equal between menu actions, shelf buttons,
// drop-down actions and preferences, "repeatLast", pie-menu commands and the start-up check marks.
#include "ZephranWindowFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"
#include "ui/ZpShelfButton.h"

#include <QAction>

#include <gtest/gtest.h>

namespace {

// Runs commands through a window built from a small menu, shelf and preference set, and judges the
// routing by the log, the alerts and the check states. The commands enter by execCommand, a menu
// action, a shelf button's released signal or the pie-menu slot. "plainGlobal" has no handler, so
// its "not found" line is the proof that it reached the global target. SetUp writes the files
// before it builds the window, which takes its menus, shelves and preferences from them.
const char* const kMenus = R"(<?xml version="1.0" ?>
<menu name="m" text="M">
	<menuitem name="plainGlobal" text="Plain" />
	<menucheckitem name="checkPref" text="Check Pref" />
	<menucheckitem name="startsOn" text="Starts On" />
	<menuitem name="refCommand" text="Ref" target="referencemesh" />
	<menucheckitem name="refCheck" text="Ref Check" target="referencemesh" />
	<menuitem name="meshCommand" text="Mesh" target="mesh" />
	<menuitem name="SimpleCreate" text="Create" target="tool" />
	<menuitem name="repeatLast" text="Repeat" />
</menu>
)";

// "checkPref" appears twice on the shelf and once in the drop-down, so that several buttons for
// one command have to be kept equal, not just the first one found.
const char* const kShelves = R"(<?xml version="1.0" ?>
<toolbar name="s" text="S" dock="top">
	<toolbarbutton name="checkPref" />
	<toolbarbutton name="checkPref" />
	<toolbarbutton name="plainGlobal" />
	<toolbarbutton name="drop" text="Drop">
		<menucheckitem name="checkPref" />
		<menuitem name="plainGlobal" />
	</toolbarbutton>
</toolbar>
)";

class ZephranCommandsTest : public ZephranWindowTest
{
protected:
    void SetUp() override
    {
        ZephranWindowTest::SetUp();
        write("menubar/menu.xml", kMenus);
        write("toolbars/shelf.xml", kShelves);
        // "checkPref" starts false, which the tests rely on when they expect "00000" or a first
        // run to switch it on; "startsOn" is the opposite case for the start-up test.
        write("preferences/start.xml", "<property name=\"startsOn\" type=\"bool\" value=\"true\" />\n"
                                       "<property name=\"checkPref\" type=\"bool\" value=\"false\" />\n");
        buildWindow();
        buttons = window->getShelfButtons("checkPref");
        // The tests index these lists without checking, so a wrong count has to end the set-up
        // here.
        ASSERT_EQ(buttons.size(), 2);
        ZpShelfButton* drop = window->getShelfButton("drop");
        ASSERT_NE(drop, nullptr);
        ASSERT_EQ(drop->menuActions.size(), 2);
        dropCheck = drop->menuActions[0];
        menuCheck = window->getMenuAction("checkPref");
        ASSERT_NE(menuCheck, nullptr);
    }
    // The check state of "checkPref" in its five places: menu, two shelf buttons, drop-down, preference.
    QString checkPrefStates() const
    {
        // One digit per place, so a failure shows which one lags: "10000" would mean that only the
        // menu action is checked.
        QString s;
        for (bool b : {menuCheck->isChecked(), buttons[0]->isChecked(), buttons[1]->isChecked(),
                       dropCheck->isChecked(), window->preferences->getBool("checkPref")})
            s += b ? '1' : '0';
        return s;
    }
    // Counts over the whole log since the window was built, so the expected numbers add up within
    // a test.
    int notFoundCount(const char* name) const
    {
        return logText().count(QString("Error: command \"%1\" not found! \n").arg(name));
    }

    QList<ZpShelfButton*> buttons;
    QAction* dropCheck = nullptr;
    QAction* menuCheck = nullptr;
};

} // namespace

TEST_F(ZephranCommandsTest, EachTargetReachesItsPlace)
{
    struct Case
    {
        const char* name;
        const char* logLine;
        const char* alert;
    };
    // A global command ends in the same message whether the menu has it or not. Commands for a
    // reference mesh or a mesh, plain or check, stop with a warning and an alert while none is
    // active or selected; a missing tool is only logged.
    const Case cases[] = {
        {"plainGlobal", "Error: command \"plainGlobal\" not found! \n", nullptr},
        {"noSuchCommand", "Error: command \"noSuchCommand\" not found! \n", nullptr},
        {"refCommand", "Warning: No active reference mesh! \n", "You must have a reference mesh selected!"},
        {"refCheck", "Warning: No active reference mesh! \n", "You must have a reference mesh selected!"},
        {"meshCommand", "Warning: No selected mesh! \n", "You must have a mesh selected!"},
        {"SimpleCreate", "Warning: Tool not found: \"SimpleCreate\" \n", nullptr},
    };
    for (const Case& c : cases) {
        ZpScriptedDialogs dialogs;
        const int mark = logText().size();
        window->interface->execCommand(c.name);
        EXPECT_TRUE(logSince(mark).contains(c.logLine)) << c.name << "\n" << logSince(mark).toStdString();
        // A null alert becomes an empty list, so an unexpected alert fails the case as well.
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), c.alert ? QStringList({c.alert}) : QStringList())
            << c.name;
    }
    // A check command of the global target sets the preference named like it.
    window->interface->execCommand("checkPref");
    EXPECT_TRUE(window->preferences->getBool("checkPref"));
    EXPECT_FALSE(logText().contains("\"checkPref\" not found"));
}

TEST_F(ZephranCommandsTest, CheckStatesStayEqualWhereverTheCommandIsClicked)
{
    EXPECT_EQ(checkPrefStates(), "00000");
    menuCheck->trigger();
    EXPECT_EQ(checkPrefStates(), "11111");

    // setChecked alone does not emit released, so a click is imitated in two steps: the button
    // takes its new state first, then the signal hands it to the window.
    buttons[0]->setChecked(false);
    emit buttons[0]->released();
    EXPECT_EQ(checkPrefStates(), "00000");

    dropCheck->trigger();
    EXPECT_EQ(checkPrefStates(), "11111");

    // Here the state is given by the caller; the other places have to follow it from "11111" back
    // to "00000".
    window->execCommand("checkPref", false);
    EXPECT_EQ(checkPrefStates(), "00000");
    window->slotPieMenuCommand("checkPref", true, true);
    EXPECT_EQ(checkPrefStates(), "11111");
}

TEST_F(ZephranCommandsTest, MenuAndShelfClicksLogTheirOwnWay)
{
    int mark = logText().size();
    window->getMenuAction("plainGlobal")->trigger();
    // The menu's line has two spaces after "Exec" and the shelf's has one, so neither check can
    // pass on the other's line.
    EXPECT_TRUE(logSince(mark).contains("Exec  \"plainGlobal\" \n"));
    mark = logText().size();
    emit window->getShelfButton("plainGlobal")->released();
    EXPECT_TRUE(logSince(mark).contains("Exec \"plainGlobal\" \n"));
    // Whatever the log wording, both clicks end at the same global target, once each.
    EXPECT_EQ(notFoundCount("plainGlobal"), 2);
}

TEST_F(ZephranCommandsTest, RepeatLastRunsThePreviousCommandAgainButNeverItself)
{
    // Nothing remembered yet (the check marks set from the preferences at start-up are not the user's
    // commands): "repeatLast" goes its own way and is not remembered.
    window->execCommand("repeatLast");
    EXPECT_EQ(notFoundCount("repeatLast"), 1);
    EXPECT_TRUE(window->lastCommandName.isEmpty());
    window->execCommand("repeatLast");
    EXPECT_EQ(notFoundCount("repeatLast"), 2);

    window->execCommand("plainGlobal");
    window->execCommand("repeatLast");
    window->execCommand("repeatLast");
    // One direct run and two repeats make 3. The count for "repeatLast" stays at 2 because it now
    // stands for the remembered command and no longer reaches the global target under its own
    // name.
    EXPECT_EQ(notFoundCount("plainGlobal"), 3);
    EXPECT_EQ(notFoundCount("repeatLast"), 2);
    // A repeat leaves the remembered name as it was; storing "repeatLast" itself would leave
    // nothing to repeat.
    EXPECT_EQ(window->lastCommandName, "plainGlobal");

    // After a check command each repeat flips it everywhere.
    window->execCommand("checkPref");
    EXPECT_EQ(checkPrefStates(), "11111");
    window->execCommand("repeatLast");
    EXPECT_EQ(checkPrefStates(), "00000");
    window->execCommand("repeatLast");
    EXPECT_EQ(checkPrefStates(), "11111");

    // A check command whose menu action is gone is not repeated.
    window->deployCommand("ghost", "global", true, true);
    // Set to true so that a repeat which flipped the preference would show up as false below.
    window->preferences->setBool("ghost", true);
    const int mark = logText().size();
    window->execCommand("repeatLast");
    EXPECT_TRUE(window->preferences->getBool("ghost"));
    // Still "11111": the repeat does not fall back to the check command run before "ghost".
    EXPECT_EQ(checkPrefStates(), "11111");
    EXPECT_FALSE(logSince(mark).contains("not found"));
}

TEST_F(ZephranCommandsTest, PieCommandsAreRoutedOnlyWhenTheirKindMatchesTheMenu)
{
    struct Case
    {
        const char* name;
        bool isCheck;
        bool routed;
    };
    // The second case differs from the first only in its kind, which is enough to keep it from the
    // global target. A name that the menu lacks is not routed either, although execCommand would
    // log it as not found.
    const Case cases[] = {
        {"plainGlobal", false, true},
        {"plainGlobal", true, false},  // a check item of the pie, a plain menu command: for the object and tool
        {"notInMenu", false, false},
    };
    for (const Case& c : cases) {
        const int mark = logText().size();
        window->slotPieMenuCommand(c.name, c.isCheck, true);
        const QString written = logSince(mark);
        // The slot logs its line before any routing, so it comes first even when the command goes
        // no further.
        EXPECT_TRUE(written.startsWith(QString("Piemenu command \"%1\" %2 true \n").arg(c.name, c.isCheck ? "true" : "false")))
            << c.name;
        // An equality, so it fails both when a routed command stays silent and when an unrouted
        // one reaches the global target.
        EXPECT_EQ(written.contains("not found"), c.routed) << c.name << " " << c.isCheck;
    }
}

TEST_F(ZephranCommandsTest, BooleanPreferencesSetTheirCheckItemsAtStartUp)
{
    QAction* startsOn = window->getMenuAction("startsOn");
    ASSERT_NE(startsOn, nullptr);
    // Nothing was clicked: the mark comes from the preference, applied while the window was built.
    // The item with a false preference stays unchecked.
    EXPECT_TRUE(startsOn->isChecked());
    EXPECT_FALSE(menuCheck->isChecked());
    EXPECT_TRUE(logText().contains("\"startsOn\" true \"global\" \n"));
}
