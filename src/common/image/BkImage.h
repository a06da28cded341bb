// An image buffer of the bake module, of 8-bit RGB or 32-bit float pixels, with checked pixel access.
#pragma once

#include <cstdint>
#include <vector>

class BkImage
{
public:
    BkImage() = default;
    // Type 1: three bytes a pixel; type 2: one float a pixel; any other type: valid, without storage.
    BkImage(int width, int height, int type);

    void Init(int width, int height, int type);
    void Clear();

    // Each access does nothing (or gives 0) on the wrong type, an invalid image or a pixel outside it.
    void SetPixel(int x, int y, uint8_t red, uint8_t green, uint8_t blue);
    void SetPixel(int x, int y, float value);
    uint32_t GetRGBPixel(int x, int y) const; // red + green * 256 + blue * 65536
    float GetFLOATPixel(int x, int y) const;
    void Save(const char* fileName) const; // writes nothing: maps leave through the TGA and TIFF writers

    int type = 0;
    int valid = 0;
    std::vector<uint8_t> rgbData; // width x height x 3, pixel (x, y) at (x + y * width) * 3
    std::vector<float> floatData; // width x height, pixel (x, y) at x + y * width
    int width = 0;
    int height = 0;

private:
    bool inside(int x, int y) const { return valid && x >= 0 && y >= 0 && x < width && y < height; }
};
