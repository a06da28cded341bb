// ZpReferenceMesh: the dense, read-only triangle mesh the user builds over. It reads its file through the
// parse caches (OBJ, FBX) or straight into its arrays (PLY, OFF, STL, native files), measures it, derives
// normals, statistics and neighbour lists, uploads it to the GPU in per-group batches split at texture
// seams, builds its hierarchy for the scene's queries, and keeps the named groups, the per-vertex mask,
// the vertex colours and the texture. The editable meshes built over it are listed in `meshes`.
//
// The geometry arrays are flat malloc'd arrays handed to the hierarchy, the renderer and the features
// without copying; they change only inside load() and clear(), on the GUI thread.
#pragma once

#include "framework/ZpObject.h"
#include "objects/referencemesh/ZpReferenceHierarchy.h"
#include "objects/referencemesh/ZpReferenceMeshTypes.h"

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
} // namespace Eigen
class QOpenGLContext;
class ZpBVH;
class ZpMesh;
class ZpShader;
class ZpTexture;
struct ZpReferenceCacheStaging;

class ZpReferenceMesh : public ZpObject
{
    Q_OBJECT
public:
    // Entries of each parse-cache staging buffer before they are written out in one block.
    static constexpr uint32_t kStagingSize = 30000;
    // Groups a reference can hold (a triangle stores its group in one byte).
    static constexpr uint32_t kMaxGroups = 256;
    // Largest vertices-per-batch that keeps every batch-local index in 16 bits (a batch may exceed the
    // budget by two vertices).
    static constexpr uint32_t kMaxBatchSize = 65533;
    static constexpr uint32_t kDefaultBatchSize = 4096;

    // The file kinds load() reads, lower case and without the dot: the load command, dropped files and
    // file names at start-up all accept exactly these.
    static const QStringList& fileExtensions();
    static bool isReferenceFile(const QString& path);

    // `name` gives the shown name (its text up to the first dot); `path` is the file load() reads.
    ZpReferenceMesh(const QString& name, const QString& path, ZpConnection* connection);
    ~ZpReferenceMesh() override;

    // --- identity and files ------------------------------------------------------------------------------
    QString fileKey;
    // The name the reference was created with (what "resetName" goes back to).
    QString initialName;
    QString fileBasePath;
    // Base name, "_" and fileKey, with path separators removed: names the parse caches.
    QString fileBaseName;
    bool yUp = true;
    bool highlightSelectedGroups = false;
    bool active = false;
    bool centralVisible = false;
    // Built after the mesh can be drawn; reading it waits for the build.
    ZpReferenceHierarchy bvh;
    std::vector<ZpSketchDirection> sketchDirections;
    uint32_t batchSize = kDefaultBatchSize;

    // --- drawing switches ----------------------------------------------------------------------------------
    bool showWireframe = true;
    bool showBoundingBox = false;
    bool showContour = false;
    bool smoothShade = true;
    bool showMask = true;
    float maskIntensity = 0.70f;

    // --- geometry ------------------------------------------------------------------------------------------
    uint32_t numVertices = 0;
    float* vertices = nullptr;
    uint8_t* mask = nullptr;
    bool hasMask = false;
    bool hasVertexColors = false;
    bool useVertexColors = true;
    uint32_t numVertexColors = 0;
    uint8_t* vertexColors = nullptr;
    uint32_t numVertexNormals = 0;
    float* vertexNormals = nullptr;
    uint32_t numTexCoords = 0;
    float* texCoords = nullptr;
    bool hasTexCoords = false;
    uint32_t numTriangles = 0;
    ZpReferenceTriangle* triangles = nullptr;
    bool hadNegativeIndices = false;
    float* triangleNormals = nullptr;
    std::vector<ZpReferenceMeshGroup*> groups;
    std::vector<ZpMesh*> meshes;

    // --- texture -------------------------------------------------------------------------------------------
    ZpTexture* texture = nullptr;
    bool hasTexture = false;
    bool useTexture = false;
    QString textureFilePath;

    // --- colours -------------------------------------------------------------------------------------------
    QColor colorSelectedGroup;
    QColor colorWhite = QColor(255, 255, 255, 255);
    QColor colorSpecular;
    QColor colorOutline;
    QColor colorWireframe;
    QIcon groupIcon;

    // --- statistics (calcStats) ----------------------------------------------------------------------------
    float totalArea = 0.f;
    float minArea = 0.f;
    float maxArea = 0.f;
    float meanArea = 0.f;
    float minPerimeter = 0.f;
    float maxPerimeter = 0.f;
    float meanPerimeter = 0.f;
    float minEdgeLength = 0.f;
    float maxEdgeLength = 0.f;
    float meanEdgeLength = 0.f;
    Vec3 statsCenter;
    Vec3 statsSize;
    Vec3 bboxMin;
    Vec3 bboxMax;
    Vec3 bboxCenter;
    Vec3 bboxSize;

    // --- derived lists -------------------------------------------------------------------------------------
    ZpVertexNeighbours vertexNeighbours;
    uint8_t* maskSnapshot = nullptr;
    // Per GPU vertex, the vertex it was split from; lives from the upload to the end of load().
    uint32_t* ancestors = nullptr;
    // Per vertex (as stored), every GPU copy of it; the mask upload writes through it.
    ZpPackedLists<ZpGpuRef> vertexGpuRefs;
    // Per GPU vertex, its copies; lives from the upload to buildRefs().
    ZpPackedLists<ZpGpuRef> splitVertexGpuRefs;

    // --- parse caches --------------------------------------------------------------------------------------
    std::FILE* positionsCacheFile = nullptr;
    std::FILE* texCoordsCacheFile = nullptr;
    std::FILE* colorsCacheFile = nullptr;
    std::FILE* trianglesCacheFile = nullptr;
    std::vector<int> polygonVertexIndices;
    std::vector<int> polygonNormalIndices;
    std::vector<int> polygonTexCoordIndices;

    // --- object ----------------------------------------------------------------------------------------------
    void initPreferences();
    // Frees every array, group, GPU buffer, list and the hierarchy; load() can fill the object again.
    void clear();
    // Resets flags and counts after clear() for a reload (frees nothing).
    void reinit();
    // Exchanges everything a load fills (arrays, groups, mask, GPU buffers, hierarchy, derived lists,
    // statistics, texture and the measured centre and scale) with `other`, so that a reload can keep the
    // old geometry aside and put it back when the new file cannot be read. The groups' tree rows go first.
    void swapGeometry(ZpReferenceMesh& other);
    void setActive(bool value) { active = value; }
    bool isVisible() override { return visible; }
    bool isBlockObjectRender() override;
    // A new editable mesh over this reference in the group: appended for -1 or a position past the end,
    // else inserted at the position.
    ZpMesh* createMesh(const QString& name, unsigned int groupIndex, int position);
    void notifyReferenceMeshChange();
    // Index of the first selected group; 0 when none is.
    uint32_t getSelectedGroupIndex() const;
    QString getStatus() override;
    // The selected group index, as an int.
    void getSelectData(QVariant& data) override;
    // Selects this reference with the group of the int value and makes it the active reference.
    void processSelectData(const QVariant& data) override;
    // Deletes the meshes made over it, leaves the scene's lists, and selects the first remaining reference.
    void onDeleteObject(bool deleting) override;

    // --- panels (the properties that steer the drawing and the mask buttons) --------------------------------
    void onProperty(const QString& name) override;
    void onButton(const QString& name) override;
    void onPreference(const QString& name) override;

    // --- scene tree, context menu and naming (ZpReferenceMeshTree.cpp) ---------------------------------------
    // The reference's row (radio button, check box, colour button) and one child row per group from 1 on
    // when there are at least two groups; rows and widgets carry "groupIndex".
    ZpObjectTreeWidgetItem* getSceneTreeWidgetItem(ZpObjectTreeWidgetItem* parent) override;
    // The reference's row, or the selected group's row.
    ZpObjectTreeWidgetItem* getSceneTreeWidgetItemToSelect() override;
    void onSceneViewSelect(ZpObjectTreeWidgetItem* row) override;
    void onSceneViewItemChanged(ZpObjectTreeWidgetItem* row) override;
    void onSceneTreeItemDeleted(ZpObjectTreeWidgetItem* row) override;
    void buildRightClickMenuEntries() override;
    void setName(const QString& name, bool noUndo) override;

    // --- scene file (ZpReferenceMeshScene.cpp) ---------------------------------------------------------------
    // Appends the "referencemesh" element (path, display state, groups) to the scene writer's group element.
    void writeToScene(tinyxml2::XMLElement* parent, tinyxml2::XMLDocument& document) override;
    // A new delete step for this reference and its meshes; the caller pushes it.
    ZpUndoCommand* getObjectDeleteUndoCommand() override;
    // One row of three vertex indices per triangle the automatic features work on: the selected group's
    // triangles, or those of every visible group when no group other than 0 is selected.
    void getActiveTriangles(Eigen::Matrix<int, -1, -1, 0, -1, -1>& triangles) const;

    // --- loading pipeline ----------------------------------------------------------------------------------
    bool load();
    bool load(const QString& path);
    void unitize();
    bool initNormals();
    bool save(const QString& path);
    // `reason`, when given, receives why a write failed.
    bool saveObj(const QString& path, QString* reason = nullptr);
    QString getCounts() const;

    // --- parse caches --------------------------------------------------------------------------------------
    // The cache file of one kind: "_positions", "_texCoords", "_colors" or "_triangles".
    QString cacheFilePath(const char* suffix) const;
    bool openTempFilesForWriting();
    void closeTempFiles();
    // With a value: stage it and return the staged count; with null: write the staged entries out and
    // return how many were written (0 when the write failed).
    uint32_t writePositionsBuffer(const float* position);
    uint32_t writeTexCoordsBuffer(const float* texCoord);
    uint32_t writeColorsBuffer(const uint8_t* color);
    // false: stage the current cache triangle; true: write the staged records out.
    void writeTrianglesBuffer(bool flush);
    // Fan-triangulates one face into the triangle staging buffer; both counts grow by one per triangle.
    void writePolygon(const std::vector<int>& vertexIndices, const std::vector<int>& normalIndices,
                      const std::vector<int>& texCoordIndices, uint32_t group, uint32_t& groupTriangleCount,
                      uint32_t& triangleCount);
    void writePolygon(const std::vector<int>& vertexIndices, uint32_t group, uint32_t& groupTriangleCount,
                      uint32_t& triangleCount);
    // Reads the next record of the open triangle cache; false when no whole record is left.
    bool readTriangle(int32_t* v, int32_t* n, int32_t* t, uint32_t& group, uint32_t& groupTriangleIndex,
                      uint32_t& triangleIndex, int32_t& hasNormals, int32_t& hasTexCoords);
    // Builds the arrays from the four caches; false (mesh cleared) on failure or on a bad index.
    bool readCache();

    // --- readers and writers ---------------------------------------------------------------------------------
    bool loadObj();
    bool loadFbx();
    bool saveFbx(const QString& path);
    // PLY (ASCII, or binary of either byte order) and OFF: the vertices go straight into the arrays, the
    // faces through the triangle cache, every triangle into the group "world".
    bool loadPly();
    bool loadOff();
    // Fans one face of `count` corners into the triangle staging buffer (group 0).
    void writePLYPolygon(int count, const int* indices);
    // ASCII or binary STL; corners that are exactly equal become one vertex.
    bool loadStl();
    // The native reference file: every array and group as it is held. The write replaces `path` only
    // once the whole file is written; `showProgress` false keeps the progress bar hidden meanwhile.
    bool saveBinary(const QString& path, bool showProgress, QString* reason = nullptr);
    // Reads `filePath` as a native reference file; `silent` hides the progress bar while it reads.
    bool loadBinary(bool silent);

    // --- groups, colours, mask, texture --------------------------------------------------------------------
    ZpReferenceMeshGroup* addGroup(const char* name);
    ZpReferenceMeshGroup* addGroup(const QString& name);
    ZpReferenceMeshGroup* findGroup(const char* name) const;
    ZpReferenceMeshGroup* findGroup(const QString& name) const;
    void resetColor();
    void baryEvalColor(uint32_t triangle, float u, float v, uint8_t& r, uint8_t& g, uint8_t& b) const;
    void baryEvalColor(uint32_t triangle, float u, float v, float& r, float& g, float& b) const;
    void setMask(uint32_t vertex, uint8_t value, bool upload);
    void setMaskF(uint32_t vertex, float value, bool upload);
    float getMaskF(uint32_t vertex) const { return float(mask[vertex]) / 255.0f; }
    void updateMask();
    void updateMask(const std::vector<uint32_t>& changed);
    // Copies the mask before an edit; saveMaskUndo pushes the step made from that copy and frees it.
    bool takeMaskSnapshot();
    void saveMaskUndo(const QString& text);
    void invertMask();
    void blurMask();
    void clearMask();
    bool loadTexture(const QString& path);
    void releaseTexture();

    // --- GPU buffers -----------------------------------------------------------------------------------------
    // Builds the batches. Never changes or frees the arrays the mesh has when called: a seam split points
    // the mesh at new, split arrays, and the caller (load) hands the old ones back afterwards.
    bool uploadToGPU();
    bool splitMeshByTexCoords();
    // Points the mesh at `count` new vertices gathered from the given source vertices, normals and texture
    // coordinates (the index map follows its source entries; null is the identity) and makes every
    // triangle's normal and texture indices its vertex indices. The replaced arrays are left to the caller.
    bool updateSplitMesh(const uint32_t* sourceVertex, const uint32_t* sourceNormal, const uint32_t* sourceTexCoord,
                         const uint32_t* indexMap, uint32_t count);
    bool buildVBO();
    bool buildRefs();
    void clearVBO();
    // Whether the batches were uploaded into buffers of a GL context (false after a load without one).
    bool hasGpuBuffers() const { return !gpuContext.isNull(); }
    // Makes sure the batches live in the current context (uploading them again when the mesh was loaded
    // without one, or the view's context was made anew); false when there is nothing to draw with.
    bool ensureGpuBuffers();

    // --- drawing ---------------------------------------------------------------------------------------------
    void render(ZpRenderPass pass) override;
    void applyShader();
    void renderWireFrame();
    void renderNoShaders();

    // --- derived data ----------------------------------------------------------------------------------------
    void buildTriangleNormals();
    bool buildVertexNormals();
    void calcStats();
    // Per-vertex neighbour vertices and triangles (the triangle lists are kept from the normals when
    // they were built there); false, after the memory alert, when they could not be made.
    bool buildVertexNeighbours();
    void getVertexNeighbourTriangles(uint32_t vertex, std::vector<uint32_t>& list, bool clearFirst) const;
    Vec3 getVertexSmoothNormal(uint32_t vertex) const;
    void getTriangleVertices(uint32_t triangle, Vec3& a, Vec3& b, Vec3& c) const;
    Vec3 getVertex(uint32_t vertex) const;
    Vec3 getNormal(uint32_t triangle, int corner) const;
    Vec3 getTriangleNormal(uint32_t triangle) const;

public slots:
    // The sender's "groupIndex" tells the group (0: the whole reference); both record an undo step.
    void slotCheckBoxVisibleClicked(bool checked) override;
    void slotButtonColorClicked() override;

private:
    // Every array of the reference is allocated here: null (and the memory alert) on failure.
    void* allocate(size_t count, size_t size, bool zero = false);
    // Scene-owned programs the drawing binds; null when the scene has none (nothing is then drawn with it).
    ZpShader* sceneShader(const char* name) const;
    // One group's batches with the arrays a walk needs; `main` adds mask, colours and texture coordinates.
    void drawBatches(bool main, ZpShader* shader);
    void uploadMaskByte(uint32_t vertex);
    // The two halves of the neighbour lists, without messages (they may run on a worker thread).
    bool buildTriangleLists();
    bool buildNeighbourLists();
    // Every way out of a read that gave up: the caches closed, the cursor and the progress bar put back
    // and nothing of the file left in the reference; `timed` also reports the read's timer. Always false.
    bool failRead(bool timed);
    // The PLY and OFF readers' end: every triangle of the cache into the arrays and the world group.
    bool readTriangleCacheBack(bool ply);
    // The triangles and their normals for numTriangles, with their log lines; false when memory ran out.
    bool allocateTriangleArrays();
    // Reads the triangle cache's records in parallel blocks into the triangles and the groups' lists,
    // checking every index against the counts; on Invalid the first bad record in file order.
    enum class TriangleRecords
    {
        Sound,
        OutOfMemory,
        ShortRead,
        Invalid,
    };
    TriangleRecords readTriangleRecords(uint32_t& firstInvalid);
    // A group appended under its name even when another group has that name (native files keep their
    // group positions, which the triangles' group bytes refer to).
    ZpReferenceMeshGroup* appendGroup(const QString& name);
    bool openCacheForWriting(const char* suffix, std::FILE*& file, const char* message);

    std::unique_ptr<ZpReferenceCacheStaging> staging;
    // The context the GPU buffers were made in; they are deleted only while it is current.
    QPointer<QOpenGLContext> gpuContext;
    // Flush-ordered GPU copies made by buildVBO: the GPU vertex of each, and the copy.
    std::vector<uint32_t> flushVertices;
    std::vector<ZpGpuRef> flushRefs;
    uint32_t numGpuVertices = 0;
    // Whether the upload split vertices at seams (otherwise every vertex is its own GPU vertex).
    bool gpuSplit = false;
    // Set when a mask change could not reach the GPU buffers (no current context): the next drawing
    // uploads the whole mask.
    bool maskOutOfDate = false;
};

// The allocation every array of a reference mesh goes through (malloc by default). Tests replace it to
// make one allocation fail and check that the load fails cleanly; null restores malloc.
using ZpReferenceAllocator = void* (*)(size_t bytes);
void zpSetReferenceAllocator(ZpReferenceAllocator allocator);
