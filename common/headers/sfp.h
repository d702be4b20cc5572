// SFP module pages (SFF-8472 A0h and A2h) and SFP firmware file checks.
#pragma once

#include "coretypes.h"

// Declares how an SFP module's 256-byte pages are fetched through an adapter port and how a module
// firmware file is checked. The A0h page is laid over SFPInfo, so its fields are read by name
// instead of by byte offset. The firmware checks exist in two variants, each with one entry that
// takes a file name and one that takes an image already in memory.
struct DUZDevice;

#define SFP_PAGE_SIZE 256
// A 256-byte page is exactly four pieces of this size (4 * 64).
#define SFP_PIECE_SIZE 64
#define SFP_ADDRESS_A0 0xA0
#define SFP_ADDRESS_A2 0xA2
#define SFP_FW_HEADER_SIZE 256
#define SFP_FW_HEADER2_SIZE 189

#define SFP_VENDOR_UNKNOWN 0
#define SFP_VENDOR_AVAGO 1
#define SFP_VENDOR_ACCELINK 2
#define SFP_VENDOR_FINISAR 4

#define SFP_ERR_BAD_SIZE (-25)
#define SFP_ERR_NOT_READABLE (-18)
#define SFP_ERR_CHECKSUM (-22)
#define SFP_ERR_UNSUPPORTED (-23)

// Page A0h with the fields of SFF-8472.
struct SFPInfo {
    // Field order is the page's byte order, so inserting or resizing a field shifts all that
    // follow: VendorName starts at byte 20, VendorPN at 40, CCBase is byte 63 and VendorSN starts
    // at 68.
    SD_UINT8 TransceiverId;
    SD_UINT8 TransceiverExtId;
    SD_UINT8 Connector;
    SD_UINT8 Transceiver[8];
    SD_UINT8 Encoding;
    SD_UINT8 BitRate;
    SD_UINT8 RateID;
    SD_UINT8 Length[6];
    // Fixed-width text padded with blanks, with no terminating NUL; bound reads to 16 bytes.
    SD_UINT8 VendorName[16];
    SD_UINT8 ExtendedCompCodes;
    SD_UINT8 VendorOUI[3];
    SD_UINT8 VendorPN[16];
    SD_UINT8 VendorRev[4];
    SD_UINT8 WaveLength[2];
    SD_UINT8 FCSpeed2;
    SD_UINT8 CCBase;
    SD_UINT8 Option[2];
    SD_UINT8 SignalingRateMax;
    SD_UINT8 SignalingRateMin;
    SD_UINT8 VendorSN[16];
    SD_UINT8 DateCode[8];
    SD_UINT8 DiagMonitoringType;
    SD_UINT8 EnhancedOptions;
    SD_UINT8 SFF8472Comp;
    SD_UINT8 CheckCodeExtendedID;
    SD_UINT8 VendorSpecific[32];
    SD_UINT8 Reserved[21];
    SD_UINT8 SFPFwVer[2];
    SD_UINT8 Reserved2[98];
    SD_UINT8 MCUFwVer[2];
    SD_UINT8 DSPFwVer[3];
    SD_UINT8 Reserved3[2];
};

// Catches a changed total only; two swapped fields of equal size still pass.
static_assert(sizeof(SFPInfo) == SFP_PAGE_SIZE, "SFP page A0h size");

SD_INT32 CoreGetSFPModuleInfo(DUZDevice* device, SFPInfo* info, SD_UINT8 pageSelector);
SD_INT32 CoreReadSFPData(DUZDevice* device, SD_UINT16 address, SD_UINT8* buffer, SD_UINT16 size);
SD_INT32 CoreReadSFPDataEx(DUZDevice* device, SD_SFP_DATA* data, SD_UINT16 size, SD_UINT32 option);
SD_INT32 CoreValidateSFPFirmwareFile(const char* fileName, SD_UINT8 vendor, const char* partNumber,
                                     SD_INT32 skipPartNumber);
SD_INT32 CoreValidateFiniSarSFPFirmwareFile(const char* fileName, SD_UINT8 vendor, const char* partNumber,
                                            SD_INT32 skipPartNumber);
// Checks of a file already in memory (the second halves of the two validators).
SD_INT32 CoreCheckSFPFirmwareImage(const SD_UINT8* image, SD_INT32 size, const char* partNumber,
                                   SD_INT32 skipPartNumber);
SD_INT32 CoreCheckFiniSarSFPFirmwareImage(const SD_UINT8* image, SD_INT32 size, const char* partNumber,
                                          SD_INT32 skipPartNumber);
SD_INT32 CompareDataCheckSum(SD_UINT32 first, SD_UINT32 second);
