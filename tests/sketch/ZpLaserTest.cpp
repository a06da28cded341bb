// Laser sections on small meshes under a fake orthographic camera: closed and open sections, the filter
// between the stroke's rays, batches per mesh, the line stages, damaged records and the trace lines.
#include "ZpLaserFakeScene.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "sketch/ZpLaser.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "support/ZpTestDataFolder.h"
#include "ui/ZpLogWidget.h"

#include <QMainWindow>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace {

// Strokes in window pixels, y counted from the bottom: x = 103 is the plane x = 0.03.
const Vec2 kDown0(103, 20);
// Pixels 20 to 180 are world y = -0.8 to 0.8, so the stroke's rays pass both sides of a tube of
// radius 0.5 about the origin.
const Vec2 kDown1(103, 180);

// A sheet facing the viewer, x from -0.8 to 0.8 in steps of 0.1. Its walks run against the record order,
// one quad each, so its sections only survive with cleanup off (the tubes and slice configurations).
ZpLaserFakeMesh openSheet()
{
    // Five rows over y from -0.5 to 0.5 are 0.2 high, so a stroke at y = 0.03 stays within the
    // middle row and crosses its 16 quads, 32 triangles, without touching a row of vertices.
    return laserSheet(-0.8f, 0.8f, -0.5f, 0.5f, 16, 5);
}

// The largest x a line reaches; a line without points gives -1e9, which would pass an upper bound,
// so tests check the number of lines first.
float maxX(const ZpSketchLine* line)
{
    float m = -1e9f;
    for (const ZpSketchLinePoint& p : line->points)
        m = std::max(m, p.position.x);
    return m;
}

// The laser works through a pointer to the scene, so the scene is declared first and outlives it.
// The connection is null here, which is enough for quiet scans; the trace tests below supply a
// real one.
class LaserTest : public ::testing::Test
{
protected:
    ZpLaserFakeScene scene;
    ZpLaser laser{nullptr, &scene};
};

} // namespace

// The other tests lean on these defaults and set just what they change. Cleanup being on with a
// threshold of 5 is why tests with the open sheet switch it off first.
TEST_F(LaserTest, DefaultsAndEmptyResult)
{
    EXPECT_TRUE(laser.quiet);
    EXPECT_FALSE(laser.timing);
    EXPECT_TRUE(laser.fuse);
    EXPECT_EQ(laser.fuseThresh, 0.f);
    EXPECT_TRUE(laser.cleanup);
    EXPECT_EQ(laser.cleanupThresh, 5);
    EXPECT_FALSE(laser.resample);
    EXPECT_EQ(laser.resampleSpacing, 0.f);
    ASSERT_NE(laser.sketch, nullptr);
    EXPECT_TRUE(laser.sketch->lines.isEmpty());
    EXPECT_EQ(laser.lineSketch, nullptr);
    EXPECT_EQ(laser.rawSketch, nullptr);
    // Nothing to cut.
    EXPECT_FALSE(laser.scanScene(kDown0, kDown1, false));
}

TEST_F(LaserTest, ClosedTubeGivesOneClosedLoopStartingAtTheFront)
{
    // Rings lie 0.2 apart, so the plane x = 0.03 falls between two of them and cuts quads rather
    // than running along edges.
    scene.meshes.push_back(laserTube(0, Vec3(), 0.5f, 1.f, 24, 10));
    ASSERT_TRUE(laser.scanScene(kDown0, kDown1, false));
    ASSERT_EQ(laser.sketch->lines.size(), 1);
    const ZpSketchLine* line = laser.sketch->lines[0];
    EXPECT_TRUE(line->closed);
    EXPECT_TRUE(line->selected);
    EXPECT_EQ(laser.sketch->selectedLine, line);
    // A loop repeats its first point at the end, so 24 sides need at least 25 points. Crossings of
    // the diagonals add more.
    ASSERT_GE(line->points.size(), 25);
    EXPECT_LT(distance(line->points.first().position, line->points.last().position), 1e-4f);
    for (const ZpSketchLinePoint& p : line->points) {
        EXPECT_NEAR(p.position.x, 0.03f, 1e-5f);
        // The sides are flat, so a point in the middle of one lies at 0.5 * cos(7.5°), about
        // 0.496, from the axis. The tolerance of 0.02 covers that.
        EXPECT_NEAR(len(Vec3(0, p.position.y, p.position.z)), 0.5f, 0.02f);
        EXPECT_NEAR(len(p.normal), 1.f, 1e-4f);
    }
    // The ray toward the centroid hits the near side (z > 0): the loop starts there.
    EXPECT_GT(line->points.first().position.z, 0.48f);
    // The crossings are working data of a scan and are released at its end; the result stays in
    // `sketch`.
    EXPECT_TRUE(laser.intersections.empty());
    EXPECT_EQ(laser.lineSketch, nullptr);
    // Left to right over the first five points.
    const Vec3 a = scene.projectOnScreen(line->points[0].position, true, false);
    const Vec3 b = scene.projectOnScreen(line->points[4].position, true, false);
    EXPECT_GE(b.x - a.x, 0.f);
}

TEST_F(LaserTest, OpenSheetRunsLeftToRightAndFollowsTheMirror)
{
    scene.meshes.push_back(openSheet());
    // The walks over this sheet give pieces shorter than the cleanup threshold, which would be
    // dropped before fusing could join them.
    laser.cleanup = false;
    // World x from -0.9 to 0.9, beyond both edges of the sheet, so the filter between the rays
    // cuts nothing off and the ends are the sheet's own.
    const Vec2 across0(10, 103), across1(190, 103);
    for (bool mirrored : {false, true}) {
        scene.mirrored = mirrored;
        ASSERT_TRUE(laser.scanScene(across0, across1, false));
        ASSERT_EQ(laser.sketch->lines.size(), 1);
        const ZpSketchLine* line = laser.sketch->lines[0];
        EXPECT_FALSE(line->closed);
        // Direction is judged on the screen, not in the world: with the mirrored camera the
        // world's right edge appears on the left, so the line starts at 0.8.
        EXPECT_NEAR(line->points.first().position.x, mirrored ? 0.8f : -0.8f, 1e-4f) << mirrored;
        EXPECT_NEAR(line->points.last().position.x, mirrored ? -0.8f : 0.8f, 1e-4f) << mirrored;
        for (const ZpSketchLinePoint& p : line->points)
            EXPECT_NEAR(p.position.y, 0.03f, 1e-5f);
    }
}

TEST_F(LaserTest, CleanupThreshBelowThreeLeavesTheWalkOrder)
{
    scene.meshes.push_back(openSheet());
    laser.cleanup = false;
    // Cleanup is off, yet the threshold still matters: the step that turns a line left to right
    // compares points up to this number, and below three it is passed over.
    laser.cleanupThresh = 2;
    std::vector<float> firstX;
    for (bool mirrored : {false, true}) {
        scene.mirrored = mirrored;
        scene.projections = 0;
        ASSERT_TRUE(laser.scanScene(Vec2(10, 103), Vec2(190, 103), false));
        ASSERT_EQ(laser.sketch->lines.size(), 1);
        firstX.push_back(laser.sketch->lines[0]->points.first().position.x);
        // No projection means that the orientation step did not run. The camera's mirroring can
        // then have no effect, which is why both scans start at the same x.
        EXPECT_EQ(scene.projections, 0);
    }
    EXPECT_EQ(firstX[0], firstX[1]);
}

TEST_F(LaserTest, StrokeEndingInsideALimbKeepsItsSideUnlessExtended)
{
    // Axis 1 sets the limb upright, so a horizontal stroke cuts it across into a ring.
    scene.meshes.push_back(laserTube(1, Vec3(), 0.5f, 1.f, 24, 10));
    // From x = -0.8 to x = 0 at y = 0.03: the rays stop at the limb's middle.
    const Vec2 s0(20, 103), s1(100, 103);
    ASSERT_TRUE(laser.scanScene(s0, s1, false));
    ASSERT_EQ(laser.sketch->lines.size(), 1);
    const ZpSketchLine* open = laser.sketch->lines[0];
    EXPECT_FALSE(open->closed);
    // The cut stops near x = 0, not exactly there. One side of the tube near the middle spans
    // about 0.5 * sin(15°) = 0.13 in x, and the bound leaves room for it.
    EXPECT_LT(maxX(open), 0.15f);

    // The third argument extends the cut past the stroke's ends, so the far half up to x = 0.5 is
    // kept and the ring closes. The scan replaces the earlier result, hence one line again.
    ASSERT_TRUE(laser.scanScene(s0, s1, true));
    ASSERT_EQ(laser.sketch->lines.size(), 1);
    const ZpSketchLine* whole = laser.sketch->lines[0];
    EXPECT_TRUE(whole->closed);
    EXPECT_GT(maxX(whole), 0.49f);
}

TEST_F(LaserTest, StrokeBesidesTheMeshOrWithoutLengthFindsNothing)
{
    scene.meshes.push_back(laserTube(1, Vec3(), 0.5f, 1.f, 24, 10));
    // Crossings exist, but none between the rays.
    laser.sketch->addLine(false, true)->addPoint(Vec3(), Vec3(0, 0, 1), true);
    // World x from -0.9 to -0.7, while the limb begins at -0.5. The plane does cut it, so this
    // reaches the filter instead of failing at the first query. The line added before shows that a
    // failed scan also empties the sketch.
    EXPECT_FALSE(laser.scanScene(Vec2(10, 103), Vec2(30, 103), false));
    EXPECT_TRUE(laser.sketch->lines.isEmpty());
    // Start and end coincide, so the stroke defines no plane. Extending it does not help, as there
    // is no direction to extend in.
    EXPECT_FALSE(laser.scanScene(Vec2(103, 103), Vec2(103, 103), true));
    EXPECT_TRUE(laser.sketch->lines.isEmpty());
}

TEST_F(LaserTest, TwoMeshesGiveSeparateLinesInRecordOrder)
{
    // The tubes span y from -0.5 to -0.1 and from 0.1 to 0.5, so they do not touch and one stroke
    // crosses both.
    scene.meshes.push_back(laserTube(0, Vec3(0, -0.3f, 0), 0.2f, 1.f, 24, 10));
    scene.meshes.push_back(laserTube(0, Vec3(0, 0.3f, 0), 0.2f, 1.f, 24, 10));
    ASSERT_TRUE(laser.scanScene(kDown0, kDown1, false));
    ASSERT_EQ(laser.sketch->lines.size(), 2);
    // Lines follow the order of the meshes, not their height on screen: exchanging the two
    // push_back calls would exchange these results.
    EXPECT_LT(laser.sketch->lines[0]->points[0].position.y, 0.f);
    EXPECT_GT(laser.sketch->lines[1]->points[0].position.y, 0.f);
    EXPECT_TRUE(laser.sketch->lines[0]->closed);
    EXPECT_TRUE(laser.sketch->lines[1]->closed);
    // The line added last ends up selected.
    EXPECT_EQ(laser.sketch->selectedLine, laser.sketch->lines[1]);
}

TEST_F(LaserTest, CleanupDropsShortPiecesBeforeFusing)
{
    scene.meshes.push_back(laserTube(0, Vec3(), 0.5f, 1.f, 24, 10));
    // One quad: a raw line of three points.
    scene.meshes.push_back(laserSheet(-0.05f, 0.05f, -0.2f, 0.2f, 1, 1, 0.8f));
    const Vec2 a = kDown0, b = kDown1;
    struct Case
    {
        bool cleanup;
        int lines;
    };
    // Three points are below the threshold of 5, so cleanup drops the quad's line and leaves the
    // tube's. Without cleanup both survive, and the quad at z = 0.8 is too far from the tube at z
    // = 0.5 to be fused with it.
    for (const Case& c : {Case{true, 1}, Case{false, 2}}) {
        laser.cleanup = c.cleanup;
        ASSERT_TRUE(laser.scanScene(a, b, false));
        ASSERT_EQ(laser.sketch->lines.size(), c.lines) << c.cleanup;
        EXPECT_TRUE(laser.sketch->lines[0]->closed);
    }
}

TEST_F(LaserTest, PiecesOfAWalkAreFusedBackUnlessFuseIsOff)
{
    scene.meshes.push_back(openSheet());
    laser.cleanup = false;
    const Vec2 a(10, 103), b(190, 103);
    // Whichever record the walks start from, the pieces join end to end into one line.
    for (size_t first : {size_t(0), size_t(5), size_t(13), size_t(21)}) {
        // The plane cuts 32 triangles, so these starts lie at the end and in the interior of the
        // strip. A walk from the interior leaves a part on either side for fusing to join.
        scene.firstRecord = first;
        laser.fuse = true;
        ASSERT_TRUE(laser.scanScene(a, b, false));
        ASSERT_EQ(laser.sketch->lines.size(), 1) << first;
        const ZpSketchLine* line = laser.sketch->lines[0];
        EXPECT_FALSE(line->closed);
        EXPECT_NEAR(line->points.first().position.x, -0.8f, 1e-4f);
        EXPECT_NEAR(line->points.last().position.x, 0.8f, 1e-4f);
        // Fusing must also put the pieces in the right order and direction. The slack of 1e-6
        // allows for joined ends that coincide.
        for (int i = 1; i < line->points.size(); ++i)
            EXPECT_LE(line->points[i - 1].position.x, line->points[i].position.x + 1e-6f) << i;

        laser.fuse = false;
        ASSERT_TRUE(laser.scanScene(a, b, false));
        // Confirms that the single line above was made by fusing and that the walks alone do not
        // give it.
        EXPECT_GE(laser.sketch->lines.size(), 2) << first;
    }
}

TEST_F(LaserTest, ResamplingSpacingsAndClosure)
{
    scene.meshes.push_back(openSheet());
    laser.cleanup = false;
    laser.resample = true;
    const Vec2 a(10, 103), b(190, 103);

    // Longer than the line: its two ends, then the first again since the ends lie within the spacing.
    laser.resampleSpacing = 100.f;
    ASSERT_TRUE(laser.scanScene(a, b, false));
    ASSERT_EQ(laser.sketch->lines.size(), 1);
    const ZpSketchLine* line = laser.sketch->lines[0];
    // The spacing of 100 is far above the length of 1.6, so the ends count as touching and the
    // open sheet yields a line marked closed.
    ASSERT_EQ(line->points.size(), 3);
    EXPECT_TRUE(line->closed);
    EXPECT_NEAR(distance(line->points[0].position, line->points[2].position), 0.f, 1e-6f);

    laser.resampleSpacing = 0.25f;
    ASSERT_TRUE(laser.scanScene(a, b, false));
    line = laser.sketch->lines[0];
    // The ends are 1.6 apart, more than the spacing of 0.25, so no closing point is added this
    // time.
    EXPECT_FALSE(line->closed);
    // 1.6 long: t = 0, 0.25/1.6, ... while t <= 1 (seven points), then the end.
    EXPECT_EQ(line->points.size(), 8);
    EXPECT_NEAR(distance(line->points[0].position, line->points[1].position), 0.25f, 1e-4f);

    // Far below float resolution of the line: counted, capped, finished.
    laser.resampleSpacing = 1e-12f;
    // The spacing would ask for 1.6e12 points, and adding so small a step to a float would stop
    // advancing. The checks below want a bounded count that still reaches the sheet's far end.
    ASSERT_TRUE(laser.scanScene(a, b, false));
    line = laser.sketch->lines[0];
    EXPECT_GT(line->points.size(), 1000);
    EXPECT_LE(line->points.size(), 100002);
    EXPECT_NEAR(len(line->points.last().position - Vec3(0.8f, 0.03f, 0)), 0.f, 1e-4f);

    // Automatic: the raw lines' shortest segment.
    laser.resampleSpacing = 0.f;
    ASSERT_TRUE(laser.scanScene(a, b, false));
    // At y = 0.03 the diagonal is crossed at 0.65 of a quad's width, splitting 0.1 into 0.065 and
    // 0.035. A spacing of 0.035 over 1.6 gives about 46 steps, well above the 17 columns of
    // vertices.
    EXPECT_GE(laser.sketch->lines[0]->points.size(), 17);

    // A closed tube resampled keeps its loop closed.
    scene.meshes = {laserTube(0, Vec3(), 0.5f, 1.f, 24, 10)};
    laser.resampleSpacing = 0.1f;
    ASSERT_TRUE(laser.scanScene(kDown0, kDown1, false));
    ASSERT_EQ(laser.sketch->lines.size(), 1);
    EXPECT_TRUE(laser.sketch->lines[0]->closed);
}

TEST_F(LaserTest, ScanMeshCutsTheGivenMatrices)
{
    // Not added to the scene: scanMesh cuts the matrices it is given, and the scene supplies just
    // the camera and unit conversion.
    const ZpLaserFakeMesh tube = laserTube(0, Vec3(), 0.5f, 1.f, 24, 10);
    laser.fuse = true;
    laser.cleanup = false;
    // One thousandth of a unit, 0.001, set explicitly in place of the default 0, for which the
    // laser picks a threshold itself.
    laser.fuseThresh = scene.toWorld(1, true);
    ASSERT_TRUE(laser.scanMesh(kDown0, kDown1, tube.V, tube.F, false));
    ASSERT_EQ(laser.sketch->lines.size(), 1);
    EXPECT_TRUE(laser.sketch->lines[0]->closed);
    for (const ZpSketchLinePoint& p : laser.sketch->lines[0]->points) {
        EXPECT_NEAR(p.position.x, 0.03f, 1e-5f);
        // Corner-order normals of the tube point outwards.
        EXPECT_GT(dot(p.normal, Vec3(0, p.position.y, p.position.z)), 0.f);
    }

    struct Case
    {
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
    };
    // No vertices, then no faces. Either way the scan fails, and the line added beforehand must be
    // gone.
    for (const Case& c : {Case{Eigen::MatrixXd(0, 3), tube.F}, Case{tube.V, Eigen::MatrixXi(0, 3)}}) {
        laser.sketch->addLine(false, true);
        EXPECT_FALSE(laser.scanMesh(kDown0, kDown1, c.V, c.F, false));
        EXPECT_TRUE(laser.sketch->lines.isEmpty());
    }
    // A face naming a vertex that does not exist is refused by the hierarchy: nothing found, no crash.
    Eigen::MatrixXi bad = tube.F;
    // The tube has 264 vertices, so this index is far out of range while the rest of the matrix
    // stays valid.
    bad(3, 1) = 100000;
    EXPECT_FALSE(laser.scanMesh(kDown0, kDown1, tube.V, bad, false));
}

TEST_F(LaserTest, DamagedRecordsAreSkipped)
{
    scene.meshes.push_back(openSheet());
    laser.cleanup = false;
    // Two points but one vertex pair, so the lists cannot be read side by side. The points lie at
    // z = 5 and 6, off the sheet, so they would show up in the result if the record were used.
    ZpBVHPlaneIntersectData unequal;
    unequal.triangle = 0;
    unequal.points = {Vec3(5, 5, 5), Vec3(6, 6, 6)};
    unequal.vertexPairs = {{0, 1}};
    unequal.edges = {0, 1};
    unequal.flags = {false, false};
    // Well formed, but the sheet has 160 triangles, so this number has no normal to look up.
    ZpBVHPlaneIntersectData outside;
    outside.triangle = 1000000;
    outside.points = {Vec3(0.02f, 0.03f, 0), Vec3(0.04f, 0.03f, 0)};
    outside.vertexPairs = {{0, 1}, {1, 2}};
    outside.edges = {0, 1};
    outside.flags = {false, false};
    // Here the triangle exists but its vertex numbers exceed the sheet's 102, so a search for
    // neighbours finds no triangle to go on to.
    ZpBVHPlaneIntersectData farVertex = outside;
    farVertex.triangle = 3;
    farVertex.vertexPairs = {{900000, 900001}, {900001, 900002}};
    scene.extraRecords = {unequal, outside, farVertex};
    // The sheet's good records must still give a result with the damaged ones in the same batch.
    ASSERT_TRUE(laser.scanScene(Vec2(10, 103), Vec2(190, 103), false));
    for (const ZpSketchLine* line : laser.sketch->lines)
        for (const ZpSketchLinePoint& p : line->points)
            EXPECT_LT(p.position.z, 1.f);
}

TEST_F(LaserTest, ClearTransferAndUnvisitedSearch)
{
    scene.meshes.push_back(laserTube(0, Vec3(), 0.5f, 1.f, 24, 10));
    ASSERT_TRUE(laser.scanScene(kDown0, kDown1, false));
    ZpSketch target;
    // A line already in the target shows that a transfer appends instead of replacing, and that
    // ids continue in the target: the copy gets 2.
    target.addLine(false, false);
    laser.transferSketch(&target);
    ASSERT_EQ(target.lines.size(), 2);
    EXPECT_EQ(target.lines[1]->points.size(), laser.sketch->lines[0]->points.size());
    EXPECT_TRUE(target.lines[1]->closed);
    EXPECT_EQ(target.lines[1]->id, 2u);
    // The source line is selected after the scan, but the selection does not travel with it.
    EXPECT_FALSE(target.lines[1]->selected);

    laser.clear();
    EXPECT_TRUE(laser.sketch->lines.isEmpty());
    // Clearing restarts the numbering as well, so the next line is 1 again.
    EXPECT_EQ(laser.sketch->addLine(false, false)->id, 1u);

    ZpBVHPlaneIntersectData r;
    r.tag = 2;
    r.points = {Vec3(), Vec3()};
    r.flags = {true, false};
    ZpBVHPlaneIntersectData other = r;
    other.tag = 1;
    // Filled by hand to test the search alone. Record 0 has the wrong tag, and the first crossing
    // of record 1 is already visited, so the answer for tag 2 is record 1, crossing 1.
    laser.intersections = {other, r};
    // Starting from 9 shows that the search really wrote both results.
    unsigned record = 9, crossing = 9;
    ASSERT_TRUE(laser.findFirstUnvisitedPlaneIntersection(2, record, crossing));
    EXPECT_EQ(record, 1u);
    EXPECT_EQ(crossing, 1u);
    EXPECT_FALSE(laser.findFirstUnvisitedPlaneIntersection(3, record, crossing));
    laser.intersections.clear();
}

namespace {

// Gives the laser a connection whose messages end up in a log file inside a test data folder, so
// the tests can read back what a scan reported.
class LaserTraceTest : public ::testing::Test
{
protected:
    LaserTraceTest()
    {
        bar = new QProgressBar(&window);
        prefs = new ZpPreferences(nullptr, &window);
        ui = new ZpInterface(&window, new ZpLogWidget(&window), bar, prefs);
        // The interface needs the preferences to be built, so the link back is set afterwards.
        prefs->interface = ui;
        connection = new ZpConnection(nullptr, ui, prefs, nullptr);
        // Taken last, so that whatever the setup itself logged is left out of newText().
        start = folder.read("zephran_log.txt").size();
    }
    ~LaserTraceTest() override
    {
        // The connection was given the interface, so it goes first. The preferences and the bar
        // have the window as parent and are left to it.
        delete connection;
        delete ui;
    }

    // Cuts by bytes before decoding, because `start` is a size in bytes.
    QString newText() const { return QString::fromUtf8(folder.read("zephran_log.txt").mid(start)); }

    // Declared before the window, so it is torn down after it and its child widgets.
    ZpTestDataFolder folder{{"ui"}};
    QMainWindow window;
    QProgressBar* bar = nullptr;
    ZpPreferences* prefs = nullptr;
    ZpInterface* ui = nullptr;
    ZpConnection* connection = nullptr;
    ZpLaserFakeScene scene;
    int start = 0;
};

} // namespace

TEST_F(LaserTraceTest, TraceLinesOnlyWhenNotQuiet)
{
    scene.meshes.push_back(laserTube(0, Vec3(), 0.5f, 1.f, 24, 10));
    ZpLaser laser(connection, &scene);
    ASSERT_TRUE(laser.scanScene(kDown0, kDown1, false));
    // The automatic spacing is announced even when quiet.
    laser.resample = true;
    ASSERT_TRUE(laser.scanScene(kDown0, kDown1, false));
    QString text = newText();
    EXPECT_FALSE(text.contains("Laser scan scene"));
    // Exactly one, from the second scan: the first did not resample, and the second did so with
    // the spacing left at 0.
    EXPECT_EQ(text.count("Set resample spacing to min line len"), 1);

    laser.quiet = false;
    laser.resample = false;
    ASSERT_TRUE(laser.scanScene(kDown0, kDown1, false));
    // This stroke lies at world y = -0.99, below the tube, so the plane cuts nothing. It supplies
    // the last of the expected messages; the ones before it come from the successful scan.
    EXPECT_FALSE(laser.scanScene(Vec2(1, 1), Vec2(2, 1), false));
    text = newText();
    for (const char* expected :
         {"Laser scan scene (103.000000 20.000000) (103.000000 180.000000)", "Initial intersections", "Intersections",
          "Added raw line", "Raw lines", "Cleared 0 raw lines", "Fuse lines", "Auto thresh", "Fused lines", "Dot",
          "No initial intersection!"})
        EXPECT_TRUE(text.contains(expected)) << expected;

    // Empty matrices log nothing.
    const int before = newText().size();
    // The laser is still not quiet here, so the silence comes from leaving early and not from the
    // setting.
    EXPECT_FALSE(laser.scanMesh(kDown0, kDown1, Eigen::MatrixXd(), Eigen::MatrixXi(), false));
    EXPECT_EQ(newText().size(), before);
}
