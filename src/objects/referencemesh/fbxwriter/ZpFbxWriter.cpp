// The FBX writer module: assimp's binary FBX exporter behind the entry table of
// objects/referencemesh/ZpFbxWriterModule.h. Built as a module of its own and loaded on the first FBX export.
#include "objects/referencemesh/ZpFbxWriterModule.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace {

// Cuts the text to what the caller's buffer holds. A caller that passes no buffer, or a size of
// zero, gets the return code alone.
void copyMessage(const char* text, char* message, size_t messageSize)
{
    // The size check also protects the subtraction below: zero minus one would wrap to the largest
    // size_t.
    if (!message || messageSize == 0)
        return;
    std::strncpy(message, text, messageSize - 1);
    // strncpy adds no terminator when the text fills the space. With messageSize 8, "unknown
    // error" is copied as "unknown" and ended here.
    message[messageSize - 1] = '\0';
}

// Lets write() set the message and return the failure code in one statement. The out-of-memory
// returns do not come through here, so they leave the message buffer as it was.
int fail(const char* text, char* message, size_t messageSize)
{
    copyMessage(text, message, messageSize);
    return ZpFbxWriterFailed;
}

// Null (and nothing built) when a face names a vertex the mesh lacks or has fewer than three corners.
aiMesh* convertMesh(const ZpFbxWriterMesh& in)
{
    // Owns the mesh while it is filled, so an early return on a bad face also frees the arrays
    // built so far.
    auto out = std::make_unique<aiMesh>();
    out->mName = aiString(in.name ? in.name : "");
    out->mMaterialIndex = 0;
    out->mNumVertices = in.vertexCount;
    out->mVertices = new aiVector3D[in.vertexCount];
    // The index is widened before the multiplication: in 32 bits, 3 * k would wrap from k =
    // 1431655766 on.
    for (uint32_t k = 0; k < in.vertexCount; ++k)
        out->mVertices[k] = aiVector3D(in.positions[3 * size_t(k)], in.positions[3 * size_t(k) + 1],
                                       in.positions[3 * size_t(k) + 2]);
    // One coordinate pair per vertex, not per corner. Assimp stores three components, so the third
    // is zero and the component count says that two are meant.
    if (in.uvs) {
        out->mTextureCoords[0] = new aiVector3D[in.vertexCount];
        out->mNumUVComponents[0] = 2;
        for (uint32_t k = 0; k < in.vertexCount; ++k)
            out->mTextureCoords[0][k] = aiVector3D(in.uvs[2 * size_t(k)], in.uvs[2 * size_t(k) + 1], 0.f);
    }
    out->mFaces = new aiFace[in.faceCount];
    out->mNumFaces = in.faceCount;
    // Runs on across the faces, since corners is one flat list: sizes 3 and 4 take entries 0 to 2
    // and 3 to 6.
    size_t c = 0;
    for (uint32_t f = 0; f < in.faceCount; ++f) {
        const uint32_t size = in.faceSizes[f];
        if (size < 3)
            return nullptr;
        aiFace& face = out->mFaces[f];
        face.mIndices = new unsigned[size];
        face.mNumIndices = size;
        for (uint32_t j = 0; j < size; ++j) {
            const uint32_t v = in.corners[c++];
            if (v >= in.vertexCount)
                return nullptr;
            face.mIndices[j] = v;
        }
        // The flags add up, so a mesh of triangles and quads carries both.
        out->mPrimitiveTypes |= size == 3 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POLYGON;
    }
    return out.release();
}

// Null when the node list is not a tree listed parents first or names a mesh that does not exist.
std::unique_ptr<aiScene> buildScene(const ZpFbxWriterScene& in)
{
    // Node 0 must be the root, which is marked by the parent UINT32_MAX.
    if (in.nodeCount == 0 || in.nodes[0].parent != UINT32_MAX)
        return nullptr;
    auto scene = std::make_unique<aiScene>();
    // One material is enough, because convertMesh gives every mesh material index 0.
    scene->mMaterials = new aiMaterial*[1];
    scene->mMaterials[0] = new aiMaterial();
    scene->mNumMaterials = 1;
    const aiString materialName("default");
    scene->mMaterials[0]->AddProperty(&materialName, AI_MATKEY_NAME);

    if (in.meshCount > 0) {
        // The parentheses set the pointers to null. If a later mesh fails, the scene's destructor
        // then meets null for the slots not yet filled.
        scene->mMeshes = new aiMesh*[in.meshCount]();
        scene->mNumMeshes = in.meshCount;
        for (uint32_t m = 0; m < in.meshCount; ++m)
            if (!(scene->mMeshes[m] = convertMesh(in.meshes[m])))
                return nullptr;
    }

    std::vector<aiNode*> nodes(in.nodeCount, nullptr);
    std::vector<unsigned> childCount(in.nodeCount, 0);
    // Children are counted first so that each child array can be allocated once at its final size.
    // A parent must come before its node, which rules out cycles, self-parents and a second root.
    for (uint32_t n = 1; n < in.nodeCount; ++n) {
        if (in.nodes[n].parent >= n)
            return nullptr;
        ++childCount[in.nodes[n].parent];
    }
    for (uint32_t n = 0; n < in.nodeCount; ++n) {
        const ZpFbxWriterNode& from = in.nodes[n];
        aiNode* to = new aiNode(from.name ? from.name : "");
        // Owned by the scene from here on: the root as its root, the others as their parent's children.
        if (n == 0) {
            scene->mRootNode = to;
        } else {
            aiNode* parent = nodes[from.parent];
            to->mParent = parent;
            // mNumChildren serves as the fill position. The parent's array exists already: the
            // parent was visited earlier, and this child was in its count.
            parent->mChildren[parent->mNumChildren++] = to;
        }
        nodes[n] = to;
        // Sixteen floats, row by row, in the order of assimp's constructor: the translation is in
        // t[3], t[7] and t[11].
        const float* t = from.transform;
        to->mTransformation = aiMatrix4x4(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11],
                                          t[12], t[13], t[14], t[15]);
        if (childCount[n] > 0)
            to->mChildren = new aiNode*[childCount[n]];
        if (from.meshCount > 0) {
            to->mMeshes = new unsigned[from.meshCount];
            to->mNumMeshes = from.meshCount;
            for (uint32_t m = 0; m < from.meshCount; ++m) {
                if (from.meshes[m] >= in.meshCount)
                    return nullptr;
                to->mMeshes[m] = from.meshes[m];
            }
        }
    }
    return scene;
}

// Builds the scene, exports it to memory and copies the bytes into storage that the caller's sink
// provides. The handlers below turn exceptions into status codes, so none crosses the module's
// boundary.
int write(const ZpFbxWriterScene* in, const ZpFbxWriterSink* sink, char* message, size_t messageSize)
{
    if (!in || !sink || !sink->allocate)
        return fail("no scene to write", message, messageSize);
    try {
        const std::unique_ptr<aiScene> scene = buildScene(*in);
        if (!scene)
            return fail("the scene's nodes or faces name what it does not have", message, messageSize);
        Assimp::Exporter exporter;
        // The blob belongs to the exporter and goes with it, hence the copy into the sink's memory
        // before returning.
        const aiExportDataBlob* blob = exporter.ExportToBlob(scene.get(), "fbx", 0);
        if (!blob || !blob->data)
            return fail(exporter.GetErrorString(), message, messageSize);
        char* bytes = sink->allocate(sink->context, blob->size);
        if (!bytes)
            return ZpFbxWriterOutOfMemory;
        std::memcpy(bytes, blob->data, blob->size);
        return ZpFbxWriterOk;
    } catch (const std::bad_alloc&) {
        return ZpFbxWriterOutOfMemory;
    } catch (const std::exception& e) {
        return fail(e.what(), message, messageSize);
    } catch (...) {
        return fail("unknown error in the FBX writer", message, messageSize);
    }
}

const ZpFbxWriterEntries kEntries = {zp::kFbxWriterModuleVersion, write};

} // namespace

// C linkage and default visibility keep the symbol findable by its plain name. The table is
// static, so the pointer holds only while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const ZpFbxWriterEntries* zpFbxWriterEntries(uint32_t version)
{
    // A caller built for another version gets null instead of a table whose layout it may misread.
    return version == zp::kFbxWriterModuleVersion ? &kEntries : nullptr;
}
