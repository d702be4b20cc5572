// Property queries of one adapter port: serial numbers, port state, identity, family words, virtual ports,
// lock-down mode and the refresh of version fields after a flash update.
#pragma once

#include <cstddef>

#include "coretypes.h"

struct DUZDevice;

#define ADAPTER_SERIAL_SIZE 32
#define ADAPTER_MAC_SIZE 6

#define LOCKDOWN_KIND_CONFIG 0
#define LOCKDOWN_KIND_FW_UPDATE 1
#define LOCKDOWN_KIND_MPI 2

// Serial numbers, status and identity. Serial outputs hold ADAPTER_SERIAL_SIZE bytes.
void GetSerialNo(DUZDevice* port, char* serial);
void GetAdapterSerialNo(DUZDevice* port, char* serial);
void GetAdapterSerialNoFromAPIs(const DUZDevice* port, char* serial);
SD_UINT16 GetHBADevicePortStatus(DUZDevice* port);
SD_INT32 GetAdapterStatus(DUZDevice* port, char* text, size_t size);
SD_INT32 GetAdapterDescription(const DUZDevice* port, char* text, size_t size);
SD_INT32 GetDeviceMacAddress(const DUZDevice* port, SD_UINT8* mac);
SD_UINT16 GetVirtualPortID(const DUZDevice* port);
SD_INT32 GetHBAHardwareType(DUZDevice* port, char* text, size_t size);
SD_INT32 GetAdapterPCIFunctionNumber(DUZDevice* port);
SD_INT32 ResyncAllAdaptersFlashVersion();

// Family and revision words.
SD_INT32 Get4GbAnd8GbNXCType(const DUZDevice* port);
SD_INT32 FindWhichNXC2GType(const DUZDevice* port);
// The text lives in one static buffer, overwritten by the next call.
const char* GetFCChipVersionMappingStr(SD_UINT16 revision, SD_INT32 chipType);
SD_INT32 GetPCIWidthString(SD_UINT32 width, char* text, size_t size);
SD_INT32 GetPCISpeedString(SD_UINT32 speed, char* text, size_t size);

// Virtual ports, lock-down and refresh.
DUZDevice* FindVMwareVirtualPort(DUZDevice* port, const char* serial, SD_UINT16 vPortId);
// The record is the caller's to free with CoreFree.
VPORT_INFO* FindVPortByVPortID(SD_UINT32 instance, SD_UINT32 vPortId);
SD_INT32 GetAdapterLockdownMode(DUZDevice* port, SD_UINT8 kind, SD_UINT8* mode);
SD_INT32 UpdateHBADeviceNodeProperty(DUZDevice* port);
// Copies the firmware, option-ROM and boot-image version fields.
void CopyNodeVersionFields(DEVICENODEPROPERTY* target, const DEVICENODEPROPERTY* source);
