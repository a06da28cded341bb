// TGA image files of the map baker: a loaded image record with a status code, the writer of 8-, 24- and
// 32-bit uncompressed files, greyscale conversion and numbered file series. Loading goes through the
// shared reader (image/ZpTga.h), so its header checks and size cap hold here too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

struct tgaInfo
{
    int32_t status = -6; // 0 loaded; -1 unsupported or invalid; -2 memory; -3 indexed colour; -4 read; -5 open; -6 nothing loaded
    uint8_t type = 0;      // 2 true colour, 3 greyscale
    uint8_t pixelDepth = 0; // 8, 24 or 32 (a 16-bit file comes out as 24-bit red, green, blue)
    int16_t width = 0;
    int16_t height = 0;
    // width x height x pixelDepth / 8 bytes, bottom row first; red, green, blue (alpha) or one grey byte.
    std::vector<uint8_t> imageData;
};

// The words the colour bake shows for a status ("COMPRESSED FILE", ...); empty for 0 and -6.
const char* tgaStatusWord(int32_t status);

// Loads a file into a new record that the caller owns (release with tgaDestroy); never null.
tgaInfo* tgaLoad(const char* fileName);
// Writes an uncompressed file (type 2 for 24 and 32 bits, else 3; descriptor 0, so the first row is the
// bottom one). For 24 and 32 bits the caller's buffer is reordered in place to blue, green, red (alpha).
// The file replaces the target only when complete. Returns 0; -1 for a size that is not positive, a depth
// other than 8, 24 or 32, or no data; -5 when the file cannot be created; -4 when a write or the close fails.
// The pixels go out in blocks of rows; `stop`, when given, is asked before each with the share written so
// far, and true ends the write with -7: no file is left, and the buffer is reordered only up to there.
int tgaSave(const char* fileName, int16_t width, int16_t height, uint8_t pixelDepth, uint8_t* imageData,
            const std::function<bool(float)>& stop = nullptr);
// Releases the record and its pixels; null is allowed.
void tgaDestroy(tgaInfo* info);
// Reads the 18 header bytes into the record (type, size, depth): 0, or -4 on a short read.
int tgaLoadHeader(std::FILE* file, tgaInfo* info);
// Reads uncompressed pixel data into the record's buffer, which must already hold width x height x depth / 8
// bytes, and reorders 24- and 32-bit pixels to red, green, blue (alpha): 0, -1 for a buffer or header that
// does not fit, or -4 on a short read.
int tgaLoadImageData(std::FILE* file, tgaInfo* info);
// Turns a loaded 24- or 32-bit image into 8-bit grey (0.3 red + 0.59 green + 0.11 blue, truncated); any other
// image is left alone.
void tgaRGBtoGreyscale(tgaInfo* info);
// tgaSave to "<prefix><n>.tga" with the process-wide series number n, which then goes up by one.
int tgaSaveSeries(const char* prefix, int16_t width, int16_t height, uint8_t pixelDepth, uint8_t* imageData);
// The series number for the next file, taken and increased (shared by every series writer).
int tgaNextSeriesNumber();
