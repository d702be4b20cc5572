// Combined buffer of a Corsac multiboot image: the regions of the adapter's card type and chip
// revision copied to their image offsets, the FC boot code stamped for the adapter.
#pragma once

#include "coretypes.h"
#include "hbaidentifiers.h"
#include "imagelayout.h"

// Failure byte of the MPI firmware regions (0xD3, 0xE1) when their entry lies outside the image.
#define CORSAC_MPI_COMBINE_FAILED 0xE3u

// Copies the region's bytes from the image to the same offset of the combined buffer (both of size
// bytes): 1 copied, 0 when a pointer is missing or the entry lies outside the image.
SD_INT32 UpdateGenericImageRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                  const ILT_Region_t* region);

// 0, or the failure byte of the region's kind; a code without a kind is not copied and gives 0.
SD_UINT8 CombineCorsacImage(SD_UINT8* combined, const ILT_Region_t* region, const SD_UINT8* image, SD_UINT32 size,
                            const sHbaIdentifiers* ids);

// The number of regions combined (-1 after an entry that could not be fetched), or the first failure
// byte. The combined buffer and the image have the same size.
SD_INT16 CombineCorsacImageComponentsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                              SD_INT16 cardType, const sHbaIdentifiers* ids, SD_UINT16 chipRev);
