// Core life cycle, process-wide switches and the core trace.
#pragma once

#include "coretypes.h"

// Gathers the start and stop calls of the core, its process-wide switches, and the message
// functions whose first argument is one of these types.
enum CoreMessageType {
    CORE_MSG_PLAIN = 0,
    CORE_MSG_INFO = 1,
    CORE_MSG_WARNING = 2,
    CORE_MSG_ERROR = 3,
    CORE_MSG_DEBUG = 100,
};

SD_INT32 CoreInitialize();
SD_INT32 CorePreInitialize();
SD_INT32 CoreUninitialize();
const char* CoreGetConfigFileName();

SD_UINT32 CoreDoSingleRefresh();
SD_INT32 CoreRequiresSingleRefresh();
SD_INT32 CoreClearSingleRefresh();
SD_INT32 CoreForceSingleRefresh();
void CoreSetSkipAen(SD_INT32 flag);
SD_INT32 CoreGetSkipAen();
void CoreBeginSingleUserMode();
void CoreEndSingleUserMode();
SD_INT32 CoreInSingleUserMode();
void CoreSetConfigChange(SD_INT32 changed);
void CoreSetToolId(SD_UINT8 id);
SD_UINT8 CoreGetToolId();
SD_INT32 CoreSetToolVersion(SD_UINT32 major, SD_UINT32 minor, SD_UINT32 subMinor, SD_UINT32 build);
const char* CoreGetToolVersion();

// The attribute has the compiler check the values from argument 3 on against the format. Pass
// outside text through "%s", since a '%' in it would be read as a conversion.
SD_INT32 CoreLogMessage(SD_INT32 type, const char* format, ...) KR_PRINTF(2, 3);
SD_INT32 CorePrint(SD_INT32 type, const char* format, ...) KR_PRINTF(2, 3);
const char* CoreGetTimestamp(SD_UINT8 selector);
