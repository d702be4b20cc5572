// Component versions of an adapter's flash, their comparison with an image's, and the multiboot
// and family firmware version readers.
#include "componentversions.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "bootcodeversions.h"
#include "byteorder.h"
#include "chiptype.h"
#include "cnaversions.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "flashmemo.h"
#include "imagestatus.h"
#include "preloadversions.h"
#include "regionio.h"
#include "sdmapi.h"
#include "tolm.h"
#include "vpd.h"

namespace {

const int kMaxPieces = 4;

// Splits a version into at most four decimal numbers and returns how many were found. A run of
// separators counts as one, so "9.02--10" gives 9, 2 and 10 with a count of 3. Entries past the
// count are left as the caller set them.
int splitVersion(const char* text, long* pieces)
{
    int count = 0;
    const char* p = text;
    while (*p != '\0' && count < kMaxPieces) {
        while (*p != '\0' && strchr("-:.", *p) != NULL)
            p++;
        if (*p == '\0')
            break;
        char piece[32] = {0};
        size_t length = 0;
        while (*p != '\0' && strchr("-:.", *p) == NULL) {
            // Characters beyond the 31 that fit are still consumed, otherwise the rest of a long
            // piece would be taken for the next one.
            if (length + 1 < sizeof(piece))
                piece[length++] = *p;
            p++;
        }
        // Base 10 is given explicitly so that a padded piece such as "08" reads as 8 and not as an
        // octal number. A piece with no leading digits becomes 0.
        pieces[count++] = strtol(piece, NULL, 10);
    }
    return count;
}

// A whole region read after a size query; an empty region gives status 0 and no buffer.
SD_INT32 readRegion(DUZDevice* device, SD_UINT32 code, SD_UINT8** buffer, SD_UINT32* size)
{
    *buffer = NULL;
    *size = 0;
    SD_INT32 status = GetOptionROMRegionSize(device, code, size);
    if (status != 0 || *size == 0)
        return status;
    *buffer = static_cast<SD_UINT8*>(CoreZMalloc(*size));
    if (*buffer == NULL)
        return 115;
    status = GetOptionROMRegionData(device, *buffer, code, size);
    if (status != 0) {
        // The pointer is cleared after the free because the caller tests it to decide whether
        // there is data, and later hands it to CoreFree itself.
        CoreFree(*buffer);
        *buffer = NULL;
    }
    return status;
}

// The version bytes lie in descending order, with the major number at the highest offset. With top
// 7, major is byte 7, minor 6, sub 5 and test 4. The test pointer may be NULL for a component
// without that field.
void headBytes(const SD_UINT8* p, SD_UINT32 size, SD_UINT32 top, SD_UINT8* major, SD_UINT8* minor, SD_UINT8* sub,
               SD_UINT8* test)
{
    // A region too short to hold byte top leaves the outputs untouched; top 0x4F needs at least 80
    // bytes.
    if (size < top + 1)
        return;
    *major = p[top];
    *minor = p[top - 1];
    *sub = p[top - 2];
    if (test != NULL)
        *test = p[top - 3];
}

// The three numbers are big-endian 32-bit words at offsets 16, 20 and 24, and the cast keeps the
// low byte of each. Reading the last word needs 28 bytes, hence the size check.
void revisionWords(const SD_UINT8* p, SD_UINT32 size, SD_UINT8* major, SD_UINT8* minor, SD_UINT8* sub)
{
    if (size < 28)
        return;
    *major = static_cast<SD_UINT8>(GetBe32(p + 16));
    *minor = static_cast<SD_UINT8>(GetBe32(p + 20));
    *sub = static_cast<SD_UINT8>(GetBe32(p + 24));
}

void trailerVersion(const char* what, const SD_UINT8* p, SD_UINT32 size, SD_UINT32 at, SD_UINT32 signature,
                    SD_UINT8* major, SD_UINT8* minor, SD_UINT8* sub)
{
    // The trailer takes eight bytes: a little-endian signature, then major, minor and sub, with
    // the last byte unused. For at 0x3FE0 the major number is at 0x3FE4.
    if (!RangeInside(at, 8, size))
        return;
    if (GetLe32(p + at) != signature)
        TolmLogMessage(CORE_MSG_DEBUG, "GetAdapterFlashComponentsVersion: %s signature 0x%x not found", what,
                       signature);
    *major = p[at + 4];
    *minor = p[at + 5];
    *sub = p[at + 6];
}

// One flash region to read and the inclusive range of chip types it is read for.
struct Step {
    SD_UINT32 code;
    int fromChip;
    int toChip;
};

// The steps run in table order. Chip type 21 reads the first four regions, then 0x70 and 0x73;
// chip type 25 reads the first four, then 0xD1, 0xCF and 0xD3. The codes are those switched on in
// fillFromRegion, so a new row needs a case there as well.
const Step kSteps[] = {
    {0x07, 0, 99},  {0x01, 0, 99},  {0x13, 0, 99}, {0xBA, 0, 99},  {0xD2, 27, 27},  {0xD1, 25, 27},
    {0xCF, 25, 27}, {0x101, 27, 27}, {0xD3, 24, 27}, {0x102, 27, 27}, {0x70, 21, 21}, {0x73, 21, 21},
};

// Below chip type 25 the preload area's version is the one its table reader records.
void preloadTableVersion(DUZDevice* device, const SD_UINT8* p, SD_UINT32 size, FlashComponentVersion* v)
{
    // The table reader leaves its result in a record fetched separately below. Clearing it first
    // keeps a version recorded for an earlier adapter from being reported for this one.
    if (ClearFwPreloadVersion() != 0 || RetrieveFwPreloadVersion(device, p, size, 0) != 0)
        return;
    const FwPreloadVersion* record = GetFwPreloadVersion();
    if (record == NULL || !record->ExistingRecorded)
        return;
    // Only three numbers come from the record; FwAreaTestVersion keeps the value the caller gave
    // it.
    v->FwAreaMajorVersion = record->ExistingVersionMajor;
    v->FwAreaMinorVersion = record->ExistingVersionMinor;
    v->FwAreaSubminorVersion = record->ExistingVersionSubMinor;
}

// Stores the version found in one region's bytes into the fields for that component. The code is
// the one from kSteps, not the active copy's region number, so each component has a single case
// whichever copy was read.
void fillFromRegion(SD_UINT32 code, const SD_UINT8* p, SD_UINT32 size, DUZDevice* device, FlashComponentVersion* v)
{
    const SD_UINT16 deviceId = device->DeviceChipProperty.DeviceID;
    // This must come before the switch, whose case for 0x13 reads the version from the head bytes,
    // a layout used here only from chip type 25 up.
    if (code == 0x13 && CoreGetNXCType(device) < 25) {
        preloadTableVersion(device, p, size, v);
        return;
    }
    switch (code) {
    case 0x07:
        GetImageBootCodesVersion(p, size, v, deviceId);
        break;
    case 0x01:
        revisionWords(p, size, &v->FCFwMajorVersion, &v->FCFwMinorVersion, &v->FCFwSubminorVersion);
        break;
    case 0x13:
        headBytes(p, size, 7, &v->FwAreaMajorVersion, &v->FwAreaMinorVersion, &v->FwAreaSubminorVersion,
                  &v->FwAreaTestVersion);
        break;
    case 0xBA:
        headBytes(p, size, 7, &v->FCBoardCfgMajorVersion, &v->FCBoardCfgMinorVersion, &v->FCBoardCfgSubminorVersion,
                  &v->FCBoardCfgTestVersion);
        break;
    // Here the version ends at offset 0x4F, so major is byte 79, minor 78, sub 77 and test 76. The
    // board configuration regions use offset 7 with the same descending order.
    case 0xD2:
        headBytes(p, size, 0x4F, &v->VDXSoftROMMajorVersion, &v->VDXSoftROMMinorVersion,
                  &v->VDXSoftROMSubminorVersion, &v->VDXSoftROMTestVersion);
        break;
    case 0xD1:
        headBytes(p, size, 0x4F, &v->VDXFwMajorVersion, &v->VDXFwMinorVersion, &v->VDXFwSubminorVersion,
                  &v->VDXFwTestVersion);
        break;
    case 0xCF:
        headBytes(p, size, 7, &v->VDXBoardCfgMajorVersion, &v->VDXBoardCfgMinorVersion,
                  &v->VDXBoardCfgSubminorVersion, &v->VDXBoardCfgTestVersion);
        break;
    case 0x101:
        headBytes(p, size, 0x4F, &v->MPISoftROMMajorVersion, &v->MPISoftROMMinorVersion,
                  &v->MPISoftROMSubminorVersion, NULL);
        break;
    case 0xD3:
        revisionWords(p, size, &v->MPIFwMajorVersion, &v->MPIFwMinorVersion, &v->MPIFwSubminorVersion);
        break;
    case 0x102:
        headBytes(p, size, 7, &v->PCIeSerdesMajorVersion, &v->PCIeSerdesMinorVersion, &v->PCIeSerdesSubminorVersion,
                  &v->PCIeSerdesTestVersion);
        break;
    case 0x70:
        trailerVersion("CRB init", p, size, 0x3FE0, 0x40400000u, &v->CrbinitMajorVersion, &v->CrbinitMinorVersion,
                       &v->CrbinitSubMinorVersion);
        break;
    case 0x73:
        trailerVersion("pegtune", p, size, 0x1FFE0, 0x40400001u, &v->PegtuneMajorVersion, &v->PegtuneMinorVersion,
                       &v->PegtuneSubMinorVersion);
        break;
    default:
        break;
    }
}

// The adapter's text goes first, so 1 means the adapter is newer, -1 that the image is newer and 0
// that they match.
SD_INT32 compareTexts(const char* name, const char* adapter, const char* image)
{
    SD_INT32 result = VersionCompare(adapter, image);
    TolmLogMessage(CORE_MSG_DEBUG, "%s: adapter %s, image %s: %d", name, adapter, image, result);
    return result;
}

// Formats both versions and lets VersionCompare split them again, so the comparison is numeric
// piece by piece. Adapter 9.02.10 against image 9.02.08 gives 1, because 10 is greater than 8. The
// padding only affects the logged text.
SD_INT32 compare3(const char* name, int a1, int a2, int a3, int i1, int i2, int i3)
{
    char adapter[32], image[32];
    snprintf(adapter, sizeof(adapter), "%d.%02d.%02d", a1, a2, a3);
    snprintf(image, sizeof(image), "%d.%02d.%02d", i1, i2, i3);
    return compareTexts(name, adapter, image);
}

// The fourth number, the test version, decides only when the first three are equal.
SD_INT32 compare4(const char* name, int a1, int a2, int a3, int a4, int i1, int i2, int i3, int i4)
{
    char adapter[40], image[40];
    snprintf(adapter, sizeof(adapter), "%d.%02d.%02d.%02d", a1, a2, a3, a4);
    snprintf(image, sizeof(image), "%d.%02d.%02d.%02d", i1, i2, i3, i4);
    return compareTexts(name, adapter, image);
}

SD_INT32 compare2(const char* name, int a1, int a2, int i1, int i2)
{
    char adapter[24], image[24];
    snprintf(adapter, sizeof(adapter), "%d.%02d", a1, a2);
    snprintf(image, sizeof(image), "%d.%02d", i1, i2);
    return compareTexts(name, adapter, image);
}

void printLine(const char* label, int major, int minor, int sub, bool known)
{
    if (known)
        vrnxPrint("%s: %d.%02d.%02d", label, major, minor, sub);
    else
        vrnxPrint("%s: N/A", label);
}

// Three zeros count as no version. This suits fields that stay zero in a cleared structure when no
// image was found.
bool set3(int a, int b, int c) { return a != 0 || b != 0 || c != 0; }
// Three 0xFF bytes are what erased flash reads as, so they count as no version. Three zeros count
// as known here, unlike in set3.
bool notErased(int a, int b, int c) { return !(a == 0xFF && b == 0xFF && c == 0xFF); }

// "%c%c.%c%c.%c%c" of the first six characters of the adapter's multiboot version.
SD_INT32 adapterMbiText(DUZDevice* device, char* out, size_t outSize)
{
    char mbi[32] = {0};
    SD_INT32 status = RetrieveMBIVersionFromAdapter(device, mbi, sizeof(mbi));
    // Expects six digits without separators, as in "030102", which becomes "03.01.02". When the
    // adapter's version cannot be read, out is left as it was.
    if (status == 0)
        snprintf(out, outSize, "%c%c.%c%c.%c%c", mbi[0], mbi[1], mbi[2], mbi[3], mbi[4], mbi[5]);
    return status;
}

// Picks the region that holds the flash memo block. Chip type 24 uses 0x89. Chip type 27 uses
// 0x124 when the active global region is neither 0 nor 1. Everything else uses 0xDF, including a
// type 27 adapter whose active regions cannot be read.
SD_UINT32 memoRegion(DUZDevice* device, SD_INT32 chipType)
{
    if (chipType == 24)
        return 0x89;
    if (chipType == 27) {
        SD_ACTIVE_REGIONS regions;
        memset(&regions, 0, sizeof(regions));
        if (CoreGetActiveRegions(device, &regions) == 0 && regions.ActiveGlobalRegions != 0 &&
            regions.ActiveGlobalRegions != 1)
            return 0x124;
    }
    return 0xDF;
}

}  // namespace

// Returns 1, 0 or -1 as the first version is greater, equal or smaller, and -2 when either is NULL
// or the second has no pieces. Only as many pieces as the second version has are compared: "3.1"
// against "3.1.2" gives -1 because the missing piece counts as 0, while "3.1.2" against "3.1"
// gives 0.
SD_INT32 VersionCompare(const char* pVersion1, const char* pVersion2)
{
    if (pVersion1 == NULL || pVersion2 == NULL)
        return -2;
    long first[kMaxPieces] = {0}, second[kMaxPieces] = {0};
    splitVersion(pVersion1, first);
    int n = splitVersion(pVersion2, second);
    SD_INT32 result = 0;
    if (n == 0)
        result = -2;
    for (int i = 0; i < n && result == 0; i++) {
        TolmLogMessage(CORE_MSG_DEBUG, "VersionCompare: uVer1[%d]=%ld uVer2[%d]=%ld", i, first[i], i, second[i]);
        if (first[i] > second[i])
            result = 1;
        else if (first[i] < second[i])
            result = -1;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "VersionCompare: Return %d", result);
    return result;
}

// Reads each region that applies to the chip and fills in the matching fields of pVersions. The
// structure is not cleared here, and regions that are empty, too short or unreadable leave their
// fields alone, so the caller must preset it. A failed read does not end the loop, and the status
// returned is that of the last region tried.
SD_INT32 GetAdapterFlashComponentsVersion(DUZDevice* pDevice, PFlashComponentVersion pVersions)
{
    if (pDevice == NULL || pVersions == NULL)
        return 8;
    SD_INT32 chipType = CoreGetNXCType(pDevice);
    SD_INT32 status = 0;
    for (const Step& step : kSteps) {
        if (chipType < step.fromChip || chipType > step.toChip)
            continue;
        // From chip type 25 on, boot code and FC firmware are read from the active copy; on type
        // 27 this holds for every step. Other regions are read by their table code.
        bool activeCopy = (chipType >= 25 && (step.code == 0x07 || step.code == 0x01)) || chipType == 27;
        SD_UINT32 code = activeCopy ? CoreGetActiveRegion(pDevice, step.code) : step.code;
        SD_UINT8* region = NULL;
        SD_UINT32 size = 0;
        status = readRegion(pDevice, code, &region, &size);
        TolmLogMessage(CORE_MSG_DEBUG, "GetAdapterFlashComponentsVersion: region 0x%x read status %d size 0x%x", code,
                       status, size);
        // The table code is passed, not the resolved one, because fillFromRegion has no cases for
        // the other copies.
        if (region != NULL)
            fillFromRegion(step.code, region, size, pDevice, pVersions);
        CoreFree(region);
    }
    return status;
}

// Compares one component of the adapter with the multiboot image's versions. A NULL argument, a
// chip type below 25 and an unlisted component all give -1, the same value as an adapter older
// than the image, so callers cannot tell them apart.
SD_INT32 CompareCorsacFlashComponentsVersion(DUZDevice* pDevice, const FlashComponentVersion* a,
                                             const MultibootVersions* i, SD_UINT32 uComponent)
{
    const char* name = "CompareCorsacFlashComponentsVersion";
    if (pDevice == NULL || a == NULL || i == NULL || CoreGetNXCType(pDevice) < 25)
        return -1;
    SD_INT32 result = -1;
    switch (uComponent) {
    case FC_BOOTCODE:
        // BIOS, FCode and EFI are compared in that order and the first difference decides. With
        // equal BIOS versions and FCode 4.11 on the adapter against 4.09 in the image, the result
        // is 1 and EFI is not looked at. Only major and minor numbers take part.
        result = compare2(name, a->BiosMajorVersion, a->BiosMinorVersion, i->NewBiosVersionMajor,
                          i->NewBiosVersionMinor);
        if (result == 0)
            result = compare2(name, a->FCodeMajorVersion, a->FCodeMinorVersion, i->NewFCodeVersionMajor,
                              i->NewFCodeVersionMinor);
        if (result == 0)
            result = compare2(name, a->EFIMajorVersion, a->EFIMinorVersion, i->NewEFIVersionMajor,
                              i->NewEFIVersionMinor);
        break;
    case VDX_SOFTROM:
        result = compare3(name, a->VDXSoftROMMajorVersion, a->VDXSoftROMMinorVersion, a->VDXSoftROMSubminorVersion,
                          i->NewBootlaoderVersionMajor, i->NewBootlaoderVersionMinor, i->NewBootlaoderVersionSubMinor);
        break;
    case VDX_FW:
        result = compare3(name, a->VDXFwMajorVersion, a->VDXFwMinorVersion, a->VDXFwSubminorVersion,
                          i->NewEdcFwVersionMajor, i->NewEdcFwVersionMinor, i->NewEdcFwVersionSubMinor);
        break;
    case MPI_FW:
        result = compare3(name, a->MPIFwMajorVersion, a->MPIFwMinorVersion, a->MPIFwSubminorVersion,
                          i->NewMpiFwVersionMajor, i->NewMpiFwVersionMinor, i->NewMpiFwVersionSubMinor);
        break;
    case FC_RISC_FW:
        result = compare3(name, a->FCFwMajorVersion, a->FCFwMinorVersion, a->FCFwSubminorVersion,
                          i->NewRiscFwVersionMajor, i->NewRiscFwVersionMinor, i->NewRiscFwVersionSubMinor);
        break;
    default:
        break;
    }
    return result;
}

// Pastes the component's prefix onto the field names and uses the locals name, a and i of the
// function it expands in, so those names must stay as they are.
#define CMP3(field) \
    compare3(name, a->field##MajorVersion, a->field##MinorVersion, a->field##SubminorVersion, i->field##MajorVersion, \
             i->field##MinorVersion, i->field##SubminorVersion)
// As CMP3 with the test version added, for components whose structure fields include one.
#define CMP4(field)                                                                                              \
    compare4(name, a->field##MajorVersion, a->field##MinorVersion, a->field##SubminorVersion,                     \
             a->field##TestVersion, i->field##MajorVersion, i->field##MinorVersion, i->field##SubminorVersion, \
             i->field##TestVersion)

// Compares one component between two structures of the same type, which is what lets the macros
// use the same field names on both sides. As in CompareCorsacFlashComponentsVersion, -1 also
// stands for bad arguments, chip types below 25 and unlisted components.
SD_INT32 CompareFlashComponentsVersion(DUZDevice* pDevice, const FlashComponentVersion* a,
                                       const FlashComponentVersion* i, SD_UINT32 uComponent)
{
    const char* name = "CompareFlashComponentsVersion";
    if (pDevice == NULL || a == NULL || i == NULL || CoreGetNXCType(pDevice) < 25)
        return -1;
    SD_INT32 result = -1;
    switch (uComponent) {
    case FC_BOOTCODE:
        // The first of BIOS, FCode and EFI that differs decides. The subminor number counts here,
        // so 3.62.01 against 3.62.00 gives 1.
        result = CMP3(Bios);
        if (result == 0)
            result = CMP3(FCode);
        if (result == 0)
            result = CMP3(EFI);
        break;
    case FC_BOOTCODE_EXP:
        result = CMP3(BiosExp);
        if (result == 0)
            result = CMP3(FCodeExp);
        if (result == 0)
            result = CMP3(EFIExp);
        break;
    case MPI_SOFTROM:
        result = CMP3(MPISoftROM);
        break;
    case FC_BRDCFG:
        result = CMP3(FCBoardCfg);
        break;
    case FC_PRELOAD:
        result = CMP3(FwArea);
        break;
    case MPI_FW:
        result = CMP3(MPIFw);
        break;
    case FC_RISC_FW:
        result = CMP3(FCFw);
        break;
    case CRB_INIT:
        // These fields spell SubMinor with a capital M, so CMP3, which pastes SubminorVersion,
        // cannot be used for them or for Pegtune below.
        result = compare3(name, a->CrbinitMajorVersion, a->CrbinitMinorVersion, a->CrbinitSubMinorVersion,
                          i->CrbinitMajorVersion, i->CrbinitMinorVersion, i->CrbinitSubMinorVersion);
        break;
    case VDX_TUNE:
        result = compare3(name, a->PegtuneMajorVersion, a->PegtuneMinorVersion, a->PegtuneSubMinorVersion,
                          i->PegtuneMajorVersion, i->PegtuneMinorVersion, i->PegtuneSubMinorVersion);
        break;
    case PCIE_SERDES:
        // For this component and the ones below, two builds equal in major, minor and subminor are
        // still told apart by the test version.
        result = CMP4(PCIeSerdes);
        break;
    case VDX_BRDCFG:
        result = CMP4(VDXBoardCfg);
        break;
    case FC_SOFTROM:
        result = CMP4(FCSoftROM);
        break;
    case VDX_SOFTROM:
        result = CMP4(VDXSoftROM);
        break;
    case VDX_FW:
        result = CMP4(VDXFw);
        break;
    default:
        break;
    }
    return result;
}

#undef CMP3
#undef CMP4

// Prints from the structure alone and reads no flash, so GetAdapterFlashComponentsVersion has to
// fill it first. The chip type only selects which lines appear.
SD_INT32 PrintAdapterFlashComponentsVersion(DUZDevice* pDevice, const FlashComponentVersion* v)
{
    if (pDevice == NULL || v == NULL)
        return 8;
    SD_INT32 chip = CoreGetNXCType(pDevice);
    // The three boot code versions show N/A when all their numbers are zero, while most lines
    // below show it for 0xFF bytes.
    printLine("FC Bios Version                ", v->BiosMajorVersion, v->BiosMinorVersion, v->BiosSubminorVersion,
              set3(v->BiosMajorVersion, v->BiosMinorVersion, v->BiosSubminorVersion));
    printLine("FC FCode Version               ", v->FCodeMajorVersion, v->FCodeMinorVersion, v->FCodeSubminorVersion,
              set3(v->FCodeMajorVersion, v->FCodeMinorVersion, v->FCodeSubminorVersion));
    printLine("FC EFI Version                 ", v->EFIMajorVersion, v->EFIMinorVersion, v->EFISubminorVersion,
              set3(v->EFIMajorVersion, v->EFIMinorVersion, v->EFISubminorVersion));
// Shortens the lines for components with regular field names and prints N/A when all three numbers
// read as erased flash.
#define LINE(label, field)                                                                            \
    printLine(label, v->field##MajorVersion, v->field##MinorVersion, v->field##SubminorVersion,      \
              notErased(v->field##MajorVersion, v->field##MinorVersion, v->field##SubminorVersion))
    LINE("FC Firmware Version            ", FCFw);
    // The chip checks in this branch match the ranges in kSteps, so a line is printed only for a
    // region that is read on that chip. Change the two together.
    if (chip >= 24 && chip <= 27) {
        LINE("MPI Firmware Version           ", MPIFw);
        if (chip == 27)
            LINE("MPI SoftROM Version            ", MPISoftROM);
        if (chip >= 25)
            LINE("VDX Firmware Version           ", VDXFw);
        if (chip == 27)
            printLine("VDX SoftROM Version            ", v->VDXSoftROMMajorVersion, v->VDXSoftROMMinorVersion,
                      v->VDXSoftROMSubminorVersion,
                      set3(v->VDXSoftROMMajorVersion, v->VDXSoftROMMinorVersion, v->VDXSoftROMSubminorVersion));
        if (chip >= 25)
            LINE("VDX Brd Cfg Version            ", VDXBoardCfg);
        LINE("Firmware Preload Area Version  ", FwArea);
        LINE("FC Brd Cfg Version             ", FCBoardCfg);
        if (chip == 27)
            LINE("PCIe Serdes Version            ", PCIeSerdes);
    } else if (chip == 12) {
        LINE("Firmware Preload Area Version  ", FwArea);
    } else if (chip == 21) {
        LINE("Firmware Preload Area Version  ", FwArea);
        LINE("FC Brd Cfg Version             ", FCBoardCfg);
        printLine("Crb Init Version               ", v->CrbinitMajorVersion, v->CrbinitMinorVersion,
                  v->CrbinitSubMinorVersion,
                  notErased(v->CrbinitMajorVersion, v->CrbinitMinorVersion, v->CrbinitSubMinorVersion));
        printLine("Pegtune Version                ", v->PegtuneMajorVersion, v->PegtuneMinorVersion,
                  v->PegtuneSubMinorVersion,
                  notErased(v->PegtuneMajorVersion, v->PegtuneMinorVersion, v->PegtuneSubMinorVersion));
    }
#undef LINE
    return 0;
}

// Writes the version as digits without separators and with an unpadded major number, so 3, 1 and 2
// give "30102". The buffer is cleared before the read, so it holds an empty string when the read
// fails.
SD_INT32 RetrieveFirmwareMBImageVersionFromAdapter(DUZDevice* pDevice, char* pVersionString, SD_INT32 versionLen)
{
    if (pDevice == NULL)
        return 0;
    if (pVersionString == NULL || versionLen <= 0)
        return -1;
    memset(pVersionString, 0, static_cast<size_t>(versionLen));
    MultibootVersions versions;
    memset(&versions, 0, sizeof(versions));
    SD_INT32 status = getMBImageVersionInFirmwareFromAdapter(pDevice, &versions);
    if (status == 0)
        snprintf(pVersionString, static_cast<size_t>(versionLen), "%d%02d%02d", versions.ExistingMultibootVersionMajor,
                 versions.ExistingMultibootVersionMinor, versions.ExistingMultibootVersionSubMinor);
    return status;
}

// Yields the multiboot version as digits from one of three sources: the firmware's image version
// below chip type 13, the flash memo block from 25 up, and the vital product data in between. The
// buffer is cleared once the arguments pass, so a failure after that leaves it empty.
SD_INT32 RetrieveMBIVersionFromAdapter(DUZDevice* pDevice, char* pBuffer, SD_INT32 Len)
{
    if (pDevice == NULL)
        return 0;
    if (pBuffer == NULL || Len <= 0)
        return 40;
    memset(pBuffer, 0, static_cast<size_t>(Len));
    SD_INT32 chipType = CoreGetNXCType(pDevice);
    if (chipType < 13) {
        char text[64];
        SD_INT32 status = RetrieveFirmwareMBImageVersionFromAdapter(pDevice, text, sizeof(text));
        // Copying before the status is checked is fine because text has been cleared by the call
        // above and is at worst an empty string.
        snprintf(pBuffer, static_cast<size_t>(Len), "%s", text);
        return status;
    }
    if (chipType >= 25) {
        SFlashMemoBlock memo;
        memset(&memo, 0, sizeof(memo));
        SD_INT32 status = GetAdapterFlashMemoBlock(pDevice, &memo);
        // Each number is padded to two digits, so 3, 1 and 2 give "030102", the six characters
        // adapterMbiText regroups.
        if (status == 0)
            snprintf(pBuffer, static_cast<size_t>(Len), "%02d%02d%02d", memo.mbi_ver.major, memo.mbi_ver.minor,
                     memo.mbi_ver.sub);
        return status;
    }
    char value[256] = {0};
    SD_INT32 status = 0;
    // The keywords are tried in this order and the first one that can be read wins. If none can,
    // the status of the last try is returned.
    const char* keywords[] = {"RM", "VV", "V9"};
    for (const char* keyword : keywords) {
        // Clearing before each try keeps leftovers of a failed read out of the next value.
        memset(value, 0, sizeof(value));
        status = retrieveSpecificVpdField(pDevice, keyword, value, sizeof(value));
        if (status == 0)
            break;
    }
    if (status != 0)
        return status;
    SD_INT32 length = 0;
    // Only digits are kept, so "03.01.02" becomes "030102". Stopping at Len - 1 leaves the final
    // zero from the memset above as the terminator.
    for (size_t i = 0; value[i] != '\0' && length < Len - 1; i++) {
        if (isdigit(static_cast<unsigned char>(value[i])))
            pBuffer[length++] = value[i];
    }
    return 0;
}

// Reads the family firmware version from the flash memo block. With uOption nonzero the adapter's
// multiboot version serves as a cross-check and as a fallback: it replaces the result when the
// block disagrees with it or is not valid.
SD_INT32 RetrieveFFVVersionFromAdapter(DUZDevice* pDevice, char* pVersion, SD_INT32 Len, SD_UINT32 uOption)
{
    if (pDevice == NULL)
        return 8;
    SD_INT32 chipType = CoreGetNXCType(pDevice);
    if (chipType < 24)
        return 35;
    if (pVersion == NULL || Len <= 0)
        return 40;
    SD_UINT32 code = memoRegion(pDevice, chipType);
    SD_UINT32 size = 0;
    if (GetOptionROMRegionSize(pDevice, code, &size) != 0 || size == 0)
        return 37;
    SD_UINT8* region = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (region == NULL)
        return 0;
    SD_INT32 status = GetOptionROMRegionData(pDevice, region, code, &size);
    if (status == 0) {
        char adapter[32] = {0};
        if (isCorrectFlashMemoBlockSignature(region, size) && size >= FLASH_MEMO_BLOCK_SIZE) {
            // Bytes 16 to 18 hold the family version, and bytes 20 to 22 the multiboot version it
            // was stored with.
            snprintf(pVersion, static_cast<size_t>(Len), "%02d.%02d.%02d", region[16], region[17], region[18]);
            if (uOption != 0) {
                char memoMbi[32];
                snprintf(memoMbi, sizeof(memoMbi), "%02d.%02d.%02d", region[20], region[21], region[22]);
                status = adapterMbiText(pDevice, adapter, sizeof(adapter));
                // Both texts have the form "03.01.02", so comparing them as strings is enough. A
                // difference means the block does not describe the multiboot image now on the
                // adapter, whose version is then returned instead.
                if (status == 0 && strcasecmp(memoMbi, adapter) != 0)
                    snprintf(pVersion, static_cast<size_t>(Len), "%s", adapter);
            }
        } else if (uOption == 0) {
            // Without a valid block and without the fallback there is nothing to report, and
            // pVersion is not written.
            status = 35;
        } else {
            status = adapterMbiText(pDevice, adapter, sizeof(adapter));
            // If the adapter's version cannot be read, adapter is still all zeros, so the caller
            // gets an empty string along with the failing status.
            snprintf(pVersion, static_cast<size_t>(Len), "%s", adapter);
        }
    }
    CoreFree(region);
    return status;
}

// Chip types below 24 print nothing and return 0; the check here keeps the reader's status 35 for
// them from showing up as an error message.
SD_INT32 DisplayFFVVersionFromAdapter(DUZDevice* pDevice, SD_UINT32 uOption)
{
    if (pDevice == NULL || CoreGetNXCType(pDevice) < 24)
        return 0;
    char text[256] = {0};
    SD_INT32 status = RetrieveFFVVersionFromAdapter(pDevice, text, sizeof(text), uOption);
    if (status == 0)
        vrnxPrint("%s", text);
    else
        vrnxPrint("Unable to read FFV version of HBA instance %d %s", pDevice->DeviceNumber,
                  reinterpret_cast<const char*>(pDevice->DeviceNodeProperty.Model));
    return status;
}
