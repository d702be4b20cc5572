// Component passes of the first converged family, R7V, Tamsel and Ondra multiboot images: the
// boot-code chain walkers, the boot-code validators, the per-region dispatchers and the passes.
// Every function is given the image (or chain) and the number of bytes available from it.
#pragma once

#include "coretypes.h"
#include "flashversions.h"
#include "imagelayout.h"

#define BOOT_TYPE_NIC 0x8000
#define BOOT_TYPE_FCOE 0x8001
#define BOOT_TYPE_R7V_NIC 0x8020
#define BOOT_TYPE_R7V_FCOE 0x8021
#define BOOT_TYPE_R7V_ISCSI 0x8022
#define BOOT_TYPE_R7V_NIC_PARTITION 0x8023
#define BOOT_TYPE_TAMSEL_NIC 0x8030
#define BOOT_TYPE_TAMSEL_FCOE 0x8031
#define BOOT_TYPE_TAMSEL_ISCSI 0x8032
#define BOOT_TYPE_TAMSEL_FC 0x2031
#define BOOT_TYPE_ONDRA_NIC 0x8040
#define BOOT_TYPE_ONDRA_FCOE 0x8044
#define BOOT_TYPE_ONDRA_ISCSI 0x8042

#define WALK_DONE 0
#define WALK_UNKNOWN_IMAGE 2
#define WALK_NO_IMAGE 3
#define WALK_INVALID_TYPE 4

// Chain walkers: 0 at the image marked last, 2 an unknown image kind, 3 an image that cannot be read
// (or has length 0 without being last, or runs past size), 4 a type the walker has no field for.
SD_UINT8 GetImageVersions(const SD_UINT8* buf, SD_UINT32 size, PMultibootVersions versions, SD_UINT16 type);
SD_UINT8 GetR7VImageVersions(const SD_UINT8* buf, SD_UINT32 size, PMultibootVersions versions, SD_UINT16 type);
SD_UINT8 GetTamselImageVersions(const SD_UINT8* buf, SD_UINT32 size, PMultibootVersions versions,
                                SD_UINT16 type);
SD_UINT8 GetOndraImageVersions(const SD_UINT8* buf, SD_UINT32 size, PMultibootVersions versions, SD_UINT16 type);

// Boot-code validators: 1 valid, 0 invalid (also for a component outside the image).
#define BOOT_CODE_VALIDATOR(name)                                                                             \
    BOOL name(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region, SD_UINT16 deviceID, \
              PMultibootVersions pVersions)
BOOT_CODE_VALIDATOR(ValidateNICBootCode);
BOOT_CODE_VALIDATOR(ValidateFCoEBootCode);
BOOT_CODE_VALIDATOR(ValidateR7VNICBootCode);
BOOT_CODE_VALIDATOR(ValidateR7VFCoEBootCode);
BOOT_CODE_VALIDATOR(ValidateR7ViSCSIBootCode);
BOOT_CODE_VALIDATOR(ValidateR7VNICPartition);
BOOT_CODE_VALIDATOR(ValidateTamselNICBootCode);
BOOT_CODE_VALIDATOR(ValidateTamselFCoEBootCode);
BOOT_CODE_VALIDATOR(ValidateTamseliSCSIBootCode);
BOOT_CODE_VALIDATOR(ValidateTamselFCBootCode);
BOOT_CODE_VALIDATOR(ValidateOndraNICBootCode);
BOOT_CODE_VALIDATOR(ValidateOndraFCoEBootCode);
BOOT_CODE_VALIDATOR(ValidateOndraiSCSIBootCode);
#undef BOOT_CODE_VALIDATOR

// Dispatchers by region code: 0 valid or not checked (also for a null entry), else -5 to -13.
SD_INT16 ValidateImages(const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                        PMultibootVersions pVersions);
SD_INT16 ValidateR7VImages(const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                           PMultibootVersions pVersions, SD_UINT16 adapterChipRev);
SD_INT16 ValidateTamselImages(const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                              PMultibootVersions pVersions);
SD_INT16 ValidateOndraImages(const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                             PMultibootVersions pVersions);

// Passes: the number of entries of the card type (Tamsel and Ondra: and chip revision) validated,
// the first failing dispatcher status, or -1 when the table or its entries do not lie inside the image
// or it has more than 256 entries. totalImages is not used.
SD_INT16 ValidateImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16 totalImages,
                                 SD_INT16 cardType, PMultibootVersions pVersions);
SD_INT16 ValidateR7VImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16 totalImages,
                                    SD_INT16 cardType, PMultibootVersions pVersions, SD_UINT16 adapterChipRev);
SD_INT16 ValidateTamselImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16 totalImages,
                                       SD_INT16 cardType, PMultibootVersions pVersions, SD_UINT16 adapterChipRev);
SD_INT16 ValidateOndraImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16 totalImages,
                                      SD_INT16 cardType, PMultibootVersions pVersions, SD_UINT16 adapterChipRev);
