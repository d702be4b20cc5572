// Combined buffer of a Tove multiboot image.
#include "tovecombine.h"

#include "corelog.h"
#include "corsaccombine.h"
#include "flashdesc.h"
#include "multibootflows.h"
#include "tolm.h"

namespace {

// Builds the combined flash buffer one region at a time: supported region types are copied from
// the image, and some of the copies are then stamped with the adapter's identifiers.
// CombineRegionsInBuffer receives CombineToveImage as its callback, and the region type selects a
// plain copy, a copy with stamping or the CNA boot code update. The helpers report success in
// different ways, so CombineToveImage turns their results into 0 for success or a code for the
// kind of region that failed.
typedef SD_UINT8 (*Stamper)(SD_UINT8*, SD_UINT32, const sHbaIdentifiers*);

constexpr SD_UINT8 kStamped = 0;

// Returns 1 on success and 0 on failure, the reverse of plain. The copy must come before the
// stamp, or the image's bytes would overwrite the stamped identifiers.
SD_INT32 copyAndStamp(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region,
                      const sHbaIdentifiers* ids, Stamper stamp)
{
    if (!UpdateGenericImageRegion(combined, image, size, region))
        return 0;
    // The stamp uses the component's own offset: a component at image + 0x400 is stamped at
    // combined + 0x400, which leaves the source image unchanged.
    SD_UINT8* copy = combined + (ILT_Region_GetComponent(image, size, region) - image);
    return stamp(copy, ILT_Region_GetSize(region), ids) == kStamped ? 1 : 0;
}

SD_UINT8 plain(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region,
               SD_UINT8 failure)
{
    return UpdateGenericImageRegion(combined, image, size, region) ? 0 : failure;
}

}  // namespace

SD_INT32 UpdateFWAPreloadImageRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                     const ILT_Region_t* region, const sHbaIdentifiers* ids)
{
    return copyAndStamp(combined, image, size, region, ids, UpdateFWAPreloadBuffer);
}

SD_INT32 UpdateFCBoardCfgImageRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                     const ILT_Region_t* region, const sHbaIdentifiers* ids)
{
    return copyAndStamp(combined, image, size, region, ids, UpdateFBCBuffer);
}

SD_INT32 UpdateVDXBoardCfgImageRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                      const ILT_Region_t* region, const sHbaIdentifiers* ids)
{
    return copyAndStamp(combined, image, size, region, ids, UpdateVDXBrdCfgBuffer);
}

SD_UINT8 CombineToveImage(SD_UINT8* combined, const ILT_Region_t* region, const SD_UINT8* image, SD_UINT32 size,
                          const sHbaIdentifiers* ids)
{
    // Without a region or identifiers nothing is combined, and the result is the same 0 as for
    // success.
    if (region == NULL || ids == NULL)
        return 0;
    switch (region->regionType) {
    case 0x01:
        return plain(combined, image, size, region, 224);
    case 0x07:
    case 0x11:
        return UpdateCNAFCoEBootCode(combined, image, size, region, ids, ids->deviceNXC) ? 0 : 229;
    case 0x13:
        return UpdateFWAPreloadImageRegion(combined, image, size, region, ids) ? 0 : 218;
    case 0x9E:
        return plain(combined, image, size, region, 230);
    case 0xBA:
        return UpdateFCBoardCfgImageRegion(combined, image, size, region, ids) ? 0 : 210;
    case 0xCF:
        return UpdateVDXBoardCfgImageRegion(combined, image, size, region, ids) ? 0 : 216;
    case 0xD1:
    case 0xD2:
        return plain(combined, image, size, region, 228);
    case 0xD3:
    case 0xE1:
        return plain(combined, image, size, region, 227);
    case 0x101:
        return plain(combined, image, size, region, 225);
    case 0x102:
        return plain(combined, image, size, region, 212);
    case 0x103:
        return plain(combined, image, size, region, 211);
    // An unlisted type is logged and skipped with 0, so the caller cannot tell it from a copied
    // region.
    default:
        TolmLogMessage(CORE_MSG_DEBUG, "CombineToveImage: Unrecognized Image region 0x%X...", region->regionType);
        return 0;
    }
}

SD_INT16 CombineToveImageComponentsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                            SD_INT16 cardType, const sHbaIdentifiers* ids, SD_UINT16 chipRev)
{
    return CombineRegionsInBuffer(combined, image, size, cardType, ids, true, chipRev, CombineToveImage);
}
