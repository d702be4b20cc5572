// Flash memo block: which multiboot image the flash holds and which tool wrote it.
#pragma once

#include "coretypes.h"
#include "flashversions.h"

// Lays out the 48-byte record kept in flash and declares the calls around it. Two calls test raw
// bytes handed over with their size, one works the version data into a caller's buffer, and the
// region calls take the device itself. MultibootVersions supplies the versions, except in the Tove
// form, which takes the component record together with the active regions.
struct DUZDevice;

#define FLASH_MEMO_BLOCK_SIZE 48u
// The block as 32-bit words: 12 x 4 = 48, so this must change along with the byte size.
#define FLASH_MEMO_BLOCK_WORDS 12u

typedef struct _SBigVersion {
    SD_UINT8 major;
    SD_UINT8 minor;
    SD_UINT8 sub;
    SD_UINT8 build;
} SBigVersion;

// Eight bytes, year first in two of them; packing also lowers the alignment to 1.
typedef struct __attribute__((packed)) _STimeStamp {
    SD_UINT16 year;
    SD_UINT8 month;
    SD_UINT8 day;
    SD_UINT8 hour;
    SD_UINT8 minute;
    SD_UINT8 second;
    SD_UINT8 acl;
} STimeStamp;

typedef struct __attribute__((packed)) _SFlashMemoBlock {
    SD_UINT8 signature[4];
    SD_UINT32 length;
    // Offset 8, after signature and length; the four-byte version records further down start at
    // 16, 20 and 44.
    SD_UINT32 version;
    SD_UINT32 checksum;
    SBigVersion ffv_ver;
    SBigVersion mbi_ver;
    SD_UINT8 bld_time[8];
    SD_UINT8 tool_id[4];
    STimeStamp upd_time;
    SBigVersion tool_version;
} SFlashMemoBlock, *PSFlashMemoBlock;

// Stops the build if a changed field alters the total, though not if two fields of equal size
// trade places.
static_assert(sizeof(SFlashMemoBlock) == FLASH_MEMO_BLOCK_SIZE, "memo block size");

SD_INT32 VerifyChecksum32Bit(const SD_UINT8* pBuffer, SD_UINT32 bufSize, SD_UINT32 len);
SD_INT32 isCorrectFlashMemoBlockSignature(const SD_UINT8* pBuffer, SD_UINT32 bufSize);
SD_INT32 UpdateFlashMemoBlockData(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 bufSize,
                                  const MultibootVersions* pVersion);
SD_INT32 UpdateFlashMemoBlockRegion(DUZDevice* pDevice, const MultibootVersions* pVersion);
// Writes the memo block of the set the record does not name active (the alternate of 0xDF).
SD_INT32 UpdateToveFlashMemoBlockRegion(DUZDevice* pDevice, const FlashComponentVersion* pFlashImageComponents,
                                        const SD_ACTIVE_REGIONS* pActiveRegions);
SD_INT32 GetAdapterFlashMemoBlock(DUZDevice* pDevice, PSFlashMemoBlock pFlashRecord);
char* GetAbbreviationNameOfMonth(SD_INT32 IdxMonth, char* pAbbrNameOfMonth, SD_UINT32 size);
