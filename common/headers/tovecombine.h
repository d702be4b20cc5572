// Combined buffer of a Tove multiboot image: the regions of the adapter's card type and chip revision
// copied to their image offsets, boot code, preload area and board configurations adapted to it.
#pragma once

#include "coretypes.h"
#include "hbaidentifiers.h"
#include "imagelayout.h"

// Copy the region, then stamp the copy with the adapter's subsystem IDs and a new checksum: 1 done,
// 0 when the copy or the stamp failed (wrong signature, entry outside the image).
SD_INT32 UpdateFWAPreloadImageRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                     const ILT_Region_t* region, const sHbaIdentifiers* ids);
SD_INT32 UpdateFCBoardCfgImageRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                     const ILT_Region_t* region, const sHbaIdentifiers* ids);
SD_INT32 UpdateVDXBoardCfgImageRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                      const ILT_Region_t* region, const sHbaIdentifiers* ids);

// 0, or the failure code (210 to 230) of the region's kind; a code without a kind is not copied.
SD_UINT8 CombineToveImage(SD_UINT8* combined, const ILT_Region_t* region, const SD_UINT8* image, SD_UINT32 size,
                          const sHbaIdentifiers* ids);

// The number of regions combined (-1 after an entry that could not be fetched), or the first failure
// code. The combined buffer and the image have the same size.
SD_INT16 CombineToveImageComponentsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                            SD_INT16 cardType, const sHbaIdentifiers* ids, SD_UINT16 chipRev);
