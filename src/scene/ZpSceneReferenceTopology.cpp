// The per-reference topology the laser walks by: triangle counts, triangle normals and vertex stars, with
// every index checked against the reference it names.
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

uint32_t ZpScene::referenceTriangleCount(unsigned reference) const
{
    if (reference >= referenceMeshes.size() || !referenceMeshes[reference])
        return 0;
    return referenceMeshes[reference]->numTriangles;
}

Vec3 ZpScene::referenceTriangleNormal(unsigned reference, uint32_t triangle) const
{
    if (reference >= referenceMeshes.size() || !referenceMeshes[reference])
        return Vec3();
    const ZpReferenceMesh* mesh = referenceMeshes[reference];
    if (triangle >= mesh->numTriangles || !mesh->triangleNormals)
        return Vec3();
    return mesh->getTriangleNormal(triangle);
}

void ZpScene::referenceVertexTriangles(unsigned reference, uint32_t vertex, std::vector<uint32_t>& list,
                                       bool clearFirst) const
{
    if (clearFirst)
        list.clear();
    if (reference >= referenceMeshes.size() || !referenceMeshes[reference])
        return;
    referenceMeshes[reference]->getVertexNeighbourTriangles(vertex, list, false);
}
