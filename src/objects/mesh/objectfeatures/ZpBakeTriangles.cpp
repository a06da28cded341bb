// The bake triangles: the source faces cut into triangles by the chosen split, with their corner positions,
// normals and texture coordinates, and one tangent frame per texture coordinate under the tangent-space
// preferences; and the corner data of a hit reference triangle.
#include "objects/mesh/objectfeatures/ZpBake.h"

#include "framework/ZpLog.h"
#include "objects/referencemesh/ZpReferenceMesh.h"

#include <cmath>

namespace {

// Marks a corner without a texture coordinate. genTriangles() also writes it over indices out of
// range, so later steps meet one marker for both cases.
constexpr uint32_t kNoTexCoord = 0xFFFFFFFFu;

// Left squared, since the lengths are only compared with each other and the root would not change
// their order.
float squareDistance(const BkRawPoint& a, const BkRawPoint& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

BkRawPoint scaled(const BkRawPoint& p, float s)
{
    return {p.x * s, p.y * s, p.z * s};
}

BkRawPoint negated(const BkRawPoint& p)
{
    return {-p.x, -p.y, -p.z};
}

} // namespace

// Rebuilds everything from the source arrays in a fixed order: positions per texture coordinate,
// then triangles, then their coordinates, and last the tangents, which read all three.
void ZpBake::genTriangles()
{
    zpLog(interface) << "Generate triangles...";
    bakeTriangles.clear();
    texCoordPositions.clear();
    texCoordPositions.reserve(texCoordVertices.size());
    // A vertex index out of range still adds a default point, so that entry i keeps belonging to
    // texture coordinate i.
    for (uint32_t vertex : texCoordVertices)
        texCoordPositions.push_back(vertex < sourceVertices.size() ? sourceVertices[vertex] : BkRawPoint());

    const char* splitNames[] = {"Split1", "Split2", "SplitLong", "SplitShort"};
    // A split mode outside 0 to 3 falls back to the first, which also keeps the name lookup in
    // range.
    const int mode = tangentSplitMode >= 0 && tangentSplitMode <= 3 ? tangentSplitMode : 0;
    zpLog(interface) << splitNames[mode];

    // A quad gives two triangles and no face gives more, so the array does not move while it is
    // filled.
    bakeTriangles.reserve(sourceFaces.size() * 2);
    auto addTriangle = [this](const BkSourceFace& face, int a, int b, int c) {
        BkRawTriangle triangle;
        const int corners[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            const int corner = corners[k];
            triangle.position[k] = sourceVertices[face.vertexIndex[corner]];
            // A corner without a valid normal gets the x axis.
            triangle.normal[k] = face.normalIndex[corner] < sourceNormals.size() ? sourceNormals[face.normalIndex[corner]]
                                                                                 : BkRawPoint{1.0f, 0.0f, 0.0f};
            triangle.texCoordIndex[k] = face.texCoordIndex[corner];
        }
        bakeTriangles.push_back(triangle);
    };
    for (const BkSourceFace& face : sourceFaces) {
        if (face.cornerCount == 3) {
            addTriangle(face, 0, 1, 2);
            continue;
        }
        // Faces with neither three nor four corners give no triangles.
        if (face.cornerCount != 4)
            continue;
        bool firstDiagonal = mode == 0;
        // Modes 2 and 3 measure both diagonals. For corners (0,0), (1,0), (3,3), (0,1) the squares
        // are d02 = 18 and d13 = 2: mode 2 cuts along the longer 0-2, mode 3 along the shorter
        // 1-3.
        if (mode >= 2) {
            const float d02 = squareDistance(sourceVertices[face.vertexIndex[0]], sourceVertices[face.vertexIndex[2]]);
            const float d13 = squareDistance(sourceVertices[face.vertexIndex[1]], sourceVertices[face.vertexIndex[3]]);
            // Equal diagonals take the first cut, so that the result never depends on the faces before.
            firstDiagonal = mode == 2 ? d02 >= d13 : d02 <= d13;
        }
        // Either cut keeps the corners in the face's own turning order, so both halves face the
        // same way as the quad.
        if (firstDiagonal) {
            addTriangle(face, 0, 1, 2);
            addTriangle(face, 2, 3, 0);
        } else {
            addTriangle(face, 1, 2, 3);
            addTriangle(face, 3, 0, 1);
        }
    }

    zpLog(interface) << "Transfer texture coordinates...";
    for (size_t t = 0; t < bakeTriangles.size(); ++t) {
        BkRawTriangle& triangle = bakeTriangles[t];
        for (int k = 0; k < 3; ++k) {
            const uint32_t index = triangle.texCoordIndex[k];
            // The triangle is kept and only this corner loses its coordinate; genTangents() later
            // gives it the fallback frame.
            if (index == kNoTexCoord || index >= sourceTexCoords.size()) {
                zpLog(interface) << "Warning:" << "Found invalid triangle uv:" << t << k;
                triangle.texCoordIndex[k] = kNoTexCoord;
                continue;
            }
            triangle.texCoord[k] = sourceTexCoords[index];
        }
    }
    genTangents();
    zpLog(interface) << "Generated" << texCoordPositions.size() << "vertices and" << bakeTriangles.size() << "triangles";
    zpLog(interface) << "Done";
}

// Sums each triangle's texture directions per texture coordinate, turns the sums into one axis and
// one sign each, then builds the corner frames. Corners that share a coordinate index share an
// axis, while a seam, with two indices at one vertex, keeps two. It flips normals in place, so it
// expects triangles freshly built by genTriangles().
void ZpBake::genTangents()
{
    zpLog(interface) << "Generate tangents...";
    const size_t count = texCoordPositions.size();
    std::vector<BkRawPoint> tangentSums(count), bitangentSums(count), normals(count);
    auto usable = [count](uint32_t index) { return index != kNoTexCoord && index < count; };

    for (const BkRawTriangle& triangle : bakeTriangles) {
        const uint32_t i0 = triangle.texCoordIndex[0], i1 = triangle.texCoordIndex[1], i2 = triangle.texCoordIndex[2];
        // A corner without a texture coordinate has no frame to add to (it gets the fallback below).
        if (!usable(i0) || !usable(i1) || !usable(i2))
            continue;
        const BkRawPoint& p0 = texCoordPositions[i0];
        const BkRawPoint& p1 = texCoordPositions[i1];
        const BkRawPoint& p2 = texCoordPositions[i2];
        const double s1 = double(triangle.texCoord[1].u) - triangle.texCoord[0].u;
        const double t1 = double(triangle.texCoord[1].v) - triangle.texCoord[0].v;
        const double s2 = double(triangle.texCoord[2].u) - triangle.texCoord[0].u;
        const double t2 = double(triangle.texCoord[2].v) - triangle.texCoord[0].v;
        // r is twice the signed area in texture space. With coordinates (0,0), (1,0), (0,1) it is
        // 1, and sdir and tdir are just the edges e1 and e2; a mirrored layout makes it negative.
        double r = s1 * t2 - s2 * t1;
        // A triangle with almost no texture area would divide by zero, and the result would spread
        // to every triangle sharing its coordinates. The clamp keeps the sign.
        if (std::fabs(r) < 1e-10) {
            zpLog(interface) << "Found invalid value";
            r = r >= 0.0 ? 1e-10 : -1e-10;
        }
        const double e1[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
        const double e2[3] = {double(p2.x) - p0.x, double(p2.y) - p0.y, double(p2.z) - p0.z};
        const BkRawPoint sdir = {float((t2 * e1[0] - t1 * e2[0]) / r), float((t2 * e1[1] - t1 * e2[1]) / r),
                                 float((t2 * e1[2] - t1 * e2[2]) / r)};
        const BkRawPoint tdir = {float((s1 * e2[0] - s2 * e1[0]) / r), float((s1 * e2[1] - s2 * e1[1]) / r),
                                 float((s1 * e2[2] - s2 * e1[2]) / r)};
        const uint32_t indices[3] = {i0, i1, i2};
        for (int k = 0; k < 3; ++k) {
            BkRawPoint& s = tangentSums[indices[k]];
            BkRawPoint& t = bitangentSums[indices[k]];
            s.x += sdir.x;
            s.y += sdir.y;
            s.z += sdir.z;
            t.x += tdir.x;
            t.y += tdir.y;
            t.z += tdir.z;
            // Normals are overwritten, not summed: the last triangle that names the coordinate
            // decides the one used for its axis.
            normals[indices[k]] = triangle.normal[k];
        }
    }

    // One frame axis and one handedness per texture coordinate.
    std::vector<BkRawPoint> axes(count);
    std::vector<float> handedness(count, 1.0f);
    for (size_t i = 0; i < count; ++i) {
        const BkRawPoint& n = normals[i];
        const BkRawPoint& sum = bitangentToNormal ? bitangentSums[i] : tangentSums[i];
        // Takes out the part of the sum along the normal. For n = (0,0,1) and sum (3,0,4), d is 4
        // and the axis becomes (3,0,0), then (1,0,0).
        const float d = dotProduct(n, sum);
        BkRawPoint axis = {sum.x - n.x * d, sum.y - n.y * d, sum.z - n.z * d};
        normalize(axis);
        axes[i] = axis;
        // Tells mirrored texture layouts apart. With n = (0,0,1) and tangent sum (1,0,0) the cross
        // product is (0,1,0), so a bitangent sum of (0,-2,0) gives -1. Zero counts as 1.
        handedness[i] = dotProduct(crossProduct(n, tangentSums[i]), bitangentSums[i]) < 0.0f ? -1.0f : 1.0f;
    }

    const BkRawPoint fallback = {1.0f, 0.0f, 0.0f};
    for (BkRawTriangle& triangle : bakeTriangles) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t i = triangle.texCoordIndex[k];
            if (!usable(i)) {
                triangle.tangent[k] = fallback;
                triangle.bitangent[k] = fallback;
                triangle.handedness[k] = 1.0f;
                continue;
            }
            if (!bitangentToNormal) {
                // The sign is put on the tangent only for the cross product below and comes off
                // again afterwards. With axis x, normal z and sign -1 the tangent is -x, the
                // bitangent z cross -x = -y, and the tangent then returns to x.
                triangle.tangent[k] = scaled(axes[i], handedness[i]);
                triangle.handedness[k] = handedness[i];
            } else {
                // Here the bitangent is the fixed axis and the tangent is derived, so the stored
                // sign is reversed: for normal z and bitangent y, z cross y is -x, and an
                // unmirrored layout needs that negated to x.
                triangle.bitangent[k] = axes[i];
                triangle.handedness[k] = -handedness[i];
            }
        }
        // The missing axis comes from the corner's own normal, not the one stored per coordinate,
        // and must be derived before the flips below change either input.
        for (int k = 0; k < 3; ++k) {
            if (!usable(triangle.texCoordIndex[k]))
                continue;
            if (!bitangentToNormal) {
                triangle.bitangent[k] = crossProduct(triangle.normal[k], triangle.tangent[k]);
                normalize(triangle.bitangent[k]);
            } else {
                triangle.tangent[k] = crossProduct(triangle.normal[k], triangle.bitangent[k]);
                normalize(triangle.tangent[k]);
            }
        }
        for (int k = 0; k < 3; ++k) {
            if (triangle.handedness[k] < 0.0f)
                triangle.tangent[k] = negated(triangle.tangent[k]);
            // The flips are preferences applied to the finished frame, and they reach fallback
            // corners too.
            if (flipTangent)
                triangle.tangent[k] = negated(triangle.tangent[k]);
            if (flipBitangent)
                triangle.bitangent[k] = negated(triangle.bitangent[k]);
            if (flipNormal)
                triangle.normal[k] = negated(triangle.normal[k]);
            // The swap comes last, so the tangent and bitangent flips act on the vectors as they
            // were before trading places.
            if (flipTangentBitangent)
                std::swap(triangle.tangent[k], triangle.bitangent[k]);
        }
    }
    zpLog(interface) << "Done";
}

// Fills `out` only where the reference has data. A bad triangle index leaves it untouched, and an
// absent position, normal, colour or mask keeps the caller's value, whereas absent texture
// coordinates are set to zero.
void ZpBake::getReferenceRawTri(ZpReferenceMesh* reference, unsigned triangle, BkRawTriangle& out) const
{
    if (!reference || !reference->triangles || triangle >= reference->numTriangles)
        return;
    const ZpReferenceTriangle& record = reference->triangles[triangle];
    for (int k = 0; k < 3; ++k) {
        // Position, colour and mask share the vertex index; normals and texture coordinates have
        // their own.
        const uint32_t vertex = record.v[k];
        if (reference->vertices && vertex < reference->numVertices) {
            // Widened before multiplying: vertex 2,000,000,000 starts at float 6,000,000,000,
            // which does not fit in 32 bits.
            const float* p = reference->vertices + size_t(vertex) * 3;
            out.position[k] = {p[0], p[1], p[2]};
        }
        const uint32_t normal = record.n[k];
        if (reference->vertexNormals && normal < reference->numVertexNormals) {
            const float* n = reference->vertexNormals + size_t(normal) * 3;
            out.normal[k] = {n[0], n[1], n[2]};
        }
        // Colours stay in bytes' range: the colour map scales them when it writes.
        if (reference->hasVertexColors && reference->vertexColors && vertex < reference->numVertexColors) {
            const uint8_t* c = reference->vertexColors + size_t(vertex) * 3;
            out.color[k] = {float(c[0]), float(c[1]), float(c[2])};
        }
        if (reference->hasMask && reference->mask && vertex < reference->numVertices)
            out.mask[k] = reference->getMaskF(vertex);
        const uint32_t texCoord = record.t[k];
        if (reference->hasTexCoords && reference->texCoords && texCoord < reference->numTexCoords) {
            const float* t = reference->texCoords + size_t(texCoord) * 2;
            out.texCoord[k] = {t[0], t[1]};
        } else {
            out.texCoord[k] = {0.0f, 0.0f};
        }
    }
}
