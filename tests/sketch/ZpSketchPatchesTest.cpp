// Polygon patches: the patcher on small polygons (triangles, squares, pentagons, two-sided lenses), the odd
// total repair, failures that stick, relaxation and projection on a fake plane and sphere, and stepping
// through the pattern variations.
#include "ZpSketchFakeScene.h"

#include "sketch/ZpPatcher.h"
#include "sketch/ZpSketch.h"

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr float kPi = 3.14159265358979f;

// A reference that is the plane z = height facing up (+z).
class PlaneScene : public ZpSketchFakeScene
{
public:
    float height = 0.f;
    // Intersects the ray with the plane by solving for the z coordinate: from z = 2 along -z with
    // height 0.5, t = 1.5. The base class is called first and its result ignored; castRays, which
    // the projection test counts, is not filled here, so leaving out that call would break the
    // count.
    bool rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull, bool visible) override
    {
        ZpSketchFakeScene::rayIntersect(ray, info, line, cull, visible);
        // A ray nearly parallel to the plane counts as a miss, which also keeps the division below
        // away from zero.
        if (std::fabs(ray.direction.z) < 1e-6f)
            return false;
        const float t = (height - ray.origin.z) / ray.direction.z;
        if (!accepts(ray, t, Vec3(0, 0, 1), line, cull))
            return false;
        info.hit = true;
        info.position = ray.origin + ray.direction * t;
        // Rounding in origin + direction * t could leave z slightly off, so it is set to the
        // plane's height outright.
        info.position.z = height;
        info.normal = Vec3(0, 0, 1);
        info.t = t;
        return true;
    }
};

// A reference that is the sphere of the given radius about the origin, facing outwards.
class SphereScene : public ZpSketchFakeScene
{
public:
    float radius = 1.f;
    // Puts the ray into |p|² = radius² and solves the quadratic in t. From (0, 0, 2) along -z with
    // radius 1: a = 1, b = -4, c = 3, the discriminant is 4 and the roots are 1 and 3. The formula
    // relies on the centre being the origin.
    bool rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull, bool visible) override
    {
        ZpSketchFakeScene::rayIntersect(ray, info, line, cull, visible);
        const float a = dot(ray.direction, ray.direction);
        const float b = 2.f * dot(ray.origin, ray.direction);
        const float c = dot(ray.origin, ray.origin) - radius * radius;
        const float disc = b * b - 4.f * a * c;
        // A zero direction would divide by zero below, and a negative discriminant means the ray's
        // line passes the sphere by.
        if (a <= 0.f || disc < 0.f)
            return false;
        bool found = false;
        float best = 0.f;
        // Both roots are tried, because the first may be refused while the second still qualifies.
        // The normal handed over points outwards at each of them, so entry and exit are told apart
        // by facing.
        for (float t : {(-b - std::sqrt(disc)) / (2.f * a), (-b + std::sqrt(disc)) / (2.f * a)}) {
            if (!accepts(ray, t, normalize(ray.origin + ray.direction * t), line, cull))
                continue;
            // best starts at 0 only as a placeholder; without the test on found it could win
            // against the first real hit.
            if (!found || nearer(t, best, line))
                best = t;
            found = true;
        }
        if (!found)
            return false;
        info.hit = true;
        info.normal = normalize(ray.origin + ray.direction * best);
        // Derived from the unit normal rather than from t, so the position lies on the sphere to
        // within rounding whatever the error in t.
        info.position = info.normal * radius;
        info.t = best;
        return true;
    }
};

// Returns divisions + 1 evenly spaced points, both ends included. For 0 divisions the single point
// is computed from 0 / 0 and is not a number; only a case that the patcher must refuse uses that.
std::vector<Vec3> segmentPoints(const Vec3& a, const Vec3& b, int divisions)
{
    std::vector<Vec3> out;
    for (int i = 0; i <= divisions; ++i)
        out.push_back(a + (b - a) * (float(i) / float(divisions)));
    return out;
}

// Corners of a regular polygon of n sides on z = 0, counter-clockwise; for two sides a lens whose first
// side bulges down and second up.
std::vector<std::vector<Vec3>> regularSides(const std::vector<int>& divisions)
{
    const int n = int(divisions.size());
    std::vector<std::vector<Vec3>> sides;
    // With two corners, straight sides would lie on top of each other and enclose nothing, so half
    // ellipses of height 0.5 are used. Side 0 runs from (-1, 0) through angles pi to 2 pi, below
    // the axis, and side 1 returns above it, which keeps the turn counter-clockwise.
    if (n == 2) {
        for (int s = 0; s < 2; ++s) {
            std::vector<Vec3> side;
            const int d = divisions[size_t(s)];
            for (int i = 0; i <= d; ++i) {
                const float a = kPi + kPi * float(s) + kPi * float(i) / float(d);
                side.push_back(Vec3(std::cos(a), 0.5f * std::sin(a), 0));
            }
            sides.push_back(side);
        }
        return sides;
    }
    // Each side ends at the angle where the next begins. The last one closes at 2 pi instead of 0,
    // so the shared corner agrees only to within rounding; exact comparisons must use the first
    // point of the side that starts there.
    for (int s = 0; s < n; ++s) {
        const float a0 = 2.f * kPi * float(s) / float(n), a1 = 2.f * kPi * float(s + 1) / float(n);
        sides.push_back(segmentPoints(Vec3(std::cos(a0), std::sin(a0), 0), Vec3(std::cos(a1), std::sin(a1), 0),
                                      divisions[size_t(s)]));
    }
    return sides;
}

// Wraps bare point lists for direct use of the patcher. No normals are passed, since it has no use
// for them in these tests.
QVector<ZpSketchPatchSide> patchSides(const std::vector<std::vector<Vec3>>& sides)
{
    QVector<ZpSketchPatchSide> out;
    for (const std::vector<Vec3>& s : sides) {
        ZpSketchPatchSide side;
        for (const Vec3& p : s)
            side.points.append(p);
        out.append(side);
    }
    return out;
}

// Adds a polygon record with these sides (normals `normal`) and patches it, as the sketch does.
uint64_t addPolygon(ZpSketch& sketch, const std::vector<std::vector<Vec3>>& sides, const Vec3& normal = {0, 0, 1})
{
    // The three side lists run in parallel, one entry per side, and each normal list is as long as
    // its point list.
    ZpSketchPolygon polygon;
    polygon.id = sketch.nextPolygonId++;
    for (const std::vector<Vec3>& s : sides) {
        QVector<Vec3> points, normals;
        for (const Vec3& p : s) {
            points.append(p);
            normals.append(normal);
        }
        polygon.sidePoints.append(points);
        polygon.sideNormals.append(normals);
        polygon.sideGeometry.append(false);
    }
    // patchPolygon finds the record by id, so it has to be in the sketch first. What is patched is
    // the sketch's copy, not the local one, which is why the id is returned and callers fetch the
    // result with getPolygon.
    sketch.polygons.append(polygon);
    sketch.patchPolygon(polygon.id);
    return polygon.id;
}

// Signed area of a face projected on z = 0.
float signedArea(const QVector<ZpSketchPatchVertex>& v, const ZpSketchPatchQuad& q)
{
    // A negative fourth corner marks a triangle. The sum is the shoelace formula: the unit square
    // taken counter-clockwise adds 0 + 1 + 1 + 0 and halves to 1, and the same square taken
    // clockwise gives -1.
    const int k = q.corners[3] < 0 ? 3 : 4;
    float area = 0.f;
    for (int i = 0; i < k; ++i) {
        const Vec3& a = v[q.corners[i]].position;
        const Vec3& b = v[q.corners[(i + 1) % k]].position;
        area += a.x * b.y - b.x * a.y;
    }
    return 0.5f * area;
}

// Every face a quad with four distinct corners, turning counter-clockwise on z = 0 (no fold); every
// boundary vertex exactly on its side point, and every side point but the last held by one vertex.
void expectSoundPatch(const QVector<ZpSketchPatchVertex>& vertices, const QVector<ZpSketchPatchQuad>& quads,
                      const QVector<ZpSketchPatchSide>& sides, const std::string& name)
{
    // A failing ASSERT leaves only this helper, not the calling test, so callers carry on after
    // it.
    ASSERT_FALSE(quads.isEmpty()) << name;
    for (const ZpSketchPatchQuad& q : quads) {
        std::set<int> distinct;
        for (int c : q.corners) {
            // The lower bound also refuses triangles, whose fourth corner is -1.
            ASSERT_GE(c, 0) << name;
            ASSERT_LT(c, vertices.size()) << name;
            distinct.insert(c);
        }
        EXPECT_EQ(distinct.size(), 4u) << name;
        EXPECT_GT(signedArea(vertices, q), 1e-6f) << name;
    }
    std::set<std::pair<int, int>> held;
    for (const ZpSketchPatchVertex& v : vertices) {
        EXPECT_EQ(v.fixed, v.boundary) << name;
        if (!v.boundary) {
            EXPECT_EQ(v.side, -1) << name;
            continue;
        }
        ASSERT_GE(v.side, 0) << name;
        ASSERT_LT(v.side, sides.size()) << name;
        // The last point of a side is the first of the next one. A corner vertex is filed under
        // the side it starts, so the last index of a side must not occur.
        ASSERT_LT(v.sidePoint, sides[v.side].points.size() - 1) << name;
        EXPECT_EQ(v.position, sides[v.side].points[v.sidePoint]) << name;
        EXPECT_TRUE(held.insert({v.side, v.sidePoint}).second) << name;
    }
    // Each side contributes its divisions: 2, 4, 2, 4 make 12. As duplicates and indices out of
    // range were ruled out above, equal counts mean that no side point is left without a vertex.
    int expected = 0;
    for (const ZpSketchPatchSide& s : sides)
        expected += s.points.size() - 1;
    EXPECT_EQ(int(held.size()), expected) << name;
}

// Shared setup: a test hands its sides to addPolygon, which patches them at once, and reads the
// record back by id. Settings such as relaxPasses or projectGeometry must therefore be made before
// that call. The default reference is the plane z = 0, where the flat polygons already lie, so
// projection does not move them. The scene is declared before the sketch that points to it and so
// outlives it.
class SketchPatchesTest : public ::testing::Test
{
protected:
    SketchPatchesTest() { sketch.scene = &scene; }
    PlaneScene scene;
    ZpSketch sketch;
};

} // namespace

TEST(Patcher, FillsPolygonsOrRefusesThem)
{
    struct Case {
        std::vector<int> divisions;
        bool ok;
    };
    // The refusals have different grounds: 2 + 2 + 3 and 1 + 2 + 2 + 2 + 2 are odd, and quads
    // alone need an even number of boundary edges; 2, 0, 2 has a side without divisions; 1, 1 is
    // even and is refused all the same.
    const Case cases[] = {
        {{2, 2, 2}, true},   {{1, 1, 1, 1}, true},    {{4, 4, 4, 4}, true}, {{2, 4, 2, 4}, true},
        {{2, 2, 2, 2, 2}, true}, {{3, 1, 2, 2, 2, 2}, true}, {{2, 2}, true}, {{3, 5}, true},
        {{2, 2, 3}, false},  {{1, 1}, false},         {{2, 0, 2}, false},   {{1, 2, 2, 2, 2}, false},
    };
    for (const Case& c : cases) {
        std::string name;
        for (int d : c.divisions)
            name += std::to_string(d) + " ";
        ZpPatcher patcher;
        EXPECT_EQ(patcher.numSides, -1);
        const QVector<ZpSketchPatchSide> sides = patchSides(regularSides(c.divisions));
        zp::patch::PatchParam param;
        // A marker value: it must survive a refusal, while success replaces the parameter with a
        // computed one.
        param.patternId = 99;
        ASSERT_EQ(patcher.generateGeometry(sides, param, true), c.ok) << name;
        // The side count is recorded even when the polygon is refused.
        EXPECT_EQ(patcher.numSides, int(c.divisions.size())) << name;
        if (!c.ok) {
            EXPECT_EQ(param.patternId, 99) << name << "the parameter stays on failure";
            continue;
        }
        EXPECT_TRUE(param.isComputed()) << name;
        expectSoundPatch(patcher.vertices, patcher.quads, sides, name);
        // Corner i starts side i.
        for (int i = 0; i < sides.size(); ++i) {
            // Exactly one vertex may stand for a corner, though two sides share it. Two would
            // leave a slit in the patch, none a hole.
            int found = 0;
            for (const ZpSketchPatchVertex& v : patcher.vertices)
                if (v.side == i && v.sidePoint == 0 && v.position == sides[i].points.first())
                    ++found;
            EXPECT_EQ(found, 1) << name << " corner " << i;
        }
        // The patcher only lays out positions and faces. Normals stay at the placeholder (1, 0, 0)
        // until the sketch computes them.
        for (const ZpSketchPatchVertex& v : patcher.vertices) {
            EXPECT_EQ(v.normal, Vec3(1, 0, 0));
            EXPECT_EQ(v.meshVertex, -1);
        }
        patcher.clear();
        EXPECT_TRUE(patcher.vertices.isEmpty());
        EXPECT_TRUE(patcher.quads.isEmpty());
    }
}

TEST(Patcher, StoredParameterMustFitTheSides)
{
    const QVector<ZpSketchPatchSide> sides = patchSides(regularSides({2, 2, 2, 2}));
    ZpPatcher patcher;
    // With false as the last argument the stored parameter is used instead of being computed. One
    // that was never computed is refused, and so is one made for 2, 4, 2, 4 on a square of 2, 2,
    // 2, 2.
    zp::patch::PatchParam never;
    EXPECT_FALSE(patcher.generateGeometry(sides, never, false));
    zp::patch::PatchParam other = zp::patch::getDefaultParameter({2, 4, 2, 4});
    EXPECT_FALSE(patcher.generateGeometry(sides, other, false));
    zp::patch::PatchParam own = zp::patch::getDefaultParameter({2, 2, 2, 2});
    EXPECT_TRUE(patcher.generateGeometry(sides, own, false));
}

TEST_F(SketchPatchesTest, PatchesPolygonsAndRepairsOddTotals)
{
    struct Case {
        std::vector<int> divisions;
        bool allowTriangles;
        bool valid;
        int degenerate; // quads with two coincident corners
    };
    // An odd total is repaired by one extra point if triangles are allowed: 2 + 2 + 3 = 7 becomes
    // 8 and leaves one quad with two corners in the same place. 1, 1 is already even, so no repair
    // applies and it stays invalid.
    const Case cases[] = {
        {{2, 2, 2}, true, true, 0}, {{2, 2, 3}, true, true, 1},   {{2, 2, 3}, false, false, 0},
        {{1, 1}, true, false, 0},   {{2, 2}, true, true, 0},      {{4, 4, 4, 4}, true, true, 0},
        {{2, 3, 2, 2, 2}, true, true, 1},
    };
    for (const Case& c : cases) {
        std::string name;
        for (int d : c.divisions)
            name += std::to_string(d) + " ";
        sketch.polygons.clear();
        sketch.allowTriangles = c.allowTriangles;
        const uint64_t id = addPolygon(sketch, regularSides(c.divisions));
        const ZpSketchPolygon& p = sketch.getPolygon(id);
        ASSERT_EQ(p.patchValid, c.valid) << name;
        if (!c.valid) {
            EXPECT_TRUE(p.patchVertices.isEmpty()) << name;
            // A failure sticks: neither patching touches the polygon again.
            sketch.allowTriangles = true;
            // Triangles are allowed by now, so 2, 2, 3 could be repaired if it were tried again.
            // That it stays empty shows that the earlier failure is remembered.
            sketch.patchPolygon(id);
            sketch.rePatchPolygon(id);
            EXPECT_FALSE(sketch.getPolygon(id).patchValid) << name;
            EXPECT_TRUE(sketch.getPolygon(id).patchVertices.isEmpty()) << name;
            EXPECT_FALSE(sketch.changePolygonPattern(id, true)) << name;
            continue;
        }
        int total = 0;
        for (const ZpSketchPatchSide& s : p.patchSides)
            total += s.points.size() - 1;
        EXPECT_EQ(total % 2, 0) << name;
        int degenerate = 0;
        for (const ZpSketchPatchQuad& q : p.patchQuads) {
            ASSERT_NE(q.corners[3], -1) << name;
            // Corners are compared by position and not by index, because the repair point gives
            // two separate vertices at one place. Three positions among four corners mark such a
            // quad.
            std::set<std::pair<float, std::pair<float, float>>> positions;
            for (int k : q.corners) {
                const Vec3& v = p.patchVertices[k].position;
                positions.insert({v.x, {v.y, v.z}});
            }
            if (positions.size() == 3)
                ++degenerate;
            else
                EXPECT_EQ(positions.size(), 4u) << name;
        }
        EXPECT_EQ(degenerate, c.degenerate) << name;
        // The polygon's centre is the plain average of its patch vertices, boundary ones included.
        Vec3 mean;
        for (const ZpSketchPatchVertex& v : p.patchVertices)
            mean += v.position;
        mean = mean / float(p.patchVertices.size());
        EXPECT_LT(distance(mean, p.center), 1e-5f) << name;
        // Boundary vertices stay on their division points through relaxation and take the side normals.
        for (const ZpSketchPatchVertex& v : p.patchVertices) {
            if (!v.boundary)
                continue;
            EXPECT_EQ(v.position, p.patchSides[v.side].points[v.sidePoint]) << name;
            EXPECT_EQ(v.normal, Vec3(0, 0, 1)) << name;
        }
        if (c.degenerate == 0)
            expectSoundPatch(p.patchVertices, p.patchQuads, p.patchSides, name);
    }
}

TEST_F(SketchPatchesTest, RepairDuplicatesTheFirstPointOfTheSideWithTheLongestSegment)
{
    // Side 1 (segments of 1) holds the longest segment; sides 0 and 2 have shorter ones.
    const std::vector<std::vector<Vec3>> sides = {segmentPoints(Vec3(0, 0, 0), Vec3(1, 0, 0), 2),
                                                  segmentPoints(Vec3(1, 0, 0), Vec3(1, 3, 0), 3),
                                                  segmentPoints(Vec3(1, 3, 0), Vec3(0, 0, 0), 4)};
    // The segments measure 1/2, 1 and about 0.79 (the square root of 10, over 4), so the longest
    // segment is not on the longest side. The divisions add up to 2 + 3 + 4 = 9, which calls for a
    // repair.
    const uint64_t id = addPolygon(sketch, sides);
    const ZpSketchPolygon& p = sketch.getPolygon(id);
    ASSERT_TRUE(p.patchValid);
    // Only side 1 grows, from 4 points to 5, and the total becomes 10. The added point coincides
    // with the side's start, so the outline keeps its shape.
    ASSERT_EQ(p.patchSides.size(), 3);
    EXPECT_EQ(p.patchSides[0].points.size(), 3);
    ASSERT_EQ(p.patchSides[1].points.size(), 5);
    EXPECT_EQ(p.patchSides[1].points[0], p.patchSides[1].points[1]);
    EXPECT_EQ(p.patchSides[2].points.size(), 5);
    // The normals still come from the division lists, which lack the repair point.
    for (const ZpSketchPatchVertex& v : p.patchVertices)
        if (v.boundary)
            EXPECT_EQ(v.normal, Vec3(0, 0, 1));
}

TEST_F(SketchPatchesTest, RelaxationSettings)
{
    // An irregular quad, so that right angles at the border pull away from the harmonic layout.
    const std::vector<std::vector<Vec3>> sides = {segmentPoints(Vec3(0, 0, 0), Vec3(3, 0, 0), 6),
                                                  segmentPoints(Vec3(3, 0, 0), Vec3(2, 2, 0), 4),
                                                  segmentPoints(Vec3(2, 2, 0), Vec3(0, 1, 0), 6),
                                                  segmentPoints(Vec3(0, 1, 0), Vec3(0, 0, 0), 4)};
    // A bare patcher run on the same sides gives the layout before any relaxation, as the
    // yardstick for the polygons below. The sides add up to 20 divisions, so no repair point sets
    // the two apart.
    ZpPatcher patcher;
    zp::patch::PatchParam param;
    ASSERT_TRUE(patcher.generateGeometry(patchSides(sides), param, true));

    // Compares vertices by index, which is valid only while both patches number them alike; the
    // size check before its use guards part of that.
    auto maxDeviation = [&](const ZpSketchPolygon& p) {
        float worst = 0.f;
        for (int i = 0; i < p.patchVertices.size(); ++i)
            worst = std::max(worst, distance(p.patchVertices[i].position, patcher.vertices[i].position));
        return worst;
    };
    struct Case {
        int passes;
        float blend;
        bool harmonic; // ends at the Laplace solution
    };
    // No passes, or passes with a blend of 0, must both end at the harmonic layout. Only 10 passes
    // with full blend may move the vertices, and then by more than 0.001 somewhere.
    const Case cases[] = {{0, 1.f, true}, {10, 0.f, true}, {10, 1.f, false}};
    for (const Case& c : cases) {
        sketch.polygons.clear();
        sketch.relaxPasses = c.passes;
        sketch.borderBlend = c.blend;
        const uint64_t id = addPolygon(sketch, sides);
        const ZpSketchPolygon& p = sketch.getPolygon(id);
        ASSERT_TRUE(p.patchValid);
        ASSERT_EQ(p.patchVertices.size(), patcher.vertices.size());
        if (c.harmonic)
            EXPECT_LT(maxDeviation(p), 1e-4f) << c.passes << " " << c.blend;
        else
            EXPECT_GT(maxDeviation(p), 1e-3f) << c.passes << " " << c.blend;
        expectSoundPatch(p.patchVertices, p.patchQuads, p.patchSides, "relaxed");
    }
}

TEST_F(SketchPatchesTest, ProjectionOntoTheReference)
{
    const std::vector<std::vector<Vec3>> sides = regularSides({4, 4, 4, 4});
    struct Case {
        bool project;
        float height;
    };
    // The plane lies at 0.5 while the sides stay at z = 0, so the height of a free vertex tells
    // whether it was projected.
    for (const Case& c : {Case{true, 0.5f}, Case{false, 0.5f}}) {
        sketch.polygons.clear();
        // The scene lives through both cases, and rays left from the first would spoil the count
        // of the second.
        scene.castRays.clear();
        scene.height = c.height;
        sketch.projectGeometry = c.project;
        const uint64_t id = addPolygon(sketch, sides);
        const ZpSketchPolygon& p = sketch.getPolygon(id);
        ASSERT_TRUE(p.patchValid);
        int free = 0;
        for (const ZpSketchPatchVertex& v : p.patchVertices) {
            if (v.boundary) {
                // The patcher made it with (1, 0, 0); projection gives it its side normal.
                EXPECT_EQ(v.position.z, 0.f);
                EXPECT_EQ(v.normal, Vec3(0, 0, 1));
                continue;
            }
            ++free;
            EXPECT_FLOAT_EQ(v.position.z, c.project ? c.height : 0.f);
        }
        ASSERT_GT(free, 0);
        if (!c.project) {
            EXPECT_TRUE(scene.castRays.empty());
            continue;
        }
        // One unbounded ray per free vertex in each of the 11 projections.
        EXPECT_EQ(int(scene.castRays.size()), free * 11);
        for (const ZpRay& ray : scene.castRays) {
            // The range is open in both directions, so a surface behind the vertex can be hit as
            // well as one in front.
            EXPECT_TRUE(std::isinf(ray.tMin) && ray.tMin < 0);
            EXPECT_TRUE(std::isinf(ray.tMax) && ray.tMax > 0);
            for (float r : ray.random) {
                EXPECT_GE(r, 0.f);
                EXPECT_LT(r, 1.f);
            }
        }
    }
}

TEST_F(SketchPatchesTest, MissedRaysFallBackToTheClosestPointOrStay)
{
    // This reference hits nothing and at first offers no closest point either, so the vertices
    // have to keep their flat positions.
    ZpSketchFakeScene empty;
    sketch.scene = &empty;
    const std::vector<std::vector<Vec3>> sides = regularSides({2, 2, 2, 2});
    const uint64_t id = addPolygon(sketch, sides);
    ZpSketchPolygon& p = sketch.getPolygon(id);
    ASSERT_TRUE(p.patchValid);
    for (const ZpSketchPatchVertex& v : p.patchVertices)
        EXPECT_EQ(v.position.z, 0.f);

    // Now a closest point is on offer. It lies far from the patch, so a free vertex found there
    // can only have come through the fallback.
    empty.closestFound = true;
    empty.closestPosition = Vec3(7, 8, 9);
    empty.closestNormal = Vec3(0, 1, 0);
    sketch.projectPolygon(p);
    for (const ZpSketchPatchVertex& v : p.patchVertices) {
        if (v.fixed)
            continue;
        EXPECT_EQ(v.position, Vec3(7, 8, 9));
        EXPECT_EQ(v.normal, Vec3(0, 1, 0));
    }
}

TEST_F(SketchPatchesTest, FreeVerticesLandOnACurvedReference)
{
    SphereScene sphere;
    sketch.scene = &sphere;
    // A spherical square around the north pole: sides along great circles through the corners.
    std::vector<Vec3> corners;
    for (int i = 0; i < 4; ++i) {
        const float a = kPi * 0.5f * float(i);
        corners.push_back(normalize(Vec3(0.6f * std::cos(a), 0.6f * std::sin(a), 1.f)));
    }
    std::vector<std::vector<Vec3>> sides;
    for (int i = 0; i < 4; ++i) {
        std::vector<Vec3> side = segmentPoints(corners[size_t(i)], corners[size_t((i + 1) % 4)], 6);
        // The points first lie on the straight chord between two corners; scaling them to length 1
        // moves them onto the great circle.
        for (Vec3& v : side)
            v = normalize(v);
        sides.push_back(side);
    }
    const uint64_t id = addPolygon(sketch, sides);
    const ZpSketchPolygon& p = sketch.getPolygon(id);
    ASSERT_TRUE(p.patchValid);
    // Boundary vertices are on the sphere from the start, and free ones get there by projection.
    // Only free ones are checked for an outward normal, as the side normals given by addPolygon
    // are all (0, 0, 1).
    for (const ZpSketchPatchVertex& v : p.patchVertices) {
        EXPECT_NEAR(len(v.position), 1.f, 1e-4f);
        if (!v.boundary)
            EXPECT_LT(distance(v.normal, normalize(v.position)), 1e-4f);
    }
    // Each quad must face within 60 degrees of the outward direction at its first corner (cosine
    // 0.5). A flipped quad would give a negative value.
    for (const ZpSketchPatchQuad& q : p.patchQuads)
        EXPECT_GT(dot(q.normal, normalize(p.patchVertices[q.corners[0]].position)), 0.5f) << "no fold";
}

// Lines drawn on the unit sphere, the reference a little inside or outside it: the free vertices start
// outside the smaller reference (their surface lies behind them) or inside the larger one (they meet it from
// its back), and land on it either way.
TEST_F(SketchPatchesTest, FreeVerticesReachTheirSurfaceFromEitherSide)
{
    std::vector<Vec3> corners;
    for (int i = 0; i < 4; ++i) {
        const float a = kPi * 0.5f * float(i);
        corners.push_back(normalize(Vec3(0.6f * std::cos(a), 0.6f * std::sin(a), 1.f)));
    }
    std::vector<std::vector<Vec3>> sides;
    for (int i = 0; i < 4; ++i) {
        std::vector<Vec3> side = segmentPoints(corners[size_t(i)], corners[size_t((i + 1) % 4)], 6);
        for (Vec3& v : side)
            v = normalize(v);
        sides.push_back(side);
    }
    // The boundary stays on the unit sphere for both radii, so it is left out of the checks and
    // only free vertices have to reach 0.9 or 1.1.
    for (float radius : {0.9f, 1.1f}) {
        SCOPED_TRACE(radius);
        SphereScene sphere;
        sphere.radius = radius;
        sketch.scene = &sphere;
        sketch.polygons.clear();
        const uint64_t id = addPolygon(sketch, sides);
        const ZpSketchPolygon& p = sketch.getPolygon(id);
        ASSERT_TRUE(p.patchValid);
        int free = 0;
        for (const ZpSketchPatchVertex& v : p.patchVertices) {
            if (v.boundary)
                continue;
            ++free;
            EXPECT_NEAR(len(v.position), radius, 1e-4f);
            // Length alone cannot tell the two crossings of a line through the sphere apart, since
            // both are at the radius; the sign of z can.
            EXPECT_GT(v.position.z, 0.f) << "the near side, not the far one";
            EXPECT_LT(distance(v.normal, normalize(v.position)), 1e-4f);
        }
        EXPECT_GT(free, 0);
    }
    // The sphere of each round is gone by now, so the sketch is pointed back at the fixture's
    // scene.
    sketch.scene = &scene;
}

TEST_F(SketchPatchesTest, VertexWithoutQuadsKeepsTheDefaultNormal)
{
    const uint64_t id = addPolygon(sketch, regularSides({2, 2, 2, 2}));
    ZpSketchPolygon& p = sketch.getPolygon(id);
    // A vertex that no quad uses. Its normal is set to something other than (1, 0, 0) so that the
    // reset to that default shows.
    ZpSketchPatchVertex loose;
    loose.normal = Vec3(0, 0, 1);
    p.patchVertices.append(loose);
    // The face and neighbour lists are indexed by vertex and must be rebuilt after the append,
    // before normals are computed from them.
    sketch.buildPatchAdjacency(p);
    ASSERT_EQ(p.patchVertexFaces.size(), p.patchVertices.size());
    EXPECT_TRUE(p.patchVertexFaces.last().isEmpty());
    EXPECT_TRUE(p.patchVertexNeighbours.last().isEmpty());
    sketch.updatePatchNormals(p);
    EXPECT_EQ(p.patchVertices.last().normal, Vec3(1, 0, 0));
    // Interior vertices of the flat patch face up.
    for (int i = 0; i + 1 < p.patchVertices.size(); ++i)
        if (!p.patchVertices[i].boundary)
            EXPECT_LT(distance(p.patchVertices[i].normal, Vec3(0, 0, 1)), 1e-5f);
}

TEST_F(SketchPatchesTest, BorderPointLeavesTheSideAtRightAngles)
{
    const uint64_t id = addPolygon(sketch, {segmentPoints(Vec3(0, 0, 0), Vec3(2, 0, 0), 2),
                                            segmentPoints(Vec3(2, 0, 0), Vec3(2, 2, 0), 2),
                                            segmentPoints(Vec3(2, 2, 0), Vec3(0, 2, 0), 2),
                                            segmentPoints(Vec3(0, 2, 0), Vec3(0, 0, 0), 2)});
    const ZpSketchPolygon& p = sketch.getPolygon(id);
    int middle = -1;
    for (int i = 0; i < p.patchVertices.size(); ++i)
        if (p.patchVertices[i].side == 0 && p.patchVertices[i].sidePoint == 1)
            middle = i;
    ASSERT_GE(middle, 0);
    // The middle of the bottom side (1, 0, 0): right angles into the square, at the point's distance.
    const Vec3 t = sketch.orthogonalBorderPoint(p, middle, Vec3(1.5f, 0.5f, 0));
    EXPECT_LT(distance(t, Vec3(1, std::sqrt(0.5f), 0)), 1e-5f);
    // An index of -1 stands for no border vertex and returns the given point unchanged.
    EXPECT_EQ(sketch.orthogonalBorderPoint(p, -1, Vec3(4, 5, 6)), Vec3(4, 5, 6));
}

TEST_F(SketchPatchesTest, SteppingPatternsCyclesThroughTheRealisableVariations)
{
    const uint64_t id = addPolygon(sketch, regularSides({2, 4, 2, 4}));
    ASSERT_TRUE(sketch.getPolygon(id).patchValid);
    // Taken by value, because the record's own parameter changes with each step.
    const zp::patch::PatchParam start = sketch.getPolygon(id).patchParam;
    const int n = 4;

    // Every variation the pattern layer can realise, in (pattern, index) order.
    std::vector<std::pair<int, int>> realisable;
    for (int pattern = 0; pattern < zp::patch::numPatterns(n); ++pattern)
        for (int index = 0; index < 2 * n; ++index) {
            // Tries one pattern and permutation with the polygon's own l; findParameter reports
            // whether the rest can be solved. The nesting of the loops sets the order that
            // stepping is expected to follow.
            zp::patch::PatchParam q;
            q.patternId = pattern;
            q.permutation = {n, index};
            q.l = start.l;
            if (zp::patch::findParameter(q))
                realisable.push_back({pattern, index});
        }
    // With only two variations, next and previous would lead to the same one and the direction
    // would go untested.
    ASSERT_GT(realisable.size(), 2u);
    const auto at = std::find(realisable.begin(), realisable.end(),
                              std::make_pair(start.patternId, start.permutation.index));
    ASSERT_NE(at, realisable.end());
    const size_t first = size_t(at - realisable.begin());

    for (bool next : {true, false}) {
        // As many steps as there are variations make one full circle, so each direction ends at
        // the start and the second loop can use the same first index.
        for (size_t k = 1; k <= realisable.size(); ++k) {
            ASSERT_TRUE(sketch.changePolygonPattern(id, next));
            const size_t m = realisable.size();
            // Adding m before subtracting keeps the unsigned value from dropping below zero. With
            // m = 5 and first = 1, three steps back give (1 + 5 - 3) % 5 = 3, by way of 0 and 4.
            const size_t expected = next ? (first + k) % m : (first + m - k % m) % m;
            const zp::patch::PatchParam& param = sketch.getPolygon(id).patchParam;
            EXPECT_EQ(std::make_pair(param.patternId, param.permutation.index), realisable[expected])
                << (next ? "next " : "previous ") << k;
            // The chosen pattern survives a re-patch and gives a sound patch.
            sketch.rePatchPolygon(id);
            const ZpSketchPolygon& p = sketch.getPolygon(id);
            ASSERT_TRUE(p.patchValid);
            EXPECT_EQ(p.patchParam.patternId, realisable[expected].first);
            EXPECT_EQ(p.patchParam.permutation.index, realisable[expected].second);
            expectSoundPatch(p.patchVertices, p.patchQuads, p.patchSides, "stepped");
        }
        const zp::patch::PatchParam& back = sketch.getPolygon(id).patchParam;
        EXPECT_EQ(back.patternId, start.patternId);
        EXPECT_EQ(back.permutation.index, start.permutation.index);
    }
}

TEST_F(SketchPatchesTest, SteppingStopsWhereThereIsNothingToStep)
{
    // An unknown id is refused and does not create a record.
    EXPECT_FALSE(sketch.changePolygonPattern(42, true));
    EXPECT_FALSE(sketch.isPolygon(42));

    // Never patched: no pattern to step from.
    ZpSketchPolygon unpatched;
    unpatched.id = sketch.nextPolygonId++;
    // Appended without a call to patchPolygon, so its parameter is still uncomputed and must
    // remain so after the refused step.
    sketch.polygons.append(unpatched);
    EXPECT_TRUE(sketch.isPolygon(unpatched.id));
    EXPECT_FALSE(sketch.changePolygonPattern(unpatched.id, true));
    EXPECT_FALSE(sketch.getPolygon(unpatched.id).patchParam.isComputed());

    // A parameter whose pattern can realise nothing: the search ends after every variation and restores it.
    const uint64_t id = addPolygon(sketch, regularSides({2, 2, 2, 2}));
    // A reference into the sketch's record, so the edit below changes the polygon itself. The copy
    // is taken after the edit and holds what the failed search has to put back.
    zp::patch::PatchParam& param = sketch.getPolygon(id).patchParam;
    param.l = {2, 2, 2, 3};
    const zp::patch::PatchParam kept = param;
    EXPECT_FALSE(sketch.changePolygonPattern(id, false));
    EXPECT_EQ(sketch.getPolygon(id).patchParam.patternId, kept.patternId);
    EXPECT_EQ(sketch.getPolygon(id).patchParam.permutation.index, kept.permutation.index);
    EXPECT_EQ(sketch.getPolygon(id).patchParam.x, kept.x);
}

TEST_F(SketchPatchesTest, RePatchComputesAMissingPatternFirstAndRePatchAllRebuilds)
{
    ZpSketchPolygon polygon;
    polygon.id = sketch.nextPolygonId++;
    for (const std::vector<Vec3>& s : regularSides({2, 2, 2})) {
        QVector<Vec3> points, normals;
        for (const Vec3& v : s) {
            points.append(v);
            normals.append(Vec3(0, 0, 1));
        }
        polygon.sidePoints.append(points);
        polygon.sideNormals.append(normals);
        polygon.sideGeometry.append(false);
    }
    sketch.polygons.append(polygon);
    // patchPolygon was not called for this record, so there is no stored pattern to reuse and one
    // has to be computed here.
    sketch.rePatchPolygon(polygon.id);
    const ZpSketchPolygon& p = sketch.getPolygon(polygon.id);
    EXPECT_TRUE(p.patchParam.isComputed());
    EXPECT_EQ(p.patchSides.size(), 3);
    expectSoundPatch(p.patchVertices, p.patchQuads, p.patchSides, "re-patched");

    // Emptying the vertices by hand makes the rebuild visible; the stored pattern is still in
    // place.
    sketch.getPolygon(polygon.id).patchVertices.clear();
    sketch.rePatchPolygons();
    EXPECT_FALSE(sketch.getPolygon(polygon.id).patchVertices.isEmpty());
}

TEST_F(SketchPatchesTest, PolygonsFoundAmongLinesArePatched)
{
    // A square of four lines of four divisions each, found by the sketch's own polygon search.
    const Vec3 corners[] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)};
    for (int i = 0; i < 4; ++i) {
        // Neighbouring lines repeat their shared corner, so the four ends meet and enclose a
        // square. The division count is set once the points are there.
        ZpSketchLine* line = sketch.addLine(false, false);
        for (int k = 0; k < 5; ++k)
            line->addPoint(corners[i] + (corners[(i + 1) % 4] - corners[i]) * (float(k) / 4.f), Vec3(0, 0, 1), true);
        line->setNumDivisions(4);
    }
    // Finds the polygon and patches it in one call; neither addPolygon nor patchPolygon is called
    // by this test.
    sketch.updateGeometry(nullptr);
    ASSERT_EQ(sketch.polygons.size(), 1);
    const ZpSketchPolygon& p = sketch.polygons[0];
    ASSERT_TRUE(p.patchValid);
    // Four divisions on every side make a 4 by 4 grid.
    EXPECT_EQ(p.patchQuads.size(), 16);
    expectSoundPatch(p.patchVertices, p.patchQuads, p.patchSides, "square of lines");
    EXPECT_LT(distance(p.center, Vec3(0.5f, 0.5f, 0)), 1e-4f);
}
