// Id tables of undo captures: where the records of one capture stand by id, in tables that share their
// unchanged segments with the capture before, and the ids of the live vertices, edges and faces they are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Bits set in a word, without relying on a popcount instruction in the target.
inline uint32_t zpBitCount(uint32_t x)
{
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    return (((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

// Per-chunk words of an id table in segments of kSegmentWords, shared with an earlier table wherever they are
// equal: an edit that appends or removes a few records changes a segment or two, so a capture's table costs
// what changed rather than a word per chunk of the whole array.
template <class W>
class ZpSharedWords
{
public:
    static constexpr size_t kSegmentShift = 8;
    static constexpr size_t kSegmentWords = size_t(1) << kSegmentShift;

    size_t size() const { return count; }
    W operator[](size_t k) const { return segments[k >> kSegmentShift]->data()[k & (kSegmentWords - 1)]; }
    bool operator==(const ZpSharedWords& other) const;
    // Whether word k lies in a segment held by both (and so equal in both).
    bool sharesSegmentOf(const ZpSharedWords& other, size_t k) const
    {
        const size_t s = k >> kSegmentShift;
        return s < segments.size() && s < other.segments.size() && segments[s] == other.segments[s];
    }
    // Takes `words`, sharing every segment equal to the one at the same place in `base` (may be null). Returns
    // the bytes newly allocated.
    size_t assign(const std::vector<W>& words, const ZpSharedWords* base);

private:
    std::vector<std::shared_ptr<const std::vector<W>>> segments;
    size_t count = 0;
};

// Where the records of one capture stand: their ids (ZpRecordArray::ids) in chunks of 32 ids, each with
// the index of its first record and a mask of the ids present. References kept as ids turn back into
// indices through this table.
struct ZpRecordIdTable
{
    static constexpr size_t kStartStride = 8;
    uint64_t epoch = 0;
    ZpSharedWords<uint32_t> present;
    // The index of the first record of every kStartStride-th chunk, and of every chunk from there (a table per
    // capture stays small). The offsets depend on the masks of their stride only, so they share as the masks do.
    std::vector<uint32_t> starts;
    ZpSharedWords<uint8_t> offsets;
    size_t count = 0;
    // The index of the first record of chunk k (count past the last chunk).
    size_t startOf(size_t k) const
    {
        if (k >= present.size())
            return count;
        return size_t(starts[k / kStartStride]) + offsets[k];
    }
    // The chunk holding the record at index i (< count).
    size_t chunkOfIndex(size_t i) const;
    // The index of an id; ids not present give the index they would have.
    size_t indexOf(uint32_t id) const
    {
        const size_t c = id >> 5;
        if (c >= present.size())
            return count;
        const uint32_t below = (id & 31) ? (present[c] & ((uint32_t(1) << (id & 31)) - 1)) : 0;
        return startOf(c) + size_t(zpBitCount(below));
    }
    bool samePlaces(const ZpRecordIdTable& other) const;
    // Whether the ids, in index order, are those of the table.
    bool followedBy(const std::vector<uint32_t>& ids, uint64_t idEpoch) const;
    // Ids below the returned one stand at the same index in the table and in `ids`.
    uint32_t sameBelow(const std::vector<uint32_t>& ids, uint64_t idEpoch) const;
    // The table of `ids`, or `base` itself where the ids are the base's; adds the bytes of a new table to `bytes`.
    static std::shared_ptr<const ZpRecordIdTable> make(const std::vector<uint32_t>& ids, uint64_t idEpoch,
                                                      const std::shared_ptr<const ZpRecordIdTable>& base,
                                                      size_t& bytes);
};

// The three arrays that refer to each other (vertices, edges, faces), in that order.
enum ZpMeshLinkedArray { kLinkedVertices = 0, kLinkedEdges = 1, kLinkedFaces = 2, kLinkedArrays = 3 };

struct ZpMeshIdTables;

// The ids the live vertices, edges and faces have (by index) and their id epochs.
struct ZpMeshLiveIds
{
    const std::vector<uint32_t>* ids[kLinkedArrays] = {nullptr, nullptr, nullptr};
    uint64_t epoch[kLinkedArrays] = {0, 0, 0};
    // For restores, worked out once before any array takes the captured ids: per array, whether the ids
    // follow `baseTables` and below which id they stand where `tables` has them.
    const ZpMeshIdTables* baseTables = nullptr;
    const ZpMeshIdTables* tables = nullptr;
    bool followsBase[kLinkedArrays] = {false, false, false};
    // Set by the caller where the ids are known to be unchanged since those of `baseTables` were taken.
    bool asBase[kLinkedArrays] = {false, false, false};
    uint32_t sameBelow[kLinkedArrays] = {0, 0, 0};
    // Works those out (both tables complete).
    void compare(const ZpMeshIdTables& base, const ZpMeshIdTables& captured);
};

// The id tables of one capture of the vertices, edges and faces: each array's records are chunked by id, and
// every reference to another of them is kept as an id looked up here.
struct ZpMeshIdTables
{
    std::shared_ptr<const ZpRecordIdTable> table[kLinkedArrays];
    // Builds the tables of the live ids, taking the base's where the ids stand as they did. Adds the bytes of
    // the new tables to `bytes`.
    static ZpMeshIdTables make(const ZpMeshLiveIds& live, const ZpMeshIdTables& base, size_t& bytes);
    bool complete() const { return table[0] && table[1] && table[2]; }
};
