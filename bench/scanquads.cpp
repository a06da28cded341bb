// Quads from dirty scans (a noisy bumpy blob, a torus and a two-handled shape, each with duplicated
// faces, fins, zero-area caps, slivers, bow-ties, loose pieces and, in the "holes" variants, holes)
// at 100k and 1M triangles and 2,000 and 10,000 quads, on both paths: the parametrisation path
// (decimation to the retopology's work mesh, repair, curvature field, mixed-integer map, quad extraction)
// and the field-aligned remesher.
// Counters: seconds per stage, border edges (on closed inputs they are holes), pinched vertices,
// folds left, irregular vertices, quads against the target, largest distance to the input over the
// bounding-box diagonal.
#include "bvh/ZpMatrixBVH.h"
#include "common/ZpScanMeshes.h"
#include "common/param/ZpScanChain.h"
#include "remesh/ZpRemeshPipeline.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>

namespace {

using zptest::scan::Shape;

const zptest::scan::TriMesh& scanFor(Shape s, int triangles, bool holes)
{
    static std::map<std::tuple<int, int, bool>, zptest::scan::TriMesh> cache;
    const auto key = std::make_tuple(int(s), triangles, holes);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const unsigned defects = holes ? zptest::scan::AllDefects : zptest::scan::ClosedDefects;
        it = cache.emplace(key, zptest::scan::dirtyScan(s, triangles, defects, 11, 40)).first;
    }
    return it->second;
}

// Largest distance from the points to the surface of (V, F), over its bounding-box diagonal.
double farthest(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const std::vector<double>& points)
{
    zp::MatrixXf Vc = V.transpose().cast<float>();
    zp::MatrixXu Fc = F.transpose().cast<uint32_t>();
    zp::MatrixXf N = zp::MatrixXf::Zero(3, Vc.cols());
    zp::AABB box;
    for (Eigen::Index i = 0; i < Vc.cols(); ++i)
        box.expandBy(Vc.col(i));
    zp::BVH bvh(&Fc, &Vc, &N, box);
    bvh.build();
    double worst = 0.0;
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
        const Eigen::Vector3f p(float(points[i]), float(points[i + 1]), float(points[i + 2]));
        Eigen::Vector3f q;
        uint32_t tri;
        if (bvh.findNearestPointOnSurface(p, q, tri))
            worst = std::max(worst, double((q - p).norm()));
    }
    return worst / (V.colwise().maxCoeff() - V.colwise().minCoeff()).norm();
}

void setMeasures(benchmark::State& state, const zptest::QuadMeasures& m, int target)
{
    state.counters["quads"] = m.quads;
    state.counters["quadsOverTarget"] = double(m.quads) / target;
    state.counters["borderEdges"] = m.borderEdges;
    state.counters["pinched"] = m.pinchedVertices;
    state.counters["irregular"] = m.irregularVertices;
}

void BM_ParametrisationPath(benchmark::State& state, Shape shape, bool holes)
{
    const int triangles = int(state.range(0)), target = int(state.range(1));
    const auto& scan = scanFor(shape, triangles, holes);
    zptest::ChainResult r;
    for (auto _ : state)
        r = zptest::quadsFromScan(scan.V, scan.F, target, zptest::retopologySettings(),
                                  zptest::retopologyWorkTriangles(target));
    if (!r.ok) {
        state.SkipWithError(r.quadex.error.empty() ? "the path failed before the extraction" : r.quadex.error.c_str());
        return;
    }
    zpBenchCheck(state, r.quads.quads > 0, "the path made no quad");
    state.counters["triangles"] = double(scan.F.rows());
    for (const auto& [stage, s] : r.seconds)
        state.counters[stage + "_s"] = s;
    setMeasures(state, r.quads, target);
    state.counters["singularities"] = r.singularities;
    state.counters["integerUnknowns"] = r.miq.integerUnknowns;
    state.counters["foldsAfterRounding"] = r.miq.foldsAfterRounding;
    state.counters["foldsLeft"] = double(r.quadex.remainingFlips);
    state.counters["gridCellsOverTarget"] = r.miq.gridCells / target;
    state.counters["rejected"] = double(r.quadex.rejectedFaces);
    state.counters["distance"] = farthest(r.work.V, r.work.F, r.quadVertices);
}

void BM_RemesherPath(benchmark::State& state, Shape shape, bool holes)
{
    const int triangles = int(state.range(0)), target = int(state.range(1));
    const auto& scan = scanFor(shape, triangles, holes);
    const zp::MatrixXf V = scan.V.transpose().cast<float>();
    const zp::MatrixXu F = scan.F.transpose().cast<uint32_t>();
    zp::ZpRemeshSettings settings;
    settings.targetFaces = uint32_t(target);
    settings.quads = true;
    settings.allowTriangles = false;
    zp::ZpRemeshResult result;
    for (auto _ : state) {
        if (!zp::remeshTriangleMesh(V, F, settings, result)) {
            state.SkipWithError("the remesher failed");
            return;
        }
    }
    zpBenchCheck(state, !result.polygons.empty(), "the remesher made no polygon");
    setMeasures(state, zptest::measurePolygons(size_t(result.O.cols()), result.polygons), target);
    state.counters["foldsLeft"] = double(result.cleanup.foldedFaces);
    state.counters["reversedPieces"] = double(result.cleanup.reversedPieces);
    std::vector<double> points;
    for (Eigen::Index i = 0; i < result.O.cols(); ++i)
        for (int k = 0; k < 3; ++k)
            points.push_back(result.O(k, i));
    state.counters["distance"] = farthest(scan.V, scan.F, points);
}

void sizes(benchmark::internal::Benchmark* b)
{
    // A smoke run takes scans of 20k triangles to 500 quads.
    if (zpBenchSmoke())
        b->Args({20000, 500});
    for (int triangles : {100000, 1000000})
        for (int quads : {2000, 10000})
            if (!zpBenchSmoke())
                b->Args({triangles, quads});
    b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

} // namespace

BENCHMARK_CAPTURE(BM_ParametrisationPath, blob, Shape::Blob, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ParametrisationPath, torus, Shape::Torus, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ParametrisationPath, twoHandles, Shape::TwoHandles, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ParametrisationPath, blobHoles, Shape::Blob, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_RemesherPath, blob, Shape::Blob, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_RemesherPath, torus, Shape::Torus, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_RemesherPath, twoHandles, Shape::TwoHandles, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_RemesherPath, blobHoles, Shape::Blob, true)->Apply(sizes);

BENCHMARK_MAIN();
