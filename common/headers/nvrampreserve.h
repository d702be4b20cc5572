// Carry-over of an adapter's own settings into a new 512-byte NVRAM image before it is written.
#pragma once

#include "coretypes.h"

struct DUZDevice;

#define OPTION_ROM_UNUSED_STRETCH_SIZE 0x40000u

SD_INT32 PreserveNvramData(DUZDevice* device, SD_UINT8* newImage, SD_INT32 useDefaults);
// newImage and existing are 512-byte NVRAM images.
SD_INT32 PreserveFirmwareNVRAMData(SD_UINT8* newImage, const SD_UINT8* existing, SD_INT32 type);
SD_INT32 PreserveAltWWNNVRAMData(SD_UINT8* newImage, const SD_UINT8* existing);
SD_INT32 PreserveMACAddressNVRAMData(SD_UINT8* newImage, const SD_UINT8* existing);
// Copies the stretches at 0x40000 and 0xC0000 that both images hold.
SD_INT32 PreserveOptionROMUnusedData(SD_UINT8* newImage, SD_UINT32 newSize, const SD_UINT8* existing,
                                     SD_UINT32 existingSize);
