// A laser section through the scene itself: a loaded tube reference, the scene's own view plane, plane
// query, topology answers and ray casts, under the front camera.
#include "ZpSceneFixture.h"

#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpLaser.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace {

constexpr int kSize = 200;

// An open tube about the y axis, radius 0.5 and 2 high, its triangles facing out.
QByteArray tubeObj()
{
    QByteArray obj;
    const int around = 32, along = 8;
    for (int j = 0; j <= along; ++j)
        for (int i = 0; i < around; ++i) {
            const double a = 2.0 * M_PI * i / around;
            obj += QByteArray("v ") + QByteArray::number(0.5 * std::cos(a), 'f', 6) + ' ' +
                   QByteArray::number(-1.0 + 2.0 * j / along, 'f', 6) + ' ' +
                   QByteArray::number(0.5 * std::sin(a), 'f', 6) + '\n';
        }
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < around; ++i) {
            const int a = j * around + i + 1, b = j * around + (i + 1) % around + 1;
            const int c = b + around, d = a + around;
            obj += "f " + QByteArray::number(a) + ' ' + QByteArray::number(d) + ' ' + QByteArray::number(c) + '\n';
            obj += "f " + QByteArray::number(a) + ' ' + QByteArray::number(c) + ' ' + QByteArray::number(b) + '\n';
        }
    return obj;
}

class SceneLaserTest : public ZpSceneTest
{
protected:
    void SetUp() override
    {
        ZpSceneTest::SetUp();
        scene->initCameras();
        scene->viewportWidth = kSize;
        scene->viewportHeight = kSize;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("tube.obj");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tubeObj());
        file.close();
        reference = new ZpReferenceMesh("tube", path, connection);
        ASSERT_TRUE(reference->load());
        scene->referenceMeshes.push_back(reference);
        scene->addObject(reference, 0);
    }

    QTemporaryDir dir;
    ZpReferenceMesh* reference = nullptr;
};

} // namespace

TEST_F(SceneLaserTest, HorizontalStrokeCutsTheTubeIntoOneClosedLoop)
{
    EXPECT_EQ(scene->referenceTriangleCount(0), 512u);
    EXPECT_EQ(scene->referenceTriangleCount(1), 0u);
    EXPECT_EQ(scene->referenceTriangleNormal(0, 100000), Vec3());
    std::vector<uint32_t> star{7};
    scene->referenceVertexTriangles(0, 100000, star, true);
    EXPECT_TRUE(star.empty());
    scene->referenceVertexTriangles(0, 40, star, true);
    EXPECT_EQ(star.size(), 6u);

    for (const char* camera : {"front"}) {
        scene->setActiveCamera(camera);
        // The stroke through the tube's middle, y counted from the bottom.
        // The stroke across the tube's middle and a little beyond its sides, y counted from the bottom.
        const Vec3 left = scene->projectOnScreen(Vec3(-0.8f, 0.05f, 0.5f), false, false);
        const Vec3 right = scene->projectOnScreen(Vec3(0.8f, 0.05f, 0.5f), false, false);
        const float y = float(kSize) - left.y;
        ZpLaser laser(connection);
        ASSERT_TRUE(laser.scanScene(Vec2(left.x, y), Vec2(right.x, y), false)) << camera;
        ASSERT_EQ(laser.sketch->lines.size(), 1) << camera;
        const ZpSketchLine* line = laser.sketch->lines[0];
        EXPECT_TRUE(line->closed) << camera;
        EXPECT_GE(line->points.size(), 32) << camera;
        for (const ZpSketchLinePoint& p : line->points)
            EXPECT_NEAR(std::hypot(p.position.x, p.position.z), 0.5f, 0.01f) << camera;
    }
}
