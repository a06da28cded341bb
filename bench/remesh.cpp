// Field-aligned remeshing of a generated mesh of about one million triangles (a bumpy torus) to 10k pure
// quads, stage by stage: wall time and peak resident memory of each stage, as benchmark counters.
#include "bvh/ZpMatrixBVH.h"
#include "dedge/ZpDEdge.h"
#include "dedge/ZpEdgeSubdivision.h"
#include "remesh/ZpExtraction.h"
#include "remesh/ZpHierarchy.h"
#include "remesh/ZpMeshAttributes.h"
#include "remesh/ZpMeshStats.h"
#include "remesh/ZpOptimizer.h"
#include "remesh/ZpRemeshPipeline.h"
#include "support/ZpBenchMemory.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

using namespace zp;

namespace {

// Bumpy torus: nu x nv grid, two triangles per cell.
void makeMesh(int nu, int nv, MatrixXf& V, MatrixXu& F)
{
    // One column for each vertex and each triangle: 1000 x 500 cells give 500,000 vertices and
    // 1,000,000 triangles.
    V.resize(3, nu * nv);
    F.resize(3, 2 * nu * nv);
    const float R = 1.f, r = 0.4f;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const float u = 2.f * (float)M_PI * i / nu, v = 2.f * (float)M_PI * j / nv;
            // The bumps move the tube's radius by at most 5 %, between 0.38 and 0.42.
            const float rr = r * (1.f + 0.05f * std::sin(7.f * u) * std::sin(5.f * v));
            V.col(i * nv + j) = Eigen::Vector3f((R + rr * std::cos(v)) * std::cos(u), (R + rr * std::cos(v)) * std::sin(u),
                                                rr * std::sin(v));
        }
    int f = 0;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            // The modulo joins the last row and column to the first, so the surface is closed. On
            // a 4 x 3 grid, cell (3, 2) has a = 11, b = 2, c = 0 and d = 9, giving triangles (11,
            // 2, 0) and (11, 0, 9), wound the same way.
            const uint32_t a = i * nv + j, b = ((i + 1) % nu) * nv + j, c = ((i + 1) % nu) * nv + (j + 1) % nv,
                           d = i * nv + (j + 1) % nv;
            F.col(f++) = Eigen::Vector3<uint32_t>(a, b, c);
            F.col(f++) = Eigen::Vector3<uint32_t>(a, c, d);
        }
}

// Times each stage and adds it to the total; work done between two stages is in neither. Stage
// names become counter names, so a repeated name would overwrite the earlier figures.
class Stages
{
public:
    explicit Stages(benchmark::State& state) : mState(state) {}
    template <typename Step>
    void run(const char* name, const Step& step)
    {
        // Restarted for each stage, so that a higher peak of an earlier stage does not hide this
        // one's.
        zpBenchRestartPeak();
        const auto start = std::chrono::steady_clock::now();
        step();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        mState.counters[std::string(name) + "_s"] = seconds;
        mState.counters[std::string(name) + "_MiB"] = zpBenchPeakMiB();
        mTotal += seconds;
        std::printf("  %-28s %8.3f s  peak %8.1f MiB\n", name, seconds, zpBenchPeakMiB());
    }
    double total() const { return mTotal; }

private:
    benchmark::State& mState;
    double mTotal = 0.0;
};

void BM_RemeshMillionTrianglesToTenThousandQuads(benchmark::State& state)
{
    MatrixXf inputV;
    MatrixXu inputF;
    // A smoke run remeshes a twenty-fifth of the triangles to a tenth of the quads.
    makeMesh(zpBenchSize(1000, 200), zpBenchSize(500, 100), inputV, inputF);
    for (auto _ : state) {
        std::printf("Remeshing %ld triangles to 10000 pure quads\n", (long)inputF.cols());
        Stages stages(state);
        // Copies, because subdivision changes both matrices and the hierarchy stage moves them
        // away, while the input must stay whole for another iteration.
        MatrixXf V = inputV;
        MatrixXu F = inputF;
        ZpRemeshSettings settings;
        settings.targetFaces = zpBenchSize(10000, 1000);
        settings.allowTriangles = false;
        MeshStats stats;
        float scale = 0.f;
        VectorXu V2E, E2E;
        VectorXb boundary, nonManifold;
        AdjacencyMatrix adj;
        MatrixXf N;
        VectorXf A;
        MultiResolutionHierarchy mRes;
        std::vector<std::vector<TaggedLink>> graph;
        MatrixXf O, ON, Nf;
        MatrixXu faces;
        std::set<uint32_t> creaseIn, creaseOut;

        stages.run("statistics", [&] {
            stats = compute_mesh_stats(F, V, true);
            scale = remeshScale(stats.surfaceArea, settings);
        });
        // Edges longer than half the target scale or twice the average are split. With average
        // 0.01 and scale 0.03 the limit is min(0.02, 0.015) = 0.015, and a longest edge of 0.016
        // starts the stage.
        if (2.0 * stats.maximumEdgeLength > scale || stats.maximumEdgeLength > 2.0 * stats.averageEdgeLength)
            stages.run("subdivision", [&] {
                build_dedge(F, V, V2E, E2E, boundary, nonManifold);
                subdivide(F, V, V2E, E2E, boundary, nonManifold,
                          std::min(2.f * (float)stats.averageEdgeLength, 0.5f * scale), true);
            });
        // Needed even after the subdivision stage, which changed the triangles its tables were
        // built from; without subdivision this is the first build. The next four stages read these
        // tables.
        stages.run("directed edges", [&] { build_dedge(F, V, V2E, E2E, boundary, nonManifold); });
        stages.run("adjacency", [&] { adj = generate_adjacency_matrix_uniform(F, V2E, E2E, nonManifold); });
        stages.run("normals", [&] { generate_smooth_normals(F, V, V2E, E2E, nonManifold, N); });
        stages.run("dual areas", [&] { compute_dual_vertex_areas(F, V, V2E, E2E, nonManifold, A); });
        stages.run("hierarchy", [&] {
            // The moved matrices must not be read after this stage; later stages take the mesh
            // from mRes. All the data and the scale are set before build, which derives the
            // coarser levels from them.
            mRes.setE2E(std::move(E2E));
            mRes.setAdj(std::move(adj));
            mRes.setF(std::move(F));
            mRes.setV(std::move(V));
            mRes.setA(A);
            mRes.setN(std::move(N));
            mRes.setScale(scale);
            mRes.build(true);
            mRes.resetSolution();
            mRes.clearConstraints();
            mRes.propagateConstraints(4, 4);
        });
        Optimizer optimizer(mRes, false);
        // Four-fold symmetry for both fields is what makes the result a quad lattice; the
        // singularity and extraction calls below must be given the same 4.
        optimizer.setRoSy(4);
        optimizer.setPoSy(4);
        optimizer.setExtrinsic(true);
        stages.run("orientation field", [&] {
            // The optimizer works in the background: notify starts it, and wait holds the stage
            // open until it is done. Without the wait the stage would time only the request, and
            // the singularities would be read from an unfinished field.
            optimizer.optimizeOrientations(-1);
            optimizer.notify();
            optimizer.wait();
        });
        std::map<uint32_t, uint32_t> singularities;
        stages.run("singularities", [&] { compute_orientation_singularities(mRes, singularities, true, 4); });
        // Runs after the orientation field, which the positions are aligned to. The optimizer is
        // shut down here, before the extraction reads the hierarchy.
        stages.run("position field", [&] {
            optimizer.optimizePositions(-1);
            optimizer.notify();
            optimizer.wait();
            optimizer.shutdown();
        });
        stages.run("graph extraction", [&] {
            // Fills the graph, the positions and the crease set that the face extraction takes as
            // input, so the two stages cannot change places.
            extract_graph(mRes, true, 4, 4, graph, O, ON, creaseIn, creaseOut, true, true, true, true);
        });
        stages.run("face extraction", [&] {
            extract_faces(graph, O, ON, Nf, faces, 4, scale, creaseOut, true, true, nullptr, 0);
        });
        std::printf("  %-28s %8.3f s, %zu levels, %zu singular faces, %ld output faces\n", "total", stages.total(),
                    mRes.levels(), singularities.size(), (long)faces.cols());
        state.counters["total_s"] = stages.total();
        state.counters["faces"] = (double)faces.cols();
        zpBenchCheck(state, faces.cols() > 0, "the remesh made no face");
        // The reported time is the sum of the stages, without the copies and the setup between
        // them; it takes effect through UseManualTime in the registration.
        state.SetIterationTime(stages.total());
    }
}

} // namespace

BENCHMARK(BM_RemeshMillionTrianglesToTenThousandQuads)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
