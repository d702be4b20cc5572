// The walk of a multiboot image's region entries shared by the family component validators.
#pragma once

#include "cardtypes.h"
#include "corelog.h"
#include "coretypes.h"
#include "hbaidentifiers.h"
#include "imagelayout.h"
#include "tolm.h"

// Validates every region entry (with filtered, only those of the card type and the adapter's chip
// revision): the count accepted, the first failure code, or -1 when the entries do not lie inside
// the image.
template <typename Versions>
SD_INT16 ValidateIltRegions(const char* name, bool filtered, const SD_UINT8* buffer, SD_UINT32 bufSize,
                            SD_INT16 cardType, Versions v, const sHbaIdentifiers* hba,
                            SD_INT16 (*validate)(const ILT_Region_t*, const SD_UINT8*, SD_UINT32, Versions,
                                                 const sHbaIdentifiers*))
{
    if (buffer == NULL)
        return 0;
    if (ILT_Header_GetNumOfRegionEntries(buffer, bufSize) > ILT_MAX_ENTRIES)
        return -1;
    SD_UINT16 chipRev = hba != NULL ? hba->chipRev : 0;
    SD_UINT32 count = ILT_Header_GetRegionCount(buffer, bufSize);
    SD_INT16 accepted = 0;
    for (SD_UINT32 i = 0; i < count; i++) {
        ILT_Region_t region;
        if (ILT_Region_GetRegionByIndex(buffer, bufSize, i, &region) == NULL)
            return -1;
        if (filtered && !(CardTypeComapre(region.swapModeCardType, static_cast<SD_UINT16>(cardType)) &&
                          HwRevComapre(chipRev, region.chipRev)))
            continue;
        SD_INT16 status = validate(&region, buffer, bufSize, v, hba);
        if (status != 0) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: region 0x%x refused with %d", name, region.regionType, status);
            return status;
        }
        accepted++;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: %d regions validated", name, accepted);
    return accepted;
}
