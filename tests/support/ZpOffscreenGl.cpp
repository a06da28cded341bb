// Test support: see ZpOffscreenGl.h.
#include "support/ZpOffscreenGl.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

bool zpMakeOffscreenGl(QOpenGLContext& context, QOffscreenSurface& surface)
{
    QSurfaceFormat format;
    format.setVersion(2, 0);
    format.setDepthBufferSize(24);
    surface.setFormat(format);
    surface.create();
    context.setFormat(format);
    // The surface has to be created, in the same format, before this point; a failed create()
    // skips makeCurrent().
    return context.create() && context.makeCurrent(&surface);
}
