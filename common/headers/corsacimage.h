// Validation of the components of a Corsac multiboot image; fills the New side of MultibootVersions.
#pragma once

#include "coretypes.h"
#include "flashversions.h"
#include "hbaidentifiers.h"
#include "imagelayout.h"

#define CORSAC_RISC_SUPPORTED 64u

// Number of entries of the card type and chip revision accepted, the first failure code, or -1 when
// the region entries do not lie inside the image.
SD_INT16 ValidateCorsacImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16 regionTotal,
                                       SD_INT16 cardType, PMultibootVersions pVersions, const sHbaIdentifiers* pHba);
SD_INT16 ValidateCorsacImages(const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                              PMultibootVersions pVersions, const sHbaIdentifiers* pHba);

// 1 accepted, 0 refused (also for a component outside the image).
BOOL ValidateCorsacFCBootCode(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                              SD_UINT16 deviceId, PMultibootVersions pVersions);
BOOL ValidateCorsacMpiFw(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                         PMultibootVersions pVersions);
BOOL ValidateCorsacVdxFw(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                         PMultibootVersions pVersions);
BOOL ValidateCorsacVdxSoftROM(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                              PMultibootVersions pVersions);
SD_UINT8 ValidateCorsacSignatureRegion(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                       PMultibootVersions pVersions);
BOOL ValidateCorsacTrunkingVdxFw(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                 PMultibootVersions pVersions);
