// One step of a line-drawing tool on its sketch: copies of the sketch before the step (its undo snapshot)
// and after it. Undo and redo copy one of them back into the live sketch and reset the tool, so the
// tool's transient state never points into lines that were replaced.
#pragma once

#include "framework/ZpUndoCommand.h"

class ZpSketch;
class ZpTool;

class ZpSketchToolUndoCommand : public ZpToolUndoCommand
{
public:
    // Reads the live sketch's last snapshot and its current content; the live sketch is not changed.
    ZpSketchToolUndoCommand(const QString& text, ZpTool* tool, ZpSketch* sketch);
    ~ZpSketchToolUndoCommand() override;

    void undo() override;
    void redo() override;

    ZpSketch* sketch = nullptr;
    ZpSketch* before = nullptr;
    ZpSketch* after = nullptr;

private:
    void restore(const ZpSketch* state);
};

// The guide-lines tool's step.
class ZpReferenceGuidesToolUndoCommand : public ZpSketchToolUndoCommand
{
public:
    using ZpSketchToolUndoCommand::ZpSketchToolUndoCommand;
};

// The draw tool's step (the same behaviour under its own name).
class ZpDrawToolUndoCommand : public ZpSketchToolUndoCommand
{
public:
    using ZpSketchToolUndoCommand::ZpSketchToolUndoCommand;
};
