// Firmware lock-down state of an adapter.
#pragma once

#include "coretypes.h"

// Queries one adapter's lock-down state into a caller's record.
struct DUZDevice;

// Separate bits, so 0x1 with 0x4 gives 0x5.
#define LOCKDOWN_SUPPORT_CONFIG 0x1u
#define LOCKDOWN_SUPPORT_FW_UPDATE 0x2u
#define LOCKDOWN_SUPPORT_MPI 0x4u

#define CORE_ERR_NO_FW_LOCKDOWN (-55)
#define CORE_ERR_NO_DRIVER_LOCKDOWN (-56)

SD_INT32 CoreGetAdapterLockDownState(DUZDevice* device, SYSTEM_LOCKDOWN_INFO* info);
