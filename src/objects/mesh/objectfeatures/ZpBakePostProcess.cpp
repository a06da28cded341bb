// From the traced float buffers to the map files: per map the range, the normalisation, the dilation past
// the UV island borders, the clamp, the float TIFF or the 8-bit TGA/TIFF, with the map's messages. Each map
// is written beside its file under a temporary name; the files take their maps only once every map is
// done, so that Escape during the post-processing leaves no map written.
// TBB before the Qt headers: Qt defines emit as a macro.
#include "bake/BkMapPost.h"

#include "objects/mesh/objectfeatures/ZpBake.h"

#include "framework/ZpObject.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "bake/BkAllocate.h"
#include "framework/ZpLog.h"
#include "image/ZpReplacingFile.h"
#include "image/ZpTgaFile.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The texts of one map: 8-bit write line, float write line, allocation message, write failure.
enum MessageSlot
{
    WriteLine,
    FloatLine,
    Allocation,
    Failure
};

const char* const kNormalMessages[4] = {"Write normal map file", nullptr, "Couldn't allocate normal map image!",
                                        "Couldn't write normal map file!"};
const char* const kColorMessages[4] = {"Write color map file", nullptr, "Couldn't allocate color map image!",
                                       "Couldn't write color map file!"};
const char* const kCurvatureMessages[4] = {"Write curvature map file", "Write floating curvature map file",
                                           "Couldn't allocate curvature map image!",
                                           "Couldn't write curvature map file!"};
const char* const kDisplacementMessages[4] = {"Write displacement map file", "Write floating displacement map file",
                                              "Error: Couldn't allocate displacement map image.",
                                              "Couldn't write displacement map file!"};
const char* const kCavityMessages[4] = {"Write cavity map file", "Write floating cavity map file",
                                        "Error: Couldn't allocate cavity map image.", "Couldn't write cavity map file!"};
const char* const kOcclusionMessages[4] = {"Write ambient occlusion map file",
                                           "Write floating ambient occlusion map file",
                                           "Error: Couldn't allocate ambient occlusion map image.",
                                           "Couldn't write ambient occlusion map file!"};
const char* const kTransmissionMessages[4] = {"Write transmission map file", "Write floating transmission map file",
                                              "Error: Couldn't allocate transmission map image.",
                                              "Couldn't write transmission map file!"};
const char* const kHardwareMessages[4] = {"Write hardware ambient occlusion map file", nullptr,
                                          "Error: Couldn't allocate hardware ambient occlusion map image.",
                                          "Couldn't write hardware ambient occlusion map file!"};

} // namespace

// The post-processing's output so far and its Escape poll. Maps are written to files reserved beside their
// targets; commit() renames them over the targets in map order (so that two maps given one file leave the
// later one, as writing them in turn would), and whatever is not committed is removed with this object.
class ZpBakePendingMaps
{
public:
    ZpBakePendingMaps(ZpInterface* ui, int maps) : interface(ui), mapCount(std::max(1, maps)) {}

    // A reserved file beside `file` to write the map to; empty when the folder takes no file.
    std::string reserve(const QString& file)
    {
        open = std::make_unique<ZpReplacingFile>(file.toUtf8().toStdString());
        if (!open->isOpen()) {
            open.reset();
            return std::string();
        }
        // The writers make their own file and rename it over this one: only the name is kept.
        ::close(open->descriptor());
        open->released();
        return open->temporaryPath();
    }
    // The reserved file holds the map (kept for commit), or does not (removed).
    void written(bool ok, const char* failure)
    {
        if (ok && open)
            kept.push_back({std::move(open), failure});
        open.reset();
    }
    // The failure messages of the maps whose file could not be replaced.
    std::vector<const char*> commit()
    {
        std::vector<const char*> failures;
        for (Kept& k : kept)
            if (!k.file->commit())
                failures.push_back(k.failure);
        kept.clear();
        return failures;
    }

    // The bar runs from 80 to 90 over the maps; `within` is the share of the current map done. True once
    // Escape was pressed (the interface lets it in every tenth of a second while it is polled).
    bool stop(float within)
    {
        if (stopped)
            return true;
        if (!interface)
            return false;
        const float done = (float(mapIndex) + std::clamp(within, 0.0f, 1.0f)) / float(mapCount);
        interface->progress(std::clamp(80 + int(10.0f * done), 80, 89));
        stopped = interface->isAbort();
        return stopped;
    }
    void nextMap() { ++mapIndex; }
    bool stopped = false;

private:
    struct Kept
    {
        std::unique_ptr<ZpReplacingFile> file;
        const char* failure;
    };
    ZpInterface* interface;
    std::unique_ptr<ZpReplacingFile> open;
    std::vector<Kept> kept;
    int mapIndex = 0;
    int mapCount;
};

bool ZpBake::dilateImage(float*& image, float*& scratch, int channels, int passes)
{
    return bkDilate(image, scratch, texelMask.get(), mapWidth, mapHeight, channels, passes);
}

bool ZpBake::cavity()
{
    const size_t texels = bkTexelCount(mapWidth, mapHeight, 1);
    cavityMap = bkAllocate<float>("cavity map", texels);
    if (!cavityMap || !cavityValues || !texelMask) {
        cavityMap.reset();
        return false;
    }
    float* out = cavityMap.get();
    const float* in = cavityValues.get();
    const uint8_t* mask = texelMask.get();
    const int width = mapWidth;
    const int height = mapHeight;
    bkForTexels(width, height, [&](size_t i) { out[i] = mask[i] ? in[i] : kBkUncovered; });
    return true;
}

void ZpBake::normalizeImage(float* image, int stride)
{
    bkNormalizeVectors(image, mapWidth, mapHeight, stride);
}

void ZpBake::boxFilter(float* destination, const float* source, int sourceRowLength, int stride)
{
    bkBoxFilter(destination, source, sourceRowLength, mapWidth, mapHeight, stride);
}

bool ZpBake::dilateMap(std::unique_ptr<float[]>& buffer, int channels, const char* allocationMessage)
{
    if (edgeExtent <= 0)
        return true;
    std::unique_ptr<float[]> scratch =
        bkAllocateFilled("scratch image", bkTexelCount(mapWidth, mapHeight, channels), 0.0f);
    float* image = buffer.get();
    float* other = scratch.get();
    // The rounds of growing are most of a map's time: Escape is polled between bands of rows.
    ZpBakePendingMaps* output = pendingMaps;
    const auto stopAt = [output](float share) { return output && output->stop(0.8f * share); };
    if (!scratch
        || !bkDilate(image, other, texelMask.get(), mapWidth, mapHeight, channels, edgeExtent, stopAt)) {
        if (!output || !output->stopped)
            warn(allocationMessage);
        return false;
    }
    // The buffers swapped roles an odd or even number of times: keep whichever holds the result.
    if (image != buffer.get())
        buffer.swap(scratch);
    return true;
}

void ZpBake::writeByteMap(const QString& file, uint8_t* bytes, const char* writeLine, const char* failure)
{
    zpLog(interface) << writeLine << file;
    const std::string path = pendingMaps ? pendingMaps->reserve(file) : std::string();
    const QString extension = getFileExtension(file);
    const auto stop = writeStop();
    bool written = false;
    if (!path.empty() && extension == QLatin1String("tga"))
        written = tgaSave(path.c_str(), int16_t(mapWidth), int16_t(mapHeight), 24, bytes, stop) == 0;
    else if (!path.empty() && extension == QLatin1String("tiff"))
        written = saveByteTiffByte(path.c_str(), bytes, 3, stop);
    if (pendingMaps)
        pendingMaps->written(written, failure);
    if (written)
        zpLog(interface) << "Done";
    else if (!pendingMaps || !pendingMaps->stopped)
        warn(failure);
}

std::function<bool(float)> ZpBake::writeStop() const
{
    // A map of 8k to 16k texels takes seconds to write: Escape is polled between blocks of its rows.
    ZpBakePendingMaps* output = pendingMaps;
    return [output](float share) { return output && output->stop(0.9f + 0.1f * share); };
}

bool ZpBake::writeFloatMap(const QString& file, const float* values, int& format, const char* writeLine,
                           const char* failure)
{
    if (getFileExtension(file) != QLatin1String("tiff")) {
        warn("Only .tiff files can be saved as 32 Bit Float!");
        format = 1;
        return false;
    }
    zpLog(interface) << writeLine << file;
    const std::string path = pendingMaps ? pendingMaps->reserve(file) : std::string();
    const bool written = !path.empty() && saveFloatTiffFloat(path.c_str(), values, writeStop());
    if (pendingMaps)
        pendingMaps->written(written, failure);
    if (written)
        zpLog(interface) << "Done";
    else if (!pendingMaps || !pendingMaps->stopped)
        warn(failure);
    return true;
}

void ZpBake::finishGrayMap(std::unique_ptr<float[]>& buffer, const QString& file, int& format, bool scaled,
                           const char* const messages[4])
{
    if (!dilateMap(buffer, 1, messages[Allocation]))
        return;
    bkClampNegative(buffer.get(), mapWidth, mapHeight, 1);
    if (pendingMaps && pendingMaps->stop(0.85f))
        return;
    if (format == 2 && messages[FloatLine])
        writeFloatMap(file, buffer.get(), format, messages[FloatLine], messages[Failure]);
    if (format == 2)
        return;
    std::unique_ptr<uint8_t[]> bytes = bkAllocate<uint8_t>("byte image", bkTexelCount(mapWidth, mapHeight, 3));
    if (!bytes) {
        warn(messages[Allocation]);
        return;
    }
    bkGrayToBytes(buffer.get(), bytes.get(), mapWidth, mapHeight, scaled);
    if (pendingMaps && pendingMaps->stop(0.9f))
        return;
    writeByteMap(file, bytes.get(), messages[WriteLine], messages[Failure]);
}

bool ZpBake::postProcess()
{
    zpLog(interface) << "Post process...";
    const int width = mapWidth;
    const int height = mapHeight;
    const uint8_t* mask = texelMask.get();
    if (!mask)
        return true;
    const size_t rgbBytes = bkTexelCount(width, height, 3);

    const bool doNormal = generateNormal && normalMap;
    const bool doColor = generateColor && colorMap;
    const bool doCurvature = generateCurvature && curvatureMap;
    const bool doDisplacement = generateDisplacement && displacementMap;
    const bool doCavity = generateCavity && cavityValues;
    const bool doSoftwareAO = generateSoftwareAO && saoMap;
    const bool doTransmission = generateTransmission && transmissionMap;
    const bool doHardwareAO = generateHardwareAO && haoMap;
    ZpBakePendingMaps output(interface, int(doNormal) + int(doColor) + int(doCurvature) + int(doDisplacement)
                                            + int(doCavity) + int(doSoftwareAO) + int(doTransmission)
                                            + int(doHardwareAO));
    pendingMaps = &output;
    struct Detach
    {
        ZpBake* bake;
        ~Detach() { bake->pendingMaps = nullptr; }
    } detach{this};

    auto rgbMap = [&](std::unique_ptr<float[]>& buffer, const QString& file, const char* const messages[4],
                      bool scaled) {
        std::unique_ptr<uint8_t[]> bytes = bkAllocate<uint8_t>("byte image", rgbBytes);
        if (!bytes) {
            warn(messages[Allocation]);
            return;
        }
        bkRgbToBytes(buffer.get(), bytes.get(), width, height, scaled);
        if (output.stop(0.9f))
            return;
        writeByteMap(file, bytes.get(), messages[WriteLine], messages[Failure]);
    };

    auto normalStep = [&] {
        zpLog(interface) << "Post process normals...";
        if (dilateMap(normalMap, 3, kNormalMessages[Allocation])) {
            bkPrepareNormals(normalMap.get(), width, height, tangentSpace, normalFlipRed, normalFlipGreen,
                             normalSwapRedGreen);
            rgbMap(normalMap, normalFile, kNormalMessages, true);
        }
    };

    auto colorStep = [&] {
        zpLog(interface) << "Post process color...";
        if (dilateMap(colorMap, 3, kColorMessages[Allocation])) {
            bkClampNegative(colorMap.get(), width, height, 3);
            rgbMap(colorMap, colorFile, kColorMessages, false);
        }
    };

    auto curvatureStep = [&] {
        zpLog(interface) << "Post process curvature...";
        const BkValueRange r = bkRangeScan(curvatureMap.get(), mask, width, height);
        const bool normalised = curvatureNormalize && r.nonZero();
        if (normalised)
            bkNormalizeCovered(curvatureMap.get(), mask, width, height, r.minimum, r.range);
        // The tracing stores curvature on a 0 to 255 scale; normalised values are fractions.
        finishGrayMap(curvatureMap, curvatureFile, curvatureFormat, normalised, kCurvatureMessages);
    };

    // The range found is handed to the mesh's settings only when the maps are kept.
    bool displacementMeasured = false;
    float displacementExtent = 0.0f;
    float displacementMinimum = 0.0f;
    auto displacementStep = [&] {
        zpLog(interface) << "Post process displacement...";
        float* d = displacementMap.get();
        const float cage = cageDistance;
        // The trace measures along the cast direction; inward rays run against the normal. Either way the
        // map holds the surface's height above the low mesh, so that high detail is bright whatever the
        // search method.
        const float along = searchMethod == 1 ? -1.0f : 1.0f;
        bkForTexels(width, height, [&](size_t i) {
            if (mask[i])
                d[i] = cage + along * d[i];
        });
        BkValueRange r = bkRangeScan(d, mask, width, height);
        // Nothing hit: an empty range would publish infinities and fill the map with not-a-number.
        if (!r.covered)
            r.minimum = r.maximum = 0.0f;
        const float mid = (r.minimum + r.maximum) * 0.5f;
        bkForTexels(width, height, [&](size_t i) {
            if (!mask[i])
                d[i] = mid;
        });
        const float extent = r.maximum - r.minimum;
        zpLog(interface) << "Displacement min max" << r.minimum << r.maximum;
        zpLog(interface) << "Use the" << extent << "displacement value, with the" << r.minimum
                         << "displacement offset";
        displacementMeasured = true;
        displacementExtent = extent;
        displacementMinimum = r.minimum;
        if (output.stop(0.5f))
            return;
        if (displacementFormat == 2)
            writeFloatMap(displacementFile, d, displacementFormat, kDisplacementMessages[FloatLine],
                          kDisplacementMessages[Failure]);
        if (displacementFormat == 1) {
            if (r.nonZero()) {
                const double minimum = r.minimum;
                const double range = r.range;
                bkForTexels(width, height, [&](size_t i) { d[i] = float((double(d[i]) - minimum) / range); });
            }
            // No dilation: every uncovered texel already holds the mid value.
            const int saved = edgeExtent;
            edgeExtent = 0;
            finishGrayMap(displacementMap, displacementFile, displacementFormat, true, kDisplacementMessages);
            edgeExtent = saved;
        }
    };

    auto cavityStep = [&] {
        zpLog(interface) << "Post processing cavity...";
        if (!cavity()) {
            warn(kCavityMessages[Allocation]);
        } else {
            const BkValueRange r = bkRangeScan(cavityMap.get(), mask, width, height);
            if (cavityNormalize && r.nonZero())
                bkNormalizeCovered(cavityMap.get(), mask, width, height, r.minimum, r.range);
            finishGrayMap(cavityMap, cavityFile, cavityFormat, true, kCavityMessages);
        }
    };

    auto occlusionLike = [&](std::unique_ptr<float[]>& buffer, const QString& file, bool normalize, int& format,
                             const char* const messages[4]) {
        const BkValueRange r = bkRangeScan(buffer.get(), mask, width, height);
        if (r.nonZero() && normalize)
            bkNormalizeCovered(buffer.get(), mask, width, height, std::fabs(r.minimum), r.range);
        finishGrayMap(buffer, file, format, true, messages);
    };
    auto softwareAOStep = [&] {
        zpLog(interface) << "Post process ambient occlusion...";
        occlusionLike(saoMap, saoFile, saoNormalize != 0, saoFormat, kOcclusionMessages);
    };
    auto transmissionStep = [&] {
        zpLog(interface) << "Post process transmission...";
        occlusionLike(transmissionMap, transmissionFile, transmissionNormalize, transmissionFormat,
                      kTransmissionMessages);
    };
    auto hardwareAOStep = [&] {
        zpLog(interface) << "Post process hardware ambient occlusion...";
        int eightBit = 1;
        finishGrayMap(haoMap, haoFile, eightBit, true, kHardwareMessages);
    };

    const struct
    {
        bool on;
        std::function<void()> run;
    } steps[] = {
        {doNormal, normalStep},
        {doColor, colorStep},
        {doCurvature, curvatureStep},
        {doDisplacement, displacementStep},
        {doCavity, cavityStep},
        {doSoftwareAO, softwareAOStep},
        {doTransmission, transmissionStep},
        {doHardwareAO, hardwareAOStep},
    };
    for (const auto& step : steps) {
        if (!step.on)
            continue;
        if (output.stop(0.0f))
            break;
        step.run();
        if (output.stopped)
            break;
        output.nextMap();
    }
    // Stopped: the files reserved so far are removed with `output`; no map file and no setting changed.
    if (output.stopped)
        return false;

    for (const char* failure : output.commit())
        warn(failure);
    if (displacementMeasured && object) {
        object->setString(QStringLiteral("bake_displacement_displacement"),
                          QString::number(displacementExtent, 'g', 6));
        object->setString(QStringLiteral("bake_displacement_offset"), QString::number(displacementMinimum, 'g', 6));
    }
    return true;
}
