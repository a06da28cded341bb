// TGA files of the map baker: load status codes for files as other programs and hostile ones write them,
// the writer's bytes and its effect on the caller's buffer, refusals, a full disk, grey conversion, series.
#include "image/ZpTga.h"
#include "image/ZpTgaFile.h"

#include "support/ZpFileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes header(uint8_t type, int width, int height, uint8_t depth, uint8_t idLength = 0, uint8_t descriptor = 0)
{
    Bytes h(18, 0);
    h[0] = idLength;
    h[2] = type;
    h[12] = uint8_t(width & 0xff);
    h[13] = uint8_t((width >> 8) & 0xff);
    h[14] = uint8_t(height & 0xff);
    h[15] = uint8_t((height >> 8) & 0xff);
    h[16] = depth;
    h[17] = descriptor;
    return h;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TempDir
{
public:
    TempDir()
    {
        char name[] = "/tmp/zp_tga_XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string& path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

// Two pixels a row, two rows, blue-green-red(-alpha) as stored.
const Bytes kBgr = {0, 0, 255, 0, 255, 0, 255, 0, 0, 10, 20, 30};
const Bytes kRgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 30, 20, 10};
const Bytes kBgra = {0, 0, 255, 1, 0, 255, 0, 2, 255, 0, 0, 3, 10, 20, 30, 4};
const Bytes kRgba = {255, 0, 0, 1, 0, 255, 0, 2, 0, 0, 255, 3, 30, 20, 10, 4};

} // namespace

TEST(TgaFile, LoadStatusForEveryKindOfFile)
{
    TempDir dir;
    struct Case { const char* what; Bytes file; int status; int depth; Bytes pixels; };
    const Case cases[] = {
        {"24 bits", header(2, 2, 2, 24) + kBgr, 0, 24, kRgb},
        {"32 bits", header(2, 2, 2, 32) + kBgra, 0, 32, kRgba},
        {"8-bit grey unchanged", header(3, 2, 2, 8) + Bytes{7, 8, 9, 10}, 0, 8, {7, 8, 9, 10}},
        {"16 bits widened to 24", header(2, 2, 2, 16) + Bytes{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}, 0, 24,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
        {"5-byte image ID skipped", header(2, 2, 2, 24, 5) + Bytes(5, 0xEE) + kBgr, 0, 24, kRgb},
        // Rows stored top first come out bottom first, so v = 0 is the picture's bottom.
        {"top-left origin", header(2, 2, 2, 24, 0, 0x20) + Bytes(kBgr.begin() + 6, kBgr.end())
             + Bytes(kBgr.begin(), kBgr.begin() + 6), 0, 24, kRgb},
        {"run-length", header(10, 2, 2, 24) + Bytes{1} + kBgr, -1, 0, {}},
        {"colour-mapped", header(1, 2, 2, 8) + Bytes(4, 0), -3, 0, {}},
        {"truncated pixels", header(2, 2, 2, 24) + Bytes(kBgr.begin(), kBgr.begin() + 7), -4, 0, {}},
        {"short header", Bytes(10, 0), -4, 0, {}},
        {"zero width", header(2, 0, 2, 24), -1, 0, {}},
        {"negative height", header(2, 2, 0xFFFE, 24) + kBgr, -1, 0, {}},
        {"depth 0", header(2, 2, 2, 0) + kBgr, -1, 0, {}},
        {"grey of 16 bits", header(3, 2, 2, 16) + Bytes(8, 0), -1, 0, {}},
        {"beyond the size cap", header(2, 0x7FFF, 0x7FFF, 32) + kBgra, -1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("case.tga");
        writeBytes(path, c.file);
        tgaInfo* info = tgaLoad(path.c_str());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(info->width, 2);
            EXPECT_EQ(info->height, 2);
            EXPECT_EQ(info->pixelDepth, c.depth);
            EXPECT_EQ(info->imageData, c.pixels);
        } else {
            EXPECT_TRUE(info->imageData.empty());
        }
        tgaDestroy(info);
    }
    // What is not a regular file does not open: a device is not read without end, a pipe not waited on.
    const std::string pipe = dir.file("pipe.tga");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {dir.file("missing.tga"), std::string("/dev/zero"), pipe, dir.path}) {
        SCOPED_TRACE(path);
        tgaInfo* missing = tgaLoad(path.c_str());
        EXPECT_EQ(missing->status, -5);
        EXPECT_STREQ(tgaStatusWord(missing->status), "FILE OPEN ERROR");
        tgaDestroy(missing);
    }
    tgaDestroy(nullptr);
    EXPECT_EQ(tgaInfo().status, -6);
}

TEST(TgaFile, SaveWritesHeaderAndReordersTheCallersBuffer)
{
    TempDir dir;
    // 4 x 2 at 24 bits: 18 + 24 bytes, type 2, descriptor 0; afterwards the buffer is blue-green-red.
    Bytes picture(24);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint8_t(10 * i);
    Bytes buffer = picture;
    const std::string path = dir.file("map.tga");
    ASSERT_EQ(tgaSave(path.c_str(), 4, 2, 24, buffer.data()), 0);
    const Bytes file = readBytes(path);
    ASSERT_EQ(file.size(), 42u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), header(2, 4, 2, 24));
    for (size_t p = 0; p < 8; ++p) {
        EXPECT_EQ(buffer[3 * p], picture[3 * p + 2]);
        EXPECT_EQ(buffer[3 * p + 1], picture[3 * p + 1]);
        EXPECT_EQ(buffer[3 * p + 2], picture[3 * p]);
    }
    EXPECT_EQ(Bytes(file.begin() + 18, file.end()), buffer);
    // The project's reader gives the original pixels back.
    std::FILE* in = std::fopen(path.c_str(), "rb");
    ZpTgaImage image;
    ASSERT_TRUE(readTga(in, image));
    std::fclose(in);
    EXPECT_EQ(image.pixels, picture);

    // Depth 8 writes type 3 and leaves the buffer alone; an existing file is replaced.
    Bytes grey = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes greyBefore = grey;
    ASSERT_EQ(tgaSave(path.c_str(), 4, 2, 8, grey.data()), 0);
    const Bytes greyFile = readBytes(path);
    ASSERT_EQ(greyFile.size(), 26u);
    EXPECT_EQ(greyFile[2], 3);
    EXPECT_EQ(grey, greyBefore);
    tgaInfo* info = tgaLoad(path.c_str());
    EXPECT_EQ(info->status, 0);
    EXPECT_EQ(info->imageData, greyBefore);
    tgaDestroy(info);
}

// A large image goes out in blocks of rows: the file and the reordered buffer are those of one write, the
// stop poll is asked before each block with the share written, and a stop at any block returns -7 and
// leaves no file (nor a temporary one) in the folder.
TEST(TgaFile, ALargeImageIsWrittenInBlocksThatAStopEnds)
{
    TempDir dir;
    const int side = 2048; // 12 MB at 24 bits: two blocks
    Bytes picture(size_t(side) * side * 3);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint8_t(i * 7 + i / 5000);
    Bytes whole = picture;
    ASSERT_EQ(tgaSave(dir.file("whole.tga").c_str(), side, side, 24, whole.data()), 0);
    std::vector<float> shares;
    Bytes blocks = picture;
    ASSERT_EQ(tgaSave(dir.file("blocks.tga").c_str(), side, side, 24, blocks.data(), [&](float share) {
                  shares.push_back(share);
                  return false;
              }),
              0);
    EXPECT_EQ(readBytes(dir.file("blocks.tga")), readBytes(dir.file("whole.tga")));
    EXPECT_EQ(blocks, whole);
    ASSERT_GE(shares.size(), 2u);
    EXPECT_EQ(shares.front(), 0.f);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_LT(shares.back(), 1.f);
    for (size_t stopAt = 0; stopAt < shares.size(); ++stopAt) {
        SCOPED_TRACE(stopAt);
        Bytes buffer = picture;
        size_t polls = 0;
        EXPECT_EQ(tgaSave(dir.file("stopped.tga").c_str(), side, side, 24, buffer.data(),
                          [&](float) { return polls++ == stopAt; }),
                  -7);
        EXPECT_EQ(polls, stopAt + 1);
        EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"blocks.tga", "whole.tga"}));
    }
}

TEST(TgaFile, SaveRefusesBadArgumentsAndReportsFailedWrites)
{
    TempDir dir;
    Bytes buffer(64 * 64 * 4, 7);
    struct Case { const char* what; int width, height, depth; int result; };
    const Case cases[] = {
        {"zero width", 0, 2, 24, -1}, {"negative height", 2, -1, 24, -1},
        {"depth 16", 2, 2, 16, -1}, {"depth 0", 2, 2, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("refused.tga");
        EXPECT_EQ(tgaSave(path.c_str(), int16_t(c.width), int16_t(c.height), uint8_t(c.depth), buffer.data()), c.result);
        EXPECT_FALSE(exists(path));
    }
    EXPECT_EQ(tgaSave(dir.file("null.tga").c_str(), 2, 2, 24, nullptr), -1);
    EXPECT_EQ(tgaSave(dir.file("no/such/folder.tga").c_str(), 2, 2, 24, buffer.data()), -5);

    // A full disk: the write fails, the result says so, and the earlier file survives untouched.
    const std::string path = dir.file("full.tga");
    Bytes small = {1, 2, 3};
    ASSERT_EQ(tgaSave(path.c_str(), 1, 1, 24, small.data()), 0);
    const Bytes before = readBytes(path);
    {
        ZpFileSizeLimit limit(1000);
        ASSERT_TRUE(limit.isApplied());
        EXPECT_EQ(tgaSave(path.c_str(), 64, 64, 32, buffer.data()), -4);
    }
    EXPECT_EQ(readBytes(path), before);
}

TEST(TgaFile, GreyscaleConversionAndSeries)
{
    TempDir dir;
    const std::string path = dir.file("colour.tga");
    // Red, green, blue, white, and a 32-bit variant; grey = 0.3 r + 0.59 g + 0.11 b, truncated.
    Bytes pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    ASSERT_EQ(tgaSave(path.c_str(), 2, 2, 24, pixels.data()), 0);
    tgaInfo* info = tgaLoad(path.c_str());
    ASSERT_EQ(info->status, 0);
    tgaRGBtoGreyscale(info);
    EXPECT_EQ(info->type, 3);
    EXPECT_EQ(info->pixelDepth, 8);
    EXPECT_EQ(info->imageData, (Bytes{76, 150, 28, 255}));
    // Already grey (or anything but 24 and 32 bits): left alone.
    tgaRGBtoGreyscale(info);
    EXPECT_EQ(info->imageData, (Bytes{76, 150, 28, 255}));
    tgaDestroy(info);

    tgaInfo odd;
    odd.status = 0;
    odd.type = 2;
    odd.pixelDepth = 16;
    odd.width = 2;
    odd.height = 1;
    odd.imageData = {1, 2, 3, 4};
    tgaRGBtoGreyscale(&odd);
    EXPECT_EQ(odd.imageData, (Bytes{1, 2, 3, 4}));

    // Series share one counter: consecutive numbers whichever writer takes them.
    const std::string prefix = dir.file("shot");
    Bytes one = {1, 2, 3};
    const int first = tgaNextSeriesNumber() + 1;
    ASSERT_EQ(tgaSaveSeries(prefix.c_str(), 1, 1, 24, one.data()), 0);
    ASSERT_EQ(tgaSaveSeries(prefix.c_str(), 1, 1, 24, one.data()), 0);
    EXPECT_TRUE(exists(prefix + std::to_string(first) + ".tga"));
    EXPECT_TRUE(exists(prefix + std::to_string(first + 1) + ".tga"));
}

TEST(TgaFile, SeparateHeaderAndPixelReaders)
{
    TempDir dir;
    const std::string path = dir.file("parts.tga");
    writeBytes(path, header(2, 2, 2, 24) + kBgr);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    tgaInfo info;
    ASSERT_EQ(tgaLoadHeader(file, &info), 0);
    EXPECT_EQ(info.type, 2);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.pixelDepth, 24);
    // The pixel reader needs a buffer of the header's size.
    EXPECT_EQ(tgaLoadImageData(file, &info), -1);
    info.imageData.resize(12);
    ASSERT_EQ(tgaLoadImageData(file, &info), 0);
    EXPECT_EQ(info.imageData, kRgb);
    EXPECT_EQ(tgaLoadImageData(file, &info), -4);
    std::fclose(file);
}
