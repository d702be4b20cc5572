// Target and LUN discovery, LUN OS names and failover write-back, used only with discovery switched on.
#pragma once

#include "coretypes.h"

struct DUZDevice;
struct DUZTarget;

SD_INT32 RetrieveTargetSummaryForDevice(DUZDevice* device);
SD_INT32 RetrievePortSummaryForDevice(DUZDevice* device);
SD_UINT32 isBindByPortName(DUZDevice* device, SD_UINT32* byPortName);
SD_INT32 RetrieveTargetPersistForDevice(DUZDevice* device);
SD_INT32 RetrieveLunDataForTargets(DUZDevice* device);
SD_INT32 RetrieveTargetDataForTargets(DUZDevice* device);
SD_INT32 RetrievePathInfoForTargets(DUZDevice* device);
DUZTarget* FindTargetByWWNNAndWWPNOrPortIdInTargetList(DUZDevice* device, const SD_UINT8* wwnn, const SD_UINT8* wwpn,
                                                       const SD_UINT8* portId);
SD_INT32 CoreUpdateLunOSDeviceName();
SD_INT32 UpdateTargetWithOEMParameters(DUZTarget* target);
SD_INT32 SaveDeviceConfiguration(DUZDevice* device);
SD_INT32 UpdateDeviceConfiguration(DUZDevice* device, SD_INT32 option);
