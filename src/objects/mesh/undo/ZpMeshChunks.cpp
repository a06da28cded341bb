// Shared record chunks of undo snapshots: capture against an earlier capture, restore in place.
#include "objects/mesh/undo/ZpMeshChunks.h"

#include "objects/mesh/records/ZpMeshRecords.h"
#include "objects/mesh/records/ZpRecordArray.h"

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// How far ahead a capture asks for the base chunks it is going to look at.
constexpr size_t kChunksAhead = 8;

// Bitwise equal records are equal (an int set's heap block belongs to one record only, so equal bytes mean
// both sets are inline); otherwise the fields decide (padding and stale inline slots may differ).
template <class T>
bool sameRecords(const T* a, const T* b, size_t n)
{
    if (std::memcmp(static_cast<const void*>(a), static_cast<const void*>(b), n * sizeof(T)) == 0)
        return true;
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp(static_cast<const void*>(a + i), static_cast<const void*>(b + i), sizeof(T)) != 0
            && !(a[i] == b[i]))
            return false;
    return true;
}

// Heap bytes of a record's int sets beyond their inline slots.
template <class Set>
size_t setHeapBytes(const Set& set, size_t inlineSlots)
{
    return set.size() > inlineSlots ? set.size() * sizeof(int) : 0;
}
size_t heapBytes(const ZpMeshVertex& v)
{
    return setHeapBytes(v.faces, 6) + setHeapBytes(v.edges, 6);
}
size_t heapBytes(const ZpMeshEdge& e)
{
    return setHeapBytes(e.faces, 2);
}
size_t heapBytes(const ZpMeshFace&)
{
    return 0;
}
size_t heapBytes(const ZpMeshTexCoord&)
{
    return 0;
}

// Records whose int sets hold no heap block (a set that outgrew its inline slots keeps its block): the
// members of an inline set lie inside the set itself.
template <class Set>
bool inlineSet(const Set& set)
{
    const char* members = reinterpret_cast<const char*>(set.data());
    const char* self = reinterpret_cast<const char*>(&set);
    return members >= self && members < self + sizeof(Set);
}
bool inlineOnly(const ZpMeshVertex& v)
{
    return inlineSet(v.faces) && inlineSet(v.edges);
}
bool inlineOnly(const ZpMeshEdge& e)
{
    return inlineSet(e.faces);
}
bool inlineOnly(const ZpMeshFace&)
{
    return true;
}
bool inlineOnly(const ZpMeshTexCoord&)
{
    return true;
}

// A copy made by the copy constructor may leave padding and unused inline set slots different from the
// source, so the next comparison would have to go field by field. A record without heap blocks is plain
// data: its bytes are taken as they stand, and unchanged records then compare equal with one memcmp.
template <class T>
void matchBytes(T& copy, const T& source)
{
    if (inlineOnly(copy) && inlineOnly(source))
        std::memcpy(static_cast<void*>(&copy), static_cast<const void*>(&source), sizeof(T));
}

// The linked array a record type belongs to (-1: texture coordinates, which nothing renumbers unstamped).
template <class T>
constexpr int linkedKind()
{
    return std::is_same<T, ZpMeshVertex>::value ? int(kLinkedVertices)
           : std::is_same<T, ZpMeshEdge>::value ? int(kLinkedEdges)
           : std::is_same<T, ZpMeshFace>::value ? int(kLinkedFaces)
                                                 : -1;
}
template <class T>
constexpr bool hasRefs()
{
    return linkedKind<T>() >= 0;
}

// Hands every reference of a record to the vertices, edges and faces to `visit(int& value, int array)`, the
// ones the removals renumber: vertex face and edge sets, edge ends and face sets, face corners and edge
// slots. False when the record holds references a removal would not renumber as a whole (a face that is no
// triangle or quad, a triangle whose fourth corner is not its third or whose fourth edge slot is set): such
// a record is kept as it stands.
template <class V>
bool forEachRef(ZpMeshVertex& v, const V& visit)
{
    for (int& x : v.faces)
        visit(x, int(kLinkedFaces));
    for (int& x : v.edges)
        visit(x, int(kLinkedEdges));
    return true;
}
template <class V>
bool forEachRef(ZpMeshEdge& e, const V& visit)
{
    visit(e.v1, int(kLinkedVertices));
    visit(e.v2, int(kLinkedVertices));
    for (int& x : e.faces)
        visit(x, int(kLinkedFaces));
    return true;
}
template <class V>
bool forEachRef(ZpMeshFace& f, const V& visit)
{
    if (f.nv != 3 && f.nv != 4)
        return false;
    if (f.nv == 3 && (f.v4 != f.v3 || f.e4 >= 0))
        return false;
    for (int k = 0; k < 4; ++k)
        visit(f.corners()[k], int(kLinkedVertices));
    for (int k = 0; k < f.nv; ++k)
        visit(f.edgeSlots()[k], int(kLinkedEdges));
    return true;
}
template <class V>
bool forEachRef(ZpMeshTexCoord&, const V&)
{
    return true;
}

// The references of a stored record and of the live record at its place, pairwise (the records are equal
// apart from the values of their references).
template <class C, class V>
void zipRefs(const ZpMeshVertex& s, C& c, const V& visit)
{
    for (size_t j = 0; j < s.faces.size() && j < c.faces.size(); ++j)
        visit(s.faces[j], c.faces[j], int(kLinkedFaces));
    for (size_t j = 0; j < s.edges.size() && j < c.edges.size(); ++j)
        visit(s.edges[j], c.edges[j], int(kLinkedEdges));
}
template <class C, class V>
void zipRefs(const ZpMeshEdge& s, C& c, const V& visit)
{
    visit(s.v1, c.v1, int(kLinkedVertices));
    visit(s.v2, c.v2, int(kLinkedVertices));
    for (size_t j = 0; j < s.faces.size() && j < c.faces.size(); ++j)
        visit(s.faces[j], c.faces[j], int(kLinkedFaces));
}
template <class C, class V>
void zipRefs(const ZpMeshFace& s, C& c, const V& visit)
{
    for (int k = 0; k < 4; ++k)
        visit(s.corners()[k], c.corners()[k], int(kLinkedVertices));
    for (int k = 0; k < s.nv && k < 4; ++k)
        visit(s.edgeSlots()[k], c.edgeSlots()[k], int(kLinkedEdges));
}
template <class C, class V>
void zipRefs(const ZpMeshTexCoord&, C&, const V&)
{
}

// Below the returned index every live id equals its index (ids ascend without repeats, so that holds for a
// prefix only): references there translate without a look at the id table, which on a large mesh lies beyond
// the caches.
uint32_t identityBelow(const std::vector<uint32_t>& ids)
{
    size_t lo = 0, hi = ids.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (ids[mid] == uint32_t(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return uint32_t(std::min(lo, size_t(INT32_MAX)));
}

// Indices to ids (negative values, which name nothing and are never renumbered, stay); false, leaving the
// record as it was, when an index lies outside its array (the caller then keeps the whole chunk as
// indices). `top` gathers one more than the highest id per array; `identity` is identityBelow per array.
template <class T>
bool toIds(T& record, const ZpMeshLiveIds& live, const uint32_t* identity, uint32_t* top)
{
    if constexpr (hasRefs<T>()) {
        bool inside = true;
        if (!forEachRef(record, [&](int& x, int a) {
                if (x >= 0 && uint32_t(x) >= identity[a]
                    && (size_t(x) >= live.ids[a]->size() || (*live.ids[a])[size_t(x)] > uint32_t(INT32_MAX)))
                    inside = false;
            })
            || !inside)
            return false;
        forEachRef(record, [&](int& x, int a) {
            if (x < 0)
                return;
            if (uint32_t(x) >= identity[a])
                x = int((*live.ids[a])[size_t(x)]);
            top[a] = std::max(top[a], uint32_t(x) + 1);
        });
    }
    return true;
}

template <class T>
void toIndices(T& record, const ZpMeshIdTables& tables)
{
    if constexpr (hasRefs<T>())
        forEachRef(record, [&](int& x, int a) {
            if (x >= 0)
                x = int(tables.table[a]->indexOf(uint32_t(x)));
        });
}

// The records a chunk keeps every word but the flags in: its own, or its body's.
template <class Chunk>
const auto& storedRecords(const Chunk& chunk)
{
    return chunk.body ? chunk.body->records : chunk.records;
}

// Record i of a chunk as stored takes the chunk's own flags where it has them.
template <class Chunk, class T>
void applyFlags(const Chunk& chunk, size_t i, T& record)
{
    if (!chunk.body)
        return;
    record.selected = chunk.flags[i].selected;
    record.prevSelected = chunk.flags[i].prevSelected;
    record.mark = chunk.flags[i].mark;
}

// A record's 32-bit words, 0 at its three flag words and all ones elsewhere.
using ZpAliasWord = uint32_t __attribute__((may_alias));
template <class T>
struct FlagMask
{
    static_assert(sizeof(T) % sizeof(uint32_t) == 0, "records are whole words");
    static constexpr size_t kWords = sizeof(T) / sizeof(uint32_t);
    uint32_t words[kWords];
    FlagMask()
    {
        std::fill(words, words + kWords, ~uint32_t(0));
        const T probe{};
        const char* base = reinterpret_cast<const char*>(&probe);
        for (const int* flag : {&probe.selected, &probe.prevSelected, &probe.mark})
            words[size_t(reinterpret_cast<const char*>(flag) - base) / sizeof(uint32_t)] = 0;
    }
};

// Whether two records are equal in every word but the flags.
template <class T>
bool sameButFlags(const T& a, const T& b)
{
    if (a.selected == b.selected && a.prevSelected == b.prevSelected && a.mark == b.mark)
        return sameRecords(&a, &b, 1);
    // Bitwise equal around the flags: equal (as for whole records); otherwise the fields decide.
    static const FlagMask<T> mask;
    const ZpAliasWord* x = reinterpret_cast<const ZpAliasWord*>(&a);
    const ZpAliasWord* y = reinterpret_cast<const ZpAliasWord*>(&b);
    uint32_t differ = 0;
    for (size_t w = 0; w < FlagMask<T>::kWords; ++w)
        differ |= (x[w] ^ y[w]) & mask.words[w];
    if (differ == 0)
        return true;
    T copy = b;
    matchBytes(copy, b);
    copy.selected = a.selected;
    copy.prevSelected = a.prevSelected;
    copy.mark = a.mark;
    return sameRecords(&a, &copy, 1);
}

// Whether n records at `records` equal the chunk's stored records from `first` on, flags in place.
template <class T, class Chunk>
bool sameAsStored(const Chunk& chunk, size_t first, const T* records, size_t n)
{
    if (!chunk.body)
        return sameRecords(chunk.records.data() + first, records, n);
    const auto& body = chunk.body->records;
    for (size_t i = 0; i < n; ++i) {
        const auto& flags = chunk.flags[first + i];
        if (records[i].selected != flags.selected || records[i].prevSelected != flags.prevSelected
            || records[i].mark != flags.mark || !sameButFlags(body[first + i], records[i]))
            return false;
    }
    return true;
}

// A chunk chunked by id may hold more records than a capture sharing it: the capture holds those of the ids in
// its own table's mask for the chunk, a subset of the chunk's (0 for a chunk by index: all of them). Hands the
// index within the chunk of each record the capture holds, in order.
template <class Chunk, class Visit>
void forView(const Chunk& chunk, uint32_t mask, const Visit& visit)
{
    if (mask == 0 || mask == chunk.present) {
        for (size_t i = 0; i < storedRecords(chunk).size(); ++i)
            visit(i);
        return;
    }
    for (uint32_t bits = mask; bits; bits &= bits - 1) {
        const uint32_t bit = uint32_t(__builtin_ctz(bits));
        visit(size_t(zpBitCount(chunk.present & ((uint32_t(1) << bit) - 1))));
    }
}
template <class Chunk>
size_t viewSize(const Chunk& chunk, uint32_t mask)
{
    return mask == 0 || mask == chunk.present ? storedRecords(chunk).size() : size_t(zpBitCount(mask));
}

// The records of the view as the live array holds them (ids back to indices).
template <class T, class Chunk>
void materialize(const Chunk& chunk, uint32_t mask, const ZpMeshIdTables& tables, std::vector<T>& out)
{
    out.clear();
    const auto& stored = storedRecords(chunk);
    forView(chunk, mask, [&](size_t i) {
        out.push_back(stored[i]);
        matchBytes(out.back(), stored[i]);
        applyFlags(chunk, i, out.back());
        if (chunk.refIds)
            toIndices(out.back(), tables);
    });
}

template <class Records>
size_t chunkBytes(const Records& records)
{
    size_t bytes = records.size() * sizeof(typename Records::value_type);
    for (const auto& r : records)
        bytes += heapBytes(r);
    return bytes;
}

} // namespace

namespace {

// Groups other captures hold only lose a reference when dropped: the threads are worth starting for several
// groups one capture alone holds (a hint: other holders may let go meanwhile, which only makes the serial
// release free them).
template <class Group>
bool freesSeveral(const std::vector<std::shared_ptr<const Group>>& groups)
{
    size_t alone = 0;
    for (const std::shared_ptr<const Group>& group : groups)
        if (group && group.use_count() == 1 && ++alone > 1)
            return true;
    return false;
}

} // namespace

template <class T>
void ZpRecordChunks<T>::release(GroupTable& old)
{
    if (freesSeveral(old))
        tbb::parallel_for(tbb::blocked_range<size_t>(0, old.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
            for (size_t g = range.begin(); g != range.end(); ++g)
                old[g].reset();
        });
    old.clear();
}

template <class T>
void ZpRecordChunks<T>::release(std::shared_ptr<const GroupTable>& old)
{
    // A table other captures hold only loses a reference; one this capture alone holds frees its groups (the
    // table is no longer shared, so it may be emptied). Captures live on more than one thread (the scene's
    // backup writer holds copies): the fence orders the emptying after every read another thread made of the
    // table before it let its copy go.
    if (old && old.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        release(const_cast<GroupTable&>(*old));
    }
    old.reset();
}

template <class T>
const typename ZpRecordChunks<T>::GroupTable& ZpRecordChunks<T>::groups() const
{
    static const GroupTable none;
    return groupTable ? *groupTable : none;
}

template <class T>
size_t ZpRecordChunks<T>::takeGroups(GroupTable&& made, const std::shared_ptr<const GroupTable>& base)
{
    std::shared_ptr<const GroupTable> old = std::move(groupTable);
    size_t bytes = 0;
    if (base && *base == made) {
        groupTable = base;
        release(made);
    } else {
        bytes = made.size() * sizeof(std::shared_ptr<const Group>);
        groupTable = std::make_shared<GroupTable>(std::move(made));
    }
    release(old);
    return bytes;
}

template <class T>
void ZpRecordChunks<T>::dropGroups()
{
    release(groupTable);
}

template <class T>
ZpRecordChunks<T>& ZpRecordChunks<T>::operator=(const ZpRecordChunks& other)
{
    if (this != &other) {
        std::shared_ptr<const GroupTable> old = std::move(groupTable);
        groupTable = other.groupTable;
        release(old);
        count = other.count;
        byId = other.byId;
        tables = other.tables;
    }
    return *this;
}

template <class T>
ZpRecordChunks<T>& ZpRecordChunks<T>::operator=(ZpRecordChunks&& other)
{
    if (this != &other) {
        std::shared_ptr<const GroupTable> old = std::move(groupTable);
        groupTable = std::move(other.groupTable);
        other.groupTable.reset();
        count = other.count;
        byId = other.byId;
        tables = std::move(other.tables);
        release(old);
    }
    return *this;
}

template <class T>
ZpRecordChunks<T>::~ZpRecordChunks()
{
    release(groupTable);
}

template <class T>
void ZpRecordChunks<T>::clear()
{
    release(groupTable);
    count = 0;
    byId = false;
    tables = ZpMeshIdTables();
}

template <class T>
template <class Visit>
void ZpRecordChunks<T>::forEachChunk(const Visit& visit) const
{
    size_t c = 0;
    for (const auto& group : groups())
        for (const auto& chunk : *group) {
            visit(c, chunk);
            ++c;
        }
}

template <class T>
T ZpRecordChunks<T>::operator[](size_t i) const
{
    const Chunk* chunk = nullptr;
    size_t at = 0;
    const ZpRecordIdTable* own = ownTable();
    if (own) {
        const size_t c = own->chunkOfIndex(i);
        chunk = (*groups()[c / kGroupChunks])[c % kGroupChunks].get();
        size_t rank = i - own->startOf(c);
        forView(*chunk, own->present[c], [&](size_t index) {
            if (rank-- == 0)
                at = index;
        });
    } else {
        chunk = (*groups()[i / kGroupRecords])[(i % kGroupRecords) / kChunkRecords].get();
        at = i % kChunkRecords;
    }
    T record = storedRecords(*chunk)[at];
    applyFlags(*chunk, at, record);
    if (chunk->refIds)
        toIndices(record, tables);
    return record;
}

template <class T>
const ZpRecordIdTable* ZpRecordChunks<T>::ownTable() const
{
    if constexpr (hasRefs<T>())
        return byId ? tables.table[linkedKind<T>()].get() : nullptr;
    return nullptr;
}

template <class T>
uint32_t ZpRecordChunks<T>::maskOf(size_t chunk) const
{
    const ZpRecordIdTable* own = ownTable();
    return own && chunk < own->present.size() ? own->present[chunk] : 0;
}

template <class T>
std::vector<T> ZpRecordChunks<T>::toVector() const
{
    std::vector<T> out;
    out.reserve(count);
    std::vector<T> scratch;
    forEachChunk([&](size_t c, const std::shared_ptr<const Chunk>& chunk) {
        if (!chunk)
            return;
        materialize(*chunk, maskOf(c), tables, scratch);
        out.insert(out.end(), scratch.begin(), scratch.end());
    });
    return out;
}

template <class T>
void ZpRecordChunks<T>::forEachBlock(const std::function<void(const T*, size_t)>& visit) const
{
    std::vector<T> scratch;
    forEachChunk([&](size_t c, const std::shared_ptr<const Chunk>& chunk) {
        if (!chunk)
            return;
        materialize(*chunk, maskOf(c), tables, scratch);
        if (!scratch.empty())
            visit(scratch.data(), scratch.size());
    });
}

namespace {

// The chunk as it would be stored: the records with their references as ids where all of them translate,
// else as they stand.
template <class T, class Records>
void copyRecords(const T* records, size_t n, Records& out)
{
    // Made afresh rather than assigned over the previous chunk's records, whose int sets could keep heap
    // blocks a fresh copy would not have.
    out.clear();
    out.insert(out.end(), records, records + n);
    for (size_t i = 0; i < n; ++i)
        matchBytes(out[i], records[i]);
}

template <class T, class Chunk>
void storedForm(const T* records, size_t n, const ZpMeshLiveIds* liveIds, const uint32_t* identity, Chunk& out)
{
    copyRecords(records, n, out.records);
    out.refIds = false;
    std::fill(out.idTop, out.idTop + kLinkedArrays, 0u);
    if (!hasRefs<T>() || !liveIds)
        return;
    bool translated = true;
    for (size_t i = 0; i < n && translated; ++i)
        translated = toIds(out.records[i], *liveIds, identity, out.idTop);
    if (!translated) {
        copyRecords(records, n, out.records);
        std::fill(out.idTop, out.idTop + kLinkedArrays, 0u);
    }
    out.refIds = translated;
}

// The scratch chunk made permanent. Its records are taken over where their block holds exactly them (as a block
// filled afresh does), so that a changed chunk is copied once, not twice; the scratch then fills a new block.
template <class Chunk>
std::shared_ptr<const Chunk> keep(Chunk& scratch, uint32_t present, size_t& bytes)
{
    auto chunk = std::allocate_shared<Chunk>(ZpBlockPoolAllocator<Chunk>());
    if (scratch.records.capacity() == scratch.records.size()) {
        chunk->records = std::move(scratch.records);
        scratch.records.clear();
    } else {
        chunk->records.reserve(scratch.records.size());
        chunk->records.insert(chunk->records.end(), scratch.records.begin(), scratch.records.end());
        for (size_t i = 0; i < chunk->records.size(); ++i)
            matchBytes(chunk->records[i], scratch.records[i]);
    }
    chunk->refIds = scratch.refIds;
    std::copy(scratch.idTop, scratch.idTop + kLinkedArrays, chunk->idTop);
    chunk->present = present;
    bytes += sizeof(Chunk) + chunkBytes(chunk->records);
    return chunk;
}

// A chunk holding the records of `base` (which they stand where it held them, written since in their flags
// alone) with the flags of n live records, `flagsOf(i)` those of the i-th.
template <class Chunk, class FlagsOf>
std::shared_ptr<const Chunk> withFlags(const std::shared_ptr<const Chunk>& base, size_t n, const FlagsOf& flagsOf,
                                       size_t& bytes)
{
    const std::shared_ptr<const Chunk>& body = base->body ? base->body : base;
    auto chunk = std::allocate_shared<Chunk>(ZpBlockPoolAllocator<Chunk>());
    chunk->body = body;
    chunk->flags.reserve(n);
    for (size_t i = 0; i < n; ++i)
        chunk->flags.push_back(flagsOf(i));
    chunk->present = body->present;
    chunk->refIds = body->refIds;
    std::copy(body->idTop, body->idTop + kLinkedArrays, chunk->idTop);
    bytes += sizeof(Chunk) + n * sizeof(chunk->flags[0]);
    return chunk;
}

} // namespace

// Captures n records at `records` by index, sharing with `baseGroups` every chunk `unchanged` vouches for and
// every chunk equal to the live records. References are kept as they stand.
template <class T, class Chunk, class Group, class Unchanged>
size_t captureByIndex(const T* records, size_t n, const std::vector<std::shared_ptr<const Group>>& baseGroups,
                      std::vector<std::shared_ptr<const Group>>& made, const Unchanged& unchanged)
{
    constexpr size_t kChunkRecords = ZpRecordChunks<T>::kChunkRecords;
    constexpr size_t kGroupRecords = ZpRecordChunks<T>::kGroupRecords;
    const size_t groupCount = (n + kGroupRecords - 1) / kGroupRecords;
    made.assign(groupCount, nullptr);
    tbb::combinable<size_t> allocated([] { return size_t(0); });
    // Groups are independent; a small mesh is one group and runs inline.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, groupCount, 1), [&](const tbb::blocked_range<size_t>& range) {
        Group chunks;
        chunks.reserve(ZpRecordChunks<T>::kGroupChunks);
        Chunk scratch;
        size_t bytes = 0;
        for (size_t g = range.begin(); g != range.end(); ++g) {
            const Group* baseGroup = g < baseGroups.size() ? baseGroups[g].get() : nullptr;
            const size_t first = g * kGroupRecords;
            const size_t last = std::min(n, first + kGroupRecords);
            // A group none of whose chunks was written is the base's, without a look at each chunk's pointer.
            if (baseGroup && baseGroup->size() == (last - first + kChunkRecords - 1) / kChunkRecords) {
                bool whole = true;
                for (size_t c = 0; c < baseGroup->size() && whole; ++c) {
                    const Chunk& baseChunk = *(*baseGroup)[c];
                    const size_t begin = first + c * kChunkRecords;
                    whole = storedRecords(baseChunk).size() == std::min(last, begin + kChunkRecords) - begin
                            && !baseChunk.refIds && unchanged(begin / kChunkRecords);
                }
                if (whole) {
                    made[g] = baseGroups[g];
                    continue;
                }
            }
            chunks.clear();
            bool allShared = baseGroup != nullptr;
            for (size_t begin = first, c = 0; begin < last; begin += kChunkRecords, ++c) {
                const size_t end = std::min(last, begin + kChunkRecords);
                const Chunk* baseChunk = baseGroup && c < baseGroup->size() ? (*baseGroup)[c].get() : nullptr;
                if (baseChunk && storedRecords(*baseChunk).size() == end - begin && !baseChunk->refIds
                    && (unchanged(begin / kChunkRecords) || sameAsStored(*baseChunk, 0, records + begin, end - begin))) {
                    chunks.push_back((*baseGroup)[c]);
                    continue;
                }
                allShared = false;
                storedForm(records + begin, end - begin, nullptr, nullptr, scratch);
                chunks.push_back(keep(scratch, 0, bytes));
            }
            if (allShared && chunks.size() == baseGroup->size()) {
                made[g] = baseGroups[g];
            } else {
                made[g] = std::make_shared<const Group>(chunks);
                bytes += chunks.size() * sizeof(typename Group::value_type);
            }
        }
        allocated.local() += bytes;
    });
    return allocated.combine([](size_t a, size_t b) { return a + b; });
}

template <class T>
size_t ZpRecordChunks<T>::capture(const std::vector<T>& live, const ZpRecordChunks& base)
{
    std::vector<std::shared_ptr<const Group>> made;
    // A base chunked by id has no chunk at an index to share.
    static const std::vector<std::shared_ptr<const Group>> none;
    size_t bytes = captureByIndex<T, Chunk>(live.data(), live.size(), base.byId ? none : base.groups(), made,
                                            [](size_t) { return false; });
    bytes += takeGroups(std::move(made), base.byId ? nullptr : base.groupTable);
    count = live.size();
    byId = false;
    tables = ZpMeshIdTables();
    return bytes;
}

template <class T>
size_t ZpRecordChunks<T>::capture(const ZpRecordArray<T>& live, const ZpRecordChunks& base, uint64_t baseStamp,
                                  const ZpMeshLiveIds* liveIds, const ZpMeshIdTables* idTables,
                                  const ZpMeshHotFields::Flags* flagCopy)
{
    static const std::vector<std::shared_ptr<const Group>> none;
    constexpr int own = linkedKind<T>();
    if constexpr (own >= 0) {
        // The copy of the flags, where it holds every live record as they stood at its stamp.
        const bool copyUsable = flagCopy && flagCopy->follows(live);
        const std::vector<uint32_t>& ids = live.ids();
        if (liveIds && idTables && idTables->complete() && ids.size() == live.size()
            && idTables->table[own]->count == live.size() && idTables->table[own]->epoch == live.idEpoch()) {
            const ZpMeshIdTables& made = *idTables;
            const bool baseById = base.byId && base.tables.complete();
            // A base chunk keeping ids still names the same records while no array was given fresh ids since; one
            // keeping indices while no record of any array moved (the tables are the base's then).
            bool baseIdsValid = baseById;
            bool baseLiteralValid = baseById;
            for (int a = 0; a < kLinkedArrays && baseById; ++a) {
                baseIdsValid = baseIdsValid && base.tables.table[a]->epoch == made.table[a]->epoch;
                baseLiteralValid = baseLiteralValid && base.tables.table[a] == made.table[a];
            }
            // Nothing written since the base, no record moved: the same records under the same ids (any
            // removal or append marks the chunks it reaches).
            if (baseById && baseLiteralValid && base.count == live.size()) {
                bool written = false;
                for (size_t c = 0; c < live.chunkCount() && !written; ++c)
                    written = live.contentWrittenSince(c, baseStamp);
                if (!written) {
                    std::shared_ptr<const GroupTable> old = std::move(groupTable);
                    groupTable = base.groupTable;
                    release(old);
                    count = base.count;
                    byId = true;
                    tables = made;
                    return 0;
                }
            }
            // Chunks by id: chunk k holds the records with ids 32k to 32k + 31, at the indices start[k] on.
            const ZpRecordIdTable& places = *made.table[own];
            const ZpRecordIdTable* basePlaces = baseById ? base.tables.table[own].get() : nullptr;
            const size_t idChunks = places.present.size();
            const T* records = live.data();
            const size_t groupCount = (idChunks + kGroupChunks - 1) / kGroupChunks;
            uint32_t identity[kLinkedArrays];
            for (int a = 0; a < kLinkedArrays; ++a)
                identity[a] = identityBelow(*liveIds->ids[a]);
            std::vector<std::shared_ptr<const Group>> madeGroups(groupCount);
            // The base was chunked by these very tables: its chunks of a group stand where the live ones do.
            const bool samePlaces = baseById && baseIdsValid && baseLiteralValid && basePlaces == &places;
            static_assert(ZpSharedWords<uint32_t>::kSegmentWords % kGroupChunks == 0, "a group's masks lie in one segment");
            tbb::combinable<size_t> allocated([] { return size_t(0); });
            tbb::parallel_for(tbb::blocked_range<size_t>(0, groupCount, 1), [&](const tbb::blocked_range<size_t>& range) {
                Group chunks;
                // Per chunk of the group, whether it is the base's: those are taken over only where the group is
                // made anew, so that a group shared whole costs no count changes of its chunks.
                std::vector<uint8_t> fromBase;
                Chunk scratch;
                size_t local = 0;
                for (size_t g = range.begin(); g != range.end(); ++g) {
                    const Group* baseGroup = baseById && g < base.groups().size() ? base.groups()[g].get() : nullptr;
                    // Records standing where the base's did under the same tables, or held by the same masks
                    // with every reference kept as an id of the same epochs, none written since: the group is the
                    // base's, without a look at each of its chunks (which lie scattered over the heap).
                    if (baseGroup
                        && (samePlaces
                            || (baseIdsValid && baseGroup->allIds && places.present.sharesSegmentOf(basePlaces->present, g * kGroupChunks)))) {
                        const size_t kEnd = std::min(idChunks, (g + 1) * kGroupChunks);
                        const size_t begin = places.startOf(g * kGroupChunks);
                        const size_t end = places.startOf(kEnd);
                        bool written = baseGroup->size() != kEnd - g * kGroupChunks;
                        for (size_t w = begin >> 5; begin < end && w <= (end - 1) >> 5 && !written; ++w)
                            written = live.contentWrittenSince(w, baseStamp);
                        if (!written) {
                            madeGroups[g] = base.groups()[g];
                            continue;
                        }
                    }
                    chunks.clear();
                    fromBase.clear();
                    bool allShared = baseGroup != nullptr;
                    for (size_t k = g * kGroupChunks; k < std::min(idChunks, (g + 1) * kGroupChunks); ++k) {
                        const size_t c = k - g * kGroupChunks;
                        // The base chunks lie scattered over the heap: asking for one a few places ahead overlaps
                        // their reads, which on a large mesh would otherwise wait one after the other.
                        // A chunk written in its flags alone takes a count on the base's body: that body (the
                        // chunk itself or the one it holds flags over) is asked for half as far ahead, once the
                        // base chunk telling which it is has arrived.
                        if (baseGroup && c + kChunksAhead < baseGroup->size())
                            if (const Chunk* ahead = (*baseGroup)[c + kChunksAhead].get()) {
                                __builtin_prefetch(ahead);
                                __builtin_prefetch(&ahead->refIds);
                            }
                        if (baseGroup && c + kChunksAhead / 2 < baseGroup->size())
                            if (const Chunk* ahead = (*baseGroup)[c + kChunksAhead / 2].get()) {
                                const Chunk* body = ahead->body ? ahead->body.get() : ahead;
                                __builtin_prefetch(body, 1);
                                __builtin_prefetch(&body->refIds);
                            }
                        const size_t begin = places.startOf(k);
                        const size_t end = begin + zpBitCount(places.present[k]);
                        const Chunk* baseChunk = baseGroup && c < baseGroup->size() ? (*baseGroup)[c].get() : nullptr;
                        if (begin == end) {
                            allShared = allShared && baseGroup && c < baseGroup->size() && !baseChunk;
                            chunks.push_back(nullptr);
                            fromBase.push_back(0);
                            continue;
                        }
                        // A chunk that lost records since is shared as well: this capture's mask picks the
                        // records it holds.
                        const uint32_t mask = places.present[k];
                        const uint32_t baseMask =
                            basePlaces && k < basePlaces->present.size() ? basePlaces->present[k] : 0;
                        if (baseChunk && (mask & ~baseMask) == 0
                            && (baseChunk->refIds ? baseIdsValid : baseLiteralValid)) {
                            // Records not written since are the base's: at the same indices, or moved down by
                            // a removal (which carries their stamps along) with the same ids.
                            const bool moved = basePlaces->epoch != places.epoch
                                               && (basePlaces->startOf(k) != begin || mask != baseMask);
                            bool written = moved;
                            bool bodyWritten = moved;
                            for (size_t w = begin >> 5; w <= (end - 1) >> 5 && !bodyWritten; ++w) {
                                written = written || live.contentWrittenSince(w, baseStamp);
                                bodyWritten = live.bodyWrittenSince(w, baseStamp);
                            }
                            if (!written) {
                                chunks.emplace_back();
                                fromBase.push_back(1);
                                continue;
                            }
                            // Written in their flags alone (a selection): the base's records with the live flags.
                            if (!bodyWritten && mask == baseMask && mask == baseChunk->present) {
                                allShared = false;
                                bool copyExact = copyUsable;
                                for (size_t w = begin >> 5; w <= (end - 1) >> 5 && copyExact; ++w)
                                    copyExact = !live.writtenSince(w, flagCopy->stamp);
                                using Flags = typename ZpRecordChunks<T>::Flags;
                                if (copyExact)
                                    chunks.push_back(withFlags((*baseGroup)[c], end - begin, [&](size_t i) {
                                        return Flags{flagCopy->selected[begin + i], flagCopy->kept[begin + i],
                                                     flagCopy->marks[begin + i]};
                                    }, local));
                                else
                                    chunks.push_back(withFlags((*baseGroup)[c], end - begin, [&](size_t i) {
                                        const T& r = records[begin + i];
                                        return Flags{r.selected, r.prevSelected, r.mark};
                                    }, local));
                                fromBase.push_back(0);
                                continue;
                            }
                        }
                        storedForm(records + begin, end - begin, liveIds, identity, scratch);
                        if (baseChunk && baseChunk->refIds == scratch.refIds && (mask & ~baseChunk->present) == 0) {
                            bool same = true;
                            if (mask == baseChunk->present) {
                                same = sameAsStored(*baseChunk, 0, scratch.records.data(), end - begin);
                            } else {
                                size_t i = 0;
                                forView(*baseChunk, mask, [&](size_t index) {
                                    same = same && sameAsStored(*baseChunk, index, &scratch.records[i], 1);
                                    ++i;
                                });
                            }
                            if (same) {
                                chunks.emplace_back();
                                fromBase.push_back(1);
                                continue;
                            }
                        }
                        allShared = false;
                        chunks.push_back(keep(scratch, places.present[k], local));
                        fromBase.push_back(0);
                    }
                    if (allShared && chunks.size() == baseGroup->size()) {
                        madeGroups[g] = base.groups()[g];
                    } else {
                        for (size_t c = 0; c < chunks.size(); ++c)
                            if (fromBase[c])
                                chunks[c] = (*baseGroup)[c];
                        local += chunks.size() * sizeof(typename Group::value_type);
                        chunks.allIds = std::all_of(chunks.begin(), chunks.end(),
                                                    [](const std::shared_ptr<const Chunk>& chunk) { return !chunk || chunk->refIds; });
                        madeGroups[g] = std::make_shared<const Group>(chunks);
                    }
                }
                allocated.local() += local;
            });
            const size_t tableBytes = takeGroups(std::move(madeGroups), baseById ? base.groupTable : nullptr);
            count = live.size();
            byId = true;
            tables = made;
            return allocated.combine([](size_t a, size_t b) { return a + b; }) + tableBytes;
        }
    }
    // By index: a chunk not written since is the base's only while nothing moved records unstamped, which
    // only records without references can be sure of here.
    std::vector<std::shared_ptr<const Group>> made;
    size_t bytes = captureByIndex<T, Chunk>(
        live.data(), live.size(), base.byId ? none : base.groups(), made,
        [&](size_t chunk) { return !hasRefs<T>() && !live.writtenSince(chunk, baseStamp); });
    bytes += takeGroups(std::move(made), base.byId ? nullptr : base.groupTable);
    count = live.size();
    byId = false;
    tables = ZpMeshIdTables();
    return bytes;
}

template <class T>
void ZpRecordChunks<T>::restore(std::vector<T>& live) const
{
    live.resize(count);
    size_t at = 0;
    std::vector<T> scratch;
    forEachChunk([&](size_t c, const std::shared_ptr<const Chunk>& chunk) {
        if (!chunk)
            return;
        materialize(*chunk, maskOf(c), tables, scratch);
        if (!sameRecords(scratch.data(), live.data() + at, scratch.size()))
            for (size_t i = 0; i < scratch.size(); ++i) {
                live[at + i] = scratch[i];
                matchBytes(live[at + i], scratch[i]);
            }
        at += scratch.size();
    });
}

template <class T>
void ZpRecordChunks<T>::restore(ZpRecordArray<T>& live, const ZpRecordChunks& base, uint64_t baseStamp,
                                const ZpMeshLiveIds* liveIds) const
{
    constexpr int own = linkedKind<T>();
    const size_t liveChunks = live.chunkCount();
    const bool sameSize = live.size() == count;
    // By id: where the live records have the captured ids, a chunk shared with the base whose records were
    // not written since holds its records already, up to the references, which removals since may have
    // renumbered without a stamp.
    bool sameIds = false;
    size_t samePrefix = 0;
    bool sameEpoch = false;
    const ZpRecordIdTable* ownTable = nullptr;
    const ZpRecordIdTable* baseOwnTable = nullptr;
    if constexpr (own >= 0) {
        ownTable = byId ? tables.table[own].get() : nullptr;
        baseOwnTable = base.byId ? base.tables.table[own].get() : nullptr;
        // The live ids are the base's, and the base's table is this capture's.
        const bool knownSame = liveIds && liveIds->baseTables && liveIds->asBase[own]
                               && liveIds->baseTables->table[own].get() == baseOwnTable && baseOwnTable == ownTable;
        sameIds = ownTable && baseOwnTable && sameSize
                  && (knownSame || ownTable->followedBy(live.ids(), live.idEpoch()));
        // Records appended or removed near the end leave the ones before in place: the live ids match the
        // captured ones up to samePrefix.
        if (sameIds) {
            samePrefix = count;
        } else if (ownTable && baseOwnTable && live.idEpoch() == ownTable->epoch && live.ids().size() == live.size()) {
            const std::vector<uint32_t>& ids = live.ids();
            bool differ = false;
            for (size_t k = 0; k < ownTable->present.size() && !differ; ++k)
                for (uint32_t bits = ownTable->present[k]; bits && !differ; bits &= bits - 1) {
                    differ = samePrefix >= ids.size()
                             || ids[samePrefix] != uint32_t(k * kChunkRecords) + uint32_t(__builtin_ctz(bits));
                    if (!differ)
                        ++samePrefix;
                }
        }
        sameEpoch = ownTable && baseOwnTable && baseOwnTable->epoch == live.idEpoch();
    }
    // A chunk keeping indices holds the base's records while the live arrays' records stand where the base's
    // did; one keeping ids holds them at the live indices, which are the captured ones for ids below
    // below[a], and are renumbered in place otherwise.
    bool literalKnown = !hasRefs<T>();
    uint32_t below[kLinkedArrays] = {0, 0, 0};
    if constexpr (hasRefs<T>()) {
        if (liveIds && base.tables.complete()) {
            literalKnown = true;
            for (int a = 0; a < kLinkedArrays && literalKnown; ++a) {
                const bool known = liveIds->baseTables && liveIds->baseTables->table[a] == base.tables.table[a];
                literalKnown = known ? liveIds->followsBase[a]
                                     : liveIds->ids[a] && base.tables.table[a]->followedBy(*liveIds->ids[a], liveIds->epoch[a]);
            }
        }
        if (liveIds && tables.complete())
            for (int a = 0; a < kLinkedArrays; ++a) {
                const bool known = liveIds->tables && liveIds->tables->table[a] == tables.table[a];
                below[a] = known ? liveIds->sameBelow[a]
                                 : liveIds->ids[a] ? tables.table[a]->sameBelow(*liveIds->ids[a], liveIds->epoch[a]) : 0;
            }
    }
    std::vector<uint32_t> capturedIds;
    if (ownTable && !sameIds) {
        capturedIds.reserve(count);
        for (size_t k = 0; k < ownTable->present.size(); ++k)
            for (uint32_t bits = ownTable->present[k]; bits; bits &= bits - 1)
                capturedIds.push_back(uint32_t(k * kChunkRecords) + uint32_t(__builtin_ctz(bits)));
    }
    live.resize(count);
    const T* records = static_cast<const ZpRecordArray<T>&>(live).data();
    // Records by index: the resize above marked every chunk it moved as written.
    const bool sameIndices = !byId && !base.byId;
    struct Work
    {
        size_t at;
        const Chunk* chunk;
        uint32_t mask;
        bool renumberOnly;
    };
    std::vector<Work> work;
    size_t at = 0;
    forEachChunk([&](size_t c, const std::shared_ptr<const Chunk>& chunk) {
        if (!chunk)
            return;
        const uint32_t mask = ownTable ? ownTable->present[c] : 0;
        const size_t n = viewSize(*chunk, mask);
        bool known = false;
        const size_t g = c / kGroupChunks;
        const size_t k = c % kGroupChunks;
        // The base held the same records of the chunk (a chunk by id is shared by views of different masks).
        const bool shared = g < base.groups().size() && k < base.groups()[g]->size() && (*base.groups()[g])[k] == chunk
                            && (!ownTable || (c < baseOwnTable->present.size() && baseOwnTable->present[c] == mask));
        // By id: the base held the chunk at the same indices, or the records moved down since with their stamps.
        const bool sameStart = at + n <= samePrefix && c < baseOwnTable->present.size()
                               && (sameEpoch || baseOwnTable->startOf(c) == at);
        bool renumberOnly = false;
        if (shared && (sameStart || sameIndices)) {
            known = true;
            for (size_t w = at >> 5; w <= (at + n - 1) >> 5 && known; ++w)
                known = w < liveChunks && !(byId ? live.contentWrittenSince(w, baseStamp) : live.writtenSince(w, baseStamp));
            if (known && hasRefs<T>()) {
                if (chunk->refIds) {
                    for (int a = 0; a < kLinkedArrays; ++a)
                        renumberOnly = renumberOnly || chunk->idTop[a] > below[a];
                    known = !renumberOnly;
                } else {
                    known = literalKnown;
                }
            }
        }
        if (!known)
            work.push_back({at, chunk.get(), mask, renumberOnly});
        at += n;
    });
    tbb::parallel_for(tbb::blocked_range<size_t>(0, work.size(), 16), [&](const tbb::blocked_range<size_t>& range) {
        std::vector<T> scratch;
        for (size_t w = range.begin(); w != range.end(); ++w) {
            const size_t begin = work[w].at;
            if constexpr (hasRefs<T>()) {
                // Only the references differ: each takes the captured record's index. Vertex indices renumbered
                // are a change readers by index must see (the render lists hold edge ends by index).
                if (work[w].renumberOnly) {
                    const Chunk& chunk = *work[w].chunk;
                    size_t i = 0;
                    forView(chunk, work[w].mask, [&](size_t index) {
                        const T& stored = storedRecords(chunk)[index];
                        bool differ = false;
                        bool placed = false;
                        zipRefs(stored, records[begin + i], [&](int s, const int& current, int a) {
                            const bool renumbered = (s >= 0 ? int(tables.table[a]->indexOf(uint32_t(s))) : s) != current;
                            differ = differ || renumbered;
                            placed = placed || (renumbered && a == kLinkedVertices);
                        });
                        if (differ)
                            zipRefs(stored, live.renumbering(begin + i, placed), [&](int s, int& current, int a) {
                                current = s >= 0 ? int(tables.table[a]->indexOf(uint32_t(s))) : s;
                            });
                        ++i;
                    });
                    continue;
                }
            }
            // Records kept as they stand are compared and copied without a scratch copy.
            const T* source = work[w].chunk->records.data();
            size_t n = work[w].chunk->records.size();
            if (work[w].chunk->refIds || work[w].chunk->body || viewSize(*work[w].chunk, work[w].mask) != n) {
                materialize(*work[w].chunk, work[w].mask, tables, scratch);
                source = scratch.data();
                n = scratch.size();
            }
            if (sameRecords(source, records + begin, n))
                continue;
            for (size_t i = 0; i < n; ++i) {
                T& record = live[begin + i];
                record = source[i];
                matchBytes(record, source[i]);
            }
        }
    });
    if (ownTable && !sameIds)
        live.setIds(std::move(capturedIds), ownTable->epoch);
}

template <class T>
bool ZpRecordChunks<T>::equals(const std::vector<T>& live) const
{
    if (live.size() != count)
        return false;
    size_t begin = 0;
    bool same = true;
    std::vector<T> scratch;
    forEachChunk([&](size_t c, const std::shared_ptr<const Chunk>& chunk) {
        if (!chunk || !same)
            return;
        materialize(*chunk, maskOf(c), tables, scratch);
        same = std::equal(scratch.begin(), scratch.end(), live.begin() + std::ptrdiff_t(begin));
        begin += scratch.size();
    });
    return same;
}

template <class T>
size_t ZpRecordChunks<T>::sharedChunks(const ZpRecordChunks& other) const
{
    size_t shared = 0;
    if (byId != other.byId)
        return 0;
    for (size_t g = 0; g < groups().size() && g < other.groups().size(); ++g) {
        const Group& mine = *groups()[g];
        const Group& theirs = *other.groups()[g];
        for (size_t c = 0; c < mine.size() && c < theirs.size(); ++c)
            shared += mine[c] && mine[c] == theirs[c] ? 1 : 0;
    }
    return shared;
}

template <class T>
size_t ZpRecordChunks<T>::chunkCount() const
{
    if (!byId)
        return (count + kChunkRecords - 1) / kChunkRecords;
    size_t n = 0;
    forEachChunk([&](size_t, const std::shared_ptr<const Chunk>& chunk) { n += chunk ? 1 : 0; });
    return n;
}

template class ZpRecordChunks<ZpMeshVertex>;
template class ZpRecordChunks<ZpMeshEdge>;
template class ZpRecordChunks<ZpMeshFace>;
template class ZpRecordChunks<ZpMeshTexCoord>;
