// Mirrored modelling with symmetry on, over a symmetric plane and over an asymmetric scan (a bump on the +x side
// only, where a mirrored vertex lies off the exact mirror image): bridge rungs, quads and rows, filled circles,
// and the edit tool's split paths, edge collapses and deletions and a clicked face deleted leave as many
// vertices, edges and faces on each side of the plane, with every vertex on the reference.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "tools/bridge/ZpBridge.h"
#include "tools/circle/ZpCircle.h"
#include "tools/simplecreate/ZpMirrorPartner.h"
#include "tools/simpleedit/ZpSimpleEdit.h"

#include <QUndoStack>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Side = ZpSideCounts;

constexpr float kBump = 0.04f;

class MirroredToolsTest : public ZpToolTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(GetParam() ? addBumpedPlane(kBump) : addPlane(64), nullptr);
        addMesh(reference);
        scene->screenSelectPointSize = 100.f;
        scene->resetSymmetryPlanes();
        scene->symmetry = true;
    }
    void TearDown() override
    {
        scene->symmetry = false;
        ZpToolTest::TearDown();
    }

    // The reference's height at (x, y): the bump's profile on the scan (see addBumpedPlane), else 0.
    float height(float x, float y) const
    {
        if (!GetParam())
            return 0.f;
        const float radius = 0.2f;
        const float r = std::hypot(x - radius, y) / radius;
        return r < 1.f ? kBump * 0.5f * (1.f + std::cos(float(M_PI) * r)) : 0.f;
    }
    Vec3 onSurface(float x, float y) const { return Vec3(x, y, height(x, y)); }

    // A patch of cols x rows quads on the +x side from (x0, y0), step apart, on the reference, and its mirror
    // image as the tools place one (the image put onto the reference). Vertex (i, j) of the right patch at
    // right[j * (cols + 1) + i], its mirror at left[...]. A patch starting on the plane shares that column.
    void addMirroredPatch(float x0, float y0, int cols, int rows, float step, std::vector<int>& right,
                          std::vector<int>& left)
    {
        right.clear();
        left.clear();
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i <= cols; ++i) {
                const Vec3 p = onSurface(x0 + step * float(i), y0 + step * float(j));
                mesh->addVertex(p, Vec3(0.f, 0.f, 1.f), false);
                right.push_back(int(mesh->vertices.size()) - 1);
                if (std::fabs(p.x) < 1e-6f) {
                    left.push_back(right.back());
                    continue;
                }
                mesh->addVertex(zpMirrorImageOnReference(*scene, p), Vec3(0.f, 0.f, 1.f), false);
                left.push_back(int(mesh->vertices.size()) - 1);
            }
        for (const std::vector<int>* side : {&right, &left}) {
            const auto at = [&](int i, int j) { return (*side)[size_t(j * (cols + 1) + i)]; };
            for (int j = 0; j <= rows; ++j)
                for (int i = 0; i <= cols; ++i) {
                    if (i < cols && mesh->isEdge(at(i, j), at(i + 1, j)) == -1)
                        mesh->addEdge(at(i, j), at(i + 1, j), false, false);
                    if (j < rows && mesh->isEdge(at(i, j), at(i, j + 1)) == -1)
                        mesh->addEdge(at(i, j), at(i, j + 1), false, false);
                }
        }
    }
    void finish()
    {
        mesh->updateFaces(false);
        mesh->calcBorders(false);
        mesh->updateFaceCenters();
        mesh->generateRenderData();
        undoStack->clear();
        newSteps();
    }

    void sides(Side& left, Side& right, Side& on) const
    {
        zpCountSides(*mesh, left, right, on);
    }

    // Both sides alike, the right one as expected, the mesh sound and every vertex on the reference.
    void expectMirrored(const Side& expectedRight, const std::string& label, float offReference = 1e-3f)
    {
        Side left, right, on;
        sides(left, right, on);
        EXPECT_EQ(left, right) << label;
        EXPECT_EQ(right, expectedRight) << label;
        EXPECT_EQ(mesh->checkInvariants(false), QString()) << label;
        for (size_t v = 0; v < mesh->vertices.size(); ++v) {
            const Vec3& p = mesh->vertices[v].position;
            Vec3 closest, normal;
            unsigned referenceIndex = 0, triangle = 0;
            ASSERT_TRUE(scene->findClosestPointOnSurface(p, closest, normal, referenceIndex, triangle, true,
                                                         ZpBVHGroupFilterVisible, -1.f));
            EXPECT_LT(distance(p, closest), offReference) << label << ": vertex " << v << " at " << p.x << ", " << p.y
                                                   << ", " << p.z << " off the reference";
        }
    }

    void hoverAt(const Vec3& p)
    {
        const QPoint s = screenOf(p);
        move(s.x(), s.y());
        move(s.x(), s.y());
    }
};

} // namespace

TEST_P(MirroredToolsTest, BridgeRungsQuadsAndRowsGrowOnBothSides)
{
    struct Case
    {
        const char* name;
        const char* mode;
        std::vector<Vec3> stroke;  // the press point, then the moves holding the button
        Side right;
    };
    // Two strips of two quads on the bump's side (and their mirrors), one below and one above a gap 0.1 high;
    // 12 vertices, 14 edges and 4 faces a side before.
    const Case cases[] = {
        {"two rungs", "bridge_edges", {Vec3(0.1f, 0.f, 0.f), Vec3(0.2f, 0.f, 0.f)}, {12, 16, 5}},
        {"a quad over four border vertices", "bridge_faces", {Vec3(0.25f, 0.01f, 0.f)}, {12, 16, 5}},
        {"a row grown from the upper strip", "bridge_line",
         {Vec3(0.2f, 0.25f, 0.f), Vec3(0.3f, 0.25f, 0.f), Vec3(0.3f, 0.25f, 0.f)},
         {14, 17, 5}},
    };
    for (const Case& c : cases) {
        mesh->clear();
        std::vector<int> right, left;
        addMirroredPatch(0.1f, -0.15f, 2, 1, 0.1f, right, left);
        addMirroredPatch(0.1f, 0.05f, 2, 1, 0.1f, right, left);
        finish();
        expectMirrored({12, 14, 4}, std::string(c.name) + " (before)");
        auto* tool = static_cast<ZpBridge*>(selectTool(QStringLiteral("Bridge")));
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(setToolBool(tool, QString::fromLatin1(c.mode), true));
        hoverAt(onSurface(c.stroke.front().x, c.stroke.front().y));
        QPoint last = screenOf(onSurface(c.stroke.front().x, c.stroke.front().y));
        press(last.x(), last.y());
        for (size_t k = 1; k < c.stroke.size(); ++k) {
            last = screenOf(onSurface(c.stroke[k].x, c.stroke[k].y));
            move(last.x(), last.y(), Qt::LeftButton);
        }
        release(last.x(), last.y());
        expectMirrored(c.right, c.name);
        EXPECT_EQ(newSteps().size(), 1) << c.name;
    }
}

TEST_P(MirroredToolsTest, AFilledCircleOnTheBumpIsMirroredOntoTheReference)
{
    auto* tool = static_cast<ZpCircle*>(selectTool(QStringLiteral("Circle")));
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("circle_enableGeo"), true));
    tool->setInt(QStringLiteral("circle_geoSteps"), 2);
    tool->setInt(QStringLiteral("circle_numDivisions"), 8);
    // Centred on the top of the bump, 0.1 across: 8 x 2 ring points and the centre a side, 8 quads between
    // the rings and a fan of 8 triangles.
    drag(screenOf(onSurface(0.2f, 0.f)), screenOf(onSurface(0.3f, 0.f)));
    ASSERT_TRUE(tool->placed);
    tool->onEnterPressed();
    expectMirrored({17, 32, 16}, "filled circle");
}

TEST_P(MirroredToolsTest, EditSplitsCollapsesAndDeletionsActOnBothSides)
{
    struct Case
    {
        const char* name;
        Vec3 first;      // a double click there first (a ring in an edge's middle, a loop near its end), unless 0
        int firstZone;
        Vec3 press;      // Shift + middle press
        Vec3 to;         // where the drag ends (a split path), or the press point
        Side right;
        const char* step;
        float offReference;  // how far a vertex may lie off the reference
    };
    // A 4 x 2 grid across the plane from x = -0.2 to 0.2, y = -0.1 to 0.1, on the reference: 6 vertices, 10
    // edges and 4 faces a side, 3 vertices and 2 edges on the plane.
    const Case cases[] = {
        // The cut edge's quad becomes a five-sided cycle, which is no face.
        {"a lone edge split near its end", Vec3(), 0, Vec3(0.12f, -0.1f, 0.f), Vec3(0.14f, -0.1f, 0.f),
         {7, 11, 3}, "Split Edges", 1e-3f},
        {"a lone edge split on the bump's top", Vec3(), 0, Vec3(0.2f, -0.08f, 0.f), Vec3(0.2f, -0.06f, 0.f),
         {7, 11, 3}, "Split Edges", 1e-3f},
        {"a ring split into a new loop", Vec3(0.1f, -0.05f, 0.f), 1, Vec3(0.1f, -0.08f, 0.f),
         Vec3(0.1f, -0.07f, 0.f), {8, 14, 6}, "Split Edges", 1e-3f},
        // The merged vertex stays at the midpoint of the edge, a chord of the bump.
        {"a lone edge collapsed", Vec3(), 0, Vec3(0.15f, 0.1f, 0.f), Vec3(0.15f, 0.1f, 0.f), {5, 9, 4},
         "Collapse Edges", 5e-3f},
        // The loop goes with the vertices it passed through: the quads either side of it become one.
        {"a loop deleted", Vec3(0.1f, -0.08f, 0.f), 2, Vec3(0.1f, 0.05f, 0.f), Vec3(0.1f, 0.05f, 0.f), {3, 5, 2},
         "Delete Edges", 1e-3f},
    };
    for (const Case& c : cases) {
        mesh->clear();
        std::vector<int> right, left;
        addMirroredPatch(0.f, -0.1f, 2, 2, 0.1f, right, left);
        finish();
        expectMirrored({6, 10, 4}, std::string(c.name) + " (before)");
        auto* tool = static_cast<ZpSimpleEdit*>(selectTool(QStringLiteral("SimpleEdit")));
        ASSERT_NE(tool, nullptr);
        tool->onButton(QStringLiteral("simpleEdit_selectEdgesOnly"));
        scene->screenSelectPointSize = 20.f;
        tool->lastLoopRingSelection = 0;
        if (c.firstZone != 0) {
            const QPoint d = screenOf(onSurface(c.first.x, c.first.y));
            move(d.x(), d.y());
            ASSERT_EQ(tool->edgeHighlightZone, c.firstZone) << c.name;
            tool->onDoubleClick(d.x(), d.y());
        }
        newSteps();
        const QPoint a = screenOf(onSurface(c.press.x, c.press.y));
        const QPoint b = screenOf(onSurface(c.to.x, c.to.y));
        holdModifiers(Qt::ShiftModifier);
        move(a.x(), a.y());
        press(a.x(), a.y(), Qt::MiddleButton);
        move(b.x(), b.y(), Qt::MiddleButton);
        release(b.x(), b.y(), Qt::MiddleButton);
        holdModifiers(Qt::NoModifier);
        EXPECT_EQ(newSteps(), QStringList{QString::fromLatin1(c.step)}) << c.name;
        expectMirrored(c.right, c.name, c.offReference);
        for (ZpMeshEdge& e : mesh->edges)
            e.selected = 0;
    }
}

TEST_P(MirroredToolsTest, AClickedFaceAndItsMirrorAreDeletedTogether)
{
    std::vector<int> right, left;
    addMirroredPatch(0.f, -0.1f, 2, 2, 0.1f, right, left);
    finish();
    auto* tool = static_cast<ZpSimpleEdit*>(selectTool(QStringLiteral("SimpleEdit")));
    ASSERT_NE(tool, nullptr);
    tool->onButton(QStringLiteral("simpleEdit_selectFacesOnly"));
    // The face on the bump's top: its mirror lies flat, off the exact mirror image of its centre.
    click(screenOf(onSurface(0.15f, 0.05f)));
    int selected = 0;
    for (const ZpMeshFace& f : mesh->faces)
        selected += f.selected != 0;
    EXPECT_EQ(selected, 2);
    tool->onDeletePressed();
    expectMirrored({6, 10, 3}, "a face and its mirror deleted");
}

INSTANTIATE_TEST_SUITE_P(SymmetricAndAsymmetricReference, MirroredToolsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AsymmetricScan" : "SymmetricPlane");
                         });
