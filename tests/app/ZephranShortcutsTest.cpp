// The main window's shortcuts: the shipped keys land on the menu actions at start-up, and the tools' own
// keys stay silent until their tool is active.
#include "ZephranWindowFixture.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"
#include "ui/ZpShortcut.h"
#include "ui/ZpShortcutManager.h"

#include <QAction>

#include <gtest/gtest.h>

namespace {

// Builds the main window with its menu and shortcut files and compares what the shortcut manager
// holds with what the menu actions and QShortcut objects show. Both tests call buildWindow
// themselves, because the shortcut files are read while the window is built: an extra file or a
// dialog script has to be in place before that call. Afterwards the tests read the actions, the
// manager and the log.
class ZephranShortcutsTest : public ZephranWindowTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons", "menubar", "shortcuts"}; }
};

} // namespace

TEST_F(ZephranShortcutsTest, ShippedKeysReachTheMenuActionsAndToolKeysWaitForTheirTool)
{
    buildWindow();
    ASSERT_NE(window->shortcutManager, nullptr);
    EXPECT_EQ(window->connection->shortcutManager, window->shortcutManager);
    struct Case
    {
        const char* action;
        const char* key;
    };
    for (const Case c : {Case{"saveScene", "Ctrl+S"}, Case{"undo", "Ctrl+Z"}, Case{"frameSelection", "F"},
                         Case{"hotkeys", "Ctrl+Alt+K"}}) {
        QAction* action = window->getMenuAction(c.action);
        ASSERT_NE(action, nullptr) << c.action;
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), c.key) << c.action;
        // The menu shows the action's own text in the editor.
        EXPECT_EQ(window->shortcutManager->getShortcut(c.action)->text, action->text()) << c.action;
    }

    window->assignToolShortcuts();
    const ZpShortcut* toolKey = window->shortcutManager->getShortcut("patch_quads");
    ASSERT_NE(toolKey, nullptr);
    EXPECT_FALSE(toolKey->isEnabled());
    // ZpShortcut has a key member that hides QShortcut::key(), so the base call is qualified. The
    // base holds no sequence, so Qt has nothing to match, while the member still remembers
    // Shift+Q.
    EXPECT_TRUE(toolKey->QShortcut::key().isEmpty());
    EXPECT_EQ(toolKey->key, QKeySequence("Shift+Q"));
    // Selecting a tool by its key works at any time.
    const ZpShortcut* selectPatch = window->shortcutManager->getShortcut("patchTool");
    ASSERT_NE(selectPatch, nullptr);
    EXPECT_TRUE(selectPatch->isEnabled());
    EXPECT_EQ(selectPatch->QShortcut::key(), QKeySequence("P"));
}

TEST_F(ZephranShortcutsTest, AShortcutFileWithoutGroupsIsReportedAndTheOthersAreUsed)
{
    write("shortcuts/empty-groups.xml", "<?xml version=\"1.0\" ?>\n<!-- no group here -->\n");
    ZpScriptedDialogs dialogs;
    buildWindow();
    // The bad file gives exactly one alert, which names no file; its path is found only in the log
    // line checked below.
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList({"Error loading shortcuts!"}));
    EXPECT_FALSE(window->interface->quitting);
    // Ctrl+S must come from another shortcut file, so it shows that loading went on past the bad
    // one.
    QAction* save = window->getMenuAction("saveScene");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->shortcut().toString(QKeySequence::PortableText), "Ctrl+S");
    EXPECT_TRUE(logText().contains("Error loading shortcuts! \"shortcuts/empty-groups.xml\" \n"));
}
