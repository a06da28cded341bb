// One mask stroke of the mask tool: per touched vertex one 64-bit record, the vertex index in bits 0-31, its mask
// byte before the stroke in bits 32-39 and after it in bits 40-47. Undo and redo write the bytes back (and to the
// GPU copy) on the reference found again by id.
#pragma once

#include "framework/ZpUndoCommand.h"

#include <cstdint>
#include <vector>

class ZpReferenceMesh;

class ZpReferenceMaskToolUndoCommand : public ZpToolUndoCommand
{
public:
    // One record for every vertex whose `touched` flag is set, in index order, from the press-time bytes and
    // the reference's current ones. Flags beyond the reference's vertex count are ignored.
    ZpReferenceMaskToolUndoCommand(const QString& text, ZpTool* tool, ZpReferenceMesh* reference,
                                   const std::vector<uint8_t>& touched, const std::vector<uint8_t>& before);

    void undo() override;
    void redo() override;

    static uint64_t record(uint32_t vertex, uint8_t before, uint8_t after)
    {
        return uint64_t(vertex) | (uint64_t(before) << 32) | (uint64_t(after) << 40);
    }
    static uint32_t vertexOf(uint64_t r) { return uint32_t(r & 0xFFFFFFFFu); }
    static uint8_t beforeOf(uint64_t r) { return uint8_t((r >> 32) & 0xFFu); }
    static uint8_t afterOf(uint64_t r) { return uint8_t((r >> 40) & 0xFFu); }

    std::vector<uint64_t> records;

private:
    void apply(bool after);
};
