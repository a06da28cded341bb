// Test support: a main window in a temporary data folder (see ZpWindowFixture.h).
#include "support/ZpWindowFixture.h"

#include <QDir>
#include <QFile>

void ZpWindowTest::SetUp()
{
    // Comes first because the private temporary folder lies inside the folder that the base
    // creates.
    ZpDataFolderTest::SetUp();
    savedTmp = qgetenv("TMPDIR");
    ASSERT_TRUE(QDir().mkpath(folder->filePath("tmp")));
    qputenv("TMPDIR", QFile::encodeName(folder->filePath("tmp")));
}

void ZpWindowTest::TearDown()
{
    // The window goes while its data folder and TMPDIR still stand; a null saved value means that
    // the variable was unset.
    window.reset();
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    ZpDataFolderTest::TearDown();
}

void ZpWindowTest::buildWindow()
{
    // Without this reset the new window would be constructed while the old one was still alive.
    window.reset();
    window.reset(new Zephran(folder->path(), folder->path(), true));
    interface = window->interface;
    scene = window->scene;
    connection = window->connection;
    undoStack = window->undoStack;
}

QString ZpWindowTest::logText() const
{
    return QString::fromUtf8(folder->read("zephran_log.txt"));
}

QStringList ZpWindowTest::newLogLines()
{
    QStringList lines = logText().split('\n');
    // A closing newline leaves an empty last piece: "a\nb\n" splits into three. Counting it would
    // make the next call skip a line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QStringList fresh = lines.mid(logLinesSeen);
    logLinesSeen = lines.size();
    return fresh;
}
