// ZpMeshMorpher: the "morpher" feature of every mesh. "Store" records each mesh vertex against its closest
// triangle of the parent reference (triangle, two edge coordinates and the height over the plane); after the
// reference was reloaded or replaced by a reshaped copy of the same triangles, "Apply" moves every vertex to
// the point with the same coordinates on its reshaped triangle, as one undo step "Morpher". Data stored
// against another triangle count is refused and cleared. The stored points can be shown in the viewport.
#pragma once

#include "framework/ZpFeature.h"
#include "geometry/ZpVec.h"
#include "scene/ZpRayTraceIntersectInfo.h"

#include <cstdint>
#include <vector>

class ZpMesh;
class ZpMeshRenderer;

struct ZpMorphRecord
{
    // Only the triangle index is used.
    ZpRayTraceIntersectInfo hit;
    int32_t found = 0;
    int32_t vertex = 0;
    // No closest point, or a degenerate triangle frame: the vertex stays where it is on apply.
    int32_t failed = 0;
    float height = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
    Vec3 point;
    Vec3 normal;
};

class ZpMeshMorpher : public ZpObjectFeature
{
public:
    ZpMeshMorpher(const QString& name, ZpConnection* connection, QObject* parent);
    ~ZpMeshMorpher() override;

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    // The menu's check item sets the mesh's property without a click on the panel's switch.
    void onProperty(const QString& name) override;
    void onRender(ZpRenderPass pass) override;
    void onReferenceMeshChanged() override;

    void reset();
    void storeClosest();
    void applyClosest();
    void clear();
    void buildMorphDataRender();

    ZpMesh* mesh = nullptr;
    uint32_t storedTriangleCount = 0;
    bool hasData = false;
    bool displayData = false;
    bool busy = false;
    std::vector<ZpMorphRecord> records;
    ZpMeshRenderer* renderer = nullptr;

private:
    uint32_t referenceTriangleCount() const;
    bool usable(const ZpMorphRecord& record) const { return record.found == 1 && record.failed == 0; }
    // Writes record i into the display (colour by state, the vertex's own place when it has no point).
    void writeDisplayPoint(size_t i, unsigned char alpha);
    void repaint();
};
