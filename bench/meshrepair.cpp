// Repair of a raw scan's triangles as the retopology's work mesh gets it (no piece dropped for its size, every
// other mend at its default): a horned blob of 50k triangles carrying every defect that leaves the surface
// closed (duplicates, fins, zero-area triangles, slivers, bow ties, loose pieces, noise with its spikes), on
// all cores as the program runs it. The check after the timed region asks for a result with triangles and
// for something mended; the counters say how many spikes were flattened and edges split.
#include "common/ZpScanMeshes.h"
#include "geometry/MeshRepair.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zptest::scan;

void BM_RepairScan(benchmark::State& state)
{
    static const TriMesh scan = dirtyScan(Shape::Horned, zpBenchSize(50000, 8000), ClosedDefects, 7, 40);
    zp::ZpMeshRepairSettings settings;
    settings.minPieceAreaFraction = 0.0;
    settings.minPieceFaces = 1;
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    zp::ZpMeshRepairReport report;
    bool ok = true;
    for (auto _ : state) {
        report = zp::ZpMeshRepairReport();
        ok = zp::repairTriangleMesh(scan.V, scan.F, settings, V, F, &report) && ok;
        benchmark::DoNotOptimize(F.data());
    }
    state.counters["triangles"] = double(scan.F.rows());
    state.counters["spikes"] = report.flattenedSpikes;
    state.counters["nonManifoldEdges"] = report.nonManifoldEdges;
    if (zpBenchCheck(state, ok && F.rows() > 0, "the repair failed or left no triangle"))
        zpBenchCheck(state, report.changed(), "the repair found nothing to mend in a scan full of defects");
}

} // namespace

BENCHMARK(BM_RepairScan)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
