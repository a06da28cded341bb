// Numbered screen grabs for the bake's TGA series: the given rectangle of the framebuffer bound in the
// current OpenGL context, read as 32-bit red, green, blue, alpha pixels (bottom row first, as the TGA
// files store them) and saved under the series name shared with tgaSaveSeries.
#pragma once

// Saves "<prefix><n>.tga" and takes the next series number. Returns tgaSave's result, or -1 without a
// current context or for an empty rectangle (nothing written, no number taken).
int tgaGrabScreenSeries(const char* prefix, int x, int y, int width, int height);
