// Image-status records of the two-set flash families and the active copy of each region group.
#pragma once

#include "coretypes.h"

// Declares the status record of a flash image set, a summary of which copy is active in each
// region group, and the calls that read, checksum and update them. The record getters work on raw
// bytes already in memory, while the calls that take a device concern one adapter. The validity
// check gets its expected signature from the caller, so the record's kind must be known before it
// can be judged.
struct DUZDevice;

#define IMAGE_STATUS_REGION_SIZE 0x10000u
#define IMAGE_STATUS_RECORD_SIZE 16u

// The three values differ only in their low byte: 0xDE, 0xDF and 0xED.
#define IMAGE_STATUS_SIGNATURE_CORSAC 0xFACEFADEu
#define IMAGE_STATUS_SIGNATURE_TOVE 0xFACEFADFu
#define IMAGE_STATUS_SIGNATURE_AUX 0xFACEFAEDu

// Byte fields only, so no padding arises: eight bytes, the checksum at offset 8 and the signature
// at 12 give IMAGE_STATUS_RECORD_SIZE. A wider field type would bring in host alignment and byte
// order.
typedef struct _IMAGESTATUSREGION {
    SD_UINT8 ImageStatusMask;
    SD_UINT8 GenerationNumber[2];
    SD_UINT8 MajorVersion;
    SD_UINT8 MinorVersion;
    SD_UINT8 ComponentsBitMap;
    SD_UINT8 Reserved;
    SD_UINT8 ToolID;
    SD_UINT8 ChecksumRegion[4];
    SD_UINT8 Signature[4];
} IMAGESTATUSREGION, *PIMAGESTATUSREGION;

// Unlike the record above, this struct mixes widths, so a pad byte after the first five puts
// ActiveGenerationNumber at offset 6.
typedef struct _ACTIVE_REGIONS {
    SD_UINT8 ActiveGlobalRegions;
    SD_UINT8 ActiveBoardConfig;
    SD_UINT8 ActiveVpdNvram;
    SD_UINT8 ActiveNpivConfig01;
    SD_UINT8 ActiveNpivConfig23;
    SD_UINT16 ActiveGenerationNumber;
    SD_UINT8 ToolID;
    SD_UINT8 ActiveNVMeParameters;
    SD_UINT8 Reserved[28];
} ACTIVE_REGIONS, *PACTIVE_REGIONS;

SD_UINT32 CoreGetImageStatusSignature(const void* pBuffer);
SD_UINT8 CoreGetImageStatusMask(const void* pBuffer);
SD_UINT8 CoreGetImageStatusComponentsBitMap(const void* pBuffer);
SD_UINT8 CoreGetAuxImageStatusComponentsBitMap(const void* pBuffer, SD_UINT8 uComponentBitNumber);
SD_UINT16 CoreGetImageStatusVersion(const void* pBuffer);
SD_UINT16 CoreGetImageStatusGenerationNumber(const void* pBuffer);
SD_UINT32 CoreGetImageStatusCheckSum(const void* pBuffer);
SD_UINT8 CoreGetImageStatusToolId(const void* pBuffer);

SD_UINT32 CoreCalculateChecksum32(void* pBuffer, SD_UINT32 uBufferSize, SD_INT32 iChkSumInitOffset);
SD_INT32 CoreValidateChecksum32(const void* pBuffer, SD_UINT32 uBufferSize);
BOOL CoreIsImageStatusRegionValid(const void* pBuffer, SD_UINT32 uSignature);

SD_INT32 CoreGetAdapterFlashActiveRegions(DUZDevice* pDevice, PACTIVE_REGIONS pActiveRegions);
SD_INT32 CoreGetActiveRegions(DUZDevice* pDevice, PSD_ACTIVE_REGIONS pActiveRegions);
SD_UINT32 CoreGetActiveRegion(DUZDevice* pDevice, SD_UINT32 uCurRegion);
// The void pointer accepts any struct, so the compiler cannot catch a wrong one.
SD_UINT32 CoreGetAlternateRegion(SD_UINT32 uRegion, const void* pInActiveRegions);

SD_INT32 CoreUpdateOptionRomEx(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 uRegion, SD_UINT32 uRegionSize,
                               SD_UINT16* uDisableReset);
SD_INT32 CoreCheckOptionRomData(DUZDevice* pDevice, SD_UINT32 uRegionNo, SD_UINT32 uRegionSize,
                                const SD_UINT8* pBuffer, SD_UINT32 uBufSize);
// Takes the struct type of CoreGetActiveRegions, not the ACTIVE_REGIONS used by
// CoreGetAdapterFlashActiveRegions.
SD_INT32 CoreUpdateImageStatus(DUZDevice* pDevice, PSD_ACTIVE_REGIONS pInActiveRegions, SD_UINT8 uReadFromFlash);
SD_INT32 CoreUpdateAuxImageStatus(DUZDevice* pDevice, PSD_ACTIVE_REGIONS pInActiveRegions, SD_UINT8 uReadFlash,
                                  SD_UINT8 UComponentRequest);

BOOL CoreIsValidNvramSignature(DUZDevice* pDevice, const SD_UINT8* pBuffer, SD_UINT32 bufSize);
BOOL CoreIsValidNvram(DUZDevice* pDevice, const SD_UINT8* pBuffer, SD_UINT32 bufSize);
SD_INT32 CoreUpdateNVRam(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 bufSize, SD_UINT32 uActivate);
