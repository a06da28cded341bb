// Lazy resolution of the OpenGL 2.0 function table.
#include "scene/ZpGlFunctions.h"

#include "app/ZpLogDevice.h"

#include <QOpenGLContext>

// Resolves the function table once per context and reuses it while that context stays current. A
// failure forgets the stored context, so the next call tries again; isCurrent treats null as not
// current.
bool ZpGlFunctions::ensureGl(ZpInterface* interface)
{
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (current && current == resolvedFor.data())
        return true;
    if (!current || !initializeOpenGLFunctions()) {
        resolvedFor.clear();
        zpLog(interface) << "OpenGL failed to initialize!";
        return false;
    }
    resolvedFor = current;
    return true;
}

bool ZpGlFunctions::isCurrent(const QOpenGLContext* context)
{
    return context && context == QOpenGLContext::currentContext();
}
