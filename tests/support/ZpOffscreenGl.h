// Test support for OpenGL tests: an OpenGL 2.0 context with a depth buffer, current on an offscreen surface.
#pragma once

class QOffscreenSurface;
class QOpenGLContext;

// Creates `context` (OpenGL 2.0, 24-bit depth) and `surface` for it, and makes the context current on the
// surface. False when any of it fails.
bool zpMakeOffscreenGl(QOpenGLContext& context, QOffscreenSurface& surface);
