// TIFF map files read back with libtiff as another program would: every tag, the row order, the values bit
// for bit; missing folders, replaced files and a full disk.
#include "image/ZpTiff.h"

#include "common/ZpLogCapture.h"
#include "support/ZpFileSizeLimit.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Each test writes maps with saveByteTiff or saveFloatTiff into a TempDir of its own, then
// examines the result from outside. The tag tests open the file with libtiff, gather its tags into
// a Tags through readTags, and read scanlines in file order, where scanline 0 is the last row of
// the buffer passed in. The block and failure tests look at the folder instead: file bytes, sizes
// and the number of entries, so that a leftover under another name shows too. The TempDir must
// outlive every use of its paths, since its destructor deletes the folder with all its content.
class TempDir
{
public:
    TempDir()
    {
        // A writable array, not a pointer to a literal: mkdtemp overwrites the six X's in place
        // with the name it picks.
        char name[] = "/tmp/zp_tiff_XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// The bytes of a file.
std::string readFile(const std::string& path)
{
    // A file that can't be opened gives an empty string, so callers check first that the write
    // succeeded.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts the direct entries of the folder, hidden ones included; a folder that can't be read
// throws.
size_t countFiles(const std::string& folder)
{
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

// True for a folder as well as a file, which the failure test uses to see that a missing folder
// was not created.
bool exists(const std::string& path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

// The -A keeps names starting with a dot in the count but drops "." and "..", so an empty folder
// gives 0 and a hidden temporary file would give 1.
size_t entriesIn(const std::string& folder)
{
    const std::string command = "ls -A '" + folder + "' | wc -l";
    FILE* pipe = popen(command.c_str(), "r");
    size_t count = 0;
    if (pipe) {
        if (std::fscanf(pipe, "%zu", &count) != 1)
            count = 0;
        pclose(pipe);
    }
    return count;
}

// TIFFGetField writes through untyped variable arguments, so each field must have the width
// libtiff uses for its tag: 32 bits for the width, height and rows per strip, 16 bits for the
// others read here. The zero defaults keep a tag that is absent from leaving a random value.
struct Tags
{
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t bits = 0, photometric = 0, samples = 0, planar = 0, compression = 0;
    uint16_t orientation = 0, sampleFormat = 0;
    bool hasOrientation = false, hasRowsPerStrip = false, hasSampleFormat = false;
    uint32_t strips = 0;
};

Tags readTags(TIFF* tif)
{
    Tags t;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    // TIFFGetField, unlike TIFFGetFieldDefaulted, doesn't fill in the standard's default for an
    // absent tag, so these flags tell a tag left out from one stored with its default value.
    t.hasOrientation = TIFFGetField(tif, TIFFTAG_ORIENTATION, &t.orientation) == 1;
    t.hasRowsPerStrip = TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip) == 1;
    t.hasSampleFormat = TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &t.sampleFormat) == 1;
    t.strips = TIFFNumberOfStrips(tif);
    return t;
}

// Comparing bit patterns makes a NaN equal to itself and tells -0.0f from 0.0f, neither of which
// == on floats does.
uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

} // namespace

TEST(Tiff, ByteImageStoresTheLastRowFirstWithItsTags)
{
    TempDir dir;
    const std::string path = dir.file("map.tiff");
    // Rows A (row 0) and B (row 1) of two pixels each.
    const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, /* B */ 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(saveByteTiff(path.c_str(), 2, 2, rgb.data(), 3));

    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    const Tags t = readTags(tif);
    EXPECT_EQ(t.width, 2u);
    EXPECT_EQ(t.height, 2u);
    EXPECT_EQ(t.bits, 8);
    EXPECT_EQ(t.photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(t.samples, 3);
    EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(t.compression, COMPRESSION_NONE);
    // With no orientation tag a reader takes the first stored row as the top, so the flipped row
    // order alone decides how the map appears.
    EXPECT_FALSE(t.hasOrientation);
    EXPECT_FALSE(t.hasSampleFormat);
    EXPECT_EQ(t.strips, 1u);
    std::vector<uint8_t> line(6);
    ASSERT_EQ(TIFFReadScanline(tif, line.data(), 0), 1);
    EXPECT_EQ(line, (std::vector<uint8_t>{7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(TIFFReadScanline(tif, line.data(), 1), 1);
    EXPECT_EQ(line, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // As a viewer reads it: row B at the top, full alpha.
    std::vector<uint32_t> raster(4);
    // The raster holds B's two pixels, then A's, one packed RGBA value each. The checks below take
    // a different channel from each pixel: red 7 and blue 12 from row B, green 2 from the first
    // pixel of A, and the alpha that libtiff supplies for a file of three samples.
    ASSERT_EQ(TIFFReadRGBAImageOriented(tif, 2, 2, raster.data(), ORIENTATION_TOPLEFT, 0), 1);
    EXPECT_EQ(TIFFGetR(raster[0]), 7u);
    EXPECT_EQ(TIFFGetB(raster[1]), 12u);
    EXPECT_EQ(TIFFGetG(raster[2]), 2u);
    EXPECT_EQ(TIFFGetA(raster[3]), 255u);
    TIFFClose(tif);
}

TEST(Tiff, FloatMapStoresEveryValueThreeTimesBitForBit)
{
    TempDir dir;
    const std::string path = dir.file("height.tiff");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float payloadNan;
    // A quiet NaN with extra mantissa bits set (0x7fc00000 plus 0x12345): arithmetic or a
    // conversion on the way could lose them while the value still reads as NaN.
    const uint32_t payload = 0x7fc12345u;
    std::memcpy(&payloadNan, &payload, 4);
    struct Case { const char* what; std::vector<float> values; };
    const Case cases[] = {
        {"quarter everywhere", {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}},
        {"empty texels and NaN", {-1000.0f, nan, payloadNan, -0.0f, 3.0e38f, 1e-42f}},
    };
    // Both cases use the same path, so the second write also has to replace the first one's file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three texels a row, two rows.
        ASSERT_TRUE(saveFloatTiff(path.c_str(), 3, 2, c.values.data()));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        const Tags t = readTags(tif);
        EXPECT_EQ(t.width, 3u);
        EXPECT_EQ(t.height, 2u);
        EXPECT_EQ(t.bits, 32);
        EXPECT_EQ(t.samples, 3);
        EXPECT_EQ(t.photometric, PHOTOMETRIC_RGB);
        EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
        EXPECT_TRUE(t.hasOrientation);
        EXPECT_EQ(t.orientation, ORIENTATION_TOPLEFT);
        EXPECT_TRUE(t.hasRowsPerStrip);
        // Equal to the height, which puts the whole image in the single strip checked below.
        EXPECT_EQ(t.rowsPerStrip, 2u);
        EXPECT_TRUE(t.hasSampleFormat);
        EXPECT_EQ(t.sampleFormat, SAMPLEFORMAT_IEEEFP);
        EXPECT_EQ(t.strips, 1u);
        std::vector<float> line(9);
        for (uint32_t row = 0; row < 2; ++row) {
            ASSERT_EQ(TIFFReadScanline(tif, line.data(), row), 1);
            // File row 0 is buffer row 1, so its last texel, line[6] to line[8], must hold
            // values[5] three times.
            const uint32_t bufferRow = 1 - row;
            for (size_t x = 0; x < 3; ++x)
                for (size_t k = 0; k < 3; ++k)
                    EXPECT_EQ(bits(line[3 * x + k]), bits(c.values[bufferRow * 3 + x])) << row << " " << x;
        }
        TIFFClose(tif);
    }
}

// Large maps go out in blocks of rows with the stop poll before each (the share written so far): the file
// is the one a write without the poll gives, and a stop at any block fails the write and leaves no file.
TEST(Tiff, LargeMapsAreWrittenInBlocksThatAStopEnds)
{
    TempDir dir;
    const int side = 2048; // 12 MB of bytes, 48 MB of floats
    std::vector<uint8_t> rgb(size_t(side) * side * 3);
    // The i / 7000 term makes rows differ. A row has 6144 bytes, 24 times 256, so i * 13 alone
    // would give the same bytes in every row and blocks written in the wrong order would go
    // unseen.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 13 + i / 7000);
    std::vector<float> values(size_t(side) * side);
    // 977 doesn't divide the row length, so each row starts 94 steps further into the pattern than
    // the one before. The quarter steps are exact in a float.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i % 977) * 0.25f - 3.f;
    using Writer = std::function<bool(const std::string&, const std::function<bool(float)>&)>;
    const struct
    {
        const char* what;
        Writer write;
    } cases[] = {
        {"bytes", [&](const std::string& path, const std::function<bool(float)>& stop) {
             return saveByteTiff(path.c_str(), side, side, rgb.data(), 3, stop);
         }},
        {"floats", [&](const std::string& path, const std::function<bool(float)>& stop) {
             return saveFloatTiff(path.c_str(), side, side, values.data(), stop);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string whole = dir.file(std::string(c.what) + "_whole.tiff");
        const std::string blocks = dir.file(std::string(c.what) + "_blocks.tiff");
        // A null function means no poll; this file is the reference for the one written with
        // polls.
        ASSERT_TRUE(c.write(whole, nullptr));
        std::vector<float> shares;
        ASSERT_TRUE(c.write(blocks, [&](float share) {
            shares.push_back(share);
            return false;
        }));
        EXPECT_EQ(readFile(blocks), readFile(whole));
        // Two polls or more prove that the map went out in more than one block; with a single one
        // the stops below would test nothing new.
        ASSERT_GE(shares.size(), 2u);
        EXPECT_EQ(shares.front(), 0.f);
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
        // The poll comes before a block is written, so even the last one sees a share short of the
        // whole.
        EXPECT_LT(shares.back(), 1.f);
        // Taken anew for each case, since the whole and blocks files of earlier cases stay in the
        // folder.
        const size_t files = countFiles(dir.path);
        for (size_t stopAt : {size_t(0), shares.size() / 2, shares.size() - 1}) {
            SCOPED_TRACE(stopAt);
            size_t polls = 0;
            zptest::LogCapture log;
            // The poll asks for a stop on call number stopAt, counted from 0. A total of stopAt +
            // 1 polls then shows that the writer asked no more after it: stopping at 0 means
            // exactly one poll.
            EXPECT_FALSE(c.write(dir.file("stopped.tiff"), [&](float) { return polls++ == stopAt; }));
            EXPECT_EQ(polls, stopAt + 1);
            EXPECT_FALSE(exists(dir.file("stopped.tiff")));
            EXPECT_EQ(countFiles(dir.path), files);
            EXPECT_FALSE(log.contains("failed")) << "a stop asked for is no failure";
        }
    }
}

TEST(Tiff, FailuresLeaveNoFileAndKeepTheOldOne)
{
    TempDir dir;
    zptest::LogCapture log;
    const std::vector<uint8_t> rgb(64 * 64 * 3, 9);
    const std::vector<float> values(64 * 64, 1.0f);

    // A folder that does not exist: false and no file.
    EXPECT_FALSE(saveByteTiff(dir.file("none/map.tiff").c_str(), 2, 2, rgb.data(), 3));
    EXPECT_FALSE(saveFloatTiff(dir.file("none/map.tiff").c_str(), 2, 2, values.data()));
    // The writers don't create the missing parent folder either.
    EXPECT_FALSE(exists(dir.file("none")));
    // Sizes and sample counts that do not describe the buffer.
    EXPECT_FALSE(saveByteTiff(dir.file("a.tiff").c_str(), 0, 2, rgb.data(), 3));
    EXPECT_FALSE(saveByteTiff(dir.file("a.tiff").c_str(), 2, 2, rgb.data(), 4));
    EXPECT_FALSE(saveFloatTiff(dir.file("a.tiff").c_str(), 2, -2, values.data()));
    // Counting entries, not just looking for a.tiff, also catches a temporary file left by a
    // refused call.
    EXPECT_EQ(entriesIn(dir.path), 0u);

    // An existing file is replaced by a good write, and kept when a full disk stops the next one.
    const std::string path = dir.file("map.tiff");
    ASSERT_TRUE(saveByteTiff(path.c_str(), 2, 2, rgb.data(), 3));
    ASSERT_TRUE(saveFloatTiff(path.c_str(), 1, 1, values.data()));
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // 32 bits a sample shows that the float map took the place of the 8-bit one written just
    // before.
    EXPECT_EQ(readTags(tif).bits, 32);
    TIFFClose(tif);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    {
        // The limit stands in for the full disk: 64 x 64 texels need 12288 bytes as bytes and
        // 49152 as floats, both well over 4096, so each write fails partway.
        ZpFileSizeLimit limit(4096);
        // Without the limit in force both writes could succeed, and the failures expected below
        // would say nothing about a full disk.
        ASSERT_TRUE(limit.isApplied());
        EXPECT_FALSE(saveByteTiff(path.c_str(), 64, 64, rgb.data(), 3));
        EXPECT_FALSE(saveFloatTiff(path.c_str(), 64, 64, values.data()));
    }
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    // Only map.tiff remains: the failed writes left no partial file beside it.
    EXPECT_EQ(entriesIn(dir.path), 1u);
    // libtiff's own complaints reach the kernel log, not the terminal.
    EXPECT_TRUE(log.contains("rror")); // libtiff's "Write error", "IO error"
}
