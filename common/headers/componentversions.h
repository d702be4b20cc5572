// Component versions of an adapter's flash, their comparison with an image's, and the multiboot
// and family firmware (FFV) version readers.
#pragma once

#include "coretypes.h"
#include "flashversions.h"

struct DUZDevice;

typedef enum _FlashComponent {
    FC_BOOTCODE = 1,
    FC_BOOTCODE_EXP = 2,
    MPI_SOFTROM = 3,
    PCIE_SERDES = 4,
    VDX_BRDCFG = 5,
    FC_BRDCFG = 6,
    FC_PRELOAD = 7,
    FC_SOFTROM = 8,
    VDX_SOFTROM = 9,
    VDX_FW = 10,
    MPI_FW = 11,
    FC_RISC_FW = 12,
    FCOE_RISC_FW = 13,
    CRB_INIT = 14,
    VDX_TUNE = 15,
} FlashComponent;

// 1 version 1 newer, -1 older, 0 equal, -2 for a NULL argument or a second version without a number.
// Pieces are split at "-", ":" and "."; at most four per version are kept, a fifth is ignored.
SD_INT32 VersionCompare(const char* pVersion1, const char* pVersion2);

SD_INT32 GetAdapterFlashComponentsVersion(DUZDevice* pDevice, PFlashComponentVersion pVersions);
SD_INT32 CompareCorsacFlashComponentsVersion(DUZDevice* pDevice, const FlashComponentVersion* pHbaFlashVersions,
                                             const MultibootVersions* pMbiFlashVersions, SD_UINT32 uComponent);
SD_INT32 CompareFlashComponentsVersion(DUZDevice* pDevice, const FlashComponentVersion* pHbaFlashVersions,
                                       const FlashComponentVersion* pMbiFlashVersions, SD_UINT32 uComponent);
SD_INT32 PrintAdapterFlashComponentsVersion(DUZDevice* pDevice, const FlashComponentVersion* pFlashVersion);

SD_INT32 RetrieveFirmwareMBImageVersionFromAdapter(DUZDevice* pDevice, char* pVersionString, SD_INT32 versionLen);
SD_INT32 RetrieveMBIVersionFromAdapter(DUZDevice* pDevice, char* pBuffer, SD_INT32 Len);
SD_INT32 RetrieveFFVVersionFromAdapter(DUZDevice* pDevice, char* pVersion, SD_INT32 Len, SD_UINT32 uOption);
SD_INT32 DisplayFFVVersionFromAdapter(DUZDevice* pDevice, SD_UINT32 uOption);
