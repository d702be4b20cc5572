// Tests on driver and firmware version texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corememory.h"
#include "devicelist.h"
#include "tolm.h"
#include "utils.h"
#include "versiontests.h"

namespace {

// Judges driver, firmware, BIOS and FCode versions by cutting the text into fields and comparing
// those. A typical test splits a private copy, hands the fields to a matching rule and releases
// the copy before returning, so the caller's text stays unchanged. Tests that start from a device
// record first bring its driver version into a terminated local buffer. A result of 1 means a
// match and 0 none, but some tests return other values for missing text or memory, so not every
// result can be used as a truth value.
const int kMaxFields = 16;

// The fields of a private copy of a version text, split at the given characters.
struct Fields {
    // Owns the memory that the field pointers point into; they are valid only until Release.
    char* copy;
    // Only the first count entries are set. Pieces beyond the sixteenth are dropped, which does no
    // harm as the rules look no further than the fifth.
    const char* field[kMaxFields];
    int count;
};

// False when memory runs out.
bool Split(const char* text, const char* separators, Fields* fields)
{
    size_t length = strlen(text);
    // Copy and count are set before the memory test, so they have defined values after a failed
    // split too.
    fields->copy = static_cast<char*>(CoreZMalloc(length + 1));
    fields->count = 0;
    if (fields->copy == NULL)
        return false;
    // The terminator is not copied; the extra byte of the allocation has to be zero for strtok_r
    // to stop there.
    memcpy(fields->copy, text, length);
    char* save = NULL;
    // strtok_r treats a run of separators as one, so no field is empty and its first character can
    // be read without a length test. A text of separators alone gives a count of 0.
    for (char* piece = strtok_r(fields->copy, separators, &save); piece != NULL && fields->count < kMaxFields;
         piece = strtok_r(NULL, separators, &save))
        fields->field[fields->count++] = piece;
    return true;
}

void Release(Fields* fields)
{
    CoreFree(fields->copy);
    fields->copy = NULL;
}

// Reads leading digits and ignores the rest: "07" gives 7, "12a" gives 12, and a field without
// leading digits gives 0.
long Number(const char* field)
{
    return strtol(field, NULL, 10);
}

// Case matters here: "-VM" is not recognised.
bool HasVmwareMark(const char* text)
{
    return strstr(text, "-vm") != NULL || strstr(text, "vmw") != NULL;
}

const char* DriverVersionOf(const DUZDevice* port)
{
    return reinterpret_cast<const char*>(port->DeviceNodeProperty.DriverVersion);
}

// Copies a driver version field of a record, which need not be NUL-terminated.
void CopyDriverVersion(const DUZDevice* port, char* out, size_t size)
{
    // The length is capped at the field size, so a completely filled field is not read past its
    // end. Callers provide one byte more than the field for the terminator.
    size_t keep = strnlen(DriverVersionOf(port), sizeof(port->DeviceNodeProperty.DriverVersion));
    snprintf(out, size, "%.*s", static_cast<int>(keep), DriverVersionOf(port));
}

void TraceTokens(const char* name, const Fields& fields)
{
    for (int i = 0; i < fields.count; ++i)
        TolmLogMessage(100, "%s: i=%d token=%s", name, i, fields.field[i]);
}

// A field is tested only if it exists, so a shorter version passes on the fields it has.
// "7.08.0133.1-vmw" matches: 7, then 08, then 33 as third and fourth characters, then a leading 1.
bool VmwareFieldsMatch(const Fields& f)
{
    if (f.count > 0 && f.field[0][0] != '7')
        return false;
    // Compares characters, not numbers: "08" and "081" pass, "8" does not.
    if (f.count > 1 && (strlen(f.field[1]) < 2 || strncmp(f.field[1], "08", 2) != 0))
        return false;
    if (f.count > 2 && (strlen(f.field[2]) < 4 || strncmp(f.field[2] + 2, "33", 2) != 0))
        return false;
    return f.count <= 3 || f.field[3][0] == '1';
}

bool LinuxSpeedFieldsMatch(const Fields& f)
{
    if (f.count < 1)
        return false;
    if (Number(f.field[0]) > 8)
        return true;
    if (f.count < 2)
        return false;
    if (Number(f.field[1]) > 8)
        return true;
    if (f.count < 3)
        return false;
    if (Number(f.field[2]) > 7)
        return true;
    if (f.count < 4)
        return false;
    if (Number(f.field[3]) > 0)
        return true;
    // Reached only when none of the first four fields exceeded its limit. "8.03.07.00.48" passes
    // here, "8.03.07.00.47" does not.
    return f.count >= 5 && Number(f.field[2]) == 7 && Number(f.field[4]) >= 48;
}

// Only the leading character of the first three fields is compared, and absent fields count as
// matching.
bool Win2k8FieldsMatch(const Fields& f)
{
    static const char kLeads[] = {'9', '1', '4'};
    for (int i = 0; i < f.count && i < 3; ++i) {
        if (f.field[i][0] != kLeads[i])
            return false;
    }
    return f.count <= 3 || (strlen(f.field[3]) >= 2 && (f.field[3][0] == '5' || f.field[3][0] == '6'));
}

bool FecDriverFieldsMatch(const Fields& f)
{
    static const long kMinimum[] = {9, 1, 1};
    for (int i = 0; i < f.count && i < 3; ++i) {
        if (Number(f.field[i]) < kMinimum[i])
            return false;
    }
    if (f.count <= 3)
        return true;
    long fourth = Number(f.field[3]);
    return fourth == 24 || fourth == 27 || fourth == 28;
}

// Callers pass the count as a literal, so it has to be changed together with the table of choices.
bool EqualsAnyIgnoringCase(const char* text, const char* const* choices, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (striscmp(text, choices[i]) == 0)
            return true;
    }
    return false;
}

}  // namespace

// A case-sensitive substring search; an empty text is contained in every version and gives 1.
SD_INT32 isCurrDriverType(const DUZDevice* port, const char* text)
{
    if (port == NULL || text == NULL)
        return 0;
    char version[sizeof(port->DeviceNodeProperty.DriverVersion) + 1];
    CopyDriverVersion(port, version, sizeof(version));
    return strstr(version, text) != NULL ? 1 : 0;
}

// One marked driver is enough, and the walk over the device list ends at the first one found.
SD_INT32 DetectLinuxVmWareDriver()
{
    SD_INT32 found = 0;
    for (const DUZDevice* d = GetDeviceList()->first; d != NULL && !found; d = d->next) {
        char version[sizeof(d->DeviceNodeProperty.DriverVersion) + 1];
        CopyDriverVersion(d, version, sizeof(version));
        found = HasVmwareMark(version) ? 1 : 0;
    }
    TolmLogMessage(100, "DetectLinuxVmWareDriver: returns %d", found);
    return found;
}

// Returns -1 for NULL and 115 when memory runs out, both nonzero, so a caller must compare with 1
// to learn of a match. Text without a VMware mark gives 0 without being split.
SD_INT32 isVMwareSpecificInboxDriver(const char* text)
{
    if (text == NULL)
        return -1;
    SD_INT32 result = 0;
    if (HasVmwareMark(text)) {
        Fields fields;
        if (!Split(text, ".- ", &fields)) {
            result = 115;
        } else {
            for (int i = 0; i < fields.count; ++i)
                TolmLogMessage(100, "isVMwareSpecificInboxDriver: pVersionString=%s", fields.field[i]);
            result = VmwareFieldsMatch(fields) ? 1 : 0;
        }
        Release(&fields);
    }
    TolmLogMessage(100, "isVMwareSpecificInboxDriver: return %d", result);
    return result;
}

SD_INT32 isLinuxDriverWithSupportedSpeed(const char* text)
{
    TolmLogMessage(100, "isLinuxDriverWithSupportedSpeed: enter");
    SD_INT32 result = 0;
    Fields fields;
    if (text != NULL) {
        TolmLogMessage(100, "isLinuxDriverWithSupportedSpeed: version=%s", text);
        if (Split(text, "-.k ", &fields)) {
            TraceTokens("isLinuxDriverWithSupportedSpeed", fields);
            result = LinuxSpeedFieldsMatch(fields) ? 1 : 0;
        }
        // Stays inside the NULL test, because the fields are uninitialised until Split has run.
        Release(&fields);
    }
    TolmLogMessage(100, "isLinuxDriverWithSupportedSpeed: returns %d", result);
    return result;
}

SD_INT32 isEsxDriverWithSupportedSpeed(const char* text)
{
    TolmLogMessage(100, "isEsxDriverWithSupportedSpeed: enter");
    SD_INT32 result = 0;
    Fields fields;
    if (text != NULL) {
        TolmLogMessage(100, "isEsxDriverWithSupportedSpeed: version=%s", text);
        if (Split(text, ".", &fields)) {
            TraceTokens("isEsxDriverWithSupportedSpeed", fields);
            // Only the major number matters: "4.1" gives 1, "3.5" gives 0.
            result = fields.count > 0 && Number(fields.field[0]) > 3 ? 1 : 0;
        }
        Release(&fields);
    }
    TolmLogMessage(100, "isEsxDriverWithSupportedSpeed: returns %d", result);
    return result;
}

// Either test suffices. "8.01.00" fails the Linux rule but still gives 1, because its major number
// is above 3.
SD_INT32 isDriverWithSupportedSpeed(const DUZDevice* port)
{
    if (port == NULL)
        return 0;
    char version[sizeof(port->DeviceNodeProperty.DriverVersion) + 1];
    CopyDriverVersion(port, version, sizeof(version));
    return isLinuxDriverWithSupportedSpeed(version) || isEsxDriverWithSupportedSpeed(version) ? 1 : 0;
}

SD_INT32 GetSupportedDataRateSetting(const DUZDevice* port, SD_UINT32 bit)
{
    if (port == NULL)
        return 0;
    SD_UINT32 speed = port->DevicePortProperty.SupportedSpeed;
    TolmLogMessage(100, "GetSupportedDataRate: Supported Speed=0x%x", speed);
    // A bit of 32 or more gives 0 instead of a shift that C++ leaves undefined. With speed 0x28,
    // bit 3 gives 1 and bit 4 gives 0.
    SD_INT32 value = speed != 0 && bit < 32 ? static_cast<SD_INT32>((speed >> bit) & 1u) : 0;
    TolmLogMessage(100, "GetSupportedDataRate: uBitVal(%d)=%d", bit, value);
    return value;
}

// Looks at the major number alone, 8 or higher. Missing text, empty text and failed allocation all
// give 0.
SD_INT32 isFirmwareWithFECSupport(const char* text)
{
    TolmLogMessage(100, "isFirmwareWithFECSupport: enter");
    SD_INT32 result = 0;
    Fields fields;
    if (text != NULL) {
        TolmLogMessage(100, "isFirmwareWithFECSupport: version=%s", text);
        if (Split(text, ". ", &fields)) {
            TraceTokens("isFirmwareWithFECSupport", fields);
            result = fields.count > 0 && Number(fields.field[0]) >= 8 ? 1 : 0;
        }
        Release(&fields);
    }
    if (!result)
        TolmLogMessage(100, "isFirmwareWithFECSupport: Unsupported FEC firmware!");
    return result;
}

// Accepts any major number above 5, and 5 itself from minor 2 on: "5.2" gives 1, while "5.1.9" and
// a bare "5" give 0.
SD_INT32 isFCoELinkStatsSupport(const char* text)
{
    TolmLogMessage(100, "isFCoELinkStatsSupport: enter");
    SD_INT32 result = 0;
    Fields fields;
    if (text != NULL) {
        TolmLogMessage(100, "isFCoELinkStatsSupport: version=%s", text);
        if (Split(text, ". ", &fields) && fields.count > 0) {
            TraceTokens("isFCoELinkStatsSupport", fields);
            long major = Number(fields.field[0]);
            bool minorOk = fields.count > 1 && Number(fields.field[1]) >= 2;
            bool thirdOk = fields.count < 3 || Number(fields.field[2]) >= 0;
            result = major > 5 || (major == 5 && minorOk && thirdOk) ? 1 : 0;
        }
        Release(&fields);
    }
    TolmLogMessage(100, "isFCoELinkStatsSupport: bIsSupportedFw=%d", result);
    return result;
}

// Counts fields without looking at their content: "2.00.1" gives 1, "3.21" gives 0. Only the first
// 63 characters are considered.
SD_INT32 isFcodeVersion(const char* text)
{
    if (text == NULL)
        return 0;
    char limited[64];
    snprintf(limited, sizeof(limited), "%s", text);
    Fields fields;
    SD_INT32 result = Split(limited, ".", &fields) && fields.count >= 3 ? 1 : 0;
    Release(&fields);
    return result;
}

// Returns 1 or 0, but -1 for NULL and 10 when memory runs out, so test for 1 rather than for
// nonzero.
SD_INT32 isSupportedBIOSVersion(const char* text, SD_INT32 typeFlag)
{
    if (text == NULL)
        return -1;
    Fields fields;
    if (!Split(text, ".", &fields)) {
        Release(&fields);
        return 10;
    }
    SD_INT32 result = 0;
    if (fields.count > 0) {
        TolmLogMessage(100, "Major version=%c", fields.field[0][0]);
        // Compares the first character only; from '2' upwards the minor number is not looked at.
        result = fields.field[0][0] >= '2' ? 1 : 0;
    }
    if (!result && fields.count > 1) {
        const char* minor = fields.field[1];
        // A one-digit minor is refused whatever its value, so "1.9" gives 0.
        if (strlen(minor) < 2) {
            TolmLogMessage(100, "Minor version=%c (unsupported)", minor[0]);
        } else {
            long number = Number(minor);
            TolmLogMessage(100, "Minor version=%c%c (%d)", minor[0], minor[1], static_cast<int>(number));
            // The flag picks the lower bound: "1.29" is accepted with a nonzero typeFlag and
            // refused with 0, where the minor must reach 54.
            result = number >= (typeFlag != 0 ? 29 : 54) ? 1 : 0;
        }
    }
    Release(&fields);
    return result;
}

// Gives -1 for NULL and 10 when memory runs out, besides the usual 1 and 0.
SD_INT32 isWindowsServer2k8InboxDriver(const char* text)
{
    if (text == NULL)
        return -1;
    static const char* const kVersions[] = {"9.1.4.5", "9.1.4.6"};
    if (EqualsAnyIgnoringCase(text, kVersions, 2))
        return 1;
    Fields fields;
    SD_INT32 result = Split(text, "., ", &fields) ? (Win2k8FieldsMatch(fields) ? 1 : 0) : 10;
    Release(&fields);
    return result;
}

// Answers 1 unless a version was split and failed the rule; missing text, a length of 0 or less
// and failed allocations also give 1. The length is only tested for being positive.
SD_INT32 isWindowsServerFECImplDriverVersion(const char* text, SD_INT32 length)
{
    if (text == NULL || length <= 0)
        return 1;
    // Sized for the original text, so the cleaning must not make it longer.
    char* cleaned = static_cast<char*>(CoreZMalloc(strlen(text) + 1));
    if (cleaned == NULL)
        return 1;
    CleanStr3(text, cleaned);
    static const char* const kVersions[] = {"9.1.11.24", "9.1.11.27", "9.1.11.28"};
    SD_INT32 result = 1;
    Fields fields;
    // Split runs only if no known version matched, and Release only after a successful split, so
    // the fields are never used uninitialised.
    if (!EqualsAnyIgnoringCase(cleaned, kVersions, 3) && Split(cleaned, "., ", &fields)) {
        TraceTokens("isWindowsServerFECImplDriverVersion", fields);
        result = FecDriverFieldsMatch(fields) ? 1 : 0;
        Release(&fields);
    }
    CoreFree(cleaned);
    TolmLogMessage(100, "isWindowsServerFECImplDriverVersion: bFECDrv = %d", result);
    return result;
}
