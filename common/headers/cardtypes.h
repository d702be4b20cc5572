// Card-type lists of an image layout table, region-entry matching, the table timestamp and
// the checksum, byte and endian helpers of the image engine.
#pragma once

#include "coretypes.h"
#include "imagelayout.h"

// Card-type header at 32 x (numOfEntries + 1): the number of lists, or 0 when it lies outside the image.
BOOL ILT_CardType_Header_GetCardListHeader(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16* noCardTypeList);
SD_UINT16 ILT_CardType_Header_GetNumOfCardTypeList(const SD_UINT8* buffer, SD_UINT32 bufSize);
// List index: NULL when the list (header and entries) does not lie inside the image, when it has more
// than 1024 entries, or for an index from 1 that is not below noCardTypeList.
ILT_CardTypeList_t* ILT_CardTypeList_GetCardTypeListByIndex(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                            SD_UINT32 index, ILT_CardTypeList_t* list);
// The list after previous (the first list for a NULL previous), under the same conditions.
ILT_CardTypeList_t* ILT_CardTypeList_GetNextCardTypeList(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                         const ILT_CardTypeList_t* previous, ILT_CardTypeList_t* list);
ILT_CardTypeList_Entry_t* ILT_CardTypeList_GetEntry(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                    const ILT_CardTypeList_t* list, SD_UINT32 index,
                                                    ILT_CardTypeList_Entry_t* entry);
BOOL ILT_CardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t* entry, SD_UINT32 subsysDeviceId,
                                       SD_UINT32 subsysVendorId);
BOOL ILT_TamselCardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t* entry, SD_UINT32 subsysDeviceId,
                                             SD_UINT32 subsysVendorId);
BOOL ILT_CardTypeList_SearchSignatureInDefaultCardList(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                       SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId);
SD_INT16 ILT_CardTypeList_GetMyCardTypeFromCardList(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                    SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId);
SD_INT16 ILT_R7VCardTypeList_GetMyCardTypeFromCardList(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                       SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId);
SD_INT16 ILT_TamselCardTypeList_GetMyCardTypeFromCardList(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                          SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId);

void ResetSwapBit(SD_UINT16* cardType);
BOOL CardTypeComapre(SD_UINT16 cardType_1, SD_UINT16 cardType_2);
BOOL HwRevComapre(SD_UINT16 adapterChipRev, SD_UINT16 imageChipRev);
// Counters of region entries serving a card type; -1 when the entries do not lie inside the image.
SD_INT16 HowManyImagesForCardType(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_INT16 cardType);
SD_INT16 HowManyImagesForCardTypeGeneric(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_INT16 cardType,
                                         SD_UINT16 adapterChipRev);

// Copies the source table into the combined image, stamps the local time and reseals tableChecksum;
// 0 when a pointer is null or the table, timestamp or checksum words lie outside either buffer.
BOOL UdpateTimeStamp(SD_UINT8* updatedbuffer, SD_UINT32 updatedSize, const SD_UINT8* buffer, SD_UINT32 bufSize);
SD_INT32 GetImageTimeStamp(const SD_UINT8* buffer, SD_UINT32 bufSize);

// One's complement of the 16-bit sum of the little-endian words n, n - 1, ..., 1 (words past bufSize
// bytes are not added).
SD_UINT16 HLPR_Sum16(const SD_UINT8* buf, SD_UINT32 bufSize, SD_UINT32 size);
SD_UINT16 CalculateChksum(const SD_UINT8* buf, SD_UINT32 bufSize, SD_UINT32 words);
// Traces the 32-bit sum of the words n ... 1 and returns 0.
SD_UINT32 HLPR_Sum32(const SD_UINT8* buf, SD_UINT32 bufSize, SD_UINT32 size);
SD_UINT32 HLPR_GetDoubleWord(SD_UINT16 lo, SD_UINT16 hi);
SD_UINT8 HLPR_GetByte0(SD_UINT32 input);
SD_UINT8 HLPR_GetByte1(SD_UINT32 input);
SD_UINT8 HLPR_GetByte2(SD_UINT32 input);
SD_UINT8 HLPR_GetByte3(SD_UINT32 input);
SD_UINT32 HLPR_BEndian4(const SD_UINT8* p);
