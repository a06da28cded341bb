// Image buffer: set-up, release and checked pixel access.
#include "image/BkImage.h"

#include "log/KernelLog.h"

#include <new>
#include <string>

// Holds pixels in one of two vectors picked by the type. Init drops the old storage, allocates
// zeroed pixels and sets the valid mark last; the accessors then test type, range and storage
// before they index. Clear leaves type and size as they were, so the lowered mark is what turns
// later accesses away.
BkImage::BkImage(int w, int h, int t)
{
    Init(w, h, t);
}

void BkImage::Init(int w, int h, int t)
{
    Clear();
    type = t;
    // A negative side becomes 0 here, since converting it to size_t below would give a huge count.
    width = w > 0 ? w : 0;
    height = h > 0 ? h : 0;
    const size_t count = size_t(width) * size_t(height);
    try {
        if (type == 1)
            rgbData.assign(count * 3, 0);
        else if (type == 2)
            floatData.assign(count, 0.0f);
    } catch (const std::bad_alloc&) {
        // Without storage the image answers every access as empty.
        zp::kernelLog("Image: no memory for " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
        rgbData.clear();
        floatData.clear();
        width = 0;
        height = 0;
    }
    // Set even when the allocation failed: the zero size then rejects each pixel.
    valid = 1;
}

void BkImage::Clear()
{
    // Swapping with a temporary gives the memory back, where clear() may keep the capacity.
    std::vector<uint8_t>().swap(rgbData);
    std::vector<float>().swap(floatData);
    valid = 0;
}

void BkImage::SetPixel(int x, int y, uint8_t red, uint8_t green, uint8_t blue)
{
    if (type != 1 || !inside(x, y) || rgbData.empty())
        return;
    // With width 4, pixel (1, 2) starts at byte (1 + 2 * 4) * 3 = 27.
    uint8_t* p = rgbData.data() + (size_t(x) + size_t(y) * size_t(width)) * 3;
    p[0] = red;
    p[1] = green;
    p[2] = blue;
}

void BkImage::SetPixel(int x, int y, float value)
{
    if (type != 2 || !inside(x, y) || floatData.empty())
        return;
    floatData[size_t(x) + size_t(y) * size_t(width)] = value;
}

uint32_t BkImage::GetRGBPixel(int x, int y) const
{
    if (type != 1 || !inside(x, y) || rgbData.empty())
        return 0;
    const uint8_t* p = rgbData.data() + (size_t(x) + size_t(y) * size_t(width)) * 3;
    return uint32_t(p[0]) + uint32_t(p[1]) * 256u + uint32_t(p[2]) * 65536u;
}

float BkImage::GetFLOATPixel(int x, int y) const
{
    if (type != 2 || !inside(x, y) || floatData.empty())
        return 0.0f;
    return floatData[size_t(x) + size_t(y) * size_t(width)];
}

void BkImage::Save(const char*) const
{
}
