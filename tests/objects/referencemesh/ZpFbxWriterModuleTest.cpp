// The FBX writer module: loaded from the program's own folder on the first FBX export and not before; a module
// that is missing fails every export with its reason and leaves no file; the module refuses a scene whose
// nodes or faces name what it does not have instead of reading past its arrays.
#include "ZpFbxTestScene.h"

#include "objects/referencemesh/ZpFbx.h"
#include "objects/referencemesh/ZpFbxWriterModule.h"

#include <QFile>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Checks when the writer module enters the process and what happens when it can't or shouldn't
// write. Loading is observed from outside, by searching the process's memory map for the module's
// file before and after an export. Since a loaded module would spoil that for later tests, the two
// loading tests run their checks in a child process and report through its exit code. The last
// test calls the module's write entry directly, with hand-built scenes and a sink that collects
// the bytes in a string.
std::string processMaps()
{
    std::ifstream maps("/proc/self/maps");
    return std::string(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>());
}

// Death tests run in a freshly started copy of the test program, where nothing has been exported yet.
class FbxWriterModuleProcess : public ZpFbxTestBase
{
protected:
    // The "threadsafe" style starts the test binary anew instead of only forking it. A forked
    // child would inherit a module that an earlier test had loaded. The fixture is built again in
    // the child, so the check there uses its own data folder and connection.
    FbxWriterModuleProcess() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // A scene of one triangle under the root.
    static void fillTriangle(ZpFbx& fbx)
    {
        ZpFbxNode* node = fbx.createNode("node");
        ZpFbxMesh* mesh = fbx.createMesh("triangle");
        // The points are set by index first, then x, y, z, which gives (0, 0, 0), (1, 0, 0) and
        // (0, 1, 0).
        mesh->initControlPoints(3);
        mesh->setControlPointAt(0, 0, 0, 0);
        mesh->setControlPointAt(1, 1, 0, 0);
        mesh->setControlPointAt(2, 0, 1, 0);
        mesh->beginPolygon();
        for (int v : {0, 1, 2})
            mesh->addPolygon(v);
        mesh->endPolygon();
        node->setNodeAttribute(mesh);
        fbx.getRootNode()->addChild(node);
    }
};

} // namespace

TEST_F(FbxWriterModuleProcess, LoadedFromTheProgramsFolderOnTheFirstExport)
{
    // Runs only in the child. A failed EXPECT there would not reach the parent's result, so the
    // findings are gathered as flags, printed to stderr for diagnosis and folded into the exit
    // code.
    const auto check = [this] {
        const std::string module = zp::fbxWriterModulePath();
        const QString path = folder.filePath("triangle.fbx");
        // An export refused before the writer is needed does not load it either.
        ZpFbx refused(connection.get(), path);
        const bool refusedFirst = !refused.exportScene(folder.filePath("no/such/folder/x.fbx"));
        // Taken after the refused export and before the real one, so this one snapshot shows that
        // the refusal loaded nothing.
        const std::string before = processMaps();
        ZpFbx out(connection.get(), path);
        fillTriangle(out);
        const bool exported = out.exportScene(path);
        const std::string after = processMaps();
        // Searched by bare name, so a copy from any folder would count as loaded; the later check
        // wants the full path, so only the expected copy will do.
        const bool unloadedBefore = before.find("zp_fbx_writer") == std::string::npos;
        const bool loadedAfter = after.find(module) != std::string::npos;
        std::fprintf(stderr, "module %s refused %d unloaded before %d exported %d (%s) loaded after %d\n",
                     module.c_str(), refusedFirst, unloadedBefore, exported, qPrintable(out.exportError), loadedAfter);
        // _Exit() ends the child at once, without destructors or exit handlers that could change
        // the exit code.
        std::_Exit(refusedFirst && unloadedBefore && exported && QFile(path).size() > 0 && loadedAfter ? 0 : 1);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");

    char program[4096] = "";
    // readlink() adds no terminating zero, so the string is built from the returned length. For
    // "/b/tests" the expected module is "/b/zp_fbx_writer.so".
    const ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
    ASSERT_GT(length, 0);
    const std::string exe(program, size_t(length));
    EXPECT_EQ(zp::fbxWriterModulePath(), exe.substr(0, exe.rfind('/') + 1) + "zp_fbx_writer.so");
}

TEST_F(FbxWriterModuleProcess, AMissingModuleFailsEveryExportWithItsPathAndLeavesNoFile)
{
    const auto check = [this] {
        const std::string module = "/nonexistent-folder/zp_fbx_writer.so";
        // Set inside the child only, so the parent's later tests keep the real path.
        zp::setFbxWriterModulePathForTesting(module);
        const QString prefix = QString::fromStdString("Couldn't load the FBX writer module " + module + ": ");
        bool ok = true;
        // The second attempt shows that a failed load is reported again, not taken for a loaded
        // module.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QString path = folder.filePath(QString("attempt%1.fbx").arg(attempt));
            ZpFbx out(connection.get(), path);
            fillTriangle(out);
            // Moves the log mark, so the line looked for below must come from this attempt.
            start();
            const bool exported = out.exportScene(path);
            const QStringList lines = newLines();
            std::fprintf(stderr, "attempt %d exported %d error %s log %s\n", attempt, exported,
                         qPrintable(out.exportError), qPrintable(lines.join(" | ")));
            // The error must be longer than the prefix: the loader's own reason has to follow the
            // path.
            ok = ok && !exported && out.exportError.startsWith(prefix) && out.exportError.size() > prefix.size() &&
                 lines.contains("Error: Couldn't write the fbx scene: \"" + out.exportError + "\"") &&
                 !QFile::exists(path);
        }
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}

// Scenes the program never hands over, each naming something it lacks: the module says so instead of
// reading past an array.
TEST(FbxWriterModule, ScenesThatNameWhatTheyLackAreRefused)
{
    std::string error;
    const ZpFbxWriterEntries* writer = zp::fbxWriterModule(error);
    ASSERT_NE(writer, nullptr) << error;

    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint32_t three[1] = {3};
    const uint32_t two[1] = {2};
    const uint32_t corners[3] = {0, 1, 2};
    const uint32_t pastTheEnd[3] = {0, 1, 3};
    const uint32_t meshZero[1] = {0};
    const uint32_t meshOne[1] = {1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    struct Case
    {
        const char* what;
        const uint32_t* faceSizes;
        const uint32_t* corners;
        uint32_t rootParent;
        uint32_t childParent;
        const uint32_t* childMeshes;
        bool written;
    };
    // The first case is valid and each other one changes a single field of it, so a refusal can
    // only come from that field. UINT32_MAX stands for no parent. With three vertices the last
    // valid corner is 2, with one mesh the last valid mesh index is 0, and the child is node 1, so
    // parent 1 is itself.
    const Case cases[] = {
        {"a triangle under the root", three, corners, UINT32_MAX, 0, meshZero, true},
        {"a corner past the last vertex", three, pastTheEnd, UINT32_MAX, 0, meshZero, false},
        {"a face of two corners", two, corners, UINT32_MAX, 0, meshZero, false},
        {"a mesh index past the last mesh", three, corners, UINT32_MAX, 0, meshOne, false},
        {"a root with a parent", three, corners, 1, 0, meshZero, false},
        {"a node that is its own parent", three, corners, UINT32_MAX, 1, meshZero, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZpFbxWriterMesh mesh{"triangle", positions, nullptr, 3, c.faceSizes, c.corners, 1};
        ZpFbxWriterNode nodes[2] = {{"root", {}, c.rootParent, nullptr, 0}, {"child", {}, c.childParent, c.childMeshes, 1}};
        for (ZpFbxWriterNode& node : nodes)
            std::copy(identity, identity + 16, node.transform);
        const ZpFbxWriterScene scene{nodes, 2, &mesh, 1};
        std::string bytes;
        // The lambda captures nothing, so it converts to a plain function pointer, and the string
        // reaches it through the context. The module writes into memory that the test owns.
        const ZpFbxWriterSink sink{&bytes, [](void* context, size_t size) -> char* {
                                       std::string& out = *static_cast<std::string*>(context);
                                       out.resize(size);
                                       return &out[0];
                                   }};
        char message[256] = "";
        const int status = writer->write(&scene, &sink, message, sizeof(message));
        if (c.written) {
            // rfind() with position 0 matches only at the very start.
            EXPECT_EQ(status, ZpFbxWriterOk) << message;
            // A binary FBX file starts with its magic text.
            EXPECT_EQ(bytes.rfind("Kaydara FBX Binary", 0), 0u);
        } else {
            // The sink's string must still be empty: the scene is refused before any output is
            // handed over.
            EXPECT_EQ(status, ZpFbxWriterFailed);
            EXPECT_STREQ(message, "the scene's nodes or faces name what it does not have");
            EXPECT_TRUE(bytes.empty());
        }
    }
}
