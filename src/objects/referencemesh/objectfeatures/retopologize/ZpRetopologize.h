// ZpRetopologize: the "retopologize" feature of every reference mesh. One run turns the reference (its visible
// groups, or its selected group) into a quad mesh: a decimated, evenly subdivided and cleaned triangle work
// mesh, its surface analysis and cross field, a deformation that makes the field unit and orthogonal, a
// seamless integer parametrisation, quad extraction and smoothing back onto the surface. The quad mesh is
// the result the shared reference-feature handling previews, exports and turns into an editable mesh.
// The run shows "Retopologizing..." with a bar that follows its steps and stops cleanly when Escape is pressed.
#pragma once

#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/objectfeatures/ZpReferenceFeature.h"
#include "remesh/ZpQuadTopology.h"

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ZpBorderEdgeGrid;
class ZpEigenBVH;
class ZpQuadLayout;
struct ZpRetopologizeDeformPreparation;
namespace zp {
struct ZpProgress;
struct ZpMiqSettings;
}

// The settings the mixed-integer solver of the parametrisation takes for one quality level.
struct ZpRetopologizeQualityLevel
{
    QString name;
    int maxLocalIterations = 0;
    int maxCgIterations = 0;
    double localError = 0.0;
    double cgError = 0.0;
    double roundingThreshold = 0.0;
    // Only written to the log.
    int levelNumber = 0;
};

// A hard-feature edge: a face corner (the edge from that corner to the next) and its two vertices.
struct ZpRetopologizeHardFeatureEdge
{
    int face = -1;
    int corner = -1;
    int vertex0 = -1;
    int vertex1 = -1;
};

class ZpRetopologize : public ZpReferenceFeature
{
    Q_OBJECT
public:
    ZpRetopologize(const QString& name, ZpConnection* connection, QObject* parent);
    ~ZpRetopologize() override;

    static const ZpReferenceFeatureTraits kTraits;

    // Why a run stopped before its end.
    enum class Stop
    {
        None,
        // A guard refused the input (alert shown).
        Refused,
        // Escape was pressed.
        Aborted,
        // Memory ran out or a step failed (alert shown).
        Failed,
    };

    // --- members, in the order the feature's data is described -------------------------------------------
    ZpEigenMesh* workMesh = nullptr;
    // The result: the shared handling's resultMesh under its own name.
    ZpEigenMesh* quadMesh = nullptr;
    ZpMeshStats stats;
    ZpEigenBVH* bvh = nullptr;
    std::vector<ZpRetopologizeQualityLevel> qualityLevels;
    int quality = 0;
    bool useGuides = false;
    bool useMask = false;
    double maskMultiplier = 0.0;
    double adaptiveMultiplier = 1.0;
    bool useHardFeatures = false;
    float hardFeaturesAngle = 0.f;
    Eigen::VectorXd vertexMask;
    Eigen::MatrixXd workVertices;
    Eigen::MatrixXd restVertices;
    Eigen::MatrixXd deformedVertices;
    Eigen::MatrixXi workFaces;
    int smoothSteps = 0;
    bool finalSmooth = false;
    float finalSmoothFactor = 0.f;
    // The first quad-mesh vertex that closing holes added (none at or past the vertex count).
    Eigen::Index firstAddedQuadVertex = std::numeric_limits<Eigen::Index>::max();
    Eigen::MatrixXd vertexNormals;
    Eigen::MatrixXd faceNormals;
    bool adaptive = false;
    int adaptiveSmoothSteps = 0;
    int curvatureRadius = 2;
    float curvatureFraction = 0.1f;
    bool useAnisotropy = false;
    double anisotropyFactor = 0.0;
    double anisotropyRatio = 1.0;
    bool useAnisotropyRatio = false;
    int numFacesMult = 1;
    float avgEdgeLength = 0.f;
    double deformLambda = 0.2;
    bool sanityCheck = true;
    Eigen::MatrixXd maxCurvatureDir;
    Eigen::MatrixXd minCurvatureDir;
    Eigen::VectorXd maxCurvature;
    Eigen::VectorXd minCurvature;
    Eigen::VectorXd sizeField;
    // Per face: how much denser the quads must be there to go round the thin part the face wraps (1:
    // no thin part); empty when the work mesh has none. Set when the deformation starts.
    Eigen::VectorXd thinPartDensity;
    // One closed loop of faces round every part of the work mesh thin round an axis (a horn, a finger),
    // set with thinPartDensity: the parametrisation holds the map's translation round each.
    std::vector<std::vector<int>> thinPartLoops;
    Eigen::MatrixXd faceCentroids;
    Eigen::VectorXd curvatureMeasure;
    Eigen::VectorXi highCurvature;
    Eigen::VectorXd faceAnisotropy;
    Eigen::MatrixXd faceMinDir;
    Eigen::MatrixXd faceConstraintDir;
    Eigen::VectorXd faceMinCurvature;
    Eigen::VectorXd faceMaxCurvature;
    Eigen::VectorXd curvatureX1;
    Eigen::VectorXd curvatureX2;
    // 0 none, 1 curvature, 2 symmetry plane, 3 open border, 4 sketch guide, 5 hard edge.
    Eigen::VectorXi faceTags;
    std::vector<std::vector<std::pair<int, int>>> hardFeatureLines;
    std::vector<ZpRetopologizeHardFeatureEdge> hardFeatureEdges;
    std::vector<int> hardFeatureVertex;
    Eigen::VectorXi constrainedFaces;
    Eigen::MatrixXd constraintDirs;
    // The constraints the last cross field held after leaving out those that forced close pairs: the
    // field on the deformed mesh most often leaves out the same, and solves them beside its first solve.
    Eigen::VectorXi keptConstrainedFaces;
    Eigen::MatrixXd keptConstraintDirs;
    // The deformation's preparation while the first field is solved (dropping it waits for its thread).
    std::shared_ptr<ZpRetopologizeDeformPreparation> deformPreparation;
    bool fieldReady = false;
    Eigen::MatrixXd X1;
    Eigen::MatrixXd X2;
    Eigen::MatrixXd savedX1;
    Eigen::MatrixXd savedX2;
    Eigen::MatrixXd deformedX1;
    Eigen::MatrixXd deformedX2;
    Eigen::MatrixXi seams;
    Eigen::MatrixXi TT;
    Eigen::MatrixXi TTi;
    std::vector<std::vector<int>> VF;
    std::vector<std::vector<int>> VFi;
    std::vector<std::vector<int>> adjacency;
    std::vector<bool> borderVertex;
    std::vector<float> dihedralAngles;
    std::vector<int> hardEdges;
    std::vector<std::pair<int, int>> hardEdgeCorners;
    std::vector<int> singularities;
    std::vector<int> singularityValences;
    Eigen::MatrixXi EV;
    Eigen::MatrixXi FE;
    Eigen::MatrixXi EF;
    Eigen::MatrixXd UV;
    Eigen::MatrixXi FUV;
    double targetEdgeLength = 0.0;
    // Integer unknowns of the latest parametrisation (statistics only).
    int integerUnknowns = 0;
    // Area of the latest parametrisation in grid cells, and its triangles folded over (statistics only).
    double gridCells = 0.0;
    int foldedTriangles = 0;
    int targetFaceCount = 0;
    // Passes of the tangential smoothing.
    int tanSmoothPasses = 1;
    // Neighbourhood radius of calcCurvature.
    int curvatureMagnitudeRadius = 5;
    // calcCurvature: the larger principal curvature of every vertex (rescaled to 0..1) and its mean per face.
    Eigen::VectorXd curvatureMagnitude;
    Eigen::VectorXd faceCurvature;
    // Per face corner: 1 at the corners of the cross field's singular vertices, else 0 (isSingularity).
    Eigen::MatrixXd cornerSingularity;

    // Inspection colours of the constraint tags, indexed by tag; filled when the feature is added.
    std::vector<QColor> tagColors;

    // Salient feature lines (calcSalients): face double areas, barycentres and gradient operator of the work
    // mesh, the extremality of each principal curvature per vertex, the triangles whose principal directions
    // can be oriented consistently (regular) or not, and the segments, one 2 x 3 matrix of end points each.
    using Segment = Eigen::Matrix<double, 2, 3>;
    Eigen::VectorXd faceDoubleAreas;
    Eigen::MatrixXd faceBarycenters;
    Eigen::SparseMatrix<double> faceGradient;
    Eigen::VectorXd minExtremality;
    Eigen::VectorXd maxExtremality;
    std::set<int> minRegularFaces;
    std::set<int> minIrregularFaces;
    std::set<int> maxRegularFaces;
    std::set<int> maxIrregularFaces;
    std::vector<Segment> minFeatureSegments;
    std::vector<Segment> maxFeatureSegments;

    // The latest separatrix tracing; null before the first, replaced by each, owned.
    ZpQuadLayout* quadLayout = nullptr;

    // How the latest run ended (None while it runs or when it completed).
    Stop stop = Stop::None;

    // --- panel ------------------------------------------------------------------------------------------
    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onRender(ZpRenderPass pass) override;
    void onAdded() override;

    void reset() override;
    // Empties every per-vertex, per-face and per-edge member and the search structure; settings, quality
    // levels, statistics, target length, colours and display state stay.
    void clearEigenData();
    void initQualityLevels();
    void addQualityLevel(const QString& name, int maxLocalIterations, int maxCgIterations, double localError,
                         double cgError, double roundingThreshold, int levelNumber);

    // The whole run of the process button: analysis, deformation, parametrisation, restoring, extraction.
    // Escape, a refusal or a failure leaves no result, shows the reference and records no undo step.
    void retopologize();

    // --- the run's steps ------------------------------------------------------------------------------------
    // Reads the settings and analyses the reference: work mesh, statistics, curvature, constraints, field.
    void process() override;
    // Builds the work mesh from the reference (refusals set `stop`).
    void initMesh();
    void buildDihedralAngles();
    void calcPrincipalDirections();
    void buildTriangleLocks();
    // The cross field of the tagged constraints; false (after an alert, run stopped) when the field
    // cannot be solved on the work mesh.
    bool calcFrameField();
    void buildHardFeatures();
    void calcX1X2Curvature();
    void calcX1X2Anisotropy();
    // Scales the field by size, anisotropy and mask and warps the work mesh so that the scaled field
    // becomes unit and orthogonal, then solves the field again on the warped mesh. A deformation that
    // fails logs a warning and leaves the mesh unwarped.
    void deform();
    // Starts, on another thread, the part of the deformation that reads the work mesh alone, so that it
    // is ready when the field is.
    void startDeformPreparation();
    // Target edge length, combing and cutting, then the seamless integer map UV/FUV of the work mesh.
    void parametrize();
    // The unwarped mesh and its field back; UV and FUV stay.
    void undeform();
    // The quads of the parametrisation over the unwarped mesh, into quadMesh.
    void extractQuadMesh();
    // Logs the hard-feature edges whose end corners lie off the integer grid; changes nothing.
    void fixParamHardFeatures();
    // FF1, FF2 divided face by face by f x s + 1 for the size field and the mask (see deform).
    void scaleField(Eigen::MatrixXd& FF1, Eigen::MatrixXd& FF2) const;
    // Measures the work mesh's thin parts against the quad length (thinPartDensity) and divides FF1,
    // FF2 by the density face by face, so that the deformation widens the thin parts and the quads
    // keep them; the parametrisation then lengthens the quads by the area that added.
    void keepThinParts(Eigen::MatrixXd& FF1, Eigen::MatrixXd& FF2);
    // Per work-mesh vertex: 1 where it lies on a face of a part that the quads at the asked length must
    // be denser to go round (thinPartDensity above 1) and that is thin round an axis (facesRoundAnAxis),
    // not only across like a shell's rim. widthAt: per vertex, the mean width of those faces round it (0
    // elsewhere).
    std::vector<char> thinPartVertices(Eigen::VectorXd& widthAt);
    // After a plain smoothing of the work mesh from restVertices: 1 on the vertices of every connected
    // part marked in `round` whose shared move towards its axis took more than kTubeShrinkLimit of its
    // radius (half its widthAt); largest gets the largest such share of any part (0 without one). Empty
    // when nothing is marked or the sizes differ.
    std::vector<char> shrunkTubes(const std::vector<char>& round, const Eigen::VectorXd& widthAt,
                                  double& largest) const;
    // The edge length of `faces` squares covering the statistics' area, by way of the bounding box;
    // 0 for no faces or no area.
    static double targetLength(const ZpMeshStats& stats, int faces);
    // The solver settings of a quality index (an index naming no level takes the finest settings).
    ZpRetopologizeQualityLevel solverLevel(int index) const;
    zp::ZpMiqSettings miqSettings(const ZpRetopologizeQualityLevel& level) const;
    // With hard features on, the sharp edges become seams on both sides.
    void markSharpSeams(bool hard);
    // The quads whose four indices name distinct vertices below vertexCount, in the given order.
    static std::vector<std::array<int, 4>> usableQuads(const uint32_t* quads, uint32_t quadCount,
                                                       uint32_t vertexCount);
    // Closes with quads the loops of the extracted quads that are not the reference's own border
    // (regions the extraction could not make quads of), adding vertices where they are needed.
    void closeQuadHoles(std::vector<double>& vertices, std::vector<std::array<int, 4>>& quads);
    // --- cross field and constraints ----------------------------------------------------------------------
    // Singular vertices of the constraint directions (false) or of the cross field (true).
    void findSingularities(bool ofField);
    // Frees the curvature constraints of faces at a singular vertex of the constraint directions; returns
    // how many tags were cleared.
    int filterFrameFieldSingularities();
    void buildEigenConstraints();
    bool calcComisoFrameField();
    // The mean direction of the face's open-border edges; false (dir untouched) for an inner face.
    bool getTriangleBorderDirection(int face, Vec3& dir) const;
    bool isBorderTriangle(int face) const;
    void addHardFeature(int face, int corner);
    void calcCurvature();
    static double calcAnisotropy(double a, double b);
    static double calcNormalCurvature(const Vec3& direction, double k1, double k2, const Vec3& reference,
                                      const Vec3& normal);
    // Non-zero for the singular vertices of the cross field.
    int isSingularity(int vertex) const;

    // Traces the field-following paths from the singularity "retopologize_traceSingIndex" to the others in a
    // fresh quad layout of the work mesh and its cross field.
    void traceSeparatrices();

    // Writes the quad mesh through the save dialog; false without a valid quad mesh or when cancelled.
    bool exportQuadMesh();

    // --- inspection: debug drawing of the intermediate data and the parametrised work mesh as OBJ ----------
    // Immediate-mode drawing with the caller's camera; state they set stays set.
    void renderFaceCenters();
    void renderFN(float scale);
    void renderFeatureLines();
    void renderVertexDirections(float scale);
    void renderTriangleDirections(float scale);
    void renderX1X2(float scale);
    void renderSingularities();
    void renderSeams();
    void renderHardFeatures();
    void renderTags();
    // Asks for an OBJ file and writes the work mesh with UV/FUV (vertex indices only before a
    // parametrisation). False when cancelled or the file cannot be written (logged with the path).
    bool exportWorkMesh();
    // The OBJ text exportWorkMesh writes, numbers always with a decimal point.
    std::string workMeshObjText() const;

    // --- alternative field path -------------------------------------------------------------------------
    // X1/X2 from a polyvector interpolation of the constraints turned into its closest cross field.
    void calcNPolyField();
    // One row per constraint: its direction d, then d x n made unit (zero when d is along the normal n).
    Eigen::MatrixXd nPolyConstraints() const;
    // X1/X2 from columns 0-2 and 3-5 of a per-face raw field, made unit (zero rows stay zero).
    void transferRawFieldToX1X2(const Eigen::MatrixXd& raw);
    // Clears every tag of the faces at a singular vertex of the cross field; returns how many were cleared.
    int filterSingularities();
    // Tags every border face 1.
    void calcBorderDirections();
    // Per-vertex gradient of a per-vertex scalar: per-face gradients averaged onto the vertices.
    void calcGradient(Eigen::VectorXd& scalar, Eigen::MatrixXd& out);

    // --- salient feature lines ----------------------------------------------------------------------------
    void calcSalients();
    void compute_extremality(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::VectorXd& minValues,
                             Eigen::VectorXd& maxValues, Eigen::MatrixXd& minDirs, Eigen::MatrixXd& maxDirs,
                             Eigen::VectorXd& minExt, Eigen::VectorXd& maxExt);
    static void compute_triangle_regularity(const Eigen::MatrixXi& F, const Eigen::MatrixXd& dirs,
                                            std::set<int>& regular, std::set<int>& irregular);
    double vertex_extremality(int vertex, const Eigen::MatrixXd& dirs, const Eigen::MatrixXd& faceGradients,
                              const std::set<int>& regular) const;
    void feature_lines(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXd& minValues,
                       const Eigen::VectorXd& maxValues, const Eigen::MatrixXd& minDirs, const Eigen::MatrixXd& maxDirs,
                       const Eigen::VectorXd& minExt, const Eigen::VectorXd& maxExt);
    void smooth_feature_line(const Eigen::MatrixXd& V, const Eigen::MatrixXd& minDirs, const Eigen::MatrixXd& maxDirs,
                             Eigen::VectorXd& minExt, Eigen::VectorXd& maxExt);
    float cotan_weight(int i, int j) const;

    // --- smoothing and statistics of the work mesh and the quad mesh -----------------------------------------
    // Uniform Laplacian smoothing of the inner work-mesh vertices, smoothSteps times, then updateWorkMesh.
    void smoothMesh();
    // Shows workVertices in the display work mesh.
    void updateWorkMesh();
    // Up to three passes that even the quads out and project them back onto the work mesh. Escape leaves
    // the quad mesh invalid.
    void smoothQuadMesh();
    // Collapses quads along a diagonal and turns edges where that leaves fewer irregular vertices or fewer
    // of them side by side, and drops the vertices merged away. `changed` marks the corners of the new
    // quads and two rings of vertices round them.
    zp::ZpQuadValenceReport mendQuadValences(std::vector<char>& changed);
    // Evens the quads' corner angles out along the surface and untangles the quads that fold over;
    // returns the number of folded quads left (-1 when Escape stopped it). With `only`, the evening
    // moves the vertices it marks alone. The quad vertices on the border slide along it as borderMoves says
    // (one entry per quad vertex), kept on the reference's border, or the work mesh's where the reference's
    // is out of reach.
    int relaxQuadMesh(bool evenAngles, const std::vector<char>* only = nullptr,
                      const std::vector<char>& borderMoves = {}, const ZpBorderEdgeGrid* referenceBorder = nullptr,
                      const ZpBorderEdgeGrid* workBorder = nullptr);
    // Statistics of workVertices and workFaces; an empty mesh gives zeros and an empty (inverted) box.
    ZpMeshStats getStats() const;
    // Laplacian smoothing projected onto each vertex's tangent plane, tanSmoothPasses times.
    void tanSmoothMesh();
    // Splits the work mesh's edges longer than maxLength.
    void subdivideMesh(float maxLength);
    // Counts the open-border edges of the reference's active triangles.
    void snapWorkMeshBorders();
    // True when every work-mesh vertex belongs to a triangle.
    bool checkMesh();
    void improveEdges() {}

    // Whether Escape was pressed since the run began (lets pending events in, so that the key arrives).
    bool checkAbort();
    // Kernel hooks: the kernel's fractions move the bar within the current step (the run's own text
    // stays), the abort poll above, log lines to the log device.
    zp::ZpProgress kernelHooks();
    // The bar of a run: a step takes the percents [from, to] of the whole run and shows `from`;
    // progressAt(fraction) shows how far into the current step the run is. The bar never goes back, and
    // outside retopologize() (a step called by itself) nothing shows.
    void progressStep(float from, float to);
    void progressAt(float fraction);

private:
    // One GL_LINES primitive of face-centred segments along dirs (a·scale each way), lifted off the
    // surface by scale/10000 along the face normal.
    void renderFaceDirections(const Eigen::MatrixXd& dirs, float scale);
    // Carries the reference's mask over to the work-mesh vertices and smooths it.
    void transferMask();
    // Mends what the field steps cannot take (zero-area triangles, unused vertices, edges of more than two
    // triangles, vertices joining separate fans, duplicated faces, mixed orientation) and drops pieces too
    // small for one quad, logging the counts.
    void repairWorkMesh();
    // Logs the refusal, shows it as an alert and marks the run stopped.
    void refuse(const QString& message);
    // A step that could not compute: "Retopology failed: <reason>." in the log and an alert; run stopped.
    // With tryLess the message adds "Try fewer faces or a lower quality."
    void fail(const QString& reason, bool tryLess = false);
    // Normals, vertex normals and centroids of workVertices.
    void refreshFaceData();
    // The end of a run that left no result: the reason in the log, a reset, the reference shown again.
    void endWithoutResult();
    bool stopped() const { return stop != Stop::None; }
    bool abortSeen = false;
    // The current step's share of the bar and the value shown (-1: no run shows a bar).
    float stepFrom = 0.f;
    float stepTo = 0.f;
    int progressShown = -1;
};
