// The colour sources of the colour map: the reference textures loaded per source reference, the colour of
// a ray hit by source (group colour, vertex colours, texture, mask), and the samplers behind them.
#include "objects/mesh/objectfeatures/ZpBake.h"

#include "bake/BkColorSample.h"
#include "framework/ZpLog.h"
#include "image/ZpTgaFile.h"
#include "objects/referencemesh/ZpReferenceMesh.h"

namespace {

// Finds the colour at a ray hit on a source reference, taken from group colours, vertex colours, a
// texture or the mask as colorSource selects. For textures gatherColorMaps must run first: it
// fills referenceTextures in step with sourceReferences, so one index serves both lists, and an
// entry without a usable image gets the pixel-less record made here. hitColor then blends the
// corner values of the hit triangle by its barycentric weights. When the chosen source has no
// data, it returns a default Vec3 instead of reporting an error.
tgaInfo* placeholder()
{
    return new tgaInfo; // status -6, no pixels
}

// Statuses without a text, such as 0 or the -6 of a fresh record, give null, and the caller then
// warns about nothing.
const char* loadFailure(int32_t status)
{
    switch (status) {
    case -5:
        return "Error loading reference colormap: FILE OPEN ERROR";
    case -4:
        return "Error loading reference colormap: FILE READ ERROR";
    case -3:
        return "Error loading reference colormap: INDEXED COLOR";
    case -2:
        return "Error loading reference colormap: MEMORY ERROR";
    case -1:
        return "Error loading reference colormap: COMPRESSED FILE";
    default:
        return nullptr;
    }
}

// Bytes per pixel of a loaded image, 0 when its record cannot be sampled safely.
int sampleChannels(const tgaInfo& image)
{
    if (image.status != 0 || image.width <= 0 || image.height <= 0)
        return 0;
    // Depth 8 gives 1 channel, 24 gives 3 and 32 gives 4; a 16-bit image is refused.
    if (image.pixelDepth != 8 && image.pixelDepth != 24 && image.pixelDepth != 32)
        return 0;
    const int channels = image.pixelDepth / 8;
    // Multiplied as size_t so that large sides cannot overflow int. A 512 x 512 image of 24 bits
    // needs 786432 bytes; one byte fewer and the result is 0.
    const size_t needed = size_t(image.width) * size_t(image.height) * size_t(channels);
    return image.imageData.size() >= needed ? channels : 0;
}

} // namespace

int ZpBake::gatherColorMaps()
{
    // The list owns its images, so those of an earlier call are released before their pointers are
    // dropped.
    for (tgaInfo* texture : referenceTextures)
        tgaDestroy(texture);
    referenceTextures.clear();
    int loaded = 0;
    // One entry per source reference, in the same order: a hit's reference index finds its image.
    for (ZpReferenceMesh* reference : sourceReferences) {
        if (!reference || !reference->isVisible() || !reference->hasTexture || reference->textureFilePath.isEmpty()) {
            // Leaving the slot out would shift all later images onto the wrong reference.
            referenceTextures.push_back(placeholder());
            continue;
        }
        zpLog(interface) << "Load reference colormap" << reference->textureFilePath;
        tgaInfo* image = tgaLoad(reference->textureFilePath.toUtf8().constData());
        // Status 0 alone is not enough: the sampler reads by width, height and channels, so the
        // pixel data must cover them.
        if (image->status == 0 && sampleChannels(*image) > 0) {
            referenceTextures.push_back(image);
            zpLog(interface) << "Done";
            ++loaded;
            continue;
        }
        if (const char* message = loadFailure(image->status))
            warn(message);
        tgaDestroy(image);
        referenceTextures.push_back(placeholder());
    }
    return loaded;
}

Vec3 ZpBake::hitColor(uint32_t referenceIndex, uint32_t triangle, uint32_t group, float u, float v) const
{
    if (referenceIndex >= sourceReferences.size())
        return Vec3();
    ZpReferenceMesh* reference = sourceReferences[referenceIndex];
    if (!reference)
        return Vec3();
    const double w = 1.0 - double(u) - double(v);
    switch (colorSource) {
    case 0: {
        if (group >= reference->groups.size() || !reference->groups[group])
            return Vec3();
        const QColor& c = reference->groups[group]->color;
        return Vec3(float(c.red()), float(c.green()), float(c.blue()));
    }
    case 1: {
        if (!reference->hasVertexColors || !reference->vertexColors)
            return Vec3();
        BkRawTriangle corners;
        getReferenceRawTri(reference, triangle, corners);
        auto mix = [&](float a, float b, float c) { return float(w * a + double(u) * b + double(v) * c); };
        return Vec3(mix(corners.color[0].x, corners.color[1].x, corners.color[2].x),
                    mix(corners.color[0].y, corners.color[1].y, corners.color[2].y),
                    mix(corners.color[0].z, corners.color[1].z, corners.color[2].z));
    }
    case 2: {
        if (referenceIndex >= referenceTextures.size() || !referenceTextures[referenceIndex])
            return Vec3();
        const tgaInfo& image = *referenceTextures[referenceIndex];
        // A placeholder has no pixels and so gives 0 channels, which ends the lookup before the
        // corners are fetched.
        const int channels = sampleChannels(image);
        if (channels == 0)
            return Vec3();
        BkRawTriangle corners;
        getReferenceRawTri(reference, triangle, corners);
        const auto hu = float(w * corners.texCoord[0].u + double(u) * corners.texCoord[1].u
                              + double(v) * corners.texCoord[2].u);
        const auto hv = float(w * corners.texCoord[0].v + double(u) * corners.texCoord[1].v
                              + double(v) * corners.texCoord[2].v);
        float out[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        sampleColorBilinear(hu, hv, out, image.imageData.data(), image.width, image.height, channels);
        // A one-channel image repeats its value as grey; a 32-bit image drops its fourth channel.
        return image.pixelDepth > 23 ? Vec3(out[0], out[1], out[2]) : Vec3(out[0], out[0], out[0]);
    }
    default: {
        // A reference whose mask was never painted is unmasked: white.
        if (!reference->mask)
            return Vec3();
        BkRawTriangle corners;
        getReferenceRawTri(reference, triangle, corners);
        const double m = w * corners.mask[0] + double(u) * corners.mask[1] + double(v) * corners.mask[2];
        // The mask is inverted: m = 0 gives 255, m = 0.25 gives 191.25 and m = 1 gives 0.
        const auto value = float((1.0 - m) * 255.0);
        return Vec3(value, value, value);
    }
    }
}

void ZpBake::sampleColorBilinear(float u, float v, float* out, const uint8_t* pixels, int width, int height,
                                 int channels) const
{
    bkSampleColorBilinear(u, v, out, pixels, width, height, channels);
}

void ZpBake::sampleColor(float u, float v, float* out, const uint8_t* pixels, int width, int height,
                         int channels) const
{
    bkSampleColor(u, v, out, pixels, width, height, channels);
}

// The size comes from the bake, so source and mask must both be laid out as mapWidth x mapHeight.
bool ZpBake::getTexel(const float* source, const uint8_t* mask, int x, int y, int channels, float* destination) const
{
    return bkGetTexel(source, mask, mapWidth, mapHeight, x, y, channels, destination);
}

bool ZpBake::getTexelNeigh(const float* source, const uint8_t* mask, int x, int y, int channels,
                           float* destination) const
{
    return bkGetTexelNeigh(source, mask, mapWidth, mapHeight, x, y, channels, destination);
}
