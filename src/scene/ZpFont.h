// The viewport's 8 x 12 pixel bitmap font: 96 glyphs (codes 32 to 127) compiled into display lists from
// the data folder's "textures/font.tga", drawn at a raster position. Needs the OpenGL context current.
#pragma once

class ZpInterface;

// First name of the font's block of 96 display lists; 0 while the font is not built.
extern int g_iFontStart;

// Builds the font; false (logged) when the glyph image is missing or malformed.
bool FontInit(ZpInterface* interface = nullptr);
// Draws the text at the raster position (x, y) of the current projection; characters outside 32..127
// draw nothing and take no room. Nothing while the font is not built.
void FontDraw(const char* text, int x, int y);
// Deletes the display lists.
void FontCleanup();

// The glyph image's layout: 16 columns and 6 rows of 8 x 12 cells, code 32 at the top left.
constexpr int kZpFontColumns = 16;
constexpr int kZpFontRows = 6;
constexpr int kZpFontCellWidth = 8;
constexpr int kZpFontCellHeight = 12;
