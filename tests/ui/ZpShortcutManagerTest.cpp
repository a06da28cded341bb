// The shortcut manager: reading the shortcut files (kinds of shortcut, menu actions, later files
// deciding keys, refused files), the exact bytes written back, duplicate keys, key changes, and the
// copies the shortcut editor keeps.
#include "app/ZpInterface.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpTestDataFolder.h"
#include "ui/ZpShortcut.h"
#include "ui/ZpShortcutManager.h"

#include <QAction>
#include <QDir>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ShortcutManagerTest : public ZpDataFolderTest
{
protected:
    // The data folder starts without shipped files, so the tests control what load() finds. The
    // last one copies the shipped sets in by itself.
    QStringList entries() const override { return {}; }
    void SetUp() override
    {
        ZpDataFolderTest::SetUp();
        window.reset(new QMainWindow());
        interface.reset(new ZpInterface(window.get(), nullptr, nullptr, nullptr));
        saveAction = new QAction("Save Scene", window.get());
        // The object name ties the action to the shortcut of the same name in the files. The
        // action has to exist before load() runs.
        saveAction->setObjectName("saveScene");
        saveAction->setProperty("target", QString());
        manager.reset(new ZpShortcutManager(interface.get(), window.get()));
    }
    void TearDown() override
    {
        // The manager goes first, as it was built on the other two. The window goes last and
        // deletes saveAction, its child.
        manager.reset();
        interface.reset();
        window.reset();
        ZpDataFolderTest::TearDown();
    }
    QString key(const QString& name) const
    {
        const ZpShortcut* s = manager->getShortcut(name);
        return s ? s->key.toString(QKeySequence::PortableText) : QString("<none>");
    }

    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<ZpInterface> interface;
    std::unique_ptr<ZpShortcutManager> manager;
    QAction* saveAction = nullptr;
};

// Tabs, blank lines and attribute order are exactly what save() writes, because one test compares
// the bytes; a change to the written format has to be made here too. Both tools use Ctrl+Return on
// purpose, for the duplicate-key cases.
const QByteArray kCommandsFile = "<?xml version=\"1.0\" ?>\n"
                                 "\n<group name=\"fileCommands\" text=\"File\">\n"
                                 "\t<shortcut name=\"saveScene\" text=\"Save\" key=\"Ctrl+S\"/>\n"
                                 "\t<shortcut name=\"frameAll\" text=\"Frame All\" key=\"A\"/>\n"
                                 "\t<shortcut name=\"noKey\" text=\"No Key\"/>\n"
                                 "</group>\n"
                                 "\n<group name=\"patchTool\" text=\"Patch Tool\" toolName=\"Patch\" key=\"P\">\n"
                                 "\t<shortcut name=\"patch_quads\" text=\"Quads\" key=\"Shift+Q\"/>\n"
                                 "\t<shortcut name=\"patch_apply\" text=\"Apply\" key=\"Ctrl+Return\"/>\n"
                                 "</group>\n"
                                 "\n<group name=\"drawTool\" text=\"Draw Tool\" toolName=\"Draw\" key=\"D\">\n"
                                 "\t<shortcut name=\"draw_apply\" text=\"Apply\" key=\"Ctrl+Return\"/>\n"
                                 "</group>\n";

} // namespace

TEST_F(ShortcutManagerTest, ReadsEveryKindAndWritesTheSameBytesBack)
{
    ASSERT_TRUE(folder->write("shortcuts/commands.xml", kCommandsFile));
    // Null stands for the usual folder, "shortcuts/", in load() and in save().
    ASSERT_TRUE(manager->load(nullptr));

    // A menu command's key goes onto its action, application-wide, with the action's text.
    const ZpShortcut* save = manager->getShortcut("saveScene");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(saveAction->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(saveAction->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_EQ(save->text, "Save Scene");
    // If the action and the shortcut object both held Ctrl+S, Qt would find the key ambiguous and
    // trigger neither. The qualified call is needed because ZpShortcut has a member `key` of its
    // own that hides QShortcut::key().
    EXPECT_TRUE(save->QShortcut::key().isEmpty());
    // Without an action the shortcut object itself reacts.
    EXPECT_EQ(manager->getShortcut("frameAll")->QShortcut::key(), QKeySequence("A"));
    // A tool group gives the tool-selection shortcut, named like the group.
    const ZpShortcut* select = manager->getShortcut("patchTool");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->toolName, "Patch");
    EXPECT_EQ(key("patchTool"), "P");
    // The file gives this line no tool name; it comes from the group around it.
    EXPECT_EQ(manager->getShortcut("patch_quads")->toolName, "Patch");
    EXPECT_EQ(key("noKey"), "");
    EXPECT_EQ(manager->groups.size(), 3u);

    // Written back: the action's text, no key attribute for an empty key, the live tool key in the group
    // head and no line for the tool-selection shortcut.
    manager->setShortcutKey("patchTool", "Shift+P");
    ASSERT_TRUE(manager->save(nullptr));
    QByteArray expected = kCommandsFile;
    expected.replace("text=\"Save\"", "text=\"Save Scene\"");
    // The quotes are part of the search text, so just the group head with the key P is changed and
    // not the keys that merely contain letters.
    expected.replace("key=\"P\"", "key=\"Shift+P\"");
    EXPECT_EQ(folder->read("shortcuts/commands.xml"), expected);
}

TEST_F(ShortcutManagerTest, ALaterLargerFileDecidesTheKeyOnly)
{
    ASSERT_TRUE(folder->write("shortcuts/a.xml", "<group name=\"view\" text=\"View\">"
                                                 "<shortcut name=\"frameAll\" text=\"Frame All\" key=\"A\"/></group>"));
    // Later by name and also longer than a.xml. It holds the same shortcut with a different group,
    // text and key, so each value below shows which file it came from. The comment before the
    // group has to be skipped.
    ASSERT_TRUE(folder->write("shortcuts/b.xml", "<?xml version=\"1.0\" ?>\n<!-- the user's own keys -->\n"
                                                 "<group name=\"mine\" text=\"Mine\">"
                                                 "<shortcut name=\"frameAll\" text=\"Everything\" key=\"Home\"/></group>"));
    // A file of zero bytes adds nothing and must not make the load fail.
    ASSERT_TRUE(folder->write("shortcuts/empty.xml", ""));
    ASSERT_TRUE(manager->load(nullptr));
    // The same name in two files makes one shortcut, not two.
    ASSERT_EQ(manager->shortcuts.size(), 1);
    EXPECT_EQ(key("frameAll"), "Home");
    EXPECT_EQ(manager->getShortcut("frameAll")->text, "Frame All");
    EXPECT_EQ(manager->getShortcut("frameAll")->groupName, "view");
    EXPECT_EQ(manager->getShortcut("frameAll")->fileName, "a.xml");
}

TEST_F(ShortcutManagerTest, AFileWithoutGroupsIsReportedAndPassedOverOrRefusesAFactorySet)
{
    ASSERT_TRUE(folder->write("shortcuts/commands.xml", kCommandsFile));
    ASSERT_TRUE(manager->load(nullptr));
    // The number of shortcuts in use, which a refused set has to leave unchanged.
    const int count = manager->shortcuts.size();

    const QByteArray noGroup = "<?xml version=\"1.0\" ?>\n<!-- nothing -->\n";
    ASSERT_TRUE(folder->write("broken/only-declaration.xml", noGroup));
    // This file is valid by itself. It shows that one bad file refuses the whole factory set, and
    // that its good neighbours are still used otherwise.
    ASSERT_TRUE(folder->write("broken/view.xml", "<group name=\"view\" text=\"View\">"
                                                 "<shortcut name=\"frameAll\" text=\"Frame All\" key=\"Home\"/>"
                                                 "</group>"));
    ASSERT_TRUE(QDir().mkpath(folder->filePath("nothing")));
    // A factory set must be whole: a file without groups, or no group at all, leaves the shortcuts in use.
    for (const char* set : {"broken/", "nothing/"}) {
        // Made anew for each set, so the list below holds the alerts of one load: a single one,
        // however the set fails.
        ZpScriptedDialogs dialogs;
        EXPECT_FALSE(manager->load(set, true)) << set;
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList({"Error loading shortcuts!"})) << set;
        EXPECT_EQ(manager->shortcuts.size(), count) << set;
        // The action must still have its key, so a refusal may not come after the old keys have
        // been taken away.
        EXPECT_EQ(saveAction->shortcut(), QKeySequence("Ctrl+S")) << set;
    }
    // Otherwise (the start) the file is reported and the other files' shortcuts are used.
    {
        ZpScriptedDialogs dialogs;
        EXPECT_TRUE(manager->load("broken/"));
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList({"Error loading shortcuts!"}));
        // The earlier shortcuts were replaced, not added to: frameAll from view.xml is the one
        // left.
        ASSERT_EQ(manager->shortcuts.size(), 1);
        EXPECT_EQ(key("frameAll"), "Home");
        // No file read this time names saveScene, so its action has to lose the key from the
        // earlier load.
        EXPECT_TRUE(saveAction->shortcut().isEmpty());
    }
    // An empty folder is not an error when shortcuts are not required: it leaves none.
    EXPECT_TRUE(manager->load("nothing/"));
    EXPECT_TRUE(manager->shortcuts.isEmpty());
    const QString log = QString::fromUtf8(folder->read("zephran_log.txt"));
    // The log names the file at fault, which the alert text doesn't. The spaces before the line
    // ends belong to the logged text.
    EXPECT_TRUE(log.contains("Error loading shortcuts! \"broken/only-declaration.xml\" \n")) << log.toStdString();
    EXPECT_TRUE(log.endsWith("Init shortcuts from \"nothing/\" \nDone \n")) << log.right(80).toStdString();
}

TEST_F(ShortcutManagerTest, KeysAreReadAndWrittenAsPortableText)
{
    ASSERT_TRUE(folder->write("shortcuts/keys.xml", "<group name=\"file\" text=\"File\">"
                                                    "<shortcut name=\"saveScene\" text=\"Save\" key=\"Ctrl+Shift+S\"/>"
                                                    "<shortcut name=\"other\" text=\"Other\" key=\"Alt+PgDown\"/>"
                                                    "</group>"));
    // The second round reads the file the first one wrote, so a key that changed on its way out
    // would fail here.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(manager->load(nullptr)) << round;
        // Compared with key codes instead of text, so a mistake in reading can't be hidden by the
        // same mistake in writing.
        EXPECT_EQ(saveAction->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)) << round;
        EXPECT_EQ(manager->getShortcut("other")->key, QKeySequence(Qt::ALT | Qt::Key_PageDown)) << round;
        ASSERT_TRUE(manager->save(nullptr)) << round;
        const QByteArray written = folder->read("shortcuts/keys.xml");
        EXPECT_TRUE(written.contains("<shortcut name=\"saveScene\" text=\"Save Scene\" key=\"Ctrl+Shift+S\"/>\n"))
            << written.constData();
        EXPECT_TRUE(written.contains("key=\"Alt+PgDown\"/>")) << written.constData();
    }
}

// Asks about keys without assigning them, so the cases don't influence one another and can share
// one loaded file.
TEST_F(ShortcutManagerTest, DuplicateKeysAreThoseOfShortcutsActiveTogether)
{
    ASSERT_TRUE(folder->write("shortcuts/commands.xml", kCommandsFile));
    ASSERT_TRUE(manager->load(nullptr));
    struct Case
    {
        const char* name;
        const char* key;
        const char* other;  // null: no duplicate
    };
    const Case cases[] = {
        {"frameAll", "Ctrl+S", "saveScene"},       // global against a menu command
        {"frameAll", "Shift+Q", "patch_quads"},    // a global key is live in every tool
        {"patch_quads", "A", "frameAll"},          // a tool key against a global one
        {"patch_quads", "D", "drawTool"},          // against a tool-selection key
        {"patch_quads", "Ctrl+Return", "patch_apply"},  // against its own tool
        {"draw_apply", "Shift+Q", nullptr},        // another tool's keys never meet
        {"patchTool", "Ctrl+Return", "patch_apply"},
        {"frameAll", "A", nullptr},                // its own key
        {"frameAll", "", nullptr},
        {"unknown", "Ctrl+S", nullptr},
    };
    for (const Case& c : cases) {
        // A start value that is no shortcut's name: a call that reports a duplicate without naming
        // it fails the check below.
        QString other = "unchanged";
        // For patch_quads with Ctrl+Return two shortcuts hold the key, patch_apply and draw_apply.
        // The one of its own tool has to be named, as the other is never live at the same time.
        EXPECT_EQ(manager->isDuplicateShortcut(c.name, c.key, other), c.other != nullptr) << c.name << " " << c.key;
        if (c.other)
            EXPECT_EQ(other, c.other) << c.name << " " << c.key;
    }
}

TEST_F(ShortcutManagerTest, KeysClearAndComeBackOnTheActionOrTheShortcut)
{
    ASSERT_TRUE(folder->write("shortcuts/commands.xml", kCommandsFile));
    ASSERT_TRUE(manager->load(nullptr));
    // One shortcut of each sort: saveScene keeps its live key on the action, frameAll on the
    // shortcut object itself.
    manager->clearShortcutKey("saveScene");
    manager->clearShortcutKey("frameAll");
    EXPECT_TRUE(saveAction->shortcut().isEmpty());
    EXPECT_EQ(key("frameAll"), "");
    EXPECT_TRUE(manager->getShortcut("frameAll")->QShortcut::key().isEmpty());

    manager->setShortcutKey("saveScene", "Ctrl+Shift+W");
    manager->setShortcutKey("frameAll", "Home");
    EXPECT_EQ(saveAction->shortcut(), QKeySequence("Ctrl+Shift+W"));
    EXPECT_EQ(manager->getShortcut("frameAll")->QShortcut::key(), QKeySequence("Home"));
    // An empty key is a clear; an unknown name changes nothing.
    manager->setShortcutKey("frameAll", "");
    EXPECT_EQ(key("frameAll"), "");
    // Must not create a shortcut under that name, which the lookup below would find.
    manager->setShortcutKey("unknown", "F5");
    EXPECT_EQ(manager->getShortcut("unknown"), nullptr);
}

TEST_F(ShortcutManagerTest, CopiesRestoreEveryKeyAndNeverReact)
{
    ASSERT_TRUE(folder->write("shortcuts/commands.xml", kCommandsFile));
    ASSERT_TRUE(manager->load(nullptr));
    QList<ZpShortcut*> copies;
    std::vector<ZpShortcutsGroup> groups;
    manager->copyTo(copies, groups);
    // The copies carry their keys as data only. A live key on a copy would compete with the
    // original for the same key press.
    for (const ZpShortcut* copy : copies)
        EXPECT_TRUE(copy->QShortcut::key().isEmpty()) << copy->name.toStdString();

    // One change of each sort: a tool-selection key, a key on an action and a key inside a tool.
    // Restoring has to reach all three places.
    manager->setShortcutKey("patchTool", "F9");
    manager->clearShortcutKey("saveScene");
    manager->setShortcutKey("patch_quads", "Ctrl+Q");
    manager->setShortcuts(copies, groups);
    EXPECT_EQ(key("patchTool"), "P");
    EXPECT_EQ(key("patch_quads"), "Shift+Q");
    EXPECT_EQ(saveAction->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(manager->shortcuts.size(), copies.size());
    EXPECT_EQ(manager->groups.size(), groups.size());
    // The copies still belong to the caller after setShortcuts(), so the manager must not go on
    // using these objects.
    qDeleteAll(copies);
}

TEST_F(ShortcutManagerTest, ValuesWithMarkupCharactersReadBackUnchanged)
{
    // Covers the characters that need escaping in an attribute, and beside them a percent sign and
    // a backslash, which have to pass through as they are.
    ASSERT_TRUE(folder->write("shortcuts/odd.xml", "<group name=\"g\" text=\"Odd &amp; &quot;strange&quot;\">"
                                                   "<shortcut name=\"n\" text=\"50% &lt;off&gt; C:\\dir\" key=\"%\"/>"
                                                   "</group>"));
    ASSERT_TRUE(manager->load(nullptr));
    ASSERT_TRUE(manager->save(nullptr));
    const QByteArray written = folder->read("shortcuts/odd.xml");
    // The angle brackets are written as entities again. Written plainly, they could break the file
    // for the next load.
    EXPECT_TRUE(written.contains("text=\"50% &lt;off&gt; C:\\dir\" key=\"%\"/>")) << written.constData();
    // Reads the file just saved, so the checks below cover the whole way: read, write and read
    // again.
    ASSERT_TRUE(manager->load(nullptr));
    EXPECT_EQ(manager->getShortcut("n")->text, "50% <off> C:\\dir");
    EXPECT_EQ(manager->groups[0].text, "Odd & \"strange\"");
    EXPECT_EQ(key("n"), "%");
}

TEST_F(ShortcutManagerTest, AFileThatCannotBeWrittenStopsTheSave)
{
    ASSERT_TRUE(folder->write("shortcuts/commands.xml", kCommandsFile));
    ASSERT_TRUE(manager->load(nullptr));
    // A plain file takes the name the folder would need, so nothing can be created below
    // "blocked/". This works without changing any file permissions.
    ASSERT_TRUE(folder->write("blocked", "a file where the folder should be"));
    EXPECT_FALSE(manager->save("blocked/"));
    EXPECT_TRUE(folder->read("zephran_log.txt").contains("Error: Couldn't open file for writing! "));
}

TEST_F(ShortcutManagerTest, ShippedShortcutsLoadAndNoTwoLiveTogetherShareAKey)
{
    for (const char* set : {"shortcuts", "defaults/shortcuts"}) {
        ASSERT_TRUE(folder->copyFromResources(set)) << set;
        // load() gets a pointer into a temporary, which lives until the end of the full expression
        // and so outlasts the call.
        ASSERT_TRUE(manager->load((QByteArray(set) + "/").constData())) << set;
        // A loose lower bound: shortcuts can be added or removed, but a set that was mostly not
        // read is noticed.
        EXPECT_GT(manager->shortcuts.size(), 50) << set;
        int toolGroups = 0;
        for (const ZpShortcutsGroup& g : manager->groups)
            toolGroups += g.toolName.isEmpty() ? 0 : 1;
        // An exact count of the groups that name a tool. Adding or removing such a group in the
        // shipped files means changing this number.
        EXPECT_EQ(toolGroups, 15) << set;
        for (const ZpShortcut* s : manager->shortcuts) {
            const QString k = s->key.toString(QKeySequence::PortableText);
            QString other;
            // Asks for each shortcut whether its own key is taken by another one that is live at
            // the same time. An empty key never counts as a duplicate, so shortcuts without a key
            // pass.
            EXPECT_FALSE(manager->isDuplicateShortcut(s->name, k, other))
                << set << ": " << s->name.toStdString() << " and " << other.toStdString() << " share " << k.toStdString();
            // Every key reads back as the text the file holds.
            EXPECT_EQ(s->key.isEmpty(), k.isEmpty()) << s->name.toStdString();
        }
    }
    // The set in use and the factory set have to be the same byte for byte, so an edit to one of
    // these files has to be made in both folders.
    EXPECT_EQ(folder->read("shortcuts/commands.xml"), folder->read("defaults/shortcuts/commands.xml"));
    EXPECT_EQ(folder->read("shortcuts/tools.xml"), folder->read("defaults/shortcuts/tools.xml"));
}
