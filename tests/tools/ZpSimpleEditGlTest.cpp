// The edit tool's overlay on a real OpenGL 2.0 context: the handle's rings in their colours and the hovered
// one in yellow, the inverted selection rectangle, the soft falloff points in their weights' colours, and the
// split path's segments in yellow and red.
#include "ZpToolGlFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "tools/simpleedit/ZpSimpleEdit.h"

#include <QImage>
#include <QMatrix4x4>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

class SimpleEditGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        // A row of five vertices 0.1 apart along x through the origin, joined by edges.
        for (int i = 0; i <= 4; ++i)
            mesh->addVertex(Vec3(-0.2f + 0.1f * float(i), 0.f, 0.f), Vec3(0, 0, 1), false);
        for (int i = 0; i < 4; ++i)
            mesh->addEdge(i, i + 1, true, false);
        mesh->generateRenderData();
        tool = static_cast<ZpSimpleEdit*>(selectTool(QStringLiteral("SimpleEdit")));
        ASSERT_NE(tool, nullptr);
        scene->symmetry = false;
        tool->onButton(QStringLiteral("simpleEdit_selectVerticesOnly"));
        startGl();
    }

    // Clears to black and draws one pass: the scene's view for pass 5, window pixels (y up) for pass 6.
    QImage render(int pass) { return renderPass(tool, pass); }

    // Whether a pixel within two of the window point (y up) has the colour, each channel within 12.
    static bool near(const QImage& image, int x, int yUp, QColor colour)
    {
        const int y = kViewHeight - 1 - yUp;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                if (x + dx < 0 || y + dy < 0 || x + dx >= image.width() || y + dy >= image.height())
                    continue;
                const QColor c(image.pixel(x + dx, y + dy));
                if (std::abs(c.red() - colour.red()) <= 12 && std::abs(c.green() - colour.green()) <= 12
                    && std::abs(c.blue() - colour.blue()) <= 12)
                    return true;
            }
        return false;
    }

    void selectEnds()
    {
        mesh->vertices[1].selected = 1;
        mesh->vertices[3].selected = 1;
        move(5, 5);
        ASSERT_EQ(tool->selectedCount, 2);
    }

    ZpSimpleEdit* tool = nullptr;
};

const QColor kRed = QColor::fromRgbF(1.0, 0.2, 0.2);
const QColor kGreen = QColor::fromRgbF(0.2, 1.0, 0.1);
const QColor kBlue = QColor::fromRgbF(0.2, 0.2, 1.0);
const QColor kYellow = QColor::fromRgbF(1.0, 1.0, 0.0);

} // namespace

TEST_F(SimpleEditGlTest, HandleRingsInTheirColoursAndTheHoveredOneInYellow)
{
    selectEnds();
    const int cx = tool->pivotScreenX;
    const int cy = tool->pivotScreenY;
    const float S = float(tool->manipulatorSize);
    struct Ring
    {
        float radius;
        QColor colour;
    };
    const Ring rings[] = {{S / 30.f, kRed}, {S / 15.f, kGreen}, {S / 10.f, kBlue}};
    QImage image = render(6);
    for (const Ring& r : rings) {
        // Left of the centre, where no shaft runs.
        EXPECT_TRUE(near(image, cx - int(r.radius + 0.5f), cy, r.colour)) << r.radius;
    }
    // Nothing between the rings.
    EXPECT_EQ(image.pixel(cx - int(S / 20.f), kViewHeight - 1 - cy) & 0xffffff, 0u);
    // Hovering the rotate ring turns it yellow.
    move(cx - int(S / 12.f), kViewHeight - cy);
    ASSERT_EQ(tool->manipulatorPart, 8);
    image = render(6);
    EXPECT_TRUE(near(image, cx - int(S / 10.f + 0.5f), cy, kYellow));
    EXPECT_FALSE(near(image, cx - int(S / 10.f + 0.5f), cy, kBlue));
    // Switched off, no handle.
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleEdit_transform"), false));
    move(5, 5);
    EXPECT_FALSE(near(render(6), cx - int(S / 15.f + 0.5f), cy, kGreen));
}

TEST_F(SimpleEditGlTest, TheSelectionRectangleInvertsWhatLiesUnderIt)
{
    tool->strokeActive = true;
    tool->strokeStartX = 100;
    tool->strokeStartY = 100;
    tool->strokeEndX = 200;
    tool->strokeEndY = 180;
    // Over black the inverted sides are white; the stroke's ends were given with y from the top, so the
    // sides lie at image rows 100 and 180.
    const QImage image = render(6);
    EXPECT_TRUE(near(image, 150, kViewHeight - 1 - 100, Qt::white));
    EXPECT_TRUE(near(image, 100, kViewHeight - 1 - 140, Qt::white));
    EXPECT_EQ(image.pixel(150, 140) & 0xffffff, 0u);
    // Over white they are black.
    f->glClearColor(1.f, 1.f, 1.f, 1.f);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    f->glPushAttrib(GL_ALL_ATTRIB_BITS);
    tool->onRender(6);
    f->glPopAttrib();
    const QImage over = framebuffer->toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(near(over, 150, kViewHeight - 1 - 100, Qt::black));
    EXPECT_EQ(over.pixel(150, 140) & 0xffffff, 0xffffffu);
}

TEST_F(SimpleEditGlTest, SoftPointsInTheirWeightsColours)
{
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleEdit_softSelect"), true));
    tool->setInt(QStringLiteral("simpleEdit_softSize"), 200);
    tool->onInt(QStringLiteral("simpleEdit_softSize"), 200);
    mesh->vertices[0].selected = 1;
    move(5, 5);
    tool->calcSofts();
    ASSERT_NEAR(tool->softWeights[1], 0.5f, 1e-4f);
    const QImage image = render(5);
    // Weight 0.5: (1, 0.7, 0.7); weight 0 at the radius: (1, 1, 0.4).
    const QPoint half = screenOf(mesh->vertices[1].position);
    const QPoint edge = screenOf(mesh->vertices[2].position);
    EXPECT_TRUE(near(image, half.x(), kViewHeight - 1 - half.y(), QColor::fromRgbF(1.0, 0.7, 0.7)));
    EXPECT_TRUE(near(image, edge.x(), kViewHeight - 1 - edge.y(), QColor::fromRgbF(1.0, 1.0, 0.4)));
    // Beyond the radius: no point.
    const QPoint far = screenOf(mesh->vertices[4].position);
    EXPECT_EQ(image.pixel(far) & 0xffffff, 0u);
}

TEST_F(SimpleEditGlTest, SplitPathSegmentsYellowWhereReachedAndRedWhereUnreachedEdgesRunOppositeWays)
{
    // A strip of four quads over the row: top vertices 5 to 9 at y = 0.1; the uprights at x = -0.2 and 0.1 and
    // 0.2 run upwards, the one at -0.1 downwards.
    for (int i = 0; i <= 4; ++i)
        mesh->addVertex(Vec3(-0.2f + 0.1f * float(i), 0.1f, 0.f), Vec3(0, 0, 1), false);
    for (int i = 0; i < 4; ++i)
        mesh->addEdge(5 + i, 6 + i, true, false);
    const int uprights[5] = {mesh->addEdge(0, 5, true, false), mesh->addEdge(6, 1, true, false),
                             mesh->addEdge(2, 7, true, false), mesh->addEdge(3, 8, true, false),
                             mesh->addEdge(4, 9, true, false)};
    mesh->updateFaces(false);
    mesh->generateRenderData();
    ASSERT_EQ(mesh->faces.size(), 4u);
    tool->onButton(QStringLiteral("simpleEdit_selectEdgesOnly"));
    scene->screenSelectPointSize = 20.f;
    for (int k : {0, 1, 3, 4})
        mesh->edges[size_t(uprights[k])].selected = 1;
    // Started near the bottom of the last upright: the segment over the last quad is reached, the one over
    // the first is not.
    holdModifiers(Qt::ShiftModifier);
    const QPoint from = screenOf(Vec3(0.2f, 0.02f, 0.f));
    const QPoint to = screenOf(Vec3(0.2f, 0.03f, 0.f));
    move(from.x(), from.y());
    press(from.x(), from.y(), Qt::MiddleButton);
    move(to.x(), to.y(), Qt::MiddleButton);
    holdModifiers(Qt::NoModifier);
    ASSERT_EQ(tool->splitStartEdge, uprights[4]);
    const auto dominant = [&](const QImage& image, const Vec3& p, bool wantGreen) {
        const QPoint s = screenOf(p);
        for (int dy = -2; dy <= 2; ++dy) {
            const QColor c(image.pixel(s.x(), s.y() + dy));
            if (c.red() > 120 && c.blue() < 60 && (wantGreen ? c.green() > 120 : c.green() < 60))
                return true;
        }
        return false;
    };
    const float cut = tool->getSlideVal(uprights[4], tool->splitRatio).y;
    const QImage image = render(5);
    EXPECT_TRUE(dominant(image, Vec3(0.15f, cut, 0.f), true));
    EXPECT_TRUE(dominant(image, Vec3(-0.15f, 0.05f, 0.f), false));
    EXPECT_FALSE(dominant(image, Vec3(-0.15f, 0.05f, 0.f), true));
    // Once cut, the path is gone.
    release(to.x(), to.y(), Qt::MiddleButton);
    EXPECT_FALSE(dominant(render(5), Vec3(0.15f, cut, 0.f), true));
}
