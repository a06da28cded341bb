// The mask tool's stroke step: the touched vertices' bytes before and after.
#include "tools/referencemask/ZpReferenceMaskToolUndoCommand.h"

#include "app/ZpInterface.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/ZpReferenceMeshUndo.h"

#include <algorithm>

ZpReferenceMaskToolUndoCommand::ZpReferenceMaskToolUndoCommand(const QString& text, ZpTool* tool,
                                                               ZpReferenceMesh* reference,
                                                               const std::vector<uint8_t>& touched,
                                                               const std::vector<uint8_t>& before)
    : ZpToolUndoCommand(text, tool)
{
    if (!reference || !reference->mask)
        return;
    const size_t count = std::min({touched.size(), before.size(), size_t(reference->numVertices)});
    for (size_t i = 0; i < count; ++i)
        if (touched[i])
            records.push_back(record(uint32_t(i), before[i], reference->mask[i]));
}

void ZpReferenceMaskToolUndoCommand::apply(bool after)
{
    ZpReferenceMesh* reference = zpFindReferenceMesh(scene, objectId);
    if (!reference || !reference->mask)
        return;
    for (uint64_t r : records) {
        const uint32_t v = vertexOf(r);
        // A reload may have left the reference with fewer vertices than were recorded.
        if (v < reference->numVertices)
            reference->setMask(v, after ? afterOf(r) : beforeOf(r), true);
    }
    reference->updateMask(std::vector<uint32_t>());
    if (interface)
        interface->refresh();
}

void ZpReferenceMaskToolUndoCommand::undo()
{
    // The base logs and stops when the reference left the scene.
    if (!updateObjectPointer())
        return;
    ZpToolUndoCommand::undo();
    apply(false);
}

void ZpReferenceMaskToolUndoCommand::redo()
{
    if (!updateObjectPointer())
        return;
    const bool first = skipRedo;
    ZpToolUndoCommand::redo();
    // The push's redo finds the mask already holding the after bytes.
    if (first)
        return;
    apply(true);
}
