// SCSI probing of Fibre Channel targets and LUNs through the management library's pass-through.
#pragma once

#include "coretypes.h"

struct DUZDevice;
struct DUZTarget;
struct DUZLun;

#define SCSI_SENSE_SIZE 80
#define SCSI_INQUIRY_SIZE 36
#define SCSI_VPD_SIZE 64
#define SCSI_MAX_LUN 4095
#define SCSI_UNKNOWN_NUMBER 0xFEFEFEFEu
#define SCSI_OS_NAME_SIZE 256
#define TARGET_ABILITY_WWULN 0x40000000u
#define TARGET_FLAG_NVME 0x00000800u
#define TARGET_FLAG_PROBED 0x00000001u
#define LUN_FLAG_NVME 0x01

SD_INT32 RetrieveLunsForTarget(DUZDevice* device, DUZTarget* target);
SD_INT32 CheckTargetReady(DUZDevice* device, DUZTarget* target);
SD_INT32 CheckLunReady(DUZDevice* device, DUZTarget* target, SD_UINT16 lun, SD_INT32* passivePath);
const char* GetSCSIPeripheralType(SD_UINT8 peripheral);
SD_INT32 RetrieveWWULunNumberForLun(DUZDevice* device, DUZTarget* target, DUZLun* lun);
SD_INT32 RetrieveSerialNumberForTarget(DUZDevice* device, DUZTarget* target, DUZLun* lun);
SD_INT32 GetSingleTargetsOSMapping(DUZDevice* device, DUZTarget* target, SD_UINT16 lun, SD_INT8* name);

// Shared with the NPIV target queries: one standard INQUIRY, and the capacity of one LUN with the
// READ CAPACITY(10)/(16) rules; *useLarge switches to READ CAPACITY(16) for the rest of a scan.
SD_UINT32 CoreScsiInquiry(DUZDevice* device, const DUZTarget* target, SD_UINT16 lun, SD_UINT8* data,
                          SD_UINT8* sense);
SD_UINT32 CoreScsiReadCapacity(DUZDevice* device, const DUZTarget* target, SD_UINT16 lun, bool* useLarge,
                               SD_UINT64* maxLba, SD_UINT32* bytesPerBlock, SD_UINT8* sense, const char* caller);
void CoreCopyLunInquiry(DUZLun* lun, const SD_UINT8* data);
void CoreSetLunCapacityUnknown(DUZLun* lun);

// Addresses one LUN of a target by the target's port WWN.
DESTINATIONADDRESS CoreTargetAddress(const DUZTarget* target, SD_UINT16 lun);

// READ CAPACITY(16) through the pass-through call.
SD_UINT32 SDSendScsiReadCapacityLargeCmdFC(int handle, DESTINATIONADDRESS* address, SD_PUINT8 response,
                                           SD_UINT32 responseSize, SD_PUINT8 sense, SD_UINT32 senseSize);
