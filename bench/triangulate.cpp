// Polygon triangulation on hole-like loops: a convex circle, a wavy (non-convex) star and a twisted
// non-planar ring, from face-sized to long hole loops. Also the TGA reader on a 4096 x 4096 texture,
// uncompressed and run-length.
#include "geometry/ZpPolygon.h"
#include "image/ZpTga.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Times two kernels with inputs built in code, so no asset files are needed. Each triangulation
// benchmark binds a shape, and the registered argument becomes the corner count; loop() builds the
// points once and only the triangulation is timed. The image benchmark writes a temporary file
// with makeTga() and rereads it each iteration. Both check their result after timing, so a kernel
// that stops early cannot pass as a fast one.
enum Shape { Circle, Star, Twisted };

std::vector<Vec3> loop(size_t n, Shape shape)
{
    std::vector<Vec3> points;
    points.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const float a = 2.f * 3.14159265f * float(k) / float(n);
        float r = 1.f, z = 0.f;
        if (shape == Star)
            r = (k % 2) ? 0.7f : 1.f;
        // Three full waves around the ring, so z runs from 1.7 to 2.3 after the offset and no
        // single plane holds the corners.
        if (shape == Twisted)
            z = 0.3f * std::sin(3.f * a);
        points.push_back(Vec3(r * std::cos(a) + 5.f, r * std::sin(a) - 3.f, z + 2.f));
    }
    return points;
}

void triangulateLoop(benchmark::State& state, Shape shape)
{
    const size_t n = size_t(state.range(0));
    const std::vector<Vec3> points = loop(n, shape);
    std::vector<unsigned> indices(n);
    for (size_t k = 0; k < n; ++k)
        indices[k] = unsigned(k);
    std::vector<ZpTriangle> triangles;
    for (auto _ : state) {
        // Emptied each pass, so the count checked after the loop is that of one triangulation, not
        // a sum.
        triangles.clear();
        triangulatePolygon(points, indices, triangles);
        benchmark::DoNotOptimize(triangles.data());
    }
    // A simple polygon of n corners is n - 2 triangles.
    zpBenchCheck(state, triangles.size() == n - 2, "the polygon was not triangulated whole");
    state.counters["triangles"] = double(triangles.size());
}

void BM_TriangulateCircle(benchmark::State& state) { triangulateLoop(state, Circle); }
void BM_TriangulateStar(benchmark::State& state) { triangulateLoop(state, Star); }
void BM_TriangulateTwisted(benchmark::State& state) { triangulateLoop(state, Twisted); }
BENCHMARK(BM_TriangulateCircle)->Arg(5)->Arg(32)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TriangulateStar)->Arg(32)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TriangulateTwisted)->Arg(32)->Arg(256)->Unit(benchmark::kMicrosecond);

std::FILE* makeTga(int side, bool runLength)
{
    std::FILE* file = std::tmpfile();
    unsigned char header[18] = {};
    header[2] = runLength ? 10 : 2;
    // Sizes are stored low byte first: 4096 gives 0 and 16.
    header[12] = side & 0xff;
    header[13] = side >> 8;
    header[14] = side & 0xff;
    header[15] = side >> 8;
    header[16] = 32;
    std::fwrite(header, 1, 18, file);
    std::vector<unsigned char> row;
    for (int x = 0; x < side; ++x) {
        // Runs of 16 equal pixels, as in flat-coloured baked maps.
        const unsigned char value = (unsigned char)((x / 16) * 7);
        if (runLength) {
            if (x % 16 == 0) {
                // The high bit marks a run and the low seven bits hold its length less one, so 143
                // repeats one blue, green, red, alpha pixel 16 times. The side must be a multiple
                // of 16, or the last run would pass the row's end.
                const unsigned char packet[5] = {128 + 15, value, value, 255, 255};
                row.insert(row.end(), packet, packet + 5);
            }
        } else {
            const unsigned char pixel[4] = {value, value, 255, 255};
            row.insert(row.end(), pixel, pixel + 4);
        }
    }
    for (int y = 0; y < side; ++y)
        std::fwrite(row.data(), 1, row.size(), file);
    return file;
}

void BM_ReadTga(benchmark::State& state)
{
    const int side = 4096;
    std::FILE* file = makeTga(side, state.range(0) != 0);
    ZpTgaImage image;
    for (auto _ : state) {
        // Needed on the first pass too, since writing left the position at the end.
        std::rewind(file);
        readTga(file, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    zpBenchCheck(state, image.pixels.size() >= size_t(side) * side, "the image was not read");
    std::fclose(file);
    // Counts decoded bytes, 64 MiB a pass, so both encodings compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
}
BENCHMARK(BM_ReadTga)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
