// The extrude tool's overlay and gizmo pick on a real OpenGL 2.0 context: the highlighted border edge in red, the
// outward part in green where the picked edge's frame puts it, the pick answering that part where it is drawn (and
// nothing beside it), and a press there through the real pick dragging out a row.
#include "ZpToolGlFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpManipulator.h"
#include "sketch/ZpManipulatorPick.h"
#include "tools/extrude/ZpExtrude.h"

#include <gtest/gtest.h>

namespace {

class ExtrudeGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        addQuadGrid();
        tool = static_cast<ZpExtrude*>(selectTool(QStringLiteral("Extrude")));
        ASSERT_NE(tool, nullptr);
        scene->symmetry = false;
        scene->highlightLineWidth = 3.f;
        startGl();
        // The viewport's pick rendering on this test's context and view.
        tool->pickOverride = [this](int x, int y, int size) { return pickAt(x, y, size); };
    }

    unsigned pickAt(int x, int y, int size)
    {
        QMatrix4x4 projection, modelView;
        if (!scene->getViewMatrices(projection, modelView))
            return 0xFFFFFFFFu;
        return zpManipulatorPick(tool->manipulator, projection, modelView, x, kViewHeight - y, size, kViewWidth,
                                 kViewHeight);
    }


    ZpExtrude* tool = nullptr;
};

bool isGreen(const QColor& c) { return c.red() < 100 && c.green() > 180 && c.blue() < 100; }
bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 100 && c.blue() < 100; }

} // namespace

TEST_F(ExtrudeGlTest, GizmoPickedWhereDrawn)
{
    const QPoint edge = screenOf(gridPoint(1.5f, 0.f));
    click(edge);
    ASSERT_TRUE(tool->dataReady);
    // The outward part runs from the edge's middle 0.1 down, out of the grid.
    const QPoint handle = screenOf(gridPoint(1.5f, -0.7f));
    const QPoint beside = screenOf(gridPoint(2.5f, -0.7f));

    const QImage image = renderPass(tool, 5);
    EXPECT_TRUE(colourNear(image, edge, isRed));
    EXPECT_TRUE(colourNear(image, handle, isGreen));
    EXPECT_FALSE(colourNear(image, beside, isGreen));

    EXPECT_EQ(pickAt(handle.x(), handle.y(), 20), 0u);
    EXPECT_EQ(pickAt(beside.x(), beside.y(), 20), 0xFFFFFFFFu);

    // Hovering the drawn part and dragging it through the real pick makes a row below the edge.
    move(handle.x(), handle.y());
    EXPECT_EQ(tool->manipulator->widgets[0]->hovered, 1);
    const size_t faces = mesh->faces.size();
    drag(handle, screenOf(gridPoint(1.5f, -1.2f)), Qt::LeftButton, 2);
    EXPECT_EQ(mesh->faces.size(), faces + 1);
    EXPECT_TRUE(tool->dataReady);
    EXPECT_LT(mesh->vertices.back().position.y, -0.2f - 0.04f);
}
