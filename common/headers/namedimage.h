// Update from an image file named on the command line ("/b"): one port, or every adapter.
#pragma once

#include "coretypes.h"

struct DUZDevice;

// Whether the family filter of the command line admits a chip type.
bool FamilyFilterAdmits(SD_UINT32 uHBAFamilyType, SD_INT32 chipType);

SD_INT32 DoFlashUpdateAdapterPortFromFile(DUZDevice* pDevice, const char* pMBIFileName, SD_UINT16 DisableReset,
                                          SD_UINT32 uHBAFamilyType, SD_INT32 bAllPorts, SD_INT32 WithMainHeader,
                                          SD_INT32 WithMainFooter);
SD_INT32 DoFlashUpdateAllAdaptersFromFile(const char* pMBIFileName, SD_UINT16 DisableReset,
                                          SD_UINT32 uHBAFamilyType, SD_INT32 bUpdateAllPorts);
