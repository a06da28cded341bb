// TGA reading: accepted and refused variants, run-length bounds, identifier skipping, sizes that would
// overflow 32 bits, and one channel order for every accepted variant.
#include "image/ZpTga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

// The largest block allocated in this program since the last reset, so that a test can tell a refusal before
// any allocation from a huge allocation that a failed read then gives back. Under AddressSanitizer its
// allocator reports every block; otherwise operator new is replaced.
static std::atomic<size_t> gLargestAllocation{0};

static void noteAllocation(size_t size)
{
    size_t seen = gLargestAllocation.load();
    while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
    }
}

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));

static void mallocHook(const volatile void*, size_t size)
{
    noteAllocation(size);
}

static void freeHook(const volatile void*)
{
}

static const int gHooksInstalled = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
#else
void* operator new(size_t size)
{
    noteAllocation(size);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
#endif

namespace {

using Bytes = std::vector<uint8_t>;

Bytes header(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t idLength = 0)
{
    Bytes h(18, 0);
    h[0] = idLength;
    h[2] = type;
    h[12] = uint8_t(width & 0xff);
    h[13] = uint8_t(width >> 8);
    h[14] = uint8_t(height & 0xff);
    h[15] = uint8_t(height >> 8);
    h[16] = depth;
    return h;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads the bytes through a real file handle, as the texture loader does.
bool read(const Bytes& bytes, ZpTgaImage& image, ZpTgaError& error)
{
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    const bool ok = readTga(file, image, &error);
    std::fclose(file);
    return ok;
}

// A 2 x 2 picture stored blue, green, red, alpha: red, green / blue, white (first row first).
const Bytes kPixelsBgra = {0, 0, 255, 10, 0, 255, 0, 20, 255, 0, 0, 30, 255, 255, 255, 40};
const Bytes kPixelsBgr = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
const Bytes kExpectedRgba = {255, 0, 0, 10, 0, 255, 0, 20, 0, 0, 255, 30, 255, 255, 255, 40};
const Bytes kExpectedRgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

} // namespace

TEST(Tga, EveryAcceptedVariantGivesRedGreenBlueOrder)
{
    struct Case { const char* what; Bytes file; Bytes expected; uint32_t bits; };
    const Case cases[] = {
        {"uncompressed 24", header(2, 2, 2, 24) + kPixelsBgr, kExpectedRgb, 24},
        {"uncompressed 32", header(2, 2, 2, 32) + kPixelsBgra, kExpectedRgba, 32},
        // Raw packets of 4 pixels.
        {"run-length 24", header(10, 2, 2, 24) + Bytes{3} + kPixelsBgr, kExpectedRgb, 24},
        {"run-length 32", header(10, 2, 2, 32) + Bytes{3} + kPixelsBgra, kExpectedRgba, 32},
        // 24 < depth < 32 still means three bytes per pixel.
        {"odd depth", header(2, 2, 2, 31) + kPixelsBgr, kExpectedRgb, 31},
        // Five bits a channel (A RRRRR GGGGG BBBBB, little-endian), widened to three bytes.
        {"16 bits", header(2, 2, 2, 16) + Bytes{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}, kExpectedRgb, 16},
        {"run-length 16 bits", header(10, 2, 2, 16) + Bytes{128 + 3, 0x00, 0x7C}, Bytes{255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}, 16},
        // A colour map beside true-colour data (type 1 map of two 24-bit entries) is skipped.
        {"colour map skipped", [] { Bytes h = header(2, 2, 2, 24); h[1] = 1; h[5] = 2; h[7] = 24; return h; }()
             + Bytes(6, 0xCD) + kPixelsBgr, kExpectedRgb, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZpTgaImage image;
        ZpTgaError error = ZpTgaError::RunOverflow;
        ASSERT_TRUE(read(c.file, image, error));
        EXPECT_EQ(error, ZpTgaError::None);
        EXPECT_EQ(image.width, 2u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ(image.bitsPerPixel, c.bits);
        EXPECT_EQ(image.pixels, c.expected);
    }
}

TEST(Tga, RunLengthPacketsMustEndWithinTheImage)
{
    const Bytes red = {0, 0, 255};
    const Bytes blue = {255, 0, 0};
    struct Case { const char* what; Bytes file; bool ok; ZpTgaError error; };
    const Case cases[] = {
        {"runs ending on the last pixel", header(10, 2, 2, 24) + Bytes{128 + 2} + red + Bytes{128 + 0} + blue, true,
         ZpTgaError::None},
        {"mixed raw and run", header(10, 2, 2, 24) + Bytes{1} + red + blue + Bytes{128 + 1} + red, true,
         ZpTgaError::None},
        {"a run one pixel too long", header(10, 2, 2, 24) + Bytes{128 + 2} + red + Bytes{128 + 1} + blue, false,
         ZpTgaError::RunOverflow},
        {"a raw packet past the end", header(10, 2, 2, 24) + Bytes{4} + red + red + red + red + red, false,
         ZpTgaError::RunOverflow},
        {"stream ending early", header(10, 2, 2, 24) + Bytes{128 + 2} + red, false, ZpTgaError::ShortRead},
        {"raw packet cut short", header(10, 2, 2, 24) + Bytes{3} + red + red, false, ZpTgaError::ShortRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZpTgaImage image;
        ZpTgaError error = ZpTgaError::None;
        EXPECT_EQ(read(c.file, image, error), c.ok);
        EXPECT_EQ(error, c.error);
        if (!c.ok) {
            EXPECT_TRUE(image.pixels.empty());
        }
    }
    ZpTgaImage image;
    ZpTgaError error;
    ASSERT_TRUE(read(header(10, 2, 2, 24) + Bytes{128 + 2} + red + Bytes{128 + 0} + blue, image, error));
    EXPECT_EQ(image.pixels, (Bytes{255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255}));
}

TEST(Tga, RefusedFilesAndSizes)
{
    struct Case { const char* what; Bytes file; ZpTgaError error; };
    const Case cases[] = {
        {"empty", {}, ZpTgaError::ShortHeader},
        {"short header", Bytes(17, 0), ZpTgaError::ShortHeader},
        {"colour mapped", header(1, 2, 2, 24) + kPixelsBgr, ZpTgaError::Unsupported},
        {"run-length colour mapped", header(9, 2, 2, 24) + kPixelsBgr, ZpTgaError::Unsupported},
        {"grey", header(3, 2, 2, 24) + kPixelsBgr, ZpTgaError::Unsupported},
        {"run-length grey", header(11, 2, 2, 24) + kPixelsBgr, ZpTgaError::Unsupported},
        {"15 bits", header(2, 2, 2, 15) + Bytes(8, 0), ZpTgaError::Unsupported},
        {"8-bit grey unless asked for", header(3, 2, 2, 8) + Bytes(4, 0), ZpTgaError::Unsupported},
        {"8-bit true colour", header(2, 2, 2, 8) + Bytes(4, 0), ZpTgaError::Unsupported},
        {"40 bits", header(2, 2, 2, 40) + Bytes(20, 0), ZpTgaError::Unsupported},
        {"zero width", header(2, 0, 2, 24), ZpTgaError::Unsupported},
        {"zero height", header(2, 2, 0, 24), ZpTgaError::Unsupported},
        // 65535 x 65535 x 4 is beyond 32 bits: refused without allocating.
        {"huge", header(2, 65535, 65535, 32), ZpTgaError::TooLarge},
        {"wide", header(10, kZpTgaMaxSide + 1, 1, 24), ZpTgaError::TooLarge},
        {"truncated pixels", header(2, 2, 2, 24) + Bytes(11, 0), ZpTgaError::ShortRead},
        {"header promising many pixels", header(2, 16000, 16000, 32) + Bytes(64, 0), ZpTgaError::ShortRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZpTgaImage image;
        ZpTgaError error = ZpTgaError::None;
        EXPECT_FALSE(read(c.file, image, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(image.width, 0u);
        EXPECT_TRUE(image.pixels.empty());
    }
    ZpTgaImage image;
    ZpTgaError error = ZpTgaError::None;
    EXPECT_FALSE(readTga(nullptr, image, &error));
    EXPECT_EQ(error, ZpTgaError::NoFile);
}

TEST(Tga, TinyFilesNeverAskForHugeMemory)
{
    struct Case { const char* what; Bytes file; };
    const Case cases[] = {
        // An image ID reaching past the end of the file: nothing is left for the pixels.
        {"image id past the end", header(2, kZpTgaMaxSide, kZpTgaMaxSide, 32, 255)},
        {"image id and colour map past the end", [] {
             Bytes h = header(2, 4096, 4096, 24, 200);
             h[1] = 1;
             h[5] = 0xFF;
             h[6] = 0xFF;
             h[7] = 32;
             return h;
         }()},
        // A run-length header claiming 1 GiB of pixels over a few bytes: a packet holds 128 pixels at most.
        {"run-length claiming a huge image", header(10, kZpTgaMaxSide, kZpTgaMaxSide, 32) + Bytes{255, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gLargestAllocation = 0;
        ZpTgaImage image;
        ZpTgaError error = ZpTgaError::None;
        EXPECT_FALSE(read(c.file, image, error));
        EXPECT_EQ(error, ZpTgaError::ShortRead);
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_LT(gLargestAllocation.load(), size_t(1) << 20);
    }
}

TEST(Tga, IdentifierFieldsOfAnyLengthAreSkipped)
{
    for (int length : {1, 17, 255}) {
        ZpTgaImage image;
        ZpTgaError error;
        ASSERT_TRUE(read(header(2, 2, 2, 24, uint8_t(length)) + Bytes(size_t(length), 0xAB) + kPixelsBgr, image, error));
        EXPECT_EQ(image.pixels, kExpectedRgb);
    }
}

TEST(Tga, TopLeftFilesComeOutBottomRowFirst)
{
    // The same picture stored bottom row first and top row first (descriptor bit 5) reads the same.
    Bytes bottomFirst = header(2, 2, 2, 24) + kPixelsBgr;
    Bytes topFirst = header(2, 2, 2, 24) + Bytes(kPixelsBgr.begin() + 6, kPixelsBgr.end())
                     + Bytes(kPixelsBgr.begin(), kPixelsBgr.begin() + 6);
    topFirst[17] = 0x20;
    ZpTgaImage a, b;
    ZpTgaError error;
    ASSERT_TRUE(read(bottomFirst, a, error));
    ASSERT_TRUE(read(topFirst, b, error));
    EXPECT_EQ(a.pixels, kExpectedRgb);
    EXPECT_EQ(b.pixels, kExpectedRgb);
}

TEST(Tga, GreyImagesWhenAskedFor)
{
    // Uncompressed and run-length 8-bit grey, three rows stored top first: bytes unchanged, rows turned over.
    Bytes raw = header(3, 2, 3, 8) + Bytes{1, 2, 3, 4, 5, 6};
    raw[17] = 0x20;
    Bytes runs = header(11, 2, 3, 8) + Bytes{128 + 1, 9, 1, 7, 8, 128 + 1, 5};
    for (const auto& c : {std::make_pair(raw, Bytes{5, 6, 3, 4, 1, 2}), std::make_pair(runs, Bytes{9, 9, 7, 8, 5, 5})}) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(c.first.data(), 1, c.first.size(), file);
        std::rewind(file);
        ZpTgaImage image;
        ZpTgaError error;
        ASSERT_TRUE(readTga(file, image, &error, true));
        std::fclose(file);
        EXPECT_EQ(image.bytesPerPixel, 1u);
        EXPECT_EQ(image.pixels, c.second);
    }
}
