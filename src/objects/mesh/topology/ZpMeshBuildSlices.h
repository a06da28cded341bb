// The passes of a whole-mesh build (edges, render data) run in parallel, and slice by slice when the caller
// gave a poll: between slices, on the calling thread, the poll hears the share of the work done and may stop.
// Slicing changes nothing in the result: every pass writes the same elements whichever way it is cut.
#pragma once

// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/ZpMesh.h"

#include <algorithm>
#include <cstddef>

class ZpMeshBuildSlices
{
public:
    // A slice is some milliseconds of the heaviest pass over the cores: polls come every few tens of
    // milliseconds on a busy machine, and the waits at the slices' ends cost little. `expected` is the element
    // count of every pass summed, for the share (a low guess only holds the share at its last value a while).
    static constexpr size_t kSlice = size_t(1) << 17;

    ZpMeshBuildSlices(const ZpMeshBuildPoll& poll, double expected) : poll(poll), expected(std::max(expected, 1.0)) {}

    bool polling() const { return bool(poll); }
    bool stopped() const { return halted; }

    // `body(blocked_range)` over [0, count); false once the poll said stop (the pass may be unfinished). An
    // item may stand for `perItem` elements (a block of records).
    template <typename Body>
    bool parallel(size_t count, size_t grain, const Body& body, size_t perItem = 1)
    {
        if (halted)
            return false;
        if (!poll) {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, count, grain), body);
            return true;
        }
        const size_t slice = std::max<size_t>(1, kSlice / std::max<size_t>(1, perItem));
        for (size_t first = 0; first < count; first += slice) {
            const size_t last = std::min(count, first + slice);
            tbb::parallel_for(tbb::blocked_range<size_t>(first, last, grain), body);
            if (!done((last - first) * perItem))
                return false;
        }
        return true;
    }

    // `count` more elements of work are done; polls when given. False once the poll said stop.
    bool done(size_t count)
    {
        if (halted)
            return false;
        if (!poll)
            return true;
        finished += double(count);
        // The share never goes back, though the guess of the total may have been low.
        share = std::max(share, float(std::min(1.0, finished / expected)));
        halted = poll(share);
        return !halted;
    }

    // A serial walk over `count` elements: `body(i)` for each, polling after every slice.
    template <typename Body>
    bool serial(size_t count, const Body& body)
    {
        for (size_t first = 0; first < count; first += kSlice) {
            if (halted)
                return false;
            const size_t last = std::min(count, first + kSlice);
            for (size_t i = first; i < last; ++i)
                body(i);
            if (!done(last - first))
                return false;
        }
        return !halted;
    }

private:
    const ZpMeshBuildPoll poll;
    double expected;
    double finished = 0.0;
    float share = 0.0f;
    bool halted = false;
};
