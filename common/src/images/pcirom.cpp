// PCI expansion-ROM image chains: field readers, image tests, chain walks, validators and stampers.
#include "pcirom.h"

#include <climits>
#include <cstring>

#include "bootimages.h"
#include "byteorder.h"
#include "corelog.h"
#include "tolm.h"

namespace {

// With this device ID, ValidateBIOS and the NIC walk accept whatever device ID an image carries.
// The EFI check still receives it as the text "8030".
const SD_UINT16 kNicAnyDevice = 0x8030;
// WalkChain returns this through the same channel as handler answers, so a handler that answered
// -1 would look like a broken chain to StampChain.
const SD_INT32 kWalkBroken = -1;

// Reads fixed offsets without a length check, so the caller must have PCI_HEADER_SIZE bytes ready
// at raw.
void ParseHeader(const SD_UINT8* raw, Pci_Header_t* header)
{
    memcpy(header->signature, raw, sizeof header->signature);
    memcpy(header->reserved, raw + 2, sizeof header->reserved);
    header->dataoffset = krpci_chg_endian(raw + 24, 2);
    memcpy(header->pad, raw + 26, sizeof header->pad);
}

// raw is the start of the data structure, not of the image: the caller has already added
// dataoffset and checked or read enough bytes.
void ParseData(const SD_UINT8* raw, Pci_Data_t* data)
{
    memcpy(data->signature, raw, sizeof data->signature);
    data->vid = krpci_chg_endian(raw + 4, 2);
    data->did = krpci_chg_endian(raw + 6, 2);
    data->reserved0 = krpci_chg_endian(raw + 8, 2);
    data->pcidatalen = krpci_chg_endian(raw + 10, 2);
    data->pcidatarev = raw[12];
    memcpy(data->classcode, raw + 13, sizeof data->classcode);
    data->imagelength = krpci_chg_endian(raw + 16, 2);
    data->revisionlevel = krpci_chg_endian(raw + 18, 2);
    data->codetype = raw[20];
    data->indicator = raw[21];
    data->reserved1 = krpci_chg_endian(raw + 22, 2);
    memcpy(data->pad, raw + 24, sizeof data->pad);
}

BOOL HasRomSignature(const Pci_Header_t* header)
{
    return header->signature[0] == 0x55 && header->signature[1] == 0xAA;
}

// Header with 0x55 0xAA and a "PCIR" data structure.
BOOL ReadImage(const SD_UINT8* buf, SD_UINT32 len, Pci_Header_t* header, Pci_Data_t* data)
{
    // The order matters: dataoffset is used only after the ROM signature matched, and ReadPciData
    // bounds it before the "PCIR" text is compared.
    return ReadPciHeader(buf, len, header) && HasRomSignature(header) && ReadPciData(buf, len, header, data) &&
           CompareSignature(data->signature, "PCIR");
}

// Leaves out the placeholder device IDs 1 to 3 and code types above PCI_CODE_EFI. WalkChain does
// not skip such an image; it ends the walk as broken.
BOOL IsBootImage(const Pci_Data_t* data)
{
    return IsDriverImage(data) && data->codetype <= PCI_CODE_EFI;
}

BOOL ReadBootImage(const SD_UINT8* buf, SD_UINT32 len, Pci_Data_t* data)
{
    Pci_Header_t header;
    return ReadImage(buf, len, &header, data) && IsBootImage(data);
}

// Placeholder IDs are not tested here, so an image with device ID 2 can match its code type and
// still be refused by ReadBootImage.
BOOL IsImageOfCode(const SD_UINT8* buf, SD_UINT32 len, SD_UINT8 code)
{
    Pci_Header_t header;
    Pci_Data_t data;
    return ReadImage(buf, len, &header, &data) && data.codetype == code;
}

// Calls handle(offset, data) for each boot image of the chain in buf. 0 after the image marked
// last, the handler's first non-zero answer, or kWalkBroken when anything else is met first
// (an image of length 0 that is not the last, or one running past the buffer, included).
template <typename Handler>
SD_INT32 WalkChain(const SD_UINT8* buf, SD_UINT32 len, Handler handle, SD_UINT32* end = nullptr)
{
    if (buf == nullptr)
        return kWalkBroken;
    // at cannot pass len, because each length is compared with the bytes left before it is added.
    // So neither len - at nor at + length can wrap.
    SD_UINT32 at = 0;
    while (at < len) {
        SD_UINT32 left = len - at;
        Pci_Data_t data;
        if (!ReadBootImage(buf + at, left, &data))
            return kWalkBroken;
        SD_UINT32 length = GetImageLength(&data);
        // A last image may have length 0, since nothing follows it; for another image the walk
        // would stay at the same offset for ever. With 0x400 bytes left, a length of 0x400 is
        // accepted and 0x600 breaks the walk.
        if (length > left || (length == 0 && !IsLastImage(&data)))
            return kWalkBroken;
        // data was parsed before the handler runs, so the step to the next image uses the old
        // length even if the handler rewrites the image in the buffer.
        SD_INT32 status = handle(at, data);
        if (status != 0)
            return status;
        if (IsLastImage(&data)) {
            // Written on success only. Bytes behind the last image are not examined.
            if (end != nullptr)
                *end = at + length;
            return 0;
        }
        at += length;
    }
    // Reached when len is 0, or when the images fill the buffer exactly and none of them is marked
    // last.
    return kWalkBroken;
}

void HexName(char* out, size_t size, const char* format, SD_UINT16 deviceID)
{
    snprintf(out, size, format, deviceID);
}

// Walks the chain and gives only EFI and FCode images to a validator; other boot images pass on
// chain structure alone. Both validators take the whole buffer plus the image's offset, not a
// slice. Just the answers tested below stop the walk, and other non-zero answers are tolerated.
BOOL ValidateBootChain(const SD_UINT8* buf, SD_UINT32 len, SD_UINT16 deviceID)
{
    char hwType[8];
    HexName(hwType, sizeof hwType, "%04X", deviceID);
    SD_INT32 status = WalkChain(buf, len, [&](SD_UINT32 at, const Pci_Data_t& data) -> SD_INT32 {
        if (IsEfiImage(&data))
            return ValidateEFI(buf, len, hwType, at) == PCI_STATUS_NO_PCIR ? 1 : 0;
        if (IsFcodeImage(&data)) {
            SD_INT32 answer = validateFCode(buf, len, hwType, 0, at);
            if (answer == 11)
                TolmLogMessage(CORE_MSG_DEBUG, "SSIDs do not match!");
            return answer == PCI_STATUS_NO_PCIR || answer == 11 ? 1 : 0;
        }
        return 0;
    });
    return status == 0;
}

}  // namespace

// size only tells how many bytes are available; two are read however large it is. A null buffer or
// a size below 2 gives 0, which a caller cannot tell from a stored 0.
SD_UINT16 krpci_chg_endian(const SD_UINT8* tbuf, SD_UINT32 size)
{
    if (tbuf == nullptr || size < 2)
        return 0;
    return GetLe16(tbuf);
}

// Compares as many bytes as value has before its terminator. The signature field therefore needs
// no terminator, but must be at least that long: 4 bytes for "PCIR".
BOOL CompareSignature(const void* signature, const char* value)
{
    return signature != nullptr && value != nullptr && memcmp(signature, value, strlen(value)) == 0;
}

BOOL IsVendorImage(const Pci_Data_t* data)
{
    return data->vid == PCI_ROM_VENDOR_ID;
}

// IDs 1, 2 and 3 mark the placeholders that PrintDataStructure labels as VPD data and firmware. 0
// and the IDs from 4 up count as drivers.
BOOL IsDriverImage(const Pci_Data_t* data)
{
    return data->did != 1 && data->did != 2 && data->did != 3;
}

BOOL IsBiosImage(const Pci_Data_t* data)
{
    return data->codetype == PCI_CODE_BIOS;
}

BOOL IsFcodeImage(const Pci_Data_t* data)
{
    return data->codetype == PCI_CODE_FCODE;
}

BOOL IsPXEImage(const Pci_Data_t* data)
{
    return data->codetype == PCI_CODE_PXE;
}

BOOL IsEfiImage(const Pci_Data_t* data)
{
    return data->codetype == PCI_CODE_EFI;
}

// Masks indicator, so bits outside PCI_LAST_IMAGE have no influence.
BOOL IsLastImage(const Pci_Data_t* data)
{
    return (data->indicator & PCI_LAST_IMAGE) != 0;
}

SD_UINT16 GetDataOffset(const Pci_Header_t* header)
{
    return header->dataoffset;
}

SD_UINT16 GetDataLength(const Pci_Data_t* data)
{
    return data->pcidatalen;
}

// The stored length counts units of PCI_IMAGE_UNIT bytes. It is widened first so that the product
// is formed in 32 bits, because it can exceed the 16-bit field.
SD_UINT32 GetImageLength(const Pci_Data_t* data)
{
    return static_cast<SD_UINT32>(data->imagelength) * PCI_IMAGE_UNIT;
}

BOOL ReadPciHeader(const SD_UINT8* buf, SD_UINT32 len, Pci_Header_t* header)
{
    if (buf == nullptr || len < PCI_HEADER_SIZE)
        return FALSE;
    ParseHeader(buf, header);
    return TRUE;
}

// header must come from a successful ReadPciHeader on the same buf, as its dataoffset decides
// where to read. Bounds are the only check here; the signature is left to the caller.
BOOL ReadPciData(const SD_UINT8* buf, SD_UINT32 len, const Pci_Header_t* header, Pci_Data_t* data)
{
    SD_UINT64 end = static_cast<SD_UINT64>(GetDataOffset(header)) + PCI_DATA_SIZE;
    if (buf == nullptr || end > len)
        return FALSE;
    ParseData(buf + GetDataOffset(header), data);
    return TRUE;
}

BOOL IsThisPciImage(const SD_UINT8* buf, SD_UINT32 len)
{
    Pci_Data_t data;
    return ReadBootImage(buf, len, &data);
}

BOOL IsThisBiosImage(const SD_UINT8* buf, SD_UINT32 len)
{
    return IsImageOfCode(buf, len, PCI_CODE_BIOS);
}

BOOL IsThisEFIImage(const SD_UINT8* buf, SD_UINT32 len)
{
    return IsImageOfCode(buf, len, PCI_CODE_EFI);
}

BOOL IsThisFcodeImage(const SD_UINT8* buf, SD_UINT32 len)
{
    return IsImageOfCode(buf, len, PCI_CODE_FCODE);
}

BOOL IsThisLastImage(const SD_UINT8* buf, SD_UINT32 len)
{
    Pci_Header_t header;
    Pci_Data_t data;
    return ReadImage(buf, len, &header, &data) && IsLastImage(&data);
}

// Unlike the other IsThis tests, this one does not ask for the 0x55 0xAA header signature; the
// "PCIR" text and the code type are enough.
BOOL IsThisPXEImage(const SD_UINT8* buf, SD_UINT32 len)
{
    Pci_Header_t header;
    Pci_Data_t data;
    return ReadPciHeader(buf, len, &header) && ReadPciData(buf, len, &header, &data) &&
           CompareSignature(data.signature, "PCIR") && IsPXEImage(&data);
}

// 0 stands both for an unreadable image and for a stored length of 0.
SD_UINT32 ImageSectorLength(const SD_UINT8* buf, SD_UINT32 len)
{
    Pci_Header_t header;
    Pci_Data_t data;
    return ReadImage(buf, len, &header, &data) ? GetImageLength(&data) : 0;
}

// header and data may already be filled when the answer is FALSE, so callers must go by the return
// value and not by their content.
BOOL GetHeaderAndData(const SD_UINT8* buf, SD_UINT32 len, Pci_Header_t* header, Pci_Data_t* data)
{
    if (!ReadPciHeader(buf, len, header) || !HasRomSignature(header) || !ReadPciData(buf, len, header, data))
        return FALSE;
    return CompareSignature(data->signature, "PCIR") && IsBootImage(data);
}

// The result points one past the last image and can equal buffer + len, so it must not be read
// from without a check. A broken chain gives nullptr.
const SD_UINT8* GetBootCodeEnd(const SD_UINT8* buffer, SD_UINT32 len)
{
    SD_UINT32 end = 0;
    if (WalkChain(buffer, len, [](SD_UINT32, const Pci_Data_t&) { return 0; }, &end) != 0)
        return nullptr;
    return buffer + end;
}

// Tells a chain that is cut short from one that is complete or malformed: TRUE means more bytes
// would be needed, FALSE that more bytes would not help. It is looser than WalkChain, since
// placeholder IDs and high code types are stepped over.
BOOL ChainRunsPastEnd(const SD_UINT8* buf, SD_UINT32 len)
{
    SD_UINT32 at = 0;
    for (;;) {
        Pci_Header_t header;
        Pci_Data_t data;
        // Also catches an image that ends exactly at len without being the last: with len 0x800
        // and a first image of 0x800, the next pass starts at 0x800 and answers TRUE.
        if (at >= len || !ReadPciHeader(buf + at, len - at, &header))
            return TRUE;
        if (!HasRomSignature(&header))
            return FALSE;
        if (!ReadPciData(buf + at, len - at, &header, &data))
            return TRUE;
        if (!CompareSignature(data.signature, "PCIR"))
            return FALSE;
        SD_UINT32 length = GetImageLength(&data);
        if (length > len - at)
            return TRUE;
        // Length 0 has to stop the loop too, or at would no longer advance.
        if (IsLastImage(&data) || length == 0)
            return FALSE;
        at += length;
    }
}

// Checks the single image at buf and ignores its length and last-image mark. A missing structure
// is reported before a device mismatch, so PCI_STATUS_SSID implies that "PCIR" was found.
SD_INT32 ValidateBIOS(const SD_UINT8* buf, SD_UINT32 len, SD_UINT16 deviceID)
{
    Pci_Header_t header;
    Pci_Data_t data;
    if (!ReadPciHeader(buf, len, &header) || !ReadPciData(buf, len, &header, &data) ||
        !CompareSignature(data.signature, "PCIR"))
        return PCI_STATUS_BIOS_NO_PCIR;
    return deviceID == kNicAnyDevice || deviceID == data.did ? 0 : PCI_STATUS_SSID;
}

// Returns 1 on success and 0 on failure, not a PCI_STATUS code. start is the image's offset in the
// file, and dataoffset counts from there. The file position is moved and not restored, and header
// may be filled although a later step fails.
SD_INT32 GetFileImageHeader(FILE* fp, Pci_Header_t* header, Pci_Data_t* data, long start)
{
    SD_UINT8 raw[PCI_HEADER_SIZE];
    if (fp == nullptr || start < 0 || fseek(fp, start, SEEK_SET) != 0) {
        TolmLogMessage(CORE_MSG_ERROR, "Failed to wind file to header!");
        return 0;
    }
    if (fread(raw, 1, sizeof raw, fp) != sizeof raw) {
        TolmLogMessage(CORE_MSG_ERROR, "Failed to read header from file!");
        return 0;
    }
    // Has to happen before the second fread, which reuses raw for the data structure.
    ParseHeader(raw, header);
    if (!HasRomSignature(header)) {
        TolmLogMessage(CORE_MSG_ERROR, "Failed to recognize header signature!");
        return 0;
    }
    // The limit is tested by subtraction, because adding first could overflow a signed long, which
    // is undefined behaviour.
    if (start > LONG_MAX - GetDataOffset(header) || fseek(fp, start + GetDataOffset(header), SEEK_SET) != 0) {
        TolmLogMessage(CORE_MSG_ERROR, "Failed to wind file to data!");
        return 0;
    }
    if (fread(raw, 1, sizeof raw, fp) != sizeof raw) {
        TolmLogMessage(CORE_MSG_ERROR, "Failed to read data from file!");
        return 0;
    }
    ParseData(raw, data);
    if (!CompareSignature(data->signature, "PCIR")) {
        TolmLogMessage(CORE_MSG_ERROR, "Failed to recognize data signature!");
        return 0;
    }
    return 1;
}

void PrintDataStructure(const Pci_Header_t* header, const Pci_Data_t* data, SD_INT32 imageNumber)
{
    static const char* const kPlaceholders[] = {"", "(VPD data)", "(2200 firmware)", "(2300 firmware)"};
    static const char* const kCodeTypes[] = {"(Intel X86 PC compatible)", "(PCI Open firmware)", "(ZB PA RISC)",
                                             "(EFI driver)"};
    (void)header;
    TolmLogMessage(CORE_MSG_DEBUG, "Image %d  %s", imageNumber, IsLastImage(data) ? "(Last)" : "(More)");
    // The precision stops the output after four characters, as the signature field has no
    // terminator.
    TolmLogMessage(CORE_MSG_DEBUG, "Signature %.4s", data->signature);
    TolmLogMessage(CORE_MSG_DEBUG, "Vendor Id %04X", data->vid);
    // The comparison keeps the index inside the four-entry table; IDs above 3 print no label.
    TolmLogMessage(CORE_MSG_DEBUG, "Device Id %04X %s", data->did, data->did <= 3 ? kPlaceholders[data->did] : "");
    // High byte, then low byte, both in decimal: 0x0110 prints as 01.16.
    TolmLogMessage(CORE_MSG_DEBUG, "Revision  %02d.%02d", data->revisionlevel >> 8, data->revisionlevel & 0xFF);
    TolmLogMessage(CORE_MSG_DEBUG, "Length    %d bytes", static_cast<int>(GetImageLength(data)));
    TolmLogMessage(CORE_MSG_DEBUG, "Code Type %02x  %s", data->codetype,
                   data->codetype <= PCI_CODE_EFI ? kCodeTypes[data->codetype] : "");
}

BOOL ValidateFCoEPciHeaders(const SD_UINT8* buf, SD_UINT32 len, SD_UINT16 deviceID)
{
    return ValidateBootChain(buf, len, deviceID);
}

BOOL ValidateiSCSIPciHeaders(const SD_UINT8* buf, SD_UINT32 len, SD_UINT16 deviceID)
{
    return ValidateBootChain(buf, len, deviceID);
}

// Unlike the FCoE and iSCSI check, this one looks into every image: BIOS and PXE through
// ValidateBIOS, EFI through ValidateEFI, and what remains by its device ID. ValidateBIOS gets a
// slice that starts at the image, while ValidateEFI gets the whole buffer and an offset.
BOOL ValidateNICPciHeaders(const SD_UINT8* buf, SD_UINT32 len, SD_UINT16 deviceID)
{
    char hwType[8];
    HexName(hwType, sizeof hwType, "%04X", deviceID);
    SD_INT32 status = WalkChain(buf, len, [&](SD_UINT32 at, const Pci_Data_t& data) -> SD_INT32 {
        if (IsBiosImage(&data) || IsPXEImage(&data)) {
            SD_INT32 answer = ValidateBIOS(buf + at, len - at, deviceID);
            if (answer == PCI_STATUS_BIOS_NO_PCIR)
                TolmLogMessage(CORE_MSG_DEBUG, "Invalid BIOS Boot code");
            if (answer == PCI_STATUS_SSID)
                TolmLogMessage(CORE_MSG_DEBUG, "Invalid SSID");
            return answer == PCI_STATUS_BIOS_NO_PCIR || answer == PCI_STATUS_SSID ? 1 : 0;
        }
        if (IsEfiImage(&data))
            return ValidateEFI(buf, len, hwType, at) == PCI_STATUS_NO_PCIR ? 1 : 0;
        return deviceID == kNicAnyDevice || data.did == deviceID ? 0 : 1;
    });
    return status == 0;
}

// Checks chain structure only, so images for another device pass.
BOOL ValidateNICPartitionPciHeaders(const SD_UINT8* buf, SD_UINT32 len, SD_UINT16 deviceID)
{
    (void)deviceID;
    return WalkChain(buf, len, [](SD_UINT32, const Pci_Data_t&) { return 0; }) == 0;
}

namespace {

// The subsystem device ID comes before the vendor ID here, the reverse of StampChain's own
// parameters. Both are SD_UINT16, so the compiler would not notice a swap.
typedef SD_INT32 (*BiosStamper)(SD_UINT16, SD_UINT16, SD_UINT8*, SD_UINT32, const char*, const char*, SD_UINT32);

// Stamps every image of the chain; iSCSI chains use their own BIOS table and pass on any BIOS check.
SD_INT32 StampChain(SD_UINT8* buf, SD_UINT32 len, SD_UINT16 ssvid, SD_UINT16 ssdid, SD_UINT16 deviceID,
                    const char* model, BiosStamper stampBios, bool iscsi)
{
    char chipName[16];
    char hwType[8];
    HexName(chipName, sizeof chipName, "NXC%04X", deviceID);
    HexName(hwType, sizeof hwType, "%04X", deviceID);
    // Images are changed in place as the walk reaches them. When one fails, those before it stay
    // stamped, so a caller should drop the buffer on a non-zero result.
    SD_INT32 status = WalkChain(buf, len, [&](SD_UINT32 at, const Pci_Data_t& data) -> SD_INT32 {
        if (IsBiosImage(&data)) {
            if (stampBios(ssdid, ssvid, buf, len, model, chipName, at) != 0) {
                TolmLogMessage(CORE_MSG_ERROR, "Unable to update BIOS boot code");
                return PCI_STATUS_UPDATE_FAILED;
            }
            // Follows the stamping, which changes the bytes being summed, and precedes Validate,
            // which can answer PCI_STATUS_CHECKSUM.
            if (ComputeChecksum(TRUE, buf, len, at) != TRUE)
                return PCI_STATUS_CHECKSUM;
            SD_INT32 answer = Validate(buf, len, hwType, at);
            if (iscsi)
                return answer;
            if (answer == PCI_STATUS_CHECKSUM)
                TolmLogMessage(CORE_MSG_ERROR, "invalid BIOS checksum!");
            if (answer == PCI_STATUS_SSID)
                TolmLogMessage(CORE_MSG_ERROR, "Invalid BIOS SSIDs!");
            // Other answers of Validate are dropped here and the walk goes on, whereas an iSCSI
            // chain has already returned them above.
            return answer == PCI_STATUS_CHECKSUM || answer == PCI_STATUS_SSID ? answer : 0;
        }
        if (IsEfiImage(&data))
            return UpdateImageEFI(ssdid, ssvid, buf, len, chipName, at) != 0 ? PCI_STATUS_UPDATE_FAILED : 0;
        if (IsFcodeImage(&data))
            return updateImageFCode(ssdid, ssvid, buf, len, chipName, at) != 0 ? PCI_STATUS_UPDATE_FAILED : 0;
        // BIOS, EFI and FCode images have returned by now; what is left of the boot code types
        // stays unchanged and does not count as a failure.
        TolmLogMessage(CORE_MSG_DEBUG, "Not Updating PXE Image");
        return 0;
    });
    // Turns the walk's private -1 into a status callers know; handler answers pass through as they
    // are.
    return status == kWalkBroken ? PCI_STATUS_NO_HEADER : status;
}

}  // namespace

SD_INT32 UpdateAllPciHeaders(SD_UINT8* buf, SD_UINT32 len, SD_UINT16 ssvid, SD_UINT16 ssdid, SD_UINT16 deviceID,
                             const char* model)
{
    return StampChain(buf, len, ssvid, ssdid, deviceID, model, UpdateImage, false);
}

SD_INT32 UpdateiSCSIPciHeaders(SD_UINT8* buf, SD_UINT32 len, SD_UINT16 ssvid, SD_UINT16 ssdid, SD_UINT16 deviceID,
                               const char* model)
{
    return StampChain(buf, len, ssvid, ssdid, deviceID, model, UpdateiSCSIImage, true);
}
