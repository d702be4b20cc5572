// Multiboot update flows of the adapter families and the table that maps update path codes to them.
#pragma once

#include "coretypes.h"

struct DUZDevice;

// The family flows; each is defined in its own file.
SD_INT32 CNAOptionROMRegionUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset);
SD_INT32 CNAR7WRevA0ptionROMRegionUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset);
SD_INT32 CNATamselOptionROMRegionUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset);
SD_INT32 CorsacFlashUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset);
SD_INT32 CorsacOnlineFlashUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset);
SD_INT32 ToveOnlineFlashUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset,
                               SD_UINT32 PrimaryOnly);
// Makes set 2 (or 1) of a two-set adapter the active one without writing images; a nonzero component
// request switches that auxiliary component instead (chip type 27 only).
SD_INT32 SetAdapterActiveRegion(DUZDevice* pDevice, SD_UINT8 uActiveRegion, SD_UINT8 uComponentRequest);
SD_INT32 VPRDFlashRegionUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT32 Region);

typedef SD_INT32 (*FamilyFlow)(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset);
typedef SD_INT32 (*RegionFlow)(DUZDevice* pDevice, const char* pFileName, SD_UINT32 Region);

// The flow of path codes 9 to 14; online selects the Corsac online flow. Paths whose flow is not
// built in answer "Operation not supported yet" (19).
SD_INT32 RunFamilyFlow(SD_INT32 pathCode, bool online, DUZDevice* pDevice, const char* pFileName,
                       SD_UINT16 DisableReset);
// The firmware-only update of one region.
SD_INT32 RunRegionFlow(DUZDevice* pDevice, const char* pFileName, SD_UINT32 Region);
