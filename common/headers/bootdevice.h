// Boot-device settings of an adapter port: FC boot settings from NVRAM and the iSCSI boot mode.
#pragma once

#include "coretypes.h"
#include "sdmapi.h"

// Every query here works on the port passed in, and answers through the caller's structure or
// pointer, through the return value, or both.
struct DUZDevice;
struct DUZTarget;

enum _enum_NVRAMUPDATETYPE { INITIAL_MODE = 0, CURRENT_MODE = 1 };

#define ISCSI_BOOT_CONFIG_REGION 0x65

// The fields sit on their natural alignment, so the record has no padding and takes 2 + 2 + 1 + 1
// + 128 = 134 bytes; reordering them moves the offsets.
typedef struct _iscsi_bootinfo {
    SD_UINT16 ISCSIFlags;
    SD_UINT16 unused;
    SD_UINT8 ISCSIMode;
    SD_UINT8 FCBFSEnabled;
    SD_UINT8 reserved[128];
} iscsi_bootinfo;

SD_INT32 GetBootDeviceInfo(DUZDevice* pDevice, HBAParameters* hbaParameters, SD_INT32 nvramMode);
SD_INT32 GetAdapterBootDeviceInfo(DUZDevice* pDevice, HBAParameters* phbaParams);
DUZTarget* FindTargetInTargetListByWWPN(DUZDevice* pDevice, const SD_UINT8* searchTargetWWN);
SD_INT32 GetFCBootConfigInfo(DUZDevice* pDevice);
SD_INT32 GetiSCSIBootConfigInfo(DUZDevice* pDevice, SD_INT32* iBootMode);
SD_INT32 IsConfigureToBootFromSAN(DUZDevice* pDevice);
