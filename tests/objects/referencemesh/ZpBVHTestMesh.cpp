// Test meshes and brute-force query answers for the hierarchy tests.
#include "ZpBVHTestMesh.h"

#include <cmath>
#include <limits>

namespace {

// Serves as the starting value of the minimum searches and as the answer when nothing qualifies,
// so a caller can tell "none" from a real squared distance.
const float infinity = std::numeric_limits<float>::infinity();

Vec3 corner(const ZpTestMesh& mesh, const ZpReferenceTriangle& tri, int c)
{
    return mesh.vertex(tri.v[c]);
}

} // namespace

// groupStore owns the groups and groups holds raw pointers to them in the same order. Each group
// sits in its own heap allocation, so the pointers stay valid while groupStore grows and when the
// whole mesh is moved. The index is stored in a uint8_t, so groupCount must not exceed 256.
ZpTestMesh::ZpTestMesh(int groupCount)
{
    for (int g = 0; g < groupCount; ++g) {
        groupStore.push_back(std::make_unique<ZpReferenceMeshGroup>());
        groupStore.back()->name = g == 0 ? QStringLiteral("world") : QStringLiteral("group%1").arg(g);
        groupStore.back()->index = uint8_t(g);
        groups.push_back(groupStore.back().get());
    }
}

// Positions and normals grow together, three floats each, so one index addresses both. The count
// is taken after the insertion, hence the minus one: the first vertex gets index 0.
uint32_t ZpTestMesh::addVertex(const Vec3& p, const Vec3& n)
{
    positions.insert(positions.end(), {p.x, p.y, p.z});
    normals.insert(normals.end(), {n.x, n.y, n.z});
    return vertexCount() - 1;
}

// The indices are stored as given, without a range check. Normals are kept per vertex, so the
// normal indices repeat the vertex indices; the mesh has no texture coordinates, so those stay 0.
void ZpTestMesh::addTriangle(uint32_t a, uint32_t b, uint32_t c, uint8_t group)
{
    ZpReferenceTriangle tri{};
    tri.v[0] = a;
    tri.v[1] = b;
    tri.v[2] = c;
    for (int i = 0; i < 3; ++i) {
        tri.n[i] = tri.v[i];
        tri.t[i] = 0;
    }
    tri.group = group;
    triangles.push_back(tri);
}

// Adds three new vertices on every call, so triangles made this way share none, even where corners
// coincide. All three carry the face normal, which points to the side from which a, b, c run
// counter-clockwise.
void ZpTestMesh::addTriangle(const Vec3& a, const Vec3& b, const Vec3& c, uint8_t group)
{
    const Vec3 n = normalize(cross(b - a, c - a));
    const uint32_t ia = addVertex(a, n);
    const uint32_t ib = addVertex(b, n);
    const uint32_t ic = addVertex(c, n);
    addTriangle(ia, ib, ic, group);
}

ZpBVHAABB ZpTestMesh::bounds() const
{
    // The box starts inside out so that the first vertex sets both ends on each axis. Without
    // vertices it stays inside out.
    ZpBVHAABB box{{infinity, infinity, infinity}, {-infinity, -infinity, -infinity}};
    for (size_t i = 0; i < positions.size(); ++i) {
        // The flat array repeats x, y, z, so the remainder picks the axis: positions[4] is the y
        // of vertex 1.
        const int a = int(i % 3);
        box.min[a] = std::min(box.min[a], positions[i]);
        box.max[a] = std::max(box.max[a], positions[i]);
    }
    return box;
}

// Hands over pointers into the mesh's own vectors, with null for an empty one. The vertex count is
// given twice because positions and normals have equal length.
std::unique_ptr<ZpBVH> ZpTestMesh::build() const
{
    auto bvh = std::make_unique<ZpBVH>(nullptr, uint32_t(triangles.size()), vertexCount(), vertexCount(),
                                       triangles.empty() ? nullptr : triangles.data(),
                                       positions.empty() ? nullptr : positions.data(),
                                       normals.empty() ? nullptr : normals.data(), groups, bounds());
    bvh->build(ZpBVHProgress());
    return bvh;
}

// Separate small triangles that may overlap. Centres lie within 1 of the origin on each axis and
// corners within s, at most 0.3, of their centre, so coordinates stay within about 1.3.
ZpTestMesh randomSoup(std::mt19937& rng, uint32_t count, int groupCount)
{
    ZpTestMesh mesh(groupCount);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    std::uniform_real_distribution<float> size(0.01f, 0.3f);
    // Both ends of this distribution are included, hence groupCount - 1; groupCount must be at
    // least 1.
    std::uniform_int_distribution<int> group(0, groupCount - 1);
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3 c(unit(rng), unit(rng), unit(rng));
        const float s = size(rng);
        auto jitter = [&] { return c + s * Vec3(unit(rng), unit(rng), unit(rng)); };
        mesh.addTriangle(jitter(), jitter(), jitter(), uint8_t(group(rng)));
    }
    return mesh;
}

// A closed surface of two poles and rings - 1 circles of vertices, giving 2 * segments * (rings -
// 1) triangles: 4 rings and 8 segments make 26 vertices and 48 triangles. rings must be at least
// 2, since the caps need a circle to join.
ZpTestMesh bumpySphere(std::mt19937& rng, uint32_t rings, uint32_t segments, int groupCount)
{
    ZpTestMesh mesh(groupCount);
    std::uniform_real_distribution<float> bump(0.9f, 1.1f);
    std::uniform_int_distribution<int> group(0, groupCount - 1);
    const float pi = 3.14159265f;
    // The radius is drawn once per vertex and neighbouring triangles share the vertex, so the
    // bumps open no cracks. The normal is the direction from the centre, not that of the bumped
    // surface.
    auto point = [&](float theta, float phi) {
        const float r = bump(rng);
        const Vec3 n(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        return mesh.addVertex(r * n, n);
    };
    const uint32_t top = point(0.f, 0.f);
    std::vector<uint32_t> ring;
    for (uint32_t i = 1; i < rings; ++i)
        for (uint32_t j = 0; j < segments; ++j)
            ring.push_back(point(pi * float(i) / float(rings), 2.f * pi * float(j) / float(segments)));
    const uint32_t bottom = point(pi, 0.f);
    // Circles are numbered from 1 because the poles are stored apart. The remainder joins the last
    // column to the first: with 8 segments, at(2, 8) is ring[8], the same vertex as at(2, 0).
    auto at = [&](uint32_t i, uint32_t j) { return ring[(i - 1) * segments + j % segments]; };
    for (uint32_t j = 0; j < segments; ++j) {
        mesh.addTriangle(top, at(1, j), at(1, j + 1), uint8_t(group(rng)));
        // The circle's corners come in the opposite order to the top cap's, so that both caps wind
        // outward.
        mesh.addTriangle(bottom, at(rings - 1, j + 1), at(rings - 1, j), uint8_t(group(rng)));
    }
    // Fills the bands between neighbouring circles, two triangles a cell; with rings = 2 there are
    // none and the caps meet directly.
    for (uint32_t i = 1; i + 1 < rings; ++i)
        for (uint32_t j = 0; j < segments; ++j) {
            mesh.addTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), uint8_t(group(rng)));
            mesh.addTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), uint8_t(group(rng)));
        }
    return mesh;
}

ZpTestMesh flatGrid(uint32_t cells, int copies)
{
    ZpTestMesh mesh(1);
    // A row has one vertex more than it has cells: with 2 cells, at(1, 2) is 2 * 3 + 1 = 7.
    auto at = [cells](uint32_t i, uint32_t j) { return j * (cells + 1) + i; };
    for (uint32_t j = 0; j <= cells; ++j)
        for (uint32_t i = 0; i <= cells; ++i)
            mesh.addVertex(Vec3(float(i), float(j), 0.f));
    // Every copy uses the same vertex indices, so copies coincide exactly and give equal
    // distances, which exercises how ties are settled. The total is 2 * cells * cells * copies
    // triangles.
    for (int copy = 0; copy < copies; ++copy)
        for (uint32_t j = 0; j < cells; ++j)
            for (uint32_t i = 0; i < cells; ++i) {
                // Either split keeps the winding counter-clockwise seen from +z. Inside the grid,
                // vertices with an even i + j touch eight triangles and the others four.
                if ((i + j) % 2 == 0) {
                    mesh.addTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                    mesh.addTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
                } else {
                    mesh.addTriangle(at(i, j), at(i + 1, j), at(i, j + 1));
                    mesh.addTriangle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
                }
            }
    return mesh;
}

// Normalising three independent normal draws spreads directions evenly over the unit sphere. No
// triangles are added, so build() makes a hierarchy over the vertices.
ZpTestMesh pointCloud(std::mt19937& rng, uint32_t count)
{
    ZpTestMesh mesh(1);
    std::normal_distribution<float> gauss;
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3 n = normalize(Vec3(gauss(rng), gauss(rng), gauss(rng)));
        mesh.addVertex(n, n);
    }
    return mesh;
}

// The ray is a copy because its tMax is pulled in at each accepted hit, so later elements have to
// hit within the best distance so far. For a line, nearness is the size of t, on either side of
// the origin: after a hit at t = -2 the limit is 2, so a disk at 1.5 replaces it and one at -3
// does not.
ZpBruteHit bruteNearest(const ZpBVH& bvh, ZpRay ray, bool cull, bool line)
{
    ZpBruteHit best;
    for (uint32_t element : bvh.getIndices()) {
        float t = 0, u = 0, v = 0;
        bool ok;
        if (bvh.isVertexMode()) {
            // The upper limit is inclusive, so of two disks at equal distance the later in index
            // order wins.
            ok = bvh.rayIntersectDisk(ray, element, t) && t >= ray.tMin &&
                 (line ? std::fabs(t) <= std::fabs(ray.tMax) : (t <= ray.tMax && t > 0.f));
        } else if (line) {
            ok = (cull ? bvh.lineIntersectTriCull(ray, element, t, u, v) : bvh.lineIntersectTri(ray, element, t, u, v)) &&
                 t >= ray.tMin;
        } else {
            ok = (cull ? bvh.rayIntersectTriCull(ray, element, t, u, v) : bvh.rayIntersectTri(ray, element, t, u, v)) &&
                 t > 0.f;
        }
        if (!ok)
            continue;
        best = ZpBruteHit{true, element, t, u, v};
        ray.tMax = line ? std::fabs(t) : t;
    }
    return best;
}

// Mirror of bruteNearest: each hit raises tMin in the local copy, so later elements must lie at
// least as far along the ray. Unlike there, t is not also required to be positive.
ZpBruteHit bruteFarthest(const ZpBVH& bvh, ZpRay ray, bool cull)
{
    ZpBruteHit best;
    for (uint32_t element : bvh.getIndices()) {
        float t = 0, u = 0, v = 0;
        bool ok;
        if (bvh.isVertexMode())
            ok = bvh.rayIntersectDisk(ray, element, t) && t >= ray.tMin && t <= ray.tMax;
        else
            ok = cull ? bvh.rayIntersectTriCull(ray, element, t, u, v) : bvh.rayIntersectTri(ray, element, t, u, v);
        if (!ok)
            continue;
        best = ZpBruteHit{true, element, t, u, v};
        ray.tMin = t;
    }
    return best;
}

// The ray's range stays fixed, so hits come in index order, not sorted by t. Only a line keeps
// hits at or behind the origin.
std::vector<ZpBVHIntersectData> bruteAllHits(const ZpBVH& bvh, const ZpRay& ray, bool cull, bool line)
{
    std::vector<ZpBVHIntersectData> hits;
    for (uint32_t element : bvh.getIndices()) {
        float t = 0, u = 0, v = 0;
        bool ok;
        if (bvh.isVertexMode())
            ok = bvh.rayIntersectDisk(ray, element, t) && t >= ray.tMin && t <= ray.tMax;
        else
            ok = cull ? bvh.rayIntersectTriCull(ray, element, t, u, v) : bvh.rayIntersectTri(ray, element, t, u, v);
        if (ok && (line || t > 0.f)) {
            ZpBVHIntersectData hit;
            hit.triangle = element;
            hit.t = t;
            hit.u = u;
            hit.v = v;
            hits.push_back(hit);
        }
    }
    return hits;
}

// Stops at the first hit in index order, without culling and without requiring a positive t.
bool bruteAnyHit(const ZpBVH& bvh, const ZpRay& ray)
{
    for (uint32_t element : bvh.getIndices()) {
        float t = 0, u = 0, v = 0;
        if (bvh.isVertexMode() ? bvh.rayIntersectDisk(ray, element, t) && t >= ray.tMin && t <= ray.tMax
                               : bvh.rayIntersectTri(ray, element, t, u, v))
            return true;
    }
    return false;
}

// In vertex mode the element is itself a vertex number and the group filter is not consulted. When
// the result is false, d2 is left unwritten, so callers must test the result first.
bool bruteElementDistance(const ZpBVH& bvh, const ZpTestMesh& mesh, const Vec3& p, uint32_t element, float& d2)
{
    if (bvh.isVertexMode()) {
        d2 = squareDistance(p, mesh.vertex(element));
        return true;
    }
    const ZpReferenceTriangle& tri = mesh.triangles[element];
    if (!bvh.isGroupAllowed(tri.group))
        return false;
    const Vec3 a = corner(mesh, tri, 0), b = corner(mesh, tri, 1), c = corner(mesh, tri, 2);
    const float third = 0.33333334f;
    d2 = squareDistance(p, Vec3((a.x + b.x + c.x) * third, (a.y + b.y + c.y) * third, (a.z + b.z + c.z) * third));
    return true;
}

float bruteNearestElementDistance(const ZpBVH& bvh, const ZpTestMesh& mesh, const Vec3& p, float radius,
                                  bool includeSelf)
{
    // The limit is squared to match the distances, and the comparison is strict: with radius 2, an
    // element at squared distance 4 is left out.
    float best = radius * radius;
    bool found = false;
    for (uint32_t element : bvh.getIndices()) {
        float d2;
        // "Self" is judged by distance alone: without includeSelf, any element positioned exactly
        // at p is dropped.
        if (bruteElementDistance(bvh, mesh, p, element, d2) && d2 < best && (includeSelf || d2 != 0.f)) {
            best = d2;
            found = true;
        }
    }
    return found ? best : infinity;
}

namespace {

// Calls visit(vertex) for every corner of the allowed triangles in index-array order (or every vertex).
template <class Visit>
void forVertices(const ZpBVH& bvh, const ZpTestMesh& mesh, Visit&& visit)
{
    // A vertex shared by several allowed triangles is visited once for each of them, so visitors
    // must cope with repeats.
    for (uint32_t element : bvh.getIndices()) {
        if (bvh.isVertexMode()) {
            visit(element);
            continue;
        }
        const ZpReferenceTriangle& tri = mesh.triangles[element];
        if (!bvh.isGroupAllowed(tri.group))
            continue;
        for (int c = 0; c < 3; ++c)
            visit(tri.v[c]);
    }
}

} // namespace

// Strict improvement keeps the first visited of equally near vertices. When none lies inside the
// radius, the caller's vertex is left unchanged.
bool bruteNearestVertex(const ZpBVH& bvh, const ZpTestMesh& mesh, const Vec3& p, float radius, uint32_t& vertex)
{
    float best = radius * radius;
    bool found = false;
    forVertices(bvh, mesh, [&](uint32_t v) {
        const float d2 = squareDistance(p, mesh.vertex(v));
        if (d2 < best) {
            best = d2;
            vertex = v;
            found = true;
        }
    });
    return found;
}

std::vector<uint32_t> bruteVerticesWithRadius(const ZpBVH& bvh, const ZpTestMesh& mesh, const Vec3& p, float radius)
{
    std::vector<uint32_t> result;
    // Shared vertices are visited repeatedly; the flags let each into the result once, at its
    // first visit.
    std::vector<bool> seen(mesh.vertexCount(), false);
    forVertices(bvh, mesh, [&](uint32_t v) {
        if (squareDistance(p, mesh.vertex(v)) < radius * radius && !seen[v]) {
            seen[v] = true;
            result.push_back(v);
        }
    });
    return result;
}

std::vector<uint32_t> bruteElementsWithRadius(const ZpBVH& bvh, const ZpTestMesh& mesh, const Vec3& p, float radius,
                                              bool includeSelf, bool precise)
{
    std::vector<uint32_t> result;
    for (uint32_t element : bvh.getIndices()) {
        float d2;
        // Precise measures to the nearest point of the triangle instead of its centroid, so a
        // triangle containing p has distance 0 and is dropped without includeSelf. Vertices have
        // no surface and take the other branch.
        if (precise && !bvh.isVertexMode()) {
            const ZpReferenceTriangle& tri = mesh.triangles[element];
            if (!bvh.isGroupAllowed(tri.group))
                continue;
            d2 = squareDistance(p, closestPointOnTriangle(corner(mesh, tri, 0), corner(mesh, tri, 1),
                                                          corner(mesh, tri, 2), p));
        } else if (!bruteElementDistance(bvh, mesh, p, element, d2)) {
            continue;
        }
        if (d2 < radius * radius && (includeSelf || d2 != 0.f))
            result.push_back(element);
    }
    return result;
}

// The result is squared, and infinity when the filter hides every triangle. Elements index
// mesh.triangles directly, so this is for meshes with triangles only.
float bruteSurfaceDistance(const ZpBVH& bvh, const ZpTestMesh& mesh, const Vec3& p)
{
    float best = infinity;
    for (uint32_t element : bvh.getIndices()) {
        const ZpReferenceTriangle& tri = mesh.triangles[element];
        if (!bvh.isGroupAllowed(tri.group))
            continue;
        const Vec3 c = closestPointOnTriangle(corner(mesh, tri, 0), corner(mesh, tri, 1), corner(mesh, tri, 2), p);
        best = std::min(best, squareDistance(c, p));
    }
    return best;
}

std::vector<ZpBVHPlaneIntersectData> brutePlane(const ZpBVH& bvh, const Vec3& point, const Vec3& normal, uint32_t tag)
{
    std::vector<ZpBVHPlaneIntersectData> records;
    if (bvh.isVertexMode())
        return records;
    for (uint32_t element : bvh.getIndices()) {
        bool cut[3];
        Vec3 p[3];
        if (!bvh.triangleIntersectPlane(point, normal, element, cut[0], cut[1], cut[2], p[0], p[1], p[2]))
            continue;
        ZpBVHPlaneIntersectData record;
        record.triangle = element;
        record.tag = tag;
        // Edges and points stay in step: points[k] is where the plane cuts edge edges[k]. Uncut
        // edges get no entry.
        for (int e = 0; e < 3; ++e)
            if (cut[e]) {
                record.edges.push_back(e);
                record.points.push_back(p[e]);
            }
        records.push_back(record);
    }
    return records;
}

// The two intersections are minimised separately, so first and second may come from different
// triangles. Validity is cleared before anything else, so a caller's old results cannot pass for
// hits; the return value is the smaller t, or infinity without a hit.
float bruteCircle(const ZpBVH& bvh, const Vec3& centre, const Vec3& a, const Vec3& b, float radius,
                  ZpBVHIntersectData& first, ZpBVHIntersectData& second)
{
    first.valid = false;
    second.valid = false;
    float best1 = infinity, best2 = infinity;
    if (bvh.isVertexMode())
        return infinity;
    for (uint32_t element : bvh.getIndices()) {
        bool in1, in2;
        Vec3 q1, q2;
        float t1, u1, v1, t2, u2, v2;
        bvh.circleIntersectTri(centre, a, b, radius, element, in1, in2, q1, q2, t1, u1, v1, t2, u2, v2, false);
        if (in1 && t1 < best1) {
            first = ZpBVHIntersectData{element, t1, u1, v1, true, q1};
            best1 = t1;
        }
        if (in2 && t2 < best2) {
            second = ZpBVHIntersectData{element, t2, u2, v2, true, q2};
            best2 = t2;
        }
    }
    return std::min(best1, best2);
}

uint32_t walkOrderNearest(const ZpBVH& bvh, const Vec3& p, float bound,
                          const std::function<bool(uint32_t, float&)>& distance)
{
    const std::vector<ZpBVHNode>& nodes = bvh.getNodes();
    // Squared distance from p to the box, 0 inside it. Axes on which p lies within the box add
    // nothing: 3 beyond on x and 4 on y gives 25. The bound is therefore squared too.
    auto boxDistance = [&](uint32_t k) {
        float sum = 0.f;
        for (int a = 0; a < 3; ++a) {
            float e = 0.f;
            if (p[a] < nodes[k].box.min[a])
                e = nodes[k].box.min[a] - p[a];
            else if (p[a] > nodes[k].box.max[a])
                e = p[a] - nodes[k].box.max[a];
            sum += e * e;
        }
        return sum;
    };
    uint32_t result = ZpBVH::none;
    std::vector<uint32_t> pending;
    uint32_t node = 0;
    for (;;) {
        // Tested again on leaving the stack, since the bound may have fallen meanwhile. With bound
        // 4 and children at 1 and 3, the farther is put aside; if the nearer yields 2, the farther
        // is then skipped.
        if (boxDistance(node) <= bound) {
            const ZpBVHNode& current = nodes[node];
            if (!current.isLeaf()) {
                // The left child directly follows its parent in the array, so only the right one
                // is stored. In a leaf the same word1 is the start of its run in the index array.
                const uint32_t left = node + 1, right = current.word1;
                const float dl = boxDistance(left), dr = boxDistance(right);
                if (dl < dr) {
                    if (bound > dr)
                        pending.push_back(right);
                    node = left;
                } else {
                    if (bound > dl)
                        pending.push_back(left);
                    node = right;
                }
                continue;
            }
            for (uint32_t i = current.word1; i < current.word1 + current.count(); ++i) {
                float d2;
                if (distance(bvh.getIndices()[i], d2) && bound > d2) {
                    bound = d2;
                    result = bvh.getIndices()[i];
                }
            }
        }
        if (pending.empty())
            return result;
        // Taking the latest entry first finishes the nearer subtree before the sibling put aside
        // beside it.
        node = pending.back();
        pending.pop_back();
    }
}
