// Validation of the components of a Tove multiboot image; fills the image side of FlashComponentVersion.
#pragma once

#include "coretypes.h"
#include "firmwareimage.h"
#include "flashversions.h"
#include "hbaidentifiers.h"
#include "imagelayout.h"

// Checks a multiboot image held in memory one component at a time and records what it finds in the
// FlashComponentVersion that the caller passes in. The image-level functions receive the whole
// buffer. The component validators receive the same buffer with its size and one region entry,
// which tells them where their component lies. Because the version structure is passed down
// through the calls, results from several regions gather in the same place.
#define SKT_SIGNATURE 0x534B3830u
#define SKT_HEAD_SIZE 392u

// Number of entries of the card type and chip revision accepted, the first failure code, or -1 when
// the region entries do not lie inside the image.
SD_INT16 ValidateToveImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16 regionTotal,
                                     SD_INT16 cardType, PFlashComponentVersion pVersions,
                                     const sHbaIdentifiers* pHba);
// Takes neither a card type nor a region count, so the caller cannot narrow the check to one
// adapter's entries as with ValidateToveImageComponents; the adapter is described through pHba
// alone.
SD_INT16 ValidateGenericImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                        PFlashComponentVersion pVersions, const sHbaIdentifiers* pHba);
// Works on one region entry, while ValidateGenericImageComponents takes the buffer as a whole.
SD_INT16 ValidateGenericImages(const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                               PFlashComponentVersion pVersions, const sHbaIdentifiers* pHba);

// Component validators: 1 accepted, 0 refused (also for a component outside the image).
BOOL ValidateRiscFirmware(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                          PFlashComponentVersion pVersions, SD_UINT32 supported);
// Receives no buffer size and returns no result, so the caller must make sure beforehand that the
// complete header lies inside the image.
void GetRiscFirmwareVersion(const Fw_Header_t* fw, PFlashComponentVersion pVersions);
// Needs the PCI device ID in addition to the region, which the other component validators do not
// ask for.
BOOL ValidateToveFCBootCode(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                            SD_UINT16 deviceId, PFlashComponentVersion pVersions);
BOOL ValidateToveSignatureRegion(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                 PFlashComponentVersion pVersions);
BOOL ValidateMpiFw(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                   PFlashComponentVersion pVersions);
BOOL ValidateMPISoftROM(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                        PFlashComponentVersion pVersions);
BOOL ValidateVdxFw(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                   PFlashComponentVersion pVersions);
BOOL ValidateVDXSoftROM(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                        PFlashComponentVersion pVersions);
BOOL ValidateVDXBoardConfig(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                            PFlashComponentVersion pVersions);
BOOL ValidateFwPreloadArea(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                           PFlashComponentVersion pVersions);
BOOL ValidateFcBoardConfig(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                           PFlashComponentVersion pVersions);
BOOL ValidatePCIeSerdes(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                        PFlashComponentVersion pVersions);
BOOL ValidateFcSoftROM(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                       PFlashComponentVersion pVersions);

// Raw firmware file: 28 valid, 30 not valid.
SD_INT16 ValidateRiscFirmwareGeneric(const SD_UINT8* buffer, SD_UINT32 bufSize, PMultibootVersions pVersions,
                                     SD_UINT32 supported);
