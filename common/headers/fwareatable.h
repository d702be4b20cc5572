// Firmware-area tables (preload and serdes) built from templates, their signature tests and checksum.
#pragma once

#include "coretypes.h"

struct DUZDevice;

#define FW_PRELOAD_REGION 0x13
#define FW_PRELOAD_REGION_SET2 0x107
#define SERDES_REGION 0x2B
#define FC_BOARD_CONFIG_REGION 0xBA
#define FC_BOARD_CONFIG_REGION_SET2 0x10B

SD_INT32 isFirmwarePreloadFCImage(SD_UINT32 signature);
SD_INT32 isFirmwarePreloadFCoEImage(SD_UINT32 signature);
SD_INT32 isTamselFirmwarePreloadImage(SD_UINT32 signature);
SD_INT32 isCorsacFirmwarePreloadImage(SD_UINT32 signature);
SD_INT32 isToveFirmwarePreloadImage(SD_UINT32 signature);
SD_INT32 isSerdesImage(SD_UINT32 signature);
SD_INT32 isCorsacSerdesImage(SD_UINT32 signature);
SD_INT32 isToveSerdesImage(SD_UINT32 signature);
SD_INT32 isTamselRQTableImage(SD_UINT32 signature);
// The preload test of a chip type: 1 passes, 0 fails, -1 the chip type has no preload table.
SD_INT32 IsPreloadSignatureOfChip(SD_INT32 chipType, SD_UINT32 signature);
bool IsPreloadRegion(SD_UINT32 region);
// Where the serdes table begins behind the FC board configuration of region 0xBA: 2048 on chip
// types 21 and 24, 4608 on 25, 0 elsewhere.
SD_UINT32 SerdesTableStartOfChip(SD_INT32 chipType);

// The chip type 15 rule: chip revision 1 takes major versions up to 3, revision 2 none of 3.
bool FCoEMajorVersionMisfits(SD_UINT16 chipRevision, SD_UINT16 major);

SD_UINT32 Compute32BitsChecksum(const SD_UINT8* pBuffer, SD_UINT32 iBufferSize);
SD_INT32 PreserveFirmwarePreloadData(SD_UINT8* NewFwPreloadData, const SD_UINT8* ExistingFwPreloadData);

SD_INT32 updateFwAreaBuffer(DUZDevice* pDevice, const char* pFwAreaTemplateFile, SD_UINT8* pFwAreaRetBufferFromAdapter,
                            SD_INT32 bufSize, SD_UINT32 uRegion);
// updateFwAreaBuffer that also hands out the checksum position and the end of the template's bytes.
SD_INT32 updateFwAreaBufferSpan(DUZDevice* pDevice, const char* pFwAreaTemplateFile,
                                SD_UINT8* pFwAreaRetBufferFromAdapter, SD_INT32 bufSize, SD_UINT32 uRegion,
                                SD_UINT32* checksumPos, SD_UINT32* end);
SD_INT32 updateTamselSerdesTableBuffer(DUZDevice* pDevice, const char* pTemplateFile, SD_UINT8* pRetBufferFromAdapter,
                                       SD_INT32 bufSize, SD_UINT32 uRegion);
