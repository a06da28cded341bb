/*
 * Appends a square lattice of vertices and edges to an editable mesh, then has the mesh find the
 * faces and build its render data once, at the end.
 */
#include "ZpGridMesh.h"

#include "objects/mesh/ZpMesh.h"

void zpAddGridQuads(ZpMesh& mesh, int n, float origin, float step)
{
    const int first = int(mesh.vertices.size());
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh.addVertex(Vec3(origin + step * float(i), origin + step * float(j), 0.f), Vec3(0, 0, 1), false);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            // The mesh may already hold vertices, hence the offset: with n = 2 and first = 10, i =
            // 1, j = 1 gives 14.
            const int v = first + j * (n + 1) + i;
            if (i < n)
                mesh.addEdge(v, v + 1, true, false);
            if (j < n)
                mesh.addEdge(v, v + n + 1, true, false);
        }
    mesh.updateFaces(false);
    mesh.generateRenderData();
}
