// Id tables of undo captures: made from the live ids, shared segment by segment with the capture before.
#include "objects/mesh/undo/ZpMeshIdTables.h"

#include <algorithm>

// Turns the ascending ids of live records into bit masks, one 32-bit word per 32 ids, with running
// counts that lead from a record's index to its chunk. For each linked array ZpMeshIdTables::make
// reuses the base's table when the ids are unchanged, and otherwise builds one that still shares
// equal word segments with it. ZpMeshLiveIds::compare then needs both the base and the finished
// tables to work out how far the live ids agree with each.
template <class W>
bool ZpSharedWords<W>::operator==(const ZpSharedWords& other) const
{
    if (count != other.count)
        return false;
    // Equal counts give equally many segments. A segment shared by both sides passes on its
    // pointer alone, without reading its words.
    for (size_t s = 0; s < segments.size(); ++s)
        if (segments[s] != other.segments[s] && *segments[s] != *other.segments[s])
            return false;
    return true;
}

// Cuts the words into segments, the last possibly shorter, and returns the bytes taken: the
// pointer table in full, but words only for segments not shared with the base.
template <class W>
size_t ZpSharedWords<W>::assign(const std::vector<W>& words, const ZpSharedWords* base)
{
    count = words.size();
    const size_t n = (count + kSegmentWords - 1) / kSegmentWords;
    std::vector<std::shared_ptr<const std::vector<W>>> made(n);
    size_t bytes = n * sizeof(made[0]);
    for (size_t s = 0; s < n; ++s) {
        const auto first = words.begin() + std::ptrdiff_t(s * kSegmentWords);
        const auto last = words.begin() + std::ptrdiff_t(std::min(count, (s + 1) * kSegmentWords));
        // The size test comes before std::equal, which would otherwise read past a shorter base
        // segment.
        if (base && s < base->segments.size() && size_t(last - first) == base->segments[s]->size()
            && std::equal(first, last, base->segments[s]->begin())) {
            made[s] = base->segments[s];
            continue;
        }
        made[s] = std::make_shared<const std::vector<W>>(first, last);
        bytes += size_t(last - first) * sizeof(W) + sizeof(std::vector<W>);
    }
    segments = std::move(made);
    return bytes;
}

template class ZpSharedWords<uint32_t>;
template class ZpSharedWords<uint8_t>;

// Needs i below count, or the walk runs off the masks. With masks holding 3, 0 and 1 records,
// index 3 passes the first two chunks and returns 2.
size_t ZpRecordIdTable::chunkOfIndex(size_t i) const
{
    // The last stride starting at or before i, then the chunk within it.
    const size_t b = size_t(std::upper_bound(starts.begin(), starts.end(), uint32_t(i)) - starts.begin()) - 1;
    size_t at = starts[b];
    size_t k = b * kStartStride;
    for (;; ++k) {
        const size_t n = zpBitCount(present[k]);
        if (i < at + n)
            return k;
        at += n;
    }
}

// The starts and offsets follow from the masks, so they need no comparison.
bool ZpRecordIdTable::samePlaces(const ZpRecordIdTable& other) const
{
    return epoch == other.epoch && count == other.count && present == other.present;
}

void ZpMeshLiveIds::compare(const ZpMeshIdTables& base, const ZpMeshIdTables& captured)
{
    // Only the addresses are kept, so both tables must outlive their use here.
    baseTables = &base;
    tables = &captured;
    for (int a = 0; a < kLinkedArrays; ++a) {
        // Pointer equality is enough, as make hands back the base's own table when nothing
        // changed.
        const bool same = asBase[a] && base.table[a] && base.table[a] == captured.table[a];
        followsBase[a] = asBase[a] || (ids[a] && base.table[a] && base.table[a]->followedBy(*ids[a], epoch[a]));
        sameBelow[a] = same ? UINT32_MAX
                            : ids[a] && captured.table[a] ? captured.table[a]->sameBelow(*ids[a], epoch[a]) : 0;
    }
}

ZpMeshIdTables ZpMeshIdTables::make(const ZpMeshLiveIds& live, const ZpMeshIdTables& base, size_t& bytes)
{
    ZpMeshIdTables made;
    for (int a = 0; a < kLinkedArrays; ++a) {
        if (!live.ids[a])
            continue;
        // Ids known unchanged since the base's table was made need no look at each of them.
        const std::shared_ptr<const ZpRecordIdTable>& known = base.table[a];
        // The epoch and count must match as well as the flag before the walk over the ids is
        // skipped.
        if (live.asBase[a] && known && known->epoch == live.epoch[a] && known->count == live.ids[a]->size())
            made.table[a] = known;
        else
            made.table[a] = ZpRecordIdTable::make(*live.ids[a], live.epoch[a], base.table[a], bytes);
    }
    return made;
}

// Rebuilds each id from its mask, lowest bit first: bits 0 and 2 of word 1 give 32 and 34.
bool ZpRecordIdTable::followedBy(const std::vector<uint32_t>& ids, uint64_t idEpoch) const
{
    if (ids.size() != count || idEpoch != epoch)
        return false;
    size_t p = 0;
    for (size_t k = 0; k < present.size(); ++k)
        for (uint32_t bits = present[k]; bits; bits &= bits - 1)
            if (ids[p++] != uint32_t(k * 32) + uint32_t(__builtin_ctz(bits)))
                return false;
    return true;
}

// Returns the id below which table and live ids agree. Table 1, 4, 6 against live 1, 6 gives 4; a
// different epoch gives 0.
uint32_t ZpRecordIdTable::sameBelow(const std::vector<uint32_t>& ids, uint64_t idEpoch) const
{
    if (idEpoch != epoch)
        return 0;
    size_t p = 0;
    for (size_t k = 0; k < present.size(); ++k)
        for (uint32_t bits = present[k]; bits; bits &= bits - 1) {
            const uint32_t id = uint32_t(k * 32) + uint32_t(__builtin_ctz(bits));
            if (p >= ids.size())
                return id;
            if (ids[p] != id)
                return std::min(id, ids[p]);
            ++p;
        }
    // Live ids left over differ from the first extra one on; UINT32_MAX means no difference.
    return p < ids.size() ? ids[p] : UINT32_MAX;
}

std::shared_ptr<const ZpRecordIdTable> ZpRecordIdTable::make(const std::vector<uint32_t>& ids, uint64_t idEpoch,
                                                             const std::shared_ptr<const ZpRecordIdTable>& base,
                                                             size_t& bytes)
{
    if (base && base->count == ids.size() && base->followedBy(ids, idEpoch))
        return base;
    auto table = std::make_shared<ZpRecordIdTable>();
    table->epoch = idEpoch;
    table->count = ids.size();
    // The last id sizes the masks, so the ids must ascend. Ids 0, 1 and 33 make two words, 3 and
    // 2.
    const size_t idChunks = ids.empty() ? 0 : size_t(ids.back() >> 5) + 1;
    std::vector<uint32_t> present(idChunks, 0);
    for (uint32_t id : ids)
        present[id >> 5] |= uint32_t(1) << (id & 31);
    constexpr size_t kStride = ZpRecordIdTable::kStartStride;
    static_assert((kStride - 1) * 32 < 256, "a chunk's offset within its stride fits a byte");
    static_assert(ZpSharedWords<uint8_t>::kSegmentWords % kStride == 0, "strides do not straddle segments");
    table->starts.assign((idChunks + kStride - 1) / kStride, 0);
    std::vector<uint8_t> offsets(idChunks, 0);
    uint32_t at = 0;
    for (size_t k = 0; k < idChunks; ++k) {
        if (k % kStride == 0)
            table->starts[k / kStride] = at;
        // Counts the records before this chunk within its stride, so it restarts at 0 with each
        // stride.
        offsets[k] = uint8_t(at - table->starts[k / kStride]);
        at += zpBitCount(present[k]);
    }
    // Segments equal to the base's are shared only within one epoch (the same ids name the same records).
    const bool share = base && base->epoch == idEpoch;
    bytes += table->present.assign(present, share ? &base->present : nullptr)
             + table->offsets.assign(offsets, share ? &base->offsets : nullptr)
             + table->starts.size() * sizeof(uint32_t) + sizeof(ZpRecordIdTable);
    return table;
}
