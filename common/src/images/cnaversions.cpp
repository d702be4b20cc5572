// Multiboot and component versions an adapter carries, read per family.
#include "cnaversions.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapterentry.h"
#include "boardconfig.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "firmwareimage.h"
#include "imagelayout.h"
#include "flashmemo.h"
#include "regionio.h"
#include "tolm.h"
#include "utils.h"
#include "vpd.h"

namespace {

// Start of the block handed to getMBImageVersionInFirmware. With its 64 bytes it ends at 0x40000,
// so it is the tail of a region of exactly that size.
const SD_UINT32 kVersionBlockOffset = 0x3FFC0;
const SD_UINT32 kVersionBlockSize = 64;
// Size of the buffers given to keywordText, which clears the full length whatever the keyword
// holds. A smaller buffer would be overrun.
const SD_INT32 kTextSize = 256;

// Reads a decimal number from a fixed position: "02.15" from 3 with 2 digits gives 15. A position
// past the end gives 0, since the part stays empty. At most 7 characters are taken, and the result
// keeps 8 bits, so "300" becomes 44.
SD_UINT8 number(const char* text, size_t from, size_t digits)
{
    char part[8] = {0};
    size_t length = strlen(text);
    for (size_t i = 0; i < digits && from + i < length && i < sizeof(part) - 1; i++)
        part[i] = text[from + i];
    return static_cast<SD_UINT8>(strtol(part, NULL, 10));
}

// Reads a keyword as text; an unreadable keyword yields the empty text.
SD_INT32 keywordText(DUZDevice* device, const char* keyword, char* text)
{
    // Callers reuse one buffer for several keywords; clearing it keeps the previous value from
    // showing through.
    memset(text, 0, kTextSize);
    SD_INT32 status = retrieveSpecificVpdField(device, keyword, text, kTextSize);
    if (status != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "GetExistingCNAFlashImageVersions: VPD \"%s\" not read (%d)", keyword, status);
        // A failed read may have left part of a value behind. With empty text the parsers below
        // yield zeros.
        text[0] = '\0';
    }
    return status;
}

// Expects two-digit parts with one separator: "03.27" gives 3 and 27. A text of three characters
// or fewer gives a minor of 0.
void twoParts(const char* text, SD_UINT8* major, SD_UINT8* minor)
{
    *major = number(text, 0, 2);
    *minor = number(text, 3, 2);
}

// Picks the layout by length: 8 characters are read as "08.03.07", 11 as "008.003.007", and any
// other length is split at the dots. Three parts are written in each case.
void firmwareParts(const char* text, SD_UINT8* out)
{
    size_t length = strlen(text);
    if (length == 8) {
        for (int i = 0; i < 3; i++)
            out[i] = number(text, static_cast<size_t>(3 * i), 2);
    } else if (length == 11) {
        for (int i = 0; i < 3; i++)
            out[i] = number(text, static_cast<size_t>(4 * i), 3);
    } else {
        // Variable-width form: "8.3" gives 8, 3 and 0, and an empty text gives three zeros.
        const char* piece = text;
        for (int i = 0; i < 3; i++) {
            out[i] = static_cast<SD_UINT8>(strtol(piece, NULL, 10));
            const char* dot = strchr(piece, '.');
            if (dot == NULL) {
                // No further dot means no further parts; the rest are zeroed because the caller's
                // array is not initialised.
                for (int rest = i + 1; rest < 3; rest++)
                    out[rest] = 0;
                return;
            }
            piece = dot + 1;
        }
    }
}

// The first six decimal digits, in pairs.
void digitPairs(const char* text, SD_UINT8* out)
{
    // Separators and letters are dropped before pairing: "03.21.05" becomes 032105 and then 3, 21,
    // 5. The parts need leading zeros, since the pairs are cut by position. The seventh byte keeps
    // the text terminated.
    char digits[7] = {0};
    size_t count = 0;
    for (size_t i = 0; text[i] != '\0' && count < 6; i++)
        if (isdigit(static_cast<unsigned char>(text[i])))
            digits[count++] = text[i];
    for (int i = 0; i < 3; i++)
        out[i] = number(digits, static_cast<size_t>(2 * i), 2);
}

// Fills the existing versions from VPD keywords. A component that cannot be read becomes zero and
// does not fail the call; the returned status is that of the multiboot version alone.
SD_INT32 versionsFromVpd(DUZDevice* device, PMultibootVersions v)
{
    char text[kTextSize];
    keywordText(device, "V1", text);
    twoParts(text, &v->ExistingEFIVersionMajor, &v->ExistingEFIVersionMinor);
    keywordText(device, "V3", text);
    SD_UINT8 fw[3];
    firmwareParts(text, fw);
    v->ExistingRiscFwVersionMajor = fw[0];
    v->ExistingRiscFwVersionMinor = fw[1];
    v->ExistingRiscFwVersionSubMinor = fw[2];
    keywordText(device, "V4", text);
    twoParts(text, &v->ExistingBiosVersionMajor, &v->ExistingBiosVersionMinor);
    keywordText(device, "V5", text);
    twoParts(text, &v->ExistingFCodeVersionMajor, &v->ExistingFCodeVersionMinor);
    // The multiboot version is sought under three keywords in turn and the first readable one
    // wins. result ends up as the status of the last attempt, so it is nonzero only if all three
    // failed.
    SD_INT32 result = keywordText(device, "VV", text);
    if (result != 0)
        result = keywordText(device, "RM", text);
    if (result != 0)
        result = keywordText(device, "V9", text);
    // The zeros stand when no keyword was read, so the multiboot fields are set either way.
    SD_UINT8 mbi[3] = {0, 0, 0};
    if (result == 0)
        digitPairs(text, mbi);
    v->ExistingMultibootVersionMajor = mbi[0];
    v->ExistingMultibootVersionMinor = mbi[1];
    v->ExistingMultibootVersionSubMinor = mbi[2];
    // Unlike the others, these fields keep the caller's values when the keyword is unreadable, and
    // its status does not reach the result.
    if (keywordText(device, "VA", text) == 0) {
        SD_UINT8 ffv[3];
        digitPairs(text, ffv);
        v->ExistingFFVersionMajor = ffv[0];
        v->ExistingFFVersionMinor = ffv[1];
        v->ExistingFFVersionSubBuild = ffv[2];
    }
    return result;
}

// Takes nothing but the multiboot version from the flash memo block; the other existing versions
// stay as the caller set them, as does the multiboot version when the read fails.
SD_INT32 versionsFromMemoBlock(DUZDevice* device, PMultibootVersions v)
{
    SFlashMemoBlock* block = static_cast<SFlashMemoBlock*>(CoreZMalloc(sizeof(SFlashMemoBlock)));
    if (block == NULL)
        return 0;
    SD_INT32 status = GetAdapterFlashMemoBlock(device, block);
    if (status == 0) {
        v->ExistingMultibootVersionMajor = block->mbi_ver.major;
        v->ExistingMultibootVersionMinor = block->mbi_ver.minor;
        v->ExistingMultibootVersionSubMinor = block->mbi_ver.sub;
    }
    CoreFree(block);
    return status;
}

// Reads region 0x01 in full and parses the 64 bytes at kVersionBlockOffset. The size comes from
// the adapter, so it is checked before the buffer is allocated.
SD_INT32 versionBlockFromWholeRegion(DUZDevice* device, SD_UINT32 size, PMultibootVersions v)
{
    // The addition is done in 64 bits. A size of 0x40000 is just enough; anything less takes the
    // branch that parses a block of zeros instead of reading past the buffer.
    if (static_cast<SD_UINT64>(kVersionBlockOffset) + kVersionBlockSize > size) {
        TolmLogMessage(CORE_MSG_DEBUG, "getMBImageVersionInFirmwareFromAdapter: region 0x01 too small (0x%x)", size);
        static const SD_UINT8 kNoBlock[kVersionBlockSize] = {0};
        return getMBImageVersionInFirmware(kNoBlock, v);
    }
    SD_UINT8* region = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (region == NULL)
        return 0;
    SD_UINT32 readSize = 0;
    // If the region cannot be read, nothing is parsed and v keeps its values.
    if (GetOptionROMRegionData(device, region, 0x01, &readSize) == 0)
        getMBImageVersionInFirmware(region + kVersionBlockOffset, v);
    CoreFree(region);
    return 0;
}

// The label is the format and has to contain one %s for the text. The minor part is padded to two
// digits: 1 and 5 print as 1.05.
void printVersion(const char* label, int major, int minor)
{
    char text[16];
    snprintf(text, sizeof(text), "%d.%02d", major, minor);
    vrnxPrint(label, text);
}

// Three-part form of printVersion: 4, 2 and 7 print as 4.02.07.
void printVersion3(const char* label, int major, int minor, int sub)
{
    char text[24];
    snprintf(text, sizeof(text), "%d.%02d.%02d", major, minor, sub);
    vrnxPrint(label, text);
}

}  // namespace

// Gets the version block in one of two ways: out of the whole region if its size can be queried,
// else by a direct 64-byte read at the fixed offset. Returns 8 without a device, 286 for a virtual
// port and 36 if the direct read fails.
SD_INT32 getMBImageVersionInFirmwareFromAdapter(DUZDevice* pDevice, PMultibootVersions pVersions)
{
    if (pDevice == NULL)
        return 8;
    if (isVirtualPortHBA(pDevice))
        return 286;
    SD_INT32 chipType = CoreGetNXCType(pDevice);
    // Other chip types and a missing result structure give 0 with nothing written, so 0 alone does
    // not prove that a version was found.
    if (chipType < 10 || chipType > 12 || pVersions == NULL)
        return 0;
    // Preset before the size query: 0x80000 for type 12, 0x40000 for types 10 and 11. Both values
    // reach the end of the version block.
    SD_UINT32 size = chipType == 12 ? 0x80000 : 0x40000;
    if (GetOptionROMRegionSize(pDevice, 0x01, &size) == 0)
        return versionBlockFromWholeRegion(pDevice, size, pVersions);
    SD_UINT8 block[kVersionBlockSize] = {0};
    SD_UINT32 status = SDGetOptionRomOffset(pDevice->DeviceHandle, 0, block, kVersionBlockSize, kVersionBlockOffset);
    if (status != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "getMBImageVersionInFirmwareFromAdapter: offset read failed (0x%x %s)", status,
                       SDGetErrorString(status));
        // Any direct-read failure is reported as 36; the underlying status is kept in the log line
        // only.
        return 36;
    }
    return getMBImageVersionInFirmware(block, pVersions);
}

// Chooses the source by chip type: 10 to 12 use the version block in the firmware, 25 and up the
// flash memo block, the rest the VPD. The sources fill different sets of fields, so zero the
// structure beforehand if unread fields matter.
SD_INT32 GetExistingCNAFlashImageVersions(DUZDevice* pDevice, PMultibootVersions pVersions)
{
    if (pDevice == NULL || pVersions == NULL)
        return 8;
    SD_INT32 chipType = CoreGetNXCType(pDevice);
    if (chipType >= 10 && chipType <= 12)
        return getMBImageVersionInFirmwareFromAdapter(pDevice, pVersions);
    if (chipType >= 25)
        return versionsFromMemoBlock(pDevice, pVersions);
    return versionsFromVpd(pDevice, pVersions);
}

// Positive when the new multiboot version is higher, negative when lower, 0 when equal or without
// a structure. Padding makes text order follow numeric order for parts up to 99: new 2.10.3 is
// "021003" and existing 2.9.40 is "020940", so the new one ranks higher. Unpadded, "2103" would
// sort before "2940".
SD_INT32 CompareCNAFlashImageVersion(const MultibootVersions* pVersions)
{
    if (pVersions == NULL)
        return 0;
    char existing[16], fresh[16];
    snprintf(existing, sizeof(existing), "%02d%02d%02d", pVersions->ExistingMultibootVersionMajor,
             pVersions->ExistingMultibootVersionMinor, pVersions->ExistingMultibootVersionSubMinor);
    snprintf(fresh, sizeof(fresh), "%02d%02d%02d", pVersions->NewMultibootVersionMajor,
             pVersions->NewMultibootVersionMinor, pVersions->NewMultibootVersionSubMinor);
    return strcmp(fresh, existing);
}

// Prints the New fields, not the ones read from the adapter, so the image has to be parsed into
// the structure first. A field that was never filled prints as whatever it holds, 0.00 for a
// zeroed structure.
SD_INT32 DisplayFlashComponentVersions(const MultibootVersions* v)
{
    if (v == NULL)
        return 0;
    printVersion("BIOS Version                      : %s", v->NewBiosVersionMajor, v->NewBiosVersionMinor);
    printVersion("FCode Version                     : %s", v->NewFCodeVersionMajor, v->NewFCodeVersionMinor);
    printVersion("UEFI Version                      : %s", v->NewEFIVersionMajor, v->NewEFIVersionMinor);
    printVersion3("Firmware Version                  : %s", v->NewRiscFwVersionMajor, v->NewRiscFwVersionMinor,
                  v->NewRiscFwVersionSubMinor);
    printVersion("PXE Boot Version                  : %s", v->NewPxeBootVersionMajor, v->NewPxeBootVersionMinor);
    printVersion("NIC FCode Version                 : %s", v->NewNicFCodeVersionMajor, v->NewNicFCodeVersionMinor);
    printVersion("NIC EFI Version                   : %s", v->NewNicEfiVersionMajor, v->NewNicEfiVersionMinor);
    printVersion3("MPI Version                       : %s", v->NewMpiFwVersionMajor, v->NewMpiFwVersionMinor,
                  v->NewMpiFwVersionSubMinor);
    printVersion3("EDC Version                       : %s", v->NewEdcFwVersionMajor, v->NewEdcFwVersionMinor,
                  v->NewEdcFwVersionSubMinor);
    return 0;
}

// Same output as DisplayFlashComponentVersions.
SD_INT32 DisplayCNAR7VFlashComponentVersions(const MultibootVersions* pVersions)
{
    return DisplayFlashComponentVersions(pVersions);
}

void PrintCNAFlashImageVersionFromAdapter(DUZDevice* pDevice)
{
    vrnxDiagnosticsPrint("\n    Flash Image (CNA): ");
    if (pDevice != NULL && CoreGetNXCType(pDevice) != 15)
        vrnxDiagnosticsPrint("\tCurrent Version: N/A\n");
    MultibootVersions versions;
    // Zeroed because the source chosen by chip type may fill part of the structure only, or none
    // of it.
    memset(&versions, 0, sizeof(versions));
    if (pDevice != NULL && GetExistingCNAFlashImageVersions(pDevice, &versions) == 0) {
        char line[64];
        snprintf(line, sizeof(line), "\tCurrent Version: v%02d%02d%02d\n", versions.ExistingMultibootVersionMajor,
                 versions.ExistingMultibootVersionMinor, versions.ExistingMultibootVersionSubMinor);
        vrnxDiagnosticsPrint(line);
    } else {
        // Reached without a device or when the version read reports an error.
        vrnxDiagnosticsPrint("N/A\n");
    }
}

namespace {

// Reads the whole file into a new buffer: 0, 1 unreadable, 115 no memory.
SD_INT32 readImageFile(const char* path, SD_UINT8** buffer, SD_UINT32* size)
{
    // The log line guards against a null path itself, since printing one with %s is undefined.
    if (getFileSize(path, size) != 0) {
        TolmLogMessage(CORE_MSG_ERROR, "Unable to open image file %s", path != NULL ? path : "");
        return 1;
    }
    *buffer = static_cast<SD_UINT8*>(CoreMalloc(*size > 0 ? *size : 1));
    if (*buffer == NULL)
        return 115;
    FILE* file = fopen(path, "rb");
    // The byte count must equal the size taken earlier, so a file that has shrunk in between
    // counts as unreadable. An empty file passes, as 0 equals 0.
    bool read = file != NULL && fread(*buffer, 1, *size, file) == *size;
    if (file != NULL)
        fclose(file);
    // The buffer is released and the pointer cleared on failure, so the caller owns memory only
    // after a result of 0.
    if (!read) {
        CoreFree(*buffer);
        *buffer = NULL;
        TolmLogMessage(CORE_MSG_ERROR, "Unable to read image file %s", path);
        return 1;
    }
    return 0;
}

}  // namespace

// Combines both sides for a comparison: the Existing fields from the adapter, the New multiboot
// version from the file. The adapter's status is only logged; the return value describes the file.
SD_INT32 GetExistingAndNewFlashImageVersions(DUZDevice* pDevice, const char* imageFile, PMultibootVersions pVersions)
{
    SD_INT32 existing = GetExistingCNAFlashImageVersions(pDevice, pVersions);
    TolmLogMessage(CORE_MSG_DEBUG, "GetExistingAndNewFlashImageVersions: existing versions status %d", existing);
    SD_UINT8* buffer = NULL;
    SD_UINT32 size = 0;
    SD_INT32 status = readImageFile(imageFile, &buffer, &size);
    // Nothing has to be freed here, as readImageFile keeps no buffer on failure.
    if (status != 0)
        return status;
    // image may move past a wrapper below, while buffer keeps the address that CoreFree needs.
    const SD_UINT8* image = buffer;
    SD_UINT32 imageSize = size;
    // A PLDM package carries its own header ahead of the layout table. With a header of 0x100
    // bytes in a file of 0x1100, the table starts at 0x100 and 0x1000 bytes remain.
    if (CoreIsPLDMFwImage(buffer, size)) {
        SD_UINT32 headerSize = CoreGetPLDMFwImageHeaderSize(buffer, size);
        image += headerSize;
        imageSize -= headerSize;
    }
    ILT_Header_t header;
    if (ILT_Header_CompareSignature(image, imageSize) && ILT_Header_Read(image, imageSize, &header)) {
        GetILTImageBuildDate(image, imageSize, pVersions);
        if (pVersions != NULL) {
            pVersions->NewMultibootVersionMajor = header.imageVersion[0];
            pVersions->NewMultibootVersionMinor = header.imageVersion[1];
            pVersions->NewMultibootVersionSubMinor = header.imageVersion[2];
        }
    } else {
        TolmLogMessage(CORE_MSG_ERROR, "GetExistingAndNewFlashImageVersions: no image layout table in %s", imageFile);
        // Replaces the 0 from the file read, then falls through to the common release of the
        // buffer.
        status = ILT_STATUS_BAD_SIGNATURE;
    }
    CoreFree(buffer);
    return status;
}

// Returns 1 if the versions differ, 0 if they are the same, -1 if the file could not be read and
// -2 for other failures, such as no memory or no layout table.
SD_INT32 GetFlashImageVersionPreUpdateInfo(DUZDevice* pDevice, const char* imageFile, PMultibootVersions pVersions)
{
    SD_INT32 status = GetExistingAndNewFlashImageVersions(pDevice, imageFile, pVersions);
    if (status != 0)
        return status == 1 ? -1 : -2;
    // Any difference counts, in either direction, so an older image also returns 1.
    if (CompareCNAFlashImageVersion(pVersions) != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "Updating flash image to a new version.");
        return 1;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "Updating flash image to the same version.");
    return 0;
}
