// Reading a scan-sized reference (1M triangles, 500K vertices) from PLY (binary and ASCII), OFF and STL
// (binary and ASCII) with the reference's own readers, against importing the same files with assimp, and
// writing and reading the native reference file. Only the readers are timed, not the rest of the load.
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <QFile>
#include <QFileInfo>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both are set by main before any benchmark runs. The connection is borrowed from the program
// object, which lives until main returns.
ZpConnection* connection = nullptr;
QString folder;

// One row for each file: its label, its name in the benchmark folder and the member function that
// reads it. PLY and STL use one reader for both encodings, so that reader has to tell them apart
// itself.
struct Format
{
    const char* name;
    const char* file;
    bool (ZpReferenceMesh::*read)();
};
// The file names must match those writeFiles creates. A row's position is also the benchmark
// argument and the index into the two arrays of seconds below.
const Format kFormats[] = {
    {"PLY binary", "scan_binary.ply", &ZpReferenceMesh::loadPly},
    {"PLY ASCII", "scan_ascii.ply", &ZpReferenceMesh::loadPly},
    {"OFF", "scan.off", &ZpReferenceMesh::loadOff},
    {"STL binary", "scan_binary.stl", &ZpReferenceMesh::loadStl},
    {"STL ASCII", "scan_ascii.stl", &ZpReferenceMesh::loadStl},
};
constexpr int kFormatCount = int(sizeof(kFormats) / sizeof(kFormats[0]));
// Zero means not measured: a benchmark that was filtered out or failed leaves its entry at zero,
// and main then prints no comparison for that format.
double ourSeconds[kFormatCount] = {};
double assimpSeconds[kFormatCount] = {};

// Writes the same scan in every format of the table. A file that cannot be opened ends it at once;
// a failed close is remembered while the remaining files are still written.
bool writeFiles(const ZpBenchScan& g)
{
    const size_t vertices = g.positions.size() / 3;
    const size_t triangles = g.triangles.size() / 3;
    // Binary mode for the text formats too, so that no platform turns the line ends into two
    // bytes.
    const auto open = [](const char* name) {
        return std::fopen(QFile::encodeName(folder + "/" + name).constData(), "wb");
    };
    bool ok = true;
    // PLY, binary and ASCII, as scanning software writes them.
    for (const bool binary : {true, false}) {
        std::FILE* f = open(binary ? "scan_binary.ply" : "scan_ascii.ply");
        if (!f)
            return false;
        std::fprintf(f, "ply\nformat %s 1.0\nelement vertex %zu\nproperty float x\nproperty float y\nproperty float z\n"
                        "element face %zu\nproperty list uchar int vertex_indices\nend_header\n",
                     binary ? "binary_little_endian" : "ascii", vertices, triangles);
        if (binary) {
            // Twelve bytes a vertex, three packed floats copied straight from memory; with the
            // header's little-endian format this needs a little-endian machine.
            std::fwrite(g.positions.data(), 12, vertices, f);
            for (size_t t = 0; t < triangles; ++t) {
                // A face record is one count byte and three 4-byte indices, 13 bytes without
                // padding, so its parts are written one by one rather than as a struct.
                const unsigned char three = 3;
                std::fwrite(&three, 1, 1, f);
                std::fwrite(&g.triangles[3 * t], 4, 3, f);
            }
        } else {
            for (size_t v = 0; v < vertices; ++v)
                std::fprintf(f, "%.6f %.6f %.6f\n", g.positions[3 * v], g.positions[3 * v + 1], g.positions[3 * v + 2]);
            for (size_t t = 0; t < triangles; ++t)
                std::fprintf(f, "3 %d %d %d\n", g.triangles[3 * t], g.triangles[3 * t + 1], g.triangles[3 * t + 2]);
        }
        // fclose comes first in the condition: with ok in front, an earlier failure would skip the
        // call and leave this file open.
        ok = std::fclose(f) == 0 && ok;
    }
    {
        std::FILE* f = open("scan.off");
        if (!f)
            return false;
        std::fprintf(f, "OFF\n%zu %zu 0\n", vertices, triangles);
        for (size_t v = 0; v < vertices; ++v)
            std::fprintf(f, "%.6f %.6f %.6f\n", g.positions[3 * v], g.positions[3 * v + 1], g.positions[3 * v + 2]);
        for (size_t t = 0; t < triangles; ++t)
            std::fprintf(f, "3 %d %d %d\n", g.triangles[3 * t], g.triangles[3 * t + 1], g.triangles[3 * t + 2]);
        ok = std::fclose(f) == 0 && ok;
    }
    {
        std::FILE* f = open("scan_binary.stl");
        if (!f)
            return false;
        // The rest of the 80 bytes is zero. The text begins with "solid", as an ASCII STL does, so
        // a reader that goes by that word alone takes this binary file for text.
        char header[80] = "solid written by a CAD program";
        std::fwrite(header, 1, 80, f);
        const uint32_t count = uint32_t(triangles);
        std::fwrite(&count, 4, 1, f);
        for (size_t t = 0; t < triangles; ++t) {
            // Every facet gets the same normal instead of one computed from its corners; the
            // record needs these 12 bytes whatever they hold.
            const float normal[3] = {0.f, 1.f, 0.f};
            std::fwrite(normal, 4, 3, f);
            // STL has no index list, so a vertex is written again for each triangle that uses it,
            // and a reader has to merge the copies to get shared vertices back.
            for (int k = 0; k < 3; ++k)
                std::fwrite(&g.positions[3 * size_t(g.triangles[3 * t + k])], 4, 3, f);
            // Closes the record: 12 bytes of normal, 36 of corners and 2 here make 50. After the
            // 84 bytes of header and count, a million triangles make a file of 50,000,084 bytes.
            const uint16_t attribute = 0;
            std::fwrite(&attribute, 2, 1, f);
        }
        ok = std::fclose(f) == 0 && ok;
    }
    {
        std::FILE* f = open("scan_ascii.stl");
        if (!f)
            return false;
        std::fprintf(f, "solid scan\n");
        for (size_t t = 0; t < triangles; ++t) {
            std::fprintf(f, "  facet normal 0 1 0\n    outer loop\n");
            for (int k = 0; k < 3; ++k) {
                const float* p = &g.positions[3 * size_t(g.triangles[3 * t + k])];
                std::fprintf(f, "      vertex %e %e %e\n", p[0], p[1], p[2]);
            }
            std::fprintf(f, "    endloop\n  endfacet\n");
        }
        std::fprintf(f, "endsolid scan\n");
        ok = std::fclose(f) == 0 && ok;
    }
    return ok;
}

// Keeps its own clock around the reader call alone for the summary main prints. The benchmark's
// own time also includes constructing the mesh, but not destroying it.
void BM_Read(benchmark::State& state)
{
    const Format& format = kFormats[state.range(0)];
    state.SetLabel(format.name);
    const QString path = folder + "/" + format.file;
    double total = 0.0;
    for (auto _ : state) {
        auto mesh = std::make_unique<ZpReferenceMesh>(format.file, path, connection);
        const auto start = std::chrono::steady_clock::now();
        // The inner parentheses are needed: a call binds more tightly than the member pointer
        // operator.
        const bool ok = ((*mesh).*format.read)();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("read failed");
            return;
        }
        state.counters["triangles"] = double(mesh->numTriangles);
        zpBenchCheck(state, mesh->numTriangles > 0, "the read gave no triangle");
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    ourSeconds[state.range(0)] = total / double(state.iterations());
}

void BM_AssimpRead(benchmark::State& state)
{
    const Format& format = kFormats[state.range(0)];
    state.SetLabel(format.name);
    const QByteArray path = QFile::encodeName(folder + "/" + format.file);
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Assimp::Importer importer;
        // No post-processing flags, so assimp only parses and builds its scene. The importer owns
        // that scene, which is valid only until FreeScene below.
        const aiScene* scene = importer.ReadFile(path.constData(), 0);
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
    assimpSeconds[state.range(0)] = total / double(state.iterations());
}

// The native file of the binary PLY reference: written, then read back.
void BM_NativeFile(benchmark::State& state)
{
    // Loaded once before the timed loop, as the data to write and as the triangle count a read
    // must match.
    auto source = std::make_unique<ZpReferenceMesh>("scan_binary.ply", folder + "/scan_binary.ply", connection);
    if (!source->load()) {
        state.SkipWithError("load failed");
        return;
    }
    const QString path = folder + "/scan.zpr";
    // Argument 0 writes and 1 reads. The read opens the file the write left in the folder, so the
    // write has to run first, as the registered range orders them.
    for (auto _ : state) {
        if (state.range(0) == 0) {
            // A reported success with an empty file on disk counts as a failure too.
            if (!source->saveBinary(path, false) || QFileInfo(path).size() == 0)
                state.SkipWithError("save failed");
        } else {
            state.PauseTiming();
            auto mesh = std::make_unique<ZpReferenceMesh>("scan.zpr", path, connection);
            state.ResumeTiming();
            if (!mesh->loadBinary(true) || mesh->numTriangles != source->numTriangles)
                state.SkipWithError("read failed");
            state.PauseTiming();
            mesh.reset();
            state.ResumeTiming();
        }
    }
    state.SetLabel(state.range(0) == 0 ? "write" : "read");
}

// The range includes its last value, hence the count less one. Wall time is reported, as CPU time
// would leave out waiting for the disk.
BENCHMARK(BM_Read)->DenseRange(0, kFormatCount - 1)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();
BENCHMARK(BM_AssimpRead)->DenseRange(0, kFormatCount - 1)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();
BENCHMARK(BM_NativeFile)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();

} // namespace

// The program object comes first because the folder and the connection come from it, and the files
// must exist before the benchmarks open them.
int main(int argc, char** argv)
{
    ZpBenchProgram program(argc, argv);
    if (!program.isValid())
        return 1;
    folder = program.folder();
    if (!writeFiles(zpBenchScan(708, 0.05)))
        return 1;
    connection = program.connection;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nReading 1M triangles (reader only):\n");
    // A ratio above 1 means our reader is the faster: 0.5 s against 2 s prints 4.00.
    for (int i = 0; i < kFormatCount; ++i)
        if (ourSeconds[i] > 0.0 && assimpSeconds[i] > 0.0)
            std::printf("  %-11s Zephran %.3f s, assimp %.3f s, assimp / Zephran = %.2f\n", kFormats[i].name,
                        ourSeconds[i], assimpSeconds[i], assimpSeconds[i] / ourSeconds[i]);
    return 0;
}
