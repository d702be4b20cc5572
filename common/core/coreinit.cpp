// Core library start-up and shut-down, and its process-wide switches.
#include <cstdio>

#include "corelog.h"
#include "devicelist.h"
#include "oss.h"
#include "prefs.h"

namespace {

// Holds process-wide settings and flags, and starts and stops the core library. Both start-up
// functions work out the configuration file name before settings are loaded; CoreInitialize then
// loads the start-up settings and sets up the device list, which CoreUninitialize empties. The
// single-refresh flag is raised on request, for an empty device list or at the end of single-user
// mode, and stays set until a call or a new start-up clears it.
char g_configurationFileName[260];
SD_UINT32 g_ForceSingleRefresh = 0;
SD_INT32 g_coreSkipAen = 0;
SD_INT32 g_inUserMode = 0;
SD_INT32 g_configChange = 0;
SD_UINT8 g_AuxToolId = 0;
char g_ToolVersion[32];

// A path too long for the buffer names no file rather than a cut one.
void SetConfigurationFileName()
{
    // No separator is added, so the configuration path has to end with one.
    int written =
        snprintf(g_configurationFileName, sizeof(g_configurationFileName), "%sagent.properties", OSSGetConfigPath());
    if (written < 0 || static_cast<size_t>(written) >= sizeof(g_configurationFileName))
        g_configurationFileName[0] = '\0';
}

}  // namespace

SD_INT32 CorePreInitialize()
{
    SetConfigurationFileName();
    g_ForceSingleRefresh = 0;
    CoreLoadPollingInterval();
    CoreLoadFabricScanning();
    CoreLoadQuietMode();
    return 0;
}

SD_INT32 CoreInitialize()
{
    SetConfigurationFileName();
    g_ForceSingleRefresh = 0;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreInitialize: g_configurationFileName is '%s' \n", g_configurationFileName);
    FILE* settings = PrefOpenPreferenceFile(g_configurationFileName);
    CoreLoadStartupSettings(settings);
    PrefClosePreferenceFile(settings);
    InitDeviceList();
    return 0;
}

SD_INT32 CoreUninitialize()
{
    CoreLogMessage(CORE_MSG_DEBUG, "Deallocating Core resources...");
    RemoveAllDevicesFromDeviceList();
    return 0;
}

// Returns the shared buffer itself; it is empty when the path did not fit.
const char* CoreGetConfigFileName()
{
    return g_configurationFileName;
}

SD_UINT32 CoreDoSingleRefresh()
{
    OSSEnterCriticalSection();
    SD_UINT32 flag = g_ForceSingleRefresh;
    OSSLeaveCriticalSection();
    return flag;
}

// The count is read and the flag raised under one lock.
SD_INT32 CoreRequiresSingleRefresh()
{
    SD_INT32 result = 0;
    OSSEnterCriticalSection();
    if (GetDeviceList()->count == 0) {
        g_ForceSingleRefresh = 1;
        CoreLogMessage(CORE_MSG_DEBUG, "No Fibre Channel Adapters found need refresh.");
        result = 1;
    }
    OSSLeaveCriticalSection();
    return result;
}

SD_INT32 CoreClearSingleRefresh()
{
    g_ForceSingleRefresh = 0;
    return 0;
}

// Here -1 means that a refresh is already pending.
SD_INT32 CoreForceSingleRefresh()
{
    if (g_ForceSingleRefresh)
        return -1;
    g_ForceSingleRefresh = 1;
    return 0;
}

void CoreSetSkipAen(SD_INT32 flag) { g_coreSkipAen = flag; }
SD_INT32 CoreGetSkipAen() { return g_coreSkipAen; }

void CoreBeginSingleUserMode() { g_inUserMode = 1; }

void CoreEndSingleUserMode()
{
    g_inUserMode = 0;
    // A change noted during single-user mode becomes one refresh here. The result can be ignored,
    // since -1 means the refresh is pending anyway.
    if (g_configChange == 1) {
        CoreLogMessage(CORE_MSG_DEBUG,
                       "CoreEndSingleUserMode: Out of single user mode mode - Notifying clients of change");
        CoreForceSingleRefresh();
        g_configChange = 0;
    }
}

SD_INT32 CoreInSingleUserMode() { return g_inUserMode; }
void CoreSetConfigChange(SD_INT32 changed) { g_configChange = changed; }
void CoreSetToolId(SD_UINT8 id) { g_AuxToolId = id; }
SD_UINT8 CoreGetToolId() { return g_AuxToolId; }

SD_INT32 CoreSetToolVersion(SD_UINT32 major, SD_UINT32 minor, SD_UINT32 subMinor, SD_UINT32 build)
{
    // Each number is cut to 8 bits, so 260 prints as 04. Four fields of up to three digits and
    // three colons take 15 characters, within the buffer.
    return snprintf(g_ToolVersion, sizeof(g_ToolVersion), "%02hhu:%02hhu:%02hhu:%02hhu",
                    static_cast<unsigned char>(major), static_cast<unsigned char>(minor),
                    static_cast<unsigned char>(subMinor), static_cast<unsigned char>(build));
}

const char* CoreGetToolVersion()
{
    return g_ToolVersion;
}
