// The concurrent vector the see-through pass gathers its elements into. A named type, so that headers
// can declare it without including TBB.
#pragma once

#include "scene/ZpGeometryTypes.h"

#include <tbb/cache_aligned_allocator.h>
#include <tbb/concurrent_vector.h>

struct ZpXRayElementVector : tbb::concurrent_vector<ZpXRayElement, tbb::cache_aligned_allocator<ZpXRayElement>>
{
    using tbb::concurrent_vector<ZpXRayElement, tbb::cache_aligned_allocator<ZpXRayElement>>::concurrent_vector;
};
