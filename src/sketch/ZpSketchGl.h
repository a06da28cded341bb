// The OpenGL 2.0 functions the sketch draws with: those of the current context, or null when no context
// is current (the sketch is then used headless and drawing does nothing, silently).
#pragma once

class ZpGlFunctions;

ZpGlFunctions* zpSketchGl();
