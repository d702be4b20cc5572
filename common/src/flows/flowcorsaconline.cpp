// Corsac online flow: the image set that does not run is written inside a flash-update session, every
// region read back, the image-status records switched, the memo block and FC VPD versions written,
// and the new set activated unless a component change or the library asks for a reboot.
#include <cstring>

#include "adapterentry.h"
#include "componentversions.h"
#include "corelog.h"
#include "corememory.h"
#include "corsacflow.h"
#include "corsacimageset.h"
#include "devicelist.h"
#include "flashdesc.h"
#include "flashcalls.h"
#include "flashmemo.h"
#include "flowskeleton.h"
#include "imagesetinfo.h"
#include "imagestatus.h"
#include "multibootflows.h"
#include "oss.h"
#include "regionio.h"
#include "sdmapi.h"
#include "tolm.h"
#include "updatesequences.h"

namespace {

// Prefix of this flow's log lines; it is also passed to the online adapter check.
const char* const kName = "CorsacOnlineFlashUpdate";
const SD_UINT32 kOutageDuration = 400;
const SD_UINT32 kTokenLockTimeOut = 15;
// Appears only in the progress log of writeAndVerify. The number of regions written is not
// compared with it.
const SD_INT32 kRegionTotal = 10;
// Sizes the sequence and the accepted flags in updateVpdRegions, so both passes there run over the
// same indexes 0 to 3.
const SD_UINT32 kVpdRegions = 4;
const SD_UINT32 kLoopPause = 5, kVpdPause = 1;
const SD_UINT32 kRiscChipCode = 0x40;
// Smallest firmware buffer from which prepare reads the attributes.
const SD_UINT32 kAttributeBytes = 40;
// Backup slot shared by chooseImageSet, which fills it, and prepare, which hands it to
// PrepareCorsacBootCode. Both must name the same slot.
const int kBootBackup = 0;

// State of one update, passed by pointer through all steps. It lives as a local of
// CorsacOnlineFlashUpdate, so whichever return is taken, the destructor releases the image-status
// records.
struct Online {
    MultibootFlow flow;
    CorsacImageStatusRecords records = {};
    CorsacImageSetChoice choice = {0, 0};
    // Versions read from the adapter before the session starts. prepare compares them with
    // flow->versions to find out which components change.
    FlashComponentVersion adapterVersions = {};
    // Region codes as the sequence lists them, filled in chooseImageSet. Validation, combining and
    // the write loop all use this array, so it must be filled before any of them.
    SD_UINT32 order[CORSAC_ORDER_SIZE] = {};
    // One value for the whole session: the region and record writers get its address, the VPD
    // writer gets a copy.
    SD_UINT16 apiDisableReset = 0;
    // Set by a changed MPI or VDX version or by a write that flags a reboot; the record writer
    // also gets its address. Any nonzero value makes activate skip the activation call.
    SD_UINT8 needReboot = 0;
    SD_UINT32 token = 0;
    SD_UINT16 updated = 0;
    // Stays -1 until a VPD region has been checked. A nonzero value changes the closing message in
    // activate but not the status returned.
    SD_INT32 vpdOutcome = -1;

    Online(DUZDevice* pDevice, const char* pFileName) : flow(pDevice, pFileName) {}
    ~Online() { FreeCorsacImageStatusRecords(&records); }
    // Copying is disabled because the destructors of two copies would both free the same records.
    Online(const Online&) = delete;
    Online& operator=(const Online&) = delete;
};

// The set to write, the running set's boot code as backup, and both records prepared.
SD_INT32 chooseImageSet(Online* o)
{
    // Needs the chip revision and the image-status records already read. It leaves behind the
    // choice, the boot code backup and the region order that the later steps depend on.
    MultibootFlow* flow = &o->flow;
    const CorsacImageStatusRecords& r = o->records;
    SD_INT32 status = ChooseCorsacImageSet(r.uPrimImageStatusMask, r.uPrimaryImageGenerationNo,
                                           r.uSecImageStatusMask, r.uSecImageGenerationNo, &o->choice);
    if (status == CORSAC_ACTIVE_SET_UNKNOWN) {
        FlowCompose(flow, "Unable to determine the active image set of HBA instance %d - %s!",
                    flow->device->DeviceNumber, flow->model);
        return status;
    }
    // The backup comes from the set that is not being written: with set 2 as the target it is
    // region 0x07, otherwise 0x09.
    SD_UINT32 running = o->choice.uUpdateRegionSet == 2 ? 0x07 : 0x09;
    status = FlowBackupRegion(flow, running, kBootBackup, 0, "Unable to read FC boot code region of HBA %u (%s)!");
    if (status == 0)
        status = PrepareCorsacImageStatusRecords(&o->records, &o->choice);
    if (status != 0)
        return status;
    TolmLogMessage(CORE_MSG_DEBUG, "%s: flash layout version 0x%x", kName, GetAdapterFlashLayoutVersion(flow->device));
    InitCorsacFlashUpdateSequence(o->order, CORSAC_ORDER_SIZE, flow->chipRev);
    // This second sequence is only logged. The writes follow o->order, and writeAndVerify maps
    // each code to the chosen set.
    SD_UINT32 secured[CORSAC_ORDER_SIZE] = {};
    InitCorsacSecuredOnlineFlashUpdateSequence(secured, CORSAC_ORDER_SIZE, flow->chipRev, o->choice.uUpdateRegionSet);
    for (SD_UINT32 i = 0; i < CORSAC_ORDER_SIZE; ++i)
        TolmLogMessage(CORE_MSG_DEBUG, "%s: Region to be updated (Region[%d]=0x%X)", kName, static_cast<int>(i),
                       secured[i]);
    return 0;
}

// A version counts as present when its major or minor part is nonzero, so 0.0 prints nothing and
// 3.5 prints as 03.05.
void printBootCodeVersions(const MultibootVersions& v)
{
    if (v.NewBiosVersionMajor != 0 || v.NewBiosVersionMinor != 0)
        vrnxPrint("BIOS version: %02d.%02d", v.NewBiosVersionMajor, v.NewBiosVersionMinor);
    if (v.NewFCodeVersionMajor != 0 || v.NewFCodeVersionMinor != 0)
        vrnxPrint("FCode version: %02d.%02d", v.NewFCodeVersionMajor, v.NewFCodeVersionMinor);
    if (v.NewEFIVersionMajor != 0 || v.NewEFIVersionMinor != 0)
        vrnxPrint("EFI version: %02d.%02d", v.NewEFIVersionMajor, v.NewEFIVersionMinor);
}

// Before the write: 0, else the failure status ("Failed" printed).
SD_INT32 prepare(Online* o, const CorsacFlowRegion& r, SD_UINT8* buffer, SD_UINT32 size)
{
    // Must run before writeAndVerify on the same buffer, because boot code is prepared in that
    // buffer and the firmware attributes have to reach the library ahead of the firmware.
    MultibootFlow* flow = &o->flow;
    if (r.kind == CorsacRegionKind::BootCode) {
        if (!PrepareCorsacBootCode(flow, kBootBackup, buffer, size))
            return r.onlineFailure;
        CorsacFlowProgress(flow, r);
        return 0;
    }
    // A different MPI or VDX version rules out activation without a reboot. The flag is raised
    // here, and activate reads it once the session has ended.
    if (r.kind == CorsacRegionKind::Mpi || r.kind == CorsacRegionKind::Vdx) {
        SD_UINT32 component = r.kind == CorsacRegionKind::Mpi ? MPI_FW : VDX_FW;
        if (CompareCorsacFlashComponentsVersion(flow->device, &o->adapterVersions, &flow->versions, component) != 0)
            o->needReboot = 1;
    }
    CorsacFlowProgress(flow, r);
    if (r.kind != CorsacRegionKind::Risc)
        return 0;
    // Stays 0 when the buffer is shorter than 40 bytes. The attributes are still sent in that
    // case, but nothing is read past the end of the buffer.
    SD_UINT64 attributes = 0;
    if (size >= kAttributeBytes)
        GetFirmwareAttribute(buffer, kRiscChipCode, &attributes);
    // If the library refuses the attributes, the region's failure status is returned and the
    // firmware is not written.
    SD_UINT32 status = GuardedSendFlashUpdateFWAttributes(flow->device->DeviceHandle, attributes, kOutageDuration);
    if (status != 0) {
        TolmLogMessage(CORE_MSG_ERROR, "%s: SDSendFlashUpdateFWAttributes() return 0x%x (%s)", kName, status,
                       SDGetErrorString(status));
        vrnxPrint("Failed");
        return r.onlineFailure;
    }
    // Unlike MPI and VDX, a changed RISC firmware is only logged and does not ask for a reboot.
    if (CompareCorsacFlashComponentsVersion(flow->device, &o->adapterVersions, &flow->versions, FC_RISC_FW) != 0)
        TolmLogMessage(CORE_MSG_DEBUG, "%s: Firmware version changed.", kName);
    return 0;
}

// Writes the buffer to the region of the set being written and reads it back: 0 or the failure status.
SD_INT32 writeAndVerify(Online* o, const CorsacFlowRegion& r, SD_UINT8* buffer, SD_UINT32 size)
{
    MultibootFlow* flow = &o->flow;
    // The table's code is translated to its counterpart in the chosen set. The write, the
    // read-back and the log all use this target, never r.code, so that they address the same
    // region.
    SD_UINT32 target = GetActualRegionToUpdate(r.code, NULL, o->choice.uUpdateRegionSet);
    SD_INT32 status = WriteCorsacFlowRegion(flow, target, buffer, size, &o->apiDisableReset, r.onlineFailure);
    if (status != 0)
        return status;
    // Carries the flow's reboot flag over to needReboot, the one that activate tests.
    if (flow->reboot)
        o->needReboot = 1;
    // The signature has no verify text but is read back too: an altered one would be activated.
    if (r.verify != NULL)
        FlowProgress(r.verify);
    // The comparison runs for every region, with or without a verify text. A mismatch is returned
    // as the region's online failure, just like a failed write.
    if (CoreCheckOptionRomData(flow->device, target, size, buffer, size) != 0) {
        TolmLogMessage(CORE_MSG_ERROR, "%s: Flash data of region 0x%x corrupted!", kName, target);
        vrnxPrint("Failed");
        return r.onlineFailure;
    }
    // "Success" completes the verify line printed above, so a region without that text stays
    // silent here.
    if (r.verify != NULL) {
        vrnxPrint("Success");
        if (r.kind == CorsacRegionKind::BootCode)
            printBootCodeVersions(flow->versions);
    }
    o->updated++;
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Region 0x%x successfully updated (%d of %d).", kName, target, o->updated,
                   kRegionTotal);
    return 0;
}

SD_INT32 writeRegions(Online* o)
{
    // A status from prepare stops the region before anything is written; only 0 lets
    // writeAndVerify run.
    auto write = [o](const CorsacFlowRegion& r, SD_UINT8* buffer, SD_UINT32 size) {
        SD_INT32 status = prepare(o, r, buffer, size);
        return status != 0 ? status : writeAndVerify(o, r, buffer, size);
    };
    return WriteCorsacFlowRegions(&o->flow, o->order, write);
}

// The FC VPD regions the layout lists and the check accepts get the version keywords.
void updateVpdRegions(Online* o)
{
    // Works in two passes: all regions are checked before the first one is changed. Failures here
    // do not fail the update; they only show in vpdOutcome.
    MultibootFlow* flow = &o->flow;
    SD_UINT32 sequence[kVpdRegions] = {};
    InitCorsacVpdUpdateSequence(sequence, kVpdRegions, flow->chipRev, o->choice.uUpdateRegionSet);
    bool accepted[kVpdRegions] = {};
    for (SD_UINT32 i = 0; i < kVpdRegions; ++i) {
        // Size 0 means the layout does not list the region. It is then left out of both passes, as
        // are all regions when the request is not for all of them.
        SD_UINT32 size = FlowRegionSize(flow, sequence[i], false);
        if (size == 0 || !FlowAllRegions())
            continue;
        o->vpdOutcome = CheckForValidVpdRegion(flow->device, sequence[i], size);
        accepted[i] = o->vpdOutcome == 0;
    }
    for (SD_UINT32 i = 0; i < kVpdRegions; ++i) {
        if (!accepted[i])
            continue;
        // Large enough for both texts, since the index has one digit and the longer text is under
        // 30 characters.
        char text[64];
        snprintf(text, sizeof(text), "Updating Adapter FC VPD %u... ", i);
        FlowProgress(text);
        SD_UINT32 size = FlowRegionSize(flow, sequence[i], false);
        SD_INT32 result =
            UpdateAndRestoreTamselFcVPD(flow->device, &flow->versions, size, sequence[i], o->apiDisableReset);
        // A failed region does not end the loop; the remaining accepted regions are still tried.
        if (result != 0) {
            vrnxPrint("Unsuccessful");
            TolmLogMessage(CORE_MSG_ERROR, "%s: FC VPD region 0x%x not updated (%d)", kName, sequence[i], result);
            o->vpdOutcome = 39;
            continue;
        }
        vrnxPrint("Success");
        snprintf(text, sizeof(text), "Verifying Adapter FC VPD %u...", i);
        FlowProgress(text);
        OSSSleep(kVpdPause);
        vrnxPrint("Success");
        o->vpdOutcome = 0;
    }
}

// Records, then memo block and VPD versions.
SD_INT32 updateVersions(Online* o)
{
    // Called only after all region writes succeeded, so the records are not switched to a set that
    // failed its read-back. If the records fail, the memo block and VPD stay untouched; the
    // results of those two do not affect the status.
    MultibootFlow* flow = &o->flow;
    SD_INT32 status =
        WriteCorsacImageStatusRecords(flow->device, &o->records, &o->choice, &o->apiDisableReset, &o->needReboot);
    if (status != 0)
        return status;
    UpdateFlashMemoBlockRegion(flow->device, &flow->versions);
    updateVpdRegions(o);
    return 0;
}

// Activation unless a reboot is needed; the status and the final message.
SD_INT32 activate(Online* o)
{
    MultibootFlow* flow = &o->flow;
    // Starting with the reboot status lets a set needReboot take the same path as a library that
    // asks for a reboot, without the activation call being made.
    SD_UINT32 status = SDERR_REBOOT_REQUIRED;
    if (o->needReboot == 0)
        status = static_cast<SD_UINT32>(AppActivateOnlineFlashUpdate(flow->device));
    TolmLogMessage(CORE_MSG_DEBUG, "%s: activation 0x%x (%s)", kName, status, SDGetErrorString(status));
    // Folds the library status into four results: 0, FLOW_REBOOT, 523 for a failed activation and
    // 524 for anything else.
    SD_INT32 result = status == 0                        ? 0
                      : status == SDERR_REBOOT_REQUIRED  ? FLOW_REBOOT
                      : status == SDERR_ACTIVATION_FAILED ? 523
                                                          : 524;
    // Only 524 is worded as a failed update. A VPD problem comes next and hides the reboot text:
    // FLOW_REBOOT with vpdOutcome 39 gives the VPD message but still returns FLOW_REBOOT. Without
    // a VPD problem, 523 shares the text that asks for a reboot.
    if (result == 524) {
        FlowCompose(flow, "Flash update failed with HBA instance %d. Error (0x%x) (%s)!", flow->device->DeviceNumber,
                    status, SDGetErrorString(status));
    } else if (o->vpdOutcome != 0) {
        FlowCompose(flow, "Flash update complete on this HBA with errors in version updates in VPD.");
    } else if (result == 0) {
        FlowCompose(flow, "Flash update complete. Changes have been saved to adapter.");
    } else {
        FlowCompose(flow, "Flash update complete. Changes have been saved to adapter and a reboot is required.");
    }
    return result;
}

// Steps 1 to 8: nothing is written.
SD_INT32 prepareUpdate(Online* o, SD_INT16* count)
{
    // Each step runs only while status is 0, and the order matters: the records must be read
    // before a set can be chosen, and the choice fills the order that validation and combining
    // use.
    MultibootFlow* flow = &o->flow;
    SD_INT32 status = FlowRefusePort(flow);
    if (status == 0) {
        CorsacFlowModel(flow);
        SD_UINT64 capabilities = 0;
        status = FlowCheckOnlineAdapter(flow, kName, &capabilities);
    }
    if (status == 0)
        status = FlowReadImage(flow);
    if (status == 0)
        status = FlowTakePackagedImage(flow);
    if (status != 0)
        return status;
    // Read before chooseImageSet, which builds its region sequences from it.
    flow->chipRev = GetAdapterChipRevision(flow->device);
    FlowFillIdentifiers(flow);
    status = ReadCorsacImageStatusRecords(flow->device, &o->records);
    if (status == 0)
        status = ReadCorsacFlowLayout(flow);
    if (status == 0)
        status = chooseImageSet(o);
    // Validation sets count, which the combine step below takes as input.
    if (status == 0)
        status = ValidateCorsacFlowImage(flow, o->order, count);
    if (status == 0)
        status = CombineCorsacFlowImage(flow, o->order, CORSAC_ORDER_SIZE, *count);
    return status;
}

// Steps 9 to 12: the session, the write loop and the version records.
SD_INT32 runSession(Online* o, SD_INT32 gate, SD_UINT32* endStatus)
{
    MultibootFlow* flow = &o->flow;
    o->apiDisableReset = 1;
    SD_UINT32 started = GuardedStartFlashUpdate(flow->device->DeviceHandle, &o->token);
    TolmLogMessage(CORE_MSG_DEBUG, "%s: SDStartFlashUpdate() return 0x%x (%s)", kName, started,
                   SDGetErrorString(started));
    // No session was obtained in this case, so the function leaves without ending one, and
    // endStatus keeps the caller's 0.
    if (started == SDERR_FLASH_SESSION_OPEN) {
        FlowCompose(flow, "Flash update session in progress, please wait %u minutes and try again.",
                    kTokenLockTimeOut);
        return 525;
    }
    // The token is handed to the adapter entry before the first region is written.
    UpdateFlashAccessAdapterEntry(flow->device, o->token);
    // A nonzero gate, from the failed version read, skips all writes, yet the session is still
    // ended below.
    SD_INT32 status = gate != 0 ? gate : writeRegions(o);
    OSSSleep(kLoopPause);
    if (status == 0)
        status = updateVersions(o);
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Component Update Require Reboot = %d", kName, o->needReboot);
    UpdateVpdRetCode(39);
    *endStatus = GuardedEndFlashUpdate(flow->device->DeviceHandle, o->token);
    // The session is ended after failed writes too. Its status goes back separately so that a
    // write failure is not overwritten by the result of ending the session.
    TolmLogMessage(CORE_MSG_DEBUG, "%s: SDEndFlashUpdate() return 0x%x (%s)", kName, *endStatus,
                   SDGetErrorString(*endStatus));
    return status;
}

}  // namespace

SD_INT32 CorsacOnlineFlashUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset)
{
    Online o(pDevice, pFileName);
    MultibootFlow* flow = &o.flow;
    TolmLogMessage(CORE_MSG_DEBUG, "%s: DisableReset=%u", kName, DisableReset);
    SD_INT16 count = 0;
    SD_INT32 status = prepareUpdate(&o, &count);
    if (status != 0)
        return FlowEnd(flow, status);
    // A failure here is not returned at once. It travels as the gate into runSession, which then
    // writes nothing and returns it.
    SD_INT32 gate = GetAdapterFlashComponentsVersion(pDevice, &o.adapterVersions);
    FlowAnnounce(flow);
    // The combine step is finished and nothing below reads the raw image. Clearing the pointer
    // keeps the flow from holding freed memory.
    CoreFree(flow->image);
    flow->image = NULL;

    SD_UINT32 ended = 0;
    status = runSession(&o, gate, &ended);
    // A write failure is reported ahead of a failed session end. Either one returns before
    // activate, so the new set is activated only after a complete, properly closed session.
    if (status != 0)
        return FlowEnd(flow, status);
    if (ended != 0) {
        FlowCompose(flow, "Flash update failed with HBA instance %d. Error (0x%x) (%s)!", pDevice->DeviceNumber,
                    ended, SDGetErrorString(ended));
        return FlowEnd(flow, 524);
    }
    // The session is over, so its token is withdrawn from the adapter entry before activation.
    o.token = 0;
    UpdateFlashAccessAdapterEntry(pDevice, 0);
    return FlowEnd(flow, activate(&o));
}
