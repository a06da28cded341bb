// ZpBake: the "bake" feature of every mesh, which bakes texture maps from the references onto the mesh's UV
// layout and shows the bake cage (the mesh's triangles pushed out along their normals) in the viewport.
// Every setting is a "bake_..." property of the owning mesh, bound to its bake forms; the feature reads
// them into the members below when a cage or a bake starts. Map files leave through the TIFF members
// below (sized by mapWidth and mapHeight) and the TGA functions.
#pragma once

#include "bake/BkRawTriangle.h"
#include "bake/BkSamples.h"
#include "bake/BkTexelTracer.h"
#include "framework/ZpFeature.h"
#include "geometry/ZpVec.h"
#include "image/ZpTiff.h"
#include "scene/ZpShader.h"

#include <Eigen/Core>

#include <QColor>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QOpenGLContext;
class QOpenGLExtension_ARB_framebuffer_object;
class ZpEigenBVH;
class ZpBakePendingMaps;
class ZpReferenceMesh;
struct tgaInfo;

class ZpBake : public ZpObjectFeature
{
    Q_OBJECT
public:
    // How many prepared direction sets each ray pass picks from.
    static constexpr int kDirectionSets = 1000;

    // The parent is the owning mesh.
    ZpBake(const QString& name, ZpConnection* connection, QObject* parent);
    ~ZpBake() override;

    // --- handler operations ------------------------------------------------------------------------------
    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onInt(const QString& name, int value) override;
    void onPreference(const QString& name) override;
    void onDropPanel(const QString& name, bool expanded) override;
    void onRender(ZpRenderPass pass) override;
    void onAdded() override;

    // --- operations ------------------------------------------------------------------------------------------
    // Reads the cage, tangent-space, sampling, format and hardware AO settings from the mesh and the
    // preferences.
    void init();
    // The cage's colour from the preference "cageColor"; its alpha below 255 draws a translucent shell.
    QColor cagePreferenceColor() const;
    // Rebuilds the bake geometry from the settings and marks the cage valid (also when the gathering
    // failed: the cage is then empty).
    void genCage();
    // The source faces of the owning mesh that have texture coordinates; marks every mesh face 1 (used) or
    // 0. False, with an alert, when no face has them.
    bool gatherGeometry();
    // Whether a bake has anything to go on, asked before any work: a custom cage, or a face of the mesh with
    // valid texture coordinates. Otherwise it alerts once ("The mesh has no valid texture coordinates!").
    bool checkBakeSource();
    // Catmull-Clark levels of the source faces, when the cage is to be subdivided.
    void subdivideSourceFaces();
    // The source faces of the custom cage file, with the file's normals. False, with an alert, when the
    // file cannot be used.
    bool gatherCustomGeometry();
    // Face normals and averaged vertex normals of the mesh's source faces.
    void buildSourceFacesNormals();
    // The bake triangles from the source faces, cut by the split mode, with their tangent frames.
    void genTriangles();
    // One tangent frame per texture coordinate, given to the triangle corners, then the flips.
    void genTangents();
    // The corner data of one triangle of a reference; fields the reference has no data for are left as
    // they are. Safe to call from the tracing threads.
    void getReferenceRawTri(ZpReferenceMesh* reference, unsigned triangle, BkRawTriangle& out) const;
    // The whole bake of this mesh.
    void genMaps();
    // --- texel tracing (ZpBakeTrace.cpp) ----------------------------------------------------------------
    // Chooses the bake's seed (the injected one, else a fresh one) and restarts the set-up draws; every
    // bake calls it before building its direction sets.
    void beginRandom();
    // Replaces the "bake_sampling" value in sampleCount by the number of sub-sample offsets it builds.
    bool getSamples();
    // One direction set of `count` directions spread by halfSpread degrees about the vertical.
    void saoGenDirs(int count, float halfSpread, std::vector<Vec3>& directions, std::vector<float>& weights);
    // haoDirections from the hardware AO skylight settings.
    void genHaoDirs(int count, float length);
    // The rotation (4 x 4, column by column) turning the unit vector `from` onto `to`.
    static void fromToRotation(float* matrix, const float* from, const float* to);
    // The tracer's view of the settings; the surface offset needs the scene's units.
    BkTraceSettings traceSettings() const;
    BkTraceBuffers traceBuffers() const;
    // Sets the reference hierarchies the bake casts into to visible groups only; once, on one thread,
    // before any traceMaps (the tracing threads then write nothing shared).
    void prepareTracing();
    // Traces one bake triangle into the map buffers; safe on many threads at once after prepareTracing.
    void traceMaps(int triangle);
    // Every bake triangle on the scheduler's threads; triangles with unusable UVs are skipped with one
    // warning giving their count. Returns that count. The bar runs from `from` to `to` (fractions of the
    // whole bake) with the rows traced; Escape stops the trace and sets `aborted`.
    int traceAllTriangles(float from = 0.f, float to = 0.f, bool* aborted = nullptr);
    // --- driver and post-processing (ZpBakeDriver.cpp, ZpBakePostProcess.cpp) -------------------------------
    // The largest texture side of the viewport's OpenGL implementation, 0 without a context. Tests replace
    // it through textureSizeQuery.
    int maxTextureSize();
    std::function<int()> textureSizeQuery;
    // Normalises, dilates, converts and writes every map whose switch is on, in the fixed map order, moving
    // the bar from 80 to 90 percent. The files take their maps only once every map is done: false when
    // Escape stopped it, with no map file written and no setting changed.
    bool postProcess();
    // `passes` rounds of growing the covered texels into their uncovered neighbours; afterwards `image`
    // designates the result and `scratch` the other buffer. False when the working masks are not there.
    bool dilateImage(float*& image, float*& scratch, int channels, int passes);
    // cavityMap from cavityValues: covered texels keep their value, the others get the uncovered marker.
    // False, with cavityMap null, when it cannot be allocated.
    bool cavity();
    // Vector-image helpers over the map size (no command uses them).
    void normalizeImage(float* image, int stride);
    void boxFilter(float* destination, const float* source, int sourceRowLength, int stride);
    // The GPU occlusion pass: depth maps of the occluders from every hardware AO direction, compared with
    // the traced hit points, averaged into the first mapWidth x mapHeight floats of haoMap (uncovered
    // texels -1000). `size` is the depth map's side. False, with a warning logged and the GL state as it
    // was, when it could not run (no context, no framebuffer or float-texture support, an incomplete
    // framebuffer, no directions); haoMap then holds no map. `progress` hears the share of directions done
    // after each one and is polled for an abort between them; an abort ends the pass at once with the GL
    // state as it was, haoMap holding no map, false returned and `aborted` set.
    bool gatherAO(int size, const zp::ZpProgress& progress = {}, bool* aborted = nullptr);
    // Whether the bound framebuffer is complete; an incomplete one logs its reason.
    bool checkFramebufferStatus(QOpenGLExtension_ARB_framebuffer_object& functions);
    // Tests replace the framebuffer status the checks see (0 keeps the real one).
    std::function<unsigned()> framebufferStatusOverride;
    // Draws every occluder reference without shaders.
    void occlude();
    // Draws the curvature work mesh in the grey of its values and blocks the mesh's own drawing while it
    // has faces (diagnostic; no command reaches it).
    void renderCurvatureMesh();
    // Loads the texture of every source reference into referenceTextures; the number loaded.
    int gatherColorMaps();
    // The decimated, curvature-valued copy of the visible references that the curvature rays hit. When
    // no usable work mesh comes out the curvature map is turned off for this bake, with a warning.
    void initCurvatureMesh();
    // The colour (0 to 255 a channel) of a hit on source reference `reference` by colorSource; black where
    // the source has nothing. Safe on the tracing threads.
    Vec3 hitColor(uint32_t reference, uint32_t triangle, uint32_t group, float u, float v) const;
    // Image samplers and texel access over the map size (wrapping, never outside the image).
    void sampleColorBilinear(float u, float v, float* out, const uint8_t* pixels, int width, int height,
                             int channels) const;
    void sampleColor(float u, float v, float* out, const uint8_t* pixels, int width, int height, int channels) const;
    bool getTexel(const float* source, const uint8_t* mask, int x, int y, int channels, float* destination) const;
    bool getTexelNeigh(const float* source, const uint8_t* mask, int x, int y, int channels,
                       float* destination) const;

    // A bake is reproducible only with an injected seed.
    bool useSeed = false;
    uint64_t seed = 0;
    // Loads the "ao" and "accum" programs; needs the viewport's context current. True when both loaded.
    bool loadShaders();
    // Releases the cage drawing, marks the cage invalid and empties the bake geometry.
    void clearGeometry();
    // Releases the compiled cage drawing. Deleting it needs the context it was made in: the viewport's
    // context is made current first; with no context left only the name is forgotten.
    void clearLists();
    // Releases every map buffer, the sample offsets, the curvature work mesh and the reference textures.
    void freeBuffers();
    // Everything a bake or a cage left behind.
    void reset();

    // Diagnostic drawing (no command reaches it): nothing; the corner frames at the cage; the hardware AO
    // directions.
    void renderTriangles() {}
    void renderTangents();
    void renderHaoDirs();

    // The map files of the current size: an 8-bit RGB image (samples 3) and a float map as float RGB;
    // `stop` as the writers take it.
    bool saveByteTiffByte(const char* path, const uint8_t* image, int samples,
                          const std::function<bool(float)>& stop = nullptr) const
    {
        return saveByteTiff(path, mapWidth, mapHeight, image, samples, stop);
    }
    bool saveFloatTiffFloat(const char* path, const float* values,
                            const std::function<bool(float)>& stop = nullptr) const
    {
        return saveFloatTiff(path, mapWidth, mapHeight, values, stop);
    }

    // --- owner ---------------------------------------------------------------------------------------------
    // The owning mesh: it holds every bake_* setting. Null when the feature hangs on something else.
    class ZpMesh* mesh = nullptr;

    // --- curvature work mesh ----------------------------------------------------------------------------
    Eigen::MatrixXd curvatureVertices;
    Eigen::MatrixXi curvatureTriangles;
    Eigen::MatrixXd principalDirectionMax;
    Eigen::MatrixXd principalDirectionMin;
    Eigen::VectorXd principalValueMax;
    Eigen::VectorXd principalValueMin;
    Eigen::VectorXd curvatureValues;
    int curvatureRadius = 0;
    int curvatureSmooth = 0;
    int curvatureType = 0;
    std::unique_ptr<ZpEigenBVH> curvatureBvh;

    // --- cage settings ------------------------------------------------------------------------------------
    bool showCage = false;
    bool cageValid = false;
    bool showCageWireframe = false;
    bool useCustomCage = false;
    QString cageFile;
    float cageDistance = 0.0f; // world units
    bool subdivideCage = false;
    bool smoothUV = false;
    bool keepBorder = false;
    bool keepUVBorder = false;
    int subdivideLevels = 0;

    // --- sampling -----------------------------------------------------------------------------------------
    int sampleCount = 0;
    // Sub-texel offsets of the supersampling, in texels; empty when not built.
    std::vector<Vec2> sampleOffsets;

    // --- bake geometry ------------------------------------------------------------------------------------
    std::vector<BkRawPoint> sourceVertices;
    std::vector<BkRawPoint> sourceNormals;
    std::vector<BkRawTexCoord> sourceTexCoords;
    std::vector<BkSourceFace> sourceFaces;
    std::vector<uint32_t> texCoordVertices;
    std::vector<BkRawPoint> texCoordPositions;
    std::vector<BkRawTriangle> bakeTriangles;

    // --- cage display -------------------------------------------------------------------------------------
    QColor cageColor;
    QColor cageSpecularColor;
    unsigned cageList = 0;
    bool cageListValid = false;

    // --- tangent-space preferences ------------------------------------------------------------------------
    int tangentSplitMode = 0; // 0 Split1, 1 Split2, 2 SplitLong, 3 SplitShort
    int bitangentToNormal = 0;
    bool flipTangent = false;
    bool flipBitangent = false;
    bool flipNormal = false;
    bool flipTangentBitangent = false;

    // --- map switches ---------------------------------------------------------------------------------------
    bool generateNormal = false;
    bool generateDisplacement = false;
    bool generateHardwareAO = false;
    bool generateSoftwareAO = false;
    bool generateColor = false;
    bool generateCavity = false;
    bool generateCurvature = false;
    bool generateTransmission = false;

    // --- software AO ------------------------------------------------------------------------------------------
    int saoSamples = 0;
    int saoSpread = 0;
    int saoNormalize = 0;
    int saoSkylight = 0;
    int saoSkylightLambertian = 0;
    float saoSearchDistance = 0.0f; // world units; infinite when the setting is 0
    float saoHalfSpread = 0.0f;

    // --- transmission ------------------------------------------------------------------------------------------
    int transmissionSamples = 0;
    int transmissionSpread = 0;
    float transmissionHalfSpread = 0.0f;
    float transmissionSearchDistance = 0.0f; // world units
    bool transmissionNormalize = false;

    // --- curvature and cavity ------------------------------------------------------------------------------
    bool curvatureNormalize = false;
    int cavitySamples = 0;
    float cavitySpread = 0.0f;
    float cavitySearchDistance = 0.0f; // world units
    float cavityOffset = 0.0f;
    bool cavityNormalize = false;

    // --- search -----------------------------------------------------------------------------------------------
    int searchMethod = 0;
    bool searchMethodIsZero = false;
    float searchDistance = 0.0f; // world units

    // --- colour source ------------------------------------------------------------------------------------------
    int colorSource = 0; // 0 group colours, 1 vertex colours, 2 texture, 3 mask

    // --- output ---------------------------------------------------------------------------------------------
    QString normalFile;
    QString displacementFile;
    QString haoFile;
    QString saoFile;
    QString colorFile;
    QString cavityFile;
    QString curvatureFile;
    QString transmissionFile;
    // 1: 8-bit; 2: 32-bit float.
    int displacementFormat = 0;
    int saoFormat = 0;
    int transmissionFormat = 0;
    int cavityFormat = 0;
    int curvatureFormat = 0;
    bool normalFlipRed = false;
    bool normalFlipGreen = false;
    bool normalSwapRedGreen = false;
    bool tangentSpace = false;
    int edgeExtent = 0;
    int mapWidth = 0; // texels
    int mapHeight = 0;

    // --- hardware AO --------------------------------------------------------------------------------------------
    int haoSkylightLambertian = 0;
    int haoNormalize = 0;
    int haoSkylight = 0;
    int haoSkylightCoverage = 0; // percent
    int haoQuality = 0;

    // --- map buffers: mapWidth x mapHeight texels each, null when absent ----------------------------------------
    std::unique_ptr<float[]> normalMap;       // 3 floats a texel
    std::unique_ptr<float[]> displacementMap; // 1 float a texel
    std::unique_ptr<float[]> saoMap;
    std::unique_ptr<float[]> cavityMap;
    std::unique_ptr<float[]> curvatureMap;
    std::unique_ptr<float[]> transmissionMap;
    std::unique_ptr<float[]> cavityValues;
    std::unique_ptr<float[]> colorMap;       // 3 floats a texel
    std::unique_ptr<float[]> haoAccumulator; // 4 floats a texel
    std::unique_ptr<float[]> haoMap;         // 4 floats a texel
    std::unique_ptr<uint8_t[]> texelMask;    // 1 byte a texel

    // --- colour textures (owned, released with tgaDestroy) ----------------------------------------------------
    std::vector<tgaInfo*> referenceTextures;

    // --- direction sets ---------------------------------------------------------------------------------------
    std::array<std::vector<Vec3>, kDirectionSets> saoDirections;
    std::array<std::vector<Vec3>, kDirectionSets> cavityDirections;
    std::array<std::vector<Vec3>, kDirectionSets> transmissionDirections;
    std::array<std::vector<float>, kDirectionSets> saoWeights;
    std::array<std::vector<float>, kDirectionSets> cavityWeights;
    std::array<std::vector<float>, kDirectionSets> transmissionWeights;
    std::vector<Vec3> haoDirections;

    // --- reference lists (not owned; filled at the start of every bake) -------------------------------------
    std::vector<ZpReferenceMesh*> occluderReferences;
    std::vector<ZpReferenceMesh*> sourceReferences;

    // --- shaders of the hardware AO pass -----------------------------------------------------------------------
    ZpShader aoShader;
    ZpShader accumShader;

private:
    // The bake_* setting of the owning object (false, 0 or empty without one).
    bool settingBool(const char* name) const;
    int settingInt(const char* name) const;
    QString settingString(const char* name) const;
    // False without a preference store.
    bool preferenceBool(const char* name) const;
    // A "Warning:" log line and the same text as an alert.
    void warn(const char* message);
    // Which source vertex each texture coordinate belongs to (the last corner using it wins).
    void buildTexCoordVertices();
    // bake_refresh and the other rebuilds run under the "Generating Cage Mesh..." progress.
    void rebuildCage();
    // The subdivision settings that change the cage's geometry.
    static bool isCageShapeSetting(const QString& settingName);
    // The save dialog of one map's file command; true when `command` is one of them.
    bool setMapFile(const QString& command);
    // One map's dilation with its scratch image: false after the map's allocation message.
    bool dilateMap(std::unique_ptr<float[]>& buffer, int channels, const char* allocationMessage);
    // Writes the map's 8-bit file from the byte image by the file's extension, with its log lines.
    void writeByteMap(const QString& file, uint8_t* bytes, const char* writeLine, const char* failure);
    // The float file of a map whose format is 2: false when the extension sent the map to the 8-bit path.
    bool writeFloatMap(const QString& file, const float* values, int& format, const char* writeLine,
                       const char* failure);
    // The writers' stop poll while postProcess runs: the bar within the map's last tenth, and Escape.
    std::function<bool(float)> writeStop() const;
    // The one-value maps' shared tail: dilation, clamp, float file, byte image and 8-bit file.
    void finishGrayMap(std::unique_ptr<float[]>& buffer, const QString& file, int& format, bool scaled,
                       const char* const messages[4]);
    // Compiles and draws the cage into the display list (or replays it).
    void drawCage();
    // While postProcess runs: the map files written so far, waiting for the end, and the Escape poll.
    ZpBakePendingMaps* pendingMaps = nullptr;

    // The seed of the current bake and the stream of its set-up draws (direction sets, trims).
    uint64_t bakeSeed = 0;
    BkRandom setupRandom{0, ~0ull};
    // The context the display list was made in: it dies with it.
    QPointer<QOpenGLContext> listContext;
    // The shaders wait for the first bake when the feature was added without a context.
    bool shadersPending = true;
};
