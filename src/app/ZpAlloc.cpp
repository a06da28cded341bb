// Counting allocation pool.
#include "app/ZpAlloc.h"

#include <cstdlib>

// Wraps malloc and free, recording each block's size to keep the total and to recognise foreign
// pointers.
ZpAlloc::ZpAlloc(QObject* parent) : QObject(parent)
{
}

void* ZpAlloc::mAlloc(size_t size)
{
    error = false;
    void* block = std::malloc(size ? size : 1);
    if (!block) {
        error = true;
        return nullptr;
    }
    total += size;
    blocks[block] = size;
    return block;
}

void ZpAlloc::mFree(void* block)
{
    auto it = blocks.find(block);
    if (it == blocks.end())
        return;
    // After reset() a freed block can exceed the total; stopping at 0 keeps the unsigned value
    // from wrapping.
    total = total >= it->second ? total - it->second : 0;
    std::free(block);
    blocks.erase(it);
}
