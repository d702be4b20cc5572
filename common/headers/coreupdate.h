// Core services of the update paths: BIOS defaults carry-over, the online-activation gate,
// the settings-file merge and the I2C VPD version record.
#pragma once

#include "coretypes.h"

struct DUZDevice;

#define AGENT_PROPERTIES_FILE "/etc/agent.properties"
#define AGENT_PROPERTIES_ORIG "/etc/agent.properties.orig"
#define AGENT_PROPERTIES_TEMP "/etc/agent.properties.temp"

// Carries the "SVID" value and the "MENXC " settings block of the adapter's BIOS (pOld, uOldSize
// bytes) into every x86 image of the new chain (pNew, uSize bytes) and repairs their checksums.
SD_INT32 CorePreserveNXCDefaults(DUZDevice* pDevice, const SD_UINT8* pOld, SD_UINT32 uOldSize, SD_UINT8* pNew,
                                 SD_UINT32 uSize);
BOOL CoreIsOnlineFlashUpdateSupportedSDMAPI();
SD_INT32 MergePropertiesFiles();
SD_UINT32 CoreUpdateVersionInI2cVpdOverAll(int handle, SD_UINT16 portNumber, const char* flashVersion,
                                           const char* date, SD_UINT32 region);
SD_UINT32 CoreHandleVersionInI2cVpdOverAll(int handle, SD_UINT32 region, const char* flashVersion,
                                           const char* date);
