// Sleep of the OS layer; kept alone so test programs can link their own. A wait is a safe
// point: an interrupt ends the run before or instead of it.
#include "oss.h"

SD_INT32 OSSSleep(SD_UINT32 seconds)
{
    OSSInterruptPoint();
    OSSWaitUnlessInterrupted(seconds);
    OSSInterruptPoint();
    return 0;
}
