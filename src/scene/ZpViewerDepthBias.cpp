// The eye-space pull of the mesh towards the viewer (see ZpViewerDepthBias.h).
#include "scene/ZpViewerDepthBias.h"

#include <QOpenGLFunctions_2_0>

void zpPushViewerDepthBias(QOpenGLFunctions_2_0& gl, float share)
{
    GLfloat projection[16];
    GLfloat modelView[16];
    gl.glGetFloatv(GL_PROJECTION_MATRIX, projection);
    gl.glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glPushMatrix();
    gl.glLoadIdentity();
    // Column-major: the last row is (0, 0, -1, 0) for a perspective projection and (0, 0, 0, 1) for an
    // orthographic one.
    const bool perspective = projection[15] == 0.0f;
    if (perspective) {
        const float s = 1.0f - share;
        gl.glScalef(s, s, s);
    } else if (projection[5] != 0.0f) {
        const float height = 2.0f / projection[5];
        gl.glTranslatef(0.0f, 0.0f, share * height);
    }
    gl.glMultMatrixf(modelView);
}

void zpPopViewerDepthBias(QOpenGLFunctions_2_0& gl)
{
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glPopMatrix();
}
