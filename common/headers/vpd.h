// Vital product data: keyword lookup, keyword rewrite with checksum, checks and display.
#pragma once

#include "coretypes.h"

// Reads, checks, changes and prints vital product data. The buffer functions work on raw data with
// an explicit size, while those taking only a device start from the adapter. Tags divide the data
// into sections, and keywords are looked up inside them.
struct DUZDevice;

#define VPD_SIZE 512u
#define VPD_SIZE_CNA 1024u

// In the PCI format 0x82, 0x90 and 0x91 are large resource tags followed by a two-byte length, low
// byte first; 0x78 is a single-byte end tag without a length.
#define VPD_TAG_ID_STRING 0x82
#define VPD_TAG_READ_ONLY 0x90
#define VPD_TAG_READ_WRITE 0x91
#define VPD_TAG_END 0x78

SD_INT32 retrieveSpecificVpdField(DUZDevice* pDevice, const char* pVpdTag, char* pRetData, SD_INT32 strSize);
// Changes the caller's buffer in place, so writing it to the adapter is a separate step.
SD_INT32 UpdateVpdField(SD_UINT8* pVpdBuffer, SD_UINT32 iVpdSize, const char* pVpdTag, const char* pFieldData);
SD_INT32 verifyVpdChecksum(const SD_UINT8* pVpdBuffer, SD_UINT32 vpdSize);
BOOL IsBlankVpd(const SD_UINT8* pVpdBuffer, SD_UINT32 iVpdSize);
SD_INT32 verifyVpdStartTag(const SD_UINT8* pVpdBuffer, SD_UINT32 vpdSize);
SD_INT32 verifyVpdEndTag(const SD_UINT8* pVpdBuffer, SD_UINT32 vpdSize);
char* getVpdTagField(const char* opcode, const SD_UINT8* vpdBuffer, SD_UINT32 len_value, char* retString,
                     SD_INT32 iStrSize);
SD_INT32 getSerialNoFromVPD(const SD_UINT8* pVpdBuffer, SD_UINT32 vpdSize, char* pSerialNo, SD_INT32 strSize);
SD_INT32 checkVpdCheckSum(DUZDevice* pDevice);
SD_INT32 parseVPD(SD_UINT8* vpdBuf, SD_UINT32 vpdBufSize);

SD_INT32 GetHBAVPDData(DUZDevice* pDevice);
SD_INT32 GetAllHBAsVPDData();
void DisplayVpdInfo(DUZDevice* pDevice, const SD_UINT8* vpd, SD_UINT32 vpdSize);
void printVpdFieldData(const SD_UINT8* item, SD_UINT32 itemSize, BOOL skipVersions);
void printVpdField(const SD_UINT8* item, SD_UINT32 itemSize);
void printField(const SD_UINT8* item, SD_UINT32 itemSize);
void printVdp(const SD_UINT8* vpd, SD_UINT32 vpdSize);
void printVdp2(const SD_UINT8* vpd, SD_UINT32 vpdSize);
void printTags(const SD_UINT8* vpd, SD_UINT32 vpdSize);
void DumpVpd(const SD_UINT8* vpd, SD_UINT32 vpdSize);
