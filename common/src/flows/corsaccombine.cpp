// Combined buffer of a Corsac multiboot image.
#include "corsaccombine.h"

#include <cstring>

#include "corelog.h"
#include "multibootflows.h"
#include "tolm.h"

namespace {

// Carries the image's regions into a combined buffer, routed by region type.
// CombineCorsacImageComponentsInBuffer hands CombineCorsacImage to CombineRegionsInBuffer as its
// callback, and that callback picks a copy routine and a failure code. The plain copy reports 1
// for success, while the callback reports 0, so the helper here turns one convention into the
// other.
SD_UINT8 generic(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region,
                 SD_UINT8 failure)
{
    return UpdateGenericImageRegion(combined, image, size, region) ? 0 : failure;
}

}  // namespace

// Returns 1 once the region is copied, 0 for a null argument or a region outside the image. The
// combined buffer must be at least as long as the image, because the bounds check covers the
// source side.
SD_INT32 UpdateGenericImageRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                  const ILT_Region_t* region)
{
    if (combined == NULL || image == NULL || region == NULL)
        return 0;
    const SD_UINT8* source = ILT_Region_GetComponent(image, size, region);
    if (source == NULL) {
        TolmLogMessage(CORE_MSG_ERROR, "Region 0x%x lies outside the image", region->regionType);
        return 0;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "UpdateGenericImageRegion: Region offset = 0x%x", ILT_Region_GetOffset(region));
    // The region keeps its image offset: data found at image + 0x2000 lands at combined + 0x2000,
    // so region headers read from the combined buffer still point at the right bytes.
    memcpy(combined + (source - image), source, ILT_Region_GetSize(region));
    TolmLogMessage(CORE_MSG_DEBUG, "UpdateGenericImageRegion: Finished!");
    return 1;
}

SD_UINT8 CombineCorsacImage(SD_UINT8* combined, const ILT_Region_t* region, const SD_UINT8* image, SD_UINT32 size,
                            const sHbaIdentifiers* ids)
{
    // A null region or ids gives 0, the same value as a finished copy.
    if (region == NULL || ids == NULL)
        return 0;
    TolmLogMessage(CORE_MSG_DEBUG, "CombineCorsacImage: device 0x%x, chip revision 0x%x, region 0x%x, card types 0x%x",
                   ids->deviceNXC, ids->chipRev, region->chipRev, region->swapModeCardType);
    switch (region->regionType) {
    case 0x01:
        return UpdateCNAFirmware(combined, image, size, region) == 1 ? 0 : 0xE0;
    case 0x07:
        return UpdateCNAFCoEBootCode(combined, image, size, region, ids, ids->deviceNXC) ? 0 : 0xE5;
    case 0x66:
        return generic(combined, image, size, region, 0xE2);
    case 0x9E:
        return generic(combined, image, size, region, 0xE6);
    case 0xD1:
        return generic(combined, image, size, region, 0xE4);
    case 0xD2:
        return generic(combined, image, size, region, 0xE1);
    case 0xD3:
    case 0xE1:
        return generic(combined, image, size, region, CORSAC_MPI_COMBINE_FAILED);
    // An unlisted type is logged and left uncopied by this callback, and does not count as a
    // failure.
    default:
        TolmLogMessage(CORE_MSG_DEBUG, "CombineCorsacImage: Unrecognized Image region 0x%X...", region->regionType);
        return 0;
    }
}

SD_INT16 CombineCorsacImageComponentsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                              SD_INT16 cardType, const sHbaIdentifiers* ids, SD_UINT16 chipRev)
{
    TolmLogMessage(CORE_MSG_DEBUG, "CombineCorsacImageComponentsInBuffer: cardtype %d", cardType);
    SD_INT16 count = CombineRegionsInBuffer(combined, image, size, cardType, ids, true, chipRev, CombineCorsacImage);
    TolmLogMessage(CORE_MSG_DEBUG, "CombineCorsacImageComponentsInBuffer: combined/updated %d images for cardtype %d",
                   count, cardType);
    return count;
}
