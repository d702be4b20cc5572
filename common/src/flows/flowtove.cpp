// Tove online flow: every component region goes into the inactive image set inside a flash-update
// session and is read back; then the memo block of that set, the image-status and auxiliary records,
// the end of the session and the online activation. Also the switch of the active set alone.
#include <cstdio>
#include <cstring>

#include "adapterentry.h"
#include "boardconfig.h"
#include "cardtypes.h"
#include "chiptype.h"
#include "componentversions.h"
#include "corelog.h"
#include "corememory.h"
#include "coreupdate.h"
#include "devicelist.h"
#include "drivercaps.h"
#include "familyflows.h"
#include "flashdesc.h"
#include "flashguard.h"
#include "flashmemo.h"
#include "flowskeleton.h"
#include "imagesetinfo.h"
#include "imagestatus.h"
#include "oss.h"
#include "regionio.h"
#include "sdmapi.h"
#include "tolm.h"
#include "tovecombine.h"
#include "toveimage.h"
#include "updatesequences.h"

namespace {

// Updates the image set a Tove adapter is not running from, with one ToveFlow object carrying the
// state from step to step. prepareUpdate() fills it before a session is opened: identity, write
// sequence, active set, backups and the checked combined buffer. writeRegions() then walks the
// sequence and hands matching entries to writeEntry(), and the first nonzero t->status stops the
// walk. recordVersions() runs only while the status is 0, so a failed write leaves the status
// records as they were, whereas endSession() also runs after a failed write.
// SetAdapterActiveRegion() reuses switchRecords() without an image or a session.
const SD_UINT32 kPause = 5;
// Slots of f->backup and f->backupSize: readAdapter() fills them and prepare() reads them, so both
// must use the same index.
const int kBootBackup = 0, kBoardBackup = 1;
const SD_UINT32 kRiscSupported = 128;
const SD_UINT32 kOutageSeconds = 400;
const unsigned kSessionWaitMinutes = 15;
// The longest table text, the FC softROM one, takes at most 83 characters with three byte-sized
// numbers; snprintf cuts anything longer.
const SD_UINT32 kProgressSize = 128;

// A pointer to member lets a table row name the version byte to print, and progress() applies it
// to whichever version record it is given.
typedef SD_UINT8 FlashComponentVersion::*VersionField;

struct ToveRegion {
    // Region type as it appears in the image and in the write sequence; the adapter region really
    // written comes from CoreGetAlternateRegion().
    SD_UINT32 code;
    SD_UINT32 component;  // _FlashComponent; 0: not compared
    bool reboot;          // a version change needs a reboot
    const char* progress; // with the image's major, minor and subminor when major is set
    const char* verify;   // NULL: not read back
    // Status the run ends with when preparing, writing or reading back this region fails; a
    // firmware lockdown during the write gives 467 instead.
    SD_INT32 failure;
    // All three are set or all are NULL. progress() tests major alone before it dereferences the
    // other two.
    VersionField major, minor, sub;
};

typedef FlashComponentVersion V;

// Row order has no effect on the write order, which comes from t->order. A region type without a
// row here is neither size-checked entry by entry nor written. The boot-code rows name a component
// but have reboot false, so their version comparison only reaches the log.
const ToveRegion kRegions[] = {
    {0x9E, 0, false, "Updating Adapter Signature... ", NULL, 510, NULL, NULL, NULL},
    {0x07, FC_BOOTCODE, false, "Updating Adapter FC Boot Code... ", "Verifying Adadpter FC Boot Code... ", 458, NULL,
     NULL, NULL},
    {0x11, FC_BOOTCODE_EXP, false, "Updating Adapter FC Exp. Boot Code... ",
     "Verifying Adapter Exp. FC Boot Code.... ", 466, NULL, NULL, NULL},
    {0xD2, VDX_SOFTROM, false, "Updating Adapter VDX softROM version %02d.%02d.%02d... ",
     "Verifying Adapter VDX softROM... ", 527, &V::VDXSoftROMMajorVersion, &V::VDXSoftROMMinorVersion,
     &V::VDXSoftROMSubminorVersion},
    {0xD1, VDX_FW, true, "Updating Adapter VDX Fw version %02d.%02d.%02d... ", "Verifying Adapter VDX FW... ", 512,
     &V::VDXFwMajorVersion, &V::VDXFwMinorVersion, &V::VDXFwSubminorVersion},
    {0xCF, VDX_BRDCFG, true, "Updating Adapter VDX Board Configs version %x.%x.%x... ",
     "Verifying Adapter VDX Board Config... ", 530, &V::VDXBoardCfgMajorVersion, &V::VDXBoardCfgMinorVersion,
     &V::VDXBoardCfgSubminorVersion},
    {0x13, FC_PRELOAD, true, "Updating Adapter Fw Preload Area version %d.%d.%d... ",
     "Verifying Adapter Fw Preload Area... ", 532, &V::FwAreaMajorVersion, &V::FwAreaMinorVersion,
     &V::FwAreaSubminorVersion},
    {0x101, MPI_SOFTROM, false, "Updating Adapter MPI softROM version %02d.%02d.%02d...",
     "Verifying Adapter MPI softROM... ", 528, &V::MPISoftROMMajorVersion, &V::MPISoftROMMinorVersion,
     &V::MPISoftROMSubminorVersion},
    {0xD3, MPI_FW, true, "Updating Adapter MPI Fw version %02d.%02d.%02d... ", "Verifying Adapter MPI Fw... ", 511,
     &V::MPIFwMajorVersion, &V::MPIFwMinorVersion, &V::MPIFwSubminorVersion},
    {0x102, PCIE_SERDES, true, "Updating Adapter PCIe Serdes version %02d.%02d.%02d... ",
     "Verifying Adapter PCIe Serdes... ", 529, &V::PCIeSerdesMajorVersion, &V::PCIeSerdesMinorVersion,
     &V::PCIeSerdesSubminorVersion},
    {0x103, FC_SOFTROM, false, "Updating Adapter FC SoftROM ... Updating Adapter FC softROM version %d.%d.%d... ",
     "Verifying Adapter FC softROM... ", 533, &V::FCSoftROMMajorVersion, &V::FCSoftROMMinorVersion,
     &V::FCSoftROMSubminorVersion},
    {0xBA, FC_BRDCFG, false, "Updating Adapter FC Board Configs version %0x.%x.%x... ",
     "Verifying Adapter FC Board Config... ", 531, &V::FCBoardCfgMajorVersion, &V::FCBoardCfgMinorVersion,
     &V::FCBoardCfgSubminorVersion},
    {0x01, FC_RISC_FW, false, "Updating Adapter FC RISC Fw version %02d.%02d.%02d... ",
     "Verifying Adapter FC RISC Firmware... ", 459, &V::FCFwMajorVersion, &V::FCFwMinorVersion,
     &V::FCFwSubminorVersion},
};

// Both boot codes get the layout table behind them in the region buffer, so their size check must
// add its length too.
bool isBootCode(SD_UINT32 code) { return code == 0x07 || code == 0x11; }

// State of one update run. The zeroed members matter: a 0 slot in order is skipped, and a run that
// wrote nothing must still read regionWritten as false.
struct ToveFlow {
    MultibootFlow base;
    SD_UINT32 order[ILT_TOVE_SLOTS] = {};
    FlashComponentVersion image = {};
    FlashComponentVersion adapter = {};
    SD_ACTIVE_REGIONS active = {};
    // First holds the result of reading the adapter's component versions, then that of the region
    // writes; writing goes on only while it is 0.
    SD_INT32 status = 0;
    // Handed to the write call by address, so writeRegions() sets it back to 1 before each entry.
    SD_UINT16 apiDisableReset = 1;
    bool versionReboot = false;  // a component whose change needs a reboot changed
    // Result of the latest read-back. recordVersions() switches no records while it is false.
    bool regionWritten = false;
    // Set once the adapter's FC board-config settings are merged into the new region; it decides
    // whether the auxiliary records are switched as well.
    bool boardConfigMerged = false;
    // Filled by SDStartFlashUpdate and needed again to end the same session.
    SD_UINT32 token = 0;

    ToveFlow(DUZDevice* device, const char* fileName) : base(device, fileName) {}
};

// Step 2: PCI against NVRAM subsystem IDs, the capability query and the identifiers record.
SD_INT32 checkIdentity(ToveFlow* t)
{
    MultibootFlow* f = &t->base;
    SD_UINT64 capabilities = 0;
    SD_INT32 status = FlowCheckOnlineAdapter(f, NULL, &capabilities);
    if (status != 0)
        return status;
    // Must be known before prepareUpdate() builds the write sequence, since the sequence, the
    // image checks and the combining all take the chip revision.
    f->chipRev = GetAdapterChipRevision(f->device);
    FlowFillIdentifiers(f);
    return 0;
}

// Steps 5 and 6: the active set, the layout and the backups of the active boot code and FC board config.
SD_INT32 readAdapter(ToveFlow* t)
{
    MultibootFlow* f = &t->base;
    // Comes first because the backup codes below and each write target later depend on which set
    // is active.
    if (CoreGetActiveRegions(f->device, &t->active) != 0) {
        FlowCompose(f, "Unable to determine the active image set of HBA instance %d - %s!", f->device->DeviceNumber,
                    f->model);
        return 35;
    }
    // The two active copies are looked up separately. With ActiveGlobalRegions 2 and
    // ActiveBoardConfig 1 the backups come from 0x09 and 0xBA.
    SD_UINT32 bootCode = t->active.ActiveGlobalRegions == 1 ? 0x07 : 0x09;
    SD_UINT32 boardConfig = t->active.ActiveBoardConfig == 1 ? 0xBA : 0x10B;
    SD_UINT32 size = 0;
    SD_INT32 status = GetOptionRomRegionLayout(f->device, &f->layout, 0xFF, &size);
    // A call that reports success but leaves no layout counts as a failure too and gives 36;
    // otherwise the call's own status is returned.
    if (status != 0 || f->layout == NULL) {
        FlowCompose(f, "Unable to validate flash layout tables of HBA instance %d - %s!", f->device->DeviceNumber,
                    f->model);
        return status != 0 ? status : 36;
    }
    // The backups are taken from the active copies because prepare() carries their settings into
    // the regions written to the other set. A failure here skips the second backup.
    status = FlowBackupRegion(f, bootCode, kBootBackup, 0, "Unable to read FC boot code region of adapter %u (%s)!");
    if (status == 0)
        status = FlowBackupRegion(f, boardConfig, kBoardBackup, 0,
                                  "Unable to read FC Brd config region of adapter %u (%s)!");
    TolmLogMessage(CORE_MSG_DEBUG, "ToveOnlineFlashUpdate: flash layout version %u",
                   GetAdapterFlashLayoutVersion(f->device));
    return status;
}

// Always passes 451 to FlowValidationFailed() but returns the caller's own status, so an image
// without a matching card type ends with 520, not 451.
SD_INT32 incorrectImage(MultibootFlow* f, SD_INT32 status)
{
    FlowValidationFailed(f, 451);
    return status;
}

// Step 7: 0, or the failure's status with its message.
SD_INT32 validate(ToveFlow* t, SD_INT16* count)
{
    MultibootFlow* f = &t->base;
    FlowProgress("Validating Flash Image File... ");
    SD_INT32 status = ValidateToveILTImageRegionsToUpdate(f->image, f->imageSize, t->order, ILT_TOVE_SLOTS - 1,
                                                          f->chipRev);
    // The header is looked at only when the region check passed, so the first failure is the one
    // reported.
    if (status == 0)
        status = ValidateToveILTImageHeader(f->ids.deviceId, f->ids.vendorId, f->image, f->imageSize, f->chipRev);
    // These four statuses go to FlowValidationFailed() under their own number. Any other nonzero
    // status is folded into 34: 505 is passed on as 505, while 12 would end as 34.
    if (status == 450 || status == 505 || status == 506 || status == 507)
        return FlowValidationFailed(f, status);
    if (status != 0)
        return incorrectImage(f, 34);
    // The card type picks which entries of a multi-adapter image apply to this device and is
    // needed by the count, the component check and the combining.
    f->cardType = ILT_TamselCardTypeList_GetMyCardTypeFromCardList(f->image, f->imageSize, f->ids.deviceId,
                                                                  f->ids.vendorId);
    if (f->cardType == -1)
        return incorrectImage(f, 520);
    *count = HowManyImagesForCardTypeGeneric(f->image, f->imageSize, f->cardType, f->chipRev);
    // The negative test comes first, so a failed count is never cast to an unsigned number. After
    // that, the number of validated components must equal the number expected for the card type.
    // t->image, passed here, later supplies the versions that are printed and compared.
    if (*count < 0 || ValidateToveImageComponents(f->image, f->imageSize, static_cast<SD_UINT16>(*count),
                                                  f->cardType, &t->image, &f->ids) != *count) {
        FlowValidationFailed(f, 452);
        return 522;
    }
    return 0;
}

bool takes(const MultibootFlow* f, SD_UINT32 code, const ILT_Region_t* entry)
{
    // Shared by the size check and the write loop so that both select entries by the same rule.
    // The last argument is false for the signature and the two boot codes and true for the other
    // rows.
    return FlowRegionOf(kRegions, code) != NULL && FlowTakesEntry(f, entry, !isBootCode(code) && code != 0x9E);
}

// Step 8: every entry the flow takes, the boot codes with the layout table behind them, fits the
// adapter's region (else 34 with the message), and the flow takes one at least (else 522: the records
// would switch to a set the run never wrote).
SD_INT32 checkRegionSizes(ToveFlow* t)
{
    MultibootFlow* f = &t->base;
    SD_UINT32 entries = ILT_Header_GetRegionCount(f->combined, f->imageSize);
    bool writes = false;
    // Works on the combined buffer before a session is opened, so an oversized entry is refused
    // while the flash is still untouched.
    for (SD_UINT32 code : t->order) {
        // An unused slot holds 0, and a region the adapter's layout does not have gives size 0;
        // both are passed over without an error.
        SD_UINT32 size = code != 0 ? FlowRegionSize(f, code, false) : 0;
        if (size == 0)
            continue;
        bool fits = ValidateILTRegionLen(f->combined, f->imageSize, code, size) == 0;
        // Kept in 64 bits so that adding it to an entry's size cannot wrap around and pass the
        // comparison.
        SD_UINT64 table = isBootCode(code) ? FlowTableLength(f) : 0;
        // Looks at all entries of this type until one does not fit, because an image may hold
        // several for different adapters.
        for (SD_UINT32 i = 0; fits && i < entries; ++i) {
            ILT_Region_t entry;
            if (ILT_Region_GetRegionByIndex(f->combined, f->imageSize, i, &entry) != NULL &&
                entry.regionType == code && takes(f, code, &entry)) {
                writes = true;
                // For a boot code the entry and the table must fit together: with a region of
                // 0x20000 bytes, an entry of 0x1FF00 and a table of 0x200 need 0x20100 and are
                // refused, although the entry alone would fit.
                fits = ILT_Region_GetSize(&entry) + table <= size;
            }
        }
        if (!fits) {
            FlowCompose(f, "Incompatible flash image (Region size mismatched)!");
            return 34;
        }
    }
    if (!writes) {
        FlowValidationFailed(f, 452);
        return 522;
    }
    return 0;
}

void progress(const ToveRegion& r, const FlashComponentVersion& v)
{
    // A row without version fields has plain text with no placeholders, so it is printed as it
    // stands.
    if (r.major == NULL) {
        FlowProgress(r.progress);
        return;
    }
    char text[kProgressSize];
    snprintf(text, sizeof(text), r.progress, v.*r.major, v.*r.minor, v.*r.sub);
    FlowProgress(text);
}

void printBootVersions(const FlashComponentVersion& v)
{
    // Each version is printed when at least one of its three numbers is set: 3.0.0 gives
    // "03.00.00", while 0.0.0 prints nothing.
    if (v.BiosMajorVersion != 0 || v.BiosMinorVersion != 0 || v.BiosSubminorVersion != 0)
        vrnxPrint("BIOS version: %02d.%02d.%02d", v.BiosMajorVersion, v.BiosMinorVersion, v.BiosSubminorVersion);
    if (v.FCodeMajorVersion != 0 || v.FCodeMinorVersion != 0 || v.FCodeSubminorVersion != 0)
        vrnxPrint("FCode version: %02d.%02d.%02d", v.FCodeMajorVersion, v.FCodeMinorVersion, v.FCodeSubminorVersion);
    if (v.EFIMajorVersion != 0 || v.EFIMinorVersion != 0 || v.EFISubminorVersion != 0)
        vrnxPrint("EFI version: %02d.%02d.%02d", v.EFIMajorVersion, v.EFIMinorVersion, v.EFISubminorVersion);
}

// What a region needs before its progress text: the boot-code defaults, the FC board-config settings,
// the firmware attributes. 0, or the region's failure code with "Failed" printed.
SD_INT32 prepare(ToveFlow* t, const ToveRegion& r, SD_UINT8* buffer, SD_UINT32 size)
{
    MultibootFlow* f = &t->base;
    if (r.code == 0x07) {
        // Without the backup of the active boot code there are no defaults to carry over, so the
        // region fails before anything is written.
        if (f->backup[kBootBackup] == NULL) {
            vrnxPrint("Failed");
            return r.failure;
        }
        return FlowPreserveDefaults(f, kBootBackup, buffer, size) == 0 ? 0 : r.failure;
    }
    if (r.code == 0xBA) {
        // The settings go into the buffer itself, so the merged data is what gets written and what
        // the read-back is compared with.
        if (CorePreserveFCBrdCfgData(f->device, f->backup[kBoardBackup], f->backupSize[kBoardBackup], buffer, size) !=
            0) {
            vrnxPrint("Failed");
            return r.failure;
        }
        t->boardConfigMerged = true;
    }
    if (r.code == 0x01) {
        SD_UINT64 attributes = 0;
        // The attributes are taken from the new firmware in the buffer and sent before that
        // firmware is written.
        GetFirmwareAttribute(buffer, kRiscSupported, &attributes);
        SD_UINT32 sent = SDSendFlashUpdateFWAttributes(f->device->DeviceHandle, 0, attributes, kOutageSeconds);
        // A refusal is only logged; the firmware region is written all the same.
        if (sent != 0)
            TolmLogMessage(CORE_MSG_DEBUG, "ToveOnlineFlashUpdate: firmware attributes refused: 0x%x (%s)", sent,
                           SDGetErrorString(sent));
    }
    return 0;
}

// Writes one entry into the inactive copy and reads it back; sets the flow status on failure.
void writeEntry(ToveFlow* t, const ToveRegion& r, const ILT_Region_t* entry, SD_UINT32 size)
{
    MultibootFlow* f = &t->base;
    // size is the adapter's region size, not the entry's, and the same full length is written and
    // read back. The last argument asks for the layout table behind a boot code.
    SD_UINT8* buffer = FlowRegionBuffer(f, entry, size, isBootCode(r.code));
    if (buffer == NULL) {
        if (r.code == 0xD1 || r.code == 0xD2)
            OSSSleep(kPause);
        return;
    }
    // One target serves both the write and the read-back. It depends on the active set read in
    // readAdapter(), so a stale t->active would aim the write at the running copy.
    SD_UINT32 target = CoreGetAlternateRegion(r.code, &t->active);
    if (r.component != 0) {
        // The comparison does not decide whether the region is written; equal versions are written
        // again too.
        SD_INT32 compared = CompareFlashComponentsVersion(f->device, &t->adapter, &t->image, r.component);
        TolmLogMessage(CORE_MSG_DEBUG, "ToveOnlineFlashUpdate: region 0x%x to 0x%x, component %u compares %d",
                       r.code, target, r.component, compared);
        // The flag is only ever raised. If the MPI firmware differs and a later component is
        // equal, the reboot is still required at the end.
        if (r.reboot && compared != 0)
            t->versionReboot = true;
    }
    t->status = prepare(t, r, buffer, size);
    if (t->status == 0) {
        progress(r, t->image);
        SD_INT32 written = AppUpdateOptionRomEx3(f->device, buffer, target, size, &t->apiDisableReset);
        if (FlowWritten(written)) {
            // A write that asks for a reboot still counts as done: the request is remembered for
            // endSession() and the read-back goes ahead.
            if (static_cast<SD_UINT32>(written) == SDERR_REBOOT_REQUIRED)
                f->reboot = true;
            vrnxPrint("Success");
            if (r.code == 0x07)
                printBootVersions(t->image);
            if (r.code == 0x01)
                OSSSleep(kPause);
            // The signature has no verify text but is read back too: an altered one would be activated.
            if (r.verify != NULL)
                FlowProgress(r.verify);
            bool same = CoreCheckOptionRomData(f->device, target, size, buffer, size) == 0;
            // A region without verify text stays quiet when it matches, but a mismatch is printed
            // and fails the run.
            if (r.verify != NULL || !same)
                vrnxPrint(same ? "Success" : "Failed");
            t->regionWritten = same;
            if (!same)
                t->status = r.failure;
        } else {
            vrnxPrint("Failed");
            // Lockdown keeps its own status, so it can be told from an ordinary write failure of
            // the same region.
            t->status = static_cast<SD_UINT32>(written) == SDERR_FW_LOCKDOWN ? 467 : r.failure;
        }
    }
    // The pause and the release follow every outcome after the buffer was obtained, including a
    // failed prepare() or write. The buffer belongs to this function.
    OSSSleep(kPause);
    CoreFree(buffer);
}

// Step 10.
void writeRegions(ToveFlow* t)
{
    MultibootFlow* f = &t->base;
    SD_UINT32 entries = ILT_Header_GetRegionCount(f->combined, f->imageSize);
    // The order of the writes is the order of the sequence, not that of the entries in the image.
    for (SD_UINT32 code : t->order) {
        const ToveRegion* r = FlowRegionOf(kRegions, code);
        SD_UINT32 size = FlowRegionSize(f, code, false);
        // No table row has code 0, so empty slots of the sequence drop out here as well.
        if (r == NULL || size == 0)
            continue;
        for (SD_UINT32 i = 0; i < entries && t->status == 0; ++i) {
            t->apiDisableReset = 1;
            // The entry is filled by the lookup, so its type may be read only after the lookup
            // returned non-NULL; the order of the conditions keeps to that.
            ILT_Region_t entry;
            if (ILT_Region_GetRegionByIndex(f->combined, f->imageSize, i, &entry) != NULL &&
                entry.regionType == code && FlowAllRegions() && takes(f, code, &entry))
                writeEntry(t, *r, &entry, size);
        }
        // Later regions are left alone after a failure. The set may then be half written, which is
        // why recordVersions() must not run with a nonzero status.
        if (t->status != 0)
            return;
    }
}

// The console lines of a switch of the image-status records (aux: the auxiliary ones), the set being
// activated named first. 0, or "Failed" and failure.
SD_INT32 switchRecords(DUZDevice* device, PSD_ACTIVE_REGIONS active, bool aux, SD_UINT8 request, SD_INT32 failure)
{
    const char* what = aux ? "Aux Image Status" : "Image Status";
    // The active set passed in is the one being left: with ActiveGlobalRegions 1 the secondary set
    // is named first, then the primary.
    const char* first = active->ActiveGlobalRegions == 1 ? "Secondary" : "Primary";
    const char* second = active->ActiveGlobalRegions == 1 ? "Primary" : "Secondary";
    char text[kProgressSize];
    snprintf(text, sizeof(text), "Updating Adapter %s %s... ", first, what);
    FlowProgress(text);
    SD_INT32 status =
        aux ? CoreUpdateAuxImageStatus(device, active, 0, request) : CoreUpdateImageStatus(device, active, 0);
    // The real cause goes to the log only; the caller gets its own code, 203 for the image-status
    // and 204 for the auxiliary records in this flow.
    if (status != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "ToveOnlineFlashUpdate: %s not switched (%d)", what, status);
        vrnxPrint("Failed");
        return failure;
    }
    vrnxPrint("Success");
    const char* sets[] = {first, second};
    for (int i = 0; i < 2; ++i) {
        // The update line of the first set was printed before the call, so only the second set
        // needs one here.
        if (i == 1) {
            snprintf(text, sizeof(text), "Updating Adapter %s %s... ", sets[i], what);
            FlowProgress(text);
            vrnxPrint("Success");
        }
        snprintf(text, sizeof(text), "Verifying %s %s data... ", sets[i], what);
        FlowProgress(text);
        OSSSleep(1);
        vrnxPrint("Success");
    }
    return 0;
}

// Step 11: the memo block of the set written, then the image-status and auxiliary records.
SD_INT32 recordVersions(ToveFlow* t)
{
    MultibootFlow* f = &t->base;
    OSSSleep(4);
    // Nothing was written, so the records stay as they are and the adapter is not switched to a
    // set this run never filled.
    if (!t->regionWritten) {
        OSSSleep(2);
        return 0;
    }
    // The memo block goes first: if it fails, the records have not been switched yet and the old
    // set stays active.
    SD_INT32 status = UpdateToveFlashMemoBlockRegion(f->device, &t->image, &t->active);
    if (status != 0)
        return status;
    status = switchRecords(f->device, &t->active, false, 0, 203);
    // The auxiliary records follow only when a board config was merged in this run, and only after
    // the image-status records were switched.
    if (status == 0 && t->boardConfigMerged)
        status = switchRecords(f->device, &t->active, true, 1, 204);
    if (status == 0)
        OSSSleep(2);
    return status;
}

// Steps 12 and 13: 0, 201, 523, 524 or the flow's earlier status.
SD_INT32 endSession(ToveFlow* t, SD_INT32 status)
{
    MultibootFlow* f = &t->base;
    SD_UINT32 ended = SDEndFlashUpdate(f->device->DeviceHandle, 0, t->token);
    if (ended != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "ToveOnlineFlashUpdate: SDEndFlashUpdate 0x%x (%s)", ended,
                       SDGetErrorString(ended));
        // A failure from the writes or the records outranks one from ending the session, so the
        // caller sees the original cause.
        if (status != 0)
            return status;
        vrnxPrint("Unable to end the flash update session of HBA instance %d - %s (0x%x %s)!",
                  f->device->DeviceNumber, f->model, ended, SDGetErrorString(ended));
        return 524;
    }
    // Replaces the token stored at the start of the session with 0, and only once the session has
    // really ended.
    UpdateFlashAccessAdapterEntry(f->device, 0);
    // A failed run stops here, so its half-written set is never activated.
    if (status != 0)
        return status;
    // Online activation is skipped when a changed component or a write asked for a reboot.
    if (t->versionReboot || f->reboot)
        return FLOW_REBOOT;
    SD_UINT32 activated = static_cast<SD_UINT32>(AppActivateOnlineFlashUpdate(f->device));
    if (activated == 0)
        return 0;
    if (activated == SDERR_REBOOT_REQUIRED)
        return FLOW_REBOOT;
    TolmLogMessage(CORE_MSG_DEBUG, "ToveOnlineFlashUpdate: activation 0x%x (%s)", activated,
                   SDGetErrorString(activated));
    // 523 means the data is on the adapter but could not be activated online, and finalMessage()
    // words it as complete with a reboot required. 524 is reported as a failed update.
    return activated == SDERR_ACTIVATION_FAILED ? 523 : 524;
}

// Step 14.
SD_INT32 finalMessage(ToveFlow* t, SD_INT32 status)
{
    MultibootFlow* f = &t->base;
    if (status == 0)
        FlowCompose(f, "Flash update complete. Changes have been saved to adapter.");
    else if (status == FLOW_REBOOT || status == 523)
        FlowCompose(f, "Flash update complete. Changes have been saved to adapter and a reboot is required.");
    else
        FlowCompose(f, "Flash update failed with HBA (Instance %d - %s) with error (%d!", f->device->DeviceNumber,
                    f->model, status);
    return FlowEnd(f, status);
}

// Steps 1 to 8; 0 when the session may start.
SD_INT32 prepareUpdate(ToveFlow* t)
{
    MultibootFlow* f = &t->base;
    SD_INT32 status = FlowRefusePort(f);
    if (status == 0)
        status = checkIdentity(t);
    if (status != 0)
        return status;
    SD_UINT32 setTwo[ILT_TOVE_SLOTS];
    // Needs the chip revision stored by checkIdentity() and must come before validate() and both
    // region loops, which read t->order.
    InitOnlineFlashUpdateSequenceForToveAdapter(t->order, ILT_TOVE_SLOTS, f->chipRev, 1);
    InitOnlineFlashUpdateSequenceForToveAdapter(setTwo, ILT_TOVE_SLOTS, f->chipRev, 2);
    status = FlowReadImage(f);
    if (status == 0)
        status = FlowTakePackagedImage(f);
    if (status == 0)
        status = readAdapter(t);
    SD_INT16 count = 0;
    if (status == 0)
        status = validate(t, &count);
    if (status != 0)
        return status;
    // The combining must handle exactly the number of components that validate() counted; any
    // other result, a failure code included, ends the run with 521.
    if (CombineToveImageComponentsInBuffer(f->combined, f->image, f->imageSize, f->cardType, &f->ids, f->chipRev) !=
        count) {
        FlowValidationFailed(f, 453);
        return 521;
    }
    status = checkRegionSizes(t);
    if (status != 0)
        return status;
    // A failure is not returned here but kept in t->status; the caller then skips the writes and
    // the records, and ends with that status.
    t->status = GetAdapterFlashComponentsVersion(f->device, &t->adapter);
    FlowAnnounce(f);
    // From here on the region data is read from the combined buffer. Clearing the pointer keeps
    // the freed image from being used or released again.
    CoreFree(f->image);
    f->image = NULL;
    return 0;
}

}  // namespace

SD_INT32 ToveOnlineFlashUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset,
                               SD_UINT32 PrimaryOnly)
{
    ToveFlow t(pDevice, pFileName);
    TolmLogMessage(CORE_MSG_DEBUG, "ToveOnlineFlashUpdate: reset flag %u, %u", DisableReset, PrimaryOnly);
    SD_INT32 status = prepareUpdate(&t);
    // No session is open yet, so there is nothing to end on this path.
    if (status != 0)
        return FlowEnd(&t.base, status);
    MultibootFlow* f = &t.base;
    SD_UINT32 started = SDStartFlashUpdate(pDevice->DeviceHandle, 0, &t.token);
    // The open session is not this run's, so the function leaves without calling SDEndFlashUpdate.
    if (started == SDERR_FLASH_SESSION_OPEN) {
        FlowCompose(f, "Flash update session in progress, please wait %u minutes and try again.",
                    kSessionWaitMinutes);
        return FlowEnd(f, 525);
    }
    if (started != 0)
        TolmLogMessage(CORE_MSG_DEBUG, "ToveOnlineFlashUpdate: SDStartFlashUpdate 0x%x (%s)", started,
                       SDGetErrorString(started));
    UpdateFlashAccessAdapterEntry(pDevice, t.token);

    if (t.status == 0)
        writeRegions(&t);
    status = t.status;
    // The guard encloses the switch of the records, the end of the session and the activation. It
    // is left on every path, since neither call in between returns from this function.
    FlashGuardEnter();
    if (status == 0)
        status = recordVersions(&t);
    // Called with a failed status too, so that the session is closed and the first error is kept.
    status = endSession(&t, status);
    FlashGuardLeave();
    return finalMessage(&t, status);
}

SD_INT32 SetAdapterActiveRegion(DUZDevice* pDevice, SD_UINT8 uActiveRegion, SD_UINT8 uComponentRequest)
{
    MultibootFlow f(pDevice, NULL);
    if (pDevice == NULL)
        return 8;
    if (CoreIsAdapterPortInMaintenanceMode(pDevice)) {
        FlowCompose(&f, "Command not supported when adapter port in maintenance mode (HBA %d - %s)!",
                    pDevice->DeviceNumber, f.model);
        return FlowEnd(&f, 66);
    }
    SD_INT32 status = FlowRefusePort(&f);
    if (status != 0)
        return FlowEnd(&f, status);
    SD_INT32 chipType = CoreGetNXCType(pDevice);
    if (chipType >= 25) {
        SD_ACTIVE_REGIONS active;
        memset(&active, 0, sizeof(active));
        status = CoreGetActiveRegions(pDevice, &active);
        if (status != 0)
            return status;
        // The requested set is turned into the one to leave: a request for 2 sets
        // ActiveGlobalRegions to 1, so switchRecords() names the secondary set first.
        active.ActiveGlobalRegions = uActiveRegion == 2 ? 1 : 2;
        // On chip type 27, request 0 switches the image-status records, and any other value
        // switches the auxiliary ones alone and is passed on.
        if (uComponentRequest == 0)
            status = switchRecords(pDevice, &active, false, 0, 203);
        else if (chipType == 27)
            return switchRecords(pDevice, &active, true, uComponentRequest, 204);
        if (chipType == 27)
            return status;
    }
    // Chip types below 25 arrive here without any record having been touched and end with 121.
    FlowCompose(&f, "Current command is not supported with HBA instance %d - %s!", pDevice->DeviceNumber, f.model);
    return FlowEnd(&f, 121);
}
