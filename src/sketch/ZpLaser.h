// ZpLaser: cuts surfaces with the view plane of a screen stroke and chains the cut into section lines, left
// in its own result sketch. The tools' "stab", the tubes and the slice tool configure it through its option
// fields and read `sketch` after a scan. It reaches the scene only through ZpSketchSceneQueries, so a scan
// of small fixtures runs without a window.
#pragma once

#include "objects/referencemesh/ZpBVH.h"
#include "scene/ZpGeometryTypes.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <vector>

class ZpConnection;
class ZpInterface;
class ZpPreferences;
class ZpSketch;
class ZpSketchSceneQueries;

struct ZpLaserLinePoint
{
    Vec3 position;
    // Unit normal of the cut triangle.
    Vec3 normal;
    // The crossing record the point came from.
    uint32_t index = 0;
};

// One per triangle of the surface of a batch: whether the plane cuts it and which record holds the cut.
struct ZpPlaneIntersectionTriangleRef
{
    bool cut = false;
    uint32_t index = 0;
};

class ZpLaser
{
public:
    explicit ZpLaser(ZpConnection* connection);
    // The same with other scene answers than the connection's scene (a headless stand-in).
    ZpLaser(ZpConnection* connection, ZpSketchSceneQueries* queries);
    ~ZpLaser();
    ZpLaser(const ZpLaser&) = delete;
    ZpLaser& operator=(const ZpLaser&) = delete;

    ZpConnection* connection = nullptr;
    ZpSketchSceneQueries* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    // The lines of the last scan; owned.
    ZpSketch* sketch = nullptr;
    bool quiet = true;
    bool timing = false;
    bool fuse = true;
    // Largest end distance fusing bridges; 0: a ten-thousandth of a display unit.
    float fuseThresh = 0.f;
    bool cleanup = true;
    // Fewest points a raw line keeps; also the look-ahead point of the left-to-right orientation.
    int cleanupThresh = 5;
    bool resample = false;
    // 0: the shortest segment of the raw lines.
    float resampleSpacing = 0.f;
    // The stroke, y counted from the bottom of the viewport.
    Vec2 screenStart;
    Vec2 screenEnd;
    Vec3 planePoint;
    Vec3 planeNormal;
    // Work sketches of one batch, null outside processPlaneIntersections.
    ZpSketch* lineSketch = nullptr;
    ZpSketch* rawSketch = nullptr;
    std::vector<ZpBVHPlaneIntersectData> intersections;
    std::vector<ZpLaserLinePoint> linePoints;

    void clear();
    // Cuts the visible references; true when a crossing between the stroke's rays (any, when extended) was
    // kept, even when no line came of it.
    bool scanScene(const Vec2& start, const Vec2& end, bool extended);
    // Cuts the mesh of V (one row of x, y, z per vertex) and F (one row of three vertex indices per
    // triangle) instead; an empty V or F finds nothing.
    bool scanMesh(const Vec2& start, const Vec2& end, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                  bool extended);
    // Whether a crossing lies between the two view rays of the stored stroke.
    bool validPlaneIntersectionPos(const Vec3& p);
    // Turns the records into result lines, one batch per tag, and empties the records.
    void processPlaneIntersections();
    bool findFirstUnvisitedPlaneIntersection(unsigned tag, unsigned& record, unsigned& crossing);
    // One walk across shared edges from crossing `crossing` of record `record`, into `points`.
    void generatePlaneIntersectionLine(unsigned record, unsigned crossing, unsigned tag,
                                       const std::vector<ZpPlaneIntersectionTriangleRef>& triangles,
                                       std::vector<ZpLaserLinePoint>& points);
    // Appends a copy of every result line to the target.
    void transferSketch(ZpSketch* target);

private:
    struct MeshSurface;
    // The surface of the running mesh scan; null while the references are scanned.
    std::unique_ptr<MeshSurface> meshSurface;
    std::vector<uint32_t> starScratch;

    uint32_t surfaceTriangleCount(unsigned tag) const;
    Vec3 surfaceTriangleNormal(unsigned tag, uint32_t triangle) const;
    void surfaceVertexTriangles(unsigned tag, uint32_t vertex, std::vector<uint32_t>& list, bool clearFirst) const;
    bool recordUsable(const ZpBVHPlaneIntersectData& record, uint32_t triangleCount) const;
    bool filterAndProcess(std::vector<ZpBVHPlaneIntersectData>& records, bool extended);
    void processBatch(unsigned tag);
    void fuseRawLines(float threshold);
    void resampleRawLines();
    void copyRawLines();
    void findCenters();
    void orientLines();
    void startTimer(const char* label);
    void doneTimer();
};
