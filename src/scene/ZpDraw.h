// Immediate-mode drawing helpers: colours and materials from QColor, Vec3/Vec2 vertices and normals, a
// screen-space circle and the textured square of a symmetry plane. They call OpenGL directly in the
// current context and keep no state; primitive modes, matrices and textures around them are the caller's.
#pragma once

#include "scene/ZpGeometryTypes.h"

class QColor;

void zpColor3(const QColor& colour);
void zpColor3(const ZpColor& colour);
// The colour's own alpha when `alpha` is exactly 1, otherwise `alpha`.
void zpColor4(const QColor& colour, float alpha);
void setFrontBackColor(const QColor& colour);
void setFrontColor(const QColor& colour);
// Shininess 128 times the colour's alpha, then the specular colour.
void setSpecularColor(const QColor& colour);
void zpVertex3f(const Vec3& v);
void zpNormal3f(const Vec3& v);
void zpVertex2f(const Vec2& v);

// A thin white line from a to b that inverts what lies under it, so that it shows on any background, drawn
// over everything (depth test always passes; the blend is left on, back at source-alpha blending).
void zpDrawInvertedLine(const Vec2& a, const Vec2& b);

// A closed line strip of the circle (361 vertices and a closing one).
void drawCircle2D(const Vec2& centre, float radius);
// Eight textured vertices (two quads) covering the square of half-width `size` around the point in the
// plane; emitted between the caller's glBegin and glEnd.
void drawPlane(Vec3 point, Vec3 normal, float size);

// The vertices and texture coordinates drawPlane emits, in order.
struct ZpPlaneSquare
{
    Vec3 vertices[8];
    Vec2 texCoords[8];
};
ZpPlaneSquare planeSquare(Vec3 point, Vec3 normal, float size);
