// ZpMesh: the editable retopology mesh every tool works on, always made over a reference mesh and
// belonging to one of its groups. Its geometry is four arrays of plain records addressed by index
// (ZpMeshRecords.h); edges are what tools make, and the face finder turns closed cycles of three edges into
// triangles and of four edges without a diagonal into quads. Every edit is bracketed by createUndoSnapshot
// and storeUndo, which record the whole arrays as chunks shared between steps (ZpMeshUndo.h, ZpMeshChunks.h).
//
// Files by concern: ZpMesh.cpp (object, arrays, marks), ZpMeshRender.cpp (render lists), ZpMeshAdd.cpp
// (validating and blind adders), ZpMeshTopology.cpp (face finder, face deletion, borders, edge rebuild),
// ZpMeshNormals.cpp (normals, centres, projection), ZpMeshInvariants.cpp, ZpMeshUndo.cpp.
#pragma once

#include "framework/ZpObject.h"
#include "objects/mesh/undo/ZpMeshChunks.h"
#include "objects/mesh/records/ZpMeshRecords.h"
#include "objects/mesh/selection/ZpMeshStatusCounts.h"
#include "objects/mesh/records/ZpRecordArray.h"

#include <QColor>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ZpEigenMesh;
class ZpMeshBuildSlices;
struct ZpMeshHotFields;
class ZpReferenceMesh;

// How a long whole-mesh build (buildEdges, buildNormals, generateRenderData) reports and stops: called on the
// calling thread between slices of the work with the share done (0 to 1); returning true stops the build,
// which then leaves the mesh half-built for the caller to discard. Empty: the build runs through unpolled.
using ZpMeshBuildPoll = std::function<bool(float share)>;

// The client-memory arrays the mesh is drawn from, rebuilt from the records by generateRenderData.
// Vertex lists hold indices; edge lists hold the two end indices of each edge. The border lists are
// filled only while "showBorders" is on.
struct ZpMeshRenderData
{
    enum List
    {
        Plain = 0,
        PlainSelected = 1,
        Border = 2,
        BorderSelected = 3,
    };
    bool valid = false;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<uint32_t> vertexLists[4];
    std::vector<uint32_t> edgeLists[4];
    uint32_t vertexCounts[4] = {};
    uint32_t edgeCounts[4] = {};
    // What an update needs to redo only the records written since the last build: the list of every vertex
    // and edge, the edge of every entry of the edge lists, whether borders were apart, and the write stamps
    // of the arrays when the lists were made.
    std::vector<uint8_t> vertexListOf;
    std::vector<uint8_t> edgeListOf;
    std::vector<uint32_t> edgeIds[4];
    // v1, v2 of every edge by edge, as the lists hold them: a rebuild compares the written records with them.
    std::vector<uint32_t> edgeEnds;
    bool bordersApart = false;
    uint64_t vertexStamp = 0;
    uint64_t edgeStamp = 0;
    uint64_t faceStamp = 0;
};

class ZpMesh : public ZpObject
{
    Q_OBJECT
public:
    ZpMesh(const QString& name, ZpReferenceMesh* reference, unsigned int groupIndex, ZpConnection* connection);
    ~ZpMesh() override;

    ZpReferenceMesh* parentReferenceMesh = nullptr;
    // The parent is found again by this id (it may have been deleted and re-created).
    unsigned long parentReferenceMeshId = 0;
    unsigned int groupIndex = 0;

    // --- records ---------------------------------------------------------------------------------------
    ZpRecordArray<ZpMeshVertex> vertices;
    ZpRecordArray<ZpMeshEdge> edges;
    ZpRecordArray<ZpMeshFace> faces;
    ZpRecordArray<ZpMeshTexCoord> texCoords;
    uint32_t numVertices = 0;
    uint32_t numEdges = 0;
    uint32_t numFaces = 0;
    uint32_t numTexCoords = 0;
    // The arrays as they were at the last createUndoSnapshot, in chunks shared with the undo steps (each
    // array converts to a plain one).
    ZpMeshChunkSnapshot undoSnapshot;
    // Templates: a caller sets position and normal, then calls addVertex(bool) or addSymVertex.
    ZpMeshVertex pendingVertex;
    ZpMeshVertex pendingSymVertex;

    ZpMeshRenderData renderData;
    // Moves on whenever window positions are projected or records are rewritten through the mesh (render data
    // rebuilt or updated, arrays replaced or restored): a cache of window positions is current while it holds.
    // Stamps are drawn from one count for all meshes, so a mesh made where a deleted one lived never repeats one.
    uint64_t pickStamp = 0;
    void touchPickStamp();
    // Counts generateRenderData runs: a caller sees whether a step's redo has just rebuilt the lists.
    uint64_t renderDataBuilds = 0;
    // Border vertices and edges are drawn apart ("showBorders", re-read when it changes).
    bool showBorders = true;
    // The face finder drops faces whose every edge has three or more faces ("rejectInner", read once).
    bool rejectInner = false;

    // --- statistics the scene reads ---------------------------------------------------------------------
    unsigned int getNumSelectedVertices() const;
    unsigned int getNumSelectedEdges() const;
    unsigned int getNumSelectedFaces(bool trianglesOnly = false) const;
    unsigned int getNumVertices() const { return unsigned(vertices.size()); }
    unsigned int getNumEdges() const { return unsigned(edges.size()); }
    unsigned int getNumFaces() const { return unsigned(faces.size()); }
    // The faces with three corners, and the triangles all faces split into (the sum of corner count - 2).
    void getTriangleCounts(unsigned int& threeCornerFaces, unsigned int& triangles) const;
    // The selection and triangle counts, from the chunks written since the last call (the statistics of every
    // frame).
    const ZpMeshStatusCounts& statusCounts() const { return statusCache.update(vertices, edges, faces); }
    // The mean of the selected vertices, of the ends of the selected edges and of the selected faces' centres.
    Vec3 getSelectionCenter();

    // --- arrays, marks, snapshots (ZpMesh.cpp) -------------------------------------------------------------
    void clear();
    void createSnapshot(ZpMeshSnapshot& snapshot) const;
    void unmarkVertices();
    void unmarkEdges();
    void unmarkFaces();
    void unmarkTexCoords();
    bool invalidVertex(uint32_t index) const { return index >= numVertices; }
    static int intabs(int value) { return value < 0 ? -value : value; }
    // Takes whole arrays (undo, loaders): counts follow the sizes and the face finder's bookkeeping starts
    // afresh.
    void replaceArrays(std::vector<ZpMeshVertex> newVertices, std::vector<ZpMeshEdge> newEdges,
                       std::vector<ZpMeshFace> newFaces, std::vector<ZpMeshTexCoord> newTexCoords);
    // replaceArrays from a chunked snapshot, writing only the records that differ.
    void restoreArrays(const ZpMeshChunkSnapshot& snapshot);
    // The first broken invariant of the records, empty when all hold. Border flags are compared only with
    // `borderFlags` (they may lag between refreshes).
    QString checkInvariants(bool borderFlags = true) const;

    // --- render data (ZpMeshRender.cpp) ---------------------------------------------------------------------
    void initRenderData();
    // Brings the render lists, face centres and face normals up to date: only the records written since the
    // last build when they are few, else all of them; the result is the same either way. False when the poll
    // stopped it (the lists are then invalid).
    bool generateRenderData(const ZpMeshBuildPoll& poll = ZpMeshBuildPoll());
    void clearRenderData();
    void updateRenderDataPositions();
    // The same for one vertex, where it alone moved since the positions were last brought up to date
    // (a drag's last step moves one or two vertices of a mesh of any size).
    void updateRenderDataPosition(int v);

    // --- adding (ZpMeshAdd.cpp) ------------------------------------------------------------------------------
    void addVertex(const Vec3& position, const Vec3& normal, bool update);
    void addVertex(const Vec3& position, bool update);
    void addVertex(bool update);
    void addSymVertex(int update);
    int addEdge(int a, int b, bool refresh, bool update);
    void addEdgeBlind(int a, int b);
    int insertEdge(int a, int b, int position, bool refresh, bool update);
    int isEdge(int a, int b) const;
    // Whether a face has both vertices among its corners (false for a vertex and itself or a bad index).
    bool shareFace(int a, int b) const;
    void setEdge(int edge, int a, int b);
    // setEdge without its log line, for a caller that re-ends many edges in one step (a loop cut of hundreds).
    void setEdgeQuiet(int edge, int a, int b);
    int getEdge(int face, int slot) const;
    void addFace(int nv, int a, int b, int c, int d, bool orient);
    void addFace(int nv, int a, int b, int c, int d, int t1, int t2, int t3, int t4, bool orient);
    void addFaceBlind(int nv, int a, int b, int c, int d);
    void addFaceBlind(int nv, int a, int b, int c, int d, int t1, int t2, int t3, int t4);
    void setFaceTexCoord(int face, int slot, int texCoord);
    void addTexCoord(float u, float v);

    // --- topology (ZpMeshTopology.cpp) ------------------------------------------------------------------------
    void deleteFace(int f);
    int inFace(int v, int f) const;
    int edgeInFace(int e, int f) const;
    void refreshVertex(int v);
    // refreshVertex on each listed vertex in order, with the faces around all of them removed in one compaction
    // first (the same arrays as refreshing them one by one).
    void refreshVertices(const std::vector<int>& list);
    // The same, for a caller that read the listed vertices' face sets in a pass of its own: `around` flags (by
    // face index, one per face) every face in range that one of their sets names.
    void refreshVertices(const std::vector<int>& list, const std::vector<uint8_t>& around);
    // Whether refreshing `listed` vertices finds their faces by flags over the whole face array (worth it only
    // when the list is long); a shorter list is refreshed by its own faces alone.
    bool refreshFlagsFaces(size_t listed) const { return listed * 8 >= faces.size() && listed >= 1024; }
    // A copy of every edge's ends (v1 and v2 of edge e at 2e and 2e + 1) that a command made in a pass over the
    // edge records it read anyway: the face removal of refreshVertices and the face search of updateFaces read it
    // instead of the records (on a large mesh, scattered lines from memory) while it holds what the records hold,
    // that is while no edge was written since the note but by that removal, which leaves every end as it is. The
    // caller keeps the copy alive and drops the note (nullptr) before anything else may change the edges.
    void noteEdgeEnds(const std::vector<int>* ends);
    bool updateFaces(bool progress);
    void iterate(int prev, int current, int start, int depth, int p0, int p1, int p2, int p3);
    void flipFace(int f);
    void conformFaces(int f, int x, int y);
    int getConnectedFace(int f, int a, int b) const;
    void calcBorders(bool progress);
    // Every edge and border from the faces alone. False when the poll stopped it (the records are then
    // half-built: the caller discards the mesh).
    bool buildEdges(const ZpMeshBuildPoll& poll = ZpMeshBuildPoll());
    // Flags a vertex for the next updateFaces (what refreshVertex does besides deleting faces).
    void flagFaceUpdate(int v);

    // --- normals, centres, projection (ZpMeshNormals.cpp) ----------------------------------------------------
    void calcFaceNormal(int f);
    Vec3 getFaceNormal(int f) const;
    void updateFaceNormal(int f, bool orient);
    void updateFacesNormals(bool orient);
    void updateVertexNeighbourFacesNormals(int v, bool orient);
    void updateVerticesNeighbourFacesNormals(std::vector<int> list, bool orient);
    void calcVertexNormal(int v);
    // Face normals, then vertex normals from their faces'. False when the poll stopped it.
    bool buildNormals(const ZpMeshBuildPoll& poll = ZpMeshBuildPoll());
    Vec3 getEdgeNormal(int e) const;
    Vec3 getFaceCenter(int f);
    // Every face's centre from its corners (the faces that can have changed since the last call).
    void updateFaceCenters();
    // The write stamps of the vertices (0) and faces (1) the face centres are current after: a caller whose
    // writes change no position and no corner (a selection) may move them on past those writes.
    uint64_t& faceCentreStamp(int kind) { return faceCentreStamps[kind]; }
    Vec3 projectOnScreen(const Vec3& p, bool makeCurrent, bool clamp);
    Vec3 projectVertexOnScreen(int v, bool makeCurrent, bool clamp);
    void projectFaceOnScreen(int f, bool makeCurrent);
    void buildFacesPerVertices();

    // --- proximity, symmetry and adjacency (ZpMeshQueries.cpp) ------------------------------------------------
    int findClosestVertex(const Vec3& point) const;
    int findClosestVertex(int v) const;
    int findClosestMarkVertex(int v, int mark) const;
    int findClosestSelectedVertex(int v) const;
    int findClosestSelectedNotConnectedVertex(int v) const;
    int findClosestNotConnectedVertex(int v) const;
    int findClosestNotConnectedVertexOnTwoFaces(int v) const;
    // The first `count` entries of the list are excluded.
    int findClosestVertexDifferentThen(float x, float y, float z, int count, const int* list) const;
    int findClosestVertexDifferentThen(int v, int count, const int* list) const;
    int findClosestFace(const Vec3& point) const;
    // Only edges whose perpendicular foot lies on the segment count; `skip` excludes edges ending at it.
    int findClosestEdge(const Vec3& point, float maxDistance, int skip) const;
    int findClosestEdge(const Vec3& point, float maxDistance, float& distance, int skip) const;
    // A negative tolerance stands for the scene's symmetry tolerance.
    int findSymClosestVertex(const Vec3& point, float tolerance) const;
    int findSymClosestVertex(int v, float tolerance) const;
    int findSymClosestEdge(int e, float tolerance, int skip) const;
    int findSymClosestFace(int f, float tolerance, int skip) const;
    bool getClosestPointOnEdge(int e, const Vec3& point, float& distance, Vec3& closest) const;
    bool getClosestPointToReference(const Vec3& point, Vec3& position, Vec3& normal) const;
    Vec3 getEdgeCenter(int e) const;
    int getEdgeOtherVertex(int v, int e) const;
    int getNeighbour(int v, int e) const { return getEdgeOtherVertex(v, e); }
    bool inEdge(int v, int e) const;
    void getEdges(int a, int b, std::vector<int>& list) const;
    int getEdgesCommonVertex(int e1, int e2) const;
    int getEdgesCommonFace(int e1, int e2) const;
    int getEdgesNotCommonVertex(int e1, int e2, int f) const;
    int isTriangle(int a, int b, int c) const;
    int isFace(int a, int b, int c, int d) const;
    int facesPerVertex(int v) const;
    void getVertexEdgeStar(int v, std::vector<int>& list) const;
    void getVertexVertexStar(int v, std::vector<int>& list) const;
    void getVertexEdgeRing(int v, std::vector<int>& list) const;
    // From the sets, not the stored flags, so they are current between refreshes.
    bool isBorderEdge(int e) const;
    bool isBorderVert(int v) const;
    bool faceHasValidTexCoords(int f) const;
    int getFirstMarkedVertex() const;
    int getFirstMarkedEdge() const;
    int getFirstMarkedFace() const;
    // Chains of border edges (by the stored flags); overwrites every edge mark.
    void getBorderEdgeLoops(std::vector<std::vector<int>>& loops);

    // --- deleting, welding, clean-up (ZpMeshDelete.cpp) --------------------------------------------------------
    void deleteUV(int texCoord);
    void deleteEdge(int edge, bool update);
    // With exactly two edges the far ends are joined by the lower edge (unless they are joined already).
    void deleteVertex(int vertex, bool update);
    void removeVertex(int vertex, bool update);
    // Removes many records with one compaction per array: the listed faces; the listed edges with their
    // faces; the listed vertices with their edges (nothing is joined). Ends of removed edges are refreshed
    // and, with update, searched for faces once. The arrays equal those of deleting one by one
    // (deleteFace, deleteEdge(edge, false), removeVertex(vertex, false)) followed by updateFaces.
    void deleteRecords(std::vector<int> faceList, std::vector<int> edgeList, std::vector<int> vertexList, bool update);
    // Faces by index, in one compaction.
    void deleteFaces(std::vector<int> list);
    void weldVertices(int from, int to, int update);
    void weldVertices(int from, int to, const Vec3& position, const Vec3& normal, int update);
    // Many welds (from, to) at once, with the survivors and edges of weldVertices(from, to, 0) called pair by
    // pair, but one compaction of each array; duplicate edges are cleaned and the survivors flagged for the
    // next face search (the caller runs it). Pairs with an index out of range or a vertex welded to itself
    // are skipped (ZpMeshWeldPairs.cpp).
    void weldVertexPairs(const std::vector<std::pair<int, int>>& pairs);
    // One weld of weldVerticesInOrder: `from` into `to`; with `place` both first take the position and normal.
    struct WeldStep
    {
        int from = -1;
        int to = -1;
        bool place = false;
        Vec3 position;
        Vec3 normal;
    };
    // The welds in order, with indices as they are before the first: exactly the arrays of weldVertices(from, to,
    // 0) called step by step (after placing both vertices) with each index lowered past the vertices welded
    // before it, but every array is compacted once at the end instead of once per weld (ZpMeshWeld.cpp). A step
    // whose vertex was welded away by an earlier step is skipped. Returns the number of welds made.
    int weldVerticesInOrder(const std::vector<WeldStep>& steps);
    // deleteEdge(edge, update) for each listed edge in order, indices as they are before the first deletion:
    // the same arrays, with one compaction of each array at the end (ZpMeshWeld.cpp). Invalid or repeated
    // entries are skipped.
    void deleteEdgesInOrder(const std::vector<int>& list, bool update);
    void mergeVertices(int a, int b, int mode, int update);
    void cleanMesh(bool update);
    void cleanVerts(bool update);
    int cleanUpFaces();
    void cleanupEdges();
    void forceFace(int vertex, int skip);
    // cleanVerts welds vertices closer than this; 0 welds nothing.
    float weldDistance = 0.0f;
    uint8_t forceFaceEnabled = 0;

    // --- compact copy of the words whole-mesh passes read (ZpMeshHotFields.cpp) -----------------------------------
    // The copy brought up to date with the records: only the chunks written since the last refresh are read.
    const ZpMeshHotFields& hotFields();
    // The same for a caller that then writes selected flags, kept flags or marks to the records and the copy alike
    // and calls hotFieldsWritten() before anything else writes the records: the copy stays current without
    // reading again what that caller wrote.
    ZpMeshHotFields& hotFieldsForWriting();
    void hotFieldsWritten();
    // The copy's flags of the vertices (0), edges (1) or faces (2) as they stand, not brought up to date; none
    // before the copy is first made. Their stamp tells for which chunks they are exact.
    const ZpMeshHotFields::Flags* hotFlags(int kind) const;

    // --- selection (ZpMeshSelection.cpp) -----------------------------------------------------------------------
    void initSelectionChange();
    // The same, with the mark of every vertex (bit 0 of `marks`), edge (bit 1) or face (bit 2) set to its selected
    // flag in the same pass, for a command that marks the selection before it changes it (the mirror selection):
    // each chunk is then written while it is in the caches.
    void initSelectionChange(int marks);
    bool selectionChanged() const;
    bool vertexSelectionChanged() const;
    bool texCoordSelectionChanged() const;
    bool edgeSelectionChanged() const;
    bool faceSelectionChanged() const;
    unsigned int getNumTriangles() const;
    bool getVertexSelection(std::vector<int>& list) const;
    bool getEdgeSelection(std::vector<int>& list) const;
    bool getFaceSelection(std::vector<int>& list) const;
    void selectEdge(int edge, int value) { edges[size_t(edge)].selected = value; }
    void filterVertexSelection();
    void filterEdgeSelection();
    void filterFaceSelection();
    void growVertexSelection();
    void shrinkVertexSelection();
    void growEdgeSelection();
    void shrinkEdgeSelection();
    void growFaceSelection();
    void shrinkFaceSelection();
    bool growVertices(std::vector<int>& list);
    bool shrinkVertices(std::vector<int>& list);
    void selectVertexShell();
    // The selection copied and renumbered among itself: selected vertices and edges, the ends of selected
    // edges, and selected faces with their corners, edges and texture coordinates. Leaves every copied
    // vertex, edge and texture coordinate marked (the marks are cleared first).
    void copySelection(ZpMeshSnapshot& copy);
    bool isShellBorder(int vertex) const;
    bool convertSelectionToVertices();
    bool convertSelectionToEdges(bool contained);
    bool convertSelectionToFaces(bool contained);
    unsigned int mergeSelectedVertices();
    void deleteEdges();

    // --- picking and projection onto the reference (ZpMeshPick.cpp) ---------------------------------------------
    // Window positions: x and y from the top left in pixels, then depth (-1 outside the depth range).
    void projectVerticesOnScreen(bool makeCurrent, bool clamp);
    void projectFacesOnScreen(bool makeCurrent);
    // Picks compare the stored window positions with the point; the result's squared pixel distance is
    // written (+infinity when nothing qualified). `anyFacing` switches the facing test off.
    int rayPick(QPoint point, float& squaredDistance, bool anyFacing, bool reproject);
    int rayPickAvoid(QPoint point, float& squaredDistance, bool anyFacing, std::vector<int> avoid, bool reproject);
    int rayPickFace(QPoint point, float& squaredDistance, bool anyFacing, bool reproject);
    int edgePick(QPoint point, float& squaredDistance, bool anyFacing, bool reproject);
    int edgeConditionalPick(QPoint point, float& squaredDistance,
                            int (*condition)(void* mesh, int edge, float squaredDistance, int x, int y), bool reproject);
    // The face hit nearest in |t| (hits behind the origin count); quads as (1, 2, 3) and (3, 4, 1).
    bool rayIntersect(const Vec3& origin, const Vec3& direction, Vec3& hitPoint, float& distance, int& face, bool cull);
    bool normalProjectVertexToReference(int vertex, bool lineMode, bool visibleOnly);
    // Along the view ray through the vertex's pixel; without `nearestAlongRay` the vertex stays on the layer
    // of the reference nearest to where it was.
    bool screenProjectVertexToReference(int vertex, bool visibleOnly, bool nearestAlongRay);
    bool normalProjectVecToReference(const Vec3& origin, const Vec3& direction, Vec3& point, Vec3& normal,
                                     bool lineMode, bool visibleOnly);
    bool screenProjectVecToReference(const Vec3& origin, const Vec2& screenPoint, Vec3& point, Vec3& normal,
                                     bool visibleOnly);

    // --- loops, rings, paths, shells (ZpMeshLoops.cpp) ---------------------------------------------------------
    void selectLoop();
    void iterateBorder(int edge);
    void iterateLoop(int edge);
    void selectRing();
    void iterateRing(int edge, int value);
    // The path's vertices from the one before `to` back to `from` (without `to`); fewest edges, or the least
    // sum of squared edge lengths with `byDistance`.
    bool findPath(int from, int to, std::vector<int>& path, bool byDistance);
    bool selectPath(bool byDistance);
    bool getVertexShell(int vertex, std::vector<int>& list);

    // --- subdivision, conform, split, relax, collapse (ZpMeshSubdivide.cpp) ------------------------------------
    void subdivide();
    void subdivideSelected(bool closeNeighbours);
    bool conform(int vertex, bool unused = false);
    void splitEdge(int edge, int vertex);
    void splitEdge(int edge, const Vec3& position, const Vec3& normal);
    // splitEdge without the face work, for a caller that splits many edges: the faces around the edge must be gone
    // already (they are deleted here otherwise), and the ends and the new vertex are only flagged for the caller's
    // one updateFaces. Returns the new vertex, -1 for an invalid edge.
    int splitEdgeQuiet(int edge, const Vec3& position, const Vec3& normal);
    void relax(float factor, bool selectedNeighboursOnly);
    void relax(float factor, const std::vector<int>& vertices, bool selectedNeighboursOnly);
    Vec3 relaxedPos(int vertex, bool selectedNeighboursOnly) const;
    void collapseEdges();

    // --- files (ZpMeshLoad.cpp, ZpMeshSave.cpp) ----------------------------------------------------------------
    // Replaces the mesh by an OBJ, FBX, OFF, PLY or STL file; `clearBefore` also drops the undo snapshot.
    // False (with its message and alert) when the file could not be read; the mesh is then unchanged.
    bool load(const QString& path, bool clearBefore);
    // Loads filePath again; false without one (alerted) or when the load failed.
    bool reload();
    // Writes the mesh as OBJ or FBX by the path's extension; any other extension writes nothing and fails.
    bool save(const QString& path);
    // The export command: back to filePath with `back` (through the dialog when there is none), otherwise
    // to a file chosen in the dialog.
    bool save(bool back);
    // A literal path would otherwise convert to bool and pick the export command.
    bool save(const char* path) { return save(QString::fromUtf8(path)); }
    // Set while filePath came from a scene file and the user has not yet confirmed writing to it.
    bool filePathFromScene = false;

    // --- undo (ZpMeshUndo.cpp) ---------------------------------------------------------------------------------
    void createUndoSnapshot();
    // The arrays as they stand, in chunks shared with the undo captures (it costs the chunks written since the
    // last capture, and becomes the one the next capture shares with). Returns the bytes it allocated.
    size_t captureArrays(ZpMeshChunkSnapshot& out);
    void storeUndo(const QString& text);
    // Bytes the last createUndoSnapshot allocated (the chunks that changed since the previous capture).
    size_t undoSnapshotBytes() const { return lastSnapshotBytes; }
    // Bytes the undo steps stored for this mesh have added to the undo stack so far (their snapshots
    // included): the difference over an action is what the action's steps cost.
    size_t undoBytesStored() const { return storedUndoBytes; }

    // --- object (ZpMeshObject.cpp) -------------------------------------------------------------------------------
    void onButton(const QString& name) override;
    void onProperty(const QString& name) override;
    // "showBorders" is re-read and the render lists rebuilt.
    void onPreference(const QString& name) override;
    // Leaves its reference's mesh list and the scene's object list, then selects its reference.
    void onDeleteObject(bool deleting) override;
    bool isVisible() override;
    void processSelectData(const QVariant& data) override;
    void onSelect(bool value) override;
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    QString getStatus() override;
    ZpUndoCommand* getObjectDeleteUndoCommand() override;
    bool isBlockObjectRender() override;
    // Deletes the selected records (and their mirror partners while symmetry is on) as one undo step.
    void deleteGeometry();
    void onReferenceMeshChanged();
    bool forceRefresh(bool selectedOnly);
    void forceRefresh(std::vector<int> list);
    void buildEigenMesh(ZpEigenMesh* target);
    // Asks for a name and copies this mesh's faces into a new mesh under the active reference.
    void duplicate();

    // --- drawing (ZpMeshRender.cpp) -------------------------------------------------------------------------------
    void render(ZpRenderPass pass) override;
    unsigned int getNumXRayElements() override;
    void getXRayElements(ZpXRayElementVector& elements, unsigned int objectIndex, unsigned int& offset) override;
    void renderXRayElement(unsigned int element) override;
    void renderRenderData();
    // The vertex positions as drawn: each pulled towards the eye of the current GL view by a share of the longest
    // diagonal of its faces (kZpFaceSagShare), so that a flat face over a curved reference shows over it. Brought
    // up to date at the start of each frame's drawing of the mesh; empty until then.
    void updateDrawnPositions();
    // Where vertex v is drawn (its own position while the drawn positions do not cover it).
    Vec3 drawnPosition(int v) const;
    std::vector<float> drawnPositions;
    std::vector<float> drawnReach;
    void renderVertexNormals();
    void renderFaceNormals();
    void renderIndexLabels();

    // --- scene file (ZpMeshScene.cpp) ------------------------------------------------------------------------------
    void writeToScene(tinyxml2::XMLElement* parent, tinyxml2::XMLDocument& doc) override;
    // The record lists are left to `later`, printed from a capture of the arrays as they are now.
    void writeToSceneLater(tinyxml2::XMLElement* parent, tinyxml2::XMLDocument& doc, ZpSceneDeferredWrites& later) override;
    // Counts from the arrays, vertex edge lists from the edges, borders and (optionally) normals.
    void initGeometry(bool withNormals);

    // --- scene tree (ZpMeshTree.cpp) --------------------------------------------------------------------------------
    ZpObjectTreeWidgetItem* getSceneTreeWidgetItem(ZpObjectTreeWidgetItem* parent) override;
    void onSceneViewSelect(ZpObjectTreeWidgetItem* row) override;
    void onSceneViewItemChanged(ZpObjectTreeWidgetItem* row) override;
    void onDropped(ZpObjectTreeWidgetItem* dragged, ZpObjectTreeWidgetItem* target) override;
    void setName(const QString& name, bool silent) override;
    void buildRightClickMenuEntries() override;
    // A group index beyond the parent's groups falls back to 0 and the row is rebuilt.
    void fixGroups();

    // --- display settings read at construction ---------------------------------------------------------------------
    bool antialiasing = false;
    bool showNormals = false;
    float normalsSize = 0.0f;
    bool showVertexIndices = false;
    bool meshesHiddenByReference = false;
    float vertexSize = 5.0f;
    float borderVertexSize = 5.0f;
    float edgeWidth = 1.0f;
    float borderEdgeWidth = 1.0f;
    QColor vertexColor, selectedVertexColor, borderVertexColor, inactiveVertexColor;
    QColor edgeColor, selectedEdgeColor, borderEdgeColor, inactiveEdgeColor;
    float vertexOpacity = 1.0f;
    float edgeOpacity = 1.0f;
    QColor meshColor, selectedMeshColor, alphaMeshColor, selectedAlphaMeshColor, inactiveMeshColor,
        inactiveAlphaMeshColor;
    float highlightPointSize = 8.0f;
    float highlightLineWidth = 2.0f;

private:
    friend class ZpMeshUndoCommand;
    // The latest capture of the arrays (a snapshot, a step's "after", or the state undo or redo put back):
    // the next capture copies only the chunks that differ from it.
    ZpMeshChunkSnapshot undoBase;
    // Write stamps of the four arrays when they held exactly undoBase: chunks not written since are shared
    // with it without being compared.
    uint64_t undoBaseStamps[4] = {};
    // Id versions of the vertices, edges and faces when their ids were those of undoBase's tables (0: unknown).
    uint64_t undoBaseIdVersions[3] = {};
    void stampUndoBase();
    // The element with its attributes (no records yet), added to the parent.
    tinyxml2::XMLElement* appendSceneElement(tinyxml2::XMLElement* parent, tinyxml2::XMLDocument& doc) const;
    // Write stamps of the vertex and face arrays at the end of the last updateFaceCenters, once it has done
    // every face.
    bool faceCentresKnown = false;
    uint64_t faceCentreStamps[2] = {};
    size_t lastSnapshotBytes = 0;
    size_t storedUndoBytes = 0;
    // Per array (vertices, edges, faces, texture coordinates): every mark was 0 when the array gave the stamp.
    bool marksCleared[4] = {};
    uint64_t marksClearedStamps[4] = {};
    // Per array (the same order): every record's kept selection equalled its flag when the array gave the stamp
    // (0: not known), so that only chunks written since need a look.
    uint64_t keptSelectionStamps[4] = {};
    void dropUndoCaptures();
    mutable ZpMeshStatusCache statusCache;
    std::unique_ptr<ZpMeshHotFields> hot;
    // The refresh, with `visit(kind, chunk)` run for every chunk of the vertices (0), edges (1) and faces (2)
    // right after it was brought up to date.
    ZpMeshHotFields& refreshHotFields(const std::function<void(int, size_t)>* visit);
    // After the four record arrays were replaced whole: counts, and the search state that named old records.
    void arraysReplaced();

    // generateRenderData's two ways; the update returns false where it would cost more than a rebuild.
    bool rebuildRenderData(const ZpMeshBuildPoll& poll);
    bool updateRenderData();
    // Centre and normal of a face from its corners, written only where they differ.
    void refreshFaceCenterAndNormal(size_t f);
    // Identity, display settings, panels and properties (the constructor's object part).
    void setupObject();
    void readDisplaySettings();
    void emitEdited();
    // Border flag of a vertex as the records define it now.
    uint8_t vertexBorderNow(int v) const;
    // The edge build's work for a face it cannot fill the plain way: finds the edges joining its corners through the
    // corners' edge sets, gives each the face and fills the face's edge slots.
    void assignFaceEdges(int f, std::vector<int>& candidates);
    // The end of buildEdges: edge and vertex border flags from the edges' face sets, each written only where it
    // changes (false when the build's poll stopped it).
    bool flagBorders(ZpMeshBuildSlices& passes);
    // The vertices' part of it, with the sizes of the edges' face sets read from `faceCounts` where given (the
    // end of calcBorders).
    bool flagVertexBorders(ZpMeshBuildSlices& passes, const uint32_t* faceCounts);
    // The neighbour check after a face was oriented (sets `conformed`); `limit` bounds the faces compared.
    void neighbourCheck(int f, int limit);
    // Makes every vertex's edge set exact again after blind edge adds.
    void rebuildVertexEdgeSets();
    // One-pass removal of sorted, distinct records with the renumbering of every stored index.
    // With `bordersSet`, the flags of the vertices whose border the removal set (the corners of the removed
    // faces) come back as 1 in it, sized to the vertex array.
    // With `edgeEnds` (every edge's ends, as noteEdgeEnds takes them) the ends are read there.
    void compactFaces(const std::vector<int>& doomed, std::vector<uint8_t>* bordersSet = nullptr,
                      const int* edgeEnds = nullptr);
    // refreshVertices once the faces around the listed vertices are known (ascending, distinct, in range).
    void refreshAround(const std::vector<int>& list, const std::vector<int>& around);
    void compactEdges(const std::vector<int>& doomed);
    void compactVertices(const std::vector<int>& doomed);
    // While set, the compactions only unlink their records and collect them here; the renumbering of every
    // array runs once when the deferral ends (a batch of welds, ZpMeshWeld.cpp).
    bool compactionDeferred = false;
    bool compactionFlushing = false;
    std::vector<int> deferredFaces, deferredEdges, deferredVertices;
    void flushDeferredCompaction();
    void forFaceLinks(int face, const std::function<void(ZpMeshVertex&)>& onVertex,
                      const std::function<void(ZpMeshEdge&)>& onEdge);
    void weldInto(int from, int to, const Vec3* position, const Vec3* normal, int update);
    float resolveTolerance(float tolerance) const;
    Vec3 viewDirection(const QPoint& point);
    void loopContinuations(int edge, std::vector<int>& out) const;
    bool saveObj(const QString& path);
    bool saveFbx(const QString& path);
    // Subdivision steps that leave the face search to one run at the end.
    int appendEdgeQuiet(int a, int b);
    void repointEdgeEnd(int edge, int vertex);
    int appendPendingVertex(const Vec3& position, const Vec3& normal);
    Vec3 mirrored(const Vec3& p) const;

    // Vertices flagged since the last updateFaces; the whole array is scanned instead while
    // `faceUpdateScanAll` is set (the arrays were replaced wholesale).
    std::vector<int> faceUpdateQueue;
    bool faceUpdateScanAll = true;
    // The copy of noteEdgeEnds and the edges' write stamp it holds the ends as of.
    const std::vector<int>* notedEdgeEnds = nullptr;
    uint64_t notedEdgeEndsStamp = 0;
    // The noted copy where it holds every edge's ends as the records do now, else null.
    const std::vector<int>* currentEdgeEnds() const;
    // Blind edge adds leave vertex edge sets incomplete until the next rebuild.
    bool vertexEdgeSetsStale = false;
    // Duplicate or self edges can exist anywhere (blind adds, arrays taken whole) until cleanMesh has run;
    // otherwise only around the vertices welds redirected edges to.
    bool edgesUnchecked = true;
    std::vector<int> duplicateSuspects;
};
