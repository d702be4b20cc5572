// Image layout table (ILT) at the start of a multiboot image: header, region entries, timestamp
// and card-type lists. Entries are decoded from the little-endian image into these records.
#pragma once

#include "coretypes.h"
#include "flashversions.h"
#include "imagestatus.h"

#define ILT_HEADER "KFIM"
#define ILT_HEADER_V2 "KILT"
#define ILT_MAX_TABLE_VERSION 5
#define ILT_HEADER_SIZE 32u
#define ILT_ENTRY_SIZE 32u
#define ILT_CARDTYPE_HEADER_SIZE 8u
#define ILT_CARDTYPE_LIST_SIZE 8u
#define ILT_CARDTYPE_ENTRY_SIZE 8u
#define ILT_MAX_ENTRIES 256u
#define ILT_MAX_LIST_ENTRIES 1024u

#define ILT_STATUS_BAD_SIGNATURE 450
#define ILT_STATUS_NO_CARD_TYPE 451
#define ILT_STATUS_CHIP_REVISION 505
#define ILT_STATUS_TABLE_VERSION 506
#define ILT_STATUS_BAD_ENTRY 507

typedef struct _ILT_Header_t {
    char signature[4];
    SD_UINT16 tableVersion;
    SD_UINT16 tableLength;
    SD_UINT16 tableChecksum;
    SD_UINT16 numOfEntries;
    SD_UINT8 cardtypeexists;
    SD_UINT8 imageVersion[3];
    SD_UINT8 imageBuildMonth;
    SD_UINT8 imageBuildDay;
    SD_UINT16 imageBuildYear;
    SD_UINT8 options;
    SD_UINT8 ffvMajor;
    SD_UINT8 ffvMinor;
    SD_UINT8 ffvSubminor;
    SD_UINT8 ffvBuild;
    SD_UINT8 actcomplevel;
} ILT_Header_t;

typedef struct _ILT_Region_t {
    SD_UINT16 regionType;
    SD_UINT8 regionVerLen;
    SD_UINT8 regionVerMajor;
    SD_UINT8 regionVerMinor;
    SD_UINT8 regionVerUpdate;
    SD_UINT16 offsetLo;
    SD_UINT16 offsetHi;
    SD_UINT16 sizeLo;
    SD_UINT16 sizeHi;
    SD_UINT16 swapModeCardType;
    SD_UINT16 chipRev;
} ILT_Region_t;

typedef struct _ILT_Timestamp_t {
    SD_UINT16 regionType;
    SD_UINT8 regionVerLen;
    SD_UINT8 regionVerMajor;
    SD_UINT8 regionVerMinor;
    SD_UINT8 regionVerSubMinor;
    SD_UINT16 dateYear;
    SD_UINT8 dateMonth;
    SD_UINT8 dateDay;
    SD_UINT8 timeHour;
    SD_UINT8 timeMin;
    SD_UINT8 funSource;
    SD_UINT8 originatorID;
} ILT_Timestamp_t;

typedef struct _ILT_CardTypeList_t {
    SD_UINT16 listForCardType;
    SD_UINT16 noEntriesInList;
    SD_UINT32 entriesOffset;  // byte offset of the list's first entry in the image
} ILT_CardTypeList_t;

typedef struct _ILT_CardTypeList_Entry_t {
    SD_UINT16 vendorID;
    SD_UINT16 deviceID;
    SD_UINT16 subSystemVID;
    SD_UINT16 subSystemDID;
} ILT_CardTypeList_Entry_t;

// Accessors. Every one is given the image and its size; a table that does not fit gives 0 or NULL.
BOOL ILT_Header_Read(const SD_UINT8* buffer, SD_UINT32 bufSize, ILT_Header_t* header);
BOOL ILT_Header_CompareSignature(const SD_UINT8* buffer, SD_UINT32 bufSize);
SD_UINT16 ILT_Header_GetTableVersion(const SD_UINT8* buffer, SD_UINT32 bufSize);
BOOL ILT_Header_IsTableVersionMatched(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16 ver);
SD_UINT16 ILT_Header_GetTableLength(const SD_UINT8* buffer, SD_UINT32 bufSize);
SD_UINT16 ILT_Header_GetTableCheckSum(const SD_UINT8* buffer, SD_UINT32 bufSize);
SD_UINT16 ILT_Header_GetNumOfRegionEntries(const SD_UINT8* buffer, SD_UINT32 bufSize);
// Number of region entries without the timestamp: 0 when numOfEntries is 0 or 1.
SD_UINT32 ILT_Header_GetRegionCount(const SD_UINT8* buffer, SD_UINT32 bufSize);
ILT_Region_t* ILT_Region_GetRegionByIndex(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT32 index,
                                          ILT_Region_t* region);
ILT_Timestamp_t* ILT_Region_GetTimeStampEntry(const SD_UINT8* buffer, SD_UINT32 bufSize, ILT_Timestamp_t* stamp);
char* ILT_Header_GetImageVersion(const SD_UINT8* buffer, SD_UINT32 bufSize, char* out, SD_UINT32 outSize);
SD_INT32 ILT_Header_GetImageVersionNoSeparator(const SD_UINT8* buffer, SD_UINT32 bufSize, char* out,
                                               SD_UINT32 outSize);
SD_INT32 ILT_Header_GetImageHeaderSize(const SD_UINT8* buffer, SD_UINT32 bufSize);

// Component offset and size joined from their halves.
SD_UINT32 ILT_Region_GetOffset(const ILT_Region_t* region);
SD_UINT32 ILT_Region_GetSize(const ILT_Region_t* region);
// The component's bytes inside the image, or NULL when the entry points outside it.
const SD_UINT8* ILT_Region_GetComponent(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region);

// Family region lists.
#define ILT_R7V_SLOTS 8
#define ILT_TAMSEL_SLOTS 13
#define ILT_ONDRA_SLOTS 10
#define ILT_CORSAC_SLOTS 14
#define ILT_TOVE_SLOTS 20
void ILT_InitR7VRegionsToUpdate(SD_UINT32* regions, SD_UINT32 slots, SD_UINT16 adapterChipRev);
void ILT_InitTamselRegionsToUpdate(SD_UINT32* regions, SD_UINT32 slots);
void ILT_InitOndraRegionsToUpdate(SD_UINT32* regions, SD_UINT32 slots);
void ILT_InitCorsacSecuredOnlineRegionsToUpdate(SD_UINT32* regions, SD_UINT32 slots);
void ILT_InitToveOnlineRegionsToUpdate(SD_UINT32* regions, SD_UINT32 slots);

// Header validators: 0, 450, 451, 505, 506 or 507.
SD_INT32 ValidateILTImageHeader(SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, const SD_UINT8* buffer,
                                SD_UINT32 bufsize, SD_UINT16 adapterChipRev);
SD_INT32 ValidateTamselILTImageHeader(SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, const SD_UINT8* buffer,
                                      SD_UINT32 bufsize, SD_UINT16 adapterChipRev);
SD_INT32 ValidateOndraILTImageHeader(SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, const SD_UINT8* buffer,
                                     SD_UINT32 bufsize, SD_UINT16 adapterChipRev);
SD_INT32 ValidateCorsacILTImageHeader(SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, const SD_UINT8* buffer,
                                      SD_UINT32 bufsize, SD_UINT16 adapterChipRev);
SD_INT32 ValidateToveILTImageHeader(SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, const SD_UINT8* buffer,
                                    SD_UINT32 bufsize, SD_UINT16 adapterChipRev);

// Regions-to-update counters: 0, 450 or 506 (the count is traced only).
SD_INT32 ValidateILTImageRegionsToUpdate(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                         const SD_UINT32* flashUpdateSequence, SD_UINT16 iMaxSeqSize,
                                         SD_UINT16 adapterChipRev);
SD_INT32 ValidateTamselILTImageRegionsToUpdate(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                               const SD_UINT32* flashUpdateSequence, SD_UINT16 iMaxSeqSize,
                                               SD_UINT16 adapterChipRev);
SD_INT32 ValidateOndraILTImageRegionsToUpdate(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                              const SD_UINT32* flashUpdateSequence, SD_UINT16 iMaxSeqSize,
                                              SD_UINT16 adapterChipRev);
SD_INT32 ValidateCorsacILTImageRegionsToUpdate(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                               const SD_UINT32* flashUpdateSequence, SD_UINT16 iMaxSeqSize,
                                               SD_UINT16 adapterChipRev);
SD_INT32 ValidateToveILTImageRegionsToUpdate(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                             const SD_UINT32* flashUpdateSequence, SD_UINT16 iMaxSeqSize,
                                             SD_UINT16 adapterChipRev);

// 0, or -4 when the first component of uRegion is larger than the adapter's region.
SD_INT32 ValidateILTRegionLen(const SD_UINT8* pBuffer, SD_UINT32 bufSize, SD_UINT32 uRegion, SD_UINT32 uRegionSize);
SD_INT32 GetILTImageBuildDate(const SD_UINT8* pFlashImageBuffer, SD_UINT32 bufSize,
                              PMultibootVersions pMultibootVersions);
BOOL ILT_ValidateILTHeader(const SD_UINT8* buffer, SD_UINT32 buflen);

// Image-status record helpers.
void resetImageStatusHeader(SD_UINT8** pBuffer, SD_INT32 iRegionSet);
void getImageStatusHeader(PIMAGESTATUSREGION pImgStatBuffer, const SD_UINT8* pBuffer);
SD_UINT8 getAuxImageStatusBitMap(const SD_UINT8* pBuffer);
SD_UINT8 getAuxiliaryComponentBitmapMask(const SD_UINT8* pBuffer, SD_UINT8 uComponentBitNumber);
SD_UINT32 validateImageStatusChecksum(SD_UINT8* pBuffer, SD_UINT32 uBufferSize, SD_UINT32 iChkSumInitOffset);

// Chip-revision rule of a component: 0 fits, else -3, -12, -13, -15 or -16.
SD_INT32 ValidateImageChipRevision(const ILT_Region_t* region, SD_UINT16 adapterChipRev);
// Copies the component into out (outSize bytes available); -1 for a missing entry or a component
// outside the image or larger than out, nothing copied.
SD_INT32 GetSpecificImageComponentInBuffer(SD_UINT8* out, SD_UINT32 outSize, const SD_UINT8* buffer,
                                           SD_UINT32 bufSize, const ILT_Region_t* region);
