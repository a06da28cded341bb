// The reference mesh: the loading pipeline on a generated mesh, measuring, derived data, batches, parse
// cache files, allocation failures, groups, colours and the mask with its undo steps.
#include "ZpReferenceMeshFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpTempFolder.h"
#include "objects/referencemesh/ZpBVH.h"
#include "scene/ZpScene.h"

#include <QDir>
#include <QFile>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unistd.h>

namespace {

// A closed tetrahedron of four vertices and four faces, so each vertex has the three others as
// neighbours. The file's indices count from 1: the first face "1 3 2" becomes triangle 0 with
// vertices 0, 2, 1. The text holds no texture coordinates and no group line, and tests prepend or
// append lines to get those variants.
const QByteArray tetra = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n";

// Drops order and duplicates, so a test that also cares about repeated entries has to compare the
// size of the span itself.
std::set<uint32_t> asSet(ZpListSpan<uint32_t> span)
{
    return std::set<uint32_t>(span.begin(), span.end());
}

// Gives a reference arrays built by hand (the accessors and derived data work on them alone).
void setArrays(ZpReferenceMesh& mesh, const std::vector<Vec3>& positions, const std::vector<std::array<uint32_t, 3>>& tris)
{
    // The pointers are overwritten without releasing anything, so this is meant for a newly made
    // reference that has not loaded a file.
    mesh.numVertices = uint32_t(positions.size());
    // Twelve bytes are three floats, one position. The extra element, here and in the arrays
    // below, keeps the request above zero bytes for empty input.
    mesh.vertices = static_cast<float*>(std::malloc(positions.size() * 12 + 12));
    for (size_t i = 0; i < positions.size(); ++i)
        std::memcpy(mesh.vertices + 3 * i, &positions[i].x, 12);
    mesh.numTriangles = uint32_t(tris.size());
    mesh.triangles = static_cast<ZpReferenceTriangle*>(std::calloc(tris.size() + 1, sizeof(ZpReferenceTriangle)));
    // Each corner uses its vertex index as its normal index too, which fits one normal per vertex.
    // The texture indices stay zero from calloc.
    for (size_t i = 0; i < tris.size(); ++i)
        for (int k = 0; k < 3; ++k)
            mesh.triangles[i].v[k] = mesh.triangles[i].n[k] = tris[i][k];
    // Only room for the normals, all zero: the caller still has to run buildTriangleNormals().
    mesh.triangleNormals = static_cast<float*>(std::calloc(tris.size() + 1, 12));
}

QStringList groupNames(const ZpReferenceMesh& mesh)
{
    QStringList names;
    for (const ZpReferenceMeshGroup* g : mesh.groups)
        names << g->name;
    return names;
}

} // namespace

// Runs a whole load and then checks the result stage by stage. A 20 by 20 grid gives 441 vertices
// and 800 triangles; the seam gives the 21 vertices of one column a second texture coordinate, 462
// in all, without adding vertices to the restored arrays.
TEST_F(ZpReferenceMeshTest, PipelineOnAGeneratedMeshWithASeam)
{
    // Set before the reference is made, because it takes its batch size at construction. With 441
    // vertices against a budget of 64 the mesh has to be divided.
    window->preferences->setInt("batchSize", 64);
    const int n = 20;
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(zpGridObj(n, true), "grid.obj");
    ASSERT_TRUE(mesh);
    const uint32_t vertexCount = uint32_t((n + 1) * (n + 1));
    // The arrays are the file's again after the upload: unsplit, with one normal per vertex.
    EXPECT_EQ(mesh->numVertices, vertexCount);
    EXPECT_EQ(mesh->numVertexNormals, vertexCount);
    EXPECT_EQ(mesh->numTriangles, uint32_t(2 * n * n));
    EXPECT_EQ(mesh->numTexCoords, vertexCount + uint32_t(n + 1));
    EXPECT_EQ(mesh->ancestors, nullptr);
    EXPECT_EQ(mesh->batchSize, 64u);

    EXPECT_EQ(mesh->bbCentre, Vec3(10, 10, 0));
    EXPECT_EQ(mesh->bbSize, Vec3(20, 20, 0));
    // The scale is 2 over the largest extent, here 2 / 20, so a scaled mesh would span two units.
    EXPECT_FLOAT_EQ(mesh->unitScale, 0.1f);
    EXPECT_FLOAT_EQ(mesh->totalArea, float(n * n));
    EXPECT_FLOAT_EQ(mesh->minEdgeLength, 1.f);
    EXPECT_FLOAT_EQ(mesh->maxEdgeLength, std::sqrt(2.f));
    EXPECT_EQ(mesh->bboxMin, Vec3(0, 0, 0));
    EXPECT_EQ(mesh->bboxMax, Vec3(20, 20, 0));

    for (uint32_t v = 0; v < mesh->numVertices; ++v)
        EXPECT_EQ(Vec3(mesh->vertexNormals[3 * v], mesh->vertexNormals[3 * v + 1], mesh->vertexNormals[3 * v + 2]),
                  Vec3(0, 0, 1));
    for (uint32_t t = 0; t < mesh->numTriangles; ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(mesh->triangles[t].n[k], mesh->triangles[t].v[k]);

    // Neighbour lists against the triangles themselves.
    std::vector<std::set<uint32_t>> near(vertexCount);
    std::vector<std::multiset<uint32_t>> around(vertexCount);
    for (uint32_t t = 0; t < mesh->numTriangles; ++t) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = mesh->triangles[t].v[k];
            near[v].insert(mesh->triangles[t].v[(k + 1) % 3]);
            near[v].insert(mesh->triangles[t].v[(k + 2) % 3]);
            around[v].insert(t);
        }
    }
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const ZpListSpan<uint32_t> list = mesh->vertexNeighbours.neighbourVertices(v);
        // Compared before the conversion to a set, which would hide a repeated neighbour.
        EXPECT_EQ(list.size(), near[v].size()) << "no neighbour twice";
        EXPECT_EQ(asSet(list), near[v]);
        const ZpListSpan<uint32_t> tris = mesh->vertexNeighbours.neighbourTriangles(v);
        EXPECT_EQ(std::multiset<uint32_t>(tris.begin(), tris.end()), around[v]);
    }

    // Batches: within budget, every triangle in exactly one batch.
    for (const ZpReferenceMeshGroup* g : mesh->groups) {
        uint32_t triangles = 0;
        for (uint32_t b = 0; b < g->numBatches; ++b) {
            // A batch may pass the budget by up to two vertices, so 66 is still accepted here.
            EXPECT_LE(g->batchVertexCounts[b], 64u + 2u);
            triangles += g->triangleCounts[b];
        }
        EXPECT_EQ(triangles, g->numTriangles);
        EXPECT_GT(g->numBatches, 1u);
    }
    // Every vertex has a GPU copy; the seam column has one per side.
    ASSERT_EQ(mesh->vertexGpuRefs.size(), vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        EXPECT_GE(mesh->vertexGpuRefs[v].size(), 1u);
    // Row 5, column 10 of the grid: 5 * 21 + 10 = 115, a vertex on the seam column. Its two
    // texture coordinates cannot share one GPU vertex.
    const uint32_t seamVertex = uint32_t(5 * (n + 1) + n / 2);
    // Collects distinct batch and index pairs, so the same copy referenced twice counts once.
    std::set<std::pair<int32_t, uint16_t>> seamCopies;
    for (const ZpGpuRef& ref : mesh->vertexGpuRefs[seamVertex])
        seamCopies.insert({ref.batch, ref.index});
    EXPECT_GE(seamCopies.size(), 2u);

    // The hierarchy searches the restored arrays.
    ASSERT_NE(mesh->bvh, nullptr);
    uint32_t triangle = 0;
    float t = 0, u = 0, v = 0;
    // The ray starts at height 10 and points straight down at a flat grid at height 0, so the
    // distance is exactly 10. The point lies inside a triangle, away from its edges, which leaves
    // no doubt about the hit.
    ASSERT_TRUE(mesh->bvh->rayIntersect(ZpRay(Vec3(5.3f, 7.6f, 10.f), Vec3(0, 0, -1)), triangle, t, u, v, false, false));
    EXPECT_FLOAT_EQ(t, 10.f);
}

// The hierarchy is built while the loaded mesh is already shown: reading it waits for the build, which
// gives the tree an in-place build over the same arrays gives; a search right after the load finds its
// triangle; a reference deleted while its hierarchy is being built goes cleanly.
TEST_F(ZpReferenceMeshTest, TheHierarchyBuiltAfterTheLoadIsTheOneBuiltInPlace)
{
    // 91 by 91 vertices on a wavy surface, written as 8100 quads. The size gives the build some
    // work, and the waves give the boxes of the tree a height.
    const int n = 90;
    QByteArray text;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            text += QByteArray("v ") + QByteArray::number(x) + ' ' + QByteArray::number(y) + ' '
                    + QByteArray::number(0.3 * std::sin(0.7 * x) * std::cos(0.5 * y)) + '\n';
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // One-based index of the quad's first corner. For x = 0 and y = 0 the face reads 1, 2,
            // 93, 92, which runs once around the cell.
            const int a = y * (n + 1) + x + 1;
            text += "f " + QByteArray::number(a) + ' ' + QByteArray::number(a + 1) + ' ' + QByteArray::number(a + n + 2)
                    + ' ' + QByteArray::number(a + n + 1) + '\n';
        }

    std::unique_ptr<ZpReferenceMesh> searched = loadObjText(text, "searched.obj");
    ASSERT_NE(searched, nullptr);
    uint32_t triangle = ZpBVH::none;
    float t = 0, u = 0, v = 0;
    ASSERT_TRUE(searched->bvh->rayIntersect(ZpRay(Vec3(40.3f, 17.6f, 10.f), Vec3(0, 0, -1)), triangle, t, u, v, false, false));
    ASSERT_LT(triangle, searched->numTriangles);
    // The distance is 10 minus the height of the surface. The tolerance covers the gap between the
    // curved formula and the flat triangles that stand in for it between the vertices.
    EXPECT_NEAR(t, 10.f - 0.3f * std::sin(0.7f * 40.3f) * std::cos(0.5f * 17.6f), 0.1f);

    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(text);
    ASSERT_NE(mesh, nullptr);
    // Converting the member to a plain pointer is what waits for the build, so the check that
    // nothing is building any more has to come after this line.
    const ZpBVH* tree = mesh->bvh;
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(mesh->bvh.isBuilding());
    ZpBVHAABB box;
    for (int a = 0; a < 3; ++a) {
        box.min[a] = mesh->bboxMin[a];
        box.max[a] = mesh->bboxMax[a];
    }
    // The comparison tree gets the same arrays, groups and box as the mesh's own. A different box
    // or order of triangles could give a different tree, and the exact comparisons below would
    // mean nothing.
    ZpBVH inPlace(interface, mesh->numTriangles, mesh->numVertices, mesh->numVertices, mesh->triangles, mesh->vertices,
                  mesh->vertexNormals, mesh->groups, box);
    inPlace.build(ZpBVHProgress());
    EXPECT_EQ(tree->statistics(0), inPlace.statistics(0));
    // Both answer every search alike.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            // The rays run from 0.1 to 87.1 in x and from 0.2 to 87.2 in y, all inside the 90 unit
            // grid. The offsets keep them off the edges, where two triangles would be equally good
            // answers.
            const ZpRay ray(Vec3(0.1f + 3.f * x, 0.2f + 3.f * y, 10.f), Vec3(0, 0, -1));
            uint32_t got = ZpBVH::none, want = ZpBVH::none;
            float gt = 0, wt = 0;
            ASSERT_EQ(tree->rayIntersect(ray, got, gt, u, v, false, false),
                      inPlace.rayIntersect(ray, want, wt, u, v, false, false));
            // Exact equality, also for the distance: equal trees over equal arrays do the same
            // arithmetic.
            EXPECT_EQ(got, want);
            EXPECT_EQ(gt, wt);
        }

    // Gone before its hierarchy may be done.
    for (int k = 0; k < 3; ++k)
        loadObjText(text, QStringLiteral("gone%1.obj").arg(k)).reset();
}

// Checks the measured centre, size and scale for an ordinary mesh and for the two extremes where 2
// over the largest extent is in danger: a zero extent and a huge one.
TEST_F(ZpReferenceMeshTest, UnitizeMeasuresWithoutRescalingOrNaN)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        Vec3 centre;
        Vec3 size;
        float scale;
    };
    // The box spans 4 in x, giving 2 / 4 = 0.5. A single point has extent 0, where the division
    // would give infinity, so the scale is 1 instead. The last extent, 3e38, is just below the
    // float maximum of about 3.4e38.
    const std::vector<Case> cases = {
        {"box", "v -1 0 0\nv 3 1 1\nv 3 0 1\nf 1 2 3\n", Vec3(1, 0.5f, 0.5f), Vec3(4, 1, 1), 0.5f},
        {"all vertices in one point", "v 2 2 2\nv 2 2 2\nv 2 2 2\nf 1 2 3\n", Vec3(2, 2, 2), Vec3(0, 0, 0), 1.f},
        {"extent near the float range", "v -1.5e38 0 0\nv 1.5e38 0 0\nv 0 1 0\nf 1 2 3\n", Vec3(0, 0.5f, 0),
         Vec3(3e38f, 1, 0), float(2.0 / 3e38)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(c.text);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->bbCentre, c.centre);
        EXPECT_EQ(mesh->bbSize, c.size);
        EXPECT_FLOAT_EQ(mesh->unitScale, c.scale);
        // For the huge mesh the scale is about 6.7e-39, below the smallest normal float, so it
        // must survive as a denormal and not become zero.
        EXPECT_TRUE(std::isfinite(mesh->unitScale) && mesh->unitScale > 0.f);
    }
    // The vertices keep their coordinates.
    std::unique_ptr<ZpReferenceMesh> box = loadObjText(cases[0].text);
    // Measuring only records the scale; the raw coordinate -1 would have changed if it had been
    // applied to the vertices.
    EXPECT_EQ(box->getVertex(0), Vec3(-1, 0, 0));
}

TEST_F(ZpReferenceMeshTest, EveryAllocationFailureFailsTheLoadWithTheMemoryMessage)
{
    // The callback states what a failed load must leave behind whichever allocation failed: the
    // message in the log, an empty reference without a hierarchy, and an application that keeps
    // running. The seam brings texture coordinates into the load.
    failEveryAllocationInTurn(writeFile("grid.obj", zpGridObj(6, true)), 10, [this](ZpReferenceMesh& mesh) {
        EXPECT_TRUE(logContains("Couldn't allocate enough memory!"));
        EXPECT_EQ(mesh.numVertices, 0u);
        EXPECT_EQ(mesh.vertices, nullptr);
        EXPECT_EQ(mesh.bvh, nullptr);
        EXPECT_FALSE(interface->quitting);
    });
}

TEST_F(ZpReferenceMeshTest, ParseCachesAreFilesOfTheirOwnInThePrivateTemporaryFolder)
{
    // Names from a scene file can hold anything: the cache names keep no folder part.
    std::unique_ptr<ZpReferenceMesh> hostile =
        std::make_unique<ZpReferenceMesh>("../..\\x/../evil.obj", writeFile("evil.obj", tetra), connection);
    // Both kinds of slash are checked, since the name given above mixes them.
    EXPECT_FALSE(hostile->fileBaseName.contains('/'));
    EXPECT_FALSE(hostile->fileBaseName.contains('\\'));
    const QString cache = hostile->cacheFilePath("_positions");
    // The cache has to lie directly in the temporary folder. absolutePath() returns no trailing
    // slash, so one is added to match the folder's own form.
    EXPECT_EQ(QFileInfo(cache).absolutePath() + "/", QFileInfo(zpTempFolder()).absoluteFilePath());

    // A file planted at a cache's name is replaced, and what it pointed to stays untouched.
    const QString victim = writeFile("victim.txt", "keep me");
    // The link must exist before load(), at exactly the name the load will write. Writing through
    // it would overwrite the victim file.
    ASSERT_TRUE(QFile::link(victim, cache));
    ASSERT_TRUE(hostile->load());
    EXPECT_EQ(folder->read("victim.txt"), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(cache).isSymLink());
    // Four vertices of three floats each, 48 bytes: the file holds the positions and nothing else.
    // Following the link would have reported the eight bytes of the victim.
    EXPECT_EQ(QFileInfo(cache).size(), 4 * 12);
    EXPECT_EQ(QFile(cache).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // Two references of one base name never share caches; a reload reuses its own.
    std::unique_ptr<ZpReferenceMesh> a = makeReference(writeFile("head.obj", tetra));
    // Made from the same path as the first, so the difference in base name cannot come from the
    // file name.
    std::unique_ptr<ZpReferenceMesh> b = makeReference(folder->filePath("head.obj"));
    EXPECT_NE(a->fileBaseName, b->fileBaseName);
    ASSERT_TRUE(a->load());
    // Loaded a second time without clear(), so the caches of the first load are already there.
    ASSERT_TRUE(a->load());
    EXPECT_EQ(a->numTriangles, 4u);
}

TEST_F(ZpReferenceMeshTest, BatchSizeStaysWithinSixteenBitIndices)
{
    struct Case
    {
        int preference;
        uint32_t batchSize;
    };
    // Zero and negative preferences fall back to 4096, and large ones are cut to 65533. With the
    // two vertices a batch may take beyond its budget that makes 65535, so the highest index,
    // 65534, still fits in sixteen bits.
    for (const Case& c : std::vector<Case>{{0, 4096}, {-5, 4096}, {100, 100}, {65533, 65533}, {100000, 65533}}) {
        SCOPED_TRACE(c.preference);
        window->preferences->setInt("batchSize", c.preference);
        // The file does not exist and is not loaded: the size is settled at construction.
        EXPECT_EQ(makeReference(folder->filePath("x.obj"))->batchSize, c.batchSize);
    }
}

TEST_F(ZpReferenceMeshTest, AReloadedReferenceHasOnlyItsNewGeometry)
{
    const QString path = writeFile("r.obj", zpGridObj(4, true));
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(path);
    ASSERT_TRUE(mesh->load());
    writeFile("r.obj", "g part\n" + tetra);
    // The sequence for a reload is clear(), reinit(), load(). The first file had texture
    // coordinates and 25 vertices, so anything left over from it would show in the checks below.
    mesh->clear();
    mesh->reinit();
    ASSERT_TRUE(mesh->load());
    EXPECT_EQ(mesh->numVertices, 4u);
    EXPECT_EQ(mesh->numTriangles, 4u);
    EXPECT_FALSE(mesh->hasTexCoords);
    // The default group "world" and the file's own "part".
    EXPECT_EQ(mesh->groups.size(), 2u);
    EXPECT_EQ(mesh->vertexGpuRefs.size(), 4u);
    // A reload of a file that went bad leaves an empty reference behind.
    writeFile("r.obj", "v 0 0 0\nf 1 1 9\n");
    mesh->clear();
    mesh->reinit();
    EXPECT_FALSE(mesh->load());
    EXPECT_EQ(mesh->numVertices, 0u);
    EXPECT_TRUE(mesh->groups.empty());
    EXPECT_EQ(mesh->getStatus(), "Vertices:\t0\nTriangles:\t0");
}

TEST_F(ZpReferenceMeshTest, SavedObjReadsBackTheSameMesh)
{
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(zpGridObj(3, true), "grid.obj");
    ASSERT_TRUE(mesh);
    const QString out = folder->filePath("out.obj");
    ASSERT_TRUE(mesh->save(out));
    std::unique_ptr<ZpReferenceMesh> again = makeReference(out);
    ASSERT_TRUE(again->load());
    ASSERT_EQ(again->numVertices, mesh->numVertices);
    ASSERT_EQ(again->numTriangles, mesh->numTriangles);
    ASSERT_EQ(again->numTexCoords, mesh->numTexCoords);
    // Compared byte for byte: the written text must carry enough digits to give back the identical
    // floats, and the vertices must keep their order.
    EXPECT_EQ(std::memcmp(again->vertices, mesh->vertices, 12 * mesh->numVertices), 0);
    EXPECT_EQ(std::memcmp(again->texCoords, mesh->texCoords, 8 * mesh->numTexCoords), 0);
    for (uint32_t t = 0; t < mesh->numTriangles; ++t)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(again->triangles[t].v[k], mesh->triangles[t].v[k]);
            EXPECT_EQ(again->triangles[t].t[k], mesh->triangles[t].t[k]);
        }

    std::unique_ptr<ZpReferenceMesh> plain = loadObjText(tetra, "plain.obj");
    ASSERT_TRUE(plain->save(folder->filePath("plain_out.obj")));
    // Without texture coordinates the corners are written as bare vertex numbers, without slashes.
    EXPECT_TRUE(folder->read("plain_out.obj").endsWith("f 1 4 3\n"));
    // Every failed write alerts once, naming the file and the reason.
    dialogs->asked.clear();
    // One unknown extension and, for each of three formats, a folder that does not exist.
    const QStringList failing = {folder->filePath("out.xyz"), folder->filePath("no/such/folder/out.obj"),
                                 folder->filePath("no/such/folder/out.zpr"),
                                 folder->filePath("no/such/folder/out.fbx")};
    for (const QString& path : failing)
        EXPECT_FALSE(plain->save(path)) << path.toStdString();
    const QStringList alerts = dialogs->textsOf(ZpDialogRequest::Kind::Alert);
    ASSERT_EQ(alerts.size(), failing.size());
    for (int k = 0; k < failing.size(); ++k) {
        const QStringList lines = alerts[k].split('\n');
        // An alert is three lines: a heading, the path and the reason. They are matched with the
        // paths by position, so they must come in the order of the saves.
        ASSERT_EQ(lines.size(), 3) << alerts[k].toStdString();
        EXPECT_EQ(lines[1], failing[k]);
        EXPECT_FALSE(lines[2].isEmpty()) << alerts[k].toStdString();
    }
}

TEST_F(ZpReferenceMeshTest, DerivedDataOfDegenerateTriangles)
{
    // The reference is made but not loaded, so each derived step can be run alone on arrays a file
    // would rarely contain.
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(folder->filePath("d.obj"));
    // 0-1-2 a proper triangle, 0-0-1 names a vertex twice, 0-1-3 collinear, vertex 4 unused.
    setArrays(*mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(2, 0, 0), Vec3(5, 5, 5)},
              {{0, 1, 2}, {0, 0, 1}, {0, 1, 3}});
    // Both degenerate triangles must get a zero normal instead of the NaN that normalizing a zero
    // vector would give.
    mesh->buildTriangleNormals();
    ASSERT_TRUE(mesh->buildVertexNormals());
    EXPECT_EQ(mesh->getTriangleNormal(0), Vec3(0, 0, 1));
    EXPECT_EQ(mesh->getTriangleNormal(1), Vec3(0, 0, 0));
    EXPECT_EQ(mesh->getTriangleNormal(2), Vec3(0, 0, 0));
    // Corner 2 of triangle 0 is vertex 2, which no other triangle uses, so its normal is that
    // triangle's.
    EXPECT_EQ(mesh->getNormal(0, 2), Vec3(0, 0, 1));
    EXPECT_EQ(Vec3(mesh->vertexNormals[12], mesh->vertexNormals[13], mesh->vertexNormals[14]), Vec3(0, 0, 0));

    mesh->calcStats();
    EXPECT_FLOAT_EQ(mesh->minArea, 0.f);
    EXPECT_FLOAT_EQ(mesh->maxArea, 0.5f);
    // The zero-length edge of 0-0-1 enters neither the extremes nor the sum, but the mean divides by 3n.
    EXPECT_FLOAT_EQ(mesh->minEdgeLength, 1.f);
    EXPECT_FLOAT_EQ(mesh->maxEdgeLength, 2.f);
    // The edges of the three triangles add up to (2 + sqrt 2) + 2 + 4, about 9.41. Divided by nine
    // edges, the zero-length one included, the mean is about 1.05.
    EXPECT_FLOAT_EQ(mesh->meanEdgeLength, float((2 + std::sqrt(2.0) + 2 + 1 + 2 + 1) / 9.0));
    // Vertex 4 at (5, 5, 5) is not in the box because no triangle uses it.
    EXPECT_EQ(mesh->bboxMax, Vec3(2, 1, 0));

    ASSERT_TRUE(mesh->buildVertexNeighbours());
    // A triangle naming the vertex twice is listed once there, and a vertex is never its own neighbour.
    EXPECT_EQ(asSet(mesh->vertexNeighbours.neighbourVertices(0)), (std::set<uint32_t>{1, 2, 3}));
    const ZpListSpan<uint32_t> ofZero = mesh->vertexNeighbours.neighbourTriangles(0);
    EXPECT_EQ(std::count(ofZero.begin(), ofZero.end(), 1u), 1);
    EXPECT_TRUE(mesh->vertexNeighbours.neighbourVertices(4).empty());
    // A vertex without triangles gets a fixed unit vector here, although its stored vertex normal
    // is zero.
    EXPECT_EQ(mesh->getVertexSmoothNormal(4), Vec3(1, 0, 0));
    EXPECT_EQ(mesh->getVertexSmoothNormal(2), Vec3(0, 0, 1));
    // Index 5 is one past the last vertex and reads as the origin.
    EXPECT_EQ(mesh->getVertex(5), Vec3(0, 0, 0));
    EXPECT_EQ(mesh->getVertex(4), Vec3(5, 5, 5));

    std::vector<uint32_t> list;
    mesh->getVertexNeighbourTriangles(2, list, true);
    // With false the call appends: vertex 2 lies in triangle 0 and vertex 3 in triangle 2, so the
    // list ends as 0, 2.
    mesh->getVertexNeighbourTriangles(3, list, false);
    EXPECT_EQ(list, (std::vector<uint32_t>{0, 2}));
}

TEST_F(ZpReferenceMeshTest, GroupsAreFoundByTheirFirstNameAndCappedAt256)
{
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(folder->filePath("g.obj"));
    ZpReferenceMeshGroup* world = mesh->addGroup("world");
    EXPECT_EQ(world->index, 0);
    EXPECT_EQ(mesh->addGroup("world"), world);
    ZpReferenceMeshGroup* arm = mesh->addGroup("arm");
    // Changes only the displayed name; lookup goes on using the name the group was added under.
    arm->name = "renamed";
    EXPECT_EQ(mesh->findGroup("arm"), arm);
    EXPECT_EQ(mesh->findGroup("renamed"), nullptr);
    // Fills indices 2 to 255, which brings the total to the limit of 256.
    for (int i = 2; i < 256; ++i)
        EXPECT_EQ(mesh->addGroup(QString("g%1").arg(i))->index, i);
    newLogLines();
    // At the limit even an existing name gives back "world", so addGroup() tests the count before
    // it looks for the name. findGroup() is the way to reach "arm" then.
    EXPECT_EQ(mesh->addGroup("arm"), world);
    EXPECT_EQ(mesh->addGroup("new"), world);
    EXPECT_EQ(mesh->groups.size(), 256u);
    EXPECT_TRUE(logContains("Maximum number of groups reached! Using group World!"));
}

TEST_F(ZpReferenceMeshTest, VertexColoursInterpolateOverATriangle)
{
    std::unique_ptr<ZpReferenceMesh> plain = loadObjText(tetra, "plain.obj");
    uint8_t r = 0, g = 0, b = 0;
    // A mesh without colours evaluates to white at any point of the triangle that is asked for
    // here.
    plain->baryEvalColor(0, 0.2f, 0.3f, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 255, 255}));

    // Eight hex digits per vertex, the last six being red, green and blue: vertex 1 is red, 2
    // green, 3 blue and 4 grey.
    const QByteArray coloured = tetra + "#MRGB ffff0000ff00ff00ff0000ffff808080\n";
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(coloured, "coloured.obj");
    ASSERT_TRUE(mesh && mesh->hasVertexColors);
    // Triangle 0 is 1 3 2: red, blue, green corners.
    mesh->baryEvalColor(0, 0.f, 0.f, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 0, 0}));
    mesh->baryEvalColor(0, 1.f, 0.f, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, 0, 255}));
    float fr = 0, fg = 0, fb = 0;
    // The weights are 1 - u - v = 0.5 for the first corner, u = 0.25 for the second and v = 0.25
    // for the third, so half red and a quarter each of blue and green. This overload returns
    // fractions of one, not bytes.
    mesh->baryEvalColor(0, 0.25f, 0.25f, fr, fg, fb);
    EXPECT_FLOAT_EQ(fr, 0.5f);
    EXPECT_FLOAT_EQ(fg, 0.25f);
    EXPECT_FLOAT_EQ(fb, 0.25f);
}

TEST_F(ZpReferenceMeshTest, MaskValuesAndOperations)
{
    // The added fifth vertex belongs to no face, which tests the blur on a vertex without
    // neighbours.
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(tetra + "v 9 9 9\n", "m.obj");
    ASSERT_TRUE(mesh);
    struct Case
    {
        float value;
        uint8_t stored;
    };
    // Values are clamped to 0..1, multiplied by 255 and truncated: 0.5 gives 127.5 and is stored
    // as 127. The list ends with zero so that the flag check below follows a zero write.
    for (const Case& c : std::vector<Case>{{1.5f, 255}, {-1.f, 0}, {0.5f, 127}, {1.f, 255}, {0.f, 0}}) {
        mesh->setMaskF(0, c.value, true);
        EXPECT_EQ(mesh->mask[0], c.stored) << c.value;
    }
    EXPECT_TRUE(mesh->hasMask) << "a zero value never clears the flag";

    // Blur: a 255 vertex among zeros becomes 0; each neighbour gets 255 over its own neighbour count.
    std::memset(mesh->mask, 0, mesh->numVertices);
    mesh->mask[0] = 255;
    // Each vertex takes the average of its neighbours' old values, without its own. Writing in
    // place would go wrong: once vertex 0 had become 0, the others would no longer see the 255.
    mesh->blurMask();
    EXPECT_EQ(mesh->mask[0], 0);
    for (uint32_t v = 1; v < 4; ++v)
        EXPECT_EQ(mesh->mask[v], uint8_t(255.f / 3.f));
    EXPECT_EQ(mesh->mask[4], 0) << "a vertex without neighbours";

    std::vector<uint8_t> before(mesh->mask, mesh->mask + mesh->numVertices);
    mesh->invertMask();
    // The blur left 0 at this vertex, and inverting gives 255 - 0. A second inversion must restore
    // every byte.
    EXPECT_EQ(mesh->mask[0], 255);
    mesh->invertMask();
    EXPECT_EQ(std::vector<uint8_t>(mesh->mask, mesh->mask + mesh->numVertices), before);
    mesh->clearMask();
    EXPECT_FALSE(mesh->hasMask);
    EXPECT_EQ(std::count(mesh->mask, mesh->mask + mesh->numVertices, 0), 5);
}

TEST_F(ZpReferenceMeshTest, MaskEditsAreUndoneAndRedone)
{
    // The scene holds this reference, and the test works through a plain pointer to it.
    ZpReferenceMesh* mesh = loadIntoScene(writeFile("m.obj", tetra));
    ASSERT_NE(mesh, nullptr);
    mesh->setMask(1, 200, true);
    const std::vector<uint8_t> start(mesh->mask, mesh->mask + 4);

    mesh->onButton("masking_invert");
    const std::vector<uint8_t> inverted(mesh->mask, mesh->mask + 4);
    // Each value becomes 255 minus itself, so the 200 at vertex 1 turns into 55.
    EXPECT_EQ(inverted, (std::vector<uint8_t>{255, 55, 255, 255}));
    EXPECT_EQ(window->undoStack->undoText(), "Invert Mask");
    // The copy taken for the undo step must be gone once the step is on the stack.
    EXPECT_EQ(mesh->maskSnapshot, nullptr);

    window->undoStack->undo();
    EXPECT_EQ(std::vector<uint8_t>(mesh->mask, mesh->mask + 4), start);
    window->undoStack->redo();
    EXPECT_EQ(std::vector<uint8_t>(mesh->mask, mesh->mask + 4), inverted);

    // Clearing an all-zero mask still makes a step, and undoing it changes nothing.
    mesh->clearMask();
    mesh->onButton("masking_clear");
    EXPECT_EQ(window->undoStack->undoText(), "Clear Mask");
    window->undoStack->undo();
    EXPECT_EQ(std::count(mesh->mask, mesh->mask + 4, 0), 4);

    // A step recorded before a reload that left fewer vertices restores only the vertices there are.
    mesh->onButton("masking_invert");
    writeFile("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    mesh->clear();
    mesh->reinit();
    ASSERT_TRUE(mesh->load());
    window->undoStack->undo();
    window->undoStack->redo();
    // Undo and redo both ran on the smaller mesh, so the three remaining vertices hold the
    // inverted value again.
    EXPECT_EQ(std::vector<uint8_t>(mesh->mask, mesh->mask + 3), (std::vector<uint8_t>{255, 255, 255}));
}

TEST_F(ZpReferenceMeshTest, ResetColorRestoresTheGroupOrTheReferenceColour)
{
    ZpReferenceMesh* mesh = loadIntoScene(writeFile("c.obj", "g part\n" + tetra));
    ASSERT_NE(mesh, nullptr);
    ZpReferenceMeshGroup* part = mesh->groups[1];
    const QColor initial = part->initialColor;
    // Assigned directly to the field, so it adds no step of its own to the undo stack.
    part->color = Qt::black;
    // The selection of group 0 decides what resetColor() acts on: with it off, the selected "part"
    // is reset.
    mesh->groups[0]->selected = false;
    part->selected = true;
    mesh->resetColor();
    EXPECT_EQ(part->color, initial);
    EXPECT_EQ(window->undoStack->undoText(), "Reset Group Color");
    window->undoStack->undo();
    EXPECT_EQ(part->color, QColor(Qt::black));

    // With group 0 selected the reference's own colour is reset to the preference, even though
    // "part" is still selected.
    mesh->groups[0]->selected = true;
    mesh->setColor("color", Qt::red);
    mesh->resetColor();
    EXPECT_EQ(mesh->color, window->preferences->getColor("referenceColor"));
    EXPECT_EQ(window->undoStack->undoText(), "Reset Reference Color");
}

TEST_F(ZpReferenceMeshTest, ConstructionNamesTheReferenceAndSetsItsPanels)
{
    std::unique_ptr<ZpReferenceMesh> mesh =
        std::make_unique<ZpReferenceMesh>("head.final.v2.obj", folder->filePath("scans/head.final.v2.obj"), connection);
    // The name ends at the first dot, not at the extension.
    EXPECT_EQ(mesh->name, "head");
    EXPECT_EQ(mesh->initialName, "head");
    EXPECT_EQ(mesh->fileBasePath, folder->filePath("scans") + "/");
    EXPECT_EQ(mesh->className, "ZpReferenceMesh");
    EXPECT_FLOAT_EQ(mesh->maskIntensity, 0.70f);
    EXPECT_TRUE(mesh->showMask);
    EXPECT_EQ(mesh->getString("name"), "head");
    // The panel works in percent, so 30 is stored as 0.30.
    mesh->setInt("masking_intensity", 30);
    EXPECT_FLOAT_EQ(mesh->maskIntensity, 0.30f);
    mesh->onButton("masking_intensityReset");
    EXPECT_FLOAT_EQ(mesh->maskIntensity, 0.70f);
    EXPECT_EQ(window->undoStack->count(), 0) << "setting up the panels records no step";
    // The "world"-only reference's statistics text.
    std::unique_ptr<ZpReferenceMesh> loaded = loadObjText(tetra);
    EXPECT_EQ(loaded->getStatus(), "Vertices:\t4\nTriangles:\t4");
}

TEST_F(ZpReferenceMeshTest, SavedFbxReadsBackTheSameTrianglesAndPositions)
{
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(zpGridObj(4, true), "grid.obj");
    ASSERT_TRUE(mesh);
    const QString out = folder->filePath("grid.fbx");
    ASSERT_TRUE(mesh->save(out));
    std::unique_ptr<ZpReferenceMesh> again = makeReference(out);
    ASSERT_TRUE(again->load());
    EXPECT_EQ(groupNames(*again), (QStringList{"world", "grid"}));
    ASSERT_EQ(again->numTriangles, mesh->numTriangles);
    ASSERT_TRUE(again->hasTexCoords);
    for (uint32_t t = 0; t < mesh->numTriangles; ++t) {
        for (int k = 0; k < 3; ++k) {
            // Compared by position through each corner, not by index, so the file may number its
            // vertices differently. The order of triangles and corners still has to match.
            EXPECT_EQ(again->getVertex(again->triangles[t].v[k]), mesh->getVertex(mesh->triangles[t].v[k]));
            // Each corner has its own texture index, and a coordinate is two floats.
            const float* a = again->texCoords + 2 * again->triangles[t].t[k];
            const float* b = mesh->texCoords + 2 * mesh->triangles[t].t[k];
            EXPECT_EQ(a[0], b[0]);
            EXPECT_EQ(a[1], b[1]);
        }
    }
}

TEST_F(ZpReferenceMeshTest, AVertexSharedByThousandsOfTrianglesAndTextureCoordinates)
{
    // A fan around vertex 1 whose centre takes another texture coordinate in every triangle.
    const int n = 20000;
    QByteArray text = "v 0 0 0\n";
    for (int i = 0; i <= n; ++i)
        text += "v " + QByteArray::number(std::cos(i * 1e-4)) + " " + QByteArray::number(std::sin(i * 1e-4)) + " 0\n";
    for (int i = 0; i <= n; ++i)
        text += "vt " + QByteArray::number(i) + " 0\n";
    // The first face reads 1/1, 2/1, 3/1 and the next 1/2, 3/1, 4/1: the centre changes its
    // texture coordinate each time, while the rim keeps the first one.
    for (int i = 0; i < n; ++i)
        text += "f 1/" + QByteArray::number(i + 1) + " " + QByteArray::number(i + 2) + "/1 " + QByteArray::number(i + 3)
                + "/1\n";
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(text, "fan.obj");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertexNeighbours.neighbourVertices(0).size(), uint32_t(n + 1));
    EXPECT_EQ(mesh->vertexNeighbours.neighbourTriangles(0).size(), uint32_t(n));
    // Vertex 5 lies inside the rim: its neighbours are the centre and the rim vertices 4 and 6.
    EXPECT_EQ(mesh->vertexNeighbours.neighbourVertices(5).size(), 3u);
    // The centre has one GPU copy per texture coordinate, each rim vertex one.
    std::set<std::pair<const void*, std::pair<int32_t, uint16_t>>> centre;
    for (const ZpGpuRef& ref : mesh->vertexGpuRefs[0])
        centre.insert({ref.group, {ref.batch, ref.index}});
    // Each centre copy serves a single triangle, so the count stays at 20000 however the triangles
    // are divided into batches. The group is part of the key because batch numbers alone need not
    // tell groups apart.
    EXPECT_EQ(centre.size(), size_t(n));
}
