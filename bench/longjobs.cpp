// How the long jobs of a reference answer the person waiting: for each job (load, reload, a reload while
// the load's hierarchy is still being built, retopologize, decimate, glue, remesh) on a generated raw scan,
// the longest time the event loop was not visited (the longest a pressed Escape or a repaint waits), the
// largest step of the progress bar, the longest time the bar stood still, whether it ever went back, and
// how long the job took to return once Escape was seen at a few points of the run. ZP_BENCH_TRIANGLES sets
// the scan's size (default 200000: the 229k-triangle horned scan of the retopology benchmark),
// ZP_BENCH_JOBS a comma-separated subset of the jobs, ZP_BENCH_WHOLE runs each job once, without Escape,
// ZP_BENCH_VALUES prints every value the bar takes, ZP_BENCH_FACES sets the retopology's target (default
// 5000).
#include "app/Zephran.h"
#include "app/ZpDialogResponder.h"
#include "app/ZpInterface.h"
#include "common/ZpScanMeshes.h"
#include "framework/ZpProperties.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchDialogs.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zptest::scan;

struct Program {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<Zephran> window;
    std::string scan;
};
Program* program = nullptr;

// What one run showed.
struct Watch {
    double seconds = 0.0;
    double longestGap = 0.0;   // seconds without a visit of the event loop while the bar showed
    double gapAt = 0.0;        // when that gap ended, seconds into the run
    int gapValue = 0;          // the bar's value while it lasted
    int largestStep = 0;       // percent
    int stepFrom = 0;
    double longestStill = 0.0; // seconds at one value
    int stillValue = 0;
    bool backwards = false;
    int last = 0;
    double abortedAfter = -1.0; // seconds from Escape to the job's return, when Escape was set
};

// Runs the job with a repeating 1 ms timer (it fires whenever the event loop is visited) and, when
// abortAt >= 0, Escape set at the first visit after abortAt seconds.
Watch watch(const std::function<void()>& job, double abortAt = -1.0)
{
    ZpInterface* ui = program->window->interface;
    Watch w;
    QElapsedTimer clock;
    double lastVisit = 0.0, lastChange = 0.0, escapeAt = -1.0;
    int value = 0;
    QTimer visits;
    visits.setInterval(1);
    QObject::connect(&visits, &QTimer::timeout, [&]() {
        const double now = double(clock.nsecsElapsed()) / 1e9;
        if (ui->progressValue > 0 && now - lastVisit > w.longestGap) {
            w.longestGap = now - lastVisit;
            w.gapAt = now;
            w.gapValue = ui->progressValue;
        }
        lastVisit = now;
        if (abortAt >= 0.0 && escapeAt < 0.0 && now >= abortAt && ui->progressValue > 0) {
            escapeAt = now;
            ui->setAbort();
        }
    });
    const QMetaObject::Connection bar =
        QObject::connect(ui->progressBar, &QProgressBar::valueChanged, [&](int v) {
            const double now = double(clock.nsecsElapsed()) / 1e9;
            if (ui->progressValue <= 0 && v <= 0)
                return;
            if (v < value && v > 0)
                w.backwards = true;
            if (v - value > w.largestStep) {
                w.largestStep = v - value;
                w.stepFrom = value;
            }
            if (now - lastChange > w.longestStill && value > 0) {
                w.longestStill = now - lastChange;
                w.stillValue = value;
            }
            if (std::getenv("ZP_BENCH_VALUES"))
                std::printf("    %6.3f s  %3d  %s\n", now, v, qPrintable(ui->progressBar->format()));
            lastChange = now;
            value = v;
            w.last = std::max(w.last, v);
        });
    visits.start();
    clock.start();
    job();
    w.seconds = double(clock.nsecsElapsed()) / 1e9;
    visits.stop();
    QObject::disconnect(bar);
    if (escapeAt >= 0.0)
        w.abortedAfter = w.seconds - escapeAt;
    ui->progress();
    return w;
}

ZpReferenceMesh* loadScan()
{
    return program->window->scene->loadReferenceMesh(QString::fromStdString(program->scan));
}

void setInt(ZpReferenceMesh* r, const char* name, int value)
{
    r->setInt(name, value);
    r->properties->setIntS(name, value);
}

struct Job {
    const char* name;
    // Makes what the job needs, outside the measure.
    std::function<ZpReferenceMesh*()> prepare;
    std::function<void(ZpReferenceMesh*)> run;
};

const std::vector<Job>& jobs()
{
    static const std::vector<Job> list = {
        {"load", []() { return nullptr; }, [](ZpReferenceMesh*) { loadScan(); }},
        // After the hierarchy that the load builds in the background is done, as a person's reload comes.
        {"reload",
         []() {
             ZpReferenceMesh* r = loadScan();
             if (r)
                 r->bvh.wait();
             return r;
         },
         [](ZpReferenceMesh* r) { program->window->scene->reloadReferenceMesh(r); }},
        // Right after the load, while its hierarchy is still being built in the background.
        {"reload-early", loadScan, [](ZpReferenceMesh* r) { program->window->scene->reloadReferenceMesh(r); }},
        {"retopologize", loadScan,
         [](ZpReferenceMesh* r) {
             const char* faces = std::getenv("ZP_BENCH_FACES");
             // A smoke run's scan has 5k triangles: a tenth of the faces.
             setInt(r, "retopologize_numFaces", faces ? std::max(1, std::atoi(faces)) : zpBenchSize(5000, 500));
             r->onButtonBroadCast("retopologize_process");
         }},
        {"decimate", loadScan, [](ZpReferenceMesh* r) { r->onButtonBroadCast("decimate_process"); }},
        {"glue", loadScan, [](ZpReferenceMesh* r) { r->onButtonBroadCast("glue_process"); }},
        {"remesh", loadScan,
         [](ZpReferenceMesh* r) {
             setInt(r, "remesher_numFaces", zpBenchSize(5000, 500));
             r->onButtonBroadCast("remesher_process");
         }},
    };
    return list;
}

void print(const char* job, const char* what, const Watch& w)
{
    std::printf("%-13s %-10s %6.2f s  gap %5.3f s (ended %5.2f s, bar %2d)  step %2d%% from %2d  still %5.2f s at %2d  "
                "last %3d%s",
                job, what, w.seconds, w.longestGap, w.gapAt, w.gapValue, w.largestStep, w.stepFrom, w.longestStill,
                w.stillValue, w.last, w.backwards ? "  BACKWARDS" : "");
    if (w.abortedAfter >= 0.0)
        std::printf("  returned %5.3f s after Escape", w.abortedAfter);
    std::printf("\n");
    std::fflush(stdout);
}

void BM_Job(benchmark::State& state, const Job* job)
{
    Watch whole;
    std::vector<Watch> stopped;
    for (auto _ : state) {
        ZpReferenceMesh* r = job->prepare();
        whole = watch([&]() { job->run(r); });
        program->window->scene->clear();
        for (double share : {0.1, 0.3, 0.5, 0.7, 0.9}) {
            if (std::getenv("ZP_BENCH_WHOLE"))
                break;
            // A smoke run stops the job once, halfway.
            if (zpBenchSmoke() && share != 0.5)
                continue;
            r = job->prepare();
            stopped.push_back(watch([&]() { job->run(r); }, share * whole.seconds));
            program->window->scene->clear();
        }
    }
    print(job->name, "whole", whole);
    for (const Watch& w : stopped)
        print(job->name, "escape", w);
    double worst = whole.longestGap, slowest = 0.0;
    for (const Watch& w : stopped) {
        worst = std::max(worst, w.longestGap);
        slowest = std::max(slowest, w.abortedAfter);
    }
    // Every job reports its progress on the bar as it goes.
    zpBenchCheck(state, whole.last > 0, "the job never moved the bar");
    state.counters["s"] = whole.seconds;
    state.counters["gap_s"] = worst;
    state.counters["step_pct"] = whole.largestStep;
    state.counters["still_s"] = whole.longestStill;
    state.counters["escape_s"] = slowest;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Program p;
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
    int triangles = zpBenchSize(200000, 5000);
    if (const char* n = std::getenv("ZP_BENCH_TRIANGLES"))
        triangles = std::max(1000, std::atoi(n));
    p.scan = QDir(data).filePath(QStringLiteral("scan.obj")).toStdString();
    const TriMesh scan = dirtyScan(Shape::Horned, triangles, ClosedDefects, 7, 40);
    if (!writeObj(p.scan, scan))
        return 1;
    std::printf("scan: %d triangles\n", int(scan.F.rows()));
    const std::string only = std::getenv("ZP_BENCH_JOBS") ? std::getenv("ZP_BENCH_JOBS") : "";
    for (const Job& job : jobs()) {
        if (!only.empty() && ("," + only + ",").find(std::string(",") + job.name + ",") == std::string::npos)
            continue;
        benchmark::RegisterBenchmark((std::string("BM_Job/") + job.name).c_str(), BM_Job, &job)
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
