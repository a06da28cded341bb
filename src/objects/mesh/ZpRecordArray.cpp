// The record arrays' request for the pages of a fresh block before a large array moves into it.
#include "objects/mesh/ZpRecordArray.h"

#include "kernel/ZpPages.h"

void zpPrefaultBlock(void* block, size_t bytes)
{
    zp::pages::prefault(block, bytes);
}
