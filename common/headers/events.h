// Polling loop, adapter events, port states, LUN current paths and the failover statistics switch.
#pragma once

#include "coretypes.h"

// Declares the polling loop and the handlers for adapter events, port state changes and LUN path
// changes, together with the host alarm call and the failover statistics switch.
#define CORE_REBUILD_DEVICES (-2)
#define AEN_MAX_EVENTS 64

// Each state is its own bit, so test with AND: link up plus pending is 0x8008. The highest,
// 0x10000, is lost in a 16-bit copy.
#define DEVICE_STATUS_LINK_DOWN 0x1
#define DEVICE_STATUS_LIP 0x4
#define DEVICE_STATUS_LINK_UP 0x8
#define DEVICE_STATUS_FABRIC_UPDATE 0x10
#define DEVICE_STATUS_DPORT 0x200
#define DEVICE_STATUS_DOWN_NOTIFIED 0x1000
#define DEVICE_STATUS_PENDING 0x8000
#define DEVICE_STATUS_FEC 0x10000

#define ALARM_STATUS 0
#define ALARM_PATH 5

SD_INT32 CoreGenerateHostNotificationAlarm(SD_UINT32 deviceNumber, SD_INT32 alarmType, SD_INT32 result,
                                           const char* text);
void CorePollingLoop();
SD_INT32 CoreHandleAEN();
SD_INT32 CoreHandlePortStateChange();
SD_INT32 CoreHandleLunPathChange();
SD_INT32 CoreFOSetParameters(SD_INT32 statisticsFlag);
SD_INT32 CoreFOStartStatistics();
SD_INT32 CoreFOStopStatistics();
