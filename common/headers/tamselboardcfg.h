// Converged board configuration (region 0x71) of the Tamsel adapters from the template "BC26xx.DAT".
#pragma once

#include "coretypes.h"

// Declares the build and update of the 20480-byte board configuration region from a template, for
// one adapter or for all. The new image and the one read from the adapter are separate buffers, so
// data of the adapter can be carried over into the new image.
struct DUZDevice;

#define TAMSEL_BOARD_CONFIG_REGION 0x71
#define TAMSEL_BOARD_CONFIG_TEMPLATE "BC26xx.DAT"
#define TAMSEL_BOARD_CONFIG_SIZE 20480u
// Byte offset, not a word index: the 32-bit checksum fills bytes 28 to 31.
#define TAMSEL_BOARD_CONFIG_CHECKSUM_OFFSET 28u
#define TAMSEL_MAC_OFFSET 1024u
#define TAMSEL_MAC_PAIRS 16u
#define TAMSEL_SSID_OFFSET 6144u
#define TAMSEL_SSID_FUNCTIONS 16u

SD_INT32 updateTamselBoardConfigBuffer(DUZDevice* pDevice, const char* pTemplateFile, SD_UINT8* pReadBuffer,
                                       SD_UINT32 bufSize, SD_UINT32 uRegion);
SD_INT32 UpdateTamselAdapterBrdCfgFromDatFile(DUZDevice* pDevice, const char* pFileName);
SD_INT32 UpdateCNABoardConfigFromFileToAllHBAs(const char* pBrdCfgFileName, SD_UINT32 uHBAType);
// Only pNewImage is written; pAdapterImage is the read-only source.
void PreserveBrdConfigData_tamsel(SD_UINT8* pNewImage, const SD_UINT8* pAdapterImage);
void GetENodeMacAddress_tamsel(SD_UINT8* pMac, const SD_UINT8* pImage, SD_UINT32 portNumber);
void PrintMacAddresses_tamsel(const SD_UINT8* pImage, SD_UINT32 portNumber);
void PrintENodeMacAddress(const SD_UINT8* pMac);
SD_UINT32 ComputeFeatureConfigAreaChecksum(SD_UINT8* pBuffer, SD_UINT32 size, SD_UINT32 checksumOffset);
SD_INT32 ValidateTamselBrdConfigChecksum(SD_UINT8* pBuffer, SD_UINT32 size, SD_UINT32 checksumOffset);
