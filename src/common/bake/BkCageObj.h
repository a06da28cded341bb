// Reading the custom bake cage: an OBJ file with positions, texture coordinates and normals, kept per
// corner (vertex, texture and normal index) as the file gives them. Numbers are read without the user's
// locale; CRLF line ends, comments and the lines a cage does not need (groups, materials, smoothing) are
// accepted.
#pragma once

#include "bake/BkRawTriangle.h"

#include <cstdint>
#include <string>
#include <vector>

struct BkCageObjFace
{
    int32_t cornerCount = 0;
    uint32_t vertexIndex[4] = {0, 0, 0, 0};
    uint32_t texCoordIndex[4] = {0, 0, 0, 0};
    uint32_t normalIndex[4] = {0, 0, 0, 0};
    // A triangle or quad with a texture coordinate and a normal at every corner; other faces are kept
    // (counted) but their slots mean nothing.
    bool valid = false;
};

struct BkCageObj
{
    std::vector<BkRawPoint> positions;
    std::vector<BkRawTexCoord> texCoords;
    std::vector<BkRawPoint> normals;
    std::vector<BkCageObjFace> faces;
};

// False (with the reason in `error` when given) for a file that cannot be read, a number that is not one,
// or an index naming no record of its kind (0, or past the records read so far).
bool readCageObj(const char* path, BkCageObj& obj, std::string* error = nullptr);
// The same from text in memory.
bool parseCageObj(const char* begin, const char* end, BkCageObj& obj, std::string* error = nullptr);
