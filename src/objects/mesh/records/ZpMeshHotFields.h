// A compact copy of the record words that whole-mesh passes read (selected flags, kept flags, marks, positions,
// edge ends, face corners), refreshed from the chunks of the record arrays written since it was last refreshed.
#pragma once

#include "geometry/ZpVec.h"

#include <cstdint>
#include <memory>
#include <vector>

class ZpMeshSymmetryPartners;

// On a large mesh the records (about 200 bytes each) no longer fit the caches, and a pass reading every record
// for a flag streams the whole arrays from memory; the copy holds those words side by side. It is exact while
// every write to the records is stamped (ZpRecordArray): ZpMesh::hotFields() re-reads only the chunks written
// since the last refresh (all of an array whose records moved). A reference to a record taken before a refresh
// and written after it is not seen, as with every write stamp.
struct ZpMeshHotFields
{
    ZpMeshHotFields();
    ~ZpMeshHotFields();

    struct Corners
    {
        int v[4];
        int nv;
    };
    // The words every kind has, one per record in index order.
    struct Flags
    {
        std::vector<int> selected;
        // prevSelected: the selection as the last initSelectionChange kept it.
        std::vector<int> kept;
        std::vector<int> marks;
        // The array's write stamp and layout count when the copy was last made exact.
        uint64_t stamp = 0;
        uint64_t layout = 0;
        bool known = false;
        // Whether the copy holds a word for every record of `records` as they stood at `stamp`: it is then
        // exact for every chunk not written since.
        template <class Records>
        bool follows(const Records& records) const
        {
            return known && layout == records.layoutCount() && selected.size() == records.size()
                   && kept.size() == records.size() && marks.size() == records.size();
        }
    };
    Flags vertexFlags, edgeFlags, faceFlags;
    std::vector<Vec3> positions;
    // v1, v2 of every edge.
    std::vector<int> edgeEnds;
    std::vector<Corners> faceCorners;
    // Move on whenever a refresh finds a vertex position (an edge end, a face corner) or the number of them changed.
    uint64_t positionsVersion = 1;
    uint64_t edgeEndsVersion = 1;
    uint64_t faceCornersVersion = 1;
    // The mirror-partner lookup kept on these words between commands (ZpMeshSymmetryPartners::kept).
    std::unique_ptr<ZpMeshSymmetryPartners> partners;
};
