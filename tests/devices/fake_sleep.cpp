// Replaces the OS layer's sleep: counts the waits instead of sleeping.
#include "oss.h"

int g_SleepCalls = 0;
unsigned g_SleptSeconds = 0;

SD_INT32 OSSSleep(SD_UINT32 seconds)
{
    ++g_SleepCalls;
    g_SleptSeconds += seconds;
    return 0;
}
