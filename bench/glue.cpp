// The glue feature on a generated scan of a million triangles cut into two overlapping halves, each loaded
// as a reference, at resolutions 256 and 512: the time and the peak resident memory of every phase and of the
// colour transfer, and the feature's own phases beside the volume library's two conversions.
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/ZpGlue.h"

#include "framework/ZpProperties.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchMemory.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

ZpGlue* feature = nullptr;

// The triangles of the scan whose corners all lie on one side of x = cut (with an overlap of `overlap`),
// with only the vertices they use, as OBJ.
bool writeHalf(const QString& path, const ZpBenchScan& scan, bool left, float cut, float overlap)
{
    std::vector<int> index(scan.positions.size() / 3, -1);
    QByteArray text;
    QByteArray faces;
    int next = 0;
    char line[128];
    for (size_t t = 0; t + 2 < scan.triangles.size(); t += 3) {
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            const float x = scan.positions[3 * size_t(scan.triangles[t + k])];
            inside = inside && (left ? x <= cut + overlap : x >= cut - overlap);
        }
        if (!inside)
            continue;
        int corner[3];
        for (int k = 0; k < 3; ++k) {
            const int v = scan.triangles[t + k];
            if (index[size_t(v)] < 0) {
                index[size_t(v)] = next++;
                std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", scan.positions[3 * size_t(v)],
                              scan.positions[3 * size_t(v) + 1], scan.positions[3 * size_t(v) + 2]);
                text += line;
            }
            corner[k] = index[size_t(v)] + 1;
        }
        std::snprintf(line, sizeof line, "f %d %d %d\n", corner[0], corner[1], corner[2]);
        faces += line;
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.write(faces) == faces.size();
}

void BM_Glue(benchmark::State& state)
{
    const int resolution = int(state.range(0));
    for (auto _ : state) {
        feature->owner->properties->setIntS("glue_resolution", resolution);
        double total = 0.0, own = 0.0, conversions = 0.0;
        std::printf("\nGlue at resolution %d:\n", resolution);
        feature->phaseEnded = [&](const QString& phase) {
            const double seconds = feature->phaseTimes.back().second;
            std::printf("  %-16s %8.3f s  peak %8.1f MiB\n", phase.toUtf8().constData(), seconds, zpBenchPeakMiB());
            total += seconds;
            if (phase == "mesh to volume" || phase == "volume to mesh")
                conversions += seconds;
            else
                own += seconds;
            zpBenchRestartPeak();
        };
        zpBenchRestartPeak();
        feature->process();
        feature->phaseEnded = nullptr;
        std::printf("  %u vertices, %u faces; own phases %.3f s, the two conversions %.3f s (own / conversions = "
                    "%.2f)\n",
                    feature->resultMesh->numVertices, feature->resultMesh->numFaces, own, conversions,
                    conversions > 0.0 ? own / conversions : 0.0);
        state.SetIterationTime(total);
        state.counters["own_s"] = own;
        state.counters["conversions_s"] = conversions;
        state.counters["faces"] = double(feature->resultMesh->numFaces);
        zpBenchCheck(state, feature->resultMesh->numFaces > 0, "the glue made no face");
    }
}

} // namespace

BENCHMARK(BM_Glue)->Arg(256)->Arg(512)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    ZpBenchProgram program(argc, argv);
    if (!program.isValid())
        return 1;
    // About a million triangles, cut at x = 0 with halves reaching 0.5 past it.
    const ZpBenchScan scan = zpBenchScan(708, 0.01);
    std::vector<ZpReferenceMesh*> references;
    for (bool left : {true, false}) {
        const QString name = left ? QStringLiteral("left.obj") : QStringLiteral("right.obj");
        if (!writeHalf(program.filePath(name), scan, left, 0.f, 0.5f))
            return 1;
        auto* reference = new ZpReferenceMesh(name, program.filePath(name), program.connection);
        if (!reference->load())
            return 1;
        program.scene->referenceMeshes.push_back(reference);
        program.scene->addObject(reference, 0);
        references.push_back(reference);
        std::printf("%s: %u triangles\n", name.toUtf8().constData(), reference->numTriangles);
    }
    feature = new ZpGlue(QStringLiteral("glue"), program.connection, references.front());
    // The colour transfer runs (the halves have no colours: every vertex gets the work-mesh colour).
    references.front()->properties->setBoolS("glue_keepVertexColors", true);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
