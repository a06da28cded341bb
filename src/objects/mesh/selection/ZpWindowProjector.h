// The scene's window projection with its matrices taken once, for projecting many points: the product of the
// camera matrices in single precision, then each point in double precision. The mesh's whole projection passes
// and the tools that keep window positions up to date use this one code, so a point projected by either holds
// the same bits.
#pragma once

#include "geometry/ZpVec.h"

#include <QMatrix4x4>

#include <algorithm>

class ZpWindowProjector
{
public:
    // Invalid: every point projects to (0, 0, -1).
    ZpWindowProjector() = default;
    ZpWindowProjector(const QMatrix4x4& projection, const QMatrix4x4& modelView, int width, int height)
        : valid(true), width(width), height(height)
    {
        const QMatrix4x4 combined = projection * modelView;
        const float* d = combined.constData();
        // Column-major, as the toolkit stores it.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = double(d[c * 4 + r]);
    }

    // Window x, row from the top and depth in [0, 1] (-1 outside the depth range); with clamp the point is
    // kept inside the viewport.
    Vec3 project(const Vec3& p, bool clamp = false) const
    {
        if (!valid)
            return Vec3(0.f, 0.f, -1.f);
        double clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = m[r][0] * p.x + m[r][1] * p.y + m[r][2] * p.z + m[r][3];
        if (clip[3] == 0.0)
            return Vec3(0.f, 0.f, -1.f);
        const double nx = clip[0] / clip[3];
        const double ny = clip[1] / clip[3];
        const double nz = clip[2] / clip[3];
        double wx = (nx + 1.0) * 0.5 * width;
        double row = height - (ny + 1.0) * 0.5 * height;
        double depth = (nz + 1.0) * 0.5;
        if (clamp) {
            wx = std::min(std::max(wx, 0.0), double(std::max(width - 1, 0)));
            row = std::min(std::max(row, 0.0), double(std::max(height - 1, 0)));
        }
        if (depth > 1.0 || depth < 0.0)
            depth = -1.0;
        return Vec3(float(wx), float(row), float(depth));
    }

private:
    bool valid = false;
    double m[4][4] = {};
    int width = 0;
    int height = 0;
};
