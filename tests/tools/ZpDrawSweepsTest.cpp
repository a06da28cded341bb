// Draw sweeps over a generated cylinder: walks around the reference closing into rings and a band of quads,
// two-point rings, the preview keeping the first group, and the stop rules of a walk.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "sketch/ZpSketchOld.h"
#include "tools/draw/ZpDraw.h"

#include <QTimer>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Shared by the cylinder, the sweep lines laid on it and the check that ring points stay on its
// surface.
constexpr float kRadius = 0.3f;

// Sets up a generated cylinder as the reference, an empty mesh and the Draw tool with fixed
// distances and counts. Some tests run whole sweeps through process() or the preview, while others
// fill the tool's walks by hand and ask the stop rule directly.
class DrawSweepsTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addCylinder(kRadius, 0.8f, 64, 16), nullptr);
        ASSERT_NE(addMesh(reference), nullptr);
        // Without symmetry no mirrored geometry enters the expected counts.
        scene->symmetry = false;
        tool = static_cast<ZpDraw*>(selectTool(QStringLiteral("Draw")));
        ASSERT_NE(tool, nullptr);
        // Walk steps of 0.02 scene units, welds within 0.005.
        const float unit = tool->toWorld(1.f, true);
        tool->setFloat(QStringLiteral("draw_intersectThresh"), 0.02f / unit);
        tool->setFloat(QStringLiteral("draw_mergeThresh"), 0.005f / unit);
        tool->setInt(QStringLiteral("draw_points"), 4);
        // The count goes into both the setting and the tool's field, so the two agree whichever
        // one is read.
        tool->points = 4;
        tool->setInt(QStringLiteral("draw_sweepSteps"), 8);
    }

    // A sweep line along the cylinder's axis on its front, from y0 to y1.
    ZpSketchLine* addSweep(float y0, float y1)
    {
        // Adds 21 points at x = 0 and z = kRadius, so the line lies on the surface. From -0.2 to
        // 0.2 they are 0.02 apart. The tool is reset only once the line has its points and its
        // type.
        ZpSketchLine* line = tool->editor->sketch->addLine(false, false);
        for (int i = 0; i <= 20; ++i)
            line->addPoint(Vec3(0.f, y0 + (y1 - y0) * float(i) / 20.f, kRadius), Vec3(0, 0, 1), true);
        ZpDraw::setLineType(line, ZpDrawSweep);
        tool->reset();
        return line;
    }

    int quads() const
    {
        int n = 0;
        for (const ZpMeshFace& f : mesh->faces)
            n += f.nv == 4 ? 1 : 0;
        return n;
    }

    ZpDraw* tool = nullptr;
};

} // namespace

TEST_F(DrawSweepsTest, ASweepAlongTheCylinderBecomesABandOfClosedRings)
{
    // With 8 steps, 4 rings give 32 vertices, 32 ring edges plus 24 rungs, and 3 bands of 8 quads.
    // With 2 steps a ring is a single edge, which leaves 4 ring edges, 6 rungs and one quad per
    // band.
    struct Case
    {
        int steps;
        size_t vertices;
        size_t edges;
        int quads;
    };
    // 4 rings: ring edges (closed only above two points) and rungs to the ring before.
    for (const Case& c : {Case{8, 32, 4 * 8 + 3 * 8, 24}, Case{2, 8, 4 * 1 + 3 * 2, 3}}) {
        // Both the mesh and the sketch are emptied, or the second case would count the first one's
        // rings and sweep again.
        mesh->clear();
        tool->editor->sketch->clear();
        tool->setInt(QStringLiteral("draw_sweepSteps"), c.steps);
        addSweep(-0.2f, 0.2f);
        ASSERT_TRUE(tool->process(true)) << c.steps;
        EXPECT_EQ(mesh->vertices.size(), c.vertices) << c.steps;
        EXPECT_EQ(mesh->edges.size(), c.edges) << c.steps;
        EXPECT_EQ(quads(), c.quads) << c.steps;
        // Every ring point lies on the cylinder.
        for (const ZpMeshVertex& v : mesh->vertices)
            EXPECT_NEAR(std::hypot(v.position.x, v.position.z), kRadius, 0.01f) << c.steps;
    }
    const QString log = newLogLines().join("\n");
    for (const char* text : {"Sweeps...", "Gen Sweep Start Points", "Sweep groups", "Walk finished",
                             "Clear invalid sweeps...", "Process sweeps...", "has", "Inter sweep edge from"})
        EXPECT_TRUE(log.contains(QLatin1String(text))) << text;
}

TEST_F(DrawSweepsTest, PreviewKeepsTheFirstGroupOnlyAndLeavesTheMesh)
{
    // One sweep lies wholly below y = 0 and the other wholly above, so the sign of y tells which
    // group a ring point came from.
    addSweep(-0.3f, -0.1f);
    addSweep(0.1f, 0.3f);
    tool->onBool(QStringLiteral("draw_preview"), true);
    EXPECT_EQ(mesh->vertices.size(), 0u);
    // Four rings match the draw_points setting, and the eight points in each match
    // draw_sweepSteps.
    ASSERT_EQ(tool->ringsBuffer->GetNumLines(), 4);
    for (const ZpSketchLineOld* ring : tool->ringsBuffer->lines) {
        ASSERT_EQ(ring->points.size(), 8u);
        for (const ZpSketchPointOld& p : ring->points)
            EXPECT_LT(p.y, 0.f);
    }
    tool->onBool(QStringLiteral("draw_preview"), false);
    EXPECT_EQ(tool->ringsBuffer->GetNumLines(), 0);
}

TEST_F(DrawSweepsTest, StopRulesOfAWalk)
{
    // The stop rule is called without process(), so the step is set by hand. It equals the spacing
    // of the positions built below.
    tool->walkStep = 0.02f;
    struct Case
    {
        const char* name;
        int positions;
        int otherPositions;  // 0: no other walk in the group
        bool closing;        // the last position is back at the first
        bool stuck;          // the last ten positions stand still
        bool stop;
        bool valid;
        const char* log;
    };
    // The rows sit close to the limits. 14 positions are not judged even when closed and stuck,
    // while 15 without another walk are too long. 41 is just over twice 20. The 30-position rows
    // have a partner of equal length, so only closing or standing still can stop them.
    const Case cases[] = {
        {"too short to judge", 14, 0, true, true, false, true, ""},
        {"alone in its group", 15, 0, false, false, true, false, "Walk too long"},
        {"longer than twice the others", 41, 20, false, false, true, false, "Walk too long"},
        {"back at its start", 30, 30, true, false, true, true, "Walk finished"},
        {"standing still", 30, 30, false, true, true, false, "Walk tangled"},
        {"still walking", 30, 30, false, false, false, true, ""},
    };
    for (const Case& c : cases) {
        tool->walks.clear();
        const auto walk = [&](int n, bool closing, bool stuck) {
            ZpSweepWalk w;
            for (int k = 0; k < n; ++k) {
                // Along a long straight path, 0.02 a step.
                Vec3 p(0.02f * float(k), 0.f, 0.f);
                // Holds the last ten positions at one place. For n = 30, positions 20 to 29 all
                // stand at x = 0.4.
                if (stuck && k >= n - 10)
                    p = Vec3(0.02f * float(n - 10), 0.f, 0.f);
                // Applied after the stuck rule so that it wins for the last position. 0.001 from
                // the start is well inside one step of 0.02.
                if (closing && k == n - 1)
                    p = Vec3(0.001f, 0.f, 0.f);
                w.positions.push_back(p);
            }
            tool->walks.push_back(w);
        };
        // The judged walk must be added first, because the checks below ask about index 0.
        walk(c.positions, c.closing, c.stuck);
        if (c.otherPositions > 0)
            walk(c.otherPositions, false, false);
        // Drops the lines logged so far, so the message found below belongs to this case.
        newLogLines();
        // Stopping and validity are separate results: a walk back at its start stops but stays
        // valid, while a tangled or overlong one stops and becomes invalid.
        EXPECT_EQ(tool->shouldStopSweepWalk(0), c.stop) << c.name;
        EXPECT_EQ(tool->walks[0].valid, c.valid) << c.name;
        if (*c.log) {
            EXPECT_TRUE(newLogLines().join("\n").contains(QLatin1String(c.log))) << c.name;
        }
    }
}

TEST_F(DrawSweepsTest, AWalkBeyondTheCapStopsAsTooLong)
{
    tool->walkStep = 0.02f;
    const int cap = tool->maxWalkSteps();
    ASSERT_GE(cap, 1000);
    // Both walks get the same length, so the comparison with the others cannot stop the first one.
    // They are also straight and evenly spaced, so they neither close nor stand still, which
    // leaves the cap as the reason.
    tool->walks.assign(2, ZpSweepWalk());
    for (int k = 0; k <= cap; ++k) {
        tool->walks[0].positions.push_back(Vec3(0.02f * float(k), 0.f, 0.f));
        tool->walks[1].positions.push_back(Vec3(0.02f * float(k), 1.f, 0.f));
    }
    EXPECT_TRUE(tool->shouldStopSweepWalk(0));
    EXPECT_FALSE(tool->walks[0].valid);
}

TEST_F(DrawSweepsTest, EscapeDuringTheWalksEndsTheStageWithoutGeometry)
{
    addSweep(-0.2f, 0.2f);
    // Escape arrives through the event loop once the walks have started.
    QTimer escape;
    // A timer with interval zero fires whenever events are processed, so the request gets through
    // only if process() lets the event loop run during the walks.
    escape.setInterval(0);
    QObject::connect(&escape, &QTimer::timeout, [this]() {
        // Waits until walks exist, so the abort falls into the walking stage and not before it.
        if (!tool->walks.empty())
            interface->abortRequested = true;
    });
    escape.start();
    newLogLines();
    EXPECT_FALSE(tool->process(true));
    // Stopped before the checks so that it cannot raise the abort request again.
    escape.stop();
    EXPECT_EQ(mesh->vertices.size(), 0u);
    const QString log = newLogLines().join("\n");
    EXPECT_TRUE(log.contains("Sweeps aborted"));
    EXPECT_FALSE(log.contains("Walk finished"));
}
