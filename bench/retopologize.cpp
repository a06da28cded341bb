// Auto Retopology on raw scans as a user runs it: the program's window with the panel forms (so every
// setting has the panel's default), a generated scan that carries one kind of raw-scan defect, the
// target count set, Retopologize pressed, 4 threads. Beside it Instant Meshes (quad-dominant, same
// target, 4 threads) when its batch program is found, and once in its pure-quad mode; the figures of
// all: seconds, peak memory, quads over the target, border edges and loops, pieces, folded quads, slivers,
// irregular vertices, neighbouring irregular pairs (an edge joining two), mean corner-angle error, the
// quads' edge ratio (longest over shortest side; mean and 95th percentile; slivers above 10), and
// the one-sided distances input -> output (thin parts kept, with the input point farthest from the
// output, to find a part that was cut) and output -> input, over the bounding-box diagonal. ZP_BENCH_TRIANGLES sets the scans' size (default 200000), ZP_BENCH_WELDS the
// share of vertices the folded scan joins to others (default 0.01), ZP_BENCH_KEEP a folder that keeps the
// scans and this program's results (<scan>_ours.obj), ZP_BENCH_LOG prints the whole log of every run, ZP_BENCH_RUNS runs each scan that many times
// (both programs, in turn) and reports the median times and the median ratio of the times. ZP_BENCH_UNSEEN
// runs three other scans instead (see kUnseenCases). ZP_BENCH_THREADS runs this program at another thread
// count (1 to 64; the peer stays at 4), to check that its results do not depend on it.
#include "app/Zephran.h"
#include "app/ZpDialogResponder.h"
#include "app/ZpInterface.h"
#include "bvh/ZpMatrixBVH.h"
#include "common/ZpScanMeshes.h"
#include "framework/ZpProperties.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchDialogs.h"
#include "support/ZpBenchLayout.h"
#include "support/ZpBenchMemory.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zptest::scan;

struct Program {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<Zephran> window;
};
Program* program = nullptr;
// A smoke run takes scans of a twenty-fifth of the size, to a twentieth of the quads.
int scanTriangles = zpBenchSize(200000, 8000);
bool showWholeLog = false; // ZP_BENCH_LOG: every line the run logs (the steps' times among them)
int ourThreads = 4;         // ZP_BENCH_THREADS
std::string peerPath;

struct PolyMesh {
    std::vector<Eigen::Vector3d> V;
    std::vector<std::vector<int>> F;
};

struct Figures {
    double seconds = 0.0, peakMb = 0.0;
    int faces = 0, quads = 0, borderEdges = 0, borderLoops = 0, pieces = 0, folded = 0, overShared = 0;
    int irregularPairs = 0;
    // Quads whose shortest side is under a tenth of their longest: slivers that show as a line (a
    // part the parametrisation collapsed).
    int slivers = 0;
    // Longest over shortest side of every quad: mean and 95th percentile.
    double edgeRatioMean = 0.0, edgeRatioP95 = 0.0;
    double overTarget = 0.0, irregularPct = 0.0, angleError = 0.0;
    double inToOutMax = 0.0, inToOutMean = 0.0, outToInMax = 0.0;
    Eigen::Vector3d farthestInput = Eigen::Vector3d::Zero();
    bool ok = false;
};

bool readObj(const std::string& path, PolyMesh& m)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "v") {
            Eigen::Vector3d p;
            s >> p.x() >> p.y() >> p.z();
            m.V.push_back(p);
        } else if (tag == "f") {
            std::vector<int> face;
            std::string corner;
            while (s >> corner) {
                const int i = std::stoi(corner.substr(0, corner.find('/')));
                face.push_back(i > 0 ? i - 1 : int(m.V.size()) + i);
            }
            if (face.size() >= 3)
                m.F.push_back(face);
        }
    }
    return !m.F.empty();
}

bool writePolyObj(const std::string& path, const PolyMesh& m)
{
    std::ofstream out(path);
    for (const Eigen::Vector3d& p : m.V)
        out << "v " << p.x() << ' ' << p.y() << ' ' << p.z() << '\n';
    for (const auto& f : m.F) {
        out << 'f';
        for (const int v : f)
            out << ' ' << v + 1;
        out << '\n';
    }
    return bool(out);
}

// The figures of a polygon mesh against the scan it was made from.
void measure(const PolyMesh& m, const TriMesh& scan, const TriMesh& surface, int target, Figures& out)
{
    out.faces = int(m.F.size());
    out.overTarget = double(m.F.size()) / target;
    ZpBenchEdgeUses edges;
    std::vector<int> parent(m.V.size());
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = int(i);
    std::function<int(int)> find = [&](int x) { return parent[size_t(x)] == x ? x : parent[size_t(x)] = find(parent[size_t(x)]); };
    std::vector<char> used(m.V.size(), 0);
    double angleSum = 0.0;
    int corners = 0;
    std::vector<double> ratios;
    for (const auto& f : m.F) {
        out.quads += f.size() == 4;
        for (size_t k = 0; k < f.size(); ++k) {
            const int a = f[k], b = f[(k + 1) % f.size()];
            ++edges[{std::min(a, b), std::max(a, b)}];
            parent[size_t(find(a))] = find(b);
            used[size_t(a)] = 1;
        }
        if (f.size() != 4)
            continue;
        Eigen::Vector3d p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = m.V[size_t(f[size_t(k)])];
        const auto normal = [&](int a, int b, int c) { return (p[b] - p[a]).cross(p[c] - p[a]); };
        if (normal(0, 1, 2).dot(normal(0, 2, 3)) < 0.0 || normal(1, 2, 3).dot(normal(1, 3, 0)) < 0.0)
            ++out.folded;
        double shortest = 1e300, longest = 0.0;
        for (int k = 0; k < 4; ++k) {
            const double side = (p[(k + 1) % 4] - p[k]).norm();
            shortest = std::min(shortest, side);
            longest = std::max(longest, side);
        }
        const double ratio = shortest > 0.0 ? longest / shortest : 1e9;
        ratios.push_back(ratio);
        out.slivers += ratio > 10.0;
        for (int k = 0; k < 4; ++k) {
            const Eigen::Vector3d u = p[(k + 1) % 4] - p[k], w = p[(k + 3) % 4] - p[k];
            const double c = u.dot(w) / std::max(1e-300, u.norm() * w.norm());
            angleSum += std::abs(std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI - 90.0);
            ++corners;
        }
    }
    out.angleError = corners ? angleSum / corners : 0.0;
    if (!ratios.empty()) {
        for (const double r : ratios)
            out.edgeRatioMean += r / double(ratios.size());
        const size_t at = std::min(ratios.size() - 1, size_t(0.95 * double(ratios.size())));
        std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(at), ratios.end());
        out.edgeRatioP95 = ratios[at];
    }
    std::map<int, int> borderParent;
    std::function<int(int)> findBorder = [&](int x) {
        return borderParent[x] == x ? x : borderParent[x] = findBorder(borderParent[x]);
    };
    for (const auto& [e, n] : edges) {
        out.overShared += n > 2;
        if (n != 1)
            continue;
        ++out.borderEdges;
        borderParent.emplace(e.first, e.first);
        borderParent.emplace(e.second, e.second);
    }
    for (const auto& [e, n] : edges)
        if (n == 1)
            borderParent[findBorder(e.first)] = findBorder(e.second);
    for (const auto& [v, p] : borderParent)
        out.borderLoops += v == p;
    int usedCount = 0;
    for (size_t v = 0; v < m.V.size(); ++v) {
        if (!used[v])
            continue;
        ++usedCount;
        out.pieces += find(int(v)) == int(v);
    }
    const ZpBenchValence valence = zpBenchValence(m.V.size(), edges);
    out.irregularPct = 100.0 * double(valence.irregularVertices) / std::max(1, usedCount);
    out.irregularPairs = int(valence.irregularPairs);

    // Distances, both ways, through the nearest-point search on triangles.
    const auto bvhOf = [](const std::vector<Eigen::Vector3d>& V, const std::vector<std::array<int, 3>>& T,
                          zp::MatrixXf& Vc, zp::MatrixXu& Fc, zp::MatrixXf& N) {
        Vc.resize(3, Eigen::Index(V.size()));
        zp::AABB box;
        for (size_t i = 0; i < V.size(); ++i) {
            Vc.col(Eigen::Index(i)) = V[i].cast<float>();
            box.expandBy(Vc.col(Eigen::Index(i)));
        }
        Fc.resize(3, Eigen::Index(T.size()));
        for (size_t t = 0; t < T.size(); ++t)
            for (int k = 0; k < 3; ++k)
                Fc(k, Eigen::Index(t)) = uint32_t(T[t][size_t(k)]);
        N = zp::MatrixXf::Zero(3, Vc.cols());
        auto bvh = std::make_unique<zp::BVH>(&Fc, &Vc, &N, box);
        bvh->build();
        return bvh;
    };
    std::vector<Eigen::Vector3d> scanV(size_t(scan.V.rows()));
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(1e300), hi = -lo;
    for (Eigen::Index v = 0; v < scan.V.rows(); ++v) {
        scanV[size_t(v)] = scan.V.row(v).transpose();
        lo = lo.cwiseMin(scanV[size_t(v)]);
        hi = hi.cwiseMax(scanV[size_t(v)]);
    }
    const double diagonal = (hi - lo).norm();
    std::vector<std::array<int, 3>> scanT(size_t(scan.F.rows()));
    for (Eigen::Index t = 0; t < scan.F.rows(); ++t)
        scanT[size_t(t)] = {scan.F(t, 0), scan.F(t, 1), scan.F(t, 2)};
    std::vector<std::array<int, 3>> outT;
    for (const auto& f : m.F)
        for (size_t k = 1; k + 1 < f.size(); ++k)
            outT.push_back({f[0], f[k], f[k + 1]});
    zp::MatrixXf sV, sN, oV, oN;
    zp::MatrixXu sF, oF;
    const auto scanBvh = bvhOf(scanV, scanT, sV, sF, sN);
    const auto outBvh = bvhOf(m.V, outT, oV, oF, oN);
    const auto distance = [](const zp::BVH& bvh, const Eigen::Vector3d& p) {
        Eigen::Vector3f q;
        uint32_t tri = 0;
        if (!bvh.findNearestPointOnSurface(p.cast<float>(), q, tri))
            return 1e30;
        return double((q - p.cast<float>()).norm());
    };
    for (size_t v = 0; v < m.V.size(); ++v)
        if (used[v])
            out.outToInMax = std::max(out.outToInMax, distance(*scanBvh, m.V[v]) / diagonal);
    // Input -> output over the scanned surface itself (the scan before its specks, fins and other junk
    // were added): where a thin part was cut off, this is large.
    std::vector<char> onSurface(size_t(surface.V.rows()), 0);
    for (Eigen::Index t = 0; t < surface.F.rows(); ++t)
        for (int k = 0; k < 3; ++k)
            onSurface[size_t(surface.F(t, k))] = 1;
    const size_t stride = std::max<size_t>(1, size_t(surface.V.rows()) / 200000);
    double sum = 0.0;
    size_t count = 0;
    for (size_t v = 0; v < size_t(surface.V.rows()); v += stride) {
        if (!onSurface[v])
            continue;
        const double d = distance(*outBvh, surface.V.row(Eigen::Index(v)).transpose()) / diagonal;
        if (d > out.inToOutMax)
            out.farthestInput = surface.V.row(Eigen::Index(v)).transpose();
        out.inToOutMax = std::max(out.inToOutMax, d);
        sum += d;
        ++count;
    }
    out.inToOutMean = count ? sum / double(count) : 0.0;
}

// Runs the peer as a separate process at 4 threads and reads its output back: quad-dominant, or in its
// pure-quad mode, which splits every face of its layout into quads and so is asked for a quarter of them.
bool runPeer(const std::string& in, int target, bool pureQuads, const TriMesh& scan, const TriMesh& surface,
             Figures& out)
{
    if (peerPath.empty())
        return false;
    const std::string result = QDir(program->folder->path()).filePath("peer.obj").toStdString();
    std::remove(result.c_str());
    const std::string targetText = std::to_string(pureQuads ? target / 4 : target);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        if (pureQuads)
            execl(peerPath.c_str(), peerPath.c_str(), "-t", "4", "-f", targetText.c_str(), "-o", result.c_str(),
                  in.c_str(), static_cast<char*>(nullptr));
        else
            execl(peerPath.c_str(), peerPath.c_str(), "-t", "4", "-f", targetText.c_str(), "-D", "-o",
                  result.c_str(), in.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return false;
    // A peer that has not finished in five minutes is stopped and counts as failed.
    int status = 0;
    struct rusage usage {};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0)
            return false;
        if (std::chrono::steady_clock::now() - start > std::chrono::minutes(5)) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            std::printf("    peer stopped after five minutes\n");
            return false;
        }
        usleep(20000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.peakMb = double(usage.ru_maxrss) / 1024.0;
    PolyMesh m;
    if (!readObj(result, m))
        return false;
    measure(m, scan, surface, target, out);
    out.ok = true;
    return true;
}

bool runOurs(const std::string& in, int target, const TriMesh& scan, const TriMesh& surface, Figures& out)
{
    ZpScene* scene = program->window->scene;
    ZpReferenceMesh* reference = scene->loadReferenceMesh(QString::fromStdString(in));
    ZpRetopologize* feature = nullptr;
    if (reference)
        for (ZpObjectFeature* f : reference->features)
            if (auto* r = dynamic_cast<ZpRetopologize*>(f))
                feature = r;
    if (!feature)
        return false;
    // Only the target: everything else keeps the value its panel form gives it.
    reference->setInt("retopologize_numFaces", target);
    reference->properties->setIntS("retopologize_numFaces", target);
    {
        zpBenchRestartPeak(); // the peak below is this run's
        tbb::global_control threads(tbb::global_control::max_allowed_parallelism, size_t(ourThreads));
        const auto start = std::chrono::steady_clock::now();
        reference->onButtonBroadCast("retopologize_process");
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    out.peakMb = zpBenchPeakMiB();
    // What the run said about the repair and the extraction.
    QFile log(QDir(program->folder->path()).filePath("zephran_log.txt"));
    if (log.open(QIODevice::ReadOnly)) {
        static qint64 seen = 0;
        log.seek(std::min(seen, log.size()));
        for (const QByteArray& line : log.readAll().split('\n'))
            if (showWholeLog || line.contains("Mesh repair") || line.contains("Extraction") ||
                line.contains("Holes closed") || line.contains("Folded quads") || line.contains("shards") || line.contains("Doublets") ||
                line.contains("failed") || line.contains("Warning"))
                std::printf("    log: %s\n", line.trimmed().constData());
        seen = log.size();
    }
    if (feature->quadMesh->valid) {
        const ZpEigenMesh& q = *feature->quadMesh;
        PolyMesh m;
        for (unsigned v = 0; v < q.numVertices; ++v) {
            const Vec3 p = q.getVertexPosition(v);
            m.V.emplace_back(p.x, p.y, p.z);
        }
        for (unsigned f = 0; f < q.numFaces; ++f) {
            std::vector<int> face;
            for (unsigned k = 0; k < q.cornerCount(f); ++k)
                face.push_back(q.getFaceVertex(f, k));
            m.F.push_back(face);
        }
        // ZP_BENCH_KEEP keeps the result beside the scan, to look at where its figures come from.
        if (const char* keep = std::getenv("ZP_BENCH_KEEP"); keep && *keep)
            writePolyObj(std::string(keep) + "/" + QFileInfo(QString::fromStdString(in)).completeBaseName().toStdString() +
                             "_ours.obj",
                         m);
        measure(m, scan, surface, target, out);
        out.ok = true;
    }
    feature->reset();
    scene->clear();
    return out.ok;
}

struct Case {
    const char* name;
    Shape shape;
    unsigned defects;
    double weldsPerTriangle; // vertices joined at random to others a few edges away (edges of 3+ triangles)
    int amount;              // defects of each kind
    int target;
    uint32_t seed = 7;
    int triangles = 0; // 0: ZP_BENCH_TRIANGLES (default 200000)
};

const Case kCases[] = {
    {"horn_spikes", Shape::Horned, ClosedDefects, 0.0, 40, 5000},
    {"shared_by_3", Shape::TwoHandles, ClosedDefects, 0.01, 40, 5000},
    {"duplicates", Shape::Blob, Noise | Duplicates, 0.0, 400, 3000},
    {"open_base_holes", Shape::Blob, Noise | OpenBase | Holes, 0.0, 90, 3000},
    {"thin_shell", Shape::Plate, Noise | Duplicates, 0.0, 40, 1000},
    // Two horns 0.1 across on a ball: at 300 quads a quad is 0.17 long, so the horns are 0.6 of a quad wide.
    {"thin_horns", Shape::TwoHorns, Noise | Duplicates, 0.0, 40, 300},
};

// With ZP_BENCH_UNSEEN these run instead: scans no test and no other benchmark case uses (other seeds,
// sizes and defect mixes; the same three as the remesh feature benchmark's ZP_REMESH_UNSEEN), to check
// that a change holds beyond the shapes it was looked at on.
const Case kUnseenCases[] = {
    {"unseen_horn", Shape::Horned, Noise | Duplicates | Slivers, 0.0, 30, 1500, 21, 90000},
    {"unseen_handles_holes", Shape::TwoHandles, Noise | Holes | ZeroArea, 0.0, 12, 4000, 33, 150000},
    {"unseen_open_blob", Shape::Blob, Noise | OpenBase | Fins | BowTies, 0.0, 20, 2500, 47, 70000},
};

void report(benchmark::State& state, const char* who, const Figures& f)
{
    const std::string p = std::string(who) + "_";
    state.counters[p + "s"] = f.seconds;
    state.counters[p + "MB"] = f.peakMb;
    state.counters[p + "overTarget"] = f.overTarget;
    state.counters[p + "border"] = f.borderEdges;
    state.counters[p + "loops"] = f.borderLoops;
    state.counters[p + "pieces"] = f.pieces;
    state.counters[p + "folded"] = f.folded;
    state.counters[p + "slivers"] = f.slivers;
    state.counters[p + "edgeRatioMean"] = f.edgeRatioMean;
    state.counters[p + "edgeRatioP95"] = f.edgeRatioP95;
    state.counters[p + "irregPct"] = f.irregularPct;
    state.counters[p + "irregPairs"] = f.irregularPairs;
    state.counters[p + "angleErr"] = f.angleError;
    state.counters[p + "inOutPct"] = 100.0 * f.inToOutMax;
    state.counters[p + "outInPct"] = 100.0 * f.outToInMax;
}

void printRow(const char* name, const char* who, const Figures& f)
{
    std::printf("%-16s %-9s %7.2f s %7.0f MB  faces %6d (%5.3fx, quads %6d)  border %5d loops %3d pieces %2d  "
                "folded %4d slivers %3d  irregular %5.2f%% pairs %4d  angle err %5.2f deg  edge ratio %4.2f p95 %4.2f  in->out %6.3f%% (mean %6.4f%%) "
                "farthest at (%.3f %.3f %.3f)  out->in %6.3f%%\n",
                name, who, f.seconds, f.peakMb, f.faces, f.overTarget, f.quads, f.borderEdges, f.borderLoops, f.pieces,
                f.folded, f.slivers, f.irregularPct, f.irregularPairs, f.angleError, f.edgeRatioMean, f.edgeRatioP95, 100.0 * f.inToOutMax,
                100.0 * f.inToOutMean, f.farthestInput.x(), f.farthestInput.y(), f.farthestInput.z(),
                100.0 * f.outToInMax);
    std::fflush(stdout);
}

void BM_RawScan(benchmark::State& state, const Case* c)
{
    const int triangles = c->triangles > 0 ? c->triangles : scanTriangles;
    TriMesh scan = dirtyScan(c->shape, triangles, c->defects, c->seed, c->amount);
    // The holes come first from the seed: the surface with them alone is what was scanned.
    const TriMesh surface = dirtyScan(c->shape, triangles, c->defects & (Holes | OpenBase), c->seed, c->amount);
    double welds = c->weldsPerTriangle;
    if (const char* w = std::getenv("ZP_BENCH_WELDS"); w && welds > 0.0)
        welds = std::atof(w);
    if (welds > 0.0)
        foldOntoItself(scan, 7, int(welds * double(scan.F.rows())));
    const std::string in = QDir(program->folder->path()).filePath(QString::fromLatin1(c->name) + ".obj").toStdString();
    if (!writeObj(in, scan)) {
        state.SkipWithError("the scan could not be written");
        return;
    }
    // ZP_BENCH_KEEP names a folder that keeps a copy of every scan, to try them in the program.
    if (const char* keep = std::getenv("ZP_BENCH_KEEP"); keep && *keep)
        writeObj(std::string(keep) + "/" + c->name + ".obj", scan);
    // On a shared machine single times move a lot: ZP_BENCH_RUNS runs both that many times, one after
    // the other, and the medians (of the times and of the per-run ratio) are reported.
    int runs = 1;
    if (const char* r = std::getenv("ZP_BENCH_RUNS"))
        runs = std::clamp(std::atoi(r), 1, 20);
    Figures ours, peer, peerPure;
    std::vector<double> oursSeconds, peerSeconds, ratios;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            // The figures add up over a mesh: every run measures into fresh ones.
            Figures o, p;
            const int target = zpBenchSize(c->target, c->target / 20);
            const bool oursOk = runOurs(in, target, scan, surface, o);
            const bool peerOk = runPeer(in, target, false, scan, surface, p);
            // The pure-quad mode gives its layout figures; its time is not compared, so once is enough.
            if (run == 0) {
                Figures pure;
                if (runPeer(in, target, true, scan, surface, pure))
                    peerPure = pure;
            }
            if (oursOk) {
                ours = o;
                oursSeconds.push_back(o.seconds);
            }
            if (peerOk) {
                peer = p;
                peerSeconds.push_back(p.seconds);
            }
            if (oursOk && peerOk && p.seconds > 0.0)
                ratios.push_back(o.seconds / p.seconds);
        }
    }
    const auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    };
    if (!oursSeconds.empty())
        ours.seconds = median(oursSeconds);
    if (!peerSeconds.empty())
        peer.seconds = median(peerSeconds);
    state.counters["triangles"] = double(scan.F.rows());
    state.counters["target"] = c->target;
    std::printf("%s: %d triangles at %d quads\n", c->name, int(scan.F.rows()), c->target);
    if (ours.ok) {
        report(state, "ours", ours);
        printRow(c->name, "ours", ours);
    } else {
        std::printf("%-16s ours  refused or failed (see zephran_log.txt)\n", c->name);
        state.counters["ours_failed"] = 1;
        state.SkipWithError("the retopology refused or failed");
    }
    if (peer.ok) {
        report(state, "peer", peer);
        printRow(c->name, "peer", peer);
        if (peerPure.ok) {
            report(state, "peerPure", peerPure);
            printRow(c->name, "peer pure", peerPure);
        }
        if (!ratios.empty()) {
            state.counters["timeRatio"] = median(ratios);
            std::printf("%-16s time over the peer's: median %.2fx of %d runs\n", c->name, median(ratios),
                        int(ratios.size()));
        }
    } else {
        std::printf("%-16s peer  %s\n", c->name, peerPath.empty() ? "missing: set ZP_INSTANT_MESHES or build it with "
                                                                  "shared/peers/build-instant-meshes.sh"
                                                                : "failed");
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Program p;
    // The program reads its own arguments as files to open: it gets none.
    int appArgc = 1;
    p.app = std::make_unique<QApplication>(appArgc, argv);
    p.folder = std::make_unique<QTemporaryDir>();
    if (!p.folder->isValid())
        return 1;
    const QString data = p.folder->path();
    for (const char* entry : {"preferences", "defaults", "ui", "icons"})
        if (!zpCopyTree(QStringLiteral(ZP_BENCH_RESOURCES "/") + entry, data + "/" + entry))
            return 1;
    QDir::setCurrent(data);
    qputenv("TMPDIR", QFile::encodeName(data));
    ZpBenchDialogs dialogs;
    ZpInterface::setDialogResponder(&dialogs);
    p.window = std::make_unique<Zephran>(data, data, true);
    program = &p;
    showWholeLog = std::getenv("ZP_BENCH_LOG") != nullptr;
    if (const char* n = std::getenv("ZP_BENCH_TRIANGLES"))
        scanTriangles = std::max(1000, std::atoi(n));
    if (const char* t = std::getenv("ZP_BENCH_THREADS"))
        ourThreads = std::clamp(std::atoi(t), 1, 64);
    const char* peer = std::getenv("ZP_INSTANT_MESHES");
    peerPath = peer && *peer ? peer : "/tmp/zp-peers/build/InstantMeshes";
    if (access(peerPath.c_str(), X_OK) != 0) {
        std::printf("Instant Meshes not found at %s: the project's own figures only\n", peerPath.c_str());
        peerPath.clear();
    }
    std::vector<const Case*> cases;
    if (std::getenv("ZP_BENCH_UNSEEN"))
        for (const Case& c : kUnseenCases)
            cases.push_back(&c);
    else
        for (const Case& c : kCases)
            cases.push_back(&c);
    for (const Case* cp : cases) {
        const Case& c = *cp;
        benchmark::RegisterBenchmark((std::string("BM_RawScan/") + c.name).c_str(), BM_RawScan, &c)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    p.window.reset();
    ZpInterface::setDialogResponder(nullptr);
    return 0;
}
