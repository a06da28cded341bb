// Sketch-snapshot undo steps of the line-drawing tools.
#include "tools/referenceguides/ZpSketchToolUndoCommand.h"

#include "app/ZpInterface.h"
#include "framework/ZpTool.h"
#include "sketch/ZpSketch.h"

ZpSketchToolUndoCommand::ZpSketchToolUndoCommand(const QString& text, ZpTool* tool, ZpSketch* s)
    : ZpToolUndoCommand(text, tool), sketch(s)
{
    before = new ZpSketch();
    after = new ZpSketch();
    if (sketch) {
        before->interface = sketch->interface;
        after->interface = sketch->interface;
        sketch->copySnapshotTo(before);
        sketch->copyTo(after);
    }
}

ZpSketchToolUndoCommand::~ZpSketchToolUndoCommand()
{
    delete after;
    delete before;
}

void ZpSketchToolUndoCommand::restore(const ZpSketch* state)
{
    if (!sketch || !state)
        return;
    state->copyTo(sketch);
    if (tool)
        tool->reset();
    if (interface)
        interface->refresh();
}

void ZpSketchToolUndoCommand::undo()
{
    // The base stops (and logs) when the target object has left the scene.
    if (!updateObjectPointer())
        return;
    ZpToolUndoCommand::undo();
    restore(before);
}

void ZpSketchToolUndoCommand::redo()
{
    if (!updateObjectPointer())
        return;
    const bool first = skipRedo;
    ZpToolUndoCommand::redo();
    // The push's redo would copy a state equal to the live one.
    if (first)
        return;
    restore(after);
}
