// The bridge tool's straight-line rubber band on a real OpenGL 2.0 context: drawn in window space while the
// line is dragged, inverting what lies beneath (white over black, black over white), and gone after release.
#include "ZpToolGlFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "tools/bridge/ZpBridge.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class BridgeGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addPlane(16, 0.45f), nullptr);
        addMesh(reference);
        tool = static_cast<ZpBridge*>(selectTool(QStringLiteral("Bridge")));
        ASSERT_NE(tool, nullptr);
        startGl();
    }

    // Black on the left half, white on the right, then the tool's window-space pass (y up) over it.
    void renderOnScreen()
    {
        f->glViewport(0, 0, kViewWidth, kViewHeight);
        f->glClearColor(0.f, 0.f, 0.f, 1.f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f->glMatrixMode(GL_PROJECTION);
        f->glLoadIdentity();
        f->glOrtho(0, kViewWidth, 0, kViewHeight, -1, 1);
        f->glMatrixMode(GL_MODELVIEW);
        f->glLoadIdentity();
        f->glDisable(GL_BLEND);
        f->glColor4f(1.f, 1.f, 1.f, 1.f);
        f->glRectf(kViewWidth / 2.f, 0.f, float(kViewWidth), float(kViewHeight));
        f->glPushAttrib(GL_ALL_ATTRIB_BITS);
        tool->onRender(6);
        f->glPopAttrib();
        EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
    }

    // The grey level of a window pixel (y from the top), read as colour only: the inverting blend also
    // inverts the destination's alpha, which an image read-back would take for transparency.
    int level(int x, int y)
    {
        unsigned char rgb[3] = {0, 0, 0};
        f->glReadPixels(x, kViewHeight - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        return (int(rgb[0]) + int(rgb[1]) + int(rgb[2])) / 3;
    }

    // The level nearest the extreme within two rows of the point (a line may fall between two rows).
    int levelNear(int x, int y, bool brightest)
    {
        int best = brightest ? 0 : 255;
        for (int dy = -2; dy <= 2; ++dy) {
            const int g = level(x, y + dy);
            best = brightest ? std::max(best, g) : std::min(best, g);
        }
        return best;
    }

    ZpBridge* tool = nullptr;
};

} // namespace

TEST_F(BridgeGlTest, StraightLineRubberBandInvertsWhatLiesBeneath)
{
    // A strip whose border the line starts from.
    for (int i = 0; i < 4; ++i)
        mesh->addVertex(Vec3(-0.3f + 0.1f * float(i % 2), -0.2f + 0.1f * float(i / 2), 0.f), false);
    mesh->addEdge(0, 1, false, false);
    mesh->addEdge(1, 3, false, false);
    mesh->addEdge(3, 2, false, false);
    mesh->addEdge(2, 0, false, false);
    mesh->updateFaces(false);
    mesh->generateRenderData();
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("bridge_straightLine"), true));

    move(100, 150);
    press(100, 150);
    ASSERT_EQ(tool->straightDragging, 1);
    move(320, 150, Qt::LeftButton);
    renderOnScreen();
    EXPECT_GT(levelNear(150, 150, true), 200);  // white over black
    EXPECT_LT(levelNear(260, 150, false), 50);  // black over white
    // Off the band the background is untouched.
    EXPECT_LT(level(150, 100), 30);
    EXPECT_GT(level(260, 100), 220);

    release(320, 150);
    renderOnScreen();
    EXPECT_LT(levelNear(150, 150, true), 30);
    EXPECT_GT(levelNear(260, 150, false), 220);
}
