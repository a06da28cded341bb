// The ids of a record array's records: each record keeps its id while records are appended and removed, ids
// ascending with the index, so undo captures keep references by id and a record removed in the middle costs
// what changed rather than every record after it.
#pragma once

#include "objects/mesh/records/ZpWriteStamps.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Any reordering but appends and removals (an insertion, a whole replacement) gives every record a fresh id and
// moves the epoch on. The owner tells it every change of the records' count and order.
class ZpRecordIds
{
public:
    // The id of every record, ascending with the index.
    const std::vector<uint32_t>& ids() const { return recordIds; }
    // Moves on whenever the ids were given afresh.
    uint64_t epoch() const { return epochValue; }
    // Moves on whenever any id was given, dropped or replaced: equal versions mean equal ids.
    uint64_t version() const { return versionValue; }

    // Every one of `records` records gets a fresh id, in a new epoch.
    void fresh(size_t records)
    {
        recordIds.resize(records);
        nextId = 0;
        for (uint32_t& id : recordIds)
            id = nextId++;
        epochValue = zpNextRecordStamp();
        ++versionValue;
    }
    // The array holds `records` records now: ids of records cut off go, appended records get new ones.
    void resized(size_t records)
    {
        if (recordIds.size() != records)
            ++versionValue;
        if (recordIds.size() > records)
            recordIds.resize(records);
        while (recordIds.size() < records) {
            if (nextId == UINT32_MAX) {
                fresh(records);
                break;
            }
            recordIds.push_back(nextId++);
        }
    }
    // The records [first, last) were erased.
    void erase(size_t first, size_t last)
    {
        if (recordIds.size() >= last)
            recordIds.erase(recordIds.begin() + std::ptrdiff_t(first), recordIds.begin() + std::ptrdiff_t(last));
    }
    // The ids of the records at the sorted, distinct indices `removed` are dropped, for a caller that removes
    // those records by moving the others down and then resizes to the survivors.
    void drop(const std::vector<int>& removed)
    {
        // The ids before the first removed index stay where they are: the walk starts there, so that a removal
        // near the end (as when edges are added one by one) costs what follows it, not the whole array.
        size_t start = recordIds.size();
        if (!removed.empty() && removed.front() >= 0)
            start = std::min(size_t(removed.front()), start);
        size_t k = 0, write = start;
        for (size_t i = start; i < recordIds.size(); ++i) {
            if (k < removed.size() && size_t(removed[k]) == i) {
                ++k;
                continue;
            }
            recordIds[write++] = recordIds[i];
        }
        recordIds.resize(write);
        ++versionValue;
    }
    // Takes the ids and epoch of an earlier state of `records` records; false (nothing taken) where the ids
    // are not as many.
    bool take(std::vector<uint32_t> ids, uint64_t idEpoch, size_t records)
    {
        if (ids.size() != records)
            return false;
        recordIds = std::move(ids);
        epochValue = idEpoch;
        ++versionValue;
        if (!recordIds.empty() && recordIds.back() >= nextId)
            nextId = recordIds.back() + 1;
        return true;
    }

private:
    std::vector<uint32_t> recordIds;
    uint32_t nextId = 0;
    uint64_t epochValue = zpNextRecordStamp();
    uint64_t versionValue = 1;
};
