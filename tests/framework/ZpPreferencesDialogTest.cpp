// The preferences dialog: edits stay in a working copy until Save, which announces every value, rewrites
// the preference files and reloads them (so the values survive a restart); Cancel and Restore Defaults
// touch nothing outside the dialog; the tabs follow the file paths of "ui/preferences".
#include "ZpFrameworkFixture.h"
#include "ZpModalScript.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpCore.h"
#include "framework/ZpDialog.h"
#include "framework/ZpPreferences.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// The helpers look things up afresh on each call. spin() searches the whole dialog tree by object
// name and returns null when no spin box has that name, so a misspelt name ends in a null
// dereference unless it is checked first.
class PreferencesDialogTest : public ZpFrameworkTest
{
protected:
    ZpPreferences* prefs() { return connection->preferences; }
    QSpinBox* spin(ZpDialog* d, const char* n) { return d->findChild<QSpinBox*>(n); }
};

} // namespace

TEST_F(PreferencesDialogTest, SaveAnnouncesEveryValueRewritesTheFilesAndSurvivesARestart)
{
    ZpCore core("Core", connection, nullptr);
    // Counted before the dialog opens, because the count is the number of announcements a Save has
    // to make.
    const int keys = prefs()->getNames().size();
    QSignalSpy announced(prefs(), &ZpProperties::signalChanged);
    // The script runs while the dialog is open. A failing ASSERT in the lambda leaves only the
    // lambda, not the test, and script.ran is checked later to prove that the dialog came up at
    // all.
    ZpModalScript script([&](ZpDialog* d) {
        ASSERT_NE(spin(d, "undoLevels"), nullptr);
        EXPECT_EQ(spin(d, "undoLevels")->value(), 100);
        spin(d, "undoLevels")->setValue(42);
        d->findChild<QCheckBox*>("showKeys")->click();
        // Nothing leaves the dialog before Save.
        EXPECT_EQ(prefs()->getInt("undoLevels"), 100);
        EXPECT_EQ(announced.count(), 0);
        clickButton(d, "preferences_save");
    });
    // The result is dropped: the call only sets the starting point, so that the next one shows
    // what the log gained through the dialog.
    newLogLines();
    EXPECT_TRUE(core.onAction("preferences"));
    ASSERT_TRUE(script.ran);

    EXPECT_EQ(prefs()->getInt("undoLevels"), 42);
    EXPECT_TRUE(prefs()->getBool("showKeys"));
    // Every key the global preferences have is set again and announced once, changed or not.
    EXPECT_EQ(announced.count(), keys);
    // The check covers the whole line, so a changed attribute order or spacing in the writer fails
    // here too.
    const QByteArray general = folder->read("preferences/general.xml");
    EXPECT_TRUE(general.contains("<property name=\"undoLevels\" type=\"int\" value=\"42\" />")) << general.constData();
    // Nothing in the camera file was edited, yet it must still hold its value after all files are
    // rewritten.
    EXPECT_TRUE(folder->read("preferences/camera.xml").contains("name=\"fov\" type=\"int\" value=\"45\""));
    EXPECT_TRUE(newLogLines().contains("Reload preferences... "));

    // The first window goes before a second one is built on the same folder. The values read below
    // come from restarted.preferences, so only the files can have carried them over.
    window.reset();
    Zephran restarted(folder->path(), folder->path(), true);
    EXPECT_EQ(restarted.preferences->getInt("undoLevels"), 42);
    EXPECT_TRUE(restarted.preferences->getBool("showKeys"));
}

TEST_F(PreferencesDialogTest, CancelLeavesPreferencesFilesAndObserversUntouched)
{
    ZpCore core("Core", connection, nullptr);
    const QByteArray before = folder->read("preferences/general.xml");
    QSignalSpy announced(prefs(), &ZpProperties::signalChanged);
    // Both rounds share one core, one spy and one copy of the file. That works because neither
    // round may change anything: the announcement count stays 0 across both.
    for (const bool restore : {false, true}) {
        ZpModalScript script([&](ZpDialog* d) {
            spin(d, "undoLevels")->setValue(7);
            // In this round the 7 is first replaced by the default inside the dialog. The default
            // and the stored value are both 100, so a leaked restore would show in the
            // announcement count rather than in the value.
            if (restore)
                clickButton(d, "preferences_restoreDefaults");
            clickButton(d, "preferences_cancel");
        });
        core.editPreferences();
        ASSERT_TRUE(script.ran);
        EXPECT_EQ(prefs()->getInt("undoLevels"), 100) << restore;
        EXPECT_EQ(folder->read("preferences/general.xml"), before) << restore;
        EXPECT_EQ(announced.count(), 0) << restore;
    }
}

TEST_F(PreferencesDialogTest, RestoreDefaultsThenSaveWritesTheDefaultsAndKeepsKeysWithoutOne)
{
    // A user value that differs from its default, and a key that no default file names.
    prefs()->setIntS("undoLevels", 7);
    ASSERT_TRUE(folder->write("preferences/extra.xml", "<property name=\"extraKey\" type=\"int\" value=\"5\" />\n"));
    // Puts the 7 into the file before the reload below, which would otherwise bring back the old
    // number. The store does not know extraKey yet, so this save has nothing to write for it.
    ASSERT_TRUE(prefs()->save());
    // Reads the folder again, which is how extraKey gets from the new file into the store.
    window->initPreferences(nullptr);
    ASSERT_EQ(prefs()->getInt("extraKey"), 5);

    ZpCore core("Core", connection, nullptr);
    ZpModalScript script([&](ZpDialog* d) {
        EXPECT_EQ(spin(d, "undoLevels")->value(), 7);
        clickButton(d, "preferences_restoreDefaults");
        // The button changes the widgets at once; the store follows only with the Save below.
        EXPECT_EQ(spin(d, "undoLevels")->value(), 100);
        clickButton(d, "preferences_save");
    });
    core.editPreferences();
    EXPECT_EQ(prefs()->getInt("undoLevels"), 100);
    // No default exists for this key, so restoring has to leave its 5 alone instead of dropping
    // the key or setting it to 0.
    EXPECT_EQ(prefs()->getInt("extraKey"), 5);
    EXPECT_TRUE(folder->read("preferences/general.xml").contains("name=\"undoLevels\" type=\"int\" value=\"100\""));
    EXPECT_TRUE(folder->read("preferences/extra.xml").contains("name=\"extraKey\" type=\"int\" value=\"5\""));
}

TEST_F(PreferencesDialogTest, TabsFollowThePathsAndOnlyPreferenceKeysAreTransferred)
{
    // The shipped forms go first, so that the three files written below are the only sources of
    // tabs.
    ASSERT_TRUE(QDir(folder->filePath("ui/preferences")).removeRecursively());
    // Makes a.ui the largest file. Ordered by size the tabs would be Capital, Second, First;
    // ordered without regard to case they would be First, Second, Capital. Only a case-sensitive
    // order by path gives Capital, First, Second.
    const QByteArray padding(4000, ' ');
    // Inserts a windowTitle property right behind the opening tag of the form, since the tab takes
    // its text from there. It relies on formXml() ending that tag with a line break; otherwise
    // nothing is inserted.
    auto tab = [&](const char* title, const QByteArray& widgets) {
        return formXml(widgets).replace("<class>Form</class>", "<class>Form</class>")
            .replace("name=\"Form\">\n", QByteArray("name=\"Form\">\n<property name=\"windowTitle\"><string>") + title
                                             + "</string></property>\n");
    };
    // Sizes run against the names; the order is that of the paths (capitals first).
    ASSERT_TRUE(folder->write("ui/preferences/b.ui", tab("Second", "<widget class=\"QSpinBox\" name=\"notAKey\"/>")));
    // A spin box stops at 99 by default, so without the higher maximum the 300 set below would be
    // cut to 99 and the last check would fail.
    ASSERT_TRUE(folder->write("ui/preferences/a.ui", tab("First", "<widget class=\"QSpinBox\" name=\"undoLevels\">"
                                                                  "<property name=\"maximum\"><number>999</number></property>"
                                                                  "</widget><!--" + padding + "-->")));
    ASSERT_TRUE(folder->write("ui/preferences/C.ui", tab("Capital", "")));
    // A folder whose name ends like a form file must not become a tab.
    ASSERT_TRUE(QDir().mkpath(folder->filePath("ui/preferences/folder.ui")));

    ZpCore core("Core", connection, nullptr);
    QStringList titles;
    ZpModalScript script([&](ZpDialog* d) {
        auto* tabs = d->findChild<QTabWidget*>();
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        // This control has no matching preference. Its value is edited like the other one, but
        // Save must not create a key for it.
        spin(d, "notAKey")->setValue(3);
        spin(d, "undoLevels")->setValue(300);
        clickButton(d, "preferences_save");
    });
    core.editPreferences();
    EXPECT_EQ(titles, QStringList({"Capital", "First", "Second"}));
    EXPECT_FALSE(prefs()->hasProperty("notAKey"));
    EXPECT_EQ(prefs()->getInt("undoLevels"), 300);
}

TEST_F(PreferencesDialogTest, AFailedSaveIsReportedAndTheEditsStayInEffect)
{
    // The file cannot be replaced: a folder now stands in its place.
    ASSERT_TRUE(QFile::remove(folder->filePath("preferences/general.xml")));
    // With a folder at this path the file can be neither opened for writing nor replaced, which
    // makes the save fail.
    ASSERT_TRUE(QDir().mkpath(folder->filePath("preferences/general.xml")));
    ZpCore core("Core", connection, nullptr);
    ZpScriptedDialogs dialogs;
    ZpModalScript script([&](ZpDialog* d) {
        spin(d, "undoLevels")->setValue(55);
        clickButton(d, "preferences_save");
    });
    newLogLines();
    core.editPreferences();
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert),
              QStringList({"Couldn't save the preferences! The changes apply until Zephran is closed."}));
    // The values reach the store even though the file could not be written, as the message
    // promises for the rest of the session.
    EXPECT_EQ(prefs()->getInt("undoLevels"), 55);
    // A reload after the failed save could not find the 55 in any file, so it must not take place.
    EXPECT_FALSE(newLogLines().contains("Reload preferences... "));
}

TEST_F(PreferencesDialogTest, EveryShippedControlEditsAPreferenceOfItsKind)
{
    QDir forms(folder->filePath("ui/preferences"));
    const QStringList files = forms.entryList(QDir::Files);
    // Without this check an empty folder would skip the loop and the test would pass without
    // looking at anything.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        // The form is loaded without a parent, so the pointer owns it and frees its widgets after
        // each round.
        std::unique_ptr<QWidget> form(loadForm(folder->read("ui/preferences/" + file)));
        ASSERT_NE(form, nullptr) << file.toStdString();
        EXPECT_FALSE(form->windowTitle().isEmpty()) << file.toStdString();
        struct Kind
        {
            const char* widgetClass;
            const char* valueType;
        };
        // Pairs each editing widget with the type name the store reports for its values. Widgets
        // of other classes, such as labels, match no pair and are left out.
        for (const Kind k : {Kind{"QCheckBox", "bool"}, Kind{"QSpinBox", "int"}, Kind{"QDoubleSpinBox", "float"},
                             Kind{"QLineEdit", "QString"}, Kind{"ZpColorButton", "QColor"}}) {
            for (QWidget* w : form->findChildren<QWidget*>()) {
                // inherits() also accepts derived classes. Names starting with "qt_" belong to
                // helper widgets that Qt creates inside its own controls.
                if (!w->inherits(k.widgetClass) || w->objectName().startsWith("qt_"))
                    continue;
                // The line edit inside a spin box is not a control of its own.
                if (qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
                    continue;
                const QString n = w->objectName();
                EXPECT_TRUE(prefs()->hasProperty(n)) << file.toStdString() << ": " << n.toStdString();
                EXPECT_EQ(prefs()->getTypeName(n), k.valueType) << file.toStdString() << ": " << n.toStdString();
            }
        }
    }
}
