// Firmware data files: validation, the table buffer for the version readers, and the preload
// table update of every adapter that has a template in its directory.
#pragma once

#include "coretypes.h"

struct DUZDevice;

// The preload template of a chip type, NULL for a chip type without one.
const char* FwPreloadTemplateOfChip(SD_INT32 chipType);

SD_INT32 ValidateFirmwareDataFile(DUZDevice* pDevice, SD_UINT32 uRegion, const char* pFwAreaDatFile,
                                  SD_UINT8* pFwAreaBuffer, SD_UINT32 bufSize);
SD_INT32 PopulateFwPreloadTableBufferReadFromFile(DUZDevice* pDevice, SD_UINT32 uRegion, SD_UINT32 uRegionSize,
                                                  const char* pFwAreaDatFile);
SD_INT32 UpdateAdapterFirmwareTableFromFile(DUZDevice* pDevice, const char* pFileName);
SD_INT32 UpdateFWPreloadTableToAllHBAs(const char* pFwPreloadFileName, SD_UINT32 uHBAType);

// The message of a failed validation or table build.
void PrintFirmwareDataFileFailure(SD_INT32 status, DUZDevice* device, const char* file, const char* model);

// All-adapter and per-port table updaters.
SD_INT32 UpdateFirmwareTableFromFileToAllAdapters(SD_UINT32 uRegion, const char* pFileName);
SD_INT32 UpdateAllHBAsWithSpecificFlashRegionFromFile(SD_UINT32 uRegion, const char* pFileName);
SD_INT32 VPRDUpdateFirmwarePreloadTableFromFileToTamselHBAPort(DUZDevice* pDevice, const char* pFileName,
                                                               SD_UINT32 uHBAType);
SD_INT32 VPRDUpdateFirmwarePreloadTableFromFileToFCHBAPort(DUZDevice* pDevice, const char* pFileName,
                                                           SD_UINT32 uHBAType);
SD_INT32 VPRDUpdateFirmwarePreloadTableFromFileToHBAPort(DUZDevice* pDevice, const char* pFileName, SD_UINT32 uHBAType);
SD_INT32 VPRDUpdateFirmwarePreloadTableFromFileToAllTamselHBAs(const char* pFileName, SD_UINT32 uHBAType);
SD_INT32 VPRDUpdateFirmwarePreloadTableFromFileToAllFCHBAs(const char* pFileName, SD_UINT32 uHBAType);
SD_INT32 VPRDUpdateFirmwarePreloadTableFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType);
SD_INT32 UpdateFCPreloadTableFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType);
