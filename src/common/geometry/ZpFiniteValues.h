// Numbers read from files and written to them: a position, normal or texture coordinate counts only when
// it stays finite once held in the program's float type, so a double of 1e39 (which becomes +Inf as a
// float) is as unusable as NaN. Every reader and writer asks here, so that they all draw the line alike.
#pragma once

#include <cmath>
#include <cstddef>

// Half a step above the largest float: a double at or beyond it rounds to infinity when narrowed to float
// (round to nearest, ties to the even infinity), one below it to the largest float.
constexpr double kZpFloatRoundsToInfinity = 340282356779733661637539395458142568448.0;

inline bool zpFiniteAsFloat(double value)
{
    // NaN fails the comparison too.
    return std::fabs(value) < kZpFloatRoundsToInfinity;
}

inline bool zpFiniteAsFloat(float value)
{
    return std::isfinite(value);
}

// The index of the first of `count` tuples of `width` values that holds a value which is not finite as a
// float; `count` when every value is. Runs on all cores for large arrays; the answer is the lowest such
// index whatever the split.
size_t zpFirstNonFinite(const float* values, size_t count, size_t width);
size_t zpFirstNonFinite(const double* values, size_t count, size_t width);
