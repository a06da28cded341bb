// The circle tool's window-space overlay on a real OpenGL 2.0 context: nothing before a circle is placed, the
// red press-to-drag line, the rim inverting what lies beneath, orange points where the rays hit and where they
// miss, and nothing in the other passes.
#include "ZpToolGlFixture.h"

#include "tools/circle/ZpCircle.h"

namespace {

class CircleGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        tool = static_cast<ZpCircle*>(selectTool(QStringLiteral("Circle")));
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("circle_enableGeo"), false));
        tool->setInt(QStringLiteral("circle_numDivisions"), 8);
    }

    // The brightest pixel within two pixels of the point (a line may fall between rows or columns).
    static QColor brightestNear(const QImage& image, int x, int y)
    {
        QColor best(0, 0, 0);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c(image.pixel(x + dx, y + dy));
                if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue())
                    best = c;
            }
        return best;
    }

    ZpCircle* tool = nullptr;
};

bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }
bool isWhite(const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }
bool isOrange(const QColor& c)
{
    return c.red() > 200 && c.green() > 110 && c.green() < 190 && c.blue() > 40 && c.blue() < 130;
}

} // namespace

TEST_F(CircleGlTest, PlacedCircleShowsItsLineRimAndPoints)
{
    EXPECT_EQ(litPixels(render(tool, 6, true)), 0);
    // Centre (200, 100) and margin (260, 100), y down; the circle hangs over the plane's right end (x 320).
    drag(QPoint(270, 100), QPoint(330, 100));
    ASSERT_TRUE(tool->placed);
    QImage image = render(tool, 6, true);
    EXPECT_TRUE(isRed(brightestNear(image, 300, 100))) << qPrintable(brightestNear(image, 300, 100).name());
    // Point 2 lies a quarter turn clockwise, straight below the centre on screen: a hit.
    EXPECT_TRUE(isOrange(QColor(image.pixel(270, 160)))) << qPrintable(QColor(image.pixel(270, 160)).name());
    // Point 0 at the margin missed the plane: orange too (beside the red line's end).
    EXPECT_TRUE(isOrange(QColor(image.pixel(333, 100)))) << qPrintable(QColor(image.pixel(333, 100)).name());
    // Between points the rim is the inverted black background.
    EXPECT_TRUE(isWhite(brightestNear(image, 270 - 55, 100 + 23)));
    // Inside the circle, away from the line, nothing.
    EXPECT_FALSE(lit(image.pixel(255, 130)));
    EXPECT_EQ(litPixels(render(tool, 5, false)), 0);

    tool->onEscapePressed();
    EXPECT_EQ(litPixels(render(tool, 6, true)), 0);
}
