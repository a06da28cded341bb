// Test support for the handler framework (see ZpFrameworkFixture.h).
#include "ZpFrameworkFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpUiLoader.h"

#include <QBuffer>
#include <QDir>

QByteArray formXml(const QByteArray& widgets)
{
    // The children of a form without layout keep the document's order.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n<class>Form</class>\n"
           "<widget class=\"QWidget\" name=\"Form\">\n"
           + widgets
           + "\n</widget>\n<customwidgets>\n"
             "<customwidget><class>ZpColorButton</class><extends>QPushButton</extends></customwidget>\n"
             "<customwidget><class>ZpFalloffControl</class><extends>QWidget</extends></customwidget>\n"
             "<customwidget><class>ZpVec3Control</class><extends>QWidget</extends></customwidget>\n"
             "</customwidgets>\n<resources/>\n<connections/>\n</ui>\n";
}

QWidget* loadForm(const QByteArray& xml)
{
    QByteArray data = xml;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    ZpUiLoader loader;
    return loader.load(&buffer, nullptr);
}

void ZpFrameworkTest::SetUp()
{
    ZpDataFolderTest::SetUp();
    savedTmp = qgetenv("TMPDIR");
    QDir().mkpath(folder->filePath("tmp"));
    qputenv("TMPDIR", QFile::encodeName(folder->filePath("tmp")));
    window.reset(new Zephran(folder->path(), folder->path(), true));
    interface = window->interface;
    scene = window->scene;
    connection = window->connection;
    undoStack = window->undoStack;
    newLogLines();
}

void ZpFrameworkTest::TearDown()
{
    window.reset();
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    ZpDataFolderTest::TearDown();
}

QString ZpFrameworkTest::logText() const
{
    return QString::fromUtf8(folder->read("zephran_log.txt"));
}

QStringList ZpFrameworkTest::newLogLines()
{
    QStringList lines = logText().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QStringList fresh = lines.mid(logLinesSeen);
    logLinesSeen = lines.size();
    return fresh;
}
