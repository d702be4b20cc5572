// Validation of the components of a Corsac multiboot image.
#include "corsacimage.h"

#include "bootcodeversions.h"
#include "cardtypes.h"
#include "corelog.h"
#include "firmwareimage.h"
#include "iltregionwalk.h"
#include "imagecomponents.h"
#include "pcirom.h"
#include "tolm.h"

namespace {

// Least size of a VDX component: the highest byte read for its version is 79.
const SD_UINT32 kVdxVersionEnd = 80;

// Copies the table header's version and build date fields into v. Without v or a readable header
// it does nothing, and the validation of the regions goes on regardless.
void recordHeader(const SD_UINT8* buffer, SD_UINT32 bufSize, PMultibootVersions v)
{
    ILT_Header_t header;
    if (v == NULL || !ILT_Header_Read(buffer, bufSize, &header))
        return;
    v->IltTableVersion = header.tableVersion;
    // The level is taken from the header for table versions above 4 only; version 4 gives 255,
    // version 5 the stored value.
    v->ActivationCompatibilityLevel = header.tableVersion > 4 ? header.actcomplevel : 255;
    v->NewMultibootVersionMajor = header.imageVersion[0];
    v->NewMultibootVersionMinor = header.imageVersion[1];
    v->NewMultibootVersionSubMinor = header.imageVersion[2];
    v->NewFFVersionMajor = header.ffvMajor;
    v->NewFFVersionMinor = header.ffvMinor;
    v->NewFFVrsionSubBuild = header.ffvSubminor;
    v->NewFFVrsionBuild = header.ffvBuild;
    v->ImageBuildMonth = header.imageBuildMonth;
    v->ImageBuildDay = header.imageBuildDay;
    v->ImageBuildYear = header.imageBuildYear;
}

// Bytes 79, 78, 77 of a VDX component: major, minor, subminor.
bool vdxVersion(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region, SD_UINT8* major,
                SD_UINT8* minor, SD_UINT8* sub)
{
    // Both the component and its length are checked before the fixed offsets are read. The parts
    // are stored in descending order, so bytes 77, 78, 79 holding 3, 2, 1 mean 1.2.3. On false the
    // outputs are not written.
    const SD_UINT8* p = ILT_Region_GetComponent(buffer, bufSize, region);
    if (p == NULL || ILT_Region_GetSize(region) < kVdxVersionEnd)
        return false;
    *major = p[79];
    *minor = p[78];
    *sub = p[77];
    return true;
}

}  // namespace

// Records the header, then lets ValidateIltRegions walk the regions with ValidateCorsacImages as
// the check for a single region. regionTotal goes into the log line and does not limit the walk. A
// null buffer gives 0.
SD_INT16 ValidateCorsacImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16 regionTotal,
                                       SD_INT16 cardType, PMultibootVersions pVersions, const sHbaIdentifiers* pHba)
{
    TolmLogMessage(CORE_MSG_DEBUG, "ValidateCorsacImageComponents: Enter... (%u regions, card type 0x%x)",
                   regionTotal, cardType);
    if (buffer == NULL)
        return 0;
    // Done ahead of the walk, so the header's versions are available even if a region is rejected
    // later.
    recordHeader(buffer, bufSize, pVersions);
    return ValidateIltRegions("ValidateCorsacImageComponents", true, buffer, bufSize, cardType, pVersions, pHba,
                              ValidateCorsacImages);
}

// Sends a region to the check for its type and turns the outcome into 0 or a negative code. Some
// codes are shared: -8 covers types 0x07, 0xD3 and 0xE1, and -33 covers 0xD1 and 0xD2. The log
// line with the region type tells them apart.
SD_INT16 ValidateCorsacImages(const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                              PMultibootVersions v, const sHbaIdentifiers* hba)
{
    if (region == NULL)
        return 0;
    TolmLogMessage(CORE_MSG_DEBUG, "ValidateCorsacImages: region 0x%x", region->regionType);
    switch (region->regionType) {
    case 0x01:
        return ValidateRiscFirmwareImageGeneric(buffer, bufSize, region, v, CORSAC_RISC_SUPPORTED) ? 0 : -9;
    case 0x07:
        // Without an adapter description the boot code is checked against device ID 0.
        return ValidateCorsacFCBootCode(buffer, bufSize, region, hba != NULL ? hba->deviceNXC : 0, v) ? 0 : -8;
    case 0x66:
        return ValidateCorsacTrunkingVdxFw(buffer, bufSize, region, v) ? 0 : -34;
    case 0x9E:
        return ValidateCorsacSignatureRegion(buffer, bufSize, region, v) ? 0 : -5;
    case 0xD1:
        return ValidateCorsacVdxFw(buffer, bufSize, region, v) ? 0 : -33;
    case 0xD2:
        return ValidateCorsacVdxSoftROM(buffer, bufSize, region, v) ? 0 : -33;
    case 0xD3:
    case 0xE1:
        return ValidateCorsacMpiFw(buffer, bufSize, region, v) ? 0 : -8;
    // Region types without a check of their own are accepted, so additional regions do not make an
    // image fail.
    default:
        return 0;
    }
}

// Two steps, both required: the PCI headers are checked with the device ID, then the versions are
// read from the same component into v. A failure in the second step also rejects the region,
// though without a log line here.
BOOL ValidateCorsacFCBootCode(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                              SD_UINT16 deviceId, PMultibootVersions v)
{
    const SD_UINT8* p = ILT_Region_GetComponent(buffer, bufSize, region);
    SD_UINT32 size = ILT_Region_GetSize(region);
    if (p == NULL || !ValidateFCoEPciHeaders(p, size, deviceId)) {
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateCorsacFCBootCode: ValidateFCoEPciHeaders Failed!");
        return FALSE;
    }
    return GetCorsacImageVersions(p, size, v, deviceId) == 0;
}

// Passes if a firmware header can be read from the component. The version is the low byte of each
// of the first three revision words: 0x00000105 gives 5.
BOOL ValidateCorsacMpiFw(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                         PMultibootVersions v)
{
    Fw_Header_t fw;
    const SD_UINT8* p = ILT_Region_GetComponent(buffer, bufSize, region);
    if (p == NULL || !GetFirmwareHeader(&fw, p, ILT_Region_GetSize(region)))
        return FALSE;
    // v is optional; the verdict does not depend on it.
    if (v != NULL) {
        v->NewMpiFwVersionMajor = HLPR_GetByte0(fw.revision[0]);
        v->NewMpiFwVersionMinor = HLPR_GetByte0(fw.revision[1]);
        v->NewMpiFwVersionSubMinor = HLPR_GetByte0(fw.revision[2]);
    }
    return TRUE;
}

// Accepts a component that is present and at least 80 bytes long. Its version goes to the Edc
// fields, which DisplayFlashComponentVersions prints as the EDC version.
BOOL ValidateCorsacVdxFw(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                         PMultibootVersions v)
{
    SD_UINT8 major, minor, sub;
    if (!vdxVersion(buffer, bufSize, region, &major, &minor, &sub))
        return FALSE;
    if (v != NULL) {
        v->NewEdcFwVersionMajor = major;
        v->NewEdcFwVersionMinor = minor;
        v->NewEdcFwVersionSubMinor = sub;
    }
    return TRUE;
}

// Same test as ValidateCorsacVdxFw, but the version goes to the bootloader fields, so the two
// regions do not overwrite each other's result.
BOOL ValidateCorsacVdxSoftROM(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                              PMultibootVersions v)
{
    SD_UINT8 major, minor, sub;
    if (!vdxVersion(buffer, bufSize, region, &major, &minor, &sub))
        return FALSE;
    if (v != NULL) {
        v->NewBootlaoderVersionMajor = major;
        v->NewBootlaoderVersionMinor = minor;
        v->NewBootlaoderVersionSubMinor = sub;
    }
    return TRUE;
}

// Passes when ILT_Region_GetComponent can supply the component; its bytes are not examined here
// and no version is recorded.
SD_UINT8 ValidateCorsacSignatureRegion(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                       PMultibootVersions)
{
    return ILT_Region_GetComponent(buffer, bufSize, region) != NULL ? 1 : 0;
}

// Presence test like the one for the signature region; the versions structure is left as it is.
BOOL ValidateCorsacTrunkingVdxFw(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                 PMultibootVersions)
{
    return ILT_Region_GetComponent(buffer, bufSize, region) != NULL;
}
