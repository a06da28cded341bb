// The OBJ reader's line parser: turns one run of whole lines of an OBJ text into positions, texture
// coordinates, "#MRGB" vertex colours, fan-triangulated cache records and group switches. Runs of one file
// are parsed in parallel and joined in file order by the reference mesh, which resolves what a run cannot
// know alone (groups, running triangle numbers, relative indices that reach into earlier runs).
#pragma once

#include "objects/referencemesh/ZpReferenceMeshTypes.h"

#include <cstdint>
#include <vector>

// A "g" line: the group its following triangles go to. `name` points into the parsed text.
struct ZpObjGroupSwitch
{
    uint32_t triangle = 0;
    const char* name = nullptr;
    uint32_t length = 0;
};

enum class ZpObjParseError
{
    None,
    // A "v", "vt" or "vn" line without its numbers, or with a number that is not finite.
    Component,
    // A face whose texture or normal list differs in length from its vertex list, or that has no corner.
    Face,
};

// Bits of ZpObjRun::relative: per cache record, the corners whose index was relative (negative in the
// file) and still lacks the counts of the runs before this one.
enum : uint16_t
{
    ZpObjRelativeVertex = 1,    // << corner
    ZpObjRelativeNormal = 8,    // << corner
    ZpObjRelativeTexCoord = 64, // << corner
};

// The output of one run. Indices in `triangles` are 0-based and absolute, except the corners flagged in
// `relative`, which are relative to the start of the run; an index the file got wrong (0, or beyond 32
// bits) is stored as -1 and is refused when the caches are read back.
struct ZpObjRun
{
    std::vector<float> positions;
    std::vector<float> texCoords;
    std::vector<uint8_t> colors;
    std::vector<ZpReferenceCacheTriangle> triangles;
    // Empty while no corner of the run was relative.
    std::vector<uint16_t> relative;
    std::vector<ZpObjGroupSwitch> groups;
    uint32_t numNormals = 0;
    uint32_t numLines = 0;
    ZpObjParseError error = ZpObjParseError::None;
    // Line of the error, counted from the start of the run.
    uint32_t errorLine = 0;
    // Set when any corner index was relative.
    bool hadRelative = false;

    // Empties every list and keeps their memory for the next run.
    void reset();

    // Working lists of the face being read (corner values and their relative flags).
    std::vector<int32_t> faceVertices;
    std::vector<int32_t> faceTexCoords;
    std::vector<int32_t> faceNormals;
    std::vector<uint8_t> faceVertexRelative;
    std::vector<uint8_t> faceTexCoordRelative;
    std::vector<uint8_t> faceNormalRelative;
};

// Parses the lines of [begin, end), which starts at a line start and ends after a line feed or at the end
// of the text. Stops at the first error. Throws std::bad_alloc when its lists cannot grow.
void zpParseObjRun(const char* begin, const char* end, ZpObjRun& run);

// Conversions of single words, exposed for the reader's tests.
// A decimal number with the conventions of the C library's conversion (leading '+' allowed, trailing
// text ignored, no number gives 0); false when the number is not finite as a float, unless `keepNonFinite`:
// then it is stored as it reads (NaN or an infinity) for the caller to judge, as texture coordinates are.
bool zpObjParseFloat(const char* begin, const char* end, float& value, bool keepNonFinite = false);
