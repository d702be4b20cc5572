// Version-control file "corvexflash.properties" and the update policy.
#include "versioncontrol.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chiptype.h"
#include "cmdline.h"
#include "cnaversions.h"
#include "configpath.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "tolm.h"
#include "utils.h"

// Loads the comma- or tab-separated version table into a linked list and decides from it whether
// an adapter's flash is to be updated. Each line goes from the stream reader through takeLine,
// which splits it into nine fields, fills a record and appends it to the global list. The policy
// then compares two records, one filled from the adapter and one copied out of the list by
// subsystem IDs. The list must be built before a lookup can match, and DeleteFlashCtrVersionList
// releases it. The flash mode is a second global, read each time the policy is asked.
pFlashCtrVersion g_VersionCtrEntryList = NULL;

// Selects the test made by GetFlashUpdatePolicy: 0 updates an older component, 1 updates without
// comparing, 2 updates an older or equal one, 3 updates one that differs. Another value is logged
// as an error and gives no update.
SD_UINT32 g_iFlashMode = 0;

namespace {

// fgets keeps one byte for the terminator, so a line may hold 254 characters.
const size_t kLineBufferSize = 255;
const int kFieldCount = 9;

// The order is the column order of the file, and the values index the array filled by splitFields.
// A new column needs a change here and in kFieldCount.
enum Field { DEVICE_ID, VENDOR_ID, MODEL, BIOS, EFI, FCODE, RISC, FILE_NAME, MULTIBOOT };

bool isSeparator(char c) { return c == ',' || c == '\t'; }

bool isSkippedLine(const char* line)
{
    // Stops at the line feed although it counts as white space, so that a blank line is recognised
    // by the test below.
    while (*line != '\0' && isspace(static_cast<unsigned char>(*line)) && *line != '\n')
        line++;
    return *line == '#' || *line == ';' || *line == '\n' || *line == '\r' || *line == '\0';
}

void stripLineEnd(char* line)
{
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = '\0';
}

// Splits at runs of separators; returns the number of fields found (at most kFieldCount kept).
int splitFields(char* line, char* fields[kFieldCount])
{
    // Empty fields do not exist here: "a,,b" gives two fields, not three, so a line with an empty
    // column comes out one field short. The text is cut in place, and the pointers stay valid only
    // as long as the line buffer.
    int count = 0;
    char* p = line;
    while (*p != '\0') {
        while (isSeparator(*p))
            *p++ = '\0';
        if (*p == '\0')
            break;
        // Fields past the ninth are counted but not stored, which keeps the array in bounds. A
        // line with eleven fields therefore passes the count test in takeLine with its first nine.
        if (count < kFieldCount)
            fields[count] = p;
        count++;
        while (*p != '\0' && !isSeparator(*p))
            p++;
    }
    return count;
}

void trimBlanksAndTabs(char* text)
{
    size_t start = strspn(text, " \t");
    // Source and target overlap, hence memmove. The extra byte moves the terminator along.
    memmove(text, text + start, strlen(text + start) + 1);
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
        text[--length] = '\0';
}

void copyField(char* out, size_t size, const char* field)
{
    snprintf(out, size, "%s", field);
}

// Whether a full buffer without a line end (LF or CR LF) holds only part of its line; the rest is then read away.
bool lineTooLong(FILE* file, const char* line, size_t bufferSize)
{
    size_t length = strlen(line);
    // The length test comes first, so an empty string never reaches the index length - 1.
    if (length < bufferSize - 1 || line[length - 1] == '\n')
        return false;
    // The buffer is full without a line feed, so the next character decides. A line of exactly 254
    // characters followed by LF, CR LF or the end of the file is complete, and the line end is
    // consumed here so that it is not read as a blank line next.
    int c = fgetc(file);
    if (c == '\r') {
        int next = fgetc(file);
        if (next == '\n' || next == EOF)
            return false;
        c = next;
    }
    if (c == EOF || c == '\n')
        return false;
    // Reading on to the line end keeps the tail from being taken as a line of its own and keeps
    // the line numbers right.
    while (c != EOF && c != '\n')
        c = fgetc(file);
    return true;
}

// Needs all nine fields to be present. The text columns are cut to the size of their members; the
// file name is also freed of blanks and tabs at both ends, for which the line buffer is changed.
void fillRecord(pFlashCtrVersion record, char* fields[kFieldCount])
{
    copyField(record->SubSysDeviceID, sizeof(record->SubSysDeviceID), fields[DEVICE_ID]);
    copyField(record->SubSysVendorID, sizeof(record->SubSysVendorID), fields[VENDOR_ID]);
    copyField(record->Model, sizeof(record->Model), fields[MODEL]);
    trimBlanksAndTabs(fields[FILE_NAME]);
    copyField(record->FileName, sizeof(record->FileName), fields[FILE_NAME]);
    FillVersion(fields[BIOS], record->BIOS, sizeof(record->BIOS));
    FillVersion(fields[EFI], record->EFI, sizeof(record->EFI));
    FillVersion(fields[FCODE], record->FCode, sizeof(record->FCode));
    FillVersion(fields[RISC], record->Risc, sizeof(record->Risc));
    FillVersion(fields[MULTIBOOT], record->Multiboot, sizeof(record->Multiboot));
}

// 0 when the line is taken or skipped, 10 when out of memory.
SD_INT32 takeLine(char* line, int lineNumber)
{
    if (isSkippedLine(line))
        return 0;
    stripLineEnd(line);
    char* fields[kFieldCount] = {NULL};
    int count = splitFields(line, fields);
    if (count == 0)
        return 0;
    // A short line is skipped with a warning and status 0, so one bad line does not end the
    // reading of the file.
    if (count < kFieldCount) {
        TolmLogMessage(CORE_MSG_WARNING, "Line %d of %s has %d of %d fields and is skipped!", lineNumber,
                       VERSION_CONTROL_FILE_NAME, count, kFieldCount);
        return 0;
    }
    pFlashCtrVersion record = CreateNewEntry(NULL);
    if (record == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "Memory allocation error!");
        return 10;
    }
    fillRecord(record, fields);
    InsertNewEntry(record);
    return 0;
}

// The first differing part decides and later ones are ignored: 2.15 against 3.02 gives -1, because
// 2 is less than 3. Equal versions give 0.
int compareVersions(const SD_UINT8* current, const SD_UINT8* file, int parts)
{
    for (int i = 0; i < parts; i++) {
        if (current[i] != file[i])
            return current[i] < file[i] ? -1 : 1;
    }
    return 0;
}

// Whether the mode's test holds for one component: lower (0), lower or equal (2), differs (3).
bool componentTest(SD_UINT32 mode, const SD_UINT8* current, const SD_UINT8* file, int parts)
{
    int order = compareVersions(current, file, parts);
    if (mode == 0)
        return order < 0;
    if (mode == 2)
        return order <= 0;
    return order != 0;
}

// Two parts print as "2.05", three as "05.03.02". The longest text, "255.255.255", needs 12 bytes
// with its terminator.
void versionText(char* out, size_t size, const SD_UINT8* v, int parts)
{
    if (parts == 2)
        snprintf(out, size, "%d.%02d", v[0], v[1]);
    else
        snprintf(out, size, "%02d.%02d.%02d", v[0], v[1], v[2]);
}

// The model is printed with a precision of 32 into 33 bytes, so a model field without a terminator
// is not read past its end.
int multibootTest(DUZDevice* port, SD_UINT32 mode, const _FlashCtrVersion* current, const _FlashCtrVersion* file)
{
    char model[33], text[16];
    snprintf(model, sizeof(model), "%.32s", reinterpret_cast<const char*>(port->DeviceNodeProperty.Model));
    versionText(text, sizeof(text), file->Multiboot, 3);
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashUpdatePolicy: HBA %d - %s File version=%s", port->DeviceNumber, model,
                   text);
    versionText(text, sizeof(text), current->Multiboot, 3);
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashUpdatePolicy: HBA %d - %s MBI version=%s", port->DeviceNumber, model,
                   text);
    int status = componentTest(mode, current->Multiboot, file->Multiboot, 3) ? 1 : 0;
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashUpdatePolicy: iUpdateStatus (MBI)=%d", status);
    return status;
}

int biosTest(SD_UINT32 mode, const _FlashCtrVersion* current, const _FlashCtrVersion* file)
{
    int status = componentTest(mode, current->BIOS, file->BIOS, 2) ? 1 : 0;
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashUpdatePolicy: iUpdateStatus (BIOS)=%d", status);
    return status;
}

// BIOS, EFI, FCode, firmware and, for chip types 12 and 13 in standard mode, the multiboot version.
int componentChain(DUZDevice* port, SD_UINT32 mode, SD_INT32 chipType, const _FlashCtrVersion* current,
                   const _FlashCtrVersion* file)
{
    // The first component whose test holds settles the answer and the rest are not looked at. In
    // mode 0 an adapter with a newer BIOS but an older EFI is still updated.
    if (biosTest(mode, current, file))
        return 1;
    int status = componentTest(mode, current->EFI, file->EFI, 2) ? 1 : 0;
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashUpdatePolicy: iUpdateStatus (EFI)=%d", status);
    if (status)
        return 1;
    status = componentTest(mode, current->FCode, file->FCode, 2) ? 1 : 0;
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashUpdatePolicy: iUpdateStatus (FCode)=%d", status);
    if (status)
        return 1;
    status = componentTest(mode, current->Risc, file->Risc, 3) ? 1 : 0;
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashUpdatePolicy: iUpdateStatus (Firmware)=%d", status);
    if (status)
        return 1;
    if (mode == 0 && (chipType == 12 || chipType == 13))
        return multibootTest(port, mode, current, file);
    return 0;
}

// The node field may fill all 32 bytes without a terminator. It is therefore copied with a
// precision first, and CleanStr works on that terminated copy.
void nodeVersionText(const SD_UINT8 (&field)[32], char* out, size_t size)
{
    char raw[40];
    snprintf(raw, sizeof(raw), "%.32s", reinterpret_cast<const char*>(field));
    char clean[40] = "";
    CleanStr(raw, clean);
    snprintf(out, size, "%s", clean);
}

}  // namespace

pFlashCtrVersion CreateNewEntry(pFlashCtrVersion entry)
{
    // A record passed in is cleared and reused; with NULL a new one is allocated, which the list
    // frees once it has been inserted.
    if (entry != NULL) {
        memset(entry, 0, sizeof(*entry));
        return entry;
    }
    return static_cast<pFlashCtrVersion>(CoreZMalloc(sizeof(_FlashCtrVersion)));
}

pFlashCtrVersion InsertNewEntry(pFlashCtrVersion entry)
{
    if (entry == NULL)
        return g_VersionCtrEntryList;
    // The list takes over the record, and an old link in it is dropped so that it becomes the end
    // of the list. Appending keeps the file's order, which matters because the lookup takes the
    // first match.
    entry->next = NULL;
    if (g_VersionCtrEntryList == NULL) {
        g_VersionCtrEntryList = entry;
        return g_VersionCtrEntryList;
    }
    pFlashCtrVersion last = g_VersionCtrEntryList;
    while (last->next != NULL)
        last = last->next;
    last->next = entry;
    return g_VersionCtrEntryList;
}

void DeleteFlashCtrVersionList()
{
    while (g_VersionCtrEntryList != NULL) {
        // The link must be read before its record is freed. The loop leaves the head at NULL,
        // ready for a new list.
        pFlashCtrVersion next = g_VersionCtrEntryList->next;
        CoreFree(g_VersionCtrEntryList);
        g_VersionCtrEntryList = next;
    }
}

SD_INT32 FillVersion(const char* text, SD_UINT8* out, SD_UINT32 count)
{
    if (text == NULL || out == NULL)
        return -1;
    const char* part = text;
    // Parts are parsed in base 10, so "08" is 8. When the text has fewer parts than count, the
    // remaining bytes keep their old values: "5.2" into three bytes sets the first two. Callers
    // should pass a cleared record.
    for (SD_UINT32 i = 0; i < count && part != NULL; i++) {
        out[i] = static_cast<SD_UINT8>(strtol(part, NULL, 10));
        part = strchr(part, '.');
        if (part != NULL)
            part++;
    }
    return 0;
}

void PrintFlashCtrVersionList(const _FlashCtrVersion* first)
{
    CoreLogMessage(CORE_MSG_DEBUG, "PrintFlashCtrVersionList: Enter...");
    int index = 0;
    for (const _FlashCtrVersion* r = first; r != NULL; r = r->next, index++)
        CoreLogMessage(CORE_MSG_DEBUG, "%2d: %s %s %s %d.%02d %d.%02d %d.%02d %d.%02d.%02d %s %02d.%02d.%02d ", index,
                       r->SubSysDeviceID, r->SubSysVendorID, r->Model, r->BIOS[0], r->BIOS[1], r->EFI[0], r->EFI[1],
                       r->FCode[0], r->FCode[1], r->Risc[0], r->Risc[1], r->Risc[2], r->FileName, r->Multiboot[0],
                       r->Multiboot[1], r->Multiboot[2]);
    CoreLogMessage(CORE_MSG_DEBUG, "PrintFlashCtrVersionList: Exit");
}

// Appends to whatever the global list already holds and leaves the stream open for the caller to
// close. When memory runs out, it returns 10 and the records read so far stay in the list.
SD_INT32 BuildFlashCtrListFromStream(FILE* file)
{
    if (file == NULL)
        return 4;
    char line[kLineBufferSize];
    int lineNumber = 0;
    SD_INT32 status = 0;
    while (status == 0 && fgets(line, sizeof(line), file) != NULL) {
        lineNumber++;
        if (lineTooLong(file, line, sizeof(line))) {
            TolmLogMessage(CORE_MSG_WARNING, "Line %d of %s is longer than %d characters and is skipped!", lineNumber,
                           VERSION_CONTROL_FILE_NAME, static_cast<int>(sizeof(line) - 1));
            continue;
        }
        status = takeLine(line, lineNumber);
    }
    if (status != 0)
        return status;
    PrintFlashCtrVersionList(g_VersionCtrEntryList);
    TolmLogMessage(CORE_MSG_DEBUG, "BuildFlashCtrListFromFile: Exit");
    return 0;
}

SD_INT32 BuildFlashCtrListFromFile(const char* path)
{
    TolmLogMessage(CORE_MSG_DEBUG, "BuildFlashCtrListFromFile: Enter...");
    // The file is opened only after IsTrustedConfigFile has accepted the path. A refused path and
    // a failed open give the same message and the same status 4.
    FILE* file = (path != NULL && IsTrustedConfigFile(path)) ? CoreOpenRegularFile(path, "r", CORE_MAX_READ_FILE_SIZE)
                                                             : NULL;
    if (file == NULL) {
        vrnxPrint("Unable to open file %s!", path != NULL ? path : "");
        return 4;
    }
    SD_INT32 status = BuildFlashCtrListFromStream(file);
    fclose(file);
    return status;
}

pFlashCtrVersion GetVersionFromFlashCtrFile(DUZDevice* port, pFlashCtrVersion entry)
{
    if (port == NULL || entry == NULL)
        return NULL;
    char device[16], vendor[16];
    // IDs are padded to four digits, so 0x170 becomes "0x0170". The length must match too, so an
    // entry written as "0x170" in the file is not found.
    snprintf(device, sizeof(device), "0x%04x", port->DeviceChipProperty.SubSystemID);
    snprintf(vendor, sizeof(vendor), "0x%04x", port->DeviceChipProperty.SubVendorID);
    for (pFlashCtrVersion r = g_VersionCtrEntryList; r != NULL; r = r->next) {
        bool sameDevice = strlen(r->SubSysDeviceID) == strlen(device) && striscmp(r->SubSysDeviceID, device) == 0;
        bool sameVendor = strlen(r->SubSysVendorID) == strlen(vendor) && striscmp(r->SubSysVendorID, vendor) == 0;
        if (sameDevice && sameVendor) {
            // The structure copy would overwrite the caller's link with one into the global list,
            // so the link is saved and put back.
            pFlashCtrVersion link = entry->next;
            *entry = *r;
            entry->next = link;
            TolmLogMessage(CORE_MSG_DEBUG, "GetVersionFromFlashCtrFile: Found matching entry in file!");
            break;
        }
    }
    // Without a match the record comes back unchanged, not as NULL; NULL is returned only for a
    // NULL argument.
    return entry;
}

// Versions the adapter does not report are left as they were in the record, so it should be
// cleared by CreateNewEntry first.
pFlashCtrVersion BuildFlashCtrListFromHBA(DUZDevice* port, pFlashCtrVersion entry)
{
    if (port == NULL || entry == NULL)
        return NULL;
    const DEVICENODEPROPERTY& node = port->DeviceNodeProperty;
    snprintf(entry->SubSysDeviceID, sizeof(entry->SubSysDeviceID), "0x%04x",
             SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID));
    snprintf(entry->SubSysVendorID, sizeof(entry->SubSysVendorID), "0x%04x",
             SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID));
    snprintf(entry->Model, sizeof(entry->Model), "%.31s", reinterpret_cast<const char*>(node.Model));
    char text[40];
    nodeVersionText(node.OptionRomVersion, text, sizeof(text));
    FillVersion(text, entry->BIOS, sizeof(entry->BIOS));
    SD_INT32 chipType = CoreGetNXCType(port);
    // Chip types below 8 give the firmware version as text; from 8 on the versions come as bytes,
    // with bit 0x2 of BIValid guarding EFI and bit 0x1 guarding the firmware.
    if (chipType < 8) {
        nodeVersionText(node.FirmwareVersion, text, sizeof(text));
        FillVersion(text, entry->Risc, sizeof(entry->Risc));
    } else {
        if (node.BIValid & 0x2) {
            entry->EFI[0] = node.BIEfiVersion[0];
            entry->EFI[1] = node.BIEfiVersion[1];
        }
        entry->FCode[0] = node.BIFCodeVersion[0];
        entry->FCode[1] = node.BIFCodeVersion[1];
        if (node.BIValid & 0x1)
            memcpy(entry->Risc, node.BIFwVersion, sizeof(entry->Risc));
    }
    if (chipType >= 12) {
        MultibootVersions versions;
        memset(&versions, 0, sizeof(versions));
        if (GetExistingCNAFlashImageVersions(port, &versions) == 0) {
            entry->Multiboot[0] = versions.ExistingMultibootVersionMajor;
            entry->Multiboot[1] = versions.ExistingMultibootVersionMinor;
            entry->Multiboot[2] = versions.ExistingMultibootVersionSubMinor;
            versionText(text, sizeof(text), entry->Multiboot, 3);
            CoreLogMessage(CORE_MSG_INFO, "BuildFlashCtrListFromHBA: MultibootVersion=%s", text);
        }
    }
    return entry;
}

SD_INT32 GetFlashUpdatePolicy(DUZDevice* port, const _FlashCtrVersion* current, const _FlashCtrVersion* file)
{
    if (port == NULL || current == NULL || file == NULL)
        return 0;
    SD_UINT32 mode = g_iFlashMode;
    SD_INT32 chipType = CoreGetNXCType(port);
    int status = 0;
    if (mode == 1) {
        status = 1;
    } else if (mode == 0 || mode == 2 || mode == 3) {
        // Types above 14 are judged by the multiboot version alone, types below 8 and type 14 by
        // the BIOS alone, and 8 to 13 by the chain of components.
        if (chipType > 14)
            status = multibootTest(port, mode, current, file);
        else if (chipType < 8 || chipType == 14)
            status = biosTest(mode, current, file);
        else
            status = componentChain(port, mode, chipType, current, file);
    } else {
        CoreLogMessage(CORE_MSG_ERROR, "GetFlashUpdatePolicy: Unknown command line option!");
    }
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashUpdatePolicy: return iUpdateStatus=%d", status);
    return status;
}
