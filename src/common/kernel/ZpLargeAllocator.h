// Allocator for the large flat arrays of the kernels (millions of records): blocks of 2 MB and more are
// aligned to 2 MB and offered to the system as huge pages, so that filling them costs a fraction of the
// page faults. Small blocks come from the ordinary heap.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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
        // aligned_alloc wants a multiple of the alignment.
        const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
        void* p = std::aligned_alloc(hugePage, rounded);
        if (!p)
            throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        madvise(p, rounded, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < hugePage)
            ::operator delete(p);
        else
            std::free(p);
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
    static constexpr std::size_t hugePage = std::size_t(2) << 20;
};

} // namespace zp
