// Recent files: order and limit of the list, its menu items, "recentfiles.dat" across runs, and opening
// an item.
#include "ZephranWindowFixture.h"
#include "support/ZpScriptedDialogs.h"

#include "support/ZpQtPrinters.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Follows the recent files through three forms: the window's own list, the items of the
// "recentFiles" menu and the lines of the saved file. A test builds a window, adds paths or starts
// from a stored file, and compares the forms; the saved lines are read after the window is closed.
// The list can be longer than the menu until an addition cuts it to thirty.
const char* const kMenus = R"(<?xml version="1.0" ?>
<menu name="file" text="File"><menu name="recentFiles" text="Recent"><!-- filled at run time --></menu></menu>
)";

class ZephranRecentFilesTest : public ZephranWindowTest
{
protected:
    // Building the window is left to each test, because a stored list has to be written first to
    // be read at start-up.
    void SetUp() override
    {
        ZephranWindowTest::SetUp();
        write("menubar/menu.xml", kMenus);
    }
    QStringList itemTexts() const
    {
        QStringList texts;
        for (QAction* action : window->getMenu("recentFiles")->actions())
            texts.append(action->text());
        return texts;
    }
    QStringList savedLines() const
    {
        // Splitting "a\nb\n" gives "a", "b" and an empty last piece, which the next line takes
        // off.
        QStringList lines = QString::fromLocal8Bit(folder->read("recentfiles.dat")).split('\n');
        EXPECT_EQ(lines.takeLast(), "");  // every line ends with a line feed
        return lines;
    }
    // The upper bound is exclusive: paths(0, 3) gives s0, s1 and s2.
    static QStringList paths(int from, int to)
    {
        QStringList list;
        for (int i = from; i < to; ++i)
            list.append(QString("/scenes/s%1.zps").arg(i));
        return list;
    }
};

} // namespace

TEST_F(ZephranRecentFilesTest, AdditionsGoToTheTopWithoutDuplicatesAndAtMostThirty)
{
    buildWindow();
    EXPECT_TRUE(logText().contains("Warning: Failed to open recent files file! \n"));
    window->addRecentFile("/a.zps");
    window->addRecentFile("/b.zps");
    // A known path moves to the top; "/A.zps" differs only in case and counts as a new one.
    window->addRecentFile("/a.zps");
    window->addRecentFile("/A.zps");
    EXPECT_EQ(window->recentFiles, QStringList({"/A.zps", "/a.zps", "/b.zps"}));
    EXPECT_EQ(itemTexts(), QStringList({"/A.zps", "/a.zps", "/b.zps"}));

    // Thirty new paths push out the three earlier ones. The last added, s29, is on top and s0 ends
    // at index 29.
    for (const QString& path : paths(0, 30))
        window->addRecentFile(path);
    QStringList expected = paths(0, 30);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(window->recentFiles, expected);
    EXPECT_EQ(itemTexts(), expected);
    EXPECT_EQ(window->getMenuAction("recentFile_29")->text(), "/scenes/s0.zps");

    window->close();
    EXPECT_EQ(savedLines(), expected);
}

TEST_F(ZephranRecentFilesTest, ALongFileShowsThirtyItemsAndIsKeptWholeUntilAnAddition)
{
    QStringList stored = paths(0, 40);
    stored[5] = stored[2];  // a duplicate line stays until the next addition
    write("recentfiles.dat", (stored.join('\n') + '\n').toLocal8Bit());

    buildWindow();
    EXPECT_EQ(window->recentFiles, stored);
    EXPECT_EQ(itemTexts(), stored.mid(0, 30));
    window->close();
    EXPECT_EQ(savedLines(), stored);

    buildWindow();
    window->addRecentFile("/new.zps");
    QStringList expected = stored;
    // Of 41 lines the second s2 goes, leaving 40, and the cut keeps "/new.zps" and s0 to s29
    // without s5.
    expected.prepend("/new.zps");
    expected.removeDuplicates();
    expected = expected.mid(0, 30);
    EXPECT_EQ(itemTexts(), expected);
    window->close();
    EXPECT_EQ(savedLines(), expected);
}

TEST_F(ZephranRecentFilesTest, AnItemOpensThePathItShows)
{
    write("recentfiles.dat", "/first.zps\n/second.zps\n");
    buildWindow();
    window->addRecentFile("/third.zps");
    const int mark = logText().size();
    ZpScriptedDialogs dialogs;
    // Items count from zero at the top: after the addition third is 0, first is 1 and second is 2.
    window->getMenuAction("recentFile_2")->trigger();
    EXPECT_TRUE(logSince(mark).contains("Load recent file \"recentFile_2\" \nFile path \"/second.zps\" \n"
                                        "Load file \"/second.zps\" \n"))
        << logSince(mark).toStdString();
    // The scene itself is not there.
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList({"Couldn't open file for reading!"}));
}
