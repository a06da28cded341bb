// The point cloud: the points and "#MRGB" colours of an OBJ file by its own number rules, the measuring,
// refused files, and loading it into the scene.
#include "ZpReferenceMeshFixture.h"

#include "framework/ZpPreferences.h"
#include "objects/referencemesh/ZpPointCloud.h"
#include "scene/ZpScene.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Loads point clouds from small OBJ texts, directly or through the scene, and checks the points,
// colours, measurements and refusals. The helper copies a cloud's raw array of three floats per
// point into a vector, so that it can be compared as a whole; it is called after load has
// succeeded. The axis rule comes from a preference, which is therefore set before each cloud is
// made.
std::vector<float> points(const ZpPointCloud& cloud)
{
    return std::vector<float>(cloud.vertices, cloud.vertices + 3 * size_t(cloud.numVertices));
}

} // namespace

TEST_F(ZpReferenceMeshTest, PointCloudsReadThePointsOfAnObjFile)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        bool yUp;
        std::vector<float> points;
        std::vector<uint8_t> colours = {};
    };
    // Numbers follow a reader of their own: 1.5e3 ends at the e and gives 1.5, and abc gives 0
    // without failing the line. A point of two numbers is filled up before the axes change places,
    // so 1 2 becomes 1 2 0 and then 1 0 2. Of the digits ff102030 the first pair is no colour
    // channel; 10, 20 and 30 give 16, 32 and 48.
    const std::vector<Case> cases = {
        {"a point of two numbers has a third of 0, placed by the axis rule", "v 1 2\nv 3 4 5\n", true, {1, 2, 0, 3, 4, 5}},
        {"without Y up the second and third number change places", "v 1 2\nv 3 4 5\n", false, {1, 0, 2, 3, 5, 4}},
        {"numbers stop at an exponent, a word without digits is 0, a fourth number is dropped",
         "v 1.5e3 -.25 +2.\nv abc 7 8 9\n", true, {1.5f, -0.25f, 2, 0, 7, 8}},
        {"normals, texture coordinates, faces, comments and short lines are no points",
         "# scan\nvn 0 0 1\nvt 0.5 0.5\n\nv\t1 1 1\r\nf 1 1 1\ng part\nv 2 2 2\n", true, {1, 1, 1, 2, 2, 2}},
        {"\"#MRGB\" colours, one per point", "v 0 0 0\nv 1 1 1\n#MRGB ff102030ff405060\n", true, {0, 0, 0, 1, 1, 1},
         {16, 32, 48, 64, 80, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->preferences->setBool("yUp", c.yUp);
        ZpPointCloud cloud("scan.obj", writeFile("scan.obj", c.text), connection);
        ASSERT_TRUE(cloud.load());
        EXPECT_EQ(points(cloud), c.points);
        EXPECT_EQ(cloud.hasVertexColors, !c.colours.empty());
        if (cloud.hasVertexColors)
            EXPECT_EQ(std::vector<uint8_t>(cloud.vertexColors, cloud.vertexColors + 3 * size_t(cloud.numVertices)),
                      c.colours);
    }
}

TEST_F(ZpReferenceMeshTest, PointCloudsAreMeasuredWithoutMovingThePoints)
{
    ZpPointCloud cloud("box.obj", writeFile("box.obj", "v -1 0 0\nv 3 1 1\nv 0 0.5 0\n"), connection);
    ASSERT_TRUE(cloud.load());
    // The points span -1 to 3 in x and 0 to 1 in y and z, which gives the centre 1, 0.5, 0.5 and
    // the size 4, 1, 1. A scale of 0.5 brings the longest side from 4 to 2. The points themselves
    // must still hold the values of the file.
    EXPECT_EQ(cloud.bbCentre, Vec3(1, 0.5f, 0.5f));
    EXPECT_EQ(cloud.bbSize, Vec3(4, 1, 1));
    EXPECT_FLOAT_EQ(cloud.unitScale, 0.5f);
    EXPECT_EQ(points(cloud), (std::vector<float>{-1, 0, 0, 3, 1, 1, 0, 0.5f, 0}));
    EXPECT_EQ(cloud.name, "box");
    EXPECT_EQ(cloud.className, "ZpPointCloud");
}

TEST_F(ZpReferenceMeshTest, PointCloudFilesWithoutUsablePointsAreRefused)
{
    struct Case
    {
        const char* name;
        const char* file;
        QByteArray text;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"no point lines", "empty.obj", "# nothing\nvn 0 0 1\n", "No vertices to load, aborting..."},
        {"a point of one number", "one.obj", "v 0 0 0\nv 1\n", "Error reading component from line 1"},
        {"a number too large to be finite", "huge.obj", "v 0 0 0\nv 1" + QByteArray(400, '0') + " 0 0\n",
         "Error reading component from line 1"},
        {"colours that do not match the points", "few.obj", "v 0 0 0\nv 1 1 1\n#MRGB ff102030\n",
         "Invalid number of vertex colors!"},
        {"PLY point clouds are not read", "scan.ply", "ply\n", "No vertices to load, aborting..."},
        {"a missing file", "missing.obj", QByteArray(), "Couldn't read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null text, unlike an empty one, means that no file is written, so the path leads
        // nowhere.
        const QString path = c.text.isNull() ? folder->filePath(c.file) : writeFile(c.file, c.text);
        ZpPointCloud cloud(c.file, path, connection);
        const bool loaded = cloud.load();
        EXPECT_TRUE(logContains(c.log));
        // Wrapped in a QByteArray to compare the characters, since == on two plain C strings would
        // compare addresses. This is the one case that still loads, so it leaves the loop before
        // the refusal checks.
        if (QByteArray(c.log) == "Invalid number of vertex colors!") {
            // The points load without the colours.
            EXPECT_TRUE(loaded);
            EXPECT_FALSE(cloud.hasVertexColors);
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(cloud.numVertices, 0u);
        EXPECT_EQ(cloud.vertices, nullptr);
    }
}

TEST_F(ZpReferenceMeshTest, ASceneLoadsAPointCloudUnderANewId)
{
    const size_t before = scene->objects.size();
    ZpPointCloud* cloud = scene->loadPointCloud("scan.obj", writeFile("scan.obj", "v 0 0 0\nv 1 1 1\n"));
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(scene->objects.size(), before + 1);
    EXPECT_EQ(scene->getObject(cloud->id), cloud);

    // A refused file returns null and must not leave an object behind, so the count stays at one
    // more than at the start.
    EXPECT_EQ(scene->loadPointCloud("bad.obj", writeFile("bad.obj", "v 1\n")), nullptr);
    EXPECT_TRUE(logContains("Didn't read point cloud ("));
    EXPECT_EQ(scene->objects.size(), before + 1);
}
