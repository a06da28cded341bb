// The plain array under a record array, and how it grows: a large array moving to a larger block gets the
// pages of that block made present first, in slices on the worker threads.
#pragma once

#include "kernel/ZpPages.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

template <class T>
class ZpRecordStorage
{
public:
    std::vector<T>& vector() { return items; }
    const std::vector<T>& vector() const { return items; }

    void reserve(size_t n)
    {
        // Room asked for ahead is about to be filled: its pages are made present with those of the records. A
        // large array gets a quarter more besides, as address space only (its pages are not touched): the edits
        // that follow a bulk addition (a weld finding again the faces around each seam vertex after a symmetry
        // copy) then add their records without moving the whole array into a fresh block.
        if (n > items.capacity() && large())
            growTo(n + n / 4, n);
        else
            items.reserve(n);
    }
    // Whether `extra` more records need a large array to move. The caller then copies a value it is about to
    // add before grow(extra): the value may be one of the records, which the move leaves behind.
    bool mustGrow(size_t extra) const { return items.size() + extra > items.capacity() && large(); }
    // Makes the room the plain array would make for `extra` more records (the larger of its size and `extra`).
    void grow(size_t extra)
    {
        const size_t n = items.size();
        growTo(n + std::max(n, extra), n + extra);
    }

private:
    // Arrays below this move within memory the allocator mostly holds already.
    static constexpr size_t kLargeBytes = size_t(1) << 20;
    bool large() const { return items.size() * sizeof(T) >= kLargeBytes; }
    // Moves the records into a block for n records, the pages of its first `present` records made present
    // first: a large array moving into a fresh block would otherwise take one page fault per 4 kB page, one
    // after the other.
    void growTo(size_t n, size_t present)
    {
        std::vector<T> block;
        block.reserve(n);
        zp::pages::prefault(block.data(), std::min(present, n) * sizeof(T));
        block.insert(block.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        items.swap(block);
    }

    std::vector<T> items;
};
