// Shapes that ordinary sample files have and that once overwrote memory: polygons repeating their corners,
// mixed polygon sizes, and parts that touch so that merged corners make triangles naming one vertex twice,
// in every format; native files whose group lists name a triangle twice; damaged FBX records. Each loads
// soundly (and what loaded saves to a native file that loads again) or is refused with the program alive.
#include "ZpReaderFiles.h"
#include "ZpReferenceMeshFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A box whose first face is one polygon of `repeats` rounds of the same four corners, then its five quads.
QByteArray boxWithRepeatingPolygon(int repeats)
{
    QByteArray text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\nf";
    for (int i = 0; i < repeats; ++i)
        text += " 1 2 3 4";
    return text + "\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
}

// Triangles, quads and larger polygons on a strip, some naming a corner twice, a long fan around one vertex.
QByteArray mixedPolygons()
{
    QByteArray text;
    for (int i = 0; i < 40; ++i)
        text += "v " + QByteArray::number(i % 10) + " " + QByteArray::number(i / 10) + " " + QByteArray::number((i * 7) % 3) + "\n";
    text += "f 1 2 12\nf 2 3 13 12\nf 3 4 5 15 14 13\nf 5 6 16 15\nf 6 7 8 9 19 18 17 16\n";
    text += "f 11 12 12\nf 21 21 21\nf 22 23 22 23\nf 24 25\n";
    text += "f 31";
    for (int i = 32; i <= 40; ++i)
        text += " " + QByteArray::number(i);
    text += "\nf 1 2 3 4 5 6 7 8 9 10 20 19 18 17 16 15 14 13 12 11\n";
    return text;
}

// A small "spider": a body and eight legs made of thin boxes that touch the body and each other, with some
// zero-area triangles; as facets, so that merging equal corners gives triangles naming a vertex twice.
std::vector<std::array<float, 9>> spiderFacets()
{
    std::vector<std::array<float, 9>> facets;
    const auto box = [&facets](float x0, float y0, float z0, float x1, float y1, float z1) {
        const float c[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                               {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
        const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        for (const auto& f : q)
            for (int t = 0; t < 2; ++t) {
                const int a = f[0], b = f[1 + t], d = f[2 + t];
                facets.push_back({c[a][0], c[a][1], c[a][2], c[b][0], c[b][1], c[b][2], c[d][0], c[d][1], c[d][2]});
            }
    };
    box(-1, -0.5f, -1, 1, 0.5f, 1);
    for (int leg = 0; leg < 8; ++leg) {
        const float side = leg < 4 ? 1.f : -1.f;
        const float z = -0.9f + 0.6f * float(leg % 4);
        // Each leg starts on the body's side and touches the next leg's box along an edge.
        box(side > 0 ? 1.f : -3.f, -0.25f, z, side > 0 ? 3.f : -1.f, 0.25f, z + 0.6f);
    }
    // Zero-area facets: a point, and three corners on one line.
    facets.push_back({1, 0.5f, 1, 1, 0.5f, 1, 1, 0.5f, 1});
    facets.push_back({0, 0, 0, 1, 0, 0, 2, 0, 0});
    // A facet sharing two corners with the body (names one merged vertex twice).
    facets.push_back({-1, -0.5f, -1, 1, -0.5f, -1, -1, -0.5f, -1});
    return facets;
}

QByteArray asciiStl(const std::vector<std::array<float, 9>>& facets)
{
    QByteArray text = "solid spider\n";
    for (const auto& f : facets) {
        text += "facet normal 0 0 0\nouter loop\n";
        for (int k = 0; k < 3; ++k)
            text += "vertex " + QByteArray::number(f[3 * k]) + " " + QByteArray::number(f[3 * k + 1]) + " "
                    + QByteArray::number(f[3 * k + 2]) + "\n";
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid spider\n";
}

QByteArray objOf(const std::vector<std::array<float, 9>>& facets)
{
    QByteArray text;
    for (const auto& f : facets)
        for (int k = 0; k < 3; ++k)
            text += "v " + QByteArray::number(f[3 * k]) + " " + QByteArray::number(f[3 * k + 1]) + " "
                    + QByteArray::number(f[3 * k + 2]) + "\n";
    for (size_t i = 0; i < facets.size(); ++i)
        text += "f " + QByteArray::number(3 * qulonglong(i) + 1) + " " + QByteArray::number(3 * qulonglong(i) + 2) + " "
                + QByteArray::number(3 * qulonglong(i) + 3) + "\n";
    return text;
}

} // namespace

// Every index inside its array, every neighbour list free of the vertex itself, and the native copy loads.
class RepeatedCornersTest : public ZpReferenceMeshTest
{
protected:
    void expectSoundAndSavable(ZpReferenceMesh& mesh)
    {
        ASSERT_GT(mesh.numTriangles, 0u);
        for (uint32_t i = 0; i < mesh.numTriangles; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_LT(mesh.triangles[i].v[k], mesh.numVertices);
        ASSERT_EQ(mesh.vertexNeighbours.size(), mesh.numVertices);
        for (uint32_t v = 0; v < mesh.numVertices; ++v)
            for (uint32_t n : mesh.vertexNeighbours.vertices[v]) {
                ASSERT_LT(n, mesh.numVertices);
                ASSERT_NE(n, v) << "a vertex is listed as its own neighbour";
            }
        const QString copy = folder->filePath("copy.zpr");
        ASSERT_TRUE(mesh.saveBinary(copy, false));
        std::unique_ptr<ZpReferenceMesh> back = makeReference(copy);
        newLogLines();
        ASSERT_TRUE(back->load()) << newLogLines().join("\n").toStdString();
        EXPECT_EQ(back->numTriangles, mesh.numTriangles);
        EXPECT_EQ(back->numVertices, mesh.numVertices);
    }
};

TEST_F(RepeatedCornersTest, OrdinarySampleShapesLoadInEveryFormat)
{
    const std::vector<std::array<float, 9>> spider = spiderFacets();
    // The FBX copy of the spider is written by the program from its OBJ form.
    {
        std::unique_ptr<ZpReferenceMesh> source = loadObjText(objOf(spider), "spider_source.obj");
        ASSERT_TRUE(source);
        ASSERT_TRUE(source->saveFbx(folder->filePath("spider.fbx")));
    }
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"box470.obj", boxWithRepeatingPolygon(118)},
        {"mixed.obj", mixedPolygons()},
        {"partial.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 0.5 1\nvt 0 0\nvt 1 0\nvt 1 1\n"
                        "#MRGB ff102030ff405060\nf 1 2 5\nf 2 2 3\nf 2/1 3/2 5/3\nf 3 4 5\n"},
        {"spider.obj", objOf(spider)},
        {"spider_ascii.stl", asciiStl(spider)},
        {"spider_binary.stl", zpBinaryStl(spider)},
        {"spider.fbx", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.bytes.isEmpty() ? folder->filePath(c.name) : writeFile(c.name, c.bytes);
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(path);
        ASSERT_TRUE(mesh->load());
        expectSoundAndSavable(*mesh);
    }
}

TEST_F(RepeatedCornersTest, NativeFileWhoseGroupsListATriangleTwiceIsRefused)
{
    std::unique_ptr<ZpReferenceMesh> grid = loadObjText(zpGridObj(2, false), "grid.obj");
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->groups.size(), 1u);
    const QString path = folder->filePath("grid.zpr");
    ASSERT_TRUE(grid->saveBinary(path, false));
    const QByteArray good = folder->read("grid.zpr");

    // The group's list is the only run of the triangle numbers 0..n-1 in the file: find it and change it.
    QByteArray list;
    for (uint32_t i = 0; i < grid->groups[0]->numTriangles; ++i)
        zpPut(list, grid->groups[0]->triangles[i]);
    const int at = good.indexOf(list);
    ASSERT_GE(at, 0);
    struct Case
    {
        const char* what;
        int entry;
        uint32_t value;
    };
    const Case cases[] = {{"a triangle listed twice", 1, grid->groups[0]->triangles[0]},
                          {"a triangle past the end", 2, grid->numTriangles}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bad = good;
        QByteArray word;
        zpPut(word, c.value);
        bad.replace(at + 4 * c.entry, 4, word);
        folder->write("bad.zpr", bad);
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(folder->filePath("bad.zpr"));
        EXPECT_FALSE(mesh->load());
        EXPECT_EQ(mesh->numTriangles, 0u);
        EXPECT_TRUE(logContains("Invalid triangle index in group"));
    }
    folder->write("good.zpr", good);
    EXPECT_TRUE(makeReference(folder->filePath("good.zpr"))->load());
}

TEST_F(RepeatedCornersTest, PlyHeaderWithAnOldExportersFreeTextLineLoads)
{
    const QString path = writeFile("old.ply", "ply\nformat ascii 1.0\nCreated by an old exporter\nelement vertex 3\n"
                                              "property float x\nproperty float y\nproperty float z\nelement face 1\n"
                                              "property list uchar int vertex_indices\nend_header\n"
                                              "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(path);
    ASSERT_TRUE(mesh->load());
    EXPECT_EQ(mesh->numTriangles, 1u);
    EXPECT_TRUE(logContains("Unknown PLY header line skipped:"));
}

constexpr int kDamagedFbxParts = 4;

// Each case reads every fourth damaged copy of one random sequence (the first also the lying record), so
// that the cases run side by side in separate processes.
class DamagedFbxTest : public RepeatedCornersTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(DamagedFbxTest, DamagedFbxRecordsAreRefusedWithTheProgramAlive)
{
    std::unique_ptr<ZpReferenceMesh> source = loadObjText(zpGridObj(3, true), "grid.obj");
    ASSERT_TRUE(source);
    const QString goodPath = folder->filePath("good.fbx");
    ASSERT_TRUE(source->saveFbx(goodPath));
    QFile file(goodPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();

    // A record whose property list claims more bytes than the file has: the FBX library's own check ends
    // the process on it. The first record's first child starts after the 27-byte file header, the record's
    // 25-byte header and its name; the upper half of its 8-byte list length is set.
    if (GetParam() == 0) {
        ASSERT_GT(good.size(), 27 + 25);
        const int firstChild = 27 + 25 + int(uint8_t(good[27 + 24]));
        QByteArray lying = good;
        lying.replace(firstChild + 16 + 4, 4, QByteArray(4, '\xff'));
        folder->write("lying.fbx", lying);
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(folder->filePath("lying.fbx"));
        EXPECT_FALSE(mesh->load());
        EXPECT_EQ(mesh->numTriangles, 0u);
        EXPECT_TRUE(logContains("Couldn't import fbx file into scene:"));
    }

    std::mt19937 random(2024);
    int loaded = 0;
    constexpr int kCopies = 120;
    for (int i = 0; i < kCopies; ++i) {
        QByteArray bad = good;
        // Record headers, array headers and lengths are where a damaged file lies about its sizes.
        const int changes = 1 + int(random() % 3);
        for (int c = 0; c < changes; ++c) {
            const int at = 27 + int(random() % uint32_t(bad.size() - 27));
            static const uint32_t words[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x00010000u, 1u, 0u};
            if (random() % 2 == 0 && at + 4 <= bad.size()) {
                const uint32_t w = words[random() % 6];
                std::memcpy(bad.data() + at, &w, 4);
            } else {
                bad[at] = char(bad[at] ^ char(1 << (random() % 8)));
            }
        }
        if (i % kDamagedFbxParts != GetParam())
            continue;
        folder->write("bad.fbx", bad);
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(folder->filePath("bad.fbx"));
        const bool ok = mesh->load();
        loaded += ok ? 1 : 0;
        if (ok) {
            for (uint32_t t = 0; t < mesh->numTriangles; ++t)
                for (int k = 0; k < 3; ++k)
                    ASSERT_LT(mesh->triangles[t].v[k], mesh->numVertices) << "mutation " << i;
        } else {
            ASSERT_EQ(mesh->numTriangles, 0u) << "mutation " << i;
        }
    }
    EXPECT_LT(loaded, kCopies / kDamagedFbxParts);
}

INSTANTIATE_TEST_SUITE_P(Parts, DamagedFbxTest, ::testing::Range(0, kDamagedFbxParts));
