// The one way a bake allocates its per-texel buffers: counts in size_t with an overflow check, failure
// returned as a null pointer (never thrown), and a gate that tests replace to refuse a named buffer.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>

// Called before every bake allocation with the buffer's name and its size in bytes; false refuses it.
// Empty (the default) lets every allocation through. Set on the thread that bakes, never while baking.
using BkAllocationGate = std::function<bool(const char* what, size_t bytes)>;
BkAllocationGate& bkAllocationGate();

// Elements of width x height x channels, or 0 when the product does not fit in size_t or a factor is not
// positive.
size_t bkTexelCount(long long width, long long height, long long channels);

// An uninitialised array of `count` elements; null when the count is 0, the bytes overflow, the gate
// refuses or the memory is not there.
template <typename T>
std::unique_ptr<T[]> bkAllocate(const char* what, size_t count)
{
    if (count == 0 || count > std::numeric_limits<size_t>::max() / sizeof(T))
        return nullptr;
    const BkAllocationGate& gate = bkAllocationGate();
    if (gate && !gate(what, count * sizeof(T)))
        return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// The same, every element set to `value`.
template <typename T>
std::unique_ptr<T[]> bkAllocateFilled(const char* what, size_t count, T value)
{
    std::unique_ptr<T[]> buffer = bkAllocate<T>(what, count);
    if (buffer)
        std::fill(buffer.get(), buffer.get() + count, value);
    return buffer;
}
