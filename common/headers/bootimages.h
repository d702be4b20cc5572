// Common boot images (legacy BIOS, EFI, FCode): recognised, stamped for one adapter and validated.
// m_Data holds dataSize bytes; the image starts at iOffset.
#pragma once

#include "coretypes.h"

BOOL ComputeChecksum(BOOL bUpdate, SD_UINT8* m_Data, SD_UINT32 dataSize, SD_UINT32 iOffset);
BOOL isCommonBIOSImage(const SD_UINT8* m_Data, SD_UINT32 dataSize, SD_UINT32 iOffset);
SD_INT32 UpdateImage(SD_UINT16 subsysDeviceId, SD_UINT16 subsysVendorId, SD_UINT8* m_Data, SD_UINT32 dataSize,
                     const char* HBAModel, const char* ISPString, SD_UINT32 iOffset);
SD_INT32 UpdateiSCSIImage(SD_UINT16 subsysDeviceId, SD_UINT16 subsysVendorId, SD_UINT8* m_Data, SD_UINT32 dataSize,
                          const char* HBAModel, const char* ISPString, SD_UINT32 iOffset);
SD_INT32 Validate(const SD_UINT8* m_Data, SD_UINT32 dataSize, const char* adapterhwtype, SD_UINT32 iOffset);
// fSize is also the number of bytes m_Data holds.
BOOL isBIOSImage(const SD_UINT8* m_Data, SD_UINT32 fSize, SD_UINT32 iOffset);
BOOL isCommonEFIImage(const SD_UINT8* m_Data, const char* hardwareType);
BOOL isCommonFCodeImage(const SD_UINT8* m_Data, const char* hardwareType);
SD_INT32 ValidateEFI(const SD_UINT8* m_Data, SD_UINT32 dataSize, const char* adapterhwtype, SD_UINT32 iOffset);
SD_INT32 UpdateImageEFI(SD_UINT16 subsysDeviceId, SD_UINT16 subsysVendorId, SD_UINT8* m_Data, SD_UINT32 dataSize,
                        const char* ISPString, SD_UINT32 iOffset);
SD_INT32 updateImageFCode(SD_UINT16 subsysDeviceId, SD_UINT16 subsysVendorId, SD_UINT8* m_Data, SD_UINT32 dataSize,
                          const char* ISPString, SD_UINT32 iOffset);
SD_INT32 validateFCode(const SD_UINT8* m_Data, SD_UINT32 dataSize, const char* hardwareType, SD_INT32 iType,
                       SD_UINT32 iOffset);
