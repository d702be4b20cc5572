// Flash layout table (region 0x1C) of the newer adapters and the "KFLT" locator behind a boot-code chain.
#pragma once

#include "coretypes.h"

#define FLT_HEADER_SIZE 8u
#define FLT_ENTRY_SIZE 16u
#define FLT_LOCATOR_SIZE 16u
#define FLT_LOCATOR_SIGNATURE "KFLT"

typedef struct _FlashLayoutTableHeader {
    SD_UINT16 fltVersion;
    SD_UINT16 fltLength;
    SD_UINT16 checksum;
    SD_UINT8 layoutVersion;
    SD_UINT8 reserved;
} FlashLayoutTableHeader;

typedef struct _FlashLayoutTableEntry {
    SD_UINT8 region_code;
    SD_UINT8 reserved_1;
    SD_UINT8 attribute;
    SD_UINT8 reserved_2;
    SD_UINT32 size;
    SD_UINT32 begin_address;
    SD_UINT32 end_address;
} FlashLayoutTableEntry;

// fltVersion of the table; 0 for a null buffer or one shorter than the header.
SD_UINT16 GetFlashLayoutVersion(const SD_UINT8* buffer, SD_UINT32 size);
// 1 when the locator (size bytes available from p) lies inside them and starts with "KFLT", any case.
BOOL ValidateFLTLocator(const SD_UINT8* p, SD_UINT32 size);
BOOL ValidateR7VFLTLocator(const SD_UINT8* p, SD_UINT32 size);
SD_INT16 ValidateFlashLayout(const SD_UINT8* buffer, SD_UINT32 size);
BOOL ValidateFlashLayout2(const SD_UINT8* buffer, SD_UINT32 size);
// First entry of the code among those inside the table and the buffer; NULL when none.
FlashLayoutTableEntry* GetFlashLayoutEntryByRegionCode(const SD_UINT8* flashLayout, SD_UINT32 size,
                                                       SD_UINT8 regionCode, FlashLayoutTableEntry* entry);
void DestroyFlashLayout(SD_UINT8** flashLayout);
