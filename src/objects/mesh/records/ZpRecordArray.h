// A record array with the interface of std::vector that notes which chunks of 32 records may have been
// written: undo captures, render lists and pick grids look again only at those instead of at the whole mesh.
// It composes the plain array and its growth (ZpRecordStorage), the write stamps (ZpWriteStamps) and the
// record ids (ZpRecordIds), and tells the last two of every write, resize and move.
#pragma once

#include "objects/mesh/records/ZpRecordIds.h"
#include "objects/mesh/records/ZpRecordStorage.h"
#include "objects/mesh/records/ZpWriteStamps.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

// Every way of getting a writable record (operator[], front, back, a non-const iterator or data pointer, any
// size change) stamps the chunks it may reach with the current write stamp, so a reader that took a stamp
// with nextWriteStamp() finds the records changed since among the chunks writtenSince(stamp). Stamps err on
// the safe side: a chunk read through a writable reference counts as written. A reference kept across a
// nextWriteStamp() and written afterwards is not seen: take references afresh after an undo capture.
template <class T>
class ZpRecordArray
{
public:
    static constexpr size_t kChunkShift = ZpWriteStamps::kChunkShift;
    static constexpr size_t kChunkRecords = ZpWriteStamps::kChunkRecords;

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
    explicit ZpRecordArray(size_t n) { items() = std::vector<T>(n); renumbered(); }
    ZpRecordArray(size_t n, const T& value) { items() = std::vector<T>(n, value); renumbered(); }
    ZpRecordArray(std::initializer_list<T> values) { items() = values; renumbered(); }
    ZpRecordArray(const std::vector<T>& values) { items() = values; renumbered(); }
    ZpRecordArray(std::vector<T>&& values) { items() = std::move(values); renumbered(); }
    ZpRecordArray(const ZpRecordArray& o) { items() = o.items(); renumbered(); }
    ZpRecordArray(ZpRecordArray&& o) noexcept
    {
        items() = std::move(o.items());
        renumbered();
        o.renumbered();
    }

    ZpRecordArray& operator=(const ZpRecordArray& o)
    {
        if (this != &o)
            replace(std::vector<T>(o.items()));
        return *this;
    }
    ZpRecordArray& operator=(ZpRecordArray&& o) noexcept
    {
        if (this != &o) {
            replace(std::move(o.items()));
            o.items().clear();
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
    operator const std::vector<T>&() const { return items(); }
    const std::vector<T>& plain() const { return items(); }

    size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    size_t capacity() const { return items().capacity(); }
    void reserve(size_t n) { storage.reserve(n); }
    void shrink_to_fit() { items().shrink_to_fit(); }

    const T& operator[](size_t i) const { return items()[i]; }
    T& operator[](size_t i)
    {
        stamps.touch(i);
        return items()[i];
    }
    const T& at(size_t i) const { return items().at(i); }
    T& at(size_t i)
    {
        T& record = items().at(i);
        stamps.touch(i);
        return record;
    }
    const T& front() const { return items().front(); }
    const T& back() const { return items().back(); }
    T& front() { return (*this)[0]; }
    T& back() { return (*this)[items().size() - 1]; }

    const T* data() const { return items().data(); }
    const T* begin() const { return items().data(); }
    const T* end() const { return items().data() + items().size(); }
    const T* cbegin() const { return begin(); }
    const T* cend() const { return end(); }
    // A writable pointer may reach every record.
    T* data()
    {
        stamps.touchAll();
        return items().data();
    }
    T* begin()
    {
        stamps.touchAll();
        return items().data();
    }
    T* end()
    {
        stamps.touchAll();
        return items().data() + items().size();
    }

    void push_back(const T& value)
    {
        if (storage.mustGrow(1)) {
            T copy(value);
            storage.grow(1);
            items().push_back(std::move(copy));
        } else {
            items().push_back(value);
        }
        resized(items().size() - 1);
    }
    void push_back(T&& value)
    {
        if (storage.mustGrow(1)) {
            T taken(std::move(value));
            storage.grow(1);
            items().push_back(std::move(taken));
        } else {
            items().push_back(std::move(value));
        }
        resized(items().size() - 1);
    }
    template <class... Args>
    T& emplace_back(Args&&... args)
    {
        if (storage.mustGrow(1)) {
            T made(std::forward<Args>(args)...);
            storage.grow(1);
            items().push_back(std::move(made));
        } else {
            items().emplace_back(std::forward<Args>(args)...);
        }
        resized(items().size() - 1);
        return items().back();
    }
    void pop_back()
    {
        items().pop_back();
        resized(items().size());
    }
    T* insert(const T* position, const T& value)
    {
        const size_t at = size_t(position - items().data());
        items().insert(items().begin() + difference_type(at), value);
        recordIds.fresh(items().size());
        resized(at);
        return items().data() + at;
    }
    template <class It>
    T* insert(const T* position, It first, It last)
    {
        const size_t at = size_t(position - items().data());
        items().insert(items().begin() + difference_type(at), first, last);
        recordIds.fresh(items().size());
        resized(at);
        return items().data() + at;
    }
    T* erase(const T* position) { return erase(position, position + 1); }
    T* erase(const T* first, const T* last)
    {
        const size_t at = size_t(first - items().data());
        const size_t end = size_t(last - items().data());
        items().erase(items().begin() + difference_type(at), items().begin() + difference_type(end));
        recordIds.erase(at, end);
        resized(at);
        return items().data() + at;
    }
    void resize(size_t n)
    {
        const size_t old = items().size();
        if (n > old && storage.mustGrow(n - old))
            storage.grow(n - old);
        items().resize(n);
        resized(std::min(old, n));
    }
    void resize(size_t n, const T& value)
    {
        const size_t old = items().size();
        if (n > old && storage.mustGrow(n - old)) {
            const T copy(value);
            storage.grow(n - old);
            items().resize(n, copy);
        } else {
            items().resize(n, value);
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
        items().swap(o.items());
        renumbered();
        o.renumbered();
    }
    void swap(std::vector<T>& o)
    {
        items().swap(o);
        renumbered();
    }

    friend bool operator==(const ZpRecordArray& a, const ZpRecordArray& b) { return a.items() == b.items(); }
    friend bool operator==(const ZpRecordArray& a, const std::vector<T>& b) { return a.items() == b; }
    friend bool operator==(const std::vector<T>& a, const ZpRecordArray& b) { return a == b.items(); }
    friend bool operator!=(const ZpRecordArray& a, const ZpRecordArray& b) { return a.items() != b.items(); }
    friend bool operator!=(const ZpRecordArray& a, const std::vector<T>& b) { return a.items() != b; }
    friend bool operator!=(const std::vector<T>& a, const ZpRecordArray& b) { return a != b.items(); }

    // --- write stamps (ZpWriteStamps) ---------------------------------------------------------------------
    uint64_t nextWriteStamp() const { return stamps.nextWriteStamp(); }
    bool writtenSince(size_t chunk, uint64_t stamp) const { return stamps.writtenSince(chunk, stamp); }
    bool contentWrittenSince(size_t chunk, uint64_t stamp) const { return stamps.contentWrittenSince(chunk, stamp); }
    bool bodyWrittenSince(size_t chunk, uint64_t stamp) const { return stamps.bodyWrittenSince(chunk, stamp); }
    bool writtenBesidesFlagsSince(size_t chunk, uint64_t stamp) const
    {
        return stamps.writtenBesidesFlagsSince(chunk, stamp);
    }
    size_t chunkCount() const { return (items().size() + kChunkRecords - 1) >> kChunkShift; }
    // Whether no chunk may have been written (or had records moved into it) since `stamp` was taken.
    bool unwrittenSince(uint64_t stamp) const { return stamps.unwrittenSince(stamp, chunkCount()); }
    // Marks a record as written, for a caller that wrote it through a reference taken earlier.
    void touch(size_t i) { stamps.touch(i); }
    // Record i's `member` for writing: a flag (ZpRecordFlags<T>) is stamped as written for contentWrittenSince
    // only (not bodyWrittenSince); any other member as a write of the record.
    int& flag(size_t i, int T::*member)
    {
        if (ZpRecordFlags<T>::isFlag(member))
            stamps.touchFlag(i);
        else
            stamps.touch(i);
        return items()[i].*member;
    }
    void touchAll() { stamps.touchAll(); }

    // --- moves within the array ---------------------------------------------------------------------------
    // Moves record `from` to `to` (a compaction moving survivors down): the record keeps what it was, so its
    // destination chunk takes the source chunk's stamp instead of a fresh one, and readers that follow the
    // contents see no write. Readers that keep records by index see layoutCount() move on, and with `placed`
    // the destination chunk counts as written for writtenSince (not for contentWrittenSince).
    void moveRecord(size_t to, size_t from, bool placed = false)
    {
        items()[to] = std::move(items()[from]);
        stamps.moved(to, from, placed);
    }
    uint64_t layoutCount() const { return stamps.layoutCount(); }
    // A record whose indices into another array are renumbered after records of that array moved with
    // moveRecord, and nothing else: the indices name the same records as before, so the write is not stamped
    // for contentWrittenSince; with `placed` it is for writtenSince.
    T& renumbering(size_t i, bool placed = false)
    {
        if (placed)
            stamps.placed(i);
        return items()[i];
    }

    // --- record ids (ZpRecordIds) ---------------------------------------------------------------------------
    const std::vector<uint32_t>& ids() const { return recordIds.ids(); }
    uint64_t idEpoch() const { return recordIds.epoch(); }
    uint64_t idVersion() const { return recordIds.version(); }
    void dropIds(const std::vector<int>& removed) { recordIds.drop(removed); }
    // Takes the ids and epoch of an earlier state that the records were just made equal to (an undo).
    void setIds(std::vector<uint32_t> ids, uint64_t idEpoch)
    {
        if (!recordIds.take(std::move(ids), idEpoch, items().size()))
            renumbered();
    }

private:
    std::vector<T>& items() { return storage.vector(); }
    const std::vector<T>& items() const { return storage.vector(); }
    void replace(std::vector<T>&& values)
    {
        items() = std::move(values);
        renumbered();
    }
    // The records were replaced whole.
    void renumbered()
    {
        recordIds.fresh(items().size());
        resized(0);
    }
    // The records from `from` on may have moved or changed, and the ids and stamps follow the size.
    void resized(size_t from)
    {
        recordIds.resized(items().size());
        stamps.resized(items().size(), from);
    }

    ZpRecordStorage<T> storage;
    ZpWriteStamps stamps;
    ZpRecordIds recordIds;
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
