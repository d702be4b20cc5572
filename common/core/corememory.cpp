// Zero-filling allocator pair of the core library.
#include "corememory.h"

#include <cstdlib>
#include <cstring>

#include "corelog.h"

void* CoreMalloc(size_t size)
{
    if (size == 0) {
        CoreLogMessage(CORE_MSG_WARNING, "CoreMalloc: Attempted to allocate ZERO bytes - returning NULL...");
        return NULL;
    }
    return malloc(size);
}

void* CoreZMalloc(size_t size)
{
    void* block = CoreMalloc(size);
    if (block != NULL)
        memset(block, 0, size);
    return block;
}

void CoreFree(void* block)
{
    if (block == NULL) {
        CoreLogMessage(CORE_MSG_WARNING, "CoreFree: Attempted to free NULL pointer...");
        return;
    }
    free(block);
}
