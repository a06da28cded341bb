// The map baker's geometry records: a point, a texture coordinate, a triangle with everything the texel
// tracing needs at its corners (bake triangles of the low mesh, and the corner data of a hit reference
// triangle), and the source face gathered from the low mesh or a cage file before it is cut into triangles.
#pragma once

#include <cmath>
#include <cstdint>

struct BkRawPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct BkRawTexCoord
{
    float u = 0.0f;
    float v = 0.0f;
};

// Everything zero when new. Bake triangles use position, normal, tangent, bitangent, texCoord, handedness
// and texCoordIndex; a reference triangle uses position, normal, color (0 to 255), texCoord and mask.
struct BkRawTriangle
{
    BkRawPoint position[3];
    BkRawPoint normal[3];
    BkRawPoint color[3];
    BkRawPoint tangent[3];
    BkRawPoint bitangent[3];
    BkRawTexCoord texCoord[3];
    float mask[3] = {0.0f, 0.0f, 0.0f};
    float handedness[3] = {0.0f, 0.0f, 0.0f};
    uint32_t texCoordIndex[3] = {0, 0, 0};
};

// A triangle (cornerCount 3) or quad (4) with valid texture coordinates; slots past cornerCount mean nothing.
struct BkSourceFace
{
    int32_t cornerCount = 0;
    uint32_t vertexIndex[4] = {0, 0, 0, 0};
    uint32_t texCoordIndex[4] = {0, 0, 0, 0};
    uint32_t normalIndex[4] = {0, 0, 0, 0};
    float faceNormal[3] = {0.0f, 0.0f, 0.0f};
};

inline float dotProduct(const BkRawPoint& a, const BkRawPoint& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline BkRawPoint crossProduct(const BkRawPoint& a, const BkRawPoint& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A direction too short to have one becomes (1, 0, 0), so that a frame never holds a zero axis.
inline void normalize(BkRawPoint& p)
{
    const float length = std::sqrt(dotProduct(p, p));
    if (length < 1e-10f) {
        p = {1.0f, 0.0f, 0.0f};
        return;
    }
    p.x /= length;
    p.y /= length;
    p.z /= length;
}
