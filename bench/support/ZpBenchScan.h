// Benchmark support: the generated scan the reference benchmarks read (a bumpy height field of a million
// or so triangles), its OBJ file, and the headless program they run the reference pipeline in.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class QApplication;
class QMainWindow;
class ZpConnection;
class ZpInterface;
class ZpPreferences;
class ZpScene;

// side x side vertices over [-10, 10]^2 in the xz-plane, height 0.4 sin(11u) cos(7v) plus `ripple` times a
// fine wave (the noise of a scan), and 2 (side - 1)^2 triangles facing up; rows of vertices one after the
// other, 0-based indices.
struct ZpBenchScan
{
    int side = 0;
    std::vector<float> positions;
    std::vector<int> triangles;
};
ZpBenchScan zpBenchScan(int side, double ripple);
// Writes the scan as scanning software writes OBJ: positions with six decimals, then the triangles.
bool zpWriteBenchScanObj(const QString& path, const ZpBenchScan& scan);
// Copies every file below `from` to the same place below `to` (the program's data folders for a headless
// run); false at the first file that cannot be copied.
bool zpCopyTree(const QString& from, const QString& to);

class ZpBenchProgram;
class ZpReferenceMesh;
namespace benchmark {
class State;
}
// Writes the scan as "scan.obj" in the program's scratch folder, loads it as the scene's central reference and
// looks at it through the top camera; null when it cannot be written or read.
ZpReferenceMesh* zpBenchScanReference(ZpBenchProgram& program, const ZpBenchScan& scan);

// A headless program for the reference benchmarks: an offscreen application whose working and temporary
// folders are a scratch folder (the log file and the parse caches go there, not next to the binary), the
// global preferences (y up, batches of 4096 triangles), the interface, an empty scene and its connection.
class ZpBenchProgram
{
public:
    ZpBenchProgram(int& argc, char** argv);
    // Clears the scene before the interface goes.
    ~ZpBenchProgram();
    ZpBenchProgram(const ZpBenchProgram&) = delete;
    ZpBenchProgram& operator=(const ZpBenchProgram&) = delete;

    // False when the scratch folder could not be made.
    bool isValid() const { return valid; }
    // The scratch folder (no trailing slash) and a file in it.
    QString folder() const { return work.path(); }
    QString filePath(const QString& name) const { return work.filePath(name); }

    ZpPreferences* preferences = nullptr;
    ZpInterface* interface = nullptr;
    ZpScene* scene = nullptr;
    ZpConnection* connection = nullptr;

private:
    std::unique_ptr<QApplication> app;
    QTemporaryDir work;
    std::unique_ptr<QMainWindow> window;
    bool valid = false;
};

// Loads the mesh file at `path` into a new editable mesh of the program's scene once per iteration, timing
// the load alone, with the mesh's face and edge counts as counters; the mesh is deleted after each load.
// Returns the mean seconds per load, or a negative value after marking the run failed.
double zpBenchTimeMeshLoads(ZpBenchProgram& program, benchmark::State& state, const QString& path);
