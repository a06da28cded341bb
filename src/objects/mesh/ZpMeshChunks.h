// Record arrays held as fixed-size chunks shared between undo snapshots: a capture copies only the chunks
// that differ from an earlier capture, so an undo step costs the records that changed, not the mesh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct ZpMeshVertex;
struct ZpMeshEdge;
struct ZpMeshFace;
struct ZpMeshTexCoord;
template <class T>
class ZpRecordArray;

// A read-only copy of one record array. Chunks of kChunkRecords records sit in groups of kGroupChunks
// chunks; both are immutable once made and shared by every capture that holds the same records, so that
// neither the records nor the per-chunk pointers of an unchanged region are copied again.
template <class T>
class ZpRecordChunks
{
public:
    static constexpr size_t kChunkRecords = 32;
    static constexpr size_t kGroupChunks = 64;
    static constexpr size_t kGroupRecords = kChunkRecords * kGroupChunks;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    void clear()
    {
        groups.clear();
        count = 0;
    }
    const T& operator[](size_t i) const;

    // The records as one plain array (a whole copy).
    std::vector<T> toVector() const;
    operator std::vector<T>() const { return toVector(); }

    // Takes the records of `live`, sharing with `base` every chunk and group equal to the live records.
    // Returns the bytes newly allocated (records, their int sets and the chunk tables).
    size_t capture(const std::vector<T>& live, const ZpRecordChunks& base);
    // The same for a live array that held exactly `base` when it gave `baseStamp`: chunks not written since are
    // shared without comparing them.
    size_t capture(const ZpRecordArray<T>& live, const ZpRecordChunks& base, uint64_t baseStamp);
    // Makes `live` hold exactly these records, writing only the chunks that differ.
    void restore(std::vector<T>& live) const;
    // The same for a live array that held exactly `base` when it gave `baseStamp`.
    void restore(ZpRecordArray<T>& live, const ZpRecordChunks& base, uint64_t baseStamp) const;
    // The same records in the same order (field equality).
    bool equals(const std::vector<T>& live) const;
    // Chunks (of records) this capture shares with `other`, and its own count.
    size_t sharedChunks(const ZpRecordChunks& other) const;
    size_t chunkCount() const;

private:
    using Chunk = std::vector<T>;
    using Group = std::vector<std::shared_ptr<const Chunk>>;
    std::vector<std::shared_ptr<const Group>> groups;
    size_t count = 0;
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
