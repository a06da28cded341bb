// ZpMeshSubdivision: the "subdivision" feature of every mesh. It subdivides the mesh with the Catmull-Clark
// engine for a number of levels (carrying the UV layout for a created or exported mesh), optionally puts every
// level back onto the references and samples their vertex colours, and previews the result with a wire along
// the mesh's own edges, turns it into a new mesh as one undo step, or exports it. The mesh itself never changes.
//
// Files: ZpMeshSubdivision.cpp (commands, runs, preview, mesh creation and export) and
// ZpMeshSubdivisionProjection.cpp (normals, projection onto the references, colours, hiding the references).
#pragma once

#include "framework/ZpFeature.h"
#include "geometry/ZpVec.h"
#include "subd/ZpSubD.h"

#include <Eigen/Core>
#include <QColor>

#include <cstdint>
#include <thread>
#include <vector>

class ZpEigenMesh;
class ZpMesh;
class ZpMeshRenderer;
class ZpReferenceMesh;

struct ZpSubDColorSample
{
    unsigned triangle = 0;
    float u = 0.f;
    float v = 0.f;
};

struct ZpSubDColor
{
    float r = 1.f;
    float g = 1.f;
    float b = 1.f;
    float a = 1.f;
};

class ZpMeshSubdivision : public ZpObjectFeature
{
    Q_OBJECT
public:
    // A result past this many faces is refused before the run starts (it would not fit in memory).
    static constexpr uint64_t kMaxResultFaces = 50000000;

    ZpMeshSubdivision(const QString& name, ZpConnection* connection, QObject* parent);
    ~ZpMeshSubdivision() override;

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onDropPanel(const QString& name, bool expanded) override;
    void onRender(ZpRenderPass pass) override;
    void onReferenceMeshChanged() override;
    bool getStatus(QString& text) override;

    void reset();
    void init();
    // A preview (default numbering, no UVs, render data and wire) or a final run (the chosen numbering, with
    // UVs when valid). False after an abort (Escape, a result too large, no memory) or without faces.
    bool generateSubdivision(bool preview);
    void checkUV();
    // False when Escape stopped it (the caller empties the feature).
    bool createRenderData();
    // Spends the result: its arrays are released as the new mesh takes them.
    bool createMesh();
    bool exportMesh();

    // Projection onto the references and vertex colours.
    void createFaceNormals();
    void createVertexNormals();
    void projectVertices(bool sampleColors);
    void buildReferenceMeshes();
    bool referencesHaveColors();
    void transferColors();
    void hideReferenceMeshes();

    ZpMesh* owner = nullptr;
    ZpSubD* subD = nullptr;
    ZpEigenMesh* renderMesh = nullptr;
    ZpMeshRenderer* renderWire = nullptr;
    std::vector<ZpSubDFace> resultFaces;
    std::vector<ZpSubDVertex> resultVertices;
    std::vector<ZpSubDUV> resultUVs;
    std::vector<ZpSubDEdge> wireEdges;
    std::vector<Vec3> faceNormals;
    std::vector<Vec3> vertexNormals;
    std::vector<unsigned> normalCounts;
    std::vector<ZpSubDColorSample> colorSamples;
    // Per result vertex: its colour sample was taken from a surface (a hit, or a closest point).
    std::vector<uint8_t> colorSampled;
    std::vector<int> usedReferences;
    std::vector<ZpSubDColor> resultColors;
    // Ids of the reference meshes this feature hid (another mesh's preview may hide the same ones).
    std::vector<unsigned long> hiddenReferenceIds;

    int displayMode = 0;
    bool smoothShade = true;
    bool hideReferences = false;
    bool wireframe = true;
    bool vertexColors = true;
    int levels = 1;
    int useMudbox = 1;
    bool smoothUV = true;
    bool keepVertexColors = false;
    bool keepMeshBorder = false;
    bool keepUVBorder = true;
    bool project = false;
    bool projected = false;
    bool keepUV = true;
    bool conformOnRayMiss = false;
    bool useSelection = false;
    bool useMaxDistance = false;
    float maxDistance = 0.f;
    bool hasUV = false;
    QColor meshColor;
    QColor specularColor;
    QColor vertexColorTint = QColor(255, 255, 255);
    QColor wireColor;

    // What the last run did: whether it reused the kept topology, and its stages' times in milliseconds.
    struct RunTimes
    {
        double levels = 0.0;
        double wire = 0.0;
        double render = 0.0;
    };
    bool lastRunReusedTopology = false;
    RunTimes lastRunTimes;
    // Forgets the kept topology (the next preview builds every level afresh).
    void dropKeptTopology() { cache.clear(); }

private:
    // The preview of an unchanged face list runs again on the kept per-level topology, recomputing positions
    // only; the result equals a fresh run's. Kept while the mesh's faces, the level count and the border
    // setting stay the same, and only for results small enough that the extra memory is cheap.
    struct TopologyCache
    {
        bool valid = false;
        int levels = 0;
        bool keepMeshBorder = false;
        std::vector<ZpSubDTopology> levelTopology;
        // The last level's faces; lent to resultFaces while a preview shows them.
        std::vector<ZpSubDFace> finalFaces;
        bool finalLent = false;
        std::vector<ZpSubDEdge> wireEdges;
        // The last preview's drawing buffers, lent back between previews; the faces of every vertex (one
        // entry per corner, in face order), which the normals sum.
        bool renderKept = false;
        Eigen::MatrixXd V, N, FN;
        Eigen::MatrixXi F;
        std::vector<uint32_t> faceNumVertices;
        std::vector<float> wirePositions;
        std::vector<uint32_t> wireEdgeIndices, wireVertexIndices;
        std::vector<uint32_t> vertexFaceOffsets, vertexFaces;
        void releaseRender();
        void clear();
    };
    static constexpr uint64_t kMaxCachedFaces = 4000000;

    // Frees the records of a creation that Escape stopped on a worker thread: millions of them take longer to
    // give back than the person should wait for the command to return. Joined before the next creation and
    // when the feature goes.
    std::thread recordRelease;
    void finishRecordRelease();

    void abortRun();
    // Polls Escape; true (and noted in stoppedByEscape) when it was pressed.
    bool escapePressed();
    // The last run was stopped by Escape: a mesh creation after it makes nothing.
    bool stoppedByEscape = false;
    uint64_t predictedFaceCount() const;
    // The bar's percent at the start of level d of a run (d from 1), and its share (0 to 1) from level 0 on.
    int levelPercent(int d) const;
    float levelShare(int d) const;
    bool runLevels(bool preview);
    bool runKeptLevels();
    bool cacheMatchesOwner();
    // After a level: projection of the result (when on), with colours at the last level.
    void projectLevel(bool lastLevel);
    // Every result edge whose two ends lie on the mesh's own edges, in the engine's edge order. This and the
    // normals return false when Escape stopped them.
    bool buildWire();
    bool buildRenderNormals();
    void keepRenderBuffers();
    int ownerReferenceIndex() const;
    bool hiddenByOthers(unsigned long referenceId) const;
    void setReferenceHidden(ZpReferenceMesh* reference, bool hide);

    TopologyCache cache;
    // The render buffers hold a preview of the kept topology.
    bool renderFromCache = false;
};
