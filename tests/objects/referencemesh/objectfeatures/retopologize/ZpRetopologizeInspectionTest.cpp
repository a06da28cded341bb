// The retopologize feature's inspection aids without a window: salient feature lines on tiny hand-set
// fixtures, the alternative field path, and the work mesh written as OBJ.
#include "app/ZpInterface.h"
#include "framework/ZpProperties.h"
#include "geometry/Adjacency.h"
#include "geometry/MatrixFunctions.h"
#include "geometry/MeshMeasures.h"
#include "geometry/Normals.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "scene/ZpScene.h"
#include "support/ZpGridObj.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpWindowFixture.h"

#include <QFile>
#include <QLocale>

#include <clocale>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

Eigen::MatrixXd rows3(std::initializer_list<std::array<double, 3>> list)
{
    Eigen::MatrixXd M(Eigen::Index(list.size()), 3);
    Eigen::Index r = 0;
    for (const auto& row : list)
        M.row(r++) << row[0], row[1], row[2];
    return M;
}

Eigen::MatrixXi faces3(std::initializer_list<std::array<int, 3>> list)
{
    Eigen::MatrixXi F(Eigen::Index(list.size()), 3);
    Eigen::Index r = 0;
    for (const auto& row : list)
        F.row(r++) << row[0], row[1], row[2];
    return F;
}

// One right triangle in z = 0.
Eigen::MatrixXd triangleV()
{
    return rows3({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
}

// A central triangle 0 = (0, 1, 2) with one neighbour across each edge: 1 across 0-1, 2 across 1-2, 3
// across 2-0, all counter-clockwise in z = 0.
Eigen::MatrixXd fanV()
{
    return rows3({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, -1, 0}, {2, 2, 0}, {-1, 1, 0}});
}
// A shared edge runs in opposite directions in its two triangles, 0-1 in the centre and 1-0 in
// neighbour 1, which keeps all normals along +z. The double areas are 4, 2, 4 and 2; the tests
// below rely on these numbers.
Eigen::MatrixXi fanF()
{
    return faces3({{0, 1, 2}, {1, 0, 3}, {2, 1, 4}, {0, 2, 5}});
}

class RetopologizeInspectionTest : public ZpWindowTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons"}; }
    // The grid only provides a reference mesh that carries the feature; the tests then put their
    // own work mesh in place. The last call discards the log lines of the set-up, so log() starts
    // with those of the test.
    void SetUp() override
    {
        ZpWindowTest::SetUp();
        buildWindow();
        dialogs.reset(new ZpScriptedDialogs());
        folder->write("reference.obj", zpGridObj(2));
        reference = scene->loadReferenceMesh(folder->filePath("reference.obj"));
        ASSERT_NE(reference, nullptr);
        for (ZpObjectFeature* f : reference->features)
            if (auto* r = dynamic_cast<ZpRetopologize*>(f))
                feature = r;
        ASSERT_NE(feature, nullptr);
        newLogLines();
    }
    void TearDown() override
    {
        dialogs.reset();
        ZpWindowTest::TearDown();
    }
    // The work mesh and the tables the work-mesh set-up builds for it.
    void setMesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F)
    {
        // Comes first, since the regular and irregular sets are only added to: in a loop over
        // cases, the entries of the case before would otherwise count as well.
        feature->clearEigenData();
        feature->workVertices = V;
        feature->workFaces = F;
        zp::vertexTriangleAdjacency(V.rows(), F, feature->VF, feature->VFi);
        zp::triangleTriangleAdjacency(F, feature->TT, feature->TTi);
        zp::adjacencyList(F, feature->adjacency);
        // Guarantees one entry per row of V, also for a vertex that no triangle names, such as
        // vertex 6 in the extremality test.
        feature->adjacency.resize(size_t(V.rows()));
        zp::perFaceNormals(V, F, feature->faceNormals);
        // Both members receive the same barycentres, because the steps may read either of them.
        zp::barycenters(V, F, feature->faceCentroids);
        zp::barycenters(V, F, feature->faceBarycenters);
        zp::doubleArea(V, F, feature->faceDoubleAreas);
    }
    QString log() { return newLogLines().join('\n'); }
    // Writes the control and the property alike, so both agree whichever of them a step reads.
    void set(const char* key, int value)
    {
        reference->setInt(key, value);
        reference->properties->setIntS(key, value);
    }

    std::unique_ptr<ZpScriptedDialogs> dialogs;
    ZpReferenceMesh* reference = nullptr;
    ZpRetopologize* feature = nullptr;
};

void expectPoint(const Eigen::RowVector3d& actual, const Eigen::RowVector3d& expected, const std::string& what)
{
    EXPECT_LT((actual - expected).norm(), 1e-12) << what << ": " << actual << " expected " << expected;
}

// --- salient feature lines -----------------------------------------------------------------------------

TEST_F(RetopologizeInspectionTest, RegularityNeedsConsistentlyOrientableDirections)
{
    // At 120 degrees each pair has the dot product -0.5. Flipping the second and third direction
    // makes both agree with the first, but their own product stays -0.5, so no choice of signs
    // makes all three pairs positive. In the flipped case, turning the second direction alone is
    // enough.
    const double c = std::cos(2.0 * M_PI / 3.0), s = std::sin(2.0 * M_PI / 3.0);
    struct Case
    {
        const char* name;
        Eigen::MatrixXd dirs;
        bool regular;
    };
    const Case cases[] = {
        {"aligned", rows3({{1, 0, 0}, {1, 0.1, 0}, {1, -0.1, 0}}), true},
        {"one flipped", rows3({{1, 0, 0}, {-1, 0, 0}, {1, 0.2, 0}}), true},
        {"zero at a corner", rows3({{1, 0, 0}, {0, 0, 0}, {1, 0, 0}}), false},
        {"three directions a third of a turn apart", rows3({{1, 0, 0}, {c, s, 0}, {c, -s, 0}}), false},
        {"orthogonal pair", rows3({{1, 0, 0}, {0, 1, 0}, {1, 0, 0}}), false},
    };
    for (const Case& k : cases) {
        std::set<int> regular = {7}, irregular = {9};
        ZpRetopologize::compute_triangle_regularity(faces3({{0, 1, 2}}), k.dirs, regular, irregular);
        // The sets are added to, never emptied.
        EXPECT_EQ(regular, k.regular ? std::set<int>({0, 7}) : std::set<int>({7})) << k.name;
        EXPECT_EQ(irregular, k.regular ? std::set<int>({9}) : std::set<int>({0, 9})) << k.name;
    }
}

TEST_F(RetopologizeInspectionTest, VertexExtremalityIsTheAreaWeightedDerivativeOverRegularTriangles)
{
    // Two triangles at vertex 0 with double areas 4 and 2 (the fan's centre and its left neighbour), and a
    // vertex that no triangle uses.
    Eigen::MatrixXd V = fanV();
    V.conservativeResize(7, 3);
    V.row(6) << 5, 5, 0;
    setMesh(V, fanF());
    const Eigen::MatrixXd dirs = rows3({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
    // One gradient per triangle. As the directions run along x, only the first component counts:
    // the y parts 1 and 2 must not show up in the result.
    const Eigen::MatrixXd gradients = rows3({{3, 0, 0}, {5, 1, 0}, {7, 0, 0}, {-6, 2, 0}});
    struct Case
    {
        const char* name;
        int vertex;
        std::set<int> regular;
        double expected;
    };
    // The first case gives (12 - 12) / 6 = 0, where a plain mean would give -1.5; the second gives
    // (12 + 10 - 12) / 8 = 1.25. Triangle 2 does not touch vertex 0, so in the third case no area
    // is summed up and the result must be 0 rather than a division by zero.
    const Case cases[] = {
        {"centre and one neighbour", 0, {0, 3}, (4.0 * 3.0 + 2.0 * -6.0) / 6.0},
        {"all three triangles at vertex 0", 0, {0, 1, 3}, (4.0 * 3.0 + 2.0 * 5.0 + 2.0 * -6.0) / 8.0},
        {"no regular triangle", 0, {2}, 0.0},
        {"no triangle at all", 6, {0, 1, 2, 3}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(feature->vertex_extremality(c.vertex, dirs, gradients, c.regular), c.expected, 1e-12) << c.name;
}

TEST_F(RetopologizeInspectionTest, RegularTrianglesGiveSegmentsByTheCrossingRules)
{
    const Eigen::RowVector3d x0(0, 0, 0), x1(1, 0, 0), x2(0, 1, 0), mid12(0.5, 0.5, 0);
    struct Case
    {
        const char* name;
        bool maximal;
        Eigen::MatrixXd dirs;
        // `own` is the curvature of the kind under test, `other` that of the opposite kind; both
        // are given per corner, like the extremality `ext`.
        Eigen::Vector3d ext, own, other;
        std::vector<std::pair<Eigen::RowVector3d, Eigen::RowVector3d>> segments;
    };
    const Eigen::MatrixXd alongX = rows3({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
    const Eigen::MatrixXd againstX = rows3({{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}});
    // For the minimal kind the own curvature is -1, for the maximal kind the sign is turned to +1.
    // Zero for the other kind lets the own one dominate.
    const Eigen::Vector3d strong(-1, -1, -1), weak(0, 0, 0);
    // On this triangle the gradient of the values is (e1 - e0, e2 - e0). For {0, -1, 1} it is (-1,
    // 1), against the x direction, which the minimal kind accepts; {0, 1, -1} gives (1, -1), which
    // only the maximal kind accepts. The values -1 and 1 at corners 1 and 2 cross zero halfway, at
    // (0.5, 0.5). The case with equal signs uses reversed directions so that it passes the
    // gradient test and fails by the sign rule alone.
    const Case cases[] = {
        {"one zero corner and opposite signs: the corner and the crossing", false, alongX, {0, -1, 1}, strong, weak,
         {{x0, mid12}}},
        {"oriented values: a flipped direction flips its value", false, rows3({{1, 0, 0}, {-1, 0, 0}, {1, 0, 0}}),
         {0, 1, 1}, strong, weak, {{x0, mid12}}},
        {"maximal kind wants the gradient along the directions", true, alongX, {0, 1, -1}, -strong, weak,
         {{x0, mid12}}},
        {"gradient test fails", false, alongX, {0, 1, -1}, strong, weak, {}},
        {"other curvature dominates", false, alongX, {0, -1, 1}, strong, {2, 2, 2}, {}},
        {"same strict sign at every corner", false, againstX, {1, 2, 3}, strong, weak, {}},
        {"three corners below the snap", false, alongX, {0, -5e-10, 0}, strong, weak, {}},
        // Only the tiny 4e-10 passes the gradient test; the rules then see it as a zero corner.
        {"snapped in the rules but not in the gradient test", false, alongX, {4e-10, 0, -1}, strong, weak,
         {{x0, x1}}},
    };
    for (const Case& c : cases) {
        // Clears the segments and sets of the previous case. The triangle is then entered as
        // regular by hand, because feature_lines() is called here without the classification step.
        setMesh(triangleV(), faces3({{0, 1, 2}}));
        const Eigen::MatrixXd none = Eigen::MatrixXd::Zero(3, 3);
        const Eigen::VectorXd zero = Eigen::VectorXd::Zero(3);
        (c.maximal ? feature->maxRegularFaces : feature->minRegularFaces).insert(0);
        // The arguments come in pairs, minimal before maximal: curvatures, directions,
        // extremalities. The kind not under test gets zero directions and values and must end up
        // without segments.
        if (c.maximal)
            feature->feature_lines(feature->workVertices, feature->workFaces, c.other, c.own, none, c.dirs, zero,
                                   c.ext);
        else
            feature->feature_lines(feature->workVertices, feature->workFaces, c.own, c.other, c.dirs, none, c.ext,
                                   zero);
        const auto& got = c.maximal ? feature->maxFeatureSegments : feature->minFeatureSegments;
        EXPECT_TRUE((c.maximal ? feature->minFeatureSegments : feature->maxFeatureSegments).empty()) << c.name;
        ASSERT_EQ(got.size(), c.segments.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            expectPoint(got[i].row(0), c.segments[i].first, c.name);
            expectPoint(got[i].row(1), c.segments[i].second, c.name);
        }
    }
}

TEST_F(RetopologizeInspectionTest, IrregularTrianglesJoinCrossingsOnEdgesOfMarkedRegularNeighbours)
{
    const Eigen::MatrixXd V = fanV();
    const Eigen::RowVector3d x0 = V.row(0), x1 = V.row(1), x2 = V.row(2), x5 = V.row(5);
    const Eigen::RowVector3d centre = (x0 + x1 + x2) / 3.0, mid02 = (x0 + x2) / 2.0;
    const double r = 1.0 / std::sqrt(2.0);
    // The diagonal direction lets every neighbour pass the gradient test at once: in the first
    // case the values rise towards vertices 3 and 5, which lie downwards and to the left, and fall
    // towards vertex 4, which lies up to the right.
    const Eigen::MatrixXd dirs = Eigen::RowVector3d(r, r, 0).replicate(6, 1);
    struct Case
    {
        const char* name;
        std::set<int> regular;
        Eigen::VectorXd ext;
        size_t count;
        // The expected tail of the list: the central triangle's segments.
        std::vector<std::pair<Eigen::RowVector3d, Eigen::RowVector3d>> tail;
    };
    Eigen::VectorXd allSnapped(6), onePoint(6);
    // The first three values are so close to zero that the corners of the centre count as zero,
    // although two of them have opposite signs.
    allSnapped << 5e-10, -5e-10, 0, 1, -1, 1;
    // Neighbour 1 sees 0, 1 and 1 at its corners, which is a single point. Neighbour 3 sees 1, -1
    // and 0, which is a segment from the middle of edge 0-2 to vertex 5.
    onePoint << 1, 0, -1, 1, 0, 0;
    const Case cases[] = {
        // Each neighbour has a segment; the centre's three corners are crossings: three segments from
        // its barycentre, to its corners 1, 2 and 0.
        {"three snapped corners", {1, 2, 3}, allSnapped, 6, {{centre, x1}, {centre, x2}, {centre, x0}}},
        // Neighbour 1 has one point (corner 1): no segment, but marked, so its edge gives the centre corner 1.
        {"one-point neighbour is marked", {1, 3}, onePoint, 2, {{x1, mid02}}},
        // Without neighbour 1 only one crossing is left: nothing.
        {"unmarked or irregular neighbour gives nothing", {3}, onePoint, 1, {{mid02, x5}}},
    };
    for (const Case& c : cases) {
        setMesh(V, fanF());
        // The centre is treated as irregular simply because it is missing from this set.
        feature->minRegularFaces = c.regular;
        const Eigen::VectorXd strong = Eigen::VectorXd::Constant(6, -1.0), weak = Eigen::VectorXd::Zero(6);
        feature->feature_lines(V, feature->workFaces, strong, weak, dirs, Eigen::MatrixXd::Zero(6, 3), c.ext, weak);
        const auto& got = feature->minFeatureSegments;
        // Has to be fatal: with fewer segments than the tail, the unsigned subtraction below would
        // wrap around.
        ASSERT_EQ(got.size(), c.count) << c.name;
        for (size_t i = 0; i < c.tail.size(); ++i) {
            // Regular triangles are handled first, so the segments of the centre stand at the end.
            // With 6 segments and a tail of 3, the comparison starts at index 3.
            const auto& s = got[got.size() - c.tail.size() + i];
            expectPoint(s.row(0), c.tail[i].first, c.name);
            expectPoint(s.row(1), c.tail[i].second, c.name);
        }
        EXPECT_TRUE(feature->maxFeatureSegments.empty()) << c.name;
    }
}

TEST_F(RetopologizeInspectionTest, CotangentWeightsNeedExactlyTwoTrianglesWithArea)
{
    struct Case
    {
        const char* name;
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        int i, j;
        float expected;
    };
    Eigen::MatrixXd flatV = fanV();
    // The edge still has two triangles, but one has no area, so its cotangent would divide by
    // zero; the weight has to be 0 instead.
    flatV.row(3) << 1, 0, 0; // neighbour 1 collapses onto the edge 0-1
    Eigen::MatrixXd finV = fanV();
    finV.conservativeResize(7, 3);
    finV.row(6) << 1, 0, 1;
    Eigen::MatrixXi finF(5, 3);
    // The added triangle uses edge 0-1 a third time, beside triangles 0 and 1.
    finF << fanF(), (Eigen::RowVector3i() << 0, 1, 6).finished();
    const Case cases[] = {
        // Opposite corners (0, 2) and (1, -1): cotangents 1 and 0.
        {"inner edge", fanV(), fanF(), 0, 1, 0.5f},
        {"same edge from its other end", fanV(), fanF(), 1, 0, 0.5f},
        {"border edge", fanV(), fanF(), 0, 3, 0.f},
        {"vertices without a shared edge", fanV(), fanF(), 3, 4, 0.f},
        {"edge of three triangles", finV, finF, 0, 1, 0.f},
        {"edge of a triangle without area", flatV, fanF(), 0, 1, 0.f},
    };
    for (const Case& c : cases) {
        setMesh(c.V, c.F);
        const float w = feature->cotan_weight(c.i, c.j);
        EXPECT_TRUE(std::isfinite(w)) << c.name;
        EXPECT_FLOAT_EQ(w, c.expected) << c.name;
    }
}

TEST_F(RetopologizeInspectionTest, OneSmoothingStepUsesUnnormalisedCotangentWeights)
{
    setMesh(fanV(), fanF());
    const Eigen::MatrixXd aligned = Eigen::RowVector3d(1, 0, 0).replicate(6, 1);
    {
        // With equal values and aligned directions every difference to a neighbour is zero, so a
        // step must change nothing, whatever the weights are.
        Eigen::VectorXd minExt = Eigen::VectorXd::Constant(6, 2.0), maxExt = Eigen::VectorXd::Constant(6, -3.0);
        feature->smooth_feature_line(feature->workVertices, aligned, aligned, minExt, maxExt);
        EXPECT_TRUE(minExt.isApproxToConstant(2.0, 1e-12)) << minExt.transpose();
        EXPECT_TRUE(maxExt.isApproxToConstant(-3.0, 1e-12)) << maxExt.transpose();
    }
    // Vertex 3 lies on border edges only: its neighbours do not pull it. Vertex 0 is pulled by vertex 1
    // across the inner edge of weight 0.5, and a flipped direction at 1 flips the value it pulls with.
    Eigen::VectorXd minExt = Eigen::VectorXd::Zero(6), maxExt = Eigen::VectorXd::Zero(6);
    minExt(1) = 1.0;
    maxExt(1) = 1.0;
    Eigen::MatrixXd flipped = aligned;
    flipped.row(1) *= -1.0;
    minExt(3) = 4.0;
    // The minimal kind gets the aligned directions and the maximal kind the flipped ones, so the
    // same start value 1 at vertex 1 pulls up in one and down in the other.
    feature->smooth_feature_line(feature->workVertices, aligned, flipped, minExt, maxExt);
    EXPECT_DOUBLE_EQ(minExt(3), 4.0);
    const double w01 = double(feature->cotan_weight(0, 1)), w02 = double(feature->cotan_weight(0, 2));
    // The step factor is 0.1 and the weight 0.5, so vertex 0 moves from 0 to 0.05, and to -0.05 in
    // the maximal kind.
    EXPECT_NEAR(minExt(0), 0.1 * w01 * 1.0, 1e-12);
    EXPECT_NEAR(maxExt(0), -0.1 * w01 * 1.0, 1e-12);
    // Edge 1-2 has right angles opposite on both sides, hence weight 0 and an expected value of 0.
    // Vertex 2 must also see the old value of vertex 0: with the updated 0.05 it would move by 0.1
    // * 0.5 * 0.05 = 0.0025.
    EXPECT_NEAR(minExt(2), 0.1 * double(feature->cotan_weight(2, 1)) * 1.0, 1e-12);
    // Makes the check above meaningful, since vertex 2 is really coupled to vertex 0.
    EXPECT_GT(w02, 0.0);
}

TEST_F(RetopologizeInspectionTest, TheWholeExtractionFillsItsMembersAndTimesItself)
{
    // A bumpy sheet: z varies, so principal curvatures exist.
    const int n = 12;
    // 13 x 13 = 169 vertices and 2 * 12 * 12 = 288 triangles.
    Eigen::MatrixXd V((n + 1) * (n + 1), 3);
    Eigen::MatrixXi F(2 * n * n, 3);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            V.row(j * (n + 1) + i) << i, j, 2.0 * std::sin(i * 0.5) * std::cos(j * 0.4);
    for (int j = 0, f = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Index of the cell's lower left vertex; a row holds n + 1 vertices. The cell at 0 is
            // split along its diagonal into (0, 1, 14) and (0, 14, 13).
            const int a = j * (n + 1) + i;
            F.row(f++) << a, a + 1, a + n + 2;
            F.row(f++) << a, a + n + 2, a + n + 1;
        }
    setMesh(V, F);
    feature->calcSalients();
    const QString lines = log();
    EXPECT_TRUE(lines.contains("Calculate principal directions...") && lines.contains("done in")) << lines.toStdString();
    EXPECT_EQ(feature->faceDoubleAreas.size(), F.rows());
    // The gradient operator has three rows for each triangle, one per coordinate.
    EXPECT_EQ(feature->faceGradient.rows(), 3 * F.rows());
    EXPECT_EQ(feature->minExtremality.size(), V.rows());
    EXPECT_TRUE(feature->minExtremality.allFinite());
    EXPECT_TRUE(feature->maxExtremality.allFinite());
    // Each triangle belongs to exactly one class per kind, so the two sizes add up to the triangle
    // count.
    EXPECT_EQ(feature->minRegularFaces.size() + feature->minIrregularFaces.size(), size_t(F.rows()));
    EXPECT_EQ(feature->maxRegularFaces.size() + feature->maxIrregularFaces.size(), size_t(F.rows()));
    EXPECT_FALSE(feature->minFeatureSegments.empty() && feature->maxFeatureSegments.empty());
    // Every segment lies inside the sheet's bounds.
    for (const auto* list : {&feature->minFeatureSegments, &feature->maxFeatureSegments})
        for (const auto& s : *list) {
            // Segment ends are corners, crossings on edges or barycentres, so they cannot leave
            // the range of the vertices; the margin only absorbs rounding.
            EXPECT_TRUE(s.allFinite());
            EXPECT_TRUE((s.col(0).array() >= -1e-9).all() && (s.col(0).array() <= n + 1e-9).all());
        }
    // A second extraction after the sheet moved classifies afresh: no triangle is in both classes.
    feature->workVertices.col(2) *= -0.5;
    feature->workVertices.col(0) += 0.3 * feature->workVertices.col(1).array().sin().matrix();
    // The classification itself only adds to its sets, so calcSalients() has to empty them first.
    // Otherwise a triangle that changed class would now be in both, and the sizes would exceed the
    // triangle count.
    feature->calcSalients();
    for (const auto& kind : {std::make_pair(&feature->minRegularFaces, &feature->minIrregularFaces),
                             std::make_pair(&feature->maxRegularFaces, &feature->maxIrregularFaces)}) {
        EXPECT_EQ(kind.first->size() + kind.second->size(), size_t(F.rows()));
        for (int f : *kind.first)
            EXPECT_EQ(kind.second->count(f), 0u) << f;
    }
    feature->clearEigenData();
    EXPECT_TRUE(feature->minRegularFaces.empty() && feature->minFeatureSegments.empty());
    EXPECT_EQ(feature->minExtremality.size(), 0);
}

TEST_F(RetopologizeInspectionTest, ExtractionWithoutAWorkMeshLogsAndLeavesNothing)
{
    // The reference mesh is still loaded; only the work mesh is gone, which has to end in a log
    // message.
    feature->clearEigenData();
    feature->calcSalients();
    EXPECT_TRUE(feature->minFeatureSegments.empty());
    EXPECT_TRUE(log().contains("No work mesh for feature lines"));
}

// --- alternative field path ----------------------------------------------------------------------------

TEST_F(RetopologizeInspectionTest, RawFieldRowsBecomeUnitVectorsAndZeroRowsStayZero)
{
    setMesh(fanV(), fanF());
    // Columns 0 to 2 hold the first vector and 3 to 5 the second. The seventh column must be
    // ignored, so its 9 may not appear in any result.
    Eigen::MatrixXd raw(4, 7);
    raw.row(0) << 1, 0, 0, 0, 2, 0, 9;
    // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The zero vector beside it must stay zero,
    // as dividing by its length would give NaN.
    raw.row(1) << 0, 3, 4, 0, 0, 0, 9;
    raw.row(2) << 0, 0, 0, -5, 0, 0, 9;
    raw.row(3) << 2, 2, 0, 0, 0, 7, 9;
    feature->fieldReady = false;
    feature->transferRawFieldToX1X2(raw);
    EXPECT_TRUE(feature->fieldReady);
    EXPECT_TRUE(feature->X1.isApprox(rows3({{1, 0, 0}, {0, 0.6, 0.8}, {0, 0, 0}, {std::sqrt(0.5), std::sqrt(0.5), 0}})));
    EXPECT_TRUE(feature->X2.isApprox(rows3({{0, 1, 0}, {0, 0, 0}, {-1, 0, 0}, {0, 0, 1}})));
    EXPECT_TRUE(feature->X1.allFinite() && feature->X2.allFinite());

    // A field of another mesh changes nothing.
    feature->fieldReady = false;
    // Three rows do not fit four triangles: the flag stays down and the earlier field with its
    // four rows is kept.
    feature->transferRawFieldToX1X2(Eigen::MatrixXd::Ones(3, 6));
    EXPECT_FALSE(feature->fieldReady);
    EXPECT_EQ(feature->X1.rows(), 4);
}

TEST_F(RetopologizeInspectionTest, SingularFaceFilterClearsEveryTagUnlikeTheCurvatureFilter)
{
    // Vertex 0 is singular and lies in triangles 0, 1 and 3. The lambda sets everything up again
    // for each filter, since a filter changes the tags.
    const auto prepare = [this]() {
        setMesh(fanV(), fanF());
        feature->faceTags.resize(4);
        // Centre border, neighbour 1 hard edge, neighbour 2 curvature (away from vertex 0), neighbour 3 curvature.
        feature->faceTags << 3, 5, 1, 1;
        feature->singularities = {0};
        feature->cornerSingularity.setZero(4, 3);
        // Marks the corner at which each triangle holds vertex 0: corner 0 in triangles 0 and 3,
        // corner 1 in triangle 1.
        for (size_t i = 0; i < feature->VF[0].size(); ++i)
            feature->cornerSingularity(feature->VF[0][i], feature->VFi[0][i]) = 1.0;
    };
    prepare();
    // Only triangle 3 both touches the singular vertex and has the curvature tag, so the border
    // and hard-edge tags survive.
    EXPECT_EQ(feature->filterFrameFieldSingularities(), 1);
    EXPECT_EQ(feature->faceTags, (Eigen::VectorXi(4) << 3, 5, 1, 0).finished());

    prepare();
    newLogLines();
    // Here the three triangles at vertex 0 lose their tags whatever these were; triangle 2 does
    // not touch the vertex and keeps its own.
    EXPECT_EQ(feature->filterSingularities(), 3);
    EXPECT_EQ(feature->faceTags, (Eigen::VectorXi(4) << 0, 0, 1, 0).finished());
    EXPECT_TRUE(log().contains("Filtered 3 singular triangles 4 1"));
}

TEST_F(RetopologizeInspectionTest, BorderTaggingOverwritesOnlyBorderTriangles)
{
    setMesh(fanV(), fanF());
    feature->faceTags.resize(4);
    feature->faceTags << 5, 3, 0, 4;
    feature->calcBorderDirections();
    // The centre has a neighbour across each edge and keeps 5. The other three have open edges and
    // get tag 1, whatever they held before.
    EXPECT_EQ(feature->faceTags, (Eigen::VectorXi(4) << 5, 1, 1, 1).finished());
}

TEST_F(RetopologizeInspectionTest, GradientOfALinearScalarIsConstantOnAFlatMesh)
{
    setMesh(fanV(), fanF());
    Eigen::VectorXd scalar = 2.5 * feature->workVertices.col(0) - 0.5 * feature->workVertices.col(1);
    scalar.array() += 7.0;
    // The input must come back unchanged, hence the copy.
    const Eigen::VectorXd copy = scalar;
    Eigen::MatrixXd out;
    feature->calcGradient(scalar, out);
    EXPECT_EQ(scalar, copy);
    // The result has one row per vertex, not per triangle.
    ASSERT_EQ(out.rows(), 6);
    for (Eigen::Index v = 0; v < out.rows(); ++v)
        EXPECT_LT((out.row(v) - Eigen::RowVector3d(2.5, -0.5, 0)).norm(), 1e-12) << v;

    // A triangle without area adds a zero gradient, never a non-finite one.
    Eigen::MatrixXd flat = fanV();
    flat.row(3) << 1, 0, 0;
    setMesh(flat, fanF());
    feature->calcGradient(scalar, out);
    EXPECT_TRUE(out.allFinite());
    // Vertex 2 belongs to triangles 0, 2 and 3 but not to the flat triangle 1, so its gradient
    // must still be exact.
    EXPECT_LT((out.row(2) - Eigen::RowVector3d(2.5, -0.5, 0)).norm(), 1e-12);
}

TEST_F(RetopologizeInspectionTest, PolyVectorConstraintsPairEachDirectionWithItsNormalTurn)
{
    setMesh(fanV(), fanF());
    feature->constrainedFaces = (Eigen::VectorXi(3) << 0, 2, 3).finished();
    // Row i belongs to triangle constrainedFaces(i): an ordinary direction, one along the normal
    // and a zero one.
    feature->constraintDirs = rows3({{2, 0, 0}, {0, 0, 1}, {0, 0, 0}});
    const Eigen::MatrixXd rows = feature->nPolyConstraints();
    ASSERT_EQ(rows.rows(), 3);
    ASSERT_EQ(rows.cols(), 6);
    // The second vector is the direction crossed with the normal, at unit length: (2, 0, 0) x (0,
    // 0, 1) = (0, -2, 0), which becomes (0, -1, 0). The first keeps its length 2.
    EXPECT_TRUE(rows.row(0).isApprox((Eigen::RowVectorXd(6) << 2, 0, 0, 0, -1, 0).finished()));
    // Along the normal: no second vector, and no NaN.
    EXPECT_EQ(rows.row(1), (Eigen::RowVectorXd(6) << 0, 0, 1, 0, 0, 0).finished());
    EXPECT_EQ(rows.row(2), Eigen::RowVectorXd::Zero(6));
}

TEST_F(RetopologizeInspectionTest, PolyVectorFieldIsAUnitCrossOnTheWorkMesh)
{
    set("retopologize_numFaces", 50);
    set("retopologize_numFacesMult", 10);
    set("retopologize_smoothSteps", 0);
    // Takes the values of the controls over into the properties before process() is started
    // directly rather than through the button.
    reference->propertiesFromControls();
    feature->process();
    ASSERT_EQ(feature->stop, ZpRetopologize::Stop::None);
    const Eigen::Index nF = feature->workFaces.rows();
    ASSERT_GT(nF, 0);
    ASSERT_GT(feature->constrainedFaces.size(), 0);
    // A copy, because calcNPolyField() has to replace X1 and X2 but leave the singularities of the
    // run alone.
    const std::vector<int> singular = feature->singularities;
    newLogLines();
    feature->calcNPolyField();
    const QString lines = log();
    EXPECT_TRUE(lines.contains("Interpolate NPoly") && lines.contains("done in")) << lines.toStdString();
    EXPECT_FALSE(lines.contains("Warning:")) << lines.toStdString();
    ASSERT_EQ(feature->X1.rows(), nF);
    ASSERT_EQ(feature->X2.rows(), nF);
    for (Eigen::Index f = 0; f < nF; ++f) {
        EXPECT_NEAR(feature->X1.row(f).norm(), 1.0, 1e-9) << f;
        EXPECT_NEAR(feature->X2.row(f).norm(), 1.0, 1e-9) << f;
        EXPECT_NEAR(feature->X1.row(f).dot(feature->X2.row(f)), 0.0, 1e-9) << f;
    }
    // A flat sheet locked along its border: the field follows the constraints.
    for (Eigen::Index i = 0; i < feature->constrainedFaces.size(); ++i) {
        const int f = feature->constrainedFaces(i);
        const Eigen::RowVector3d d = feature->constraintDirs.row(i).normalized();
        // The constraint may be met by either vector of the cross and in either sense. For d = (1,
        // 0, 0), X1 = (0, 1, 0) and X2 = (-1, 0, 0) the larger absolute value is 1, which is a
        // match.
        const double c = std::max(std::abs(feature->X1.row(f).dot(d)), std::abs(feature->X2.row(f).dot(d)));
        EXPECT_NEAR(c, 1.0, 1e-6) << f;
    }
    EXPECT_EQ(feature->singularities, singular);
}

// --- work-mesh export ----------------------------------------------------------------------------------

TEST_F(RetopologizeInspectionTest, WorkMeshExportWritesTheParametrisationWhenThereIsOne)
{
    setMesh(rows3({{0, 0, 0}, {1.5, 0, 0}, {0, -2.25, 0.125}, {1, 1, 1}}), faces3({{0, 1, 2}, {1, 3, 2}}));
    const std::string header = "#File saved by Zephran 3.0\n#\n"
                               "v 0.000000 0.000000 0.000000\n"
                               "v 1.500000 0.000000 0.000000\n"
                               "v 0.000000 -2.250000 0.125000\n"
                               "v 1.000000 1.000000 1.000000\n\n";
    struct Case
    {
        const char* name;
        bool parametrised;
        const char* locale;
        std::string expected;
    };
    // The expected text uses 1-based indices, with the texture index after the slash. The
    // comma-decimal case must give exactly the same text as the one before it.
    const Case cases[] = {
        {"before a parametrisation", false, "C", header + "\nf 1 2 3\nf 2 4 3\n"},
        {"after a parametrisation", true, "C",
         header + "vt 0.000000 0.500000\nvt -1.000000 2.000000\nvt 3.250000 0.000000\nvt 1.000000 1.000000\nvt "
                  "0.100000 0.200000\n\nf 1/1 2/2 3/3\nf 2/4 4/5 3/3\n"},
        {"under a comma-decimal locale", true, "de_DE.UTF-8",
         header + "vt 0.000000 0.500000\nvt -1.000000 2.000000\nvt 3.250000 0.000000\nvt 1.000000 1.000000\nvt "
                  "0.100000 0.200000\n\nf 1/1 2/2 3/3\nf 2/4 4/5 3/3\n"},
    };
    for (const Case& c : cases) {
        if (c.parametrised) {
            // There are five texture points for four vertices, as at a seam: vertex 2 is written
            // as 2/2 in the first triangle and as 2/4 in the second.
            feature->UV.resize(5, 2);
            feature->UV << 0, 0.5, -1, 2, 3.25, 0, 1, 1, 0.1, 0.2;
            feature->FUV = faces3({{0, 1, 2}, {3, 4, 2}});
        } else {
            feature->UV.resize(0, 2);
            feature->FUV.resize(0, 3);
        }
        // Copied into a string because a later setlocale() may overwrite the text it returned.
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        const QLocale previousQt;
        std::setlocale(LC_ALL, c.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const QString path = folder->filePath(QStringLiteral("work.obj"));
        // Removes the file of the previous case, which could otherwise pass for the output of this
        // one.
        QFile::remove(path);
        dialogs->expectFile(path);
        newLogLines();
        EXPECT_TRUE(feature->exportWorkMesh()) << c.name;
        // Both locales are restored before the next ASSERT, which would leave the test on failure
        // and carry the changed locale into the following ones.
        std::setlocale(LC_ALL, previous.c_str());
        QLocale::setDefault(previousQt);
        ASSERT_FALSE(dialogs->asked.isEmpty());
        EXPECT_EQ(dialogs->asked.last().text, QStringLiteral("Save Parametric Mesh"));
        EXPECT_EQ(dialogs->asked.last().filter, QStringLiteral("Obj Files (*.obj)"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(file.readAll().toStdString(), c.expected) << c.name;
        EXPECT_TRUE(log().contains("Done")) << c.name;
    }
}

TEST_F(RetopologizeInspectionTest, WorkMeshExportCancelledOrUnwritableIsNotReportedAsDone)
{
    setMesh(triangleV(), faces3({{0, 1, 2}}));
    // Cancelled: no file, no "Done".
    newLogLines();
    // No file was scripted for the dialog, which stands for a cancelled choice.
    EXPECT_FALSE(feature->exportWorkMesh());
    EXPECT_FALSE(log().contains("Done"));

    // The folder does not exist, so the file cannot be opened; the message has to name the path.
    const QString path = folder->filePath(QStringLiteral("missing/folder/work.obj"));
    dialogs->expectFile(path);
    newLogLines();
    EXPECT_FALSE(feature->exportWorkMesh());
    const QString lines = log();
    EXPECT_TRUE(lines.contains("Error:")) << lines.toStdString();
    EXPECT_TRUE(lines.contains(path)) << lines.toStdString();
    EXPECT_FALSE(lines.contains("Done"));
    EXPECT_FALSE(QFile::exists(path));

    // A parametrisation of other triangles is not used: its corners would name nothing.
    feature->UV.setZero(2, 2);
    // Two parametrised triangles against one work triangle: the corners do not correspond, so the
    // face must be written without texture indices.
    feature->FUV = faces3({{0, 1, 1}, {1, 1, 0}});
    EXPECT_EQ(feature->workMeshObjText().find("f 1/"), std::string::npos);
}

} // namespace
