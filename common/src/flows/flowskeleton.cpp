// Steps shared by the multiboot family flows.
#include "flowskeleton.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "adapterentry.h"
#include "boardconfig.h"
#include "cardtypes.h"
#include "cmdline.h"
#include "corelog.h"
#include "corememory.h"
#include "coreupdate.h"
#include "devicelist.h"
#include "hbafamily.h"
#include "regionio.h"
#include "sdmapi.h"
#include "tolm.h"
#include "utils.h"

namespace {

// The port's model without blanks, "-S" added on MOA adapters, within 32 bytes.
void modelText(DUZDevice* device, char* out)
{
    // The extra zeroed byte ends the copy even when Model fills its whole field without a
    // terminator, which the string calls below need.
    char raw[sizeof(device->DeviceNodeProperty.Model) + 1] = {};
    memcpy(raw, device->DeviceNodeProperty.Model, sizeof(device->DeviceNodeProperty.Model));
    char stripped[sizeof(raw)] = {};
    // A nonzero result leaves the model empty, so a MOA adapter is then shown as just "-S".
    if (StripEndWhiteSpace(raw, stripped) != 0)
        stripped[0] = '\0';
    snprintf(out, FLOW_MODEL_SIZE, "%.*s", FLOW_MODEL_SIZE - 1, stripped);
    if (isMOAHBA(device) && strstr(out, "-S") == NULL) {
        // The append is bounded by what is left of the 32 bytes: 29 characters leave 3, enough for
        // "-S" and its terminator, while 30 leave 2 and just "-" fits.
        size_t used = strlen(out);
        snprintf(out + used, FLOW_MODEL_SIZE - used, "-S");
    }
}

}  // namespace

// A null device is accepted here and left for FlowRefusePort to report. Both pointers are borrowed
// and not freed by the flow, so they must outlive it.
MultibootFlow::MultibootFlow(DUZDevice* pDevice, const char* pFileName) : device(pDevice), fileName(pFileName)
{
    if (device != NULL)
        modelText(device, model);
}

// Releases the buffers however a flow returns, so a step can report an error without freeing what
// it has already stored in the flow. A pending reboot is noted here as well, which records it even
// when a later region failed.
MultibootFlow::~MultibootFlow()
{
    if (reboot)
        FlowNoteReboot();
    CoreFree(image);
    CoreFree(layout);
    CoreFree(combined);
    for (SD_UINT8* b : backup)
        CoreFree(b);
}

// Replaces the text that FlowEnd prints, so a later call overwrites an earlier one. Text too long
// for the message field is cut and still terminated.
void FlowCompose(MultibootFlow* flow, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(flow->message, sizeof(flow->message), format, args);
    va_end(args);
}

// Closes a flow and hands the status back, so that callers can return its result directly. An
// empty message prints nothing, which lets a step that has printed its own text avoid a second
// copy. The "%s" keeps percent signs in file or model names from being read as formats.
SD_INT32 FlowEnd(MultibootFlow* flow, SD_INT32 status)
{
    if (flow->message[0] != '\0')
        vrnxPrint("%s", flow->message);
    TolmLogMessage(CORE_MSG_DEBUG, "Multiboot flow of %s ends with %d", flow->fileName ? flow->fileName : "",
                   status);
    return status;
}

// A missing request gives false, so a flow that guards its writes with this check then writes
// nothing.
bool FlowAllRegions()
{
    return g_ptrOptionROMRequest != NULL && g_ptrOptionROMRequest->Region == 0xFF;
}

// Copies the order and pads the rest with 0: three codes in an array of five leave positions 3 and
// 4 at 0. Codes beyond arraySize are dropped. A null trace turns off the logging.
void FlowFillSequence(SD_UINT32* sequence, SD_UINT32 arraySize, const SD_UINT32* order, SD_UINT32 orderSize,
                      const char* trace)
{
    for (SD_UINT32 i = 0; i < arraySize; ++i) {
        sequence[i] = i < orderSize ? order[i] : 0;
        if (trace != NULL)
            TolmLogMessage(CORE_MSG_DEBUG, "%s: %d: 0x%x", trace, static_cast<int>(i), sequence[i]);
    }
}

// Has to come before the other steps, because they use flow->device without a null check. Returns
// 8 for no device, 286 for a virtual port and 0 to go on.
SD_INT32 FlowRefusePort(MultibootFlow* flow)
{
    if (flow->device == NULL) {
        FlowCompose(flow, "Unable to find the selected adapter!");
        return 8;
    }
    if (isVirtualPortHBA(flow->device)) {
        const SD_UINT8* w = flow->device->DevicePortProperty.WWN;
        FlowCompose(flow,
                    "Option is not available with virtual port HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!",
                    w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        return 286;
    }
    return 0;
}

// Needs flow->chipRev to be set beforehand, since it is copied here. The ids named vendorId and
// deviceId hold the subsystem pair that image validation matches against, while the chip's
// DeviceID goes into deviceNXC.
void FlowFillIdentifiers(MultibootFlow* flow)
{
    DUZDevice* d = flow->device;
    flow->ids.vendorId = d->DeviceChipProperty.SubVendorID;
    flow->ids.deviceId = d->DeviceChipProperty.SubSystemID;
    flow->ids.deviceNumber = d->DeviceNumber;
    flow->ids.region = g_ptrOptionROMRequest != NULL ? g_ptrOptionROMRequest->Region : 0;
    flow->ids.deviceNXC = d->DeviceChipProperty.DeviceID;
    flow->ids.chipRev = flow->chipRev;
    static_assert(sizeof(flow->ids.acHBAModel) == sizeof(d->DeviceNodeProperty.Model), "model sizes");
    // The last byte of acHBAModel is left as it was; the assert above keeps the copy from reading
    // or writing past either field if one of them is resized.
    memcpy(flow->ids.acHBAModel, d->DeviceNodeProperty.Model, sizeof(flow->ids.acHBAModel) - 1);
}

void FlowNvramIds(const MultibootFlow* flow, SD_UINT32* vendor, SD_UINT32* device)
{
    // The mask keeps the low 16 bits of each NVRAM value, so 0x12345678 becomes 0x5678 and can be
    // compared with the PCI ids.
    DUZDevice* d = flow->device;
    *vendor = SDGetVariableValue(d->DeviceHandle, d->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID) & 0xFFFF;
    *device = SDGetVariableValue(d->DeviceHandle, d->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID) & 0xFFFF;
}

// Compares the subsystem ids seen on PCI with those stored in NVRAM, then asks for the update
// capabilities. A mismatch in either id gives 11 and leaves capabilities untouched; a failed query
// gives 1203. A null traceName drops just the error log line.
SD_INT32 FlowCheckOnlineAdapter(MultibootFlow* flow, const char* traceName, SD_UINT64* capabilities)
{
    DUZDevice* d = flow->device;
    SD_UINT32 vendor = 0, device = 0;
    FlowNvramIds(flow, &vendor, &device);
    if (d->DeviceChipProperty.SubVendorID != vendor) {
        FlowCompose(flow, "Adapter subsystem vendor Id mismatched (pci ssvid=0x%x nvram ssvid=0x%x",
                    d->DeviceChipProperty.SubVendorID, vendor);
        return 11;
    }
    if (d->DeviceChipProperty.SubSystemID != device) {
        FlowCompose(flow, "Adapter subsystem device Id mismatched (pci ssdid=0x%x nvram ssdid=0x%x",
                    d->DeviceChipProperty.SubSystemID, device);
        return 11;
    }
    SD_UINT32 status = SDGetFlashUpdateCapabilities(d->DeviceHandle, 0, capabilities);
    if (status != 0) {
        if (traceName != NULL)
            TolmLogMessage(CORE_MSG_ERROR, "%s: SDGetFlashUpdateCapabilities() return 0x%x (%s)", traceName, status,
                           SDGetErrorString(status));
        FlowCompose(flow, "Option is unsupported with this HBA (instance %d - %s)!", d->DeviceNumber, flow->model);
        return 1203;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "Flash-update capabilities 0x%llx", static_cast<unsigned long long>(*capabilities));
    return 0;
}

SD_INT32 FlowReadImage(MultibootFlow* flow)
{
    FILE* file = fopen(flow->fileName, "rb");
    if (file == NULL) {
        FlowCompose(flow, "Unable to open boot/multi-boot image file (%s)!", flow->fileName);
        return 1;
    }
    // Starting from -1 makes a failed seek and a failed ftell end in the same size check.
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    // A long can be wider than the 32-bit imageSize, so a larger file is refused here rather than
    // having its length cut by the cast.
    if (size < 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul) {
        FlowCompose(flow, "File %s appears to be corrupted!", flow->fileName);
        fclose(file);
        return 33;
    }
    flow->imageSize = static_cast<SD_UINT32>(size);
    // An empty file still gets one byte, so a null pointer means failed allocation alone. Such a
    // file reads 0 of 0 bytes and passes this step; judging its content is left to the validation.
    flow->image = static_cast<SD_UINT8*>(CoreZMalloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (flow->image == NULL) {
        FlowCompose(flow, "Memory allocation error!");
        fclose(file);
        return 115;
    }
    rewind(file);
    size_t got = fread(flow->image, 1, flow->imageSize, file);
    fclose(file);
    TolmLogMessage(CORE_MSG_DEBUG, "Multiboot image %s: %zu of %u bytes read", flow->fileName, got,
                   flow->imageSize);
    if (got != flow->imageSize) {
        FlowCompose(flow, "File %s appears to be corrupted!", flow->fileName);
        return 33;
    }
    return 0;
}

// Drops a PLDM header from the image already read, so that later offsets count from the start of
// the payload. With a 0x10000-byte file and a 0x400-byte header, imageSize becomes 0xFC00. An
// image without that header is copied whole.
SD_INT32 FlowTakePackagedImage(MultibootFlow* flow)
{
    SD_UINT32 skip = CoreIsPLDMFwImage(flow->image, flow->imageSize)
                         ? CoreGetPLDMFwImageHeaderSize(flow->image, flow->imageSize)
                         : 0;
    SD_UINT32 size = flow->imageSize - skip;
    SD_UINT8* copy = static_cast<SD_UINT8*>(CoreZMalloc(size > 0 ? size : 1));
    SD_UINT8* combined = static_cast<SD_UINT8*>(CoreZMalloc(size > 0 ? size : 1));
    // The flow is changed only once both buffers exist; on failure the old image stays in place
    // for the destructor to free.
    if (copy == NULL || combined == NULL) {
        CoreFree(copy);
        CoreFree(combined);
        FlowCompose(flow, "Memory allocation error!");
        return 115;
    }
    memcpy(copy, flow->image + skip, size);
    CoreFree(flow->image);
    flow->image = copy;
    flow->imageSize = size;
    flow->combined = combined;
    return 0;
}

// Asks for the layout twice: the first call learns the region count, the second fills a table of
// that size. It also allocates the combined buffer, so imageSize must already be known.
SD_INT32 FlowReadLayout(MultibootFlow* flow)
{
    // Leaves space for one region behind the header, so the first call has somewhere to write when
    // the adapter reports a single region.
    struct {
        DUZ_OPT_ROM_LAYOUT head;
        DUZ_OPT_ROM_REGION room;
    } probe;
    memset(&probe, 0, sizeof(probe));
    SD_UINT32 status = SDGetOptionRomLayout(flow->device->DeviceHandle, 0, &probe.head);
    SD_UINT32 regions = probe.head.NoOfRegions;
    // Used when the first call fails for a reason other than a short buffer: the count is then
    // unknown, and regions becomes the number of entries that fit in 2048 bytes after 8 for the
    // header.
    size_t bytes = 2048;
    if (status == 0 || status == SDERR_BUFFER_TOO_SMALL)
        bytes = static_cast<size_t>(regions) * sizeof(DUZ_OPT_ROM_REGION) + 8;
    else
        regions = (2048 - 8) / sizeof(DUZ_OPT_ROM_REGION);
    // A count of 0 would give 8 bytes, which may be less than the structure itself.
    if (bytes < sizeof(DUZ_OPT_ROM_LAYOUT))
        bytes = sizeof(DUZ_OPT_ROM_LAYOUT);
    flow->layout = static_cast<PDUZ_OPT_ROM_LAYOUT>(CoreZMalloc(bytes));
    flow->combined = static_cast<SD_UINT8*>(CoreZMalloc(flow->imageSize > 0 ? flow->imageSize : 1));
    if (flow->layout == NULL || flow->combined == NULL) {
        FlowCompose(flow, "Memory allocation error!");
        return 115;
    }
    // Tells the second call how many entries the table can hold.
    flow->layout->NoOfRegions = regions;
    status = SDGetOptionRomLayout(flow->device->DeviceHandle, 0, flow->layout);
    if (status != 0) {
        FlowCompose(flow, "Unable to retrieve flash update layout table of HBA instance %d (Error=%d)!",
                    flow->device->DeviceNumber, 38);
        return 38;
    }
    // A count above the allocated one would send the loops over Region past the end of the table,
    // so it is refused along with an empty layout.
    if (flow->layout->NoOfRegions == 0 || flow->layout->NoOfRegions > regions) {
        FlowCompose(flow, "No valid flash update region found!");
        return 37;
    }
    return 0;
}

// The order matters: the layout step sizes the combined buffer from the image length. chipRev must
// be set before this call because the identifiers copy it.
SD_INT32 FlowOpen(MultibootFlow* flow)
{
    FlowFillIdentifiers(flow);
    SD_INT32 status = FlowReadImage(flow);
    return status != 0 ? status : FlowReadLayout(flow);
}

// Returns the first match, and 0 both for a missing region and for a missing layout. With nonzero
// set, empty entries are passed over: for code 0x07 listed with sizes 0 and 0x40000, the result is
// 0x40000 instead of 0.
SD_UINT32 FlowRegionSize(const MultibootFlow* flow, SD_UINT32 code, bool nonzero)
{
    if (flow->layout == NULL)
        return 0;
    for (SD_UINT32 i = 0; i < flow->layout->NoOfRegions; ++i) {
        const DUZ_OPT_ROM_REGION& r = flow->layout->Region[i];
        if (r.Region == code && (!nonzero || r.Size != 0))
            return r.Size;
    }
    return 0;
}

// Reads a region's present content into a backup slot before it is overwritten. A region that is
// not in the layout is no error: the slot stays as it was, and FlowPreserveDefaults treats a null
// slot as nothing to do. If the code is listed twice, the last read stays.
SD_INT32 FlowBackupRegion(MultibootFlow* flow, SD_UINT32 code, int slot, SD_UINT32 readSize, const char* format)
{
    for (SD_UINT32 i = 0; i < flow->layout->NoOfRegions; ++i) {
        if (flow->layout->Region[i].Region != code)
            continue;
        // A nonzero readSize takes the place of the layout's size, and backupSize records the
        // length actually asked for.
        SD_UINT32 size = readSize != 0 ? readSize : flow->layout->Region[i].Size;
        CoreFree(flow->backup[slot]);
        flow->backup[slot] = static_cast<SD_UINT8*>(CoreZMalloc(size > 0 ? size : 1));
        flow->backupSize[slot] = size;
        if (flow->backup[slot] == NULL) {
            FlowCompose(flow, "Memory allocation error!");
            return 115;
        }
        SD_UINT32 status = SDGetOptionRomEx(flow->device->DeviceHandle, 0, flow->backup[slot], size, code);
        if (status != 0) {
            TolmLogMessage(CORE_MSG_ERROR, "Boot code region 0x%x not read: 0x%x (%s)", code, status,
                           SDGetErrorString(status));
            // The format must take the device number and then the model. The text is printed at
            // once and cleared, so FlowEnd does not print it again.
            FlowCompose(flow, format, flow->device->DeviceNumber, flow->model);
            vrnxPrint("%s", flow->message);
            flow->message[0] = '\0';
            return 36;
        }
    }
    return 0;
}

// Runs the family's checks from cheap to full, then fills flow->combined, from which the regions
// are later written. Needs the ids, the image and the combined buffer from FlowOpen; on success
// cardType and versions are set for the write steps.
SD_INT32 FlowValidateGenericImage(MultibootFlow* flow, const GenericImageChecks& checks, const SD_UINT32* order)
{
    FlowProgress("Validating Flash Image File... ");
    SD_INT32 status = checks.regionsToUpdate(flow->image, flow->imageSize, order, checks.orderSize, flow->chipRev);
    if (status == 0)
        status = checks.header(flow->ids.deviceId, flow->ids.vendorId, flow->image, flow->imageSize, flow->chipRev);
    if (status != 0)
        return FlowValidationFailed(flow, status);
    flow->cardType = ILT_TamselCardTypeList_GetMyCardTypeFromCardList(flow->image, flow->imageSize,
                                                                      flow->ids.deviceId, flow->ids.vendorId);
    if (flow->cardType == -1)
        return FlowValidationFailed(flow, 451);
    // One count ties the steps together: the components found and the components combined must
    // both equal the number of images for this card type. With 5 images and 4 components the
    // result is 452. A negative count is caught first, before the cast could turn -1 into 65535.
    SD_INT16 count = HowManyImagesForCardTypeGeneric(flow->image, flow->imageSize, flow->cardType, flow->chipRev);
    if (count < 0 || checks.components(flow->image, flow->imageSize, static_cast<SD_UINT16>(count), flow->cardType,
                                       &flow->versions, flow->chipRev) != count)
        return FlowValidationFailed(flow, 452);
    if (checks.combine(flow->combined, flow->image, flow->imageSize, flow->cardType, &flow->ids, flow->chipRev) !=
        count)
        return FlowValidationFailed(flow, 453);
    return 0;
}

// Ends the open progress line with "Failed", composes the text for the code and returns the code
// unchanged. Codes without a case of their own, such as 451, share the default text.
SD_INT32 FlowValidationFailed(MultibootFlow* flow, SD_INT32 status)
{
    vrnxPrint("Failed");
    SD_INT32 instance = flow->device->DeviceNumber;
    switch (status) {
    case 450:
        FlowCompose(flow,
                    "File signature or layout does not match with current adapter (Instance=%d ssdid=0x%x "
                    "ssvid=0x%x)!",
                    instance, flow->ids.deviceId, flow->ids.vendorId);
        break;
    case 452:
        FlowCompose(flow, "Incorrect flash image file for HBA instance %d (%s)(ssdid=0x%x ssvid=0x%x)!", instance,
                    flow->model, flow->ids.deviceId, flow->ids.vendorId);
        break;
    case 453:
        FlowCompose(flow, "Failed to modify multiboot image file '%s'!", flow->fileName);
        break;
    case 505:
        FlowCompose(flow, "Incorrect flash image (Adapter chip revision does not match with image chip revision)!");
        break;
    case 506:
        FlowCompose(flow, "Incompatible flash image (Unknown flash layout table version)!");
        break;
    case 507:
        FlowCompose(flow, "Invalid flash image (Wrong flash component)!");
        break;
    default:
        FlowCompose(flow, "Incorrect flash image for HBA instance %d (%s)(ssdid=0x%x ssvid=0x%x)!", instance,
                    flow->model, flow->ids.deviceId, flow->ids.vendorId);
        break;
    }
    return status;
}

// Sets flow->ports, which FlowComplete reads to choose between the single-port and multi-port
// wording, so it has to run first.
void FlowAnnounce(MultibootFlow* flow)
{
    vrnxPrint("Success");
    flow->ports = GetNumberOfPortsOnThisHBA(flow->device);
    if (flow->ports < 2)
        vrnxPrint("Updating Flash on HBA instance %d - %8s. Please wait...", flow->device->DeviceNumber,
                  flow->model);
    else
        vrnxPrint("Updating Flash on HBA port(s) - %8s. Please wait...", flow->model);
}

SD_UINT32 FlowTableLength(const MultibootFlow* flow)
{
    return ILT_Header_GetTableLength(flow->combined, flow->imageSize);
}

// Compares the image entries with the adapter's regions before anything is written, so a file that
// does not fit is refused while the flash is still unchanged. Regions of size 0 and entries the
// family would not take are passed over.
SD_INT32 FlowCheckRegionSizes(MultibootFlow* flow, const SD_UINT32* order, SD_UINT32 count, FlowEntryFilter takes,
                              FlowTableFilter withTable, FlowSizeOf sizeOf)
{
    SD_UINT32 entries = ILT_Header_GetRegionCount(flow->combined, flow->imageSize);
    SD_UINT64 table = FlowTableLength(flow);
    for (SD_UINT32 o = 0; o < count; ++o) {
        SD_UINT32 regionSize = sizeOf(flow, order[o]);
        if (regionSize == 0)
            continue;
        for (SD_UINT32 i = 0; i < entries; ++i) {
            ILT_Region_t entry;
            if (ILT_Region_GetRegionByIndex(flow->combined, flow->imageSize, i, &entry) == NULL ||
                entry.regionType != order[o] || !takes(flow, order[o], &entry))
                continue;
            // The sum is made in 64 bits so it cannot wrap. Data of 0x3F000 with a table of 0x2000
            // needs 0x41000 and fails for a region of 0x40000; an exact fit passes.
            SD_UINT64 need = ILT_Region_GetSize(&entry) + (withTable(order[o]) ? table : 0);
            if (need > regionSize) {
                TolmLogMessage(CORE_MSG_ERROR, "Region 0x%x: %llu bytes for a region of %u", order[o],
                               static_cast<unsigned long long>(need), regionSize);
                vrnxPrint("Failed");
                FlowCompose(flow, "Incompatible flash image (Region size mismatched)!");
                return 34;
            }
        }
    }
    return 0;
}

SD_INT32 FlowCheckAndAnnounce(MultibootFlow* flow, const SD_UINT32* order, SD_UINT32 count, FlowEntryFilter takes,
                              FlowTableFilter withTable, FlowSizeOf sizeOf)
{
    SD_INT32 status = FlowCheckRegionSizes(flow, order, count, takes, withTable, sizeOf);
    if (status != 0)
        return status;
    FlowAnnounce(flow);
    // The writes read from combined, so the file image can go now. Clearing the pointer keeps the
    // destructor from freeing it again; imageSize stays because it is also the length of combined.
    CoreFree(flow->image);
    flow->image = NULL;
    return 0;
}

// Builds the bytes for one region, which the caller must free. Null stands for a missing
// component, data and table that exceed bufSize, or failed allocation.
SD_UINT8* FlowRegionBuffer(const MultibootFlow* flow, const ILT_Region_t* entry, SD_UINT32 bufSize, bool withTable)
{
    const SD_UINT8* data = ILT_Region_GetComponent(flow->combined, flow->imageSize, entry);
    SD_UINT32 length = ILT_Region_GetSize(entry);
    SD_UINT32 table = withTable ? FlowTableLength(flow) : 0;
    if (data == NULL || static_cast<SD_UINT64>(length) + table > bufSize)
        return NULL;
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(bufSize > 0 ? bufSize : 1));
    if (buffer == NULL)
        return NULL;
    // The table follows the data directly and the rest stays 0xFF: with bufSize 0x40000, data of
    // 0x3F000 and a table of 0x800, the fill runs from 0x3F800 to the end.
    memset(buffer, 0xFF, bufSize);
    memcpy(buffer, data, length);
    if (table != 0)
        memcpy(buffer + length, flow->combined, table);
    return buffer;
}

// Passes the saved copy from FlowBackupRegion and the new buffer to the merge, so it must run
// before the buffer is written to flash. Without a backup it succeeds and leaves the buffer alone.
SD_INT32 FlowPreserveDefaults(MultibootFlow* flow, int slot, SD_UINT8* buffer, SD_UINT32 size)
{
    if (flow->backup[slot] == NULL)
        return 0;
    if (CorePreserveNXCDefaults(flow->device, flow->backup[slot], flow->backupSize[slot], buffer, size) == 0)
        return 0;
    vrnxPrint("Failed");
    FlowCompose(flow, "Unable to preserve BIOS default area of HBA %u (%s)!", flow->device->DeviceNumber,
                flow->model);
    return 458;
}

void FlowWriteFailed(MultibootFlow* flow, SD_UINT32 status)
{
    vrnxPrint("Failed");
    FlowCompose(flow, "Flash update failed with HBA instance %d. Error (0x%x) (%s)!", flow->device->DeviceNumber,
                status, SDGetErrorString(status));
}

// A required reboot counts as written. The cast compares the code as unsigned, the same way
// callers test for it.
bool FlowWritten(SD_INT32 status)
{
    return status == 0 || static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED;
}

// Card type and hardware revision must both match; the stricter chip-revision check is added only
// when the region asks for it.
bool FlowTakesEntry(const MultibootFlow* flow, const ILT_Region_t* entry, bool byRevision)
{
    if (!CardTypeComapre(entry->swapModeCardType, static_cast<SD_UINT16>(flow->cardType)) ||
        !HwRevComapre(flow->chipRev, entry->chipRev))
        return false;
    return !byRevision || ValidateImageChipRevision(entry, flow->chipRev) == 0;
}

SD_INT32 FlowCountFailed(MultibootFlow* flow, SD_INT32 written, SD_INT32 family)
{
    FlowCompose(flow, "Unable to complete updating all flash regions (%d of %d) of HBA instance %d (%s)!", written,
                family, flow->device->DeviceNumber, flow->model);
    return 34;
}

// Errors in the version update take over the wording, and a reboot is then not mentioned, but
// flow->reboot still gives FLOW_REBOOT. With resetDisabled alone, the result is FLOW_REBOOT after
// a clean version update and 0 after a failed one.
SD_INT32 FlowComplete(MultibootFlow* flow, bool vpdFailed)
{
    bool several = flow->ports >= 2;
    bool rebootText = !vpdFailed && (flow->reboot || flow->resetDisabled);
    if (vpdFailed) {
        if (several)
            FlowCompose(flow, "Flash update complete on this HBA with errors in version updates in VPD.");
        else
            FlowCompose(flow, "Flash update complete on HBA instance %d - %s with errors in version updates in VPD.",
                        flow->device->DeviceNumber, flow->model);
    } else if (rebootText && several) {
        FlowCompose(flow, "Flash update complete. Changes have been saved to all ports of this HBA.\nYou must "
                          "reboot in order for the changes to become effective.");
    } else if (rebootText) {
        FlowCompose(flow, "Flash update complete. Changes have been saved to adapter and a reboot is required.");
    } else {
        FlowCompose(flow, "Flash update complete. Changes have been saved to adapter.");
    }
    return flow->reboot || rebootText ? FLOW_REBOOT : 0;
}

// Progress text is held back in XML mode so that it does not mix with the XML output.
void FlowProgress(const char* text)
{
    if (!bXmlOutPut)
        vrnxDiagnosticsPrint(text);
}
