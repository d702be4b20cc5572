// Identity of the adapter an image or a region buffer is prepared for.
#pragma once

#include "coretypes.h"

typedef struct _sHbaIdentifiers {
    SD_UINT32 vendorId;  // subsystem vendor ID
    SD_UINT32 deviceId;  // subsystem device ID
    SD_UINT32 deviceNumber;
    SD_UINT32 region;
    SD_UINT32 bufSize;
    SD_UINT16 deviceNXC;  // PCI device ID
    SD_UINT16 chipRev;
    char acHBAModel[32];
    SD_UINT8 reserved[224];
    SD_UINT16 cardType;
    SD_UINT32 iReserved[253];
} sHbaIdentifiers;
