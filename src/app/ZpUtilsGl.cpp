// Immediate-mode drawing helpers of the utility set (they need a current OpenGL context).
#include "app/ZpUtils.h"

#include <GL/gl.h>

void renderBox(const Vec3& centre, const Vec3& size)
{
    const float x = size.x * 0.5f, y = size.y * 0.5f, z = size.z * 0.5f;
    glPushMatrix();
    glTranslatef(centre.x, centre.y, centre.z);
    glBegin(GL_LINES);
    // the face at +z/2
    glVertex3f(-x, -y, z); glVertex3f(x, -y, z);
    glVertex3f(x, -y, z);  glVertex3f(x, y, z);
    glVertex3f(x, y, z);   glVertex3f(-x, y, z);
    glVertex3f(-x, y, z);  glVertex3f(-x, -y, z);
    // the face at -z/2
    glVertex3f(-x, -y, -z); glVertex3f(x, -y, -z);
    glVertex3f(x, -y, -z);  glVertex3f(x, y, -z);
    glVertex3f(x, y, -z);   glVertex3f(-x, y, -z);
    glVertex3f(-x, y, -z);  glVertex3f(-x, -y, -z);
    // the edges joining them
    glVertex3f(-x, -y, z); glVertex3f(-x, -y, -z);
    glVertex3f(x, -y, z);  glVertex3f(x, -y, -z);
    glVertex3f(x, y, z);   glVertex3f(x, y, -z);
    glVertex3f(-x, y, z);  glVertex3f(-x, y, -z);
    glEnd();
    glPopMatrix();
}

void enableWireframeRendering(bool on)
{
    if (on) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(-0.5f, -0.5f);
    } else {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(0.0f, 0.0f);
    }
}
