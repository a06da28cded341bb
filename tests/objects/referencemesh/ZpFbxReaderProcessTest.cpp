// The FBX reader program as the bridge starts it: the one beside the program reads the file; one that
// stops answering is ended at the time limit; one that cannot be started, or dies or stops halfway, is a
// refusal with nothing loaded. No file is ever read in this process.
#include "ZpFbxTestScene.h"

#include "objects/referencemesh/ZpFbx.h"
#include "objects/referencemesh/ZpFbxReaderProcess.h"
#include "objects/referencemesh/ZpFbxStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

class FbxReaderProcessTest : public ZpFbxTestBase
{
protected:
    // One triangle in one node: what a working reader loads.
    QString triangleFile()
    {
        ZpTestFbxScene scene;
        scene.meshes.push_back({"tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}});
        scene.nodes.push_back({"node", -1, {0, 0, 0}, {0}});
        return writeFile("triangle.fbx", scene.toAscii());
    }

    static QString realReader() { return QDir(QCoreApplication::applicationDirPath()).filePath("zephran-fbx-reader"); }

    // Reads the file with the bridge: true when it loaded a mesh node. The log lines go to `lines`.
    bool load(const QString& path, QStringList& lines)
    {
        ZpFbx fbx(connection.get(), path);
        start();
        const bool imported = fbx.importScene(path);
        lines = newLines();
        std::vector<ZpFbxMeshNode> nodes;
        fbx.getMeshNodes(nodes);
        EXPECT_EQ(imported, !nodes.empty()) << lines.join(" | ").toStdString();
        return !nodes.empty();
    }

    // Processes of this test that still run a sleep of the given length (the test doubles' own).
    static int sleepersOf(const QString& seconds)
    {
        int count = 0;
        for (const ZpTestProcess& p : zpTestProcesses()) {
            if (p.name != "sleep" || p.state == 'Z')
                continue;
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(p.pid));
            if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll() == "sleep\0" + seconds.toUtf8() + '\0')
                ++count;
        }
        return count;
    }
};

bool anyStartsWith(const QStringList& lines, const QString& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
}

} // namespace

TEST_F(FbxReaderProcessTest, TheReaderBesideTheProgramReadsTheFile)
{
    EXPECT_EQ(zpFbxReaderProgram(), realReader());
    QStringList lines;
    EXPECT_TRUE(load(triangleFile(), lines)) << lines.join(" | ").toStdString();
}

// A reader that sends nothing for the time limit, from the start or after part of its answer, is ended
// (with whatever it started) and the file refused; one that pauses for less than the limit between its
// bytes, though it takes longer than the limit in all, is read.
TEST_F(FbxReaderProcessTest, AReaderSilentForTheTimeLimitIsEndedAndTheFileRefused)
{
    const QString path = triangleFile();
    prefs->setInt("fbxReaderTimeout", 2);
    // A length no other process sleeps for, so that the doubles' sleeps can be found.
    const QString seconds = QString::number(900000 + getpid());
    const QString answer = folder.filePath("answer.bin");
    struct Case
    {
        const char* name;
        QString body;
        bool loads;
    };
    const Case cases[] = {
        {"silent from the start", "exec sleep " + seconds + "\n", false},
        // The first byte of an answer, then nothing; the sleep runs in a child of the shell.
        {"silent after the first byte", "printf '\\001'\nsleep " + seconds + "\n", false},
        // The real reader's answer in four parts: each pause (0.7 s) is well inside the limit, the three
        // together outlast it.
        {"pauses shorter than the limit",
         "head -c 1 '" + answer + "'\nsleep 0.7\ntail -c +2 '" + answer + "' | head -c 100\nsleep 0.7\n" +
             "tail -c +102 '" + answer + "' | head -c 100\nsleep 0.7\ntail -c +202 '" + answer + "'\n",
         true},
    };
    // The answer is made before the double runs, so that its pauses are the only silence.
    QProcess real;
    real.setStandardOutputFile(answer);
    real.start(realReader(), {path});
    ASSERT_TRUE(real.waitForFinished(60000));
    ASSERT_EQ(real.exitCode(), 0);
    ASSERT_GT(QFile(answer).size(), 202);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpTestFbxReaderProgram reader(zpWriteTestScript(folder, "reader.sh", c.body.toUtf8()));
        QStringList lines;
        EXPECT_EQ(load(path, lines), c.loads);
        if (!c.loads) {
            EXPECT_TRUE(anyStartsWith(lines, "Error: Couldn't import fbx file into scene:")) << lines.join(" | ").toStdString();
            EXPECT_TRUE(lines.join('\n').contains("The FBX reader did not answer in 2 s")) << lines.join(" | ").toStdString();
        }
        EXPECT_EQ(sleepersOf(seconds), 0);
    }
}

// A reader that is missing or cannot be run refuses the file; the file is not read in this process instead.
TEST_F(FbxReaderProcessTest, AReaderThatCannotBeStartedRefusesTheFile)
{
    const QString path = triangleFile();
    folder.write("not-executable", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(folder.filePath("not-executable"), QFile::ReadOwner | QFile::WriteOwner);
    QDir(folder.path()).mkdir("folder");
    // Executable, but the start of a program of another kind.
    folder.write("garbage", QByteArray("\x7f" "ELF\x01\x02", 6));
    QFile::setPermissions(folder.filePath("garbage"), QFile::ReadOwner | QFile::ExeOwner);
    struct Case
    {
        const char* name;
        QString program;
        QString reason;  // in the line after the error
    };
    const Case cases[] = {
        {"missing", folder.filePath("no-such-reader"), "The FBX reader program is missing: " + folder.filePath("no-such-reader")},
        {"not executable", folder.filePath("not-executable"), "The FBX reader program cannot be run: "},
        {"a folder", folder.filePath("folder"), "The FBX reader program cannot be run: "},
        {"not a program", folder.filePath("garbage"), "The FBX reader could not be started: " + folder.filePath("garbage")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpTestFbxReaderProgram reader(c.program);
        QStringList lines;
        EXPECT_FALSE(load(path, lines));
        EXPECT_TRUE(anyStartsWith(lines, "Error: Couldn't import fbx file into scene:")) << lines.join(" | ").toStdString();
        EXPECT_TRUE(lines.join('\n').contains(c.reason)) << lines.join(" | ").toStdString();
    }
}

// A reader that dies or stops halfway through its answer refuses the file with what ended it, and nothing
// of the half it sent is loaded.
TEST_F(FbxReaderProcessTest, AReaderEndedHalfwayRefusesTheFileWithNothingLoaded)
{
    const QString path = triangleFile();
    const QString answer = folder.filePath("answer.bin");
    // The real reader's whole answer, of which the double sends the first half before it ends.
    const QString half = "'" + realReader() + "' \"$1\" > '" + answer + "' || exit 9\nsize=$(wc -c < '" + answer +
                         "')\nhead -c $((size / 2)) '" + answer + "'\n";
    struct Case
    {
        const char* name;
        QString end;
        QString reason;
    };
    const Case cases[] = {
        {"killed", "kill -KILL $$\n", "The FBX reader failed on this file (signal 9)"},
        {"failed", "exit 3\n", "The FBX reader failed on this file (exit code 3)"},
        {"ended as if done", "exit 0\n", "The FBX reader process sent an incomplete scene"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpTestFbxReaderProgram reader(zpWriteTestScript(folder, "reader.sh", (half + c.end).toUtf8()));
        QStringList lines;
        EXPECT_FALSE(load(path, lines));
        EXPECT_TRUE(anyStartsWith(lines, "Error: Couldn't import fbx file into scene:")) << lines.join(" | ").toStdString();
        EXPECT_TRUE(lines.join('\n').contains(c.reason)) << lines.join(" | ").toStdString();
        // The whole answer was there to be cut: the real reader read the file.
        EXPECT_GT(QFile(answer).size(), 100);
    }
}

namespace {

// One stored geometry and one mesh that names it, as a reader's answer would carry them.
struct ZpStoredAnswer
{
    std::vector<double> points{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    std::vector<int32_t> polygonIndex{0, 1, -3, 0, 2, -4};  // two triangles
    std::vector<double> uvs{0, 0, 1, 0, 1, 1, 0, 1};
    std::vector<int32_t> uvIndex{0, 1, 2, 0, 2, 3};
    int64_t geometry = 0;
    uint8_t stored = 1;
};

template <typename T>
void writeArray(ZpFbxStreamOut& out, const std::vector<T>& values)
{
    out.value(uint64_t(values.size()));
    out.bytes(values.data(), values.size() * sizeof(T));
}

// Writes one part of the answer with its byte count ahead of it.
void writePart(ZpFbxStreamOut& out, const std::function<void(ZpFbxStreamOut&)>& part)
{
    ZpFbxStreamOut counter(-1);
    part(counter);
    out.value(counter.written());
    part(out);
}

void writeAnswer(int fd, const ZpStoredAnswer& a)
{
    ZpFbxStreamOut out(fd);
    writePart(out, [&](ZpFbxStreamOut& o) {
        o.value(uint64_t(1));
        o.text("quad");
        o.value(uint64_t(1));
        o.text("quad");
        writeArray(o, a.points);
        writeArray(o, a.polygonIndex);
        writeArray(o, a.uvs);
        writeArray(o, a.uvIndex);
        o.value(uint8_t(1));
    });
    out.value(uint8_t(kFbxStreamScene));
    writePart(out, [&](ZpFbxStreamOut& o) {
        for (int32_t axis : {1, 1, 2, 1, 0, 1})
            o.value(axis);
        o.value(uint64_t(1));
        for (uint8_t flag : {1, 1, 1, 1, 1, 1})
            o.value(flag);
        o.text("quad");
        o.value(a.geometry);
        o.value(a.stored);
        o.text("map");
        o.value(uint64_t(1));
        o.text("root");
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        o.bytes(identity, sizeof identity);
        o.value(uint64_t(1));
        o.value(uint32_t(0));
        o.value(uint64_t(0));
    });
    ASSERT_TRUE(out.flush());
}

} // namespace

// A mesh the reader sends as its stored geometry alone is built from that geometry; the geometry is looked
// at first, and one that could not stand for a mesh (a polygon of two corners, a corner or a UV index that
// names nothing, a last corner not marked as such, a geometry that is not there) refuses the file.
TEST_F(FbxReaderProcessTest, AMeshSentAsItsStoredGeometryIsBuiltFromItOrRefused)
{
    const QString path = triangleFile();
    struct Case
    {
        const char* name;
        std::function<void(ZpStoredAnswer&)> change;
        bool loads;
    };
    const Case cases[] = {
        {"sound", [](ZpStoredAnswer&) {}, true},
        {"a polygon of two corners",
         [](ZpStoredAnswer& a) {
             a.polygonIndex = {0, -2, 0, 2, -4};
             a.uvIndex.pop_back();
         },
         false},
        {"a corner past the control points", [](ZpStoredAnswer& a) { a.polygonIndex[1] = 4; }, false},
        {"a last corner past the control points", [](ZpStoredAnswer& a) { a.polygonIndex[5] = -6; }, false},
        {"the last polygon left open", [](ZpStoredAnswer& a) { a.polygonIndex[5] = 3; }, false},
        {"a UV index past the values", [](ZpStoredAnswer& a) { a.uvIndex[2] = 4; }, false},
        {"a negative UV index", [](ZpStoredAnswer& a) { a.uvIndex[2] = -1; }, false},
        {"no such geometry", [](ZpStoredAnswer& a) { a.geometry = 1; }, false},
        {"stored without a geometry", [](ZpStoredAnswer& a) { a.geometry = -1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpStoredAnswer answer;
        c.change(answer);
        const QString file = folder.filePath("stored.bin");
        FILE* out = std::fopen(QFile::encodeName(file).constData(), "wb");
        ASSERT_NE(out, nullptr);
        writeAnswer(fileno(out), answer);
        std::fclose(out);
        ZpTestFbxReaderProgram reader(zpWriteTestScript(folder, "reader.sh", ("cat '" + file + "'\n").toUtf8()));
        ZpFbx fbx(connection.get(), path);
        start();
        EXPECT_EQ(fbx.importScene(path), c.loads) << newLines().join(" | ").toStdString();
        std::vector<ZpFbxMeshNode> nodes;
        fbx.getMeshNodes(nodes);
        if (!c.loads) {
            EXPECT_TRUE(nodes.empty());
            const QString log = newLines().join('\n');
            EXPECT_TRUE(log.contains("The FBX reader process sent an incomplete scene")) << log.toStdString();
            continue;
        }
        ASSERT_EQ(nodes.size(), 1u);
        std::vector<float> points;
        ZpFbxFaces faces;
        fbx.getMeshVertices(nodes[0], points);
        fbx.getMeshFaces(nodes[0], faces);
        EXPECT_EQ(points, std::vector<float>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
        EXPECT_EQ(faces.starts, std::vector<uint32_t>({0, 3, 6}));
        EXPECT_EQ(faces.vertices, std::vector<int32_t>({0, 1, 2, 0, 2, 3}));
        EXPECT_EQ(faces.texCoords, std::vector<int32_t>({0, 1, 2, 0, 2, 3}));
        std::vector<float> uvs;
        EXPECT_TRUE(fbx.getMeshTexCoords(nodes[0], uvs));
        EXPECT_EQ(uvs, std::vector<float>({0, 0, 1, 0, 1, 1, 0, 1}));
    }
}

// A binary file's mesh that is wholly its stored geometry goes without the per-corner arrays (positions,
// face sizes, corners and UVs of every corner, 100 bytes a quad of a grid), which an ASCII file's mesh,
// having no stored geometry, needs.
TEST_F(FbxReaderProcessTest, AMeshThatIsItsStoredGeometryGoesWithoutItsCornerArrays)
{
    constexpr int kSide = 40;  // quads a side
    ZpTestFbxMesh grid{"grid", {}, {}, "ByPolygonVertex"};
    for (int y = 0; y <= kSide; ++y)
        for (int x = 0; x <= kSide; ++x) {
            grid.points.insert(grid.points.end(), {double(x), 0.25 * double((x * y) % 3), double(y)});
            grid.uvs.insert(grid.uvs.end(), {double(x) / kSide, double(y) / kSide});
        }
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int a = y * (kSide + 1) + x;
            grid.polygons.push_back({a, a + 1, a + kSide + 2, a + kSide + 1});
            grid.uvIndices.insert(grid.uvIndices.end(), {a, a + 1, a + kSide + 2, a + kSide + 1});
        }
    ZpTestFbxScene scene;
    scene.meshes.push_back(grid);
    scene.nodes.push_back({"grid_node", -1, {0, 0, 0}, {0}});
    const QString ascii = writeFile("grid-ascii.fbx", scene.toAscii());
    const QString binary = folder.filePath("grid-binary.fbx");
    {
        ZpFbx out(connection.get(), binary);
        ZpFbxNode* node = out.createNode("grid_node");
        ZpFbxMesh* mesh = out.createMesh("grid");
        mesh->initControlPoints(grid.points.size() / 3);
        for (size_t i = 0; i < grid.points.size() / 3; ++i)
            mesh->setControlPointAt(i, grid.points[3 * i], grid.points[3 * i + 1], grid.points[3 * i + 2]);
        ZpFbxUVElement* uv = mesh->createElementUV("map");
        uv->directArray = grid.uvs;
        for (const std::vector<int>& polygon : grid.polygons) {
            mesh->beginPolygon();
            for (int v : polygon) {
                mesh->addPolygon(v);
                uv->indexArray.push_back(v);
            }
            mesh->endPolygon();
        }
        node->addNodeAttribute(mesh);
        out.getRootNode()->addChild(node);
        ASSERT_TRUE(out.exportScene(binary));
    }
    const qint64 cornerArrays = 100 * qint64(kSide) * kSide;
    struct Case
    {
        QString path;
        bool withCornerArrays;
    };
    for (const Case& c : {Case{ascii, true}, Case{binary, false}}) {
        SCOPED_TRACE(c.path.toStdString());
        QProcess real;
        real.start(realReader(), {c.path});
        ASSERT_TRUE(real.waitForFinished(60000));
        ASSERT_EQ(real.exitCode(), 0);
        const QByteArray answer = real.readAllStandardOutput();
        EXPECT_EQ(answer.size() >= cornerArrays, c.withCornerArrays) << answer.size() << " bytes";
        // Both read as the same grid.
        ZpFbx fbx(connection.get(), c.path);
        ASSERT_TRUE(fbx.importScene(c.path));
        std::vector<ZpFbxMeshNode> nodes;
        fbx.getMeshNodes(nodes);
        ASSERT_EQ(nodes.size(), 1u);
        ZpFbxFaces faces;
        fbx.getMeshFaces(nodes[0], faces);
        EXPECT_EQ(faces.size(), size_t(kSide) * kSide);
        std::vector<float> uvs;
        EXPECT_TRUE(fbx.getMeshTexCoords(nodes[0], uvs));
        EXPECT_EQ(uvs.size(), grid.uvs.size());
    }
}
