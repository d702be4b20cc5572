// Tests on driver and firmware version texts of adapter ports.
#pragma once

#include "coretypes.h"

// Answers yes or no questions about driver and firmware versions so that callers can decide which
// features apply. Some tests take a version text directly, while others take a port;
// DetectLinuxVmWareDriver takes no argument at all.
struct DUZDevice;

SD_INT32 isCurrDriverType(const DUZDevice* port, const char* text);
SD_INT32 DetectLinuxVmWareDriver();
SD_INT32 isVMwareSpecificInboxDriver(const char* text);
SD_INT32 isLinuxDriverWithSupportedSpeed(const char* text);
SD_INT32 isEsxDriverWithSupportedSpeed(const char* text);
SD_INT32 isDriverWithSupportedSpeed(const DUZDevice* port);
SD_INT32 GetSupportedDataRateSetting(const DUZDevice* port, SD_UINT32 bit);
SD_INT32 isFirmwareWithFECSupport(const char* text);
SD_INT32 isFCoELinkStatsSupport(const char* text);
SD_INT32 isFcodeVersion(const char* text);
SD_INT32 isSupportedBIOSVersion(const char* text, SD_INT32 typeFlag);
SD_INT32 isWindowsServer2k8InboxDriver(const char* text);
SD_INT32 isWindowsServerFECImplDriverVersion(const char* text, SD_INT32 length);
