// Settings file "agent.properties".
#pragma once

#include <cstdio>

#include "coretypes.h"

#define PREF_KEY_POLLING_INTERVAL "node.agent.polling.interval"
#define PREF_KEY_FABRIC_SCANNING "node.agent.fabric.scanning.enable"
#define PREF_KEY_QUIET_MODE "node.agent.quiet.mode.enable"
#define PREF_KEY_SECURED_FLASH "node.agent.secured.flash.update.krremote.enable"
#define PREF_KEY_PASSWORD "node.agent.security.password"
#define PREF_KEY_TARGET_BEACON "node.agent.target.beacon."
#define PREF_KEY_PLEXA "node.agent.plexa."

FILE* PrefOpenPreferenceFile(const char* path);
FILE* PrefOpenPreferenceFileWriteMode(const char* path);
SD_INT32 PrefClosePreferenceFile(FILE* file);
const char* PrefGetProperty(FILE* file, const char* key);
// Rewrites the settings file at path (NULL: "agent.properties" in the current directory)
// through a temporary file in the same directory that replaces it.
SD_INT32 PrefSetProperty(const char* path, const char* key, const char* value);

SD_INT32 CoreLoadPollingInterval();
SD_INT32 CoreLoadFabricScanning();
SD_INT32 CoreLoadQuietMode();
SD_INT32 CoreGetFlashUpdateConfig();
// The four start-up settings above from one open settings file (NULL: there is none).
void CoreLoadStartupSettings(FILE* file);
SD_INT32 CoreGetPollingInterval();
SD_INT32 CoreGetFabricScanning();
SD_INT32 CoreGetQuietMode();
SD_INT32 CoreGetSecuredFlashUpdate();
// Quiet mode as the command line sets it; a settings file without the key keeps it.
void CoreSetQuietMode(SD_INT32 quiet);
SD_INT32 CoreSetPollingInterval(SD_INT32 seconds);

SD_INT32 CoreBuildTargetBeaconKey(char* key, SD_UINT32 instance, const SD_UINT8* targetWwn);
SD_INT32 CoreGetTargetBeaconState(const char* key, SD_INT32* value);
SD_INT32 CoreSetTargetBeaconState(const char* key, SD_INT32 value);
SD_INT32 CoreBuildPlexaKey(char* key, const SD_UINT8* adapterWwn, const SD_UINT8* targetWwn);
SD_INT32 CoreGetPlexaValue(const char* key, SD_INT32* value);
SD_INT32 CoreSetPlexaValue(const char* key, SD_INT32 value);

SD_INT32 CoreValidateConfigurationPassword(const char* password);
SD_INT32 CoreUpdateConfigurationPassword(const char* password);

SD_INT32 CoreGetStringValueFromPropertiesFile(const char* key, char* value);
// The generic getter over an open settings file.
void CoreGetStringValueFromStream(FILE* file, const char* key, char* value);
SD_INT32 CoreSetStringIntoPropertiesFile(const char* keyAndValue, const char* flag);
SD_INT32 GetAdapterNumberFromWWNNString(const char* text);
SD_INT32 GetAdapterNumberFromWWPNString(const char* text);

struct StringNode {
    char text[256];
    SD_INT32 write;
    StringNode* next;
};
void ReclaimLinkedListMemory(StringNode* first);
