// 2D textures read from TGA files (the symmetry-plane texture, a reference's own texture) and the
// loader that decodes and uploads them. Needs the viewport's OpenGL context current when loading,
// binding and destroying.
#pragma once

#include "scene/ZpGlFunctions.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <cstdio>

// The texture record filled by the loader.
struct glTexture
{
    uint32_t textureName = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0; // GL pixel format of the upload
    uint32_t bitsPerPixel = 0;
};

class TextureLoader
{
public:
    explicit TextureLoader(QOpenGLFunctions_2_0* functions) : gl(functions) {}

    // Reads the TGA from the open file, closes it and uploads it into a new texture name; false (file
    // closed) for anything but a 24 or 32 bit true-colour image, uncompressed or run-length.
    bool LoadTGA(std::FILE* file, glTexture& texture);
    // Uploads decoded pixels (rows bottom first, channels R, G, B(, A)) into the record's texture name.
    void GenerateTexture(const glTexture& texture, const uint8_t* pixels);

private:
    QOpenGLFunctions_2_0* gl = nullptr;
};

class ZpTexture : public ZpGlFunctions
{
public:
    // Loads the file at once; `loaded` tells whether it worked (the caller reports a failure).
    explicit ZpTexture(const QString& path);
    ~ZpTexture();
    ZpTexture(const ZpTexture&) = delete;
    ZpTexture& operator=(const ZpTexture&) = delete;

    bool loaded = false;
    glTexture texture;

    // Unit 0, 2D texturing on, repeat wrapping, linear filtering.
    void bind();
    // 2D texturing off; the texture stays bound to unit 0.
    void unBind();

private:
    QPointer<QOpenGLContext> textureContext;
};
