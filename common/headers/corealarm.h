// Host notification alarm of the core library.
#pragma once

#include "coretypes.h"

SD_INT32 CoreGenerateHostNotificationAlarm(SD_UINT32 deviceNumber, SD_INT32 alarmType, SD_INT32 result,
                                           const char* text);
