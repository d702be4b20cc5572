// Device model: the process-wide list of opened adapter ports.
#pragma once

#include "coretypes.h"

// Models each opened adapter port as a DUZDevice that carries its driver handle, property records,
// NVRAM images, flash state and own target list. The next and prev pointers chain the ports, and
// DUZDeviceList heads that chain. Code that links or unlinks a port must keep first, last, count
// and both neighbour pointers in step, or walks from the two ends will disagree.
struct DUZTarget;

struct DUZTargetList {
    SD_UINT32 count;
    DUZTarget* first;
    DUZTarget* last;
};

// Each flag is a single bit (31, 27 and 26), so they combine with OR and are tested with AND; the
// u suffix keeps bit 31 out of signed arithmetic.
#define DUZ_ABILITY_AEN_ENABLED 0x80000000u
#define DUZ_ABILITY_TARGET_FAILOVER 0x08000000u
#define DUZ_ABILITY_LUN_FAILOVER 0x04000000u

struct DUZDevice {
    SD_INT32 DeviceStatus;
    int DeviceHandle;
    SD_UINT32 DeviceNumber;
    CHIPPROPERTY DeviceChipProperty;
    DRIVERPROPERTY DeviceDriverProperty;
    DEVICENODEPROPERTY DeviceNodeProperty;
    DEVICEPORTPROPERTY DevicePortProperty;
    STATISTICS DeviceStatistics;
    SD_UINT32 LastIOCount;
    SD_UINT32 LastMegabyteCount;
    SD_UINT32 LastPollTime;
    SD_INT32 DeviceFlashSequenceNumber;
    SD_INT32 DeviceNVRAMSequenceNumber;
    SD_INT32 DeviceVPDSequenceNumber;
    SD_INT32 DeviceLBSequenceNumber;
    // Both NVRAM images are arrays inside the struct, so they live and die with the node and need
    // no allocation of their own.
    SD_UINT8 DeviceInitialNVRAM[SD_NVRAM_SIZE];
    SD_UINT8 DeviceCurrentNVRAM[SD_NVRAM_SIZE];
    SD_UINT32 DeviceAbilityFlags;
    DUZTargetList TargetList;
    SD_UINT32 BeaconControlFlags;
    SD_UINT32 QoS;
    SD_UINT32 QoSType;
    SD_UINT8 ImageSetUpdatingInProgress;
    SD_UINT8 FlashUpdateInProgress;
    SD_UINT64 nFlashCapabilities;
    SD_INT32 nFlashUpdateToken;
    NVMEHOSTINFO NVMeHostInfo;
    DUZDevice* next;
    DUZDevice* prev;
};

struct DUZDeviceList {
    SD_UINT32 count;
    DUZDevice* first;
    DUZDevice* last;
};

DUZDeviceList* GetDeviceList();
void InitDeviceList();
DUZDevice* CreateNewDevice();
SD_INT32 AddDeviceToDeviceList(DUZDevice* device);
DUZDevice* FindDeviceInDeviceList(const DUZDevice* device);
SD_INT32 DeleteDevice(DUZDevice* device);
SD_INT32 RemoveAllDevicesFromDeviceList();
void CoreSetTargestLUNDiscoveryOption(SD_INT32 value);
SD_INT32 CoreGetTargestLUNDiscoveryOption();
SD_INT32 CoreInitializeDevices();
void CreateNewDUZDevice(int handle, SD_UINT32 instance);
