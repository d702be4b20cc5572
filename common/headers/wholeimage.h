// Whole-image and boot-code update paths of the older adapter families (chip types 1 to 13).
#pragma once

#include <cstddef>
#include <cstdio>

#include "coretypes.h"

struct DUZDevice;

// Validation codes shared with the boot-code and firmware image functions.
#define IMAGE_VALID 0
#define IMAGE_UNKNOWN_CHIP 9
#define IMAGE_NOT_FOR_ADAPTER 10
#define IMAGE_SSID_MISMATCH 11
#define IMAGE_BAD_CHECKSUM 12
#define IMAGE_NO_HEADER 22
#define IMAGE_NO_PCIR 23
#define IMAGE_FW_BAD 25
#define IMAGE_FW_NOT_FOR_CHIP 27
#define IMAGE_FW_VALID 28
#define IMAGE_FW_TOO_SHORT 29
#define IMAGE_FW_TOO_LARGE 30
#define IMAGE_BOOT_WRONG_SIZE 31
#define IMAGE_WHOLE_REFUSED 32

// NVRAM variable of the port's current NVRAM copy (127 subsystem vendor, 128 subsystem device).
SD_UINT16 GetPortNvramVariable(DUZDevice* pDevice, SD_UINT32 variable);
// Model text of the update messages: the node model without white space, "-S" added on Moa boards.
void GetUpdateModelText(const DUZDevice* pDevice, char* out, size_t outSize);

SD_INT32 OptionROMRegionUpdate(DUZDevice* pDevice, const char* ROMFileName);
SD_INT32 DoStdBiosUpdate(DUZDevice* pDevice, const char* ROMFileName);
// A whole image (region 0 or 0xFF) whose firmware at 0x80000 runs past the end of the buffer is refused
// with 32, as is one the adapter's hardware type does not take.
SD_INT32 validateUpdateMultibootOptionROM(SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, SD_UINT8* pFlashBuf,
                                          SD_INT32 bufferSize, const char* acHBAModel, SD_UINT16 uDeviceChipID,
                                          SD_INT32 busType);
// acBuffer holds the whole file from offset 0 in bufferSize bytes; headers are read from fp. A chain
// that runs past the end of the file is refused with 25 before any image is adapted.
SD_INT32 validateUpdateOptionROM(FILE* fp, SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, SD_UINT8* acBuffer,
                                 SD_INT32 bufferSize, const char* acHBAModel, SD_UINT16 uDeviceChipID,
                                 SD_INT32 busType);
SD_INT32 validateOptionROMFile(const char* inFile, SD_UINT8* optROMBuffer, SD_INT32* fSize);

// Helpers of the same module that no operation calls.
SD_INT32 scanOptionROMFile(DUZDevice* pDevice, const char* optionROMFile);
SD_INT32 dumpFlashBufferToFile(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 Size, const char* FileName);
DUZDevice* FindDUZDeviceToUpdateFlash(DUZDevice* pDevice);
// Carries the adapter's BIOS defaults (biosOriBuf, oriSize bytes) into the new chain (pBuffer, size bytes).
SD_INT32 PreserveFlashDefaultArea(DUZDevice* pDevice, const SD_UINT8* biosOriBuf, SD_UINT32 oriSize, SD_UINT8* pBuffer,
                                  SD_UINT32 size);
