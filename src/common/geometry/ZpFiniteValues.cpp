// The finite-value rule of the file readers and writers (see ZpFiniteValues.h).
#include "geometry/ZpFiniteValues.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>

namespace {

template <class T>
size_t firstNonFinite(const T* values, size_t count, size_t width)
{
    if (!values || width == 0)
        return count;
    return tbb::parallel_reduce(
        tbb::blocked_range<size_t>(0, count, 16384), count,
        [=](const tbb::blocked_range<size_t>& r, size_t found) {
            // A block after an offending tuple already found cannot lower the answer.
            for (size_t i = r.begin(); i != r.end() && i < found; ++i)
                for (size_t k = 0; k < width; ++k)
                    if (!zpFiniteAsFloat(values[i * width + k]))
                        return i;
            return found;
        },
        [](size_t a, size_t b) { return std::min(a, b); });
}

} // namespace

size_t zpFirstNonFinite(const float* values, size_t count, size_t width)
{
    return firstNonFinite(values, count, width);
}

size_t zpFirstNonFinite(const double* values, size_t count, size_t width)
{
    return firstNonFinite(values, count, width);
}
