// Chip-type classification of an adapter port by its PCI device ID.
#pragma once

#include "coretypes.h"

// Classifies an adapter port, giving one overall chip-type number and separate answers by speed or
// family. The port is passed by pointer, const in all but one query, while the two host queries at
// the end take no port.
struct DUZDevice;

// Chip-type number 0 to 27 (12 for an unlisted ID).
typedef SD_INT32 CoreNxcType;

#define NXC_TYPE_DEFAULT 12

// CoreNxcType is only an alias of SD_INT32, so the compiler does not catch it being mixed up with
// the other results.
CoreNxcType CoreGetNXCType(const DUZDevice* device);
SD_INT32 CoreGetNXC4GbType(const DUZDevice* device);
SD_INT32 CoreGetNXC8GbType(const DUZDevice* device);
SD_INT32 CoreGetNXC16GbType(const DUZDevice* device);
SD_INT32 CoreGetNXC32GbType(const DUZDevice* device);
SD_INT32 CoreGetNXC64GbType(const DUZDevice* device);
SD_INT32 CoreGetNXC80xxType(const DUZDevice* device);
SD_INT32 CoreGetCNAType(const DUZDevice* device);
SD_INT32 CoreGetNXC16GbOrvieuType(DUZDevice* device);

SD_UINT32 CoreIsR7V(const DUZDevice* device);
SD_UINT32 CoreIsTamsel(const DUZDevice* device);
SD_UINT32 CoreIsTamdra(const DUZDevice* device);
SD_UINT32 CoreIsOndra(const DUZDevice* device);
SD_UINT32 CoreIsSuvanto(const DUZDevice* device);
SD_UINT32 CoreIsCorsac(const DUZDevice* device);
SD_UINT32 CoreIsTove(const DUZDevice* device);

SD_UINT32 CoreIsHostSystemType(const char* type);
SD_UINT32 CoreIsHostSystemEFISupportedType();
