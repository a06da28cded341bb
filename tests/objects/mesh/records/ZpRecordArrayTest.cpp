// Write stamps of the record array: every way of reaching a writable record marks the chunks it may reach,
// reads through the const interface mark nothing, and stamps taken earlier see exactly the later writes (a write
// of fields no follower reads moving on only the stamps that had seen every write before it); a large
// array's growth keeps every record and set; a plain array sized into a fresh block keeps its elements as a
// resize would.
#include "objects/mesh/records/ZpFreshArray.h"
#include "objects/mesh/records/ZpMeshRecords.h"
#include "objects/mesh/records/ZpRecordArray.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Array = ZpRecordArray<ZpMeshEdge>;
constexpr size_t kChunk = Array::kChunkRecords;

std::vector<size_t> writtenChunks(const Array& array, uint64_t stamp)
{
    std::vector<size_t> chunks;
    for (size_t c = 0; c < array.chunkCount(); ++c)
        if (array.writtenSince(c, stamp))
            chunks.push_back(c);
    return chunks;
}

// A record read without writing it (a writable reference would mark its chunk).
const ZpMeshEdge& own(const Array& array, size_t i)
{
    return array[i];
}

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
    const uint64_t stamp = other.nextWriteStamp();
    other = std::move(array);
    EXPECT_EQ(writtenChunks(other, stamp), range(0, 4));
    EXPECT_EQ(other.size(), 4 * kChunk);
    EXPECT_EQ(other[0].v1, 1);
}

// A write of fields the followers do not read moves on the stamps of the followers that had seen every write
// before it, and only those: a follower behind (a write, a placed move or a whole write since its stamp) still
// finds those chunks and the new ones written, and a stamp not handed over sees the new writes as ever.
TEST(RecordArray, AWriteOfUnreadFieldsMovesOnOnlyTheStampsThatHadSeenEveryWrite)
{
    struct Case
    {
        const char* name;
        std::function<void(Array&)> before;
        std::vector<size_t> behind;
    };
    const Case cases[] = {
        {"nothing written since", [](Array&) {}, {}},
        {"a record written", [](Array& a) { a[2 * kChunk].v1 = 7; }, {1, 2}},
        {"a placed move", [](Array& a) { a.moveRecord(3 * kChunk, 3 * kChunk + 1, true); }, {1, 3}},
        {"every record written", [](Array& a) { a.touchAll(); }, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Array array(4 * kChunk);
        uint64_t follower = array.nextWriteStamp();
        c.before(array);
        EXPECT_EQ(array.unwrittenSince(follower), c.behind.empty()) << c.name;
        uint64_t current = array.nextWriteStamp();
        const uint64_t kept = array.nextWriteStamp();
        EXPECT_TRUE(array.unwrittenSince(current)) << c.name;
        zpWriteUnread(array, {&follower, &current}, [&array]() { array[kChunk + 1].selected = 1; });
        EXPECT_TRUE(writtenChunks(array, current).empty()) << c.name;
        EXPECT_EQ(writtenChunks(array, follower), c.behind) << c.name;
        EXPECT_EQ(writtenChunks(array, kept), (std::vector<size_t>{1})) << c.name;
        EXPECT_EQ(own(array, kChunk + 1).selected, 1) << c.name;
    }
}

// Ids follow the records through appends and removals (ascending with the index); any other reordering gives
// fresh ids in a new epoch. A record moved down by a compaction takes its chunk's stamp along instead of a new
// one, and a renumbering write is no write.
TEST(RecordArray, IdsStayWithTheirRecordsAndMovedRecordsCarryTheirStamps)
{
    Array array(4 * kChunk);
    for (size_t i = 0; i < array.size(); ++i)
        array[i].scratchWord = int(i);
    const uint64_t epoch = array.idEpoch();
    const uint64_t stamp = array.nextWriteStamp();
    array[64].v1 = 7;
    array.renumbering(100).v2 = 9;
    // The compaction of the mesh: survivors moved down one by one, their ids dropped with the records.
    const std::vector<int> doomed = {5, 40};
    size_t write = 5;
    for (size_t g = 5, k = 0; g < array.size(); ++g) {
        if (k < doomed.size() && size_t(doomed[k]) == g) {
            ++k;
            continue;
        }
        array.moveRecord(write++, g);
    }
    array.dropIds(doomed);
    array.resize(write);
    EXPECT_EQ(array.layoutCount(), 4 * kChunk - 7);
    // Record 64 went to chunk 1 with its stamp; chunk 3 is where the array ends now.
    EXPECT_EQ(writtenChunks(array, stamp), (std::vector<size_t>{1, 2, 3}));
    ASSERT_EQ(array.ids().size(), array.size());
    EXPECT_EQ(array.idEpoch(), epoch);
    for (size_t i = 0; i < array.size(); ++i)
        ASSERT_EQ(array.ids()[i], uint32_t(array[i].scratchWord)) << i;
    EXPECT_EQ(array[62].v1, 7);
    EXPECT_EQ(array[98].v2, 9);

    const uint64_t unmoved = array.nextWriteStamp();
    array.push_back(ZpMeshEdge());
    EXPECT_EQ(array.ids().back(), 4 * kChunk);
    array.erase(array.cbegin());
    EXPECT_EQ(array.ids().front(), 1u);
    EXPECT_EQ(array.idEpoch(), epoch);
    EXPECT_EQ(writtenChunks(array, unmoved), range(0, 4));

    struct Case
    {
        std::string name;
        std::function<void(Array&)> reorder;
    };
    const std::vector<Case> cases = {
        {"insert", [](Array& a) { a.insert(a.cbegin() + 3, ZpMeshEdge()); }},
        {"assignment", [](Array& a) { a = std::vector<ZpMeshEdge>(10); }},
        {"swap", [](Array& a) {
             std::vector<ZpMeshEdge> other(5);
             a.swap(other);
         }},
        {"clear", [](Array& a) { a.clear(); }},
    };
    for (const Case& c : cases) {
        Array copy(array);
        const uint64_t before = copy.idEpoch();
        c.reorder(copy);
        EXPECT_NE(copy.idEpoch(), before) << c.name;
        ASSERT_EQ(copy.ids().size(), copy.size()) << c.name;
        for (size_t i = 0; i < copy.ids().size(); ++i)
            ASSERT_EQ(copy.ids()[i], uint32_t(i)) << c.name;
    }
}

// Moves and renumberings made with `placed` count as writes for readers by index and not for readers that
// follow the records by id.
TEST(RecordArray, PlacedMovesAndRenumberingsAreWritesOnlyForReadersByIndex)
{
    Array array(4 * kChunk);
    const uint64_t stamp = array.nextWriteStamp();
    array.renumbering(10, true).v1 = 3;
    array.renumbering(40).v1 = 4;
    size_t write = 70;
    for (size_t g = 71; g < array.size(); ++g)
        array.moveRecord(write++, g, true);
    array.dropIds({70});
    array.resize(write);
    std::vector<size_t> content;
    for (size_t c = 0; c < array.chunkCount(); ++c)
        if (array.contentWrittenSince(c, stamp))
            content.push_back(c);
    // The resize marks the chunk the array now ends in; chunks 2 and 3 took moved records, chunk 0 a placed
    // renumbering, chunk 1 one that no reader sees.
    EXPECT_EQ(content, (std::vector<size_t>{3}));
    EXPECT_EQ(writtenChunks(array, stamp), (std::vector<size_t>{0, 2, 3}));
    EXPECT_TRUE(writtenChunks(array, array.nextWriteStamp()).empty());
}

// The selection flag, kept flag and mark written through `flag` are writes of the content but not of the rest
// of the record (which an undo capture then takes from the capture before); any other member, or any other way
// of writing, is a write of both, and a moved record carries both stamps to its new chunk.
TEST(RecordArray, FlagWritesAreWritesOfTheContentAlone)
{
    Array array(5 * kChunk);
    const uint64_t stamp = array.nextWriteStamp();
    array.flag(5, &ZpMeshEdge::selected) = 1;
    array.flag(40, &ZpMeshEdge::mark) = 2;
    array.flag(70, &ZpMeshEdge::prevSelected) = 1;
    array.flag(100, &ZpMeshEdge::v1) = 9;
    array[130].selected = 1;
    const auto chunks = [&](bool body) {
        std::vector<size_t> out;
        for (size_t c = 0; c < array.chunkCount(); ++c)
            if (body ? array.bodyWrittenSince(c, stamp) : array.contentWrittenSince(c, stamp))
                out.push_back(c);
        return out;
    };
    EXPECT_EQ(chunks(false), range(0, 5));
    EXPECT_EQ(chunks(true), (std::vector<size_t>{3, 4}));
    EXPECT_EQ(own(array, 5).selected, 1);
    EXPECT_EQ(own(array, 40).mark, 2);
    EXPECT_EQ(own(array, 70).prevSelected, 1);
    EXPECT_EQ(own(array, 100).v1, 9);
    // Record 100 moved down into chunk 0, whose own records had their flags written only.
    array.moveRecord(1, 100);
    EXPECT_EQ(chunks(true), (std::vector<size_t>{0, 3, 4}));
    const uint64_t later = array.nextWriteStamp();
    array.flag(2, &ZpMeshEdge::selected) = 0;
    EXPECT_TRUE(array.contentWrittenSince(0, later));
    EXPECT_FALSE(array.bodyWrittenSince(0, later));
    // Readers of positions and ends pass over the flag write, not over a renumbering that places records by
    // index nor over a plain write.
    EXPECT_FALSE(array.writtenBesidesFlagsSince(0, later));
    EXPECT_TRUE(array.writtenSince(0, later));
    array.renumbering(kChunk + 1, true).v1 = 4;
    array[2 * kChunk].v2 = 5;
    std::vector<size_t> besides;
    for (size_t c = 0; c < array.chunkCount(); ++c)
        if (array.writtenBesidesFlagsSince(c, later))
            besides.push_back(c);
    EXPECT_EQ(besides, (std::vector<size_t>{1, 2}));
}

// The id version tells a reader whether the ids are still those it saw: writes and moves leave it, every
// change of the ids moves it on.
// Which members are flags is the record type's to say: a type that names none (here one with a member called
// "selected" too) has every write through `flag` stamped as a write of the record, which readers of the rest
// then look at again.
TEST(RecordArray, OnlyTheMembersTheRecordTypeNamesAreFlags)
{
    struct Unflagged
    {
        int selected = 0;
        int mark = 0;
    };
    ZpRecordArray<Unflagged> plain(2 * kChunk);
    Array mesh(2 * kChunk);
    const uint64_t plainStamp = plain.nextWriteStamp();
    const uint64_t meshStamp = mesh.nextWriteStamp();
    plain.flag(1, &Unflagged::selected) = 1;
    plain.flag(kChunk, &Unflagged::mark) = 1;
    mesh.flag(1, &ZpMeshEdge::selected) = 1;
    mesh.flag(kChunk, &ZpMeshEdge::mark) = 1;
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_TRUE(plain.contentWrittenSince(c, plainStamp)) << c;
        EXPECT_TRUE(plain.bodyWrittenSince(c, plainStamp)) << c;
        EXPECT_TRUE(mesh.contentWrittenSince(c, meshStamp)) << c;
        EXPECT_FALSE(mesh.bodyWrittenSince(c, meshStamp)) << c;
    }
    EXPECT_EQ(plain.plain()[1].selected, 1);
    EXPECT_EQ(plain.plain()[kChunk].mark, 1);
}

TEST(RecordArray, IdVersionMovesOnlyWhenTheIdsChange)
{
    Array array(3 * kChunk);
    uint64_t version = array.idVersion();
    array[5].v1 = 2;
    array.renumbering(6, true).v2 = 3;
    array.moveRecord(1, 2, true);
    EXPECT_EQ(array.idVersion(), version);
    struct Case
    {
        std::string name;
        std::function<void(Array&)> change;
    };
    const std::vector<Case> cases = {
        {"append", [](Array& a) { a.push_back(ZpMeshEdge()); }},
        {"pop", [](Array& a) { a.pop_back(); }},
        {"drop", [](Array& a) {
             a.dropIds({3});
             a.resize(a.size() - 1);
         }},
        {"set", [](Array& a) {
             std::vector<uint32_t> ids(a.size());
             for (size_t i = 0; i < ids.size(); ++i)
                 ids[i] = uint32_t(2 * i);
             a.setIds(ids, a.idEpoch());
         }},
        {"insert", [](Array& a) { a.insert(a.cbegin(), ZpMeshEdge()); }},
        {"replace", [](Array& a) { a = std::vector<ZpMeshEdge>(4); }},
    };
    for (const Case& c : cases) {
        c.change(array);
        EXPECT_NE(array.idVersion(), version) << c.name;
        version = array.idVersion();
    }
}

// A large array (past a megabyte of records) grows into a fresh block by a path of its own: every way of growing
// keeps the records, their int sets, ids and stamps as the plain array would, also when the value appended is
// one of the array's own records, which the move leaves behind.
TEST(RecordArray, ALargeArrayGrowsLikeThePlainArray)
{
    struct Case
    {
        std::string name;
        std::function<void(Array&)> grow;
        std::function<void(std::vector<ZpMeshEdge>&)> plainGrow;
    };
    const std::vector<Case> cases = {
        {"push_back of its own record", [](Array& a) { a.push_back(own(a, 7)); },
         [](std::vector<ZpMeshEdge>& a) { a.push_back(a[7]); }},
        {"moved push_back", [](Array& a) { ZpMeshEdge e = own(a, 9); a.push_back(std::move(e)); },
         [](std::vector<ZpMeshEdge>& a) { ZpMeshEdge e = a[9]; a.push_back(std::move(e)); }},
        {"emplace_back of its own record", [](Array& a) { a.emplace_back(own(a, 3)); },
         [](std::vector<ZpMeshEdge>& a) { a.emplace_back(a[3]); }},
        {"resize", [](Array& a) { a.resize(a.size() + 100); },
         [](std::vector<ZpMeshEdge>& a) { a.resize(a.size() + 100); }},
        {"resize with its own record", [](Array& a) { a.resize(a.size() * 3, own(a, 11)); },
         [](std::vector<ZpMeshEdge>& a) { a.resize(a.size() * 3, a[11]); }},
        {"reserve then append", [](Array& a) { a.reserve(a.size() + 50); a.push_back(own(a, 1)); },
         [](std::vector<ZpMeshEdge>& a) { a.reserve(a.size() + 50); a.push_back(a[1]); }},
    };
    // Enough edges for a few megabytes; every record different, some with int sets past their inline slots.
    const size_t n = (size_t(4) << 20) / sizeof(ZpMeshEdge);
    std::vector<ZpMeshEdge> records(n);
    for (size_t i = 0; i < n; ++i) {
        records[i].v1 = int(i);
        records[i].v2 = int(i % 977);
        for (size_t k = 0; k < i % 5; ++k)
            records[i].faces.push_back(int(i + k));
    }
    for (const Case& c : cases) {
        Array array(records);
        // The plain array would move at the next append.
        array.shrink_to_fit();
        std::vector<ZpMeshEdge> expected = records;
        expected.shrink_to_fit();
        const std::vector<uint32_t> ids = array.ids();
        const uint64_t epoch = array.idEpoch();
        const uint64_t stamp = array.nextWriteStamp();
        c.grow(array);
        c.plainGrow(expected);
        ASSERT_EQ(array.size(), expected.size()) << c.name;
        EXPECT_TRUE(array == expected) << c.name;
        EXPECT_GE(array.capacity(), expected.size()) << c.name;
        // The old records keep their ids and count as unwritten; the appended ones are new.
        EXPECT_EQ(array.idEpoch(), epoch) << c.name;
        ASSERT_EQ(array.ids().size(), array.size()) << c.name;
        EXPECT_TRUE(std::equal(ids.begin(), ids.end(), array.ids().begin())) << c.name;
        const size_t firstNew = n / kChunk;
        EXPECT_EQ(writtenChunks(array, stamp), range(firstNew, array.chunkCount())) << c.name;
    }
}

// Room reserved for a large array has slack past the request, so that the few records an edit adds after a bulk
// addition land in the same block (a move copies every record into fresh pages); the records stay as appended.
TEST(RecordArray, ALargeReserveLeavesRoomForAFewMoreRecords)
{
    const size_t n = (size_t(4) << 20) / sizeof(ZpMeshEdge);
    Array array(std::vector<ZpMeshEdge>(n / 2));
    array.shrink_to_fit();
    array.reserve(n);
    const ZpMeshEdge* block = array.plain().data();
    for (size_t i = n / 2; i < n + n / 10; ++i) {
        ZpMeshEdge edge;
        edge.v1 = int(i);
        array.push_back(edge);
    }
    EXPECT_EQ(array.plain().data(), block);
    ASSERT_EQ(array.size(), n + n / 10);
    EXPECT_EQ(array[n / 2].v1, int(n / 2));
    EXPECT_EQ(array.back().v1, int(n + n / 10 - 1));
}

// Copying or moving a set hands over its members, inline or on the heap (also a set that outgrew its inline
// slots and shrank back); a copy is independent of its source, and the set moved from stays usable (it is
// assigned, appended to and destroyed like any other), which a large array moving to a larger block relies on.
TEST(RecordArray, CopiedAndMovedIntSetsKeepTheirMembersAndLeaveTheirSourceUsable)
{
    for (const size_t n : {size_t(0), size_t(2), size_t(6), size_t(7), size_t(40), size_t(100)}) {
        ZpVertexIntSet source;
        std::vector<int> members;
        for (size_t k = 0; k < n; ++k) {
            source.push_back(int(3 * k + 1));
            members.push_back(int(3 * k + 1));
        }
        // Past 40 members the set shrinks back under its inline slots, keeping its heap block.
        if (n > 40) {
            source.erase(source.begin() + 3, source.end());
            members.resize(3);
        }
        ZpVertexIntSet copy(source);
        EXPECT_EQ(copy.toVector(), members) << n;
        EXPECT_TRUE(copy == source) << n;
        copy.push_back(-5);
        EXPECT_EQ(source.toVector(), members) << n;
        EXPECT_EQ(copy.size(), members.size() + 1) << n;
        ZpVertexIntSet moved(std::move(source));
        EXPECT_EQ(moved.toVector(), members) << n;
        source = ZpVertexIntSet{5, 6};
        source.push_back(7);
        EXPECT_EQ(source.toVector(), std::vector<int>({5, 6, 7})) << n;
        EXPECT_EQ(moved.toVector(), members) << n;

        ZpVertexIntSet assigned{9};
        ZpVertexIntSet from(moved);
        assigned = std::move(from);
        EXPECT_EQ(assigned.toVector(), members) << n;
        from.clear();
        for (int k = 0; k < 10; ++k)
            from.push_back(k);
        EXPECT_EQ(from.size(), 10u) << n;
        EXPECT_EQ(assigned.toVector(), members) << n;
    }
}

// Random runs of appends, removals, clears, resizes, copies and moves on both set sizes the records use, each step
// checked against a plain vector: a set on the heap keeps its block's address where its inline slots were, so
// every change between the two places must carry the members over.
template <class Set>
void checkIntSetAgainstVector(uint32_t seed)
{
    uint32_t state = seed;
    const auto random = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    Set set;
    std::vector<int> members;
    for (int step = 0; step < 4000; ++step) {
        switch (random(8)) {
        case 0:
        case 1:
        case 2: {
            const int value = int(random(1000));
            set.push_back(value);
            members.push_back(value);
            break;
        }
        case 3:
            if (!members.empty()) {
                const size_t at = random(uint32_t(members.size()));
                set.erase(set.begin() + at);
                members.erase(members.begin() + std::ptrdiff_t(at));
            }
            break;
        case 4: {
            const size_t n = random(12);
            set.resize(n, 7);
            members.resize(n, 7);
            break;
        }
        case 5: {
            Set copy(set);
            set = Set();
            set = copy;
            break;
        }
        case 6: {
            Set moved(std::move(set));
            set = std::move(moved);
            break;
        }
        default:
            if (random(4) == 0) {
                set.clear();
                members.clear();
            }
            break;
        }
        ASSERT_EQ(set.toVector(), members) << "seed " << seed << ", step " << step;
    }
}

TEST(RecordArray, IntSetsFollowAPlainVectorThroughRandomChanges)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        checkIntSetAgainstVector<ZpEdgeIntSet>(seed);
        checkIntSetAgainstVector<ZpVertexIntSet>(seed);
    }
}

// Sizing into a fresh block (a megabyte or more) or in place keeps the elements there were, sets on the heap
// included, and makes the new ones as a resize would; shrinking keeps the first ones.
TEST(RecordArray, AFreshlySizedPlainArrayKeepsItsElementsAsAResizeWould)
{
    const size_t large = (size_t(2) << 20) / sizeof(ZpMeshEdge);
    struct Case
    {
        size_t from;
        size_t to;
    };
    const Case cases[] = {{0, 10}, {100, 300}, {100, large}, {large / 2, large}, {large, 40}, {0, large}};
    for (const Case& c : cases) {
        std::vector<ZpMeshEdge> edges(c.from);
        for (size_t i = 0; i < c.from; ++i) {
            edges[i].v1 = int(i);
            for (size_t k = 0; k < i % 5; ++k)
                edges[i].faces.push_back(int(i + k));
        }
        std::vector<ZpMeshEdge> expected = edges;
        expected.resize(c.to);
        zpResizeFresh(edges, c.to);
        EXPECT_TRUE(edges == expected) << c.from << " -> " << c.to;
    }
    // The working arrays' allocator takes the same path.
    ZpWorkArray<int> words(1000, 7);
    zpResizeFresh(words, size_t(1) << 20);
    ASSERT_EQ(words.size(), size_t(1) << 20);
    EXPECT_EQ(std::count(words.begin(), words.end(), 7), 1000);
    EXPECT_EQ(std::count(words.begin(), words.end(), 0), (1 << 20) - 1000);
}

// Dropping the ids of removed records keeps every other id in order, wherever the removals are: none, the first
// record, the last, a run in the middle, all of them, and indices past the end, which name no record.
TEST(RecordIds, DropKeepsTheSurvivorsIdsInOrder)
{
    const std::vector<std::vector<int>> removals = {
        {}, {0}, {9}, {3, 4, 5}, {0, 2, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {8, 12}, {12},
    };
    for (const std::vector<int>& removed : removals) {
        ZpRecordIds ids;
        ids.fresh(10);
        const std::vector<uint32_t> before = ids.ids();
        const uint64_t version = ids.version();
        ids.drop(removed);
        std::vector<uint32_t> expected;
        for (int i = 0; i < 10; ++i)
            if (std::find(removed.begin(), removed.end(), i) == removed.end())
                expected.push_back(before[size_t(i)]);
        EXPECT_EQ(ids.ids(), expected) << ::testing::PrintToString(removed);
        EXPECT_GT(ids.version(), version) << ::testing::PrintToString(removed);
    }
}
