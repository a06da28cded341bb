// Reference groups, colours, vertex-colour interpolation, the per-vertex mask with its GPU copies and
// undo steps, and the texture.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpLog.h"
#include "framework/ZpPreferences.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"
#include "objects/referencemesh/ZpReferenceMeshUndo.h"
#include "scene/ZpTexture.h"

#include <QOpenGLContext>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// --- groups -----------------------------------------------------------------------------------------------

ZpReferenceMeshGroup* ZpReferenceMesh::addGroup(const char* groupName)
{
    // A null name is treated as an empty one, as in findGroup.
    return addGroup(QString::fromUtf8(groupName ? groupName : ""));
}

ZpReferenceMeshGroup* ZpReferenceMesh::addGroup(const QString& groupName)
{
    if (groups.size() >= kMaxGroups) {
        zpLog(interface) << "Warning:" << "Maximum number of groups reached! Using group World!";
        return groups[0];
    }
    if (ZpReferenceMeshGroup* existing = findGroup(groupName))
        return existing;
    return appendGroup(groupName);
}

// Adds without looking for an existing group of that name or checking the maximum; addGroup does
// both before it calls this.
ZpReferenceMeshGroup* ZpReferenceMesh::appendGroup(const QString& groupName)
{
    zpLog(interface) << "Adding group" << groupName;
    auto* group = new ZpReferenceMeshGroup();
    group->initialName = groupName;
    group->name = groupName;
    // Taken before the push_back, so the index equals the group's position in the list. updateMask
    // relies on this when it finds a batch through ref.group->index.
    group->index = uint8_t(groups.size());
    group->color = randomColor(1);
    // Kept apart from the current colour so that resetColor can return to it.
    group->initialColor = group->color;
    groups.push_back(group);
    zpLog(interface) << "Done";
    return group;
}

ZpReferenceMeshGroup* ZpReferenceMesh::findGroup(const char* groupName) const
{
    return findGroup(QString::fromUtf8(groupName ? groupName : ""));
}

// Compares the name given at creation, not the current one, so a changed name does not affect the
// lookup. The first match wins.
ZpReferenceMeshGroup* ZpReferenceMesh::findGroup(const QString& groupName) const
{
    for (ZpReferenceMeshGroup* group : groups)
        if (group->initialName == groupName)
            return group;
    return nullptr;
}

void ZpReferenceMesh::resetColor()
{
    // Index 0 stands for the reference as a whole: the "color" property is reset then, and a
    // group's own colour only for higher indices.
    const uint32_t g = getSelectedGroupIndex();
    if (g != 0) {
        ZpReferenceMeshGroup* group = groups[g];
        auto* command = new ZpReferenceMeshGroupUndoCommand(QStringLiteral("Reset Group Color"), id, uint8_t(g), connection);
        command->afterColor = group->initialColor;
        // The interface takes over the command; without one nobody else holds it, so it is deleted
        // here. Either way this happens while the group still has its old colour.
        if (interface)
            interface->storeUndo(command);
        else
            delete command;
        group->color = group->initialColor;
    } else {
        const QColor colour = preferences ? preferences->getColor("referenceColor") : QColor();
        storePropertyUndo1(QStringLiteral("Reset Reference Color"), QStringLiteral("color"), QVariant(colour));
        setColor(QStringLiteral("color"), colour);
    }
    if (interface)
        interface->refresh();
}

// --- vertex colours -----------------------------------------------------------------------------------------

void ZpReferenceMesh::baryEvalColor(uint32_t triangle, float u, float v, float& r, float& g, float& b) const
{
    if (!hasVertexColors) {
        r = g = b = 1.0f;
        return;
    }
    const ZpReferenceTriangle& t = triangles[triangle];
    // The weight of corner 0 is what u and v leave over; u belongs to corner 1 and v to corner 2.
    // With u = v = 0.25 corner 0 weighs 0.5, so a red of 255 there and 0 at the others gives 0.5.
    const float a = float(1.0 - double(u) - double(v));
    const uint8_t* c0 = vertexColors + 3 * size_t(t.v[0]);
    const uint8_t* c1 = vertexColors + 3 * size_t(t.v[1]);
    const uint8_t* c2 = vertexColors + 3 * size_t(t.v[2]);
    float out[3];
    for (int k = 0; k < 3; ++k)
        out[k] = a * (float(c0[k]) / 255.0f) + u * (float(c1[k]) / 255.0f) + v * (float(c2[k]) / 255.0f);
    r = out[0];
    g = out[1];
    b = out[2];
}

void ZpReferenceMesh::baryEvalColor(uint32_t triangle, float u, float v, uint8_t& r, uint8_t& g, uint8_t& b) const
{
    if (!hasVertexColors) {
        r = g = b = 255;
        return;
    }
    float fr, fg, fb;
    baryEvalColor(triangle, u, v, fr, fg, fb);
    // Truncates instead of rounding: 0.5 becomes 127. Nothing is clamped, so u and v must describe
    // a point inside the triangle.
    r = uint8_t(double(fr) * 255.0);
    g = uint8_t(double(fg) * 255.0);
    b = uint8_t(double(fb) * 255.0);
}

// --- mask -------------------------------------------------------------------------------------------------

void ZpReferenceMesh::uploadMaskByte(uint32_t vertex)
{
    // The lists are empty until buildRefs has run; the mask byte is then changed in memory only.
    if (vertex >= vertexGpuRefs.size())
        return;
    if (!isCurrent(gpuContext.data()) || !ensureGl(interface)) {
        // No current context: the buffers take the whole mask at the next drawing.
        maskOutOfDate = hasGpuBuffers();
        return;
    }
    const uint8_t value = mask[vertex];
    // A vertex can have several copies, on texture seams and in every batch that uses it, and all
    // must get the same value. The mask buffer holds one byte per batch vertex, so ref.index is
    // also the byte offset.
    for (const ZpGpuRef& ref : vertexGpuRefs[vertex]) {
        glBindBuffer(GL_ARRAY_BUFFER, ref.group->maskBuffers[size_t(ref.batch)]);
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(ref.index), 1, &value);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ZpReferenceMesh::setMask(uint32_t vertex, uint8_t value, bool upload)
{
    mask[vertex] = value;
    if (upload)
        uploadMaskByte(vertex);
    // The flag is only raised here: a 0 written to one vertex says nothing about the others. Both
    // updateMask variants recount it.
    if (value != 0)
        hasMask = true;
}

void ZpReferenceMesh::setMaskF(uint32_t vertex, float value, bool upload)
{
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    // Clamped first, then truncated: 0.5 is stored as 127, and 1.7 as 255.
    setMask(vertex, uint8_t(double(clamped) * 255.0), upload);
}

void ZpReferenceMesh::updateMask()
{
    hasMask = mask && std::any_of(mask, mask + numVertices, [](uint8_t b) { return b != 0; });
    if (!mask || !hasGpuBuffers())
        return;
    if (!isCurrent(gpuContext.data()) || !ensureGl(interface)) {
        maskOutOfDate = true;
        return;
    }
    // One write per batch instead of one per vertex copy: the same bytes end up in every buffer.
    std::vector<std::vector<uint8_t>> bytes;
    // Running sums place all batches in one list. Groups with 2, 3 and 1 batches give 0, 2, 5, 6,
    // so batch 1 of group 1 is entry 3, and the last value is the total.
    std::vector<size_t> firstBatch(groups.size() + 1, 0);
    for (size_t g = 0; g < groups.size(); ++g)
        firstBatch[g + 1] = firstBatch[g] + groups[g]->numBatches;
    bytes.resize(firstBatch.back());
    for (size_t g = 0; g < groups.size(); ++g)
        for (uint32_t b = 0; b < groups[g]->numBatches; ++b)
            bytes[firstBatch[g] + b].assign(groups[g]->batchVertexCounts[b], 0);
    for (uint32_t v = 0; v < vertexGpuRefs.size() && v < numVertices; ++v)
        for (const ZpGpuRef& ref : vertexGpuRefs[v])
            bytes[firstBatch[ref.group->index] + size_t(ref.batch)][ref.index] = mask[v];
    for (size_t g = 0; g < groups.size(); ++g) {
        for (uint32_t b = 0; b < groups[g]->numBatches; ++b) {
            const std::vector<uint8_t>& batch = bytes[firstBatch[g] + b];
            // buildVBO records a batch without vertices for a group without triangles; there is
            // nothing to write for it.
            if (batch.empty())
                continue;
            glBindBuffer(GL_ARRAY_BUFFER, groups[g]->maskBuffers[b]);
            glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(batch.size()), batch.data());
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    maskOutOfDate = false;
}

// The mask must already hold the new values, since only their upload happens here. Indices beyond
// the vertex count are skipped.
void ZpReferenceMesh::updateMask(const std::vector<uint32_t>& changed)
{
    for (uint32_t v : changed)
        if (v < numVertices)
            uploadMaskByte(v);
    // Scans the whole mask, because the changed vertices may have been the last ones that were not
    // 0.
    hasMask = mask && std::any_of(mask, mask + numVertices, [](uint8_t b) { return b != 0; });
}

// To be called before the mask is edited, with saveMaskUndo after it. An earlier snapshot is
// dropped, and on failure none is left, so saveMaskUndo then stores no step.
bool ZpReferenceMesh::takeMaskSnapshot()
{
    std::free(maskSnapshot);
    maskSnapshot = nullptr;
    if (!mask)
        return false;
    maskSnapshot = static_cast<uint8_t*>(allocate(numVertices, 1));
    if (!maskSnapshot)
        return false;
    std::memcpy(maskSnapshot, mask, numVertices);
    return true;
}

void ZpReferenceMesh::saveMaskUndo(const QString& text)
{
    if (maskSnapshot && interface)
        interface->storeUndo(new ZpReferenceMaskUndoCommand(text, id, maskSnapshot, connection));
    // Released whether or not a step was stored, so each undo step needs a new takeMaskSnapshot.
    std::free(maskSnapshot);
    maskSnapshot = nullptr;
    if (interface)
        interface->refresh();
}

void ZpReferenceMesh::invertMask()
{
    for (uint32_t v = 0; v < numVertices; ++v)
        mask[v] = uint8_t(255 - mask[v]);
    // Inverting alters every byte (0 to 255, 100 to 155), so the full upload by batch is used, not
    // the list of changed vertices.
    updateMask();
}

void ZpReferenceMesh::blurMask()
{
    // Results go to a separate array: the parallel ranges still read the old mask, so the outcome
    // does not depend on their order.
    std::vector<uint8_t> blurred(numVertices, 0);
    const bool haveNeighbours = vertexNeighbours.size() == numVertices;
    const uint8_t* current = mask;
    const ZpVertexNeighbours& lists = vertexNeighbours;
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, haveNeighbours ? numVertices : 0, 1024),
                      [&](const tbb::blocked_range<uint32_t>& r) {
                          for (uint32_t v = r.begin(); v != r.end(); ++v) {
                              const ZpListSpan<uint32_t> around = lists.neighbourVertices(v);
                              if (around.empty())
                                  continue;
                              float sum = 0.f;
                              for (uint32_t n : around)
                                  sum += float(current[n]);
                              // The mean of the neighbours alone, without the vertex's own value,
                              // truncated: neighbours of 255 and 0 give 127.
                              blurred[v] = uint8_t(sum / float(around.size()));
                          }
                      });
    std::memcpy(mask, blurred.data(), numVertices);
    updateMask();
}

void ZpReferenceMesh::clearMask()
{
    // Only vertices that were not already 0 are collected, which limits the upload to their
    // copies.
    std::vector<uint32_t> changed;
    for (uint32_t v = 0; v < numVertices; ++v) {
        if (mask[v] != 0) {
            mask[v] = 0;
            changed.push_back(v);
        }
    }
    updateMask(changed);
}

// --- texture ------------------------------------------------------------------------------------------------

bool ZpReferenceMesh::loadTexture(const QString& path)
{
    // The old texture goes first, so a failed load leaves the mesh with no texture and hasTexture
    // false.
    releaseTexture();
    texture = new ZpTexture(path);
    if (texture->loaded) {
        hasTexture = true;
        setBool(QStringLiteral("useTexture"), true);
        // The path is recorded only once the texture has loaded.
        textureFilePath = path;
        return true;
    }
    setBool(QStringLiteral("useTexture"), false);
    delete texture;
    texture = nullptr;
    return false;
}

void ZpReferenceMesh::releaseTexture()
{
    if (texture) {
        delete texture;
        texture = nullptr;
    }
    hasTexture = false;
}
