// Welding of equal float values (positions, UVs) into one index each, shared by the FBX reader program,
// which welds a file's stored UV set while the file is still being read, and the scene rebuild.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// Open-addressing table that gives each distinct value of D floats an index in order of first use.
// Values compare by their bits, with -0 taken as 0, so corners copied from one control point always meet.
template <int D>
class ZpFloatWelder
{
public:
    explicit ZpFloatWelder(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < 2 * expected)
            capacity *= 2;
        table.assign(capacity, 0u);
        values.reserve(D * expected);
    }

    // Index of the value, added when new. Fails (returns -1) only past 2^31 - 1 distinct values.
    int32_t index(const float* value)
    {
        uint32_t bits[D];
        const uint64_t hash = hashOf(value, bits);
        const size_t mask = table.size() - 1;
        for (size_t at = size_t(hash ^ (hash >> 29)) & mask;; at = (at + 1) & mask) {
            const uint32_t slot = table[at];
            if (slot == 0) {
                if (count() >= size_t(std::numeric_limits<int32_t>::max()))
                    return -1;
                table[at] = uint32_t(count() + 1);
                for (int k = 0; k < D; ++k) {
                    float f;
                    std::memcpy(&f, &bits[k], sizeof(float));
                    values.push_back(f);
                }
                if (2 * count() > table.size())
                    grow();
                return int32_t(count() - 1);
            }
            const float* known = values.data() + size_t(D) * (slot - 1);
            if (std::memcmp(known, bits, sizeof(bits)) == 0)
                return int32_t(slot - 1);
        }
    }

    // Starts loading the table slot where the value's search begins: a loop over many values asks for the
    // value some steps ahead, so that its lookups do not each wait for memory in turn.
    void prefetch(const float* value) const
    {
        uint32_t bits[D];
        const uint64_t hash = hashOf(value, bits);
        __builtin_prefetch(table.data() + (size_t(hash ^ (hash >> 29)) & (table.size() - 1)));
    }

    size_t count() const { return values.size() / D; }
    const std::vector<float>& all() const { return values; }

private:
    // The value's bits (-0 as 0) and their hash.
    static uint64_t hashOf(const float* value, uint32_t* bits)
    {
        uint64_t hash = 1469598103934665603ull;
        for (int k = 0; k < D; ++k) {
            std::memcpy(&bits[k], &value[k], sizeof(float));
            if (bits[k] == 0x80000000u)
                bits[k] = 0;
            hash = (hash ^ bits[k]) * 1099511628211ull;
        }
        return hash;
    }

    void grow()
    {
        std::vector<uint32_t> old;
        old.swap(table);
        table.assign(2 * old.size(), 0u);
        const size_t mask = table.size() - 1;
        for (uint32_t slot : old) {
            if (slot == 0)
                continue;
            const float* v = values.data() + size_t(D) * (slot - 1);
            uint64_t hash = 1469598103934665603ull;
            for (int k = 0; k < D; ++k) {
                uint32_t b;
                std::memcpy(&b, &v[k], sizeof(float));
                hash = (hash ^ b) * 1099511628211ull;
            }
            size_t at = size_t(hash ^ (hash >> 29)) & mask;
            while (table[at] != 0)
                at = (at + 1) & mask;
            table[at] = slot;
        }
    }

    std::vector<uint32_t> table;
    std::vector<float> values;
};
