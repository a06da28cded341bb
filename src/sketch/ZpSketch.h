// ZpSketch: an owned, ordered set of sketch lines drawn on the reference surface. The scene keeps one as
// its guide-line sketch (saved in scene files, turned into direction constraints for remeshing); tools and
// the laser keep their own. This is the part the scene needs (adding, copying and clearing lines); the
// sketch work adds welding into vertices, polygons, patches, snapshots and drawing.
#pragma once

#include <QList>
#include <QObject>

class ZpInterface;
class ZpScene;
class ZpSketchLine;

class ZpSketch : public QObject
{
    Q_OBJECT
public:
    ZpSketch(ZpInterface* interface, QObject* parent);
    ~ZpSketch() override;

    ZpInterface* interface = nullptr;
    ZpScene* scene = nullptr;
    // Owned, in insertion order.
    QList<ZpSketchLine*> lines;
    ZpSketchLine* selectedLine = nullptr;
    // Id of the next line added without an explicit id.
    unsigned long long nextLineId = 1;

    // A new line owned by the sketch with the given id (0: the next free id) and crease flag; selected
    // when asked.
    ZpSketchLine* addLine(bool crease, bool select, unsigned long long id);
    void selectLine(ZpSketchLine* line);
    // Copies every line into the other sketch (as new lines of that sketch).
    void copyTo(ZpSketch* other) const;
    // Removes every line.
    void clear();
};
