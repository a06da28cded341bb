// Handle picking in OpenGL selection mode.
#include "sketch/ZpManipulatorPick.h"

#include "sketch/ZpManipulator.h"

#include <QOpenGLContext>

unsigned zpManipulatorPick(ZpManipulator* m, const QMatrix4x4& projection, const QMatrix4x4& modelView, int x,
                           int y, int size, int width, int height)
{
    constexpr unsigned kNone = 0xFFFFFFFFu;
    if (!m || size <= 0 || width <= 0 || height <= 0 || !QOpenGLContext::currentContext() ||
        !m->ensureGl(m->interface))
        return kNone;
    GLuint buffer[64] = {};
    m->glSelectBuffer(64, buffer);
    m->glRenderMode(GL_SELECT);
    m->glInitNames();
    m->glPushName(0);
    m->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m->glEnable(GL_DEPTH_TEST);

    // The pick region maps the size × size square about (x, y) onto the whole clip space.
    QMatrix4x4 pick;
    pick.translate(float(width - 2 * x) / float(size), float(height - 2 * y) / float(size), 0.f);
    pick.scale(float(width) / float(size), float(height) / float(size), 1.f);
    m->glMatrixMode(GL_PROJECTION);
    m->glPushMatrix();
    m->glLoadMatrixf((pick * projection).constData());
    m->glMatrixMode(GL_MODELVIEW);
    m->glPushMatrix();
    m->glLoadMatrixf(modelView.constData());
    m->pickRender(1.f);
    m->glFinish();
    m->glPopMatrix();
    m->glMatrixMode(GL_PROJECTION);
    m->glPopMatrix();
    m->glMatrixMode(GL_MODELVIEW);
    m->glPopName();
    const GLint hits = m->glRenderMode(GL_RENDER);

    // Records: name count, minimum depth, maximum depth, names. An overflowing buffer reports -1 hits; the
    // records that fit are still read, never past the buffer.
    unsigned result = kNone;
    GLuint best = 0;
    size_t at = 0;
    for (GLint h = 0; hits > 0 && h < hits; ++h) {
        if (at + 3 > 64)
            break;
        const GLuint names = buffer[at];
        const GLuint minimum = buffer[at + 1];
        if (names > 0 && at + 3 < 64 && (result == kNone || minimum < best)) {
            best = minimum;
            result = buffer[at + 3];
        }
        at += 3 + names;
    }
    return result;
}
