// The bake's sample patterns and its texel tracing over the scene's references.
#include "objects/mesh/objectfeatures/ZpBake.h"

#include "framework/ZpKernelProgress.h"
#include "framework/ZpLog.h"
#include "objects/mesh/objectfeatures/ZpBakeRayCaster.h"
#include "scene/ZpScene.h"

#include <limits>

// attachSets() hands the sets over as bare pointers with no count, so the two constants must
// agree.
static_assert(ZpBake::kDirectionSets == kBkDirectionSets, "the tracer picks from every prepared set");

// Run this before the directions are generated and before traceSettings(): both take their
// randomness from the seed fixed here. A fresh seed is kept in bakeSeed, so the setup and the
// tracer still start from the same number.
void ZpBake::beginRandom()
{
    bakeSeed = useSeed ? seed : BkRandom::freshSeed();
    setupRandom = BkRandom(bakeSeed, ~0ull);
}

// sampleCount is both the request and the result: the count that comes back replaces the one asked
// for.
bool ZpBake::getSamples()
{
    sampleCount = bkGetSamples(sampleCount, sampleOffsets);
    return true;
}

// Draws from setupRandom, so a fixed seed repeats the directions only if beginRandom() has run
// first.
void ZpBake::saoGenDirs(int count, float halfSpread, std::vector<Vec3>& directions, std::vector<float>& weights)
{
    ::saoGenDirs(count, halfSpread, directions, weights, setupRandom);
}

void ZpBake::genHaoDirs(int count, float length)
{
    ::genHaoDirs(count, length, haoSkylight != 0, haoSkylightCoverage, setupRandom, haoDirections);
}

// The leading :: is needed: without it the call would find this member again and recurse without
// end.
void ZpBake::fromToRotation(float* matrix, const float* from, const float* to)
{
    ::fromToRotation(matrix, from, to);
}

BkTraceSettings ZpBake::traceSettings() const
{
    BkTraceSettings s;
    s.mapWidth = mapWidth;
    s.mapHeight = mapHeight;
    s.cageDistance = cageDistance;
    s.searchDistance = searchDistance;
    s.searchMethod = searchMethod;
    s.generateNormal = generateNormal;
    s.generateDisplacement = generateDisplacement;
    s.generateHardwareAO = generateHardwareAO;
    s.generateSoftwareAO = generateSoftwareAO;
    s.generateColor = generateColor;
    s.generateCavity = generateCavity;
    s.generateCurvature = generateCurvature;
    s.generateTransmission = generateTransmission;
    s.tangentSpace = tangentSpace;
    s.saoSamples = saoSamples;
    s.saoSkylight = saoSkylight != 0;
    s.saoSkylightLambertian = saoSkylightLambertian != 0;
    s.saoSearchDistance = saoSearchDistance;
    s.transmissionSamples = transmissionSamples;
    s.transmissionSearchDistance = transmissionSearchDistance;
    s.cavitySamples = cavitySamples;
    s.cavitySearchDistance = cavitySearchDistance;
    s.cavityOffset = cavityOffset;
    // Computed once here: the tracing threads only read it.
    s.surfaceOffset = scene ? scene->toWorld(0.5f, true) : 0.0f;
    // Takes the seed in use, not the `seed` preference, which is ignored when useSeed is off.
    s.seed = bakeSeed;
    return s;
}

// The pointers are borrowed: the bake keeps ownership, and its maps must not be reallocated while
// a tracer holds them.
BkTraceBuffers ZpBake::traceBuffers() const
{
    BkTraceBuffers b;
    b.texelMask = texelMask.get();
    b.normalMap = normalMap.get();
    b.displacementMap = displacementMap.get();
    b.colorMap = colorMap.get();
    b.haoAccumulator = haoAccumulator.get();
    b.haoMap = haoMap.get();
    b.saoMap = saoMap.get();
    b.curvatureMap = curvatureMap.get();
    b.transmissionMap = transmissionMap.get();
    b.cavityValues = cavityValues.get();
    return b;
}

namespace {

// Points the tracer into the bake's own arrays, so the directions must be generated before this
// and the arrays left alone until tracing ends.
void attachSets(BkTexelTracer& tracer, const ZpBake& bake)
{
    tracer.saoSets = {bake.saoDirections.data(), bake.saoWeights.data()};
    tracer.cavitySets = {bake.cavityDirections.data(), bake.cavityWeights.data()};
    tracer.transmissionSets = {bake.transmissionDirections.data(), bake.transmissionWeights.data()};
}

} // namespace

// A temporary caster is enough, because the filter it sets stays on the hierarchies.
void ZpBake::prepareTracing()
{
    ZpBakeRayCaster(*this).prepare();
}

// Does not prepare the hierarchies itself: prepareTracing() must have run. Each call builds its
// own caster and tracer over the bake's shared buffers.
void ZpBake::traceMaps(int triangle)
{
    ZpBakeRayCaster caster(*this);
    BkTexelTracer tracer(traceSettings(), traceBuffers(), bakeTriangles, sampleOffsets, caster);
    attachSets(tracer, *this);
    tracer.traceMaps(triangle);
}

// Passing `aborted` also switches on progress reporting over the range from..to; with null the
// tracer gets empty hooks. The result is the number of triangles refused for their texture
// coordinates.
int ZpBake::traceAllTriangles(float from, float to, bool* aborted)
{
    prepareTracing();
    ZpBakeRayCaster caster(*this);
    BkTexelTracer tracer(traceSettings(), traceBuffers(), bakeTriangles, sampleOffsets, caster);
    attachSets(tracer, *this);
    const zp::ZpProgress hooks = aborted ? zpKernelStageProgress(interface, from, to) : zp::ZpProgress();
    const int refused = tracer.traceAllTriangles(hooks);
    if (aborted)
        *aborted = tracer.aborted();
    // An aborted run returns its count without logging the warning.
    if (tracer.aborted())
        return refused;
    if (refused > 0)
        zpLog(interface) << "Warning:" << refused
                         << "bake triangles have texture coordinates that are not finite or far out of range; "
                            "they were skipped";
    return refused;
}
