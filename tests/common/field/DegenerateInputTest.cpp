// Degenerate and hostile meshes through every kernel of the field chain: each call either gives a
// finite result or fails with an error line; nothing crashes or hangs.
#include "common/ZpLogCapture.h"
#include "common/ZpTestMeshes.h"
#include "curvature/PrincipalCurvature.h"
#include "field/CrossField.h"
#include "field/CutMesh.h"
#include "field/FrameFieldDeformation.h"
#include "field/NRosy.h"
#include "field/PolyVector.h"
#include "geometry/Adjacency.h"
#include "geometry/Lscm.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string>

namespace {

// Runs a table of mesh kernels over a handful of broken meshes and compares each result with an
// expected set of failures. Every kernel is wrapped in a lambda that supplies plausible fields and
// constraints sized to the mesh, so that the mesh itself is the only thing wrong. The wrapper
// reduces the outputs to an Outcome, and the kernel's name in the table is the key by which a case
// lists it as failing. A kernel that reports success must have finite numbers, one that reports
// failure must have logged an error.
struct Outcome {
    bool ok;
    bool finite;
};
using Kernel = std::function<Outcome(const zptest::Mesh&)>;

Eigen::MatrixXd constantRows(Eigen::Index n, double x, double y, double z)
{
    // The MatrixXd return type evaluates the replicate expression here, before the temporary row
    // vector is gone.
    return Eigen::RowVector3d(x, y, z).replicate(n, 1);
}

const std::vector<std::pair<std::string, Kernel>>& kernels()
{
    // Built once, on the first call. The strings must match the names in the test's sets exactly.
    static const std::vector<std::pair<std::string, Kernel>> list = {
        {"principalCurvature",
         [](const zptest::Mesh& m) {
             Eigen::MatrixXd PD1, PD2;
             Eigen::VectorXd PV1, PV2;
             const bool ok = zp::principalCurvature(m.V, m.F, PD1, PD2, PV1, PV2, 2);
             return Outcome{ok, PD1.allFinite() && PV1.allFinite() && PV2.allFinite()};
         }},
        {"edgeTopology",
         [](const zptest::Mesh& m) {
             Eigen::MatrixXi EV, FE, EF;
             // Integer tables cannot hold NaN or infinity, so finite is simply true here and in
             // the other kernels with integer output.
             return Outcome{zp::edgeTopology(m.V, m.F, EV, FE, EF), true};
         }},
        {"nrosy",
         [](const zptest::Mesh& m) {
             Eigen::MatrixXd R;
             Eigen::VectorXd S;
             // Zero(1) is a list of one entry, face 0, which is held to the direction (1, 0.2, 0).
             const bool ok = zp::nrosy(m.V, m.F, Eigen::VectorXi::Zero(1), constantRows(1, 1, 0.2, 0), 4, R, S);
             return Outcome{ok, R.allFinite() && S.allFinite()};
         }},
        {"nPolyVector",
         [](const zptest::Mesh& m) {
             Eigen::MatrixXd out, bc(1, 6);
             // One row holds two vectors, (1, 0.2, 0) and (-0.2, 1, 0). Their dot product is -0.2
             // + 0.2 = 0, so face 0 is given a perpendicular pair of equal length.
             bc << 1, 0.2, 0, -0.2, 1, 0;
             const bool ok = zp::nPolyVector(m.V, m.F, Eigen::VectorXi::Zero(1), bc, out);
             return Outcome{ok, out.allFinite()};
         }},
        {"combCrossField",
         [](const zptest::Mesh& m) {
             Eigen::MatrixXd A, B;
             const bool ok = zp::combCrossField(m.V, m.F, constantRows(m.F.rows(), 1, 0, 0),
                                                constantRows(m.F.rows(), 0, 1, 0), A, B);
             return Outcome{ok, A.allFinite()};
         }},
        {"crossFieldMismatch",
         [](const zptest::Mesh& m) {
             Eigen::MatrixXi M;
             return Outcome{zp::crossFieldMismatch(m.V, m.F, constantRows(m.F.rows(), 1, 0, 0),
                                                   constantRows(m.F.rows(), 0, 1, 0), true, M),
                            true};
         }},
        {"findCrossFieldSingularities",
         [](const zptest::Mesh& m) {
             Eigen::VectorXi isSingular;
             Eigen::VectorXd index;
             const bool ok = zp::findCrossFieldSingularities(m.V, m.F, constantRows(m.F.rows(), 1, 0, 0),
                                                             constantRows(m.F.rows(), 0, 1, 0), isSingular, index);
             return Outcome{ok, index.allFinite()};
         }},
        {"cutMeshFromSingularities",
         [](const zptest::Mesh& m) {
             Eigen::MatrixXi seams;
             return Outcome{zp::cutMeshFromSingularities(m.V, m.F, Eigen::MatrixXi::Zero(m.F.rows(), 3), seams), true};
         }},
        {"frameFieldDeformation",
         [](const zptest::Mesh& m) {
             Eigen::MatrixXd Vd, A, B;
             // A first vector of length 0.5 asks for a stretch by 2 along x, so the solver has a
             // real warp to work out.
             const bool ok = zp::frameFieldDeformation(m.V, m.F, constantRows(m.F.rows(), 0.5, 0, 0),
                                                       constantRows(m.F.rows(), 0, 1, 0), Vd, A, B, 5, 0.2, true);
             return Outcome{ok, Vd.allFinite() && A.allFinite()};
         }},
        {"lscm",
         [](const zptest::Mesh& m) {
             Eigen::MatrixXd UV, bc(2, 2);
             // Vertices 0 and 1 are pinned to (0, 0) and (1, 0). Two pins fix the shift, turn and
             // scale that a conformal map leaves open.
             bc << 0, 0, 1, 0;
             const bool ok = zp::lscm(m.V, m.F, (Eigen::VectorXi(2) << 0, 1).finished(), bc, UV);
             return Outcome{ok, UV.allFinite()};
         }},
    };
    return list;
}

TEST(DegenerateInput, EveryKernelSucceedsCleanlyOrFailsWithAnError)
{
    const std::set<std::string> field = {"nrosy", "nPolyVector", "combCrossField", "crossFieldMismatch",
                                         "findCrossFieldSingularities", "cutMeshFromSingularities"};
    // Takes its set by value, so merging the six field kernels into it leaves the shared set
    // untouched.
    auto fieldAnd = [&](std::set<std::string> more) {
        more.insert(field.begin(), field.end());
        return more;
    };
    // Collected from the table, so a newly added kernel is expected to fail on the out-of-range
    // index without an edit here.
    std::set<std::string> all;
    for (const auto& k : kernels())
        all.insert(k.first);
    std::set<std::string> allButTopology = all; // connectivity needs no coordinates
    allButTopology.erase("edgeTopology");

    struct Case {
        const char* name;
        zptest::Mesh mesh;
        std::set<std::string> failing;
    };
    zptest::Mesh single;
    single.V = (Eigen::MatrixXd(3, 3) << 0, 0, 0, 1, 0, 0, 0, 1, 0).finished();
    single.F = (Eigen::MatrixXi(1, 3) << 0, 1, 2).finished();
    zptest::Mesh zeroArea = zptest::grid(3);
    // Only the position is copied. The indices stay distinct and the connectivity intact, which is
    // why edgeTopology is still expected to succeed.
    zeroArea.V.row(5) = zeroArea.V.row(6); // the two triangles on the edge 5-6 collapse
    zptest::Mesh fin;
    fin.V = (Eigen::MatrixXd(5, 3) << 0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, -1, 0, 0.5, 0, 1).finished();
    // Edge 0-1 belongs to all three triangles, and the first and third run along it in the same
    // direction.
    fin.F = (Eigen::MatrixXi(3, 3) << 0, 1, 2, 1, 0, 3, 0, 1, 4).finished();
    zptest::Mesh flipped = zptest::grid(3);
    // Without eval() the row would be read while it is overwritten: (a, b, c) would become (c, b,
    // c) instead of (c, b, a).
    flipped.F.row(4) = flipped.F.row(4).reverse().eval();
    zptest::Mesh badIndex = zptest::grid(2);
    badIndex.F(3, 1) = 100;
    zptest::Mesh notFinite = zptest::grid(2);
    notFinite.V(4, 2) = std::numeric_limits<double>::quiet_NaN();

    const Case cases[] = {
        {"single triangle", single, {"principalCurvature"}},
        {"zero-area triangles", zeroArea, fieldAnd({"frameFieldDeformation", "lscm"})},
        {"edge of three triangles", fin, fieldAnd({"edgeTopology"})},
        {"inconsistent orientation", flipped, field},
        {"index out of range", badIndex, all},
        {"coordinate not finite", notFinite, allButTopology},
    };
    for (const Case& c : cases)
        for (const auto& [name, kernel] : kernels()) {
            // A fresh capture for each run, so an error line from an earlier kernel cannot vouch
            // for this one.
            zptest::LogCapture log;
            const Outcome outcome = kernel(c.mesh);
            // A name missing from the set means success is expected, so a misspelt entry shows up
            // as an unexpected failure.
            const bool shouldFail = c.failing.count(name) > 0;
            EXPECT_EQ(outcome.ok, !shouldFail) << c.name << ": " << name;
            // Branches on what the kernel reported, not on what was expected. Outputs of a failed
            // call are not judged.
            if (outcome.ok)
                EXPECT_TRUE(outcome.finite) << c.name << ": " << name;
            else
                EXPECT_TRUE(log.contains("Error: ")) << c.name << ": " << name << " failed without an error line";
        }
}

} // namespace
