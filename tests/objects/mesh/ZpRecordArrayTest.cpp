// Write stamps of the record array: every way of reaching a writable record marks the chunks it may reach,
// reads through the const interface mark nothing, and stamps taken earlier see exactly the later writes.
#include "objects/mesh/ZpMeshRecords.h"
#include "objects/mesh/ZpRecordArray.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Array = ZpRecordArray<ZpMeshEdge>;
// The record numbers in the cases below are written for 32 records a chunk: 70 / 32 lands in chunk
// 2 and 319 / 32 in chunk 9. With another chunk size the expected lists no longer fit.
constexpr size_t kChunk = Array::kChunkRecords;

// Takes the array as const, so that asking marks nothing itself. It walks the chunks the array has
// now, so chunks cut off by a shrink do not appear.
std::vector<size_t> writtenChunks(const Array& array, uint64_t stamp)
{
    std::vector<size_t> chunks;
    for (size_t c = 0; c < array.chunkCount(); ++c)
        if (array.writtenSince(c, stamp))
            chunks.push_back(c);
    return chunks;
}

// Half open: range(3, 10) gives 3 to 9.
std::vector<size_t> range(size_t first, size_t last)
{
    std::vector<size_t> out;
    for (size_t c = first; c < last; ++c)
        out.push_back(c);
    return out;
}

} // namespace

TEST(RecordArray, EachWayOfWritingMarksTheChunksItMayReach)
{
    struct Case
    {
        std::string name;
        std::function<void(Array&)> write;
        // Compared as a whole list in ascending order, so a chunk marked without need fails just
        // like a missed one.
        std::vector<size_t> chunks;
    };
    // 10 chunks of records (320).
    const std::vector<Case> cases = {
        {"index", [](Array& a) { a[70].v1 = 3; }, {2}},
        {"at", [](Array& a) { a.at(319).v2 = 3; }, {9}},
        {"back", [](Array& a) { a.back().mark = 1; }, {9}},
        {"front", [](Array& a) { a.front().mark = 1; }, {0}},
        {"explicit touch", [](Array& a) { a.touch(33); }, {1}},
        {"push_back", [](Array& a) { a.push_back(ZpMeshEdge()); }, {10}},
        {"emplace_back", [](Array& a) { a.emplace_back(); }, {10}},
        {"pop_back", [](Array& a) { a.pop_back(); }, {9}},
        {"erase from the middle", [](Array& a) { a.erase(a.cbegin() + 100); }, range(3, 10)},
        {"insert", [](Array& a) { a.insert(a.cbegin() + 64, ZpMeshEdge()); }, range(2, 11)},
        {"grow", [](Array& a) { a.resize(400); }, range(10, 13)},
        {"shrink", [](Array& a) { a.resize(100); }, {3}},
        {"writable iteration", [](Array& a) { for (ZpMeshEdge& e : a) e.mark = 0; }, range(0, 10)},
        {"writable data", [](Array& a) { a.data()[5].v1 = 1; }, range(0, 10)},
        {"assignment", [](Array& a) { a = std::vector<ZpMeshEdge>(64); }, range(0, 2)},
        {"const reads", [](Array& a) {
             // The const reference picks the const overloads; the same loop over a itself would
             // mark every chunk.
             const Array& c = a;
             int sum = 0;
             for (const ZpMeshEdge& e : c)
                 sum += e.v1;
             sum += c[40].v2 + c.plain()[41].v1;
             EXPECT_EQ(sum, 0);
         }, {}},
    };
    for (const Case& c : cases) {
        Array array(10 * kChunk);
        const uint64_t stamp = array.nextWriteStamp();
        EXPECT_TRUE(writtenChunks(array, stamp).empty()) << c.name;
        c.write(array);
        // Erasing record 100 moves what lies behind it, so chunks 100 / 32 = 3 to 9 count. Growing
        // to 400 records starts in chunk 320 / 32 = 10 and ends in chunk 12.
        EXPECT_EQ(writtenChunks(array, stamp), c.chunks) << c.name;
        // A stamp taken after the write sees nothing more.
        EXPECT_TRUE(writtenChunks(array, array.nextWriteStamp()).empty()) << c.name;
    }
}

TEST(RecordArray, AnOlderStampSeesEveryWriteSinceItAndAMovedArrayCountsAsWritten)
{
    Array array(4 * kChunk);
    const uint64_t first = array.nextWriteStamp();
    array[0].v1 = 1;
    const uint64_t second = array.nextWriteStamp();
    array[3 * kChunk].v1 = 1;
    EXPECT_EQ(writtenChunks(array, first), (std::vector<size_t>{0, 3}));
    EXPECT_EQ(writtenChunks(array, second), (std::vector<size_t>{3}));

    Array other(2 * kChunk);
    // Taken before the move, so all four chunks must count as written against it, even chunks 1
    // and 2, whose records have not changed since their array was made.
    const uint64_t stamp = other.nextWriteStamp();
    other = std::move(array);
    EXPECT_EQ(writtenChunks(other, stamp), range(0, 4));
    EXPECT_EQ(other.size(), 4 * kChunk);
    EXPECT_EQ(other[0].v1, 1);
}
