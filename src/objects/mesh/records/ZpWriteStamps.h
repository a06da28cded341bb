// Per-chunk write stamps of a record array: which chunks of 32 records may have been written since a reader
// took a stamp, so that undo captures, render lists and pick grids look again only at those.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// Write stamps and id epochs come from one count for all arrays, so a stamp taken from an array never matches
// the writes of another made later at the same address.
inline uint64_t zpNextRecordStamp()
{
    static std::atomic<uint64_t> count{0};
    return ++count;
}

// Which int members of a record type are flags (a selection flag, the flag kept before a command, a mark):
// their writes are stamped for the readers of the contents but not for the readers of everything else. A
// record type with flags specialises it beside its definition; any other member write is a write of the record.
template <class T>
struct ZpRecordFlags
{
    static bool isFlag(int T::*) { return false; }
};

// Three stamps per chunk: any write (contents), writes of anything but the flags (body), and moves or
// renumberings that readers by index must see (places). The owner tells them every write, resize and move.
class ZpWriteStamps
{
public:
    static constexpr size_t kChunkShift = 5;
    static constexpr size_t kChunkRecords = size_t(1) << kChunkShift;

    ZpWriteStamps() = default;
    ZpWriteStamps(const ZpWriteStamps&) = delete;
    ZpWriteStamps& operator=(const ZpWriteStamps&) = delete;

    // --- predicates ---------------------------------------------------------------------------------------
    // The stamp the writes so far carry at most; every later write carries a higher one.
    uint64_t nextWriteStamp() const
    {
        const uint64_t taken = epoch;
        epoch = zpNextRecordStamp();
        return taken;
    }
    // Whether records of the chunk may have been written (or the chunk did not exist) after `stamp` was taken,
    // or records were moved into it or renumbered in it with `placed` (which readers by index must see).
    bool writtenSince(size_t chunk, uint64_t stamp) const
    {
        if (chunk < count && placeStamps[chunk].load(std::memory_order_relaxed) > stamp)
            return true;
        return contentWrittenSince(chunk, stamp);
    }
    // The same, leaving out moves and renumberings: for readers that follow records by id.
    bool contentWrittenSince(size_t chunk, uint64_t stamp) const
    {
        const uint64_t written = chunk < count ? stamps[chunk].load(std::memory_order_relaxed) : epoch;
        return std::max(written, wholeStamp) > stamp;
    }
    // The same, leaving out writes of the flags alone: a chunk not written otherwise since a capture holds that
    // capture's records with other flags.
    bool bodyWrittenSince(size_t chunk, uint64_t stamp) const
    {
        const uint64_t written = chunk < count ? bodyStamps[chunk].load(std::memory_order_relaxed) : epoch;
        return std::max(written, wholeStamp) > stamp;
    }
    // writtenSince leaving out writes of the flags alone: for readers of anything but the flags (positions,
    // window positions, ends, corners, centres).
    bool writtenBesidesFlagsSince(size_t chunk, uint64_t stamp) const
    {
        if (chunk < count && placeStamps[chunk].load(std::memory_order_relaxed) > stamp)
            return true;
        return bodyWrittenSince(chunk, stamp);
    }
    // Whether none of the first `chunks` chunks may have been written (or had records moved into it) since
    // `stamp` was taken.
    bool unwrittenSince(uint64_t stamp, size_t chunks) const
    {
        for (size_t c = 0; c < chunks; ++c)
            if (writtenSince(c, stamp))
                return false;
        return true;
    }
    // Counts the moves within the array: readers that keep records by index look again when it moved on.
    uint64_t layoutCount() const { return moves; }

    // --- writes -------------------------------------------------------------------------------------------
    // Record i written.
    void touch(size_t i)
    {
        const size_t chunk = i >> kChunkShift;
        if (chunk < count) {
            stamps[chunk].store(epoch, std::memory_order_relaxed);
            bodyStamps[chunk].store(epoch, std::memory_order_relaxed);
        }
    }
    // A flag of record i written (for contentWrittenSince only).
    void touchFlag(size_t i)
    {
        const size_t chunk = i >> kChunkShift;
        if (chunk < count)
            stamps[chunk].store(epoch, std::memory_order_relaxed);
    }
    // Every record may have been written.
    void touchAll() { wholeStamp = epoch; }
    // Record `from` moved to `to`: the destination chunk takes the source chunk's stamps instead of a fresh one,
    // and with `placed` counts as written for writtenSince.
    void moved(size_t to, size_t from, bool placed)
    {
        const size_t a = to >> kChunkShift;
        const size_t b = from >> kChunkShift;
        if (a < count && b < count) {
            const uint64_t movedStamp = stamps[b].load(std::memory_order_relaxed);
            if (movedStamp > stamps[a].load(std::memory_order_relaxed))
                stamps[a].store(movedStamp, std::memory_order_relaxed);
            const uint64_t movedBody = bodyStamps[b].load(std::memory_order_relaxed);
            if (movedBody > bodyStamps[a].load(std::memory_order_relaxed))
                bodyStamps[a].store(movedBody, std::memory_order_relaxed);
            if (placed)
                placeStamps[a].store(epoch, std::memory_order_relaxed);
        }
        ++moves;
    }
    // Record i renumbered to name the same records as before, seen by readers by index only.
    void placed(size_t i)
    {
        const size_t chunk = i >> kChunkShift;
        if (chunk < count)
            placeStamps[chunk].store(epoch, std::memory_order_relaxed);
    }
    // The array holds `records` records now, those from `from` on moved or changed (0: replaced whole).
    void resized(size_t records, size_t from)
    {
        const size_t chunks = (records + kChunkRecords - 1) >> kChunkShift;
        if (chunks > capacity) {
            const size_t grownCapacity = std::max(chunks, capacity * 2);
            std::unique_ptr<std::atomic<uint64_t>[]> grown(new std::atomic<uint64_t>[grownCapacity]);
            std::unique_ptr<std::atomic<uint64_t>[]> grownPlaces(new std::atomic<uint64_t>[grownCapacity]);
            std::unique_ptr<std::atomic<uint64_t>[]> grownBodies(new std::atomic<uint64_t>[grownCapacity]);
            for (size_t c = 0; c < count; ++c) {
                grown[c].store(stamps[c].load(std::memory_order_relaxed), std::memory_order_relaxed);
                grownPlaces[c].store(placeStamps[c].load(std::memory_order_relaxed), std::memory_order_relaxed);
                grownBodies[c].store(bodyStamps[c].load(std::memory_order_relaxed), std::memory_order_relaxed);
            }
            stamps = std::move(grown);
            placeStamps = std::move(grownPlaces);
            bodyStamps = std::move(grownBodies);
            capacity = grownCapacity;
        }
        for (size_t c = std::min(from >> kChunkShift, count); c < chunks; ++c) {
            stamps[c].store(epoch, std::memory_order_relaxed);
            bodyStamps[c].store(epoch, std::memory_order_relaxed);
            placeStamps[c].store(0, std::memory_order_relaxed);
        }
        count = chunks;
        if (from == 0)
            wholeStamp = epoch;
    }

private:
    std::unique_ptr<std::atomic<uint64_t>[]> stamps;
    // Moves and renumberings that readers by index must see as writes.
    std::unique_ptr<std::atomic<uint64_t>[]> placeStamps;
    // Writes of anything but the flags (touch, moves carrying theirs along).
    std::unique_ptr<std::atomic<uint64_t>[]> bodyStamps;
    size_t count = 0;
    size_t capacity = 0;
    // Taking a stamp changes no record: a reader of a const array may take one.
    mutable uint64_t epoch = zpNextRecordStamp();
    uint64_t wholeStamp = 0;
    uint64_t moves = 0;
};
