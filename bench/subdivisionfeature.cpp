// The subdivision feature's preview as the user runs it: a closed quad sphere cage of 6 x 91^2 = 49,686 quads
// at two levels (795k quads), offscreen and without projection. "subdivision_generate" is pressed, one vertex
// is moved, and it is pressed again; both runs are printed by stage (levels, wire, render data, and the
// drawing arrays made at the first draw). The second run must give the same result as a fresh run, which is
// checked bit for bit.
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpMeshSubdivision.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchScan.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr int kSide = 91;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A cube of kSide x kSide quads per face, vertices shared along the cube's edges, pushed onto the unit sphere.
void buildSphere(ZpMesh* mesh)
{
    std::map<std::array<int, 3>, int> index;
    const auto vertex = [&](std::array<int, 3> p) {
        auto it = index.find(p);
        if (it != index.end())
            return it->second;
        const float x = float(p[0]) / kSide * 2.f - 1.f, y = float(p[1]) / kSide * 2.f - 1.f,
                    z = float(p[2]) / kSide * 2.f - 1.f;
        const float r = std::sqrt(x * x + y * y + z * z);
        mesh->addVertex(Vec3(x / r, y / r, z / r), Vec3(x / r, y / r, z / r), false);
        const int i = int(mesh->vertices.size()) - 1;
        index.emplace(p, i);
        return i;
    };
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < kSide; ++i)
                for (int j = 0; j < kSide; ++j) {
                    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
                    int q[4];
                    const int corners[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
                    for (int k = 0; k < 4; ++k) {
                        std::array<int, 3> p{};
                        p[axis] = side * kSide;
                        p[u] = corners[k][0];
                        p[v] = corners[k][1];
                        q[k] = vertex(p);
                    }
                    if (side == 0)
                        mesh->addFaceBlind(4, q[0], q[3], q[2], q[1]);
                    else
                        mesh->addFaceBlind(4, q[0], q[1], q[2], q[3]);
                }
    mesh->buildEdges();
    mesh->buildNormals();
    for (ZpMeshVertex& v : mesh->vertices)
        v.needsFaceUpdate = 0;
}

struct Run
{
    double total = 0.0;
    ZpMeshSubdivision::RunTimes stages;
    double drawArrays = 0.0;
};

Run press(ZpMesh* mesh, ZpMeshSubdivision* feature)
{
    Run run;
    const Clock::time_point start = Clock::now();
    mesh->onButtonBroadCast(QStringLiteral("subdivision_generate"));
    run.total = millisecondsSince(start);
    run.stages = feature->lastRunTimes;
    // The drawing arrays the first draw makes from the preview.
    const Clock::time_point draw = Clock::now();
    feature->renderMesh->buildRenderData();
    run.drawArrays = millisecondsSince(draw);
    return run;
}

void print(const char* name, const Run& r, bool reused)
{
    std::printf("%-28s total %8.1f ms  levels %8.1f  wire %7.1f  render %7.1f  | draw arrays %7.1f%s\n", name, r.total,
                r.stages.levels, r.stages.wire, r.stages.render, r.drawArrays, reused ? "  (kept topology)" : "");
}

ZpBenchProgram* program = nullptr;
ZpReferenceMesh* parent = nullptr;

void BM_PreviewAfterOneVertexMoved(benchmark::State& state)
{
    auto* mesh = new ZpMesh(QStringLiteral("cage"), parent, 0, program->connection);
    parent->meshes.push_back(mesh);
    program->scene->addObject(mesh, 0);
    // The feature the extension manager attaches in the program; the benchmark's scene has none.
    ZpMeshSubdivision* feature = nullptr;
    for (ZpObjectFeature* f : mesh->features)
        if (f->className == QLatin1String("ZpMeshSubdivision"))
            feature = static_cast<ZpMeshSubdivision*>(f);
    if (!feature) {
        feature = new ZpMeshSubdivision(QStringLiteral("subdivision"), program->connection, mesh);
        mesh->addObjectFeature(feature);
    }
    buildSphere(mesh);
    mesh->setInt(QStringLiteral("subdivision_levels"), 2);
    mesh->setBool(QStringLiteral("subdivision_wireframe"), true);
    mesh->setBool(QStringLiteral("subdivision_smoothShade"), true);
    std::printf("cage: %zu vertices, %zu quads, 2 levels\n", mesh->vertices.size(), mesh->faces.size());

    bool identical = true;
    int round = 0;
    for (auto _ : state) {
        feature->dropKeptTopology();
        const Run first = press(mesh, feature);
        mesh->vertices[size_t(1000 + round)].position += Vec3(0.01f, 0.f, 0.f);
        const Run second = press(mesh, feature);
        const bool reused = feature->lastRunReusedTopology;
        state.SetIterationTime((first.total + second.total) / 1000.0);
        print("first press", first, false);
        print("after one vertex moved", second, reused);
        std::printf("result: %zu vertices, %zu quads, %zu wire edges; second / first = %.3f\n",
                    feature->resultVertices.size(), feature->resultFaces.size(), feature->wireEdges.size(),
                    second.total / first.total);
        state.counters["first_ms"] = first.total;
        state.counters["second_ms"] = second.total;

        // The same press without the kept topology gives the same bits.
        const std::vector<ZpSubDVertex> vertices = feature->resultVertices;
        const std::vector<ZpSubDFace> faces = feature->resultFaces;
        const std::vector<ZpSubDEdge> wire = feature->wireEdges;
        const Eigen::MatrixXd normals = feature->renderMesh->N;
        feature->dropKeptTopology();
        mesh->onButtonBroadCast(QStringLiteral("subdivision_generate"));
        identical = identical && vertices.size() == feature->resultVertices.size()
                    && std::memcmp(vertices.data(), feature->resultVertices.data(), vertices.size() * sizeof(ZpSubDVertex)) == 0
                    && faces.size() == feature->resultFaces.size()
                    && std::memcmp(faces.data(), feature->resultFaces.data(), faces.size() * sizeof(ZpSubDFace)) == 0
                    && wire.size() == feature->wireEdges.size()
                    && std::memcmp(wire.data(), feature->wireEdges.data(), wire.size() * sizeof(ZpSubDEdge)) == 0
                    && normals == feature->renderMesh->N;
        ++round;
    }
    std::printf("second run identical to a fresh run: %s\n", identical ? "yes" : "NO");
    if (!identical)
        state.SkipWithError("the second run differs from a fresh run");
    program->scene->deleteObject(mesh->id, false);
}

BENCHMARK(BM_PreviewAfterOneVertexMoved)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    program = &bench;
    parent = new ZpReferenceMesh(QStringLiteral("reference"), QString(), bench.connection);
    bench.scene->referenceMeshes.push_back(parent);
    bench.scene->addObject(parent, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
