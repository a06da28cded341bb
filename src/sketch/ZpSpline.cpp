// Natural cubic splines: the tridiagonal system of uniform spacing solved by forward elimination and back
// substitution in single precision.
#include "sketch/ZpSpline.h"

#include <cmath>

// Solves for the slope D at each point, then builds one cubic a + bu + cu² + du³ per segment, with
// u from 0 to 1. Values 0, 1, 0 give slopes 1.5, 0, -1.5, and the first cubic is 1.5u - 0.5u³,
// which reaches 1 at u = 1. Fewer than two values give no cubics.
std::vector<ZpCubic> zpNaturalCubic(const std::vector<float>& x)
{
    std::vector<ZpCubic> cubics;
    if (x.size() < 2)
        return cubics;
    const size_t n = x.size() - 1;
    std::vector<float> gamma(n + 1), delta(n + 1), D(n + 1);
    // The end rows have 2 on the diagonal and the inner ones 4, which is what zero curvature at
    // both ends leads to. Each gamma stays above 0 and at most 0.5, so no divisor comes near zero.
    gamma[0] = 0.5f;
    for (size_t i = 1; i < n; ++i)
        gamma[i] = 1.f / (4.f - gamma[i - 1]);
    gamma[n] = 1.f / (2.f - gamma[n - 1]);

    delta[0] = 3.f * (x[1] - x[0]) * gamma[0];
    for (size_t i = 1; i < n; ++i)
        delta[i] = (3.f * (x[i + 1] - x[i - 1]) - delta[i - 1]) * gamma[i];
    delta[n] = (3.f * (x[n] - x[n - 1]) - delta[n - 1]) * gamma[n];

    D[n] = delta[n];
    // Counts down to 0 inclusive; the test before the decrement keeps the unsigned index from
    // wrapping.
    for (size_t i = n; i-- > 0;)
        D[i] = delta[i] - gamma[i] * D[i + 1];

    cubics.resize(n);
    for (size_t i = 0; i < n; ++i) {
        ZpCubic& c = cubics[i];
        c.a = x[i];
        c.b = D[i];
        c.c = 3.f * (x[i + 1] - x[i]) - 2.f * D[i] - D[i + 1];
        c.d = 2.f * (x[i] - x[i + 1]) + D[i] + D[i + 1];
    }
    return cubics;
}

namespace {

// Segment index and local parameter of t over `segments` segments; t = 1 is the end of the last one.
void locate(size_t segments, float t, size_t& index, float& u)
{
    const float s = float(segments) * t;
    float whole = std::floor(s);
    // Written as a negated test so that NaN also ends up in segment 0, as negative values do.
    if (!(whole >= 0.f))
        whole = 0.f;
    index = size_t(whole);
    // With 4 segments, t = 1 gives s = 4, which becomes segment 3 with u = 1.
    if (index >= segments)
        index = segments - 1;
    u = s - float(index);
}

template <typename Point>
std::vector<float> coordinate(const std::vector<Point>& points, float Point::*member)
{
    std::vector<float> values;
    values.reserve(points.size());
    for (const Point& p : points)
        values.push_back(p.*member);
    return values;
}

} // namespace

// Has to run again after points change, because getPoint reads only the cubics.
void ZpSpline3D::calcSpline()
{
    xCubics = zpNaturalCubic(coordinate(points, &Vec3::x));
    yCubics = zpNaturalCubic(coordinate(points, &Vec3::y));
    zCubics = zpNaturalCubic(coordinate(points, &Vec3::z));
}

Vec3 ZpSpline3D::getPoint(float t) const
{
    // No cubics means fewer than two points or no calcSpline yet.
    if (xCubics.empty())
        return Vec3();
    size_t i = 0;
    float u = 0.f;
    locate(xCubics.size(), t, i, u);
    return Vec3(xCubics[i].eval(u), yCubics[i].eval(u), zCubics[i].eval(u));
}

void ZpSpline3D::clear()
{
    points.clear();
    xCubics.clear();
    yCubics.clear();
    zCubics.clear();
}

void ZpSpline2D::calcSpline()
{
    xCubics = zpNaturalCubic(coordinate(points, &Vec2::x));
    yCubics = zpNaturalCubic(coordinate(points, &Vec2::y));
}

Vec2 ZpSpline2D::getPoint(float t) const
{
    if (xCubics.empty())
        return Vec2();
    size_t i = 0;
    float u = 0.f;
    locate(xCubics.size(), t, i, u);
    return Vec2(xCubics[i].eval(u), yCubics[i].eval(u));
}

void ZpSpline2D::clear()
{
    points.clear();
    xCubics.clear();
    yCubics.clear();
}
