// The glue feature: the voxel size from the reference's size, the references that take part, holes closed,
// faces facing out, refusals, and the colours.
#include "ZpRemeshFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpProperties.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/ZpGlue.h"
#include "scene/ZpScene.h"

#include <QProgressBar>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Kind = ZpDialogRequest::Kind;

class GlueTest : public ZpRemeshTest
{
protected:
    ZpGlue* glueOf(ZpReferenceMesh* mesh)
    {
        for (ZpObjectFeature* f : mesh->features)
            if (auto* g = dynamic_cast<ZpGlue*>(f))
                return g;
        return nullptr;
    }
    void glue(ZpReferenceMesh* mesh, int resolution)
    {
        mesh->setInt("glue_resolution", resolution);
        mesh->properties->setIntS("glue_resolution", resolution);
        mesh->onButtonBroadCast("glue_process");
    }
    // What the scene tree's check box does: the flag and the object's property.
    static void show(ZpReferenceMesh* mesh, bool visible)
    {
        mesh->setBool("visible", visible);
        mesh->setVisible(visible);
        mesh->properties->setBoolS("visible", visible);
    }
    // Faces whose normal points away from `centre`, over all faces.
    static double outwardShare(const ZpEigenMesh& mesh, const Vec3& centre)
    {
        int out = 0;
        const auto all = zptest::faces(mesh);
        for (const std::vector<int>& face : all) {
            const Vec3 a = mesh.getVertexPosition(unsigned(face[0]));
            const Vec3 b = mesh.getVertexPosition(unsigned(face[1]));
            const Vec3 c = mesh.getVertexPosition(unsigned(face[2]));
            const Vec3 u = b - a, v = c - a;
            const Vec3 n(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
            const Vec3 d = a - centre;
            out += n.x * d.x + n.y * d.y + n.z * d.z > 0.f;
        }
        return all.empty() ? 0.0 : double(out) / double(all.size());
    }
};

} // namespace

TEST_F(GlueTest, ASphereGluesClosedFacingOutAtTheVoxelSizeOfItsResolution)
{
    // Radius 5: the reference is 10 across, so 100 voxels are 0.1 each.
    ASSERT_NE(load(zptest::sphereObj(24, 5.0)), nullptr);
    ZpGlue* g = glueOf(reference);
    ASSERT_NE(g, nullptr);
    glue(reference, 100);
    const ZpEigenMesh& result = *g->resultMesh;
    ASSERT_TRUE(result.valid);
    EXPECT_NEAR(g->voxelSize, 0.1f, 1e-6f);
    EXPECT_TRUE(logContains("Voxel size 0.1"));
    EXPECT_EQ(zptest::borderEdges(result), 0u);
    EXPECT_GT(outwardShare(result, Vec3(0.f, 0.f, 0.f)), 0.99);
    // Quads first, then triangles.
    bool triangles = false;
    for (unsigned f = 0; f < result.numFaces; ++f) {
        if (result.cornerCount(f) == 3)
            triangles = true;
        else
            ASSERT_FALSE(triangles) << "a quad after a triangle at face " << f;
    }
    for (unsigned v = 0; v < result.numVertices; ++v) {
        const Vec3 p = result.getVertexPosition(v);
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 5.f, 0.1f);
    }
    EXPECT_TRUE(reference->isBlockObjectRender());
    QString status;
    EXPECT_TRUE(g->getStatus(status));
}

TEST_F(GlueTest, AnOpenHemisphereIsFilledAndClosed)
{
    ASSERT_NE(load(zptest::sphereObj(24, 1.0, 0.0, true)), nullptr);
    ZpGlue* g = glueOf(reference);
    ASSERT_NE(g, nullptr);
    glue(reference, 40);
    ASSERT_TRUE(g->resultMesh->valid);
    EXPECT_EQ(g->loops.size(), 1u);
    EXPECT_FALSE(g->holeTriangles.empty());
    EXPECT_TRUE(logContains("Got 1 loops"));
    EXPECT_EQ(zptest::borderEdges(*g->resultMesh), 0u);
    EXPECT_GT(outwardShare(*g->resultMesh, Vec3(0.f, 0.f, 0.4f)), 0.95);
}

TEST_F(GlueTest, VisibleReferencesTakePart)
{
    ZpReferenceMesh* first = load(zptest::sphereObj(16, 1.0, 0.0), "first.obj");
    ASSERT_NE(first, nullptr);
    ZpReferenceMesh* second = load(zptest::sphereObj(16, 1.0, 3.0), "second.obj");
    ASSERT_NE(second, nullptr);
    ZpGlue* g = glueOf(first);
    ASSERT_NE(g, nullptr);
    const auto reachesSecond = [g] {
        for (unsigned v = 0; v < g->resultMesh->numVertices; ++v)
            if (g->resultMesh->getVertexPosition(v).x > 2.5f)
                return true;
        return false;
    };
    glue(first, 40);
    ASSERT_TRUE(g->resultMesh->valid);
    EXPECT_TRUE(reachesSecond());
    show(second, false);
    glue(first, 40);
    ASSERT_TRUE(g->resultMesh->valid);
    EXPECT_FALSE(reachesSecond());
}

TEST_F(GlueTest, RefusalsLeaveNoResult)
{
    ASSERT_NE(load(zptest::sphereObj(12)), nullptr);
    ZpGlue* g = glueOf(reference);
    ASSERT_NE(g, nullptr);
    struct Case
    {
        const char* name;
        bool hidden;
        double memory;
        const char* message;
    };
    const Case cases[] = {
        {"nothing visible", true, 0.0, "Nothing to glue: no visible triangles."},
        {"too fine", false, 1e5, "The glue resolution 512 needs more memory than this machine has; lower it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glue(reference, 20);
        ASSERT_TRUE(g->resultMesh->valid);
        show(reference, !c.hidden);
        g->memoryLimit = c.memory;
        const int alerts = dialogs->textsOf(Kind::Alert).count(c.message);
        glue(reference, 512);
        EXPECT_FALSE(g->resultMesh->valid);
        EXPECT_EQ(dialogs->textsOf(Kind::Alert).count(c.message), alerts + 1);
        show(reference, true);
        g->memoryLimit = 0.0;
    }
}

// Escape released while the volume is built or while its surface is extracted: no result, no alert, no
// step, the bar gone; the next run completes.
TEST_F(GlueTest, EscapeStopsTheRunWithoutAResult)
{
    ASSERT_NE(load(zptest::sphereObj(12)), nullptr);
    ZpGlue* g = glueOf(reference);
    ASSERT_NE(g, nullptr);
    for (const char* stage : {"Process mesh...", "Glue mesh..."}) {
        SCOPED_TRACE(stage);
        bool pressed = false;
        // Queued: the key's release arrives while the bar shows the stage, as a person's does.
        const QMetaObject::Connection escape = QObject::connect(
            interface->progressBar, &QProgressBar::valueChanged, interface,
            [&](int value) {
                const bool atStage = stage == QLatin1String("Glue mesh...") ? value == 70 : value == 60;
                if (!pressed && atStage && interface->progressBar->format() == QLatin1String(stage)) {
                    pressed = true;
                    interface->setAbort();
                }
            },
            Qt::QueuedConnection);
        const int alerts = dialogs->textsOf(Kind::Alert).size();
        const int steps = undoStack->count();
        glue(reference, 20);
        QObject::disconnect(escape);
        EXPECT_TRUE(pressed);
        EXPECT_FALSE(g->resultMesh->valid);
        EXPECT_TRUE(logContains("Glue aborted"));
        EXPECT_EQ(dialogs->textsOf(Kind::Alert).size(), alerts);
        EXPECT_EQ(undoStack->count(), steps);
        EXPECT_EQ(interface->progressValue, 0);
    }
    glue(reference, 20);
    EXPECT_TRUE(g->resultMesh->valid);
}

// The bar moves while the volume is built, not only when its last stages come; Escape released at a value
// the voxelisation shows stops the run there: no result, no alert, no step.
TEST_F(GlueTest, TheBarMovesThroughTheVoxelisationAndEscapeStopsItThere)
{
    ASSERT_NE(load(zptest::sphereObj(120)), nullptr);
    ZpGlue* g = glueOf(reference);
    ASSERT_NE(g, nullptr);
    std::vector<int> values;
    int escapeAt = 0;
    bool pressed = false;
    const QMetaObject::Connection watch = QObject::connect(
        interface->progressBar, &QProgressBar::valueChanged, interface,
        [&](int value) {
            if (interface->progressValue == 0)
                return;
            values.push_back(value);
            if (escapeAt != 0 && !pressed && value >= escapeAt) {
                pressed = true;
                interface->setAbort();
            }
        },
        Qt::QueuedConnection);
    glue(reference, 100);
    ASSERT_TRUE(g->resultMesh->valid);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    std::vector<int> voxelising;
    std::copy_if(values.begin(), values.end(), std::back_inserter(voxelising), [](int v) { return v > 60 && v < 70; });
    // The triangles' rasterisation (most of the voxelisation) moves the bar through the stage. Which values
    // show depends on the chunks the interface thread runs itself (only it may touch the bar), so on a loaded
    // machine some are skipped: the test asks for several, not for each.
    ASSERT_GE(voxelising.size(), 4u);

    values.clear();
    escapeAt = voxelising[voxelising.size() / 2 - 1];
    const int alerts = dialogs->textsOf(Kind::Alert).size();
    const int steps = undoStack->count();
    glue(reference, 100);
    QObject::disconnect(watch);
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(g->resultMesh->valid);
    EXPECT_TRUE(logContains("Glue aborted"));
    EXPECT_EQ(dialogs->textsOf(Kind::Alert).size(), alerts);
    EXPECT_EQ(undoStack->count(), steps);
    EXPECT_EQ(interface->progressValue, 0);
    // Stopped at the first poll after the value: the bar never reached the surface's extraction.
    ASSERT_FALSE(values.empty());
    EXPECT_LT(values.back(), 70);
}
