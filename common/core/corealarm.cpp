// Host notification alarm of the core library.
#include "corealarm.h"

#include "oss.h"

SD_INT32 CoreGenerateHostNotificationAlarm(SD_UINT32 deviceNumber, SD_INT32 alarmType, SD_INT32 result,
                                           const char* text)
{
    return OSSGenerateHostNotificationAlarm(deviceNumber, alarmType, result, text);
}
