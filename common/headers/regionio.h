// Flash region I/O through the management library, and the process-wide user flash request.
#pragma once

#include "coretypes.h"

struct DUZDevice;

#define OPTROM_FILE_NAME_SIZE 260

typedef struct _OptionROMUserRequest {
    SD_INT32 adapterNo;
    SD_UINT32 Region;
    char optROMFile[OPTROM_FILE_NAME_SIZE];
    SD_UINT32 iFileSize;
    SD_UINT8 activateFw;
    SD_UINT8 typeFw;
    SD_UINT8 acReserved[58];
    SD_UINT32 iReserved;
} OptionROMUserRequest, *POptionROMUserRequest;

extern POptionROMUserRequest g_ptrOptionROMRequest;

SD_INT32 addUserOptionROMRequest(const char* request, const char* inFile);
POptionROMUserRequest getUserOptionROMReq();
void freeUserOptionROMReq();

SD_INT32 GetOptionROMRegionSize(DUZDevice* pDevice, SD_UINT32 regionNo, SD_UINT32* regionSize);
SD_INT32 GetOptionROMRegionData(DUZDevice* pDevice, SD_UINT8* pOptionROMBuffer, SD_UINT32 regionNo,
                                SD_UINT32* regionSize);
SD_INT32 getHBAOptionROMInfos(DUZDevice* pDevice, SD_UINT8* OptionROMBuffer, SD_UINT32 RegionNo);
SD_INT32 GetOptionRomRegionLayout(DUZDevice* pDevice, PDUZ_OPT_ROM_LAYOUT* pDUZOptRomLayout, SD_UINT32 uRegionNo,
                                  SD_UINT32* uRegionRetSize);

// As AppUpdateOptionRomEx, but 0x20000100 is returned unchanged.
SD_INT32 AppUpdateOptionRomExStatus(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                                    SD_UINT16 DisableReset);
SD_INT32 AppUpdateOptionRomEx(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                              SD_UINT16 DisableReset);
SD_INT32 AppUpdateOptionRomEx2(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                               SD_UINT16 DisableReset);
SD_INT32 AppUpdateOptionRomEx3(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                               SD_UINT16* DisableReset);
SD_INT32 AppActivateOnlineFlashUpdate(DUZDevice* pDevice);

// Run-wide note of a write answered 0x20000100, kept when the path or flow then fails: noted by the
// writers, taken (and cleared) by the engine.
void FlowNoteReboot();
bool FlowTakeReboot();
