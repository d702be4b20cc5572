// Zero-filling allocator pair of the core library.
#include "corememory.h"

#include <cstdlib>

#include "corelog.h"

void* CoreMalloc(size_t size)
{
    if (size == 0) {
        CoreLogMessage(CORE_MSG_WARNING, "CoreMalloc: Attempted to allocate ZERO bytes - returning NULL...");
        return NULL;
    }
    return malloc(size);
}

// calloc leaves fresh pages untouched, so a large block costs only the part that is used.
void* CoreZMalloc(size_t size)
{
    return size == 0 ? CoreMalloc(size) : calloc(1, size);
}

void CoreFree(void* block)
{
    if (block == NULL) {
        CoreLogMessage(CORE_MSG_WARNING, "CoreFree: Attempted to free NULL pointer...");
        return;
    }
    free(block);
}
