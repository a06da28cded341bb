// GPU buffers of a reference mesh: the split at texture seams (one GPU vertex per distinct pair of vertex
// and texture coordinate), each group's triangles cut into batches whose indices fit 16 bits, the record
// of every vertex's GPU copies for the mask upload, and the deletion of the buffers. Without a current
// OpenGL context the batches are still cut and recorded, but no buffer is made.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "objects/referencemesh/ZpReferenceMeshBackup.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"

#include <QOpenGLContext>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <new>

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Stable counting sort of (key, value) pairs into one list per key.
template <typename Key>
void packByKey(uint32_t keyCount, size_t n, const Key& keyOf, const std::vector<ZpGpuRef>& values,
               const std::vector<uint32_t>& order, ZpPackedLists<ZpGpuRef>& out)
{
    out.offsets.assign(size_t(keyCount) + 1, 0);
    for (size_t i = 0; i < n; ++i)
        ++out.offsets[size_t(keyOf(order[i])) + 1];
    for (uint32_t k = 0; k < keyCount; ++k)
        out.offsets[k + 1] += out.offsets[k];
    out.entries.resize(n);
    std::vector<uint32_t> cursor(out.offsets.begin(), out.offsets.end() - 1);
    for (size_t i = 0; i < n; ++i)
        out.entries[cursor[keyOf(order[i])]++] = values[order[i]];
}

} // namespace

bool ZpReferenceMesh::uploadToGPU()
{
    try {
        if (!splitMeshByTexCoords())
            return false;
        numGpuVertices = numVertices;
        splitVertexGpuRefs.clear();
        return buildVBO();
    } catch (const std::bad_alloc&) {
        if (interface)
            interface->memoryError();
        return false;
    }
}

bool ZpReferenceMesh::ensureGpuBuffers()
{
    if (hasGpuBuffers() && isCurrent(gpuContext.data()))
        return true;
    if (numTriangles == 0 || !vertices || !triangles || !QOpenGLContext::currentContext())
        return false;
    // Loaded without a context, or the view's context was made anew: the batches are uploaded into
    // this one. Buffers of another context are forgotten; they go with that context.
    clearVBO();
    vertexGpuRefs.clear();
    ZpReferenceMeshBackup backup(this);
    const bool uploaded = uploadToGPU();
    backup.restore();
    const bool ok = uploaded && buildRefs();
    std::free(ancestors);
    ancestors = nullptr;
    if (!ok)
        return false;
    updateMask();
    return hasGpuBuffers();
}

bool ZpReferenceMesh::splitMeshByTexCoords()
{
    zpLog(interface) << "Optimize mesh...";
    zpLog(interface) << getCounts();
    if (interface)
        interface->startTimer();

    std::free(ancestors);
    ancestors = nullptr;
    gpuSplit = false;
    if (!hasTexCoords) {
        zpLog(interface) << "Mesh already optimized";
        ancestors = static_cast<uint32_t*>(allocate(numVertices, sizeof(uint32_t)));
        if (!ancestors)
            return false;
        for (uint32_t i = 0; i < numVertices; ++i)
            ancestors[i] = i;
        if (interface)
            interface->logDoneTimer();
        return true;
    }

    // Per vertex the chain of its GPU vertices, searched by texture-coordinate index (never by value).
    // A vertex with many texture coordinates is looked up in a table instead, so no chain is walked long.
    constexpr uint32_t kLongChain = 16;
    std::vector<uint32_t> head(numVertices, kNone);
    std::vector<uint8_t> chainLength(numVertices, 0);
    std::unordered_map<uint64_t, uint32_t> longChains;
    std::vector<uint32_t> source;
    std::vector<uint32_t> sourceNormal;
    std::vector<uint32_t> texIndex;
    std::vector<uint32_t> next;
    source.reserve(numVertices);
    sourceNormal.reserve(numVertices);
    texIndex.reserve(numVertices);
    next.reserve(numVertices);
    const auto key = [](uint32_t v, uint32_t t) { return (uint64_t(v) << 32) | t; };
    auto* newTriangles = static_cast<ZpReferenceTriangle*>(allocate(numTriangles, sizeof(ZpReferenceTriangle)));
    if (!newTriangles)
        return false;
    for (uint32_t i = 0; i < numTriangles; ++i) {
        ZpReferenceTriangle tri = triangles[i];
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = tri.v[k];
            const uint32_t t = tri.t[k];
            uint32_t g = kNone;
            if (chainLength[v] < kLongChain) {
                g = head[v];
                while (g != kNone && texIndex[g] != t)
                    g = next[g];
            } else {
                const auto found = longChains.find(key(v, t));
                if (found != longChains.end())
                    g = found->second;
            }
            if (g == kNone) {
                g = uint32_t(source.size());
                source.push_back(v);
                sourceNormal.push_back(tri.n[k]);
                texIndex.push_back(t);
                next.push_back(head[v]);
                head[v] = g;
                if (chainLength[v] < kLongChain && ++chainLength[v] == kLongChain)
                    for (uint32_t c = g; c != kNone; c = next[c])
                        longChains.emplace(key(v, texIndex[c]), c);
                else if (chainLength[v] == kLongChain)
                    longChains.emplace(key(v, t), g);
            }
            tri.v[k] = g;
        }
        newTriangles[i] = tri;
    }
    const uint32_t count = uint32_t(source.size());
    zpLog(interface) << "Added vertices" << count;

    // The arrays found here stay as they are: the loading pipeline keeps them and hands them back.
    ZpReferenceTriangle* original = triangles;
    triangles = newTriangles;
    if (!updateSplitMesh(source.data(), sourceNormal.data(), texIndex.data(), ancestors, count)) {
        triangles = original;
        std::free(newTriangles);
        return false;
    }
    gpuSplit = true;

    zpLog(interface) << getCounts();
    if (interface)
        interface->logDoneTimer();
    return true;
}

bool ZpReferenceMesh::updateSplitMesh(const uint32_t* sourceVertex, const uint32_t* sourceNormal,
                                      const uint32_t* sourceTexCoord, const uint32_t* indexMap, uint32_t count)
{
    float* newVertices = static_cast<float*>(allocate(count, 3 * sizeof(float)));
    float* newNormals = newVertices ? static_cast<float*>(allocate(count, 3 * sizeof(float))) : nullptr;
    float* newTexCoords = newNormals && hasTexCoords ? static_cast<float*>(allocate(count, 2 * sizeof(float))) : nullptr;
    uint8_t* newColors = nullptr;
    if (newNormals && (newTexCoords || !hasTexCoords) && hasVertexColors)
        newColors = static_cast<uint8_t*>(allocate(count, 3));
    uint32_t* newMap = newNormals && (newTexCoords || !hasTexCoords) && (newColors || !hasVertexColors)
                           ? static_cast<uint32_t*>(allocate(count, sizeof(uint32_t)))
                           : nullptr;
    if (!newMap) {
        std::free(newVertices);
        std::free(newNormals);
        std::free(newTexCoords);
        std::free(newColors);
        return false;
    }
    // Gather: every new vertex takes its source's position, colour and index-map entry, the normal it
    // was made with and its texture coordinate (copies on a seam share position, normal and colour).
    const float* oldVertices = vertices;
    const float* oldNormals = vertexNormals;
    const float* oldTexCoords = texCoords;
    const uint8_t* oldColors = vertexColors;
    const bool withTexCoords = hasTexCoords;
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, count, 1024), [&](const tbb::blocked_range<uint32_t>& r) {
        for (uint32_t i = r.begin(); i != r.end(); ++i) {
            const uint32_t s = sourceVertex[i];
            newMap[i] = indexMap ? indexMap[s] : s;
            std::memcpy(newVertices + 3 * size_t(i), oldVertices + 3 * size_t(s), 12);
            std::memcpy(newNormals + 3 * size_t(i), oldNormals + 3 * size_t(sourceNormal[i]), 12);
            if (withTexCoords)
                std::memcpy(newTexCoords + 2 * size_t(i), oldTexCoords + 2 * size_t(sourceTexCoord[i]), 8);
            if (newColors)
                std::memcpy(newColors + 3 * size_t(i), oldColors + 3 * size_t(s), 3);
        }
    });
    // The replaced arrays are not freed: whoever split the mesh keeps them.
    vertices = newVertices;
    vertexNormals = newNormals;
    if (withTexCoords) {
        texCoords = newTexCoords;
        numTexCoords = count;
    }
    if (hasVertexColors) {
        vertexColors = newColors;
        numVertexColors = count;
    }
    if (indexMap == ancestors)
        std::free(ancestors);
    ancestors = newMap;
    numVertices = count;
    numVertexNormals = count;

    // Corners: every triangle's normal (and texture-coordinate) indices become its vertex indices.
    ZpReferenceTriangle* tris = triangles;
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numTriangles, 1024), [=](const tbb::blocked_range<uint32_t>& r) {
        for (uint32_t i = r.begin(); i != r.end(); ++i) {
            for (int k = 0; k < 3; ++k) {
                tris[i].n[k] = tris[i].v[k];
                if (withTexCoords)
                    tris[i].t[k] = tris[i].v[k];
            }
        }
    });
    return true;
}

bool ZpReferenceMesh::buildVBO()
{
    zpLog(interface) << "Upload mesh...";
    if (interface)
        interface->startTimer();

    const uint32_t budget = batchSize == 0 ? kDefaultBatchSize : std::min(batchSize, kMaxBatchSize);
    const size_t slotCount = size_t(budget) + 12;
    // A vertex belongs to the batch being filled when its stamp is the batch's serial number, so nothing
    // has to be cleared between batches.
    QOpenGLContext* context = QOpenGLContext::currentContext();
    const bool gl = context && ensureGl(interface);
    // The vertex data of a batch is staged only for an upload; without a context only the batches'
    // make-up is recorded.
    const size_t staged = gl ? slotCount : 0;
    std::vector<uint32_t> stamp(numVertices, 0);
    std::unique_ptr<uint32_t[]> local(new uint32_t[numVertices]);
    std::unique_ptr<uint32_t[]> slotVertex(new uint32_t[slotCount]);
    std::vector<float> slotPositions(staged * 3);
    std::vector<float> slotNormals(staged * 3);
    std::vector<uint8_t> slotMask(staged, 0);
    std::vector<uint8_t> slotColors(hasVertexColors ? staged * 3 : 0);
    std::vector<float> slotTexCoords(hasTexCoords ? staged * 2 : 0);
    // A batch holds at most its group's triangles: the index staging is sized from the lists it is filled
    // from, not from the triangle count, so that a list naming a triangle twice cannot write past it.
    size_t largestGroup = 0;
    for (const ZpReferenceMeshGroup* group : groups)
        largestGroup = std::max(largestGroup, size_t(group->numTriangles));
    std::unique_ptr<uint16_t[]> indices(new uint16_t[largestGroup * 3 + 3]);
    zpLog(interface) << "Batch size:" << budget;
    if (!gl)
        zpLog(interface) << "Warning:" << "No OpenGL context: the reference mesh gets no GPU buffers";

    flushVertices.clear();
    flushRefs.clear();
    flushVertices.reserve(numVertices);
    flushRefs.reserve(numVertices);

    uint32_t serial = 1;
    uint32_t totalBatches = 0;
    for (ZpReferenceMeshGroup* group : groups) {
        group->numBatches = 0;
        zpLog(interface) << "Batch" << group->numTriangles << "triangles from group" << group->initialName;
        uint32_t k = 0;
        uint32_t m = 0;
        const uint32_t n = group->numTriangles;
        for (uint32_t j = 0; j <= n; ++j) {
            if (k >= budget || j == n) {
                const int32_t batch = int32_t(group->numBatches);
                for (uint32_t l = 0; l < k; ++l) {
                    const uint32_t v = slotVertex[l];
                    flushVertices.push_back(v);
                    flushRefs.push_back(ZpGpuRef{group, batch, uint16_t(l)});
                    if (!gl)
                        continue;
                    std::memcpy(&slotPositions[3 * size_t(l)], vertices + 3 * size_t(v), 12);
                    std::memcpy(&slotNormals[3 * size_t(l)], vertexNormals + 3 * size_t(v), 12);
                    if (hasVertexColors)
                        std::memcpy(&slotColors[3 * size_t(l)], vertexColors + 3 * size_t(v), 3);
                    if (hasTexCoords)
                        std::memcpy(&slotTexCoords[2 * size_t(l)], texCoords + 2 * size_t(v), 8);
                }
                GLuint names[6] = {0, 0, 0, 0, 0, 0};
                if (gl) {
                    const auto upload = [this](GLenum target, GLenum usage, GLuint& name, const void* data,
                                               size_t bytes) {
                        glGenBuffers(1, &name);
                        glBindBuffer(target, name);
                        glBufferData(target, GLsizeiptr(bytes), data, usage);
                    };
                    upload(GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW, names[0], slotPositions.data(), 12 * size_t(k));
                    upload(GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW, names[1], slotNormals.data(), 12 * size_t(k));
                    if (hasTexCoords)
                        upload(GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW, names[2], slotTexCoords.data(), 8 * size_t(k));
                    upload(GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW, names[3], slotMask.data(), size_t(k));
                    if (hasVertexColors)
                        upload(GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW, names[4], slotColors.data(), 3 * size_t(k));
                    upload(GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW, names[5], indices.get(), 6 * size_t(m));
                }
                group->positionBuffers.push_back(names[0]);
                group->normalBuffers.push_back(names[1]);
                group->texCoordBuffers.push_back(names[2]);
                group->maskBuffers.push_back(names[3]);
                group->colorBuffers.push_back(names[4]);
                group->indexBuffers.push_back(names[5]);
                group->triangleCounts.push_back(m);
                group->batchVertexCounts.push_back(k);
                ++group->numBatches;
                ++totalBatches;
                ++serial;
                k = 0;
                m = 0;
            }
            if (j < n) {
                const ZpReferenceTriangle& tri = triangles[group->triangles[j]];
                for (int c = 0; c < 3; ++c) {
                    const uint32_t v = tri.v[c];
                    if (stamp[v] != serial) {
                        stamp[v] = serial;
                        local[v] = k;
                        slotVertex[k++] = v;
                    }
                    indices[3 * size_t(m) + size_t(c)] = uint16_t(local[v]);
                }
                ++m;
            }
        }
        zpLog(interface) << "Added" << group->numBatches << "batches per group";
    }
    if (gl) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gpuContext = context;
    } else {
        gpuContext.clear();
    }
    zpLog(interface) << "GPU stats:" << getCounts();
    zpLog(interface) << "Added" << totalBatches << "batches";
    if (interface)
        interface->logDoneTimer();
    return true;
}

bool ZpReferenceMesh::buildRefs()
{
    zpLog(interface) << "Build refs...";
    if (interface)
        interface->startTimer();
    try {
        const size_t n = flushRefs.size();
        std::vector<uint32_t> order(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = uint32_t(i);
        // Per GPU vertex its copies in the order the batches were made ...
        packByKey(numGpuVertices, n, [this](uint32_t i) { return flushVertices[i]; }, flushRefs, order,
                  splitVertexGpuRefs);
        if (!gpuSplit && numGpuVertices == numVertices) {
            // ... which, without a split, are already the lists of the stored vertices.
            vertexGpuRefs = std::move(splitVertexGpuRefs);
        } else {
            // ... then per stored vertex, the copies of its GPU vertices in GPU-vertex order.
            std::vector<uint32_t> owner(n);
            for (uint32_t s = 0; s < numGpuVertices; ++s) {
                const uint32_t ancestor = ancestors && ancestors[s] < numVertices ? ancestors[s] : 0;
                for (uint32_t e = splitVertexGpuRefs.offsets[s]; e < splitVertexGpuRefs.offsets[s + 1]; ++e)
                    owner[e] = ancestor;
            }
            packByKey(numVertices, n, [&owner](uint32_t i) { return owner[i]; }, splitVertexGpuRefs.entries, order,
                      vertexGpuRefs);
        }
    } catch (const std::bad_alloc&) {
        if (interface)
            interface->memoryError();
        return false;
    }
    zpLog(interface) << "Processed" << numGpuVertices << "refs.";
    if (interface)
        interface->logDoneTimer();
    splitVertexGpuRefs.clear();
    flushVertices = std::vector<uint32_t>();
    flushRefs = std::vector<ZpGpuRef>();
    return true;
}

void ZpReferenceMesh::clearVBO()
{
    zpLog(interface) << "Clear reference mesh patches...";
    // Buffers can only be deleted in the context that made them; without it they go with the context.
    const bool gl = hasGpuBuffers() && isCurrent(gpuContext.data()) && ensureGl(interface);
    for (ZpReferenceMeshGroup* group : groups) {
        zpLog(interface) << "Clear patches for group" << group->initialName;
        if (gl) {
            for (uint32_t b = 0; b < group->numBatches && b < group->positionBuffers.size(); ++b) {
                const GLuint names[6] = {group->positionBuffers[b], group->maskBuffers[b], group->normalBuffers[b],
                                         group->texCoordBuffers[b], group->indexBuffers[b], group->colorBuffers[b]};
                for (GLuint name : names)
                    if (name != 0)
                        glDeleteBuffers(1, &name);
            }
        }
        zpLog(interface) << "Done";
        group->numBatches = 0;
        group->positionBuffers.clear();
        group->colorBuffers.clear();
        group->maskBuffers.clear();
        group->normalBuffers.clear();
        group->texCoordBuffers.clear();
        group->indexBuffers.clear();
        group->triangleCounts.clear();
        group->batchVertexCounts.clear();
    }
    gpuContext.clear();
    maskOutOfDate = false;
    zpLog(interface) << "Done";
}
