// A polygon patch projected through a real headless scene: a loaded sphere reference, a spherical square
// on it, and every free patch vertex ending on the sphere's triangles.
#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "support/ZpWindowFixture.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// A UV sphere of radius 1 about the origin, outward-facing triangles.
QByteArray uvSphere(int rings, int segments)
{
    const float pi = 3.14159265358979f;
    QByteArray text = "v 0 0 1\n";
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const float theta = pi * float(r) / float(rings), phi = 2.f * pi * float(s) / float(segments);
            text += "v " + QByteArray::number(std::sin(theta) * std::cos(phi), 'g', 9) + " " +
                    QByteArray::number(std::sin(theta) * std::sin(phi), 'g', 9) + " " +
                    QByteArray::number(std::cos(theta), 'g', 9) + "\n";
        }
    text += "v 0 0 -1\n";
    auto ring = [segments](int r, int s) { return 2 + (r - 1) * segments + (s % segments); };
    const int south = 2 + (rings - 1) * segments;
    for (int s = 0; s < segments; ++s) {
        text += "f 1 " + QByteArray::number(ring(1, s)) + " " + QByteArray::number(ring(1, s + 1)) + "\n";
        for (int r = 1; r + 1 < rings; ++r)
            text += "f " + QByteArray::number(ring(r, s)) + " " + QByteArray::number(ring(r + 1, s)) + " " +
                    QByteArray::number(ring(r + 1, s + 1)) + " " + QByteArray::number(ring(r, s + 1)) + "\n";
        text += "f " + QByteArray::number(ring(rings - 1, s)) + " " + QByteArray::number(south) + " " +
                QByteArray::number(ring(rings - 1, s + 1)) + "\n";
    }
    return text;
}

class SketchPatchSceneTest : public ZpWindowTest
{
protected:
    QStringList entries() const override
    {
        return {"preferences", "defaults", "ui", "icons", "tools", "textures", "shaders"};
    }
    void SetUp() override
    {
        ZpWindowTest::SetUp();
        buildWindow();
    }
};

// Distance from p to the nearest triangle of the reference, by brute force.
float distanceToReference(const ZpReferenceMesh* r, const Vec3& p)
{
    float best = 1e30f;
    for (uint32_t t = 0; t < r->numTriangles; ++t) {
        Vec3 c[3];
        for (int k = 0; k < 3; ++k) {
            const float* v = r->vertices + 3 * r->triangles[t].v[k];
            c[k] = Vec3(v[0], v[1], v[2]);
        }
        const Vec3 n = normalize(cross(c[1] - c[0], c[2] - c[0]));
        const float d = dot(p - c[0], n);
        const Vec3 q = p - n * d;
        // Inside the triangle (with a little slack): the plane distance counts.
        bool inside = true;
        for (int k = 0; k < 3; ++k)
            if (dot(cross(c[(k + 1) % 3] - c[k], q - c[k]), n) < -1e-5f)
                inside = false;
        if (inside)
            best = std::min(best, std::fabs(d));
    }
    return best;
}

} // namespace

TEST_F(SketchPatchSceneTest, FreeVerticesLandOnALoadedSphere)
{
    folder->write("sphere.obj", uvSphere(24, 48));
    auto* reference = new ZpReferenceMesh("sphere.obj", folder->filePath("sphere.obj"), connection);
    ASSERT_TRUE(reference->load());
    scene->referenceMeshes.push_back(reference);
    scene->addObject(reference, 0);

    ZpSketch sketch;
    sketch.scene = scene;
    // A square on the sphere around the north pole, sides along great circles, six divisions each.
    const float pi = 3.14159265358979f;
    Vec3 corners[4];
    for (int i = 0; i < 4; ++i)
        corners[i] = normalize(Vec3(0.6f * std::cos(pi * 0.5f * float(i)), 0.6f * std::sin(pi * 0.5f * float(i)), 1.f));
    ZpSketchPolygon polygon;
    polygon.id = sketch.nextPolygonId++;
    for (int s = 0; s < 4; ++s) {
        QVector<Vec3> points, normals;
        for (int k = 0; k <= 6; ++k) {
            const Vec3 p = normalize(corners[s] + (corners[(s + 1) % 4] - corners[s]) * (float(k) / 6.f));
            points.append(p);
            normals.append(p);
        }
        polygon.sidePoints.append(points);
        polygon.sideNormals.append(normals);
        polygon.sideGeometry.append(false);
    }
    sketch.polygons.append(polygon);
    sketch.patchPolygon(polygon.id);

    const ZpSketchPolygon& p = sketch.getPolygon(polygon.id);
    ASSERT_TRUE(p.patchValid);
    int free = 0;
    for (const ZpSketchPatchVertex& v : p.patchVertices) {
        if (v.boundary)
            continue;
        ++free;
        EXPECT_LT(distanceToReference(reference, v.position), 1e-4f);
        // The triangle's normal points out of the sphere.
        EXPECT_GT(dot(v.normal, normalize(v.position)), 0.95f);
    }
    EXPECT_EQ(free, 25);
}
