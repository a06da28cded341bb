// Test support for the editable mesh (see ZpMeshFixture.h).
#include "ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <cmath>

// Prepares a window, a scene with a 400 by 300 view and one reference, then builds test meshes on
// them. SetUp() has to run first, because the helpers use the scene, connection and reference.
// newMesh() registers an empty mesh with both the reference and the scene; the shape helpers start
// from it and add vertices before edges, since edges name vertices by index.
void ZpMeshTest::SetUp()
{
    ZpWindowTest::SetUp();
    buildWindow();
    scene->initCameras();
    scene->viewportWidth = 400;
    scene->viewportHeight = 300;
    reference = new ZpReferenceMesh(QStringLiteral("reference"), QString(), connection);
    auto* group = new ZpReferenceMeshGroup;
    group->initialName = group->name = QStringLiteral("world");
    reference->groups.push_back(group);
    scene->referenceMeshes.push_back(reference);
    scene->addObject(reference, 0);
    // Takes the log lines written during setup, so the next call returns only what came after it.
    newLogLines();
}

ZpMesh* ZpMeshTest::newMesh(const QString& name)
{
    auto* mesh = new ZpMesh(name, reference, 0, connection);
    reference->meshes.push_back(mesh);
    scene->addObject(mesh, 0);
    return mesh;
}

ZpEventCounter* ZpMeshTest::countEvents()
{
    auto* counter = new ZpEventCounter(QStringLiteral("events"), connection);
    scene->addObject(counter, 0);
    return counter;
}

ZpMesh* ZpMeshTest::newMeshOn(ZpReferenceMesh* parent)
{
    auto* mesh = new ZpMesh(QStringLiteral("mesh"), parent, 0, connection);
    parent->meshes.push_back(mesh);
    scene->addObject(mesh, 0);
    return mesh;
}

ZpReferenceMesh* ZpMeshTest::loadSpheres(const std::vector<std::pair<Vec3, float>>& spheres, int rings, int segments)
{
    QByteArray text;
    // OBJ numbers vertices from 1 and through the whole file, so base moves on by each sphere's
    // vertices: with the default sizes 49 * 96 = 4704, and the second sphere starts at 4705.
    int base = 1;
    for (const auto& sphere : spheres) {
        const Vec3 c = sphere.first;
        const float r = sphere.second;
        // One row more than rings, with each pole a full row of vertices on practically one spot,
        // so one triangle of each quad there has no area.
        for (int i = 0; i <= rings; ++i) {
            const double theta = M_PI * i / rings;
            for (int j = 0; j < segments; ++j) {
                const double phi = 2 * M_PI * j / segments;
                const Vec3 p(float(c.x + r * std::sin(theta) * std::cos(phi)), float(c.y + r * std::sin(theta) * std::sin(phi)),
                             float(c.z + r * std::cos(theta)));
                // Nine significant digits bring a float back unchanged.
                text += "v " + QByteArray::number(p.x, 'g', 9) + " " + QByteArray::number(p.y, 'g', 9) + " "
                        + QByteArray::number(p.z, 'g', 9) + "\n";
            }
        }
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < segments; ++j) {
                const int a = base + i * segments + j;
                // In the last column the remainder wraps to column 0, which closes the sphere
                // without a doubled seam column.
                const int b = base + i * segments + (j + 1) % segments;
                const int c2 = a + segments;
                const int d = b + segments;
                // Both triangles, a, c2, d and a, d, b, wind counterclockwise seen from outside.
                text += "f " + QByteArray::number(a) + " " + QByteArray::number(c2) + " " + QByteArray::number(d) + "\n";
                text += "f " + QByteArray::number(a) + " " + QByteArray::number(d) + " " + QByteArray::number(b) + "\n";
            }
        base += (rings + 1) * segments;
    }
    // Kept across calls, so each generated file gets its own name.
    static int count = 0;
    const QString name = QStringLiteral("spheres%1.obj").arg(++count);
    folder->write(name, text);
    auto* loaded = new ZpReferenceMesh(name, folder->filePath(name), connection);
    // A failed load is freed here, before it enters the scene's lists, and the caller gets null.
    if (!loaded->load()) {
        delete loaded;
        return nullptr;
    }
    scene->referenceMeshes.push_back(loaded);
    scene->addObject(loaded, 0);
    return loaded;
}

ZpMesh* ZpMeshTest::build(const std::vector<Vec3>& positions, const std::vector<std::pair<int, int>>& edgeList,
                          Vec3 normal)
{
    ZpMesh* mesh = newMesh();
    for (const Vec3& p : positions)
        mesh->addVertex(p, normal, false);
    for (const auto& e : edgeList)
        mesh->addEdge(e.first, e.second, true, true);
    return mesh;
}

ZpMesh* ZpMeshTest::triangle()
{
    return build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}, {2, 0}});
}

ZpMesh* ZpMeshTest::quad()
{
    return build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
}

ZpMesh* ZpMeshTest::grid(int n)
{
    std::vector<Vec3> positions;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            positions.push_back(Vec3(float(x), float(y), 0.f));
    std::vector<std::pair<int, int>> edgeList;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const int v = y * (n + 1) + x;
            // Without this test the end of a row would be joined to the start of the next: with n
            // = 2, vertex 2 at (2, 0) to vertex 3 at (0, 1).
            if (x < n)
                edgeList.push_back({v, v + 1});
            if (y < n)
                edgeList.push_back({v, v + n + 1});
        }
    return build(positions, edgeList);
}

ZpMesh* ZpMeshTest::bulkGrid(int n)
{
    ZpMesh* mesh = newMesh();
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            mesh->addVertex(Vec3(float(x), float(y), 0.f), Vec3(0.f, 0.f, 1.f), false);
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const int v = y * (n + 1) + x;
            for (int w : {v + 1, v + n + 1}) {
                if (w == v + 1 ? x == n : y == n)
                    continue;
                mesh->addEdge(v, w, true, false);
                mesh->updateFaces(false);
            }
        }
    mesh->generateRenderData();
    return mesh;
}

ZpMesh* ZpMeshTest::strip()
{
    return build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                 {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {0, 3}, {1, 4}, {2, 5}});
}

ZpMesh* ZpMeshTest::tetrahedron()
{
    // Not made with build(), which gives all vertices the same normal; here each position divided
    // by its length, the root of 3, is its own unit normal.
    ZpMesh* mesh = newMesh();
    const std::vector<Vec3> p = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    // Outward vertex normals wind every face outwards.
    for (const Vec3& v : p)
        mesh->addVertex(v, v / std::sqrt(3.f), false);
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            mesh->addEdge(a, b, true, true);
    return mesh;
}

// Sorting inside a face drops its winding, and sorting the list drops the order of finding. A face
// found twice stays in twice, so duplicates still fail a comparison. A mesh without faces gives an
// empty list.
std::vector<std::vector<int>> faceCornerSets(const ZpMesh* mesh)
{
    std::vector<std::vector<int>> out;
    for (const ZpMeshFace& f : mesh->faces) {
        std::vector<int> c(f.corners(), f.corners() + f.nv);
        std::sort(c.begin(), c.end());
        out.push_back(c);
    }
    std::sort(out.begin(), out.end());
    return out;
}
