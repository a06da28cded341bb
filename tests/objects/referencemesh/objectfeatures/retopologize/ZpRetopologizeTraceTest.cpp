// The retopologize feature's separatrix tracing: paths between the singularities of a sphere's work mesh along
// the search graph, each run holding only its own paths, and runs that have nothing to trace from.
#include "framework/ZpProperties.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "objects/referencemesh/objectfeatures/retopologize/quadlayout/ZpQuadLayout.h"
#include "scene/ZpScene.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpWindowFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace {

// The cube [-1, 1]^3 with n x n quads per side (two triangles each) pushed onto the unit sphere.
QByteArray sphereObj(int n)
{
    // Keyed by position on the cube, so corners shared by neighbouring quads and by adjoining
    // sides become one vertex and the sphere is closed. For n = 6 the grid step is 1/3, so keys
    // such as -333 and 333 stay apart while rounding noise disappears.
    std::map<std::array<long, 3>, int> index;
    QByteArray vertices, faces;
    int count = 0;
    const auto at = [&](double x, double y, double z) {
        const std::array<long, 3> key = {std::lround(x * 1000), std::lround(y * 1000), std::lround(z * 1000)};
        auto it = index.find(key);
        if (it != index.end())
            return it->second;
        // One coordinate is always -1 or 1, so the length is at least 1 and the division is
        // defined.
        const double l = std::sqrt(x * x + y * y + z * z);
        vertices += "v " + QByteArray::number(x / l, 'g', 12) + " " + QByteArray::number(y / l, 'g', 12) + " "
                    + QByteArray::number(z / l, 'g', 12) + "\n";
        // OBJ counts vertices from 1, hence the increment before use; the number matches the order
        // of the "v" lines.
        return index[key] = ++count;
    };
    for (int axis = 0; axis < 3; ++axis)
        for (int side : {-1, 1})
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) {
                    int q[4];
                    // The corners run (0,0), (1,0), (1,1), (0,1) in the two axes that follow the
                    // side's own axis cyclically, which is counter-clockwise seen from the
                    // positive end of that axis.
                    const int u[4] = {a, a + 1, a + 1, a}, w[4] = {b, b, b + 1, b + 1};
                    for (int c = 0; c < 4; ++c) {
                        double p[3];
                        p[axis] = side;
                        p[(axis + 1) % 3] = -1.0 + 2.0 * u[c] / n;
                        p[(axis + 2) % 3] = -1.0 + 2.0 * w[c] / n;
                        q[c] = at(p[0], p[1], p[2]);
                    }
                    const auto tri = [&](int x, int y, int z) {
                        faces += "f " + QByteArray::number(x) + " " + QByteArray::number(y) + " " + QByteArray::number(z)
                                 + "\n";
                    };
                    // On the negative side the same corner order would face inwards, so the last
                    // two corners of each triangle are swapped.
                    if (side > 0) {
                        tri(q[0], q[1], q[2]);
                        tri(q[0], q[2], q[3]);
                    } else {
                        tri(q[0], q[2], q[1]);
                        tri(q[0], q[3], q[2]);
                    }
                }
    return vertices + faces;
}

class RetopologizeTraceTest : public ZpWindowTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons"}; }
    void SetUp() override
    {
        ZpWindowTest::SetUp();
        buildWindow();
        dialogs.reset(new ZpScriptedDialogs());
        folder->write("reference.obj", sphereObj(6));
        reference = scene->loadReferenceMesh(folder->filePath("reference.obj"));
        // A fatal failure here keeps the test body from running, and the loop below needs the
        // mesh.
        ASSERT_NE(reference, nullptr);
        for (ZpObjectFeature* f : reference->features)
            if (auto* r = dynamic_cast<ZpRetopologize*>(f))
                feature = r;
        ASSERT_NE(feature, nullptr);
        set("retopologize_numFaces", 50);
        set("retopologize_numFacesMult", 10);
        set("retopologize_smoothSteps", 0);
        set("retopologize_adaptiveSmoothSteps", 0);
        set("retopologize_curvatureThresh", 0);
        reference->propertiesFromControls();
        // The result is dropped so that messages from loading don't mix with those the tests look
        // for.
        newLogLines();
    }
    void TearDown() override
    {
        dialogs.reset();
        ZpWindowTest::TearDown();
    }
    void set(const char* key, int value)
    {
        // Written to both the mesh and its properties so that the two agree, also when a test
        // changes a value after set-up.
        reference->setInt(key, value);
        reference->properties->setIntS(key, value);
    }
    void analyse()
    {
        // Cleared first, so that the None checked afterwards speaks of this run and not of an
        // earlier one.
        feature->stop = ZpRetopologize::Stop::None;
        feature->process();
    }

    std::unique_ptr<ZpScriptedDialogs> dialogs;
    ZpReferenceMesh* reference = nullptr;
    ZpRetopologize* feature = nullptr;
};

TEST_F(RetopologizeTraceTest, PathsRunAlongTheSearchGraphBetweenSingularities)
{
    analyse();
    ASSERT_EQ(feature->stop, ZpRetopologize::Stop::None);
    // A path has to end at a singularity other than its source, so there must be two.
    ASSERT_GE(feature->singularities.size(), 2u);
    int traced = 0;
    for (int source = 0; source < int(feature->singularities.size()); ++source) {
        SCOPED_TRACE(source);
        set("retopologize_traceSingIndex", source);
        feature->traceSeparatrices();
        ZpQuadLayout* layout = feature->quadLayout;
        ASSERT_NE(layout, nullptr);
        // Equal sizes let the same source number index both lists.
        ASSERT_EQ(layout->gSingularities.size(), feature->singularities.size());
        const int from = layout->gSingularities[size_t(source)].gPoint;
        // Each path must start at the current source, so paths left over from the previous source
        // would fail here.
        for (const ZpHPath& path : layout->paths) {
            ASSERT_GE(path.nodes.size(), 2u);
            EXPECT_EQ(path.nodes.front(), from);
            EXPECT_EQ(path.nodes.back(), path.target);
            EXPECT_NE(path.target, from);
            EXPECT_EQ(layout->gPoints[size_t(path.target)].isSingular, 1);
            // Each pair of successive nodes must be an edge in the list of the first one: a path
            // of 4 nodes gives 3 checks.
            for (size_t i = 0; i + 1 < path.nodes.size(); ++i) {
                const std::vector<ZpHEdge>& list = layout->H[size_t(path.nodes[i])];
                EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                                        [&](const ZpHEdge& e) { return e.to == path.nodes[i + 1]; }));
            }
            ++traced;
        }
        const QString text = newLogLines().join('\n');
        EXPECT_TRUE(text.contains(QStringLiteral("Traced %1 paths").arg(layout->paths.size()))) << qPrintable(text);
    }
    // A source without paths passes the loop above unchecked, so at least one path must have been
    // seen overall.
    EXPECT_GT(traced, 0);
}

TEST_F(RetopologizeTraceTest, NothingToTraceFromIsLogged)
{
    // Before any run there is no work mesh.
    feature->traceSeparatrices();
    ASSERT_NE(feature->quadLayout, nullptr);
    EXPECT_TRUE(feature->quadLayout->paths.empty());
    EXPECT_TRUE(newLogLines().join('\n').contains("No work mesh with a cross field to trace"));

    analyse();
    ASSERT_EQ(feature->stop, ZpRetopologize::Stop::None);
    // The nearest indices outside the valid range on either side: with 8 singularities, -1 and 8.
    for (int index : {-1, int(feature->singularities.size())}) {
        SCOPED_TRACE(index);
        set("retopologize_traceSingIndex", index);
        feature->traceSeparatrices();
        ASSERT_NE(feature->quadLayout, nullptr);
        EXPECT_TRUE(feature->quadLayout->paths.empty());
        EXPECT_TRUE(newLogLines().join('\n').contains(QStringLiteral("No singularity %1").arg(index)));
    }
}

} // namespace
