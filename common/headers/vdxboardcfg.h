// VDX board configuration (region 0xCF) from the template "VDX27BC.dat".
#pragma once

#include "coretypes.h"
#include "flashdesc.h"

// Builds and writes the VDX board configuration from a template file. The functions fall into
// three layers: reading and adapting the template in a caller's buffer, extracting versions from
// an image, and applying the file to one adapter or to all of them. The buffer functions take the
// size of the buffer and the region code alongside it.
struct DUZDevice;

#define VDX_BOARD_CONFIG_REGION 0xCF
#define VDX_BOARD_CONFIG_TEMPLATE "VDX27BC.dat"
#define VDX_BOARD_CONFIG_SIGNATURE 0x5F4C545Fu
#define VDX_SCRATCH_IMAGE_SIZE 0x20000u

// Judges by the signature word alone, so a match says nothing about the rest of the image.
BOOL isVDXBoardConfigImage(SD_UINT32 signature);
SD_INT32 updateVDXBoardConfigBuffer(DUZDevice* pDevice, const char* pTemplateFile, SD_UINT8* pReadBuffer,
                                    SD_UINT32 bufSize, SD_UINT32 uRegion);
SD_INT32 GetVDXBoardConfigBufferFromFile(DUZDevice* pDevice, const char* pDataFile, SD_UINT8* pReadBuffer,
                                         SD_UINT32 bufSize, SD_UINT32 uRegion);
SD_INT32 GetVDXBrdCfgVersionFromFile(const SD_UINT8* pImage, VdxBoardCfgVersion* pVersion);
SD_INT32 GetAdapterVDXBrdCfgVersion(const SD_UINT8* pImage, VdxBoardCfgVersion* pVersion);
SD_INT32 ReadVDXBoardConfigBufferFromFile(DUZDevice* pDevice, const char* pFileName, VdxBoardCfgVersion* pVersion,
                                          SD_UINT32 uHBAType);
SD_INT32 UpdateVDXBrdCfgFromDatFile(DUZDevice* pDevice, const char* pFileName);
SD_INT32 VPRDUpdateVDXBoardConfigFromFileToHBAPort(DUZDevice* pDevice, const char* pFileName, SD_UINT32 uHBAType);
SD_INT32 UpdateAdapterVDXBoardConfigFromFile(DUZDevice* pDevice, const char* pFileName, SD_INT32 iEnableAllPorts,
                                             SD_UINT32 uHBAType);
SD_INT32 UpdateVDXBoardConfigFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType);
