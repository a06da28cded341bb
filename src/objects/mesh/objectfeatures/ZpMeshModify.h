// ZpMeshModify: the "modify" feature of every mesh. Each button of the mesh's "Modify" panel runs one editing
// command on the mesh (subdivide, relax, the symmetry commands, welding, grabbing and bridging vertices, edge
// spinning, grabbing, connecting and deleting, normals, UV unification, snapping, straightening, inflating) as
// one whole-mesh undo step, stored only when the command changed something.
#pragma once

#include "framework/ZpFeature.h"
#include "geometry/ZpVec.h"
#include "objects/mesh/topology/ZpMeshPlaneSplit.h"

#include <vector>

class ZpMesh;

enum ZpModifyGrabMode
{
    Initial = 0,
    Middle = 1,
    Grabbed = 2,
};

class ZpMeshModify : public ZpObjectFeature
{
public:
    ZpMeshModify(const QString& name, ZpConnection* connection, QObject* parent);
    ~ZpMeshModify() override;

    void reset();
    void onButton(const QString& name) override;

    // Symmetry commands: mirror through the scene's active plane; true when the mesh changed (adjust: when
    // the working set was not empty).
    bool symmetryCreate(bool conformAfter);
    bool symmetryFlip(bool conformAfter);
    bool symmetryAdjust(bool conformAfter);
    bool symmetryDelete();
    bool symmetryZero(bool conformAfter);
    bool symmetrySplitBySymmetryPlane();

    // Vertex, edge and surface commands; true when the mesh changed.
    bool mergeVertices();
    bool weldVertices();
    bool grabVertices(ZpModifyGrabMode mode);
    bool bridgeVertices();
    bool bridgeVerticesWithClosest();
    bool spinEdges();
    bool grabEdges();
    bool connectEdges();
    bool deleteEdges();
    bool unifyUVs();
    bool snapToReference();
    bool straighten();
    bool inflate(float distance);

    ZpMesh* mesh = nullptr;
    int relaxIntensity = 50; // percent
    std::vector<ZpPlaneCrossing> crossings;
    Vec3 planePoint;
    Vec3 planeNormal;
    bool forceFaces = false;

private:
    // Marks 1 on every selected vertex, every end of a selected edge and every corner of a selected face,
    // 0 elsewhere; the members in index order. With `edgeEnds`, the ends of the selected edges in index order
    // (two words each); with `faceCorners`, the corner count (3 or 4) and the four corner words of each selected
    // face in index order (five words each); with `positions`, every vertex's position: gathered in the same
    // passes over the records. With `clearMarks`, every edge's and face's mark is cleared in those passes as well
    // (as ZpMesh::unmarkEdges and unmarkFaces clear them, writing only the marked records). With `allEdgeEnds`,
    // every edge's ends (two words each, in index order, as ZpMesh::noteEdgeEnds takes them).
    std::vector<int> computeWorkingSet(std::vector<int>* edgeEnds = nullptr, std::vector<int>* faceCorners = nullptr,
                                       std::vector<Vec3>* positions = nullptr, bool clearMarks = false,
                                       std::vector<int>* allEdgeEnds = nullptr);
    void relaxCommand(bool onlySelected);
    // Refreshes the listed vertices (all when the list is empty and `all` is set) so their faces are found
    // again; false when there was nothing to refresh.
    bool forceRefresh(bool all, const std::vector<int>& list);
    // deleteVertex(v, true) on each listed vertex in index order, with one compaction per array.
    void deleteVerticesInOrder(const std::vector<int>& doomed);
    // refreshVertex on each listed vertex, with the faces around them deleted in one pass first.
    void refreshVertices(const std::vector<int>& list);
    // Reserves the records a symmetry create adds for `vertexCount` copies of the vertices with copied[v] >= 0,
    // from the selected edges' ends and faces' corners as computeWorkingSet lists them.
    void reserveCopies(size_t vertexCount, const std::vector<int>& copied, const std::vector<int>& edgeEnds,
                       const std::vector<int>& faceCorners);
    bool bridge(bool selectedCandidates);
    // Pairing state: partner in scratch word 0, start index in scratch word 1, mark 0 free/1 source/2 taken.
    // Every vertex unpaired; with `selected`, the selected vertices are listed there in index order.
    void resetPairing(std::vector<int>* selected = nullptr);
    int findByStartIndex(int startIndex) const;
    void log(const QString& text);
};
