// Versions of the BIOS, FCode and EFI images of a boot-code chain (PCI expansion-ROM images).
#pragma once

#include "coretypes.h"
#include "flashversions.h"

#define BOOT_CODE_X86 0
#define BOOT_CODE_FCODE 1
#define BOOT_CODE_PXE 2
#define BOOT_CODE_EFI 3

typedef struct _BootCodeImage {
    SD_UINT8 codeType;
    SD_UINT8 major;  // PCI data structure byte 0x13
    SD_UINT8 minor;  // byte 0x12
    BOOL last;
} BootCodeImage;

// Reads the image at *offset of a chain of size bytes and advances *offset past it. FALSE when the
// image (header, data structure or its length) does not lie inside the chain, lacks 0x55 0xAA or
// "PCIR", has a code type above 3, or has length 0 without being the last one.
BOOL BootCodeChainNext(const SD_UINT8* chain, SD_UINT32 size, SD_UINT64* offset, BootCodeImage* image);

// Chain walks: 0 at the image flagged last, 3 at an image that is not a PCI image of code type 0 to 3,
// 4 when the device ID is not accepted. Tove and adapter side: FlashComponentVersion, 19 device IDs.
SD_UINT8 GetImageBootCodesVersion(const SD_UINT8* chain, SD_UINT32 size, PFlashComponentVersion pVersions,
                                  SD_UINT16 deviceId);
// Corsac image side: the New fields of MultibootVersions, 10 device IDs.
SD_UINT8 GetCorsacImageVersions(const SD_UINT8* chain, SD_UINT32 size, PMultibootVersions pVersions,
                                SD_UINT16 deviceId);
