// Stages of the automatic retopology's field chain on a 100k-triangle noisy sphere: principal
// curvature, the constrained cross field, combing with mismatch and singularities, the seam graph
// with the cut mesh, the frame-field deformation and the mixed-integer quadrangulation at 2000
// quads. Each stage is timed on its own inputs, which are computed once.
#include "common/ZpTestMeshes.h"
#include "curvature/PrincipalCurvature.h"
#include "field/CrossField.h"
#include "field/CutMesh.h"
#include "field/FrameFieldDeformation.h"
#include "field/NRosy.h"
#include "geometry/MeshMeasures.h"
#include "param/MixedIntegerQuadrangulation.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// Runs the field stages once in chain() and keeps every intermediate result in one constant object
// that the benchmarks share. Each benchmark fetches it before its timed loop, so the first one to
// run pays for the build outside its measurement. Inside the loop a stage reads its inputs from
// the shared object and writes to local matrices, so no benchmark changes what another one reads.
// After the loop the size of the last result is checked and counters are filled.
struct Chain {
    zptest::Mesh mesh;
    Eigen::MatrixXd PD1, PD2;
    Eigen::VectorXd PV1, PV2;
    Eigen::VectorXi b;
    Eigen::MatrixXd bc;
    Eigen::MatrixXd X1, X2, BIS1c, BIS2c, X1c, X2c;
    Eigen::MatrixXi mismatch, seams;
    Eigen::VectorXi singular;
};

// Built once: 20 x 71^2 = 100820 triangles, vertices moved radially by up to 0.1 edge lengths.
const Chain& chain()
{
    // The lambda runs on the first call only; later calls return the same object, so references to
    // it stay valid until the program ends.
    static const Chain c = [] {
        Chain c;
        // A smoke run takes a sphere of a ninth of the triangles.
        c.mesh = zptest::noisySphere(1.0, zpBenchSize(71, 24), 0.1);
        const Eigen::MatrixXd& V = c.mesh.V;
        const Eigen::MatrixXi& F = c.mesh.F;
        zp::principalCurvature(V, F, c.PD1, c.PD2, c.PV1, c.PV2, 2);
        // As the retopology does: the tenth of the vertices with the strongest |k1 - k2| is flagged,
        // and every face with three flagged corners follows their mean maximal direction.
        std::vector<int> order(V.rows());
        // Indices are sorted instead of the values, because the flags below need to know which
        // vertex a value belongs to.
        std::iota(order.begin(), order.end(), 0);
        const Eigen::VectorXd measure = (c.PV1 - c.PV2).cwiseAbs();
        std::sort(order.begin(), order.end(), [&](int a, int b) { return measure(a) > measure(b); });
        std::vector<char> flagged(V.rows(), 0);
        // Integer division rounds down: 1005 vertices would give 100 flags.
        for (Eigen::Index i = 0; i < V.rows() / 10; ++i)
            flagged[order[i]] = 1;
        std::vector<int> faces;
        for (Eigen::Index f = 0; f < F.rows(); ++f)
            if (flagged[F(f, 0)] && flagged[F(f, 1)] && flagged[F(f, 2)])
                faces.push_back(static_cast<int>(f));
        // Both are sized before the loop because assigning to an Eigen row or coefficient never
        // grows the matrix. With no chosen face they have zero rows and the loop does nothing.
        c.b.resize(static_cast<Eigen::Index>(faces.size()));
        c.bc.resize(c.b.size(), 3);
        for (Eigen::Index i = 0; i < c.b.size(); ++i) {
            c.b(i) = faces[i];
            // The sum is three times the mean, so it has the same direction without a division.
            c.bc.row(i) = c.PD1.row(F(faces[i], 0)) + c.PD1.row(F(faces[i], 1)) + c.PD1.row(F(faces[i], 2));
        }
        Eigen::VectorXd S;
        // The 4 asks for four-fold symmetry, a cross, of which X1 holds one arm per face. S is
        // dropped here; BM_CrossField computes its own for its counter.
        zp::nrosy(V, F, c.b, c.bc, 4, c.X1, S);
        Eigen::MatrixXd B1, B2, B3;
        zp::localBasis(V, F, B1, B2, B3);
        // A quarter turn within each face's own basis gives the second arm, so the bases must
        // exist first.
        zp::rotateVectors(c.X1, 1.57079632679489661923, B1, B2, c.X2);
        Eigen::MatrixXd BIS1, BIS2;
        zp::frameFieldBisectors(V, F, B1, B2, c.X1, c.X2, BIS1, BIS2);
        // The order from here on is fixed: the mismatch is taken from the combed bisectors, and
        // both the seams and the singularities are derived from that mismatch.
        zp::combCrossField(V, F, BIS1, BIS2, c.BIS1c, c.BIS2c);
        zp::crossFieldMismatch(V, F, c.BIS1c, c.BIS2c, true, c.mismatch);
        zp::cutMeshFromSingularities(V, F, c.mismatch, c.seams);
        Eigen::VectorXd index;
        zp::findCrossFieldSingularities(V, F, c.mismatch, c.singular, index);
        // The arms are combed with the same bisectors the mismatch came from. BM_Parametrization
        // passes these arms, the mismatch and the seams together, so they have to belong to one
        // combing.
        zp::combFrameField(V, F, c.X1, c.X2, c.BIS1c, c.BIS2c, c.X1c, c.X2c);
        return c;
    }();
    return c;
}

void BM_Curvature(benchmark::State& state)
{
    const Chain& c = chain();
    // Starts at zero so that the check after the loop fails unless an iteration has stored a full
    // result.
    Eigen::Index rows = 0;
    for (auto _ : state) {
        Eigen::MatrixXd PD1, PD2;
        Eigen::VectorXd PV1, PV2;
        zp::principalCurvature(c.mesh.V, c.mesh.F, PD1, PD2, PV1, PV2, 2);
        // Keeps the optimizer from treating the otherwise unread result as dead.
        benchmark::DoNotOptimize(PV1.data());
        rows = PD1.rows();
    }
    zpBenchCheck(state, rows == c.mesh.V.rows(), "no curvature for every vertex");
    state.counters["triangles"] = static_cast<double>(c.mesh.F.rows());
}

// Times the solve together with the bases and the quarter turn, since the second arm is part of a
// usable cross.
void BM_CrossField(benchmark::State& state)
{
    const Chain& c = chain();
    // Declared outside the loop because the singular counter reads the last iteration's values.
    Eigen::VectorXd S;
    Eigen::Index rows = 0;
    for (auto _ : state) {
        Eigen::MatrixXd X1, X2, B1, B2, B3;
        zp::nrosy(c.mesh.V, c.mesh.F, c.b, c.bc, 4, X1, S);
        zp::localBasis(c.mesh.V, c.mesh.F, B1, B2, B3);
        zp::rotateVectors(X1, 1.57079632679489661923, B1, B2, X2);
        benchmark::DoNotOptimize(X2.data());
        rows = X2.rows();
    }
    zpBenchCheck(state, rows == c.mesh.F.rows(), "no field for every face");
    state.counters["constraints"] = static_cast<double>(c.b.size());
    state.counters["singular"] = static_cast<double>((S.array() != 0.0).count());
}

// Starts from the uncombed arms and repeats the steps of chain() up to the combed frame field,
// leaving out the seams, which BM_Cutting times.
void BM_Combing(benchmark::State& state)
{
    const Chain& c = chain();
    const Eigen::MatrixXd& V = c.mesh.V;
    const Eigen::MatrixXi& F = c.mesh.F;
    Eigen::Index rows = 0;
    for (auto _ : state) {
        Eigen::MatrixXd BIS1, BIS2, BIS1c, BIS2c, X1c, X2c;
        Eigen::MatrixXi mismatch;
        Eigen::VectorXi singular;
        Eigen::VectorXd index;
        zp::frameFieldBisectors(V, F, c.X1, c.X2, BIS1, BIS2);
        zp::combCrossField(V, F, BIS1, BIS2, BIS1c, BIS2c);
        zp::crossFieldMismatch(V, F, BIS1c, BIS2c, true, mismatch);
        zp::findCrossFieldSingularities(V, F, mismatch, singular, index);
        zp::combFrameField(V, F, c.X1, c.X2, BIS1c, BIS2c, X1c, X2c);
        benchmark::DoNotOptimize(X1c.data());
        rows = X1c.rows();
    }
    zpBenchCheck(state, rows == F.rows(), "no combed field for every face");
}

// Recomputes the seams from the stored mismatch, so the time covers both finding them and cutting
// along them.
void BM_Cutting(benchmark::State& state)
{
    const Chain& c = chain();
    Eigen::Index rows = 0;
    for (auto _ : state) {
        Eigen::MatrixXi seams, Fcut;
        Eigen::MatrixXd Vcut;
        Eigen::VectorXi toOriginal;
        zp::cutMeshFromSingularities(c.mesh.V, c.mesh.F, c.mismatch, seams);
        zp::cutMeshAlongSeams(c.mesh.V, c.mesh.F, seams, Vcut, Fcut, toOriginal);
        benchmark::DoNotOptimize(Fcut.data());
        rows = Fcut.rows();
    }
    zpBenchCheck(state, rows == c.mesh.F.rows(), "the cut mesh lost faces");
    // The halving counts a seam edge as flagged in both faces that share it: 300 flags make 150
    // edges.
    state.counters["seamEdges"] = static_cast<double>(c.seams.sum() / 2);
}

void BM_Deformation(benchmark::State& state)
{
    const Chain& c = chain();
    // A field shortened by up to a half where the curvature is strong, as the size field does.
    const Eigen::VectorXd k = (c.PV1 - c.PV2).cwiseAbs();
    // Copies, because the shared chain must stay unchanged for the other benchmarks.
    Eigen::MatrixXd FF1 = c.X1, FF2 = c.X2;
    for (Eigen::Index f = 0; f < c.mesh.F.rows(); ++f) {
        // The absolute value keeps k from going below zero, so s lies between 1 and 2. k = 0.25
        // scales the arm by 1 / 1.25 = 0.8, and k = 3 is capped and halves it. The face's first
        // corner stands for the whole face, and FF2 keeps its length.
        const double s = 1.0 + std::min(1.0, k(c.mesh.F(f, 0)));
        FF1.row(f) /= s;
    }
    Eigen::Index rows = 0;
    for (auto _ : state) {
        Eigen::MatrixXd Vd, FF1d, FF2d;
        zp::frameFieldDeformation(c.mesh.V, c.mesh.F, FF1, FF2, Vd, FF1d, FF2d, 20, 0.2, true);
        benchmark::DoNotOptimize(Vd.data());
        rows = Vd.rows();
    }
    zpBenchCheck(state, rows == c.mesh.V.rows(), "no deformed position for every vertex");
}

// The retopology's call: gradient size from the quad count, no stiffening, greedy rounding.
void BM_Parametrization(benchmark::State& state)
{
    const Chain& c = chain();
    const Eigen::MatrixXd& V = c.mesh.V;
    const Eigen::MatrixXi& F = c.mesh.F;
    Eigen::VectorXd dblA;
    zp::doubleArea(V, F, dblA);
    // Half the summed double areas is the surface area, and its share per quad is the square of
    // the edge length. A unit sphere at 2000 quads gives sqrt(12.57 / 2000), about 0.079.
    const double edge = std::sqrt(0.5 * dblA.sum() / static_cast<double>(state.range(0)));
    zp::ZpMiqSettings s;
    // The bounding box diagonal measured in quad edges: for the unit sphere 3.46 / 0.079, about
    // 44.
    s.gradientSize = (V.colwise().maxCoeff() - V.colwise().minCoeff()).norm() / edge;
    s.stiffness = 0.0;
    s.stiffeningIterations = 0;
    zp::ZpMiqReport report;
    Eigen::MatrixXd UV;
    Eigen::MatrixXi FUV;
    for (auto _ : state) {
        zp::mixedIntegerQuadrangulation(V, F, c.X1c, c.X2c, c.mismatch, c.singular, c.seams, s, UV, FUV, &report);
        benchmark::DoNotOptimize(UV.data());
    }
    zpBenchCheck(state, FUV.rows() == F.rows(), "no parameters for every face");
    // Reuses dblA, now for the triangles in the parameter plane; the surface areas are no longer
    // needed once the edge length is known.
    zp::doubleArea(UV, FUV, dblA);
    zpBenchCheck(state, dblA.sum() > 0.0, "the parameters cover nothing");
    state.counters["integers"] = report.integerUnknowns;
    state.counters["roundingSteps"] = report.roundingSteps;
    state.counters["folded"] = report.flippedTriangles;
    // A grid cell has unit area in the parameter plane, so the area is the cell count to compare
    // with the requested quads: a sum of 4000 means 2000 cells.
    state.counters["gridCells"] = 0.5 * dblA.sum();
}

// Wall-clock time is used here and below, so work done on other threads would count too.
BENCHMARK(BM_Curvature)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CrossField)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Combing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cutting)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Deformation)->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument is the quad count that the benchmark reads through state.range(0).
BENCHMARK(BM_Parametrization)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Stands outside the unnamed namespace because it defines main, which needs to be the global one.
BENCHMARK_MAIN();
