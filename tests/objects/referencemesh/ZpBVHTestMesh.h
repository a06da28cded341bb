// Small meshes built in code for the hierarchy tests, and brute-force answers to every query: plain loops
// over the elements in index-array order, applying the same element tests as the hierarchy.
#pragma once

#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMeshTypes.h"

#include <functional>
#include <memory>
#include <random>
#include <vector>

struct ZpTestMesh
{
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<ZpReferenceTriangle> triangles;
    std::vector<std::unique_ptr<ZpReferenceMeshGroup>> groupStore;
    std::vector<ZpReferenceMeshGroup*> groups;

    explicit ZpTestMesh(int groupCount = 1);
    uint32_t vertexCount() const { return uint32_t(positions.size() / 3); }
    uint32_t addVertex(const Vec3& p, const Vec3& n = Vec3(0, 0, 1));
    void addTriangle(uint32_t a, uint32_t b, uint32_t c, uint8_t group = 0);
    void addTriangle(const Vec3& a, const Vec3& b, const Vec3& c, uint8_t group = 0);
    Vec3 vertex(uint32_t v) const { return Vec3(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]); }
    ZpBVHAABB bounds() const;
    // Builds a hierarchy over the mesh (over its vertices when it has no triangles).
    std::unique_ptr<ZpBVH> build() const;
};

// Generated meshes.
ZpTestMesh randomSoup(std::mt19937& rng, uint32_t count, int groupCount);
ZpTestMesh bumpySphere(std::mt19937& rng, uint32_t rings, uint32_t segments, int groupCount);
// Integer grid in the plane z = 0, cells split along alternating diagonals; every triangle `copies` times.
ZpTestMesh flatGrid(uint32_t cells, int copies);
ZpTestMesh pointCloud(std::mt19937& rng, uint32_t count);

// Brute-force answers.
struct ZpBruteHit
{
    bool hit = false;
    uint32_t element = 0;
    float t = 0, u = 0, v = 0;
};
ZpBruteHit bruteNearest(const ZpBVH& bvh, ZpRay ray, bool cull, bool line);
ZpBruteHit bruteFarthest(const ZpBVH& bvh, ZpRay ray, bool cull);
std::vector<ZpBVHIntersectData> bruteAllHits(const ZpBVH& bvh, const ZpRay& ray, bool cull, bool line);
bool bruteAnyHit(const ZpBVH& bvh, const ZpRay& ray);

// Squared distance from p to an element's position (centroid or vertex); false when the filter hides it.
bool bruteElementDistance(const ZpBVH& bvh, const ZpTestMesh& mesh, const Vec3& p, uint32_t element, float& d2);
// Smallest squared distance over the allowed elements within the radius (includeSelf as the query).
float bruteNearestElementDistance(const ZpBVH& bvh, const ZpTestMesh& mesh, const Vec3& p, float radius,
                                  bool includeSelf);
bool bruteNearestVertex(const ZpBVH& bvh, const ZpTestMesh& mesh, const Vec3& p, float radius, uint32_t& vertex);
std::vector<uint32_t> bruteVerticesWithRadius(const ZpBVH& bvh, const ZpTestMesh& mesh, const Vec3& p, float radius);
std::vector<uint32_t> bruteElementsWithRadius(const ZpBVH& bvh, const ZpTestMesh& mesh, const Vec3& p, float radius,
                                              bool includeSelf, bool precise);
// The element a nearer-first walk with a falling bound keeps: children by box distance (equal distances
// right first), a child kept only while the bound is above its distance, elements in index-array order,
// strict improvement. A plain transcription of that walk, to check which of equally near elements the
// hierarchy reports. distance(element, d2) yields the candidates.
uint32_t walkOrderNearest(const ZpBVH& bvh, const Vec3& p, float bound,
                          const std::function<bool(uint32_t, float&)>& distance);
float bruteSurfaceDistance(const ZpBVH& bvh, const ZpTestMesh& mesh, const Vec3& p);
std::vector<ZpBVHPlaneIntersectData> brutePlane(const ZpBVH& bvh, const Vec3& point, const Vec3& normal, uint32_t tag);
float bruteCircle(const ZpBVH& bvh, const Vec3& centre, const Vec3& a, const Vec3& b, float radius,
                  ZpBVHIntersectData& first, ZpBVHIntersectData& second);
