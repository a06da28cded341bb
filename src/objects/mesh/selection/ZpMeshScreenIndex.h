// ZpMeshScreenIndex: a uniform grid over the stored window positions of a mesh's vertices, edges and face
// centres, so that a hover asks a few cells instead of every record. The answers and ties are exactly those of
// ZpMesh::rayPick, edgePick and rayPickFace: the grid only proposes candidates, each scored as those passes do.
// Valid while the mesh's pickStamp and record counts are those it was built for.
#pragma once

#include "geometry/ZpVec.h"

#include <QPoint>

#include <cstdint>
#include <vector>

class ZpMesh;

class ZpMeshScreenIndex
{
public:
    // Builds the three grids from the mesh's current window positions.
    void build(const ZpMesh& mesh);
    // True while the mesh has not been reprojected or rewritten since build.
    bool isCurrent(const ZpMesh& mesh) const;
    // Brings the grids of this mesh up to date with the records written since they were built or updated:
    // records whose window box moved, and new ones, are scored on every query (their old cells may still name
    // them, which costs a score and changes no answer). False where a build is needed instead (another mesh,
    // fewer records, or too many moved).
    bool update(const ZpMesh& mesh);
    void clear();

    // As ZpMesh::rayPick, edgePick and rayPickFace without reprojection; `view` is the view direction through
    // the point (read only when `anyFacing` is off).
    int pickVertex(const ZpMesh& mesh, QPoint point, float& squaredDistance, bool anyFacing, const Vec3& view) const;
    int pickEdge(const ZpMesh& mesh, QPoint point, float& squaredDistance, bool anyFacing, const Vec3& view) const;
    int pickFace(const ZpMesh& mesh, QPoint point, float& squaredDistance, bool anyFacing, const Vec3& view) const;

    // A window-space box; a NaN x0 for an element without one.
    struct Box
    {
        float x0, y0, x1, y1;
    };
    // One grid of element indices by cell; elements too far out or spanning too many cells are always scored.
    struct Grid
    {
        float x0 = 0.f;
        float y0 = 0.f;
        float cell = 1.f;
        int nx = 0;
        int ny = 0;
        std::vector<uint32_t> start;
        std::vector<uint32_t> items;
        std::vector<uint32_t> loose;
    };

private:
    const ZpMesh* owner = nullptr;
    uint64_t stamp = 0;
    size_t vertexCount = 0;
    size_t edgeCount = 0;
    size_t faceCount = 0;
    bool built = false;
    // The arrays' write stamps when the grids were last brought up to date, and every element's box then.
    uint64_t vertexStamp = 0;
    uint64_t edgeStamp = 0;
    uint64_t faceStamp = 0;
    // Faces moved down by a removal keep their stamps: the grid of face indices is then built again.
    uint64_t faceLayout = 0;
    std::vector<Box> vertexBoxes;
    std::vector<Box> edgeBoxes;
    std::vector<Box> faceBoxes;
    // Elements added to the grids' loose lists by updates.
    std::vector<uint8_t> vertexLoose;
    std::vector<uint8_t> edgeLoose;
    std::vector<uint8_t> faceLoose;
    size_t looseAdded = 0;
    Grid vertexGrid;
    Grid edgeGrid;
    Grid faceGrid;
};
