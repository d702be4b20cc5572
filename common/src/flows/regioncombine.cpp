// Combined buffer of a multiboot image: the regions of the adapter's card type copied to their image
// offsets (boot codes stamped for the adapter) and the layout table re-stamped at the start.
#include <cstring>

#include "cardtypes.h"
#include "corelog.h"
#include "flashlayouttable.h"
#include "multibootflows.h"
#include "pcirom.h"
#include "tolm.h"

namespace {

// The component's bytes inside the combined buffer after the copy, or NULL when it was not copied.
SD_UINT8* copyRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region)
{
    // A NULL from here becomes 0 in the Update functions and then a region-specific failure code
    // in the Combine switches.
    if (combined == NULL || image == NULL || region == NULL)
        return NULL;
    const SD_UINT8* source = ILT_Region_GetComponent(image, size, region);
    if (source == NULL) {
        TolmLogMessage(CORE_MSG_ERROR, "Region 0x%x lies outside the image", region->regionType);
        return NULL;
    }
    // The component keeps the offset it has in the image: one found at image + 0x4000 goes to
    // combined + 0x4000. The offsets in the layout table therefore stay valid for the combined
    // buffer, which must be at least as large as the image.
    SD_UINT8* target = combined + (source - image);
    memcpy(target, source, ILT_Region_GetSize(region));
    return target;
}

// A "KFLT" locator behind the chain when the chain's end is found inside the region.
bool locatorFits(const SD_UINT8* data, SD_UINT32 length)
{
    const SD_UINT8* end = GetBootCodeEnd(data, length);
    // Without a recognisable end there is no place to look for a locator, so the region is
    // accepted.
    if (end == NULL)
        return true;
    // Bytes left from the end of the chain to the end of the region: with a length of 0x10000 and
    // the end at 0xF000, the locator check may look at 0x1000 bytes.
    SD_UINT32 rest = static_cast<SD_UINT32>(data + length - end);
    return ValidateFLTLocator(end, rest) != 0;
}

// Changes the copied region in place and returns 0 on success. The deviceId argument is the one
// the Combine switch chose for the region type, while ids holds the adapter's own. ids is
// dereferenced here, so callers test it for NULL first.
SD_INT32 stampAll(SD_UINT8* data, const ILT_Region_t* region, const sHbaIdentifiers* ids, SD_UINT16 deviceId)
{
    return UpdateAllPciHeaders(data, ILT_Region_GetSize(region), static_cast<SD_UINT16>(ids->vendorId),
                               static_cast<SD_UINT16>(ids->deviceId), deviceId, ids->acHBAModel);
}

// Takes the same arguments as stampAll() and has the same NULL rule, but goes through the iSCSI
// header update.
SD_INT32 stampIscsi(SD_UINT8* data, const ILT_Region_t* region, const sHbaIdentifiers* ids, SD_UINT16 deviceId)
{
    return UpdateiSCSIPciHeaders(data, ILT_Region_GetSize(region), static_cast<SD_UINT16>(ids->vendorId),
                                 static_cast<SD_UINT16>(ids->deviceId), deviceId, ids->acHBAModel);
}

// Turns the pointer into the 1 for success and 0 for failure that the Update functions share. The
// Combine switches reverse this: 0 is success there.
SD_INT32 plainCopy(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region)
{
    return copyRegion(combined, image, size, region) != NULL ? 1 : 0;
}

// Returns 0, the switches' success value, so the region is counted although nothing was copied. An
// image with types 0x07 and 0x99 run through CombineImage() gives a count of 2 with one region in
// the buffer.
SD_UINT8 unrecognized(const ILT_Region_t* region)
{
    TolmLogMessage(CORE_MSG_DEBUG, "CombineImage: Unrecognized Image Type...\n");
    TolmLogMessage(CORE_MSG_DEBUG, "Region 0x%x not copied", region->regionType);
    return 0;
}

}  // namespace

SD_INT16 CombineRegionsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, SD_INT16 cardType,
                                const sHbaIdentifiers* ids, bool byChipRev, SD_UINT16 chipRev, CombineSwitch combine)
{
    SD_INT16 count = 0;
    SD_UINT32 entries = ILT_Header_GetRegionCount(image, size);
    for (SD_UINT32 i = 0; i < entries; ++i) {
        ILT_Region_t region;
        if (ILT_Region_GetRegionByIndex(image, size, i, &region) == NULL) {
            count = -1;
            continue;
        }
        // Entries of other card types are neither copied nor counted, so their area of the
        // combined buffer is left as the caller supplied it.
        if (!CardTypeComapre(region.swapModeCardType, static_cast<SD_UINT16>(cardType)))
            continue;
        // Families that pass byChipRev as false ignore the revision altogether; their chipRev of 0
        // is only a filler.
        if (byChipRev && !HwRevComapre(chipRev, region.chipRev))
            continue;
        SD_UINT8 failure = combine(combined, &region, image, size, ids);
        // The first failing region ends the run. Its code is returned in place of the count, and
        // the layout table is not stamped.
        if (failure != 0) {
            TolmLogMessage(CORE_MSG_ERROR, "Region 0x%x not combined (%u)", region.regionType, failure);
            return failure;
        }
        count++;
    }
    // Done after the copies, when the loop has run to its end. A failure is only logged and the
    // count is returned all the same.
    if (!UdpateTimeStamp(combined, size, image, size))
        TolmLogMessage(CORE_MSG_ERROR, "Layout table of the combined image not stamped");
    return count;
}

SD_INT32 UpdateFirmware(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region)
{
    return plainCopy(combined, image, size, region);
}

SD_INT32 UpdateMPIConfigParams(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                               const ILT_Region_t* region)
{
    return plainCopy(combined, image, size, region);
}

SD_INT32 UpdateNICBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region)
{
    // The NIC boot code is copied without stamping any IDs, but its locator is still checked. On a
    // 0 from the locator check the copied bytes remain in the buffer.
    SD_UINT8* data = copyRegion(combined, image, size, region);
    return data != NULL && locatorFits(data, ILT_Region_GetSize(region)) ? 1 : 0;
}

SD_INT32 UpdateFCoEBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region,
                            const sHbaIdentifiers* ids, SD_UINT16 deviceId)
{
    SD_UINT8* data = copyRegion(combined, image, size, region);
    // The order of the tests matters: stamping works on the copy and dereferences ids, so both
    // must be non-NULL before it runs. The source image is const and keeps its original headers.
    if (data == NULL || ids == NULL || stampAll(data, region, ids, deviceId) != 0)
        return 0;
    // The locator is looked for only after stamping, so the check sees the region as it will be
    // used.
    return locatorFits(data, ILT_Region_GetSize(region)) ? 1 : 0;
}

SD_INT32 UpdateCNAFirmware(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region)
{
    return plainCopy(combined, image, size, region);
}

// Same path as the plain FCoE boot code, locator check included; the difference lies in the device
// ID the switch passes.
SD_INT32 UpdateR7VFCoEBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                               const ILT_Region_t* region, const sHbaIdentifiers* ids, SD_UINT16 deviceId)
{
    return UpdateFCoEBootCode(combined, image, size, region, ids, deviceId);
}

SD_INT32 UpdateCNAFCoEBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                               const ILT_Region_t* region, const sHbaIdentifiers* ids, SD_UINT16 deviceId)
{
    SD_UINT8* data = copyRegion(combined, image, size, region);
    // Copies and stamps like UpdateFCoEBootCode() but does not look for a locator behind the boot
    // code.
    return data != NULL && ids != NULL && stampAll(data, region, ids, deviceId) == 0 ? 1 : 0;
}

SD_INT32 UpdateR7VNICBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                              const ILT_Region_t* region)
{
    return UpdateNICBootCode(combined, image, size, region);
}

// No header is stamped here: the device ID only reaches the log and the identifiers are not used.
SD_INT32 UpdateCNANICBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                              const ILT_Region_t* region, const sHbaIdentifiers*, SD_UINT16 deviceId)
{
    TolmLogMessage(CORE_MSG_DEBUG, "NIC boot code for device 0x%x", deviceId);
    return plainCopy(combined, image, size, region);
}

SD_INT32 UpdateR7VNICPartition(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                               const ILT_Region_t* region)
{
    return plainCopy(combined, image, size, region);
}

SD_INT32 UpdateR7ViSCSIBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                const ILT_Region_t* region, const sHbaIdentifiers* ids, SD_UINT16 deviceId)
{
    SD_UINT8* data = copyRegion(combined, image, size, region);
    // Follows the copy, stamp, locator order of the FCoE version, with the iSCSI header update in
    // the middle.
    if (data == NULL || ids == NULL || stampIscsi(data, region, ids, deviceId) != 0)
        return 0;
    return locatorFits(data, ILT_Region_GetSize(region)) ? 1 : 0;
}

SD_INT32 UpdateCNAiSCSIBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                const ILT_Region_t* region, const sHbaIdentifiers* ids, SD_UINT16 deviceId)
{
    SD_UINT8* data = copyRegion(combined, image, size, region);
    // Succeeds once the copy is made and stamped; unlike the R7V version it does not depend on a
    // locator.
    return data != NULL && ids != NULL && stampIscsi(data, region, ids, deviceId) == 0 ? 1 : 0;
}

SD_INT32 UpdateCNACRBInitRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                const ILT_Region_t* region)
{
    return plainCopy(combined, image, size, region);
}

SD_INT32 UpdateCNAPegTuneRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                const ILT_Region_t* region)
{
    return plainCopy(combined, image, size, region);
}

SD_INT32 UpdateR7VBoardConfigRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                    const ILT_Region_t* region)
{
    return plainCopy(combined, image, size, region);
}

SD_INT32 UpdateCNABootLoaderRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                   const ILT_Region_t* region)
{
    return plainCopy(combined, image, size, region);
}

// Gives 0 on success or a code that depends on the region type, so the log entry of
// CombineRegionsInBuffer() points to the kind of region. If stamping a 0x07 region fails,
// UpdateFCoEBootCode() returns 0 and this function 236.
SD_UINT8 CombineImage(SD_UINT8* combined, const ILT_Region_t* region, const SD_UINT8* image, SD_UINT32 size,
                      const sHbaIdentifiers* ids)
{
    switch (region->regionType) {
    case 0x01:
        return UpdateFirmware(combined, image, size, region) ? 0 : 235;
    case 0x07:
        return UpdateFCoEBootCode(combined, image, size, region, ids, 0x8001) ? 0 : 236;
    case 0x2E:
        return UpdateNICBootCode(combined, image, size, region) ? 0 : 239;
    case 0x40:
        return UpdateFirmware(combined, image, size, region) ? 0 : 238;
    case 0x41:
        return UpdateMPIConfigParams(combined, image, size, region) ? 0 : 234;
    case 0x45:
        return UpdateFirmware(combined, image, size, region) ? 0 : 237;
    default:
        return unrecognized(region);
    }
}

// Several types share a handler but not always a failure code: a failed iSCSI boot code gives 233
// for type 0x4F and 236 for 0x7C or 0x7D. The three FCoE types are all stamped with 0x8021.
SD_UINT8 CombineR7VImage(SD_UINT8* combined, const ILT_Region_t* region, const SD_UINT8* image, SD_UINT32 size,
                         const sHbaIdentifiers* ids)
{
    switch (region->regionType) {
    case 0x07:
        return UpdateR7VFCoEBootCode(combined, image, size, region, ids, 0x8021) ? 0 : 236;
    case 0x2E:
        return UpdateR7VNICBootCode(combined, image, size, region) ? 0 : 239;
    case 0x4F:
        return UpdateR7ViSCSIBootCode(combined, image, size, region, ids, 0x8022) ? 0 : 233;
    case 0x70:
        return UpdateCNACRBInitRegion(combined, image, size, region) ? 0 : 239;
    case 0x71:
        return UpdateR7VBoardConfigRegion(combined, image, size, region) ? 0 : 239;
    case 0x72:
        return UpdateCNABootLoaderRegion(combined, image, size, region) ? 0 : 239;
    case 0x73:
        return UpdateCNAPegTuneRegion(combined, image, size, region) ? 0 : 239;
    case 0x74:
    case 0x97:
        return UpdateCNAFirmware(combined, image, size, region) ? 0 : 235;
    case 0x78:
    case 0x79:
        return UpdateR7VNICBootCode(combined, image, size, region) ? 0 : 236;
    case 0x7A:
    case 0x7B:
        return UpdateR7VNICPartition(combined, image, size, region) ? 0 : 236;
    case 0x7C:
    case 0x7D:
        return UpdateR7ViSCSIBootCode(combined, image, size, region, ids, 0x8022) ? 0 : 236;
    case 0x7E:
    case 0x7F:
        return UpdateR7VFCoEBootCode(combined, image, size, region, ids, 0x8021) ? 0 : 236;
    default:
        return unrecognized(region);
    }
}

// Two FCoE boot codes are told apart by the ID they are stamped with: 0x07 gets 0x2031 and 0xA2
// gets 0x8031. A new type needs its own case here, or it is logged and counted without being
// copied.
SD_UINT8 CombineTamselImage(SD_UINT8* combined, const ILT_Region_t* region, const SD_UINT8* image,
                            SD_UINT32 size, const sHbaIdentifiers* ids)
{
    switch (region->regionType) {
    case 0x01:
    case 0x97:
    case 0xA4:
        return UpdateCNAFirmware(combined, image, size, region) ? 0 : 235;
    case 0x07:
        return UpdateCNAFCoEBootCode(combined, image, size, region, ids, 0x2031) ? 0 : 236;
    case 0x2E:
        return UpdateCNANICBootCode(combined, image, size, region, ids, 0x8030) ? 0 : 239;
    case 0x4F:
        return UpdateCNAiSCSIBootCode(combined, image, size, region, ids, 0x8032) ? 0 : 233;
    case 0x70:
        return UpdateCNACRBInitRegion(combined, image, size, region) ? 0 : 239;
    case 0x72:
        return UpdateCNABootLoaderRegion(combined, image, size, region) ? 0 : 239;
    case 0x73:
        return UpdateCNAPegTuneRegion(combined, image, size, region) ? 0 : 239;
    case 0xA2:
        return UpdateCNAFCoEBootCode(combined, image, size, region, ids, 0x8031) ? 0 : 236;
    default:
        return unrecognized(region);
    }
}

namespace {

SD_INT32 UpdateResetSequence(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region)
{
    return plainCopy(combined, image, size, region);
}

SD_INT32 UpdateMiniDumpTemplates(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                 const ILT_Region_t* region)
{
    return plainCopy(combined, image, size, region);
}

}  // namespace

// There is no case for 0x01 or 0x07, so such entries are passed over by unrecognized(). Types 0xA3
// and 0xB1 are handled in this switch alone, with the failure codes 231 and 232.
SD_UINT8 CombineOndraImage(SD_UINT8* combined, const ILT_Region_t* region, const SD_UINT8* image, SD_UINT32 size,
                           const sHbaIdentifiers* ids)
{
    switch (region->regionType) {
    case 0x2E:
        return UpdateCNANICBootCode(combined, image, size, region, ids, 0x8040) ? 0 : 239;
    case 0x4F:
        return UpdateCNAiSCSIBootCode(combined, image, size, region, ids, 0x8042) ? 0 : 233;
    case 0x70:
        return UpdateCNACRBInitRegion(combined, image, size, region) ? 0 : 239;
    case 0x72:
        return UpdateCNABootLoaderRegion(combined, image, size, region) ? 0 : 239;
    case 0x73:
        return UpdateCNAPegTuneRegion(combined, image, size, region) ? 0 : 239;
    case 0x97:
    case 0xA4:
        return UpdateCNAFirmware(combined, image, size, region) ? 0 : 235;
    case 0xA2:
        return UpdateCNAFCoEBootCode(combined, image, size, region, ids, 0x8044) ? 0 : 236;
    case 0xA3:
        return UpdateMiniDumpTemplates(combined, image, size, region) ? 0 : 231;
    case 0xB1:
        return UpdateResetSequence(combined, image, size, region) ? 0 : 232;
    default:
        return unrecognized(region);
    }
}

SD_INT16 CombineImageComponentsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                        SD_INT16 cardType, const sHbaIdentifiers* ids)
{
    // Selection is by card type alone; entries that differ only in chip revision are all copied.
    return CombineRegionsInBuffer(combined, image, size, cardType, ids, false, 0, CombineImage);
}

SD_INT16 CombineR7VImageComponentsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                           SD_INT16 cardType, const sHbaIdentifiers* ids)
{
    // Uses the same selection as CombineImageComponentsInBuffer() and differs only in the switch
    // that handles each region.
    return CombineRegionsInBuffer(combined, image, size, cardType, ids, false, 0, CombineR7VImage);
}

SD_INT16 CombineTamselImageComponentsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                              SD_INT16 cardType, const sHbaIdentifiers* ids, SD_UINT16 chipRev)
{
    // Entries for another chip revision are skipped and not counted, so an expected count to
    // compare with must be worked out for the same revision.
    return CombineRegionsInBuffer(combined, image, size, cardType, ids, true, chipRev, CombineTamselImage);
}

SD_INT16 CombineOndraImageComponentsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                             SD_INT16 cardType, const sHbaIdentifiers* ids, SD_UINT16 chipRev)
{
    // Selects by card type and chip revision like the Tamsel version, then applies the Ondra
    // device IDs.
    return CombineRegionsInBuffer(combined, image, size, cardType, ids, true, chipRev, CombineOndraImage);
}
