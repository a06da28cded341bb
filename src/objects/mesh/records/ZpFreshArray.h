// Sizing of the editable mesh's large plain arrays (a file's corner lists, render lists, working arrays of a
// rebuild): an array that must move to a larger block gets the pages of that block made present first.
#pragma once

#include "kernel/ZpLargeAllocator.h"
#include "kernel/ZpPages.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

// Sizes `array` to `n` elements, keeping the ones it has. Where that takes a new block of a megabyte or more,
// the pages of its first `n` elements are made present on all cores (as the page layer's policy offers them)
// before the elements are written: filling it would otherwise fault one 4 kB page at a time on one thread,
// which on a virtual machine costs far more than writing the elements. The block grows as the plain array's
// would (at least twice the elements it has), so that small growths stay rare.
template <class V, class A>
void zpResizeFresh(std::vector<V, A>& array, size_t n)
{
    constexpr size_t kLargeBytes = size_t(1) << 20;
    if (n > array.capacity() && n * sizeof(V) >= kLargeBytes) {
        std::vector<V, A> grown;
        grown.reserve(std::max(n, 2 * array.size()));
        zp::pages::prefault(grown.data(), n * sizeof(V));
        grown.insert(grown.end(), std::make_move_iterator(array.begin()), std::make_move_iterator(array.end()));
        array.swap(grown);
    }
    array.resize(n);
}

// A working array of a whole-mesh pass (buckets, counts, flags per record): on a large mesh each is megabytes of
// fresh memory, which the large-block allocator offers as 2 MB pages, so that filling it faults once per 2 MB
// instead of once per 4 kB.
template <class T>
using ZpWorkArray = std::vector<T, zp::ZpLargeAllocator<T>>;
