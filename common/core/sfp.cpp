// SFP module pages through the management library and SFP firmware file checks.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "byteorder.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "corestrings.h"
#include "devicelist.h"
#include "drivercaps.h"
#include "sfp.h"

namespace {

// Reads the data pages of an SFP module through the management library and decides whether a
// firmware file fits a given module. The read functions fill a zeroed scratch buffer and copy it
// to the caller after the library calls succeed, so a failed read leaves the caller's memory as it
// was. File validation is a chain of vendor and part-number gate, file load and image check, which
// stops at the first non-zero result. Two image forms exist, a binary header with a CRC-checked
// payload and a header of labelled text fields, and each has its own gate and image check.
const SD_UINT16 kSfpDataSize = sizeof(SD_SFP_DATA);
// CoreReadSFPData and CoreReadSFPDataEx refuse adapters whose chip type is below this value;
// CoreGetSFPModuleInfo does not apply the limit.
const CoreNxcType kFirstSfpChipType = 8;

// Binary firmware file header fields.
const size_t kProductIdOffset = 0;
// The field is 20 bytes wide but kProductId has 18 characters, so the last two bytes take no part
// in the comparison.
const size_t kProductIdSize = 20;
const size_t kVendorPnOffset = 20;
const size_t kVendorPnSize = 16;
const size_t kDataLenOffset = 36;
const size_t kBootFwVerOffset = 40;
// The field follows the one-byte boot version at 40 and takes bytes 41 to 44, so it does not start
// on a four-byte boundary.
const size_t kCheckSumOffset = 41;
const size_t kStartAddrOffset = 56;
const size_t kInstanceLengthOffset = 60;
const size_t kFileTypeOffset = 64;
const char kProductId[] = "SFP-64GFC-SW-CREDO";
// The two part numbers accepted by CheckSfpVendor agree in their first 12 characters and differ in
// the 13th, C against E. Comparing 12 therefore lets one file header serve both parts.
const size_t kPartNumberCompare = 12;

// Labelled firmware file header: offset and width of each field.
struct Field {
    // Counted in bytes from the start of the image, not from the end of the previous field.
    size_t offset;
    size_t size;
};
const Field kImageTypeLabel = {0, 12};
const Field kImageType = {12, 13};
const Field kCheckSumLabel = {25, 5};
const Field kCheckSum = {30, 8};
// The checksum value ends at byte 38, so bytes 38 and 39 belong to no field. Everywhere else each
// field starts where the one before it ends.
const Field kTransceiverIdLabel = {40, 16};
const Field kTransceiverId = {56, 4};
const Field kVendorNameLabel = {60, 13};
const Field kVendorName = {73, 9};
const Field kVendorOuiLabel = {82, 12};
const Field kVendorOui = {94, 10};
const Field kVendorPartNoLabel = {104, 20};
const Field kVendorPartNo = {124, 10};
const Field kFirmwareRevLabel = {134, 8};
const Field kFirmwareRev = {142, 9};
const Field kDateLabel = {151, 6};
const Field kDate = {157, 10};
const Field kVendorSpecificLabel = {167, 17};
// This field ends the layout at byte 189 (184 + 5). The image check compares the file size with
// SFP_FW_HEADER2_SIZE alone, so that constant must cover at least 189 bytes.
const Field kVendorSpecific = {184, 5};
const size_t kFinisarPartNumberCompare = 8;

// One extra read from the module: where to read, how much, and where the bytes replace those
// already in the page buffer.
struct DirectRead {
    SD_UINT16 address;
    SD_UINT32 offset;
    SD_UINT32 length;
    // The A0 page fills the first 256 bytes of the buffer and the A2 page follows it. An A0 offset
    // is therefore its own target, while A2 offset 120 lands at 256 + 120 = 376. The target plus
    // the length must stay within kSfpDataSize, since nothing checks it at run time.
    size_t target;  // byte offset in SD_SFP_DATA
};

// Fields read again from the module over the cached pages.
const DirectRead kDirectReads[] = {
    {SFP_ADDRESS_A0, 96, 32, 96},   {SFP_ADDRESS_A0, 149, 2, 149},  {SFP_ADDRESS_A0, 249, 2, 249},
    {SFP_ADDRESS_A0, 251, 3, 251},  {SFP_ADDRESS_A2, 120, 8, 376},  {SFP_ADDRESS_A2, 130, 4, 386},
    {SFP_ADDRESS_A2, 224, 5, 480},  {SFP_ADDRESS_A2, 240, 2, 496},  {SFP_ADDRESS_A2, 244, 12, 500},
};

const char* Model(const DUZDevice* device) { return reinterpret_cast<const char*>(device->DeviceNodeProperty.Model); }

// The precision argument of "%.*s" must be an int; passing a size_t through the variable arguments
// would be undefined behaviour.
int Width(size_t size) { return static_cast<int>(size); }

// The result points into the image and has no terminator, so print it with a precision or compare
// it with a bounded function.
const char* At(const SD_UINT8* image, const Field& field)
{
    return reinterpret_cast<const char*>(image + field.offset);
}

// Writes two hex digits per byte, so the bytes 01 and 0a become "010a". The 16-character text
// holds 7 bytes and the terminator; size must not exceed that for the version to appear whole.
void LogFirmwareVersion(const char* what, const SD_UINT8* bytes, size_t size)
{
    char text[16] = {0};
    for (size_t i = 0; i < size; ++i)
        snprintf(text + 2 * i, sizeof(text) - 2 * i, "%02x", bytes[i]);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSFPModuleInfo: %s FW Version: %s", what, text);
}

// The text fields have a fixed width and need not end in a NUL, so each is printed with its own
// size as the limit.
void LogModuleInfo(const SFPInfo& info)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSFPModuleInfo: Transceiver Id: 0x%x", info.TransceiverId);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSFPModuleInfo: Vendor Name: %.*s", Width(sizeof(info.VendorName)),
                   reinterpret_cast<const char*>(info.VendorName));
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSFPModuleInfo: Vendor Part Number: %.*s", Width(sizeof(info.VendorPN)),
                   reinterpret_cast<const char*>(info.VendorPN));
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSFPModuleInfo: Vendor Revision: %.*s", Width(sizeof(info.VendorRev)),
                   reinterpret_cast<const char*>(info.VendorRev));
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSFPModuleInfo: Vendor Serial Number: %.*s", Width(sizeof(info.VendorSN)),
                   reinterpret_cast<const char*>(info.VendorSN));
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSFPModuleInfo: Vendor Date Code: %.*s", Width(sizeof(info.DateCode)),
                   reinterpret_cast<const char*>(info.DateCode));
    LogFirmwareVersion("SFP", info.SFPFwVer, sizeof(info.SFPFwVer));
    LogFirmwareVersion("MCU", info.MCUFwVer, sizeof(info.MCUFwVer));
    LogFirmwareVersion("DSP", info.DSPFwVer, sizeof(info.DSPFwVer));
}

// Vendor and part-number gate of the binary form: 0 supported, -23 otherwise.
SD_INT32 CheckSfpVendor(SD_UINT8 vendor, const char* partNumber)
{
    // These are compared over their full length without regard to case, so a part number padded
    // with trailing blanks does not match. The image check is looser and looks at
    // kPartNumberCompare characters.
    static const char* const kAccelinkParts[] = {"RTXM520-571-C-VT", "RTXM520-571-E-VT"};
    switch (vendor) {
    case SFP_VENDOR_ACCELINK:
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Accelink SFP vendor id");
        // Without a part number the vendor alone passes the gate. Whether that is enough is
        // settled later in CoreCheckSFPFirmwareImage by skipPartNumber.
        if (partNumber == NULL)
            return 0;
        for (const char* part : kAccelinkParts) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Vendor Part Number = %s (len=%d)", part,
                           static_cast<int>(strlen(part)));
            if (strcasecmp(partNumber, part) == 0) {
                CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Found Pelorin brandes SFP");
                return 0;
            }
        }
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Unsupported WTD SFP vendor part number");
        return SFP_ERR_UNSUPPORTED;
    // From here on each case returns the same code; they are kept apart so that the log tells
    // which vendor was refused.
    case SFP_VENDOR_UNKNOWN:
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Unknown SFP vendor id");
        return SFP_ERR_UNSUPPORTED;
    case SFP_VENDOR_AVAGO:
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Avago SFP vendor id");
        return SFP_ERR_UNSUPPORTED;
    case SFP_VENDOR_FINISAR:
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Finisar/Coherent SFP vendor id");
        return SFP_ERR_UNSUPPORTED;
    default:
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Unsupported SFP vendor id");
        return SFP_ERR_UNSUPPORTED;
    }
}

// Vendor gate of the labelled form, the counterpart of CheckSfpVendor: 0 when supported,
// SFP_ERR_UNSUPPORTED otherwise. One vendor id leaves the switch through break and goes on to the
// part-number test; the rest return from inside it.
SD_INT32 CheckFinisarVendor(SD_UINT8 vendor, const char* partNumber)
{
    static const char kFinisarPart[] = "FTLF8564D1BCW-VT";
    switch (vendor) {
    case SFP_VENDOR_FINISAR:
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: Finisar/Ceherent SFP vendor id");
        break;
    case SFP_VENDOR_AVAGO:
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: Avago SFP vendor id");
        return SFP_ERR_UNSUPPORTED;
    case SFP_VENDOR_ACCELINK:
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: Accelink SFP vendor id");
        return SFP_ERR_UNSUPPORTED;
    case SFP_VENDOR_UNKNOWN:
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: Unknown SFP vendor id");
        return SFP_ERR_UNSUPPORTED;
    default:
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: Unsupported SFP vendor id");
        return SFP_ERR_UNSUPPORTED;
    }
    // A missing part number passes here too; CoreCheckFiniSarSFPFirmwareImage then needs
    // skipPartNumber to accept the file.
    if (partNumber == NULL)
        return 0;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: Vendor Part Number = %s (len=%d)",
                   kFinisarPart, static_cast<int>(strlen(kFinisarPart)));
    // The precision limits the printed text to 16 characters, but strlen and strcasecmp still need
    // a terminated string from the caller.
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: Vendor Part Number In = %.16s (len=%d)",
                   partNumber, static_cast<int>(strlen(partNumber)));
    if (strcasecmp(partNumber, kFinisarPart) != 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Unsupported Finisar SFP part number");
        return SFP_ERR_UNSUPPORTED;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Found Pelorin brandes SFP");
    return 0;
}

// Reads the file; 0, or -1 without a name and -18 when it cannot be read.
SD_INT32 ReadFirmwareFile(const char* caller, const char* fileName, SD_UINT8** image, SD_INT32* size,
                          const char* readFailure)
{
    *image = NULL;
    *size = 0;
    // Both outputs are already cleared at this point, so the caller can release the image on every
    // path, whatever this function returns.
    if (fileName == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "%s: Failed to open firmware image file!", caller);
        return -1;
    }
    // A zero return code with no buffer also counts as a failure, so a result of 0 from this
    // function means that *image is usable.
    if (CoreReadFileToBuffer(image, fileName, size) != 0 || *image == NULL) {
        // A failed read may have left a buffer behind. It is released and the pointer cleared
        // here, because the callers free the image again at their end.
        CoreFree(*image);
        *image = NULL;
        CoreLogMessage(CORE_MSG_DEBUG, "%s: %s", caller, readFailure);
        return SFP_ERR_NOT_READABLE;
    }
    // The buffer now belongs to the caller, who must release it with CoreFree.
    return 0;
}

}  // namespace

// Returns 1 for equal and 0 for different, the reverse of the status codes in the rest of the
// code, where 0 means success.
SD_INT32 CompareDataCheckSum(SD_UINT32 first, SD_UINT32 second) { return first == second ? 1 : 0; }

// Fetches the module data and gives the caller the first page as an SFPInfo. Returns 0 on success,
// CORE_ERR_MAINTENANCE_MODE or CORE_ERR_NO_MEMORY for those two cases, and -1 for a null device, a
// null info or a library error.
SD_INT32 CoreGetSFPModuleInfo(DUZDevice* device, SFPInfo* info, SD_UINT8 pageSelector)
{
    if (device == NULL)
        return -1;
    if (CoreIsAdapterPortInMaintenanceMode(device)) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreSetSCMRProfile: Command not supported. HBA %d (%s) in mainternance mode!",
                       device->DeviceNumber, Model(device));
        return CORE_ERR_MAINTENANCE_MODE;
    }
    // The library call fills the complete SD_SFP_DATA, so the buffer has that size although a
    // single page is passed on.
    SD_UINT8* pages = static_cast<SD_UINT8*>(CoreZMalloc(kSfpDataSize));
    if (pages == NULL)
        return CORE_ERR_NO_MEMORY;
    SD_UINT32 status = SDGetSFPData(device->DeviceHandle, 0, pages, kSfpDataSize);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSFPModuleInfo: SDGetSFPData return %x (%s)", status,
                   SDGetErrorString(status));
    SD_INT32 result = -1;
    // A null info is noticed after the library call, so the read and its log entry still happen
    // before -1 is returned.
    if (status == SD_STATUS_SUCCESS && info != NULL) {
        // With neither of the two low selector bits set, this stays zero, and the caller gets a
        // zeroed info together with result 0. Selectors 1, 2 and 3 all give the same first page.
        SD_UINT8 copy[SFP_PAGE_SIZE] = {0};
        if (pageSelector & 0x3)
            memcpy(copy, pages, sizeof(copy));
        CoreHexDump(copy, sizeof(copy));
        // Lays the raw page over the structure, so SFPInfo must follow the byte layout of the page
        // and be no smaller than SFP_PAGE_SIZE.
        memcpy(info, copy, sizeof(copy));
        LogModuleInfo(*info);
        result = 0;
    }
    CoreFree(pages);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSFPModuleInfo: Returns %d", result);
    return result;
}

// Reads the first size bytes of one module address in pieces of SFP_PIECE_SIZE. The size must be a
// multiple of the piece size and no larger than one page. Returns 0, CORE_ERR_NO_MEMORY, or -1 for
// bad arguments, an unsupported chip or a failed read.
SD_INT32 CoreReadSFPData(DUZDevice* device, SD_UINT16 address, SD_UINT8* buffer, SD_UINT16 size)
{
    if (device == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPData: HBA not found!");
        return -1;
    }
    if (address != SFP_ADDRESS_A0 && address != SFP_ADDRESS_A2) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPData: Invalid parameter (Address nust be A0h or A2h)!");
        return -1;
    }
    if (size > SFP_PAGE_SIZE) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPData: Invalid parameter (Unsupported buffer size)!");
        return -1;
    }
    // The loop below reads whole pieces; a remainder would be left unread yet copied to the caller
    // as zeros, so such sizes are refused.
    if (size % SFP_PIECE_SIZE != 0 || buffer == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPData: Invalid parameter (buffer size)!");
        return -1;
    }
    if (CoreGetNXCType(device) < kFirstSfpChipType) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPData: Command not supported with current HBA %d (%s)",
                       device->DeviceNumber, Model(device));
        return -1;
    }
    SD_UINT8* work = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (work == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPData: Unable to allocate memory!");
        return CORE_ERR_NO_MEMORY;
    }
    // The same product serves as position in the work buffer and as offset in the module, so piece
    // 0 starts at 0 and piece 2 at twice SFP_PIECE_SIZE.
    for (SD_UINT32 piece = 0; piece < size / SFP_PIECE_SIZE; ++piece) {
        // Reset for each piece, so that the value logged after a failure does not come from an
        // earlier read.
        SD_UINT32 exitParameter = 0;
        SD_UINT32 status = SDReadSFPData(device->DeviceHandle, 0, address, work + piece * SFP_PIECE_SIZE,
                                         SFP_PIECE_SIZE, piece * SFP_PIECE_SIZE, 0, &exitParameter);
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPData: SDReadSFPData() returns 0x%x (%s)", status,
                       SDGetErrorString(status));
        // One failed piece gives up the whole read; the pieces already in the work buffer are
        // dropped with it.
        if (status != SD_STATUS_SUCCESS) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPData: Error reading SFP data (0x%x)!", exitParameter);
            CoreFree(work);
            return -1;
        }
    }
    // Reached when every piece has arrived, so the caller never sees a partly filled buffer.
    memcpy(buffer, work, size);
    CoreFree(work);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPData: Return %d", 0);
    return 0;
}

namespace {

// Cached pages with the changing fields read again from the module; 0 or -1.
SD_INT32 ReadCachedPages(DUZDevice* device, SD_UINT8* pages, SD_UINT32 option)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPDataEx: uOption=0x%X (%d)", option, static_cast<int>(option));
    SD_UINT32 status = SDGetSFPDataEx(device->DeviceHandle, 0, pages, kSfpDataSize, option);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPDataEx: SDGetSFPDataEx() return 0x%x (%s)", status,
                   SDGetErrorString(status));
    if (status != SD_STATUS_SUCCESS)
        return -1;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPDataEx: SFP data read from SDGetSFPDataEx()");
    CoreHexDump(pages, kSfpDataSize);
    // Options 0 and 1 go on to refresh the changing fields from the module. With a higher option
    // the pages stay as SDGetSFPDataEx delivered them.
    if (option > 1)
        return 0;
    // This must follow the page read, which would otherwise overwrite the fresh bytes with cached
    // ones.
    for (const DirectRead& read : kDirectReads) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPDataEx: Reading address 0x%x offset 0x%x (%d) length 0x%x (%d) ",
                       read.address, read.offset, static_cast<int>(read.offset), read.length,
                       static_cast<int>(read.length));
        SD_UINT32 exitParameter = 0;
        status = SDReadSFPData(device->DeviceHandle, 0, read.address, pages + read.target, read.length, read.offset,
                               0, &exitParameter);
        // The pages now mix refreshed and cached fields. The caller drops them because the result
        // is not 0.
        if (status != SD_STATUS_SUCCESS)
            return -1;
        CoreHexDump(pages + read.target, static_cast<SD_INT32>(read.length));
    }
    return 0;
}

}  // namespace

// Reads both pages into data, through the driver's cache where it has one and with a plain
// SDGetSFPData otherwise. The option matters on the cache path alone. Returns 0, SFP_ERR_BAD_SIZE,
// CORE_ERR_NO_MEMORY or -1.
SD_INT32 CoreReadSFPDataEx(DUZDevice* device, SD_SFP_DATA* data, SD_UINT16 size, SD_UINT32 option)
{
    if (device == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPDataEx: HBA not found!");
        return -1;
    }
    // The size must match the structure exactly, since the final copy is of fixed length. A null
    // data pointer gives the same SFP_ERR_BAD_SIZE.
    if (size != kSfpDataSize || data == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPDataEx: Invalid parameter (Unsupported buffer size)!");
        return SFP_ERR_BAD_SIZE;
    }
    if (CoreGetNXCType(device) < kFirstSfpChipType) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPDataEx: Command not supported with current HBA %d (%s)",
                       device->DeviceNumber, Model(device));
        return -1;
    }
    SD_UINT8* pages = static_cast<SD_UINT8*>(CoreZMalloc(kSfpDataSize));
    if (pages == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPDataEx: Unable to allocate memory!");
        return CORE_ERR_NO_MEMORY;
    }
    SD_INT32 result;
    // Drivers without the cache cannot serve SDGetSFPDataEx, so they take the other branch, which
    // needs no second reading of single fields.
    if (CoreIsDriverWithReadSFPCacheSupport(device)) {
        result = ReadCachedPages(device, pages, option);
    } else {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPDataEx: SFP Read cache not supported with current driver!");
        SD_UINT32 status = SDGetSFPData(device->DeviceHandle, 0, pages, kSfpDataSize);
        CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPDataEx: SDGetSFPData() return %x (%s)", status,
                       SDGetErrorString(status));
        result = status == SD_STATUS_SUCCESS ? 0 : -1;
    }
    if (result == 0) {
        memcpy(data, pages, kSfpDataSize);
        CoreHexDump(data, kSfpDataSize);
    }
    CoreFree(pages);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreReadSFPDataEx: Return %d", result);
    return result;
}

// Checks a binary image already in memory: product id, then CRC, then part number. Returns 0 when
// it is accepted, SFP_ERR_CHECKSUM for a CRC mismatch and -1 for the other refusals.
SD_INT32 CoreCheckSFPFirmwareImage(const SD_UINT8* image, SD_INT32 size, const char* partNumber,
                                   SD_INT32 skipPartNumber)
{
    // A size equal to the header is refused as well, because at least one payload byte must remain
    // for the CRC. The check also has to come before the header fields are read.
    if (image == NULL || size <= SFP_FW_HEADER_SIZE) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Invalid buffer size!");
        return -1;
    }
    const char* productId = reinterpret_cast<const char*>(image + kProductIdOffset);
    // Of these four numbers the checksum alone enters the verdict; the others are logged.
    SD_UINT32 dataLength = GetBe32(image + kDataLenOffset);
    SD_UINT32 checkSum = GetBe32(image + kCheckSumOffset);
    SD_UINT32 startAddress = GetBe32(image + kStartAddrOffset);
    SD_UINT32 instanceLength = GetBe32(image + kInstanceLengthOffset);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Product ID=%.*s", Width(kProductIdSize), productId);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Vendor Part Number=%.*s", Width(kVendorPnSize),
                   reinterpret_cast<const char*>(image + kVendorPnOffset));
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Data Length=%d (0x%x)", static_cast<int>(dataLength),
                   dataLength);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Boot FW Version=%d (0x%x)", image[kBootFwVerOffset],
                   image[kBootFwVerOffset]);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Image file current check sum=%ul (0x%x)", checkSum,
                   checkSum);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Start Address=%ul (0x%x)", startAddress,
                   startAddress);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Instance Length=%ul (0x%x)", instanceLength,
                   instanceLength);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Image file Type=%d (0x%x)", image[kFileTypeOffset],
                   image[kFileTypeOffset]);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: bufSize=%d (0x%x)", static_cast<int>(dataLength),
                   dataLength);
    if (strncasecmp(productId, kProductId, strlen(kProductId)) != 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Product ID mismatched!");
        return -1;
    }
    // The CRC runs from the end of the header to the end of the file, so it does not cover its own
    // stored value. A file with 1000 bytes after the header is summed over those 1000 bytes.
    SD_UINT32 computed = GetCRC32Sum(image + SFP_FW_HEADER_SIZE, static_cast<SD_UINT32>(size - SFP_FW_HEADER_SIZE));
    CoreLogMessage(CORE_MSG_DEBUG,
                   "CoreValidateSFPFirmwareFile: Image file calculated check sum with GetCRC32Sum()=%d (0x%x)",
                   static_cast<int>(computed), computed);
    if (!CompareDataCheckSum(checkSum, computed)) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Checksum errors!");
        return SFP_ERR_CHECKSUM;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: CRC32 check sum OK");
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Product ID matched");
    // A given part number is compared even when skipPartNumber is set; the flag counts only when
    // partNumber is null.
    if (partNumber != NULL) {
        // The 16 header bytes may be filled completely, so the copy has one more byte that stays
        // zero as terminator.
        char header[kVendorPnSize + 1] = {0};
        memcpy(header, image + kVendorPnOffset, kVendorPnSize);
        if (strncasecmp(header, partNumber, kPartNumberCompare) == 0) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Part Number matched");
            return 0;
        }
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Part Number mismatched!");
        return -1;
    }
    if (skipPartNumber) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Part Number Ignored");
        return 0;
    }
    // Neither a part number nor leave to skip it: the match cannot be shown, so the image is
    // refused.
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Part Number NULL!");
    return -1;
}

// Loads and checks a binary firmware file for the given vendor and part number. The result is 0 or
// the code of the first step that failed.
SD_INT32 CoreValidateSFPFirmwareFile(const char* fileName, SD_UINT8 vendor, const char* partNumber,
                                     SD_INT32 skipPartNumber)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Enter...");
    if (partNumber != NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: cVendorPNIn = %.16s (len=%d)", partNumber,
                       static_cast<int>(strlen(partNumber)));
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: uVendorId = 0x%x (%d)", vendor, vendor);
    }
    // The gate comes first, so for an unsupported module the file is not opened.
    SD_INT32 result = CheckSfpVendor(vendor, partNumber);
    SD_UINT8* image = NULL;
    SD_INT32 size = 0;
    if (result == 0)
        result = ReadFirmwareFile("CoreValidateSFPFirmwareFile", fileName, &image, &size,
                                  "Failed to read firmware image file!");
    if (result == 0)
        result = CoreCheckSFPFirmwareImage(image, size, partNumber, skipPartNumber);
    // All paths meet here; the image is still null if the gate or the load failed.
    CoreFree(image);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateSFPFirmwareFile: Returns %d", result);
    return result;
}

// Checks an image with labelled text fields by vendor name, OUI and part number. Returns 0 when it
// is accepted and -1 otherwise.
SD_INT32 CoreCheckFiniSarSFPFirmwareImage(const SD_UINT8* image, SD_INT32 size, const char* partNumber,
                                          SD_INT32 skipPartNumber)
{
    // A file of exactly the header size is accepted here, unlike in the binary form, which needs
    // payload behind its header.
    if (image == NULL || size < SFP_FW_HEADER2_SIZE)
        return -1;
    // Label and value pairs for the log. The fields that decide the result are read from the image
    // again below.
    const Field kLabelled[][2] = {
        {kCheckSumLabel, kCheckSum},       {kTransceiverIdLabel, kTransceiverId},
        {kVendorNameLabel, kVendorName},   {kVendorOuiLabel, kVendorOui},
        {kVendorPartNoLabel, kVendorPartNo}, {kFirmwareRevLabel, kFirmwareRev},
        {kDateLabel, kDate},               {kVendorSpecificLabel, kVendorSpecific},
    };
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: %.*s %.*s", Width(kImageTypeLabel.size),
                   At(image, kImageTypeLabel), Width(kImageType.size), At(image, kImageType));
    for (const auto& pair : kLabelled)
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: %.*s%.*s", Width(pair[0].size),
                       At(image, pair[0]), Width(pair[1].size), At(image, pair[1]));
    // Both must match, ignoring case: the first 7 of the 9 name bytes and the first 8 of the 10
    // OUI bytes. What follows within the fields, such as padding, is ignored.
    if (strncasecmp(At(image, kVendorName), "FINISAR", 7) != 0 ||
        strncasecmp(At(image, kVendorOui), "00-90-65", 8) != 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: Invalid Finisar SFP vendor name!");
        return -1;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: SFP vendor name/OUI matched");
    if (partNumber != NULL) {
        char header[kVendorPartNo.size + 1];
        memcpy(header, At(image, kVendorPartNo), kVendorPartNo.size);
        // The array has no initialiser, so the terminator after the 10 copied bytes must be set
        // before strlen and the log use it.
        header[kVendorPartNo.size] = '\0';
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: cVendorPN=%s len=%d (%d)", header,
                       static_cast<int>(strlen(header)), Width(kFinisarPartNumberCompare));
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: cVendorPNIn=%.16s len=%d (%d)", partNumber,
                       static_cast<int>(strlen(partNumber)), Width(kFinisarPartNumberCompare));
        // Eight characters are compared although the header field holds 10 and the module's part
        // number 16, so the file need not carry the suffix that CheckFinisarVendor insists on.
        if (strncasecmp(header, partNumber, kFinisarPartNumberCompare) == 0) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: Finisar SFP part number OK");
            return 0;
        }
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: SFP part number unsupported!");
        return -1;
    }
    // As in the binary form, the flag is consulted only when no part number was given.
    if (skipPartNumber) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: Skipping SFP part number check");
        return 0;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: Invalid input, SFP part number required!");
    return -1;
}

// Runs the same chain as CoreValidateSFPFirmwareFile, but with the gate and image check of the
// labelled form.
SD_INT32 CoreValidateFiniSarSFPFirmwareFile(const char* fileName, SD_UINT8 vendor, const char* partNumber,
                                            SD_INT32 skipPartNumber)
{
    SD_INT32 result = CheckFinisarVendor(vendor, partNumber);
    SD_UINT8* image = NULL;
    SD_INT32 size = 0;
    if (result == 0)
        result = ReadFirmwareFile("CoreValidateFiniSarSFPFirmwareFile", fileName, &image, &size,
                                  "Failed to read SFP firmware image file!");
    if (result == 0)
        result = CoreCheckFiniSarSFPFirmwareImage(image, size, partNumber, skipPartNumber);
    CoreFree(image);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreValidateFiniSarSFPFirmwareFile: Returns %d", result);
    return result;
}
