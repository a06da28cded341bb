// Every reference reader against what goes wrong outside it: each allocation failing in turn, an FBX file
// that is cut short, and thousands of randomly damaged copies of good files (fixed seeds), after each of
// which the reference is either refused and empty or loaded with every index inside its arrays.
#include "ZpReaderFiles.h"
#include "ZpReferenceMeshFixture.h"

#include "objects/referencemesh/ZpPointCloud.h"
#include "ui/ZpLogWidget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

// Five vertices with uchar colours and the faces 0 1 4, 1 2 3 4 and 3 0 4, so that a damaged copy
// can go wrong in the header, a vertex row, a list length or an index. The header counts have to
// match the rows, because the undamaged seed must load.
const QByteArray asciiPly = "ply\nformat ascii 1.0\ncomment fuzz seed\nelement vertex 5\nproperty float x\n"
                            "property float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
                            "property uchar blue\nelement face 3\nproperty list uchar int vertex_indices\n"
                            "end_header\n0 0 0 255 0 0\n1 0 0 0 255 0\n1 1 0 0 0 255\n0 1 0 9 9 9\n0.5 0.5 1 1 2 3\n"
                            "3 0 1 4\n4 1 2 3 4\n3 3 0 4\n";
// The fourth vertex carries four extra numbers and the quad three, and comments stand both before
// the counts and between the faces, so damage also lands in the optional parts of a row.
const QByteArray off = "OFF\n# fuzz seed\n5 3 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0 0.5 0.5 0.5 1\n0.5 0.5 1\n"
                       "3 0 1 4\n# quad\n4 1 2 3 4 255 0 0\n3 3 0 4\n";
// Two facets that share the edge from 1 0 0 to 0 1 0. STL has no indices, so the shared corners
// are written out twice: six corners for four distinct positions.
const QByteArray asciiStl = "solid fuzz\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                            "endloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex 1 0 0\nvertex 1 1 0\n"
                            "vertex 0 1 0\nendloop\nendfacet\nendsolid fuzz\n";
// Nine floats per facet, three corners of x, y and z. The third facet is the first one lifted to z
// = 1. As a binary STL the three take 80 + 4 + 3 * 50 = 234 bytes.
const std::vector<std::array<float, 9>> facets = {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 0, 1, 0},
                                                  {0, 0, 1, 1, 0, 1, 0, 1, 1}};
// Seeds of the shapes that once overwrote memory, each mixed with good faces: repeated corners, a long
// fan, two-corner faces, one vertex named three times, a colour block of the wrong length.
const QByteArray repeatsObj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 0.5 1\nvt 0 0\nvt 1 0\nvt 1 1\n"
                              "#MRGB ff102030ff405060\n"
                              "f 1 2 5\nf 1 2 3 4 1 2 3 4 1 2 3 4\nf 2 2 3\nf 4 4 4\nf 1 3\nf 2/1 3/2 5/3\n"
                              "f 5 1 2 3 4 1 2 3 4 5 1 2\nf 3 4 5\n";
// The five faces are a good triangle, one with a repeated corner, one that names vertex 3 three
// times, an eight-corner fan that goes round the four vertices twice, and a face of two corners.
const QByteArray repeatsPly = "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
                              "property float z\nelement face 5\nproperty list uchar int vertex_indices\n"
                              "end_header\n0 0 0\n1 0 0\n1 1 0\n0 1 1\n3 0 1 2\n3 1 1 2\n3 3 3 3\n"
                              "8 0 1 2 3 0 1 2 3\n2 0 1\n";
const QByteArray repeatsOff = "OFF\n4 5 0\n0 0 0\n1 0 0\n1 1 0\n0 1 1\n3 0 1 2\n3 2 2 3\n3 1 1 1\n"
                              "8 0 1 2 3 0 1 2 3\n2 0 3\n";
// The second facet has two equal corners and the third has all three at 1 1 1; the first and last
// are good, so the undamaged file still has something to load.
const std::vector<std::array<float, 9>> repeatedFacets = {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 1, 0, 0},
                                                          {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0}};
// Three vertices and no faces, with a normal line between them and the number forms .5 and +2. The
// colour block holds 24 hex digits, eight for each vertex.
const QByteArray cloudObj = "# points\nv 0 0 0\nv 1 2 3\nvn 0 0 1\nv -4.5 .5 +2\n#MRGB ff102030ff405060ff708090\n";

// A reference that was refused is empty; one that loaded names nothing outside its arrays.
void expectSound(const ZpReferenceMesh& mesh, bool loaded)
{
    // A refused load must leave nothing of an earlier one: the callers reuse a mesh, so arrays,
    // groups or the tree kept from the previous file would show up here.
    if (!loaded) {
        EXPECT_EQ(mesh.numVertices, 0u);
        EXPECT_EQ(mesh.vertices, nullptr);
        EXPECT_EQ(mesh.triangles, nullptr);
        EXPECT_TRUE(mesh.groups.empty());
        EXPECT_EQ(mesh.bvh, nullptr);
        return;
    }
    ASSERT_GT(mesh.numVertices, 0u);
    ASSERT_FALSE(mesh.groups.empty());
    ASSERT_LE(mesh.groups.size(), size_t(ZpReferenceMesh::kMaxGroups));
    for (uint32_t i = 0; i < 3 * mesh.numVertices; ++i)
        ASSERT_TRUE(std::isfinite(mesh.vertices[i])) << i;
    // Checks each index against the count of its own array, since positions, normals and texture
    // coordinates are counted separately. Texture indices are checked only if the mesh has
    // coordinates. A failed ASSERT returns from this function only, so a caller that loops has to
    // look for the failure itself.
    for (uint32_t i = 0; i < mesh.numTriangles; ++i) {
        const ZpReferenceTriangle& t = mesh.triangles[i];
        ASSERT_LT(t.group, mesh.groups.size()) << i;
        for (int k = 0; k < 3; ++k) {
            ASSERT_LT(t.v[k], mesh.numVertices) << i;
            ASSERT_LT(t.n[k], mesh.numVertexNormals) << i;
            if (mesh.hasTexCoords)
                ASSERT_LT(t.t[k], mesh.numTexCoords) << i;
        }
    }
    for (const ZpReferenceMeshGroup* g : mesh.groups)
        for (uint32_t k = 0; k < g->numTriangles; ++k)
            ASSERT_LT(g->triangles[k], mesh.numTriangles);
}

// A few random changes of the kinds that break readers: flipped bits, bytes and words set to edge values,
// cuts, removed and repeated runs, and (in text) numbers that are too large, negative or no numbers.
QByteArray mutate(const QByteArray& good, std::mt19937& random, bool text)
{
    static const char bytes[] = {'\0', '\xff', '\x7f', '\x80', '-', '9', ' ', '\n', '#', '.'};
    static const uint32_t words[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x40000000u, 0x00010000u, 3u, 0u};
    // Some of these are valid text for values that do not fit: 99999999999 exceeds 32 bits and
    // 1e39 exceeds the largest float, about 3.4e38.
    static const char* const numbers[] = {"99999999999", "-1", "1e39", "nan", "2147483647", "-0", "3.5", "x"};
    QByteArray out = good;
    const int changes = 1 + int(random() % 4);
    // Makes one to four changes, each on the result of the one before. The loop stops once nothing
    // is left, because the position is taken modulo the size and a size of zero would divide by
    // zero.
    for (int c = 0; c < changes && !out.isEmpty(); ++c) {
        const int at = int(random() % uint32_t(out.size()));
        switch (random() % 6) {
        case 0:
            out[at] = char(out[at] ^ char(1 << (random() % 8)));
            break;
        case 1:
            out[at] = bytes[random() % sizeof(bytes)];
            break;
        case 2:
            // Keeps the first "at" bytes; at position 0 the copy becomes empty, which ends the
            // loop and is itself a file worth loading.
            out.truncate(at);
            break;
        case 3:
            out.remove(at, 1 + int(random() % 16));
            break;
        case 4:
            // mid returns a separate array and clips at the end, so the repeated run of up to 32
            // bytes is complete before the insertion shifts anything.
            out.insert(at, out.mid(int(random() % uint32_t(out.size())), 1 + int(random() % 32)));
            break;
        default:
            if (text) {
                // The number is inserted, not put in place of another, so it can also join the
                // digits around it: -1 inside 255 gives 2-155.
                out.insert(at, numbers[random() % (sizeof(numbers) / sizeof(numbers[0]))]);
            } else if (out.size() >= at + 4) {
                const uint32_t w = words[random() % (sizeof(words) / sizeof(words[0]))];
                // Copied with memcpy because the position need not be aligned for a 32-bit value.
                // With fewer than four bytes left this change is skipped, so a copy may come out
                // undamaged.
                std::memcpy(out.data() + at, &w, 4);
            }
            break;
        }
    }
    return out;
}

} // namespace

TEST_F(ZpReferenceMeshTest, EveryAllocationFailureOfAReaderFailsItsLoadWithTheMemoryMessage)
{
    // The native seed has to be made by the writer first; the other files come straight from the
    // bytes above and the shared helpers.
    std::unique_ptr<ZpReferenceMesh> native = loadObjText(zpGridObj(3, true), "native.obj");
    ASSERT_TRUE(native);
    ASSERT_TRUE(native->saveBinary(folder->filePath("native.zpr"), false));
    const QStringList files = {writeFile("a.ply", asciiPly), writeFile("b.ply", zpPlyBinaryLittleEndian()),
                               writeFile("c.off", off), writeFile("d.stl", asciiStl),
                               writeFile("e.stl", zpBinaryStl(facets)), folder->filePath("native.zpr")};
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        // The check is given false every time: after a failed allocation the reference must be as
        // empty as after a refused file.
        failEveryAllocationInTurn(path, 5, [](ZpReferenceMesh& mesh) { expectSound(mesh, false); });
    }
}

TEST_F(ZpReferenceMeshTest, AnFbxFileCutShortIsRefusedWithItsAlert)
{
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(zpGridObj(3, true), "grid.obj");
    ASSERT_TRUE(mesh);
    const QString whole = folder->filePath("grid.fbx");
    ASSERT_TRUE(mesh->save(whole));
    const QByteArray bytes = folder->read("grid.fbx");
    // Sizes run from an empty file to half of the saved one. The whole file is loaded at the end,
    // which shows that the cut causes the refusals and not the writer's output.
    for (const int size : {0, 27, bytes.size() / 3, bytes.size() / 2}) {
        SCOPED_TRACE(size);
        // The old object is released before the new one is built; reset with a new object alone
        // would build it while the old one still lived. A fresh one per size also lets the test
        // expect exactly one alert.
        dialogs.reset();
        dialogs.reset(new ZpScriptedDialogs());
        std::unique_ptr<ZpReferenceMesh> cut = makeReference(writeFile("cut.fbx", bytes.left(size)));
        EXPECT_FALSE(cut->load());
        EXPECT_EQ(dialogs->textsOf(ZpDialogRequest::Kind::Alert), QStringList{"Failed to load the file!"});
        expectSound(*cut, false);
    }
    // The whole file still loads.
    EXPECT_TRUE(makeReference(whole)->load());
}

// One case per seed file, so that the seeds run side by side in separate processes.
class ZpDamagedCopiesTest : public ZpReferenceMeshTest, public ::testing::WithParamInterface<int>
{
};

// Loads the undamaged seed first, then many damaged copies through one mesh and one path, so every
// load also has to clear what the load before it left behind.
TEST_P(ZpDamagedCopiesTest, DamagedCopiesOfGoodFilesNeverLoadAnythingUnsound)
{
    std::unique_ptr<ZpReferenceMesh> native = loadObjText(zpGridObj(3, true), "native.obj");
    ASSERT_TRUE(native);
    ASSERT_TRUE(native->saveBinary(folder->filePath("native.zpr"), false));
    ASSERT_TRUE(native->saveFbx(folder->filePath("native.fbx")));
    std::unique_ptr<ZpReferenceMesh> repeats = loadObjText(repeatsObj, "repeats.obj");
    ASSERT_TRUE(repeats);
    ASSERT_TRUE(repeats->saveBinary(folder->filePath("repeats.zpr"), false));
    struct Seed
    {
        const char* extension;
        QByteArray bytes;
        bool text;
        // Each FBX read first runs the library in a reader process: fewer copies keep the run short.
        int mutations = 600;
    };
    // The position in this list is the test parameter and also shifts the random seed, so
    // inserting an entry in the middle changes the damage done to those after it. A new entry also
    // needs a wider range in the instantiation below. One binary STL has a header that starts with
    // "solid", the word that opens the text form too.
    const std::vector<Seed> seeds = {
        {"ply", asciiPly, true},
        {"ply", zpPlyBinaryLittleEndian(), false},
        {"ply", zpPlyBinaryBigEndian(), false},
        {"off", off, true},
        {"stl", asciiStl, true},
        {"stl", zpBinaryStl(facets, "solid but binary"), false},
        {"zpr", folder->read("native.zpr"), false},
        {"obj", repeatsObj, true},
        {"ply", repeatsPly, true},
        {"off", repeatsOff, true},
        {"stl", zpBinaryStl(repeatedFacets), false},
        {"zpr", folder->read("repeats.zpr"), false},
        {"fbx", folder->read("native.fbx"), false, 120},
    };
    const size_t s = size_t(GetParam());
    ASSERT_LT(s, seeds.size());
    {
        const Seed& seed = seeds[s];
        SCOPED_TRACE(std::string(seed.extension) + " seed " + std::to_string(s));
        const QString path = folder->filePath(QStringLiteral("fuzz.") + seed.extension);
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(path);
        // Seeds run from 1234 for the first file to 1246 for the thirteenth. The generator carries
        // on through all copies, so copy 50 depends on the draws for the 50 before it.
        std::mt19937 random(uint32_t(1234 + s));
        folder->write(QStringLiteral("fuzz.") + seed.extension, seed.bytes);
        newLogLines();
        ASSERT_TRUE(mesh->load()) << "the undamaged seed loads: " << newLogLines().join("\n").toStdString();
        int loaded = 0;
        for (int i = 0; i < seed.mutations; ++i) {
            // The log view is a text document: kept short, it costs each line the same.
            if (i % 100 == 0)
                window->logWidget->clear();
            // Starts from the good bytes each time; damage does not pile up from copy to copy.
            const QByteArray bytes = mutate(seed.bytes, random, seed.text);
            folder->write(QStringLiteral("fuzz.") + seed.extension, bytes);
            const bool ok = mesh->load();
            loaded += ok ? 1 : 0;
            expectSound(*mesh, ok);
            // What loaded saves to a native file that loads again.
            if (ok) {
                // A mesh can pass the index checks and still be written wrongly, so the native
                // copy is read back and its triangle count compared.
                ASSERT_TRUE(mesh->saveBinary(folder->filePath("fuzz_copy.zpr"), false));
                std::unique_ptr<ZpReferenceMesh> back = makeReference(folder->filePath("fuzz_copy.zpr"));
                EXPECT_TRUE(back->load());
                EXPECT_EQ(back->numTriangles, mesh->numTriangles);
            }
            // Needed because a failure inside expectSound does not leave this loop. The hex dump
            // gives the bytes of the failing copy, so it can be loaded without replaying the
            // draws.
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) {
                ADD_FAILURE() << "mutation " << i << ": " << bytes.toHex().toStdString();
                return;
            }
        }
        // The damage is not all fatal: some copies still load.
        EXPECT_GT(loaded, 0);
        // At least one copy has to be refused as well, or the mutations would not be reaching the
        // reader's checks.
        EXPECT_LT(loaded, seed.mutations);
    }
}

// The end is exclusive: parameters 0 to 12 for the thirteen seeds. A range that is too long fails
// the bounds check in the test.
INSTANTIATE_TEST_SUITE_P(Seeds, ZpDamagedCopiesTest, ::testing::Range(0, 13));

// Uses a new cloud for each copy, and checks only positions, colours and the empty state, since a
// cloud has no indices to follow.
TEST_F(ZpReferenceMeshTest, DamagedPointCloudFilesNeverLoadAnythingUnsound)
{
    constexpr int kMutations = 600;
    std::mt19937 random(99);
    const QString path = folder->filePath("fuzz_cloud.obj");
    for (int i = 0; i < kMutations; ++i) {
        if (i % 100 == 0)
            window->logWidget->clear();
        const QByteArray bytes = mutate(cloudObj, random, true);
        folder->write("fuzz_cloud.obj", bytes);
        ZpPointCloud cloud("fuzz_cloud.obj", path, connection);
        if (cloud.load()) {
            ASSERT_GT(cloud.numVertices, 0u);
            for (uint32_t k = 0; k < 3 * cloud.numVertices; ++k)
                ASSERT_TRUE(std::isfinite(cloud.vertices[k])) << bytes.toHex().toStdString();
            // Losing one vertex line leaves three colours for two vertices; the cloud then has to
            // drop its colours or hold as many as it has vertices.
            ASSERT_TRUE(!cloud.hasVertexColors || cloud.numVertexColors == cloud.numVertices);
        } else {
            ASSERT_EQ(cloud.vertices, nullptr);
        }
    }
}
