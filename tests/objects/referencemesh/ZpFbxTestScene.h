// Test support for the FBX bridge: small FBX scenes written as ASCII FBX text (what modelling programs
// write, including settings our own writer never makes: other axis systems, instanced meshes, UVs by
// control point, several materials), a fixture with an interface whose log lines a test can read, and the
// means to watch the FBX reader program's process and to put a test double in its place.
#pragma once

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpTestDataFolder.h"

#include <QByteArray>
#include <QMainWindow>
#include <QProgressBar>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

struct ZpTestFbxMesh
{
    QString name;
    std::vector<double> points;              // x, y, z per control point
    std::vector<std::vector<int>> polygons;  // control-point indices per polygon
    // UV layer: empty mapping for none; "ByPolygonVertex" or "ByVertice"; "IndexToDirect" or "Direct".
    QString uvMapping;
    QString uvReference = "IndexToDirect";
    std::vector<double> uvs;
    std::vector<int> uvIndices;
    // Material index per polygon (empty: no material layer).
    std::vector<int> materials;
};

struct ZpTestFbxNode
{
    QString name;
    int parent = -1;                  // index of the parent node, -1 for the scene's root
    double translation[3] = {0, 0, 0};
    std::vector<int> meshes;          // indices of the meshes the node holds
};

struct ZpTestFbxScene
{
    // UpAxis, UpAxisSign, FrontAxis, FrontAxisSign, CoordAxis, CoordAxisSign.
    int axes[6] = {1, 1, 2, 1, 0, 1};
    std::vector<ZpTestFbxMesh> meshes;
    std::vector<ZpTestFbxNode> nodes;

    QByteArray toAscii() const;
};

// The control points (x, y, z) of the first geometry of a binary FBX file, as stored; empty when the file
// cannot be read or stores them compressed.
std::vector<double> fileControlPoints(const QString& path);

// A process as /proc shows it.
struct ZpTestProcess
{
    int pid = 0;
    int parent = 0;
    char state = 0;  // 'R', 'S', ..., 'Z' for one that ended and was not waited for yet
    QString name;    // the kernel's short name (at most 15 characters)
};
std::vector<ZpTestProcess> zpTestProcesses();
// Whether the process exists and has not ended.
bool zpTestProcessRunning(int pid);
// Whether the process ends within a few seconds. A SIGKILL sent to a process that is not our child (a reader
// a script started) is delivered asynchronously: it may still show as running right after kill() returns,
// and nothing here can wait for it, so it is polled until it shows as ended.
bool zpTestProcessEnds(int pid);

// Names another FBX reader program (a test double) for as long as it lives.
class ZpTestFbxReaderProgram
{
public:
    explicit ZpTestFbxReaderProgram(const QString& program);
    ~ZpTestFbxReaderProgram();

private:
    QByteArray previous;
    bool hadPrevious = false;
};
// Writes an executable shell script and returns its path.
QString zpWriteTestScript(const ZpTestDataFolder& folder, const QString& name, const QByteArray& body);

// An interface over a temporary data folder, its connection, and the log lines written since start().
class ZpFbxTestBase : public ::testing::Test
{
protected:
    ZpFbxTestBase();
    ~ZpFbxTestBase() override;

    void start();
    QStringList newLines() const;
    // True when one of the new log lines equals the text.
    bool logged(const QString& line) const { return newLines().contains(line); }
    QString writeFile(const QString& name, const QByteArray& content) const;

    ZpTestDataFolder folder{{"ui"}};
    QMainWindow window;
    QProgressBar* bar = nullptr;
    ZpPreferences* prefs = nullptr;
    ZpInterface* ui = nullptr;
    std::unique_ptr<ZpConnection> connection;
    int startOffset = 0;
};
