// The retopologize run's output: field scaling before the deformation, the target length and solver
// settings of the parametrisation, seams along sharp edges, the quads kept from the extraction, whole
// runs on closed, open and multi-piece references, and the ways a run ends without a result.
#include "app/ZpInterface.h"
#include "common/ZpScanMeshes.h"
#include "common/ZpTestMeshes.h"
#include "framework/ZpProperties.h"
#include "geometry/MeshRepair.h"
#include "kernel/ZpProgress.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "param/MixedIntegerQuadrangulation.h"
#include "scene/ZpScene.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpWindowFixture.h"

#include <QFile>
#include <QUndoStack>
#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Kind = ZpDialogRequest::Kind;

QByteArray objOf(const std::vector<zptest::Mesh>& pieces)
{
    QByteArray text;
    int offset = 1;
    for (const zptest::Mesh& m : pieces) {
        for (Eigen::Index v = 0; v < m.V.rows(); ++v)
            text += "v " + QByteArray::number(m.V(v, 0), 'g', 10) + " " + QByteArray::number(m.V(v, 1), 'g', 10) +
                    " " + QByteArray::number(m.V(v, 2), 'g', 10) + "\n";
        for (Eigen::Index f = 0; f < m.F.rows(); ++f)
            text += "f " + QByteArray::number(m.F(f, 0) + offset) + " " + QByteArray::number(m.F(f, 1) + offset) +
                    " " + QByteArray::number(m.F(f, 2) + offset) + "\n";
        offset += int(m.V.rows());
    }
    return text;
}

zptest::Mesh moved(zptest::Mesh m, double dx)
{
    m.V.col(0).array() += dx;
    return m;
}

class RetopologizeOutputTest : public ZpWindowTest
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
        dialogs.reset();
        ZpWindowTest::TearDown();
    }
    // The two-horned ball as the work mesh, asked for 300 quads (its horns 0.6 of a quad wide).
    static const zptest::scan::TriMesh& twoHorns()
    {
        static const zptest::scan::TriMesh horns = zptest::scan::polygonise(zptest::scan::Shape::TwoHorns, 96);
        return horns;
    }
    ZpRetopologize* withTwoHornsAt300()
    {
        if (!load(objOf({zptest::grid(4)}), "grid.obj", 16) || !feature)
            return nullptr;
        feature->workVertices = twoHorns().V;
        feature->workFaces = twoHorns().F;
        feature->stats = feature->getStats();
        feature->targetFaceCount = 300;
        return feature;
    }
    ZpReferenceMesh* load(const QByteArray& text, const QString& name, int faces)
    {
        folder->write(name, text);
        reference = scene->loadReferenceMesh(folder->filePath(name));
        feature = nullptr;
        if (reference)
            for (ZpObjectFeature* f : reference->features)
                if (auto* r = dynamic_cast<ZpRetopologize*>(f))
                    feature = r;
        if (reference) {
            set("retopologize_numFaces", faces);
            set("retopologize_numFacesMult", 10);
            set("retopologize_adaptive", false);
            set("retopologize_useAnisotropy", false);
            set("retopologize_useMask", false);
            set("retopologize_quality", 1);
        }
        newLogLines();
        return reference;
    }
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
    QString log() { return newLogLines().join('\n'); }

    std::unique_ptr<ZpScriptedDialogs> dialogs;
    ZpReferenceMesh* reference = nullptr;
    ZpRetopologize* feature = nullptr;
};

TEST_F(RetopologizeOutputTest, TheFieldIsScaledBySizeAnisotropyAndMask)
{
    ASSERT_NE(load(objOf({zptest::grid(4)}), "grid.obj", 16), nullptr);
    ZpRetopologize& r = *feature;
    r.workFaces.resize(3, 3);
    r.workFaces << 0, 1, 2, 0, 2, 3, 1, 2, 3;
    r.sizeField = Eigen::VectorXd::Ones(3);
    r.faceAnisotropy.resize(3);
    r.faceAnisotropy << 1.0, 0.5, 0.0;
    struct Case
    {
        const char* name;
        bool adaptive, anisotropy;
        double factor, multiplier;
        bool mask;
        std::array<double, 3> div1, div2;
    };
    const Case cases[] = {
        // Nothing asked: the field as it is.
        {"off", false, false, 0.0, 1.0, false, {1, 1, 1}, {1, 1, 1}},
        // Factor 1: anisotropy 1 halves the first direction only, 0.5 divides both by 1.5.
        {"anisotropy", false, true, 1.0, 1.0, false, {2, 1.5, 1}, {1, 1.5, 2}},
        // Adaptive without anisotropy: both by 0.5 x s + 1.
        {"adaptive", true, false, 0.0, 2.0, false, {2, 2, 2}, {2, 2, 2}},
        // A divisor that is not positive leaves the vector.
        {"negative size", true, false, 0.0, -4.0, false, {1, 1, 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.adaptive = c.adaptive;
        r.useAnisotropy = c.anisotropy;
        r.anisotropyFactor = c.factor;
        r.adaptiveMultiplier = c.multiplier;
        r.useMask = c.mask;
        Eigen::MatrixXd FF1 = Eigen::MatrixXd::Ones(3, 3), FF2 = Eigen::MatrixXd::Ones(3, 3);
        r.scaleField(FF1, FF2);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(FF1(i, 0), 1.0 / c.div1[size_t(i)], 1e-6) << i;
            EXPECT_NEAR(FF2(i, 2), 1.0 / c.div2[size_t(i)], 1e-6) << i;
        }
    }
    // A mask painted nowhere is not used, and says so.
    r.adaptive = false;
    r.anisotropyFactor = 0.0;
    r.useAnisotropy = false;
    r.useMask = true;
    r.maskMultiplier = 2.0;
    r.vertexMask = Eigen::VectorXd::Zero(4);
    Eigen::MatrixXd FF1 = Eigen::MatrixXd::Ones(3, 3), FF2 = Eigen::MatrixXd::Ones(3, 3);
    log();
    r.scaleField(FF1, FF2);
    EXPECT_TRUE(log().contains("Mask is not valid"));
    EXPECT_DOUBLE_EQ(FF1(0, 0), 1.0);
    // A painted mask: face 0 (corners 0, 1, 2 at 1, 1, 1) gets s = 2, both directions / 2.
    r.vertexMask << 1.0, 1.0, 1.0, 0.0;
    r.scaleField(FF1, FF2);
    EXPECT_NEAR(FF1(0, 0), 0.5, 1e-9);
    EXPECT_NEAR(FF2(0, 0), 0.5, 1e-9);
}

// Two horns 0.1 across on a ball of radius 0.8, at 300 quads (0.6 of a quad wide): the horns ask for
// quads about three times as dense. Past a horn the density falls as a ring of four quads round it widens
// over the ball, 2 L / (pi r) at a distance r from the horn's axis, and is 1 from r = 2 L / pi on; a
// density held at the horn's a quad length past it and then dropped leaves a row of long quads there.
TEST_F(RetopologizeOutputTest, PastAHornTheDensityFallsAsItsRingOfQuadsWidens)
{
    ASSERT_NE(withTwoHornsAt300(), nullptr);
    ZpRetopologize& r = *feature;
    const zptest::scan::TriMesh& horns = twoHorns();
    Eigen::MatrixXd FF1 = Eigen::MatrixXd::Ones(horns.F.rows(), 3), FF2 = FF1;
    log();
    r.keepThinParts(FF1, FF2);
    const QString text = log();
    const int at = text.indexOf("quad length scale");
    ASSERT_GE(at, 0) << qPrintable(text);
    const double scale = text.mid(at + 17).trimmed().section(QLatin1Char('\n'), 0, 0).toDouble();
    ASSERT_GT(scale, 1.0);
    ASSERT_EQ(r.thinPartDensity.size(), horns.F.rows());
    const double length = scale * ZpRetopologize::targetLength(r.stats, r.targetFaceCount);
    const double reach = 2.0 * length / M_PI;
    double edge = 0.0;
    for (Eigen::Index f = 0; f < horns.F.rows(); ++f)
        edge += (horns.V.row(horns.F(f, 0)) - horns.V.row(horns.F(f, 1))).norm() / double(horns.F.rows());
    // The distance of a point from the nearer horn's axis, and how far along that axis it lies (0 to 1).
    const auto fromAxis = [](const Eigen::Vector3d& p, double& along) {
        double best = 1e9;
        for (double side : {-1.0, 1.0}) {
            const Eigen::Vector3d from(side * 0.3, 0.0, 0.6), to(side * 0.7, 0.0, 1.4);
            const double t = std::clamp((p - from).dot(to - from) / (to - from).squaredNorm(), 0.0, 1.0);
            const double d = (p - (from + t * (to - from))).norm();
            if (d < best) {
                best = d;
                along = t;
            }
        }
        return best;
    };
    double shaft = 1e9, pastReach = 0.0;
    for (Eigen::Index f = 0; f < horns.F.rows(); ++f) {
        const Eigen::Vector3d c =
            (horns.V.row(horns.F(f, 0)) + horns.V.row(horns.F(f, 1)) + horns.V.row(horns.F(f, 2))).transpose() / 3.0;
        double along = 0.0;
        const double d = fromAxis(c, along);
        const double density = r.thinPartDensity(f);
        if (d < 0.07 && along > 0.4 && along < 0.9)
            shaft = std::min(shaft, density);
        else if (c.norm() < 0.81 && d > reach + 2.0 * edge)
            pastReach = std::max(pastReach, density);
    }
    // The horns keep their own density (4 L / (pi w), about 2.5), and the ball beyond the fall (give or
    // take the two edges of the triangles' rings) none.
    EXPECT_GT(shaft, 2.0);
    EXPECT_DOUBLE_EQ(pastReach, 1.0);
}

// The density's rings run on the run's threads: the horns' density and scaled field are the same to the
// bit on one thread as on all.
TEST_F(RetopologizeOutputTest, TheThinPartDensityIsTheSameOnOneThreadAsOnAll)
{
    ASSERT_NE(withTwoHornsAt300(), nullptr);
    ZpRetopologize& r = *feature;
    const zptest::scan::TriMesh& horns = twoHorns();
    const auto densityOn = [&](bool oneThread, Eigen::MatrixXd& FF1) {
        std::unique_ptr<tbb::global_control> limit;
        if (oneThread)
            limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
        FF1 = Eigen::MatrixXd::Ones(horns.F.rows(), 3);
        Eigen::MatrixXd FF2 = FF1;
        r.keepThinParts(FF1, FF2);
        return r.thinPartDensity;
    };
    Eigen::MatrixXd oneField, allField;
    const Eigen::VectorXd one = densityOn(true, oneField);
    const Eigen::VectorXd all = densityOn(false, allField);
    ASSERT_EQ(one.size(), horns.F.rows());
    ASSERT_GT(one.maxCoeff(), 2.0);
    EXPECT_TRUE(one.cwiseEqual(all).all());
    EXPECT_TRUE(oneField.cwiseEqual(allField).all());
}

TEST_F(RetopologizeOutputTest, OnlyVerticesWithDistinctPrincipalCurvaturesBecomeConstraints)
{
    struct Case
    {
        const char* name;
        zptest::Mesh mesh;
        bool flagged;
    };
    const Case cases[] = {
        // Umbilic everywhere: the directions are noise.
        {"sphere", zptest::geodesicSphere(1.0, 12), false},
        // Curved one way only: the directions are the cylinder's.
        {"cylinder", zptest::cappedCylinder(0.5, 3.0, 48, 40), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(load(objOf({c.mesh}), QString::fromLatin1(c.name) + ".obj", 300), nullptr);
        set("retopologize_curvatureThresh", 0);
        reference->propertiesFromControls();
        feature->stop = ZpRetopologize::Stop::None;
        feature->process();
        ASSERT_EQ(feature->stop, ZpRetopologize::Stop::None);
        const Eigen::Index n = feature->workVertices.rows();
        if (c.flagged) {
            EXPECT_EQ(feature->highCurvature.sum(), int(0.1f * float(n)));
        } else {
            EXPECT_EQ(feature->highCurvature.sum(), 0);
            EXPECT_TRUE(log().contains("Umbilic vertices left free"));
        }
    }
}

TEST_F(RetopologizeOutputTest, TargetLengthSolverLevelsAndSeams)
{
    ASSERT_NE(load(objOf({zptest::grid(4)}), "grid.obj", 16), nullptr);
    // A square of area 4 split into 16 faces: L = 0.5, whatever box it lies in.
    for (float depth : {0.f, 3.f}) {
        ZpMeshStats s;
        s.totalArea = 4.0;
        s.bboxMin = Vec3(0.f, 0.f, 0.f);
        s.bboxMax = Vec3(2.f, 2.f, depth);
        EXPECT_NEAR(ZpRetopologize::targetLength(s, 16), 0.5, 1e-6) << depth;
        EXPECT_EQ(ZpRetopologize::targetLength(s, 0), 0.0);
    }
    ZpRetopologize& r = *feature;
    const ZpRetopologizeQualityLevel low = r.solverLevel(3);
    r.targetEdgeLength = 0.5;
    r.stats.bboxMin = Vec3(0.f, 0.f, 0.f);
    r.stats.bboxMax = Vec3(3.f, 4.f, 0.f);
    r.hardFeatureLines = {{{0, 1}}, {{2, 0}}};
    const zp::ZpMiqSettings s = r.miqSettings(low);
    EXPECT_DOUBLE_EQ(s.localError, 0.02);
    EXPECT_DOUBLE_EQ(s.cgError, 0.015);
    EXPECT_DOUBLE_EQ(s.roundingThreshold, 3.0);
    EXPECT_NEAR(s.gradientSize, 10.0, 1e-6);
    // Triangles that fold after rounding are stiffened and solved again.
    EXPECT_GT(s.stiffness, 0.0);
    EXPECT_GT(s.stiffeningIterations, 0);
    EXPECT_TRUE(s.doRound && s.roundSingularities && !s.directRound);
    ASSERT_EQ(s.hardFeatures.size(), 2u);
    EXPECT_EQ(s.hardFeatures[1][0], 2);
    // An index that names no level takes the finest settings.
    EXPECT_DOUBLE_EQ(r.solverLevel(-1).roundingThreshold, 0.5);
    EXPECT_EQ(r.solverLevel(-1).maxCgIterations, 100);

    // Sharp edges become seams on both sides only with hard features on.
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard);
        r.seams = Eigen::MatrixXi::Zero(3, 3);
        r.hardEdgeCorners = {{0, 2}, {1, 0}, {7, 1}};
        r.markSharpSeams(hard);
        EXPECT_EQ(r.seams(0, 2), hard ? 1 : 0);
        EXPECT_EQ(r.seams(1, 0), hard ? 1 : 0);
        EXPECT_EQ(r.seams.sum(), hard ? 2 : 0);
    }
}

TEST_F(RetopologizeOutputTest, QuadsWithRepeatedOrOutOfRangeCornersAreDropped)
{
    const uint32_t quads[] = {0, 1, 2, 3, 4, 7, 7, 9, 1, 2, 3, 10, 5, 6, 8, 9};
    const std::vector<std::array<int, 4>> kept = ZpRetopologize::usableQuads(quads, 4, 10);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], (std::array<int, 4>{{0, 1, 2, 3}}));
    EXPECT_EQ(kept[1], (std::array<int, 4>{{5, 6, 8, 9}}));
}

TEST_F(RetopologizeOutputTest, HardFeatureEdgesOffTheGridAreLogged)
{
    ASSERT_NE(load(objOf({zptest::grid(2)}), "grid.obj", 16), nullptr);
    ZpRetopologize& r = *feature;
    r.UV.resize(3, 2);
    r.UV << 1.0, 0.5, 0.25, 0.75, 2.0, 3.0;
    r.FUV.resize(1, 3);
    r.FUV << 0, 1, 2;
    r.hardFeatureLines = {{{0, 0}}, {{0, 2}}};
    log();
    r.fixParamHardFeatures();
    const QString text = log();
    // Edge 0 runs from corner 0 (u integer) to corner 1 (both fractional); edge 2 from corner 2 to 0.
    EXPECT_TRUE(text.contains("uv not aligned 2 0 0 0")) << qPrintable(text);
    EXPECT_FALSE(text.contains("uv not aligned 1"));
    EXPECT_EQ(text.count("uv not aligned"), 1);
}

struct QuadCheck
{
    int faces = 0;
    int borderEdges = 0;
    int overShared = 0;
    int pieces = 0;
    int folded = 0; // quads whose halves on either diagonal face opposite ways
    double farthest = 0.0;
};

// Edges, border, pieces and the largest distance of a quad vertex to the analytic surface.
QuadCheck checkQuads(const ZpEigenMesh& q, const std::function<double(const Eigen::Vector3d&)>& distance)
{
    QuadCheck c;
    c.faces = int(q.numFaces);
    std::map<std::pair<int, int>, int> edges;
    std::vector<int> parent(q.numVertices);
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = int(i);
    std::function<int(int)> find = [&](int x) { return parent[size_t(x)] == x ? x : parent[size_t(x)] = find(parent[size_t(x)]); };
    std::set<int> used;
    for (unsigned f = 0; f < q.numFaces; ++f) {
        EXPECT_EQ(q.cornerCount(f), 4u);
        if (q.cornerCount(f) == 4) {
            Eigen::Vector3d p[4];
            for (unsigned k = 0; k < 4; ++k) {
                const Vec3 v = q.getVertexPosition(unsigned(q.getFaceVertex(f, k)));
                p[k] = Eigen::Vector3d(v.x, v.y, v.z);
            }
            const auto normal = [&p](int a, int b, int d) { return Eigen::Vector3d((p[b] - p[a]).cross(p[d] - p[a])); };
            c.folded += normal(0, 1, 2).dot(normal(0, 2, 3)) < 0.0 || normal(1, 2, 3).dot(normal(1, 3, 0)) < 0.0;
        }
        for (unsigned k = 0; k < 4; ++k) {
            const int a = q.getFaceVertex(f, k), b = q.getFaceVertex(f, (k + 1) % 4);
            ++edges[{std::min(a, b), std::max(a, b)}];
            parent[size_t(find(a))] = find(b);
            used.insert(a);
        }
    }
    for (const auto& e : edges) {
        c.borderEdges += e.second == 1;
        c.overShared += e.second > 2;
    }
    std::set<int> roots;
    for (int v : used) {
        roots.insert(find(v));
        const Vec3 p = q.getVertexPosition(unsigned(v));
        c.farthest = std::max(c.farthest, distance(Eigen::Vector3d(p.x, p.y, p.z)));
    }
    c.pieces = int(roots.size());
    return c;
}

TEST_F(RetopologizeOutputTest, WholeRunsGivePureQuadsOnTheSurface)
{
    const auto sphereDistance = [](const Eigen::Vector3d& p) { return std::abs(p.norm() - 1.0); };
    const auto torusDistance = [](const Eigen::Vector3d& p) {
        const double ring = std::hypot(p.x(), p.y()) - 1.0;
        return std::abs(std::hypot(ring, p.z()) - 0.4);
    };
    const auto diskDistance = [](const Eigen::Vector3d& p) { return std::abs(p.z()); };
    const auto twoSpheres = [](const Eigen::Vector3d& p) {
        return std::min(std::abs(p.norm() - 1.0), std::abs((p - Eigen::Vector3d(3, 0, 0)).norm() - 1.0));
    };
    struct Case
    {
        const char* name;
        QByteArray obj;
        std::function<double(const Eigen::Vector3d&)> distance;
        bool closed;
        int pieces;
    };
    const Case cases[] = {
        {"sphere", objOf({zptest::geodesicSphere(1.0, 20)}), sphereDistance, true, 1},
        {"torus", objOf({zptest::torus(1.0, 0.4, 100, 40)}), torusDistance, true, 1},
        {"open disk", objOf({zptest::openDisk(1.0, 30)}), diskDistance, false, 1},
        {"two spheres", objOf({zptest::geodesicSphere(1.0, 16), moved(zptest::geodesicSphere(1.0, 16), 3.0)}),
         twoSpheres, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(load(c.obj, QString::fromLatin1(c.name).replace(' ', '_') + ".obj", 500), nullptr);
        const int undoSteps = undoStack->count();
        reference->onButtonBroadCast("retopologize_process");
        const QString text = log();
        ASSERT_TRUE(feature->quadMesh->valid) << qPrintable(text);
        const QuadCheck q = checkQuads(*feature->quadMesh, c.distance);
        EXPECT_EQ(q.overShared, 0);
        EXPECT_EQ(q.folded, 0);
        // About the asked count (two spheres share it), closed where the reference is.
        EXPECT_GT(q.faces, 400);
        EXPECT_LT(q.faces, 600);
        if (c.closed)
            EXPECT_EQ(q.borderEdges, 0);
        else
            EXPECT_GT(q.borderEdges, 0);
        EXPECT_EQ(q.pieces, c.pieces);
        // Within a few percent of the size on the surface.
        EXPECT_LT(q.farthest, 0.02);
        EXPECT_TRUE(reference->isBlockObjectRender());
        EXPECT_EQ(undoStack->count(), undoSteps);
    }
    // Create Mesh makes "<name>_retopo" from the last result; undo removes it and redo brings it back.
    const int before = undoStack->count();
    const unsigned quads = feature->quadMesh->numFaces;
    reference->onButtonBroadCast("retopologize_createMesh");
    EXPECT_FALSE(feature->quadMesh->valid);
    ASSERT_EQ(undoStack->count(), before + 1);
    const auto created = [this]() -> ZpMesh* {
        for (ZpObject* o : scene->objects)
            if (auto* m = dynamic_cast<ZpMesh*>(o))
                if (m->getString("name") == reference->name + "_retopo")
                    return m;
        return nullptr;
    };
    ASSERT_NE(created(), nullptr);
    EXPECT_EQ(created()->faces.size(), size_t(quads));
    const std::vector<ZpMeshVertex> vertices = created()->vertices.plain();
    const std::vector<ZpMeshEdge> edges = created()->edges.plain();
    const std::vector<ZpMeshFace> faces = created()->faces.plain();
    // Every redo gives the mesh back record for record.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        undoStack->undo();
        EXPECT_EQ(created(), nullptr);
        undoStack->redo();
        ASSERT_NE(created(), nullptr);
        EXPECT_EQ(created()->faces.size(), size_t(quads));
        EXPECT_TRUE(created()->vertices.plain() == vertices);
        EXPECT_TRUE(created()->edges.plain() == edges);
        EXPECT_TRUE(created()->faces.plain() == faces);
    }
}

// Border loops of a polygon mesh: the pieces of the graph of its edges that belong to one face only.
template <typename Faces>
int borderLoops(const Faces& faces)
{
    std::map<std::pair<int, int>, int> edges;
    for (const auto& f : faces)
        for (size_t k = 0; k < f.size(); ++k) {
            const int a = f[k], b = f[(k + 1) % f.size()];
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
    std::map<int, int> parent;
    std::function<int(int)> find = [&](int x) { return parent[x] == x ? x : parent[x] = find(parent[x]); };
    for (const auto& [e, n] : edges)
        if (n == 1)
            for (int v : {e.first, e.second})
                parent.emplace(v, v);
    for (const auto& [e, n] : edges)
        if (n == 1)
            parent[find(e.first)] = find(e.second);
    int loops = 0;
    for (const auto& [v, p] : parent)
        loops += v == p;
    return loops;
}

// Whole runs on small generated scans that carry what raw scans bring: duplicated faces, fins, caps,
// needles, bow-ties, specks and noise on a closed surface; many small holes; an open base; a thin horn;
// a surface folded onto itself (edges of three and four triangles); two horns 0.6 of a quad wide, on a
// fine and a coarse scan. Every one gives quads about as many as asked: closed stays closed, an open one
// gets no new border loop, no piece is added and the horns keep their tips.
TEST_F(RetopologizeOutputTest, RawScansComeOutWholeWithTheirThinParts)
{
    using namespace zptest::scan;
    struct Case
    {
        const char* name;
        Shape shape;
        unsigned defects;
        int welds;       // vertices joined at random to others a few edges away
        // Tips of thin parts: a quad vertex comes within a quad length of each.
        std::vector<Eigen::Vector3d> tips;
        int workLoops;   // border loops of the work mesh (without welds; -1: as many as the scan's)
        int target = 400;
        int triangles = 6000;
    };
    const Case cases[] = {
        {"closed with every closed defect", Shape::Blob, ClosedDefects, 0, {}, 0},
        {"many small holes", Shape::Blob, Noise | Holes | Duplicates, 0, {}, -1},
        {"holes smaller than the quads", Shape::Blob, Noise | Holes, 0, {}, 0, 60},
        {"open base", Shape::Blob, Noise | OpenBase | Fins, 0, {}, 1},
        {"thin horn", Shape::Horned, ClosedDefects, 0, {{1.5, 0.0, 0.0}}, 0},
        {"folded onto itself", Shape::TwoHandles, ClosedDefects, 300, {}, 0},
        // 0.1 across at 300 quads of about 0.17: a ring of quads of the asked length could not go round.
        {"horns 0.6 quads wide", Shape::TwoHorns, Noise | Duplicates, 0, {{-0.722, 0.0, 1.445}, {0.722, 0.0, 1.445}},
         0, 300, 60000},
        // The same as a coarse scan, used undecimated: its horns are only about eight edges round, and two
        // plain smoothing steps of the work mesh would take half their radius.
        {"coarse horns 0.6 quads wide", Shape::TwoHorns, Noise | Duplicates, 0, {{-0.722, 0.0, 1.445}, {0.722, 0.0, 1.445}},
         0, 300, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriMesh scan = dirtyScan(c.shape, c.triangles, c.defects, 5);
        if (c.welds > 0)
            foldOntoItself(scan, 5, c.welds);
        // The holes come first from the seed: the surface with them alone has the scan's true border.
        const TriMesh surface = dirtyScan(c.shape, c.triangles, c.defects & (Holes | OpenBase), 5);
        std::vector<std::array<int, 3>> inputFaces;
        for (Eigen::Index f = 0; f < surface.F.rows(); ++f)
            inputFaces.push_back({surface.F(f, 0), surface.F(f, 1), surface.F(f, 2)});
        const int inputLoops = borderLoops(inputFaces);
        zptest::Mesh mesh{scan.V, scan.F};
        ASSERT_NE(load(objOf({mesh}), QString::fromLatin1(c.name).replace(' ', '_') + ".obj", c.target), nullptr);
        reference->onButtonBroadCast("retopologize_process");
        const QString text = log();
        ASSERT_TRUE(feature->quadMesh->valid) << qPrintable(text);
        EXPECT_FALSE(text.contains("Retopology failed")) << qPrintable(text);
        const QuadCheck q = checkQuads(*feature->quadMesh, [](const Eigen::Vector3d&) { return 0.0; });
        EXPECT_EQ(q.overShared, 0);
        EXPECT_EQ(q.folded, 0) << qPrintable(text);
        // The count asked for, within a few percent (a quad is a larger share of a small target).
        const double countOff = c.target >= 400 ? 0.05 : 0.1;
        EXPECT_NEAR(double(q.faces) / c.target, 1.0, countOff) << qPrintable(text);
        // Pieces: those of the scan once its pinches are opened and its specks dropped.
        Eigen::MatrixXd repairedV;
        Eigen::MatrixXi repairedF;
        zp::ZpMeshRepairReport repaired;
        ASSERT_TRUE(zp::repairTriangleMesh(scan.V, scan.F, zp::ZpMeshRepairSettings(), repairedV, repairedF, &repaired));
        EXPECT_GE(q.pieces, 1);
        EXPECT_LE(q.pieces, repaired.pieces) << qPrintable(text);
        std::vector<std::array<int, 4>> quads;
        std::vector<double> tipReached(c.tips.size(), 1e9);
        for (unsigned f = 0; f < feature->quadMesh->numFaces; ++f) {
            std::array<int, 4> quad;
            for (unsigned k = 0; k < 4; ++k) {
                quad[k] = feature->quadMesh->getFaceVertex(f, k);
                const Vec3 p = feature->quadMesh->getVertexPosition(unsigned(quad[k]));
                for (size_t t = 0; t < c.tips.size(); ++t)
                    tipReached[t] = std::min(tipReached[t], (Eigen::Vector3d(p.x, p.y, p.z) - c.tips[t]).norm());
            }
            quads.push_back(quad);
        }
        // Closed already before the quads: doubled scan triangles leave no hole in the work mesh (a
        // surface folded onto itself is cut where it turns over, by design), and scan holes smaller than
        // the quads are closed in it.
        std::vector<std::array<int, 3>> workFaces;
        for (Eigen::Index f = 0; f < feature->workFaces.rows(); ++f)
            workFaces.push_back({feature->workFaces(f, 0), feature->workFaces(f, 1), feature->workFaces(f, 2)});
        if (c.workLoops < 0)
            EXPECT_EQ(borderLoops(workFaces), inputLoops) << "the work mesh's border\n" << qPrintable(text);
        else if (c.welds == 0)
            EXPECT_EQ(borderLoops(workFaces), c.workLoops) << "the work mesh's border\n" << qPrintable(text);
        if (inputLoops == 0) {
            EXPECT_EQ(q.borderEdges, 0) << "closed in, closed out\n" << qPrintable(text);
        } else {
            EXPECT_LE(borderLoops(quads), inputLoops) << "no new border loop\n" << qPrintable(text);
        }
        for (size_t t = 0; t < c.tips.size(); ++t)
            EXPECT_LT(tipReached[t], feature->targetEdgeLength) << "the horn keeps its tip " << t << "\n" << qPrintable(text);
    }
}

// A horned scan whose first rounding came out clean 9 % over the count (328 quads for 300), while a
// rounding on the count, with folds, was among those it tried: the count holds and nothing folds.
TEST_F(RetopologizeOutputTest, TheCountHoldsWhereTheCleanRoundingIsOffIt)
{
    using namespace zptest::scan;
    // Written as the scan benchmarks write their scans: the roundings follow the coordinates' last digits.
    const TriMesh scan = dirtyScan(Shape::TwoHorns, 40000, Noise | Duplicates, 7, 40);
    const QString path = folder->filePath("written.obj");
    ASSERT_TRUE(writeObj(path.toStdString(), scan));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_NE(load(written.readAll(), "horns.obj", 300), nullptr);
    reference->onButtonBroadCast("retopologize_process");
    const QString text = log();
    ASSERT_TRUE(feature->quadMesh->valid) << qPrintable(text);
    const QuadCheck q = checkQuads(*feature->quadMesh, [](const Eigen::Vector3d&) { return 0.0; });
    EXPECT_NEAR(double(q.faces) / 300, 1.0, 0.05) << qPrintable(text);
    EXPECT_EQ(q.folded, 0) << qPrintable(text);
    EXPECT_EQ(q.borderEdges, 0) << qPrintable(text);
    EXPECT_EQ(q.pieces, 1) << qPrintable(text);
}

TEST_F(RetopologizeOutputTest, AFailedParametrisationEndsWithTheHintAndNoResult)
{
    ASSERT_NE(load(objOf({zptest::geodesicSphere(1.0, 8)}), "sphere.obj", 200), nullptr);
    reference->propertiesFromControls();
    feature->stop = ZpRetopologize::Stop::None;
    feature->process();
    ASSERT_EQ(feature->stop, ZpRetopologize::Stop::None);
    // A cross field that does not fit the mesh: the layer refuses it.
    feature->X1.resize(1, 3);
    feature->X2.resize(1, 3);
    feature->parametrize();
    EXPECT_EQ(feature->stop, ZpRetopologize::Stop::Failed);
    EXPECT_EQ(feature->UV.rows(), 0);
    const QStringList alerts = dialogs->textsOf(Kind::Alert);
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_TRUE(alerts.last().startsWith("Retopology failed: ")) << qPrintable(alerts.last());
    EXPECT_TRUE(alerts.last().endsWith(". Try fewer faces or a lower quality.")) << qPrintable(alerts.last());
    // The extraction reads no parametrisation the failed step did not write.
    feature->stop = ZpRetopologize::Stop::None;
    feature->extractQuadMesh();
    EXPECT_EQ(feature->stop, ZpRetopologize::Stop::Failed);
    EXPECT_EQ(feature->quadMesh->numFaces, 0u);
}

TEST_F(RetopologizeOutputTest, EscapeInsideTheParametrisationStopsIt)
{
    ASSERT_NE(load(objOf({zptest::geodesicSphere(1.0, 12)}), "sphere.obj", 300), nullptr);
    reference->propertiesFromControls();
    feature->stop = ZpRetopologize::Stop::None;
    feature->process();
    ASSERT_EQ(feature->stop, ZpRetopologize::Stop::None);
    // The layer polls its hook inside the solve: the first poll there already says stop.
    int polls = 0;
    zp::ZpProgress hooks;
    hooks.abortCheck = [&polls]() { return ++polls >= 1; };
    zp::ZpMiqSettings settings = feature->miqSettings(feature->solverLevel(1));
    settings.gradientSize = 20.0;
    settings.progress = &hooks;
    Eigen::MatrixXi mismatch = Eigen::MatrixXi::Zero(feature->workFaces.rows(), 3);
    Eigen::VectorXi singular = Eigen::VectorXi::Zero(feature->workVertices.rows());
    Eigen::MatrixXi seams = Eigen::MatrixXi::Zero(feature->workFaces.rows(), 3);
    Eigen::MatrixXd UV, X1 = feature->X1, X2 = feature->X2;
    Eigen::MatrixXi FUV;
    EXPECT_FALSE(zp::mixedIntegerQuadrangulation(feature->workVertices, feature->workFaces, X1, X2, mismatch, singular,
                                                 seams, settings, UV, FUV));
    EXPECT_GE(polls, 1);
    EXPECT_EQ(UV.rows(), 0);

    // Through the feature: Escape pressed while the parametrisation runs leaves no result and no alert.
    const int alerts = dialogs->textsOf(Kind::Alert).size();
    interface->abortRequested = true;
    feature->parametrize();
    EXPECT_EQ(feature->stop, ZpRetopologize::Stop::Aborted);
    EXPECT_EQ(feature->UV.rows(), 0);
    EXPECT_EQ(dialogs->textsOf(Kind::Alert).size(), alerts);
    interface->abortRequested = false;
}

} // namespace
