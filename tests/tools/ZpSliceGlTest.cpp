// The slice tool's stroke on a real OpenGL 2.0 context, read back where the view puts it: while the left button
// is held the stroke is drawn red, and its continuations past both ends are drawn inverting what lies beneath
// (white on the black background) unless the cut counts along the whole plane, when they are red too.
#include "ZpToolGlFixture.h"

#include "scene/ZpScene.h"
#include "tools/slice/ZpSlice.h"

#include <QImage>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class SliceGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        tool = static_cast<ZpSlice*>(selectTool(QStringLiteral("Slice")));
        ASSERT_NE(tool, nullptr);
        startGl();
    }

    // Clears to black and draws the tool's on-screen pass in window pixels (y up), as the viewport sets it up.
    QImage renderOnScreen()
    {
        f->glViewport(0, 0, kViewWidth, kViewHeight);
        // Transparent black: the inverting blend also inverts the destination's alpha, and the read-back keeps
        // only what is opaque.
        f->glClearColor(0.f, 0.f, 0.f, 0.f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f->glMatrixMode(GL_PROJECTION);
        f->glLoadIdentity();
        f->glOrtho(0, kViewWidth, 0, kViewHeight, -1, 1);
        f->glMatrixMode(GL_MODELVIEW);
        f->glLoadIdentity();
        f->glPushAttrib(GL_ALL_ATTRIB_BITS);
        tool->onRender(6);
        f->glPopAttrib();
        EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
        return framebuffer->toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The brightest pixel of the column within two rows of the point (a line may fall between two rows).
    static QColor brightestNear(const QImage& image, int x, int y)
    {
        QColor best(0, 0, 0);
        for (int dy = -2; dy <= 2; ++dy) {
            const QColor c(image.pixel(x, y + dy));
            if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue())
                best = c;
        }
        return best;
    }

    ZpSlice* tool = nullptr;
};

bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }
bool isWhite(const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }

} // namespace

TEST_F(SliceGlTest, StrokeAndContinuationsWhileHeld)
{
    const struct
    {
        bool extended;
        bool (*continuation)(const QColor&);
    } cases[] = {{false, isWhite}, {true, isRed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extended ? "extended" : "between the rays");
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("slice_extended"), c.extended));
        move(150, 150);
        press(150, 150);
        // Nothing before the drag has moved.
        EXPECT_EQ(brightestNear(renderOnScreen(), 200, 150).rgb(), QColor(0, 0, 0).rgb());
        move(200, 150, Qt::LeftButton);
        move(250, 150, Qt::LeftButton);
        const QImage image = renderOnScreen();
        EXPECT_TRUE(isRed(brightestNear(image, 200, 150)));
        EXPECT_TRUE(c.continuation(brightestNear(image, 320, 150))) << qPrintable(brightestNear(image, 320, 150).name());
        EXPECT_TRUE(c.continuation(brightestNear(image, 60, 150)));
        // Well off the line nothing is drawn.
        EXPECT_EQ(brightestNear(image, 200, 100).rgb(), QColor(0, 0, 0).rgb());
        release(150, 150);
        // After the release the stroke is gone.
        EXPECT_EQ(brightestNear(renderOnScreen(), 200, 150).rgb(), QColor(0, 0, 0).rgb());
    }
}
