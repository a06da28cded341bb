// TGA textures: decoding through the TGA reader, upload, binding and release.
#include "scene/ZpTexture.h"

#include "image/ZpRegularFile.h"
#include "image/ZpTga.h"

#include <QOpenGLContext>

// Decodes a TGA image, uploads it as a GL texture and ties the texture to the context that was
// current. The ZpTexture constructor opens the file and hands it to a TextureLoader that calls GL
// through the texture object itself. Later calls check for usable GL first, and the destructor
// deletes only while the creating context is current.
bool TextureLoader::LoadTGA(std::FILE* file, glTexture& texture)
{
    if (!file)
        return false;
    ZpTgaImage image;
    const bool read = readTga(file, image);
    std::fclose(file);
    if (!read || !gl)
        return false;
    texture.width = image.width;
    texture.height = image.height;
    texture.bitsPerPixel = image.bitsPerPixel;
    texture.format = image.bytesPerPixel == 3 ? GL_RGB : GL_RGBA;
    gl->glGenTextures(1, &texture.textureName);
    GenerateTexture(texture, image.pixels.data());
    return texture.textureName != 0;
}

void TextureLoader::GenerateTexture(const glTexture& texture, const uint8_t* pixels)
{
    gl->glBindTexture(GL_TEXTURE_2D, texture.textureName);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Rows are packed without padding. Three RGB pixels take 9 bytes, but GL's default alignment
    // of 4 would step 12 bytes per row.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    const GLint components = texture.format == GL_RGB ? 3 : 4;
    // Only level 0 is uploaded, so a minifying filter that uses mipmaps would leave the texture
    // incomplete.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, components, GLsizei(texture.width), GLsizei(texture.height), 0,
                     texture.format, GL_UNSIGNED_BYTE, pixels);
}

ZpTexture::ZpTexture(const QString& path)
{
    // Without a current context nothing can be uploaded: the texture simply stays unloaded.
    if (!ensureGl(nullptr))
        return;
    // A device or a pipe named as a texture is refused, not read without end or waited on.
    std::FILE* file = zpOpenRegularFile(path.toUtf8().constData());
    TextureLoader loader(this);
    // A file that could not be opened arrives as null, and LoadTGA answers false.
    loaded = loader.LoadTGA(file, texture);
    if (loaded)
        textureContext = QOpenGLContext::currentContext();
}

ZpTexture::~ZpTexture()
{
    // Texture names are valid only in their own context; deleting in another could hit a different
    // texture.
    if (texture.textureName != 0 && isCurrent(textureContext.data()) && ensureGl(nullptr))
        glDeleteTextures(1, &texture.textureName);
}

void ZpTexture::bind()
{
    if (!ensureGl(nullptr))
        return;
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture.textureName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Replaces the nearest filtering set at upload, so bound textures are drawn smoothed.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

void ZpTexture::unBind()
{
    if (ensureGl(nullptr))
        glDisable(GL_TEXTURE_2D);
}
