// Test support for the reference mesh (see ZpReferenceMeshFixture.h).
#include "ZpReferenceMeshFixture.h"

#include "app/ZpInterface.h"
#include "scene/ZpScene.h"

#include <QDir>

void ZpReferenceMeshTest::SetUp()
{
    ZpDataFolderTest::SetUp();
    savedTmp = qgetenv("TMPDIR");
    QDir().mkpath(folder->filePath("tmp"));
    qputenv("TMPDIR", QFile::encodeName(folder->filePath("tmp")));
    window.reset(new Zephran(folder->path(), folder->path(), true));
    interface = window->interface;
    scene = window->scene;
    connection = window->connection;
    dialogs.reset(new ZpScriptedDialogs());
    newLogLines();
}

void ZpReferenceMeshTest::TearDown()
{
    dialogs.reset();
    window.reset();
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    ZpDataFolderTest::TearDown();
}

QString ZpReferenceMeshTest::writeFile(const QString& name, const QByteArray& text)
{
    folder->write(name, text);
    return folder->filePath(name);
}

std::unique_ptr<ZpReferenceMesh> ZpReferenceMeshTest::makeReference(const QString& path)
{
    return std::make_unique<ZpReferenceMesh>(QFileInfo(path).fileName(), path, connection);
}

std::unique_ptr<ZpReferenceMesh> ZpReferenceMeshTest::loadObjText(const QByteArray& text, const QString& name)
{
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile(name, text));
    if (!mesh->load())
        return nullptr;
    return mesh;
}

ZpReferenceMesh* ZpReferenceMeshTest::loadIntoScene(const QString& path)
{
    auto* mesh = new ZpReferenceMesh(QFileInfo(path).fileName(), path, connection);
    if (!mesh->load()) {
        delete mesh;
        return nullptr;
    }
    scene->referenceMeshes.push_back(mesh);
    scene->addObject(mesh, scene->generateId());
    return mesh;
}

QStringList ZpReferenceMeshTest::newLogLines()
{
    QStringList lines = QString::fromUtf8(folder->read("zephran_log.txt")).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QStringList fresh = lines.mid(logLinesSeen);
    logLinesSeen = lines.size();
    return fresh;
}

bool ZpReferenceMeshTest::logContains(const QString& text)
{
    for (const QString& line : newLogLines())
        if (line.contains(text))
            return true;
    return false;
}

QByteArray zpGridObj(int n, bool withSeam)
{
    QByteArray text = "# generated grid\n";
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            text += "v " + QByteArray::number(x) + " " + QByteArray::number(y) + " 0\n";
    // Texture coordinates: one per vertex, plus a second copy of the middle column when cut.
    const int middle = n / 2;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            text += "vt " + QByteArray::number(double(x) / n) + " " + QByteArray::number(double(y) / n) + "\n";
    const int extra = (n + 1) * (n + 1);
    if (withSeam)
        for (int y = 0; y <= n; ++y)
            text += "vt 0.9 " + QByteArray::number(double(y) / n) + "\n";
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x + 1;
            const int corners[4] = {a, a + 1, a + n + 2, a + n + 1};
            text += "f";
            for (int c : corners) {
                const int cx = (c - 1) % (n + 1);
                const int cy = (c - 1) / (n + 1);
                // Right of the seam, the middle column takes its second texture coordinate.
                const int t = withSeam && cx == middle && x >= middle ? extra + cy + 1 : c;
                text += " " + QByteArray::number(c) + "/" + QByteArray::number(t);
            }
            text += "\n";
        }
    }
    return text;
}
