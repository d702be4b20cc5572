// FC board-configuration carry-over between flash copies and PLDM package detection.
#pragma once

#include "coretypes.h"

struct DUZDevice;

#define FC_BRDCFG_SIGNATURE 0x28464243u
#define FC_BRDCFG_MERGE_SPAN 0xE78u

// Carries the adapter's SFP poll, BBCR and FEC settings into the new region and reseals it.
// Both regions must hold 0xE78 bytes and the new header's Length words; -1 leaves both unchanged.
SD_INT32 CorePreserveFCBrdCfgData(DUZDevice* pDevice, const SD_UINT8* pHBaBuffer, SD_UINT32 uHbaSize,
                                  SD_UINT8* pFileBuffer, SD_UINT32 uFileSize);
// uSize is the file's size: a header size past it gives 0.
SD_UINT32 CoreGetPLDMFwImageHeaderSize(const SD_UINT8* pBuffer, SD_UINT32 uSize);
BOOL CoreIsPLDMFwImage(const SD_UINT8* pBuffer, SD_UINT32 uSize);
