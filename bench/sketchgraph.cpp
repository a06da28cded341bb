// Sketch graph rebuild after an edit: square grids of 10 x 10, 20 x 20 and 30 x 30 cells whose edges are
// sketch lines of 20 points; one line in the middle is moved (its interior bent) and the sketch rebuilt,
// as a sketch tool does after every stroke. Prints the time per rebuild, the polygon count and the time
// per polygon.
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>


namespace {

constexpr int kPointsPerLine = 20;

ZpSketchLine* addEdge(ZpSketch& sketch, const Vec3& a, const Vec3& b)
{
    ZpSketchLine* line = sketch.addLine(false, false);
    for (int i = 0; i < kPointsPerLine; ++i)
        line->addPoint(a + (b - a) * (float(i) / float(kPointsPerLine - 1)), Vec3(0, 0, 1), true);
    line->setNumDivisions(4);
    return line;
}

// The grid's lines, rebuilt once; returns the line to move (a horizontal one in the middle).
ZpSketchLine* makeGrid(ZpSketch& sketch, int cells)
{
    ZpSketchLine* middle = nullptr;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i < cells; ++i) {
            ZpSketchLine* line = addEdge(sketch, Vec3(float(i), float(j), 0), Vec3(float(i + 1), float(j), 0));
            if (j == cells / 2 && i == cells / 2)
                middle = line;
        }
    for (int i = 0; i <= cells; ++i)
        for (int j = 0; j < cells; ++j)
            addEdge(sketch, Vec3(float(i), float(j), 0), Vec3(float(i), float(j + 1), 0));
    sketch.updateGeometry(nullptr);
    return middle;
}

void BM_RebuildAfterMovingOneLine(benchmark::State& state)
{
    const int cells = int(state.range(0));
    ZpSketch sketch;
    ZpSketchLine* line = makeGrid(sketch, cells);
    int step = 0;
    for (auto _ : state) {
        // Bend the line's interior a little; its ends stay on their vertices.
        const float offset = (step++ % 2) ? 0.01f : -0.01f;
        for (int i = 1; i + 1 < line->points.size(); ++i)
            line->points[i].position.y += offset;
        line->generateDivisions();
        sketch.updateGeometry(line);
    }
    zpBenchCheck(state, !sketch.polygons.empty(), "the sketch has no polygon");
    const double polygons = double(sketch.polygons.size());
    state.counters["polygons"] = polygons;
    state.counters["s_per_polygon"] =
        benchmark::Counter(polygons, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_RebuildAfterMovingOneLine)->Arg(10)->Arg(20)->Arg(30)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
