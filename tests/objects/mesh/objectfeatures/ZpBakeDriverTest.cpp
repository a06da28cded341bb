// The bake from the Generate button to the map files: its stops and skips, the reference lists, the map
// sizes, a second bake, the post-processing of uncovered texels and the file formats, and a seeded bake of
// a Gaussian bump read back from its TIFF and TGA files.
// TBB before the Qt headers: Qt defines emit as a macro.
#include <tbb/task_arena.h>

#include "ZpBakeFixture.h"

#include "bake/BkAllocate.h"
#include "image/ZpTga.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpBake.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpScriptedDialogs.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QUndoStack>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Reads a TGA map into bottom-row-first RGB bytes; empty when unreadable.
ZpTgaImage readMap(const QString& path)
{
    ZpTgaImage image;
    std::FILE* file = std::fopen(path.toUtf8().constData(), "rb");
    if (file) {
        readTga(file, image, nullptr, true);
        std::fclose(file);
    }
    return image;
}

// Reads a float RGB TIFF; the first channel of every pixel, file row 0 first. Empty when unreadable.
std::vector<float> readFloatTiff(const QString& path, uint32_t& width, uint32_t& height)
{
    std::vector<float> values;
    TIFF* tiff = TIFFOpen(path.toUtf8().constData(), "r");
    if (!tiff)
        return values;
    uint16_t format = 0;
    uint16_t bits = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    if (bits == 32 && format == SAMPLEFORMAT_IEEEFP) {
        std::vector<float> row(size_t(width) * 3);
        for (uint32_t r = 0; r < height; ++r) {
            if (TIFFReadScanline(tiff, row.data(), r) < 0)
                break;
            for (uint32_t x = 0; x < width; ++x)
                values.push_back(row[3 * x]);
        }
    }
    TIFFClose(tiff);
    return values;
}

class ZpBakeDriverTest : public ZpBakeTest
{
protected:
    void SetUp() override
    {
        ZpBakeTest::SetUp();
        target = mesh;
    }
    void TearDown() override
    {
        bkAllocationGate() = nullptr;
        ZpBakeTest::TearDown();
    }

    // A small bake of the normal map only, to a TGA file in the data folder.
    void baseSettings()
    {
        for (const char* name : {"bake_normal_generate", "bake_displacement_generate", "bake_hao_generate",
                                 "bake_sao_generate", "bake_color_generate", "bake_cavity_generate",
                                 "bake_curvature_generate", "bake_transmission_generate"})
            target->setBool(name, false);
        target->setBool("bake_normal_generate", true);
        target->setString("bake_normal_file", path("normal.tga"));
        target->setInt("bake_sizeX", 0);
        target->setInt("bake_sizeY", 0);
        target->setInt("bake_edgeExtent", 2);
        target->setInt("bake_sampling", 0);
    }
    QString path(const char* name) const { return folder->filePath(QLatin1String(name)); }
    bool exists(const char* name) const { return QFileInfo::exists(path(name)); }

    // Presses Generate; the alerts it showed.
    QStringList generate()
    {
        ZpScriptedDialogs dialogs;
        bakeOf(target)->onButton(QStringLiteral("bake_generate"));
        return dialogs.textsOf(ZpDialogRequest::Kind::Alert);
    }

    // A dense reference y = a exp(-(x^2 + z^2) / s^2) over [-1, 1]^2.
    ZpReferenceMesh* loadBump(float a, float s, int n)
    {
        return loadGrid(QStringLiteral("bump.obj"), n,
                        [&](double x, double z) { return a * std::exp(-(x * x + z * z) / (double(s) * s)); });
    }

    ZpMesh* target = nullptr;
};

} // namespace

TEST_F(ZpBakeDriverTest, StopsAndSkipsSayWhyAndKeepTheOtherMaps)
{
    struct Case
    {
        const char* name;
        std::function<void()> setup;
        const char* alert;     // the first alert
        bool normalWritten;    // the other maps still come out
    };
    auto refuse = [](const char* buffer) {
        return [buffer] {
            bkAllocationGate() = [buffer](const char* what, size_t) { return std::strcmp(what, buffer) != 0; };
        };
    };
    // Switches a map on with a file name and refuses one buffer.
    auto both = [&](const char* map, const char* buffer) {
        return [&, map, buffer] {
            mesh->setBool(QStringLiteral("bake_%1_generate").arg(QLatin1String(map)), true);
            mesh->setBool(QStringLiteral("bake_%1_8bit").arg(QLatin1String(map)), true);
            mesh->setString(QStringLiteral("bake_%1_file").arg(QLatin1String(map)),
                            path("other.tga"));
            refuse(buffer)();
        };
    };
    const Case cases[] = {
        {"no maps", [&] { mesh->setBool("bake_normal_generate", false); }, "No maps selected!", false},
        {"names in order",
         [&] {
             mesh->setBool("bake_curvature_generate", true);
             mesh->setString("bake_normal_file", QString());
         },
         "No file name set for the curvature map!", false},
        {"normal name", [&] { mesh->setString("bake_normal_file", QString()); }, "No file name set for the normal map!",
         false},
        {"mask", refuse("mask"), "Mask buffer creation failed", false},
        {"normal buffer", refuse("normal map"), "Normal map buffer creation failed!", false},
        {"displacement buffer",
         [&] {
             mesh->setBool("bake_displacement_generate", true);
             mesh->setString("bake_displacement_file", path("displacement.tiff"));
             bkAllocationGate() = [](const char* what, size_t) { return std::strcmp(what, "displacement map") != 0; };
         },
         "Displacement map buffer creation failed!", true},
        {"curvature buffer", both("curvature", "curvature map"), "Curvature map buffer creation failed!", false},
        {"cavity buffer", both("cavity", "cavity values"), "Cavity normal buffer creation failed!", false},
        {"hardware buffer", both("hao", "hardware occlusion map"), "Ambient occlusion map buffer creation failed!",
         true},
        {"occlusion buffer", both("sao", "software occlusion map"),
         "Software ambient occlusion map buffer creation failed!", true},
        {"transmission buffer", both("transmission", "transmission map"), "Transmission map buffer creation failed!",
         true},
        {"cavity image", both("cavity", "cavity map"), "Error: Couldn't allocate cavity map image.", true},
        {"group colour buffer",
         [&] {
             mesh->setInt("bake_color_type", 2);
             both("color", "color map")();
         },
         "Groups color map buffer creation failed!", false},
        {"byte image", refuse("byte image"), "Couldn't allocate normal map image!", false},
        {"scratch image", refuse("scratch image"), "Couldn't allocate normal map image!", false},
        {"dilation mask", refuse("dilation mask"), "Couldn't allocate normal map image!", false},
        {"vertex colours",
         [&] {
             mesh->setBool("bake_color_generate", true);
             mesh->setInt("bake_color_type", 1);
             mesh->setString("bake_color_file", path("color.tga"));
         },
         "Reference mesh has no vertex colors, skipping colormap baking.", true},
        {"mask colours",
         [&] {
             mesh->setBool("bake_color_generate", true);
             mesh->setInt("bake_color_type", 3);
             mesh->setString("bake_color_file", path("color.tga"));
         },
         "Reference mesh has no mask, skipping colormap baking.", true},
        {"texture limit",
         [&] {
             mesh->setBool("bake_hao_generate", true);
             mesh->setString("bake_hao_file", path("hao.tga"));
             bake->textureSizeQuery = [] { return 16; };
         },
         "Your hardware doesn't support this texture size, skipping hardware ambient occlusion.", true},
        {"tif extension", [&] { mesh->setString("bake_normal_file", path("normal.tif")); },
         "Couldn't write normal map file!", false},
        {"missing folder", [&] { mesh->setString("bake_normal_file", path("nowhere/normal.tga")); },
         "Couldn't write normal map file!", false},
        {"folder in the way",
         [&] {
             QDir(folder->path()).mkpath("taken.tga");
             mesh->setString("bake_normal_file", path("taken.tga"));
             mesh->setBool("bake_displacement_generate", true);
             mesh->setBool("bake_displacement_8bit", true);
             mesh->setString("bake_displacement_file", path("displacement.tga"));
         },
         "Couldn't write normal map file!", false},
    };
    for (const Case& c : cases) {
        baseSettings();
        QFile::remove(path("normal.tga"));
        QFile::remove(path("other.tga"));
        bake->textureSizeQuery = [] { return 16384; };
        c.setup();
        const QStringList alerts = generate();
        bkAllocationGate() = nullptr;
        ASSERT_FALSE(alerts.isEmpty()) << c.name;
        EXPECT_EQ(alerts.first(), QLatin1String(c.alert)) << c.name;
        EXPECT_TRUE(logText().contains("Warning: " + QLatin1String(c.alert)) || std::string(c.name) == "texture limit")
            << c.name;
        EXPECT_EQ(exists("normal.tga"), c.normalWritten) << c.name;
        // A map whose buffer was refused is not written from anything else.
        EXPECT_FALSE(exists("other.tga")) << c.name;
        // Nothing of the bake stays allocated once it has run to its end.
        if (c.normalWritten)
            EXPECT_EQ(bake->normalMap, nullptr) << c.name;
    }
    // Neither the hardware map nor the colour map was written from buffers that do not hold them.
    EXPECT_FALSE(exists("hao.tga"));
    EXPECT_FALSE(exists("color.tga"));
    EXPECT_FALSE(exists("displacement.tiff"));
    // The map after one whose file could not be replaced is still written.
    EXPECT_TRUE(exists("displacement.tga"));
}

// Without texture coordinates there is nothing to bake to: one alert, before any cage is made.
TEST_F(ZpBakeDriverTest, MeshWithoutUvsIsRefusedAtOnceWithOneAlert)
{
    baseSettings();
    setMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {}, {{{0, -1}, {1, -1}, {2, -1}}});
    newLogLines();
    const QStringList alerts = generate();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("The mesh has no valid texture coordinates!")});
    EXPECT_FALSE(newLogLines().join(QLatin1Char(10)).contains("Gather geometry"));
    EXPECT_FALSE(bake->cageValid);
    EXPECT_FALSE(exists("normal.tga"));
}

TEST_F(ZpBakeDriverTest, ReferenceListsFollowVisibilityAndTheOcclusionDummy)
{
    auto add = [&](const char* name) {
        auto* r = new ZpReferenceMesh(QLatin1String(name), QString(), connection);
        scene->referenceMeshes.push_back(r);
        scene->addObject(r, 0);
        return r;
    };
    ZpReferenceMesh* shown = add("shown");
    ZpReferenceMesh* hidden = add("hidden");
    ZpReferenceMesh* dummy = add("dummy");
    hidden->visible = false;
    ASSERT_TRUE(dummy->setBool("bake_ao_dummy", true));
    // The mesh's own reference counts whatever its flags say.
    reference->visible = false;
    ASSERT_TRUE(reference->setBool("bake_ao_dummy", true));
    baseSettings();
    mesh->setBool("bake_normal_generate", false);
    generate();
    using List = std::vector<ZpReferenceMesh*>;
    EXPECT_EQ(bake->sourceReferences, (List{shown, reference}));
    EXPECT_EQ(bake->occluderReferences, (List{shown, dummy, reference}));
}

TEST_F(ZpBakeDriverTest, SizeIndicesAndASecondBakeAllocateAnew)
{
    baseSettings();
    mesh->setInt("bake_sizeX", 9);
    mesh->setInt("bake_sizeY", 0);
    mesh->setInt("bake_edgeExtent", 0);
    newLogLines();
    EXPECT_TRUE(generate().isEmpty());
    EXPECT_EQ(countNewLines("Maps size 16384 32"), 1);
    ZpTgaImage wide = readMap(path("normal.tga"));
    EXPECT_EQ(wide.width, 16384u);
    EXPECT_EQ(wide.height, 32u);

    mesh->setInt("bake_sizeX", 12);
    mesh->setInt("bake_sizeY", 1);
    QFile::remove(path("normal.tga"));
    newLogLines();
    EXPECT_TRUE(generate().isEmpty());
    const QStringList lines = newLogLines();
    EXPECT_EQ(lines.filter("Maps size 512 64").size(), 1);
    EXPECT_EQ(lines.filter("Alloc normal map buffer...").size(), 1);
    EXPECT_EQ(readMap(path("normal.tga")).width, 512u);
    EXPECT_EQ(bake->texelMask, nullptr);
    EXPECT_EQ(bake->normalMap, nullptr);
}

TEST_F(ZpBakeDriverTest, UncoveredTexelsComeOutNeutralInEveryFormat)
{
    // The reference of the fixture has no surface: no texel is covered.
    baseSettings();
    mesh->setBool("bake_sao_generate", true);
    mesh->setBool("bake_sao_8bit", true);
    mesh->setString("bake_sao_file", path("sao.TGA"));
    mesh->setBool("bake_displacement_generate", true);
    mesh->setBool("bake_displacement_8bit", false);
    mesh->setString("bake_displacement_file", path("displacement.tga"));
    mesh->setBool("bake_normal_tangentSpace", false);
    const QStringList alerts = generate();
    // A float map asked for as TGA is written as 8-bit TGA after the warning.
    EXPECT_EQ(alerts, QStringList{"Only .tiff files can be saved as 32 Bit Float!"});

    struct Case
    {
        const char* file;
        uint8_t rgb[3];
    };
    for (const Case& c : {Case{"normal.tga", {127, 127, 127}}, Case{"sao.TGA", {0, 0, 0}},
                          Case{"displacement.tga", {0, 0, 0}}}) {
        const ZpTgaImage image = readMap(path(c.file));
        ASSERT_EQ(image.width, 32u) << c.file;
        const size_t channels = image.bytesPerPixel;
        for (size_t i = 0; i < image.pixels.size(); i += channels * 97)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(int(image.pixels[i + size_t(channels == 1 ? 0 : k)]), int(c.rgb[k])) << c.file << " " << i;
    }
    // With nothing covered the range is empty: the panel shows zeros, not infinities.
    EXPECT_EQ(mesh->getString("bake_displacement_displacement"), QStringLiteral("0"));
    EXPECT_EQ(mesh->getString("bake_displacement_offset"), QStringLiteral("0"));
}

TEST_F(ZpBakeDriverTest, BumpBakesToItsHeightAndSlopes)
{
    const float a = 0.2f;
    const float s = 0.4f;
    ZpReferenceMesh* bump = loadBump(a, s, 160);
    ASSERT_NE(bump, nullptr);
    target = quadOn(bump);
    baseSettings();
    target->setInt("bake_sizeX", 3);
    target->setInt("bake_sizeY", 3);
    target->setInt("bake_searchMethod", 0);
    target->setInt("bake_cageDist", 500);
    target->setInt("bake_searchDist", 1000);
    target->setBool("bake_displacement_generate", true);
    target->setBool("bake_displacement_8bit", false);
    target->setString("bake_displacement_file", path("displacement.tiff"));
    target->setBool("bake_normal_tangentSpace", true);
    ZpBake* quadBake = bakeOf(target);
    quadBake->useSeed = true;
    quadBake->seed = 11;

    QByteArray firstNormal;
    QByteArray firstDisplacement;
    for (int run = 0; run < 2; ++run) {
        tbb::task_arena single(1);
        QStringList alerts;
        single.execute([&] { alerts = generate(); });
        ASSERT_TRUE(alerts.isEmpty()) << alerts.join('|').toStdString();
        QFile n(path("normal.tga"));
        QFile d(path("displacement.tiff"));
        ASSERT_TRUE(n.open(QIODevice::ReadOnly) && d.open(QIODevice::ReadOnly));
        if (run == 0) {
            firstNormal = n.readAll();
            firstDisplacement = d.readAll();
        } else {
            EXPECT_EQ(n.readAll(), firstNormal);
            EXPECT_EQ(d.readAll(), firstDisplacement);
        }
    }

    const int side = 256;
    uint32_t width = 0;
    uint32_t height = 0;
    const std::vector<float> heights = readFloatTiff(path("displacement.tiff"), width, height);
    ASSERT_EQ(width, uint32_t(side));
    ASSERT_EQ(heights.size(), size_t(side) * side);
    const ZpTgaImage normals = readMap(path("normal.tga"));
    ASSERT_EQ(normals.width, uint32_t(side));
    int checked = 0;
    for (int y = 8; y < side - 8; y += 7)
        for (int x = 8; x < side - 8; x += 7) {
            // Texel (x, y) sits at u = x / (W - 1), v = y / (H - 1); the TIFF stores the last row first.
            const double px = -1.0 + 2.0 * x / (side - 1);
            const double pz = -1.0 + 2.0 * y / (side - 1);
            const double e = std::exp(-(px * px + pz * pz) / (double(s) * s));
            const double h = a * e;
            EXPECT_NEAR(heights[size_t(side - 1 - y) * side + size_t(x)], h, 0.01 * a) << x << "," << y;
            const double dx = -2.0 * px / (double(s) * s) * h;
            const double dz = -2.0 * pz / (double(s) * s) * h;
            const double len = std::sqrt(dx * dx + dz * dz + 1.0);
            const double expected[3] = {-dx / len, -dz / len, 1.0 / len};
            const size_t i = 3 * (size_t(y) * side + size_t(x)); // TGA rows: bottom (row 0) first
            for (int k = 0; k < 3; ++k) {
                const int byte = int((expected[k] + 1.0) * 0.5 * 255.0);
                EXPECT_NEAR(int(normals.pixels[i + size_t(k)]), byte, 2) << x << "," << y << " channel " << k;
            }
            ++checked;
        }
    EXPECT_GT(checked, 1000);
    // The panel shows the range of heights the map spans.
    EXPECT_NEAR(target->getString("bake_displacement_displacement").toDouble(), a, 0.02 * a);

    // Inward rays measure from the cage down: the map still holds the height, not the cage's distance.
    target->setInt("bake_searchMethod", 1);
    ASSERT_TRUE(generate().isEmpty());
    const std::vector<float> inward = readFloatTiff(path("displacement.tiff"), width, height);
    ASSERT_EQ(inward.size(), heights.size());
    for (size_t i = 0; i < inward.size(); i += 997)
        EXPECT_NEAR(inward[i], heights[i], 0.01 * a) << i;
}

// The ground truth of every search method: a bump whose top rises above the low quad and whose rim sinks
// below it. Each method maps the surface it finds to its height above the low mesh, positive above and
// negative below, whatever way its rays run; method 2 looks only beyond the cage, so with the cage on the
// quad it finds the part above.
TEST_F(ZpBakeDriverTest, DisplacementIsTheHeightAboveTheLowMeshForEverySearchMethod)
{
    const double a = 0.2;
    const double s = 0.5;
    const double sink = 0.08;
    auto surface = [&](double x, double z) { return a * std::exp(-(x * x + z * z) / (s * s)) - sink; };
    ZpReferenceMesh* bump = loadGrid(QStringLiteral("sunk.obj"), 160, surface);
    ASSERT_NE(bump, nullptr);
    target = quadOn(bump);
    baseSettings();
    target->setBool("bake_normal_generate", false);
    target->setInt("bake_sizeX", 3);
    target->setInt("bake_sizeY", 3);
    target->setInt("bake_searchDist", 1000);
    target->setBool("bake_displacement_generate", true);
    target->setBool("bake_displacement_8bit", false);
    target->setString("bake_displacement_file", path("displacement.tiff"));

    struct Case
    {
        int method;
        int cage;           // thousandths
        bool findsBelow;    // the method sees the surface under the quad
    };
    for (const Case& c : {Case{0, 500, true}, Case{1, 500, true}, Case{2, 0, false}}) {
        SCOPED_TRACE(c.method);
        target->setInt("bake_searchMethod", c.method);
        target->setInt("bake_cageDist", c.cage);
        ASSERT_TRUE(generate().isEmpty());
        const int side = 256;
        uint32_t width = 0;
        uint32_t height = 0;
        const std::vector<float> map = readFloatTiff(path("displacement.tiff"), width, height);
        ASSERT_EQ(map.size(), size_t(side) * side);
        int above = 0;
        int below = 0;
        for (int y = 8; y < side - 8; y += 5)
            for (int x = 8; x < side - 8; x += 5) {
                const double h = surface(-1.0 + 2.0 * x / (side - 1), -1.0 + 2.0 * y / (side - 1));
                if (std::fabs(h) < 0.01 || (h < 0.0 && !c.findsBelow))
                    continue;
                const float value = map[size_t(side - 1 - y) * side + size_t(x)];
                EXPECT_NEAR(value, h, 0.01 * a) << x << "," << y;
                ++(h > 0.0 ? above : below);
            }
        EXPECT_GT(above, 100);
        if (c.findsBelow)
            EXPECT_GT(below, 100);
    }
}

// Escape released as a map's file is being written (an 8-bit TGA or TIFF, a float TIFF, each in several
// blocks of rows): the write stops within its blocks, no map file and no temporary file is left, no write
// failure is reported, and the bake says it was stopped.
TEST_F(ZpBakeDriverTest, EscapeWhileAMapIsWrittenLeavesNoFile)
{
    loadBump(0.2f, 0.5f, 16);
    const QDir data(folder->path());
    const QStringList before = data.entryList(QDir::Files);
    struct Case
    {
        const char* file;
        bool floating; // the displacement map as 32-bit float TIFF, else the normal map
    };
    for (const Case c : {Case{"normal.tga", false}, Case{"normal.tiff", false}, Case{"displacement.tiff", true}}) {
        SCOPED_TRACE(c.file);
        baseSettings();
        // 2048 texels a side: 12 MB of bytes, 48 MB of floats, written in more than one block.
        target->setInt("bake_sizeX", 6);
        target->setInt("bake_sizeY", 6);
        if (c.floating) {
            target->setBool("bake_normal_generate", false);
            target->setBool("bake_displacement_generate", true);
            target->setBool("bake_displacement_8bit", false);
            target->setString("bake_displacement_file", path(c.file));
        } else {
            target->setString("bake_normal_file", path(c.file));
        }
        bool pressed = false;
        const QMetaObject::Connection escape = QObject::connect(
            interface->logDevice, &ZpLogDevice::signalAddLogWidgetText, interface, [&](const QString& text) {
                if (!pressed && text.contains("map file")) {
                    pressed = true;
                    interface->setAbort();
                }
            });
        newLogLines();
        EXPECT_EQ(generate().join("|"), "");
        QObject::disconnect(escape);
        EXPECT_TRUE(pressed);
        const QStringList lines = newLogLines();
        EXPECT_EQ(lines.filter("Baking aborted").size(), 1) << qPrintable(lines.join('\n'));
        EXPECT_TRUE(lines.filter("Couldn't write").isEmpty()) << qPrintable(lines.join('\n'));
        // The write itself stopped: it never said it was done.
        const int writing = lines.indexOf(QRegularExpression(".*map file.*"));
        ASSERT_GE(writing, 0);
        EXPECT_FALSE(writing + 1 < lines.size() && lines[writing + 1].trimmed() == "Done")
            << qPrintable(lines.join('\n'));
        EXPECT_EQ(data.entryList(QDir::Files), before);
        EXPECT_EQ(interface->progressValue, 0);
    }
}

// Escape released while the trace fills the bar, once it is done (during the occlusion pass), or during
// the post-processing (while the normal map is dilated, or once it was written and the displacement map's
// turn has come): the bake stops, says so, writes none of its maps (and leaves no temporary file), changes
// no setting, stores no step and leaves the bar hidden. Unstopped, the post-processing moves the bar.
TEST_F(ZpBakeDriverTest, EscapeStopsTheBakeBeforeAnyMapIsWritten)
{
    loadBump(0.2f, 0.5f, 16);
    const QDir data(folder->path());
    const QStringList before = data.entryList(QDir::Files);
    const QString untouched = QStringLiteral("0.125");
    struct Case
    {
        int sizeIndex;  // 4096 texels a side trace long enough to report their rows
        int firstValue; // the bar's values at which Escape goes up
        int lastValue;
    };
    for (const Case c : {Case{7, 2, 49}, Case{0, 50, 50}, Case{0, 81, 84}, Case{0, 85, 89}}) {
        SCOPED_TRACE(c.firstValue);
        baseSettings();
        target->setInt("bake_sizeX", c.sizeIndex);
        target->setInt("bake_sizeY", c.sizeIndex);
        target->setBool("bake_displacement_generate", true);
        target->setBool("bake_displacement_8bit", true);
        target->setString("bake_displacement_file", path("displacement.tga"));
        target->setString("bake_displacement_displacement", untouched);
        QFile::remove(path("normal.tga"));
        QFile::remove(path("displacement.tga"));
        // Queued: the key's release arrives while the bar shows the value, as a person's does.
        int pressedAt = 0;
        const QMetaObject::Connection escape = QObject::connect(
            interface->progressBar, &QProgressBar::valueChanged, interface,
            [&](int value) {
                if (!pressedAt && value >= c.firstValue && value <= c.lastValue
                    && interface->progressBar->format() == QLatin1String("Baking Maps...")) {
                    pressedAt = value;
                    interface->setAbort();
                }
            },
            Qt::QueuedConnection);
        const int steps = undoStack->count();
        newLogLines();
        EXPECT_EQ(generate().join("|"), "");
        QObject::disconnect(escape);
        EXPECT_NE(pressedAt, 0);
        const QStringList lines = newLogLines();
        EXPECT_EQ(lines.filter("Baking aborted").size(), 1);
        EXPECT_FALSE(exists("normal.tga"));
        EXPECT_FALSE(exists("displacement.tga"));
        EXPECT_EQ(data.entryList(QDir::Files), before);
        EXPECT_EQ(target->getString("bake_displacement_displacement"), untouched);
        EXPECT_EQ(undoStack->count(), steps);
        EXPECT_EQ(interface->progressValue, 0);
        EXPECT_EQ(bake->texelMask, nullptr);
        EXPECT_EQ(bake->normalMap, nullptr);
    }
    // The next bake runs whole, the bar going through the post-processing's share.
    target->setString("bake_displacement_displacement", untouched);
    std::vector<int> values;
    const QMetaObject::Connection watch = QObject::connect(interface->progressBar, &QProgressBar::valueChanged,
                                                           interface, [&](int value) { values.push_back(value); });
    newLogLines();
    EXPECT_TRUE(generate().isEmpty());
    QObject::disconnect(watch);
    const QStringList lines = newLogLines();
    EXPECT_TRUE(lines.filter("Baking aborted").isEmpty());
    EXPECT_EQ(lines.filter("Write normal map file").size(), 1);
    EXPECT_EQ(lines.filter("Write displacement map file").size(), 1);
    EXPECT_TRUE(exists("normal.tga"));
    EXPECT_TRUE(exists("displacement.tga"));
    QStringList written = QStringList(before) << "displacement.tga" << "normal.tga";
    written.sort();
    EXPECT_EQ(data.entryList(QDir::Files), written);
    EXPECT_NE(target->getString("bake_displacement_displacement"), untouched);
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 80 && v < 90; }));
}
