// Sorting (key, index) pairs by key in linear time, for the hashed grids that index points by cell.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace zp {

// Sorts by key, and within a key keeps the order the pairs were given in: stable passes of 11 bits from
// the lowest, skipping the digits every key shares (most of a cell key's bits are zero on a grid of a few
// hundred cells per axis). Linear, where a comparison sort of 100k points was most of building a grid.
inline void sortByKey(std::vector<std::pair<uint64_t, uint32_t>>& keyed)
{
    if (keyed.size() < 2)
        return;
    constexpr int kBits = 11;
    constexpr uint64_t kMask = (uint64_t(1) << kBits) - 1;
    std::vector<std::pair<uint64_t, uint32_t>> other(keyed.size());
    std::vector<uint32_t> count(size_t(1) << kBits);
    for (int shift = 0; shift < 64; shift += kBits) {
        std::fill(count.begin(), count.end(), 0u);
        for (const auto& k : keyed)
            ++count[size_t((k.first >> shift) & kMask)];
        if (count[size_t((keyed.front().first >> shift) & kMask)] == keyed.size())
            continue;
        uint32_t sum = 0;
        for (uint32_t& c : count) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (const auto& k : keyed)
            other[count[size_t((k.first >> shift) & kMask)]++] = k;
        keyed.swap(other);
    }
}

} // namespace zp
