// The eye-space pull of the mesh towards the viewer (see ZpViewerDepthBias.h).
#include "scene/ZpViewerDepthBias.h"

#include <QMatrix4x4>
#include <QOpenGLFunctions_2_0>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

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

void zpPullTowardsEye(const float* positions, const float* reach, size_t count, const float* modelView,
                      const float* projection, std::vector<float>& out)
{
    out.assign(positions, positions + 3 * count);
    // QMatrix4x4 reads its sixteen values row by row; GL's are column by column.
    bool invertible = false;
    const QMatrix4x4 inverse = QMatrix4x4(modelView).transposed().inverted(&invertible);
    if (!invertible)
        return;
    const bool perspective = projection[15] == 0.0f;
    const QVector3D eye = inverse.map(QVector3D(0.f, 0.f, 0.f));
    QVector3D towards = inverse.mapVector(QVector3D(0.f, 0.f, 1.f));
    if (!perspective) {
        if (towards.lengthSquared() == 0.f)
            return;
        towards.normalize();
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 4096), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const float pull = reach[i];
            if (!(pull > 0.f))
                continue;
            float* p = out.data() + 3 * i;
            QVector3D d = perspective ? eye - QVector3D(p[0], p[1], p[2]) : towards;
            float step = pull;
            if (perspective) {
                const float length = d.length();
                if (!(length > 0.f))
                    continue;
                // Never past the middle of the way to the eye: a vertex near the camera stays in front of it.
                step = std::min(pull, 0.5f * length);
                d /= length;
            }
            p[0] += d.x() * step;
            p[1] += d.y() * step;
            p[2] += d.z() * step;
        }
    });
}
