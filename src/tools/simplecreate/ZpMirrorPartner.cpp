// Mirror partners across the symmetry plane that survive the projection onto an asymmetric reference
// (see ZpMirrorPartner.h).
#include "tools/simplecreate/ZpMirrorPartner.h"

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "scene/ZpScene.h"

Vec3 zpMirrorImage(ZpScene& scene, const Vec3& point)
{
    const bool snapped = scene.mirrorSnapped;
    const float weight = scene.mirrorSnapWeight;
    const Vec3 source = scene.mirrorSource;
    const Vec3 target = scene.mirrorTarget;
    const Vec3 image = scene.getSymmetryPosition(point, false);
    scene.mirrorSnapped = snapped;
    scene.mirrorSnapWeight = weight;
    scene.mirrorSource = source;
    scene.mirrorTarget = target;
    return image;
}

Vec3 zpMirrorImageOnReference(ZpScene& scene, const Vec3& point)
{
    const Vec3 image = zpMirrorImage(scene, point);
    Vec3 closest, normal;
    unsigned reference = 0;
    unsigned triangle = 0;
    if (scene.findClosestPointOnSurface(image, closest, normal, reference, triangle, true, ZpBVHGroupFilterVisible,
                                        -1.0f))
        return closest;
    return image;
}

int zpMirrorPartner(const ZpMesh& mesh, ZpScene& scene, int vertex, float tolerance)
{
    if (vertex < 0 || size_t(vertex) >= mesh.vertices.size())
        return -1;
    const float t = tolerance < 0.f ? scene.getSymmetryTolerance() : tolerance;
    const float t2 = t * t;
    const Vec3& position = mesh.vertices[size_t(vertex)].position;
    const Vec3 image = zpMirrorImage(scene, position);
    // A vertex on the plane is its own mirror: twice its distance to the plane within the tolerance.
    if (squareDistance(position, image) <= t2)
        return vertex;
    const int exact = mesh.findClosestVertex(image);
    if (exact != -1 && squareDistance(mesh.vertices[size_t(exact)].position, image) <= t2)
        return exact;
    // The mirrored vertex was put onto the reference: compare with where that projection puts the image.
    const Vec3 projected = zpMirrorImageOnReference(scene, position);
    const int onSurface = mesh.findClosestVertex(projected);
    if (onSurface != -1 && onSurface != vertex
        && squareDistance(mesh.vertices[size_t(onSurface)].position, projected) <= t2)
        return onSurface;
    return -1;
}

int zpMirrorEdge(const ZpMesh& mesh, ZpScene& scene, int edge, float tolerance)
{
    if (edge < 0 || size_t(edge) >= mesh.edges.size())
        return -1;
    const ZpMeshEdge& e = mesh.edges[size_t(edge)];
    const int a = zpMirrorPartner(mesh, scene, e.v1, tolerance);
    const int b = zpMirrorPartner(mesh, scene, e.v2, tolerance);
    if (a == -1 || b == -1 || a == b)
        return -1;
    return mesh.isEdge(a, b);
}
