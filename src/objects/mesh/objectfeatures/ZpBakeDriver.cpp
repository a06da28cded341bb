// The bake of one mesh's maps: the cage, the reference lists, the settings and their checks, the map
// buffers, the direction sets, the parallel trace, the GPU occlusion pass, the post-processing and the
// release of everything.
// TBB before the Qt headers: Qt defines emit as a macro.
#include "bake/BkMapPost.h"

#include "objects/mesh/objectfeatures/ZpBake.h"

#include "framework/ZpObject.h"

#include "app/ZpInterface.h"
#include "bake/BkAllocate.h"
#include "framework/ZpKernelProgress.h"
#include "framework/ZpLog.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace {

// Runs a whole bake in a fixed order: cage, reference lists, settings, checks, buffers, direction
// sets, trace, GPU occlusion, post-processing and release. The generate flags tie the steps
// together: they start from the settings, are cleared when a map loses its buffer or its source,
// and are tested again by the later steps. A bake can end in three ways short of success: a return
// with a warning during the setup, the loss of a single map while the others go on, or abortBake
// once the direction sets exist.
const QString kBakingProgress = QStringLiteral("Baking Maps...");

// Index 0 gives 32, 4 gives 512 and 9 gives 16384. The range check also keeps the shift within
// int; an index outside it falls back to 512.
int mapSide(int index)
{
    return index >= 0 && index <= 9 ? 32 << index : 512;
}

// The setting numbers the sources in another order than hitColor: 0 is texture (2), 1 vertex
// colours (1), 2 group colours (0), and other values select the mask (3). Change this and the
// switch in hitColor together.
int colorSourceOf(int type)
{
    switch (type) {
    case 0:
        return 2;
    case 1:
        return 1;
    case 2:
        return 0;
    default:
        return 3;
    }
}

int haoDepthSize(int precision)
{
    switch (precision) {
    case 0:
        return 256;
    case 1:
        return 512;
    case 2:
        return 1024;
    default:
        return 512;
    }
}

const char* trueFalse(bool value)
{
    return value ? "true" : "false";
}

// The parent reference of the mesh may already be in the list from the scene loop, and must not be
// entered twice.
void appendOnce(std::vector<ZpReferenceMesh*>& list, ZpReferenceMesh* reference)
{
    if (reference && std::find(list.begin(), list.end(), reference) == list.end())
        list.push_back(reference);
}

template <typename Set>
void emptySets(Set& sets)
{
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity. The decay strips the reference from the type so that a temporary can be made.
    for (auto& set : sets)
        std::decay_t<decltype(set)>().swap(set);
}

} // namespace

int ZpBake::maxTextureSize()
{
    // A query that has been set replaces the OpenGL one, so the limit can then be had without a
    // context.
    if (textureSizeQuery)
        return textureSizeQuery();
    // The limit belongs to the viewport's implementation: ask with its context current, and report none
    // (which skips the GPU pass) when there is no context, as in a headless run.
    if (scene)
        scene->makeCurrent();
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return 0;
    // Starts at 0 so that a query that writes nothing counts as no limit found.
    GLint size = 0;
    context->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

void ZpBake::genMaps()
{
    // The first bake of a feature added without a context loads the programs of the GPU pass now.
    if (shadersPending && scene) {
        // The context is made current before it is tested. If there is still none, the programs
        // are not loaded and the bake goes on.
        scene->makeCurrent();
        if (QOpenGLContext::currentContext())
            loadShaders();
    }

    // Nothing to bake to: say so once, before the cage is made.
    if (!checkBakeSource())
        return;
    // 1. A fresh cage; this also releases an earlier bake's buffers and reference lists.
    if (interface)
        interface->progress(QStringLiteral("Generating Cage Mesh..."), 1);
    // Must come before the lists are filled and the buffers allocated, since it clears the first
    // and frees the second.
    genCage();
    if (interface) {
        interface->progress();
        interface->startTimer(0, QStringLiteral("Generate maps..."));
    }

    // 3. What is baked from and what occludes.
    if (scene)
        for (ZpReferenceMesh* reference : scene->referenceMeshes) {
            if (!reference || !reference->isVisible())
                continue;
            // A reference marked as dummy still occludes but gives no surface detail or colour of
            // its own.
            if (!reference->getBool(QStringLiteral("bake_ao_dummy")))
                sourceReferences.push_back(reference);
            occluderReferences.push_back(reference);
        }
    // The parent reference joins both lists even when it is hidden or marked as dummy, because the
    // loop's tests do not apply here.
    ZpReferenceMesh* own = mesh ? mesh->parentReferenceMesh : nullptr;
    appendOnce(occluderReferences, own);
    appendOnce(sourceReferences, own);

    if (bakeTriangles.empty()) {
        warn("No geometry to bake to!");
        return;
    }

    normalFile = settingString("bake_normal_file");
    displacementFile = settingString("bake_displacement_file");
    haoFile = settingString("bake_hao_file");
    saoFile = settingString("bake_sao_file");
    colorFile = settingString("bake_color_file");
    cavityFile = settingString("bake_cavity_file");
    curvatureFile = settingString("bake_curvature_file");
    transmissionFile = settingString("bake_transmission_file");

    // Frees the offsets of an earlier bake, capacity included, before getSamples makes new ones.
    std::vector<Vec2>().swap(sampleOffsets);
    zpLog(interface) << "Num samples" << sampleCount;
    const bool samplesBuilt = getSamples();
    zpLog(interface) << "Final num samples" << sampleCount << trueFalse(samplesBuilt);

    searchMethod = settingInt("bake_searchMethod");
    if (searchMethod < 0 || searchMethod > 2)
        searchMethod = 0;
    zpLog(interface) << "Search method" << searchMethod;

    generateNormal = settingBool("bake_normal_generate");
    generateDisplacement = settingBool("bake_displacement_generate");
    generateHardwareAO = settingBool("bake_hao_generate");
    generateSoftwareAO = settingBool("bake_sao_generate");
    generateColor = settingBool("bake_color_generate");
    generateCavity = settingBool("bake_cavity_generate");
    generateCurvature = settingBool("bake_curvature_generate");
    generateTransmission = settingBool("bake_transmission_generate");
    zpLog(interface) << "Generate normal map" << trueFalse(generateNormal);
    zpLog(interface) << "Generate displacement map" << trueFalse(generateDisplacement);
    zpLog(interface) << "Generate hardware ambient occlusion map" << trueFalse(generateHardwareAO);
    zpLog(interface) << "Generate software ambient occlusion map" << trueFalse(generateSoftwareAO);
    zpLog(interface) << "Generate color map" << trueFalse(generateColor);
    zpLog(interface) << "Generate cavity map" << trueFalse(generateCavity);
    zpLog(interface) << "Generate curvature map" << trueFalse(generateCurvature);
    zpLog(interface) << "Generate transmission map" << trueFalse(generateTransmission);

    // Distances are whole numbers in the settings. The scene converts them to world units; without
    // a scene they count as thousandths, so 250 becomes 0.25.
    auto world = [this](const char* setting) {
        const auto value = float(settingInt(setting));
        return scene ? scene->toWorld(value, true) : value / 1000.0f;
    };
    saoSamples = settingInt("bake_sao_samples");
    saoSpread = settingInt("bake_sao_spread");
    saoSkylight = settingBool("bake_sao_skylight") ? 1 : 0;
    saoSkylightLambertian = settingBool("bake_sao_skylightLambertian") ? 1 : 0;
    saoNormalize = settingBool("bake_sao_normalize") ? 1 : 0;
    saoSearchDistance = world("bake_sao_searchDistance");
    // A distance of 0 means no limit here, so it becomes infinity. The test allows a tiny margin
    // instead of comparing floats for equality. The transmission and cavity distances are kept as
    // converted.
    if (std::fabs(double(saoSearchDistance)) < 1e-10)
        saoSearchDistance = std::numeric_limits<float>::infinity();
    curvatureNormalize = settingBool("bake_curvature_normalize");
    transmissionSamples = settingInt("bake_transmission_samples");
    transmissionSpread = settingInt("bake_transmission_spread");
    transmissionNormalize = settingBool("bake_transmission_normalize");
    transmissionSearchDistance = world("bake_transmission_searchDistance");
    cavitySamples = settingInt("bake_cavity_samples");
    cavityNormalize = settingBool("bake_cavity_normalize");
    cavitySearchDistance = world("bake_cavity_searchDistance");
    // Read as a float and used as it is, without the conversion that the search distances go
    // through.
    cavityOffset = object ? object->getFloat(QStringLiteral("bake_cavity_offset")) : 0.0f;
    colorSource = colorSourceOf(settingInt("bake_color_type"));

    // Tested before the buffers are allocated, so this return has none of them to release.
    if (!generateNormal && !generateDisplacement && !generateHardwareAO && !generateSoftwareAO && !generateColor
        && !generateCavity && !generateCurvature && !generateTransmission) {
        warn("No maps selected!");
        return;
    }

    normalFlipRed = settingBool("bake_normal_flipRed");
    normalFlipGreen = settingBool("bake_normal_flipGreen");
    normalSwapRedGreen = settingBool("bake_normal_swapRedGreen");
    searchDistance = world("bake_searchDist");
    mapWidth = mapSide(settingInt("bake_sizeX"));
    mapHeight = mapSide(settingInt("bake_sizeY"));
    zpLog(interface) << "Maps size" << mapWidth << mapHeight;
    tangentSpace = settingBool("bake_normal_tangentSpace");
    edgeExtent = settingInt("bake_edgeExtent");

    // The base of the buffer sizes: a 64 x 32 map has 2048 texels, so its normal map takes 6144
    // floats and each hardware occlusion buffer 8192.
    const size_t texels = bkTexelCount(mapWidth, mapHeight, 1);
    // Needed whichever maps are selected, so a failure here ends the bake instead of dropping one
    // map.
    texelMask = bkAllocateFilled<uint8_t>("mask", texels, 0);
    if (!texelMask) {
        warn("Mask buffer creation failed");
        return;
    }

    const int textureLimit = maxTextureSize();
    zpLog(interface) << "Maximum texture size is" << textureLimit;
    // The smallest side is 32, so a limit of 0 always fails this test. It has to stand before the
    // file name checks: a map dropped here then needs no file name.
    if (generateHardwareAO && (textureLimit < mapWidth || textureLimit < mapHeight)) {
        generateHardwareAO = false;
        const char* message = "Your hardware doesn't support this texture size, skipping hardware ambient occlusion.";
        zpLog(interface) << message;
        if (interface)
            interface->alert(message);
    }

    // The flags are copied into the table as they stand now, while the names are referenced and
    // not copied.
    const struct
    {
        bool on;
        const QString& file;
        const char* message;
    } files[] = {
        {generateCurvature, curvatureFile, "No file name set for the curvature map!"},
        {generateNormal, normalFile, "No file name set for the normal map!"},
        {generateDisplacement, displacementFile, "No file name set for the displacement map!"},
        {generateHardwareAO, haoFile, "No file name set for the ambient occlusion map!"},
        {generateSoftwareAO, saoFile, "No file name set for the software ambient occlusion map!"},
        {generateTransmission, transmissionFile, "No file name set for the transmission map!"},
        {generateCavity, cavityFile, "No file name set for the cavity map!"},
        {generateColor, colorFile, "No file name set for the color map!"},
    };
    // The first selected map without a name ends the whole bake, before memory is spent on map
    // buffers or time on the curvature mesh.
    for (const auto& entry : files)
        if (entry.on && entry.file.isEmpty()) {
            warn(entry.message);
            return;
        }

    // Buffers: the first three are needed by the trace itself; the next four only cost their own map.
    if (generateCurvature) {
        zpLog(interface) << "Alloc curvature map buffer...";
        curvatureMap = bkAllocateFilled("curvature map", texels, 0.0f);
        if (!curvatureMap) {
            generateCurvature = false;
            warn("Curvature map buffer creation failed!");
            return;
        }
        zpLog(interface) << "Done";
        // May clear generateCurvature when there is no usable surface. That is no reason to stop:
        // the other maps are still baked.
        initCurvatureMesh();
    }
    if (generateNormal) {
        zpLog(interface) << "Alloc normal map buffer...";
        normalMap = bkAllocateFilled("normal map", 3 * texels, kBkUncovered);
        if (!normalMap) {
            generateNormal = false;
            warn("Normal map buffer creation failed!");
            return;
        }
        zpLog(interface) << "Done";
    }
    if (generateCavity) {
        zpLog(interface) << "Alloc cavity normal buffer...";
        cavityValues = bkAllocateFilled("cavity values", texels, 0.0f);
        if (!cavityValues) {
            generateCavity = false;
            warn("Cavity normal buffer creation failed!");
            return;
        }
        zpLog(interface) << "Done";
    }
    if (generateDisplacement) {
        zpLog(interface) << "Alloc displacement map buffer...";
        displacementMap = bkAllocateFilled("displacement map", texels, kBkUncovered);
        if (displacementMap) {
            zpLog(interface) << "Done";
        } else {
            generateDisplacement = false;
            warn("Displacement map buffer creation failed!");
        }
    }
    if (generateHardwareAO) {
        zpLog(interface) << "Alloc ambient occlusion map buffer...";
        haoAccumulator = bkAllocateFilled("hardware occlusion accumulator", 4 * texels, 0.0f);
        haoMap = bkAllocateFilled("hardware occlusion map", 4 * texels, 0.0f);
        // The pass needs both buffers, so when one fails the other is released as well. At 4096 x
        // 4096 each holds 4 floats per texel, which is 256 MiB.
        if (haoAccumulator && haoMap) {
            zpLog(interface) << "Done";
        } else {
            haoAccumulator.reset();
            haoMap.reset();
            generateHardwareAO = false;
            warn("Ambient occlusion map buffer creation failed!");
        }
    }
    if (generateSoftwareAO) {
        zpLog(interface) << "Alloc software ambient occlusion map buffer...";
        saoMap = bkAllocateFilled("software occlusion map", texels, kBkUncovered);
        if (saoMap) {
            zpLog(interface) << "Done";
        } else {
            generateSoftwareAO = false;
            warn("Software ambient occlusion map buffer creation failed!");
        }
    }
    // The setting holds the full spread and saoGenDirs is given half of it: 160 becomes 80.
    saoHalfSpread = float(saoSpread) * 0.5f;
    if (generateTransmission) {
        zpLog(interface) << "Alloc transmission map buffer...";
        transmissionMap = bkAllocateFilled("transmission map", texels, kBkUncovered);
        if (transmissionMap) {
            zpLog(interface) << "Done";
        } else {
            generateTransmission = false;
            warn("Transmission map buffer creation failed!");
        }
    }
    transmissionHalfSpread = float(transmissionSpread) * 0.5f;
    if (generateColor) {
        // On failure this clears the flag, warns and returns false, and its callers then end the
        // whole bake. A missing colour source is milder: it drops only the colour map.
        auto colorBuffer = [&](const char* allocLine, float start, const char* failure) {
            zpLog(interface) << allocLine;
            colorMap = bkAllocateFilled("color map", 3 * texels, start);
            if (colorMap)
                return true;
            generateColor = false;
            warn(failure);
            return false;
        };
        // For vertex colours and the mask this one reference decides whether the map is baked.
        // hitColor looks at the reference that was hit, so one without such data gives the default
        // colour.
        const ZpReferenceMesh* ownReference = mesh ? mesh->parentReferenceMesh : nullptr;
        switch (colorSource) {
        case 2: {
            zpLog(interface) << "Color map type: Texture";
            const int loaded = gatherColorMaps();
            zpLog(interface) << "Loaded" << loaded << "reference textures";
            // One image is enough. Hits on references that only have a placeholder get the default
            // colour.
            if (loaded > 0) {
                if (!colorBuffer("Alloc texture color map buffer...", kBkUncovered,
                                 "Texture color map buffer creation failed!"))
                    return;
            } else {
                generateColor = false;
                warn("No reference texture loaded, skipping colormap baking.");
            }
            break;
        }
        case 0:
            zpLog(interface) << "Color map type: Groups Colors";
            // Group colours run from 0 to 255, so a start value of -1 cannot be mistaken for one
            // of them.
            if (!colorBuffer("Alloc groups color map buffer...", -1.0f, "Groups color map buffer creation failed!"))
                return;
            break;
        case 1:
            zpLog(interface) << "Color map type: Vertex Colors";
            if (ownReference && ownReference->hasVertexColors && ownReference->vertexColors) {
                if (!colorBuffer("Alloc vcolors color map buffer...", kBkUncovered,
                                 "Vertex colors color map buffer creation failed!"))
                    return;
            } else {
                generateColor = false;
                warn("Reference mesh has no vertex colors, skipping colormap baking.");
            }
            break;
        default:
            zpLog(interface) << "Color map type: Mask";
            if (ownReference && ownReference->hasMask && ownReference->mask) {
                if (!colorBuffer("Alloc mask color map buffer...", kBkUncovered, "Mask color map buffer creation failed!"))
                    return;
            } else {
                generateColor = false;
                warn("Reference mesh has no mask, skipping colormap baking.");
            }
            break;
        }
    }

    // 17. Direction sets, 1000 per pass: every texel picks one, so neighbouring texels do not share a
    // pattern.
    beginRandom();
    // Sets are made only for selected maps, and must be ready before the trace starts. Within a
    // map they share the sample count and the spread.
    for (int i = 0; i < kDirectionSets; ++i) {
        if (generateSoftwareAO)
            saoGenDirs(saoSamples, saoHalfSpread, saoDirections[size_t(i)], saoWeights[size_t(i)]);
        if (generateTransmission)
            saoGenDirs(transmissionSamples, transmissionHalfSpread, transmissionDirections[size_t(i)],
                       transmissionWeights[size_t(i)]);
        if (generateCavity) {
            // The cavity pass has no spread setting. Its value is fixed at 180 and handed over
            // whole, not halved like the other two.
            cavitySpread = 180.0f;
            saoGenDirs(cavitySamples, 180.0f, cavityDirections[size_t(i)], cavityWeights[size_t(i)]);
        }
    }
    searchMethodIsZero = searchMethod == 0;
    // hardware_concurrency may return 0 when the count is unknown, and the maximum with 1 keeps
    // the division below valid. With 10000 triangles and 8 threads the log shows 1250.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    zpLog(interface) << "Trace grain" << int(bakeTriangles.size() / threads);

    if (interface) {
        interface->progress(kBakingProgress, 1);
        interface->startTimer();
    }
    zpLog(interface) << "Trace...";
    // A stopped bake writes no map: a half-traced one would look like a finished map and is not.
    auto abortBake = [this]() {
        zpLog(interface) << "Warning:" << "Baking aborted";
        emptySets(saoDirections);
        emptySets(saoWeights);
        emptySets(transmissionDirections);
        emptySets(transmissionWeights);
        emptySets(cavityDirections);
        emptySets(cavityWeights);
        freeBuffers();
        if (interface) {
            interface->updateViews();
            interface->progress();
        }
    };
    bool aborted = false;
    // The 0.01 and 0.5 match the 1 and 50 percent set on the progress bar before and after the
    // trace.
    traceAllTriangles(0.01f, 0.5f, &aborted);
    if (aborted) {
        abortBake();
        return;
    }
    if (interface) {
        interface->logDoneTimer();
        interface->progress(kBakingProgress, 50);
    }

    // Has to follow the trace, because it works on the hit normals that the trace leaves in the
    // buffer.
    if (generateHardwareAO) {
        zpLog(interface) << "Trace hardware ambient occlusion...";
        if (interface)
            interface->startTimer();
        // The number of directions grows with the quality: a haoQuality of 3 gives 301.
        genHaoDirs(haoQuality * 100 + 1, 10.0f);
        // The directions fill the bar from the trace's half to the post-processing.
        bool haoAborted = false;
        const bool gathered = gatherAO(haoDepthSize(settingInt("bake_hao_precision")),
                                       zpKernelStageProgress(interface, 0.5f, 0.8f), &haoAborted);
        // Tested before the result, so that a stop by the user is not reported as a failed pass.
        if (haoAborted) {
            abortBake();
            return;
        }
        // The buffer still holds the traced hit normals when the pass fails: writing it would give a
        // picture that looks like a map and is not one.
        if (!gathered) {
            // Only this map is lost. The traced maps are complete and still go through
            // post-processing.
            generateHardwareAO = false;
            warn("The hardware ambient occlusion pass failed, the map is not written.");
        }
        if (interface)
            interface->logDoneTimer();
    }

    // Escape pressed as the occlusion pass ends still keeps the maps unwritten.
    if (interface && interface->isAbort()) {
        abortBake();
        return;
    }
    if (interface)
        interface->progress(kBakingProgress, 80);
    // A false result is handled like a stop by the user: everything is released and the bake ends
    // here.
    if (!postProcess()) {
        abortBake();
        return;
    }
    if (interface)
        interface->progress(kBakingProgress, 90);

    // There are kDirectionSets vectors per map, so their memory is given back now and not held
    // until the next bake.
    if (generateSoftwareAO) {
        emptySets(saoDirections);
        emptySets(saoWeights);
    }
    if (generateTransmission) {
        emptySets(transmissionDirections);
        emptySets(transmissionWeights);
    }
    if (generateCavity) {
        emptySets(cavityDirections);
        emptySets(cavityWeights);
    }

    // The map buffers go last, once post-processing has finished with them.
    freeBuffers();
    if (interface) {
        // Closes timer 0, started after the cage was made. The trace and the occlusion pass were
        // timed by calls without an index.
        interface->logDoneTimer(0);
        interface->updateViews();
        interface->progress();
    }
}
