// The 64-bit FNV-1a digest of bytes, for checks that pin results to the bit (tests, benchmark digests): a
// changed bit anywhere changes the value. Not for hashing keys of tables.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZpFnv
{
    static constexpr uint64_t kOffsetBasis = 14695981039346656037ull;
    static constexpr uint64_t kPrime = 1099511628211ull;

    uint64_t value = kOffsetBasis;

    void add(const void* data, size_t bytes)
    {
        const unsigned char* c = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i)
            value = (value ^ c[i]) * kPrime;
    }
    // The object representation of a trivially copyable value.
    template <class T>
    void addValue(const T& v)
    {
        add(&v, sizeof v);
    }
};
