// A record array with the interface of std::vector that notes which chunks of 32 records may have been
// written: undo captures, render lists and pick grids look again only at those instead of at the whole mesh.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// Every way of getting a writable record (operator[], front, back, a non-const iterator or data pointer, any
// size change) stamps the chunks it may reach with the current write stamp, so a reader that took a stamp
// with nextWriteStamp() finds the records changed since among the chunks writtenSince(stamp). Stamps err on
// the safe side: a chunk read through a writable reference counts as written. A reference kept across a
// nextWriteStamp() and written afterwards is not seen: take references afresh after an undo capture.
// Write stamps come from one count for all arrays, so a stamp taken from an array never matches the writes
// of another made later at the same address.
//
// Every record also carries an id that stays with it while records are appended and removed, ascending with
// the index: undo captures keep face references by id, so that a face removed in the middle costs what
// changed rather than every face after it. Any other reordering (an insertion, a whole replacement) gives
// every record a fresh id and moves the id epoch on.
// Makes the pages of [block, block + bytes) present and writable before records are moved into them, where the
// system offers that (Linux), in slices on the worker threads: a large array moving into a fresh block would
// otherwise take one page fault per 4 kB page, one after the other.
void zpPrefaultBlock(void* block, size_t bytes);

inline uint64_t zpNextRecordStamp()
{
    static std::atomic<uint64_t> count{0};
    return ++count;
}

template <class T>
class ZpRecordArray
{
public:
    static constexpr size_t kChunkShift = 5;
    static constexpr size_t kChunkRecords = size_t(1) << kChunkShift;

    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    ZpRecordArray() = default;
    explicit ZpRecordArray(size_t n) : items(n) { renumbered(); }
    ZpRecordArray(size_t n, const T& value) : items(n, value) { renumbered(); }
    ZpRecordArray(std::initializer_list<T> values) : items(values) { renumbered(); }
    ZpRecordArray(const std::vector<T>& values) : items(values) { renumbered(); }
    ZpRecordArray(std::vector<T>&& values) : items(std::move(values)) { renumbered(); }
    ZpRecordArray(const ZpRecordArray& o) : items(o.items) { renumbered(); }
    ZpRecordArray(ZpRecordArray&& o) noexcept : items(std::move(o.items))
    {
        renumbered();
        o.renumbered();
    }

    ZpRecordArray& operator=(const ZpRecordArray& o)
    {
        if (this != &o)
            replace(std::vector<T>(o.items));
        return *this;
    }
    ZpRecordArray& operator=(ZpRecordArray&& o) noexcept
    {
        if (this != &o) {
            replace(std::move(o.items));
            o.items.clear();
            o.renumbered();
        }
        return *this;
    }
    ZpRecordArray& operator=(const std::vector<T>& values)
    {
        replace(std::vector<T>(values));
        return *this;
    }
    ZpRecordArray& operator=(std::vector<T>&& values)
    {
        replace(std::move(values));
        return *this;
    }

    // Read-only views as a plain array.
    operator const std::vector<T>&() const { return items; }
    const std::vector<T>& plain() const { return items; }

    size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    size_t capacity() const { return items.capacity(); }
    void reserve(size_t n)
    {
        // Room asked for ahead is about to be filled: its pages are made present with those of the records. A
        // large array gets a quarter more besides, as address space only (its pages are not touched): the edits
        // that follow a bulk addition (a weld finding again the faces around each seam vertex after a symmetry
        // copy) then add their records without moving the whole array into a fresh block.
        if (n > items.capacity() && large())
            growTo(n + n / 4, n);
        else
            items.reserve(n);
    }
    void shrink_to_fit() { items.shrink_to_fit(); }

    const T& operator[](size_t i) const { return items[i]; }
    T& operator[](size_t i)
    {
        touch(i);
        return items[i];
    }
    const T& at(size_t i) const { return items.at(i); }
    T& at(size_t i)
    {
        T& record = items.at(i);
        touch(i);
        return record;
    }
    const T& front() const { return items.front(); }
    const T& back() const { return items.back(); }
    T& front() { return (*this)[0]; }
    T& back() { return (*this)[items.size() - 1]; }

    const T* data() const { return items.data(); }
    const T* begin() const { return items.data(); }
    const T* end() const { return items.data() + items.size(); }
    const T* cbegin() const { return begin(); }
    const T* cend() const { return end(); }
    // A writable pointer may reach every record.
    T* data()
    {
        touchAll();
        return items.data();
    }
    T* begin()
    {
        touchAll();
        return items.data();
    }
    T* end()
    {
        touchAll();
        return items.data() + items.size();
    }

    void push_back(const T& value)
    {
        if (mustGrow(1)) {
            // The value may be one of the records, which the move leaves behind.
            T copy(value);
            grow(1);
            items.push_back(std::move(copy));
        } else {
            items.push_back(value);
        }
        resized(items.size() - 1);
    }
    void push_back(T&& value)
    {
        if (mustGrow(1)) {
            T taken(std::move(value));
            grow(1);
            items.push_back(std::move(taken));
        } else {
            items.push_back(std::move(value));
        }
        resized(items.size() - 1);
    }
    template <class... Args>
    T& emplace_back(Args&&... args)
    {
        if (mustGrow(1)) {
            T made(std::forward<Args>(args)...);
            grow(1);
            items.push_back(std::move(made));
        } else {
            items.emplace_back(std::forward<Args>(args)...);
        }
        resized(items.size() - 1);
        return items.back();
    }
    void pop_back()
    {
        items.pop_back();
        resized(items.size());
    }
    T* insert(const T* position, const T& value)
    {
        const size_t at = size_t(position - items.data());
        items.insert(items.begin() + difference_type(at), value);
        freshIds();
        resized(at);
        return items.data() + at;
    }
    template <class It>
    T* insert(const T* position, It first, It last)
    {
        const size_t at = size_t(position - items.data());
        items.insert(items.begin() + difference_type(at), first, last);
        freshIds();
        resized(at);
        return items.data() + at;
    }
    T* erase(const T* position) { return erase(position, position + 1); }
    T* erase(const T* first, const T* last)
    {
        const size_t at = size_t(first - items.data());
        const size_t end = size_t(last - items.data());
        items.erase(items.begin() + difference_type(at), items.begin() + difference_type(end));
        if (recordIds.size() >= end)
            recordIds.erase(recordIds.begin() + difference_type(at), recordIds.begin() + difference_type(end));
        resized(at);
        return items.data() + at;
    }
    void resize(size_t n)
    {
        const size_t old = items.size();
        if (n > old && mustGrow(n - old))
            grow(n - old);
        items.resize(n);
        resized(std::min(old, n));
    }
    void resize(size_t n, const T& value)
    {
        const size_t old = items.size();
        if (n > old && mustGrow(n - old)) {
            const T copy(value);
            grow(n - old);
            items.resize(n, copy);
        } else {
            items.resize(n, value);
        }
        resized(std::min(old, n));
    }
    template <class It>
    void assign(It first, It last)
    {
        replace(std::vector<T>(first, last));
    }
    void assign(size_t n, const T& value) { replace(std::vector<T>(n, value)); }
    void clear() { replace(std::vector<T>()); }
    void swap(ZpRecordArray& o)
    {
        items.swap(o.items);
        renumbered();
        o.renumbered();
    }
    void swap(std::vector<T>& o)
    {
        items.swap(o);
        renumbered();
    }

    friend bool operator==(const ZpRecordArray& a, const ZpRecordArray& b) { return a.items == b.items; }
    friend bool operator==(const ZpRecordArray& a, const std::vector<T>& b) { return a.items == b; }
    friend bool operator==(const std::vector<T>& a, const ZpRecordArray& b) { return a == b.items; }
    friend bool operator!=(const ZpRecordArray& a, const ZpRecordArray& b) { return a.items != b.items; }
    friend bool operator!=(const ZpRecordArray& a, const std::vector<T>& b) { return a.items != b; }
    friend bool operator!=(const std::vector<T>& a, const ZpRecordArray& b) { return a != b.items; }

    // --- write stamps -------------------------------------------------------------------------------------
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
        if (chunk < stampCount && placeStamps[chunk].load(std::memory_order_relaxed) > stamp)
            return true;
        return contentWrittenSince(chunk, stamp);
    }
    // The same, leaving out moves and renumberings: for readers that follow records by id.
    bool contentWrittenSince(size_t chunk, uint64_t stamp) const
    {
        const uint64_t written = chunk < stampCount ? stamps[chunk].load(std::memory_order_relaxed) : epoch;
        return std::max(written, wholeStamp) > stamp;
    }
    // The same, leaving out writes of the selection flags, kept flags and marks alone (through `flag`): a
    // chunk not written otherwise since a capture holds that capture's records with other flags.
    bool bodyWrittenSince(size_t chunk, uint64_t stamp) const
    {
        const uint64_t written = chunk < stampCount ? bodyStamps[chunk].load(std::memory_order_relaxed) : epoch;
        return std::max(written, wholeStamp) > stamp;
    }
    // writtenSince leaving out writes of the flags alone: for readers of anything but the selection flags, kept
    // flags and marks (positions, window positions, ends, corners, centres).
    bool writtenBesidesFlagsSince(size_t chunk, uint64_t stamp) const
    {
        if (chunk < stampCount && placeStamps[chunk].load(std::memory_order_relaxed) > stamp)
            return true;
        return bodyWrittenSince(chunk, stamp);
    }
    size_t chunkCount() const { return (items.size() + kChunkRecords - 1) >> kChunkShift; }
    // Whether no chunk may have been written (or had records moved into it) since `stamp` was taken.
    bool unwrittenSince(uint64_t stamp) const
    {
        for (size_t c = 0; c < chunkCount(); ++c)
            if (writtenSince(c, stamp))
                return false;
        return true;
    }
    // Marks a record as written, for a caller that wrote it through a reference taken earlier.
    void touch(size_t i)
    {
        const size_t chunk = i >> kChunkShift;
        if (chunk < stampCount) {
            stamps[chunk].store(epoch, std::memory_order_relaxed);
            bodyStamps[chunk].store(epoch, std::memory_order_relaxed);
        }
    }
    // Record i's `member` for writing. The selection flag, the kept flag and the mark are stamped as written
    // for contentWrittenSince only (not bodyWrittenSince); any other member as a write of the record.
    int& flag(size_t i, int T::*member)
    {
        if (member == &T::selected || member == &T::prevSelected || member == &T::mark) {
            const size_t chunk = i >> kChunkShift;
            if (chunk < stampCount)
                stamps[chunk].store(epoch, std::memory_order_relaxed);
        } else {
            touch(i);
        }
        return items[i].*member;
    }
    void touchAll() { wholeStamp = epoch; }

    // --- moves within the array ---------------------------------------------------------------------------
    // Moves record `from` to `to` (a compaction moving survivors down): the record keeps what it was, so its
    // destination chunk takes the source chunk's stamp instead of a fresh one, and readers that follow the
    // contents see no write. Readers that keep records by index see layoutCount() move on, and with `placed`
    // the destination chunk counts as written for writtenSince (not for contentWrittenSince).
    void moveRecord(size_t to, size_t from, bool placed = false)
    {
        items[to] = std::move(items[from]);
        const size_t a = to >> kChunkShift;
        const size_t b = from >> kChunkShift;
        if (a < stampCount && b < stampCount) {
            const uint64_t moved = stamps[b].load(std::memory_order_relaxed);
            if (moved > stamps[a].load(std::memory_order_relaxed))
                stamps[a].store(moved, std::memory_order_relaxed);
            const uint64_t movedBody = bodyStamps[b].load(std::memory_order_relaxed);
            if (movedBody > bodyStamps[a].load(std::memory_order_relaxed))
                bodyStamps[a].store(movedBody, std::memory_order_relaxed);
            if (placed)
                placeStamps[a].store(epoch, std::memory_order_relaxed);
        }
        ++moves;
    }
    uint64_t layoutCount() const { return moves; }
    // A record whose indices into another array are renumbered after records of that array moved with
    // moveRecord, and nothing else: the indices name the same records as before, so the write is not stamped
    // for contentWrittenSince; with `placed` it is for writtenSince.
    T& renumbering(size_t i, bool placed = false)
    {
        const size_t chunk = i >> kChunkShift;
        if (placed && chunk < stampCount)
            placeStamps[chunk].store(epoch, std::memory_order_relaxed);
        return items[i];
    }

    // --- record ids -----------------------------------------------------------------------------------------
    // The id of every record, ascending with the index.
    const std::vector<uint32_t>& ids() const { return recordIds; }
    // Moves on whenever the ids were given afresh.
    uint64_t idEpoch() const { return idEpochValue; }
    // Moves on whenever any id was given, dropped or replaced: equal versions mean equal ids.
    uint64_t idVersion() const { return idVersionValue; }
    // The ids of the records at the sorted, distinct indices `removed` are dropped, for a caller that removes
    // those records by moving the others down and then resizes to the survivors.
    void dropIds(const std::vector<int>& removed)
    {
        size_t k = 0, write = 0;
        for (size_t i = 0; i < recordIds.size(); ++i) {
            if (k < removed.size() && size_t(removed[k]) == i) {
                ++k;
                continue;
            }
            recordIds[write++] = recordIds[i];
        }
        recordIds.resize(write);
        ++idVersionValue;
    }
    // Takes the ids and epoch of an earlier state that the records were just made equal to (an undo).
    void setIds(std::vector<uint32_t> ids, uint64_t idEpoch)
    {
        if (ids.size() != items.size()) {
            renumbered();
            return;
        }
        recordIds = std::move(ids);
        idEpochValue = idEpoch;
        ++idVersionValue;
        if (!recordIds.empty() && recordIds.back() >= nextId)
            nextId = recordIds.back() + 1;
    }

private:
    // Arrays below this move within memory the allocator mostly holds already.
    static constexpr size_t kLargeBytes = size_t(1) << 20;
    bool large() const { return items.size() * sizeof(T) >= kLargeBytes; }
    // Whether `extra` more records need a large array to move.
    bool mustGrow(size_t extra) const { return items.size() + extra > items.capacity() && large(); }
    // The room the plain array would make for `extra` more records (the larger of its size and `extra`).
    void grow(size_t extra)
    {
        const size_t n = items.size();
        growTo(n + std::max(n, extra), n + extra);
    }
    // Moves the records into a block for n records, the pages of its first `present` records made present first.
    void growTo(size_t n, size_t present)
    {
        std::vector<T> block;
        block.reserve(n);
        zpPrefaultBlock(block.data(), std::min(present, n) * sizeof(T));
        block.insert(block.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        items.swap(block);
    }
    void replace(std::vector<T>&& values)
    {
        items = std::move(values);
        renumbered();
    }
    // Every record gets a fresh id, in a new epoch.
    void freshIds()
    {
        recordIds.resize(items.size());
        nextId = 0;
        for (uint32_t& id : recordIds)
            id = nextId++;
        idEpochValue = zpNextRecordStamp();
        ++idVersionValue;
    }
    // The records were replaced whole.
    void renumbered()
    {
        freshIds();
        resized(0);
    }
    // The records from `from` on may have moved or changed, and the chunk table follows the size.
    void resized(size_t from)
    {
        if (recordIds.size() != items.size())
            ++idVersionValue;
        if (recordIds.size() > items.size())
            recordIds.resize(items.size());
        while (recordIds.size() < items.size()) {
            if (nextId == UINT32_MAX) {
                freshIds();
                break;
            }
            recordIds.push_back(nextId++);
        }
        const size_t chunks = chunkCount();
        if (chunks > stampCapacity) {
            const size_t capacity = std::max(chunks, stampCapacity * 2);
            std::unique_ptr<std::atomic<uint64_t>[]> grown(new std::atomic<uint64_t>[capacity]);
            std::unique_ptr<std::atomic<uint64_t>[]> grownPlaces(new std::atomic<uint64_t>[capacity]);
            std::unique_ptr<std::atomic<uint64_t>[]> grownBodies(new std::atomic<uint64_t>[capacity]);
            for (size_t c = 0; c < stampCount; ++c) {
                grown[c].store(stamps[c].load(std::memory_order_relaxed), std::memory_order_relaxed);
                grownPlaces[c].store(placeStamps[c].load(std::memory_order_relaxed), std::memory_order_relaxed);
                grownBodies[c].store(bodyStamps[c].load(std::memory_order_relaxed), std::memory_order_relaxed);
            }
            stamps = std::move(grown);
            placeStamps = std::move(grownPlaces);
            bodyStamps = std::move(grownBodies);
            stampCapacity = capacity;
        }
        for (size_t c = std::min(from >> kChunkShift, stampCount); c < chunks; ++c) {
            stamps[c].store(epoch, std::memory_order_relaxed);
            bodyStamps[c].store(epoch, std::memory_order_relaxed);
            placeStamps[c].store(0, std::memory_order_relaxed);
        }
        stampCount = chunks;
        if (from == 0)
            wholeStamp = epoch;
    }

    std::vector<T> items;
    std::unique_ptr<std::atomic<uint64_t>[]> stamps;
    // Moves and renumberings that readers by index must see as writes (moveRecord, renumbering).
    std::unique_ptr<std::atomic<uint64_t>[]> placeStamps;
    // Writes of anything but the flags (touch, moves carrying theirs along).
    std::unique_ptr<std::atomic<uint64_t>[]> bodyStamps;
    size_t stampCount = 0;
    size_t stampCapacity = 0;
    // Taking a stamp changes no record: a reader of a const array may take one.
    mutable uint64_t epoch = zpNextRecordStamp();
    uint64_t wholeStamp = 0;
    std::vector<uint32_t> recordIds;
    uint32_t nextId = 0;
    uint64_t moves = 0;
    uint64_t idEpochValue = zpNextRecordStamp();
    uint64_t idVersionValue = 1;
};

// Runs `write`, which writes only fields that the readers following `records` by the write stamps `stamps` do not
// read (a selection's flags and marks, for readers of positions), and moves on every stamp that had seen each
// write before it: those readers need not read again what it wrote. A reader that had not is left to read the
// chunks written since its stamp, these included.
template <class T, class Write>
void zpWriteUnread(ZpRecordArray<T>& records, std::initializer_list<uint64_t*> stamps, const Write& write)
{
    constexpr size_t kMost = 8;
    bool current[kMost] = {};
    size_t k = 0;
    for (const uint64_t* stamp : stamps)
        if (k < kMost)
            current[k++] = records.unwrittenSince(*stamp);
    write();
    const uint64_t now = records.nextWriteStamp();
    k = 0;
    for (uint64_t* stamp : stamps)
        if (k < kMost && current[k++])
            *stamp = now;
}

// Sets `member` of record i to `value` only where it differs, an int member (a flag, a kept flag, a mark) through
// `flag`, so that a flag write is stamped as one.
template <class T, class M>
void zpSetChanged(ZpRecordArray<T>& records, size_t i, M T::*member, const M& value)
{
    if (records.plain()[i].*member == value)
        return;
    if constexpr (std::is_same<M, int>::value)
        records.flag(i, member) = value;
    else
        records[i].*member = value;
}

// Sets `member` of every record to `value(record)`, writing only the records where it differs, so that a pass
// over the whole array leaves the others' chunks unwritten.
template <class T, class M, class F>
void zpAssignChanged(ZpRecordArray<T>& records, M T::*member, const F& value)
{
    const std::vector<T>& plain = records.plain();
    for (size_t i = 0; i < plain.size(); ++i)
        zpSetChanged(records, i, member, M(value(plain[i])));
}
