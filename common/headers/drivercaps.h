// Driver and adapter capability tests over the driver and node property records.
#pragma once

#include "coretypes.h"

struct DUZDevice;

BOOL CoreIsDriverWithSanCongMgmtSupport(const DUZDevice* device);
BOOL CoreIsDriverWithLockdownSupport(const DUZDevice* device);
BOOL CoreIsDriverWithSanCongMgmtV2Support(const DUZDevice* device);
BOOL CoreIsDriverWithSanCongMgmtProfileSupport(const DUZDevice* device);
BOOL CoreIsDriverWithDPortV2Support(const DUZDevice* device);
BOOL CoreIsDriverWithVirtualLaneSupport(const DUZDevice* device);
BOOL CoreIsDriverWithIOThrottlingSupport(const DUZDevice* device);
BOOL CoreIsDriverWithRemotePortInfoSupport(const DUZDevice* device);
BOOL CoreIsDriverWithSFPFirmwareUpdateSupport(const DUZDevice* device);

// These three refresh the device's driver property record first.
SD_UINT8 CoreIsMaintenanceModeSupportDriver(DUZDevice* device);
SD_UINT8 CoreIsDriverWithReadSFPCacheSupport(DUZDevice* device);
SD_UINT8 CoreIsAdapterPortInMaintenanceMode(DUZDevice* device);

BOOL CoreIsBiosAvailableWithAdapter(const DUZDevice* device);
BOOL CoreIsEfiAvailableWithAdapter(const DUZDevice* device);
