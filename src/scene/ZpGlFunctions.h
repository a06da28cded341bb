// The OpenGL 2.0 function table of the scene's GL resources, resolved lazily: at the first use with a
// context current, and again when the current context is a different one (the viewport's context can be
// re-created when its widget moves). Never resolved in a constructor, where no context may exist.
#pragma once

#include <QOpenGLFunctions_2_0>
#include <QPointer>

class QOpenGLContext;
class ZpInterface;

class ZpGlFunctions : public QOpenGLFunctions_2_0
{
public:
    // True when the table is usable in the current context. Without a current context, or when the
    // driver lacks OpenGL 2.0, logs "OpenGL failed to initialize!" (through the interface, when given)
    // and returns false.
    bool ensureGl(ZpInterface* interface);
    // The context the table was last resolved for; null when it is gone.
    QOpenGLContext* glContext() const { return resolvedFor.data(); }
    // Whether GL objects made while `context` was current may be used or deleted now.
    static bool isCurrent(const QOpenGLContext* context);

private:
    QPointer<QOpenGLContext> resolvedFor;
};
