// Sleep of the OS layer; kept alone so test programs can link their own.
#include <unistd.h>

#include "oss.h"

SD_INT32 OSSSleep(SD_UINT32 seconds)
{
    sleep(seconds);
    return 0;
}
