// The retopologize run of a reference, step by step: the generated scan (about 1M triangles, open) and a
// bumpy torus of about the same size, at 2,000 and 10,000 quads, "High", adaptive, anisotropy and mask
// off. Counters: seconds per step and in all, singular vertices, integer unknowns, grid cells and folds
// of the parametrisation, quads and quads over
// the target, irregular interior vertices, border and over-shared edges, the largest distance of quad
// vertices and quad centres to the reference over its bounding-box diagonal, and quads facing against it.
#include "bvh/ZpMatrixBVH.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/ZpReferenceMeshTypes.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "app/ZpProperties.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchScan.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

ZpBenchProgram* program = nullptr;
QString scanPath, torusPath;

// A torus of radius 1 and tube 0.35 with bumps along both circles, nu x nv vertices, 2 nu nv triangles.
bool writeTorus(const QString& path, int nu, int nv)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::string text;
    text.reserve(size_t(nu) * size_t(nv) * 60);
    char line[160];
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const double u = 2.0 * M_PI * i / nu, v = 2.0 * M_PI * j / nv;
            const double r = 0.35 + 0.02 * std::sin(9.0 * u) * std::cos(5.0 * v);
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", (1.0 + r * std::cos(v)) * std::cos(u),
                          (1.0 + r * std::cos(v)) * std::sin(u), r * std::sin(v));
            text += line;
        }
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const int a = i * nv + j + 1, b = ((i + 1) % nu) * nv + j + 1;
            const int c = ((i + 1) % nu) * nv + (j + 1) % nv + 1, d = i * nv + (j + 1) % nv + 1;
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
            text += line;
        }
    return file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

struct Reference
{
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
};

// Distances to the reference and orientation against it.
struct Measures
{
    double vertexDistance = 0.0, centreDistance = 0.0;
    int against = 0, irregular = 0, borderEdges = 0, overShared = 0;
};

Measures measure(const ZpEigenMesh& q, ZpReferenceMesh& ref)
{
    Measures m;
    // The reference's own triangles, as loaded.
    const Eigen::Index nV = Eigen::Index(ref.numVertices), nF = Eigen::Index(ref.numTriangles);
    zp::MatrixXf Vc(3, nV);
    for (Eigen::Index i = 0; i < nV; ++i)
        Vc.col(i) << ref.vertices[3 * i], ref.vertices[3 * i + 1], ref.vertices[3 * i + 2];
    zp::MatrixXu Fc(3, nF);
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k)
            Fc(k, f) = ref.triangles[f].v[k];
    zp::MatrixXf N = zp::MatrixXf::Zero(3, nV);
    zp::AABB box;
    for (Eigen::Index i = 0; i < nV; ++i)
        box.expandBy(Vc.col(i));
    zp::BVH bvh(&Fc, &Vc, &N, box);
    bvh.build();
    const double diagonal = double((box.max - box.min).norm());
    const auto nearest = [&](const Eigen::Vector3f& p, uint32_t& tri) {
        Eigen::Vector3f s;
        if (!bvh.findNearestPointOnSurface(p, s, tri))
            return 1e30;
        return double((s - p).norm());
    };
    std::map<std::pair<int, int>, int> edges;
    std::vector<int> valence(q.numVertices, 0);
    std::vector<char> border(q.numVertices, 0);
    for (unsigned f = 0; f < q.numFaces; ++f) {
        Eigen::Vector3f c = Eigen::Vector3f::Zero();
        Eigen::Vector3f p[4];
        for (unsigned k = 0; k < 4; ++k) {
            const Vec3 v = q.getVertexPosition(unsigned(q.getFaceVertex(f, k)));
            p[k] = Eigen::Vector3f(v.x, v.y, v.z);
            c += 0.25f * p[k];
            const int a = q.getFaceVertex(f, k), b = q.getFaceVertex(f, (k + 1) % 4);
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
        uint32_t tri = 0;
        m.centreDistance = std::max(m.centreDistance, nearest(c, tri) / diagonal);
        const Eigen::Vector3f qn = (p[2] - p[0]).cross(p[3] - p[1]);
        const Eigen::Vector3f t0 = Vc.col(Fc(0, tri)), t1 = Vc.col(Fc(1, tri)), t2 = Vc.col(Fc(2, tri));
        if (qn.dot((t1 - t0).cross(t2 - t0)) < 0.f)
            ++m.against;
    }
    for (const auto& [e, count] : edges) {
        ++valence[size_t(e.first)];
        ++valence[size_t(e.second)];
        if (count == 1) {
            ++m.borderEdges;
            border[size_t(e.first)] = border[size_t(e.second)] = 1;
        }
        m.overShared += count > 2;
    }
    for (unsigned v = 0; v < q.numVertices; ++v) {
        const Vec3 p = q.getVertexPosition(v);
        uint32_t tri = 0;
        if (valence[v] > 0)
            m.vertexDistance = std::max(m.vertexDistance, nearest(Eigen::Vector3f(p.x, p.y, p.z), tri) / diagonal);
        if (valence[v] > 0 && !border[v] && valence[v] != 4)
            ++m.irregular;
    }
    return m;
}

void BM_Retopologize(benchmark::State& state, const QString* path)
{
    const int target = int(state.range(0));
    ZpScene* scene = program->scene;
    ZpReferenceMesh* reference = scene->loadReferenceMesh(*path);
    ZpRetopologize* feature = nullptr;
    if (reference)
        for (ZpObjectFeature* f : reference->features)
            if (auto* r = dynamic_cast<ZpRetopologize*>(f))
                feature = r;
    // The headless program has no extension manager to give the reference its features.
    if (reference && !feature) {
        feature = new ZpRetopologize(QStringLiteral("retopologize"), program->connection, reference);
        reference->addObjectFeature(feature);
    }
    if (feature && feature->qualityLevels.empty())
        feature->onAdded();
    if (!feature) {
        state.SkipWithError("the reference or its retopologize feature could not be made");
        return;
    }
    const auto setInt = [&](const char* key, int value) {
        reference->setInt(key, value);
        if (reference->properties)
            reference->properties->setIntS(key, value);
    };
    const auto setBool = [&](const char* key, bool value) {
        reference->setBool(key, value);
        if (reference->properties)
            reference->properties->setBoolS(key, value);
    };
    setInt("retopologize_numFaces", target);
    setInt("retopologize_quality", 1);
    setBool("retopologize_adaptive", false);
    setBool("retopologize_useAnisotropy", false);
    setBool("retopologize_useMask", false);
    reference->propertiesFromControls();

    std::map<std::string, double> seconds;
    double total = 0.0;
    bool ok = true;
    for (auto _ : state) {
        feature->stop = ZpRetopologize::Stop::None;
        const auto all = std::chrono::steady_clock::now();
        const auto step = [&](const char* name, auto&& run) {
            if (!ok || feature->stop != ZpRetopologize::Stop::None) {
                ok = false;
                return;
            }
            const auto start = std::chrono::steady_clock::now();
            run();
            seconds[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        feature->reset();
        step("analysis", [&] { feature->process(); });
        step("deform", [&] { feature->deform(); });
        step("parametrize", [&] { feature->parametrize(); });
        step("undeform", [&] { feature->undeform(); });
        step("extract", [&] { feature->extractQuadMesh(); });
        total = std::chrono::duration<double>(std::chrono::steady_clock::now() - all).count();
    }
    if (!ok || !feature->quadMesh->valid) {
        state.SkipWithError("the run ended without quads");
        scene->clear();
        return;
    }
    for (const auto& [name, s] : seconds)
        state.counters[name + "_s"] = s;
    state.counters["total_s"] = total;
    state.counters["triangles"] = double(reference->numTriangles);
    state.counters["workTriangles"] = double(feature->workFaces.rows());
    state.counters["singular"] = double(feature->singularities.size());
    state.counters["integers"] = double(feature->integerUnknowns);
    state.counters["gridCells"] = feature->gridCells;
    state.counters["folds"] = feature->foldedTriangles;
    const ZpEigenMesh& q = *feature->quadMesh;
    state.counters["quads"] = double(q.numFaces);
    state.counters["quadsOverTarget"] = double(q.numFaces) / target;
    const Measures m = measure(q, *reference);
    state.counters["irregularPct"] = 100.0 * m.irregular / std::max(1.0, double(q.numVertices));
    state.counters["borderEdges"] = m.borderEdges;
    state.counters["overShared"] = m.overShared;
    state.counters["vertexDistPct"] = 100.0 * m.vertexDistance;
    state.counters["centreDistPct"] = 100.0 * m.centreDistance;
    state.counters["against"] = m.against;
    feature->reset();
    scene->clear();
}

BENCHMARK_CAPTURE(BM_Retopologize, scan, &scanPath)->Arg(2000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Retopologize, torus, &torusPath)->Arg(2000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    program = &bench;
    scanPath = bench.filePath("scan.obj");
    torusPath = bench.filePath("torus.obj");
    if (!zpWriteBenchScanObj(scanPath, zpBenchScan(708, 0.05)) || !writeTorus(torusPath, 1000, 500))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
