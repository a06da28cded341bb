// Sketch line: construction, copying and appending points.
#include "sketch/ZpSketchLine.h"

ZpSketchLine::ZpSketchLine(ZpInterface* ui, QObject* parent) : ZpProperties(parent), interface(ui)
{
    // Values hung on a line by tools are not announced.
    silent = true;
}

ZpSketchLine::ZpSketchLine(const ZpSketchLine& other, ZpInterface* ui, QObject* parent)
    : ZpProperties(&other, parent), interface(ui)
{
    silent = true;
    points = other.points;
    crease = other.crease;
    closed = other.closed;
    selectedPoint = other.selectedPoint;
    startVertex = other.startVertex;
    endVertex = other.endVertex;
    id = other.id;
}

void ZpSketchLine::addPoint(const Vec3& position, const Vec3& normal, bool smoothable)
{
    ZpSketchLinePoint point;
    point.position = position;
    point.normal = normal;
    point.smoothable = smoothable;
    points.append(point);
}
