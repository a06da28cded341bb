// Editable mesh: face and vertex normals, face centres and the window projection of vertices and faces.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/topology/ZpMeshBuildSlices.h"

#include "geometry/ZpGeometry.h"
#include "scene/ZpScene.h"

#include <cstring>

namespace {

// Derives normals, face centres and window positions from the vertex positions and stores them in
// the records. Two directions exist for normals: calcVertexNormal and buildNormals go from
// positions to face normals to vertex normals, while updateFaceNormal goes back from vertex
// normals to a face. The second therefore needs vertex normals that are current. Projection of a
// face reads the stored centre, so centres have to be refreshed after vertices move. The averages
// around a vertex rely on its face list, which buildFacesPerVertices can rebuild from the corners.
inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

// The geometric normal: the triangle (v1, v2, v3) weighs three times the other half of a quad.
Vec3 faceNormal(const std::vector<ZpMeshVertex>& vertices, const ZpMeshFace& face, bool quad)
{
    const size_t n = vertices.size();
    // The fourth corner is tested only for a quad, because a triangle does not use it.
    if (!inRange(face.v1, n) || !inRange(face.v2, n) || !inRange(face.v3, n) || (quad && !inRange(face.v4, n)))
        return Vec3();
    const Vec3& p1 = vertices[size_t(face.v1)].position;
    const Vec3 d1 = normalize(vertices[size_t(face.v2)].position - p1);
    const Vec3 d2 = normalize(vertices[size_t(face.v3)].position - p1);
    const Vec3 n1 = normalize(cross(d1, d2));
    if (!quad)
        return n1;
    const Vec3 d3 = normalize(vertices[size_t(face.v4)].position - p1);
    // The factors are in the opposite order to n1, so on a flat quad n2 points the other way and
    // has to be subtracted. With n1 at (0, 0, 1) and n2 at (0, 0, -1), the sum below is (0, 0, 2)
    // before it is normalized.
    const Vec3 n2 = normalize(cross(d3, d2));
    return normalize(n1 + (n1 - n2) * 0.5f);
}

} // namespace

// Stores the geometric normal computed from the positions. A face with another corner count keeps
// the normal it had.
void ZpMesh::calcFaceNormal(int f)
{
    if (!inRange(f, faces.size()))
        return;
    ZpMeshFace& face = faces[size_t(f)];
    if (face.nv == 3 || face.nv == 4)
        face.normal = faceNormal(vertices, face, face.nv == 4);
}

// Computes the geometric normal without storing it, so it can differ from the normal kept in the
// face.
Vec3 ZpMesh::getFaceNormal(int f) const
{
    if (!inRange(f, faces.size()))
        return Vec3();
    const ZpMeshFace& face = faces[size_t(f)];
    return faceNormal(vertices, face, face.nv != 3);
}

// Stores the mean of the corners' vertex normals, not the geometric normal. The geometric one
// serves only to decide whether the face is wound against its vertices.
void ZpMesh::updateFaceNormal(int f, bool orient)
{
    if (!inRange(f, faces.size()))
        return;
    const Vec3 g = getFaceNormal(f);
    ZpMeshFace& face = faces[size_t(f)];
    if (face.nv != 3 && face.nv != 4)
        return;
    Vec3 m;
    for (int k = 0; k < face.nv; ++k) {
        const int v = face.corners()[k];
        if (inRange(v, vertices.size()))
            m += vertices[size_t(v)].normal;
    }
    m = normalize(m / float(face.nv));
    // A negative product means more than 90 degrees between the winding's normal and the vertex
    // normals, so the face is turned over.
    if (orient && dot(m, g) < 0.0f)
        flipFace(f);
    // Written after the flip, so m is what remains whatever normal the flip leaves behind.
    faces[size_t(f)].normal = m;
    if (orient)
        neighbourCheck(f, int(faces.size()));
}

void ZpMesh::updateFacesNormals(bool orient)
{
    for (int f = 0; f < int(faces.size()); ++f)
        updateFaceNormal(f, orient);
}

void ZpMesh::updateVertexNeighbourFacesNormals(int v, bool orient)
{
    if (!inRange(v, vertices.size()))
        return;
    // A copy, so the loop does not run over the vertex's own set while the faces are being flipped
    // and checked.
    const std::vector<int> around = vertices[size_t(v)].faces.toVector();
    for (int f : around)
        updateFaceNormal(f, orient);
}

// A face around several listed vertices is updated once for each of them.
void ZpMesh::updateVerticesNeighbourFacesNormals(std::vector<int> list, bool orient)
{
    for (int v : list)
        updateVertexNeighbourFacesNormals(v, orient);
}

// Recomputes the surrounding face normals first, so only the positions need to be current. Each
// face counts equally, whatever its area.
void ZpMesh::calcVertexNormal(int v)
{
    if (!inRange(v, vertices.size()))
        return;
    ZpMeshVertex& vertex = vertices[size_t(v)];
    if (vertex.faces.empty()) {
        // A vertex without faces gets a fixed unit direction, as there is nothing to average.
        vertex.normal = Vec3(1.0f, 0.0f, 0.0f);
        return;
    }
    Vec3 sum;
    int n = 0;
    for (int f : vertex.faces) {
        if (!inRange(f, faces.size()))
            continue;
        calcFaceNormal(f);
        sum += faces[size_t(f)].normal;
        ++n;
    }
    // When no listed face is valid the old normal stays, which also avoids a division by zero.
    if (n)
        vertex.normal = normalize(sum / float(n));
}

// Rebuilds the normals of the whole mesh in two passes. The second averages what the first has
// stored, so they cannot be merged, and the && skips the second when the first returns false. In
// each pass an iteration writes only its own record.
bool ZpMesh::buildNormals(const ZpMeshBuildPoll& poll)
{
    ZpMeshBuildSlices passes(poll, double(faces.size()) + double(vertices.size()));
    return passes.parallel(faces.size(), 1024, [&](const tbb::blocked_range<size_t>& r) {
        for (size_t f = r.begin(); f != r.end(); ++f) {
            ZpMeshFace& face = faces[f];
            if (face.nv == 3 || face.nv == 4)
                face.normal = faceNormal(vertices, face, face.nv == 4);
        }
    }) && passes.parallel(vertices.size(), 1024, [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            ZpMeshVertex& vertex = vertices[i];
            Vec3 sum;
            int n = 0;
            for (int f : vertex.faces)
                if (inRange(f, faces.size())) {
                    sum += faces[size_t(f)].normal;
                    ++n;
                }
            // Unlike in calcVertexNormal, a vertex without faces keeps its normal.
            if (n)
                vertex.normal = normalize(sum / float(n));
        }
    });
}

// The mean direction of the two end normals; the faces at the edge play no part.
Vec3 ZpMesh::getEdgeNormal(int e) const
{
    if (!inRange(e, edges.size()))
        return Vec3();
    const ZpMeshEdge& edge = edges[size_t(e)];
    if (!inRange(edge.v1, vertices.size()) || !inRange(edge.v2, vertices.size()))
        return Vec3();
    return normalize((vertices[size_t(edge.v1)].normal + vertices[size_t(edge.v2)].normal) * 0.5f);
}

// Returns the mean of the corners and also stores it in the face when it has changed.
Vec3 ZpMesh::getFaceCenter(int f)
{
    if (!inRange(f, faces.size()))
        return Vec3();
    const ZpMeshFace& face = faces.plain()[size_t(f)];
    const std::vector<ZpMeshVertex>& corners = vertices.plain();
    Vec3 sum;
    const int nv = std::min(face.nv, 4);
    for (int k = 0; k < nv; ++k) {
        const int v = face.corners()[k];
        if (inRange(v, corners.size()))
            sum += corners[size_t(v)].position;
    }
    // The comparison below is of bytes, so a NaN centre with the same bits is not written again at
    // each call, while 0.0 against -0.0 counts as a change.
    const Vec3 center = nv > 0 ? sum / float(nv) : Vec3();
    // An unchanged centre is not written, so that the face's chunk stays shared with the undo captures.
    if (std::memcmp(&center, &face.center, sizeof(Vec3)) != 0)
        faces[size_t(f)].center = center;
    return center;
}

// Brings the stored centres up to date, at a cost that follows the amount of change when little
// was written.
void ZpMesh::updateFaceCenters()
{
    // After a first pass over every face, only the faces written since and those around vertices written
    // since can have a different centre; many of them and every face is done again.
    constexpr size_t kShift = ZpRecordArray<ZpMeshFace>::kChunkShift;
    // May hold a face several times, once for each written vertex around it; computing a centre
    // again gives the same result.
    std::vector<uint32_t> around;
    bool whole = !faceCentresKnown;
    if (!whole) {
        const size_t vertexChunks = vertices.chunkCount();
        const size_t faceChunks = faces.chunkCount();
        // With 1600 vertex chunks and 1600 face chunks the limit is 64 + 100 = 164 written chunks.
        // Both scans below stop as soon as it is passed.
        const size_t limit = 64 + (vertexChunks + faceChunks) / 32;
        size_t dirty = 0;
        for (size_t c = 0; c < faceChunks && dirty <= limit; ++c)
            if (faces.writtenBesidesFlagsSince(c, faceCentreStamps[1])) {
                ++dirty;
                for (size_t f = c << kShift; f < std::min(faces.size(), (c + 1) << kShift); ++f)
                    around.push_back(uint32_t(f));
            }
        const std::vector<ZpMeshVertex>& records = vertices.plain();
        for (size_t c = 0; c < vertexChunks && dirty <= limit; ++c)
            if (vertices.writtenBesidesFlagsSince(c, faceCentreStamps[0])) {
                ++dirty;
                // The shift comes from the face array, so vertex chunks must have the same size.
                // Faces are found through the vertices' face lists, which must be current.
                for (size_t v = c << kShift; v < std::min(records.size(), (c + 1) << kShift); ++v)
                    for (int f : records[v].faces)
                        if (f >= 0 && size_t(f) < faces.size())
                            around.push_back(uint32_t(f));
            }
        whole = dirty > limit;
    }
    if (whole) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, faces.size(), 1024), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t f = r.begin(); f != r.end(); ++f)
                getFaceCenter(int(f));
        });
    } else {
        // Done one after another because the list can repeat a face; in the full pass each face
        // comes up once.
        for (uint32_t f : around)
            getFaceCenter(int(f));
    }
    faceCentresKnown = true;
    // Taken after the centres are stored, so that these writes do not make the faces look changed
    // at the next call.
    faceCentreStamps[0] = vertices.nextWriteStamp();
    faceCentreStamps[1] = faces.nextWriteStamp();
}

Vec3 ZpMesh::projectOnScreen(const Vec3& p, bool makeCurrent, bool clamp)
{
    return scene ? scene->projectOnScreen(p, makeCurrent, clamp) : Vec3();
}

// Stores the window position in the vertex and returns it. Without a scene the stored value
// becomes Vec3().
Vec3 ZpMesh::projectVertexOnScreen(int v, bool makeCurrent, bool clamp)
{
    touchPickStamp();
    if (!inRange(v, vertices.size()))
        return Vec3();
    ZpMeshVertex& vertex = vertices[size_t(v)];
    vertex.screen = projectOnScreen(vertex.position, makeCurrent, clamp);
    return vertex.screen;
}

void ZpMesh::projectFaceOnScreen(int f, bool makeCurrent)
{
    touchPickStamp();
    if (!inRange(f, faces.size()))
        return;
    // Done here once, which is why the projection below is told not to do it.
    if (makeCurrent && scene)
        scene->makeCurrent();
    faces[size_t(f)].screen = projectOnScreen(faces[size_t(f)].center, false, false);
}

// Rebuilds the vertices' face lists from the face corners alone. The old lists are cleared first,
// and corners outside the vertex array are passed over.
void ZpMesh::buildFacesPerVertices()
{
    for (ZpMeshVertex& v : vertices)
        v.faces.clear();
    for (int f = 0; f < int(faces.size()); ++f) {
        const ZpMeshFace& face = faces[size_t(f)];
        for (int k = 0; k < face.nv && k < 4; ++k) {
            const int v = face.corners()[k];
            if (inRange(v, vertices.size()))
                vertices[size_t(v)].faces.push_back(f);
        }
    }
}
