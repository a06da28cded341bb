// Start-up decisions: the crash check on the previous log, the data folder, the private temporary folder.
#include "app/ZpStartup.h"
#include "framework/ZpTempFolder.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpTestDataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(ZpStartup, LastLineOfTheLogDecidesWhetherTheLastRunCrashed)
{
    struct Case
    {
        const char* label;
        const char* content;  // null: no log file
        ZpLastRun expected;
        // The line as it is handed back: without its line end, but with any blank before it.
        const char* lastLine;
    };
    // The last line must match the trailer exactly. One line end is taken off, either a line feed
    // or the Windows pair, so a second line feed leaves an empty last line and counts as a crash.
    // The blank that ordinary log statements end with also spoils the match, so the trailer has to
    // be written without it.
    const Case cases[] = {
        {"clean trailer", "x \n\nZephran shutdown \nDone \n\nZephran shutdown\n", ZpLastRun::CleanExit, "Zephran shutdown"},
        {"no final line feed", "Zephran shutdown", ZpLastRun::CleanExit, "Zephran shutdown"},
        {"windows line end", "a\r\nZephran shutdown\r\n", ZpLastRun::CleanExit, "Zephran shutdown"},
        {"trailing blank", "Zephran shutdown \n", ZpLastRun::Crashed, "Zephran shutdown "},
        {"empty line after the trailer", "Zephran shutdown\n\n", ZpLastRun::Crashed, ""},
        {"other case", "zephran shutdown\n", ZpLastRun::Crashed, "zephran shutdown"},
        {"killed mid-run", "Zephran started \nLoad file \"a.obj\" \n", ZpLastRun::Crashed, "Load file \"a.obj\" "},
        {"empty file", "", ZpLastRun::Crashed, ""},
        {"no log", nullptr, ZpLastRun::NoLog, ""},
    };
    for (const Case& c : cases) {
        ZpTestDataFolder folder;
        // Tells a missing file from an empty one: null leaves the folder without a log, while ""
        // writes a file of zero bytes, which counts as a crash.
        if (c.content)
            ASSERT_TRUE(folder.write("zephran_log.txt", c.content));
        // A value that no case expects, so the check shows that the text is overwritten even when
        // there is no log.
        QString last = "unset";
        EXPECT_EQ(zpCheckLastRun("zephran_log.txt", last), c.expected) << c.label;
        EXPECT_EQ(last, QString(c.lastLine)) << c.label;
    }
}

TEST(ZpStartup, DataFolderFromTheEnvironmentOrNextToTheProgram)
{
    const QByteArray saved = qgetenv(kZpDataDirVariable);
    qunsetenv(kZpDataDirVariable);
    EXPECT_EQ(zpResolveDataFolder("/opt/zephran/bin"), "/opt/zephran/bin/resources");
    // The path is tidied before use: "data/.." cancels out and the final slash goes, which leaves
    // /srv/zp.
    qputenv(kZpDataDirVariable, "/srv/data/../zp/");
    EXPECT_EQ(zpResolveDataFolder("/opt/zephran/bin"), "/srv/zp");
    // Set but empty counts as not set, so the folder next to the program is used again.
    qputenv(kZpDataDirVariable, "");
    EXPECT_EQ(zpResolveDataFolder("/opt/zephran/bin"), "/opt/zephran/bin/resources");
    if (saved.isNull())
        qunsetenv(kZpDataDirVariable);
    else
        qputenv(kZpDataDirVariable, saved);
}

namespace {
// Points the system temporary path at a folder of the test for the duration of a test.
struct TmpDirOverride
{
    // The old value is saved in the member initialiser, before the body replaces it.
    explicit TmpDirOverride(const QString& path) : saved(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(path)); }
    ~TmpDirOverride()
    {
        // An unset variable is removed again and not left behind as an empty one.
        if (saved.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", saved);
    }
    QByteArray saved;
};

// Returns the file type together with the permissions, so callers mask with 0777 for the
// permissions and use S_ISDIR for the type.
mode_t modeOf(const QString& path)
{
    struct stat st;
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode;
}
} // namespace

TEST(ZpTempFolder, IsCreatedPrivateAndReused)
{
    ZpTestDataFolder folder;
    // Declared after the folder and so destroyed before it: the environment is restored while the
    // folder still exists.
    TmpDirOverride tmp(folder.path());
    bool created = false;
    QString note;
    ASSERT_TRUE(zpPrepareTempFolder(created, note));
    EXPECT_TRUE(created);
    EXPECT_TRUE(note.isEmpty());
    const QString path = zpTempFolder();
    // The name contains the effective user id, so two users sharing one temporary path get
    // separate folders. The path ends with a slash, ready for a file name to be added.
    EXPECT_EQ(path, folder.path() + "/zephran-" + QString::number(geteuid()) + "/");
    EXPECT_EQ(modeOf(path) & 0777, 0700u);

    // A folder of ours left open to others is closed again.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0777), 0);
    // The second call finds the folder from the first. It reports that nothing was created, keeps
    // the path and narrows the mode from 0777 back to 0700.
    ASSERT_TRUE(zpPrepareTempFolder(created, note));
    EXPECT_FALSE(created);
    EXPECT_EQ(zpTempFolder(), path);
    EXPECT_EQ(modeOf(path) & 0777, 0700u);
}

TEST(ZpTempFolder, ALinkOrFileInItsPlaceIsNotFollowed)
{
    for (const bool useLink : {true, false}) {
        ZpTestDataFolder folder;
        TmpDirOverride tmp(folder.path());
        // The path without its final slash, because a link or a plain file is about to be made
        // under exactly this name.
        const QString usual = folder.path() + "/zephran-" + QString::number(geteuid());
        ASSERT_TRUE(QDir().mkpath(folder.filePath("elsewhere")));
        if (useLink)
            ASSERT_TRUE(QFile::link(folder.filePath("elsewhere"), usual));
        else
            ASSERT_TRUE(folder.write(QFileInfo(usual).fileName(), "planted"));
        bool created = false;
        QString note;
        // Preparing still succeeds: a folder with a different name but the same "zephran-"
        // beginning is used, and the note says that something was in the way.
        ASSERT_TRUE(zpPrepareTempFolder(created, note));
        EXPECT_FALSE(note.isEmpty());
        const QString chosen = zpTempFolder();
        EXPECT_NE(chosen, usual + "/");
        EXPECT_TRUE(chosen.startsWith(folder.path() + "/zephran-"));
        EXPECT_TRUE(S_ISDIR(modeOf(chosen)));
        EXPECT_EQ(modeOf(chosen) & 0777, 0700u);
        // Nothing was written through the link: the folder it points to is still empty.
        EXPECT_TRUE(QDir(folder.filePath("elsewhere")).isEmpty());
    }
}
