// ZpPointCloud: a scene object made of points only, the vertex positions (and "#MRGB" vertex colours) of
// an OBJ file. The points stream through two raw cache files in the private temporary folder, as a
// reference's do, are measured for the view's centring and scale, and are drawn as points in pass 2.
#pragma once

#include "framework/ZpObject.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <memory>

class ZpPointCloud : public ZpObject
{
    Q_OBJECT
public:
    // Entries of each staging buffer before they are written to their cache file in one block.
    static constexpr uint32_t kStagingSize = 30000;

    // `name` gives the shown name (its file name up to the first dot); `path` is the file load() reads.
    ZpPointCloud(const QString& name, const QString& path, ZpConnection* connection);
    ~ZpPointCloud() override;

    QString fileKey;
    QString fileBasePath;
    // Name, "_" and fileKey, with path separators removed: names the cache files.
    QString fileBaseName;
    bool yUp = true;
    bool showBoundingBox = true;

    uint32_t numVertices = 0;
    float* vertices = nullptr;
    uint32_t numVertexColors = 0;
    uint8_t* vertexColors = nullptr;
    bool hasVertexColors = false;

    void initPreferences();
    // Reads the file by its extension ("obj"); false, with the cloud empty, when no point was read.
    bool load();
    bool loadObj();
    // PLY and OFF point clouds are not read.
    bool loadPly() { return true; }
    bool loadOff() { return true; }
    bool readCache();
    bool openTempFilesForWriting();
    // The numbers of a point line after its "v"; false when it has fewer than two or one is not finite.
    bool parseObjComponentLine(const char* text, const char* end);
    // The colours of a "#MRGB" line from its sixth character to the end of the line (its line end
    // included); returns how many were read.
    uint32_t readZBrushColors(const char* text, const char* end);
    // With an entry: stage it (writing a full batch first); with null: write the batch out and return
    // how many entries were written.
    uint32_t writePositionsBuffer(const float* position);
    uint32_t writeColorsBuffer(const uint8_t* color);
    QString getCounts() const;
    QString cacheFilePath(const char* suffix) const;
    void unitize();
    void render(ZpRenderPass pass) override;
    void clear();
    void clearVBO() {}

private:
    struct Staging;
    void closeTempFiles();
    bool failRead(bool timed);

    std::FILE* positionsCacheFile = nullptr;
    std::FILE* colorsCacheFile = nullptr;
    std::unique_ptr<Staging> staging;
};
