// The subdivision feature's preview as the user runs it: a closed quad sphere cage of 6 x 91^2 = 49,686 quads
// at two levels (795k quads), offscreen and without projection. "subdivision_generate" is pressed, one vertex
// is moved, and it is pressed again; both runs are printed by stage (levels, wire, render data, and the
// drawing arrays made at the first draw). The second run must give the same result as a fresh run, which is
// checked bit for bit. Then Escape: the preview at three levels (3.2M quads) and Create Mesh at two and at three
// are stopped at points spread over their progress, and the time from the abort flag to the command's return is
// printed beside the longest gap between two moves of the bar. Last, the time and peak memory of one Create Mesh
// at two and at three levels (run each alone in its process, with a filter, for a true peak).
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpMeshSubdivision.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchMemory.h"
#include "support/ZpBenchScan.h"

#include "app/ZpInterface.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <QProgressBar>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>


namespace {

// A smoke run subdivides a cage of about a sixteenth of the quads.
const int kSide = zpBenchSize(91, 23);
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

ZpMeshSubdivision* feature(ZpMesh* mesh)
{
    for (ZpObjectFeature* f : mesh->features)
        if (f->className == QLatin1String("ZpMeshSubdivision"))
            return static_cast<ZpMeshSubdivision*>(f);
    return nullptr;
}

// The sphere cage under the reference, with the subdivision feature the extension manager attaches in the
// program (the benchmark's scene has none), set to `levels`.
ZpMesh* addCage(int levels)
{
    auto* mesh = new ZpMesh(QStringLiteral("cage"), parent, 0, program->connection);
    parent->meshes.push_back(mesh);
    program->scene->addObject(mesh, 0);
    program->scene->activeReferenceMesh = parent;
    if (!feature(mesh))
        mesh->addObjectFeature(new ZpMeshSubdivision(QStringLiteral("subdivision"), program->connection, mesh));
    buildSphere(mesh);
    mesh->setInt(QStringLiteral("subdivision_levels"), levels);
    return mesh;
}

void BM_PreviewAfterOneVertexMoved(benchmark::State& state)
{
    ZpMesh* mesh = addCage(2);
    ZpMeshSubdivision* subdivision = feature(mesh);
    mesh->setBool(QStringLiteral("subdivision_wireframe"), true);
    mesh->setBool(QStringLiteral("subdivision_smoothShade"), true);
    std::printf("cage: %zu vertices, %zu quads, 2 levels\n", mesh->vertices.size(), mesh->faces.size());

    bool identical = true;
    int round = 0;
    for (auto _ : state) {
        subdivision->dropKeptTopology();
        const Run first = press(mesh, subdivision);
        mesh->vertices[size_t(1000 + round)].position += Vec3(0.01f, 0.f, 0.f);
        const Run second = press(mesh, subdivision);
        const bool reused = subdivision->lastRunReusedTopology;
        state.SetIterationTime((first.total + second.total) / 1000.0);
        print("first press", first, false);
        print("after one vertex moved", second, reused);
        std::printf("result: %zu vertices, %zu quads, %zu wire edges; second / first = %.3f\n",
                    subdivision->resultVertices.size(), subdivision->resultFaces.size(), subdivision->wireEdges.size(),
                    second.total / first.total);
        state.counters["first_ms"] = first.total;
        state.counters["second_ms"] = second.total;

        // The same press without the kept topology gives the same bits.
        const std::vector<ZpSubDVertex> vertices = subdivision->resultVertices;
        const std::vector<ZpSubDFace> faces = subdivision->resultFaces;
        const std::vector<ZpSubDEdge> wire = subdivision->wireEdges;
        const Eigen::MatrixXd normals = subdivision->renderMesh->N;
        subdivision->dropKeptTopology();
        mesh->onButtonBroadCast(QStringLiteral("subdivision_generate"));
        identical = identical && vertices.size() == subdivision->resultVertices.size()
                    && std::memcmp(vertices.data(), subdivision->resultVertices.data(), vertices.size() * sizeof(ZpSubDVertex)) == 0
                    && faces.size() == subdivision->resultFaces.size()
                    && std::memcmp(faces.data(), subdivision->resultFaces.data(), faces.size() * sizeof(ZpSubDFace)) == 0
                    && wire.size() == subdivision->wireEdges.size()
                    && std::memcmp(wire.data(), subdivision->wireEdges.data(), wire.size() * sizeof(ZpSubDEdge)) == 0
                    && normals == subdivision->renderMesh->N;
        ++round;
    }
    std::printf("second run identical to a fresh run: %s\n", identical ? "yes" : "NO");
    if (!identical)
        state.SkipWithError("the second run differs from a fresh run");
    program->scene->deleteObject(mesh->id, false);
}

BENCHMARK(BM_PreviewAfterOneVertexMoved)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(zpBenchIterations(3));

// One command pressed with Escape set when the bar first shows `stopAt` (0: never): the bar's values with
// their times, and the milliseconds from the abort flag to the command's return.
struct Press
{
    std::vector<std::pair<int, double>> values;
    // Where the filling of a created mesh starts, among the values (their count when there is none).
    size_t filling = 0;
    double total = 0.0;
    double afterEscape = -1.0;
};

Press pressWithEscape(ZpMesh* mesh, const QString& button, int stopAt, size_t skip)
{
    Press press;
    ZpInterface* ui = program->interface;
    const Clock::time_point start = Clock::now();
    Clock::time_point fired;
    bool escaped = false;
    QMetaObject::Connection watch = QObject::connect(ui->progressBar, &QProgressBar::valueChanged, [&](int v) {
        press.values.emplace_back(v, millisecondsSince(start));
        if (press.filling + 1 == press.values.size() && ui->progressBar->format() != QLatin1String("Adding vertices"))
            ++press.filling;
        if (!escaped && stopAt != 0 && v == stopAt && press.values.size() > skip) {
            escaped = true;
            fired = Clock::now();
            ui->setAbort();
        }
    });
    mesh->onButtonBroadCast(button);
    QObject::disconnect(watch);
    press.total = millisecondsSince(start);
    if (escaped)
        press.afterEscape = millisecondsSince(fired);
    return press;
}

double longestGap(const Press& p)
{
    double gap = 0.0, last = 0.0;
    for (const auto& v : p.values) {
        gap = std::max(gap, v.second - last);
        last = v.second;
    }
    return gap;
}

// Deletes the meshes a Create Mesh made.
void deleteCreated()
{
    std::vector<unsigned long> made;
    for (ZpObject* o : program->scene->objects)
        if (o->name == QLatin1String("cage_subdiv"))
            made.push_back(o->id);
    for (unsigned long id : made)
        program->scene->deleteObject(id, false);
}

void escapeRuns(ZpMesh* mesh, ZpMeshSubdivision* feature, const QString& button, const char* name, size_t skip)
{
    feature->dropKeptTopology();
    const Press whole = pressWithEscape(mesh, button, 0, 0);
    deleteCreated();
    std::printf("%s: %.0f ms, %zu moves of the bar, longest gap %.0f ms\n", name, whole.total, whole.values.size(),
                longestGap(whole));
    std::printf("  bar (%%, ms):");
    for (size_t k = skip; k < whole.values.size(); ++k)
        std::printf(" %d@%.0f", whole.values[k].first, whole.values[k].second);
    std::printf("\n");
    double worst = 0.0;
    const size_t points = whole.values.size() > skip + 1 ? whole.values.size() - skip - 1 : 0;
    for (size_t k = 1; k <= 8 && points > 0; ++k) {
        const size_t at = skip + std::max<size_t>(1, k * points / 8);
        if (at >= whole.values.size() - 1)
            break;
        const int value = whole.values[at].first;
        // Every stopped run starts afresh (a preview would otherwise reuse the last one's topology).
        feature->dropKeptTopology();
        const Press stopped = pressWithEscape(mesh, button, value, skip);
        deleteCreated();
        std::printf("  Escape at %3d %%: returned %6.1f ms after it\n", value, stopped.afterEscape);
        worst = std::max(worst, stopped.afterEscape);
    }
    std::printf("  slowest stop %.1f ms\n", worst);
}

void BM_EscapeAtThreeLevels(benchmark::State& state)
{
    ZpMesh* mesh = addCage(3);
    ZpMeshSubdivision* subdivision = feature(mesh);
    mesh->setBool(QStringLiteral("subdivision_wireframe"), true);
    for (auto _ : state) {
        escapeRuns(mesh, subdivision, QStringLiteral("subdivision_generate"), "preview, 3 levels", 1);
        subdivision->reset();
        // A created mesh of 3.2M quads would take more memory than a benchmark may: two levels (795k).
        mesh->setInt(QStringLiteral("subdivision_levels"), 2);
        // Create Mesh's own values follow its run's.
        const Press run = pressWithEscape(mesh, QStringLiteral("subdivision_createMesh"), 0, 0);
        deleteCreated();
        escapeRuns(mesh, subdivision, QStringLiteral("subdivision_createMesh"), "create mesh, 2 levels", run.filling + 1);
    }
    program->scene->deleteObject(mesh->id, false);
}

BENCHMARK(BM_EscapeAtThreeLevels)->Unit(benchmark::kMillisecond)->Iterations(1);

// Create Mesh at three levels (3.2M quads) stopped at points spread over the filling of the mesh, then over
// the whole command. Alone in its process it stays under 3 GB: the created mesh's undo copy is taken only
// when the step is first undone.
void BM_CreateMeshEscapeAtThreeLevels(benchmark::State& state)
{
    ZpMesh* mesh = addCage(3);
    for (auto _ : state) {
        const Press run = pressWithEscape(mesh, QStringLiteral("subdivision_createMesh"), 0, 0);
        deleteCreated();
        escapeRuns(mesh, feature(mesh), QStringLiteral("subdivision_createMesh"), "create mesh, 3 levels",
                   run.filling + 1);
        // And from the subdivision run on, which comes first.
        escapeRuns(mesh, feature(mesh), QStringLiteral("subdivision_createMesh"), "create mesh, 3 levels, whole", 1);
    }
    program->scene->deleteObject(mesh->id, false);
}

BENCHMARK(BM_CreateMeshEscapeAtThreeLevels)->Unit(benchmark::kMillisecond)->Iterations(1);

// The created mesh's three builds again, unpolled and then with a poll that never stops (median of five each):
// their times, and the longest time between two polls, which bounds how long Escape waits inside them.
void timeBuilds(ZpMesh* mesh)
{
    const char* names[3] = {"edges", "normals", "render data"};
    for (int build = 0; build < 3; ++build) {
        std::vector<double> plain, polled;
        double longest = 0.0;
        for (int round = 0; round < 5; ++round) {
            for (const bool withPoll : {false, true}) {
                Clock::time_point last = Clock::now();
                const Clock::time_point start = last;
                const ZpMeshBuildPoll poll = [&](float) {
                    longest = std::max(longest, millisecondsSince(last));
                    last = Clock::now();
                    return false;
                };
                const ZpMeshBuildPoll none;
                const ZpMeshBuildPoll& used = withPoll ? poll : none;
                if (build == 0) {
                    mesh->buildEdges(used);
                } else if (build == 1) {
                    mesh->buildNormals(used);
                } else {
                    mesh->clearRenderData();
                    mesh->generateRenderData(used);
                }
                if (withPoll)
                    longest = std::max(longest, millisecondsSince(last));
                (withPoll ? polled : plain).push_back(millisecondsSince(start));
            }
        }
        std::sort(plain.begin(), plain.end());
        std::sort(polled.begin(), polled.end());
        std::printf("  %-12s unpolled %6.1f ms, polled %6.1f ms (x%.2f), longest between polls %5.1f ms\n", names[build],
                    plain[2], polled[2], polled[2] / plain[2], longest);
    }
}

// Create Mesh at the argument's levels run through once, alone in its process (run it with a filter): its time,
// the longest gap between two moves of the bar, the bytes of the created mesh's records and the process's peak
// resident memory.
void BM_CreateMeshPeakMemory(benchmark::State& state)
{
    const int levels = int(state.range(0));
    ZpMesh* mesh = addCage(levels);
    const double before = zpBenchPeakMiB();
    for (auto _ : state) {
        const Press run = pressWithEscape(mesh, QStringLiteral("subdivision_createMesh"), 0, 0);
        state.SetIterationTime(run.total / 1000.0);
        for (ZpObject* o : program->scene->objects)
            if (o->name == QLatin1String("cage_subdiv")) {
                ZpMesh* made = static_cast<ZpMesh*>(o);
                timeBuilds(made);
                const double records = double(made->vertices.size() * sizeof(ZpMeshVertex)
                                              + made->edges.size() * sizeof(ZpMeshEdge)
                                              + made->faces.size() * sizeof(ZpMeshFace));
                std::printf("create mesh, %d levels: %.0f ms, longest gap %.0f ms, %zu vertices, %zu edges, %zu faces, "
                            "records %.0f MB\n",
                            levels, run.total, longestGap(run), made->vertices.size(), made->edges.size(),
                            made->faces.size(), records / 1e6);
            }
        deleteCreated();
    }
    std::printf("peak resident: %.0f MiB before the command, %.0f MiB after it\n", before, zpBenchPeakMiB());
    program->scene->deleteObject(mesh->id, false);
}

BENCHMARK(BM_CreateMeshPeakMemory)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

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
