#include "platform/GlibcMemory.h"

#include <malloc.h>

void setUpMemory()
{
    // A fixed threshold also keeps the allocator from raising it.
    static_cast<void>(::mallopt(M_MMAP_THRESHOLD, 1 << 20));
    static_cast<void>(::mallopt(M_ARENA_MAX, 1));
}
