// Loading a scan-sized OBJ (1M vertices, 2M triangles) through the reference mesh's whole pipeline except
// the GPU upload (reading, parse caches, measuring, normals, seam split and batches, statistics, hierarchy,
// neighbour lists), against importing the same file with assimp; the times and their ratio are printed
// after the table.
#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpPreferences.h"
#include "app/ZpTempFolder.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "ui/ZpLogWidget.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QProgressBar>
#include <QTemporaryDir>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

QString objPath;
ZpConnection* connection = nullptr;
double zephranSeconds = 0.0;
double assimpSeconds = 0.0;

// A bumpy height field of side x side vertices, written the way scanning software writes it: positions
// with six decimals, then triangles.
bool writeGrid(const QString& path, int side)
{
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!f)
        return false;
    std::fprintf(f, "# generated scan\n");
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double u = double(x) / side;
            const double v = double(y) / side;
            std::fprintf(f, "v %.6f %.6f %.6f\n", u * 20.0 - 10.0,
                         0.4 * std::sin(11.0 * u) * std::cos(7.0 * v) + 0.05 * std::sin(97.0 * u + 61.0 * v),
                         v * 20.0 - 10.0);
        }
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x + 1;
            std::fprintf(f, "f %d %d %d\nf %d %d %d\n", a, a + side, a + 1, a + 1, a + side, a + side + 1);
        }
    return std::fclose(f) == 0;
}

void BM_ZephranLoad(benchmark::State& state)
{
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto mesh = std::make_unique<ZpReferenceMesh>("scan.obj", objPath, connection);
        const bool ok = mesh->load();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("load failed");
            return;
        }
        state.counters["triangles"] = double(mesh->numTriangles);
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    zephranSeconds = total / double(state.iterations());
}

void BM_AssimpImport(benchmark::State& state)
{
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(QFile::encodeName(objPath).constData(), aiProcess_Triangulate);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!scene || scene->mNumMeshes == 0) {
            state.SkipWithError("assimp import failed");
            return;
        }
        state.counters["triangles"] = double(scene->mMeshes[0]->mNumFaces);
        state.PauseTiming();
        importer.FreeScene();
        state.ResumeTiming();
    }
    assimpSeconds = total / double(state.iterations());
}

BENCHMARK(BM_ZephranLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AssimpImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    // The log file and the parse caches go into the scratch folder, not next to the binary.
    QDir::setCurrent(work.path());
    qputenv("TMPDIR", QFile::encodeName(work.path()));
    bool created = false;
    QString note;
    zpPrepareTempFolder(created, note);

    objPath = work.filePath("scan.obj");
    if (!writeGrid(objPath, 1000))
        return 1;

    QMainWindow window;
    auto* preferences = new ZpPreferences(nullptr, &window);
    preferences->setBool("yUp", true);
    preferences->setInt("batchSize", 4096);
    auto* interface = new ZpInterface(&window, new ZpLogWidget(&window), new QProgressBar(&window), preferences);
    preferences->interface = interface;
    auto* scene = new ZpScene(interface, preferences, &window);
    connection = new ZpConnection(scene, interface, preferences, &window);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (zephranSeconds > 0.0 && assimpSeconds > 0.0)
        std::printf("\nOBJ load, 1M vertices / 2M triangles: Zephran %.3f s, assimp %.3f s, assimp / Zephran = %.2f\n",
                    zephranSeconds, assimpSeconds, assimpSeconds / zephranSeconds);
    delete interface;
    return 0;
}
