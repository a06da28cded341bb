// The cut tool's overlay on a real OpenGL 2.0 context, read back where the view puts it: the path in red with its
// last point in cyan, the highlighted edge in red, and nothing outside the scene pass.
#include "ZpToolGlFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "tools/cut/ZpCut.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

class CutGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        // A row of three quads of 0.1 on the plane.
        for (int j = 0; j <= 1; ++j)
            for (int i = 0; i <= 3; ++i)
                mesh->addVertex(Vec3(0.1f * float(i) - 0.15f, 0.1f * float(j) - 0.05f, 0.f), Vec3(0.f, 0.f, 1.f),
                                false);
        for (int i = 0; i < 3; ++i) {
            mesh->addEdge(i, i + 1, true, false);
            mesh->addEdge(i + 4, i + 5, true, false);
        }
        for (int i = 0; i <= 3; ++i)
            mesh->addEdge(i, i + 4, true, false);
        mesh->updateFaces(false);
        mesh->generateRenderData();
        ASSERT_EQ(mesh->faces.size(), 3u);
        tool = static_cast<ZpCut*>(selectTool(QStringLiteral("Cut")));
        ASSERT_NE(tool, nullptr);
        startGl();
    }

    QImage render(int pass) { return renderPass(tool, pass); }

    QColor at(const QImage& image, const Vec3& p) const
    {
        const QPoint s = screenOf(p);
        return QColor(image.pixel(s.x(), s.y()));
    }

    Vec3 middle(int a, int b) const
    {
        return (mesh->vertices[size_t(a)].position + mesh->vertices[size_t(b)].position) * 0.5f;
    }

    ZpCut* tool = nullptr;
};

bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }
bool isCyan(const QColor& c) { return c.red() < 120 && c.green() > 200 && c.blue() > 200; }

} // namespace

TEST_F(CutGlTest, PathIsRedAndItsLastPointCyan)
{
    clickAt(middle(0, 4));
    clickAt(middle(2, 6));
    ASSERT_EQ(tool->cutPoints.size(), 3u);
    const QImage image = render(5);
    EXPECT_TRUE(isRed(at(image, tool->cutPoints.front().position))) << qPrintable(at(image, tool->cutPoints.front().position).name());
    EXPECT_TRUE(isRed(at(image, tool->cutPoints[1].position)));
    EXPECT_TRUE(isCyan(at(image, tool->cutPoints.back().position))) << qPrintable(at(image, tool->cutPoints.back().position).name());
    // The other passes draw nothing.
    const QImage other = render(6);
    EXPECT_EQ(at(other, tool->cutPoints.back().position).rgb(), QColor(0, 0, 0).rgb());
}

TEST_F(CutGlTest, HighlightedEdgeIsRed)
{
    const Vec3 p = middle(3, 7);
    const QPoint s = screenOf(p);
    move(s.x(), s.y());
    ASSERT_NE(tool->highlightedEdge, -1);
    const QImage image = render(5);
    // A quarter of the way along the edge, away from where a path point would be.
    const Vec3 q = (mesh->vertices[3].position * 3.f + mesh->vertices[7].position) * 0.25f;
    EXPECT_TRUE(isRed(at(image, q))) << qPrintable(at(image, q).name());
}
