// Corsac offline flow: the components of image set 1 written in place, then the image-status records
// that make set 1 the running set, the memo block and the FC VPD regions. The new image runs after a
// reset.
#include <cstring>

#include "adapterentry.h"
#include "byteorder.h"
#include "corelog.h"
#include "corememory.h"
#include "corsacflow.h"
#include "corsacimageset.h"
#include "devicelist.h"
#include "familyflows.h"
#include "flashmemo.h"
#include "imagestatus.h"
#include "multibootflows.h"
#include "oss.h"
#include "regionio.h"
#include "sdmapi.h"
#include "tolm.h"
#include "updatesequences.h"

namespace {

// Rewrites the image set in place and moves the adapter to set 1 if it was running set 2. All
// reading, checking and in-memory record editing is done in prepare, before the first write. The
// components are written next and the status records after them, so a failed component leaves the
// records unchanged. The version memo and VPD updates come last and cannot turn a finished update
// into a failed one. One OfflineRun object carries the flow, the reset values and the record
// buffers through these steps.
const SD_UINT32 kBootCode = 0x07;
const SD_UINT32 kPrimaryRecord = 0x95, kSecondaryRecord = 0x96;
// The same slot is used for the backup in prepare and for the boot-code write, so both must change
// together.
const int kBootBackup = 0;
const SD_UINT32 kRecordPause = 2, kVersionsPause = 10, kVpdPause = 5;
const SD_INT32 kRecordFailed = 514;
const SD_INT32 kVpdFailed = 39, kBlankVpd = 166;

// Indexed by position in the VPD sequence, so the number shown is that position and not the region
// code.
const char* const kVpdProgress[] = {"Updating Adapter FC VPD 0... ", "Updating Adapter FC VPD 1... ",
                                    "Updating Adapter FC VPD 2... ", "Updating Adapter FC VPD 3... "};

// The image-status records of a run, freed with it.
struct Records {
    CorsacImageStatusRecords read = {};
    CorsacOfflineRewrite rewrite = {false, 0, 0};
    // Releases the record buffers on all returns from the update, including those taken when
    // prepare fails.
    ~Records() { FreeCorsacImageStatusRecords(&read); }
};

// The reset values are separate because component and record writes take theirs by reference. The
// record writes start from 0 whatever the caller passed in.
struct OfflineRun {
    MultibootFlow flow;
    SD_UINT16 reset;           // passed by reference to the component writes
    SD_UINT16 forceReset = 0;  // a write asked for the reset: the reboot wording
    SD_UINT16 apiReset = 0;    // passed by reference to the record writes
    Records records;

    OfflineRun(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset)
        : flow(pDevice, pFileName), reset(DisableReset) {}
};

// The model as the library reports it, and the subsystem IDs of the current NVRAM image.
void fillIdentifiers(MultibootFlow* flow)
{
    DUZDevice* d = flow->device;
    // Comes first because the later failure messages print the model.
    CorsacFlowModel(flow);
    flow->chipRev = GetAdapterChipRevision(d);
    FlowFillIdentifiers(flow);
    // Runs after the general fill so that the IDs it stores are the ones used to validate the
    // image and find the card type.
    FlowNvramIds(flow, &flow->ids.vendorId, &flow->ids.deviceId);
}

// The adapter's flash layout and the combined buffer: 0, or the layout query's status (36, 115).
SD_INT32 readLayout(MultibootFlow* flow)
{
    SD_INT32 status = ReadCorsacFlowLayout(flow);
    if (status != 0)
        return status;
    // At least one byte is requested, so a null result means lack of memory even for an empty
    // image. The image must already have been read, since its size sets the length.
    flow->combined = static_cast<SD_UINT8*>(CoreZMalloc(flow->imageSize > 0 ? flow->imageSize : 1));
    if (flow->combined == NULL) {
        FlowCompose(flow, "Memory allocation error!");
        return 115;
    }
    return 0;
}

// Writes the generation whether or not the set is active, because the rewrite can renumber both
// records. The checksum follows the edits it has to match.
void setRecord(SD_UINT8* record, bool active, SD_UINT16 generation)
{
    record[0] = static_cast<SD_UINT8>(active ? record[0] | 1 : record[0] & ~1);
    PutLe16(record + 1, generation);
    CoreCalculateChecksum32(record, IMAGE_STATUS_RECORD_SIZE, 8);
}

// Reads both records and prepares the rewrite in memory: 0, 35 (no valid record) or 115.
SD_INT32 prepareRecords(MultibootFlow* flow, Records* records)
{
    CorsacImageStatusRecords* r = &records->read;
    SD_INT32 status = ReadCorsacImageStatusRecords(flow->device, r);
    if (status != 0)
        return status;
    status = CorsacOfflineRecordRewrite(r->uPrimImageStatusMask, r->uPrimaryImageGenerationNo, r->uSecImageStatusMask,
                                        r->uSecImageGenerationNo, &records->rewrite);
    if (status != 0) {
        FlowCompose(flow, "Unable to determine the active image set of HBA instance %d - %s!",
                    flow->device->DeviceNumber, flow->model);
        return status;
    }
    // Set 1 already runs, so the records stay as read and the write step is skipped.
    if (!records->rewrite.rewrite)
        return 0;
    // Both buffers are needed because a rewrite changes both records. This can stop a run in which
    // the secondary record is valid but the primary one is absent.
    if (r->pPrimImageStatusBuf == NULL || r->pSecImageStatusBuf == NULL) {
        FlowCompose(flow, "Memory allocation error!");
        return 115;
    }
    // Changes memory alone; flash keeps the old records until the components have been written.
    setRecord(r->pPrimImageStatusBuf, true, records->rewrite.uPrimaryGeneration);
    setRecord(r->pSecImageStatusBuf, false, records->rewrite.uSecondaryGeneration);
    CoreLogMessage(CORE_MSG_DEBUG, "CorsacFlashUpdate: set 1 becomes active, generations %u and %u",
                   records->rewrite.uPrimaryGeneration, records->rewrite.uSecondaryGeneration);
    return 0;
}

// One entry of the combined buffer written in place: 0, else its failure status.
SD_INT32 writeEntry(OfflineRun* run, const CorsacFlowRegion& r, SD_UINT8* buffer, SD_UINT32 size)
{
    MultibootFlow* flow = &run->flow;
    // Boot code without its preserved defaults is not written and counts as a failed region.
    if (r.kind == CorsacRegionKind::BootCode && !PrepareCorsacBootCode(flow, kBootBackup, buffer, size))
        return r.offlineFailure;
    CorsacFlowProgress(flow, r);
    SD_INT32 status = WriteCorsacFlowRegion(flow, r.code, buffer, size, &run->reset, r.offlineFailure);
    // Carries a reboot request from the region write over to the completion message.
    if (flow->reboot)
        run->forceReset = 1;
    return status;
}

// The write loop over the order; the first failure stops it. Codes the layout lacks are skipped.
SD_INT32 writeRegions(OfflineRun* run, const SD_UINT32* order)
{
    auto write = [run](const CorsacFlowRegion& r, SD_UINT8* buffer, SD_UINT32 size) {
        return writeEntry(run, r, buffer, size);
    };
    return WriteCorsacFlowRegions(&run->flow, order, write);
}

// Both records, 0x95 first, without read-back; the first failure ends the step with 514.
SD_INT32 writeRecords(OfflineRun* run)
{
    const CorsacImageStatusRecords& r = run->records.read;
    const SD_UINT32 codes[] = {kPrimaryRecord, kSecondaryRecord};
    // The primary goes first. Unless the numbers restart at 1 and 0, its generation is then not
    // below the one the secondary still holds in flash, so a stop between the writes leaves set 1
    // favoured, with a tie also read as set 1.
    for (SD_UINT32 code : codes) {
        bool primary = code == kPrimaryRecord;
        SD_UINT32 size = primary ? r.uPrimRegionSize : r.uSecRegionSize;
        SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreMalloc(size));
        if (buffer == NULL) {
            FlowCompose(&run->flow, "Memory allocation error!");
            return 115;
        }
        // Pads the region behind the record with 0xFF. The size is large enough, because the
        // reader accepts no region shorter than a record.
        memset(buffer, 0xFF, size);
        memcpy(buffer, primary ? r.pPrimImageStatusBuf : r.pSecImageStatusBuf, IMAGE_STATUS_RECORD_SIZE);
        SD_INT32 status = AppUpdateOptionRomEx3(run->flow.device, buffer, code, size, &run->apiReset);
        // Released before the status is examined, so the failure return needs no cleanup.
        CoreFree(buffer);
        if (!FlowWritten(status)) {
            TolmLogMessage(CORE_MSG_DEBUG, "CorsacFlashUpdate: image status region 0x%x not written: 0x%x (%s)", code,
                           static_cast<SD_UINT32>(status), SDGetErrorString(static_cast<SD_UINT32>(status)));
            return kRecordFailed;
        }
        if (static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED) {
            run->forceReset = 1;
            run->flow.reboot = true;
        }
        OSSSleep(kRecordPause);
    }
    return 0;
}

// The version keywords of each valid FC VPD region the layout lists; the outcome of the last decides.
SD_INT32 updateVpdRegions(OfflineRun* run)
{
    MultibootFlow* flow = &run->flow;
    SD_UINT32 sequence[4] = {0, 0, 0, 0};
    InitCorsacVpdUpdateSequence(sequence, 4, flow->chipRev, 1);
    // Stays a failure if no listed region is found in the layout.
    SD_INT32 outcome = kVpdFailed;
    for (SD_UINT32 i = 0; i < 4; ++i) {
        SD_UINT32 size = FlowRegionSize(flow, sequence[i], false);
        if (size == 0 || !FlowAllRegions())
            continue;
        SD_INT32 check = CheckForValidVpdRegion(flow->device, sequence[i], size);
        // A blank region counts as success and is left alone; another failed check becomes the
        // outcome. If VPD 0 fails to update and VPD 1 then succeeds, the result is 0.
        if (check != 0) {
            outcome = check == kBlankVpd ? 0 : check;
            continue;
        }
        FlowProgress(kVpdProgress[i]);
        if (UpdateAndRestoreTamselFcVPD(flow->device, &flow->versions, size, sequence[i], run->reset) == 0) {
            vrnxPrint("Success");
            outcome = 0;
        } else {
            vrnxPrint("Unsuccessful");
            outcome = kVpdFailed;
        }
        OSSSleep(kVpdPause);
    }
    // Publishes the outcome before returning it to the caller, which uses it to choose the
    // message.
    UpdateVpdRetCode(outcome);
    return outcome;
}

void composeComplete(OfflineRun* run, SD_INT32 vpdOutcome)
{
    // VPD errors take precedence, so the reboot wording does not appear in that case.
    if (vpdOutcome != 0)
        FlowCompose(&run->flow, "Flash update complete on this HBA with errors in version updates in VPD.");
    else if (run->forceReset != 0)
        FlowCompose(&run->flow, "Flash update complete. Changes have been saved to adapter and a reboot is required.");
    else
        FlowCompose(&run->flow, "Flash update complete. Changes have been saved to adapter.");
}

// The order matters: the image gives the buffer size, the model is needed by messages, the layout
// must exist before the size checks, and validation supplies the count for the combine. Nothing
// here writes to flash.
SD_INT32 prepare(OfflineRun* run, const SD_UINT32* order)
{
    MultibootFlow* flow = &run->flow;
    SD_INT32 status = FlowRefusePort(flow);
    if (status == 0)
        status = FlowReadImage(flow);
    if (status != 0)
        return status;
    fillIdentifiers(flow);
    status = readLayout(flow);
    if (status == 0)
        status = FlowBackupRegion(flow, kBootCode, kBootBackup, 0,
                                  "Unable to read FC boot code region of HBA %u (%s)!");
    if (status == 0)
        status = prepareRecords(flow, &run->records);
    SD_INT16 count = 0;
    if (status == 0)
        status = ValidateCorsacFlowImage(flow, order, &count);
    if (status == 0)
        status = CombineCorsacFlowImage(flow, order, CORSAC_ORDER_SIZE, count);
    return status;
}

}  // namespace

// Works out the records that make set 1 active without touching the device. pRewrite is filled
// even when the result is CORSAC_ACTIVE_SET_UNKNOWN, with the rewrite flag false.
SD_INT32 CorsacOfflineRecordRewrite(SD_UINT8 uPrimImageStatusMask, SD_UINT16 uPrimaryImageGenerationNo,
                                    SD_UINT8 uSecImageStatusMask, SD_UINT16 uSecImageGenerationNo,
                                    CorsacOfflineRewrite* pRewrite)
{
    if (pRewrite == NULL)
        return 8;
    bool primaryValid = uPrimImageStatusMask != CORSAC_IMAGE_STATUS_UNKNOWN;
    bool secondaryValid = uSecImageStatusMask != CORSAC_IMAGE_STATUS_UNKNOWN;
    // An invalid primary record is treated as inactive with generation 0, so a valid secondary
    // record leads to a rewrite.
    SD_UINT8 p = primaryValid ? uPrimImageStatusMask : 0;
    SD_UINT16 pg = primaryValid ? uPrimaryImageGenerationNo : 0;
    SD_UINT16 sg = uSecImageGenerationNo;
    *pRewrite = {false, pg, sg};
    if (!primaryValid && !secondaryValid)
        return CORSAC_ACTIVE_SET_UNKNOWN;
    // Set 1 runs: with an invalid secondary record, or marked as the only active set.
    if (!secondaryValid || (p == 1 && uSecImageStatusMask == 0))
        return 0;
    // These numbers stand if the primary is already higher and the masks do not settle it: with
    // both active at 9 and 6, 9 and 6 are kept and just the active bits change.
    SD_UINT16 primary = pg, secondary = sg;
    // Set 1 takes over the secondary's number and the secondary drops one below it: 4 and 6 become
    // 6 and 5. A tie at 5 becomes 6 and 5.
    if (sg > pg || (p == 0 && uSecImageStatusMask == 1)) {
        primary = sg;
        secondary = static_cast<SD_UINT16>(sg - 1);
    } else if (sg == pg) {
        primary = static_cast<SD_UINT16>(pg + 1);
    }
    // Restores the rule that the primary is the higher number after a 16-bit wrap. A secondary
    // generation of 0 that is taken over gives 0 and 0xFFFF, which become 1 and 0; a primary of
    // 0xFFFF is replaced in the same way.
    if (primary == 0xFFFF || primary <= secondary) {
        primary = 1;
        secondary = 0;
    }
    *pRewrite = {true, primary, secondary};
    return 0;
}

SD_INT32 CorsacFlashUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset)
{
    OfflineRun run(pDevice, pFileName, DisableReset);
    SD_UINT32 order[CORSAC_ORDER_SIZE];
    InitCorsacFlashUpdateSequence(order, CORSAC_ORDER_SIZE, 0);
    SD_INT32 status = prepare(&run, order);
    if (status != 0)
        return FlowEnd(&run.flow, status);
    FlowAnnounce(&run.flow);
    // The write loop reads from the combined buffer, so the original image can go early. The
    // pointer is cleared so that later cleanup does not release it again.
    CoreFree(run.flow.image);
    run.flow.image = NULL;
    // A nonzero DisableReset selects the reboot wording from the start, even if no write asks for
    // a reset.
    run.forceReset = DisableReset;

    status = writeRegions(&run, order);
    if (status != 0) {
        // Drops text left by the failed step before the message with the instance, model and
        // status is composed.
        run.flow.message[0] = '\0';
        UpdateVpdRetCode(kVpdFailed);
        FlowCompose(&run.flow, "Flash update failed with HBA (Instance %d - %s) with error (%d!", pDevice->DeviceNumber,
                    run.flow.model, status);
        return FlowEnd(&run.flow, status);
    }
    // Reached after all component writes succeeded, so set 1 is not made active over a partly
    // written image.
    if (run.records.rewrite.rewrite) {
        status = writeRecords(&run);
        if (status != 0)
            return FlowEnd(&run.flow, status);
    }
    OSSSleep(kVersionsPause);
    UpdateFlashMemoBlockRegion(pDevice, &run.flow.versions);
    // The VPD outcome affects the message; the run still ends with status 0 because the firmware
    // is in place.
    composeComplete(&run, updateVpdRegions(&run));
    return FlowEnd(&run.flow, 0);
}
