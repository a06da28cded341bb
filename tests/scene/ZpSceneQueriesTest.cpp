// The scene's reference-surface queries on small loaded references, against brute force over every
// triangle and vertex: first hits, all hits, closest points and nearest vertices, then the rules the
// queries add on top (ties, line mode, untouched records on a miss, group filters, the walk, the
// gathered matrices).
#include "ZpSceneFixture.h"

#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"

#include <Eigen/Core>

#include <algorithm>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A bumpy n x n grid of quads over [0, size]^2 at height z, in named OBJ groups by column halves.
QByteArray bumpyGrid(int n, float size, float z, float bump, bool twoGroups)
{
    QByteArray text;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float h = z + bump * float(((x * 7 + y * 3) % 5) - 2) / 2.f;
            text += "v " + QByteArray::number(size * x / n) + " " + QByteArray::number(size * y / n) + " "
                    + QByteArray::number(h) + "\n";
        }
    for (int half = 0; half < 2; ++half) {
        if (twoGroups)
            text += half == 0 ? "g left\n" : "g right\n";
        for (int y = 0; y < n; ++y)
            for (int x = half * n / 2; x < (half + 1) * n / 2; ++x) {
                const int a = y * (n + 1) + x + 1;
                text += "f " + QByteArray::number(a) + " " + QByteArray::number(a + 1) + " "
                        + QByteArray::number(a + n + 2) + " " + QByteArray::number(a + n + 1) + "\n";
            }
    }
    return text;
}

struct BruteHit
{
    bool hit = false;
    float t = kInf;
    unsigned reference = 0;
};

class SceneQueriesTest : public ZpSceneTest
{
protected:
    ZpReferenceMesh* load(const QString& name, const QByteArray& obj)
    {
        folder->write(name, obj);
        auto* reference = new ZpReferenceMesh(name, folder->filePath(name), connection);
        if (!reference->load()) {
            delete reference;
            return nullptr;
        }
        scene->referenceMeshes.push_back(reference);
        scene->addObject(reference, 0);
        return reference;
    }

    static Vec3 corner(const ZpReferenceMesh* r, uint32_t t, int c)
    {
        const float* p = r->vertices + 3 * r->triangles[t].v[c];
        return Vec3(p[0], p[1], p[2]);
    }

    // Nearest hit with t > 0 over every visible triangle, front faces only when culling.
    BruteHit bruteFirstHit(const ZpRay& ray, bool cull) const
    {
        BruteHit best;
        for (size_t i = 0; i < scene->referenceMeshes.size(); ++i) {
            const ZpReferenceMesh* r = scene->referenceMeshes[i];
            if (!r->visible)
                continue;
            for (uint32_t t = 0; t < r->numTriangles; ++t) {
                if (!r->groups[r->triangles[t].group]->visible && r->triangles[t].group != 0)
                    continue;
                const Vec3 a = corner(r, t, 0), b = corner(r, t, 1), c = corner(r, t, 2);
                float d = 0.f, u = 0.f, v = 0.f;
                const bool hit = cull ? intersectRayTriangleCull(ray, a, b, c, d, u, v)
                                      : intersectRayTriangle(ray, a, b, c, d, u, v);
                if (hit && d > 0.f && d < best.t) {
                    best.hit = true;
                    best.t = d;
                    best.reference = unsigned(i);
                }
            }
        }
        return best;
    }
};

} // namespace

TEST_F(SceneQueriesTest, FirstHitsAndAllHitsMatchBruteForce)
{
    ZpReferenceMesh* low = load("low.obj", bumpyGrid(8, 2.f, 0.f, 0.1f, true));
    ZpReferenceMesh* high = load("high.obj", bumpyGrid(6, 1.5f, 0.6f, 0.2f, false));
    ASSERT_TRUE(low && high);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    int hits = 0;
    for (int k = 0; k < 300; ++k) {
        // From above and below, slanted, so that both culling sides and both references come up.
        const float side = k % 2 == 0 ? 1.f : -1.f;
        const Vec3 origin(unit(random) * 2.4f - 0.2f, unit(random) * 2.4f - 0.2f, side * 2.f);
        const Vec3 direction = normalize(Vec3(unit(random) - 0.5f, unit(random) - 0.5f, -side));
        const ZpRay ray(origin, direction, -kInf, kInf);
        for (bool cull : {true, false}) {
            ZpRayTraceIntersectInfo info;
            const bool hit = scene->rayIntersect(ray, info, false, cull, true);
            const BruteHit expected = bruteFirstHit(ray, cull);
            ASSERT_EQ(hit, expected.hit) << k;
            if (!hit)
                continue;
            ++hits;
            EXPECT_NEAR(info.t, expected.t, 1e-4f) << k;
            EXPECT_EQ(info.referenceIndex, expected.reference) << k;
            const ZpReferenceMesh* r = scene->referenceMeshes[info.referenceIndex];
            EXPECT_EQ(info.group, r->triangles[info.triangle].group);
            EXPECT_EQ(info.normal, r->getTriangleNormal(info.triangle));
            EXPECT_NEAR(distance(info.position, origin + direction * info.t), 0.f, 1e-5f);

            // Every hit: the nearest of them is the first hit, and each lies on its triangle.
            std::vector<ZpRayTraceIntersectInfo> all;
            ASSERT_TRUE(scene->rayIntersect(ray, ZpRayTraceIntersectInfo(), all, false, cull, true));
            float nearest = kInf;
            for (const ZpRayTraceIntersectInfo& h : all) {
                EXPECT_TRUE(h.hit);
                EXPECT_GT(h.t, 0.f);
                nearest = std::min(nearest, h.t);
            }
            EXPECT_NEAR(nearest, info.t, 1e-5f);
        }
    }
    EXPECT_GT(hits, 200);
}

TEST_F(SceneQueriesTest, ClosestPointsAndNearestVerticesMatchBruteForce)
{
    ASSERT_TRUE(load("a.obj", bumpyGrid(7, 2.f, 0.f, 0.15f, false)));
    ASSERT_TRUE(load("b.obj", bumpyGrid(5, 1.f, 1.f, 0.3f, false)));
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-0.5f, 2.5f);
    for (int k = 0; k < 200; ++k) {
        const Vec3 p(unit(random), unit(random), unit(random) - 1.f);
        float bestPoint = kInf;
        float bestVertex = kInf;
        for (const ZpReferenceMesh* r : scene->referenceMeshes) {
            for (uint32_t t = 0; t < r->numTriangles; ++t)
                bestPoint = std::min(bestPoint, distance(p, closestPointOnTriangle(corner(r, t, 0), corner(r, t, 1),
                                                                                   corner(r, t, 2), p)));
            for (uint32_t v = 0; v < r->numVertices; ++v)
                bestVertex = std::min(bestVertex, distance(p, r->getVertex(v)));
        }
        Vec3 closest, normal;
        unsigned reference = 99, triangle = 99;
        ASSERT_TRUE(scene->findClosestPointOnSurface(p, closest, normal, reference, triangle, true,
                                                     ZpBVHGroupFilterVisible, -1.f));
        EXPECT_NEAR(distance(p, closest), bestPoint, 1e-4f) << k;
        EXPECT_EQ(normal, scene->referenceMeshes[reference]->getTriangleNormal(triangle));

        Vec3 position;
        unsigned vertex = 0;
        ASSERT_TRUE(scene->findNearestVertex(p, position, normal, reference, vertex, true, ZpBVHGroupFilterVisible));
        EXPECT_NEAR(distance(p, position), bestVertex, 1e-5f) << k;
        EXPECT_EQ(position, scene->referenceMeshes[reference]->getVertex(vertex));
    }
}

TEST_F(SceneQueriesTest, ClosestPointBeyondTheMaximumDistanceLeavesEveryOutputAlone)
{
    ASSERT_TRUE(load("a.obj", bumpyGrid(4, 1.f, 0.f, 0.f, false)));
    Vec3 closest(9.f, 9.f, 9.f), normal(8.f, 8.f, 8.f);
    unsigned reference = 77, triangle = 66;
    EXPECT_FALSE(scene->findClosestPointOnSurface(Vec3(0.5f, 0.5f, 0.5f), closest, normal, reference, triangle, true,
                                                  ZpBVHGroupFilterVisible, 0.1f));
    EXPECT_EQ(closest, Vec3(9.f, 9.f, 9.f));
    EXPECT_EQ(normal, Vec3(8.f, 8.f, 8.f));
    EXPECT_EQ(reference, 77u);
    EXPECT_EQ(triangle, 66u);
    EXPECT_TRUE(scene->findClosestPointOnSurface(Vec3(0.5f, 0.5f, 0.5f), closest, normal, reference, triangle, true,
                                                 ZpBVHGroupFilterVisible, 0.6f));
}

TEST_F(SceneQueriesTest, FirstHitRulesForTiesLineModeMissesAndSingleReferences)
{
    // Two flat copies at the same height: a tie goes to the earlier reference.
    ZpReferenceMesh* first = load("first.obj", bumpyGrid(2, 1.f, 0.f, 0.f, false));
    ZpReferenceMesh* second = load("second.obj", bumpyGrid(2, 1.f, 0.f, 0.f, false));
    ASSERT_TRUE(first && second);
    const ZpRay down(Vec3(0.3f, 0.4f, 1.f), Vec3(0.f, 0.f, -1.f), -kInf, kInf);
    ZpRayTraceIntersectInfo info;
    ASSERT_TRUE(scene->rayIntersect(down, info, false, false, true));
    EXPECT_EQ(info.referenceIndex, 0u);
    // The given list decides the order and the index.
    ASSERT_TRUE(scene->rayIntersect(down, info, false, false, true, std::vector<ZpReferenceMesh*>{second, first}));
    EXPECT_EQ(info.referenceIndex, 0u);
    EXPECT_EQ(scene->referenceMeshes[1], second);

    // The one-reference query reports index 0 whatever the reference's place.
    ZpRayTraceIntersectInfo single;
    ASSERT_TRUE(scene->rayIntersect(down, single, false, false, second));
    EXPECT_EQ(single.referenceIndex, 0u);
    EXPECT_FLOAT_EQ(single.t, 1.f);

    // Line mode: a surface behind the origin at t = -1 beats one ahead at t = 2; without it, never.
    second->visible = false;
    ZpReferenceMesh* ahead = load("ahead.obj", bumpyGrid(2, 1.f, -3.f, 0.f, false));
    ASSERT_TRUE(ahead);
    const ZpRay fromAbove(Vec3(0.3f, 0.4f, -1.f), Vec3(0.f, 0.f, -1.f), -kInf, kInf);
    ZpRayTraceIntersectInfo line;
    ASSERT_TRUE(scene->rayIntersect(fromAbove, line, true, false, true));
    EXPECT_FLOAT_EQ(line.t, -1.f);
    EXPECT_EQ(line.referenceIndex, 0u);
    ZpRayTraceIntersectInfo plain;
    ASSERT_TRUE(scene->rayIntersect(fromAbove, plain, false, false, true));
    EXPECT_FLOAT_EQ(plain.t, 2.f);
    EXPECT_EQ(plain.referenceIndex, 2u);

    // A miss leaves the caller's record exactly as it was; the one-reference query clears its hit flag.
    ZpRayTraceIntersectInfo kept;
    kept.hit = true;
    kept.t = 42.f;
    kept.position = Vec3(1.f, 2.f, 3.f);
    const ZpRay away(Vec3(5.f, 5.f, 5.f), Vec3(0.f, 0.f, 1.f), -kInf, kInf);
    EXPECT_FALSE(scene->rayIntersect(away, kept, false, false, true));
    EXPECT_TRUE(kept.hit);
    EXPECT_EQ(kept.t, 42.f);
    EXPECT_EQ(kept.position, Vec3(1.f, 2.f, 3.f));
    EXPECT_FALSE(scene->rayIntersect(away, kept, false, false, first));
    EXPECT_FALSE(kept.hit);
    EXPECT_EQ(kept.t, 42.f);

    // The all-hits query appends, and says false when it appended nothing.
    std::vector<ZpRayTraceIntersectInfo> list(1);
    EXPECT_FALSE(scene->rayIntersect(away, ZpRayTraceIntersectInfo(), list, false, false, true));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(scene->rayIntersect(down, ZpRayTraceIntersectInfo(), list, false, false, false));
    EXPECT_EQ(list.size(), 1u + 3u);
}

TEST_F(SceneQueriesTest, GroupFiltersAndHiddenReferencesAreHonoured)
{
    ZpReferenceMesh* reference = load("groups.obj", bumpyGrid(4, 2.f, 0.f, 0.f, true));
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->groups.size(), 3u);
    ZpReferenceMeshGroup* left = reference->findGroup("left");
    ASSERT_TRUE(left);
    left->visible = false;
    const ZpRay onLeft(Vec3(0.5f, 1.f, 1.f), Vec3(0.f, 0.f, -1.f), -kInf, kInf);
    ZpRayTraceIntersectInfo visibleOnly;
    EXPECT_FALSE(scene->rayIntersect(onLeft, visibleOnly, false, false, true));
    ZpRayTraceIntersectInfo every;
    every.groupFilter = ZpBVHGroupFilterAll;
    ASSERT_TRUE(scene->rayIntersect(onLeft, every, false, false, true));
    EXPECT_EQ(every.group, left->index);
    reference->visible = false;
    EXPECT_FALSE(scene->rayIntersect(onLeft, every, false, false, true));
    EXPECT_TRUE(scene->rayIntersect(onLeft, every, false, false, false));
}

TEST_F(SceneQueriesTest, WalksFindTheSurfaceOneStepOnForAnyDirectionCount)
{
    ASSERT_TRUE(load("plane.obj", bumpyGrid(10, 4.f, 0.f, 0.f, false)));
    const Vec3 start(2.f, 2.f, 0.f);
    const Vec3 direction(1.f, 0.f, 0.f);
    // Turning about the walking plane's side axis sweeps the rays around the stroke.
    const Vec3 axis(0.f, 1.f, 0.f);
    const float step = 0.3f;
    // Counts outside 1..360 are clamped: 0 walks like 1, 1000 like 360, and neither hangs.
    for (int count : {0, 1, 4, 36, 360, 1000}) {
        SCOPED_TRACE(count);
        ZpRayTraceIntersectInfo info;
        info.position = Vec3(-9.f, -9.f, -9.f);
        const bool found = scene->walk(start, direction, axis, step, info, false, true, false, count);
        if (!found)
            continue;
        EXPECT_NEAR(info.position.z, 0.f, 1e-5f);
        EXPECT_GT(info.position.x, start.x);
        EXPECT_NEAR(info.normal.z * info.normal.z, 1.f, 1e-5f);
        if (count >= 36)
            EXPECT_NEAR(distance(info.position, start + direction * step), 0.f, 0.05f);
    }
    ZpRayTraceIntersectInfo many;
    ASSERT_TRUE(scene->walk(start, direction, axis, step, many, false, true, true, 36));
    EXPECT_GT(dot(normalize(many.position - start), direction), 0.f);
}

TEST_F(SceneQueriesTest, GatheredGeometryTakesTheFirstSelectedGroupOrEveryVisibleGroup)
{
    ZpReferenceMesh* reference = load("groups.obj", bumpyGrid(4, 2.f, 0.f, 0.f, true));
    ASSERT_TRUE(reference);
    ZpReferenceMeshGroup* left = reference->findGroup("left");
    ZpReferenceMeshGroup* right = reference->findGroup("right");
    ASSERT_TRUE(left && right);
    for (ZpReferenceMeshGroup* group : reference->groups)
        group->selected = false;
    right->selected = true;
    right->visible = false;
    for (uint32_t v = 0; v < reference->numVertices; ++v)
        reference->mask[v] = uint8_t(v);

    Eigen::MatrixXd V;
    Eigen::VectorXd M;
    Eigen::MatrixXi F;
    scene->getVisibleReferenceTriangles(V, M, F);
    // The hidden but selected right half only: its 8 quads and the 3 x 5 vertices they use.
    EXPECT_EQ(F.rows(), Eigen::Index(right->numTriangles));
    EXPECT_EQ(V.rows(), 15);
    ASSERT_EQ(M.size(), V.rows());
    for (Eigen::Index i = 0; i < V.rows(); ++i) {
        EXPECT_GE(V(i, 0), 1.0 - 1e-6);
        // The mask value travels with its vertex.
        uint32_t original = 0;
        for (uint32_t v = 0; v < reference->numVertices; ++v)
            if (reference->getVertex(v) == Vec3(float(V(i, 0)), float(V(i, 1)), float(V(i, 2))))
                original = v;
        EXPECT_DOUBLE_EQ(M(i), double(reference->getMaskF(original)));
    }
    EXPECT_TRUE(newLogLines().join("\n").contains("Grab geometry from group \"right\""));

    // The world group selected and every group hidden: nothing, and no "Removed" line.
    right->selected = false;
    reference->groups[0]->selected = true;
    for (ZpReferenceMeshGroup* group : reference->groups)
        group->visible = false;
    scene->getVisibleReferenceTriangles(V, F);
    EXPECT_EQ(V.rows(), 0);
    EXPECT_EQ(F.rows(), 0);
    EXPECT_FALSE(newLogLines().join("\n").contains("Removed"));

    // Every visible group, and two references appended with offset indices.
    for (ZpReferenceMeshGroup* group : reference->groups)
        group->visible = true;
    ASSERT_TRUE(load("second.obj", bumpyGrid(2, 1.f, 3.f, 0.f, false)));
    scene->getVisibleReferenceTriangles(V, F);
    EXPECT_EQ(F.rows(), Eigen::Index(reference->numTriangles + scene->referenceMeshes[1]->numTriangles));
    EXPECT_EQ(V.rows(), Eigen::Index(reference->numVertices + scene->referenceMeshes[1]->numVertices));
    EXPECT_EQ(F.minCoeff(), 0);
    EXPECT_EQ(F.maxCoeff(), V.rows() - 1);
    for (Eigen::Index f = Eigen::Index(reference->numTriangles); f < F.rows(); ++f)
        for (int c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(V(F(f, c), 2), 3.0);
}

// A reference turned inside out under the eye: the near sheet faces away, the far one towards the eye.
// With the view's back-face culling on, what the view shows is the far sheet, and a cast from the eye
// that asks the view lands there; with culling off, on the near sheet.
TEST_F(SceneQueriesTest, CastsFromTheEyeSkipWhatTheViewCulls)
{
    ASSERT_NE(scene->viewport, nullptr);
    QByteArray nearSheet;
    for (const QByteArray& line : bumpyGrid(2, 1.f, 0.f, 0.f, false).split('\n')) {
        if (!line.startsWith("f ")) {
            nearSheet += line + "\n";
            continue;
        }
        QList<QByteArray> corners = line.mid(2).split(' ');
        std::reverse(corners.begin(), corners.end());
        nearSheet += "f " + corners.join(' ') + "\n";
    }
    ASSERT_TRUE(load("near.obj", nearSheet));
    ASSERT_TRUE(load("far.obj", bumpyGrid(2, 1.f, -1.f, 0.f, false)));
    const ZpRay fromEye(Vec3(0.3f, 0.4f, 1.f), Vec3(0.f, 0.f, -1.f), -kInf, kInf);
    for (bool culls : {true, false}) {
        SCOPED_TRACE(culls);
        scene->viewport->backfaceCulling = culls;
        EXPECT_EQ(scene->viewCullsBackFaces(), culls);
        ZpRayTraceIntersectInfo info;
        ASSERT_TRUE(scene->rayIntersect(fromEye, info, false, scene->viewCullsBackFaces(), true));
        EXPECT_FLOAT_EQ(info.t, culls ? 2.f : 1.f);
    }
}
