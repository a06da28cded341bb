// ZpBake: the "bake" feature of every mesh, which bakes texture maps from the references onto the mesh's UV layout.
// Map files leave through the TIFF members below (sized by mapWidth and mapHeight) and the TGA functions.
#pragma once

#include "framework/ZpFeature.h"
#include "image/ZpTiff.h"

#include <cstdint>

class ZpBake : public ZpObjectFeature
{
public:
    ZpBake(const QString& name, ZpConnection* connection, QObject* parent) : ZpObjectFeature(name, connection, parent)
    {
        className = QStringLiteral("ZpBake");
    }

    // The map files of the current size: an 8-bit RGB image (samples 3) and a float map as float RGB.
    bool saveByteTiffByte(const char* path, const uint8_t* image, int samples) const
    {
        return saveByteTiff(path, mapWidth, mapHeight, image, samples);
    }
    bool saveFloatTiffFloat(const char* path, const float* values) const
    {
        return saveFloatTiff(path, mapWidth, mapHeight, values);
    }

    int mapWidth = 0; // texels
    int mapHeight = 0;
};
