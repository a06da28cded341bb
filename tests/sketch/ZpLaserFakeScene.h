// A stand-in scene for laser scans: an orthographic camera looking down -z (one pixel is 0.01 world units,
// window pixel (100, 100) counted from the bottom sits on the origin) over small matrix meshes, which it
// cuts with the real matrix-mesh hierarchy and hits with a plain ray cast that honours line mode and culling.
#pragma once

#include "bvh/ZpEigenBVH.h"
#include "objects/referencemesh/ZpBVH.h"
#include "sketch/ZpSketchSceneQueries.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <vector>

// One vertex per row of V in doubles, one triangle per row of F as three row indices into V. The
// corner order matters: the scene takes a triangle's normal as cross(p1 - p0, p2 - p0), so
// swapping two corners turns it round.
struct ZpLaserFakeMesh
{
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
};

// A tube of `around` × `along` quads about an axis through `centre` along x (axis 0) or y (axis 1), open at
// both ends, its triangles turned the same way.
inline ZpLaserFakeMesh laserTube(int axis, const Vec3& centre, float radius, float halfLength, int around, int along)
{
    ZpLaserFakeMesh m;
    // One more ring than there are quads along the axis, since the ends do not join: 24 around and
    // 10 along give 24 * 11 = 264 vertices and 480 triangles.
    m.V.resize(around * (along + 1), 3);
    for (int j = 0; j <= along; ++j)
        for (int i = 0; i < around; ++i) {
            const double a = 2.0 * M_PI * i / around;
            const double s = -halfLength + 2.0 * halfLength * j / along;
            const double c = radius * std::cos(a);
            const double d = radius * std::sin(a);
            const int r = j * around + i;
            if (axis == 0)
                m.V.row(r) << centre.x + s, centre.y + c, centre.z + d;
            else
                m.V.row(r) << centre.x + c, centre.y + s, centre.z + d;
        }
    m.F.resize(2 * around * along, 3);
    int f = 0;
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < around; ++i) {
            const int a = j * around + i;
            // The modulo joins the last column back to the first; without it the tube would have
            // an open seam and its sections could not close.
            const int b = j * around + (i + 1) % around;
            const int c = (j + 1) * around + (i + 1) % around;
            const int d = (j + 1) * around + i;
            // With this corner order the normals point away from the axis for axis 0 and towards
            // it for axis 1, because exchanging x and y mirrors the shape.
            m.F.row(f++) << a, b, c;
            m.F.row(f++) << a, c, d;
        }
    return m;
}

// A flat grid in the plane z = `z` over [x0, x1] × [y0, y1], facing +z.
inline ZpLaserFakeMesh laserSheet(float x0, float x1, float y0, float y1, int nx, int ny, float z = 0.f)
{
    ZpLaserFakeMesh m;
    m.V.resize((nx + 1) * (ny + 1), 3);
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            m.V.row(j * (nx + 1) + i) << x0 + (x1 - x0) * i / nx, y0 + (y1 - y0) * j / ny, z;
    m.F.resize(2 * nx * ny, 3);
    int f = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // Rows are nx + 1 vertices long, so a + nx + 1 is the vertex straight above a. Both
            // triangles run counter-clockwise seen from +z and share the diagonal from lower left
            // to upper right.
            const int a = j * (nx + 1) + i;
            m.F.row(f++) << a, a + 1, a + nx + 2;
            m.F.row(f++) << a, a + nx + 2, a + nx + 1;
        }
    return m;
}

// Tests change the public fields between scans. Nothing is cached from the meshes, so a change
// takes effect at the next query. A mesh's index in `meshes` is the reference number that the
// triangle queries expect.
class ZpLaserFakeScene : public ZpSketchSceneQueries
{
public:
    std::vector<ZpLaserFakeMesh> meshes;
    int height = 200;
    // Window x grows to the left instead (a camera turned around), for orientation checks.
    bool mirrored = false;
    // Hands the records out starting from this one (the rest follow in order, wrapped).
    size_t firstRecord = 0;
    // Extra records appended to every plane query.
    std::vector<ZpBVHPlaneIntersectData> extraRecords;

    // The view's back-face culling, as the tools ask for it.
    bool viewCulls = false;

    // Counts calls of projectOnScreen, so a test can tell whether a scan projected points at all.
    int projections = 0;

    static float worldX(int px) { return (px - 100) * 0.01f; }

    float toWorld(float length, bool thousandths) const override { return thousandths ? length / 1000.f : length; }
    int invertY(int y) const override { return height - y; }
    // Takes y from the top of the window: pixel (120, 90) gives world (0.2, 0.1). Rays start at z
    // = 10, so meshes must lie below that to be hit at positive t.
    ZpRay calcViewRay(int x, int y) override
    {
        return ZpRay(Vec3(worldX(x), worldX(height - y), 10.f), Vec3(0.f, 0.f, -1.f));
    }
    // Takes y from the bottom and flips it before calcViewRay flips it again. A stroke from (103,
    // 20) to (103, 180) gives a point on x = 0.03 and the normal (1, 0, 0).
    void calcViewPlane(int x1, int y1, int x2, int y2, Vec3& point, Vec3& normal) override
    {
        const ZpRay a = calcViewRay(x1, height - y1);
        const ZpRay b = calcViewRay(x2, height - y2);
        point = a.origin;
        normal = normalize(cross(a.direction, b.origin - a.origin));
    }
    Vec3 getCameraDir() override { return Vec3(0.f, 0.f, -1.f); }
    bool viewCullsBackFaces() const override { return viewCulls; }
    bool planeIntersect(const Vec3& point, const Vec3& normal, std::vector<ZpBVHPlaneIntersectData>& cuts,
                        bool) override
    {
        cuts.clear();
        for (size_t i = 0; i < meshes.size(); ++i) {
            // Built anew on each query, which is slow but fine for small meshes and lets tests
            // swap meshes freely.
            const ZpEigenBVH tree(meshes[i].V, meshes[i].F);
            std::vector<zp::BVHPlaneIntersectData> found;
            tree.bvh->planeIntersect(Eigen::Vector3f(point.x, point.y, point.z),
                                     Eigen::Vector3f(normal.x, normal.y, normal.z), found, uint32_t(i));
            for (const zp::BVHPlaneIntersectData& c : found) {
                ZpBVHPlaneIntersectData r;
                r.triangle = c.triangle;
                r.tag = c.tag;
                r.edges.assign(c.edges.begin(), c.edges.end());
                r.vertexPairs = c.edgeVertices;
                for (const Eigen::Vector3f& p : c.points)
                    r.points.push_back(Vec3(p.x(), p.y(), p.z()));
                // One flag per crossing point, cleared to mean not yet visited by the walk.
                r.flags.assign(r.points.size(), false);
                cuts.push_back(r);
            }
        }
        // The check for empty keeps the modulo from dividing by zero. With 32 records a
        // firstRecord of 33 starts at record 1.
        if (!cuts.empty())
            std::rotate(cuts.begin(), cuts.begin() + long(firstRecord % cuts.size()), cuts.end());
        // Appended after the rotation, so they stay last whatever firstRecord is. They also make
        // the query succeed when no mesh was cut.
        cuts.insert(cuts.end(), extraRecords.begin(), extraRecords.end());
        return !cuts.empty();
    }
    uint32_t referenceTriangleCount(unsigned reference) const override
    {
        return reference < meshes.size() ? uint32_t(meshes[reference].F.rows()) : 0u;
    }
    Vec3 referenceTriangleNormal(unsigned reference, uint32_t triangle) const override
    {
        // Records may name a triangle that does not exist, so both indices are checked before
        // corners() reads the matrices.
        if (reference >= meshes.size() || triangle >= meshes[reference].F.rows())
            return Vec3();
        Vec3 p[3];
        corners(meshes[reference], triangle, p);
        return normalize(cross(p[1] - p[0], p[2] - p[0]));
    }
    void referenceVertexTriangles(unsigned reference, uint32_t vertex, std::vector<uint32_t>& list,
                                  bool clearFirst) const override
    {
        if (clearFirst)
            list.clear();
        if (reference >= meshes.size())
            return;
        const Eigen::MatrixXi& F = meshes[reference].F;
        // A plain search over the faces. The find keeps a triangle from being listed twice, also
        // when the caller keeps an earlier list.
        for (int f = 0; f < F.rows(); ++f)
            for (int c = 0; c < 3; ++c)
                if (F(f, c) == int(vertex) && std::find(list.begin(), list.end(), uint32_t(f)) == list.end())
                    list.push_back(uint32_t(f));
    }
    bool rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull, bool) override
    {
        float best = std::numeric_limits<float>::infinity();
        for (const ZpLaserFakeMesh& m : meshes)
            for (int f = 0; f < m.F.rows(); ++f) {
                Vec3 p[3];
                corners(m, uint32_t(f), p);
                float t = 0.f, u = 0.f, v = 0.f;
                const bool hit = cull ? intersectRayTriangleCull(ray, p[0], p[1], p[2], t, u, v)
                                      : intersectRayTriangle(ray, p[0], p[1], p[2], t, u, v);
                // Line mode also accepts hits behind the origin, and the nearest is judged by |t|.
                // On equal distance the earlier triangle stays. After a miss info is left as the
                // caller passed it.
                if (!hit || !(line || t > 0.f) || !(std::fabs(t) < best))
                    continue;
                best = std::fabs(t);
                info.hit = true;
                info.t = t;
                info.position = ray.origin + t * ray.direction;
                info.normal = normalize(cross(p[1] - p[0], p[2] - p[0]));
            }
        return best < std::numeric_limits<float>::infinity();
    }
    bool findClosestPointOnSurface(const Vec3&, Vec3&, Vec3&, unsigned&, unsigned&, bool, ZpBVHGroupFilter,
                                   float) override
    {
        return false;
    }
    Vec3 projectOnScreen(const Vec3& p, bool, bool) override
    {
        ++projections;
        // The inverse of calcViewRay: world (0.2, 0.1) returns to pixel (120, 90), y from the top.
        // Mirroring changes x here but not the rays.
        const float x = p.x / 0.01f + 100.f;
        return Vec3(mirrored ? 200.f - x : x, float(height) - (p.y / 0.01f + 100.f), 0.5f);
    }

private:
    // Narrows the double vertices to float. There is no range check, so f must be a valid row.
    static void corners(const ZpLaserFakeMesh& m, uint32_t f, Vec3* p)
    {
        for (int c = 0; c < 3; ++c) {
            const int v = m.F(f, c);
            p[c] = Vec3(float(m.V(v, 0)), float(m.V(v, 1)), float(m.V(v, 2)));
        }
    }
};
