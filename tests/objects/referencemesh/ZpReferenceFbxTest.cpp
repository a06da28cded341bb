// A reference mesh as FBX: written and read back (here and by assimp), several nodes merged into one
// mesh with their groups, offsets and the shared dummy UV, the reads and writes that fail, and Escape.
#include "ZpFbxTestScene.h"

#include "objects/referencemesh/ZpReferenceFbx.h"
#include "support/ZpScriptedDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTimer>

#include <csignal>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

namespace {

using Point = std::array<float, 3>;

class ReferenceFbxTest : public ZpFbxTestBase
{
protected:
    // Positions are compared through this and not by index, so a read that numbers the vertices
    // differently still matches. An index counts vertices of three floats: v[k] = 2 starts at
    // float 6.
    Point corner(const ZpReferenceFbxMesh& mesh, const ZpReferenceTriangle& t, int k) const
    {
        const float* p = mesh.positions.data() + 3 * size_t(t.v[k]);
        return {p[0], p[1], p[2]};
    }
};

// A side x side grid of vertices in the plane z = 1 (not centred, so that offsets show), two triangles a
// cell: the 3 x 3 one has eight.
struct Grid
{
    // Three floats a vertex, row by row: the vertex in column x of row y has index side * y + x.
    std::vector<float> positions;
    std::vector<float> texCoords;
    std::vector<ZpReferenceTriangle> triangles;

    // The side must be at least 2, as the texture coordinates are divided by side - 1. A grid has
    // side * side vertices and 2 * (side - 1) * (side - 1) triangles: 9 and 8 for 3, 160000 and
    // 318402 for 400.
    explicit Grid(uint32_t side = 3)
    {
        const float last = float(side - 1);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                // The steps differ in x and y, so swapped axes would show: vertex 5 of the 3 x 3
                // grid is (2.5, 2, 1).
                positions.insert(positions.end(), {float(x) + 0.5f, float(y) * 2.f, 1.f});
                // V runs only to 0.5 while U runs to 1, so the two can't be mixed up unseen. For
                // the 3 x 3 grid the values are multiples of 0.25, which a float holds exactly, so
                // the tests can compare with EXPECT_EQ.
                texCoords.insert(texCoords.end(), {float(x) / last, float(y) / (2.f * last)});
            }
        for (uint32_t y = 0; y + 1 < side; ++y)
            for (uint32_t x = 0; x + 1 < side; ++x) {
                // The corners go round the cell, and both triangles share the diagonal a-c. The
                // first cell of the 3 x 3 grid has a = 0, b = 1, c = 4, d = 3 and gives the
                // triangles 0 1 4 and 0 4 3.
                const uint32_t a = side * y + x, b = a + 1, c = a + side + 1, d = a + side;
                for (const std::array<uint32_t, 3>& corners : {std::array<uint32_t, 3>{a, b, c}, std::array<uint32_t, 3>{a, c, d}}) {
                    ZpReferenceTriangle t{};
                    // There is one texture coordinate for each vertex, in the same order, so one
                    // index serves for both.
                    for (int k = 0; k < 3; ++k)
                        t.v[k] = t.t[k] = corners[size_t(k)];
                    triangles.push_back(t);
                }
            }
    }
};

} // namespace

TEST_F(ReferenceFbxTest, SavedReferenceReadsBackWithTheSameTrianglesHereAndInAssimp)
{
    const Grid grid;
    for (const bool withUVs : {true, false}) {
        SCOPED_TRACE(withUVs ? "with UVs" : "without UVs");
        const QString path = folder.filePath("grid.fbx");
        ZpReferenceFbx fbx(connection.get());
        // The texture coordinates are passed in both passes; only the last argument decides
        // whether the file gets them. The second pass writes over the first one's file.
        ASSERT_TRUE(fbx.write(path, "scan", grid.positions.data(), 9, grid.triangles.data(), 8, grid.texCoords.data(), 9,
                              withUVs));

        ZpReferenceFbxMesh mesh;
        start();
        ASSERT_TRUE(fbx.read(path, mesh));
        // Ten texture coordinates are the nine written and the dummy in front of them; without UVs
        // there is not even the dummy.
        EXPECT_TRUE(logged(withUVs ? "\"numVertices: 9, numVertexNormals: 0, numVertexColors: 0, numTexCoords: 10, numTriangles: 8\""
                                   : "\"numVertices: 9, numVertexNormals: 0, numVertexColors: 0, numTexCoords: 0, numTriangles: 8\""))
            << newLines().join(" | ").toStdString();
        // The group "world" comes first and holds no triangles here, so the mesh's own group has
        // index 1.
        EXPECT_EQ(mesh.groups, (std::vector<QString>{"world", "scan"}));
        EXPECT_EQ(mesh.groupTriangleCounts, (std::vector<uint32_t>{0, 8}));
        ASSERT_EQ(mesh.numVertices(), 9u);
        ASSERT_EQ(mesh.numTriangles(), 8u);
        ASSERT_EQ(mesh.numTexCoords(), withUVs ? 10u : 0u);
        for (size_t i = 0; i < 8; ++i) {
            const ZpReferenceTriangle& t = mesh.triangles[i];
            EXPECT_EQ(t.group, 1);
            for (int k = 0; k < 3; ++k) {
                // The triangles must come back in the order they were written, since triangle i is
                // compared with triangle i; their vertices are looked up by index on each side.
                const uint32_t original = grid.triangles[i].v[k];
                const float* p = grid.positions.data() + 3 * original;
                EXPECT_EQ(corner(mesh, t, k), (Point{p[0], p[1], p[2]})) << "triangle " << i << " corner " << k;
                if (withUVs) {
                    // Entry 0 is the dummy for corners without a texture coordinate, so a textured
                    // corner must point past it.
                    ASSERT_GE(t.t[k], 1u);
                    EXPECT_EQ(mesh.texCoords[2 * t.t[k]], grid.texCoords[2 * original]);
                    EXPECT_EQ(mesh.texCoords[2 * t.t[k] + 1], grid.texCoords[2 * original + 1]);
                } else {
                    // The index is 0 although the list of texture coordinates is empty here, so it
                    // must not be used for a lookup without checking the count.
                    EXPECT_EQ(t.t[k], 0u);
                }
            }
        }

        // Another reader sees the same triangles in the same order.
        Assimp::Importer importer;
        // With no post-processing flags assimp neither joins vertices nor splits polygons, so the
        // faces checked below are the ones in the file. The scene belongs to the importer and
        // lives only as long as it does.
        const aiScene* scene = importer.ReadFile(QFile::encodeName(path).constData(), 0);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        ASSERT_EQ(scene->mNumMeshes, 1u);
        const aiMesh* m = scene->mMeshes[0];
        EXPECT_STREQ(m->mName.C_Str(), "scan");
        EXPECT_EQ(m->HasTextureCoords(0), withUVs);
        ASSERT_EQ(m->mNumFaces, 8u);
        for (unsigned i = 0; i < 8; ++i) {
            ASSERT_EQ(m->mFaces[i].mNumIndices, 3u);
            for (unsigned k = 0; k < 3; ++k) {
                // The vertex is reached through the face's own index, because assimp may number
                // its vertices differently from the grid.
                const aiVector3D& v = m->mVertices[m->mFaces[i].mIndices[k]];
                const float* p = grid.positions.data() + 3 * grid.triangles[i].v[k];
                EXPECT_EQ((Point{v.x, v.y, v.z}), (Point{p[0], p[1], p[2]})) << "triangle " << i << " corner " << k;
            }
        }
    }
}

TEST_F(ReferenceFbxTest, NodesMergeIntoOneMeshWithGroupsOffsetsAndASharedEmptyUV)
{
    ZpTestFbxScene scene;
    // One square given as a single polygon of four corners, which the read has to split into two
    // triangles.
    scene.meshes.push_back({"part", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {{0, 1, 2, 3}}});
    // It has the same name as the square above but sits under another node, so the two have to end
    // up in one group.
    ZpTestFbxMesh textured{"part", {0, 0, 1, 1, 0, 1, 0, 1, 1}, {{0, 1, 2}}};
    textured.uvMapping = "ByPolygonVertex";
    textured.uvs = {0.25, 0.5, 0.75, 0.5, 0.5, 1};
    // The indices run backwards through the list: the first corner takes pair 2, (0.5, 1), and the
    // last takes pair 0, (0.25, 0.5). A reader that ignored them would give the pairs in the wrong
    // order.
    textured.uvIndices = {2, 1, 0};
    scene.meshes.push_back(textured);
    scene.meshes.push_back({"other", {0, 0, 2, 1, 0, 2, 0, 1, 2}, {{0, 1, 2}}});
    // The first node shifts its mesh by 5 in x; the last list holds indices into the scene's
    // meshes.
    scene.nodes.push_back({"first", -1, {5, 0, 0}, {0}});
    scene.nodes.push_back({"second", -1, {0, 0, 0}, {1}});
    scene.nodes.push_back({"third", -1, {0, 0, 0}, {2}});
    const QString path = writeFile("nodes.fbx", scene.toAscii());

    ZpReferenceFbxMesh mesh;
    ASSERT_TRUE(ZpReferenceFbx(connection.get()).read(path, mesh));
    // Groups take the names of the meshes, not of the nodes, and a repeated name adds no second
    // group.
    EXPECT_EQ(mesh.groups, (std::vector<QString>{"world", "part", "other"}));
    // The group "part" counts the two triangles of the square and the one of the textured mesh.
    EXPECT_EQ(mesh.groupTriangleCounts, (std::vector<uint32_t>{0, 3, 1}));
    // The nodes' vertices follow one another in node order, and the first four carry the shift of
    // 5 in their x.
    EXPECT_EQ(mesh.positions, (std::vector<float>{5, 0, 0, 6, 0, 0, 6, 1, 0, 5, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 2, 1, 0, 2, 0, 1, 2}));
    // The dummy (0, 0) comes first and is followed by the pairs in the order the corners use them:
    // 2, 1, 0.
    EXPECT_EQ(mesh.texCoords, (std::vector<float>{0, 0, 0.5, 1, 0.75, 0.5, 0.25, 0.5}));
    struct Expected
    {
        uint32_t v[3];
        uint32_t t[3];
        uint8_t group;
    };
    // Vertex indices go on from node to node: the square has 0 to 3, the textured triangle 4 to 6
    // and the last one 7 to 9. The corners of both meshes without UVs share entry 0.
    const Expected expected[] = {
        {{0, 1, 2}, {0, 0, 0}, 1}, {{0, 2, 3}, {0, 0, 0}, 1}, {{4, 5, 6}, {1, 2, 3}, 1}, {{7, 8, 9}, {0, 0, 0}, 2}};
    ASSERT_EQ(mesh.triangles.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(mesh.triangles[i].v[k], expected[i].v[k]);
            EXPECT_EQ(mesh.triangles[i].t[k], expected[i].t[k]);
        }
        EXPECT_EQ(mesh.triangles[i].group, expected[i].group);
    }
}

TEST_F(ReferenceFbxTest, FailedReadsLeaveNothingAndSayWhy)
{
    ZpTestFbxScene noMesh;
    noMesh.nodes.push_back({"empty", -1, {0, 0, 0}, {}});
    ZpTestFbxScene good;
    good.meshes.push_back({"tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}});
    good.nodes.push_back({"node", -1, {0, 0, 0}, {0}});
    struct Case
    {
        const char* name;
        QByteArray content; // null: no file
        bool abort;
        // A line the log must hold, checked only when it isn't empty.
        QString error;
        QStringList alerts;
    };
    const Case cases[] = {
        {"missing file", QByteArray(), false, "Error: The fbx scene containes no mesh node!", {"Failed to load the file!"}},
        {"no mesh node", noMesh.toAscii(), false, "Error: The fbx scene containes no mesh node!", {"Failed to load the file!"}},
        // Escape before the read: the reader process is not waited for.
        {"aborted", good.toAscii(), true, "Warning: Reading aborted", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath("read.fbx");
        // The cases share one path, so the file of the case before has to go, or a case without a
        // file would read that one.
        QFile::remove(path);
        if (!c.content.isNull())
            writeFile("read.fbx", c.content);
        ZpScriptedDialogs dialogs;
        ui->progress("", 0);
        // Set for each case, so that none depends on what the one before left in the flag.
        ui->abortRequested = c.abort;
        ZpReferenceFbxMesh mesh;
        // A mesh that already holds a point shows that a failed read empties it and doesn't just
        // leave it alone.
        mesh.positions = {1, 2, 3};
        start();
        EXPECT_FALSE(ZpReferenceFbx(connection.get()).read(path, mesh));
        EXPECT_TRUE(mesh.positions.empty());
        EXPECT_TRUE(mesh.triangles.empty());
        // An aborted read must stay silent, so its list of alerts is empty, while the other two
        // cases expect one alert.
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), c.alerts);
        if (!c.error.isEmpty())
            EXPECT_TRUE(logged(c.error)) << newLines().join(" | ").toStdString();
        EXPECT_EQ(ui->progressValue, 0);
    }
}

// Escape pressed while the bar shows the read of a file large enough that its reader is still at work:
// the reader is ended with whatever it started (a double that runs the reader and then leaves a mark shows
// the mark is never left), nothing is kept and nothing is shown; the next read goes through.
TEST_F(ReferenceFbxTest, EscapeWhileTheReaderProcessRunsEndsTheRead)
{
    const Grid grid(400);
    const QString path = folder.filePath("large.fbx");
    // The counts come from the array sizes: three floats for a position, two for a texture
    // coordinate.
    ASSERT_TRUE(ZpReferenceFbx(connection.get())
                    .write(path, "scan", grid.positions.data(), uint32_t(grid.positions.size() / 3), grid.triangles.data(),
                           uint32_t(grid.triangles.size()), grid.texCoords.data(), uint32_t(grid.texCoords.size() / 2), true));
    const QString reader = QDir(QCoreApplication::applicationDirPath()).filePath("zephran-fbx-reader");
    const QString mark = folder.filePath("mark");
    struct Case
    {
        const char* name;
        QByteArray script;  // empty: the reader program itself
    };
    // In the second case the reader is a grandchild, started by a shell. Ending only the reader
    // would let the shell go on to its touch, and the mark would appear.
    const Case cases[] = {
        {"the reader", QByteArray()},
        {"a double that starts the reader", ("'" + reader + "' \"$1\"\ntouch '" + mark + "'\n").toUtf8()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZpTestFbxReaderProgram> stand;
        if (!c.script.isEmpty())
            stand = std::make_unique<ZpTestFbxReaderProgram>(zpWriteTestScript(folder, "reader.sh", c.script));
        ZpScriptedDialogs dialogs;
        bool pressed = false;
        // The processes this one started, running when Escape came.
        std::vector<int> started;
        // Escape comes once the reader runs: the read asks for events while it waits for the answer.
        QTimer watch;
        watch.setInterval(1);
        // The timer fires on this thread, from the event loop the read runs while it waits, so
        // pressed and started need no lock.
        QObject::connect(&watch, &QTimer::timeout, ui, [&] {
            const std::vector<ZpTestProcess> all = zpTestProcesses();
            // The list grows while it is walked, which finds children of children whatever order
            // the processes are listed in: with 100 as this process, 101 as the shell and 102 as
            // the reader it goes from {100} to {100, 101} to {100, 101, 102}. The walk is by index
            // because push_back may move the elements.
            std::vector<int> tree{int(getpid())};
            bool readerRuns = false;
            for (size_t i = 0; i < tree.size(); ++i)
                for (const ZpTestProcess& p : all)
                    if (p.parent == tree[i] && p.state != 'Z') {
                        tree.push_back(p.pid);
                        // Linux cuts a process name to 15 characters, so this is all that is left
                        // of zephran-fbx-reader.
                        readerRuns = readerRuns || p.name == "zephran-fbx-rea";
                    }
            // Escape has to come when the reader runs and the bar has moved; until both are true
            // the next tick looks again.
            if (!readerRuns || ui->progressValue == 0)
                return;
            watch.stop();
            pressed = true;
            // The first entry is this process itself, which must not be among those expected to
            // end.
            started.assign(tree.begin() + 1, tree.end());
            ui->setAbort();
        });
        // The reader answers a file this size in a few tens of milliseconds, less than the read's wait between
        // two visits of the event loop; a thread of its own that watches for it and holds it (SIGSTOP) keeps
        // it at work until Escape comes, whatever the machine's speed and load.
        std::atomic<bool> reading{true};
        // It runs beside the read because this thread is busy inside it. The flag ends the loop
        // when no reader ever turns up; without it the join below would wait for ever.
        std::thread holder([&reading] {
            const int self = int(getpid());
            while (reading.load()) {
                const std::vector<ZpTestProcess> all = zpTestProcesses();
                std::vector<int> tree{self};
                for (size_t i = 0; i < tree.size(); ++i)
                    for (const ZpTestProcess& p : all)
                        if (p.parent == tree[i] && p.state != 'Z') {
                            tree.push_back(p.pid);
                            if (p.name == "zephran-fbx-rea") {
                                // A stopped process is in a state other than 'Z', so the timer's
                                // search still finds it running.
                                kill(p.pid, SIGSTOP);
                                return;
                            }
                        }
            }
        });
        watch.start();
        ZpReferenceFbxMesh mesh;
        start();
        // An EXPECT and not an ASSERT: returning from here with the thread not yet joined would
        // end the whole test program.
        EXPECT_FALSE(ZpReferenceFbx(connection.get()).read(path, mesh));
        // Cleared before the join, which otherwise might wait for a thread that is still
        // searching.
        reading = false;
        holder.join();
        watch.stop();
        EXPECT_TRUE(pressed);
        // Without this an empty list would let the loop below pass with nothing checked.
        EXPECT_FALSE(started.empty());
        for (int pid : started)
            EXPECT_TRUE(zpTestProcessEnds(pid)) << pid;
        EXPECT_FALSE(QFile::exists(mark));
        EXPECT_TRUE(logged("Warning: Reading aborted")) << newLines().join(" | ").toStdString();
        EXPECT_TRUE(mesh.triangles.empty());
        EXPECT_TRUE(dialogs.textsOf(ZpDialogRequest::Kind::Alert).isEmpty());
        EXPECT_EQ(ui->progressValue, 0);
    }

    // The same file is read once more with no Escape, which shows that the aborted reads left
    // nothing behind that stops a later one.
    ZpReferenceFbxMesh mesh;
    EXPECT_TRUE(ZpReferenceFbx(connection.get()).read(path, mesh));
    EXPECT_EQ(mesh.numTriangles(), grid.triangles.size());
}

TEST_F(ReferenceFbxTest, FailedWriteSaysSo)
{
    const Grid grid;
    ZpScriptedDialogs dialogs;
    start();
    // The folders in the path are never made, so the file can't be created. Null texture
    // coordinates go with a count of 0 and no UVs asked for.
    EXPECT_FALSE(ZpReferenceFbx(connection.get())
                     .write(folder.filePath("missing/folder/out.fbx"), "scan", grid.positions.data(), 9,
                            grid.triangles.data(), 8, nullptr, 0, false));
    EXPECT_TRUE(logged("Error: There was an error exporting the fbx scene.")) << newLines().join(" | ").toStdString();
    // The alert names the file and the reason.
    const QStringList alerts = dialogs.textsOf(ZpDialogRequest::Kind::Alert);
    // Both size checks are ASSERTs because the lines after them index into the lists.
    ASSERT_EQ(alerts.size(), 1);
    const QStringList lines = alerts[0].split('\n');
    ASSERT_EQ(lines.size(), 3) << alerts[0].toStdString();
    EXPECT_EQ(lines[0], "There was an error exporting the fbx scene!");
    EXPECT_EQ(lines[1], folder.filePath("missing/folder/out.fbx"));
    // Only the presence of a reason is checked, not its wording.
    EXPECT_FALSE(lines[2].isEmpty());
}

TEST_F(ReferenceFbxTest, WithoutUVsTheFileHoldsTheVerticesAsTheyAreInTheirOrder)
{
    // Vertex 3 repeats vertex 1's position; a writer that joins equal positions would drop it.
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0};
    std::vector<ZpReferenceTriangle> triangles(2);
    // The second triangle uses both vertex 3 and vertex 1, so joining the two would change its
    // corners as well as the vertex count.
    const uint32_t corners[2][3] = {{0, 1, 2}, {3, 2, 1}};
    for (size_t i = 0; i < 2; ++i)
        std::copy(std::begin(corners[i]), std::end(corners[i]), triangles[i].v);
    const QString path = folder.filePath("plain.fbx");
    ASSERT_TRUE(ZpReferenceFbx(connection.get()).write(path, "plain", positions.data(), 4, triangles.data(), 2, nullptr, 0, false));

    // Every float converts to double exactly, so the values can be compared without a tolerance.
    EXPECT_EQ(fileControlPoints(path), std::vector<double>(positions.begin(), positions.end()));
}

TEST_F(ReferenceFbxTest, ReadBackKeepsVerticesThatShareAPositionOrBelongToNoTriangle)
{
    // Vertex 3 repeats vertex 1's position (a UV seam), vertex 4 belongs to no triangle.
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 7, 7, 7};
    const std::vector<float> texCoords = {0, 0, 1, 0, 0, 1};
    std::vector<ZpReferenceTriangle> triangles(2);
    const uint32_t corners[2][3] = {{0, 1, 2}, {3, 2, 0}};
    for (size_t i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) {
            triangles[i].v[k] = corners[i][k];
            // Vertex 3 gets texture coordinate 3 % 3 = 0 while vertex 1, at the same position,
            // gets 1; that difference makes the seam.
            triangles[i].t[k] = corners[i][k] % 3;
        }
    for (const bool withUVs : {false, true}) {
        SCOPED_TRACE(withUVs ? "with UVs" : "without UVs");
        const QString path = folder.filePath("seam.fbx");
        ZpReferenceFbx fbx(connection.get());
        ASSERT_TRUE(fbx.write(path, "seam", positions.data(), 5, triangles.data(), 2, texCoords.data(), 3, withUVs));
        ZpReferenceFbxMesh mesh;
        ASSERT_TRUE(fbx.read(path, mesh));
        // The whole array must match, with the repeated vertex and the unused one in place, so the
        // triangles' indices can be compared directly below.
        EXPECT_EQ(mesh.positions, positions);
        ASSERT_EQ(mesh.numTriangles(), 2u);
        for (size_t i = 0; i < 2; ++i)
            EXPECT_EQ(std::vector<uint32_t>(mesh.triangles[i].v, mesh.triangles[i].v + 3),
                      std::vector<uint32_t>(std::begin(corners[i]), std::end(corners[i])))
                << "triangle " << i;
    }

    // Without triangles the file still holds the vertices, and the reference refuses it as it refuses a
    // file of points in any format.
    const QString path = folder.filePath("points.fbx");
    ASSERT_TRUE(ZpReferenceFbx(connection.get()).write(path, "points", positions.data(), 5, nullptr, 0, nullptr, 0, false));
    EXPECT_EQ(fileControlPoints(path), std::vector<double>(positions.begin(), positions.end()));
    ZpScriptedDialogs dialogs;
    ZpReferenceFbxMesh mesh;
    start();
    // The file itself is read, as the logged count of 5 vertices shows; the refusal comes from the
    // 0 triangles.
    EXPECT_FALSE(ZpReferenceFbx(connection.get()).read(path, mesh));
    EXPECT_TRUE(logged("\"numVertices: 5, numVertexNormals: 0, numVertexColors: 0, numTexCoords: 0, numTriangles: 0\""))
        << newLines().join(" | ").toStdString();
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList{"The mesh has no faces!"});
}
