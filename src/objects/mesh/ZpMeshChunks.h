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

// Where the faces of one face capture stand: the face ids (ZpRecordArray::ids) in chunks of 32 ids, each
// with the index of its first face and a mask of the ids present. Vertex and edge captures keep their face
// sets as face ids and turn them back into indices through this table.
struct ZpFaceIdTable
{
    uint64_t epoch = 0;
    std::vector<uint32_t> start;
    std::vector<uint32_t> present;
    size_t count = 0;
    // The index of a face id; ids not present give the index they would have.
    size_t indexOf(uint32_t id) const;
    bool samePlaces(const ZpFaceIdTable& other) const;
};

// A read-only copy of one record array. Chunks of up to kChunkRecords records sit in groups of kGroupChunks
// chunks; both are immutable once made and shared by every capture that holds the same records, so that
// neither the records nor the per-chunk pointers of an unchanged region are copied again. Faces taken from
// the mesh are chunked by face id (chunk k holds the faces with ids 32k to 32k + 31), so a face removed or
// appended leaves the chunks of the faces that only moved shared; vertices and edges keep their face sets as
// face ids for the same reason, so their records stay shared when the faces are renumbered.
template <class T>
class ZpRecordChunks
{
public:
    static constexpr size_t kChunkRecords = 32;
    static constexpr size_t kGroupChunks = 64;
    static constexpr size_t kGroupRecords = kChunkRecords * kGroupChunks;

    struct Chunk
    {
        std::vector<T> records;
        // Faces chunked by id: the ids present (bit k: id 32c + k).
        uint32_t present = 0;
        // Vertex and edge face sets hold face ids (else the indices as they stood), the highest of them here.
        bool faceIds = false;
        uint32_t maxFaceId = 0;
    };

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    void clear()
    {
        groups.clear();
        count = 0;
        byId = false;
        faceTable.reset();
    }
    T operator[](size_t i) const;

    // The records as one plain array (a whole copy).
    std::vector<T> toVector() const;
    operator std::vector<T>() const { return toVector(); }

    // Takes the records of `live`, sharing with `base` every chunk and group equal to the live records.
    // Returns the bytes newly allocated (records, their int sets and the chunk tables).
    size_t capture(const std::vector<T>& live, const ZpRecordChunks& base);
    // The same for a live array that held exactly `base` when it gave `baseStamp`: chunks not written since are
    // shared without comparing them. Vertices and edges name `faces`, the capture of the live faces made just
    // before, whose ids their face sets are kept as.
    size_t capture(const ZpRecordArray<T>& live, const ZpRecordChunks& base, uint64_t baseStamp,
                   const ZpRecordArray<ZpMeshFace>* liveFaces = nullptr,
                   const ZpRecordChunks<ZpMeshFace>* faces = nullptr);
    // Makes `live` hold exactly these records, writing only the chunks that differ.
    void restore(std::vector<T>& live) const;
    // The same for a live array that held exactly `base` when it gave `baseStamp`. Vertices and edges name the
    // live faces as they are before their own restore (face removals renumber their face sets unstamped).
    void restore(ZpRecordArray<T>& live, const ZpRecordChunks& base, uint64_t baseStamp,
                 const ZpRecordArray<ZpMeshFace>* liveFaces = nullptr) const;
    // The same records in the same order (field equality).
    bool equals(const std::vector<T>& live) const;
    // Chunks (of records) this capture shares with `other`, and its own count.
    size_t sharedChunks(const ZpRecordChunks& other) const;
    size_t chunkCount() const;

    // Faces: the table of their ids (null for a capture of a plain array).
    const std::shared_ptr<const ZpFaceIdTable>& idTable() const { return faceTable; }

private:
    using Group = std::vector<std::shared_ptr<const Chunk>>;
    std::vector<std::shared_ptr<const Group>> groups;
    size_t count = 0;
    // Faces chunked by id.
    bool byId = false;
    // Faces: their own id table; vertices and edges: the table of the faces their ids name.
    std::shared_ptr<const ZpFaceIdTable> faceTable;

    template <class Visit>
    void forEachChunk(const Visit& visit) const;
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
