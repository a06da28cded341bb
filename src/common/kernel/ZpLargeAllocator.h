// Allocator for the large flat arrays of the kernels (millions of records): blocks of 2 MB and more are
// fresh mappings of their own on 2 MB boundaries, offered 2 MB pages as the page layer's policy says, so
// that filling them costs a fraction of the page faults. Small blocks come from the ordinary heap.
#pragma once

#include "kernel/ZpPages.h"

#include <cstddef>
#include <new>

namespace zp {

template <typename T>
class ZpLargeAllocator
{
public:
    using value_type = T;

    ZpLargeAllocator() noexcept = default;
    template <typename U>
    ZpLargeAllocator(const ZpLargeAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < hugePage)
            return static_cast<T*>(::operator new(bytes));
        void* p = pages::map(bytes);
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < hugePage)
            ::operator delete(p);
        else
            pages::unmap(p, n * sizeof(T));
    }

    template <typename U>
    bool operator==(const ZpLargeAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const ZpLargeAllocator<U>&) const noexcept
    {
        return false;
    }

private:
    static constexpr std::size_t hugePage = pages::kHugePage;
};

} // namespace zp
