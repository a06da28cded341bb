// The index of the smallest finite score over a range of elements, shared among the cores: the picks under the
// cursor run on every mouse move over meshes of a hundred thousand elements and more.
// Include before any Qt header: Qt's "emit" keyword breaks the TBB headers.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <cstddef>
#include <limits>

// The index whose score is smallest, the lowest index among equals, exactly as a strict less-than pass in index
// order finds it; -1 (and +infinity) when no element scores below +infinity. `score(i)` must be safe to call from
// several threads at once.
template <class Score>
int parallelArgMin(size_t count, const Score& score, float& bestScore)
{
    struct Best
    {
        float d = std::numeric_limits<float>::infinity();
        int index = -1;
    };
    const Best best = tbb::parallel_reduce(
        tbb::blocked_range<size_t>(0, count, 4096), Best(),
        [&score](const tbb::blocked_range<size_t>& r, Best b) {
            for (size_t i = r.begin(); i != r.end(); ++i) {
                const float d = score(i);
                if (d < b.d) {
                    b.d = d;
                    b.index = int(i);
                }
            }
            return b;
        },
        [](const Best& a, const Best& b) {
            if (b.index == -1)
                return a;
            if (a.index == -1 || b.d < a.d || (b.d == a.d && b.index < a.index))
                return b;
            return a;
        });
    bestScore = best.d;
    return best.index;
}
