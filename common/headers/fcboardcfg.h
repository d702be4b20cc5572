// FC board configuration with its serdes table (region 0xBA) from the template "K27FBC.dat".
#pragma once

#include "coretypes.h"

// Applies an FC board configuration template to a single port or to all adapters, and compares the
// template's version with a port's. updateTamselFCBoardCfgBuffer takes the adapter's own region
// data along with the template.
struct DUZDevice;

#define FC_BOARD_CONFIG_TEMPLATE "K27FBC.dat"

// The status is an unsigned 16-bit value, unlike the signed 32-bit status of the other functions,
// so a check for a negative result can never succeed here.
SD_UINT16 UpdateFCBoardConfigFromFileToAllHBAs(const char* pFCBrdCfgFileName, SD_UINT32 uHBAType);
SD_INT32 UpdateAdapterFCBoardConfigFromFile(DUZDevice* pDevice, const char* pFCBrdCfgFileName,
                                            SD_INT32 iEnableAllPorts, SD_UINT32 uHBAType);
SD_INT32 CompareFCBoardConfigVersion(DUZDevice* pDevice, const char* pFCBrdCfgFileName);
SD_INT32 VPRDUpdateFCBoardConfigFromFileToHBAPort(DUZDevice* pDevice, const char* pFCBoardConfigFileName,
                                                  SD_UINT32 uHBAType);
SD_INT32 UpdateFCBoardCfgFromDatFile(DUZDevice* pDevice, SD_UINT32 uRegion, const char* pFileName);
SD_INT32 updateTamselFCBoardCfgBuffer(DUZDevice* pDevice, const char* pTemplateFile, SD_UINT8* pRetBufferFromAdapter,
                                      SD_UINT32 bufSize, SD_UINT32 uRegion);
SD_INT32 VPRDUpdateFCBoardConfigFromFileToAllHBAs(const char* pFCBoardConfigFileName, SD_UINT32 uHBAType);
