// Settings held in memory, their loaders, per-target keys and the configuration password.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corelog.h"
#include "prefs.h"
#include "prefsstore.h"

namespace {

// Settings in force. They hold these values until a loader or setter changes them, and the getters
// read them without opening the file.
SD_INT32 g_corePollingInterval = 30;
SD_INT32 g_coreFabricScanningEnable = 0;
SD_INT32 g_coreQuietModeEnable = 0;
// Kept apart from the value in force so that LoadQuietMode can fall back on it when the file has
// no such key.
SD_INT32 g_commandLineQuietMode = 0;
SD_INT32 g_SecuredFlashUpdateEnable = 0;

const SD_INT32 kDefaultPollingInterval = 30;
const size_t kPasswordLength = 127;

// Reads one key of an open settings file; false when there is no file.
bool ReadSettingFrom(FILE* file, const char* key, char* value, size_t valueSize, bool* found)
{
    // found is not written in this case, so callers set it to false beforehand.
    if (file == NULL)
        return false;
    const char* text = PrefGetProperty(file, key);
    *found = text != NULL;
    // Copied into the caller's buffer, cut to valueSize - 1 characters, so callers do not depend
    // on the returned pointer after the file is closed.
    if (text != NULL)
        snprintf(value, valueSize, "%s", text);
    return true;
}

// Reads one key of the settings file; false when the file is missing.
bool ReadSetting(const char* key, char* value, size_t valueSize, bool* found)
{
    FILE* file = PrefOpenPreferenceFile(CoreGetConfigFileName());
    bool read = ReadSettingFrom(file, key, value, valueSize, found);
    PrefClosePreferenceFile(file);
    return read;
}

// Opens the file, runs one loader and closes it again. A missing file reaches the loader as NULL;
// the loaders rely on ReadSettingFrom to turn that into -1.
SD_INT32 WithSettingsFile(SD_INT32 (*load)(FILE*))
{
    FILE* file = PrefOpenPreferenceFile(CoreGetConfigFileName());
    SD_INT32 result = load(file);
    PrefClosePreferenceFile(file);
    return result;
}

// A 0/1 switch: a missing key sets it to whenMissing, another value leaves it as it was.
SD_INT32 LoadSwitch(FILE* file, const char* key, SD_INT32* variable, SD_INT32 whenMissing)
{
    char value[512];
    bool found = false;
    if (!ReadSettingFrom(file, key, value, sizeof(value), &found))
        return -1;
    if (!found) {
        *variable = whenMissing;
        return 0;
    }
    // Text without a leading number reads as 0 and so switches the setting off. "2" is refused
    // with -1 and the variable keeps its value.
    long number = strtol(value, NULL, 10);
    if (number != 0 && number != 1)
        return -1;
    *variable = static_cast<SD_INT32>(number);
    return 0;
}

SD_INT32 LoadPollingInterval(FILE* file)
{
    // The default is set first, so each failure below leaves 30 in force; LoadSwitch instead keeps
    // the earlier value.
    g_corePollingInterval = kDefaultPollingInterval;
    char value[512];
    bool found = false;
    if (!ReadSettingFrom(file, PREF_KEY_POLLING_INTERVAL, value, sizeof(value), &found) || !found)
        return -1;
    long seconds = strtol(value, NULL, 10);
    // Zero, negative and oversized values are refused: "-5" returns -1 and the interval stays at
    // 30.
    if (seconds <= 0 || seconds > 0x7FFFFFFF)
        return -1;
    g_corePollingInterval = static_cast<SD_INT32>(seconds);
    return 0;
}

SD_INT32 LoadFabricScanning(FILE* file)
{
    return LoadSwitch(file, PREF_KEY_FABRIC_SCANNING, &g_coreFabricScanningEnable, 0);
}

// A settings file without the key does not undo a quiet mode asked for on the command line.
SD_INT32 LoadQuietMode(FILE* file)
{
    return LoadSwitch(file, PREF_KEY_QUIET_MODE, &g_coreQuietModeEnable, g_commandLineQuietMode);
}

SD_INT32 LoadFlashUpdateConfig(FILE* file)
{
    // Off unless the file clearly says 1. A missing file, a missing key or another number returns
    // -1 with the setting off, whatever it was before.
    g_SecuredFlashUpdateEnable = 0;
    char value[512];
    bool found = false;
    if (!ReadSettingFrom(file, PREF_KEY_SECURED_FLASH, value, sizeof(value), &found) || !found)
        return -1;
    long enable = strtol(value, NULL, 10);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetFlashUpdateConfig: nSecuredEnable = %ld", enable);
    if (enable != 0 && enable != 1)
        return -1;
    g_SecuredFlashUpdateEnable = static_cast<SD_INT32>(enable);
    return 0;
}

// A missing key stores 0, and missingKeyFails decides whether that counts as an error. A missing
// file fails in both cases and leaves value untouched.
SD_INT32 GetNumber(const char* key, SD_INT32* value, bool missingKeyFails)
{
    if (key == NULL || value == NULL)
        return -1;
    char text[512];
    bool found = false;
    if (!ReadSetting(key, text, sizeof(text), &found))
        return -1;
    *value = found ? static_cast<SD_INT32>(strtol(text, NULL, 10)) : 0;
    return (!found && missingKeyFails) ? -1 : 0;
}

SD_INT32 SetNumber(const char* key, SD_INT32 value)
{
    if (key == NULL)
        return -1;
    FILE* file = PrefOpenPreferenceFile(CoreGetConfigFileName());
    // The file is opened only to see that it exists, so a value is not stored when there is no
    // settings file. It is closed before PrefSetProperty works on it by name.
    if (file == NULL)
        return -1;
    PrefClosePreferenceFile(file);
    // Enough for the longest value: -2147483648 takes 11 characters and a terminator.
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    return PrefSetProperty(CoreGetConfigFileName(), key, text);
}

}  // namespace

SD_INT32 CoreLoadPollingInterval()
{
    return WithSettingsFile(LoadPollingInterval);
}

SD_INT32 CoreLoadFabricScanning()
{
    return WithSettingsFile(LoadFabricScanning);
}

SD_INT32 CoreLoadQuietMode()
{
    return WithSettingsFile(LoadQuietMode);
}

SD_INT32 CoreGetFlashUpdateConfig()
{
    return WithSettingsFile(LoadFlashUpdateConfig);
}

// Feeds one file, opened by the caller, to all four loaders; the caller also closes it. The
// statuses are dropped because each loader leaves a usable value behind when it fails.
void CoreLoadStartupSettings(FILE* file)
{
    LoadPollingInterval(file);
    LoadFabricScanning(file);
    LoadQuietMode(file);
    LoadFlashUpdateConfig(file);
}

SD_INT32 CoreGetPollingInterval() { return g_corePollingInterval; }
SD_INT32 CoreGetFabricScanning() { return g_coreFabricScanningEnable; }
SD_INT32 CoreGetQuietMode() { return g_coreQuietModeEnable; }
SD_INT32 CoreGetSecuredFlashUpdate() { return g_SecuredFlashUpdateEnable; }

void CoreSetQuietMode(SD_INT32 quiet)
{
    // Any nonzero value becomes 1. Both variables are set: the mode applies at once and also
    // survives a later load from a file without the key, while a 0 or 1 in the file still
    // overrides it.
    g_commandLineQuietMode = quiet ? 1 : 0;
    g_coreQuietModeEnable = g_commandLineQuietMode;
}

SD_INT32 CoreSetPollingInterval(SD_INT32 seconds)
{
    char text[16];
    snprintf(text, sizeof(text), "%d", seconds);
    SD_INT32 result = PrefSetProperty(CoreGetConfigFileName(), PREF_KEY_POLLING_INTERVAL, text);
    // The file is written first and memory follows only on success, so a failed write leaves the
    // old interval in force.
    if (result == 0)
        g_corePollingInterval = seconds;
    return result;
}

SD_INT32 CoreBuildTargetBeaconKey(char* key, SD_UINT32 instance, const SD_UINT8* w)
{
    if (key == NULL || w == NULL)
        return -1;
    // The key buffer must hold 256 bytes, as the size is fixed here. Instance 2 gives the prefix,
    // then "2.", then the port name as 16 hex digits, so equal targets on two adapters have
    // separate keys.
    snprintf(key, 256, "%s%u.%02x%02x%02x%02x%02x%02x%02x%02x", PREF_KEY_TARGET_BEACON, instance, w[0], w[1], w[2],
             w[3], w[4], w[5], w[6], w[7]);
    return 0;
}

SD_INT32 CoreGetTargetBeaconState(const char* key, SD_INT32* value)
{
    // A target without a saved beacon state reads as 0 and succeeds, unlike a missing path speed
    // in CoreGetPlexaValue.
    return GetNumber(key, value, false);
}

SD_INT32 CoreSetTargetBeaconState(const char* key, SD_INT32 value)
{
    return SetNumber(key, value);
}

// The order of the names is part of the key: a comes first and t second, so saving and reading
// must pass them alike. The buffer needs 256 bytes here too.
SD_INT32 CoreBuildPlexaKey(char* key, const SD_UINT8* a, const SD_UINT8* t)
{
    if (key == NULL || a == NULL || t == NULL)
        return -1;
    snprintf(key, 256, "%s%02x%02x%02x%02x%02x%02x%02x%02x.%02x%02x%02x%02x%02x%02x%02x%02x", PREF_KEY_PLEXA, a[0],
             a[1], a[2], a[3], a[4], a[5], a[6], a[7], t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
    return 0;
}

SD_INT32 CoreGetPlexaValue(const char* key, SD_INT32* value)
{
    return GetNumber(key, value, true);
}

SD_INT32 CoreSetPlexaValue(const char* key, SD_INT32 value)
{
    return SetNumber(key, value);
}

// Returns 0 for a match and -1 otherwise. A missing file or a missing password entry also gives
// -1, so no password is accepted while none is stored.
SD_INT32 CoreValidateConfigurationPassword(const char* password)
{
    if (password == NULL)
        return -1;
    char stored[kPasswordLength + 1];
    bool found = false;
    if (!ReadSetting(PREF_KEY_PASSWORD, stored, sizeof(stored), &found) || !found)
        return -1;
    // A stored hash is settled here alone; the direct comparison below applies only to an entry
    // that is not in hash form.
    if (PrefIsPasswordHash(stored))
        return PrefPasswordMatches(password, stored) ? 0 : -1;
    if (strcmp(stored, password) != 0)
        return -1;
    // The matching password is stored again through the normal update path. Its status is ignored,
    // so a failed write does not turn a correct password into a refusal.
    CoreUpdateConfigurationPassword(password);
    return 0;
}

SD_INT32 CoreUpdateConfigurationPassword(const char* password)
{
    if (password == NULL)
        return -1;
    return PrefSetProperty(CoreGetConfigFileName(), PREF_KEY_PASSWORD, password);
}
