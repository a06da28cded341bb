// Shared record chunks of undo snapshots: capture against an earlier capture, restore in place.
#include "objects/mesh/ZpMeshChunks.h"

#include "objects/mesh/ZpMeshRecords.h"
#include "objects/mesh/ZpRecordArray.h"

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// Bits set in a word, without relying on a popcount instruction in the target.
inline uint32_t bitCount(uint32_t x)
{
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    return (((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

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

// The face set of a vertex or an edge; records without one have none to translate.
ZpVertexIntSet* faceSet(ZpMeshVertex& v)
{
    return &v.faces;
}
ZpEdgeIntSet* faceSet(ZpMeshEdge& e)
{
    return &e.faces;
}
std::nullptr_t faceSet(ZpMeshFace&)
{
    return nullptr;
}
std::nullptr_t faceSet(ZpMeshTexCoord&)
{
    return nullptr;
}
const ZpVertexIntSet* faceSet(const ZpMeshVertex& v)
{
    return &v.faces;
}
const ZpEdgeIntSet* faceSet(const ZpMeshEdge& e)
{
    return &e.faces;
}
template <class T>
constexpr bool hasFaceSet()
{
    return !std::is_same<decltype(faceSet(std::declval<T&>())), std::nullptr_t>::value;
}

// Face indices to face ids; false, leaving the record as it was, when an index lies outside the faces (the
// caller then keeps the whole chunk as indices).
template <class T>
bool toFaceIds(T& record, const std::vector<uint32_t>& ids)
{
    if constexpr (hasFaceSet<T>()) {
        auto* set = faceSet(record);
        for (int x : *set)
            if (x < 0 || size_t(x) >= ids.size())
                return false;
        for (int& x : *set)
            x = int(ids[size_t(x)]);
    }
    return true;
}

template <class T>
void toFaceIndices(T& record, const ZpFaceIdTable* table)
{
    if constexpr (hasFaceSet<T>()) {
        if (!table)
            return;
        for (int& x : *faceSet(record))
            x = int(table->indexOf(uint32_t(x)));
    }
}

// The chunk's records as the live array holds them (face ids back to indices).
template <class T, class Chunk>
void materialize(const Chunk& chunk, const ZpFaceIdTable* table, std::vector<T>& out)
{
    out.assign(chunk.records.begin(), chunk.records.end());
    for (size_t i = 0; i < out.size(); ++i) {
        matchBytes(out[i], chunk.records[i]);
        if (chunk.faceIds)
            toFaceIndices(out[i], table);
    }
}

// Whether the face ids, in index order, are those of the table.
bool idsFollow(const ZpRecordArray<ZpMeshFace>& faces, const ZpFaceIdTable& table)
{
    const std::vector<uint32_t>& ids = faces.ids();
    if (ids.size() != table.count || ids.size() != faces.size() || faces.idEpoch() != table.epoch)
        return false;
    size_t p = 0;
    for (size_t k = 0; k < table.present.size(); ++k)
        for (uint32_t bits = table.present[k]; bits; bits &= bits - 1)
            if (ids[p++] != uint32_t(k * 32) + uint32_t(__builtin_ctz(bits)))
                return false;
    return true;
}

template <class T>
size_t chunkBytes(const std::vector<T>& records)
{
    size_t bytes = records.size() * sizeof(T);
    for (const T& r : records)
        bytes += heapBytes(r);
    return bytes;
}

} // namespace

size_t ZpFaceIdTable::indexOf(uint32_t id) const
{
    const size_t c = id >> 5;
    if (c >= present.size())
        return count;
    const uint32_t below = (id & 31) ? (present[c] & ((uint32_t(1) << (id & 31)) - 1)) : 0;
    return start[c] + size_t(bitCount(below));
}

bool ZpFaceIdTable::samePlaces(const ZpFaceIdTable& other) const
{
    return epoch == other.epoch && count == other.count && present == other.present;
}

template <class T>
template <class Visit>
void ZpRecordChunks<T>::forEachChunk(const Visit& visit) const
{
    size_t c = 0;
    for (const auto& group : groups)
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
    if (byId) {
        const std::vector<uint32_t>& start = faceTable->start;
        const size_t c = size_t(std::upper_bound(start.begin(), start.end() - 1, uint32_t(i)) - start.begin()) - 1;
        // The last chunk starting at or before i holds it (empty chunks start where the next one does).
        chunk = (*groups[c / kGroupChunks])[c % kGroupChunks].get();
        at = i - start[c];
    } else {
        chunk = (*groups[i / kGroupRecords])[(i % kGroupRecords) / kChunkRecords].get();
        at = i % kChunkRecords;
    }
    T record = chunk->records[at];
    if (chunk->faceIds)
        toFaceIndices(record, faceTable.get());
    return record;
}

template <class T>
std::vector<T> ZpRecordChunks<T>::toVector() const
{
    std::vector<T> out;
    out.reserve(count);
    forEachChunk([&](size_t, const std::shared_ptr<const Chunk>& chunk) {
        if (!chunk)
            return;
        const size_t first = out.size();
        out.insert(out.end(), chunk->records.begin(), chunk->records.end());
        if (chunk->faceIds)
            for (size_t i = first; i < out.size(); ++i)
                toFaceIndices(out[i], faceTable.get());
    });
    return out;
}

// Captures n records at `records` by index, sharing with `baseGroups` every chunk `unchanged` vouches for and
// every chunk equal to the live records. With `ids`, vertex and edge face sets are kept as face ids;
// `baseIdsValid` says whether the base's face ids still name the faces the live indices do.
template <class T, class Chunk, class Group, class Unchanged>
size_t captureByIndex(const T* records, size_t n, const std::vector<std::shared_ptr<const Group>>& baseGroups,
                      std::vector<std::shared_ptr<const Group>>& made, const Unchanged& unchanged,
                      const std::vector<uint32_t>* ids, bool baseIdsValid, bool baseLiteralValid)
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
                    whole = baseChunk.records.size() == std::min(last, begin + kChunkRecords) - begin
                            && (baseChunk.faceIds ? baseIdsValid : baseLiteralValid) && unchanged(begin / kChunkRecords);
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
                const bool sameSize = baseChunk && baseChunk->records.size() == end - begin;
                if (sameSize && (baseChunk->faceIds ? baseIdsValid : baseLiteralValid) && unchanged(begin / kChunkRecords)) {
                    chunks.push_back((*baseGroup)[c]);
                    continue;
                }
                if (!ids && sameSize && !baseChunk->faceIds
                    && sameRecords(baseChunk->records.data(), records + begin, end - begin)) {
                    chunks.push_back((*baseGroup)[c]);
                    continue;
                }
                // The chunk as it would be stored, compared with the base's before anything is allocated.
                scratch.records.assign(records + begin, records + end);
                scratch.faceIds = false;
                for (size_t i = 0; i < scratch.records.size(); ++i)
                    matchBytes(scratch.records[i], records[begin + i]);
                if (ids) {
                    bool translated = true;
                    for (size_t i = 0; i < scratch.records.size() && translated; ++i)
                        translated = toFaceIds(scratch.records[i], *ids);
                    if (!translated) {
                        scratch.records.assign(records + begin, records + end);
                        for (size_t i = 0; i < scratch.records.size(); ++i)
                            matchBytes(scratch.records[i], records[begin + i]);
                    }
                    scratch.faceIds = translated;
                    scratch.maxFaceId = 0;
                    if constexpr (hasFaceSet<T>())
                        if (translated)
                            for (const T& r : scratch.records)
                                for (int id : *faceSet(r))
                                    scratch.maxFaceId = std::max(scratch.maxFaceId, uint32_t(id));
                }
                if (ids && sameSize && baseChunk->faceIds == scratch.faceIds
                    && sameRecords(baseChunk->records.data(), scratch.records.data(), end - begin)) {
                    chunks.push_back((*baseGroup)[c]);
                    continue;
                }
                allShared = false;
                auto chunk = std::make_shared<Chunk>();
                chunk->records.reserve(scratch.records.size());
                chunk->records.insert(chunk->records.end(), scratch.records.begin(), scratch.records.end());
                for (size_t i = 0; i < chunk->records.size(); ++i)
                    matchBytes(chunk->records[i], scratch.records[i]);
                chunk->faceIds = scratch.faceIds;
                chunk->maxFaceId = scratch.maxFaceId;
                bytes += sizeof(Chunk) + chunkBytes(chunk->records);
                chunks.push_back(std::move(chunk));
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
    return allocated.combine([](size_t a, size_t b) { return a + b; })
           + made.size() * sizeof(std::shared_ptr<const Group>);
}

template <class T>
size_t ZpRecordChunks<T>::capture(const std::vector<T>& live, const ZpRecordChunks& base)
{
    std::vector<std::shared_ptr<const Group>> made;
    // A base chunked by id has no chunk at an index to share.
    static const std::vector<std::shared_ptr<const Group>> none;
    const size_t bytes = captureByIndex<T, Chunk>(live.data(), live.size(), base.byId ? none : base.groups, made,
                                                  [](size_t) { return false; }, nullptr, false, false);
    groups = std::move(made);
    count = live.size();
    byId = false;
    faceTable.reset();
    return bytes;
}

template <class T>
size_t ZpRecordChunks<T>::capture(const ZpRecordArray<T>& live, const ZpRecordChunks& base, uint64_t baseStamp,
                                  const ZpRecordArray<ZpMeshFace>* liveFaces, const ZpRecordChunks<ZpMeshFace>* faces)
{
    static const std::vector<std::shared_ptr<const Group>> none;
    if constexpr (std::is_same<T, ZpMeshFace>::value) {
        const std::vector<uint32_t>& ids = live.ids();
        // Nothing written since the base: the same faces under the same ids (any removal or append marks the
        // chunks it reaches).
        if (base.byId && base.faceTable && base.count == live.size() && base.faceTable->epoch == live.idEpoch()
            && ids.size() == live.size()) {
            bool written = false;
            for (size_t c = 0; c < live.chunkCount() && !written; ++c)
                written = live.writtenSince(c, baseStamp);
            if (!written) {
                groups = base.groups;
                count = base.count;
                byId = true;
                faceTable = base.faceTable;
                return groups.size() * sizeof(std::shared_ptr<const Group>);
            }
        }
        if (ids.size() == live.size()) {
            // Chunks by id: chunk k holds the faces with ids 32k to 32k + 31, at the indices start[k] on.
            auto table = std::make_shared<ZpFaceIdTable>();
            table->epoch = live.idEpoch();
            table->count = ids.size();
            const size_t idChunks = ids.empty() ? 0 : size_t(ids.back() >> 5) + 1;
            table->present.assign(idChunks, 0);
            table->start.assign(idChunks + 1, 0);
            for (uint32_t id : ids)
                table->present[id >> 5] |= uint32_t(1) << (id & 31);
            for (size_t k = 0; k < idChunks; ++k)
                table->start[k + 1] = table->start[k] + bitCount(table->present[k]);
            const bool baseById = base.byId && base.faceTable;
            size_t bytes = 0;
            if (baseById && base.faceTable->samePlaces(*table)) {
                faceTable = base.faceTable;
            } else {
                bytes += (table->present.size() + table->start.size()) * sizeof(uint32_t) + sizeof(ZpFaceIdTable);
                faceTable = table;
            }
            const ZpFaceIdTable& places = *faceTable;
            const T* records = live.data();
            const size_t groupCount = (idChunks + kGroupChunks - 1) / kGroupChunks;
            std::vector<std::shared_ptr<const Group>> made(groupCount);
            tbb::combinable<size_t> allocated([] { return size_t(0); });
            tbb::parallel_for(tbb::blocked_range<size_t>(0, groupCount, 1), [&](const tbb::blocked_range<size_t>& range) {
                Group chunks;
                size_t local = 0;
                for (size_t g = range.begin(); g != range.end(); ++g) {
                    const Group* baseGroup = baseById && g < base.groups.size() ? base.groups[g].get() : nullptr;
                    const ZpFaceIdTable* basePlaces = baseById ? base.faceTable.get() : nullptr;
                    chunks.clear();
                    bool allShared = baseGroup != nullptr;
                    for (size_t k = g * kGroupChunks; k < std::min(idChunks, (g + 1) * kGroupChunks); ++k) {
                        const size_t c = k - g * kGroupChunks;
                        const size_t begin = places.start[k];
                        const size_t end = places.start[k + 1];
                        const bool inBase = baseGroup && c < baseGroup->size() && k < basePlaces->present.size()
                                            && basePlaces->present[k] == places.present[k];
                        if (begin == end) {
                            allShared = allShared && inBase && !(*baseGroup)[c];
                            chunks.push_back(nullptr);
                            continue;
                        }
                        if (inBase && (*baseGroup)[c]) {
                            const Chunk& baseChunk = *(*baseGroup)[c];
                            // Records not written since are the base's: at the same indices, or moved down by
                            // a removal (which carries their stamps along) with the same ids.
                            bool written = basePlaces->start[k] != places.start[k] && basePlaces->epoch != places.epoch;
                            for (size_t w = begin >> 5; w <= (end - 1) >> 5 && !written; ++w)
                                written = live.writtenSince(w, baseStamp);
                            if (!written || sameRecords(baseChunk.records.data(), records + begin, end - begin)) {
                                chunks.push_back((*baseGroup)[c]);
                                continue;
                            }
                        }
                        allShared = false;
                        auto chunk = std::make_shared<Chunk>();
                        chunk->records.assign(records + begin, records + end);
                        for (size_t i = 0; i < chunk->records.size(); ++i)
                            matchBytes(chunk->records[i], records[begin + i]);
                        chunk->present = places.present[k];
                        local += sizeof(Chunk) + chunkBytes(chunk->records);
                        chunks.push_back(std::move(chunk));
                    }
                    if (allShared && chunks.size() == baseGroup->size()) {
                        made[g] = base.groups[g];
                    } else {
                        made[g] = std::make_shared<const Group>(chunks);
                        local += chunks.size() * sizeof(typename Group::value_type);
                    }
                }
                allocated.local() += local;
            });
            groups = std::move(made);
            count = live.size();
            byId = true;
            return bytes + allocated.combine([](size_t a, size_t b) { return a + b; })
                   + groups.size() * sizeof(std::shared_ptr<const Group>);
        }
    }
    const std::vector<uint32_t>* ids = nullptr;
    std::shared_ptr<const ZpFaceIdTable> table;
    bool baseIdsValid = false;
    // Face sets kept as indices hold what they held as long as no face was removed since the base (removals
    // renumber them without a stamp): the faces then still have the base's ids.
    bool baseLiteralValid = !hasFaceSet<T>();
    if constexpr (hasFaceSet<T>()) {
        if (liveFaces && faces && faces->idTable() && liveFaces->ids().size() == liveFaces->size()) {
            ids = &liveFaces->ids();
            table = faces->idTable();
            // The base's face ids name the same faces as long as the live ids were not given afresh since.
            baseIdsValid = base.faceTable && base.faceTable->epoch == liveFaces->idEpoch();
            baseLiteralValid = base.faceTable && (base.faceTable == table || idsFollow(*liveFaces, *base.faceTable));
        }
    }
    std::vector<std::shared_ptr<const Group>> made;
    const size_t bytes = captureByIndex<T, Chunk>(
        live.data(), live.size(), base.byId ? none : base.groups, made,
        [&](size_t chunk) { return !live.writtenSince(chunk, baseStamp); }, ids, baseIdsValid, baseLiteralValid);
    groups = std::move(made);
    count = live.size();
    byId = false;
    faceTable = table;
    return bytes;
}

template <class T>
void ZpRecordChunks<T>::restore(std::vector<T>& live) const
{
    live.resize(count);
    size_t at = 0;
    std::vector<T> scratch;
    forEachChunk([&](size_t, const std::shared_ptr<const Chunk>& chunk) {
        if (!chunk)
            return;
        materialize(*chunk, faceTable.get(), scratch);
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
                                const ZpRecordArray<ZpMeshFace>* liveFaces) const
{
    const size_t liveChunks = live.chunkCount();
    const bool sameSize = live.size() == count;
    // Faces by id: where the live faces have the captured ids, a chunk shared with the base whose faces were
    // not written since holds its records already.
    bool sameIds = false;
    bool sameEpoch = false;
    if constexpr (std::is_same<T, ZpMeshFace>::value) {
        sameIds = byId && base.byId && faceTable && sameSize && idsFollow(live, *faceTable);
        sameEpoch = byId && base.faceTable && base.faceTable->epoch == live.idEpoch();
    }
    // Vertex and edge face sets: removals since the base renumbered them without a stamp. An unwritten chunk
    // kept as indices holds the base's records while the faces still have the base's ids; one kept as face
    // ids holds them at the faces' live indices, which are the captured ones when the live faces have the
    // captured ids, and are renumbered in place otherwise.
    bool literalKnown = !hasFaceSet<T>();
    bool idsKnown = false;
    // Face ids below this have the same index live and in the capture.
    uint32_t sameBelow = 0;
    if constexpr (hasFaceSet<T>()) {
        literalKnown = liveFaces && base.faceTable && idsFollow(*liveFaces, *base.faceTable);
        idsKnown = liveFaces && faceTable && idsFollow(*liveFaces, *faceTable);
        if (liveFaces && faceTable && liveFaces->idEpoch() == faceTable->epoch
            && liveFaces->ids().size() == liveFaces->size()) {
            const std::vector<uint32_t>& ids = liveFaces->ids();
            size_t p = 0;
            bool differ = false;
            for (size_t k = 0; k < faceTable->present.size() && !differ; ++k)
                for (uint32_t bits = faceTable->present[k]; bits && !differ; bits &= bits - 1) {
                    const uint32_t id = uint32_t(k * 32) + uint32_t(__builtin_ctz(bits));
                    if (p >= ids.size() || ids[p] != id) {
                        sameBelow = p < ids.size() ? std::min(id, ids[p]) : id;
                        differ = true;
                    }
                    ++p;
                }
            if (!differ)
                sameBelow = p < ids.size() ? ids[p] : UINT32_MAX;
        }
    }
    std::vector<uint32_t> capturedIds;
    if (byId && !sameIds) {
        capturedIds.reserve(count);
        forEachChunk([&](size_t k, const std::shared_ptr<const Chunk>& chunk) {
            if (!chunk)
                return;
            for (uint32_t bits = chunk->present; bits; bits &= bits - 1)
                capturedIds.push_back(uint32_t(k * kChunkRecords) + uint32_t(__builtin_ctz(bits)));
        });
    }
    live.resize(count);
    const T* records = static_cast<const ZpRecordArray<T>&>(live).data();
    // Records by index: the resize above marked every chunk it moved as written.
    const bool sameIndices = !byId && !base.byId;
    struct Work
    {
        size_t at;
        const Chunk* chunk;
        bool renumberOnly;
    };
    std::vector<Work> work;
    size_t at = 0;
    forEachChunk([&](size_t c, const std::shared_ptr<const Chunk>& chunk) {
        if (!chunk)
            return;
        const size_t n = chunk->records.size();
        bool known = false;
        const size_t g = c / kGroupChunks;
        const size_t k = c % kGroupChunks;
        const bool shared = g < base.groups.size() && k < base.groups[g]->size() && (*base.groups[g])[k] == chunk;
        // Faces by id: the base held the chunk at the same indices, or the faces moved down since with
        // their stamps.
        const bool sameStart = sameIds && base.faceTable && c < base.faceTable->start.size()
                               && (sameEpoch || base.faceTable->start[c] == faceTable->start[c]);
        bool renumberOnly = false;
        if (shared && (sameStart || sameIndices)) {
            known = true;
            for (size_t w = at >> 5; w <= (at + n - 1) >> 5 && known; ++w)
                known = w < liveChunks && !live.writtenSince(w, baseStamp);
            if (known && sameIndices && hasFaceSet<T>()) {
                if (chunk->faceIds && !idsKnown && chunk->maxFaceId >= sameBelow) {
                    known = false;
                    renumberOnly = true;
                } else if (!chunk->faceIds && !literalKnown) {
                    known = false;
                }
            }
        }
        if (!known)
            work.push_back({at, chunk.get(), renumberOnly});
        at += n;
    });
    tbb::parallel_for(tbb::blocked_range<size_t>(0, work.size(), 16), [&](const tbb::blocked_range<size_t>& range) {
        std::vector<T> scratch;
        for (size_t w = range.begin(); w != range.end(); ++w) {
            const size_t begin = work[w].at;
            if constexpr (hasFaceSet<T>()) {
                // Only the face sets differ: each takes the captured faces' indices.
                if (work[w].renumberOnly) {
                    const Chunk& chunk = *work[w].chunk;
                    for (size_t i = 0; i < chunk.records.size(); ++i) {
                        const auto& stored = *faceSet(chunk.records[i]);
                        const auto& current = *faceSet(records[begin + i]);
                        for (size_t j = 0; j < stored.size() && j < current.size(); ++j) {
                            const int index = int(faceTable->indexOf(uint32_t(stored[j])));
                            if (current[j] != index)
                                (*faceSet(live.renumbering(begin + i)))[j] = index;
                        }
                    }
                    continue;
                }
            }
            // Records kept as they stand are compared and copied without a scratch copy.
            const std::vector<T>* source = &work[w].chunk->records;
            if (work[w].chunk->faceIds) {
                materialize(*work[w].chunk, faceTable.get(), scratch);
                source = &scratch;
            }
            if (sameRecords(source->data(), records + begin, source->size()))
                continue;
            for (size_t i = 0; i < source->size(); ++i) {
                T& record = live[begin + i];
                record = (*source)[i];
                matchBytes(record, (*source)[i]);
            }
        }
    });
    if (byId && !sameIds)
        live.setIds(std::move(capturedIds), faceTable->epoch);
}

template <class T>
bool ZpRecordChunks<T>::equals(const std::vector<T>& live) const
{
    if (live.size() != count)
        return false;
    size_t begin = 0;
    bool same = true;
    std::vector<T> scratch;
    forEachChunk([&](size_t, const std::shared_ptr<const Chunk>& chunk) {
        if (!chunk || !same)
            return;
        materialize(*chunk, faceTable.get(), scratch);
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
    for (size_t g = 0; g < groups.size() && g < other.groups.size(); ++g) {
        const Group& mine = *groups[g];
        const Group& theirs = *other.groups[g];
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
