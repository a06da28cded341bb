// Free utility functions shared across the program: path parts, colours, in-place tokenisers, small
// integer sets, widget helpers, number/time/memory texts, folder listings, zlib compression, cursors,
// random numbers and buffer normalisation. Besides the documented per-thread result buffers of the
// scale functions and the tokenisers' positions they keep no state.
#pragma once

#include "scene/ZpGeometryTypes.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <vector>

class QCursor;
class QLayout;
class QPalette;
class QPushButton;

// --- paths (QFileInfo); the QString getFileExtension is lower case, the char* one unchanged ---------------
QString getFileExtension(const QString& path);
QString getFileExtension(const char* path);
QString getFileName(const QString& path);
QString getFileName(const char* path);
QString getFileBaseName(const QString& path);
QString getFileBaseName(const char* path);
QString getFilePath(const QString& path);
QString getFilePath(const char* path);
QString getShortPathName(const QString& path);
QString getLongPathName(const QString& path);

// --- colours --------------------------------------------------------------------------------------------
// Hue, saturation, value (0..1) from the red, green and blue channels of `hsv`; the result's channels are
// truncated to 0..255; its alpha is left alone.
void convertHSVToRGB(const QColor& hsv, QColor& rgb);
// Non-zero: a random hue at full saturation and value; zero: each channel rand() % 255.
QColor randomColor(int saturated);
void setButtonColor(QPushButton* button, const QColor& colour);
void setButtonColor(QPushButton& button, const QColor& colour);
QColor getButtonColor(QPushButton* button);
QColor getButtonColor(QPushButton& button);
// The application's dark palette.
void setupPalette(QPalette& palette);
ZpColor toZpColor(const QColor& colour);

// --- text splitting ---------------------------------------------------------------------------------------
// Two independent copies of the standard tokeniser (each keeps its own position per thread), so that a
// strToK1 split can run inside a strToK split.
char* strToK(char* text, const char* delimiters);
char* strToK1(char* text, const char* delimiters);
void tokenize(char* text, const char* delimiters, QStringList& list);
void tokenize(const QString& text, const char* delimiters, QStringList& list);
// Reads up to a line feed (kept), the end of the file, a byte 255 or size-1 characters.
char* fGetS(char* buffer, int size, std::FILE* file);

struct ZpStringLine
{
    const char* start = nullptr;
    int length = 0;
};
// Splits a zero-terminated text into lines (without their line feed); fills at most maxLines records and
// returns the number of lines filled.
int zpSplits(const char* text, ZpStringLine* lines, int maxLines);

// --- small sets of ints -----------------------------------------------------------------------------------
bool vectorFind(const std::vector<int>& vector, int value);
bool vectorAdd(std::vector<int>& vector, int value);
bool vectorDel(std::vector<int>& vector, int value);

// --- widgets and drawing ------------------------------------------------------------------------------------
bool popupMenu(const QStringList& items, const QPoint& position, int& index);
bool popupMenu(const QStringList& items, const QList<bool>& checkable, const QList<bool>& checked,
               const QPoint& position, int& index);
void clearLayout(QLayout* layout, bool deleteWidgets);
// Twelve edges of an axis-aligned box as immediate-mode lines (needs a current OpenGL context).
void renderBox(const Vec3& centre, const Vec3& size);
void enableWireframeRendering(bool on);
// A new cursor from an image file; the caller owns it.
QCursor* loadCursor(const QString& imagePath, int hotX, int hotY);

// --- numbers ----------------------------------------------------------------------------------------------
float zpAbs(float value);
float zpMin(float a, float b);
float zpMax(float a, float b);
float randomFloat(float low, float high);
// Scaled numbers ("1.23M"): the returned text lives in a per-thread static buffer that the next call of
// the same function overwrites.
const char* scale(double x, int decimals, const char** units);
const char* sscale(double x, int decimals);
const char* lscale(double x, int decimals);
QString friendlyInt(int n);
QString friendlyUInt(unsigned n);
void normalizeBuffer(int count, float* values, const unsigned char* mask);

// --- time, memory, process -------------------------------------------------------------------------------------
QString zpTimeString(double milliseconds, bool precise);
QString zpMemString(unsigned long bytes, bool precise);
QString memoryUsage();

// --- folders: regular files only (no folders, symbolic links or hidden files), smallest first, files of
//     equal size in descending name order. A missing folder gives an empty list. ---------------------------
void getFolderFileNames(const QString& folder, std::vector<QString>& names);
void getFolderFilePaths(const QString& folder, std::vector<QString>& paths);

// --- zlib-format compression --------------------------------------------------------------------------------
// The caller frees `out` with free(). Sizes beyond 32 bits are refused.
bool compressMemoryBlock(const unsigned char* data, unsigned size, unsigned char*& out, unsigned& outSize,
                         int level);
// `outSize` holds the capacity of `out` on entry and the produced size on success.
bool uncompressMemoryBlock(const unsigned char* data, unsigned size, unsigned char* out, unsigned& outSize);
// The caller frees `buffer` with free(); one zero byte follows the data.
bool loadFileToMemory(const QString& path, unsigned char*& buffer, unsigned& size);
bool saveFileFromMemory(const QString& path, const unsigned char* data, unsigned size);
bool compressFile(const QString& source, const QString& destination, int level);

// --- files that hold the user's state ------------------------------------------------------------------------
// Replaces the file's content as a whole through ZpAtomicFile (a temporary file, then a rename): a crash
// or a full disk never leaves it truncated. False when anything failed; the old content then stays.
bool zpWriteFileAtomically(const QString& path, const QByteArray& bytes);
