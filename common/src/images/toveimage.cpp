// Validation of the components of a Tove multiboot image.
#include "toveimage.h"

#include <cstring>

#include "bootcodeversions.h"
#include "byteorder.h"
#include "cardtypes.h"
#include "corelog.h"
#include "iltregionwalk.h"
#include "imagecomponents.h"
#include "pcirom.h"
#include "tolm.h"

namespace {

// The validators pass this minus 1 as top, so the version is read from bytes 7 down to 4.
const SD_UINT32 kBoardHeadSize = 8;
// Used the same way: top becomes 79, and the version lies in bytes 79, 78, 77 and 76.
const SD_UINT32 kVdxVersionEnd = 80;
// Tried in this order for region type 0x01 until one is accepted, so the order affects only how
// many attempts are made.
const SD_UINT32 kSupportedValues[] = {32, 16, 64, 128};

// Version bytes 7, 6, 5, 4 of a board-configuration style head: major, minor, subminor, test.
bool headVersion(const SD_UINT8* p, SD_UINT32 size, SD_UINT32 top, SD_UINT8* major, SD_UINT8* minor,
                 SD_UINT8* sub, SD_UINT8* test)
{
    // Covers the highest index read, p[top]. The lower ones need top to be at least 3, which holds
    // for the values 7 and 79 passed in this file.
    if (p == NULL || size < top + 1)
        return false;
    *major = p[top];
    *minor = p[top - 1];
    *sub = p[top - 2];
    if (test != NULL)
        *test = p[top - 3];
    return true;
}

const SD_UINT8* componentOf(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region)
{
    return ILT_Region_GetComponent(buffer, bufSize, region);
}

// The null test comes first, so GetFirmwareHeader is given only a component that was found,
// together with the region's size as its limit.
bool firmwareHeaderOf(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region, Fw_Header_t* fw)
{
    const SD_UINT8* p = componentOf(buffer, bufSize, region);
    return p != NULL && GetFirmwareHeader(fw, p, ILT_Region_GetSize(region));
}

// Leaves v unchanged when the header cannot be read, so the caller sees whatever the fields held
// before.
void recordHeader(const SD_UINT8* buffer, SD_UINT32 bufSize, PFlashComponentVersion v)
{
    ILT_Header_t header;
    if (v == NULL || !ILT_Header_Read(buffer, bufSize, &header))
        return;
    v->IltTableVersion = header.tableVersion;
    // Tables up to version 4 get 255 in place of a level: version 4 records 255, version 5 records
    // the header's actcomplevel.
    v->ActivationCompatibiltyLevel = header.tableVersion > 4 ? header.actcomplevel : 255;
    v->ImageMajorVersion = header.imageVersion[0];
    v->ImageMinorVersion = header.imageVersion[1];
    v->ImageSubMinorVersion = header.imageVersion[2];
    v->FFVMajorVersion = header.ffvMajor;
    v->FFVMinorVersion = header.ffvMinor;
    v->FFVSubMinorVersion = header.ffvSubminor;
    v->FFVBuildVersion = header.ffvBuild;
    v->ImageBuildMonth = header.imageBuildMonth;
    v->ImageBuildDay = header.imageBuildDay;
    v->ImageBuildYear = header.imageBuildYear;
}

}  // namespace

// regionTotal goes only into the log; ValidateIltRegions gets the buffer and its size but not this
// count. The result is whatever that walk returns, with ValidateGenericImages as the check it is
// given.
SD_INT16 ValidateToveImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16 regionTotal,
                                     SD_INT16 cardType, PFlashComponentVersion pVersions,
                                     const sHbaIdentifiers* pHba)
{
    TolmLogMessage(CORE_MSG_DEBUG, "ValidateToveImageComponents: Enter... (%u regions, card type 0x%x)", regionTotal,
                   cardType);
    // Runs ahead of the region walk, so the header's versions stay in pVersions even if a region
    // is refused afterwards.
    recordHeader(buffer, bufSize, pVersions);
    return ValidateIltRegions("ValidateToveImageComponents", true, buffer, bufSize, cardType, pVersions, pHba,
                              ValidateGenericImages);
}

// Uses the same region check as the Tove variant, but passes card type 0 and does not record the
// image header's versions.
SD_INT16 ValidateGenericImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                        PFlashComponentVersion pVersions, const sHbaIdentifiers* pHba)
{
    return ValidateIltRegions("ValidateGenericImageComponents", false, buffer, bufSize, 0, pVersions, pHba,
                              ValidateGenericImages);
}

// Callback for ValidateIltRegions, so its signature has to match what that function expects. It
// picks a validator by region type and turns FALSE into a negative code that tells which kind of
// component failed. A null region and types without a case give 0, so an unlisted type is accepted
// unchecked.
SD_INT16 ValidateGenericImages(const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                               PFlashComponentVersion v, const sHbaIdentifiers* hba)
{
    if (region == NULL)
        return 0;
    TolmLogMessage(CORE_MSG_DEBUG, "ValidateGenericImages: region 0x%x", region->regionType);
    switch (region->regionType) {
    case 0x01:
        // Each attempt reads the header again and writes the same version fields, which is
        // harmless. One accepted value is enough; -9 follows only when all four are refused.
        for (SD_UINT32 supported : kSupportedValues) {
            if (ValidateRiscFirmware(buffer, bufSize, region, v, supported))
                return 0;
        }
        return -9;
    case 0x07:
    case 0x11:
        // Without adapter identifiers the device ID is 0, which the chain check formats as "0000"
        // for the EFI and FCode validators.
        return ValidateToveFCBootCode(buffer, bufSize, region, hba != NULL ? hba->deviceNXC : 0, v) ? 0 : -8;
    case 0x13:
        return ValidateFwPreloadArea(buffer, bufSize, region, v) ? 0 : -38;
    case 0x9E:
        return ValidateToveSignatureRegion(buffer, bufSize, region, v) ? 0 : -36;
    case 0xBA:
        return ValidateFcBoardConfig(buffer, bufSize, region, v) ? 0 : -39;
    case 0xCF:
        return ValidateVDXBoardConfig(buffer, bufSize, region, v) ? 0 : -40;
    case 0xD1:
        return ValidateVdxFw(buffer, bufSize, region, v) ? 0 : -33;
    case 0xD2:
        return ValidateVDXSoftROM(buffer, bufSize, region, v) ? 0 : -31;
    case 0xD3:
        return ValidateMpiFw(buffer, bufSize, region, v) ? 0 : -37;
    case 0x101:
        return ValidateMPISoftROM(buffer, bufSize, region, v) ? 0 : -41;
    case 0x102:
        return ValidatePCIeSerdes(buffer, bufSize, region, v) ? 0 : -42;
    case 0x103:
        return ValidateFcSoftROM(buffer, bufSize, region, v) ? 0 : -43;
    default:
        return 0;
    }
}

void GetRiscFirmwareVersion(const Fw_Header_t* fw, PFlashComponentVersion v)
{
    if (fw == NULL || v == NULL)
        return;
    v->FCFwMajorVersion = HLPR_GetByte0(fw->revision[0]);
    v->FCFwMinorVersion = HLPR_GetByte0(fw->revision[1]);
    v->FCFwSubminorVersion = HLPR_GetByte0(fw->revision[2]);
}

// The version is recorded and the header printed before the check against supported, so v can be
// filled although the answer is FALSE. FALSE without a recorded version means the header could not
// be read.
BOOL ValidateRiscFirmware(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                          PFlashComponentVersion v, SD_UINT32 supported)
{
    Fw_Header_t fw;
    if (!firmwareHeaderOf(buffer, bufSize, region, &fw))
        return FALSE;
    GetRiscFirmwareVersion(&fw, v);
    PrintFirmwareHeader(&fw);
    return ValidateFirmwareGeneric(&fw, region, supported);
}

// Two conditions must hold: the PCI image chain in the region is intact, and the boot code
// versions can be read from it. The walk starts at the component and is limited to the region's
// size, so its offsets are relative to the region and not to the whole image.
BOOL ValidateToveFCBootCode(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                            SD_UINT16 deviceId, PFlashComponentVersion v)
{
    const SD_UINT8* p = componentOf(buffer, bufSize, region);
    SD_UINT32 size = ILT_Region_GetSize(region);
    if (p == NULL || !ValidateFCoEPciHeaders(p, size, deviceId)) {
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateToveFCBootCode: ValidateFCoEPciHeaders Failed!");
        return FALSE;
    }
    // GetImageBootCodesVersion reports success as 0, hence the comparison to get a BOOL.
    return GetImageBootCodesVersion(p, size, v, deviceId) == 0;
}

// Accepts a region without the signature pair, and otherwise requires its 32-bit words to add up
// to zero. Versions are written only after the sum has passed.
BOOL ValidateToveSignatureRegion(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                 PFlashComponentVersion v)
{
    const SD_UINT8* p = componentOf(buffer, bufSize, region);
    SD_UINT32 size = ILT_Region_GetSize(region);
    if (p == NULL || size < SKT_HEAD_SIZE)
        return FALSE;
    // Both marks, at the start and at the end of the head, are needed. With only one present the
    // region counts as unsigned: it is accepted and the version fields keep their old values.
    if (GetLe32(p) != SKT_SIGNATURE || GetLe32(p + SKT_HEAD_SIZE - 4) != SKT_SIGNATURE) {
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateToveSignatureRegion: no signature, accepted");
        return TRUE;
    }
    SD_UINT32 length = GetLe32(p + 12);
    // Must precede the sum, which reads length bytes from p.
    if (length > size) {
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateToveSignatureRegion: Length 0x%x past the region", length);
        return FALSE;
    }
    SD_UINT32 sum = 0;
    for (SD_UINT32 at = 0; at < length; at += 4) {
        SD_UINT8 word[4] = {0, 0, 0, 0};
        // The last word may be incomplete and is filled up with zero bytes. With length 10 the
        // words start at 0, 4 and 8, and the one at 8 takes 2 bytes from the region.
        memcpy(word, p + at, length - at < 4 ? length - at : 4);
        // Unsigned wrap-around is part of the check: the words 0xFFFFFFFF and 0x00000001 add up to
        // 0 and pass.
        sum += GetLe32(word);
    }
    if (sum != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateToveSignatureRegion: checksum 0x%x failed", sum);
        return FALSE;
    }
    if (v != NULL) {
        v->SktMajorVersion = p[7];
        v->SktMinorVersion = p[6];
        v->SktSubminorVersion = p[5];
    }
    return TRUE;
}

// Asks only for a readable firmware header; there is no check against a supported value as in
// ValidateRiscFirmware. Passing a null v still gives the verdict.
BOOL ValidateMpiFw(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region, PFlashComponentVersion v)
{
    Fw_Header_t fw;
    if (!firmwareHeaderOf(buffer, bufSize, region, &fw))
        return FALSE;
    if (v != NULL) {
        v->MPIFwMajorVersion = HLPR_GetByte0(fw.revision[0]);
        v->MPIFwMinorVersion = HLPR_GetByte0(fw.revision[1]);
        v->MPIFwSubminorVersion = HLPR_GetByte0(fw.revision[2]);
    }
    return TRUE;
}

// Same rule as ValidateMpiFw, but the result goes to the soft ROM fields, so both versions can be
// held in one structure.
BOOL ValidateMPISoftROM(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                        PFlashComponentVersion v)
{
    Fw_Header_t fw;
    if (!firmwareHeaderOf(buffer, bufSize, region, &fw))
        return FALSE;
    if (v != NULL) {
        v->MPISoftROMMajorVersion = HLPR_GetByte0(fw.revision[0]);
        v->MPISoftROMMinorVersion = HLPR_GetByte0(fw.revision[1]);
        v->MPISoftROMSubminorVersion = HLPR_GetByte0(fw.revision[2]);
    }
    return TRUE;
}

// The only requirement is that the region is found and at least 80 bytes long, because the version
// ends at byte 79. The content of those bytes is not judged.
BOOL ValidateVdxFw(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region, PFlashComponentVersion v)
{
    SD_UINT8 a, b, c, d;
    if (!headVersion(componentOf(buffer, bufSize, region), ILT_Region_GetSize(region), kVdxVersionEnd - 1, &a, &b,
                     &c, &d))
        return FALSE;
    if (v != NULL) {
        v->VDXFwMajorVersion = a;
        v->VDXFwMinorVersion = b;
        v->VDXFwSubminorVersion = c;
        v->VDXFwTestVersion = d;
    }
    return TRUE;
}

// Reads the same byte positions as ValidateVdxFw and differs only in the fields it fills.
BOOL ValidateVDXSoftROM(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                        PFlashComponentVersion v)
{
    SD_UINT8 a, b, c, d;
    if (!headVersion(componentOf(buffer, bufSize, region), ILT_Region_GetSize(region), kVdxVersionEnd - 1, &a, &b,
                     &c, &d))
        return FALSE;
    if (v != NULL) {
        v->VDXSoftROMMajorVersion = a;
        v->VDXSoftROMMinorVersion = b;
        v->VDXSoftROMSubminorVersion = c;
        v->VDXSoftROMTestVersion = d;
    }
    return TRUE;
}

// Defines a complete validator whose target fields are built by token pasting: with FwArea,
// field##MajorVersion becomes FwAreaMajorVersion. PFlashComponentVersion must therefore have
// Major, Minor, Subminor and Test fields for each prefix used. A region shorter than 8 bytes is
// refused.
#define BOARD_HEAD_VALIDATOR(function, field)                                                                      \
    BOOL function(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region, PFlashComponentVersion v) \
    {                                                                                                              \
        SD_UINT8 a, b, c, d;                                                                                       \
        if (!headVersion(componentOf(buffer, bufSize, region), ILT_Region_GetSize(region), kBoardHeadSize - 1, &a, \
                         &b, &c, &d))                                                                              \
            return FALSE;                                                                                          \
        if (v != NULL) {                                                                                           \
            v->field##MajorVersion = a;                                                                            \
            v->field##MinorVersion = b;                                                                            \
            v->field##SubminorVersion = c;                                                                         \
            v->field##TestVersion = d;                                                                             \
        }                                                                                                          \
        return TRUE;                                                                                               \
    }

// The first argument must match the name that ValidateGenericImages calls, the second the field
// prefix in the version structure.
BOARD_HEAD_VALIDATOR(ValidateVDXBoardConfig, VDXBoardCfg)
BOARD_HEAD_VALIDATOR(ValidateFwPreloadArea, FwArea)
BOARD_HEAD_VALIDATOR(ValidateFcBoardConfig, FCBoardCfg)
BOARD_HEAD_VALIDATOR(ValidatePCIeSerdes, PCIeSerdes)

#undef BOARD_HEAD_VALIDATOR

BOOL ValidateFcSoftROM(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                       PFlashComponentVersion)
{
    // Being present in the buffer is enough. The version parameter is unnamed because nothing is
    // recorded, but it stays so that the call looks like the others.
    return componentOf(buffer, bufSize, region) != NULL;
}

// Checks a buffer that starts with the firmware itself, not a region of an image. The answer is 28
// for accepted and 30 for refused, unlike the 0 and negative codes above, so it must not be tested
// as a BOOL.
SD_INT16 ValidateRiscFirmwareGeneric(const SD_UINT8* buffer, SD_UINT32 bufSize, PMultibootVersions v,
                                     SD_UINT32 supported)
{
    Fw_Header_t fw;
    if (!GetFirmwareHeader(&fw, buffer, bufSize))
        return 30;
    // Filled before the final check, so the versions are present even when the answer is 30
    // because of the supported value or the text.
    if (v != NULL) {
        v->NewRiscFwVersionMajor = HLPR_GetByte0(fw.revision[0]);
        v->NewRiscFwVersionMinor = HLPR_GetByte0(fw.revision[1]);
        v->NewRiscFwVersionSubMinor = HLPR_GetByte0(fw.revision[2]);
    }
    PrintFirmwareHeader(&fw);
    TolmLogMessage(CORE_MSG_DEBUG, "ValidateRiscFirmwareGeneric: supported value %u", supported);
    // Both conditions are needed: the supported value has to be equal, and bytes 85 to 92 have to
    // spell "Firmware". Eight bytes are compared, so no terminator is expected behind the text.
    return fw.supported == supported && memcmp(buffer + 85, "Firmware", 8) == 0 ? 28 : 30;
}
