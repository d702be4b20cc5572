// Queries of a two-set adapter's flash that the family flows ask: the image-status record of one
// region, and the version of the flash layout table.
#pragma once

#include "coretypes.h"

struct DUZDevice;

SD_INT32 GetAdapterFlashActiveRegionInfo(DUZDevice* pDevice, SD_UINT32 uRegion, SD_UINT8* pStatusMask,
                                         SD_UINT16* pGenerationNumber);

// Version of the adapter's flash layout table (region 0x1C); 0 when it cannot be read.
SD_UINT16 GetAdapterFlashLayoutVersion(DUZDevice* pDevice);
