// Sketch: the owned line list with its ids.
#include "sketch/ZpSketch.h"

#include "sketch/ZpSketchLine.h"

#include <algorithm>

ZpSketch::ZpSketch(ZpInterface* ui, QObject* parent) : QObject(parent), interface(ui)
{
}

ZpSketch::~ZpSketch()
{
    clear();
}

ZpSketchLine* ZpSketch::addLine(bool crease, bool select, unsigned long long id)
{
    auto* line = new ZpSketchLine(interface, this);
    line->sketch = this;
    line->crease = crease;
    if (id == 0)
        id = nextLineId;
    line->id = id;
    // An explicit id never lets a later automatic id repeat it.
    nextLineId = std::max(nextLineId, id + 1);
    lines.append(line);
    if (select)
        selectLine(line);
    return line;
}

void ZpSketch::selectLine(ZpSketchLine* line)
{
    for (ZpSketchLine* l : lines)
        l->selected = l == line;
    selectedLine = line;
}

void ZpSketch::copyTo(ZpSketch* other) const
{
    if (!other || other == this)
        return;
    for (const ZpSketchLine* line : lines) {
        auto* copy = new ZpSketchLine(*line, other->interface, other);
        copy->sketch = other;
        copy->id = other->nextLineId++;
        other->lines.append(copy);
    }
}

void ZpSketch::clear()
{
    selectedLine = nullptr;
    const QList<ZpSketchLine*> old = lines;
    lines.clear();
    qDeleteAll(old);
    nextLineId = 1;
}
