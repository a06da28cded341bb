// The screen grid of the hover picks against the linear picks on random window positions: the same record and
// the same distance at every point, ties among equal distances included, and when it is current.
#include "objects/mesh/ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/selection/ZpMeshScreenIndex.h"
#include "scene/ZpScene.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace {

class MeshScreenIndex : public ZpMeshTest
{
protected:
    Vec3 view(const QPoint& p)
    {
        Vec3 origin, direction;
        scene->calcViewRay(p.x(), p.y(), origin, direction);
        return direction;
    }

    // Every pick of the grid equals the linear one at the points (bitwise equal distances).
    void expectSamePicks(ZpMesh* mesh, const std::vector<QPoint>& points, const char* what)
    {
        ZpMeshScreenIndex index;
        index.build(*mesh);
        ASSERT_TRUE(index.isCurrent(*mesh));
        expectSamePicks(index, mesh, points, what);
    }

    void expectSamePicks(const ZpMeshScreenIndex& index, ZpMesh* mesh, const std::vector<QPoint>& points,
                         const char* what)
    {
        for (const QPoint& p : points)
            for (bool any : {true, false}) {
                SCOPED_TRACE(testing::Message() << what << " at " << p.x() << ", " << p.y() << (any ? " any" : " facing"));
                const Vec3 v = any ? Vec3() : view(p);
                float linear = 1000.f;
                float fast = 1000.f;
                EXPECT_EQ(index.pickVertex(*mesh, p, fast, any, v), mesh->rayPick(p, linear, any, false));
                EXPECT_EQ(0, std::memcmp(&fast, &linear, sizeof(float)));
                linear = fast = 1000.f;
                EXPECT_EQ(index.pickEdge(*mesh, p, fast, any, v), mesh->edgePick(p, linear, any, false));
                EXPECT_EQ(0, std::memcmp(&fast, &linear, sizeof(float)));
                linear = fast = 1000.f;
                EXPECT_EQ(index.pickFace(*mesh, p, fast, any, v), mesh->rayPickFace(p, linear, any, false));
                EXPECT_EQ(0, std::memcmp(&fast, &linear, sizeof(float)));
            }
    }
};

// Random window positions over a grid mesh: on whole pixels of a small window (many ties), spread over a large
// one, and with records behind the camera, facing away, far out or not finite; cursor points inside, around and
// far outside the positions.
TEST_F(MeshScreenIndex, PicksEqualTheLinearPassesOnRandomPositions)
{
    struct Case
    {
        const char* name;
        int span;        // window positions within [0, span)^2
        bool wholePixels; // positions rounded to pixels, so that many records tie
        bool oddRecords;  // some behind the camera, facing away, far out, NaN
    };
    const Case cases[] = {
        {"ties on a small window", 24, true, false},
        {"spread", 1600, false, false},
        {"odd records", 400, false, true},
        {"odd records with ties", 40, true, true},
    };
    std::mt19937 random(86);
    for (const Case& c : cases) {
        ZpMesh* mesh = grid(14);
        const Vec3 toward = -view(QPoint(200, 150));
        std::uniform_real_distribution<float> coordinate(0.f, float(c.span));
        std::uniform_int_distribution<int> pick(0, 19);
        const auto position = [&]() {
            float x = coordinate(random);
            float y = coordinate(random);
            if (c.wholePixels) {
                x = std::floor(x);
                y = std::floor(y);
            }
            return Vec3(x, y, 0.5f);
        };
        const auto odd = [&](Vec3& screen, Vec3& normal) {
            if (!c.oddRecords)
                return;
            switch (pick(random)) {
            case 0: screen.z = -1.f; break;
            case 1: normal = -normal; break;
            case 2: screen.x = 1.0e7f; break;
            case 3: screen.y = std::numeric_limits<float>::quiet_NaN(); break;
            case 4: screen.x = -std::numeric_limits<float>::infinity(); break;
            default: break;
            }
        };
        for (ZpMeshVertex& v : mesh->vertices) {
            v.screen = position();
            v.normal = toward;
            odd(v.screen, v.normal);
        }
        for (ZpMeshFace& f : mesh->faces) {
            f.screen = position();
            f.normal = toward;
            odd(f.screen, f.normal);
        }
        std::vector<QPoint> points;
        std::uniform_int_distribution<int> inside(-5, c.span + 5);
        for (int k = 0; k < 150; ++k)
            points.emplace_back(inside(random), inside(random));
        for (const QPoint& far : {QPoint(-3000, 40), QPoint(5000, 5000), QPoint(c.span / 2, -900)})
            points.push_back(far);
        expectSamePicks(mesh, points, c.name);
    }
}

// A grid brought up to date after a few records moved on screen or were added answers as the linear passes
// do, moved records found where they are now and not where they were (edges by their moved ends); a mesh with
// fewer records needs a build.
TEST_F(MeshScreenIndex, AnUpdatedGridPicksAsTheLinearPasses)
{
    ZpMesh* mesh = grid(20);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(0.f, 300.f);
    const auto position = [&]() { return Vec3(std::floor(coordinate(random)), std::floor(coordinate(random)), 0.5f); };
    const Vec3 toward = -view(QPoint(150, 150));
    for (size_t i = 0; i < mesh->vertices.size(); ++i) {
        mesh->vertices[i].screen = position();
        mesh->vertices[i].normal = toward;
    }
    for (size_t f = 0; f < mesh->faces.size(); ++f) {
        mesh->faces[f].screen = position();
        mesh->faces[f].normal = toward;
    }
    ZpMeshScreenIndex index;
    index.build(*mesh);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    // Few enough changes that the loose lists stay within what an update takes.
    for (int round = 0; round < 6; ++round) {
        for (int k = 0; k < 3; ++k) {
            mesh->vertices[pick(mesh->vertices.size())].screen = position();
            mesh->faces[pick(mesh->faces.size())].screen = position();
        }
        // A record that is moved and moved back counts as unchanged; a new vertex and edge.
        const size_t back = pick(mesh->vertices.size());
        const Vec3 kept = mesh->vertices[back].screen;
        mesh->vertices[back].screen = position();
        mesh->vertices[back].screen = kept;
        const int from = int(pick(mesh->vertices.size()));
        mesh->addVertex(Vec3(0.f, 0.f, 0.f), toward, false);
        mesh->vertices.back().screen = position();
        mesh->addEdge(from, int(mesh->vertices.size()) - 1, false, false);
        mesh->touchPickStamp();
        ASSERT_FALSE(index.isCurrent(*mesh));
        ASSERT_TRUE(index.update(*mesh)) << round;
        ASSERT_TRUE(index.isCurrent(*mesh));
        std::vector<QPoint> points;
        for (int k = 0; k < 60; ++k)
            points.emplace_back(int(pick(320)), int(pick(320)));
        expectSamePicks(index, mesh, points, "updated");
    }
    mesh->removeVertex(0, false);
    EXPECT_FALSE(index.update(*mesh));
}

// Faces deleted and found again keep the face count, but the faces after them moved down: the grid refuses an
// update instead of answering with the old indices, and a build answers as the linear passes do.
TEST_F(MeshScreenIndex, FacesMovedDownByARemovalNeedABuild)
{
    ZpMesh* mesh = grid(12);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(0.f, 300.f);
    const Vec3 toward = -view(QPoint(150, 150));
    for (size_t f = 0; f < mesh->faces.size(); ++f) {
        mesh->faces[f].screen = Vec3(std::floor(coordinate(random)), std::floor(coordinate(random)), 0.5f);
        mesh->faces[f].normal = toward;
    }
    ZpMeshScreenIndex index;
    index.build(*mesh);
    const size_t count = mesh->faces.size();
    mesh->refreshVertex(20);
    mesh->updateFaces(false);
    ASSERT_EQ(mesh->faces.size(), count);
    for (size_t f = 0; f < mesh->faces.size(); ++f)
        mesh->faces[f].normal = toward;
    EXPECT_FALSE(index.update(*mesh));
    std::vector<QPoint> points;
    for (int k = 0; k < 80; ++k)
        points.emplace_back(int(coordinate(random)), int(coordinate(random)));
    expectSamePicks(mesh, points, "faces moved");
}

// Without records the grid answers as the linear passes do: nothing, and the distance left or set as they leave
// it; a mesh projected or rewritten since the build makes the grid stale.
TEST_F(MeshScreenIndex, EmptyMeshesAndStaleness)
{
    ZpMesh* empty = newMesh();
    ZpMeshScreenIndex index;
    index.build(*empty);
    float d = 7.f;
    EXPECT_EQ(-1, index.pickVertex(*empty, QPoint(3, 3), d, true, Vec3()));
    EXPECT_EQ(7.f, d);
    EXPECT_EQ(-1, index.pickFace(*empty, QPoint(3, 3), d, true, Vec3()));
    EXPECT_EQ(7.f, d);
    EXPECT_EQ(-1, index.pickEdge(*empty, QPoint(3, 3), d, true, Vec3()));
    EXPECT_TRUE(std::isinf(d));

    ZpMesh* mesh = grid(3);
    mesh->projectVerticesOnScreen(true, false);
    mesh->projectFacesOnScreen(true);
    index.build(*mesh);
    EXPECT_TRUE(index.isCurrent(*mesh));
    EXPECT_FALSE(index.isCurrent(*empty));
    mesh->projectVerticesOnScreen(true, false);
    EXPECT_FALSE(index.isCurrent(*mesh));
    index.build(*mesh);
    mesh->generateRenderData();
    EXPECT_FALSE(index.isCurrent(*mesh));
    index.build(*mesh);
    mesh->addVertex(Vec3(9.f, 9.f, 0.f), false);
    EXPECT_FALSE(index.isCurrent(*mesh));
}

} // namespace
