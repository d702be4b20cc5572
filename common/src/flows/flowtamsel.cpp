// Tamsel flow: FC, NIC, FCoE and iSCSI boot code, CRB init, boot loader, pegtune, FCoE, FC and NIC
// firmware, then the memo block and the VPD regions 0x81, 0x14 and 0x16.
#include "adapterentry.h"
#include "cardtypes.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "flashmemo.h"
#include "flowskeleton.h"
#include "multibootflows.h"
#include "oss.h"
#include "regionio.h"
#include "sdmapi.h"
#include "tolm.h"

namespace {

// Serves both as the length of the boot-code backups and as the smallest buffer for the regions
// marked bootCode, so that the two can be merged.
const SD_UINT32 kBootBuffer = 0x40000;
// Matches the number of rows in kRegions and must change with it, since a higher write count is
// treated as a failure.
const SD_INT32 kFamilyRegions = 10;
const SD_UINT32 kPause = 5, kWalkPause = 10;
const int kFcBackup = 0, kFcoeBackup = 1;

struct TamselRegion {
    SD_UINT32 code;
    const char* progress;
    bool bootCode;     // data then table, in a buffer of at least 0x40000 bytes, defaults carried over
    bool withTable;
    bool byRevision;   // written only when the chip-revision rule accepts the entry
    bool byValue;      // AppUpdateOptionRomEx2 with the current reset flag
};

// The rows are looked up by code, so their order has no effect; the write order comes from kOrder.
// A bootCode row also needs a backup in the main flow and a slot in preserve. The VPD codes have
// no row, which keeps writeRegions away from them.
const TamselRegion kRegions[] = {
    {0x07, "Updating Adapter FC Boot Code... ", true, true, false, false},
    {0x2E, "Updating Adapter NIC Boot Code... ", false, true, false, false},
    {0xA2, "Updating Adapter FCoE Boot Code... ", true, true, false, false},
    {0x4F, "Updating Adapter iSCSI Boot Code... ", false, true, false, false},
    {0x70, "Updating Adapter CRBInit... ", false, false, true, false},
    {0x72, "Updating Adapter BootLoader... ", false, false, false, false},
    {0x73, "Updating Adapter PEGTune ... ", false, false, false, false},
    {0xA4, "Updating Adapter FCoE FW... ", false, false, true, true},
    {0x01, "Updating Adapter FC FW... ", false, false, true, false},
    {0x97, "Updating Adapter NIC/CNA FW... ", false, false, true, false},
};

// Shared by the size check and the write loop, so both judge the same entries. A code without a
// row is refused.
bool takes(const MultibootFlow* flow, SD_UINT32 code, const ILT_Region_t* entry)
{
    const TamselRegion* r = FlowRegionOf(kRegions, code);
    return r != NULL && FlowTakesEntry(flow, entry, r->byRevision);
}

bool withTable(SD_UINT32 code)
{
    const TamselRegion* r = FlowRegionOf(kRegions, code);
    return r != NULL && r->withTable;
}

SD_UINT32 regionSize(const MultibootFlow* flow, SD_UINT32 code)
{
    return FlowRegionSize(flow, code, false);
}

SD_INT32 validate(MultibootFlow* flow, const SD_UINT32* order)
{
    static const GenericImageChecks checks = {ValidateTamselILTImageRegionsToUpdate, ValidateTamselILTImageHeader,
                                              ValidateTamselImageComponents, CombineTamselImageComponentsInBuffer, 11};
    return FlowValidateGenericImage(flow, checks, order);
}

// State carried through the writes. A nonzero status stops further entries, and count grows with
// each successful write. reset has no default and must be set before the first write.
struct Walk {
    SD_UINT16 reset;  // passed by reference to the writes; becomes 1 after a 0x20000100 answer
    SD_INT32 status = 0;
    SD_INT32 count = 0;
};

// Boot-code defaults when data and table reach the backup's 0x40000 bytes.
bool preserve(MultibootFlow* flow, const TamselRegion& r, const ILT_Region_t* entry, SD_UINT8* buffer)
{
    // The slots must agree with the FlowBackupRegion calls in the main flow; codes other than 0x07
    // end up in the FCoE slot.
    int slot = r.code == 0x07 ? kFcBackup : kFcoeBackup;
    if (static_cast<SD_UINT64>(ILT_Region_GetSize(entry)) + FlowTableLength(flow) < kBootBuffer)
        return true;
    if (FlowPreserveDefaults(flow, slot, buffer, kBootBuffer) == 0)
        return true;
    // "Failed" is already printed, and the caller keeps 458 as the status; the closing text comes
    // from FlowCountFailed instead.
    flow->message[0] = '\0';
    return false;
}

void writeEntry(MultibootFlow* flow, const TamselRegion& r, const ILT_Region_t* entry, SD_UINT32 size, Walk* walk)
{
    // A boot-code region of 0x20000 gets a 0x40000 buffer to match the backup, but the write below
    // still passes the region size of 0x20000.
    SD_UINT32 bufSize = r.bootCode && size < kBootBuffer ? kBootBuffer : size;
    SD_UINT8* buffer = FlowRegionBuffer(flow, entry, bufSize, r.withTable);
    if (buffer == NULL)
        return;
    if (r.bootCode && !preserve(flow, r, entry, buffer)) {
        walk->status = 458;
    } else {
        FlowProgress(r.progress);
        // The by-value call cannot change walk->reset, while the other may, and the changed flag
        // then applies to later writes and to the VPD updates.
        SD_INT32 status = r.byValue ? AppUpdateOptionRomEx2(flow->device, buffer, r.code, size, walk->reset)
                                    : AppUpdateOptionRomEx3(flow->device, buffer, r.code, size, &walk->reset);
        if (FlowWritten(status)) {
            vrnxPrint("Success");
            walk->count++;
            // The reboot is remembered in the flow, and the status goes back to 0 because the
            // reboot code would otherwise stop the remaining writes.
            if (static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED)
                flow->reboot = true;
            walk->status = 0;
        } else {
            vrnxPrint("Failed");
            walk->status = status;
        }
    }
    OSSSleep(kPause);
    CoreFree(buffer);
}

// The outer loop sets the write order and the inner one finds the matching image entries, so two
// accepted entries of one type are written and counted separately. After a failure the outer loop
// goes on, but the status test keeps the inner one from writing.
void writeRegions(MultibootFlow* flow, const SD_UINT32* order, Walk* walk)
{
    SD_UINT32 entries = ILT_Header_GetRegionCount(flow->combined, flow->imageSize);
    for (SD_UINT32 o = 0; o < TAMSEL_SEQUENCE_SIZE; ++o) {
        const TamselRegion* r = FlowRegionOf(kRegions, order[o]);
        SD_UINT32 size = regionSize(flow, order[o]);
        if (r == NULL || size == 0)
            continue;
        for (SD_UINT32 i = 0; i < entries && walk->status == 0; ++i) {
            ILT_Region_t entry;
            // Unless all regions were requested nothing is written, the count stays 0 and the main
            // flow reports a failure.
            if (ILT_Region_GetRegionByIndex(flow->combined, flow->imageSize, i, &entry) != NULL &&
                entry.regionType == r->code && FlowAllRegions() && takes(flow, r->code, &entry))
                writeEntry(flow, *r, &entry, size, walk);
        }
    }
}

// One VPD region; its outcome: 0, 454 when the layout lacks it, else the update's result.
SD_INT32 updateVpd(MultibootFlow* flow, SD_UINT32 region, const char* progress, SD_UINT16 reset)
{
    SD_UINT32 size = FlowRegionSize(flow, region, false);
    if (size == 0 || !FlowAllRegions())
        return 454;
    FlowProgress(progress);
    // Region 0x81 has its own updater; 0x14 and 0x16 share one and are told apart by the region
    // argument.
    SD_INT32 result = region == 0x81 ? UpdateAndRestoreR7VVPD(flow->device, &flow->versions, size, reset)
                                     : UpdateAndRestoreTamselFcVPD(flow->device, &flow->versions, size, region, reset);
    if (result == 0)
        vrnxPrint("Success");
    else if (region == 0x81 && result == 166)
        vrnxPrint("N/A");
    else
        vrnxPrint("Unsuccessful");
    return result;
}

// Memo block, then 0x81, 0x14 and 0x16. The outcome: 39 when any of them failed, else 454 when 0x16 is
// not in the layout, else 0. A blank 0x81 or a missing 0x81 or 0x14 is no failure.
bool updateVersions(MultibootFlow* flow, SD_UINT16 reset)
{
    // The memo block's result does not enter the outcome.
    UpdateFlashMemoBlockRegion(flow->device, &flow->versions);
    SD_INT32 cna = updateVpd(flow, 0x81, "Updating Adapter NIC/CNA VPD... ", reset);
    OSSSleep(kPause);
    SD_INT32 fc = updateVpd(flow, 0x14, "Updating Adapter FC VPD... ", reset);
    OSSSleep(kPause);
    SD_INT32 outcome = updateVpd(flow, 0x16, "Updating Adapter FC VPD... ", reset);
    // A cna of 166 with fc at 454 is no failure, so a 0 from region 0x16 gives outcome 0. An fc of
    // 5 gives 39 whatever 0x16 returned.
    bool failed = (cna != 0 && cna != 166 && cna != 454) || (fc != 0 && fc != 454);
    if (failed || (outcome != 0 && outcome != 454))
        outcome = 39;
    // The outcome is recorded before it is reduced to a bool; 454 also returns true and so selects
    // the wording about version errors.
    UpdateVpdRetCode(outcome);
    return outcome != 0;
}

}  // namespace

void InitTamselPFlashUpdateSequence(SD_UINT32* sequence, SD_UINT32 arraySize, SD_UINT32)
{
    // The VPD codes stand last because they are updated after the firmware. The chip revision
    // parameter is unnamed and has no influence on the order.
    static const SD_UINT32 kOrder[TAMSEL_SEQUENCE_SIZE] = {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73,
                                                           0xA4, 0x01, 0x97, 0x81, 0x14, 0x16};
    FlowFillSequence(sequence, arraySize, kOrder, TAMSEL_SEQUENCE_SIZE, "InitTamselPFlashUpdateSequence");
}

// Checks the port, opens the files, saves the boot code, validates, writes and finally updates the
// versions. Each step up to the size check runs only if the one before returned 0, so an early
// error leaves the flash unwritten.
SD_INT32 CNATamselOptionROMRegionUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset)
{
    MultibootFlow flow(pDevice, pFileName);
    SD_UINT32 order[TAMSEL_SEQUENCE_SIZE];
    SD_INT32 status = FlowRefusePort(&flow);
    if (status == 0) {
        // The revision is read before FlowOpen, which copies it into the ids. order is filled here
        // too; if the port is refused it stays unset, and no later step reads it.
        flow.chipRev = GetAdapterChipRevision(pDevice);
        InitTamselPFlashUpdateSequence(order, TAMSEL_SEQUENCE_SIZE, flow.chipRev);
        status = FlowOpen(&flow);
    }
    // Both boot-code regions are read before the first write, while their present defaults are
    // still on the adapter.
    if (status == 0)
        status = FlowBackupRegion(&flow, 0x07, kFcBackup, kBootBuffer,
                                  "Unable to read FC boot code region of HBA %u (%s)!");
    if (status == 0)
        status = FlowBackupRegion(&flow, 0xA2, kFcoeBackup, kBootBuffer,
                                  "Unable to read FCoE boot code region of HBA %u (%s)!");
    if (status == 0)
        status = validate(&flow, order);
    if (status == 0)
        status = FlowCheckAndAnnounce(&flow, order, TAMSEL_SEQUENCE_SIZE, takes, withTable, regionSize);
    if (status != 0)
        return FlowEnd(&flow, status);

    Walk walk;
    walk.reset = DisableReset;
    flow.resetDisabled = DisableReset != 0;
    writeRegions(&flow, order, &walk);
    OSSSleep(kWalkPause);
    // Fewer than ten writes are accepted as long as the last status is good, since an image need
    // not hold all regions. Four writes followed by an error are reported as "4 of 10", and the
    // version updates are skipped.
    if (walk.count == 0 || walk.count > kFamilyRegions || !FlowWritten(walk.status))
        return FlowEnd(&flow, FlowCountFailed(&flow, walk.count, kFamilyRegions));
    // Takes walk.reset instead of DisableReset, so a change made during the writes carries over to
    // the VPD updates.
    bool vpdFailed = updateVersions(&flow, walk.reset);
    return FlowEnd(&flow, FlowComplete(&flow, vpdFailed));
}
