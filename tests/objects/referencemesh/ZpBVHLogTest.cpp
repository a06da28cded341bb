// What the hierarchy writes to the log: the build's steps, and the queries on a hierarchy over nothing.
#include "ZpBVHTestMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "support/ZpTestDataFolder.h"
#include "ui/ZpLogWidget.h"

#include <QMainWindow>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace {

// The hierarchy logs through the interface, which writes to a log file in the test's own data
// folder. `start` marks a position in that file and newLines returns what was added after it, so a
// test moves the mark forward just before an action to see the lines of that action alone.
class BVHLogTest : public ::testing::Test
{
protected:
    BVHLogTest()
    {
        bar = new QProgressBar(&window);
        prefs = new ZpPreferences(nullptr, &window);
        ui = new ZpInterface(&window, new ZpLogWidget(&window), bar, prefs);
        // The interface takes the preferences in its constructor, so they are made first with a
        // null interface and pointed back at it here.
        prefs->interface = ui;
        start = folder.read("zephran_log.txt").size();
    }
    // A destructor's body runs before the members are destroyed, so the interface goes while the
    // window and the folder still exist.
    ~BVHLogTest() override { delete ui; }

    // The lines written since the fixture was set up, without their trailing blank.
    QStringList newLines() const
    {
        QStringList lines;
        // The mark counts bytes of the raw file, so the cut is made before decoding; in decoded
        // text any character of several bytes would shift it.
        for (const QString& line : QString::fromUtf8(folder.read("zephran_log.txt").mid(start)).split('\n'))
            if (!line.isEmpty())
                lines << line.trimmed();
        return lines;
    }

    std::unique_ptr<ZpBVH> build(const ZpTestMesh& mesh)
    {
        // Empty arrays are passed as null, so a points-only mesh reaches the hierarchy without a
        // triangle pointer.
        auto bvh = std::make_unique<ZpBVH>(ui, uint32_t(mesh.triangles.size()), mesh.vertexCount(), mesh.vertexCount(),
                                           mesh.triangles.empty() ? nullptr : mesh.triangles.data(),
                                           mesh.positions.empty() ? nullptr : mesh.positions.data(),
                                           mesh.normals.empty() ? nullptr : mesh.normals.data(), mesh.groups, mesh.bounds());
        bvh->build(ZpBVHProgress());
        return bvh;
    }

    // Declared first, so it is constructed before the window and outlives it.
    ZpTestDataFolder folder{{"ui"}};
    QMainWindow window;
    QProgressBar* bar = nullptr;
    ZpPreferences* prefs = nullptr;
    ZpInterface* ui = nullptr;
    int start = 0;
};

} // namespace

TEST_F(BVHLogTest, BuildsLogTheirStepsWithTheStepTimer)
{
    std::mt19937 rng(3);
    struct Case
    {
        const char* name;
        ZpTestMesh mesh;
        QStringList expected; // a line ending in '*' matches any line with that start
    };
    std::vector<Case> cases;
    cases.push_back({"triangles", randomSoup(rng, 100, 1), {"Done in*"}});
    // A points-only build has a second timed step, the disk radius, and so a second "Done in"
    // line.
    cases.push_back({"points only", pointCloud(rng, 100), {"Done in*", "Assigning disk radius...", "Done in*"}});
    cases.push_back({"nothing", ZpTestMesh(), {"No triangles or vertices to build from!"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start = folder.read("zephran_log.txt").size();
        build(c.mesh);
        const QStringList lines = newLines();
        // This has to stop the test on a mismatch, since the loop below uses the index of `lines`
        // on `expected` too.
        ASSERT_EQ(lines.size(), c.expected.size()) << lines.join(" | ").toStdString();
        for (int i = 0; i < lines.size(); ++i) {
            // For "Done in*" the star is cut off and "Done in" must start the line. The time
            // itself is left free, but the line must still end in "seconds".
            if (c.expected[i].endsWith('*')) {
                EXPECT_TRUE(lines[i].startsWith(c.expected[i].chopped(1))) << lines[i].toStdString();
                EXPECT_TRUE(lines[i].endsWith("seconds")) << lines[i].toStdString();
            } else {
                EXPECT_EQ(lines[i], c.expected[i]);
            }
        }
    }
}

TEST_F(BVHLogTest, ACountBeyondThe32BitNodeIndicesBuildsNothing)
{
    // Never read: the count is refused before any array is touched.
    ZpBVH bvh(ui, ZpBVH::maxElements + 1u, 0, 0, nullptr, nullptr, nullptr, {}, ZpBVHAABB{});
    bvh.build(ZpBVHProgress());
    EXPECT_EQ(newLines(), QStringList{"Error: Too many triangles or vertices for one hierarchy!"});
    // With no nodes made, the ray query below has nothing to walk and reports a miss.
    EXPECT_TRUE(bvh.getNodes().empty());
    uint32_t element = 0;
    float t, u, v;
    EXPECT_FALSE(bvh.rayIntersect(ZpRay(Vec3(0, 0, 0), Vec3(0, 0, 1)), element, t, u, v, false, false));
}

TEST_F(BVHLogTest, QueriesOnAHierarchyOverNothingSayNoNodes)
{
    const auto bvh = build(ZpTestMesh());
    const ZpRay ray(Vec3(0, 0, 0), Vec3(0, 0, 1));
    uint32_t element = 0;
    float t = 0, u = 0, v = 0;
    std::vector<ZpBVHIntersectData> hits;
    std::vector<ZpBVHPlaneIntersectData> records;
    ZpBVHIntersectData first, second;
    struct Case
    {
        const char* name;
        std::function<void()> query;
        // Whether the query writes "No nodes!". The any-hit and nearest-vertex queries return
        // without a line.
        bool logs;
    };
    const Case cases[] = {
        {"nearest hit", [&] { bvh->rayIntersect(ray, element, t, u, v, false, false); }, true},
        {"all hits", [&] { bvh->rayIntersect(ray, hits, false, false); }, true},
        {"farthest hit", [&] { bvh->rayIntersectLast(ray, element, t, u, v, false, false); }, true},
        {"any hit", [&] { bvh->rayIntersect(ray); }, false},
        {"plane", [&] { bvh->planeIntersect(Vec3(0, 0, 0), Vec3(0, 0, 1), records, 0); }, true},
        {"circle", [&] { bvh->sphereIntersect(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), 1.f, first, second, false); }, true},
        {"nearest vertex", [&] { bvh->findNearestVertex(Vec3(0, 0, 0), element); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start = folder.read("zephran_log.txt").size();
        c.query();
        // Compares the whole list, so a repeated or additional line fails as well.
        EXPECT_EQ(newLines(), c.logs ? QStringList{"No nodes!"} : QStringList{});
    }
}
