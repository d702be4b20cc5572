// Versions of the images of a boot-code chain.
#include "bootcodeversions.h"

#include "byteorder.h"
#include "tolm.h"
#include "corelog.h"

namespace {

// Walks a chain of PCI expansion ROM images and collects the version of each kind of boot code.
// BootCodeChainNext checks one image and moves the offset to the next; the two version functions
// call it until an image is marked last, and differ in the device list they accept and the
// structure they fill. Both return 0 for a complete chain, 3 for one that breaks off before its
// last image and 4 for a device not on the list.
const SD_UINT32 kRomHeaderSize = 0x1A;
const SD_UINT32 kPciDataSize = 0x18;
const SD_UINT32 kImageUnit = 512;

const SD_UINT16 kToveDevices[] = {0x2031, 0x2071, 0x2081, 0x2089, 0x2171, 0x2261, 0x2271, 0x2281, 0x2289, 0x2371,
                                  0x2432, 0x2532, 0x2871, 0x2971, 0x2A61, 0x2B61, 0x8001, 0x8021, 0x8031};
// Each ID here is also in kToveDevices, but not the reverse: 0x2031 passes
// GetImageBootCodesVersion and gets 4 from GetCorsacImageVersions.
const SD_UINT16 kCorsacDevices[] = {0x2071, 0x2081, 0x2171, 0x2261, 0x2271, 0x2371, 0x2871, 0x2971, 0x2A61, 0x2B61};

template <size_t N>
bool accepted(const SD_UINT16 (&devices)[N], SD_UINT16 deviceId)
{
    for (SD_UINT16 known : devices) {
        if (known == deviceId)
            return true;
    }
    return false;
}

}  // namespace

// On FALSE the offset is unchanged, but image may already hold fields of the refused header, so
// use it only after TRUE.
BOOL BootCodeChainNext(const SD_UINT8* chain, SD_UINT32 size, SD_UINT64* offset, BootCodeImage* image)
{
    if (chain == NULL || offset == NULL || image == NULL || !RangeInside(*offset, kRomHeaderSize, size))
        return FALSE;
    const SD_UINT8* rom = chain + *offset;
    if (rom[0] != 0x55 || rom[1] != 0xAA)
        return FALSE;
    // The little-endian word at 0x18 gives the distance from this image's start to its PCIR
    // structure. The sum is 64 bits wide, so it cannot wrap before the range test.
    SD_UINT64 data = *offset + GetLe16(rom + 0x18);
    if (!RangeInside(data, kPciDataSize, size) || chain[data] != 'P' || chain[data + 1] != 'C' ||
        chain[data + 2] != 'I' || chain[data + 3] != 'R')
        return FALSE;
    const SD_UINT8* pcir = chain + data;
    image->codeType = pcir[0x14];
    image->minor = pcir[0x12];
    image->major = pcir[0x13];
    image->last = (pcir[0x15] & 0x80) != 0;
    SD_UINT32 units = GetLe16(pcir + 0x10);
    // The length is stored in 512-byte units: 0x40 units make 32768 bytes.
    SD_UINT64 length = static_cast<SD_UINT64>(units) * kImageUnit;
    // A zero length is accepted only on the last image; elsewhere the offset would stand still and
    // the callers would loop forever.
    if (image->codeType > BOOT_CODE_EFI || (units == 0 && !image->last) || !RangeInside(*offset, length, size))
        return FALSE;
    *offset += length;
    return TRUE;
}

SD_UINT8 GetImageBootCodesVersion(const SD_UINT8* chain, SD_UINT32 size, PFlashComponentVersion v,
                                  SD_UINT16 deviceId)
{
    SD_UINT64 offset = 0;
    BootCodeImage image;
    while (BootCodeChainNext(chain, size, &offset, &image)) {
        // Tested after an image has been read, so a chain with a bad first header gives 3 even for
        // an unknown device.
        if (!accepted(kToveDevices, deviceId)) {
            TolmLogMessage(CORE_MSG_DEBUG, "GetImageBootCodesVersion: Invalid BOOTCODE Type %04X", deviceId);
            return 4;
        }
        // With a null v the chain is only checked. Otherwise a later image of the same kind
        // overwrites the earlier version, and kinds that do not occur leave their fields as the
        // caller set them.
        if (v != NULL) {
            if (image.codeType == BOOT_CODE_X86 || image.codeType == BOOT_CODE_PXE) {
                v->BiosMajorVersion = image.major;
                v->BiosMinorVersion = image.minor;
            } else if (image.codeType == BOOT_CODE_FCODE) {
                v->FCodeMajorVersion = image.major;
                v->FCodeMinorVersion = image.minor;
            } else {
                v->EFIMajorVersion = image.major;
                v->EFIMinorVersion = image.minor;
            }
        }
        if (image.last)
            return 0;
    }
    return 3;
}

SD_UINT8 GetCorsacImageVersions(const SD_UINT8* chain, SD_UINT32 size, PMultibootVersions v, SD_UINT16 deviceId)
{
    SD_UINT64 offset = 0;
    BootCodeImage image;
    while (BootCodeChainNext(chain, size, &offset, &image)) {
        if (!accepted(kCorsacDevices, deviceId)) {
            TolmLogMessage(CORE_MSG_DEBUG, "GetCorsacImageVersions: Invalid BOOTCODE Type %04X", deviceId);
            return 4;
        }
        if (v != NULL) {
            if (image.codeType == BOOT_CODE_X86 || image.codeType == BOOT_CODE_PXE) {
                v->NewBiosVersionMajor = image.major;
                v->NewBiosVersionMinor = image.minor;
            } else if (image.codeType == BOOT_CODE_FCODE) {
                v->NewFCodeVersionMajor = image.major;
                v->NewFCodeVersionMinor = image.minor;
            } else {
                v->NewEFIVersionMajor = image.major;
                v->NewEFIVersionMinor = image.minor;
            }
        }
        // Only the last mark gives success; after a 3, v may hold versions from the images before
        // the break.
        if (image.last)
            return 0;
    }
    return 3;
}
