// Validators of the components of a multiboot image.
#include "imagecomponents.h"

#include <cstring>

#include "byteorder.h"
#include "cardtypes.h"
#include "corelog.h"
#include "corememory.h"
#include "tolm.h"

namespace {

// Equals the end of the last field GetMpiCfgParamsHeader reads, the 32-bit revision at offset 28.
const SD_UINT32 kMpiCfgHeaderSize = 32;
// Covers the 32-bit word at offset 32 and serves for both the EDC and the MPI firmware header,
// which have the same length.
const SD_UINT32 kEdcHeaderSize = 36;
// Bytes covered by the MPI configuration checksum, which makes 320 words of 32 bits.
const SD_UINT32 kMpiCfgSumBytes = 1280;
// Lowest chip revision, the ASCII code of T, for which revision-specific components are examined.
const SD_UINT16 kRevisionT = 0x54;

// Pointer to a byte member of MultibootVersions. It lets one routine store any component's
// version, with the destination chosen by data.
typedef SD_UINT8 MultibootVersions::*VersionField;

struct Versions3 {
    VersionField major, minor, sub;
};

// Stores one version triple through the member pointers. A null destination is accepted, so
// callers can validate without collecting versions.
void store3(PMultibootVersions v, const Versions3& fields, SD_UINT8 major, SD_UINT8 minor, SD_UINT8 sub)
{
    if (v == NULL)
        return;
    v->*fields.major = major;
    v->*fields.minor = minor;
    v->*fields.sub = sub;
}

const Versions3 kRisc = {&MultibootVersions::NewRiscFwVersionMajor, &MultibootVersions::NewRiscFwVersionMinor,
                         &MultibootVersions::NewRiscFwVersionSubMinor};
const Versions3 kEdc = {&MultibootVersions::NewEdcFwVersionMajor, &MultibootVersions::NewEdcFwVersionMinor,
                        &MultibootVersions::NewEdcFwVersionSubMinor};
const Versions3 kMpi = {&MultibootVersions::NewMpiFwVersionMajor, &MultibootVersions::NewMpiFwVersionMinor,
                        &MultibootVersions::NewMpiFwVersionSubMinor};
const Versions3 kMpiCfg = {&MultibootVersions::NewMpiCfgVersionMajor, &MultibootVersions::NewMpiCfgVersionMinor,
                           &MultibootVersions::NewMpiCfgVersionSubMinor};
const Versions3 kBootloader = {&MultibootVersions::NewBootlaoderVersionMajor,
                               &MultibootVersions::NewBootlaoderVersionMinor,
                               &MultibootVersions::NewBootlaoderVersionSubMinor};
const Versions3 kCrbInit = {&MultibootVersions::NewCRBinitVersionMajor, &MultibootVersions::NewCRBinitVersionMinor,
                            &MultibootVersions::NewCRBinitVersionSubMinor};
const Versions3 kPegtune = {&MultibootVersions::NewPegtuneVersionMajor, &MultibootVersions::NewPegtuneVersionMinor,
                            &MultibootVersions::NewPegtuneVersionSubMinor};
const Versions3 kNic = {&MultibootVersions::NewR7VFirmwareVersionMajor,
                        &MultibootVersions::NewR7VFirmwareVersionMinor,
                        &MultibootVersions::NewR7VFirmwareVersionSubMinor};

// Describes a component that ends in a signed trailer. The fixed-size checks use fixedSize; the
// generic ones ignore it and work from the region's actual size.
struct TrailerKind {
    const char* block;  // building block's name
    const char* what;   // component name in the traces
    SD_UINT32 signature;
    SD_UINT32 fixedSize;
    Versions3 fields;
};

const TrailerKind kBootloaderKind = {"ValidateBootloader", "Bootloader", SIGNATURE_BOOTLOADER, 0x20000, kBootloader};
const TrailerKind kCrbInitKind = {"ValidateCRBinit", "CRBinit", SIGNATURE_CRBINIT, 0x4000, kCrbInit};
const TrailerKind kPegtuneKind = {"ValidatePegtune", "Pegtune", SIGNATURE_PEGTUNE, 0x20000, kPegtune};

// Compares whole 32-bit revision words with the ILT entry, so set upper bits in a word are not
// masked off before the test. A null region never matches.
bool versionMatches(const ILT_Region_t* region, const SD_UINT32* revision)
{
    return region != NULL && region->regionVerMajor == revision[0] && region->regionVerMinor == revision[1] &&
           region->regionVerUpdate == revision[2];
}

// The component's bytes, or NULL when it lies outside the image or is shorter than minimum.
const SD_UINT8* component(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region, SD_UINT32 minimum)
{
    // A minimum of 0 skips the length test in effect and leaves it to the trailer or NIC check
    // that receives the pointer.
    const SD_UINT8* p = ILT_Region_GetComponent(buffer, bufSize, region);
    return p != NULL && ILT_Region_GetSize(region) >= minimum ? p : NULL;
}

// Signature test of the trailer (or header) at 'at'; the word sum is traced only.
BOOL checkSigned(const TrailerKind& kind, const SD_UINT8* p, SD_UINT32 size, SD_UINT64 at, SD_UINT32 sumWords,
                 PMultibootVersions pVersions)
{
    Component_header header;
    // The order matters: the offset is bounded before it is subtracted from size, and the header
    // is decoded before its signature is read. A nonzero word sum rejects the component just as a
    // wrong signature does.
    if (p == NULL || at > size || !GetComponentHeader(&header, p + at, static_cast<SD_UINT32>(size - at)) ||
        header.signature != kind.signature || HLPR_Sum32(p, size, sumWords) != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: [ERROR] %s Image validation failed.\n", kind.block, kind.what);
        return FALSE;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: [Debug] %s Image version %d.%d.%d\n", kind.block, kind.what,
                   header.version[0], header.version[1], header.version[2]);
    // Reached after each test has passed, so a rejected trailer component leaves the caller's
    // version fields alone.
    store3(pVersions, kind.fields, header.version[0], header.version[1], header.version[2]);
    return TRUE;
}

// For components of a known length. A larger region is accepted, but just its first fixedSize
// bytes are examined. For 0x4000 bytes the trailer ends at 0x4000 and the sum covers 0x1000 words.
BOOL fixedTrailer(const TrailerKind& kind, const SD_UINT8* p, SD_UINT32 size, PMultibootVersions pVersions)
{
    if (p == NULL || size < kind.fixedSize) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: [ERROR] %s Image validation failed.\n", kind.block, kind.what);
        return FALSE;
    }
    return checkSigned(kind, p, kind.fixedSize, kind.fixedSize - COMPONENT_TRAILER_SIZE, kind.fixedSize / 4,
                       pVersions);
}

// For components whose trailer ends at the region's own end. The size test comes first so that the
// subtraction below cannot wrap.
BOOL genericTrailer(const TrailerKind& kind, const SD_UINT8* p, SD_UINT32 size, PMultibootVersions pVersions)
{
    if (p == NULL || size < COMPONENT_TRAILER_SIZE) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: [ERROR] %s Image validation failed.\n", kind.block, kind.what);
        return FALSE;
    }
    // The division ignores up to three trailing bytes: a size of 1026 gives 256 words.
    return checkSigned(kind, p, size, size - COMPONENT_TRAILER_SIZE, size / 4, pVersions);
}

// The NIC firmware carries the header at its start; the sum runs over its length.
BOOL nicFirmware(const char* name, const SD_UINT8* p, SD_UINT32 size, PMultibootVersions pVersions)
{
    Component_header header;
    // The word count comes from the component's own header, so the header must be decoded first. A
    // length of 0x1000 asks for a sum over 1024 words, which must be zero.
    if (p == NULL || !GetComponentHeader(&header, p, size) || header.signature != SIGNATURE_NIC_FIRMWARE ||
        HLPR_Sum32(p, size, header.length / 4) != 0) {
        // The name picks the closing punctuation of the message and has no bearing on the result.
        CoreLogMessage(CORE_MSG_DEBUG, "%s: [ERROR] Firmware Image validation failed%s", name,
                       strcmp(name, "ValidateR7VFirmware") == 0 ? "!" : ".");
        return FALSE;
    }
    store3(pVersions, kNic, header.version[0], header.version[1], header.version[2]);
    return TRUE;
}

// Chip-revision gate of the R7V trailer validators: true when the component is to be examined.
bool examinedOnR7V(const ILT_Region_t* region, SD_UINT16 adapterChipRev, const char* name)
{
    TolmLogMessage(CORE_MSG_DEBUG, "%s: imageChipRev=0x%x.\n", name, region->chipRev);
    // Revision 0 fits every adapter. Otherwise the region must be at least 0x54 and equal the
    // adapter: 0x54 on 0x54 is examined, while 0x55 on 0x54 and 0x41 on 0x41 are not. Callers
    // treat a component that is not examined as valid.
    return region->chipRev == 0 || (region->chipRev >= kRevisionT && region->chipRev == adapterChipRev);
}

// Finds the component in the image and hands it to the fixed or generic trailer check. Its callers
// have already ruled out a null region.
BOOL outerTrailer(const char* name, const TrailerKind& kind, bool fixed, const SD_UINT8* buffer, SD_UINT32 bufSize,
                  const ILT_Region_t* region, PMultibootVersions pVersions)
{
    // A NULL result needs no test here, since both trailer checks reject it.
    const SD_UINT8* p = component(buffer, bufSize, region, 0);
    SD_UINT32 size = ILT_Region_GetSize(region);
    BOOL valid = fixed ? fixedTrailer(kind, p, size, pVersions) : genericTrailer(kind, p, size, pVersions);
    if (!valid)
        TolmLogMessage(CORE_MSG_DEBUG, "%s: [ERROR] Unable to validate %s image.\n", name, kind.what);
    return valid;
}

// NIC counterpart of outerTrailer. It takes two names because the inner check and this wrapper
// each trace a failure under their own.
BOOL outerNic(const char* name, const char* block, const SD_UINT8* buffer, SD_UINT32 bufSize,
              const ILT_Region_t* region, PMultibootVersions pVersions)
{
    const SD_UINT8* p = component(buffer, bufSize, region, 0);
    BOOL valid = nicFirmware(block, p, ILT_Region_GetSize(region), pVersions);
    if (!valid)
        TolmLogMessage(CORE_MSG_DEBUG, "%s: [ERROR] Unable to validate Firmware image.\n", name);
    return valid;
}

}  // namespace

// Decodes a component header or trailer, whichever p points at, from little-endian bytes. It does
// not judge the signature or checksum; callers do that. A FALSE result leaves the output
// untouched.
BOOL GetComponentHeader(Component_header* header, const SD_UINT8* p, SD_UINT32 size)
{
    if (header == NULL || p == NULL || size < COMPONENT_TRAILER_SIZE)
        return FALSE;
    header->signature = GetLe32(p);
    // The version is four separate bytes in stored order, so it is copied without byte-order
    // conversion.
    memcpy(header->version, p + 4, 4);
    header->attributes = GetLe32(p + 8);
    header->length = GetLe32(p + 12);
    header->resvd1 = GetLe32(p + 16);
    header->resvd2 = GetLe32(p + 20);
    header->resvd3 = GetLe32(p + 24);
    header->checksum = GetLe32(p + 28);
    return TRUE;
}

// Takes byte 0 of each revision word and drops the rest, whereas versionMatches later compares the
// full words.
void GetRiscVersion(const Fw_Header_t* fw, PMultibootVersions pVersions)
{
    if (fw == NULL)
        return;
    SD_UINT8 major = HLPR_GetByte0(fw->revision[0]), minor = HLPR_GetByte0(fw->revision[1]),
             sub = HLPR_GetByte0(fw->revision[2]);
    store3(pVersions, kRisc, major, minor, sub);
    // Each number is shown in hexadecimal and then in decimal, so version 8.10.2 appears as 8.a.2
    // (8.10.2).
    TolmLogMessage(CORE_MSG_DEBUG, "GetRiscVersion: %x.%x.%x (%d.%d.%d)", major, minor, sub, major, minor, sub);
}

void PrintFirmwareHeader(const Fw_Header_t* fw)
{
    if (fw != NULL)
        TolmLogMessage(CORE_MSG_DEBUG, "PrintFirmwareHeader: Fw Version : %d.%d.%d Code 0x%X", fw->revision[0],
                       fw->revision[1], fw->revision[2], fw->supported);
}

// Fixes the expected supported code to the first family; ValidateFirmwareGeneric lets the caller
// choose it.
BOOL ValidateFirmware(const Fw_Header_t* fw, const ILT_Region_t* region)
{
    return ValidateFirmwareGeneric(fw, region, SUPPORTED_FIRST_FAMILY);
}

// The firmware must carry the same version as its ILT entry and exactly the expected supported
// code. A null header or region fails.
BOOL ValidateFirmwareGeneric(const Fw_Header_t* fw, const ILT_Region_t* region, SD_UINT32 supported_value)
{
    return fw != NULL && versionMatches(region, fw->revision) && fw->supported == supported_value;
}

// Checks the header against the ILT entry; the firmware body is not summed here. The outcome is
// traced for success as well as failure.
BOOL ValidateRiscFirmwareImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                               PMultibootVersions pVersions)
{
    Fw_Header_t fw;
    const SD_UINT8* p = component(buffer, bufSize, region, FW_HEADER_SIZE);
    // The header may be read just when this is true, because fw is uninitialized until
    // GetFirmwareHeader has filled it.
    BOOL valid = p != NULL && GetFirmwareHeader(&fw, p, FW_HEADER_SIZE);
    if (valid) {
        // The version is stored before validation, so pVersions can change even when the result is
        // FALSE.
        GetRiscVersion(&fw, pVersions);
        PrintFirmwareHeader(&fw);
        valid = ValidateFirmware(&fw, region);
    }
    TolmLogMessage(CORE_MSG_DEBUG, valid ? "ValidateImages:  validate FC Firmware successfully."
                                         : "ValidateImages:  Unable to validate FC Firmware.");
    return valid;
}

// Same sequence as ValidateRiscFirmwareImage, but with the supported code given by the caller.
// Here too the version is stored before the verdict is known.
BOOL ValidateRiscFirmwareImageGeneric(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                      PMultibootVersions pVersions, SD_UINT32 supported_value)
{
    Fw_Header_t fw;
    const SD_UINT8* p = component(buffer, bufSize, region, FW_HEADER_SIZE);
    BOOL valid = p != NULL && GetFirmwareHeader(&fw, p, FW_HEADER_SIZE);
    if (valid) {
        GetRiscVersion(&fw, pVersions);
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateRiscFirmwareImageGeneric: Major Version=%d",
                       HLPR_GetByte0(fw.revision[0]));
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateRiscFirmwareImageGeneric: Minor Version=%d",
                       HLPR_GetByte0(fw.revision[1]));
        PrintFirmwareHeader(&fw);
        valid = ValidateFirmwareGeneric(&fw, region, supported_value);
    }
    if (!valid)
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateRiscFirmwareImageGeneric:  Unable to validate Risc Firmware.");
    return valid;
}

// Unpacks the 36-byte EDC header field by field, so neither the host's byte order nor its
// structure padding matters. On a null pointer or short input the output is left as it was.
BOOL GetEdcFirmwareHeader(EDC_Header_t* edc, const SD_UINT8* p, SD_UINT32 size)
{
    if (edc == NULL || p == NULL || size < kEdcHeaderSize)
        return FALSE;
    edc->cookie = GetLe32(p);
    edc->checksum = GetLe32(p + 4);
    edc->start = GetLe32(p + 8);
    edc->length = GetLe32(p + 12);
    edc->revision = GetLe32(p + 16);
    edc->reserved = GetLe32(p + 20);
    edc->reserved_2 = GetLe32(p + 24);
    edc->attribute = GetLe32(p + 28);
    // This word is big-endian, unlike the others in the header. Reading it little-endian would
    // reverse its bytes and break the comparison with SUPPORTED_EDC_FIRMWARE.
    edc->supported = GetBe32(p + 32);
    return TRUE;
}

// Major, minor and sub come from bytes 1, 2 and 3 of the revision word; byte 0 is not used.
void GetEdcFirmwareVersion(const EDC_Header_t* edc, PMultibootVersions pVersions)
{
    if (edc != NULL)
        store3(pVersions, kEdc, HLPR_GetByte1(edc->revision), HLPR_GetByte2(edc->revision),
               HLPR_GetByte3(edc->revision));
}

void PrintEdcFirmwareHeader(const EDC_Header_t* edc)
{
    if (edc != NULL)
        TolmLogMessage(CORE_MSG_DEBUG, "PrintEdcFirmwareHeader: cookie 0x%x version %d.%d.%d supported 0x%x",
                       edc->cookie, HLPR_GetByte1(edc->revision), HLPR_GetByte2(edc->revision),
                       HLPR_GetByte3(edc->revision), edc->supported);
}

static bool revisionBytesMatch(const ILT_Region_t* region, SD_UINT32 revision)
{
    // The bytes are widened into the three-word form versionMatches expects, in the same 1, 2, 3
    // order used when the version is stored.
    const SD_UINT32 parts[3] = {HLPR_GetByte1(revision), HLPR_GetByte2(revision), HLPR_GetByte3(revision)};
    return versionMatches(region, parts);
}

// Requires the ILT version, the cookie and the supported code to agree. The checksum field of the
// header is not consulted.
BOOL ValidateEdcFirmware(const EDC_Header_t* edc, const ILT_Region_t* region)
{
    return edc != NULL && revisionBytesMatch(region, edc->revision) && edc->cookie == COOKIE_EDC_FIRMWARE &&
           edc->supported == SUPPORTED_EDC_FIRMWARE;
}

// Locates, decodes, records, traces and then validates the header. A component shorter than 36
// bytes fails before anything is stored, while a later mismatch leaves its version in pVersions.
BOOL ValidateEdcFirmwareImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                              PMultibootVersions pVersions)
{
    EDC_Header_t edc;
    const SD_UINT8* p = component(buffer, bufSize, region, kEdcHeaderSize);
    BOOL valid = p != NULL && GetEdcFirmwareHeader(&edc, p, kEdcHeaderSize);
    if (valid) {
        GetEdcFirmwareVersion(&edc, pVersions);
        PrintEdcFirmwareHeader(&edc);
        valid = ValidateEdcFirmware(&edc, region);
    }
    if (!valid)
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateEdcFirmwareImage: Unable to validate EDC Firmware.");
    return valid;
}

// Has the layout of the EDC header except that the first two words are kept as a preamble, in
// place of a cookie and a checksum.
BOOL GetMpiFirmwareHeader(Mpi_Header_t* mpi, const SD_UINT8* p, SD_UINT32 size)
{
    if (mpi == NULL || p == NULL || size < kEdcHeaderSize)
        return FALSE;
    mpi->preamble[0] = GetLe32(p);
    mpi->preamble[1] = GetLe32(p + 4);
    mpi->start = GetLe32(p + 8);
    mpi->length = GetLe32(p + 12);
    mpi->revision = GetLe32(p + 16);
    mpi->reserved = GetLe32(p + 20);
    mpi->reserved_2 = GetLe32(p + 24);
    mpi->attribute = GetLe32(p + 28);
    // Stored big-endian like the EDC field at the same offset, while the words before it are
    // little-endian.
    mpi->supported = GetBe32(p + 32);
    return TRUE;
}

// Uses the byte order of the EDC revision: byte 1 is major, byte 2 minor and byte 3 sub.
void GetMpiFirmwareVersion(const Mpi_Header_t* mpi, PMultibootVersions pVersions)
{
    if (mpi != NULL)
        store3(pVersions, kMpi, HLPR_GetByte1(mpi->revision), HLPR_GetByte2(mpi->revision),
               HLPR_GetByte3(mpi->revision));
}

void PrintMpiFirmwareHeader(const Mpi_Header_t* mpi)
{
    if (mpi != NULL)
        TolmLogMessage(CORE_MSG_DEBUG, "PrintMpiFirmwareHeader: version %d.%d.%d supported 0x%x",
                       HLPR_GetByte1(mpi->revision), HLPR_GetByte2(mpi->revision), HLPR_GetByte3(mpi->revision),
                       mpi->supported);
}

// Matches version and supported code alone; the preamble words take no part in the decision.
BOOL ValidateMpiFirmware(const Mpi_Header_t* mpi, const ILT_Region_t* region)
{
    return mpi != NULL && revisionBytesMatch(region, mpi->revision) && mpi->supported == SUPPORTED_MPI_FIRMWARE;
}

// Follows the same steps as ValidateEdcFirmwareImage, so pVersions is again written before the
// header has been accepted.
BOOL ValidateMpiFirmwareImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                              PMultibootVersions pVersions)
{
    Mpi_Header_t mpi;
    const SD_UINT8* p = component(buffer, bufSize, region, kEdcHeaderSize);
    BOOL valid = p != NULL && GetMpiFirmwareHeader(&mpi, p, kEdcHeaderSize);
    if (valid) {
        GetMpiFirmwareVersion(&mpi, pVersions);
        PrintMpiFirmwareHeader(&mpi);
        valid = ValidateMpiFirmware(&mpi, region);
    }
    if (!valid)
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateMpiFirmwareImage: Unable to validate Mpi Firmware image.");
    return valid;
}

// Unpacks the 32-byte configuration header. The two identifiers at offsets 24 and 26 are 16 bits
// wide and share one word; the other fields are 32 bits.
BOOL GetMpiCfgParamsHeader(MpiCfg_Header_t* mpiCfg, const SD_UINT8* p, SD_UINT32 size)
{
    if (mpiCfg == NULL || p == NULL || size < kMpiCfgHeaderSize)
        return FALSE;
    mpiCfg->cookie = GetLe32(p);
    mpiCfg->checksum = GetLe32(p + 4);
    mpiCfg->start = GetLe32(p + 8);
    mpiCfg->length = GetLe32(p + 12);
    mpiCfg->port0_offset = GetLe32(p + 16);
    mpiCfg->port1_offset = GetLe32(p + 20);
    mpiCfg->vendor_id = GetLe16(p + 24);
    mpiCfg->device_id = GetLe16(p + 26);
    mpiCfg->revision = GetLe32(p + 28);
    return TRUE;
}

// The order is the reverse of the firmware headers: byte 2 is major, byte 1 minor and byte 0 sub.
// Swapping in the EDC order would mix up the parts.
void GetMpiCfgParamsVersion(const MpiCfg_Header_t* mpiCfg, PMultibootVersions pVersions)
{
    if (mpiCfg != NULL)
        store3(pVersions, kMpiCfg, HLPR_GetByte2(mpiCfg->revision), HLPR_GetByte1(mpiCfg->revision),
               HLPR_GetByte0(mpiCfg->revision));
}

void PrintMpiCfgParamsHeaderInfo(const MpiCfg_Header_t* h)
{
    if (h == NULL)
        return;
    TolmLogMessage(CORE_MSG_DEBUG, "PrintMpiCfgParamsHeaderInfo: Signature   : %x", h->cookie);
    TolmLogMessage(CORE_MSG_DEBUG, "PrintMpiCfgParamsHeaderInfo: Checksum    : %x", h->checksum);
    TolmLogMessage(CORE_MSG_DEBUG, "PrintMpiCfgParamsHeaderInfo: Header size : %x", h->start);
    TolmLogMessage(CORE_MSG_DEBUG, "PrintMpiCfgParamsHeaderInfo: Data size   : %x", h->length);
    TolmLogMessage(CORE_MSG_DEBUG, "PrintMpiCfgParamsHeaderInfo: Port0 offset: %x", h->port0_offset);
    TolmLogMessage(CORE_MSG_DEBUG, "PrintMpiCfgParamsHeaderInfo: Port1 offset: %x", h->port1_offset);
    TolmLogMessage(CORE_MSG_DEBUG, "PrintMpiCfgParamsHeaderInfo: ssvid       : %x", h->vendor_id);
    TolmLogMessage(CORE_MSG_DEBUG, "PrintMpiCfgParamsHeaderInfo: ssdid       : %x", h->device_id);
    TolmLogMessage(CORE_MSG_DEBUG, "PrintMpiCfgParamsHeaderInfo: version     : %x", h->revision);
}

BOOL ValidateMpiCfgParamsSignature(const MpiCfg_Header_t* mpiCfg)
{
    return mpiCfg != NULL && mpiCfg->cookie == COOKIE_MPI_CONFIG;
}

// Compares the header's checksum with one recomputed from the data. The caller must supply at
// least MPI_CONFIG_MAX_SIZE bytes in work, because that many are copied. A failed allocation is
// reported as FALSE, just like a mismatch.
BOOL VerifyMpiCfgParamsHeaderChkSum(const MpiCfg_Header_t* mpiCfg, const SD_UINT8* work)
{
    if (mpiCfg == NULL || work == NULL)
        return FALSE;
    SD_UINT8* copy = static_cast<SD_UINT8*>(CoreZMalloc(MPI_CONFIG_MAX_SIZE));
    if (copy == NULL)
        return FALSE;
    memcpy(copy, work, MPI_CONFIG_MAX_SIZE);
    // The stored checksum at offset 4 was not part of its own sum, so it is cleared first. This is
    // done on a copy to keep the caller's data intact.
    PutLe32(copy + 4, 0);
    SD_UINT32 sum = 0;
    for (SD_UINT32 i = 0; i < kMpiCfgSumBytes; i += 4)
        sum += GetLe32(copy + i);
    CoreFree(copy);
    // The checksum is the two's complement of the sum, with unsigned wraparound: a sum of 0x10
    // requires 0xFFFFFFF0.
    return mpiCfg->checksum == 0u - sum;
}

// Checks the signature first and then the checksum over a working copy of the component. The
// version is recorded before either test and is not compared with the ILT version, which is merely
// traced.
BOOL ValidateMpiConfigParamImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                 PMultibootVersions pVersions)
{
    MpiCfg_Header_t header;
    const SD_UINT8* p = component(buffer, bufSize, region, kMpiCfgHeaderSize);
    if (p == NULL || !GetMpiCfgParamsHeader(&header, p, kMpiCfgHeaderSize)) {
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateMpiConfigParamImage: Unable to get MPI Cfg data");
        return FALSE;
    }
    GetMpiCfgParamsVersion(&header, pVersions);
    PrintMpiCfgParamsHeaderInfo(&header);
    if (!ValidateMpiCfgParamsSignature(&header)) {
        TolmLogMessage(CORE_MSG_DEBUG,
                       "ValidateMpiConfigParamImage: Unable to validate Mpi config param image (Signature mismatched)");
        return FALSE;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "ValidateMpiConfigParamImage: ILT version %d.%d.%d", region->regionVerMajor,
                   region->regionVerMinor, region->regionVerUpdate);
    // The checksum routine reads a full MPI_CONFIG_MAX_SIZE bytes, so the component is placed in a
    // buffer of that size instead of being read in place.
    SD_UINT8* work = static_cast<SD_UINT8*>(CoreZMalloc(MPI_CONFIG_MAX_SIZE));
    if (work == NULL ||
        GetSpecificImageComponentInBuffer(work, MPI_CONFIG_MAX_SIZE, buffer, bufSize, region) != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateMpiConfigParamImage: Unable to get MPI Cfg data");
        CoreFree(work);
        return FALSE;
    }
    BOOL valid = VerifyMpiCfgParamsHeaderChkSum(&header, work);
    CoreFree(work);
    TolmLogMessage(CORE_MSG_DEBUG, valid ? "ValidateMpiConfigParamImage: Mpi config param image OK"
                                         : "ValidateMpiConfigParamImage: Unable to validate Mpi config param image "
                                           "(Invalid checksum)");
    return valid;
}

// Expects the trailer at the end of the first 0x20000 bytes and fails on anything shorter.
BOOL ValidateBootloader(const SD_UINT8* p, SD_UINT32 size, PMultibootVersions v)
{
    return fixedTrailer(kBootloaderKind, p, size, v);
}

// Accepts whatever size is given, as long as the trailer fits and ends exactly at size.
BOOL ValidateBootloaderGeneric(const SD_UINT8* p, SD_UINT32 size, PMultibootVersions v)
{
    return genericTrailer(kBootloaderKind, p, size, v);
}

// The fixed length is 0x4000 bytes here, so a longer buffer is examined up to that point.
BOOL ValidateCRBinit(const SD_UINT8* p, SD_UINT32 size, PMultibootVersions v)
{
    return fixedTrailer(kCrbInitKind, p, size, v);
}

// Looks for the trailer at the end of size instead of at the fixed 0x4000 limit.
BOOL ValidateCRBinitGeneric(const SD_UINT8* p, SD_UINT32 size, PMultibootVersions v)
{
    return genericTrailer(kCrbInitKind, p, size, v);
}

// Uses the same fixed length as the bootloader, 0x20000 bytes, but its own signature and version
// fields.
BOOL ValidatePegtune(const SD_UINT8* p, SD_UINT32 size, PMultibootVersions v)
{
    return fixedTrailer(kPegtuneKind, p, size, v);
}

// Takes the trailer position and the sum length from size, with no fixed length required.
BOOL ValidatePegtuneGeneric(const SD_UINT8* p, SD_UINT32 size, PMultibootVersions v)
{
    return genericTrailer(kPegtuneKind, p, size, v);
}

// The name passed on selects the message text; the test is the one ValidateNicFirmware uses, and
// both store into the same version fields.
BOOL ValidateR7VFirmware(const SD_UINT8* p, SD_UINT32 size, PMultibootVersions v)
{
    return nicFirmware("ValidateR7VFirmware", p, size, v);
}

BOOL ValidateNicFirmware(const SD_UINT8* p, SD_UINT32 size, PMultibootVersions v)
{
    return nicFirmware("ValidateNicFirmware", p, size, v);
}

// A null region, or one the chip revision gate passes over, yields TRUE and records no version.
// TRUE therefore does not prove that a bootloader was examined.
BOOL ValidateBootloaderImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                             PMultibootVersions pVersions, SD_UINT16 adapterChipRev)
{
    if (region == NULL || !examinedOnR7V(region, adapterChipRev, "ValidateBootloaderImage"))
        return TRUE;
    return outerTrailer("ValidateBootloaderImage", kBootloaderKind, true, buffer, bufSize, region, pVersions);
}

// Has no revision gate, and treats a null region as a failure where ValidateBootloaderImage
// accepts it.
BOOL ValidateBootloaderImageGeneric(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                    PMultibootVersions pVersions)
{
    return region != NULL &&
           outerTrailer("ValidateBootloaderImageGeneric", kBootloaderKind, false, buffer, bufSize, region, pVersions);
}

// Applies the same gate as the bootloader check, so TRUE may also mean the region was null or
// meant for another chip revision.
BOOL ValidateCRBinitImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                          PMultibootVersions pVersions, SD_UINT16 adapterChipRev)
{
    if (region == NULL || !examinedOnR7V(region, adapterChipRev, "ValidateCRBinitImage"))
        return TRUE;
    return outerTrailer("ValidateCRBinitImage", kCrbInitKind, true, buffer, bufSize, region, pVersions);
}

// The null test must stay first, because outerTrailer relies on a region being present.
BOOL ValidateCRBinitImageGeneric(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                 PMultibootVersions pVersions)
{
    return region != NULL &&
           outerTrailer("ValidateCRBinitImageGeneric", kCrbInitKind, false, buffer, bufSize, region, pVersions);
}

// As with the other gated checks, version fields are written after a successful examination and
// stay unchanged when the component is passed over.
BOOL ValidatePegtuneImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                          PMultibootVersions pVersions, SD_UINT16 adapterChipRev)
{
    if (region == NULL || !examinedOnR7V(region, adapterChipRev, "ValidatePegtuneImage"))
        return TRUE;
    return outerTrailer("ValidatePegtuneImage", kPegtuneKind, true, buffer, bufSize, region, pVersions);
}

// Examines the component whatever its chip revision, using the region's size to find the trailer.
BOOL ValidatePegtuneImageGeneric(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                 PMultibootVersions pVersions)
{
    return region != NULL &&
           outerTrailer("ValidatePegtuneImageGeneric", kPegtuneKind, false, buffer, bufSize, region, pVersions);
}

// Unlike the gated trailer checks, this one fails on a null region. A region for a different chip
// revision is still passed over as valid.
BOOL ValidateR7VFirmwareImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                              PMultibootVersions pVersions, SD_UINT16 adapterChipRev)
{
    if (region == NULL) {
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateR7VFirmwareImage: [ERROR] region not found!\n");
        return FALSE;
    }
    // Revision 0 is examined on every adapter. Otherwise the adapter must be at 0x54 or above, the
    // region type must be 0x74 or 0x97, and the revisions must be equal. A 0x74 region of revision
    // 0x54 is thus examined on adapter 0x54 and passed over on 0x55.
    bool examined = region->chipRev == 0 ||
                    (adapterChipRev >= kRevisionT && (region->regionType == 0x74 || region->regionType == 0x97) &&
                     region->chipRev == adapterChipRev);
    if (!examined)
        return TRUE;
    return outerNic("ValidateR7VFirmwareImage", "ValidateR7VFirmware", buffer, bufSize, region, pVersions);
}

// Runs the header and sum test with no chip revision or region type condition; a null region
// fails.
BOOL ValidateNicFirmwareImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                              PMultibootVersions pVersions)
{
    return region != NULL &&
           outerNic("ValidateNicFirmwareImage", "ValidateNicFirmware", buffer, bufSize, region, pVersions);
}

// Reads the version from a CRBinit block and stores it in the Existing fields, whereas the
// validators above fill the New ones. It checks size and signature without a word sum, and the
// chip revision is just traced. Returns 0 on success and 22 otherwise.
SD_INT32 GetAdapterCRBinitVersion(const SD_UINT8* crbinit, SD_UINT32 size, PMultibootVersions pVersions,
                                  SD_UINT16 adapterChipRev)
{
    Component_header header;
    // The trailer occupies the end of the fixed 0x4000 bytes. The size test below runs before this
    // offset is used, which also keeps size - at from wrapping.
    const SD_UINT32 at = kCrbInitKind.fixedSize - COMPONENT_TRAILER_SIZE;
    TolmLogMessage(CORE_MSG_DEBUG, "GetAdapterCRBinitVersion: adapter chip revision 0x%x", adapterChipRev);
    if (crbinit == NULL || size < kCrbInitKind.fixedSize || !GetComponentHeader(&header, crbinit + at, size - at) ||
        header.signature != SIGNATURE_CRBINIT) {
        TolmLogMessage(CORE_MSG_DEBUG, "GetCRBinitVersion: CRBinit Image validation failed!");
        return 22;
    }
    // With no destination the call still reports through its status whether a CRBinit trailer was
    // found.
    if (pVersions != NULL) {
        pVersions->ExistingCRBinitVersionMajor = header.version[0];
        pVersions->ExistingCRBinitVersionMinor = header.version[1];
        pVersions->ExistingCRBinitVersionSubMinor = header.version[2];
    }
    return 0;
}
