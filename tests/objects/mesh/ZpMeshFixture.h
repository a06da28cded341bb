// Test support for the editable mesh: a main window in a temporary data folder with its cameras set up for
// a fixed view size, a reference mesh to hang meshes on, and small meshes built through the validating
// adders the way tools build them (triangle, quad, grid, strip, tetrahedron).
#pragma once

#include "framework/ZpObject.h"
#include "geometry/ZpVec.h"
#include "support/ZpWindowFixture.h"

#include <map>

#include <QStringList>

#include <utility>
#include <vector>

class ZpMesh;
class ZpReferenceMesh;

// A scene object that counts the scene events it hears, by code.
class ZpEventCounter : public ZpObject
{
public:
    using ZpObject::ZpObject;
    void onEvent(ZpEvent event) override { ++counts[event.code]; }
    int count(int code) { return counts[code]; }
    std::map<int, int> counts;
};

class ZpMeshTest : public ZpWindowTest
{
protected:
    QStringList entries() const override
    {
        return {"preferences", "defaults", "ui", "icons", "tools", "textures", "shaders"};
    }
    void SetUp() override;

    // A new empty mesh over the fixture's reference, registered in the scene.
    ZpMesh* newMesh(const QString& name = QStringLiteral("mesh"));
    // Vertices at the positions (all with the normal), then every edge with refresh and update set.
    ZpMesh* build(const std::vector<Vec3>& positions, const std::vector<std::pair<int, int>>& edgeList,
                  Vec3 normal = Vec3(0.f, 0.f, 1.f));
    ZpMesh* triangle();
    ZpMesh* quad();
    // n x n quads over [0, n]^2 in the plane z = 0, vertex (x, y) at index y * (n + 1) + x; edges row by row.
    ZpMesh* grid(int n);
    // The same grid's records and render lists, its render data built once at the end instead of after every
    // edge (each build passes over all the mesh's chunks: a large grid edge by edge took seconds). The faces
    // are still searched after every edge, which finds them in grid()'s order.
    ZpMesh* bulkGrid(int n);
    // Two quads side by side: vertices 0-2 along y = 0, 3-5 along y = 1.
    ZpMesh* strip();
    ZpMesh* tetrahedron();
    // A reference loaded from a generated OBJ of UV spheres (centre, radius), registered in the scene (not
    // made central, so the view stays as it is).
    ZpReferenceMesh* loadSpheres(const std::vector<std::pair<Vec3, float>>& spheres, int rings = 48, int segments = 96);
    // Counts the scene events from now on.
    ZpEventCounter* countEvents();
    // A new empty mesh under the given reference.
    ZpMesh* newMeshOn(ZpReferenceMesh* parent);

    ZpReferenceMesh* reference = nullptr;
};

// The faces' corner lists as sorted sets, for comparing found faces independently of their winding.
std::vector<std::vector<int>> faceCornerSets(const ZpMesh* mesh);
