// The morpher feature over generated spheres: store and apply lands the mesh on the surface as one undo step,
// a reshaped copy of the same triangles moves it, another triangle count clears the data, vertices without a
// closest point stay put and show red, and a mesh that lost vertices after the store is never written past.
#include "ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpMeshMorpher.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpMeshRenderer.h"
#include "scene/ZpScene.h"
#include "support/ZpScriptedDialogs.h"

#include <QUndoStack>
#include <QWidget>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Works the feature through the mesh's button ids, as the panel does, and reads the results from
// the mesh, the undo stack and the log. The spheres come from the base fixture.
class MeshMorpher : public ZpMeshTest
{
protected:
    ZpMeshMorpher* feature(ZpMesh* mesh)
    {
        // A feature already on the mesh is handed back, so repeated calls reach the one that holds
        // the stored records. A second one would start without data.
        for (ZpObjectFeature* f : mesh->features)
            if (f->className == QLatin1String("ZpMeshMorpher"))
                return static_cast<ZpMeshMorpher*>(f);
        auto* morpher = new ZpMeshMorpher(QStringLiteral("morpher"), connection, mesh);
        mesh->addObjectFeature(morpher);
        return morpher;
    }
    void press(ZpMesh* mesh, const char* button)
    {
        // Attaches the feature before the id is sent; a mesh from the fixture need not carry one,
        // and the press would then have nobody to act on it.
        feature(mesh);
        mesh->onButtonBroadCast(QLatin1String(button));
        mesh->onButton(QLatin1String(button));
    }
    // Vertices around a unit sphere at the origin, off its surface.
    ZpMesh* meshAround(ZpReferenceMesh* sphere)
    {
        ZpMesh* mesh = newMeshOn(sphere);
        // The directions have different lengths; normalize and the factor 1.2 put each vertex 0.2
        // outside the unit radius. They share the normal (1, 0, 0), so apply has to replace
        // normals as well as positions.
        const Vec3 directions[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 1, 0.5f}, {0.3f, -1, -0.2f}};
        for (const Vec3& d : directions)
            mesh->addVertex(normalize(d) * 1.2f, Vec3(1, 0, 0), false);
        return mesh;
    }
    bool enabled(ZpMesh* mesh, const char* control)
    {
        // A control that does not exist counts as disabled. An expected false therefore also holds
        // for a missing control, while an expected true needs both the control and its enabled
        // state.
        QWidget* widget = mesh->getControl(QLatin1String(control));
        return widget && widget->isEnabled();
    }
    static Vec3 normalize(const Vec3& v) { return v / std::sqrt(dot(v, v)); }
};

} // namespace

TEST_F(MeshMorpher, StoreAndApplyLandOnTheSurfaceAsOneStep)
{
    ZpReferenceMesh* sphere = loadSpheres({{Vec3(0, 0, 0), 1.0f}}, 12, 24);
    ASSERT_NE(sphere, nullptr);
    ZpMesh* mesh = meshAround(sphere);
    feature(mesh);
    EXPECT_FALSE(enabled(mesh, "morpher_apply"));
    EXPECT_FALSE(enabled(mesh, "morpher_clear"));
    // A copy, because apply overwrites the vertices and the expected points must be searched from
    // where they stood before.
    const auto before = mesh->vertices;
    const int steps = undoStack->count();
    press(mesh, "morpher_store");
    // Storing leaves the geometry as it is and adds no undo step; only apply adds one.
    EXPECT_EQ(undoStack->count(), steps);
    EXPECT_TRUE(enabled(mesh, "morpher_apply"));
    EXPECT_TRUE(enabled(mesh, "morpher_clear"));
    EXPECT_TRUE(newLogLines().join('\n').contains("Stored 5 / 5 morphs"));

    press(mesh, "morpher_apply");
    ASSERT_EQ(undoStack->count(), steps + 1);
    EXPECT_EQ(undoStack->text(steps), "Morpher");
    for (size_t v = 0; v < mesh->vertices.size(); ++v) {
        Vec3 closest, normal;
        unsigned triangle = 0;
        // The same search from the old position gives the expected point. The new normal is the
        // flat normal of the triangle found, not one blended from its corners.
        ASSERT_TRUE(scene->findClosestPointOnSurface(before[v].position, closest, normal, triangle, sphere,
                                                     ZpBVHGroupFilterVisible, -1.0f));
        EXPECT_LT(distance(mesh->vertices[v].position, closest), 1e-4f) << v;
        EXPECT_LT(distance(mesh->vertices[v].normal, sphere->getTriangleNormal(triangle)), 1e-6f) << v;
    }
    undoStack->undo();
    for (size_t v = 0; v < mesh->vertices.size(); ++v)
        EXPECT_EQ(mesh->vertices[v].position, before[v].position);
}

TEST_F(MeshMorpher, AReshapedCopyMovesTheMeshAndAnotherTriangleCountClears)
{
    ZpReferenceMesh* sphere = loadSpheres({{Vec3(0, 0, 0), 1.0f}}, 12, 24);
    ZpReferenceMesh* bigger = loadSpheres({{Vec3(0, 0, 0), 2.0f}}, 12, 24);
    ZpReferenceMesh* finer = loadSpheres({{Vec3(0, 0, 0), 1.0f}}, 16, 24);
    // The second sphere differs from the first only in radius, so the triangles correspond one to
    // one. The third has 16 in place of 12 and with it another triangle count.
    ASSERT_TRUE(sphere && bigger && finer);
    ZpMesh* mesh = meshAround(sphere);
    ZpMeshMorpher* morpher = feature(mesh);
    press(mesh, "morpher_store");
    // These points lie on the sphere of radius 1. The same place on the same triangle of the
    // doubled sphere is exactly twice as far from the origin, so (1, 0, 0) would become (2, 0, 0).
    std::vector<Vec3> stored;
    for (const ZpMorphRecord& r : morpher->records)
        stored.push_back(r.point);

    ASSERT_TRUE(scene->replaceReferenceMesh(sphere, bigger->filePath));
    // Same triangle count: the data survives the change.
    EXPECT_TRUE(morpher->hasData);
    press(mesh, "morpher_apply");
    for (size_t v = 0; v < mesh->vertices.size(); ++v)
        EXPECT_LT(distance(mesh->vertices[v].position, stored[v] * 2.0f), 1e-4f) << v;

    // Takes away the lines logged so far, so the message looked for below can only come from the
    // second replacement.
    newLogLines();
    ASSERT_TRUE(scene->replaceReferenceMesh(sphere, finer->filePath));
    EXPECT_TRUE(newLogLines().join('\n').contains("Morpher reference mesh number of triangles different than the stored one!"));
    EXPECT_FALSE(morpher->hasData);
    EXPECT_TRUE(morpher->records.empty());
    EXPECT_FALSE(enabled(mesh, "morpher_apply"));
    EXPECT_FALSE(enabled(mesh, "morpher_clear"));
}

TEST_F(MeshMorpher, VerticesWithoutAClosestPointStayAndShowRed)
{
    // The fixture's reference has no triangles: no vertex finds a point.
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
    ZpMeshMorpher* morpher = feature(mesh);
    // The property is set and its handler called by hand, both before the store, so that the store
    // already finds the display switched on and fills the renderer.
    mesh->setBool(QStringLiteral("morpher_displayData"), true);
    morpher->onBool(QStringLiteral("morpher_displayData"), true);
    press(mesh, "morpher_store");
    ASSERT_EQ(morpher->records.size(), 3u);
    // Four colour bytes for each of the three records make 12. Record 2 has its colour at bytes 8
    // to 11 and its position from float 6, as positions take three values each.
    ASSERT_EQ(morpher->renderer->colors.size(), 12u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(morpher->records[i].failed, 1);
        EXPECT_EQ(morpher->renderer->colors[4 * i], 255);
        EXPECT_EQ(morpher->renderer->colors[4 * i + 1], 0);
        EXPECT_EQ(morpher->renderer->colors[4 * i + 3], 255);
        // Drawn at the vertex.
        EXPECT_EQ(morpher->renderer->positions[3 * i], mesh->vertices[i].position.x);
    }
    const auto before = mesh->vertices;
    // With all records marked as failed, apply still runs through the vertices; it logs the
    // skipped ones and moves none.
    press(mesh, "morpher_apply");
    for (size_t v = 0; v < 3; ++v)
        EXPECT_EQ(mesh->vertices[v].position, before[v].position);
    EXPECT_TRUE(newLogLines().join('\n').contains("has no valid morph data, leaving it in place..."));
}

TEST_F(MeshMorpher, AddedAndDeletedVerticesAfterTheStore)
{
    ZpReferenceMesh* sphere = loadSpheres({{Vec3(0, 0, 0), 1.0f}}, 12, 24);
    ZpMesh* mesh = meshAround(sphere);
    ZpMeshMorpher* morpher = feature(mesh);
    press(mesh, "morpher_store");
    ASSERT_EQ(morpher->records.size(), 5u);
    // A vertex added later has no record and keeps its place.
    mesh->addVertex(Vec3(3, 0, 0), false);
    press(mesh, "morpher_apply");
    EXPECT_EQ(mesh->vertices[5].position, Vec3(3, 0, 0));
    // The triangles are flat and dip slightly inside the unit radius, hence the tolerance of 0.05.
    // An unmoved vertex at 1.2 would still fail.
    EXPECT_NEAR(std::sqrt(dot(mesh->vertices[0].position, mesh->vertices[0].position)), 1.0f, 0.05f);

    // Records past the vertices left after a deletion are never written.
    mesh->vertices[0].position = Vec3(1.2f, 0, 0);
    // The second store replaces the five old records with one for each of the six vertices now
    // present, so the count is 6 and not 11.
    press(mesh, "morpher_store");
    ASSERT_EQ(morpher->records.size(), 6u);
    // Deleting from the highest index down keeps the lower indices valid. Vertices 0 to 2 remain
    // against six records, so records 3 to 5 point past the end.
    for (int v : {5, 4, 3})
        mesh->deleteVertex(v, true);
    press(mesh, "morpher_apply");
    ASSERT_EQ(mesh->vertices.size(), 3u);
    for (size_t v = 0; v < 3; ++v)
        EXPECT_NEAR(std::sqrt(dot(mesh->vertices[v].position, mesh->vertices[v].position)), 1.0f, 0.05f);
}

TEST_F(MeshMorpher, AlertsWithoutVerticesOrData)
{
    ZpMesh* mesh = newMesh();
    ZpMeshMorpher* morpher = feature(mesh);
    // Has to exist before the presses, as it takes the alerts and keeps them in the order asked:
    // apply first, then store.
    ZpScriptedDialogs dialogs;
    const int steps = undoStack->count();
    press(mesh, "morpher_apply");
    press(mesh, "morpher_store");
    ASSERT_EQ(dialogs.asked.size(), 2);
    EXPECT_EQ(dialogs.asked[0].text, "No stored Morpher data to apply!");
    EXPECT_EQ(dialogs.asked[1].text, "No scene vertex data!");
    EXPECT_EQ(dialogs.asked[1].title, "Store Morph");
    EXPECT_FALSE(morpher->hasData);
    EXPECT_FALSE(enabled(mesh, "morpher_apply"));
    EXPECT_EQ(undoStack->count(), steps);
}
