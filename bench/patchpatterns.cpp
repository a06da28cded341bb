// Pattern-based patches as the sketch builds them after every edit: the default parameter, the patch
// topology and the Laplace solve for polygons of 2 to 6 sides and 4 to 200 divisions, and the sweep
// over every pattern and permutation that stepping through patterns can reach, for 4 and 6 sides.
// Each runs with lp_solve and with CBC in the same binary; the ratio of the two is printed first.
#include "patch/ZpIntegerProgram.h"
#include "patch/ZpLaplaceDirect.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zp::patch;

namespace {

// n sides adding up to about total (made even), uneven the way drawn polygons are: the sides differ by
// up to a third of their mean.
std::vector<int> subdivisions(int n, int total)
{
    // The result only approximates total: for 4 sides and 40 divisions the mean is 10, the factors
    // round the sides to 12, 13, 8 and 8, their sum 41 is odd, and the first side grows to 13,
    // giving 42.
    std::vector<int> l(static_cast<size_t>(n));
    const double mean = static_cast<double>(total) / n;
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        // The sine stays within -1 and 1, so the factor stays between 0.67 and 1.33; using i alone
        // keeps the sides the same from run to run.
        const double wobble = 1.0 + 0.33 * std::sin(1.7 * i + 0.5);
        l[static_cast<size_t>(i)] = std::max(1, static_cast<int>(std::lround(mean * wobble)));
        sum += l[static_cast<size_t>(i)];
    }
    // A quad has four sides and each inner edge is shared by two quads, so a pure quad patch can
    // exist only with an even number of boundary edges.
    if (sum % 2)
        ++l[0];
    // Here an even sum below 4 can only be 1 + 1, two edges, which is too few to bound a quad.
    if (n == 2 && l[0] + l[1] < 4)
        l[0] = l[1] = 2;
    return l;
}

// Spreads the boundary vertices over a regular polygon with its corners on the unit circle, one
// polygon side for each entry of l. The mesh must have a boundary vertex with corner index 0, and
// its boundary loop must have as many edges as l adds up to; otherwise the walk has no start or
// goes out of step with the corners.
void placeBoundary(Patch& mesh, const std::vector<int>& l)
{
    Patch::HalfedgeHandle start;
    for (Patch::VertexHandle vh : mesh.vertices())
        if (mesh.data(vh).cornerIndex == 0) {
            for (Patch::HalfedgeHandle h : mesh.voh_range(vh))
                if (mesh.is_boundary(h))
                    start = h;
            break;
        }
    const int n = static_cast<int>(l.size());
    Patch::HalfedgeHandle h = start;
    for (int i = 0; i < n; ++i) {
        const double a0 = 2.0 * M_PI * i / n, a1 = 2.0 * M_PI * (i + 1) / n;
        // j stops before the side's end, so t never reaches 1: the end corner is placed as the
        // first vertex of the next side, and no vertex is placed twice.
        for (int j = 0; j < l[static_cast<size_t>(i)]; ++j) {
            const double t = static_cast<double>(j) / l[static_cast<size_t>(i)];
            const Patch::VertexHandle vh = mesh.from_vertex_handle(h);
            mesh.set_point(vh, Patch::Point((1 - t) * std::cos(a0) + t * std::cos(a1),
                                            (1 - t) * std::sin(a0) + t * std::sin(a1), 0.0));
            mesh.data(vh).fixed = true;
            // Boundary halfedges have the hole on their left and so run clockwise round the patch;
            // stepping to the previous one walks counter-clockwise, as the angles grow.
            h = mesh.prev_halfedge_handle(h);
        }
    }
}

// The boundary is placed and marked fixed before the factorisation, as the inner vertices are
// solved from it. Returns false as soon as the topology, the factorisation or the solve fails.
bool defaultPatch(const std::vector<int>& l, Patch& mesh)
{
    const PatchParam param = getDefaultParameter(l);
    if (!generateTopology(param, mesh))
        return false;
    placeBoundary(mesh, l);
    LaplaceDirect laplace;
    return laplace.factorize(mesh) && laplace.solve(mesh);
}

int sweep(const std::vector<int>& l)
{
    const int n = static_cast<int>(l.size());
    int found = 0;
    for (int id = 0; id < numPatterns(n); ++id)
        for (int index = 0; index < 2 * n; ++index) {
            // A new parameter for each try, so that nothing findParameter wrote for one
            // permutation carries over to the next; 4 sides give 8 tries for each pattern, 6 sides
            // give 12.
            PatchParam param;
            param.patternId = id;
            param.permutation = {n, index};
            param.l = l;
            found += findParameter(param) ? 1 : 0;
        }
    return found;
}

void BM_DefaultPatch(benchmark::State& state)
{
    // The solver is a default shared by the whole program, so it is put back after the loop for
    // whatever runs next.
    const IlpSolver saved = defaultIlpSolver();
    setDefaultIlpSolver(state.range(2) ? IlpSolver::Cbc : IlpSolver::LpSolve);
    const std::vector<int> l = subdivisions(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    Patch mesh;
    for (auto _ : state) {
        if (!defaultPatch(l, mesh))
            state.SkipWithError("no patch");
        benchmark::DoNotOptimize(mesh.n_faces());
    }
    zpBenchCheck(state, mesh.n_faces() > 0, "the patch has no quad");
    state.counters["quads"] = static_cast<double>(mesh.n_faces());
    setDefaultIlpSolver(saved);
}

void BM_PatternSweep(benchmark::State& state)
{
    const IlpSolver saved = defaultIlpSolver();
    setDefaultIlpSolver(state.range(2) ? IlpSolver::Cbc : IlpSolver::LpSolve);
    const std::vector<int> l = subdivisions(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = sweep(l));
    zpBenchCheck(state, found > 0, "no pattern was realisable");
    state.counters["realisable"] = found;
    setDefaultIlpSolver(saved);
}

// The argument order is the one range(0) to range(2) and the argument names rely on. The filter
// asks for two divisions a side on average, which drops only total 4 for 3 to 6 sides: 26 cases
// remain for each solver.
void defaultArgs(benchmark::internal::Benchmark* b)
{
    for (int solver = 0; solver < 2; ++solver)
        for (int n = 2; n <= 6; ++n)
            for (int total : {4, 12, 24, 40, 80, 200})
                if (total >= 2 * n)
                    b->Args({n, total, solver});
}

void sweepArgs(benchmark::internal::Benchmark* b)
{
    for (int solver = 0; solver < 2; ++solver)
        for (int n : {4, 6})
            for (int total : {16, 80, 200})
                b->Args({n, total, solver});
}

BENCHMARK(BM_DefaultPatch)->Apply(defaultArgs)->ArgNames({"sides", "total", "cbc"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatternSweep)->Apply(sweepArgs)->ArgNames({"sides", "total", "cbc"})->Unit(benchmark::kMillisecond);

double secondsPerCall(IlpSolver solver, int rounds, const std::function<void()>& f)
{
    setDefaultIlpSolver(solver);
    // One call before the clock starts, so that first-use costs do not count in the mean.
    f();
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

} // namespace

int main(int argc, char** argv)
{
    // The headline comparison: the same work through each solver.
    const std::vector<std::vector<int>> polygons = {subdivisions(3, 24), subdivisions(4, 40), subdivisions(5, 60),
                                                    subdivisions(6, 80)};
    Patch mesh;
    const auto defaults = [&] {
        for (const std::vector<int>& l : polygons)
            defaultPatch(l, mesh);
    };
    const auto sweeps = [&] {
        sweep(subdivisions(4, 80));
        sweep(subdivisions(6, 80));
    };
    const double lpDefault = secondsPerCall(IlpSolver::LpSolve, 20, defaults);
    const double cbcDefault = secondsPerCall(IlpSolver::Cbc, 20, defaults);
    const double lpSweep = secondsPerCall(IlpSolver::LpSolve, 5, sweeps);
    const double cbcSweep = secondsPerCall(IlpSolver::Cbc, 5, sweeps);
    // secondsPerCall leaves its solver set, here CBC, so the default is set explicitly before the
    // registered benchmarks save and restore it.
    setDefaultIlpSolver(IlpSolver::LpSolve);
    std::printf("default patches (3, 4, 5, 6 sides): lp_solve %.3f ms, CBC %.3f ms, CBC / lp_solve %.1f\n",
                lpDefault * 1e3, cbcDefault * 1e3, cbcDefault / lpDefault);
    std::printf("pattern sweeps (4 and 6 sides, total 80): lp_solve %.2f ms, CBC %.2f ms, CBC / lp_solve %.1f\n",
                lpSweep * 1e3, cbcSweep * 1e3, cbcSweep / lpSweep);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
