// Benchmark support: quad grids over the scan (see ZpBenchGrid.h).
#include "support/ZpBenchGrid.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchScan.h"

#include <map>
#include <utility>

// Builds a grid by adding vertices row by row, then the edges between neighbours, and lets the
// mesh find its quads from those edges. The scene function supplies the reference that a grid is
// attached to, so it runs first and its null result has to be caught before a grid is made. The
// flat grid reuses the general builder through a `place` callback and caches what it returns.
ZpMesh* zpBenchGridMesh(ZpBenchProgram& program, ZpReferenceMesh* reference, int n,
                        const std::function<void(Vec3& position, Vec3& normal)>& place)
{
    auto* mesh = new ZpMesh(QStringLiteral("grid%1").arg(n), reference, 0, program.connection);
    reference->meshes.push_back(mesh);
    program.scene->addObject(mesh, 0);
    const float step = 12.f / float(n);
    mesh->vertices.reserve(size_t(n + 1) * size_t(n + 1) + 4096);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            Vec3 p(-6.f + step * float(i), 0.f, -6.f + step * float(j));
            Vec3 normal(0.f, 1.f, 0.f);
            if (place)
                place(p, normal);
            mesh->addVertex(p, normal, false);
        }
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            // For n = 2, vertex (1, 1) is 1 * 3 + 1 = 4 and links to 5 and 7; the last column and
            // row have no further neighbour.
            const int v = j * (n + 1) + i;
            if (i < n)
                mesh->addEdge(v, v + 1, false, false);
            if (j < n)
                mesh->addEdge(v, v + n + 1, false, false);
        }
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return mesh;
}

ZpReferenceMesh* zpBenchToolScene(ZpBenchProgram& program, int width, int height)
{
    ZpReferenceMesh* reference = zpBenchScanReference(program, zpBenchScan(1000, 0.002));
    if (!reference)
        return nullptr;
    program.scene->viewportWidth = width;
    program.scene->viewportHeight = height;
    program.scene->screenSelectPointSize = 100.f;
    return reference;
}

ZpMesh* zpBenchFlatGrid(ZpBenchProgram& program, ZpReferenceMesh* reference, int n)
{
    static std::map<std::pair<ZpReferenceMesh*, int>, ZpMesh*> made;
    // A first request inserts a null slot, and assigning through the reference fills it. Later
    // calls get the same mesh, earlier edits included.
    ZpMesh*& mesh = made[{reference, n}];
    if (!mesh)
        mesh = zpBenchGridMesh(program, reference, n, [](Vec3& p, Vec3&) { p.y = 0.5f; });
    return mesh;
}
