// Steps both Corsac update flows share: what each region of the write orders is, the layout read,
// validation, combine with the region-size check, and the walk over the combined entries.
#include <cstdio>

#include "cardtypes.h"
#include "corelog.h"
#include "corememory.h"
#include "corsaccombine.h"
#include "corsacflow.h"
#include "corsacimage.h"
#include "devicelist.h"
#include "imagelayout.h"
#include "oss.h"
#include "regionio.h"
#include "sdmapi.h"
#include "tolm.h"

namespace {

// Takes an image from validation to flash for a flow object that carries all shared state. The
// layout read fills flow->layout, validation sets the card type, the versions and the entry count,
// and the combine step needs those results plus an allocated flow->combined. The write walk then
// reads entries from the combined buffer, sizes them by the adapter's layout and hands the buffers
// to a writer supplied by the caller. Fit and content are checked before that walk, so a mismatch
// is found while the flash is still untouched.
const SD_UINT16 kRegionsToValidate = 13;
const SD_UINT32 kBootCode = 0x07;
const SD_UINT32 kEntryPause = 5;
// Replaces the region's own failure code when the library reports a firmware lockdown.
const SD_INT32 kLockdown = 467;

// A row whose version pointers are null has plain progress text; the other rows hold a format with
// exactly three integers, which must match the three member pointers beside it. 0xE1 and 0xD3
// print the same MPI version fields. The order of the rows does not set the write order, which the
// caller's order array decides.
const CorsacFlowRegion kRegions[] = {
    {0x9E, CorsacRegionKind::Signature, "Updating Adapter Signature... ", nullptr, nullptr, nullptr, false, NULL, 510,
     510},
    {0x07, CorsacRegionKind::BootCode, "Updating Adapter FC Boot Code... ", nullptr, nullptr, nullptr, false,
     "Verifying Adapter FC Boot Code... ", 458, 458},
    {0xE1, CorsacRegionKind::ExtendedMpi, "Updating Adapter Extended MPI FW version %d.%02d.%02d... ",
     &MultibootVersions::NewMpiFwVersionMajor, &MultibootVersions::NewMpiFwVersionMinor,
     &MultibootVersions::NewMpiFwVersionSubMinor, true, "Verifying Adapter Extended MPI Fw... ", 511, 511},
    {0xD3, CorsacRegionKind::Mpi, "Updating Adapter MPI FW version %d.%02d.%02d ... ",
     &MultibootVersions::NewMpiFwVersionMajor, &MultibootVersions::NewMpiFwVersionMinor,
     &MultibootVersions::NewMpiFwVersionSubMinor, true, "Verifying Adapter MPI Fw... ", 511, 511},
    {0xD1, CorsacRegionKind::Vdx, "Updating Adapter VDX FW version %d.%02d.%02d... ",
     &MultibootVersions::NewEdcFwVersionMajor, &MultibootVersions::NewEdcFwVersionMinor,
     &MultibootVersions::NewEdcFwVersionSubMinor, true, "Verifying Adapter VDX Fw... ", 512, 511},
    {0x01, CorsacRegionKind::Risc, "Updating Adapter FC RISC FW version %d.%02d.%02d... ",
     &MultibootVersions::NewRiscFwVersionMajor, &MultibootVersions::NewRiscFwVersionMinor,
     &MultibootVersions::NewRiscFwVersionSubMinor, true, "Verifying Adapter FC RISC Fw... ", 459, 459},
};

// Every entry of the code that the flow takes fits size, the boot code with the layout table behind it.
bool entriesFit(const MultibootFlow* flow, SD_UINT32 code, SD_UINT32 size)
{
    if (ValidateILTRegionLen(flow->combined, flow->imageSize, code, size) != 0)
        return false;
    SD_UINT32 entries = ILT_Header_GetRegionCount(flow->combined, flow->imageSize);
    // Kept in 64 bits so that adding the table to an entry size cannot wrap. With a 0x1000-byte
    // region, a 0xFF0-byte boot code and a 0x20-byte table need 0x1010 bytes and are refused.
    SD_UINT64 table = code == kBootCode ? FlowTableLength(flow) : 0;
    for (SD_UINT32 i = 0; i < entries; ++i) {
        ILT_Region_t entry;
        if (ILT_Region_GetRegionByIndex(flow->combined, flow->imageSize, i, &entry) != NULL &&
            entry.regionType == code && FlowTakesEntry(flow, &entry, false) &&
            ILT_Region_GetSize(&entry) + table > size)
            return false;
    }
    return true;
}

// Whether the flow takes an entry the write order writes: without one the records would switch to a
// set the run never wrote.
bool writesARegion(const MultibootFlow* flow, const SD_UINT32* order, SD_UINT32 orderSize)
{
    SD_UINT32 entries = ILT_Header_GetRegionCount(flow->combined, flow->imageSize);
    for (SD_UINT32 i = 0; i < entries; ++i) {
        ILT_Region_t entry;
        if (ILT_Region_GetRegionByIndex(flow->combined, flow->imageSize, i, &entry) == NULL ||
            !FlowTakesEntry(flow, &entry, false))
            continue;
        // A match needs a nonzero order slot, an entry of that type and a region of that code in
        // the adapter's layout. Zero slots are padding, and a size of 0 means the write walk would
        // skip the code.
        for (SD_UINT32 o = 0; o < orderSize; ++o)
            if (order[o] != 0 && order[o] == entry.regionType && FlowRegionSize(flow, order[o], false) != 0)
                return true;
    }
    return false;
}

}  // namespace

const CorsacFlowRegion* CorsacFlowRegionOf(SD_UINT32 code)
{
    return FlowRegionOf(kRegions, code);
}

// The major pointer alone decides whether versions are printed, so a row must set all three
// pointers or none. Version 4, 2, 7 prints as 4.02.07.
void CorsacFlowProgress(const MultibootFlow* flow, const CorsacFlowRegion& r)
{
    if (r.major == nullptr) {
        FlowProgress(r.progress);
        return;
    }
    char text[FLOW_MESSAGE_SIZE];
    snprintf(text, sizeof text, r.progress, flow->versions.*r.major, flow->versions.*r.minor, flow->versions.*r.sub);
    FlowProgress(text);
}

void CorsacFlowModel(MultibootFlow* flow)
{
    const DEVICENODEPROPERTY& node = flow->device->DeviceNodeProperty;
    // The precision limits the read to the size of the Model array, so a model name that fills it
    // without a terminator is still copied correctly.
    snprintf(flow->model, sizeof flow->model, "%.*s", static_cast<int>(sizeof node.Model), node.Model);
}

// Failure messages print flow->model, so CorsacFlowModel has to run first.
SD_INT32 ReadCorsacFlowLayout(MultibootFlow* flow)
{
    SD_UINT32 size = 0;
    SD_INT32 status = GetOptionRomRegionLayout(flow->device, &flow->layout, 0xFF, &size);
    // A query that succeeds but yields no layout or no regions is turned into status 36, so later
    // steps can rely on a layout with entries.
    if (status == 0 && (flow->layout == NULL || flow->layout->NoOfRegions == 0))
        status = 36;
    if (status != 0)
        FlowCompose(flow, "Unable to validate flash layout tables of HBA instance %d - %s!",
                    flow->device->DeviceNumber, flow->model);
    return status;
}

// On success flow->cardType, flow->versions and *count are set for the combine step. The number in
// the message and the returned status differ in several branches, so a change to one must not be
// assumed to change the other.
SD_INT32 ValidateCorsacFlowImage(MultibootFlow* flow, const SD_UINT32* order, SD_INT16* count)
{
    FlowProgress("Validating Flash Image File... ");
    SD_INT32 status =
        ValidateCorsacILTImageRegionsToUpdate(flow->image, flow->imageSize, order, kRegionsToValidate, flow->chipRev);
    if (status == 0)
        status = ValidateCorsacILTImageHeader(flow->ids.deviceId, flow->ids.vendorId, flow->image, flow->imageSize,
                                              flow->chipRev);
    // An image that does not suit the adapter is reported with the text for 451 but returned as
    // 34.
    if (status == 451) {
        FlowValidationFailed(flow, 451);
        return 34;
    }
    if (status != 0)
        return FlowValidationFailed(flow, status);
    flow->cardType = ILT_TamselCardTypeList_GetMyCardTypeFromCardList(flow->image, flow->imageSize,
                                                                      flow->ids.deviceId, flow->ids.vendorId);
    // -1 means that the card list has no match for these device and vendor IDs.
    if (flow->cardType == -1) {
        FlowValidationFailed(flow, 451);
        return 520;
    }
    *count = HowManyImagesForCardTypeGeneric(flow->image, flow->imageSize, flow->cardType, flow->chipRev);
    // The count must be positive and as many components must validate as there are matching
    // entries, so one bad component rejects the whole image.
    if (*count <= 0 || ValidateCorsacImageComponents(flow->image, flow->imageSize, static_cast<SD_UINT16>(*count),
                                                    flow->cardType, &flow->versions, &flow->ids) != *count) {
        FlowValidationFailed(flow, 452);
        return 522;
    }
    return 0;
}

// The count must come from ValidateCorsacFlowImage for the same image and card type; a different
// number of combined regions gives 521.
SD_INT32 CombineCorsacFlowImage(MultibootFlow* flow, const SD_UINT32* order, SD_UINT32 orderSize, SD_INT16 count)
{
    if (CombineCorsacImageComponentsInBuffer(flow->combined, flow->image, flow->imageSize, flow->cardType, &flow->ids,
                                             flow->chipRev) != count) {
        FlowValidationFailed(flow, 453);
        return 521;
    }
    // Checks the whole order before anything is written, so a late region that is too large cannot
    // leave the adapter partly updated.
    for (SD_UINT32 o = 0; o < orderSize; ++o) {
        SD_UINT32 size = FlowRegionSize(flow, order[o], false);
        if (order[o] == 0 || size == 0 || entriesFit(flow, order[o], size))
            continue;
        TolmLogMessage(CORE_MSG_DEBUG, "Region 0x%x does not fit the adapter's %u bytes", order[o], size);
        FlowCompose(flow, "Incompatible flash image (Region size mismatched)!");
        return 34;
    }
    if (!writesARegion(flow, order, orderSize)) {
        FlowValidationFailed(flow, 452);
        return 522;
    }
    return 0;
}

// Needs the boot-code backup in the given slot to exist already. False means that the buffer must
// not be written.
bool PrepareCorsacBootCode(MultibootFlow* flow, int slot, SD_UINT8* buffer, SD_UINT32 size)
{
    if (flow->backup[slot] == NULL) {
        TolmLogMessage(CORE_MSG_DEBUG, "No boot-code backup to preserve the defaults");
        vrnxPrint("Failed");
        return false;
    }
    if (FlowPreserveDefaults(flow, slot, buffer, size) != 0) {
        // Clears the message text, leaving the caller to compose the one for the failed run.
        flow->message[0] = '\0';
        return false;
    }
    return true;
}

// Returns 0 when FlowWritten accepts the status, otherwise the lockdown code or the failure code
// passed in. The buffer stays with the caller.
SD_INT32 WriteCorsacFlowRegion(MultibootFlow* flow, SD_UINT32 target, SD_UINT8* buffer, SD_UINT32 size,
                               SD_UINT16* reset, SD_INT32 failure)
{
    SD_INT32 status = AppUpdateOptionRomEx3(flow->device, buffer, target, size, reset);
    if (!FlowWritten(status)) {
        vrnxPrint("Failed");
        return static_cast<SD_UINT32>(status) == SDERR_FW_LOCKDOWN ? kLockdown : failure;
    }
    vrnxPrint("Success");
    // A required reboot is a successful write. The flag is set here and not cleared, so one such
    // region marks the whole run.
    if (static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED)
        flow->reboot = true;
    return 0;
}

// The outer loop follows the order array, which must hold CORSAC_ORDER_SIZE codes, so regions are
// written in that order and not in the order of the image. If several entries match one code, each
// is passed to the writer for the same region.
SD_INT32 WriteCorsacFlowRegions(MultibootFlow* flow, const SD_UINT32* order, const CorsacEntryWriter& write)
{
    SD_UINT32 entries = ILT_Header_GetRegionCount(flow->combined, flow->imageSize);
    for (SD_UINT32 o = 0; o < CORSAC_ORDER_SIZE; ++o) {
        const CorsacFlowRegion* r = CorsacFlowRegionOf(order[o]);
        SD_UINT32 size = FlowRegionSize(flow, order[o], false);
        if (r == NULL || size == 0)
            continue;
        for (SD_UINT32 i = 0; i < entries; ++i) {
            ILT_Region_t entry;
            if (ILT_Region_GetRegionByIndex(flow->combined, flow->imageSize, i, &entry) == NULL ||
                entry.regionType != r->code || !FlowAllRegions() || !FlowTakesEntry(flow, &entry, r->byRevision))
                continue;
            // The buffer has the size of the adapter's region, and for boot code it is built with
            // the layout table. A null buffer skips the entry without ending the run.
            SD_UINT8* buffer = FlowRegionBuffer(flow, &entry, size, r->kind == CorsacRegionKind::BootCode);
            if (buffer == NULL)
                continue;
            SD_INT32 status = write(*r, buffer, size);
            // The pause and the release come before the status test, so a failed write frees its
            // buffer too.
            OSSSleep(kEntryPause);
            CoreFree(buffer);
            if (status != 0)
                return status;
        }
    }
    return 0;
}
