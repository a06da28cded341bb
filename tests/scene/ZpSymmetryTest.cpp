// Symmetry planes: mirroring positions and directions (non-unit and zero normals), the zero snap at its
// boundary and with the central object's scale, same-side tests, the tolerance, the plane list with its
// names, the undo step, the two scene-file readers and the guide-line directions on a reference.
#include "ZpSceneFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpObject.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpSceneElementReader.h"
#include "scene/ZpSymmetryPlane.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <QUndoStack>

#include <tinyxml2.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

::testing::AssertionResult near(const Vec3& a, const Vec3& b, float tolerance = 1e-6f)
{
    // Compares each component by itself, with the tolerance included, rather than the distance
    // between the points. A NaN makes its comparison false and so counts as a failure.
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// The tests rely on the scene starting with the planes x, y and z in that order, with x active.
// Helpers change that state through the scene's own calls, so the list, the selected flags and the
// active plane are set as they are in use.
class SymmetryTest : public ZpSceneTest
{
protected:
    // Makes a plane the only active one.
    void usePlane(const Vec3& point, const Vec3& normal)
    {
        // The list is emptied first because a name already in the list is refused: a second call
        // would otherwise keep the old "p". Adding a plane does not activate it, hence the
        // separate selection.
        scene->clearSymmetryPlanes();
        scene->addSymmetryPlane("p", "P", point, normal, false);
        scene->selectSymmetryPlane("p");
    }
    // Gives the scene a central object whose unitScale divides the symmetry tolerance: 2 halves
    // it, while 0 leaves it unscaled. The returned pointer lets a test change the scale
    // afterwards.
    ZpObject* centralWithScale(float scale)
    {
        auto* object = new ZpObject("central", connection);
        object->unitScale = scale;
        scene->addObject(object, 0);
        scene->setCentralObject(object);
        return object;
    }
    // Keeps the order of the list, so comparisons with it check the order as well as the names.
    QStringList planeNames() const
    {
        QStringList names;
        for (const ZpSymmetryPlane* plane : scene->symmetryPlanes)
            names << plane->name;
        return names;
    }
    // The text "none" stands for a null active plane, so that state can be compared like a name.
    QString activeName() const { return scene->activeSymmetryPlane ? scene->activeSymmetryPlane->name : "none"; }
};

} // namespace

TEST_F(SymmetryTest, MirrorsPositionsAndDirectionsInTheActivePlane)
{
    struct Case
    {
        const char* name;
        // The foot is the point of the plane nearest to the position, halfway between the position
        // and its mirror. Directions depend on the normal alone, not on the plane's point.
        Vec3 point, normal, position, mirror, foot, direction, mirroredDirection;
    };
    // In the offset case the normal (2, 0, 0) counts as (1, 0, 0). The position x = 3 lies 2
    // beyond the plane at x = 1, so the foot is at 1 and the mirror at 3 - 4 = -1. The direction
    // (2, 0, 0) just turns round, without the offset. A zero normal defines no plane and leaves
    // everything as it was.
    const Case cases[] = {
        {"x plane", Vec3(), Vec3(1, 0, 0), Vec3(1, 2, 3), Vec3(-1, 2, 3), Vec3(0, 2, 3), Vec3(1, 2, 3), Vec3(-1, 2, 3)},
        {"offset plane, normal not unit", Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(3, 1, 1), Vec3(-1, 1, 1), Vec3(1, 1, 1),
         Vec3(2, 0, 0), Vec3(-2, 0, 0)},
        {"tilted plane", Vec3(), Vec3(1, 1, 0), Vec3(1, 0, 0), Vec3(0, -1, 0), Vec3(0.5f, -0.5f, 0), Vec3(0, 0, 4),
         Vec3(0, 0, 4)},
        {"point on the plane", Vec3(0, 0, 2), Vec3(0, 0, 1), Vec3(5, 6, 2), Vec3(5, 6, 2), Vec3(5, 6, 2),
         Vec3(0, 3, 0), Vec3(0, 3, 0)},
        {"zero normal", Vec3(1, 1, 1), Vec3(), Vec3(4, 5, 6), Vec3(4, 5, 6), Vec3(4, 5, 6), Vec3(1, 2, 3),
         Vec3(1, 2, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usePlane(c.point, c.normal);
        EXPECT_TRUE(near(scene->getSymmetryPosition(c.position, false), c.mirror));
        // Besides returning the mirror, getSymmetryPosition leaves its input and result in the
        // scene, where they can be read after the call.
        EXPECT_TRUE(near(scene->mirrorSource, c.position));
        EXPECT_TRUE(near(scene->mirrorTarget, c.mirror));
        EXPECT_TRUE(near(scene->getZeroSnapPosition(c.position), c.foot));
        EXPECT_TRUE(near(scene->getSymmetryVector(c.direction, false), c.mirroredDirection));
        // Whether this call snaps depends on the tolerance, so only finite numbers are required.
        // Normalizing the zero normal without a guard would give NaN here.
        const Vec3 result = scene->getSymmetryPosition(c.position, true);
        EXPECT_TRUE(std::isfinite(result.x) && std::isfinite(result.y) && std::isfinite(result.z));
    }
}

// Without a view the zero snap has no pixels to measure: positions within half the symmetry tolerance of the
// plane land on it (a vertex that near is already its own mirror partner). The pixel distance is measured in
// the tools' view (the create tool's tests).
TEST_F(SymmetryTest, ZeroSnapWithoutAViewPutsPositionsWithinHalfTheToleranceOnThePlane)
{
    struct Case
    {
        const char* name;
        float tolerance;    // preference, thousandths of the display size
        float centralScale; // 0: no central object
        float x;            // distance to the x plane
        bool snapRequested;
        bool snapped;
        float weight;
    };
    // A tolerance of 10 is 0.01 scene units, so the limit is 0.005: 0.0049 snaps with weight 1 -
    // 0.98 = 0.02, and 0.0051 does not. A scale of 2 lowers the limit to 0.0025, which leaves
    // 0.0049 outside but gives 0.002 the weight 0.2. With no tolerance a point exactly on the
    // plane still snaps, with weight 0 instead of a division of zero by zero.
    const Case cases[] = {
        {"just under half", 10, 0, 0.0049f, true, true, 1.0f - 0.0049f / 0.005f},
        {"just over half", 10, 0, 0.0051f, true, false, 0},
        {"on the plane", 10, 0, 0.0f, true, true, 1},
        {"on the plane, no tolerance", 0, 0, 0.0f, true, true, 0},
        {"snap not asked for", 10, 0, 0.0049f, false, false, 0},
        {"scaled display halves the distance", 10, 2, 0.0049f, true, false, 0},
        {"scaled display, closer", 10, 2, 0.002f, true, true, 1.0f - 0.002f / 0.0025f},
        {"central object without a scale", 10, -1, 0.0049f, true, true, 1.0f - 0.0049f / 0.005f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->clear();
        // The expected results mirror x or set it to zero, so the x plane has to be active again
        // in each case.
        scene->resetSymmetryPlanes();
        // A negative table value stands for a central object whose unitScale is 0, which has to
        // behave like having no scale.
        if (c.centralScale > 0)
            centralWithScale(c.centralScale);
        else if (c.centralScale < 0)
            centralWithScale(0.0f);
        scene->symmetryTolerance = c.tolerance;
        // Pixels: none measured without a view.
        scene->symmetryZeroSnap = 50;
        // No weight expected below is negative, so a snap that failed to write its weight would be
        // noticed.
        scene->mirrorSnapWeight = -5;
        const Vec3 position(c.x, 0.3f, -0.2f);
        const Vec3 result = scene->getSymmetryPosition(position, c.snapRequested);
        EXPECT_EQ(scene->mirrorSnapped, c.snapped);
        if (c.snapped) {
            EXPECT_TRUE(near(result, Vec3(0, 0.3f, -0.2f)));
            EXPECT_NEAR(scene->mirrorSnapWeight, c.weight, 1e-4f);
        } else {
            // Without a snap the result is the plain mirror, with x negated. The weight is not
            // compared in this branch, so the zeros in those table rows are only fillers.
            EXPECT_TRUE(near(result, Vec3(-c.x, 0.3f, -0.2f)));
        }
    }
}

TEST_F(SymmetryTest, WithoutAnActivePlaneNothingIsMirroredAndTheLastMirrorStays)
{
    // Selecting an unknown name is not ignored: it drops the active plane and clears the selected
    // flags.
    scene->selectSymmetryPlane("nowhere");
    EXPECT_EQ(scene->activeSymmetryPlane, nullptr);
    for (const ZpSymmetryPlane* plane : scene->symmetryPlanes)
        EXPECT_FALSE(plane->selected);
    // These values could not come from the calls below, so any write to the mirror state without
    // an active plane would show.
    scene->mirrorSource = Vec3(7, 7, 7);
    scene->mirrorSnapped = true;
    const Vec3 p(1, 2, 3);
    // Compared exactly, without a tolerance, because the input has to come back untouched.
    EXPECT_EQ(scene->getSymmetryPosition(p, true), p);
    EXPECT_EQ(scene->getZeroSnapPosition(p), p);
    EXPECT_EQ(scene->getSymmetryVector(p, false), p);
    EXPECT_EQ(scene->mirrorSource, Vec3(7, 7, 7));
    EXPECT_TRUE(scene->mirrorSnapped);
}

TEST_F(SymmetryTest, SameSideCountsPointsOnThePlaneOnBothSides)
{
    struct Case
    {
        Vec3 a, b;
        bool same;
    };
    // The active plane is x, so only the sign of x decides: 1 and 2 agree, 1 and -1 do not. A
    // point with x = 0 agrees with either side, as in the third case with x = -1. The differing y
    // and z values must have no influence.
    const Case cases[] = {
        {Vec3(1, 0, 0), Vec3(2, 5, 5), true},  {Vec3(1, 0, 0), Vec3(-1, 0, 0), false},
        {Vec3(0, 3, 0), Vec3(-1, 0, 0), true}, {Vec3(-2, 0, 0), Vec3(-0.5f, 9, 9), true},
        {Vec3(0, 1, 0), Vec3(0, 2, 0), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scene->symSameSide(c.a, c.b), c.same) << c.a.x << " " << c.b.x;
}

TEST_F(SymmetryTest, ToleranceIsInSceneUnits)
{
    scene->symmetryTolerance = 5;
    EXPECT_FLOAT_EQ(scene->getSymmetryTolerance(), 0.005f);
    ZpObject* central = centralWithScale(2.0f);
    EXPECT_FLOAT_EQ(scene->getSymmetryTolerance(), 0.0025f);
    // Changing the scale of an object that is already central shows that the tolerance follows its
    // current value. Zero has to fall back to the unscaled 0.005, since dividing by it would give
    // infinity.
    central->unitScale = 0.0f;
    EXPECT_FLOAT_EQ(scene->getSymmetryTolerance(), 0.005f);
}

TEST_F(SymmetryTest, PlaneListKeepsNamesUniqueAndOnePlaneActive)
{
    // A name in use is refused as a whole: the call returns false, and the existing plane keeps
    // its text.
    EXPECT_FALSE(scene->addSymmetryPlane("x", "Again", Vec3(), Vec3(0, 1, 0), false));
    EXPECT_EQ(planeNames(), QStringList({"x", "y", "z"}));
    EXPECT_EQ(scene->getSymmetryPlane("x")->text, "X");

    EXPECT_TRUE(scene->addSymmetryPlane("mine", "Mine", Vec3(0, 1, 0), Vec3(0, 1, 0), false));
    EXPECT_EQ(activeName(), "x");
    // Going to z and back to x checks that selecting a plane also clears the flag of the one
    // before it.
    scene->selectSymmetryPlane("z");
    scene->selectSymmetryPlane("x");
    for (const ZpSymmetryPlane* plane : scene->symmetryPlanes)
        EXPECT_EQ(plane->selected, plane->name == "x") << plane->name.toStdString();

    // Deleting the active plane makes the first remaining one active without marking it selected.
    scene->selectSymmetryPlane("y");
    scene->deleteSymmetryPlane("y");
    EXPECT_EQ(planeNames(), QStringList({"x", "z", "mine"}));
    EXPECT_EQ(activeName(), "x");
    // The active plane and the selected flag can therefore disagree after a deletion, so code that
    // needs the plane in effect has to use activeSymmetryPlane and not look for the flag.
    EXPECT_FALSE(scene->getSymmetryPlane("x")->selected);

    // Discards the lines logged so far, so that the message found below comes from the second
    // deletion of "y".
    newLogLines();
    scene->deleteSymmetryPlane("y");
    EXPECT_FALSE(newLogLines().filter("Plane not found!").isEmpty());
    // planeNames returns a separate list, so deleting planes inside the loop does not disturb the
    // iteration.
    for (const QString& name : planeNames())
        scene->deleteSymmetryPlane(name);
    EXPECT_EQ(scene->activeSymmetryPlane, nullptr);
    EXPECT_EQ(scene->getSymmetryPosition(Vec3(1, 0, 0), false), Vec3(1, 0, 0));
}

TEST_F(SymmetryTest, GeneratedNamesAndTextsTakeTheFirstFreeSuffix)
{
    ZpSymmetryPlane* x = scene->getSymmetryPlane("x");
    EXPECT_EQ(scene->generateNextSymmetryPlaneName(x), "x_0");
    EXPECT_EQ(scene->generateNextSymmetryPlaneText(x), "X_0");
    // The names x_0 and x_2 are now taken, and the search has to return the gap x_1, not one past
    // the highest suffix. For the texts only X_0 is taken, because the plane x_2 carries the text
    // "other".
    scene->addSymmetryPlane("x_0", "X_0", Vec3(), Vec3(1, 0, 0), false);
    scene->addSymmetryPlane("x_2", "other", Vec3(), Vec3(1, 0, 0), false);
    EXPECT_EQ(scene->generateNextSymmetryPlaneName(x), "x_1");
    EXPECT_EQ(scene->generateNextSymmetryPlaneText(x), "X_1");
    // Without a source plane there is no base name to extend, and both functions return a fixed
    // text.
    EXPECT_EQ(scene->generateNextSymmetryPlaneName(nullptr), "NONE");
    EXPECT_EQ(scene->generateNextSymmetryPlaneText(nullptr), "NONE");
}

TEST_F(SymmetryTest, EditsUndoToTheEarlierListAndRedoToTheLaterOne)
{
    // The order matters: the snapshot holds the state before the edits, and the command is created
    // after them, so that undo and redo have two different lists to restore.
    scene->createSymmetryUndoSnapshot();
    scene->getSymmetryPlane("x")->point = Vec3(5, 0, 0);
    scene->addSymmetryPlane("mine", "Mine", Vec3(0, 0.5f, 0), Vec3(0, 1, 0), false);
    scene->selectSymmetryPlane("mine");
    interface->storeUndo(new ZpSymmetryPlanesUndoCommand("Add Plane", connection));
    // QUndoStack calls redo as soon as a command is pushed, so this also checks that the first
    // redo leaves the edited list as it is.
    EXPECT_EQ(planeNames(), QStringList({"x", "y", "z", "mine"}));
    EXPECT_EQ(activeName(), "mine");

    undoStack->undo();
    EXPECT_EQ(planeNames(), QStringList({"x", "y", "z"}));
    EXPECT_EQ(activeName(), "x");
    // The snapshot held copies: the edit of x after it did not reach them.
    EXPECT_EQ(scene->getSymmetryPlane("x")->point, Vec3());

    undoStack->redo();
    EXPECT_EQ(planeNames(), QStringList({"x", "y", "z", "mine"}));
    EXPECT_EQ(activeName(), "mine");
    // Redo has to point the active plane at the entry in the restored list. A pointer to a plane
    // of the replaced list would have the right name but not be the same object.
    EXPECT_EQ(scene->activeSymmetryPlane, scene->getSymmetryPlane("mine"));
    EXPECT_EQ(scene->activeSymmetryPlane->point, Vec3(0, 0.5f, 0));
    EXPECT_EQ(scene->getSymmetryPlane("x")->point, Vec3(5, 0, 0));

    // An edit that removed every plane: neither step leaves an active plane behind.
    scene->createSymmetryUndoSnapshot();
    for (const QString& name : planeNames())
        scene->deleteSymmetryPlane(name);
    interface->storeUndo(new ZpSymmetryPlanesUndoCommand("Delete Planes", connection));
    EXPECT_EQ(scene->activeSymmetryPlane, nullptr);
    // Undo starts from an empty list here, so both the planes and the active one have to come from
    // the snapshot.
    undoStack->undo();
    EXPECT_EQ(activeName(), "x");
    undoStack->redo();
    EXPECT_TRUE(scene->symmetryPlanes.empty());
    EXPECT_EQ(scene->activeSymmetryPlane, nullptr);
}

TEST_F(SymmetryTest, SceneFileReadersAddUserPlanesAndGuideLines)
{
    // Fills the reader list that the loop below searches by element name.
    scene->initSceneReaders();
    tinyxml2::XMLDocument doc;
    // The elements cover the exceptions too: a plane whose name is taken, a child element inside a
    // plane, a point without pz and normal, and a guide line without points.
    ASSERT_EQ(doc.Parse("<g>"
                        "<symmetryplane name=\"mine\" text=\"Mine\" selected=\"true\" px=\"1\" py=\"2\" pz=\"3\""
                        " nx=\"0\" ny=\"0\" nz=\"1\"><symmetrywarps/></symmetryplane>"
                        "<symmetryplane name=\"x\" text=\"Not X\" selected=\"false\"/>"
                        "<sketchline><spoint px=\"1\" py=\"0\" pz=\"0\" nx=\"0\" ny=\"0\" nz=\"1\"/>"
                        "<spoint px=\"2\" py=\"0\"/></sketchline>"
                        "<sketchline/>"
                        "</g>"),
              tinyxml2::XML_SUCCESS);
    for (tinyxml2::XMLElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
        ZpSceneElementReader* reader = nullptr;
        // The first reader whose element name matches handles the element.
        for (ZpSceneElementReader* r : scene->sceneReaders)
            if (r->elementName == e->Name()) {
                reader = r;
                break;
            }
        ASSERT_NE(reader, nullptr) << e->Name();
        // The duplicate plane "x" also has to return true: it is skipped, but does not count as a
        // read error.
        EXPECT_TRUE(reader->read(e));
    }
    EXPECT_EQ(planeNames(), QStringList({"x", "y", "z", "mine"}));
    EXPECT_EQ(scene->getSymmetryPlane("x")->text, "X");
    // The attribute selected="true" made "mine" active, and the refused "x" after it did not
    // change that.
    EXPECT_EQ(activeName(), "mine");
    EXPECT_FALSE(scene->getSymmetryPlane("mine")->builtIn);
    EXPECT_EQ(scene->getSymmetryPlane("mine")->point, Vec3(1, 2, 3));
    ASSERT_EQ(scene->sketch->lines.size(), 2);
    const ZpSketchLine* line = scene->sketch->lines[0];
    ASSERT_EQ(line->points.size(), 2);
    // A missing pz reads as 0, and missing normal components leave a zero normal rather than a
    // default direction.
    EXPECT_EQ(line->points[1].position, Vec3(2, 0, 0));
    EXPECT_EQ(line->points[1].normal, Vec3());
    // The file gives no such attribute for this point, so this is the value a reader takes when it
    // is absent.
    EXPECT_TRUE(line->points[0].smoothable);
    // An empty element still adds a line, which is why two lines are expected above.
    EXPECT_TRUE(scene->sketch->lines[1]->points.isEmpty());
    EXPECT_NE(scene->sketch->lines[0]->id, scene->sketch->lines[1]->id);
}

namespace {

// A 2 x 1 grid in the plane z = 0 with a hierarchy: triangles 0 (0,1,4), 1 (0,4,3), 2 (1,2,5), 3 (1,5,4),
// whose centroids are (2/3, 1/3), (1/3, 2/3), (5/3, 1/3) and (4/3, 2/3).
void fillGrid(ZpReferenceMesh* reference, ZpInterface* interface)
{
    // Six vertices as x, y, z triples: the lower row is 0 to 2 and the upper row 3 to 5. The
    // corner indices below refer to this order.
    const float positions[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    const uint32_t corners[4][3] = {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}};
    reference->numVertices = reference->numVertexNormals = 6;
    reference->vertices = static_cast<float*>(std::malloc(sizeof(positions)));
    std::memcpy(reference->vertices, positions, sizeof(positions));
    // There is one normal per vertex, also three floats, so the size of the position array fits
    // here too. All normals point along z, out of the grid's plane.
    reference->vertexNormals = static_cast<float*>(std::malloc(sizeof(positions)));
    for (int v = 0; v < 6; ++v) {
        reference->vertexNormals[3 * v] = reference->vertexNormals[3 * v + 1] = 0;
        reference->vertexNormals[3 * v + 2] = 1;
    }
    reference->numTriangles = 4;
    reference->triangles = static_cast<ZpReferenceTriangle*>(std::malloc(4 * sizeof(ZpReferenceTriangle)));
    for (int t = 0; t < 4; ++t) {
        ZpReferenceTriangle& tri = reference->triangles[t];
        // Positions and normals run in parallel, so one corner index serves both; the t index gets
        // the same value.
        for (int k = 0; k < 3; ++k)
            tri.v[k] = tri.n[k] = tri.t[k] = corners[t][k];
        tri.group = 0;
    }
    // The box encloses the grid exactly and has no depth in z, so the hierarchy is also built over
    // flat bounds.
    const ZpBVHAABB box = {{0, 0, 0}, {2, 1, 0}};
    reference->bvh = new ZpBVH(interface, 4, 6, 6, reference->triangles, reference->vertices,
                               reference->vertexNormals, reference->groups, box);
    // Building comes last, once the triangles, vertices and normals it works on have been filled
    // in.
    reference->bvh->build({});
}

struct Line
{
    std::vector<Vec3> points;
    bool crease = false;
};

} // namespace

TEST_F(SymmetryTest, GuideLinesBecomeDirectionsOnTheTrianglesUnderThem)
{
    struct Expected
    {
        uint32_t triangle;
        Vec3 direction;
        Vec3 position;
        bool crease;
    };
    // Expected entries are compared by index and stand in ascending triangle order, not in the
    // order of the strokes: the line across two triangles meets triangle 2 first but lists
    // triangle 0 first.
    struct Case
    {
        const char* name;
        std::vector<Line> lines;
        bool accumulate;
        std::vector<Expected> expected;
    };
    // In the three-point case (1.6, 0.3) lies in triangle 2 and looks ahead to x = 0.7, giving
    // (-1, 0, 0). The point at 0.7 lies in triangle 0 and looks back to 1.6, giving (1, 0, 0).
    // Accumulated opposite strokes (1, 0, 0) and (-1, 0, 0) do not cancel: the second is turned
    // round first, so the mean stays (1, 0, 0), while the position is that of the later stroke.
    const Case cases[] = {
        {"no guide lines", {}, false, {}},
        {"a single point gives nothing", {{{Vec3(0.7f, 0.3f, 0)}}}, false, {}},
        // The last point adds nothing; the second-to-last looks back to its predecessor.
        {"three points across two triangles",
         {{{Vec3(1.6f, 0.3f, 0), Vec3(0.7f, 0.3f, 0), Vec3(0.1f, 0.3f, 0)}, true}},
         false,
         {{0, Vec3(1, 0, 0), Vec3(0.7f, 0.3f, 0), true}, {2, Vec3(-1, 0, 0), Vec3(1.6f, 0.3f, 0), true}}},
        {"two-point line takes its segment's direction",
         {{{Vec3(1.3f, 0.7f, 0), Vec3(1.3f, 0.2f, 0)}}},
         false,
         {{3, Vec3(0, -1, 0), Vec3(1.3f, 0.7f, 0), false}}},
        {"opposite strokes on one triangle: the last one wins",
         {{{Vec3(0.6f, 0.3f, 0), Vec3(0.8f, 0.3f, 0)}}, {{Vec3(0.7f, 0.35f, 0), Vec3(0.5f, 0.35f, 0)}, true}},
         false,
         {{0, Vec3(-1, 0, 0), Vec3(0.7f, 0.35f, 0), true}}},
        {"opposite strokes on one triangle, accumulated: aligned, then averaged",
         {{{Vec3(0.6f, 0.3f, 0), Vec3(0.8f, 0.3f, 0)}}, {{Vec3(0.7f, 0.35f, 0), Vec3(0.5f, 0.35f, 0)}}},
         true,
         {{0, Vec3(1, 0, 0), Vec3(0.7f, 0.35f, 0), false}}},
        {"strokes at 45 degrees accumulated: the mean direction",
         {{{Vec3(0.6f, 0.3f, 0), Vec3(0.8f, 0.3f, 0)}}, {{Vec3(0.7f, 0.35f, 0), Vec3(0.8f, 0.45f, 0)}}},
         true,
         {{0, Vec3(std::cos(0.39269908f), std::sin(0.39269908f), 0), Vec3(0.7f, 0.35f, 0), false}}},
        {"perpendicular strokes accumulated: no positive alignment, so the second is subtracted",
         {{{Vec3(0.6f, 0.3f, 0), Vec3(0.8f, 0.3f, 0)}}, {{Vec3(0.7f, 0.35f, 0), Vec3(0.7f, 0.55f, 0)}}},
         true,
         {{0, Vec3(std::sqrt(0.5f), -std::sqrt(0.5f), 0), Vec3(0.7f, 0.35f, 0), false}}},
        {"a stroke of zero length gives no direction",
         {{{Vec3(0.7f, 0.3f, 0), Vec3(0.7f, 0.3f, 0)}}},
         true,
         {{0, Vec3(), Vec3(0.7f, 0.3f, 0), false}}},
    };
    // One mesh serves all cases, because only the guide lines and the stored directions change
    // between them.
    ZpReferenceMesh* reference = addReference("Grid");
    fillGrid(reference, interface);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines of the previous case would otherwise add their directions to this one.
        scene->sketch->clear();
        for (const Line& l : c.lines) {
            ZpSketchLine* line = scene->sketch->addLine(l.crease, false, 0);
            for (const Vec3& p : l.points)
                line->addPoint(p, Vec3(0, 0, 1), true);
        }
        // Three leftover entries make sure that the calculation replaces the old directions
        // instead of appending to them; the cases that expect none would fail if it returned
        // early.
        reference->sketchDirections.assign(3, ZpSketchDirection());
        scene->calcSketchDirections(reference, c.accumulate);
        // Fatal on a mismatch, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(reference->sketchDirections.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const ZpSketchDirection& d = reference->sketchDirections[i];
            EXPECT_EQ(d.triangle, c.expected[i].triangle);
            // Directions have gone through normalizing and averaging, so they get a wider
            // tolerance than the positions, which are taken over from the guide points.
            EXPECT_TRUE(near(d.direction, c.expected[i].direction, 1e-5f));
            EXPECT_TRUE(near(d.position, c.expected[i].position));
            EXPECT_EQ(d.crease, c.expected[i].crease);
        }
    }
}
