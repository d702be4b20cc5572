// Waits of the OS layer cost no time in unit tests; they are counted instead.
#include "fake_sleep.h"

#include "oss.h"

namespace fake {
int g_sleepCalls = 0;
unsigned g_sleptSeconds = 0;
}

SD_INT32 OSSSleep(SD_UINT32 seconds)
{
    ++fake::g_sleepCalls;
    fake::g_sleptSeconds += seconds;
    return 0;
}
