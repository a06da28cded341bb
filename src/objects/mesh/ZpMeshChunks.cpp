// Shared record chunks of undo snapshots: capture against an earlier capture, restore in place.
#include "objects/mesh/ZpMeshChunks.h"

#include "objects/mesh/ZpMeshRecords.h"
#include "objects/mesh/ZpRecordArray.h"

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>

namespace {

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

} // namespace

template <class T>
const T& ZpRecordChunks<T>::operator[](size_t i) const
{
    const Group& group = *groups[i / kGroupRecords];
    return (*group[(i % kGroupRecords) / kChunkRecords])[i % kChunkRecords];
}

template <class T>
std::vector<T> ZpRecordChunks<T>::toVector() const
{
    std::vector<T> out;
    out.reserve(count);
    for (const auto& group : groups)
        for (const auto& chunk : *group)
            out.insert(out.end(), chunk->begin(), chunk->end());
    return out;
}

// Captures `live` (n records at `records`), sharing with `base` every chunk `unchanged` vouches for and every
// chunk equal to the live records.
template <class T, class Chunk, class Group, class Unchanged>
size_t captureRecords(const T* records, size_t n, const std::vector<std::shared_ptr<const Group>>& baseGroups,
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
        size_t bytes = 0;
        for (size_t g = range.begin(); g != range.end(); ++g) {
            const Group* baseGroup = g < baseGroups.size() ? baseGroups[g].get() : nullptr;
            const size_t first = g * kGroupRecords;
            const size_t last = std::min(n, first + kGroupRecords);
            chunks.clear();
            bool allShared = baseGroup != nullptr;
            for (size_t begin = first, c = 0; begin < last; begin += kChunkRecords, ++c) {
                const size_t end = std::min(last, begin + kChunkRecords);
                const Chunk* baseChunk = baseGroup && c < baseGroup->size() ? (*baseGroup)[c].get() : nullptr;
                if (baseChunk && baseChunk->size() == end - begin
                    && (unchanged(begin / kChunkRecords) || sameRecords(baseChunk->data(), records + begin, end - begin))) {
                    chunks.push_back((*baseGroup)[c]);
                    continue;
                }
                allShared = false;
                auto chunk = std::make_shared<Chunk>(records + begin, records + end);
                bytes += chunk->size() * sizeof(T);
                for (size_t i = 0; i < chunk->size(); ++i) {
                    matchBytes((*chunk)[i], records[begin + i]);
                    bytes += heapBytes((*chunk)[i]);
                }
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

// Makes `live` hold the captured records, writing only the chunks that differ; `unchanged` vouches for
// chunks known to hold their captured records already.
template <class T, class Live, class Group, class Unchanged>
void restoreRecords(const std::vector<std::shared_ptr<const Group>>& groups, size_t count, Live& live,
                    const Unchanged& unchanged)
{
    live.resize(count);
    const T* records = static_cast<const Live&>(live).data();
    tbb::parallel_for(tbb::blocked_range<size_t>(0, groups.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t g = range.begin(); g != range.end(); ++g) {
            size_t begin = g * ZpRecordChunks<T>::kGroupRecords;
            size_t c = 0;
            for (const auto& chunk : *groups[g]) {
                if (!unchanged(g, c) && !sameRecords(chunk->data(), records + begin, chunk->size()))
                    for (size_t i = 0; i < chunk->size(); ++i) {
                        T& record = live[begin + i];
                        record = (*chunk)[i];
                        matchBytes(record, (*chunk)[i]);
                    }
                begin += chunk->size();
                ++c;
            }
        }
    });
}

template <class T>
size_t ZpRecordChunks<T>::capture(const std::vector<T>& live, const ZpRecordChunks& base)
{
    std::vector<std::shared_ptr<const Group>> made;
    const size_t bytes
        = captureRecords<T, Chunk>(live.data(), live.size(), base.groups, made, [](size_t) { return false; });
    groups = std::move(made);
    count = live.size();
    return bytes;
}

template <class T>
size_t ZpRecordChunks<T>::capture(const ZpRecordArray<T>& live, const ZpRecordChunks& base, uint64_t baseStamp)
{
    std::vector<std::shared_ptr<const Group>> made;
    const size_t bytes = captureRecords<T, Chunk>(live.data(), live.size(), base.groups, made, [&](size_t chunk) {
        return !live.writtenSince(chunk, baseStamp);
    });
    groups = std::move(made);
    count = live.size();
    return bytes;
}

template <class T>
void ZpRecordChunks<T>::restore(std::vector<T>& live) const
{
    restoreRecords<T>(groups, count, live, [](size_t, size_t) { return false; });
}

template <class T>
void ZpRecordChunks<T>::restore(ZpRecordArray<T>& live, const ZpRecordChunks& base, uint64_t baseStamp) const
{
    // A chunk shared with the base that was not written since the base was taken holds these records.
    const size_t liveChunks = live.chunkCount();
    restoreRecords<T>(groups, count, live, [&](size_t g, size_t c) {
        if (g >= base.groups.size() || c >= base.groups[g]->size() || (*base.groups[g])[c] != (*groups[g])[c])
            return false;
        const size_t chunk = g * kGroupChunks + c;
        return chunk < liveChunks && !live.writtenSince(chunk, baseStamp);
    });
}

template <class T>
bool ZpRecordChunks<T>::equals(const std::vector<T>& live) const
{
    if (live.size() != count)
        return false;
    size_t begin = 0;
    for (const auto& group : groups)
        for (const auto& chunk : *group) {
            if (!std::equal(chunk->begin(), chunk->end(), live.begin() + std::ptrdiff_t(begin)))
                return false;
            begin += chunk->size();
        }
    return true;
}

template <class T>
size_t ZpRecordChunks<T>::sharedChunks(const ZpRecordChunks& other) const
{
    size_t shared = 0;
    for (size_t g = 0; g < groups.size() && g < other.groups.size(); ++g) {
        const Group& mine = *groups[g];
        const Group& theirs = *other.groups[g];
        for (size_t c = 0; c < mine.size() && c < theirs.size(); ++c)
            shared += mine[c] == theirs[c] ? 1 : 0;
    }
    return shared;
}

template <class T>
size_t ZpRecordChunks<T>::chunkCount() const
{
    return (count + kChunkRecords - 1) / kChunkRecords;
}

template class ZpRecordChunks<ZpMeshVertex>;
template class ZpRecordChunks<ZpMeshEdge>;
template class ZpRecordChunks<ZpMeshFace>;
template class ZpRecordChunks<ZpMeshTexCoord>;
