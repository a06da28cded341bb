// The keyboard shortcuts dialog: the tree of groups, assigning with the duplicate question, clearing,
// giving a shortcut back its opening key, the default set (also a broken one), and Save, Cancel and the
// title-bar close.
#include "ZpFrameworkFixture.h"
#include "ZpModalScript.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpCore.h"
#include "framework/ZpDialog.h"
#include "framework/ZpShortcutsHandler.h"
#include "framework/ZpUiLoader.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"
#include "ui/ZpShortcut.h"
#include "ui/ZpShortcutManager.h"

#include <QDir>
#include <QKeySequenceEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Kind = ZpDialogRequest::Kind;

// Holds four shortcuts: frameAll, frameSelection, drawTool (the group's own key) and draw_apply.
// Blank lines and tabs match what the manager writes, because one test compares the saved file
// with this text byte for byte.
const QByteArray kUserShortcuts = "<?xml version=\"1.0\" ?>\n"
                                  "\n<group name=\"view\" text=\"View\">\n"
                                  "\t<shortcut name=\"frameAll\" text=\"Frame All\" key=\"A\"/>\n"
                                  "\t<shortcut name=\"frameSelection\" text=\"Frame Selection\" key=\"F\"/>\n"
                                  "</group>\n"
                                  "\n<group name=\"drawTool\" text=\"Draw Tool\" toolName=\"Draw\" key=\"D\">\n"
                                  "\t<shortcut name=\"draw_apply\" text=\"Apply\" key=\"Ctrl+Return\"/>\n"
                                  "</group>\n";
// Differs from the user's set in two keys only: frameAll has Home instead of A, and drawTool has
// Shift+D instead of D. These two tell the tests which set is in use.
const QByteArray kDefaultShortcuts = "<group name=\"view\" text=\"View\">"
                                     "<shortcut name=\"frameAll\" text=\"Frame All\" key=\"Home\"/>"
                                     "<shortcut name=\"frameSelection\" text=\"Frame Selection\" key=\"F\"/>"
                                     "</group>"
                                     "<group name=\"drawTool\" text=\"Draw Tool\" toolName=\"Draw\" key=\"Shift+D\">"
                                     "<shortcut name=\"draw_apply\" text=\"Apply\" key=\"Ctrl+Return\"/>"
                                     "</group>";

// Puts a small user set and a small default set in place of the shipped ones. Tests work either on
// a handler bound to the form through openHandler(), or on the complete dialog through ZpCore.
class ShortcutsDialogTest : public ZpFrameworkTest
{
protected:
    void SetUp() override
    {
        // Must come first, since the folder and the connection used below belong to the base
        // fixture.
        ZpFrameworkTest::SetUp();
        ASSERT_TRUE(QDir(folder->filePath("defaults/shortcuts")).removeRecursively());
        ASSERT_TRUE(folder->write("defaults/shortcuts/shortcuts.xml", kDefaultShortcuts));
        ASSERT_TRUE(folder->write("shortcuts/shortcuts.xml", kUserShortcuts));
        manager = connection->shortcutManager;
        ASSERT_NE(manager, nullptr);
        // Loads again after the files were replaced, so that the manager holds the small set and
        // not what it had before.
        ASSERT_TRUE(manager->load(nullptr));
    }

    // The handler bound to the real form, as the dialog binds it.
    void openHandler()
    {
        // The form has no parent and belongs to the fixture. It has to be loaded before the
        // handler, which finds its tree and key editor in it.
        form.reset(ZpUiLoader::loadForm("ui/shortcuts.ui", nullptr, interface));
        handler.reset(new ZpShortcutsHandler(connection));
        handler->handleWidget(form.get());
        handler->init();
        ASSERT_NE(handler->tree, nullptr);
        ASSERT_NE(handler->keyEdit, nullptr);
    }
    void TearDown() override
    {
        // The handler goes before the form, because it points to widgets inside it, and both go
        // before the base fixture takes down what they were built on.
        handler.reset();
        form.reset();
        ZpFrameworkTest::TearDown();
    }
    QTreeWidgetItem* row(const QString& name)
    {
        // Visits group rows and shortcut rows alike and compares the name stored with the first
        // column, not the visible text. It returns null when no row matches.
        for (QTreeWidgetItemIterator it(handler->tree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == name)
                return *it;
        return nullptr;
    }
    // Emits the signal directly, so a row that cannot be selected can be clicked as well.
    void click(QTreeWidgetItem* item) { emit handler->tree->itemClicked(item, 0); }
    void assign(const char* shortcut, const char* key)
    {
        // The click has to come before the key is set, because clicking a row loads that row's own
        // key into the editor and would overwrite the new one.
        click(row(shortcut));
        handler->keyEdit->setKeySequence(QKeySequence(key));
        handler->onButton("assign");
    }
    QString key(const QString& name)
    {
        const ZpShortcut* s = manager->getShortcut(name);
        return s ? s->key.toString(QKeySequence::PortableText) : QString("<none>");
    }

    ZpShortcutManager* manager = nullptr;
    std::unique_ptr<QWidget> form;
    std::unique_ptr<ZpShortcutsHandler> handler;
};

} // namespace

TEST_F(ShortcutsDialogTest, TheTreeShowsGroupsWithTheirShortcutsAndKeys)
{
    openHandler();
    ASSERT_EQ(handler->tree->topLevelItemCount(), 2);
    QTreeWidgetItem* view = handler->tree->topLevelItem(0);
    EXPECT_EQ(view->text(0), "View");
    ASSERT_EQ(view->childCount(), 2);
    EXPECT_EQ(view->child(1)->text(0), "Frame Selection");
    EXPECT_EQ(view->child(1)->text(1), "F");
    // A tool group row is its tool-selection shortcut.
    QTreeWidgetItem* draw = handler->tree->topLevelItem(1);
    EXPECT_EQ(draw->data(0, Qt::UserRole).toString(), "drawTool");
    EXPECT_EQ(draw->text(1), "D");

    // A group without a shortcut of its own: clicking it leaves nothing to edit.
    click(row("frameAll"));
    // The editor is enabled by a real shortcut first, so the disabled state after the next click
    // is a change and not merely the starting state.
    EXPECT_TRUE(handler->keyEdit->isEnabled());
    EXPECT_EQ(handler->keyEdit->keySequence(), QKeySequence("A"));
    click(view);
    EXPECT_FALSE(handler->keyEdit->isEnabled());
    EXPECT_FALSE(handler->assignButton->isEnabled());
    // With nothing to edit the handler stores this word as the name, not an empty text, and the
    // current row is null.
    EXPECT_EQ(handler->currentShortcutName, "none");
    EXPECT_EQ(handler->currentItem, nullptr);
    EXPECT_FALSE(view->flags() & Qt::ItemIsSelectable);
}

TEST_F(ShortcutsDialogTest, AGroupsOwnShortcutListedLateStillShowsButCannotBeSelected)
{
    // The shortcut named like its group comes second here, after the row of frameAll has already
    // been made.
    ASSERT_TRUE(folder->write("shortcuts/shortcuts.xml", "<group name=\"view\" text=\"View\">"
                                                         "<shortcut name=\"frameAll\" text=\"Frame All\" key=\"A\"/>"
                                                         "<shortcut name=\"view\" text=\"View Menu\" key=\"V\"/>"
                                                         "</group>"));
    ASSERT_TRUE(manager->load(nullptr));
    openHandler();
    QTreeWidgetItem* view = handler->tree->topLevelItem(0);
    // Only frameAll is a child; the group's own shortcut is shown in the group row itself.
    EXPECT_EQ(view->childCount(), 1);
    EXPECT_EQ(view->text(1), "V");
    EXPECT_FALSE(view->flags() & Qt::ItemIsSelectable);
    click(view);
    // The row cannot be selected, but a click still makes its shortcut the current one.
    EXPECT_EQ(handler->currentShortcutName, "view");
}

TEST_F(ShortcutsDialogTest, AssigningAKeyInUseAsksAndMovesItOnlyOnOk)
{
    openHandler();
    ZpScriptedDialogs dialogs;
    // The answer has to be queued before assign() runs, since the question comes up during that
    // call.
    dialogs.expect(Kind::Question, QMessageBox::Cancel);
    assign("frameSelection", "A");
    EXPECT_EQ(dialogs.textsOf(Kind::Question), QStringList({"Duplicate shortcut found: Frame All. Overwrite?"}));
    // After Cancel both keys stay as they were, in the manager as well as in the tree.
    EXPECT_EQ(key("frameAll"), "A");
    EXPECT_EQ(key("frameSelection"), "F");
    EXPECT_EQ(row("frameSelection")->text(1), "F");

    dialogs.expect(Kind::Question, QMessageBox::Ok);
    assign("frameSelection", "A");
    // On OK the key moves: the former owner is left without one, so no two shortcuts share it.
    EXPECT_EQ(key("frameAll"), "");
    EXPECT_EQ(row("frameAll")->text(1), "");
    EXPECT_EQ(key("frameSelection"), "A");
    EXPECT_EQ(row("frameSelection")->text(1), "A");

    // A free key is assigned without a question; an empty key editor assigns nothing.
    assign("frameAll", "Home");
    EXPECT_EQ(key("frameAll"), "Home");
    click(row("draw_apply"));
    handler->keyEdit->clear();
    handler->onButton("assign");
    EXPECT_EQ(key("draw_apply"), "Ctrl+Return");
    // Still the two questions from above: neither the free key nor the empty editor asked
    // anything.
    EXPECT_EQ(dialogs.textsOf(Kind::Question).size(), 2);
}

TEST_F(ShortcutsDialogTest, AssignUsesTheKeyShownForTheCurrentRow)
{
    openHandler();
    // A key typed for one row must not be given to the next row clicked.
    click(row("frameAll"));
    handler->keyEdit->setKeySequence(QKeySequence("Ctrl+K"));
    // Together with the line before, this stands for a key that was typed and finished but not
    // assigned.
    emit handler->keyEdit->editingFinished();
    click(row("frameSelection"));
    // The click has put F back into the editor, so the row is given the key it already has. No
    // answer is queued here, because a shortcut's own key is no duplicate.
    handler->onButton("assign");
    EXPECT_EQ(key("frameSelection"), "F");
    EXPECT_EQ(key("frameAll"), "A");
    // After a clear the editor is empty, so assign gives nothing back.
    handler->onButton("clear");
    EXPECT_EQ(key("frameSelection"), "");
    handler->onButton("assign");
    EXPECT_EQ(key("frameSelection"), "");
}

TEST_F(ShortcutsDialogTest, RestoreGivesBackTheKeyOfTheOpeningNotOfTheDefaults)
{
    openHandler();
    assign("frameAll", "Ctrl+1");
    // Two changes in a row separate the possible sources: the previous key is Ctrl+1, the default
    // is Home, and only the key held at opening is A.
    assign("frameAll", "Ctrl+2");
    handler->onButton("restoreDefault");
    EXPECT_EQ(key("frameAll"), "A");
    EXPECT_EQ(row("frameAll")->text(1), "A");
    EXPECT_EQ(handler->keyEdit->keySequence(), QKeySequence("A"));
    handler->onButton("clear");
    // Clearing empties the manager's key and the editor together, so the two do not drift apart.
    EXPECT_EQ(key("frameAll"), "");
    EXPECT_EQ(handler->keyEdit->keySequence(), QKeySequence());
}

TEST_F(ShortcutsDialogTest, DefaultsThenCancelOrCloseLeaveTheShortcutsAsTheyWere)
{
    ZpCore core("Core", connection, nullptr);
    const QByteArray before = folder->read("shortcuts/shortcuts.xml");
    // Both ways of leaving must have the same effect; the second round also relies on the first
    // having put everything back.
    for (const bool closeWindow : {false, true}) {
        ZpModalScript script([&](ZpDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Keyboard Shortcuts");
            clickButton(d, "shortcuts_restoreDefaults");
            // The defaults are live at once.
            EXPECT_EQ(key("frameAll"), "Home");
            EXPECT_EQ(key("drawTool"), "Shift+D");
            if (closeWindow)
                d->close();
            else
                clickButton(d, "shortcuts_cancel");
        });
        EXPECT_TRUE(core.onAction("hotkeys"));
        ASSERT_TRUE(script.ran);
        EXPECT_EQ(key("frameAll"), "A") << closeWindow;
        EXPECT_EQ(key("drawTool"), "D") << closeWindow;
        EXPECT_EQ(folder->read("shortcuts/shortcuts.xml"), before) << closeWindow;
        // Each shortcut points to its tree row while the dialog is open. The rows die with the
        // dialog, so a pointer left behind would dangle.
        for (const ZpShortcut* s : manager->shortcuts)
            EXPECT_EQ(s->item, nullptr) << s->name.toStdString();
    }
}

TEST_F(ShortcutsDialogTest, DefaultsThenSaveWriteTheDefaultKeys)
{
    ZpCore core("Core", connection, nullptr);
    ZpModalScript script([&](ZpDialog* d) {
        clickButton(d, "shortcuts_restoreDefaults");
        clickButton(d, "shortcuts_save");
    });
    core.editShortcuts();
    const QByteArray written = folder->read("shortcuts/shortcuts.xml");
    EXPECT_TRUE(written.contains("<shortcut name=\"frameAll\" text=\"Frame All\" key=\"Home\"/>")) << written.constData();
    // The key of a tool group is written on the group element itself, not on a shortcut line of
    // its own.
    EXPECT_TRUE(written.contains("<group name=\"drawTool\" text=\"Draw Tool\" toolName=\"Draw\" key=\"Shift+D\">"));
}

TEST_F(ShortcutsDialogTest, ABrokenDefaultSetIsReportedAndChangesNothing)
{
    struct Case
    {
        const char* name;
        QByteArray content;  // empty: the folder holds no file at all
    };
    // The first set parses but contains no group; the second is an empty folder. Both must end in
    // the same alert.
    for (const Case& c : {Case{"no group", "<?xml version=\"1.0\" ?>\n<!-- nothing here -->\n"}, Case{"no file", ""}}) {
        // Clears what the round before left, so that each case sees only its own content.
        ASSERT_TRUE(QDir(folder->filePath("defaults/shortcuts")).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder->filePath("defaults/shortcuts")));
        if (!c.content.isEmpty())
            ASSERT_TRUE(folder->write("defaults/shortcuts/broken.xml", c.content));
        ZpCore core("Core", connection, nullptr);
        // Created anew in each round, so the list of alerts checked below holds those of one case
        // only.
        ZpScriptedDialogs dialogs;
        ZpModalScript script([&](ZpDialog* d) {
            clickButton(d, "shortcuts_restoreDefaults");
            EXPECT_TRUE(d->isVisible()) << c.name;
            EXPECT_EQ(key("frameAll"), "A") << c.name;
            // The tree still shows the shortcuts in use.
            auto* tree = d->findChild<QTreeWidget*>("treeWidget");
            EXPECT_EQ(tree->topLevelItemCount(), 2) << c.name;
            // Saving after the failed restore proves that the set in memory is still complete,
            // since the file is rewritten from it.
            clickButton(d, "shortcuts_save");
        });
        core.editShortcuts();
        EXPECT_EQ(dialogs.textsOf(Kind::Alert), QStringList({"Error loading shortcuts!"})) << c.name;
        EXPECT_EQ(key("frameAll"), "A") << c.name;
        EXPECT_EQ(manager->shortcuts.size(), 4) << c.name;
        // The saved text must equal the original byte for byte, which covers names, texts, keys
        // and layout in one check.
        EXPECT_EQ(folder->read("shortcuts/shortcuts.xml"), kUserShortcuts) << c.name;
    }
}
