// The FBX writer module's entry table: the binary FBX writer (assimp, with draco and minizip behind it) lives
// in a module of its own beside the program, loaded on the first FBX export, so that those libraries' pages
// are not part of every start-up. The scene crosses as plain arrays; nothing but a status comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

struct ZpFbxWriterMesh
{
    const char* name;
    const float* positions;  // three a vertex
    const float* uvs;        // two a vertex, or null
    uint32_t vertexCount;
    const uint32_t* faceSizes;  // corners of each face, three or more
    const uint32_t* corners;    // vertex indices, face after face
    uint32_t faceCount;
};

// Nodes are listed parents first, each node's children in their order.
struct ZpFbxWriterNode
{
    const char* name;
    float transform[16];  // row by row
    uint32_t parent;      // an earlier node's index; UINT32_MAX for the root, the first node and only it
    const uint32_t* meshes;
    uint32_t meshCount;
};

struct ZpFbxWriterScene
{
    const ZpFbxWriterNode* nodes;
    uint32_t nodeCount;
    const ZpFbxWriterMesh* meshes;
    uint32_t meshCount;
};

// Sizes the caller's buffer for the written file and says where to copy it; null when memory runs out.
struct ZpFbxWriterSink
{
    void* context;
    char* (*allocate)(void* context, size_t size);
};

enum ZpFbxWriterStatus
{
    ZpFbxWriterOk = 0,
    ZpFbxWriterOutOfMemory = 1,
    // The reason is in the caller's buffer.
    ZpFbxWriterFailed = 2,
};

// Every call catches what the library throws. `message` receives a zero-terminated text of at most
// `messageSize` bytes with ZpFbxWriterFailed.
struct ZpFbxWriterEntries
{
    uint32_t version;
    int (*write)(const ZpFbxWriterScene* scene, const ZpFbxWriterSink* sink, char* message, size_t messageSize);
};

typedef const ZpFbxWriterEntries* (*ZpFbxWriterEntryFunction)(uint32_t version);

} // extern "C"

namespace zp {

constexpr uint32_t kFbxWriterModuleVersion = 1;
constexpr const char* kFbxWriterModuleEntry = "zpFbxWriterEntries";

// The module's file in the running program's own folder.
std::string fbxWriterModulePath();
// The module's entries, loaded by the first call from any thread; null, with `error` set, when it can't be
// loaded ("Couldn't load the FBX writer module <path>: <reason>", at every later call too).
const ZpFbxWriterEntries* fbxWriterModule(std::string& error);
// Tests only: the file the first call loads instead of fbxWriterModulePath(); no effect after it.
void setFbxWriterModulePathForTesting(const std::string& path);

} // namespace zp
