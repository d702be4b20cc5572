// Whole-image and boot-code update paths of the older adapter families: validation and stamping of
// the image's PCI boot-code chain, the merged flash buffer and the region writes.
#include "wholeimage.h"

#include <cstring>

#include "adapterentry.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "coreupdate.h"
#include "bootimages.h"
#include "devicelist.h"
#include "firmwareimage.h"
#include "flashcalls.h"
#include "flashguard.h"
#include "flowskeleton.h"
#include "hbafamily.h"
#include "hbaquery.h"
#include "pcirom.h"
#include "regionio.h"
#include "tolm.h"
#include "utils.h"
#include "workinglist.h"

namespace {

// Validates option ROM files, stamps them with the adapter's subsystem IDs and writes them to
// flash. OptionROMRegionUpdate reads the file and the adapter's region layout, adapts the image in
// memory, lays it over the adapter's current contents and writes region by region. DoStdBiosUpdate
// is the shorter path, with a fixed buffer written in one call. Both walk the chain of PCI images
// with the same per-image helpers and look at the shared user request, whose region the first path
// may rewrite. Validation must come before the merge, because it changes the image bytes.
const SD_UINT32 kWholeFlash = 0xFF;
const SD_UINT32 kBootRegion = 0x07;
const SD_UINT32 kBootAndFirmwareRegion = 0x05;
const SD_UINT32 kFirmwareRegion = 0x01;
const SD_UINT32 kEdcRegion = 0x12;
// This offset holds in the image file and in the merged buffer alike, as does the EDC offset
// below; the merge copies the file without moving anything.
const SD_UINT32 kFirmwareOffset = 0x80000;
const SD_UINT32 kEdcOffset = 0xC0000;
const SD_UINT32 kEdcCopySize = 0x20000;
const SD_UINT32 kMultibootRefusedSize = 0x100000;
// A boot code file must have exactly this size, while for a firmware file it is the upper limit.
const SD_UINT32 kBootFileSize = 0x40000;
const SD_UINT32 kStdBiosSize = 0x20000;
const SD_UINT32 kReadChunk = 0x10000;

struct ChipNames {
    char chip[8];    // "NXC" and the PCI device ID
    char hwType[8];  // the device ID, "s" added on one OEM board
};

// Device ID 0x2432 gives "NXC2432" and "2432", or "2432s" with subsystem 0x0170 of vendor 0x1028.
// "NXC" with four digits and the terminator fills all eight bytes of the member.
ChipNames MakeChipNames(SD_UINT32 ssdid, SD_UINT32 ssvid, SD_UINT16 deviceId)
{
    ChipNames names;
    snprintf(names.chip, sizeof names.chip, "NXC%04X", deviceId);
    if (ssdid == 0x0170 && ssvid == 0x1028)
        snprintf(names.hwType, sizeof names.hwType, "%04Xs", deviceId);
    else
        snprintf(names.hwType, sizeof names.hwType, "%04X", deviceId);
    return names;
}

// The parts are searched at every position of the text, not just at its start. "2432" is refused
// because it contains "24", while "8001" contains none of them and passes.
bool WholeImageRefusedFor(const char* hwType)
{
    static const char* const kRefused[] = {"24", "54", "25", "84"};
    for (const char* part : kRefused) {
        if (strstr(hwType, part) != NULL)
            return true;
    }
    return false;
}

// A whole image longer than its boot code whose firmware at 0x80000 runs past the end of the file by
// the firmware's own segment lengths.
bool FirmwareRunsPastFile(const SD_UINT8* file, SD_UINT32 len)
{
    // A file of up to 0x80000 bytes has no firmware part to check. For 0xA0000 bytes, 0x20000 are
    // left, and a firmware length above that, or one that cannot be determined, counts as running
    // past the end.
    if (len <= kFirmwareOffset)
        return false;
    SD_UINT32 left = len - kFirmwareOffset;
    SD_UINT64 length = 0;
    return !GetFirmwareLength(file + kFirmwareOffset, left, &length) || length > left;
}

// Bytes of the open file that the buffer of len bytes holds.
SD_UINT32 FileBytesIn(FILE* fp, SD_UINT32 len)
{
    // Moves the file position to the end, so a later read has to seek first. A failed seek or tell
    // gives 0, as for an empty file.
    if (fseek(fp, 0, SEEK_END) != 0)
        return 0;
    long end = ftell(fp);
    if (end < 0)
        return 0;
    // Compared in the wider type before narrowing, so a file too large for 32 bits gives len
    // rather than a cut-off size.
    return static_cast<unsigned long>(end) < len ? static_cast<SD_UINT32>(end) : len;
}

// A common BIOS image at offset: validated, stamped, its checksum repaired and validated again.
// strict: any failure of the first validation ends the walk (otherwise only 10 and 11 do).
SD_INT32 AdaptBios(SD_UINT8* buf, SD_UINT32 len, SD_UINT32 at, const ChipNames& names, SD_UINT16 ssdid,
                   SD_UINT16 ssvid, const char* model, bool strict, bool* stop)
{
    *stop = true;
    SD_INT32 status = Validate(buf, len, names.hwType, at);
    // In the lenient case a bad checksum in the file is no obstacle, since the checksum is set
    // anew after stamping. An image for another adapter or subsystem must end the walk before
    // anything is stamped.
    if (strict ? status != 0 : (status == IMAGE_NOT_FOR_ADAPTER || status == IMAGE_SSID_MISMATCH))
        return status;
    status = UpdateImage(ssdid, ssvid, buf, len, model, names.chip, at);
    if (status != 0)
        return status;
    *stop = false;
    // A checksum that cannot be set is a bad image, never a valid one.
    if (!ComputeChecksum(TRUE, buf, len, at))
        return IMAGE_BAD_CHECKSUM;
    // The second validation judges the image as it will be written, after the IDs and the checksum
    // have changed.
    return Validate(buf, len, names.hwType, at);
}

// Validates, stamps and validates again as for a BIOS image, but with the bus type as a further
// criterion and without a checksum step. Any failure before the second validation sets stop, and
// the caller's walk ends with that status.
SD_INT32 AdaptFCode(SD_UINT8* buf, SD_UINT32 len, SD_UINT32 at, const ChipNames& names, SD_UINT16 ssdid,
                    SD_UINT16 ssvid, SD_INT32 busType, bool* stop)
{
    *stop = true;
    SD_INT32 status = validateFCode(buf, len, names.hwType, busType, at);
    if (status != 0)
        return status;
    status = updateImageFCode(ssdid, ssvid, buf, len, names.chip, at);
    if (status != 0)
        return status;
    *stop = false;
    return validateFCode(buf, len, names.hwType, busType, at);
}

// Follows the same sequence as AdaptFCode, without a bus type. With stop left false, the status of
// the second validation goes back to the walk, which moves on to the next image.
SD_INT32 AdaptEfi(SD_UINT8* buf, SD_UINT32 len, SD_UINT32 at, const ChipNames& names, SD_UINT16 ssdid,
                  SD_UINT16 ssvid, bool* stop)
{
    *stop = true;
    SD_INT32 status = ValidateEFI(buf, len, names.hwType, at);
    if (status != 0)
        return status;
    status = UpdateImageEFI(ssdid, ssvid, buf, len, names.chip, at);
    if (status != 0)
        return status;
    *stop = false;
    return ValidateEFI(buf, len, names.hwType, at);
}

// Adapts one image of a chain; leaves result alone for images that are not common ones.
SD_INT32 AdaptImage(SD_UINT8* buf, SD_UINT32 len, SD_UINT32 at, const Pci_Data_t& data, const ChipNames& names,
                    SD_UINT16 ssdid, SD_UINT16 ssvid, const char* model, SD_INT32 busType, bool strictBios,
                    SD_INT32 result, bool* stop)
{
    *stop = false;
    // Both the type in the PCI data structure and the content test must agree before an image is
    // changed. Images that fail either are left untouched in the buffer.
    if (IsFcodeImage(&data) && isCommonFCodeImage(buf + at, names.hwType))
        return AdaptFCode(buf, len, at, names, ssdid, ssvid, busType, stop);
    if (IsBiosImage(&data) && isCommonBIOSImage(buf, len, at))
        return AdaptBios(buf, len, at, names, ssdid, ssvid, model, strictBios, stop);
    if (IsEfiImage(&data) && isCommonEFIImage(buf + at, names.hwType))
        return AdaptEfi(buf, len, at, names, ssdid, ssvid, stop);
    return result;
}

// The multiboot chain from offset 0; an image past the buffer or of length 0 before the last
// one ends the walk as a missing header.
SD_INT32 AdaptMultibootChain(SD_UINT8* buf, SD_UINT32 len, const ChipNames& names, SD_UINT16 ssdid,
                             SD_UINT16 ssvid, const char* model, SD_INT32 busType, SD_INT32 result)
{
    SD_UINT32 at = 0;
    for (;;) {
        // The offset comes from lengths stored in the image, so it is tested before anything is
        // read there. In a buffer of 0x20000 bytes, two images of 0x10000 with no last-image mark
        // bring it to 0x20000, and the walk ends here.
        if (at >= len)
            return IMAGE_NO_HEADER;
        Pci_Header_t header;
        Pci_Data_t data;
        // The readers get the number of bytes left, not the whole length, so that a header cut off
        // by the end of the buffer is reported as missing.
        if (!ReadPciHeader(buf + at, len - at, &header) || header.signature[0] != 0x55 ||
            header.signature[1] != 0xAA)
            return IMAGE_NO_HEADER;
        if (!ReadPciData(buf + at, len - at, &header, &data) || !CompareSignature(data.signature, "PCIR"))
            return IMAGE_NO_PCIR;
        bool stop = false;
        result = AdaptImage(buf, len, at, data, names, ssdid, ssvid, model, busType, false, result, &stop);
        if (stop)
            return result;
        if (IsLastImage(&data))
            return result;
        SD_UINT32 length = GetImageLength(&data);
        // A length of 0 would keep the walk at the same image for ever.
        if (length == 0)
            return IMAGE_NO_HEADER;
        at += length;
    }
}

// The data is owned by whoever declares the structure and is released with CoreFree. The size is
// set only once the file has been read in full, so a size above 0 means complete data.
struct ImageFile {
    SD_UINT8* data = NULL;
    SD_UINT32 size = 0;
};

// Reads the whole image file; 0, 1 (not opened), 33 (size or contents not readable) or 115.
SD_INT32 ReadImageFile(const char* name, ImageFile* file)
{
    SD_UINT32 size = 0;
    SD_INT32 status = getFileSize(name, &size);
    if (status == 1) {
        vrnxPrint("Unable to open boot/multi-boot image file (%s)!", name);
        return 1;
    }
    // An empty file is treated as damaged, which also keeps the allocation below from being asked
    // for 0 bytes.
    if (status != 0 || size == 0) {
        vrnxPrint("File %s appears to be corrupted!", name);
        return 33;
    }
    FILE* fp = fopen(name, "rb");
    if (fp == NULL) {
        vrnxPrint("Unable to open boot/multi-boot image file (%s)!", name);
        return 1;
    }
    file->data = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (file->data == NULL) {
        fclose(fp);
        vrnxPrint("Memory allocation error!");
        return 115;
    }
    size_t read = fread(file->data, 1, size, fp);
    fclose(fp);
    // The buffer is not freed on a short read; it stays in the structure, and
    // OptionROMRegionUpdate frees it on its common way out.
    if (read != size) {
        vrnxPrint("File %s appears to be corrupted!", name);
        return 33;
    }
    file->size = size;
    return 0;
}

// Chip type, subsystem device and vendor must all match. The answer decides whether the file needs
// the EDC signature and whether region 0x12 is written.
bool IsEdcAdapter(const DUZDevice* port, SD_UINT16 ssdid, SD_UINT16 ssvid)
{
    return CoreGetNXCType(port) == 12 && ssdid == 0x0176 && ssvid == 0x1077;
}

bool HasEdcSignature(const ImageFile& file)
{
    // The size is tested first, because the four signature bytes end at 0xC0004 and a shorter file
    // must not be read there.
    return file.size >= kEdcOffset + 4 && memcmp(file.data + kEdcOffset, "KEDC", 4) == 0;
}

// The sum is formed in 64 bits. In 32 bits an offset of 0x80000 and a size of 0xFFFF0000 would
// wrap to 0x70000 and seem to fit.
bool Fits(SD_UINT64 offset, SD_UINT64 size, SD_UINT64 capacity)
{
    return offset + size <= capacity;
}

// Every entry the walk writes lies inside the merged buffer (and the EDC copy inside the file).
bool LayoutFitsMergedBuffer(const DUZ_OPT_ROM_LAYOUT* layout, SD_UINT32 region, SD_UINT32 merged, bool edc,
                            SD_UINT32 fileSize)
{
    // A single region is written from the start of the buffer with the buffer's own size, so there
    // are no inner offsets to check.
    if (region != kWholeFlash)
        return true;
    for (SD_UINT32 i = 0; i < layout->NoOfRegions; i++) {
        const DUZ_OPT_ROM_REGION& entry = layout->Region[i];
        if ((entry.Region == kBootRegion || entry.Region == kBootAndFirmwareRegion) && !Fits(0, entry.Size, merged))
            return false;
        if (entry.Region == kFirmwareRegion && !Fits(kFirmwareOffset, entry.Size, merged))
            return false;
        if (entry.Region == kEdcRegion && edc) {
            // The read and the write use the layout's size, the copy from the file uses 0x20000,
            // so the larger of the two must fit. The file itself must reach 0xE0000, which is
            // 0xC0000 plus 0x20000.
            SD_UINT32 span = entry.Size > kEdcCopySize ? entry.Size : kEdcCopySize;
            if (!Fits(kEdcOffset, span, merged) || !Fits(kEdcOffset, kEdcCopySize, fileSize))
                return false;
        }
    }
    return true;
}

// The texts are printf formats with different arguments. A case moved or added here needs the same
// change in PrintValidationText, which passes the arguments.
const char* ValidationText(SD_INT32 result)
{
    switch (result) {
    case IMAGE_SSID_MISMATCH: return "Incorrect flash file for HBA instance %d - %s (SSDID/SSVID mismatched)!";
    case IMAGE_BAD_CHECKSUM:
    case IMAGE_FW_BAD:
    case IMAGE_FW_TOO_SHORT: return "Incorrect flash file, invalid checksum!";
    case IMAGE_NO_HEADER: return "File %s does not have valid signature header!";
    case IMAGE_NO_PCIR: return "File %s does not have valid signature data!";
    case IMAGE_FW_NOT_FOR_CHIP:
    case IMAGE_FW_TOO_LARGE:
        return "%s is not an acceptable flash FW file for this HBA (Instance %d - %s), wrong size!";
    case IMAGE_BOOT_WRONG_SIZE:
        return "%s is not an acceptable flash boot code file for this HBA (Instance %d - %s), wrong size!";
    case IMAGE_WHOLE_REFUSED:
        return "%s is not an acceptable flash data file for this HBA (Instance %d - %s), wrong size!";
    default: return "Incorrect flash image for HBA instance %d (%s)(ssdid=0x%x ssvid=0x%x)!";
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void PrintValidationText(SD_INT32 result, const char* file, const DUZDevice* port, const char* model,
                         SD_UINT16 ssdid, SD_UINT16 ssvid)
{
    const char* text = ValidationText(result);
    // The groups follow the placeholders of each text: instance and model, none, file name, or
    // file name with instance and model. The default text takes both subsystem IDs as well. The
    // compiler does not check the pairing, as its warning is switched off here.
    switch (result) {
    case IMAGE_SSID_MISMATCH: vrnxPrint(text, port->DeviceNumber, model); break;
    case IMAGE_BAD_CHECKSUM:
    case IMAGE_FW_BAD:
    case IMAGE_FW_TOO_SHORT: vrnxPrint("%s", text); break;
    case IMAGE_NO_HEADER:
    case IMAGE_NO_PCIR: vrnxPrint(text, file); break;
    case IMAGE_FW_NOT_FOR_CHIP:
    case IMAGE_FW_TOO_LARGE:
    case IMAGE_BOOT_WRONG_SIZE:
    case IMAGE_WHOLE_REFUSED: vrnxPrint(text, file, port->DeviceNumber, model); break;
    default: vrnxPrint(text, port->DeviceNumber, model, ssdid, ssvid); break;
    }
}
#pragma GCC diagnostic pop

// Used when the layout and the file do not go together, before any validation result exists.
void PrintWrongSize(const char* file, const DUZDevice* port, const char* model)
{
    vrnxPrint("%s is not an acceptable flash data file for this HBA (Instance %d - %s), wrong size!", file,
              port->DeviceNumber, model);
}

// Carries the outcome of a series of region writes. The reboot flag stays set once a write has
// asked for it, while lastStatus is replaced by each write.
struct WriteWalk {
    SD_UINT32 written = 0;
    SD_UINT32 lastStatus = 0;
    bool failed = false;
    bool reboot = false;
};

void Record(WriteWalk* walk, SD_UINT32 status)
{
    walk->lastStatus = status;
    // A required reboot is a success. The statuses 0, SDERR_REBOOT_REQUIRED and 0 leave three
    // regions written, lastStatus 0 and the reboot flag set.
    if (status == 0 || status == SDERR_REBOOT_REQUIRED) {
        walk->written++;
        walk->reboot = walk->reboot || status == SDERR_REBOOT_REQUIRED;
        if (status == SDERR_REBOOT_REQUIRED)
            FlowNoteReboot();
    } else {
        walk->failed = true;
    }
}

void WriteEdcRegion(DUZDevice* port, SD_UINT8* merged, const ImageFile& file, SD_UINT32 size, WriteWalk* walk)
{
    // The adapter's current region is read into the buffer first and the file's 0x20000 bytes are
    // laid over it. If the region is larger, its remaining bytes are written back as the adapter
    // had them. A failed read ends the walk without a write.
    SD_INT32 read = getHBAOptionROMInfos(port, merged + kEdcOffset, kEdcRegion);
    if (read != 0) {
        walk->failed = true;
        walk->lastStatus = static_cast<SD_UINT32>(read);
        return;
    }
    memcpy(merged + kEdcOffset, file.data + kEdcOffset, kEdcCopySize);
    Record(walk, static_cast<SD_UINT32>(AppUpdateOptionRomEx2(port, merged + kEdcOffset, kEdcRegion, size, 0)));
}

// Expects LayoutFitsMergedBuffer to have passed, since the offsets are not checked again. The
// guard is entered and left once around all writes, so a return added inside the loop would have
// to leave it too.
WriteWalk WriteMergedBuffer(DUZDevice* port, const DUZ_OPT_ROM_LAYOUT* layout, SD_UINT32 region, SD_UINT8* merged,
                            SD_UINT32 mergedSize, const ImageFile& file, bool edc)
{
    WriteWalk walk;
    FlashGuardEnter();
    // The first failure ends the loop, and the regions after it are not written.
    for (SD_UINT32 i = 0; i < layout->NoOfRegions && !walk.failed; i++) {
        const DUZ_OPT_ROM_REGION& entry = layout->Region[i];
        // For a single region the buffer holds just that region, so the write starts at its
        // beginning even for firmware. The offset 0x80000 applies only to a whole-flash buffer.
        if (region != kWholeFlash) {
            if (entry.Region == region)
                Record(&walk, static_cast<SD_UINT32>(
                                  AppUpdateOptionRomExStatus(port, merged, entry.Region, mergedSize, 0)));
            continue;
        }
        // Layout entries with other codes, among them the whole-flash entry itself, are passed
        // over. That entry supplies the buffer size and is not written as a region.
        if (entry.Region == kBootRegion || entry.Region == kBootAndFirmwareRegion)
            Record(&walk, static_cast<SD_UINT32>(AppUpdateOptionRomExStatus(port, merged, entry.Region, entry.Size, 0)));
        else if (entry.Region == kFirmwareRegion)
            Record(&walk, static_cast<SD_UINT32>(AppUpdateOptionRomExStatus(port, merged + kFirmwareOffset,
                                                                            entry.Region, entry.Size, 0)));
        else if (entry.Region == kEdcRegion && edc)
            WriteEdcRegion(port, merged, file, entry.Size, &walk);
    }
    FlashGuardLeave();
    return walk;
}

SD_INT32 ReportWriteWalk(const DUZDevice* port, const WriteWalk& walk)
{
    // A failure after some successful writes still gives 34. So does a layout in which no entry
    // was written, even though lastStatus is then 0.
    if (walk.written == 0 || walk.failed) {
        vrnxPrint("Flash update failed with HBA instance %d. Error (0x%x) (%s)!", port->DeviceNumber, walk.lastStatus,
                  SDGetErrorString(walk.lastStatus));
        return 34;
    }
    if (walk.reboot) {
        vrnxPrint("Flash update complete. Changes have been saved to adapter and a reboot is required.");
        return 201;
    }
    vrnxPrint("Flash update complete. Changes have been saved to adapter.");
    return 0;
}

// The request's region, settled before any buffer is sized: whole flash unless firmware or boot code.
SD_UINT32 RequestedRegion()
{
    POptionROMUserRequest request = getUserOptionROMReq();
    if (request == NULL)
        return kWholeFlash;
    // The shared request is changed too, not just the returned value, because
    // validateUpdateMultibootOptionROM reads the region from it again and must reach the same
    // decision.
    if (request->Region != kFirmwareRegion && request->Region != kBootRegion)
        request->Region = kWholeFlash;
    return request->Region;
}

// Steps after the layout is known: size checks, validation, merge and the writes.
SD_INT32 UpdateFromLayout(DUZDevice* port, const char* fileName, const char* model, const ImageFile& file,
                          const DUZ_OPT_ROM_LAYOUT* layout)
{
    SD_UINT16 ssdid = GetPortNvramVariable(port, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID);
    SD_UINT16 ssvid = GetPortNvramVariable(port, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID);
    SD_UINT32 region = RequestedRegion();
    SD_UINT32 mergedSize = 0;
    bool found = false;
    // The loop ends at the matching entry, so mergedSize is that entry's size. Without a match it
    // holds the size of the last entry and means nothing, which is why found is tested with it.
    for (SD_UINT32 i = 0; i < layout->NoOfRegions && !found; i++) {
        found = layout->Region[i].Region == region;
        mergedSize = layout->Region[i].Size;
    }
    bool edc = IsEdcAdapter(port, ssdid, ssvid);
    // The file may be smaller than the region but not larger; this bounds the copy into the merged
    // buffer further down.
    if (!found || mergedSize == 0 || mergedSize < file.size ||
        !LayoutFitsMergedBuffer(layout, region, mergedSize, edc, file.size)) {
        PrintWrongSize(fileName, port, model);
        return IMAGE_WHOLE_REFUSED;
    }
    SD_UINT8* merged = static_cast<SD_UINT8*>(CoreZMalloc(mergedSize));
    if (merged == NULL) {
        vrnxPrint("Memory allocation error!");
        return 115;
    }
    char nodeModel[33];
    snprintf(nodeModel, sizeof nodeModel, "%.32s", reinterpret_cast<const char*>(port->DeviceNodeProperty.Model));
    // Stamps the IDs into file.data itself. The merge has to come later, or the unstamped image
    // would be written.
    SD_INT32 result = validateUpdateMultibootOptionROM(ssdid, ssvid, file.data, static_cast<SD_INT32>(file.size),
                                                       nodeModel, port->DeviceChipProperty.DeviceID, 0);
    // On an EDC adapter a missing signature overrules the validation result, however good that
    // was.
    if (edc && !HasEdcSignature(file))
        result = IMAGE_WHOLE_REFUSED;
    if (result != IMAGE_VALID && result != IMAGE_FW_VALID) {
        PrintValidationText(result, fileName, port, model, ssdid, ssvid);
    } else {
        if (CoreGetNXCType(port) > 7 && QueryHBAType(port))
            vrnxPrint("Updating Flash on HBA port(s) - %8s. Please wait...", model);
        else
            vrnxPrint("Updating Flash on HBA instance %d - %8s. Please wait...", port->DeviceNumber, model);
        // The current contents fill the buffer before the file is laid over them. With a region of
        // 0x100000 and a file of 0xA0000, the last 0x60000 bytes stay as the adapter had them. If
        // they cannot be read, nothing is written and the result is 36.
        if (getHBAOptionROMInfos(port, merged, region) != 0) {
            vrnxPrint("Unable to retrieve current option rom region of this HBA %u (%s)!", port->DeviceNumber, model);
            result = 36;
        } else {
            memcpy(merged, file.data, file.size);
            result = ReportWriteWalk(port, WriteMergedBuffer(port, layout, region, merged, mergedSize, file, edc));
        }
    }
    CoreFree(merged);
    return result;
}

}  // namespace

// NVRAM values are cut to 16 bits, the width of the subsystem IDs that are read through it here.
SD_UINT16 GetPortNvramVariable(DUZDevice* pDevice, SD_UINT32 variable)
{
    return static_cast<SD_UINT16>(SDGetVariableValue(pDevice->DeviceHandle, pDevice->DeviceCurrentNVRAM, variable));
}

void GetUpdateModelText(const DUZDevice* pDevice, char* out, size_t outSize)
{
    if (out == NULL || outSize == 0)
        return;
    // The output is a valid empty string from here on, also when there is no device.
    out[0] = '\0';
    if (pDevice == NULL)
        return;
    char model[33];
    char stripped[33];
    snprintf(model, sizeof model, "%.32s", reinterpret_cast<const char*>(pDevice->DeviceNodeProperty.Model));
    if (StripEndWhiteSpace(model, stripped) != 0)
        stripped[0] = '\0';
    // The suffix is added only when the name does not contain it yet, so it never appears twice.
    // With 32 characters of model, two of suffix and the terminator, the callers' 40 bytes are
    // enough.
    bool moa = isMOAHBA(pDevice) != 0 && strstr(stripped, "-S") == NULL;
    snprintf(out, outSize, "%s%s", stripped, moa ? "-S" : "");
}

SD_INT32 validateUpdateMultibootOptionROM(SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, SD_UINT8* pFlashBuf,
                                          SD_INT32 bufferSize, const char* acHBAModel, SD_UINT16 uDeviceChipID,
                                          SD_INT32 busType)
{
    if (pFlashBuf == NULL || bufferSize <= 0)
        return IMAGE_NO_HEADER;
    SD_UINT32 len = static_cast<SD_UINT32>(bufferSize);
    ChipNames names = MakeChipNames(subsysDeviceId, subsysVendorId, uDeviceChipID);
    POptionROMUserRequest request = getUserOptionROMReq();
    // A missing request counts as whole flash.
    SD_UINT32 region = request != NULL ? request->Region : kWholeFlash;
    // This stays the answer when the chain holds no image that the adapt helpers recognise.
    SD_INT32 result = IMAGE_NOT_FOR_ADAPTER;
    switch (region) {
    case kWholeFlash:
    case 0:
        if (request != NULL)
            request->Region = kWholeFlash;
        // These refusals come before the chain walk, so a refused image has not been changed.
        if (len == kMultibootRefusedSize || WholeImageRefusedFor(names.hwType) ||
            FirmwareRunsPastFile(pFlashBuf, len))
            return IMAGE_WHOLE_REFUSED;
        break;
    case kBootRegion:
        if (len != kBootFileSize)
            return IMAGE_BOOT_WRONG_SIZE;
        break;
    case kFirmwareRegion:
        if (len > kBootFileSize)
            return IMAGE_FW_TOO_LARGE;
        result = validateFirmware(pFlashBuf, names.chip, len, 1);
        // These three results are final. With any other, the file is walked as a chain of boot
        // images, and the firmware result is kept as the starting value.
        if (result == IMAGE_FW_BAD || result == IMAGE_FW_NOT_FOR_CHIP || result == IMAGE_FW_VALID)
            return result;
        break;
    default:
        // The request cannot be NULL here, because a missing one has been given the whole-flash
        // code above.
        request->Region = kWholeFlash;
        break;
    }
    return AdaptMultibootChain(pFlashBuf, len, names, static_cast<SD_UINT16>(subsysDeviceId),
                               static_cast<SD_UINT16>(subsysVendorId), acHBAModel, busType, result);
}

// Headers are read from the file and image contents from the buffer, so both must hold the same
// data. The buffer is changed by the stamping, the file is not.
SD_INT32 validateUpdateOptionROM(FILE* fp, SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, SD_UINT8* acBuffer,
                                 SD_INT32 bufferSize, const char* acHBAModel, SD_UINT16 uDeviceChipID,
                                 SD_INT32 busType)
{
    if (fp == NULL || acBuffer == NULL || bufferSize <= 0)
        return IMAGE_FW_BAD;
    SD_UINT32 len = static_cast<SD_UINT32>(bufferSize);
    ChipNames names = MakeChipNames(subsysDeviceId, subsysVendorId, uDeviceChipID);
    SD_UINT16 ssdid = static_cast<SD_UINT16>(subsysDeviceId);
    SD_UINT16 ssvid = static_cast<SD_UINT16>(subsysVendorId);
    POptionROMUserRequest request = getUserOptionROMReq();
    if (request != NULL && request->Region == kFirmwareRegion) {
        SD_INT32 firmware = validateFirmware(acBuffer, names.chip, len, 1);
        if (firmware == IMAGE_FW_BAD || firmware == IMAGE_FW_NOT_FOR_CHIP || firmware == IMAGE_FW_VALID)
            return firmware;
    }
    Pci_Header_t header;
    Pci_Data_t data;
    // The chain is checked against the bytes that really came from the file, not against the
    // buffer size, which is usually larger.
    if (GetFileImageHeader(fp, &header, &data, 0) != 1 || ChainRunsPastEnd(acBuffer, FileBytesIn(fp, len)))
        return IMAGE_FW_BAD;
    SD_INT32 image = 0;
    PrintDataStructure(&header, &data, image);
    SD_INT32 result = 1;
    bool stop = false;
    if (IsBiosImage(&data)) {
        // A BIOS image that is not a common one is only validated. It is not stamped, and the rest
        // of the chain is not walked.
        if (!isCommonBIOSImage(acBuffer, len, 0))
            return Validate(acBuffer, len, names.hwType, 0);
        result = AdaptBios(acBuffer, len, 0, names, ssdid, ssvid, acHBAModel, true, &stop);
        if (stop)
            return result;
    }
    SD_UINT32 at = 0;
    while (!IsLastImage(&data)) {
        SD_UINT32 length = GetImageLength(&data);
        // The offset stays below len, so the subtraction cannot wrap. With len 0x20000, offset
        // 0x10000 and length 0x10000 the walk ends, as the next image would start at the buffer's
        // end.
        if (length == 0 || length >= len - at)
            break;
        at += length;
        // A header that cannot be read ends the walk with the result reached so far.
        if (GetFileImageHeader(fp, &header, &data, static_cast<long>(at)) != 1)
            break;
        PrintDataStructure(&header, &data, ++image);
        result = AdaptImage(acBuffer, len, at, data, names, ssdid, ssvid, acHBAModel, busType, true, result, &stop);
        if (stop)
            return result;
    }
    return result;
}

// Loads a file into a buffer whose capacity is passed in fSize, which is not changed. Returns 0
// when loaded, 1 for bad arguments or a failed open, 2 for a read error and 6 when the file is too
// large.
SD_INT32 validateOptionROMFile(const char* inFile, SD_UINT8* optROMBuffer, SD_INT32* fSize)
{
    if (inFile == NULL || optROMBuffer == NULL || fSize == NULL || *fSize < 0)
        return 1;
    FILE* fp = fopen(inFile, "rb");
    if (fp == NULL)
        return 1;
    SD_UINT64 total = 0;
    // The first pass only counts bytes, and each chunk overwrites the start of the buffer.
    // Limiting the chunk to the capacity keeps those reads in bounds; with capacity 0 a single
    // scratch byte is used instead.
    SD_UINT32 chunk = static_cast<SD_UINT32>(*fSize) < kReadChunk ? static_cast<SD_UINT32>(*fSize) : kReadChunk;
    SD_UINT8 scratch[1];
    for (;;) {
        size_t got = chunk > 0 ? fread(optROMBuffer, 1, chunk, fp) : fread(scratch, 1, sizeof scratch, fp);
        total += got;
        if (ferror(fp)) {
            fclose(fp);
            return 2;
        }
        // For a capacity of 0x20000, a file one byte longer is caught on the third read, with a
        // total of 0x20001. A file of exactly 0x20000 bytes gets 0 bytes there and passes.
        if (got == 0 || feof(fp) || total > static_cast<SD_UINT64>(*fSize))
            break;
    }
    if (total > static_cast<SD_UINT64>(*fSize)) {
        fclose(fp);
        return 6;
    }
    rewind(fp);
    // The second pass puts the file into the buffer in one piece. A count that differs from the
    // first pass is treated as a read error.
    size_t read = fread(optROMBuffer, 1, static_cast<size_t>(total), fp);
    fclose(fp);
    return read == total ? 0 : 2;
}

SD_INT32 OptionROMRegionUpdate(DUZDevice* pDevice, const char* ROMFileName)
{
    if (pDevice == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return 8;
    }
    char model[40];
    GetUpdateModelText(pDevice, model, sizeof model);
    // A virtual port is turned away before the file is opened or the adapter's layout is read.
    if (isVirtualPortHBA(pDevice)) {
        const SD_UINT8* w = pDevice->DevicePortProperty.WWN;
        vrnxPrint("Option is not available with virtual port HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", w[0],
                  w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        return 286;
    }
    ImageFile file;
    SD_INT32 result = ReadImageFile(ROMFileName, &file);
    if (result == 0) {
        // Starts as NULL so that the CoreFree below never gets an uninitialised pointer when the
        // layout call fails.
        PDUZ_OPT_ROM_LAYOUT layout = NULL;
        SD_UINT32 ignored = 0;
        SD_INT32 status = GetOptionRomRegionLayout(pDevice, &layout, kWholeFlash, &ignored);
        if (status == 115) {
            vrnxPrint("Memory allocation error!");
            result = 115;
        } else if (status != 0) {
            vrnxPrint("Unable to retrieve flash update layout table of HBA instance %d (Error=%d)!",
                      pDevice->DeviceNumber, status);
            result = 37;
        } else if (layout->NoOfRegions == 0) {
            vrnxPrint("No valid flash update region found!");
            result = 37;
        } else {
            result = UpdateFromLayout(pDevice, ROMFileName, model, file, layout);
        }
        CoreFree(layout);
    }
    // Reached after every read result, including those where ReadImageFile allocated the buffer
    // and then failed.
    CoreFree(file.data);
    return result;
}

SD_INT32 DoStdBiosUpdate(DUZDevice* pDevice, const char* ROMFileName)
{
    if (pDevice == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return -1;
    }
    SD_UINT16 ssdid = GetPortNvramVariable(pDevice, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID);
    SD_UINT16 ssvid = GetPortNvramVariable(pDevice, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID);
    char model[40];
    GetUpdateModelText(pDevice, model, sizeof model);
    char nodeModel[33];
    snprintf(nodeModel, sizeof nodeModel, "%.32s", reinterpret_cast<const char*>(pDevice->DeviceNodeProperty.Model));
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(kStdBiosSize));
    if (buffer == NULL) {
        vrnxPrint("Memory allocation error!");
        return -1;
    }
    SD_INT32 capacity = static_cast<SD_INT32>(kStdBiosSize);
    SD_INT32 status = validateOptionROMFile(ROMFileName, buffer, &capacity);
    SD_INT32 result = -1;
    FILE* fp = NULL;
    if (status == 1)
        vrnxPrint("Unable to open file %s!", ROMFileName);
    else if (status != 0)
        vrnxPrint("Unable to access file %s (Read error) !", ROMFileName);
    else if ((fp = fopen(ROMFileName, "rb")) == NULL) {
        vrnxPrint("Unable to open file %s!", ROMFileName);
        result = 1;
    }
    // A NULL stream stands for every failure above, each with its message already printed. The
    // result is 1 if the second open failed and -1 otherwise.
    if (fp == NULL) {
        CoreFree(buffer);
        return result;
    }
    result = validateUpdateOptionROM(fp, ssdid, ssvid, buffer, static_cast<SD_INT32>(kStdBiosSize), nodeModel,
                                     pDevice->DeviceChipProperty.DeviceID, 0);
    fclose(fp);
    switch (result) {
    case IMAGE_VALID: {
        TolmLogMessage(CORE_MSG_INFO, "Updating Flash on HBA instance %d - %8s. Please wait...", pDevice->DeviceNumber,
                       model);
        // Holds a status, not a number of bytes. The whole 0x20000-byte buffer is written,
        // whatever the length of the file.
        SD_UINT32 written = GuardedUpdateOptionRom(pDevice->DeviceHandle, buffer, kStdBiosSize);
        if (written == 0 || written == SDERR_REBOOT_REQUIRED) {
            TolmLogMessage(CORE_MSG_INFO,
                           "Flash update complete. Changes have been saved to adapter and a reboot is required.");
            // Both statuses count as success, and the return code tells them apart: 0 as it is,
            // 201 when a reboot was asked for.
            result = written == 0 ? 0 : 201;
        } else {
            vrnxPrint("Failed to update flash on HBA instance %d (0x%x) (%s)!", pDevice->DeviceNumber, written,
                      SDGetErrorString(written));
            result = -1;
        }
        break;
    }
    case IMAGE_UNKNOWN_CHIP:
        vrnxPrint("Incorrect flash image for HBA instance %d (%s)(Unknown hardware type)!", pDevice->DeviceNumber,
                  model);
        break;
    case IMAGE_NOT_FOR_ADAPTER:
        vrnxPrint("Incorrect flash image for HBA instance %d (%s)(ssdid=0x%x ssvid=0x%x)!", pDevice->DeviceNumber,
                  model, ssdid, ssvid);
        break;
    case IMAGE_SSID_MISMATCH:
        vrnxPrint("Incorrect flash file for HBA instance %d - %s (SSDID/SSVID mismatched)!", pDevice->DeviceNumber,
                  model);
        break;
    case IMAGE_BAD_CHECKSUM: vrnxPrint("Incorrect flash file, invalid checksum!"); break;
    default: vrnxPrint("Unable to access file %s (Read error) !", ROMFileName); break;
    }
    CoreFree(buffer);
    return result;
}

// Lists the image headers without judging them. It returns 0 even when no header is found, and 1
// only if the file's size cannot be had or the file cannot be opened.
SD_INT32 scanOptionROMFile(DUZDevice* pDevice, const char* optionROMFile)
{
    (void)pDevice;
    SD_UINT32 size = 0;
    if (getFileSize(optionROMFile, &size) != 0)
        return 1;
    FILE* fp = fopen(optionROMFile, "rb");
    if (fp == NULL)
        return 1;
    Pci_Header_t header;
    Pci_Data_t data;
    SD_UINT32 at = 0;
    for (SD_INT32 image = 0; GetFileImageHeader(fp, &header, &data, static_cast<long>(at)) == 1; image++) {
        PrintDataStructure(&header, &data, image);
        SD_UINT32 length = GetImageLength(&data);
        // The offset stays below the file size, so the subtraction does not wrap; an image that
        // reaches the end of the file is the last one listed.
        if (IsLastImage(&data) || length == 0 || length >= size - at)
            break;
        at += length;
    }
    fclose(fp);
    return 0;
}

SD_INT32 dumpFlashBufferToFile(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 Size, const char* FileName)
{
    (void)pDevice;
    if (pBuffer == NULL || FileName == NULL)
        return 1;
    FILE* fp = fopen(FileName, "wb+");
    if (fp == NULL) {
        TolmLogMessage(CORE_MSG_ERROR, "Failed to open file %s for saving!", FileName);
        return 70;
    }
    bool written = fwrite(pBuffer, 1, Size, fp) == Size;
    fclose(fp);
    if (!written) {
        TolmLogMessage(CORE_MSG_ERROR, "Failed to open file %s for saving!", FileName);
        return 70;
    }
    // Clearing the buffer before reading the file back makes its contents come from the file
    // alone. The caller's data is replaced, and after a failed read the buffer may be zero or only
    // partly filled.
    memset(pBuffer, 0, Size);
    fp = fopen(FileName, "rb+");
    if (fp == NULL) {
        TolmLogMessage(CORE_MSG_ERROR, "Failed to open file %s for reading!", FileName);
        return 1;
    }
    bool read = fread(pBuffer, 1, Size, fp) == Size;
    fclose(fp);
    return read ? 0 : 1;
}

DUZDevice* FindDUZDeviceToUpdateFlash(DUZDevice* pDevice)
{
    // For chip types above 7 the device is looked up in pairs by sequence number: an even one is
    // exchanged for its predecessor, an odd one is kept.
    if (pDevice == NULL || CoreGetNXCType(pDevice) <= 7 || pDevice->DeviceFlashSequenceNumber % 2 != 0)
        return pDevice;
    char serial[ADAPTER_SERIAL_SIZE];
    GetAdapterSerialNo(pDevice, serial);
    for (DUZDevice* d = GetMyDeviceList()->first; d != NULL; d = d->next) {
        if (d == pDevice || isVirtualPortHBA(d))
            continue;
        char other[ADAPTER_SERIAL_SIZE];
        GetAdapterSerialNo(d, other);
        // The partner has the same serial number, another WWN and instance number, and a sequence
        // number one lower, so 2 leads to 1. If none is listed, the device itself is returned.
        if (strcmp(serial, other) == 0 && memcmp(d->DevicePortProperty.WWN, pDevice->DevicePortProperty.WWN, 8) != 0 &&
            d->DeviceNumber != pDevice->DeviceNumber &&
            d->DeviceFlashSequenceNumber == pDevice->DeviceFlashSequenceNumber - 1)
            return d;
    }
    return pDevice;
}

SD_INT32 PreserveFlashDefaultArea(DUZDevice* pDevice, const SD_UINT8* biosOriBuf, SD_UINT32 oriSize, SD_UINT8* pBuffer,
                                  SD_UINT32 size)
{
    // The chip test comes first, so nothing is copied for other chips. Those and a failed copy
    // both give -1, and the caller cannot tell them apart.
    if (!CoreGetNXC8GbType(pDevice) || CorePreserveNXCDefaults(pDevice, biosOriBuf, oriSize, pBuffer, size) != 0)
        return -1;
    return 0;
}

