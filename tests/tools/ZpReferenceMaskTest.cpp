// The mask tool driven by the mouse over the plane with a clock of its own: paint and erase to saturation, a stroke
// that paints and erases undone to its press bytes, smoothing, the mirrored dab, a release during a resize, the
// strength drag and the forwarded buttons.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "tools/referencemask/ZpReferenceMask.h"

#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

class ReferenceMaskTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        // 16 x 16 quads 0.05 (15 pixels) apart over [-0.4, 0.4]^2; vertex (i, j) at j * 17 + i.
        ASSERT_NE(addPlane(), nullptr);
        ASSERT_NE(reference->mask, nullptr);
        scene->selectObject(reference);
        tool = static_cast<ZpReferenceMask*>(selectTool(QStringLiteral("ReferenceMask")));
        ASSERT_NE(tool, nullptr);
        tool->clock = [this]() { return now; };
        scene->symmetry = false;
        tool->setInt("referenceMask_brushStrength", 100);
        tool->setInt("referenceMask_brushFalloff", 0);
        tool->setInt("referenceMask_brushSize", 20);
        undoStack->clear();
        newSteps();
    }

    static constexpr uint32_t kCentre = 8 * 17 + 8;
    std::vector<uint8_t> maskBytes() const { return {reference->mask, reference->mask + reference->numVertices}; }
    void fill(uint8_t value)
    {
        for (uint32_t v = 0; v < reference->numVertices; ++v)
            reference->setMask(v, value, false);
    }
    // A stroke at the centre of `dabs` moves, one pixel apart and 10 ms after each other.
    void stroke(int dabs, const QPoint& at = QPoint(200, 150))
    {
        move(at.x(), at.y());
        press(at.x(), at.y());
        for (int i = 1; i <= dabs; ++i) {
            now += 10;
            move(at.x(), at.y() + (i % 2), Qt::LeftButton);
        }
        release(at.x(), at.y() + (dabs % 2));
    }

    ZpReferenceMask* tool = nullptr;
    qint64 now = 1000;
};

TEST_F(ReferenceMaskTest, PaintSaturatesAtFullAndEraseAtNothing)
{
    // 10 ms at strength 1 and weight 1 add a tenth: ten dabs fill a vertex, the rest change nothing.
    stroke(15);
    EXPECT_EQ(reference->mask[kCentre], 255);
    EXPECT_EQ(newSteps(), QStringList({"Paint Mask (mask)"}));
    holdModifiers(Qt::ControlModifier);
    stroke(15);
    EXPECT_EQ(reference->mask[kCentre], 0);
    EXPECT_EQ(newSteps(), QStringList({"Paint Mask (unmask)"}));
}

TEST_F(ReferenceMaskTest, AStrokeThatPaintsThenErasesUndoesToThePressBytes)
{
    fill(100);
    const std::vector<uint8_t> pressed = maskBytes();
    move(200, 150);
    press(200, 150);
    for (int i = 1; i <= 8; ++i) {
        holdModifiers(i > 3 ? Qt::ControlModifier : Qt::NoModifier);
        now += 10;
        move(200, 150 + (i % 2), Qt::LeftButton);
    }
    release(200, 150);
    holdModifiers(Qt::NoModifier);
    // Only the last operation names the step.
    ASSERT_EQ(newSteps(), QStringList({"Paint Mask (unmask)"}));
    const std::vector<uint8_t> after = maskBytes();
    ASSERT_NE(after, pressed);
    undoStack->undo();
    EXPECT_EQ(maskBytes(), pressed);
    undoStack->redo();
    EXPECT_EQ(maskBytes(), after);
}

TEST_F(ReferenceMaskTest, TheTimeSinceThePreviousDabCountsUpToTenMilliseconds)
{
    struct Case
    {
        qint64 gap;
        int expected;
    };
    // A tenth of 255 per 10 ms, the byte truncated; a longer pause counts as 10 ms.
    const Case cases[] = {{2, 5}, {10, 25}, {500, 25}};
    for (const Case& c : cases) {
        fill(0);
        move(200, 150);
        press(200, 150);
        now += c.gap;
        move(200, 151, Qt::LeftButton);
        release(200, 151);
        EXPECT_EQ(reference->mask[kCentre], c.expected) << c.gap;
    }
}

TEST_F(ReferenceMaskTest, SymmetryRepeatsTheDabAtTheMirroredCentre)
{
    scene->resetSymmetryPlanes();
    int bytes[2] = {0, 0};
    for (int symmetric = 0; symmetric < 2; ++symmetric) {
        fill(0);
        scene->symmetry = symmetric == 1;
        // On the plane x = 0 both centres reach the centre vertex.
        stroke(1);
        bytes[symmetric] = reference->mask[kCentre];
    }
    EXPECT_GT(bytes[0], 0);
    EXPECT_NEAR(bytes[1], 2 * bytes[0], 1);
}

TEST_F(ReferenceMaskTest, SmoothingMovesTowardTheNeighboursAndKeepsAUniformMask)
{
    holdModifiers(Qt::ShiftModifier);
    // A uniform mask stays exactly as it is, dab after dab.
    for (uint8_t value : {uint8_t(31), uint8_t(124), uint8_t(248)}) {
        fill(value);
        stroke(6);
        for (uint32_t v = 0; v < reference->numVertices; ++v)
            ASSERT_EQ(reference->mask[v], value) << int(value) << " at " << v;
    }
    // A step from nothing (x < 0) to full (x >= 0): the centre column's mean lies in between.
    fill(0);
    for (uint32_t j = 0; j <= 16; ++j)
        for (uint32_t i = 8; i <= 16; ++i)
            reference->setMask(j * 17 + i, 255, false);
    stroke(1);
    EXPECT_LT(reference->mask[kCentre], 255);
    EXPECT_GT(reference->mask[kCentre], 0);
    EXPECT_EQ(newSteps().last(), QStringLiteral("Paint Mask (smooth)"));
}

TEST_F(ReferenceMaskTest, ALeftReleaseDuringAResizeStillStoresTheStroke)
{
    move(200, 150);
    press(200, 150);
    now += 10;
    move(200, 151, Qt::LeftButton);
    press(200, 151, Qt::RightButton);
    move(230, 151, Qt::LeftButton | Qt::RightButton);
    release(230, 151, Qt::LeftButton);
    release(230, 151, Qt::RightButton);
    EXPECT_EQ(newSteps(), QStringList({"Paint Mask (mask)"}));
    EXPECT_EQ(tool->getInt("referenceMask_brushSize"), 30);
    undoStack->undo();
    EXPECT_EQ(reference->mask[kCentre], 0);
}

TEST_F(ReferenceMaskTest, AMiddleDragOfSixtyPixelsAddsTenToTheStrength)
{
    tool->setInt("referenceMask_brushStrength", 50);
    drag(QPoint(200, 150), QPoint(260, 150), Qt::MiddleButton, 4);
    EXPECT_EQ(tool->getInt("referenceMask_brushStrength"), 60);
    EXPECT_FLOAT_EQ(tool->strength, 0.6f);
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(ReferenceMaskTest, ButtonsForwardToTheReferencesOwnCommands)
{
    stroke(3);
    newSteps();
    struct Case
    {
        const char* button;
        const char* step;
    };
    const Case cases[] = {{"referenceMask_invert", "Invert Mask"},
                          {"referenceMask_blur", "Blur Mask"},
                          {"referenceMask_clear", "Clear Mask"}};
    for (const Case& c : cases) {
        tool->onButton(QString::fromLatin1(c.button));
        EXPECT_EQ(newSteps(), QStringList({QString::fromLatin1(c.step)})) << c.button;
    }
    EXPECT_EQ(maskBytes(), std::vector<uint8_t>(reference->numVertices, 0));
}

} // namespace
