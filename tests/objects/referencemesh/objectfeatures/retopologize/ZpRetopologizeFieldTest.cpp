// The retopologize feature's surface analysis and cross field: dihedral angles, curvature flags, constraint
// tags from borders, guides and sharp edges, hard-feature records, the field with its singularities, the
// size and anisotropy fields, and a field the kernels refuse.
#include "app/ZpInterface.h"
#include "framework/ZpProperties.h"
#include "geometry/Adjacency.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "objects/referencemesh/objectfeatures/retopologize/singularity/ZpSingularityFinder.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpWindowFixture.h"

#include <Eigen/Geometry>

#include <array>
#include <cmath>
#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace {

using Kind = ZpDialogRequest::Kind;

// OBJ text of a flat sheet at z = 0 with w by h unit quads, its left side at x0. Each quad is cut
// into two triangles that run counter-clockwise seen from +z, so all normals point up.
QByteArray gridObj(int w, int h, double x0 = 0.0)
{
    QByteArray text;
    for (int j = 0; j <= h; ++j)
        for (int i = 0; i <= w; ++i)
            text += "v " + QByteArray::number(x0 + i) + " " + QByteArray::number(j) + " 0\n";
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // OBJ indices start at 1 and a row holds w + 1 vertices. For w = 2, j = 1, i = 0 the
            // quad is a = 4, b = 5, c = 8, d = 7, giving the triangles 4 5 8 and 4 8 7.
            const int a = j * (w + 1) + i + 1;
            const QByteArray sa = QByteArray::number(a), sb = QByteArray::number(a + 1);
            const QByteArray sc = QByteArray::number(a + w + 2), sd = QByteArray::number(a + w + 1);
            text += "f " + sa + " " + sb + " " + sc + "\nf " + sa + " " + sc + " " + sd + "\n";
        }
    return text;
}

// The cube [-1, 1]^3 with n x n quads per side (two triangles each), optionally pushed onto the unit sphere.
QByteArray cubeObj(int n, bool round)
{
    // Welds corners that several quads share. Without it every quad would bring its own vertices
    // and the cube would fall apart into open pieces instead of one closed surface.
    std::map<std::array<long, 3>, int> index;
    QByteArray vertices, faces;
    int count = 0;
    const auto at = [&](double x, double y, double z) {
        // The key is the position on the cube in rounded thousandths, taken before any push onto
        // the sphere, so tiny rounding differences between sides still meet in one vertex.
        const std::array<long, 3> key = {std::lround(x * 1000), std::lround(y * 1000), std::lround(z * 1000)};
        auto it = index.find(key);
        if (it != index.end())
            return it->second;
        // Dividing by the distance from the centre puts the point on the unit sphere; a length of
        // 1 leaves the cube as it is.
        double l = round ? std::sqrt(x * x + y * y + z * z) : 1.0;
        vertices += "v " + QByteArray::number(x / l, 'g', 12) + " " + QByteArray::number(y / l, 'g', 12) + " "
                    + QByteArray::number(z / l, 'g', 12) + "\n";
        // The increment comes first, so numbering starts at 1 as OBJ faces need.
        return index[key] = ++count;
    };
    for (int axis = 0; axis < 3; ++axis)
        for (int side : {-1, 1})
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) {
                    int q[4];
                    const int u[4] = {a, a + 1, a + 1, a}, w[4] = {b, b, b + 1, b + 1};
                    for (int c = 0; c < 4; ++c) {
                        double p[3];
                        p[axis] = side;
                        // The two in-plane axes follow the side's axis cyclically, so the corners
                        // run counter-clockwise seen from the positive end. Steps 0 to n map onto
                        // -1 to 1: with n = 6, step 3 lands on 0.
                        p[(axis + 1) % 3] = -1.0 + 2.0 * u[c] / n;
                        p[(axis + 2) % 3] = -1.0 + 2.0 * w[c] / n;
                        q[c] = at(p[0], p[1], p[2]);
                    }
                    const auto tri = [&](int x, int y, int z) {
                        faces += "f " + QByteArray::number(x) + " " + QByteArray::number(y) + " " + QByteArray::number(z)
                                 + "\n";
                    };
                    if (side > 0) {
                        tri(q[0], q[1], q[2]);
                        tri(q[0], q[2], q[3]);
                    } else {
                        // On the negative side the same corner order would face inwards, so two
                        // corners trade places to keep the normals outward.
                        tri(q[0], q[2], q[1]);
                        tri(q[0], q[3], q[2]);
                    }
                }
    return vertices + faces;
}

// Runs the feature on small generated meshes. A test calls load() first, then set() for options
// that differ from the baseline, then analyse(), and reads the results straight from the feature's
// fields.
class RetopologizeFieldTest : public ZpWindowTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons"}; }
    void SetUp() override
    {
        ZpWindowTest::SetUp();
        buildWindow();
        dialogs.reset(new ZpScriptedDialogs());
        newLogLines();
    }
    void TearDown() override
    {
        // The scripted dialogs go before the window they were created after, in reverse order of
        // SetUp.
        dialogs.reset();
        ZpWindowTest::TearDown();
    }
    // Returns false if the file gives no mesh or the mesh carries no ZpRetopologize feature. Tests
    // have to assert on it, because set() and analyse() use both pointers unchecked. Smoothing and
    // the curvature threshold are zeroed here, so options must be set after this call.
    bool load(const QByteArray& text, int faces = 50)
    {
        folder->write("reference.obj", text);
        reference = scene->loadReferenceMesh(folder->filePath("reference.obj"));
        if (!reference)
            return false;
        for (ZpObjectFeature* f : reference->features)
            if (auto* r = dynamic_cast<ZpRetopologize*>(f))
                feature = r;
        set("retopologize_numFaces", faces);
        set("retopologize_numFacesMult", 10);
        set("retopologize_smoothSteps", 0);
        set("retopologize_adaptiveSmoothSteps", 0);
        set("retopologize_curvatureThresh", 0);
        newLogLines();
        return feature != nullptr;
    }
    // Stores the value both on the reference object and in its properties. The argument's type
    // picks the overload, so a float option needs a float: a plain double literal would be
    // ambiguous between the three.
    void set(const char* key, int value)
    {
        reference->setInt(key, value);
        reference->properties->setIntS(key, value);
    }
    void set(const char* key, bool value)
    {
        reference->setBool(key, value);
        reference->properties->setBoolS(key, value);
    }
    void set(const char* key, float value)
    {
        reference->setFloat(key, value);
        reference->properties->setFloatS(key, value);
    }
    // The controls are read before the run so that values from set() take effect, and stop is
    // cleared so that an earlier run's result cannot be mistaken for this one's.
    void analyse()
    {
        reference->propertiesFromControls();
        feature->stop = ZpRetopologize::Stop::None;
        feature->process();
    }
    // Reading consumes the lines. Keep the returned string when several checks need the same run's
    // log.
    QString log() { return newLogLines().join('\n'); }
    // Tags as the tests use them: 0 is free, 1 curvature, 2 symmetry, 3 open border, 4 guide line,
    // 5 hard edge.
    int tagged(int tag) const { return int((feature->faceTags.array() == tag).count()); }
    // The unit field: both directions of unit length, a quarter turn apart in every face's plane.
    void expectCrossField() const
    {
        const Eigen::Index nF = feature->workFaces.rows();
        // A failed ASSERT leaves only this helper, not the calling test; it keeps the loop from
        // reading rows that do not exist.
        ASSERT_EQ(feature->X1.rows(), nF);
        ASSERT_EQ(feature->X2.rows(), nF);
        for (Eigen::Index f = 0; f < nF; ++f) {
            EXPECT_NEAR(feature->X1.row(f).norm(), 1.0, 1e-9);
            EXPECT_NEAR(feature->X2.row(f).norm(), 1.0, 1e-9);
            EXPECT_NEAR(feature->X1.row(f).dot(feature->X2.row(f)), 0.0, 1e-9);
            EXPECT_NEAR(feature->X1.row(f).dot(feature->faceNormals.row(f)), 0.0, 1e-6);
            // X2 is X1 turned counter-clockwise about the normal.
            const Eigen::Vector3d x1 = feature->X1.row(f).transpose(), x2 = feature->X2.row(f).transpose();
            EXPECT_GT(x1.cross(x2).dot(feature->faceNormals.row(f).transpose()), 0.99);
        }
    }

    std::unique_ptr<ZpScriptedDialogs> dialogs;
    ZpReferenceMesh* reference = nullptr;
    // Null until load() finds it, and the value load() judges its success by.
    ZpRetopologize* feature = nullptr;
};

TEST_F(RetopologizeFieldTest, AFlatSheetIsLockedAlongItsBorder)
{
    ASSERT_TRUE(load(gridObj(10, 10)));
    analyse();
    ASSERT_EQ(feature->stop, ZpRetopologize::Stop::None);
    const Eigen::Index nF = feature->workFaces.rows();
    ASSERT_GT(nF, 0);
    ASSERT_EQ(feature->dihedralAngles.size(), size_t(feature->EV.rows()));
    // 180 degrees means flat. There is one angle per edge, open border edges included, so an edge
    // with a single face must read as flat too.
    for (float angle : feature->dihedralAngles)
        EXPECT_FLOAT_EQ(angle, 180.f);
    // A flat sheet has no principal directions: none of its vertices is a curvature constraint.
    EXPECT_EQ(feature->highCurvature.sum(), 0);
    int border = 0;
    for (Eigen::Index f = 0; f < nF; ++f) {
        // Checked both ways: each border triangle has tag 3, and no inner triangle has it.
        EXPECT_EQ(feature->faceTags(f) == 3, feature->isBorderTriangle(int(f))) << f;
        border += feature->isBorderTriangle(int(f)) ? 1 : 0;
    }
    EXPECT_TRUE(log().contains(QStringLiteral("B constraints %1").arg(border)));
    expectCrossField();
    // Border faces keep their constraint: the field runs along the border there.
    for (Eigen::Index f = 0; f < nF; ++f)
        if (feature->faceTags(f) == 3)
            EXPECT_NEAR(std::abs(feature->X1.row(f).dot(feature->faceConstraintDir.row(f))), 1.0, 1e-6) << f;
    // Every open-border edge is a hard-feature line.
    int borderEdges = 0;
    // A -1 in TT means no neighbour across that side. An open edge belongs to one face only, so
    // walking all faces counts it once, while an inner edge is never counted.
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k)
            borderEdges += feature->TT(f, k) == -1 ? 1 : 0;
    EXPECT_EQ(int(feature->hardFeatureLines.size()), borderEdges);
    EXPECT_TRUE(feature->fieldReady);
    EXPECT_EQ(feature->sizeField.size(), nF);
    EXPECT_EQ(feature->faceAnisotropy.size(), nF);
}

TEST_F(RetopologizeFieldTest, AClosedSurfaceHasOnlyCurvatureTagsAndItsCones)
{
    ASSERT_TRUE(load(cubeObj(6, true)));
    analyse();
    ASSERT_EQ(feature->stop, ZpRetopologize::Stop::None);
    const QString text = log();
    EXPECT_TRUE(text.contains("B constraints 0")) << qPrintable(text);
    EXPECT_TRUE(text.contains("B tags eats 0"));
    // Free and curvature faces together make up the whole mesh, which rules out border, symmetry,
    // guide and hard-edge tags.
    EXPECT_EQ(tagged(0) + tagged(1), int(feature->workFaces.rows()));
    expectCrossField();
    int valence3 = 0, valence5 = 0;
    for (int valence : feature->singularityValences)
        (valence == 3 ? valence3 : valence5)++;
    // In a cross field a valence 3 point has index +1/4 and a valence 5 point -1/4, and on a
    // sphere the indices sum to 2, hence 8 more threes than fives. Extra pairs cancel, so 10 and 2
    // would pass as well. The loop above counts anything but 3 as a five.
    EXPECT_EQ(valence3 - valence5, 8);
    EXPECT_TRUE(text.contains(QStringLiteral("S %1").arg(feature->singularities.size())));
    // The corners of the singular vertices are marked, and only theirs.
    for (Eigen::Index v = 0; v < feature->workVertices.rows(); ++v) {
        const bool listed = std::find(feature->singularities.begin(), feature->singularities.end(), int(v))
                            != feature->singularities.end();
        EXPECT_EQ(feature->isSingularity(int(v)) != 0, listed) << v;
    }
}

TEST_F(RetopologizeFieldTest, SharpEdgesBecomeHardFeaturesOnBothSides)
{
    ASSERT_TRUE(load(cubeObj(6, false)));
    set("retopologize_useHardFeatures", true);
    set("retopologize_useHardFeaturesAngle", 150);
    set("retopologize_adaptive", true);
    analyse();
    ASSERT_EQ(feature->stop, ZpRetopologize::Stop::None);
    // Without this the loop over hard edges would pass with nothing checked.
    ASSERT_FALSE(feature->hardEdges.empty());
    const QString text = log();
    // Constraints are counted per side: each hard edge contributes one for each of its two faces.
    EXPECT_TRUE(text.contains(QStringLiteral("H constraints %1").arg(2 * feature->hardEdges.size()))) << qPrintable(text);
    EXPECT_EQ(tagged(1), 0);
    for (int e : feature->hardEdges) {
        // The cube's edges measure about 90 degrees and its flat sides 180, so the limit of 150
        // separates them with a wide margin.
        EXPECT_LT(feature->dihedralAngles[size_t(e)], 150.f);
        for (int side = 0; side < 2; ++side) {
            // The surface is closed, so both entries name a real face and can be used as an index.
            const int f = feature->EF(e, side);
            EXPECT_EQ(feature->faceTags(f), 5);
            // One of the field's two directions follows the sharp edge on both of its faces.
            const Eigen::RowVector3d along =
                (feature->workVertices.row(feature->EV(e, 1)) - feature->workVertices.row(feature->EV(e, 0))).normalized();
            // Either direction of the cross may be the one that follows the edge, and its sign is
            // free, hence the larger of the two absolute values.
            EXPECT_NEAR(std::max(std::abs(feature->X1.row(f).dot(along)), std::abs(feature->X2.row(f).dot(along))), 1.0,
                        1e-5);
        }
    }
    // Only the cube's own edges are sharp.
    for (size_t e = 0; e < feature->dihedralAngles.size(); ++e)
        if (std::find(feature->hardEdges.begin(), feature->hardEdges.end(), int(e)) == feature->hardEdges.end())
            EXPECT_GT(feature->dihedralAngles[e], 179.f);
    // Corners and feature edges are recorded once from each side, so both lists are twice as long
    // as the list of edges.
    EXPECT_EQ(feature->hardEdgeCorners.size(), 2 * feature->hardEdges.size());
    EXPECT_EQ(feature->hardFeatureEdges.size(), 2 * feature->hardEdges.size());
    EXPECT_TRUE(text.contains(QStringLiteral("H %1").arg(2 * feature->hardEdges.size())));
    // With adaptive density the size field marks the hard-edge faces.
    for (Eigen::Index f = 0; f < feature->workFaces.rows(); ++f)
        EXPECT_EQ(feature->sizeField(f) == 1.0, feature->faceTags(f) == 5);
}

TEST_F(RetopologizeFieldTest, GuideLinesLockTheTriangleUnderTheirPoints)
{
    ASSERT_TRUE(load(gridObj(30, 30), 200));
    set("retopologize_useGuides", true);
    struct Case
    {
        std::vector<Vec3> points;
        // Number of faces the line is expected to lock, matched against the logged "Constr" count.
        int locked;
    };
    const Case cases[] = {
        // Two points over the middle: the triangle under the first takes the segment's direction.
        {{Vec3(15.3f, 15.2f, 0.1f), Vec3(16.3f, 16.2f, 0.1f)}, 1},
        // One point is no segment.
        {{Vec3(15.3f, 15.2f, 0.1f)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points.size());
        // The list holds raw pointers, so the lines are deleted before it is cleared. Each case
        // then runs with its own line only.
        for (ZpSketchLine* line : scene->sketch->lines)
            delete line;
        scene->sketch->lines.clear();
        ZpSketchLine* line = scene->sketch->addLine(false, false);
        for (const Vec3& p : c.points) {
            ZpSketchLinePoint point;
            point.position = p;
            point.normal = Vec3(0.f, 0.f, 1.f);
            line->points.append(point);
        }
        // The dialogs keep their texts across cases, so the count is taken before the run and
        // compared with the count after it.
        const int alerts = dialogs->textsOf(Kind::Alert).count("No valid sketch line!");
        analyse();
        const QString text = log();
        EXPECT_TRUE(text.contains(QStringLiteral("Constr %1").arg(c.locked))) << qPrintable(text);
        if (c.locked == 0) {
            EXPECT_EQ(dialogs->textsOf(Kind::Alert).count("No valid sketch line!"), alerts + 1);
            // The alert comes before any locking, so the message that announces the locking must
            // be missing from the log.
            EXPECT_FALSE(text.contains("Lock B dirs..."));
            continue;
        }
        ASSERT_EQ(tagged(4), 1);
        for (Eigen::Index f = 0; f < feature->workFaces.rows(); ++f)
            if (feature->faceTags(f) == 4) {
                // The segment goes from (15.3, 15.2) to (16.3, 16.2), a step of (1, 1), which
                // normalises to sqrt(0.5) in both x and y.
                EXPECT_NEAR(feature->faceConstraintDir(f, 0), std::sqrt(0.5), 1e-5);
                EXPECT_NEAR(feature->faceConstraintDir(f, 1), std::sqrt(0.5), 1e-5);
                EXPECT_NEAR(std::abs(feature->X1.row(f).dot(feature->faceConstraintDir.row(f))), 1.0, 1e-6);
            }
    }
}

TEST_F(RetopologizeFieldTest, SymmetryLocksSurviveOnlyOutOfTheBordersReach)
{
    // The sheet spans x from -5.3 to 4.7 and y from 0 to 16. Its grid lines fall at -0.3 and 0.7,
    // so the plane x = 0 cuts through quads instead of running along an edge.
    ASSERT_TRUE(load(gridObj(10, 16, -5.3)));
    scene->symmetry = true;
    scene->selectSymmetryPlane("x");
    analyse();
    // Switched off before the first assertion that could leave the test, so the scene does not
    // stay symmetric after a failure.
    scene->symmetry = false;
    ASSERT_EQ(feature->stop, ZpRetopologize::Stop::None);
    const QString text = log();
    EXPECT_TRUE(text.contains("Lock S D...")) << qPrintable(text);
    // Makes sure some symmetry faces survived; otherwise both loops below would check nothing.
    ASSERT_GT(tagged(2), 0);
    for (Eigen::Index f = 0; f < feature->workFaces.rows(); ++f) {
        if (feature->faceTags(f) != 2)
            continue;
        // On the plane, and more than two quads from the open border (five rings of triangles).
        EXPECT_LT(std::abs(feature->faceCentroids(f, 0)), 1.0) << f;
        // With y running from 0 to 16, the limits 2 and 14 keep two units clear of either end.
        EXPECT_GT(feature->faceCentroids(f, 1), 2.0) << f;
        EXPECT_LT(feature->faceCentroids(f, 1), 14.0) << f;
    }
    // The field follows the plane's normal across it.
    for (Eigen::Index f = 0; f < feature->workFaces.rows(); ++f)
        if (feature->faceTags(f) == 2)
            EXPECT_NEAR(std::max(std::abs(feature->X1(f, 0)), std::abs(feature->X2(f, 0))), 1.0, 1e-6);
}

TEST_F(RetopologizeFieldTest, TheFindersGeometryChecksReportAndGoOn)
{
    // Two triangles sharing an edge, one corner not a number: every check of that edge fails.
    ZpSingularityFinder finder;
    finder.iface = interface;
    finder.V.resize(4, 3);
    // Vertex 2 gets a nan as its y and lies on edge 1-2, the one both triangles share. Every
    // ordered comparison with nan is false, so conditions computed from it cannot hold.
    finder.V << 0, 0, 0, 1, 0, 0, 0, std::nan(""), 0, 1, 1, 0;
    finder.F.resize(2, 3);
    finder.F << 0, 1, 2, 1, 3, 2;
    finder.faceDirections.setZero(2, 3);
    // Failed checks are logged but do not end the search, which still reports success.
    EXPECT_TRUE(finder.findSingularities());
    const QString text = newLogLines().join('\n');
    EXPECT_TRUE(text.contains("Assert failed:")) << qPrintable(text);
    EXPECT_TRUE(text.contains("V0(0,2) < 10e-10"));
    // The nan must not reach the result: k has its full five entries, all of them finite, and no
    // vertex is listed as singular.
    EXPECT_EQ(finder.k.size(), 1 + 4);
    EXPECT_TRUE(finder.k.allFinite());
    EXPECT_TRUE(finder.singularVertices.empty());
}

// Calls single steps of the feature directly on hand-made meshes, without process(). Each test has
// to supply the inputs that earlier steps would have computed.
class RetopologizeFieldStepsTest : public RetopologizeFieldTest
{
protected:
    void setWorkMesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F)
    {
        // Clearing comes first, so tags, normals and other per-face data must be filled in after
        // setWorkMesh(), not before. Both adjacencies are rebuilt to match the new faces.
        feature->clearEigenData();
        feature->workVertices = V;
        feature->workFaces = F;
        zp::triangleTriangleAdjacency(F, feature->TT, feature->TTi);
        zp::vertexTriangleAdjacency(V.rows(), F, feature->VF, feature->VFi);
    }
};

TEST_F(RetopologizeFieldStepsTest, BorderDirectionsOfTriangles)
{
    // Loaded only to obtain a feature object; setWorkMesh() replaces the mesh it works on.
    ASSERT_TRUE(load(gridObj(2, 2)));
    // A fan of three triangles around vertex 0: triangle 1 is inner on two sides.
    Eigen::MatrixXd V(5, 3);
    V << 0, 0, 0, 2, 0, 0, 0, 2, 0, -2, 0, 0, 0, -2, 0;
    Eigen::MatrixXi F(3, 3);
    F << 0, 1, 2, 0, 2, 3, 0, 3, 4;
    setWorkMesh(V, F);
    Vec3 dir(7.f, 7.f, 7.f);
    // The middle triangle has one open edge, from (0, 2) to (-2, 0).
    ASSERT_TRUE(feature->getTriangleBorderDirection(1, dir));
    // The step from (0, 2) to (-2, 0) is (-2, -2), so both normalised components are -sqrt(0.5).
    EXPECT_NEAR(dir.x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(dir.y, -std::sqrt(0.5f), 1e-6f);
    // Two open edges: the normalised mean of both unit edge directions in winding order.
    ASSERT_TRUE(feature->getTriangleBorderDirection(0, dir));
    // Triangle 0 is open along 0 to 1 and 1 to 2. The mean of (1, 0) and (-0.707, 0.707) is
    // (0.146, 0.354), which normalises to about (0.383, 0.924). Each edge is normalised first, so
    // the longer one does not weigh more.
    const Vec3 a(1.f, 0.f, 0.f), b = normalize(Vec3(-2.f, 2.f, 0.f));
    const Vec3 mean = normalize((a + b) / 2.f);
    EXPECT_NEAR(dir.x, mean.x, 1e-6f);
    EXPECT_NEAR(dir.y, mean.y, 1e-6f);
    // An inner triangle leaves the vector alone.
    Eigen::MatrixXd square(4, 3);
    square << 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0;
    Eigen::MatrixXi closed(4, 3);
    // Joined like a tetrahedron: each edge belongs to two triangles, so no side is open even
    // though the four points lie in one plane.
    closed << 0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2;
    setWorkMesh(square, closed);
    dir = Vec3(7.f, 7.f, 7.f);
    EXPECT_FALSE(feature->getTriangleBorderDirection(0, dir));
    EXPECT_EQ(dir, Vec3(7.f, 7.f, 7.f));
    // A zero-length border edge adds a zero vector; a zero mean is returned as it is.
    Eigen::MatrixXd pinched(3, 3);
    // Vertices 0 and 1 coincide. The three open edges give zero, +x and -x, which sum to zero;
    // dividing that by its own length would yield nan, yet the call still succeeds.
    pinched << 0, 0, 0, 0, 0, 0, 1, 0, 0;
    Eigen::MatrixXi one(1, 3);
    one << 0, 1, 2;
    setWorkMesh(pinched, one);
    ASSERT_TRUE(feature->getTriangleBorderDirection(0, dir));
    EXPECT_EQ(dir, Vec3(0.f, 0.f, 0.f));
}

TEST_F(RetopologizeFieldStepsTest, TheSingularityFilterFreesOnlyCurvatureTags)
{
    ASSERT_TRUE(load(gridObj(2, 2)));
    Eigen::MatrixXd V(6, 3);
    // All positions are zero, so the outcome can rest only on the connectivity and the tags.
    V.setZero();
    Eigen::MatrixXi F(4, 3);
    F << 0, 1, 2, 0, 2, 3, 0, 3, 4, 1, 4, 5;
    setWorkMesh(V, F);
    feature->faceTags.resize(4);
    // Faces 0, 1 and 2 touch the singular vertex 0. Only face 0 has a curvature tag among them and
    // is freed; the border and hard-edge tags stay, and so does the curvature tag of face 3, which
    // does not touch the vertex.
    feature->faceTags << 1, 3, 5, 1;
    feature->singularities = {0};
    feature->useHardFeatures = false;
    EXPECT_EQ(feature->filterFrameFieldSingularities(), 1);
    EXPECT_EQ(feature->faceTags, (Eigen::VectorXi(4) << 0, 3, 5, 1).finished());
}

TEST_F(RetopologizeFieldStepsTest, AnisotropySharesAndTheirRatioLimit)
{
    ASSERT_TRUE(load(gridObj(2, 2)));
    struct Case
    {
        double x1, x2;
        bool ratio;
        double share;
    };
    // The share is |x1| / (|x1| + |x2|), or 0.5 when both are zero. A ratio of 3 limits it to 0.25
    // to 0.75, so 0.1 against 0.9 gives 0.25 while 0.4 passes unchanged. With the limit on, a
    // single zero curvature gives an even 0.5, not 0.75.
    const Case cases[] = {
        {0.1, 0.9, true, 0.25}, {0.9, 0.1, true, 0.75}, {0.0, 0.0, true, 0.5},   {-0.3, 0.1, false, 0.75},
        {1.0, 0.0, false, 1.0}, {1.0, 0.0, true, 0.5},  {0.4, 0.6, true, 0.4},
    };
    feature->workFaces.resize(1, 3);
    feature->workFaces << 0, 1, 2;
    feature->anisotropyRatio = 3.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x1);
        feature->curvatureX1 = Eigen::VectorXd::Constant(1, c.x1);
        feature->curvatureX2 = Eigen::VectorXd::Constant(1, c.x2);
        feature->useAnisotropyRatio = c.ratio;
        feature->calcX1X2Anisotropy();
        EXPECT_NEAR(feature->faceAnisotropy(0), c.share, 1e-12);
    }
    // A ratio of 0 cannot be divided by: the shares stay as they are.
    feature->anisotropyRatio = 0.0;
    // The limit is on, but a ratio of 0 switches its effect off, so 0.1 / (0.1 + 0.9) stays 0.1.
    feature->useAnisotropyRatio = true;
    feature->curvatureX1 = Eigen::VectorXd::Constant(1, 0.1);
    feature->curvatureX2 = Eigen::VectorXd::Constant(1, 0.9);
    feature->calcX1X2Anisotropy();
    EXPECT_NEAR(feature->faceAnisotropy(0), 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(ZpRetopologize::calcAnisotropy(0.2, 0.7), ZpRetopologize::calcAnisotropy(0.7, 0.2));
    // Euler's formula: k2 along the reference direction, k1 across it.
    const Vec3 n(0.f, 0.f, 1.f), reference(1.f, 0.f, 0.f);
    // Along the reference the cosine is 1 and only 0.5 remains; at a right angle it is 0 and only
    // 2.0 remains. The local vector named reference hides the fixture's mesh pointer here.
    EXPECT_NEAR(ZpRetopologize::calcNormalCurvature(reference, 2.0, 0.5, reference, n), 0.5, 1e-6);
    EXPECT_NEAR(ZpRetopologize::calcNormalCurvature(Vec3(0.f, 1.f, 0.f), 2.0, 0.5, reference, n), 2.0, 1e-6);
}

TEST_F(RetopologizeFieldStepsTest, AnEvenSizeFieldStaysUniformWithAdaptiveDensity)
{
    ASSERT_TRUE(load(gridObj(2, 2)));
    Eigen::MatrixXd V(4, 3);
    V << 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0;
    Eigen::MatrixXi F(2, 3);
    F << 0, 1, 2, 0, 2, 3;
    setWorkMesh(V, F);
    feature->faceNormals = (Eigen::MatrixXd(2, 3) << 0, 0, 1, 0, 0, 1).finished();
    feature->faceMinDir = (Eigen::MatrixXd(2, 3) << 1, 0, 0, 1, 0, 0).finished();
    feature->X1 = feature->faceMinDir;
    feature->X2 = (Eigen::MatrixXd(2, 3) << 0, 1, 0, 0, 1, 0).finished();
    // Equal minimum and maximum curvature make the curvature 0.5 in every direction, so both faces
    // get the same value and curvatureX1 must come out as 0.5.
    feature->faceMinCurvature = Eigen::VectorXd::Constant(2, 0.5);
    feature->faceMaxCurvature = Eigen::VectorXd::Constant(2, 0.5);
    feature->faceCentroids = (Eigen::MatrixXd(2, 3) << 0.6, 0.3, 0, 0.3, 0.6, 0).finished();
    feature->avgEdgeLength = 1.f;
    feature->adaptiveSmoothSteps = 3;
    for (bool adaptive : {true, false}) {
        feature->adaptive = adaptive;
        feature->calcX1X2Curvature();
        for (Eigen::Index f = 0; f < 2; ++f) {
            // An even field has no spread between its smallest and largest value, so scaling by
            // that spread would divide by zero. The result has to stay finite, with 0 on both
            // faces when adaptive and 1 when not.
            EXPECT_TRUE(std::isfinite(feature->sizeField(f)));
            EXPECT_EQ(feature->sizeField(f), feature->sizeField(0));
        }
        EXPECT_EQ(feature->sizeField(0), adaptive ? 0.0 : 1.0);
        EXPECT_NEAR(feature->curvatureX1(0), 0.5, 1e-9);
    }
}

TEST_F(RetopologizeFieldStepsTest, AFieldTheKernelsRefuseStopsTheRunWithTheirReason)
{
    ASSERT_TRUE(load(gridObj(2, 2)));
    // A triangle of zero area: the field cannot be solved on it.
    Eigen::MatrixXd V(4, 3);
    // Vertices 0, 1 and 2 lie on the x axis, so triangle {0, 2, 1} has no area, while its
    // neighbour {0, 1, 3} is sound.
    V << 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0;
    Eigen::MatrixXi F(2, 3);
    F << 0, 1, 3, 0, 2, 1;
    setWorkMesh(V, F);
    // No face is tagged or constrained, which leaves the flat triangle as the cause of the
    // refusal.
    feature->faceTags.setZero(2);
    feature->faceConstraintDir.setZero(2, 3);
    feature->stop = ZpRetopologize::Stop::None;
    EXPECT_FALSE(feature->calcFrameField());
    EXPECT_EQ(feature->stop, ZpRetopologize::Stop::Failed);
    EXPECT_FALSE(feature->fieldReady);
    const QStringList alerts = dialogs->textsOf(Kind::Alert);
    // Exactly one alert, asserted before the first entry is read.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith("Retopology failed: ")) << qPrintable(alerts[0]);
    // More than five characters must follow the prefix, so an alert without an actual reason does
    // not pass.
    EXPECT_GT(alerts[0].size(), int(strlen("Retopology failed: ")) + 5);
}

} // namespace
