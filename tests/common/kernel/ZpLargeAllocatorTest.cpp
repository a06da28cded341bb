// The large-array allocator: small and huge blocks both hold their records through growth and copies,
// and huge blocks start on a 2 MB boundary.
#include "kernel/ZpLargeAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(LargeAllocator, SmallAndHugeArraysKeepTheirRecordsThroughGrowthAndCopies)
{
    using Array = std::vector<uint64_t, zp::ZpLargeAllocator<uint64_t>>;
    for (size_t count : {size_t(10), size_t(1) << 16, size_t(3) << 20}) {
        SCOPED_TRACE(count);
        Array a;
        for (size_t i = 0; i < count; ++i)
            a.push_back(i * 7);
        if (count * sizeof(uint64_t) >= (size_t(2) << 20))
            EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % (uintptr_t(2) << 20), 0u);
        Array b = a;
        b.resize(count / 2);
        b.shrink_to_fit();
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(a[i], i * 7);
        for (size_t i = 0; i < b.size(); ++i)
            ASSERT_EQ(b[i], i * 7);
    }
}
