// ZpSlice: the "Slice" tool. The user drags a straight stroke across the view; at the release the plane through
// the view rays of the stroke's ends cuts the target mesh: crossed edges get new vertices, crossed faces are
// split between their first two crossings, and the new vertices are put back on the references (onto the
// references' own section under the stroke where that lies near). By default only the front-most layer of the
// mesh under the stroke is cut; "slice_deep" cuts every layer, "slice_extended" counts crossings beyond the
// stroke's ends, and with symmetry on the mirrored plane cuts in the same step. One slice is one undo step.
#pragma once

#include "framework/ZpTool.h"
#include "geometry/ZpVec.h"
#include "objects/mesh/topology/ZpMeshPlaneSplit.h"
#include "objects/mesh/records/ZpMeshRecords.h"

#include <vector>

class ZpLaser;
class ZpMesh;
class ZpSketch;

// One per mesh edge during a slice.
struct ZpSliceEdgeRef
{
    bool active = false;
    int newVertex = -1;
    Vec3 position;
    // Normalised mean of the edge's two vertex normals (left as it is when that mean has length 0).
    Vec3 normal;
    // Found by the mirrored plane: the new vertex snaps through the mirror.
    bool mirrored = false;
};

class ZpSlice : public ZpTool
{
public:
    ZpSlice(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);
    ~ZpSlice() override;

    void onBool(const QString& name, bool value) override;
    void onActivate() override;
    void onLeftMouseDown(int x, int y) override;
    void onLeftMouseUp(int x, int y) override;
    void onMiddleMouseDown(int x, int y) override;
    void onMiddleMouseUp(int x, int y) override;
    void onRightMouseDown(int x, int y) override;
    void onRightMouseUp(int x, int y) override;
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    void onRender(ZpRenderPass pass) override;
    void reset() override;

    // The reference hits of one view ray per pixel along the stroke, into lineRun; the smallest spacing of
    // consecutive hits (the last pair left out), 0 below three hits.
    float createLineRun();
    // Cut every crossed edge; true when an edge was split.
    bool deepSlice();
    // Cut only the edges on the mesh section nearest to the viewer; true when an edge was split.
    bool laserSlice();
    void createRefs();
    bool splitRefs();
    // Whether p lies between the view rays of the stroke's ends (in the mirror for the second).
    bool pointInSlice(const Vec3& p);
    bool symPointInSlice(const Vec3& p);
    void clear();

    ZpMesh* mesh = nullptr;
    int buttonState = 0;
    ZpLaser* meshLaser = nullptr;
    ZpSketch* sliceSketch = nullptr;
    ZpLaser* referenceLaser = nullptr;
    std::vector<ZpSliceEdgeRef> edgeRefs;
    std::vector<Vec3> lineRun;
    // Pixels, y counted from the bottom of the viewport.
    int strokeStart[2] = {0, 0};
    int strokeEnd[2] = {0, 0};
    int strokeActive = 0;
    Vec3 planePoint;
    Vec3 planeNormal;
    Vec3 mirrorPlanePoint;
    Vec3 mirrorPlaneNormal;
    bool extended = false;
    bool deep = false;
    bool forceFaces = false;
    std::vector<ZpMeshFace> faceCopy;
    std::vector<ZpMeshEdge> edgeCopy;

private:
    ZpMesh* liveMesh() const;
    bool symmetryOn() const;
    void refresh();
    void slice(int x, int y);
    bool pointBetweenRays(const Vec3& p, bool mirrored);
    // Moves a new vertex onto the references' section (or the surface): see the .cpp.
    void snapVertex(int v);
    std::vector<ZpPlaneCrossing> crossings;
};
