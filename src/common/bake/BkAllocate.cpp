/*
 * Holds the single allocation gate shared by all callers and multiplies image dimensions into an
 * element count.
 */
#include "bake/BkAllocate.h"

BkAllocationGate& bkAllocationGate()
{
    static BkAllocationGate gate;
    return gate;
}

size_t bkTexelCount(long long width, long long height, long long channels)
{
    if (width <= 0 || height <= 0 || channels <= 0)
        return 0;
    const auto w = static_cast<unsigned long long>(width);
    const auto h = static_cast<unsigned long long>(height);
    const auto c = static_cast<unsigned long long>(channels);
    const unsigned long long limit = std::numeric_limits<size_t>::max();
    // Dividing the limit tests each product before it is formed; the second test relies on the
    // first.
    if (w > limit / h || w * h > limit / c)
        return 0;
    return static_cast<size_t>(w * h * c);
}
