// The counts the viewport's statistics show on every frame (selected vertices, edges and faces, faces of three
// corners, the triangles all faces split into), kept per chunk of 32 records and brought up to date from the
// chunks written since the last look: counting every record of a 100k-quad mesh on each frame took milliseconds.
#pragma once

#include "objects/mesh/records/ZpMeshRecords.h"
#include "objects/mesh/records/ZpRecordArray.h"

#include <array>
#include <cstdint>
#include <vector>

struct ZpMeshStatusCounts
{
    uint32_t selectedVertices = 0;
    uint32_t selectedEdges = 0;
    uint32_t selectedFaces = 0;
    uint32_t threeCornerFaces = 0;
    uint32_t selectedThreeCornerFaces = 0;
    // The sum of nv - 2 over the faces of more than two corners.
    uint32_t triangles = 0;
};

class ZpMeshStatusCache
{
public:
    // The counts of the arrays as they stand.
    const ZpMeshStatusCounts& update(const ZpRecordArray<ZpMeshVertex>& vertices, const ZpRecordArray<ZpMeshEdge>& edges,
                                     const ZpRecordArray<ZpMeshFace>& faces);

    // Per array: what each chunk counted, their sums, and the write stamp and layout they stand for.
    using Counts = std::array<uint64_t, 4>;
    struct Followed
    {
        std::vector<Counts> chunks;
        Counts totals = {};
        uint64_t stamp = 0;
        uint64_t layout = 0;
        bool known = false;
    };

private:
    Followed vertexCounts, edgeCounts, faceCounts;
    ZpMeshStatusCounts counts;
};
