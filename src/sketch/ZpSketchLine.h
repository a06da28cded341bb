// ZpSketchLine: a polyline traced on the reference surface (ordered points with their surface normals),
// the raw material of the guide lines and the sketch-based tools. A line is also a value store, so tools
// can hang named values on it. This is the part the scene needs (points, crease flag, id, copying); the
// sketch work adds parametrisation, smoothing, resampling, divisions and drawing.
#pragma once

#include "app/ZpProperties.h"
#include "scene/ZpGeometryTypes.h"

#include <QList>

class ZpInterface;
class ZpSketch;

struct ZpSketchLinePoint
{
    Vec3 position;
    // Unit surface normal where the point was traced.
    Vec3 normal;
    // The sketch splits the line here when it performs cuts.
    bool cutMark = false;
    // The point takes part in smoothing.
    bool smoothable = false;
};

class ZpSketchLine : public ZpProperties
{
    Q_OBJECT
public:
    ZpSketchLine(ZpInterface* interface, QObject* parent);
    // A copy of the other line under the given interface and parent: flags, ids and points; not its
    // selection and not its sketch.
    ZpSketchLine(const ZpSketchLine& other, ZpInterface* interface, QObject* parent);

    ZpInterface* interface = nullptr;
    QList<ZpSketchLinePoint> points;
    // Set by the sketch that owns the line.
    ZpSketch* sketch = nullptr;
    bool crease = false;
    bool selected = false;
    bool closed = false;
    int selectedPoint = -1;
    unsigned long long startVertex = 0;
    unsigned long long endVertex = 0;
    // The line's id within its sketch; positive once the sketch has added it.
    unsigned long long id = 0;

    void addPoint(const ZpSketchLinePoint& point) { points.append(point); }
    void addPoint(const Vec3& position, const Vec3& normal, bool smoothable);
    // Empties the points.
    void clear() { points.clear(); }
};
