// Flash descriptor table fix, VDX board-configuration version, firmware attributes and region stamping.
#pragma once

#include "coretypes.h"
#include "hbaidentifiers.h"

// Checks and adjusts the flash descriptor table of an adapter, compares its VDX
// board-configuration version with a template's, reads firmware attributes, and updates region
// buffers from the adapter's subsystem identifiers.
struct DUZDevice;

// Holds the existing and the new version side by side, each as four separate bytes. Compare them
// from major down to test, since a later byte matters only when the earlier ones are equal.
typedef struct _VdxBoardCfgVersion {
    SD_UINT8 FileSignature[4];
    SD_UINT8 AdapterSignature[4];
    SD_UINT16 SubsystemVendorID;
    SD_UINT16 SubsystemDeviceID;
    SD_UINT8 ExistingVersionMajor;
    SD_UINT8 ExistingVersionMinor;
    SD_UINT8 ExistingVersionSubMinor;
    SD_UINT8 ExistingVersionTest;
    SD_UINT8 NewVersionMajor;
    SD_UINT8 NewVersionMinor;
    SD_UINT8 NewVersionSubMinor;
    SD_UINT8 NewVersionTest;
} VdxBoardCfgVersion;

#define FDT_REGION 0x1A
#define FDT_CHECKSUM_OFFSET 0x3F0008u
#define FDT_FLASH_PART_OFFSET 0x3F001Cu
#define FDT_ERASE_CODE_OFFSET 0x3F0021u
// Covers the two bytes from the highest offset: 0x3F0021 + 2 = 0x3F0023, so 0x3F0022 is the last
// byte needed.
#define FDT_MIN_REGION_SIZE (FDT_ERASE_CODE_OFFSET + 2u)

SD_INT32 ModifyFlashDescriptorTableAdapter(DUZDevice* pDevice);
// No size is passed here or to IsCorrectEraseCode, so the caller must check the buffer's length
// first.
SD_INT32 IsWinBondFlashPart(const SD_UINT8* pBuffer);
SD_INT32 IsCorrectEraseCode(const SD_UINT8* pBuffer);
SD_INT32 DisplayVDXBrdCfgVersionFromAdapter(DUZDevice* pDevice);
SD_INT32 getVDXBrdCfgVersionFromAdapter(DUZDevice* pDevice, VdxBoardCfgVersion* pVersions);
SD_INT32 RetrieveVDXBrdCfgVersionFromAdapter(DUZDevice* pDevice, char* pVersion, SD_INT32 length);
// 0x8002 the template is newer, 0x8001 the same version, 0x8000 the adapter is newer or a version was not read.
SD_INT32 CompareVDXBoardConfigVersion(DUZDevice* pDevice, const char* pFileName);
SD_INT32 GetFirmwareAttribute(const SD_UINT8* pBuffer, SD_UINT32 fwCode, SD_UINT64* ufwAttributes);
SD_UINT8 UpdateFWAPreloadBuffer(SD_UINT8* pBuffer, SD_UINT32 uBufferSize, const sHbaIdentifiers* pSubSystemInfo);
SD_UINT8 UpdateFBCBuffer(SD_UINT8* pBuffer, SD_UINT32 uBufferSize, const sHbaIdentifiers* pSubSystemInfo);
SD_UINT8 UpdateVDXBrdCfgBuffer(SD_UINT8* pBuffer, SD_UINT32 uBufferSize, const sHbaIdentifiers* pSubSystemInfo);
