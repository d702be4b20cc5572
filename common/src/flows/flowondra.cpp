// Ondra flow: NIC, FCoE and iSCSI boot code, CRB init, boot loader, pegtune, reset sequence,
// minidump templates and NIC firmware, then the VPD region 0x81.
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

// Passed as the size argument of the FCoE boot code backup.
const SD_UINT32 kBootBuffer = 0x40000;
// Upper limit for the number of entries written; it matches the rows of kRegions.
const SD_INT32 kFamilyRegions = 9;
const SD_UINT32 kPause = 5;
// Slot in which the entry function stores the FCoE backup and from which writeEntry takes it.
const int kFcoeBackup = 0;

// One row per writable region. withTable goes to FlowRegionBuffer when an entry's data is fetched,
// and byRevision goes to FlowTakesEntry when an entry is selected.
struct OndraRegion {
    SD_UINT32 code;
    const char* progress;
    bool withTable;
    bool byRevision;
};

// Rows are found by code, so their position does not set the write order;
// InitOndraFlashUpdateSequence does. Region 0x81 has no row, which makes the write loop pass over
// it and leaves it to updateVpd.
const OndraRegion kRegions[] = {
    {0x2E, "Updating Adapter NIC Boot Code... ", true, false},
    {0xA2, "Updating Adapter FCoE Boot Code... ", true, false},
    {0x4F, "Updating Adapter iSCSI Boot Code... ", true, false},
    {0x70, "Updating Adapter CRBInit... ", false, true},
    {0x72, "Updating Adapter BootLoader... ", false, false},
    {0x73, "Updating Adapter PEGTune ... ", false, false},
    {0xB1, "Updating Adapter Reset Sequence... ", false, true},
    {0xA3, "Updating Adapter MiniDump Templates... ", false, true},
    {0x97, "Updating Adapter NIC/CNA FW... ", false, true},
};

// Used both by the check before the announcement and by the write loop, so the two select the same
// entries. A code without a row, such as 0x81, is never taken.
bool takes(const MultibootFlow* flow, SD_UINT32 code, const ILT_Region_t* entry)
{
    const OndraRegion* r = FlowRegionOf(kRegions, code);
    return r != NULL && FlowTakesEntry(flow, entry, r->byRevision);
}

bool withTable(SD_UINT32 code)
{
    const OndraRegion* r = FlowRegionOf(kRegions, code);
    return r != NULL && r->withTable;
}

// Fixes the last argument so that the function fits the callback FlowCheckAndAnnounce expects.
SD_UINT32 regionSize(const MultibootFlow* flow, SD_UINT32 code)
{
    return FlowRegionSize(flow, code, false);
}

SD_INT32 validate(MultibootFlow* flow, const SD_UINT32* order)
{
    // The family's own validators and combine function are plugged into the shared validation,
    // which calls them through this table.
    static const GenericImageChecks checks = {ValidateOndraILTImageRegionsToUpdate, ValidateOndraILTImageHeader,
                                              ValidateOndraImageComponents, CombineOndraImageComponentsInBuffer, 9};
    return FlowValidateGenericImage(flow, checks, order);
}

// 0 written, else the failing status (458 for the boot-code defaults).
SD_INT32 writeEntry(MultibootFlow* flow, const OndraRegion& r, const ILT_Region_t* entry, SD_UINT32 size,
                    SD_UINT16 reset, SD_INT32* count)
{
    SD_UINT8* buffer = FlowRegionBuffer(flow, entry, size, r.withTable);
    // An entry without a buffer is skipped, not failed: 0 is returned and count stays as it was.
    if (buffer == NULL)
        return 0;
    SD_INT32 status = 0;
    // Only the FCoE boot code needs its defaults carried over from the backup. If that fails, the
    // region is not written and 458 is returned with the message cleared.
    if (r.code == 0xA2 && FlowPreserveDefaults(flow, kFcoeBackup, buffer, size) != 0) {
        flow->message[0] = '\0';
        status = 458;
    } else {
        FlowProgress(r.progress);
        status = AppUpdateOptionRomEx2(flow->device, buffer, r.code, size, reset);
        if (FlowWritten(status)) {
            vrnxPrint("Success");
            ++*count;
            // A write that asks for a reboot still counts as written. For SDERR_REBOOT_REQUIRED
            // the code prints "Success", raises count by one, sets flow->reboot and returns 0, so
            // the loop goes on.
            if (static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED)
                flow->reboot = true;
            status = 0;
        } else {
            vrnxPrint("Failed");
        }
    }
    // Reached after success and failure alike, so the buffer is freed on both paths.
    OSSSleep(kPause);
    CoreFree(buffer);
    return status;
}

SD_INT32 writeRegions(MultibootFlow* flow, const SD_UINT32* order, SD_UINT16 reset, SD_INT32* count)
{
    // The outer loop follows the sequence and the inner one scans the combined image, so the
    // regions are written in sequence order however the image arranges them. Two matching entries
    // of one type are both written and counted.
    SD_UINT32 entries = ILT_Header_GetRegionCount(flow->combined, flow->imageSize);
    for (SD_UINT32 o = 0; o < ONDRA_SEQUENCE_SIZE; ++o) {
        const OndraRegion* r = FlowRegionOf(kRegions, order[o]);
        SD_UINT32 size = regionSize(flow, order[o]);
        if (r == NULL || size == 0)
            continue;
        for (SD_UINT32 i = 0; i < entries; ++i) {
            ILT_Region_t entry;
            // The NULL test must stay first: entry holds usable data only when the lookup
            // succeeded.
            if (ILT_Region_GetRegionByIndex(flow->combined, flow->imageSize, i, &entry) == NULL ||
                entry.regionType != r->code || !FlowAllRegions() || !takes(flow, r->code, &entry))
                continue;
            SD_INT32 status = writeEntry(flow, *r, &entry, size, reset, count);
            // The first failure ends the whole loop; count then tells how many entries were
            // written before it.
            if (status != 0)
                return status;
        }
    }
    return 0;
}

bool updateVpd(MultibootFlow* flow, SD_UINT16 reset)
{
    // Returns true when the VPD was not updated, which includes a region missing from the layout
    // and a request for less than all regions. Result 166 prints "N/A" but also returns true.
    SD_UINT32 size = FlowRegionSize(flow, 0x81, false);
    if (size == 0 || !FlowAllRegions())
        return true;
    FlowProgress("Updating Adapter NIC/CNA VPD... ");
    SD_INT32 result = UpdateAndRestoreR7VVPD(flow->device, &flow->versions, size, reset);
    vrnxPrint(result == 0 ? "Success" : result == 166 ? "N/A" : "Unsuccessful");
    return result != 0;
}

}  // namespace

void InitOndraFlashUpdateSequence(SD_UINT32* sequence, SD_UINT32 arraySize, SD_UINT32)
{
    // The order is the same for every chip revision, so that parameter is unnamed. The VPD region
    // comes last.
    static const SD_UINT32 kOrder[ONDRA_SEQUENCE_SIZE] = {0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xB1, 0xA3, 0x97, 0x81};
    FlowFillSequence(sequence, arraySize, kOrder, ONDRA_SEQUENCE_SIZE, "InitOndraFlashUpdateSequence");
}

SD_INT32 CNAOndraOptionROMRegionUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset)
{
    MultibootFlow flow(pDevice, pFileName);
    // Filled only when the port is accepted; the later steps read it only while status is 0.
    SD_UINT32 order[ONDRA_SEQUENCE_SIZE];
    SD_INT32 status = FlowRefusePort(&flow);
    if (status == 0) {
        flow.chipRev = GetAdapterChipRevision(pDevice);
        InitOndraFlashUpdateSequence(order, ONDRA_SEQUENCE_SIZE, flow.chipRev);
        status = FlowOpen(&flow);
    }
    // Has to come before any write, as it saves the defaults that writeEntry puts into the new
    // FCoE boot code.
    if (status == 0)
        status = FlowBackupRegion(&flow, 0xA2, kFcoeBackup, kBootBuffer,
                                  "Unable to read FCoE boot code region of HBA %u (%s)!");
    if (status == 0)
        status = validate(&flow, order);
    if (status == 0)
        status = FlowCheckAndAnnounce(&flow, order, ONDRA_SEQUENCE_SIZE, takes, withTable, regionSize);
    if (status != 0)
        return FlowEnd(&flow, status);

    SD_INT32 regions = 0;
    status = writeRegions(&flow, order, DisableReset, &regions);
    OSSSleep(kPause);
    // Any count from 1 to 9 passes if no write failed, so an image with only five matching entries
    // is accepted. The VPD is not touched unless this test passes.
    if (regions == 0 || regions > kFamilyRegions || status != 0)
        return FlowEnd(&flow, FlowCountFailed(&flow, regions, kFamilyRegions));
    bool vpdFailed = updateVpd(&flow, DisableReset);
    // Set before FlowComplete and FlowEnd receive the flow. The writes above took DisableReset
    // directly.
    flow.resetDisabled = DisableReset != 0;
    return FlowEnd(&flow, FlowComplete(&flow, vpdFailed));
}
