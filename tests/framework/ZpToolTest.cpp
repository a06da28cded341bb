// Tools: reading the tool folder, activation with the tool's shortcuts, compatibility, shortcuts of
// the tool's values, and every tool folder the program ships.
#include "ZpFormXml.h"
#include "ZpFrameworkFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpObject.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpProperties.h"
#include "framework/ZpTool.h"
#include "support/ZpQtPrinters.h"
#include "ui/ZpShortcut.h"

#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QRegularExpression>
#include <QSpinBox>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// Builds tools on a fixture and checks what they read from their folder and how they react to
// activation, shortcuts and cursor changes. The tracing subclass turns its overridden hooks into
// lines of text in one list, so a test can compare the order of the calls and the target at that
// moment in a single comparison. Most tests use a small made-up simplecreate folder that is
// written before the tool is constructed, because construction is what reads it. The last test
// builds plain tools from the shipped folders and compares each form with its data file in both
// directions.
class TracingTool : public ZpTool
{
public:
    TracingTool(const QString& name, ZpConnection* c) : ZpTool(name, name, c, nullptr) {}
    // The target's name is taken when the hook runs, so the trace shows whether the target was
    // already set, or still set, at that point.
    void reset() override { calls << QString("reset target=%1").arg(target ? target->name : "none"); }
    void loadToolProperties() override { calls << "loadToolProperties"; }
    void saveToolProperties() override { calls << QString("saveToolProperties target=%1").arg(target ? target->name : "none"); }
    void onButton(const QString& n) override { calls << "onButton " + n; }
    // The bool goes through QString::arg as a number, so false is traced as 0 and true as 1.
    void onBool(const QString& n, bool v) override { calls << QString("onBool %1 %2").arg(n).arg(v); }
    QStringList calls;
};

class ToolTest : public ZpFrameworkTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the lines below write through its folder.
        ZpFrameworkTest::SetUp();
        // The two hot spot values differ, so swapping x and y would be noticed, and both lie
        // inside the 16 x 16 image saved below.
        folder->write("tools/simplecreate/data.xml", "<?xml version=\"1.0\" ?>\n"
                                                     "<property name=\"cursorHotX\" type=\"int\" value=\"3\" />\n"
                                                     "<property name=\"cursorHotY\" type=\"int\" value=\"4\" />\n");
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::white);
        // QImage::save creates no directories, so tools/simplecreate has to exist by now. A
        // failure here also keeps the test body from running.
        ASSERT_TRUE(image.save(folder->filePath("tools/simplecreate/cursor.png")));
        // The check box starts checked and asks for undo, which lets a test show that a tool
        // ignores that request. The spin box supplies a tool tip to be extended with a key.
        folder->write("tools/simplecreate/main.ui",
                      formXml(uiWidget("QCheckBox", "simpleCreate_makeFaces",
                                       uiProperty("checked", "bool", "true") + uiProperty("toolTip", "string", "Make faces")
                                           + uiDynamic("undo", "bool", "true"))
                              + uiWidget("QSpinBox", "simpleCreate_size", uiProperty("toolTip", "string", "Brush size"))));
    }
    // The key goes into the shortcut's own field, not into QShortcut, so it does nothing until a
    // tool is activated. That field hides QShortcut::key(), which is why the tests call the base
    // method by its qualified name.
    ZpShortcut* shortcut(const QString& name, const QKeySequence& key)
    {
        auto* s = new ZpShortcut("Create", "SimpleCreate", name, name, interface, window.get());
        s->toolName = "SimpleCreate";
        s->key = key;
        return s;
    }
};

} // namespace

TEST_F(ToolTest, ReadsItsFolderByLowerCaseName)
{
    TracingTool tool("SimpleCreate", connection);
    EXPECT_EQ(tool.lowerName, "simplecreate");
    EXPECT_EQ(tool.cursorHotX, 3);
    EXPECT_EQ(tool.cursorHotY, 4);
    EXPECT_EQ(tool.cursor, tool.ownCursor);
    EXPECT_EQ(tool.ownCursor->hotSpot(), QPoint(3, 4));
    EXPECT_FALSE(tool.ownCursor->pixmap().isNull());
    ASSERT_NE(tool.optionsWidget, nullptr);
    // The form's initial values are in the store, and a tool's controls never make undo steps.
    EXPECT_TRUE(tool.getBool("simpleCreate_makeFaces"));
    // Counted just before the click, so that only steps made by the click itself could change the
    // result.
    const int steps = undoStack->count();
    tool.optionsWidget->findChild<QCheckBox*>("simpleCreate_makeFaces")->click();
    EXPECT_FALSE(tool.getBool("simpleCreate_makeFaces"));
    EXPECT_EQ(undoStack->count(), steps);
}

TEST_F(ToolTest, MissingFolderGivesAnEmptyFormAndAVisibleCursor)
{
    // Each call returns the lines since the previous one, so this drops what set-up logged.
    newLogLines();
    TracingTool tool("Nowhere", connection);
    ASSERT_NE(tool.optionsWidget, nullptr);
    EXPECT_TRUE(tool.optionsWidget->findChildren<QWidget*>().isEmpty());
    // With no image to load, the tool falls back to a standard cross shape.
    EXPECT_EQ(tool.cursor->shape(), Qt::CrossCursor);
    EXPECT_FALSE(newLogLines().filter("Error: Couldn't load form \"tools/nowhere/main.ui\"").isEmpty());
}

TEST_F(ToolTest, ActivationShowsShortcutKeysInToolTipsAndDeactivationRestoresThem)
{
    ZpObject mesh("Mesh", connection);
    TracingTool tool("SimpleCreate", connection);
    // The three shortcuts cover a control with a key, a control with an empty key and a name that
    // has no control in the form.
    tool.shortcuts << shortcut("simpleCreate_size", QKeySequence("S")) << shortcut("simpleCreate_makeFaces", QKeySequence())
                   << shortcut("noControl", QKeySequence("K"));
    QWidget* size = tool.getControl("simpleCreate_size");
    QWidget* makeFaces = tool.getControl("simpleCreate_makeFaces");

    tool.activate(&mesh);
    EXPECT_TRUE(tool.active);
    EXPECT_EQ(tool.target, &mesh);
    // The key is appended on a second line of the tool tip; a shortcut with an empty key leaves
    // the tip as it was.
    EXPECT_EQ(size->toolTip(), "Brush size\n( S )");
    EXPECT_EQ(makeFaces->toolTip(), "Make faces");
    EXPECT_TRUE(tool.shortcuts[0]->isEnabled());
    // Activation copies the stored key into QShortcut, and deactivation empties it again, so S is
    // bound only while the tool is active.
    EXPECT_EQ(tool.shortcuts[0]->QShortcut::key(), QKeySequence("S"));
    // loadToolProperties before reset; saveToolProperties while the target is still set.
    tool.deactivate();
    EXPECT_EQ(tool.calls, QStringList({"loadToolProperties", "reset target=Mesh", "saveToolProperties target=Mesh"}));
    EXPECT_FALSE(tool.active);
    EXPECT_EQ(tool.target, nullptr);
    EXPECT_EQ(size->toolTip(), "Brush size");
    EXPECT_FALSE(tool.shortcuts[0]->isEnabled());
    EXPECT_TRUE(tool.shortcuts[0]->QShortcut::key().isEmpty());
}

TEST_F(ToolTest, ShortcutsDeletedSinceTheLastAssignmentAreSkipped)
{
    // A restore of the default keys deletes every shortcut before the window hands the tools new ones;
    // switching tools in between must not touch the deleted ones.
    ZpObject mesh("Mesh", connection);
    TracingTool tool("SimpleCreate", connection);
    ZpShortcut* kept = shortcut("simpleCreate_size", QKeySequence("S"));
    // The shortcut to be deleted stands first, so a loop has to get past it to reach the kept one.
    tool.shortcuts << shortcut("gone", QKeySequence("G")) << kept;
    delete tool.shortcuts[0];
    tool.activate(&mesh);
    tool.deactivate();
    // The second activation shows that deactivating with a deleted entry in the list left the kept
    // shortcut usable.
    tool.activate(&mesh);
    // The list entry turns null when its shortcut is deleted but keeps its place, so code walking
    // the list must test each entry.
    EXPECT_TRUE(tool.shortcuts[0].isNull());
    EXPECT_TRUE(kept->isEnabled());
    EXPECT_EQ(kept->QShortcut::key(), QKeySequence("S"));
}

TEST_F(ToolTest, CompatibilityComparesClassNamesExactly)
{
    TracingTool tool("SimpleCreate", connection);
    tool.compatibleClassName = "ZpMesh";
    ZpObject mesh("Mesh", connection);
    // Plain objects are enough here, since compatibility is decided by the className string and
    // not by the C++ type.
    mesh.className = "ZpMesh";
    ZpObject reference("Reference", connection);
    reference.className = "ZpReferenceMesh";
    EXPECT_TRUE(tool.isCompatibleWith(&mesh));
    EXPECT_FALSE(tool.isCompatibleWith(&reference));
    EXPECT_FALSE(tool.isCompatibleWith(nullptr));
}

TEST_F(ToolTest, ShortcutTogglesABoolValueOrPressesAButton)
{
    TracingTool tool("SimpleCreate", connection);
    newLogLines();
    // The value starts as true, so one toggle gives false, and the check box and the onBool hook
    // must both follow.
    tool.processShortcut("simpleCreate_makeFaces");
    EXPECT_FALSE(tool.getBool("simpleCreate_makeFaces"));
    EXPECT_FALSE(tool.optionsWidget->findChild<QCheckBox*>("simpleCreate_makeFaces")->isChecked());
    EXPECT_EQ(tool.calls, QStringList({"onBool simpleCreate_makeFaces 0"}));
    // The trailing spaces are part of the logged lines, and the comparison is exact.
    EXPECT_EQ(newLogLines(), QStringList({"Tool shortcut \"SimpleCreate\" \"simpleCreate_makeFaces\" ", "Toggle bool false "}));

    tool.calls.clear();
    // No bool value has this name, so the shortcut is passed on as a button press.
    tool.processShortcut("simpleCreate_reset");
    EXPECT_EQ(tool.calls, QStringList({"onButton simpleCreate_reset"}));
}

TEST_F(ToolTest, NullCursorPutsTheOwnCursorBack)
{
    TracingTool tool("SimpleCreate", connection);
    QCursor other(Qt::PointingHandCursor);
    // The tool keeps the pointer and not a copy, so a cursor given to it must outlive its use.
    tool.setCursor(&other);
    EXPECT_EQ(tool.cursor, &other);
    tool.setCursor(nullptr);
    EXPECT_EQ(tool.cursor, tool.ownCursor);
}

namespace {

class ShippedToolsTest : public ZpFrameworkTest
{
protected:
    // The test reads the tools below the fixture's folder, so "tools" has to be among these
    // entries.
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons", "tools"}; }
};

} // namespace

// Every tool folder the program ships reads without an error: its data file, its cursor images with hot
// spots on them, and a form whose controls carry every setting of the data file with the same value.
TEST_F(ShippedToolsTest, EveryToolFolderIsComplete)
{
    struct Case
    {
        const char* name;
        // Images the tool needs besides its own cursor; each must load from the tool's folder.
        QStringList extraCursors;
    };
    const Case cases[] = {
        {"ReferenceMask", {}},
        {"ReferenceGuides", {"cursor_weld.png", "cursor_intersect.png"}},
        {"SimpleEdit", {"cursor_loop.png", "cursor_ring.png", "cursor_brush.png"}},
        {"SimpleCreate", {}},
        {"Draw", {"cursor_weld.png", "cursor_intersect.png"}},
        {"Bridge", {}},
        {"Slide", {}},
        {"Tubes", {}},
        {"BrushEdit", {}},
        {"Extrude", {}},
        {"Slice", {}},
        {"Cut", {}},
        {"Circle", {}},
        {"Shell", {}},
        {"Patch", {"cursor_weld.png", "cursor_intersect.png"}},
    };
    // A folder added to the program without a row in the table fails here, so it cannot go
    // unchecked.
    EXPECT_EQ(QDir(folder->filePath("tools")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), int(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the lines of the previous tool, so that an error is blamed on the right one.
        newLogLines();
        ZpTool tool(c.name, c.name, connection, nullptr);
        const QStringList lines = newLogLines();
        EXPECT_TRUE(lines.filter(QRegularExpression("^(Error|Warning)")).isEmpty()) << lines.join("\n").toStdString();

        const QPixmap cursor = tool.ownCursor->pixmap();
        // A missing cursor ends the whole test, so the tools after this one are then not checked.
        ASSERT_FALSE(cursor.isNull());
        // The rectangle ends one short of the size: for a 16 pixel wide image, x may run from 0 to
        // 15.
        EXPECT_TRUE(QRect(QPoint(0, 0), cursor.size()).contains(QPoint(tool.cursorHotX, tool.cursorHotY)));
        for (const QString& file : c.extraCursors)
            EXPECT_FALSE(QPixmap(tool.folder() + file).isNull()) << file.toStdString();

        int settings = 0;
        // The hot spot entries describe the cursor and have no control in the form, so they are
        // skipped.
        for (const QString& key : tool.toolData->getNames()) {
            if (key.startsWith("cursorHot"))
                continue;
            ++settings;
            EXPECT_NE(tool.getControl(key), nullptr) << key.toStdString();
            EXPECT_EQ(tool.getPropertyTypeName(key), tool.toolData->getTypeName(key)) << key.toStdString();
            EXPECT_EQ(tool.properties->getProperty(key), tool.toolData->getProperty(key)) << key.toStdString();
        }
        // Without this, a data file holding nothing but hot spots would pass the loop without any
        // check.
        EXPECT_GT(settings, 0);
        // And every value the form carries has its default in the data file.
        for (const QString& key : tool.properties->getNames())
            EXPECT_TRUE(tool.toolData->hasProperty(key)) << "no default for " << key.toStdString();
    }
}
