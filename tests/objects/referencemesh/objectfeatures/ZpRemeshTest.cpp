// The remesh feature of a reference mesh: the target edge length, the refinement trigger, normals, the
// triangles it takes, face conversion and the fix of pentagons, guides, the shapes it remeshes, refusals,
// and the result handling (display, creation as one undo step).
#include "ZpRemeshFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpProperties.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <QProgressBar>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

using Kind = ZpDialogRequest::Kind;

namespace {

bool sameResult(const ZpEigenMesh& a, const ZpEigenMesh& b)
{
    return a.numVertices == b.numVertices && a.V == b.V && zptest::faces(a) == zptest::faces(b);
}

} // namespace

TEST_F(ZpRemeshTest, TargetEdgeLengthFollowsTheFaceKind)
{
    // 20 x 20 units: area 400, and 100 faces of 4 square units each.
    ASSERT_NE(load(zptest::planeObj(20, 20)), nullptr);
    ASSERT_NE(remesh, nullptr);
    struct Case
    {
        const char* name;
        int makeQuads;
        int allowTriangles;
        float scale;
    };
    const Case cases[] = {
        {"quad-dominant", 1, 1, 2.f},
        {"pure quads", 1, 0, 4.f},
        {"triangles", 0, 1, 2.f * std::sqrt(0.57735026f * 4.f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(100, c.makeQuads, c.allowTriangles, 0);
        ASSERT_TRUE(remesh->resultMesh->valid);
        EXPECT_NEAR(remesh->scale, c.scale, 1e-4f);
    }
    EXPECT_NEAR(cases[2].scale, 3.04f, 0.01f);
}

TEST_F(ZpRemeshTest, CoarseOrUnevenInputIsRefinedFirst)
{
    struct Case
    {
        const char* name;
        QByteArray obj;
        int faces;
        bool refined;
    };
    const Case cases[] = {
        // Edges of 1 and 1.41 against a scale of 6.3: fine and even enough.
        {"fine and even", zptest::planeObj(20, 20), 40, false},
        // The same lattice at 2: the diagonals exceed half the scale.
        {"coarse", zptest::planeObj(20, 20), 400, true},
        // One column of cells 6 wide: its edges exceed twice the average, though not half the scale of 14.1.
        {"one long edge", zptest::planeObj(20, 20, 1.f, false, 6.f), 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(load(c.obj, QString("%1.obj").arg(c.name).replace(' ', '_')), nullptr);
        run(c.faces, 1, 0, 0);
        EXPECT_EQ(remesh->subdivided, c.refined);
        scene->deleteObject(reference->id);
    }
}

TEST_F(ZpRemeshTest, CreaseAngleZeroUsesSmoothNormals)
{
    ASSERT_NE(load(zptest::sphereObj(12)), nullptr);
    reference->setBool("remesher_crease", true);
    struct Case
    {
        int angle;
        const char* line;
    };
    for (const Case& c : {Case{0, "Generate smooth normals"}, Case{40, "Generate crease normals"}}) {
        SCOPED_TRACE(c.angle);
        reference->setInt("remesher_creaseAngle", c.angle);
        newLogLines();
        run(200, 1, 1, 0);
        ASSERT_TRUE(remesh->resultMesh->valid);
        EXPECT_TRUE(logContains(c.line));
    }
}

TEST_F(ZpRemeshTest, OnlyTheChosenTrianglesAreRemeshed)
{
    // 20 x 20 plane, rows 0 to 9 "lower", 10 to 19 "upper".
    ASSERT_NE(load(zptest::planeObj(20, 20, 1.f, true)), nullptr);
    ASSERT_GE(reference->groups.size(), 3u);
    const auto highestY = [this] {
        float y = -1e9f;
        for (unsigned v = 0; v < remesh->resultMesh->numVertices; ++v)
            y = std::max(y, remesh->resultMesh->getVertexPosition(v).y);
        return y;
    };
    // A selected group is remeshed alone, even when it is hidden.
    for (ZpReferenceMeshGroup* g : reference->groups)
        g->selected = false;
    reference->groups[1]->selected = true;
    reference->groups[1]->visible = false;
    run(50, 1, 1, 0);
    ASSERT_TRUE(remesh->resultMesh->valid);
    EXPECT_LE(highestY(), 10.1f);
    EXPECT_GT(highestY(), 9.f);

    // Without a selection the hidden group takes no part.
    reference->groups[1]->selected = false;
    reference->groups[1]->visible = true;
    reference->groups[2]->visible = false;
    run(50, 1, 1, 0);
    ASSERT_TRUE(remesh->resultMesh->valid);
    EXPECT_LE(highestY(), 10.1f);

    reference->groups[2]->visible = true;
    run(50, 1, 1, 0);
    ASSERT_TRUE(remesh->resultMesh->valid);
    EXPECT_GT(highestY(), 19.f);
}

TEST_F(ZpRemeshTest, TriangleModeGivesOnlyTriangles)
{
    ASSERT_NE(load(zptest::sphereObj(16)), nullptr);
    run(500, 0, 1, 1);
    const ZpEigenMesh& result = *remesh->resultMesh;
    ASSERT_TRUE(result.valid);
    EXPECT_EQ(result.numVerticesPerFace, 3u);
    for (const std::vector<int>& face : zptest::faces(result))
        ASSERT_EQ(face.size(), 3u);
    EXPECT_EQ(remesh->irregularFaces, 0u);
    EXPECT_TRUE(logContains("Processed 0 irregular faces out of"));
}

TEST_F(ZpRemeshTest, FanPiecesBecomeOnePolygon)
{
    ASSERT_NE(load(zptest::planeObj(2, 2)), nullptr);
    // A quad (0 1 2 3), a triangle written (4 4 5 6), and a pentagon 10..14 as five fan pieces around 20,
    // listed out of order.
    zp::MatrixXu F(4, 7);
    F.col(0) << 0, 1, 2, 3;
    F.col(1) << 4, 4, 5, 6;
    F.col(2) << 12, 13, 20, 20;
    F.col(3) << 10, 11, 20, 20;
    F.col(4) << 14, 10, 20, 20;
    F.col(5) << 11, 12, 20, 20;
    F.col(6) << 13, 14, 20, 20;
    remesh->convertFaces(F);
    const std::vector<std::vector<uint32_t>> expected = {{0, 1, 2, 3}, {4, 5, 6}, {10, 11, 12, 13, 14}};
    EXPECT_EQ(remesh->polygons, expected);
    EXPECT_EQ(remesh->irregularFaces, 1u);
    EXPECT_TRUE(logContains("Processed 1 irregular faces out of 3 / 7"));

    // A fan with a broken link ends at the break rather than wandering off to vertex 0.
    zp::MatrixXu broken(4, 3);
    broken.col(0) << 10, 11, 20, 20;
    broken.col(1) << 11, 12, 20, 20;
    broken.col(2) << 13, 14, 20, 20;
    remesh->convertFaces(broken);
    ASSERT_EQ(remesh->polygons.size(), 1u);
    for (uint32_t v : remesh->polygons[0])
        EXPECT_GE(v, 10u);
}

TEST_F(ZpRemeshTest, APentagonIsStraightenedAndSplitIntoAQuadAndATriangle)
{
    ASSERT_NE(load(zptest::planeObj(2, 2)), nullptr);
    ZpEigenMesh& r = *remesh->resultMesh;
    // Pentagon 0..4 with corner 2 bulging out; vertex 2 also lies in two triangles with vertex 5.
    const float points[6][2] = {{0, 0}, {2, 0}, {3, 1.5f}, {2, 3}, {0, 3}, {4, 1.5f}};
    r.clear();
    r.setNumVertices(6, false);
    for (unsigned i = 0; i < 6; ++i)
        r.setVertex(i, points[i][0], points[i][1], 0.f);
    r.setNumFaces(3, 5, false);
    r.setFaceVertices(0, {0, 1, 2, 3, 4});
    r.setFaceVertices(1, {1, 5, 2});
    r.setFaceVertices(2, {2, 5, 3});
    remesh->fixFivers();
    // Moved to the midpoint of its neighbours 1 and 3.
    EXPECT_FLOAT_EQ(r.getVertexPosition(2).x, 2.f);
    EXPECT_FLOAT_EQ(r.getVertexPosition(2).y, 1.5f);
    EXPECT_FLOAT_EQ(r.getVertexPosition(0).x, 0.f);
    r.quadrangulate();
    int quads = 0, triangles = 0;
    for (unsigned f = 0; f < r.numFaces; ++f) {
        quads += r.cornerCount(f) == 4;
        triangles += r.cornerCount(f) == 3;
    }
    // The pentagon's quad and triangle, and the two triangles beside it.
    EXPECT_EQ(quads, 1);
    EXPECT_EQ(triangles, 3);
}

TEST_F(ZpRemeshTest, GuidesThatGiveNoDirectionChangeNothing)
{
    ASSERT_NE(load(zptest::planeObj(24, 24)), nullptr);
    reference->setBool("remesher_useGuides", false);
    run(300, 1, 0, 0);
    ASSERT_TRUE(remesh->resultMesh->valid);
    ZpEigenMesh off(nullptr, nullptr);
    off.setNumVertices(remesh->resultMesh->numVertices, false);
    off.V = remesh->resultMesh->V;
    off.F = remesh->resultMesh->F;
    off.faceNumVertices = remesh->resultMesh->faceNumVertices;
    off.numFaces = remesh->resultMesh->numFaces;
    off.numVerticesPerFace = remesh->resultMesh->numVerticesPerFace;

    reference->setBool("remesher_useGuides", true);
    // First no guide line at all, then one standing up along the plane's normal: no direction in the surface.
    for (bool upright : {false, true}) {
        SCOPED_TRACE(upright ? "upright line" : "no line");
        if (upright) {
            ZpSketchLine* line = scene->sketch->addLine(false, false);
            for (int i = 0; i < 5; ++i)
                line->addPoint(Vec3(12.3f, 11.7f, 0.5f * float(i)), Vec3(0.f, 0.f, 1.f), false);
        }
        run(300, 1, 0, 0);
        ASSERT_TRUE(remesh->resultMesh->valid);
        EXPECT_TRUE(sameResult(off, *remesh->resultMesh));
        for (unsigned v = 0; v < remesh->resultMesh->numVertices; ++v)
            ASSERT_TRUE(std::isfinite(remesh->resultMesh->getVertexPosition(v).x));
    }
    EXPECT_FALSE(reference->sketchDirections.empty());
}

TEST_F(ZpRemeshTest, ExportLoadsTheResultBackAsOneStep)
{
    ASSERT_NE(load(zptest::sphereObj(12)), nullptr);
    run(200, 1, 0, 0);
    ASSERT_TRUE(remesh->resultMesh->valid);
    const unsigned vertices = remesh->resultMesh->numVertices;
    reference->setBool("remesher_loadAsReference", true);
    const QString path = folder->filePath("remeshed.obj");
    dialogs->expectFile(path);
    const size_t references = scene->referenceMeshes.size();
    const int steps = undoStack->count();
    reference->onButtonBroadCast("remesher_save");
    EXPECT_FALSE(remesh->resultMesh->valid);
    ASSERT_EQ(scene->referenceMeshes.size(), references + 1);
    EXPECT_EQ(scene->referenceMeshes.back()->numVertices, vertices);
    EXPECT_EQ(undoStack->count(), steps + 1);
    undoStack->undo();
    EXPECT_EQ(scene->referenceMeshes.size(), references);
}

TEST_F(ZpRemeshTest, QuadsFollowAGuideLine)
{
    // A plane with a guide across it at 30 degrees: the quads' edges turn to it.
    ASSERT_NE(load(zptest::planeObj(30, 30)), nullptr);
    const float angle = float(M_PI) / 6.f;
    ZpSketchLine* line = scene->sketch->addLine(false, false);
    for (int i = 0; i <= 60; ++i) {
        const float t = float(i) / 60.f * 30.f;
        line->addPoint(Vec3(2.f + t * std::cos(angle), 2.f + t * std::sin(angle), 0.f), Vec3(0.f, 0.f, 1.f), false);
    }
    const auto alignment = [this, angle] {
        // The mean of cos 4(a - angle) over the result's edges near the guide: 1 when they run along or
        // across it, -0.5 when they run along the axes.
        const Vec3 from(2.f, 2.f, 0.f), along(std::cos(angle), std::sin(angle), 0.f);
        double sum = 0.0;
        int edges = 0;
        for (const std::vector<int>& face : zptest::faces(*remesh->resultMesh))
            for (size_t k = 0; k < face.size(); ++k) {
                const Vec3 a = remesh->resultMesh->getVertexPosition(unsigned(face[k]));
                const Vec3 b = remesh->resultMesh->getVertexPosition(unsigned(face[(k + 1) % face.size()]));
                const Vec3 m = (a + b) * 0.5f - from;
                const float t = m.x * along.x + m.y * along.y;
                const float off = std::fabs(m.x * along.y - m.y * along.x);
                if (t < 4.f || t > 24.f || off > 1.5f)
                    continue;
                sum += std::cos(4.0 * (std::atan2(double(b.y - a.y), double(b.x - a.x)) - angle));
                ++edges;
            }
        return edges ? sum / edges : 0.0;
    };
    reference->setBool("remesher_useGuides", true);
    run(1000, 1, 0, 0);
    ASSERT_TRUE(remesh->resultMesh->valid);
    const double guided = alignment();
    reference->setBool("remesher_useGuides", false);
    run(1000, 1, 0, 0);
    ASSERT_TRUE(remesh->resultMesh->valid);
    const double free = alignment();
    EXPECT_GT(guided, 0.6) << free;
    EXPECT_LT(free, 0.0) << guided;
}

TEST_F(ZpRemeshTest, ShapesGetAboutTheAskedCountOfPureQuads)
{
    struct Case
    {
        const char* name;
        QByteArray obj;
        bool closed;
    };
    const Case shapes[] = {
        {"sphere", zptest::sphereObj(24), true},
        {"torus", zptest::torusObj(64), true},
        {"disk", zptest::diskObj(16), false},
    };
    for (const Case& shape : shapes) {
        ASSERT_NE(load(shape.obj, QString(shape.name) + ".obj"), nullptr);
        for (int target : {1000, 10000}) {
            SCOPED_TRACE(QString("%1 %2").arg(shape.name).arg(target).toStdString());
            run(target, 1, 0, 1);
            const ZpEigenMesh& result = *remesh->resultMesh;
            ASSERT_TRUE(result.valid);
            EXPECT_GT(double(result.numFaces), 0.8 * target);
            EXPECT_LT(double(result.numFaces), 1.2 * target);
            for (unsigned f = 0; f < result.numFaces; ++f)
                ASSERT_EQ(result.cornerCount(f), 4u);
            const size_t border = zptest::borderEdges(result);
            if (shape.closed) {
                EXPECT_EQ(border, 0u);
            } else {
                // The rim stays where it was: every border vertex on the unit circle.
                EXPECT_GT(border, 0u);
                std::map<int, int> uses;
                for (const std::vector<int>& face : zptest::faces(result))
                    for (size_t k = 0; k < face.size(); ++k) {
                        const int a = face[k], b = face[(k + 1) % face.size()];
                        ++uses[std::min(a, b) * 1000003 + std::max(a, b)];
                    }
                for (const std::vector<int>& face : zptest::faces(result))
                    for (size_t k = 0; k < face.size(); ++k) {
                        const int a = face[k], b = face[(k + 1) % face.size()];
                        if (uses[std::min(a, b) * 1000003 + std::max(a, b)] != 1)
                            continue;
                        const Vec3 p = result.getVertexPosition(unsigned(a));
                        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 1.f, 0.02f);
                    }
            }
            // No loose vertices: the fan centres are gone.
            std::vector<int> used(result.numVertices, 0);
            for (const std::vector<int>& face : zptest::faces(result))
                for (int v : face)
                    used[size_t(v)] = 1;
            EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0);
        }
        scene->deleteObject(reference->id);
    }
}

// A scan's duplicated triangles and a loose speck beside it: removed (and said so) before the run, so
// that they neither hold the field nor leave a hole; the closed torus stays closed.
TEST_F(ZpRemeshTest, ScanDefectsAreRemovedFirst)
{
    QByteArray obj = zptest::torusObj(64);
    QByteArray duplicates;
    int faceLines = 0;
    for (const QByteArray& line : obj.split('\n'))
        if (line.startsWith("f ") && ++faceLines % 7 == 0)
            duplicates += line + "\n";
    // A speck of two triangles well away from the torus: vertices 64 * 32 + 1 .. + 4 in the file.
    const int first = 64 * 32 + 1;
    obj += "v 3 0 0\nv 3.01 0 0\nv 3.01 0.01 0\nv 3 0.01 0\n" + duplicates +
           QString("f %1 %2 %3\nf %1 %3 %4\n").arg(first).arg(first + 1).arg(first + 2).arg(first + 3).toLatin1();
    ASSERT_NE(load(obj, "dirty-torus.obj"), nullptr);
    run(1000, 1, 0, 1);
    const ZpEigenMesh& result = *remesh->resultMesh;
    ASSERT_TRUE(result.valid);
    const QString log = newLogLines().join('\n');
    EXPECT_TRUE(log.contains("Removed")) << "the clean-up is logged";
    EXPECT_TRUE(log.contains("Separate pieces remeshed: 1 specks too small for two faces across dropped: 1"));
    EXPECT_TRUE(log.contains("Result pieces: 1 lattice specks dropped:"));
    EXPECT_EQ(zptest::borderEdges(result), 0u);
    EXPECT_GT(double(result.numFaces), 0.85 * 1000);
    EXPECT_LT(double(result.numFaces), 1.15 * 1000);
    for (unsigned v = 0; v < result.numVertices; ++v)
        EXPECT_LT(result.getVertexPosition(v).x, 2.f) << "nothing of the speck is left";
}

TEST_F(ZpRemeshTest, RefusalsLeaveNoResult)
{
    ASSERT_NE(load(zptest::planeObj(10, 10, 1.f, true)), nullptr);
    struct Case
    {
        const char* name;
        bool hideAll;
        double memory;
        const char* message;
    };
    const Case cases[] = {
        {"nothing visible", true, 0.0, "Nothing to remesh: no visible triangles."},
        // Ten million faces refine the input to about 93 million triangles: far beyond a gigabyte.
        {"too fine", false, 1e9, "the target face count needs a finer mesh than can be built"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(100, 1, 1, 0);
        ASSERT_TRUE(remesh->resultMesh->valid);
        for (ZpReferenceMeshGroup* g : reference->groups)
            g->visible = !c.hideAll;
        remesh->memoryLimit = c.memory;
        const int alerts = dialogs->textsOf(Kind::Alert).count(c.message);
        run(c.hideAll ? 100 : 10000000, 1, 1, 0);
        EXPECT_FALSE(remesh->resultMesh->valid);
        EXPECT_FALSE(reference->isBlockObjectRender());
        EXPECT_EQ(dialogs->textsOf(Kind::Alert).count(c.message), alerts + 1);
        for (ZpReferenceMeshGroup* g : reference->groups)
            g->visible = true;
        remesh->memoryLimit = 0.0;
    }
}

TEST_F(ZpRemeshTest, NoRunWithFewerThanOneFace)
{
    ASSERT_NE(load(zptest::planeObj(10, 10)), nullptr);
    const int alerts = dialogs->textsOf(Kind::Alert).count("The number of faces must be at least 1.");
    const bool control = reference->setInt("remesher_numFaces", 0);
    if (!control)
        reference->properties->setIntS("remesher_numFaces", 0);
    reference->onButtonBroadCast("remesher_process");
    if (control) {
        // The panel's minimum holds the control at 1.
        EXPECT_EQ(reference->getInt("remesher_numFaces"), 1);
        EXPECT_TRUE(remesh->resultMesh->valid);
    } else {
        EXPECT_FALSE(remesh->resultMesh->valid);
        EXPECT_EQ(dialogs->textsOf(Kind::Alert).count("The number of faces must be at least 1."), alerts + 1);
    }
}

TEST_F(ZpRemeshTest, DisplayAndCreationFollowTheRun)
{
    ASSERT_NE(load(zptest::sphereObj(16)), nullptr);
    reference->onBoolBroadCast("remesher_showBoth", true);
    run(300, 1, 0, 0);
    ZpEigenMesh& result = *remesh->resultMesh;
    ASSERT_TRUE(result.valid);
    EXPECT_EQ(remesh->displayMode, 0);
    EXPECT_TRUE(reference->isBlockObjectRender());
    EXPECT_TRUE(reference->getBool("remesher_showResult"));
    QString status;
    ASSERT_TRUE(remesh->getStatus(status));
    EXPECT_EQ(status, QString("Vertices:\t%1\nFaces:\t\t%2").arg(result.numVertices).arg(result.numFaces));
    const unsigned vertices = result.numVertices, faces = result.numFaces;

    const int steps = undoStack->count();
    reference->onButtonBroadCast("remesher_createMesh");
    ASSERT_EQ(undoStack->count(), steps + 1);
    EXPECT_EQ(undoStack->text(steps), "Create Remeshed Mesh");
    ZpMesh* made = nullptr;
    for (ZpObject* o : scene->objects)
        if (auto* m = dynamic_cast<ZpMesh*>(o))
            if (m->getString("name") == reference->name + "_remeshed")
                made = m;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getNumVertices(), vertices);
    EXPECT_EQ(made->getNumFaces(), faces);
    // Creation resets: the reference shows again, alone.
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(remesh->displayMode, 1);
    EXPECT_FALSE(reference->isBlockObjectRender());
    undoStack->undo();
    for (ZpObject* o : scene->objects) {
        if (auto* m = dynamic_cast<ZpMesh*>(o)) {
            EXPECT_NE(m->getString("name"), reference->name + "_remeshed");
        }
    }

    // Collapsing the panel drops the preview too.
    run(300, 1, 0, 0);
    ASSERT_TRUE(result.valid);
    reference->onDropPanelBroadCast("remesh", false);
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(remesh->displayMode, 1);
}

// The bar climbs with the run's steps, the kit's own reports included, and never goes back; Escape released
// at any step (the kit's, the optimiser's, the extraction's) stops the run without an alert or a result,
// and the next run completes.
TEST_F(ZpRemeshTest, ProgressClimbsAndEscapeStopsTheRun)
{
    ASSERT_NE(load(zptest::sphereObj(24)), nullptr);
    std::vector<int> values;
    int abortAt = 0;
    // Queued: the key's release arrives while the bar shows the value, as a person's does.
    QObject::connect(
        interface->progressBar, &QProgressBar::valueChanged, interface,
        [&](int value) {
            if (interface->progressValue == 0)
                return;
            values.push_back(value);
            if (abortAt && value >= abortAt) {
                abortAt = 0;
                interface->setAbort();
            }
        },
        Qt::QueuedConnection);
    run(300, 1, 0, 2);
    ASSERT_TRUE(remesh->resultMesh->valid);
    ASSERT_GE(values.size(), 8u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.front(), 10);
    EXPECT_GE(values.back(), 90);
    // Steps between the feature's own markers show too.
    EXPECT_GT(std::count_if(values.begin(), values.end(), [](int v) { return v % 10 != 0; }), 2);
    EXPECT_EQ(interface->progressValue, 0);

    for (int at : {12, 40, 62, 64, 86, 90}) {
        SCOPED_TRACE(at);
        const int alerts = dialogs->textsOf(Kind::Alert).size();
        const int steps = undoStack->count();
        values.clear();
        abortAt = at;
        run(300, 1, 0, 2);
        EXPECT_EQ(abortAt, 0);
        EXPECT_FALSE(remesh->resultMesh->valid);
        EXPECT_TRUE(logContains("Remesh aborted"));
        EXPECT_EQ(dialogs->textsOf(Kind::Alert).size(), alerts);
        EXPECT_EQ(undoStack->count(), steps);
        EXPECT_EQ(interface->progressValue, 0);
        EXPECT_FALSE(reference->isBlockObjectRender());
    }
    run(300, 1, 0, 2);
    EXPECT_TRUE(remesh->resultMesh->valid);
}
