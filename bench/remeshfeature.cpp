// The remesh feature of a reference mesh on a generated reference of a million triangles (the bumpy torus
// of the kit's benchmark, loaded from OBJ in the headless program) to 10,000 pure quads, in a task arena of
// 8 threads and of 1: the time of every logged step, the total and the faces, beside the figures of the
// best field-aligned remesher a user could pick on this class of machine.
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/ZpRemesh.h"

#include "app/ZpProperties.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchScan.h"

#include <QByteArray>
#include <QFile>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

ZpReferenceMesh* reference = nullptr;
ZpRemesh* feature = nullptr;
std::map<int, double> totals;

// The kit benchmark's bumpy torus: nu x nv grid, two triangles per cell.
bool writeTorus(const QString& path, int nu, int nv)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    text.reserve(1 << 22);
    char line[128];
    const float R = 1.f, r = 0.4f;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const float u = 2.f * float(M_PI) * float(i) / float(nu), v = 2.f * float(M_PI) * float(j) / float(nv);
            const float rr = r * (1.f + 0.05f * std::sin(7.f * u) * std::sin(5.f * v));
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", (R + rr * std::cos(v)) * std::cos(u),
                          (R + rr * std::cos(v)) * std::sin(u), rr * std::sin(v));
            text += line;
            if (text.size() > (1 << 22) - 256) {
                file.write(text);
                text.clear();
            }
        }
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const int a = i * nv + j + 1, b = ((i + 1) % nu) * nv + j + 1, c = ((i + 1) % nu) * nv + (j + 1) % nv + 1,
                      d = i * nv + (j + 1) % nv + 1;
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
            text += line;
            if (text.size() > (1 << 22) - 256) {
                file.write(text);
                text.clear();
            }
        }
    file.write(text);
    return file.error() == QFileDevice::NoError;
}

void BM_RemeshFeature(benchmark::State& state)
{
    const int threads = int(state.range(0));
    for (auto _ : state) {
        feature->threadCount = threads;
        const auto start = std::chrono::steady_clock::now();
        feature->process();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        std::printf("\n%d thread%s, %u reference triangles to 10000 pure quads:\n", threads, threads == 1 ? "" : "s",
                    reference->numTriangles);
        for (const auto& step : feature->stepTimes)
            std::printf("  %-34s %8.3f s\n", step.first.toUtf8().constData(), step.second);
        std::printf("  %-34s %8.3f s, %u faces, %u vertices, %zu singularities\n", "total", seconds,
                    feature->resultMesh->numFaces, feature->resultMesh->numVertices, feature->singularities);
        state.counters["faces"] = double(feature->resultMesh->numFaces);
        totals[threads] = seconds;
    }
}

} // namespace

BENCHMARK(BM_RemeshFeature)->Arg(8)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    ZpBenchProgram program(argc, argv);
    if (!program.isValid())
        return 1;
    const QString path = program.filePath("torus.obj");
    if (!writeTorus(path, 1000, 500))
        return 1;
    reference = new ZpReferenceMesh("torus.obj", path, program.connection);
    if (!reference->load())
        return 1;
    program.scene->referenceMeshes.push_back(reference);
    program.scene->addObject(reference, 0);
    feature = new ZpRemesh(QStringLiteral("remesh"), program.connection, reference);
    ZpProperties* bag = reference->properties;
    bag->setIntS("remesher_numFaces", 10000);
    bag->setBoolS("remesher_makeQuads", true);
    bag->setBoolS("remesher_allowTriangles", false);
    bag->setBoolS("remesher_crease", false);
    bag->setIntS("remesher_creaseAngle", 0);
    bag->setBoolS("remesher_extrinsic", true);
    bag->setIntS("remesher_smoothing", 0);
    bag->setBoolS("remesher_useGuides", false);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The best field-aligned remesher a user could pick, on this class of machine: about 5 s with 8
    // threads and 15 to 18 s with one.
    const std::map<int, double> best = {{8, 5.0}, {1, 16.5}};
    std::printf("\nRemesh feature against the best alternative (aim: at most 1.5x):\n");
    for (const auto& entry : totals)
        std::printf("  %d thread%s: ours %.2f s, best about %.1f s%s, ours / best = %.2f\n", entry.first,
                    entry.first == 1 ? "" : "s", entry.second, best.at(entry.first), entry.first == 1 ? " (15-18 s)" : "",
                    entry.second / best.at(entry.first));
    return 0;
}
