// The tubes tool's loops: the laser's section of one stroke becomes a closed loop, either the convex outline
// of the whole section in its plane (resampled, started at the side facing the viewer) or the nearest closed
// section line as the laser gave it.
#include "tools/tubes/ZpTubes.h"

#include "scene/ZpScene.h"
#include "sketch/ZpLaser.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "tools/tubes/QHull.h"

#include <cmath>
#include <limits>

namespace {

Vec3 normalizedOrZero(const Vec3& v)
{
    const float l = std::sqrt(dot(v, v));
    return l > 0.f ? v / l : v;
}

} // namespace

void ZpTubes::processLaser()
{
    if (!laser || !laser->sketch || !scene)
        return;
    if (precise)
        preciseLoop();
    else
        hullLoop();
}

void ZpTubes::preciseLoop()
{
    const ZpSketchLine* nearest = nullptr;
    float best = std::numeric_limits<float>::max();
    for (const ZpSketchLine* line : laser->sketch->lines) {
        if (!line || !line->closed || line->points.isEmpty())
            continue;
        const float depth = scene->projectOnScreen(line->points.first().position, true, false).z;
        // Depth -1 marks a point outside the depth range: not on screen, so never the nearest.
        if (depth < 0.f)
            continue;
        if (!nearest || depth < best) {
            best = depth;
            nearest = line;
        }
    }
    if (nearest) {
        ZpSketchLine* loop = loopSketch->addLine(false, false, 0);
        loop->copyFromLine(nearest);
        loop->generateParamPoints(divisions + 1);
    }
    regenerateParamPoints(loopSketch);
}

void ZpTubes::hullLoop()
{
    sectionPoints.clear();
    hullPoints.clear();
    planeAxis = laser->planeNormal;
    sectionCentroid = Vec3();
    for (const ZpSketchLine* line : laser->sketch->lines)
        for (const ZpSketchLinePoint& p : line->points) {
            sectionPoints.push_back({p.position, p.normal});
            sectionCentroid += p.position;
        }
    if (sectionPoints.empty())
        return;
    sectionCentroid /= float(sectionPoints.size());
    cameraAxis = normalizedOrZero(scene->getCameraDir());
    thirdAxis = normalizedOrZero(cross(cameraAxis, planeAxis));

    QHull hull;
    hull.points.reserve(sectionPoints.size());
    for (size_t i = 0; i < sectionPoints.size(); ++i) {
        const Vec3 d = sectionPoints[i].position - sectionCentroid;
        hull.points.push_back(Point2D{dot(cameraAxis, d), dot(thirdAxis, d), int(i)});
    }
    hull.initialize();
    // Fewer than three distinct points span no loop, and a loop of no length cannot be resampled.
    if (hull.distinctCount() < 3)
        return;
    // Two pieces list their extreme points out of turn: the falling-index order would cross itself.
    if (!hull.followsHull())
        hull.sortAroundHull();
    for (const Point2D& p : hull.hull)
        if (p.index >= 0 && size_t(p.index) < sectionPoints.size())
            hullPoints.push_back(sectionPoints[size_t(p.index)]);

    ZpSketchLine* loop = loopSketch->addLine(false, false, 0);
    for (const ZpTubesPoint& p : hullPoints)
        loop->addPoint(p.position, p.normal, true);
    loop->addPoint(hullPoints.front().position, hullPoints.front().normal, true);
    loop->resample(loop->getLength() / float(divisions) / 100.f);
    loop->closed = true;
    loopSketch->centerLine(Vec2(float(strokeStart[0] + strokeEnd[0]) / 2.f, float(strokeStart[1] + strokeEnd[1]) / 2.f),
                           loop);
    loop->generateParamPoints(divisions + 1);
    regenerateParamPoints(loopSketch);
}
