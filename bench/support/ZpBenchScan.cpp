// The generated scan and the headless program of the reference benchmarks (see ZpBenchScan.h).
#include "support/ZpBenchScan.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpTempFolder.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchSmoke.h"
#include "ui/ZpLogWidget.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProgressBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>

// Generates a height field, writes it as OBJ and loads it through the program's own reference
// pipeline, inside an application that needs no display. A ZpBenchProgram has to exist and be
// valid before the loading functions use its scene, connection and scratch folder. The mesh timing
// works on that same scene, adding and deleting one mesh per iteration.
ZpBenchScan zpBenchScan(int side, double ripple)
{
    // A smoke run takes at most 256 vertices a side (130k triangles): the same surface, coarser.
    side = zpBenchSize(side, std::min(side, 256));
    ZpBenchScan scan;
    scan.side = side;
    scan.positions.reserve(3 * size_t(side) * size_t(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Divides by side, not side - 1, so the last column stops one step short: with side
            // 1000, u = 0.999 and x = 9.98.
            const double u = double(x) / side;
            const double v = double(y) / side;
            scan.positions.push_back(float(u * 20.0 - 10.0));
            scan.positions.push_back(
                float(0.4 * std::sin(11.0 * u) * std::cos(7.0 * v) + ripple * std::sin(97.0 * u + 61.0 * v)));
            scan.positions.push_back(float(v * 20.0 - 10.0));
        }
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x;
            // Both triangles run from +z towards +x, which makes them face up. With side 3 and a =
            // 0 they are 0,3,1 and 1,3,4.
            const int t[6] = {a, a + side, a + 1, a + 1, a + side, a + side + 1};
            scan.triangles.insert(scan.triangles.end(), t, t + 6);
        }
    return scan;
}

bool zpCopyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The remainder keeps its leading slash: "/a/b/c" below "/a" gives "/b/c", so both folders
        // are passed without a trailing slash.
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite, so an existing target also ends the copy with false;
        // files copied before it stay.
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}

bool zpWriteBenchScanObj(const QString& path, const ZpBenchScan& scan)
{
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!f)
        return false;
    std::fprintf(f, "# generated scan\n");
    const float* p = scan.positions.data();
    for (size_t v = 0; v < scan.positions.size() / 3; ++v, p += 3)
        std::fprintf(f, "v %.6f %.6f %.6f\n", p[0], p[1], p[2]);
    const int* t = scan.triangles.data();
    // OBJ counts vertices from 1, the scan from 0.
    for (size_t i = 0; i < scan.triangles.size() / 3; ++i, t += 3)
        std::fprintf(f, "f %d %d %d\n", t[0] + 1, t[1] + 1, t[2] + 1);
    // Closing flushes the last buffered text, so a failure there is reported as well.
    return std::fclose(f) == 0;
}

ZpBenchProgram::ZpBenchProgram(int& argc, char** argv)
{
    // Has to precede the QApplication, which picks its platform plugin while being constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
    // Leaves the public pointers null and `valid` false; the destructor copes with both.
    if (!work.isValid())
        return;
    QDir::setCurrent(work.path());
    // Set before the temp folder is prepared, so that temporary paths looked up from here on fall
    // inside the scratch folder.
    qputenv("TMPDIR", QFile::encodeName(work.path()));
    bool created = false;
    QString note;
    zpPrepareTempFolder(created, note);

    window = std::make_unique<QMainWindow>();
    preferences = new ZpPreferences(nullptr, window.get());
    preferences->setBool("yUp", true);
    preferences->setInt("batchSize", 4096);
    interface = new ZpInterface(window.get(), new ZpLogWidget(window.get()), new QProgressBar(window.get()), preferences);
    // The interface takes the preferences in its constructor, so this back pointer can only be set
    // afterwards; the scene's connection below is the same case.
    preferences->interface = interface;
    scene = new ZpScene(interface, preferences, window.get());
    connection = new ZpConnection(scene, interface, preferences, window.get());
    scene->connection = connection;
    valid = true;
}

ZpBenchProgram::~ZpBenchProgram()
{
    // Runs while the interface and the window still exist. The members follow after this body in
    // reverse order: window, scratch folder, then the application, which the widgets must not
    // outlive.
    if (scene)
        scene->clear();
    delete interface;
}

ZpReferenceMesh* zpBenchScanReference(ZpBenchProgram& program, const ZpBenchScan& scan)
{
    const QString path = program.filePath(QStringLiteral("scan.obj"));
    if (!zpWriteBenchScanObj(path, scan))
        return nullptr;
    auto* reference = new ZpReferenceMesh(QStringLiteral("scan.obj"), path, program.connection);
    if (!reference->load()) {
        // The reference is not yet registered in the scene, so deleting it here is enough.
        delete reference;
        return nullptr;
    }
    ZpScene* scene = program.scene;
    scene->referenceMeshes.push_back(reference);
    scene->addObject(reference, 0);
    scene->initCameras();
    scene->setActiveCamera(QStringLiteral("top"));
    scene->setCentralObject(reference);
    return reference;
}

double zpBenchTimeMeshLoads(ZpBenchProgram& program, benchmark::State& state, const QString& path)
{
    double total = 0.0;
    for (auto _ : state) {
        // Creating and deleting the mesh stay outside the benchmark's timer; the separate clock
        // below brackets the load alone for the returned mean.
        state.PauseTiming();
        ZpMesh* mesh = program.scene->createMesh(QStringLiteral("bench"), nullptr, 0, 0, -1);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = mesh->load(path, true);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (!ok || mesh->numFaces == 0) {
            state.SkipWithError(ok ? "the load made no face" : "load failed");
            // SkipWithError does not leave the loop by itself, so the return does.
            return -1.0;
        }
        state.counters["faces"] = double(mesh->numFaces);
        state.counters["edges"] = double(mesh->numEdges);
        program.scene->deleteObject(mesh->id);
        state.ResumeTiming();
    }
    return total / double(state.iterations());
}
