// Device model: the process-wide list of opened adapter ports, their targets and LUNs.
#pragma once

#include "coretypes.h"

struct DUZTarget;
struct DUZLun;

struct DUZTargetList {
    SD_UINT32 count;
    DUZTarget* first;
    DUZTarget* last;
};

struct DUZLunList {
    SD_UINT32 count;
    DUZLun* first;
    DUZLun* last;
};

#define DUZ_ABILITY_AEN_ENABLED 0x80000000u
#define DUZ_ABILITY_TARGET_FAILOVER 0x08000000u
#define DUZ_ABILITY_LUN_FAILOVER 0x04000000u

#define DUZ_TARGET_TYPE_UNTYPED 999

#define CORE_ERR_NO_MEMORY (-17)
#define CORE_ERR_MAINTENANCE_MODE (-24)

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

struct DUZTarget {
    DISCTARGETPROPERTY DiscTargetProperty;
    SD_UINT8 TargetInquiryHeader[8];
    SD_UINT8 TargetVendorID[8];
    SD_UINT8 TargetProductID[16];
    SD_UINT8 TargetRevision[4];
    SD_UINT8 TargetMultipathControl;
    SD_UINT8 TargetNewMultipathControl;
    SD_UINT16 TargetAgentFlags;
    SD_UINT32 TargetFlags;
    SD_UINT32 TargetBindFlags;
    SD_UINT16 TargetLoopID;
    SD_UINT16 TargetBaseLunNumber;
    SD_UINT32 TargetAbilityFlags;
    SD_UINT32 TargetWWULNOffset;
    SD_UINT16 lunNumberForInquiry;
    DUZLunList LunList;
    SD_UINT32 TargetType;
    SD_UINT32 BeaconControlFlags;
    SD_UINT32 TargetSerialOffset;
    SD_UINT8 SerialNumber[64];
    SD_UINT32 SerialSize;
    EDIFPORTENTRY TargetSecurePortInfo;
    RPORTENTRY TargetRemotePortInfo;
    NVMETGTINFO NvmeTargetInfo;
    DUZTarget* next;
    DUZTarget* prev;
};

struct DUZLun {
    SD_UINT16 LunID;
    SD_UINT8 LunData;
    SD_UINT8 LunNewData;
    SD_UINT8 LunHasPhysicalPath;
    SD_UINT8 LunPhysicalPath;
    SD_UINT8 LunInquiryHeader[8];
    SD_UINT8 LunVendorID[8];
    SD_UINT8 LunProductID[16];
    SD_UINT8 LunRevision[4];
    SD_UINT8 LunIsCurrentPath;
    SD_UINT8 WWULN[32];
    SD_UINT8 LunWWULNSize;
    SD_UINT64 LunMaxLogicalBlockAddress;
    SD_UINT32 LunBytesPerBlock;
    SD_UINT32 LunOSSDeviceNumber;
    SD_INT8 LunOSSDeviceName[256];
    SD_UINT32 LunOSSRaidType;
    SD_UINT32 LunOSSNumberOfPartitions;
    SD_INT32 LunOnPassivePath;
    SD_UINT8 LunFlags;
    SD_UINT8 NvmeLunRevision[8];
    SD_UINT32 NvmeNamespaceId;
    DUZLun* next;
    DUZLun* prev;
};

// Lists and records. The device list owns its devices, a device its targets, a target its LUNs.
DUZDeviceList* GetDeviceList();
void InitDeviceList();
void InitTargetList(DUZDevice* device);
void InitLunList(DUZTarget* target);
DUZDevice* CreateNewDevice();
DUZTarget* CreateNewTarget();
DUZLun* CreateNewLun();
SD_INT32 AddDeviceToDeviceList(DUZDevice* device);
SD_INT32 AddTargetToTargetList(DUZDevice* device, DUZTarget* target);
SD_INT32 AddLunToLunList(DUZTarget* target, DUZLun* lun);
DUZDevice* FindDeviceInDeviceList(const DUZDevice* device);
DUZDevice* FindSDMAPIAdapterByWWPN(const SD_UINT8* wwpn);
DUZTarget* FindTargetInTargetList(DUZDevice* device, const DUZTarget* target);
DUZTarget* FindTargetByWWNNInTargetList(DUZDevice* device, const SD_UINT8* wwnn);
DUZTarget* FindTargetByWWNNAndWWPNInTargetList(DUZDevice* device, const SD_UINT8* wwnn, const SD_UINT8* wwpn);
// wwnn may be NULL; *device receives the target's device when given.
DUZTarget* FindTargetInTargetListPrim(const SD_UINT8* wwnn, const SD_UINT8* wwpn, DUZDevice** device);
DUZLun* FindLunInLunList(DUZTarget* target, const DUZLun* lun);
SD_INT32 DeleteDevice(DUZDevice* device);
SD_INT32 DeleteTarget(DUZTarget* target);
SD_INT32 DeleteLun(DUZLun* lun);
SD_INT32 RemoveAllDevicesFromDeviceList();
SD_INT32 RemoveAllTargetsFromTargetList(DUZDevice* device);
SD_INT32 RemoveAllLunsFromLunList(DUZTarget* target);
// Shallow copies: they share the target lists of the originals; CloneFreeDUZDeviceList frees the copies only.
DUZDevice* CloneCopyDUZDeviceList(const DUZDeviceList* list);
SD_INT32 CloneFreeDUZDeviceList(DUZDevice* first);
SD_INT32 CheckAndAddNewTargets();
int CoreCompareIEPortName(const SD_UINT8* a, const SD_UINT8* b);
void CoreSetTargestLUNDiscoveryOption(SD_INT32 value);
SD_INT32 CoreGetTargestLUNDiscoveryOption();

// Start-up and maintenance.
SD_INT32 CoreInitializeDevices();
void CreateNewDUZDevice(int handle, SD_UINT32 instance);
SD_INT32 CoreReinitializeDevices(SD_INT32 alarmType);
SD_INT32 ApplyDeviceConfiguration();
SD_INT32 CoreTargetDeviceReplacement(DUZDevice* device, const SD_UINT8* oldWwnn, const SD_UINT8* oldWwpn,
                                     const SD_UINT8* oldPortId, const SD_UINT8* newWwnn, const SD_UINT8* newWwpn,
                                     const SD_UINT8* newPortId);
