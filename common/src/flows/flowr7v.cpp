// R7V flow: FCoE, iSCSI and NIC boot code, CRB init, boot loader, pegtune, the firmware of the
// adapter's chip revision, then the converged VPD region 0x81.
#include <cstring>

#include "adapterentry.h"
#include "cardtypes.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "flowskeleton.h"
#include "multibootflows.h"
#include "oss.h"
#include "regionio.h"
#include "sdmapi.h"
#include "tolm.h"

namespace {

// This revision takes its firmware from region 0x74, all others from 0x97. The sequence and
// fcRegion both depend on it.
const SD_UINT16 kRevisionA0 = 0x54;
// Exact number of entries that must be written: the eight sequence codes without the VPD region.
const SD_INT32 kRequired = 7;
const SD_UINT32 kPause = 5;

// ethernet selects which of the two writers handles the region, and failure is the status returned
// when that write fails.
struct R7VRegion {
    SD_UINT32 code;
    bool withTable;
    bool ethernet;
    const char* progress;
    SD_INT32 failure;
};

// There are eight rows, but a sequence names only one of the firmware regions 0x74 and 0x97, so
// seven are used in a run. Both firmware rows share the progress text and failure code.
const R7VRegion kRegions[] = {
    {0x07, true, false, "Updating Adapter FCoE Boot Code... ", 458},
    {0x4F, true, false, "Updating Adapter iSCSI Boot Code... ", 501},
    {0x2E, true, true, "Updating Adapter NIC Boot Code... ", 502},
    {0x70, false, false, "Updating Adapter CRBInit... ", 503},
    {0x72, false, false, "Updating Adapter BootLoader... ", 504},
    {0x73, false, false, "Updating Adapter PEGTune ... ", 500},
    {0x74, false, false, "Updating Adapter FW... ", 459},
    {0x97, false, false, "Updating Adapter FW... ", 459},
};

// Regions the FC writer accepts when the request covers all regions. For revision 0x54, 0x74 is
// accepted and 0x97 refused; for any other revision it is the reverse. Region 0x2E is refused
// because ethernetWrite handles it.
bool fcRegion(SD_UINT32 region, SD_UINT16 chipRev)
{
    switch (region) {
    case 0x07:
    case 0x4F:
    case 0x70:
    case 0x72:
    case 0x73:
    case 0x81:
        return true;
    case 0x74:
        return chipRev == kRevisionA0;
    case 0x97:
        return chipRev != kRevisionA0;
    default:
        return false;
    }
}

void logWrite(const char* writer, DUZDevice* device, SD_UINT32 region, SD_UINT32 size)
{
    // One byte longer than the property and zero-filled, so the text is terminated even if the
    // model fills its whole field.
    char model[sizeof(device->DeviceNodeProperty.Model) + 1] = {};
    memcpy(model, device->DeviceNodeProperty.Model, sizeof(device->DeviceNodeProperty.Model));
    TolmLogMessage(CORE_MSG_DEBUG, "%s: region 0x%x size %u instance %d (%s)", writer, region, size,
                   device->DeviceNumber, model);
}

// The writers' library status, 0x20000100 unchanged; refusals as the public writers give them.
SD_INT32 fcWrite(DUZDevice* device, SD_PUINT8 buffer, SD_UINT32 region, SD_UINT32 size, SD_UINT16 reset)
{
    if (device == NULL || buffer == NULL || g_ptrOptionROMRequest == NULL)
        return 19;
    SD_UINT32 requested = g_ptrOptionROMRequest->Region;
    // A request of 0xFF leaves the decision to fcRegion; otherwise only the requested region
    // passes. With 0x07 requested, a call for 0x4F returns 19 and nothing is written.
    bool taken = requested == 0xFF ? fcRegion(region, GetAdapterChipRevision(device))
                                   : (region != 0xFF && region == requested);
    if (!taken)
        return 19;
    logWrite("FCUpdateR7VOptionRom", device, region, size);
    return AppUpdateOptionRomEx2(device, buffer, region, size, reset);
}

// Accepts three region codes, and only in a request for all regions; anything else returns 8
// without a write. As in fcWrite, a reboot status is passed on unchanged because writeCode needs
// to see it.
SD_INT32 ethernetWrite(DUZDevice* device, SD_PUINT8 buffer, SD_UINT32 region, SD_UINT32 size, SD_UINT16 reset)
{
    if (device == NULL || buffer == NULL || !FlowAllRegions() || (region != 0x2E && region != 0x7A && region != 0x7B))
        return 8;
    logWrite("EthernetUpdateR7VOptionRom", device, region, size);
    return AppUpdateOptionRomEx2(device, buffer, region, size, reset);
}

// The status is signed, so it is cast before being compared with the unsigned reboot constant.
// Other statuses pass through unchanged.
SD_INT32 withoutReboot(SD_INT32 status)
{
    return static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED ? 0 : status;
}

bool takes(const MultibootFlow* flow, SD_UINT32 code, const ILT_Region_t* entry)
{
    // The card type must match for every region, whatever its code.
    if (!CardTypeComapre(entry->swapModeCardType, static_cast<SD_UINT16>(flow->cardType)))
        return false;
    // For CRB init, revision 0 in the entry passes this test, while another value must equal the
    // adapter's: an entry for 0x55 is refused on a 0x54 adapter. Entries that pass still go
    // through the check below.
    if (code == 0x70 && entry->chipRev != 0 && entry->chipRev != flow->chipRev)
        return false;
    if (code == 0x70 || code == 0x74 || code == 0x97)
        return ValidateImageChipRevision(entry, flow->chipRev) == 0;
    // Boot code, boot loader and pegtune entries are taken for any chip revision.
    return true;
}

bool withTable(SD_UINT32 code)
{
    const R7VRegion* r = FlowRegionOf(kRegions, code);
    // A code without a row gives false.
    return r != NULL && r->withTable;
}

SD_UINT32 regionSize(const MultibootFlow* flow, SD_UINT32 code)
{
    return FlowRegionSize(flow, code, true);
}

// Validation, then the combine, which must give the count of matching entries (else 453).
SD_INT32 validate(MultibootFlow* flow, const SD_UINT32* order)
{
    // The steps build on each other: the card type found in the image is needed to count its
    // entries, and that count is what the component check and the combine must both return.
    FlowProgress("Validating Flash Image File... ");
    SD_INT32 status =
        ValidateILTImageRegionsToUpdate(flow->image, flow->imageSize, order, R7V_SEQUENCE_SIZE, flow->chipRev);
    if (status == 0)
        status = ValidateILTImageHeader(flow->ids.deviceId, flow->ids.vendorId, flow->image, flow->imageSize,
                                        flow->chipRev);
    if (status != 0)
        return FlowValidationFailed(flow, status);
    flow->cardType = ILT_R7VCardTypeList_GetMyCardTypeFromCardList(flow->image, flow->imageSize, flow->ids.deviceId,
                                                                   flow->ids.vendorId);
    // No card type in the image fits the adapter's device and vendor identifiers.
    if (flow->cardType == -1)
        return FlowValidationFailed(flow, 451);
    SD_INT16 count = HowManyImagesForCardType(flow->image, flow->imageSize, flow->cardType);
    // The sign test must come first: a count of -1 would turn into 65535 in the cast to SD_UINT16.
    if (count < 0 || ValidateR7VImageComponents(flow->image, flow->imageSize, static_cast<SD_UINT16>(count),
                                                flow->cardType, &flow->versions, flow->chipRev) != count)
        return FlowValidationFailed(flow, 452);
    if (CombineR7VImageComponentsInBuffer(flow->combined, flow->image, flow->imageSize, flow->cardType, &flow->ids) !=
        count)
        return FlowValidationFailed(flow, 453);
    return 0;
}

// Every entry of the code; 0, or the region's failure code after a failed write.
SD_INT32 writeCode(MultibootFlow* flow, const R7VRegion& r, SD_UINT16 reset, SD_INT32* count)
{
    SD_UINT32 size = regionSize(flow, r.code);
    // A region missing from the layout is no error here, but it adds nothing to count, so the
    // total of seven is missed and the caller reports failure.
    if (size == 0)
        return 0;
    SD_UINT32 entries = ILT_Header_GetRegionCount(flow->combined, flow->imageSize);
    for (SD_UINT32 i = 0; i < entries; ++i) {
        ILT_Region_t entry;
        if (ILT_Region_GetRegionByIndex(flow->combined, flow->imageSize, i, &entry) == NULL ||
            entry.regionType != r.code || !FlowAllRegions() || !takes(flow, r.code, &entry))
            continue;
        SD_UINT8* buffer = FlowRegionBuffer(flow, &entry, size, r.withTable);
        // Skipped without an error; as above, the missing write shows up in the final count.
        if (buffer == NULL)
            continue;
        // Only region 0x07 gets its defaults carried over from the backup in slot 0. A failure
        // skips the write and is returned as it is, not as r.failure.
        SD_INT32 failure = r.code == 0x07 ? FlowPreserveDefaults(flow, 0, buffer, size) : 0;
        if (failure == 0) {
            FlowProgress(r.progress);
            SD_INT32 status = r.ethernet ? ethernetWrite(flow->device, buffer, r.code, size, reset)
                                         : fcWrite(flow->device, buffer, r.code, size, reset);
            // The reboot request has to be noted before withoutReboot turns that status into 0, or
            // it would be lost.
            if (static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED)
                flow->reboot = true;
            if (withoutReboot(status) == 0) {
                vrnxPrint("Success");
                ++*count;
            } else {
                FlowWriteFailed(flow, static_cast<SD_UINT32>(status));
                failure = r.failure;
            }
        }
        // The pause and the release happen before the failure is returned, so a failed entry does
        // not leak its buffer.
        OSSSleep(kPause);
        CoreFree(buffer);
        if (failure != 0)
            return failure;
    }
    return 0;
}

bool updateVpd(MultibootFlow* flow, SD_UINT16 reset)
{
    // Returns true when the VPD was not updated. The caller passes that to FlowComplete and does
    // not treat it as a failed flash.
    SD_UINT32 size = FlowRegionSize(flow, 0x81, false);
    if (size == 0) {
        TolmLogMessage(CORE_MSG_ERROR, "VPD region 0x81 not in the layout (454)");
        return true;
    }
    FlowProgress("Updating Adapter VPD... ");
    SD_INT32 result = UpdateAndRestoreR7VVPD(flow->device, &flow->versions, size, reset);
    vrnxPrint(result == 0 ? "Success" : "Unsuccessful");
    if (result != 0)
        TolmLogMessage(CORE_MSG_ERROR, "VPD update failed (%d)", result);
    return result != 0;
}

}  // namespace

void InitR7VFlashUpdateSequence(SD_UINT32* sequence, SD_UINT32 size, SD_UINT16 chipRev)
{
    // The VPD region stays last, since the entry function drops the final element from its check
    // and its write loop. The u suffixes are needed because the choice depends on chipRev: a
    // signed value that is not constant may not be narrowed inside braces.
    const SD_UINT32 order[R7V_SEQUENCE_SIZE] = {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73,
                                                chipRev == kRevisionA0 ? 0x74u : 0x97u, 0x81};
    FlowFillSequence(sequence, size, order, R7V_SEQUENCE_SIZE, NULL);
}

SD_INT32 FCUpdateR7VOptionRom(DUZDevice* pDevice, SD_PUINT8 pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                              SD_UINT16 DisableReset)
{
    // Callers of this writer receive 0 when the write succeeded but needs a reboot; the request
    // itself is not passed on.
    return withoutReboot(fcWrite(pDevice, pBuffer, Region, RegionSize, DisableReset));
}

SD_INT32 EthernetUpdateR7VOptionRom(DUZDevice* pDevice, SD_PUINT8 pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                                    SD_UINT16 DisableReset)
{
    // Drops the reboot request in the same way as the FC writer.
    return withoutReboot(ethernetWrite(pDevice, pBuffer, Region, RegionSize, DisableReset));
}

SD_INT32 CNAR7WRevA0ptionROMRegionUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset)
{
    MultibootFlow flow(pDevice, pFileName);
    SD_INT32 status = FlowRefusePort(&flow);
    SD_UINT32 order[R7V_SEQUENCE_SIZE];
    if (status == 0) {
        flow.chipRev = GetAdapterChipRevision(pDevice);
        InitR7VFlashUpdateSequence(order, R7V_SEQUENCE_SIZE, flow.chipRev);
        status = FlowOpen(&flow);
    }
    // Runs before any write so that slot 0 holds the adapter's own boot code when writeCode
    // prepares region 0x07.
    if (status == 0)
        status = FlowBackupRegion(&flow, 0x07, 0, 0, "Unable to read boot code region of HBA %u (%s)!");
    if (status == 0)
        status = validate(&flow, order);
    // The length is reduced by one to leave out the VPD region, which has no row in kRegions.
    if (status == 0)
        status = FlowCheckAndAnnounce(&flow, order, R7V_SEQUENCE_SIZE - 1, takes, withTable, regionSize);
    if (status != 0)
        return FlowEnd(&flow, status);

    SD_INT32 regions = 0;
    // The lookup result is dereferenced without a test, so every code ahead of the last one in the
    // sequence must have a row in kRegions. The bound i + 1 keeps 0x81 out, and a nonzero status
    // ends the loop.
    for (SD_UINT32 i = 0; i + 1 < R7V_SEQUENCE_SIZE && status == 0; ++i)
        status = writeCode(&flow, *FlowRegionOf(kRegions, order[i]), DisableReset, &regions);
    OSSSleep(kPause);
    // The count must be exactly seven: a skipped region gives six, and a second matching entry for
    // one code gives eight. Both end the flow before the VPD is touched.
    if (regions != kRequired || status != 0)
        return FlowEnd(&flow, FlowCountFailed(&flow, regions, kRequired));
    bool vpdFailed = updateVpd(&flow, DisableReset);
    // Set before FlowComplete and FlowEnd are given the flow.
    flow.resetDisabled = DisableReset != 0;
    return FlowEnd(&flow, FlowComplete(&flow, vpdFailed));
}
