// Record arrays held as fixed-size chunks shared between undo snapshots: a capture copies only the chunks
// that differ from an earlier capture, so an undo step costs the records that changed, not the mesh.
#pragma once

#include "kernel/ZpBlockPool.h"
#include "objects/mesh/records/ZpMeshHotFields.h"
#include "objects/mesh/undo/ZpMeshIdTables.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct ZpMeshVertex;
struct ZpMeshEdge;
struct ZpMeshFace;
struct ZpMeshTexCoord;
template <class T>
class ZpRecordArray;

// A read-only copy of one record array. Chunks of up to kChunkRecords records sit in groups of kGroupChunks
// chunks; both are immutable once made and shared by every capture that holds the same records, so that
// neither the records nor the per-chunk pointers of an unchanged region are copied again. Vertices, edges
// and faces taken from the mesh are chunked by id (chunk k holds the records with ids 32k to 32k + 31) and
// keep their references to each other as ids, so a record removed or appended leaves the chunks of the
// records that only moved, and of those that only name them, shared.
template <class T>
class ZpRecordChunks
{
public:
    static constexpr size_t kChunkRecords = 32;
    static constexpr size_t kGroupChunks = 64;
    static constexpr size_t kGroupRecords = kChunkRecords * kGroupChunks;

    // A chunk's records sit in a block of the pool: a capture of a large edit makes thousands of chunks at once.
    using Records = std::vector<T, ZpBlockPoolAllocator<T>>;
    // The words a selection command writes in every record it reaches: its flag, the flag kept before the
    // command and the mark.
    struct Flags
    {
        int selected;
        int prevSelected;
        int mark;
    };
    using FlagRecords = std::vector<Flags, ZpBlockPoolAllocator<Flags>>;
    struct Chunk
    {
        // Empty where the chunk differs from an earlier one in its flags only: it holds the records of `body`
        // (a chunk with records of its own, whose id mask and references it shares) with `flags` in place of
        // theirs. A selection over much of a large mesh then costs twelve bytes a record instead of the record.
        Records records;
        std::shared_ptr<const Chunk> body;
        FlagRecords flags;
        // Chunked by id: the ids present (bit k: id 32c + k). A capture sharing the chunk after some of its
        // records were removed holds those its own table's mask names.
        uint32_t present = 0;
        // References to vertices, edges and faces hold ids (else the indices as they stood); per array, one
        // more than the highest id named (0: none).
        bool refIds = false;
        uint32_t idTop[kLinkedArrays] = {0, 0, 0};
    };

    ZpRecordChunks() = default;
    ZpRecordChunks(const ZpRecordChunks&) = default;
    ZpRecordChunks(ZpRecordChunks&&) noexcept = default;
    // The chunks no other capture holds are freed on the worker threads: a large capture replaced by one that
    // shares nothing with it would otherwise cost a serial pass over every record it kept.
    ZpRecordChunks& operator=(const ZpRecordChunks& other);
    ZpRecordChunks& operator=(ZpRecordChunks&& other);
    ~ZpRecordChunks();

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    void clear();
    T operator[](size_t i) const;

    // The records as one plain array (a whole copy).
    std::vector<T> toVector() const;
    // The records in order, a chunk at a time: visit(records, count) with each chunk's records as toVector gives
    // them, without a copy of the whole array.
    void forEachBlock(const std::function<void(const T*, size_t)>& visit) const;
    operator std::vector<T>() const { return toVector(); }

    // Takes the records of `live`, sharing with `base` every chunk and group equal to the live records.
    // Returns the bytes newly allocated (records, their int sets and the chunk tables).
    size_t capture(const std::vector<T>& live, const ZpRecordChunks& base);
    // The same for a live array that held exactly `base` when it gave `baseStamp`: chunks not written since are
    // shared without comparing them. Vertices, edges and faces name the live ids of the three arrays and the
    // tables made of them for this capture (ZpMeshIdTables::make), by which they are chunked and their
    // references kept.
    // `flagCopy`, the mesh's compact copy of the live records' flags, gives the flags of a chunk written in its
    // flags alone wherever no record of it was written after the copy was last made exact: on a large
    // selection the records themselves would be read all over the array.
    size_t capture(const ZpRecordArray<T>& live, const ZpRecordChunks& base, uint64_t baseStamp,
                   const ZpMeshLiveIds* liveIds = nullptr, const ZpMeshIdTables* idTables = nullptr,
                   const ZpMeshHotFields::Flags* flagCopy = nullptr);
    // Makes `live` hold exactly these records, writing only the chunks that differ.
    void restore(std::vector<T>& live) const;
    // The same for a live array that held exactly `base` when it gave `baseStamp`. Vertices, edges and faces
    // name the ids the three live arrays had before any of them was restored (removals renumber the
    // references to the records that moved without a stamp).
    void restore(ZpRecordArray<T>& live, const ZpRecordChunks& base, uint64_t baseStamp,
                 const ZpMeshLiveIds* liveIds = nullptr) const;
    // The same records in the same order (field equality).
    bool equals(const std::vector<T>& live) const;
    // Chunks (of records) this capture shares with `other`, and its own count.
    size_t sharedChunks(const ZpRecordChunks& other) const;
    size_t chunkCount() const;

    // The id tables the records are chunked by and their references kept as (empty for a capture by index).
    const ZpMeshIdTables& idTables() const { return tables; }

private:
    struct Group : std::vector<std::shared_ptr<const Chunk>>
    {
        // Every chunk keeps its references as ids: a later capture under other tables of the same id epochs may
        // share the group without a look at each chunk.
        bool allIds = false;
    };
    using GroupTable = std::vector<std::shared_ptr<const Group>>;
    // The table of groups, shared as a whole with the captures whose groups are all the same (a capture that
    // changed nothing of this array costs no table); never written once made.
    std::shared_ptr<const GroupTable> groupTable;
    const GroupTable& groups() const;
    // Takes `made` as the table, or the base's where every group is the base's; returns the bytes allocated.
    size_t takeGroups(GroupTable&& made, const std::shared_ptr<const GroupTable>& base);
    // Drops the table, freeing its groups in parallel where this capture alone held it.
    void dropGroups();
    size_t count = 0;
    // Chunked by id (by the table of the array's own kind).
    bool byId = false;
    ZpMeshIdTables tables;

    template <class Visit>
    void forEachChunk(const Visit& visit) const;
    // Drops the groups (emptying `old`), in parallel where there are several.
    static void release(GroupTable& old);
    static void release(std::shared_ptr<const GroupTable>& old);
    // Chunked by id: the table of the array's own ids (whose masks say which records of each chunk this
    // capture holds), else null.
    const ZpRecordIdTable* ownTable() const;
    uint32_t maskOf(size_t chunk) const;
};

extern template class ZpRecordChunks<ZpMeshVertex>;
extern template class ZpRecordChunks<ZpMeshEdge>;
extern template class ZpRecordChunks<ZpMeshFace>;
extern template class ZpRecordChunks<ZpMeshTexCoord>;

// The four record arrays of a mesh as shared chunks.
struct ZpMeshChunkSnapshot
{
    ZpRecordChunks<ZpMeshVertex> vertices;
    ZpRecordChunks<ZpMeshEdge> edges;
    ZpRecordChunks<ZpMeshFace> faces;
    ZpRecordChunks<ZpMeshTexCoord> texCoords;
};
