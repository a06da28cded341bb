// The statistics label's text and the clipboard's answers without a mesh to work on.
#include "ZpSceneFixture.h"

#include "framework/ZpFeature.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <gtest/gtest.h>

namespace {

// Stub feature whose status text the test chooses. getStatus returns false for an empty text, so
// one class covers both a feature with something to say and a silent one.
class StatusFeature : public ZpObjectFeature
{
public:
    StatusFeature(const QString& status, ZpConnection* c, QObject* parent)
        : ZpObjectFeature("status", c, parent), status(status)
    {
        friendlyClassName = "Subdivision";
    }
    bool getStatus(QString& text) override
    {
        text = status;
        return !status.isEmpty();
    }
    QString status;
};

class SceneStatisticsTest : public ZpSceneTest
{
};

} // namespace

TEST_F(SceneStatisticsTest, TextShowsFeaturesTheObjectAndTheTotals)
{
    EXPECT_EQ(scene->statisticsText(), QString());

    ZpReferenceMesh* a = addReference("a");
    ZpReferenceMesh* b = addReference("b");
    a->numVertices = 1200;
    a->numTriangles = 2000;
    b->numVertices = 34;
    b->numTriangles = 50;
    scene->selectObject(a);
    // The totals add up both references although only one is selected: 1200 + 34 = 1234 vertices
    // and 2000 + 50 = 2050 triangles. No mesh was added, so the second block stays at zero.
    const QString totals = "\n\nAll Reference Meshes\nVertices:\t1234\nTriangles: \t2050"
                           "\n\nAll Meshes\nVertices:\t0\nEdges:     \t0\nFaces:     \t0\nTriangles:     \t0 (0)";
    const QString objectPart = "a\n" + a->friendlyClassName + "\n" + a->getStatus();
    EXPECT_EQ(scene->statisticsText(), objectPart + totals);

    // The silent feature comes first and must leave no trace, neither its class name nor a blank
    // line. Only the second one puts a block ahead of the object's part.
    a->addObjectFeature(new StatusFeature(QString(), connection, a));
    a->addObjectFeature(new StatusFeature("Level 2", connection, a));
    EXPECT_EQ(scene->statisticsText(), "Subdivision\nLevel 2\n\n" + objectPart + totals);
    a->numVertices = 0;
    b->numVertices = 0;
    a->numTriangles = 0;
    b->numTriangles = 0;
}

TEST_F(SceneStatisticsTest, ClipboardWithoutAMeshDoesNothing)
{
    // Reads off what was logged so far, so that the last check sees only lines from the three
    // calls.
    newLogLines();
    scene->selectedMesh = nullptr;
    EXPECT_FALSE(scene->copyGeometry(nullptr));
    EXPECT_FALSE(scene->cutGeometry(nullptr));
    EXPECT_FALSE(scene->pasteGeometry(nullptr));
    EXPECT_TRUE(newLogLines().isEmpty());
}
