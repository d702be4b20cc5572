// Whether an adapter's driver can update its flash online.
#pragma once

#include "coretypes.h"

struct DUZDevice;

SD_INT32 CheckFlashUpdateCapabilities(DUZDevice* pDevice, SD_UINT64* pCapabilityMask);
