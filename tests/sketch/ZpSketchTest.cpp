// Sketch graph: lines as a set (ids, selection, deletion, cuts, fusing, tube-line orientation) and the
// welding of line ends into vertices, with the trace lines it writes when asked to.
#include "ZpSketchFakeScene.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "support/ZpTestDataFolder.h"
#include "ui/ZpLogWidget.h"

#include <QMainWindow>
#include <QProgressBar>

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

ZpSketchLine* addLine(ZpSketch& sketch, const std::vector<Vec3>& positions, const Vec3& normal = Vec3(0, 0, 1))
{
    ZpSketchLine* line = sketch.addLine(false, false);
    for (const Vec3& p : positions)
        line->addPoint(p, normal, true);
    return line;
}

std::vector<Vec3> along(float x0, float x1, int count, float y = 0.f)
{
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i)
        points.push_back(Vec3(x0 + (x1 - x0) * float(i) / float(count - 1), y, 0));
    return points;
}

class SketchTest : public ::testing::Test
{
protected:
    SketchTest() { sketch.scene = &scene; }
    ZpSketchFakeScene scene;
    ZpSketch sketch{nullptr, nullptr};
};

} // namespace

TEST_F(SketchTest, InitialStateAndIds)
{
    ZpSketch fresh;
    EXPECT_EQ(fresh.scene, nullptr);
    EXPECT_EQ(fresh.closestPointIndex, -1);
    EXPECT_EQ(fresh.snapshotSelectedIndex, -1);
    EXPECT_TRUE(fresh.projectGeometry);
    EXPECT_TRUE(fresh.quiet);
    EXPECT_FALSE(fresh.polygonTrace);
    EXPECT_TRUE(fresh.allowTriangles);
    EXPECT_EQ(fresh.relaxPasses, 10);
    EXPECT_FLOAT_EQ(fresh.borderBlend, 1.f);
    EXPECT_EQ(fresh.nextLineId, 1u);
    EXPECT_EQ(fresh.nextVertexId, 1u);
    EXPECT_EQ(fresh.nextPolygonId, 1u);

    ZpSketchLine* first = sketch.addLine(true, false);
    EXPECT_EQ(first->id, 1u);
    EXPECT_TRUE(first->crease);
    EXPECT_EQ(first->sketch, &sketch);
    EXPECT_EQ(first->parent(), nullptr);
    // An explicit id lifts the counter above it, so automatic ids never repeat it.
    EXPECT_EQ(sketch.addLine(false, false, 7)->id, 7u);
    EXPECT_EQ(sketch.addLine(false, false)->id, 8u);
    EXPECT_EQ(sketch.addLine(false, false, 3)->id, 3u);
    EXPECT_EQ(sketch.addLine(false, false)->id, 9u);
    EXPECT_EQ(sketch.getLine(7), sketch.lines[1]);
    EXPECT_EQ(sketch.getLine(42), nullptr);
    EXPECT_EQ(sketch.getLine(0), nullptr);

    sketch.clear();
    EXPECT_TRUE(sketch.lines.isEmpty());
    EXPECT_EQ(sketch.addLine(false, false)->id, 1u);
}

TEST_F(SketchTest, Selection)
{
    ZpSketchLine* a = sketch.addLine(false, true);
    ZpSketchLine* b = sketch.addLine(false, false);
    EXPECT_EQ(sketch.selectedLine, a);
    EXPECT_TRUE(a->selected);
    EXPECT_EQ(sketch.selectedLineIndex(), 0);

    sketch.selectLine(4, b);
    EXPECT_EQ(sketch.selectedLine, b);
    EXPECT_FALSE(a->selected);
    EXPECT_TRUE(b->selected);
    EXPECT_EQ(b->selectedPoint, 4);
    EXPECT_EQ(sketch.selectedLineIndex(), 1);

    // A line not in the list only clears the selection; flags stay as they were.
    ZpSketch other;
    ZpSketchLine* foreign = other.addLine(false, false);
    for (ZpSketchLine* unknown : {static_cast<ZpSketchLine*>(nullptr), foreign}) {
        sketch.selectLine(4, b);
        sketch.selectLine(-1, unknown);
        EXPECT_EQ(sketch.selectedLine, nullptr);
        EXPECT_TRUE(b->selected);
        EXPECT_EQ(sketch.selectedLineIndex(), -1);
    }
    EXPECT_FALSE(foreign->selected);
}

TEST_F(SketchTest, DeletingLines)
{
    EXPECT_FALSE(sketch.deleteLine()); // neither an argument nor a selection
    ZpSketchLine* a = addLine(sketch, along(0, 4, 3));
    ZpSketchLine* b = addLine(sketch, along(4, 8, 6));
    addLine(sketch, along(8, 12, 2));
    sketch.updateGeometry(nullptr);
    EXPECT_EQ(sketch.vertices.size(), 4);

    sketch.selectLine(-1, a);
    EXPECT_TRUE(sketch.deleteLine());
    EXPECT_EQ(sketch.selectedLine, nullptr);
    EXPECT_EQ(sketch.lines.size(), 2);
    // The first line's lone vertex is gone; the shared one stays for the second line.
    EXPECT_EQ(sketch.vertices.size(), 3);

    ZpSketch other;
    ZpSketchLine* foreign = other.addLine(false, false);
    EXPECT_FALSE(sketch.deleteLine(foreign));
    EXPECT_EQ(other.lines.size(), 1);

    sketch.selectLine(-1, b);
    EXPECT_EQ(sketch.deleteLinesWithLessPoints(5), 1);
    EXPECT_EQ(sketch.lines.size(), 1);
    EXPECT_EQ(sketch.lines[0], b);
    EXPECT_EQ(sketch.selectedLine, b);

    addLine(sketch, along(20, 30, 4));
    b->polygons << 1;
    EXPECT_EQ(sketch.deleteUnconnectedLines(), 1);
    ASSERT_EQ(sketch.lines.size(), 1);
    EXPECT_EQ(sketch.lines[0], b);
    EXPECT_EQ(sketch.vertices.size(), 2);
}

TEST_F(SketchTest, WeldingSharesTheFirstEndsVertex)
{
    // The two lines meet near (10, 0, 0): the vertex keeps the end that was welded first.
    ZpSketchLine* a = addLine(sketch, along(0, 10, 3), Vec3(0, 0, 1));
    ZpSketchLine* b = addLine(sketch, {Vec3(10.5f, 0, 0), Vec3(10.5f, 5, 0), Vec3(10.5f, 10, 0)}, Vec3(0, 1, 0));
    sketch.generateVertices();
    EXPECT_FLOAT_EQ(sketch.weldTolerance, 25.f);
    ASSERT_EQ(sketch.vertices.size(), 3);
    EXPECT_EQ(b->startVertex, a->endVertex);
    const ZpSketchVertex* shared = sketch.getVertex(a->endVertex);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->position, Vec3(10, 0, 0));
    EXPECT_EQ(shared->normal, Vec3(0, 0, 1));
    EXPECT_EQ(shared->lines, (QList<uint64_t>{a->id, b->id}));
    EXPECT_EQ(sketch.getVertexPos(b->endVertex), Vec3(10.5f, 10, 0));
    EXPECT_EQ(sketch.getVertexPos(99), Vec3());
    EXPECT_EQ(sketch.getNeighbour(a->startVertex, a), a->endVertex);
    EXPECT_EQ(sketch.getNeighbour(a->endVertex, a), a->startVertex);
    EXPECT_EQ(sketch.getNeighbour(b->endVertex, a), 0u);

    // Welding again changes nothing: each line id is listed once.
    sketch.generateVertices();
    EXPECT_EQ(sketch.vertices.size(), 3);
    EXPECT_EQ(sketch.getVertex(a->endVertex)->lines.size(), 2);

    unsigned index = 99;
    EXPECT_EQ(sketch.isVertex(Vec3(10, 0, 0)), a->endVertex);
    EXPECT_EQ(sketch.isVertex(Vec3(10.001f, 0, 0)), 0u);
    EXPECT_EQ(sketch.isVertex(Vec3(500, 0, 0), index), 0u);
    EXPECT_EQ(index, 99u);
}

TEST_F(SketchTest, TheFirstVertexWithinToleranceWinsNotTheNearest)
{
    // Tolerance 4 (squared) from the only three-point line, far away.
    addLine(sketch, {Vec3(100, 0, 0), Vec3(100, 2, 0), Vec3(100, 4, 0)});
    ZpSketchLine* a = addLine(sketch, {Vec3(0, 0, 0), Vec3(3, 0, 0)});
    ZpSketchLine* c = addLine(sketch, {Vec3(1.9f, 0, 0), Vec3(50, 50, 0)});
    sketch.generateVertices();
    EXPECT_FLOAT_EQ(sketch.weldTolerance, 4.f);
    EXPECT_NE(a->startVertex, a->endVertex);
    // (1.9, 0, 0) is nearer to (3, 0, 0) but within the tolerance of (0, 0, 0), which came first.
    EXPECT_EQ(c->startVertex, a->startVertex);
}

TEST_F(SketchTest, WeldToleranceCases)
{
    struct Case {
        const char* name;
        std::vector<std::vector<Vec3>> lines;
        int vertices;
        float tolerance;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"no lines", {}, 0, 0.f},
        // Far-apart two-point lines keep their own ends: the two-point lines set the tolerance when no
        // longer line counts, instead of an infinite one.
        {"two-point lines stay apart", {along(0, 1, 2), along(100, 101, 2)}, 4, 0.5f},
        {"two-point lines that meet", {along(0, 1, 2), along(1.1f, 2, 2)}, 3, 0.405f},
        // Lines of one point count nowhere and get no vertex.
        {"single points", {{Vec3(0, 0, 0)}, {Vec3(5, 0, 0)}}, 0, inf},
    };
    for (const Case& c : cases) {
        sketch.clear();
        for (const std::vector<Vec3>& l : c.lines)
            addLine(sketch, l);
        sketch.generateVertices();
        EXPECT_EQ(sketch.vertices.size(), c.vertices) << c.name;
        if (c.tolerance == inf)
            EXPECT_EQ(sketch.weldTolerance, inf) << c.name;
        else
            EXPECT_NEAR(sketch.weldTolerance, c.tolerance, 1e-5f) << c.name;
    }
}

TEST_F(SketchTest, EndsTooCloseAndClosedLines)
{
    // A loop whose ends meet gets no vertex; a closed line keeps the ids it had.
    ZpSketchLine* loop = addLine(sketch, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 0)});
    loop->startVertex = 5;
    loop->endVertex = 6;
    ZpSketchLine* closed = addLine(sketch, {Vec3(5, 0, 0), Vec3(6, 0, 0), Vec3(5, 1, 0), Vec3(5, 0, 0)});
    closed->closed = true;
    closed->startVertex = 11;
    closed->endVertex = 12;
    sketch.generateVertices();
    EXPECT_EQ(loop->startVertex, 0u);
    EXPECT_EQ(loop->endVertex, 0u);
    EXPECT_EQ(closed->startVertex, 11u);
    EXPECT_EQ(closed->endVertex, 12u);
    EXPECT_TRUE(sketch.vertices.isEmpty());

    // The threshold is the scene's thousandth of a unit: ends 1e-3 apart count as one point once the
    // central object's scale makes a thousandth larger than that.
    ZpSketch scaled;
    scaled.scene = &scene;
    ZpSketchLine* shortLine = addLine(scaled, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.001f, 0, 0)});
    scaled.generateVertices();
    EXPECT_NE(shortLine->startVertex, 0u);
    scene.scale = 0.001f;
    scaled.generateVertices();
    EXPECT_EQ(shortLine->startVertex, 0u);
}

TEST_F(SketchTest, MovedEndsLeaveTheirVertices)
{
    ZpSketchLine* a = addLine(sketch, along(0, 10, 3));
    ZpSketchLine* b = addLine(sketch, along(10, 20, 3));
    sketch.generateVertices();
    ASSERT_EQ(sketch.vertices.size(), 3);
    const uint64_t shared = a->endVertex;
    EXPECT_EQ(b->startVertex, shared);

    // b's first end moves away: it leaves the shared vertex and gets one of its own.
    b->points.first().position = Vec3(10, 30, 0);
    EXPECT_FALSE(sketch.deleteUnconnectedVertices());
    EXPECT_EQ(sketch.getVertex(shared)->lines, QList<uint64_t>{a->id});
    sketch.updateGeometry(b);
    EXPECT_EQ(a->endVertex, shared);
    EXPECT_NE(b->startVertex, shared);
    EXPECT_EQ(sketch.vertices.size(), 4);

    // a's far end moves too: its vertex has no line left and goes.
    const uint64_t lonely = a->startVertex;
    a->points.first().position = Vec3(-50, 0, 0);
    EXPECT_TRUE(sketch.deleteUnconnectedVertices());
    EXPECT_EQ(sketch.getVertex(lonely), nullptr);

    // clearLinePolygonData takes the line out of its vertices' lists.
    a->polygons << 3;
    sketch.clearLinePolygonData(a);
    EXPECT_TRUE(a->polygons.isEmpty());
    EXPECT_FALSE(sketch.getVertex(shared)->lines.contains(a->id));
}

TEST_F(SketchTest, CutLine)
{
    ZpSketchLine* line = addLine(sketch, along(0, 9, 10));
    line->points[2].cutMark = true;
    line->polygons << 4;
    line->closed = true;
    EXPECT_EQ(sketch.cutLine(nullptr, 3), nullptr);
    for (int refused : {-1, 0, 1, 9, 10})
        EXPECT_EQ(sketch.cutLine(line, refused), nullptr) << refused;
    EXPECT_EQ(sketch.lines.size(), 1);

    ZpSketchLine* second = sketch.cutLine(line, 2);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(sketch.lines.size(), 2);
    EXPECT_EQ(sketch.lines[1], second);
    EXPECT_EQ(second->id, 2u);
    EXPECT_FALSE(second->selected);
    EXPECT_FALSE(line->closed);
    ASSERT_EQ(line->points.size(), 3);
    ASSERT_EQ(second->points.size(), 8);
    EXPECT_EQ(line->points.last().position, Vec3(2, 0, 0));
    EXPECT_EQ(second->points.first().position, Vec3(2, 0, 0));
    EXPECT_TRUE(line->points.last().cutMark);
    EXPECT_TRUE(second->points.first().cutMark);
    EXPECT_TRUE(line->polygons.isEmpty());
    // ceil(0.2 * 4) and ceil(4 * 0.8).
    EXPECT_EQ(line->getNumDivisions(), 1);
    EXPECT_EQ(second->getNumDivisions(), 4);
    EXPECT_EQ(line->patcherData.divisionPoints.size(), 2);
    EXPECT_EQ(second->patcherData.divisionPoints.size(), 5);

    // A geometry line accepts any index within it.
    ZpSketchLine* geometry = addLine(sketch, along(0, 4, 5, 3));
    geometry->patcherData.geometryLine = true;
    ZpSketchLine* tail = sketch.cutLine(geometry, 1);
    ASSERT_NE(tail, nullptr);
    EXPECT_TRUE(tail->patcherData.geometryLine);
    EXPECT_EQ(geometry->points.size(), 2);
    EXPECT_EQ(tail->points.size(), 4);
    EXPECT_EQ(tail->patcherData.divisionPoints.size(), 4);
}

TEST_F(SketchTest, PerformCuts)
{
    struct Case {
        const char* name;
        std::vector<int> marks;
        std::vector<int> lengths; // point counts of the resulting lines
        bool cut;
    };
    const Case cases[] = {
        {"marks 3 and 7", {3, 7}, {4, 5, 3}, true},
        // The cut at 1 is refused; the scan goes on and ends.
        {"mark at 1", {1}, {10}, false},
        {"marks at 1 and 5", {1, 5}, {6, 5}, true},
        {"marks on the ends", {0, 9}, {10}, false},
    };
    for (const Case& c : cases) {
        sketch.clear();
        ZpSketchLine* line = addLine(sketch, along(0, 9, 10));
        sketch.selectLine(-1, line);
        for (int m : c.marks)
            line->setCutMark(unsigned(m), true);
        EXPECT_EQ(sketch.performCuts(), c.cut) << c.name;
        EXPECT_EQ(sketch.selectedLine, nullptr);
        ASSERT_EQ(sketch.lines.size(), int(c.lengths.size())) << c.name;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            EXPECT_EQ(sketch.lines[int(i)]->points.size(), c.lengths[i]) << c.name << " line " << i;
            for (const ZpSketchLinePoint& p : sketch.lines[int(i)]->points)
                EXPECT_FALSE(p.cutMark) << c.name;
        }
    }

    // A closed line opens at its first interior mark and starts there.
    sketch.clear();
    ZpSketchLine* ring = addLine(sketch, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0), Vec3(0, 0, 0)});
    ring->closed = true;
    ring->setCutMark(2, true);
    EXPECT_TRUE(sketch.performCuts());
    EXPECT_FALSE(ring->closed);
    ASSERT_EQ(ring->points.size(), 6);
    EXPECT_EQ(ring->points.first().position, Vec3(1, 1, 0));
    EXPECT_EQ(ring->points.last().position, Vec3(1, 1, 0));
}

TEST_F(SketchTest, FusingLastToLastReversesTheSecond)
{
    ZpSketchLine* a = addLine(sketch, along(0, 2, 3));
    ZpSketchLine* b = addLine(sketch, along(5, 3, 3));
    addLine(sketch, {}); // no points: passed over
    sketch.selectLine(-1, b);
    sketch.fuseLines(2.f);
    EXPECT_EQ(sketch.selectedLine, nullptr);
    ASSERT_EQ(sketch.lines.size(), 2);
    EXPECT_EQ(sketch.lines[0], a);
    const std::vector<float> xs = {0, 1, 2, 3, 4, 5};
    ASSERT_EQ(a->points.size(), int(xs.size()));
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_FLOAT_EQ(a->points[int(i)].position.x, xs[i]);
    EXPECT_TRUE(a->modified);
}

TEST_F(SketchTest, FusingCasesAndStops)
{
    struct Case {
        const char* name;
        std::vector<Vec3> a, b;
        float threshold;
        int lines;
        Vec3 first, last; // of the first line afterwards
    };
    const Case cases[] = {
        {"last to first", along(0, 2, 3), along(3, 5, 3), 2.f, 1, Vec3(0, 0, 0), Vec3(5, 0, 0)},
        {"first to first", along(0, 2, 3), along(-1, -3, 3), 2.f, 1, Vec3(2, 0, 0), Vec3(-3, 0, 0)},
        {"first to last", along(0, 2, 3), along(-3, -1, 3), 2.f, 1, Vec3(2, 0, 0), Vec3(-3, 0, 0)},
        {"gap not below the threshold", along(0, 2, 3), along(3, 5, 3), 1.f, 2, Vec3(0, 0, 0), Vec3(2, 0, 0)},
    };
    for (const Case& c : cases) {
        sketch.clear();
        addLine(sketch, c.a);
        addLine(sketch, c.b);
        sketch.fuseLines(c.threshold);
        ASSERT_EQ(sketch.lines.size(), c.lines) << c.name;
        EXPECT_EQ(sketch.lines[0]->points.first().position, c.first) << c.name;
        EXPECT_EQ(sketch.lines[0]->points.last().position, c.last) << c.name;
    }

    // The closest pair holds a nearly closed line: fusing stops at once, though two other lines could join.
    sketch.clear();
    addLine(sketch, {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(10, 10, 0), Vec3(0, 10, 0), Vec3(0, 0.5f, 0)});
    addLine(sketch, {Vec3(0, -1, 0), Vec3(0, -5, 0)});
    addLine(sketch, along(20, 25, 3));
    addLine(sketch, along(26.5f, 30, 3));
    sketch.fuseLines(3.f);
    EXPECT_EQ(sketch.lines.size(), 4);

    // Geometry lines never fuse.
    sketch.clear();
    addLine(sketch, along(0, 2, 3))->patcherData.geometryLine = true;
    addLine(sketch, along(2.5f, 5, 3));
    sketch.fuseLines(10.f);
    EXPECT_EQ(sketch.lines.size(), 2);

    // The one-pair form appends in every case; it reverses only within the threshold.
    sketch.clear();
    ZpSketchLine* a = addLine(sketch, along(0, 2, 3));
    ZpSketchLine* b = addLine(sketch, along(5, 3, 3));
    EXPECT_TRUE(sketch.fuseLines(a, b, 0.5f));
    ASSERT_EQ(sketch.lines.size(), 1);
    EXPECT_EQ(a->points.size(), 6);
    EXPECT_EQ(a->points[3].position, Vec3(5, 0, 0));
    EXPECT_FALSE(sketch.fuseLines(a, a, 1.f));
}

TEST_F(SketchTest, CenterLineStartsAtTheHitAndRunsRight)
{
    // A closed ring of 12 points (and the closing copy) of radius 5 about the origin.
    auto ring = [this]() {
        sketch.clear();
        std::vector<Vec3> positions;
        for (int i = 0; i <= 12; ++i) {
            const float a = float(i % 12) * 3.14159265f / 6.f;
            positions.push_back(Vec3(5 * std::cos(a), 5 * std::sin(a), 0));
        }
        ZpSketchLine* line = addLine(sketch, positions);
        line->closed = true;
        return line;
    };

    // A hit next to point 4 (120 degrees): the line starts there; point 5 then lies right of point 0.
    ZpSketchLine* line = ring();
    const Vec3 p4 = line->points[4].position;
    const Vec3 p5 = line->points[5].position;
    scene.hits = true;
    scene.hitPosition = p4 + Vec3(0.1f, 0, 0);
    sketch.centerLine(Vec2(3.7f, 20.2f), line);
    EXPECT_EQ(scene.rayX, 3);
    EXPECT_EQ(scene.rayY, 80);
    ASSERT_EQ(scene.castRays.size(), 1u);
    EXPECT_NEAR(len(scene.castRays[0].direction), 1.f, 1e-5f);
    ASSERT_EQ(line->points.size(), 14);
    EXPECT_EQ(line->points.first().position, p4);
    EXPECT_EQ(line->points[1].position, p5);

    // No hit: the point nearest to the ray's origin, near point 2 (60 degrees). Point 5 would then lie
    // left of point 0, so the line is inverted.
    line = ring();
    const Vec3 p1 = line->points[1].position;
    const Vec3 p2 = line->points[2].position;
    scene.hits = false;
    scene.viewRay.origin = p2 + Vec3(0, 0, 10);
    sketch.selectLine(-1, line);
    sketch.centerLine(Vec2(0, 0));
    EXPECT_EQ(line->points.first().position, p2);
    EXPECT_EQ(line->points[1].position, p1);

    // Without a scene, or on an empty line, nothing happens.
    line = ring();
    sketch.scene = nullptr;
    sketch.centerLine(Vec2(0, 0), line);
    EXPECT_EQ(line->points.size(), 13);
    sketch.scene = &scene;
    ZpSketchLine* empty = sketch.addLine(false, false);
    sketch.centerLine(Vec2(0, 0), empty);
    EXPECT_TRUE(empty->points.isEmpty());
}

namespace {

// The sketch's trace lines land in the log file of a test data folder.
class SketchTraceTest : public ::testing::Test
{
protected:
    SketchTraceTest()
    {
        bar = new QProgressBar(&window);
        prefs = new ZpPreferences(nullptr, &window);
        ui = new ZpInterface(&window, new ZpLogWidget(&window), bar, prefs);
        prefs->interface = ui;
        start = folder.read("zephran_log.txt").size();
    }
    ~SketchTraceTest() override { delete ui; }

    QStringList newLines() const
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(folder.read("zephran_log.txt").mid(start)).split('\n'))
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        return lines;
    }

    ZpTestDataFolder folder{{"ui"}};
    QMainWindow window;
    QProgressBar* bar = nullptr;
    ZpPreferences* prefs = nullptr;
    ZpInterface* ui = nullptr;
    int start = 0;
};

} // namespace

TEST_F(SketchTraceTest, WeldingWritesItsTraceOnlyWhenNotQuiet)
{
    ZpSketch sketch(ui, nullptr);
    addLine(sketch, along(0, 10, 3));
    addLine(sketch, along(10, 20, 3));
    sketch.generateVertices();
    EXPECT_TRUE(newLines().isEmpty());

    sketch.clear();
    sketch.quiet = false;
    addLine(sketch, along(0, 10, 3));
    ZpSketchLine* b = addLine(sketch, along(10, 20, 3));
    addLine(sketch, {Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 0)});
    sketch.generateVertices();
    b->points.last().position = Vec3(20, 50, 0);
    sketch.deleteUnconnectedVertices();
    const QStringList expected = {
        "Regenerate vertices 0",
        "Generate vertices for line 1 with 3 points",
        "Line valid, generate vertices...",
        "found id 0",
        "Added new vertex 1",
        "found id 0",
        "Added new vertex 2",
        "Vertices 2",
        "Generate vertices for line 2 with 3 points",
        "Line valid, generate vertices...",
        "found id 2",
        "Updated existing vertex 2",
        "found id 0",
        "Added new vertex 3",
        "Vertices 3",
        "Generate vertices for line 3 with 3 points",
        "Line ends too close, no vertex generated",
        "Vertices 3",
        "Generated 3 vertices",
        "Disconnect vertex 1 3",
    };
    EXPECT_EQ(newLines(), expected);
}
