// First-generation converged flow: NIC boot code, MPI configuration, EDC PHY and MPI firmware,
// FCoE boot code and firmware, then the FC and NIC VPD copies.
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
#include "updategate.h"

namespace {

// Updates an adapter region by region from a table that sets the order, writer, failure code and
// pause. CNAOptionROMRegionUpdate opens the flow, backs up the boot code, validates and combines
// the image, and checks sizes before the first write. Each image entry then goes to all layout
// regions of its code, and the VPD copies follow once at least one region was written. The flow
// object carries the combined buffer, card type, versions and reboot flag between these steps, and
// FlowEnd closes all exits.
typedef SD_INT32 (*RegionWriter)(DUZDevice*, SD_PUINT8, SD_UINT32, SD_UINT32, SD_UINT16);

// The failure number is returned when the writer's status is not accepted; the pause follows an
// attempt whether it worked or not.
struct CnaRegion {
    SD_UINT32 code;
    bool withTable;
    RegionWriter writer;
    const char* progress;
    SD_INT32 failure;
    SD_UINT32 pause;
};

// Declared ahead because the table below takes its address.
SD_INT32 fcWrite(DUZDevice* device, SD_PUINT8 buffer, SD_UINT32 region, SD_UINT32 size, SD_UINT16 reset);

// The rows are written from top to bottom and also supply the sequence used for the size check.
// There must be CNA_SEQUENCE_SIZE filled rows, since a missing one would become a row with code 0
// and no writer.
const CnaRegion kRegions[CNA_SEQUENCE_SIZE] = {
    {0x2E, true, EthernetUpdateOptionRom, "Updating Adapter NIC Boot Code... ", 455, 1},
    {0x41, false, EthernetUpdateOptionRom, "Updating Adapter NIC MPI Config Parameters... ", 460, 1},
    {0x45, false, EthernetUpdateOptionRom, "Updating Adapter NIC EDC FW... ", 457, 1},
    {0x40, false, EthernetUpdateOptionRom, "Updating Adapter NIC MPI FW... ", 456, 11},
    {0x07, true, fcWrite, "Updating Adapter FCoE Boot Code... ", 458, 2},
    {0x01, false, fcWrite, "Updating Adapter FW... ", 459, 1},
};

// Used by both the advance check and the write loop, so both select the same entries. 0x45 also
// needs an adapter that supports the EDC update.
bool takes(const MultibootFlow* flow, SD_UINT32 code, const ILT_Region_t* entry)
{
    if (!CardTypeComapre(entry->swapModeCardType, static_cast<SD_UINT16>(flow->cardType)))
        return false;
    return code != 0x45 || isEDCUpdateSupported(flow->device);
}

bool withTable(SD_UINT32 code)
{
    const CnaRegion* r = FlowRegionOf(kRegions, code);
    return r != NULL && r->withTable;
}

// The smallest nonzero size among the layout's entries of the code: each of them is written.
SD_UINT32 smallestSize(const MultibootFlow* flow, SD_UINT32 code)
{
    // 0 means that the layout has no usable region of this code. Sizes 0, 0x40000 and 0x20000 give
    // 0x20000, so an entry that passes the check fits every nonempty target.
    SD_UINT32 smallest = 0;
    for (SD_UINT32 i = 0; i < flow->layout->NoOfRegions; ++i) {
        const DUZ_OPT_ROM_REGION& r = flow->layout->Region[i];
        if (r.Region == code && r.Size != 0 && (smallest == 0 || r.Size < smallest))
            smallest = r.Size;
    }
    return smallest;
}

// Validation, then the combine, which must give the count of matching entries (else 453).
SD_INT32 validate(MultibootFlow* flow, SD_INT16* count)
{
    // The steps depend on each other: the header check comes before the card type lookup, and the
    // card type selects the entries that are counted, validated and combined. The versions are
    // filled here for the later VPD update.
    FlowProgress("Validating Flash Image File... ");
    SD_INT32 status = ValidateILTImageHeader(flow->ids.deviceId, flow->ids.vendorId, flow->image, flow->imageSize, 0);
    if (status != 0)
        return FlowValidationFailed(flow, status);
    flow->cardType = ILT_CardTypeList_GetMyCardTypeFromCardList(flow->image, flow->imageSize, flow->ids.deviceId,
                                                                flow->ids.vendorId);
    if (flow->cardType == -1)
        return FlowValidationFailed(flow, 451);
    *count = HowManyImagesForCardType(flow->image, flow->imageSize, flow->cardType);
    // A count of 0 is not refused here; the flow reports it later, when no region has been
    // written.
    if (*count < 0 || ValidateImageComponents(flow->image, flow->imageSize, static_cast<SD_UINT16>(*count),
                                              flow->cardType, &flow->versions) != *count)
        return FlowValidationFailed(flow, 452);
    if (CombineImageComponentsInBuffer(flow->combined, flow->image, flow->imageSize, flow->cardType, &flow->ids) !=
        *count)
        return FlowValidationFailed(flow, 453);
    return 0;
}

// One image entry to every layout entry of its code. 0, or the region's failure code.
SD_INT32 writeEntry(MultibootFlow* flow, const CnaRegion& r, const ILT_Region_t* entry, SD_UINT16 reset,
                    SD_INT32* count)
{
    // The count grows by one for each successful write, so an entry written to two layout regions
    // adds 2.
    for (SD_UINT32 i = 0; i < flow->layout->NoOfRegions; ++i) {
        SD_UINT32 size = flow->layout->Region[i].Size;
        if (flow->layout->Region[i].Region != r.code || !FlowAllRegions())
            continue;
        SD_UINT8* buffer = FlowRegionBuffer(flow, entry, size, r.withTable);
        // No buffer means that this layout region is skipped, without a pause or a failure.
        if (buffer == NULL)
            continue;
        SD_INT32 failure = 0;
        // Boot code needs its defaults carried over from the backup in slot 0 before the write. If
        // that fails, nothing is written and its own status is returned in place of 458.
        if (r.code == 0x07)
            failure = FlowPreserveDefaults(flow, 0, buffer, size);
        if (failure == 0) {
            FlowProgress(r.progress);
            SD_INT32 status = r.writer(flow->device, buffer, r.code, size, reset);
            if (FlowWritten(status)) {
                vrnxPrint("Success");
                ++*count;
                if (static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED)
                    flow->reboot = true;
            } else {
                FlowWriteFailed(flow, static_cast<SD_UINT32>(status));
                failure = r.failure;
            }
        }
        // Runs after a failure too, so the buffer is released before the function returns.
        OSSSleep(r.pause);
        CoreFree(buffer);
        if (failure != 0)
            return failure;
    }
    return 0;
}

SD_INT32 writeRegions(MultibootFlow* flow, SD_UINT16 reset, SD_INT32* count)
{
    SD_UINT32 entries = ILT_Header_GetRegionCount(flow->combined, flow->imageSize);
    for (const CnaRegion& r : kRegions) {
        // Tested before the entries are walked, so an unsupported adapter skips the whole row with
        // one log line and the remaining rows still run.
        if (r.code == 0x45 && !isEDCUpdateSupported(flow->device)) {
            TolmLogMessage(CORE_MSG_DEBUG, "EDC firmware update not supported on this adapter");
            continue;
        }
        for (SD_UINT32 i = 0; i < entries; ++i) {
            ILT_Region_t entry;
            if (ILT_Region_GetRegionByIndex(flow->combined, flow->imageSize, i, &entry) == NULL ||
                entry.regionType != r.code || !takes(flow, r.code, &entry))
                continue;
            SD_INT32 failure = writeEntry(flow, r, &entry, reset, count);
            if (failure != 0)
                return failure;
        }
    }
    OSSSleep(1);
    return 0;
}

// Returns true if either copy failed. The NIC copy is attempted even after an FC failure, so one
// error does not leave the other VPD outdated.
bool updateVpds(MultibootFlow* flow, SD_UINT16 reset)
{
    FlowProgress("Updating Adapter FCoE VPD... ");
    SD_INT32 fc = UpdateAndRestoreFCVpds(flow->device, &flow->versions, reset);
    vrnxPrint(fc == 0 ? "Success" : "Unsuccessful");
    if (fc != 0)
        TolmLogMessage(CORE_MSG_ERROR, "FC VPD update failed (%d)", fc);
    FlowProgress("Updating Adapter NIC VPD... ");
    SD_INT32 nic = UpdateAndRestoreNicVpds(flow->device, flow->combined, flow->imageSize, reset);
    vrnxPrint(nic == 0 ? "Success" : "Unsuccessful");
    if (nic != 0)
        TolmLogMessage(CORE_MSG_ERROR, "NIC VPD update failed (%d)", nic);
    return fc != 0 || nic != 0;
}

// The FC-side write with the library's 0x20000100 kept, so the flow sees a deferred reset.
SD_INT32 fcWrite(DUZDevice* device, SD_PUINT8 buffer, SD_UINT32 region, SD_UINT32 size, SD_UINT16 reset)
{
    if (device == NULL || buffer == NULL || g_ptrOptionROMRequest == NULL)
        return 8;
    SD_UINT32 requested = g_ptrOptionROMRequest->Region;
    // A request for 0xFF admits 0x07 and 0x01; any other request admits just its own code. With
    // 0x07 requested, a write to 0x01 returns 8 before reaching the library.
    bool taken = requested == 0xFF ? (region == 0x07 || region == 0x01) : (region != 0xFF && region == requested);
    if (!taken)
        return 8;
    TolmLogMessage(CORE_MSG_DEBUG, "FCUpdateOptionRom: region 0x%x size %u instance %d", region, size,
                   device->DeviceNumber);
    return AppUpdateOptionRomExStatus(device, buffer, region, size, reset);
}

}  // namespace

// The caller's array must have room for CNA_SEQUENCE_SIZE codes.
void InitCNAFlashUpdateSequence(SD_UINT32* sequence)
{
    for (int i = 0; i < CNA_SEQUENCE_SIZE; ++i)
        sequence[i] = kRegions[i].code;
}

SD_INT32 EthernetUpdateOptionRom(DUZDevice* pDevice, SD_PUINT8 pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                                 SD_UINT16 DisableReset)
{
    if (pDevice == NULL || pBuffer == NULL || !FlowAllRegions())
        return 8;
    // Limits this writer to the four NIC codes in the table; other codes return 8.
    if (Region != 0x2E && Region != 0x40 && Region != 0x41 && Region != 0x45)
        return 8;
    TolmLogMessage(CORE_MSG_DEBUG, "EthernetUpdateOptionRom: region 0x%x size %u instance %d", Region, RegionSize,
                   pDevice->DeviceNumber);
    return AppUpdateOptionRomEx2(pDevice, pBuffer, Region, RegionSize, DisableReset);
}

// Reports a required reboot as plain success. The table uses fcWrite directly because the flow has
// to see that status to set its reboot flag.
SD_INT32 FCUpdateOptionRom(DUZDevice* pDevice, SD_PUINT8 pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                           SD_UINT16 DisableReset)
{
    SD_INT32 status = fcWrite(pDevice, pBuffer, Region, RegionSize, DisableReset);
    return static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED ? 0 : status;
}

SD_INT32 CNAOptionROMRegionUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset)
{
    MultibootFlow flow(pDevice, pFileName);
    SD_INT32 status = FlowRefusePort(&flow);
    if (status == 0)
        status = FlowOpen(&flow);
    // Has to precede the writes, as the old boot code is the source of the preserved defaults.
    if (status == 0)
        status = FlowBackupRegion(&flow, 0x07, 0, 0, "Unable to read boot code region of adapter %u (%s)!");
    SD_INT16 count = 0;
    if (status == 0)
        status = validate(&flow, &count);
    SD_UINT32 order[CNA_SEQUENCE_SIZE];
    InitCNAFlashUpdateSequence(order);
    if (status == 0)
        status = FlowCheckAndAnnounce(&flow, order, CNA_SEQUENCE_SIZE, takes, withTable, smallestSize);
    // The last exit before flash is changed: a refusal by any earlier step ends here.
    if (status != 0)
        return FlowEnd(&flow, status);

    SD_INT32 regions = 0;
    status = writeRegions(&flow, DisableReset, &regions);
    if (status != 0)
        return FlowEnd(&flow, status);
    // Matching entries in the image are not enough; if no layout region took one, the run ends as
    // a count failure.
    if (regions == 0)
        return FlowEnd(&flow, FlowCountFailed(&flow, 0, count));
    // A VPD failure does not undo the update; it is passed on to the completion step.
    bool vpdFailed = updateVpds(&flow, DisableReset);
    flow.resetDisabled = DisableReset != 0;
    return FlowEnd(&flow, FlowComplete(&flow, vpdFailed));
}
