// Immediate-mode drawing helpers over the current OpenGL context.
#include "scene/ZpDraw.h"

#include "geometry/ZpGeometry.h"

#include <QColor>

#include <GL/gl.h>

#include <cmath>

// Passes colours, materials, vertices and small shapes straight to the current OpenGL context. The
// line and circle helpers open and close their own primitive, while drawPlane feeds the corners
// computed by planeSquare into one the caller has begun.
void zpColor3(const QColor& colour)
{
    glColor3f(float(colour.redF()), float(colour.greenF()), float(colour.blueF()));
}

void zpColor3(const ZpColor& colour)
{
    glColor3f(colour.r, colour.g, colour.b);
}

void zpColor4(const QColor& colour, float alpha)
{
    // So 1 cannot force a translucent colour opaque: with a colour alpha of 0.4, passing 1 draws
    // at 0.4 and passing 0.9 draws at 0.9.
    const float a = alpha == 1.0f ? float(colour.alphaF()) : alpha;
    glColor4f(float(colour.redF()), float(colour.greenF()), float(colour.blueF()), a);
}

namespace {

// Materials get an opaque alpha: only red, green and blue come from the colour.
void materialColour(GLenum face, GLenum parameter, const QColor& colour)
{
    const GLfloat value[4] = {float(colour.redF()), float(colour.greenF()), float(colour.blueF()), 1.0f};
    glMaterialfv(face, parameter, value);
}

} // namespace

void setFrontBackColor(const QColor& colour)
{
    materialColour(GL_FRONT, GL_DIFFUSE, colour);
    materialColour(GL_BACK, GL_DIFFUSE, colour);
}

void setFrontColor(const QColor& colour)
{
    materialColour(GL_FRONT, GL_DIFFUSE, colour);
}

void setSpecularColor(const QColor& colour)
{
    // OpenGL accepts exponents from 0 to 128, which an alpha of 0 to 1 just spans.
    glMaterialf(GL_FRONT, GL_SHININESS, 128.0f * float(colour.alphaF()));
    materialColour(GL_FRONT, GL_SPECULAR, colour);
}

void zpVertex3f(const Vec3& v) { glVertex3f(v.x, v.y, v.z); }
void zpNormal3f(const Vec3& v) { glNormal3f(v.x, v.y, v.z); }
void zpVertex2f(const Vec2& v) { glVertex2f(v.x, v.y); }

void zpDrawInvertedLine(const Vec2& a, const Vec2& b)
{
    glEnable(GL_BLEND);
    glDepthFunc(GL_ALWAYS);
    glLineWidth(1.f);
    // White times (1 - destination) plus nothing: a channel of 0.2 becomes 0.8.
    glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
    glColor4f(1.f, 1.f, 1.f, 1.f);
    glBegin(GL_LINES);
    zpVertex2f(a);
    zpVertex2f(b);
    glEnd();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void drawCircle2D(const Vec2& centre, float radius)
{
    glPushMatrix();
    glTranslatef(centre.x, centre.y, 0.0f);
    glScalef(radius, radius, radius);
    glBegin(GL_LINE_STRIP);
    for (int degrees = 0; degrees <= 360; ++degrees) {
        const float a = float(degrees) * 3.14159f / 180.0f;
        glVertex2f(std::cos(a), std::sin(a));
    }
    // The rounded pi leaves the 360 degree point slightly off the start; this vertex closes the
    // gap.
    glVertex2f(1.0f, 0.0f);
    glEnd();
    glPopMatrix();
}

ZpPlaneSquare planeSquare(Vec3 point, Vec3 normal, float size)
{
    const Vec3 offset(10, 20, 30);
    Vec3 q = point + offset;
    const float nn = dot(normal, normal);
    // Drops the offset's part along the normal, leaving a direction in the plane: normal (0, 0, 1)
    // turns (10, 20, 30) into (10, 20, 0). A near-zero normal skips the division.
    if (!(nn <= 1e-10f))
        q = q - (dot(offset, normal) / nn) * normal;
    Vec3 u = normalize(q - point);
    // Taken while u still has unit length; after the scaling below, size would count twice. The
    // normal needs unit length too, or the sides differ.
    const Vec3 v = size * cross(u, normal);
    u = u * size;
    // Each group of four repeats a corner and so covers a triangle; the two meet along the
    // diagonal.
    const ZpPlaneSquare square = {
        {point - u - v, point + u - v, point + u - v, point + u + v, point + u + v, point - u + v, point - u + v,
         point - u - v},
        {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 0}},
    };
    return square;
}

void drawPlane(Vec3 point, Vec3 normal, float size)
{
    const ZpPlaneSquare square = planeSquare(point, normal, size);
    for (int k = 0; k < 8; ++k) {
        glTexCoord2f(square.texCoords[k].x, square.texCoords[k].y);
        zpVertex3f(square.vertices[k]);
    }
}
