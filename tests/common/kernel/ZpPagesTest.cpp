// The page layer: fresh aligned mappings, prefaulting (whole pages inside the block only, the runs missing
// between present ones, stopping when told), giving pages back, and file mappings.
#include "kernel/ZpPages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

// A fresh block of many megabytes (a new mapping, as the allocator gives a large array that moves) ends with every
// page inside it present and cleared, whichever page size the system gives it, and no page outside it is touched:
// the block starts past a page boundary, as an allocator's block does, and ends inside a page.
TEST(Pages, PrefaultingAFreshLargeBlockMakesItsPagesPresentAndNoOthers)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t pages = (size_t(24) << 20) / page;
    void* mapped = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* base = static_cast<char*>(mapped);
    if (madvise(base, page, MADV_POPULATE_WRITE) != 0) {
        munmap(base, pages * page);
        GTEST_SKIP() << "no MADV_POPULATE_WRITE";
    }
    // The first page was made present by the probe: the block starts two pages on.
    const size_t firstPage = 2;
    const size_t lastPage = pages - 3;
    char* block = base + firstPage * page + 16;
    const size_t bytes = (lastPage - firstPage) * page - 16 - 100;
    zp::pages::prefault(block, bytes);
    std::vector<unsigned char> present(pages, 0);
    ASSERT_EQ(mincore(base, pages * page, present.data()), 0);
    // Whole pages inside the block are present; the pages the block only starts or ends in need not be.
    for (size_t p = firstPage + 1; p + 1 < lastPage; ++p)
        ASSERT_TRUE(present[p] & 1) << p;
    for (size_t p = lastPage; p < pages; ++p)
        EXPECT_FALSE(present[p] & 1) << p;
    EXPECT_FALSE(present[1] & 1);
    EXPECT_TRUE(std::all_of(block, block + bytes, [](char c) { return c == 0; }));
    for (size_t i = 0; i < bytes; i += 4093)
        block[i] = char(i % 127);
    for (size_t i = 0; i < bytes; i += 4093)
        ASSERT_EQ(block[i], char(i % 127)) << i;
    munmap(base, pages * page);
#else
    GTEST_SKIP() << "pages are faulted as written here";
#endif
}

// A block whose pages are partly present already (one the allocator reused) ends with every page present: the
// runs missing between, before and after the present ones are all asked for.
TEST(Pages, PrefaultingMakesEveryPageOfAPartlyPresentBlockPresent)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t pages = 1000;
    void* mapped = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* block = static_cast<char*>(mapped);
    // The system must offer the request at all (older kernels do not).
    if (madvise(block, page, MADV_POPULATE_WRITE) != 0) {
        munmap(block, pages * page);
        GTEST_SKIP() << "no MADV_POPULATE_WRITE";
    }
    for (const size_t p : {size_t(1), size_t(2), size_t(255), size_t(256), size_t(300), size_t(511), size_t(998)})
        block[p * page] = 1;
    std::vector<unsigned char> present(pages, 0);
    ASSERT_EQ(mincore(block, pages * page, present.data()), 0);
    EXPECT_EQ(std::count_if(present.begin(), present.end(), [](unsigned char r) { return (r & 1) != 0; }), 8);
    zp::pages::prefault(block, pages * page);
    ASSERT_EQ(mincore(block, pages * page, present.data()), 0);
    for (size_t p = 0; p < pages; ++p)
        EXPECT_TRUE(present[p] & 1) << p;
    EXPECT_EQ(block[2 * page], 1);
    EXPECT_EQ(block[3 * page], 0);
    munmap(block, pages * page);
#else
    GTEST_SKIP() << "pages are faulted as written here";
#endif
}


// A mapping starts on a 2 MB boundary, reads as zeros, takes writes over its whole length, and hands back the
// memory its pages held; a size of zero or one past the room the address space has gives a block or null.
TEST(Pages, AMappingIsAlignedZeroedWritableAndGivenBack)
{
    for (const size_t bytes : {size_t(1), size_t(4096), size_t(3) << 20, size_t(32) << 20}) {
        char* block = static_cast<char*>(zp::pages::map(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % zp::pages::kHugePage, 0u) << bytes;
        EXPECT_TRUE(std::all_of(block, block + bytes, [](char c) { return c == 0; })) << bytes;
        std::memset(block, 0x5a, bytes);
        EXPECT_EQ(block[bytes - 1], 0x5a);
        zp::pages::unmap(block, bytes);
    }
    EXPECT_EQ(zp::pages::map(SIZE_MAX - 4096), nullptr);
}

// Pages given back read as zeros and no longer count in the resident size; the partial pages at either end of
// the range keep what they held.
TEST(Pages, GivenBackPagesReadAsZerosAndLeaveTheResidentSize)
{
    constexpr size_t kBytes = size_t(64) << 20;
    char* block = static_cast<char*>(zp::pages::map(kBytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBytes);
    const size_t full = zp::pages::residentBytes();
    ASSERT_GT(full, kBytes);
    zp::pages::release(block + 100, kBytes - 200);
    const size_t after = zp::pages::residentBytes();
    EXPECT_LT(double(after), double(full) - 0.9 * double(kBytes)) << full << " " << after;
    EXPECT_EQ(block[99], 1);
    EXPECT_EQ(block[kBytes - 100], 1);
    EXPECT_EQ(block[zp::pages::pageSize()], 0);
    EXPECT_EQ(block[kBytes / 2], 0);
    zp::pages::unmap(block, kBytes);
}

// A prefault told to stop asks for no page after it is told; one told at once makes none present.
TEST(Pages, APrefaultToldToStopReturnsFalse)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr size_t kBytes = size_t(16) << 20;
    char* block = static_cast<char*>(zp::pages::map(kBytes));
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(zp::pages::prefault(block, kBytes, [] { return true; }));
    const size_t page = zp::pages::pageSize();
    std::vector<unsigned char> present(kBytes / page, 0);
    ASSERT_EQ(mincore(block, kBytes, present.data()), 0);
    EXPECT_TRUE(std::none_of(present.begin(), present.end(), [](unsigned char p) { return (p & 1) != 0; }));
    EXPECT_TRUE(zp::pages::prefault(block, kBytes, [] { return false; }));
    EXPECT_TRUE(zp::pages::prefault(block, kBytes));
    zp::pages::unmap(block, kBytes);
#else
    GTEST_SKIP() << "pages are faulted as written here";
#endif
}

// A file mapping holds the file's bytes; a closed descriptor or an empty length gives null.
TEST(Pages, AFileMappingHoldsTheFilesBytes)
{
#if defined(__linux__)
    char path[] = "/tmp/zp_pages_testXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "vertices and faces";
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    const char* bytes = zp::pages::mapFile(fd, text.size());
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, text.size()), text);
    zp::pages::unmapFile(bytes, text.size());
    EXPECT_EQ(zp::pages::mapFile(fd, 0), nullptr);
    close(fd);
    unlink(path);
    EXPECT_EQ(zp::pages::mapFile(-1, 10), nullptr);
#else
    GTEST_SKIP() << "no file mappings here";
#endif
}
