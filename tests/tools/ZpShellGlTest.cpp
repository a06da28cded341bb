// The shell tool's overlay on a real OpenGL 2.0 context: the offset copy's preview drawn in the scene pass 3
// where the view puts it (its back to the viewer, through the view's culling), nothing before a pick, and the
// picked vertex's marker in pass 5.
#include "ZpToolGlFixture.h"

#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "tools/shell/ZpShell.h"

namespace {

class ShellGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        const Vec3 corners[4] = {{-0.1f, -0.1f, 0.f}, {0.1f, -0.1f, 0.f}, {0.1f, 0.1f, 0.f}, {-0.1f, 0.1f, 0.f}};
        for (const Vec3& c : corners)
            mesh->addVertex(c, Vec3(0.f, 0.f, 1.f), false);
        for (int k = 0; k < 4; ++k)
            mesh->addEdge(k, (k + 1) % 4, true, false);
        mesh->updateFaces(false);
        mesh->generateRenderData();
        tool = static_cast<ZpShell*>(selectTool(QStringLiteral("Shell")));
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("shell_uniform"), true));
    }

    ZpShell* tool = nullptr;
};

} // namespace

TEST_F(ShellGlTest, PreviewInPassThreeAndPickMarkerInPassFive)
{
    EXPECT_EQ(litPixels(render(tool, 3, false)), 0);
    // A negative offset puts the copy in front of the quad, where nothing hides it.
    tool->setFloat(QStringLiteral("shell_offset"), scene->fromWorld(-0.05f, true));
    clickAt(Vec3(0.1f, 0.1f, 0.f));
    ASSERT_EQ(tool->pickedVertex, 2);
    ASSERT_TRUE(tool->workMesh->valid);

    // As the view draws with its back-face culling on: the copy shows its back to the viewer.
    f->glEnable(GL_CULL_FACE);
    f->glFrontFace(GL_CCW);
    const QImage preview = render(tool, 3, false);
    f->glDisable(GL_CULL_FACE);
    const QPoint inside = screenOf(Vec3(0.f, 0.f, 0.05f));
    EXPECT_TRUE(lit(preview.pixel(inside)));
    EXPECT_FALSE(lit(preview.pixel(20, 20)));
    // Only the copy's square, not the whole view.
    EXPECT_LT(litPixels(preview), kViewWidth * kViewHeight / 4);

    const QImage markers = render(tool, 5, false);
    EXPECT_EQ(QColor(markers.pixel(screenOf(Vec3(0.1f, 0.1f, 0.f)))).rgb(), QColor(51, 255, 255).rgb());

    tool->onButton(QStringLiteral("shell_reset"));
    EXPECT_EQ(litPixels(render(tool, 3, false)), 0);
}
