// Image-status record of one region as the family flows ask about it.
#pragma once

#include "coretypes.h"

struct DUZDevice;

SD_INT32 GetAdapterFlashActiveRegionInfo(DUZDevice* pDevice, SD_UINT32 uRegion, SD_UINT8* pStatusMask,
                                         SD_UINT16* pGenerationNumber);
