// Test support for the reference mesh (see ZpReferenceMeshFixture.h).
#include "ZpReferenceMeshFixture.h"

#include "app/ZpInterface.h"
#include "scene/ZpScene.h"

#include <QFileInfo>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Fails the allocation with the given number (counted from 1), passes all others; -1: passes all.
int allocationsLeft = -1;
// Counts down the allocations that may still succeed. At 0 the count stays there, so later calls
// get null too: a start value of 2 lets two allocations through and refuses from the third on. A
// negative count is never changed and refuses nothing.
void* failingAllocator(size_t bytes)
{
    if (allocationsLeft == 0)
        return nullptr;
    if (allocationsLeft > 0)
        --allocationsLeft;
    return std::malloc(bytes);
}

} // namespace

// The base comes first, as the window is built on it. The last call drops the log lines written so
// far, so a test's first look at the log finds only its own.
void ZpReferenceMeshTest::SetUp()
{
    ZpWindowTest::SetUp();
    buildWindow();
    dialogs.reset(new ZpScriptedDialogs());
    newLogLines();
}

// Undoes SetUp in reverse: the dialog recorder goes before the window's base is taken down.
void ZpReferenceMeshTest::TearDown()
{
    dialogs.reset();
    ZpWindowTest::TearDown();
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

// The reference is loaded before the scene hears of it, so a failed one can be deleted here and
// never shows up in the scene's lists.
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

// Each call uses up the new lines, even those after the match, so two texts from the same output
// can't be looked for with two calls.
bool ZpReferenceMeshTest::logContains(const QString& text)
{
    for (const QString& line : newLogLines())
        if (line.contains(text))
            return true;
    return false;
}

// Needs n of at least 1, as coordinates are divided by n, and at least 2 for a seam inside the
// grid. For n = 2 with a seam it writes 9 vertices, 12 texture coordinates and 4 quads.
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
    // The second copies follow the regular texture coordinates: for n = 2 there are 9 of those, so
    // the copies have the OBJ indices 10 to 12, one a row.
    const int extra = (n + 1) * (n + 1);
    if (withSeam)
        for (int y = 0; y <= n; ++y)
            text += "vt 0.9 " + QByteArray::number(double(y) / n) + "\n";
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // OBJ indices count from 1. For n = 2, the quad at x = 1, y = 0 has a = 2 and the
            // corners 2, 3, 6, 5.
            const int a = y * (n + 1) + x + 1;
            const int corners[4] = {a, a + 1, a + n + 2, a + n + 1};
            text += "f";
            for (int c : corners) {
                // Turns the index back into its column and row to tell whether the corner lies on
                // the seam. That same quad becomes "f 2/10 3/3 6/6 5/11", while its left neighbour
                // keeps 2/2 and 5/5.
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

void ZpReferenceMeshTest::failEveryAllocationInTurn(const QString& path, int atLeast,
                                                    const std::function<void(ZpReferenceMesh&)>& check)
{
    int total = 0;
    // A budget far above what a load uses, so what is missing from it afterwards is the number of
    // allocations made.
    allocationsLeft = 1 << 30;
    zpSetReferenceAllocator(failingAllocator);
    {
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(path);
        ASSERT_TRUE(mesh->load());
        total = (1 << 30) - allocationsLeft;
    }
    ASSERT_GT(total, atLeast);
    // The value is the number of allocations that succeed first, so 0 refuses the very first one.
    for (int failing = 0; failing < total; ++failing) {
        SCOPED_TRACE(failing);
        // The old recorder has to be gone before the new one is made; a single reset would
        // construct the new one first.
        dialogs.reset();
        dialogs.reset(new ZpScriptedDialogs());
        // Set before the reference is made, as in the counting load, so both count over the same
        // steps.
        allocationsLeft = failing;
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(path);
        EXPECT_FALSE(mesh->load());
        EXPECT_EQ(dialogs->textsOf(ZpDialogRequest::Kind::Alert), QStringList{"Couldn't allocate enough memory!"});
        check(*mesh);
    }
    zpSetReferenceAllocator(nullptr);
    allocationsLeft = -1;
    EXPECT_TRUE(makeReference(path)->load());
}

std::vector<int> ZpReferenceMeshTest::loadStoppedByEscape(ZpReferenceMesh& mesh, bool beforeTheRead)
{
    bool pressed = false;
    std::vector<int> values;
    // Queued: the key's release arrives while the bar shows the value, as a person's does.
    const QMetaObject::Connection escape = QObject::connect(
        interface->progressBar, &QProgressBar::valueChanged, interface,
        [&](int value) {
            values.push_back(value);
            // Pressed once only, at the first value from 2 to 89 that arrives.
            if (!beforeTheRead && !pressed && value > 1 && value < 90) {
                pressed = true;
                interface->setAbort();
            }
        },
        Qt::QueuedConnection);
    if (beforeTheRead) {
        // What Escape sets while the progress bar shows.
        interface->abortRequested = true;
        pressed = true;
    }
    // Drops older log lines, so the count below is of this load's lines alone.
    newLogLines();
    EXPECT_FALSE(mesh.load());
    // The lambda refers to local variables, so the connection must not outlive this function.
    QObject::disconnect(escape);
    // Fails when the bar never showed a value in that range, in which case the load was not
    // stopped by Escape at all.
    EXPECT_TRUE(pressed);
    EXPECT_EQ(newLogLines().filter("Warning: Reading aborted").size(), 1);
    EXPECT_EQ(mesh.numVertices, 0u);
    EXPECT_EQ(mesh.vertices, nullptr);
    EXPECT_TRUE(mesh.groups.empty());
    EXPECT_TRUE(dialogs->textsOf(ZpDialogRequest::Kind::Alert).isEmpty());
    EXPECT_EQ(interface->progressValue, 0);
    return values;
}
