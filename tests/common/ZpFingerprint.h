// A 64-bit FNV-1a digest of raw bytes, for tests that pin a kernel's results to the bit: a changed bit in
// any record changes the value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zptest {

struct Fingerprint
{
    uint64_t value;
    // The seed is part of the recorded digests: a test keeps the one its values were taken with.
    explicit Fingerprint(uint64_t seed = 14695981039346656037ull) : value(seed) {}
    void add(const void* data, size_t bytes)
    {
        const unsigned char* c = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) {
            value ^= c[i];
            value *= 1099511628211ull;
        }
    }
};

} // namespace zptest
