// ZpSimpleEdit: the "Edit" tool, where the user selects and moves. It highlights the vertex, edge or face under
// the cursor, selects by click with Shift and Ctrl, by rectangle, circle, lasso and brush strokes and by
// double-clicking edge rings and loops, drags a single selected vertex over the reference, deletes the
// selection, and mirrors every step across the symmetry plane. A screen handle around the selection's centre
// moves, scales and rotates it, and soft selection drags a falloff region along; the overlay draws both, the
// highlight and the selection stroke. With Ctrl a dragged vertex welds into its neighbour. Shift + middle
// press near an edge's middle deletes (after a loop selection) or collapses the selected edges; near an end
// it starts a split path that cuts every selected edge at the dragged relative position and joins the cuts
// across the faces between them, inserting loops and rings in one step.
#pragma once

#include "framework/ZpTool.h"
#include "geometry/ZpVec.h"
#include "objects/mesh/selection/ZpMeshScreenIndex.h"
#include "tools/simplecreate/ZpWindowPositions.h"
#include "tools/simpleedit/ZpNearestWithin.h"

#include <cstdint>
#include <vector>

class QCursor;
class ZpMesh;
class ZpSketchOld;
class ZpSketchLineOld;

class ZpSimpleEdit : public ZpTool
{
public:
    enum SelectMode
    {
        SelectRectangle = 1,
        SelectCircle = 2,
        SelectLasso = 3,
        SelectBrush = 4,
    };

    ZpSimpleEdit(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);
    ~ZpSimpleEdit() override;

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onInt(const QString& name, int value) override;
    void onActivate() override;
    void onDeactivate() override;
    void onDeletePressed() override;
    void onDoubleClick(int x, int y) override;
    void onLeftMouseDown(int x, int y) override;
    // Whether vertices a and b (a vertex and its mirror, both just put on the plane) may become one: every face
    // they share lies with all its corners on the plane (a slit across the seam, listed in `slits`, which the
    // merge removes); false when they share any other face.
    bool seamSlitsOnly(const ZpMesh& m, int a, int b, std::vector<int>& slits) const;
    void onLeftMouseUp(int x, int y) override;
    void onMiddleMouseDown(int x, int y) override;
    void onMiddleMouseUp(int x, int y) override;
    void onRightMouseDown(int x, int y) override;
    void onRightMouseUp(int x, int y) override;
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    void onViewTransformed() override;
    void reset() override;
    void onUndoRedo(bool undo) override;
    void onStoreUndo() override;
    void onRender(ZpRenderPass pass) override;

    void updateValuesFromProperties();
    // Selection (see the .cpp).
    void highlight(const Vec3& point, bool anyDistance);
    int closestVert(const Vec3& point, float& d2);
    int closestEdge(const Vec3& point, float& d2);
    int closestFace(const Vec3& point, float& d2);
    void symHighlight();
    int getSym(int index, int type);
    void getSyms();
    void adjSym(int v);
    void evalSelection();
    // Whether a dot on every face stays readable: the sides of the faces in view measure at least 12 pixels on
    // average.
    // Otherwise only the selected faces carry dots (the hovered one is drawn with its own).
    bool faceDotsReadable();
    // The screen handle (ZpSimpleEditTransform.cpp): hit test at (x, y from the bottom), one drag event at
    // window (x, y from the top), the pivot and its screen centre, the press-time copy of the vertices.
    void evalManipulator(int x, int y);
    void transform(int x, int y);
    void calcPivot(bool reproject);
    void cacheVerts();
    void restoreVerts();
    void clearCache();
    void projectVertsBack();
    // Soft selection (ZpSimpleEditSoft.cpp).
    void calcSofts();
    void projectSoftsBack();
    bool isSoft(int v) const;
    // Vertex snap (ZpSimpleEditSnap.cpp).
    void findSnapTargets(int v);
    void vertexSnap(int v);
    // Split paths (ZpSimpleEditSplit.cpp): the ratio from a point near an edge, the segments between the
    // selected edges' midpoints, the propagation of the ratio over them with the live preview, the cut, and the
    // point at a ratio along an edge (from its first end).
    void calcEdgePos(int edge, const Vec3& p);
    void createSplitPath(int edge);
    void updateSplitPath();
    void slideSplitPath();
    void split();
    Vec3 getSlideVal(int edge, float r) const;
    // Drops a running split path without cutting (its edge numbers no longer fit the mesh).
    void cancelSplitPath();
    // The region selections; true when they stored their step (something lay inside).
    bool dragRect(bool shift);
    bool dragCircle(bool shift);
    bool dragLasso(bool shift);
    void dragBrush(bool shift);
    bool pointInLasso(int x, int y) const;
    // A circle in window coordinates as one line strip of 362 points (the last closes it at (x + r, y)).
    void circle(float x, float y, float r);

    ZpMesh* mesh = nullptr;
    int dragState = 0;
    ZpSketchOld* selectSketch = nullptr;
    bool pressChangedSelection = false;
    int selectVertices = 1;
    int selectEdges = 1;
    int selectFaces = 1;
    int symSelect = 0;
    int symTransform = 0;
    bool vertexDragged = false;
    int highlightType = 0;
    int highlightVertex = -1;
    int highlightEdge = -1;
    int highlightFace = -1;
    int symHighlightVertex = -1;
    int symHighlightEdge = -1;
    int symHighlightFace = -1;
    bool symSplitEdgeReversed = false;
    int splitStartEdge = -1;
    int symSplitEdge = -1;
    float splitRatio = 0.f;
    std::vector<float> edgeSplitRatios;
    std::vector<int> edgeSplitVisited;
    // One two-point line per path segment; point tags: 0 the edge, 2 the reversal flag, 5 the seed flag.
    ZpSketchOld* splitSketch = nullptr;
    // One line with the midpoint of every selected edge (tag 0 the edge, tag 5 the seed flag).
    ZpSketchOld* edgeMidSketch = nullptr;
    // The path's segments by edge (offsets per edge into the list), built with the path. Off, the ratios
    // spread by whole sweeps over the segments (the same answers, the tests' reference).
    std::vector<int> splitSegmentOffsets;
    std::vector<int> splitSegmentList;
    bool useSplitQueue = true;
    bool strokeActive = false;
    int strokeStartX = 0;
    int strokeStartY = 0;
    int strokeEndX = 0;
    int strokeEndY = 0;
    int edgeHighlightZone = 0;
    int lastLoopRingSelection = 0;
    int backFaces = 0;
    QCursor* loopCursor = nullptr;
    QCursor* ringCursor = nullptr;
    QCursor* defaultCursor = nullptr;
    QCursor* brushCursor = nullptr;
    int selectMode = SelectRectangle;
    float symTolerance = 0.f;
    float circleStep = 3.14159f / 180.f;
    int brushSize = 40;
    int selectedCount = 0;
    Vec3 pivot;
    int manipulatorSize = 400;
    int manipulatorPart = 0;
    bool transforming = false;
    int transformEnabled = 1;
    int negativeScale = 0;
    int softSize = 100;
    int softSelect = 0;
    int excludeSym = 0;
    std::vector<int> symVertexMap;
    int pivotScreenX = 0;
    int pivotScreenY = 0;
    int pressPivotX = 0;
    int pressPivotY = 0;
    int pressOffsetX = 0;
    int pressOffsetY = 0;
    Vec3 dragCameraDir;
    float scaleX = 1.f;
    float scaleY = 1.f;
    float pressAngle = 0.f;
    float currentAngle = 0.f;
    float previousAngle = 0.f;
    float turnOffset = 0.f;
    bool transformMoved = false;
    // Positions and normals at the press (the only fields a transform changes; the count never changes
    // during a drag, which the tool guards).
    std::vector<Vec3> cachedPositions;
    std::vector<Vec3> cachedNormals;
    float softRadius = 0.f;
    std::vector<float> softWeights;
    std::vector<int> softSources;
    std::vector<float> softDistances;
    std::vector<float> softColors;
    int softVertexCount = 0;
    int snapTarget = -1;
    int symSnapTarget = -1;
    // Off, the nearest selected vertex of each soft candidate is found by a linear pass (the reference).
    bool useSoftIndex = true;
    int selectedPointCount = 0;
    Vec3 dragPreviousPosition;
    int ctrlAtPress = 0;
    bool navigating = false;
    bool brushChangedSelection = false;
    int lastMouseX = 0;
    int lastMouseY = 0;
    // The mirror searches of one stroke or map rebuild go through spatial indexes built for it, and the
    // hover picks through a grid of the window positions kept while the mesh is neither reprojected nor
    // rewritten; off, both are linear passes (the same answers, the benchmark's and tests' reference).
    bool useSpatialIndex = true;

private:
    // Seeds the ratios of a split path (the start edge and its counterpart), then spreads them over the
    // segments until nothing changes.
    void seedSplitRatios();
    bool splitSeedsCounterpart() const;
    void propagateSplitRatios();
    void indexSplitSegments();
    // Spreads the ratio over one segment when exactly one of its edges is reached; the newly reached edge,
    // or -1.
    int spreadOverSegment(ZpSketchLineOld* line);
    void startTransform(int x, int y);
    void endTransform();
    // Moves the soft vertices of a single-vertex drag by their weights of the step.
    void dragSofts(const Vec3& step);
    // The overlay's 3D pass and its window pass (ZpSimpleEditOverlay.cpp).
    void renderScene(ZpMesh* m);
    void renderWindow();
    // Readies the indexes of vertex positions and face centres for the mirror searches of one operation: they
    // are built again unless the tolerance and the plane are those they were last built for; otherwise they
    // follow the positions and face centres that changed since (a few hundred at most), and so do the exact
    // mirror answers kept with them (a run of selections with edits between them).
    void beginMirrorSearches();
    // Brings the kept indexes and answers up to date with the changed positions and centres; false where they
    // must be built again instead.
    bool followMirrorIndexes();
    // How far from a changed point's mirror image a kept answer may have changed.
    float mirrorFollowReach() const;
    void endMirrorSearches();
    int mirrorVertex(const Vec3& position);
    // mirrorVertex of a vertex's position, remembered per vertex within an indexed operation (the positions
    // do not change inside one, and an edge asks for both of its ends).
    int mirrorOfVertex(int v);
    // The face at the mirror image of `centre` (the face's centre), else, on an asymmetric scan, the face whose
    // corners are the mirror partners of `face`'s corners.
    int mirrorFace(int face, const Vec3& centre);
    ZpMesh* liveMesh() const;
    // The mesh for reading: a record read through it is not counted as written.
    const ZpMesh& cmesh() const { return *mesh; }
    bool meshVisible() const;
    bool symmetryOn() const;
    void dropStaleIndices();
    void showCursor(QCursor* which);
    // The click selection of a press over the reference, by the modifier keys.
    void clickSelect();
    void singleVertexDrag();
    // The vertex a left drag moves: the only selected one, or the highlighted one of a mirrored pair; -1
    // otherwise. `count` is the number of selected vertices.
    int draggedVertex(int& count) const;
    void afterSelectionChange();
    // Shared body of the rectangle, circle and lasso selections: `inside` tests the window position (x, y
    // from the top) of a vertex or face centre, `edgeEndInside` each end of an edge (the circle wants those
    // strictly inside).
    template <class Inside, class EdgeEndInside>
    bool regionSelect(bool shift, bool rectangle, const Inside& inside, const EdgeEndInside& edgeEndInside);

    // The screen grid the hover picks ask when it is current for the mesh; rebuilt on the next pick otherwise.
    ZpMeshScreenIndex& currentScreenIndex();
    Vec3 viewDirectionAt(const QPoint& point) const;

    ZpNearestWithin vertexIndex;
    ZpNearestWithin faceIndex;
    bool indexed = false;
    // Per vertex of the indexed operation: its mirrorVertex, -2 while not asked yet.
    std::vector<int> mirrorMemo;
    // What the indexes were built from, and per vertex and per face the index's answer at its exact mirror
    // image (-2 while not asked), which hold as long as the indexes do.
    const ZpMesh* mirrorIndexMesh = nullptr;
    std::vector<Vec3> mirrorIndexPositions;
    std::vector<Vec3> mirrorIndexCentres;
    float mirrorIndexTolerance = -1.f;
    Vec3 mirrorIndexProbes[4];
    std::vector<int> exactVertexMirror;
    std::vector<int> exactFaceMirror;
    // The edges' ends the kept edge answers (getSym of an edge, -2 while not asked) were given for.
    std::vector<int> mirrorIndexEdges;
    std::vector<int> exactEdgeMirror;
    // Write stamps and layout counts of the vertex, edge and face arrays when the last indexed operation
    // began, after which the kept positions, centres and edge ends equalled the records.
    uint64_t mirrorStamps[3] = {0, 0, 0};
    uint64_t mirrorLayouts[3] = {0, 0, 0};
    bool mirrorStampsKnown = false;
    // The region strokes' window positions, projected again where records were written or the view moved.
    ZpWindowPositions windowPositions;
    // Per vertex, edge and face whether it is selected, following the records written since (the selection's
    // centre and the dragged vertex are found from these instead of a pass over every record).
    struct SelectionFlags
    {
        const ZpMesh* mesh = nullptr;
        std::vector<uint8_t> flags[3];
        uint64_t stamps[3] = {0, 0, 0};
        uint64_t layouts[3] = {0, 0, 0};
    };
    mutable SelectionFlags selectionFlags;
    void followSelection() const;
    // The sum of the selected points' positions and their count (evalSelection), with the write stamps and
    // layout counts of the arrays when it was made: it stands while none of them was written since.
    struct SelectionSums
    {
        const ZpMesh* mesh = nullptr;
        Vec3 sum;
        int count = 0;
        uint64_t stamps[3] = {0, 0, 0};
        uint64_t layouts[3] = {0, 0, 0};
    };
    SelectionSums selectionSums;
    // Adds the selected points' positions to `sum` and counts them in selectedCount.
    void sumSelection(Vec3& sum);
    // What the region strokes read of each vertex, edge and face, copied compactly and following the records
    // written since (`keep` off: every record copied afresh). The selected flags and marks stand apart, a byte
    // per record (flagCode): the strokes' last pass over each kind reads only those.
    struct PointCopy
    {
        Vec3 normal;
        Vec3 screen;
    };
    struct EdgeCopy
    {
        int v1, v2;
    };
    // A record's selected flag and mark as the strokes compare them: each 0, 1 or another value (2), the mark
    // the second digit in base 3.
    static uint8_t flagCode(int selected, int mark)
    {
        const auto digit = [](int value) { return value == 0 ? 0 : value == 1 ? 1 : 2; };
        return uint8_t(digit(selected) + 3 * digit(mark));
    }
    struct RecordCopies
    {
        const ZpMesh* mesh = nullptr;
        std::vector<PointCopy> vertices;
        std::vector<EdgeCopy> edges;
        std::vector<PointCopy> faces;
        // Of the vertices, edges and faces.
        std::vector<uint8_t> flags[3];
        uint64_t stamps[3] = {0, 0, 0};
        uint64_t layouts[3] = {0, 0, 0};
        uint64_t edgeVertexLayout = 0;
        bool have[3] = {false, false, false};
    };
    RecordCopies recordCopies;
    void followRecordCopies(bool vertices, bool edges, bool faces, bool keep);
    // The region strokes' working arrays, kept between strokes: per record its new state (-1: as it was) and
    // the mark its counterpart gives it, and per vertex what the passes ask of it.
    struct RegionScratch
    {
        std::vector<int8_t> states;
        std::vector<int8_t> marks;
        std::vector<uint8_t> vertexFlags;
    };
    RegionScratch regionScratch;
    ZpMeshScreenIndex screenIndex;
    // The vertex positions' index the hover's mirror searches ask, kept for the mesh, tolerance and vertex
    // count it was built for and following the vertices written since `hoverIndexStamp` (a write stamp of
    // the vertex array); `hoverIndexed` while symHighlight asks it.
    ZpNearestWithin hoverVertexIndex;
    const ZpMesh* hoverIndexMesh = nullptr;
    uint64_t hoverIndexStamp = 0;
    size_t hoverIndexCount = 0;
    float hoverIndexTolerance = -1.f;
    bool hoverIndexed = false;
};
