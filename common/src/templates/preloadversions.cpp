// Versions of the firmware preload and serdes tables: the two process-wide records, their readers
// from an adapter region and from a template, the comparisons and the version displays.
#include "preloadversions.h"

#include <cstdio>
#include <cstring>

#include "byteorder.h"
#include "chiptype.h"
#include "configpath.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "fwareatable.h"
#include "preloadupdate.h"
#include "regionio.h"
#include "templatelang.h"
#include "tolm.h"

namespace {

// Both records start out absent, are allocated on first use and are shared by every reader,
// comparison and display here. The Get...FromAdapter functions fetch a table and fill the Existing
// side through the Retrieve... parsers, and the Get...FromFile functions fill the New side the
// same way. A comparison therefore needs one call of each kind first, with no free or clear in
// between. Nothing here locks the records.
FwPreloadVersion* g_pFwPreloadVersion = NULL;
SerdesVersion* g_pSerdesVersion = NULL;

// Byte offsets of a table's version fields; ids is where the adapter side's subsystem IDs lie (0 none).
struct VersionPlace {
    // In each layout below this is the highest of the three version offsets, so the preload reader
    // bounds-checks only this one. A new layout that breaks that order needs a wider check.
    SD_UINT32 major;
    SD_UINT32 minor;
    SD_UINT32 subMinor;
    SD_UINT32 ids;
    // Stays 0 in the preload layouts, whose reader does not use it. In each serdes layout it lies
    // above the version offsets, so a buffer that holds the count also holds the version bytes.
    SD_UINT32 entries;  // serdes entry count
};

// Returns false, with place untouched, for a chip that has no known layout.
bool preloadPlace(CoreNxcType chip, VersionPlace* place)
{
    switch (chip) {
    case 12: *place = {26, 25, 24, 0, 0}; return true;
    // The version sits in descending bytes: for chip 15, byte 50 is major, 49 minor and 48
    // sub-minor, so 02 05 01 at offsets 48 to 50 reads as 1.5.2.
    case 15: *place = {50, 49, 48, 0, 0}; return true;
    case 21:
    case 24: *place = {7, 6, 5, 10744, 0}; return true;
    case 25: *place = {7, 6, 5, 16, 0}; return true;
    default: return false;
    }
}

bool serdesPlace(CoreNxcType chip, VersionPlace* place)
{
    switch (chip) {
    case 12:
    // These chips have a two-part version: sub-minor reads the same byte as minor. Comparisons are
    // unaffected, since equal minors give equal sub-minors, and the displays leave the third part
    // out.
    case 15: *place = {5, 4, 4, 0, 8}; return true;
    case 21:
    case 24: *place = {7, 6, 5, 0, 2058}; return true;
    case 25: *place = {7, 6, 5, 0, 4630}; return true;
    default: return false;
    }
}

// This rejects known exclusions and does not prove support: chip 14 passes here yet has no layout
// in either table, so the parsers still have to handle an unknown chip.
bool excludedChip(CoreNxcType chip) { return chip < 12 || chip == 13 || chip == 17; }

// Keeps an existing record with its contents, so adapter and file values can be gathered by
// separate calls. Returns 115 if the allocation fails.
SD_INT32 ensurePreloadRecord()
{
    if (g_pFwPreloadVersion == NULL)
        g_pFwPreloadVersion = static_cast<FwPreloadVersion*>(CoreZMalloc(sizeof(FwPreloadVersion)));
    return g_pFwPreloadVersion != NULL ? 0 : 115;
}

SD_INT32 ensureSerdesRecord()
{
    // The Recorded flags are tested without being set first, so this code relies on the new record
    // coming back zeroed.
    if (g_pSerdesVersion == NULL)
        g_pSerdesVersion = static_cast<SerdesVersion*>(CoreZMalloc(sizeof(SerdesVersion)));
    return g_pSerdesVersion != NULL ? 0 : 115;
}

// Reads a region into the module region buffer; its size comes back through size.
SD_INT32 readRegion(DUZDevice* device, SD_UINT32 region, SD_UINT32* size)
{
    // The size has to be known before the buffer is allocated, and the data call then fills that
    // buffer through the global g_ptrOptionROMData. After success the caller parses it and
    // releases it with FreeOptionRomRegionBuffer.
    SD_INT32 status = GetOptionROMRegionSize(device, region, size);
    if (status != 0)
        return status;
    if (AllocOptionRomRegionBuffer(*size) == NULL)
        return 115;
    return GetOptionROMRegionData(device, g_ptrOptionROMData, region, size);
}

// Returns 1 if a is higher, -1 if b is higher and 0 if they are equal. The first differing part
// decides: 2.0.0 against 1.9.9 gives 1 at the major part, and the rest is not looked at.
SD_INT32 compareTriples(SD_UINT8 aMajor, SD_UINT8 aMinor, SD_UINT8 aSub, SD_UINT8 bMajor, SD_UINT8 bMinor,
                        SD_UINT8 bSub)
{
    const SD_UINT8 a[3] = {aMajor, aMinor, aSub};
    const SD_UINT8 b[3] = {bMajor, bMinor, bSub};
    for (int i = 0; i < 3; i++)
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    return 0;
}

// Ends the heading line its callers have already printed. Parts are shown in decimal; with
// twoParts set, subMinor is ignored.
void printVersionLine(bool recorded, SD_UINT8 major, SD_UINT8 minor, SD_UINT8 subMinor, bool twoParts)
{
    char text[64];
    if (!recorded)
        snprintf(text, sizeof(text), "N/A\n");
    else if (twoParts)
        snprintf(text, sizeof(text), "\tCurrent Version: v%d.%d\n", major, minor);
    else
        snprintf(text, sizeof(text), "\tCurrent Version: v%d.%d.%d\n", major, minor, subMinor);
    vrnxDiagnosticsPrint(text);
}

bool fileReadable(const char* path)
{
    // The path must pass IsTrustedConfigFile before it is opened. The open is only a probe, closed
    // at once; the table itself is loaded later by name.
    FILE* file = path != NULL && IsTrustedConfigFile(path) ? fopen(path, "rb") : NULL;
    if (file == NULL)
        return false;
    fclose(file);
    return true;
}

}  // namespace

// The pointer is NULL until a reader or clear has run, and it dangles after FreeFwPreloadVersion,
// which DisplayAdapterFwPreloadTablesVersion also calls. Callers should fetch it again instead of
// keeping it.
FwPreloadVersion* GetFwPreloadVersion() { return g_pFwPreloadVersion; }
SerdesVersion* GetSerdesVersion() { return g_pSerdesVersion; }

void FreeFwPreloadVersion()
{
    if (g_pFwPreloadVersion != NULL)
        CoreFree(g_pFwPreloadVersion);
    // Resetting the pointer makes a second call harmless and lets the next reader allocate a new
    // record.
    g_pFwPreloadVersion = NULL;
}

void FreeSerdesVersion()
{
    if (g_pSerdesVersion != NULL)
        CoreFree(g_pSerdesVersion);
    g_pSerdesVersion = NULL;
}

// Wipes both the adapter and the file side, but keeps the allocation, so pointers already handed
// out stay valid. After a return of 0 the record is sure to exist.
SD_INT32 ClearFwPreloadVersion()
{
    SD_INT32 status = ensurePreloadRecord();
    if (status == 0)
        memset(g_pFwPreloadVersion, 0, sizeof(FwPreloadVersion));
    return status;
}

// Source 0 fills the Existing fields and any other value the New fields. A return of 0 does not
// mean a version was stored: a NULL buffer, a chip without a layout or a short table also gives 0
// and leaves the record unchanged. ExistingRecorded and NewRecorded tell the cases apart.
SD_INT32 RetrieveFwPreloadVersion(DUZDevice* pDevice, const SD_UINT8* pBuffer, SD_UINT32 bufSize, SD_INT32 Source)
{
    if (pDevice == NULL)
        return 8;
    TolmLogMessage(CORE_MSG_DEBUG, "RetrieveFwPreloadVersion: Adapter chip rev=0x%x",
                   pDevice->DeviceChipProperty.ChipType);
    if (ensurePreloadRecord() != 0)
        return 115;
    VersionPlace place;
    if (pBuffer == NULL || !preloadPlace(CoreGetNXCType(pDevice), &place))
        return 0;
    // Subsystem IDs are taken from the adapter's table only, so a file is not held to the longer
    // size: for chip 21 an adapter table needs 10748 bytes, a file only 8.
    bool withIds = Source == 0 && place.ids != 0;
    if (place.major >= bufSize || (withIds && place.ids + 4 > bufSize)) {
        TolmLogMessage(CORE_MSG_DEBUG, "RetrieveFwPreloadVersion: table of %u bytes too short", bufSize);
        return 0;
    }
    FwPreloadVersion* v = g_pFwPreloadVersion;
    if (Source == 0) {
        v->ExistingVersionMajor = pBuffer[place.major];
        v->ExistingVersionMinor = pBuffer[place.minor];
        v->ExistingVersionSubMinor = pBuffer[place.subMinor];
        v->ExistingRecorded = 1;
        if (withIds) {
            // Both IDs are stored low byte first: 34 12 becomes 0x1234.
            v->SubsystemVendorID = static_cast<SD_UINT16>(pBuffer[place.ids] | pBuffer[place.ids + 1] << 8);
            v->SubsystemDeviceID = static_cast<SD_UINT16>(pBuffer[place.ids + 2] | pBuffer[place.ids + 3] << 8);
        }
        // The debug log prints the parts in hexadecimal while the displays use decimal, so version
        // 1.16.0 is logged as 1.10.0.
        TolmLogMessage(CORE_MSG_DEBUG, "RetrieveFwPreloadVersion: HBA Version=%x.%x.%x", v->ExistingVersionMajor,
                       v->ExistingVersionMinor, v->ExistingVersionSubMinor);
    } else {
        v->NewVersionMajor = pBuffer[place.major];
        v->NewVersionMinor = pBuffer[place.minor];
        v->NewVersionSubMinor = pBuffer[place.subMinor];
        v->NewRecorded = 1;
        TolmLogMessage(CORE_MSG_DEBUG, "RetrieveFwPreloadVersion: File Version=%x.%x.%x", v->NewVersionMajor,
                       v->NewVersionMinor, v->NewVersionSubMinor);
    }
    return 0;
}

// Stores the first four bytes of the table as the signature. Unlike the version there is one
// SignatureId for both sources, so the later read wins. A NULL or short buffer, or a Source other
// than 0 or 1, returns 0 and keeps the old value.
SD_INT32 RetrieveFwPreloadSignature(DUZDevice* pDevice, const SD_UINT8* pBuffer, SD_UINT32 bufSize, SD_INT32 Source)
{
    if (pDevice == NULL)
        return 8;
    if (ensurePreloadRecord() != 0)
        return 115;
    if ((Source != 0 && Source != 1) || pBuffer == NULL || bufSize < 4)
        return 0;
    for (int i = 0; i < 4; i++)
        TolmLogMessage(CORE_MSG_DEBUG, "RetrieveFwPreloadVersion: pBuffer[%d]=%x", i, pBuffer[i]);
    g_pFwPreloadVersion->SignatureId = GetLe32(pBuffer);
    TolmLogMessage(CORE_MSG_DEBUG, "RetrieveFwPreloadVersion: Signature=0x%x", g_pFwPreloadVersion->SignatureId);
    return 0;
}

// Works like RetrieveFwPreloadVersion, except that a chip without a layout is reported as 7. A
// NULL or short buffer still returns 0 with nothing recorded.
SD_INT32 RetrieveSerdesVersion(DUZDevice* pDevice, const SD_UINT8* pBuffer, SD_UINT32 bufSize, SD_INT32 Source)
{
    if (pDevice == NULL)
        return 8;
    if (ensureSerdesRecord() != 0)
        return 115;
    VersionPlace place;
    if (!serdesPlace(CoreGetNXCType(pDevice), &place))
        return 7;
    // The two count bytes are the furthest ones read, so this one check also covers the signature
    // and the version: chip 12 needs 10 bytes, chip 25 needs 4632.
    if (pBuffer == NULL || place.entries + 2 > bufSize) {
        TolmLogMessage(CORE_MSG_DEBUG, "RetrieveSerdesVersion: table of %u bytes too short", bufSize);
        return 0;
    }
    SerdesVersion* v = g_pSerdesVersion;
    bool adapter = Source == 0;
    // Each source has its own signature bytes, so both can be held at once.
    SD_UINT8* signature = adapter ? v->AdapterSignature : v->FileSignature;
    for (int i = 0; i < 4; i++) {
        signature[i] = pBuffer[i];
        TolmLogMessage(CORE_MSG_DEBUG, "RetrieveSerdesVersion: pBuffer[%d]=%x", i, pBuffer[i]);
    }
    TolmLogMessage(CORE_MSG_DEBUG, "RetrieveSerdesVersion: Signature id=0x%x", GetLe32(pBuffer));
    // The count is shared by both sources and reflects whichever table was read last. It is stored
    // low byte first.
    v->NumberOfEntries = static_cast<SD_UINT16>(pBuffer[place.entries] | pBuffer[place.entries + 1] << 8);
    if (adapter) {
        v->ExistingVersionMajor = pBuffer[place.major];
        v->ExistingVersionMinor = pBuffer[place.minor];
        v->ExistingVersionSubMinor = pBuffer[place.subMinor];
        v->ExistingRecorded = 1;
        TolmLogMessage(CORE_MSG_DEBUG, "RetrieveSerdesVersion: HBA Version=%x.%x.%x No Entries=%x",
                       v->ExistingVersionMajor, v->ExistingVersionMinor, v->ExistingVersionSubMinor,
                       v->NumberOfEntries);
    } else {
        v->NewVersionMajor = pBuffer[place.major];
        v->NewVersionMinor = pBuffer[place.minor];
        v->NewVersionSubMinor = pBuffer[place.subMinor];
        v->NewRecorded = 1;
        TolmLogMessage(CORE_MSG_DEBUG, "RetrieveSerdesVersion: File Version=%x.%x.%x No Entries=%x",
                       v->NewVersionMajor, v->NewVersionMinor, v->NewVersionSubMinor, v->NumberOfEntries);
    }
    return 0;
}

// Reads the preload region and records its version as the Existing side. Returns 8 without a
// device, 121 for an excluded chip, or the status of the failed step. A short table still returns
// 0, so callers check ExistingRecorded before using the version.
SD_INT32 GetFwPreloadVersionFromAdapter(DUZDevice* pDevice)
{
    if (pDevice == NULL)
        return 8;
    if (excludedChip(CoreGetNXCType(pDevice)))
        return 121;
    TolmLogMessage(CORE_MSG_DEBUG, "GetFwPreloadVersionFromAdapter: RegionNo=0x%x", FW_PRELOAD_REGION);
    SD_UINT32 size = 0;
    SD_INT32 status = readRegion(pDevice, FW_PRELOAD_REGION, &size);
    if (status != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "GetFwPreloadVersionFromAdapter: Status=%d RegionSize=0x%x", status, size);
        return status;
    }
    status = RetrieveFwPreloadVersion(pDevice, g_ptrOptionROMData, size, 0);
    if (status == 0 && g_pFwPreloadVersion == NULL)
        status = 352;
    if (status == 0)
        TolmLogMessage(CORE_MSG_DEBUG, "GetFwPreloadVersionFromAdapter: HBA ssvid=0x%04x ssdid=0x%04x",
                       g_pFwPreloadVersion->SubsystemVendorID, g_pFwPreloadVersion->SubsystemDeviceID);
    // The parser has copied the values it needs into the record, so the region buffer can go. It
    // has to stay until then, because the parser reads it directly.
    FreeOptionRomRegionBuffer();
    return status;
}

// Loads a template's preload table and records its version as the New side, along with its
// signature. The file is probed before the chip is checked, so an unreadable file gives 1 even on
// a chip that would give 121.
SD_INT32 GetFwPreloadVersionFromFile(DUZDevice* pDevice, const char* pFileName)
{
    if (pDevice == NULL)
        return 8;
    if (!fileReadable(pFileName))
        return 1;
    CoreNxcType chip = CoreGetNXCType(pDevice);
    // The table size depends on the chip: 64 KB for chip 12 and 256 KB for the others accepted
    // below.
    SD_UINT32 size = chip == 12 ? 0x10000 : 0x40000;
    if (chip != 12 && chip != 15 && chip != 21 && chip != 24 && chip != 25 && chip != 27)
        return 121;
    TolmLogMessage(CORE_MSG_DEBUG, "GetFwPreloadVersionFromFile: RegionNo=0x%x, RegionSize=0x%x", FW_PRELOAD_REGION,
                   size);
    SD_INT32 status = PopulateFwPreloadTableBufferReadFromFile(pDevice, FW_PRELOAD_REGION, size, pFileName);
    if (status != 0)
        return status;
    SD_UINT8* table = GetOptionRomBufferReadFromFile();
    if (table == NULL)
        return 353;
    status = RetrieveFwPreloadVersion(pDevice, table, GetOptionRomBufferReadFromFileSize(), 1);
    TolmLogMessage(CORE_MSG_DEBUG, "GetFwPreloadVersionFromFile: RetrieveFwPreloadVersion returned %d", status);
    // The signature is read separately because the version parser does not touch SignatureId. Both
    // calls need the file buffer, which is freed only after them.
    if (status == 0)
        status = RetrieveFwPreloadSignature(pDevice, table, GetOptionRomBufferReadFromFileSize(), 1);
    if (status == 0 && g_pFwPreloadVersion == NULL)
        status = 353;
    if (status == 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "GetFwPreloadVersionFromFile: File Fw Preload version=%x.%x.%x",
                       g_pFwPreloadVersion->NewVersionMajor, g_pFwPreloadVersion->NewVersionMinor,
                       g_pFwPreloadVersion->NewVersionSubMinor);
        TolmLogMessage(CORE_MSG_DEBUG, "GetFwPreloadVersionFromFile: File Signature ID=0x%x",
                       g_pFwPreloadVersion->SignatureId);
    }
    FreeOptionRomBufferReadFromFile();
    return status;
}

SD_INT32 GetSerdesVersionFromAdapter(DUZDevice* pDevice)
{
    TolmLogMessage(CORE_MSG_DEBUG, "GetSerdesVersionFromAdapter:Enter...");
    if (pDevice == NULL)
        return 8;
    CoreNxcType chip = CoreGetNXCType(pDevice);
    if (excludedChip(chip))
        return 121;
    // Chips 21, 24 and 25 keep this version in the board config region, the others in the serdes
    // region. The choice has to agree with the offsets in serdesPlace, since the parser sees only
    // bytes and the chip type.
    SD_UINT32 region = chip == 21 || chip == 24 || chip == 25 ? FC_BOARD_CONFIG_REGION : SERDES_REGION;
    TolmLogMessage(CORE_MSG_DEBUG, "GetSerdesVersionFromAdapter: RegionNo=0x%x", region);
    SD_UINT32 size = 0;
    SD_INT32 status = readRegion(pDevice, region, &size);
    if (status != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "GetSerdesVersionFromAdapter: ispType=%d Region=0x%x RegionSize=0x%x", chip,
                       region, size);
        return status;
    }
    status = RetrieveSerdesVersion(pDevice, g_ptrOptionROMData, size, 0);
    TolmLogMessage(CORE_MSG_DEBUG, "GetSerdesVersionFromAdapter: RetrieveFwPreloadVersion returned %d", status);
    if (status == 0 && g_pSerdesVersion == NULL)
        status = 363;
    FreeOptionRomRegionBuffer();
    return status;
}

// Records the file's serdes version as the New side. The file is not probed first as in the
// preload reader: a NULL name gives 121, and other file problems come back as the status of the
// populate call.
SD_INT32 GetSerdesVersionFromFile(DUZDevice* pDevice, const char* pFileName)
{
    if (pDevice == NULL)
        return 8;
    CoreNxcType chip = CoreGetNXCType(pDevice);
    if (excludedChip(chip))
        return 121;
    SD_UINT32 region = SERDES_REGION;
    // Region and size are picked together: 32 KB of the serdes region by default, 12 KB of board
    // config for chips 21 and 24, and 128 KB for chip 25.
    SD_UINT32 size = 0x8000;
    if (chip == 21 || chip == 24) {
        region = FC_BOARD_CONFIG_REGION;
        size = 0x3000;
    } else if (chip == 25) {
        region = FC_BOARD_CONFIG_REGION;
        size = 0x20000;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "GetSerdesVersionFromFile: ispType=%d RegionNo=0x%x, RegionSize=0x%x", chip,
                   region, size);
    if (pFileName == NULL)
        return 121;
    SD_INT32 status = PopulateFwPreloadTableBufferReadFromFile(pDevice, region, size, pFileName);
    if (status != 0)
        return status;
    SD_UINT8* table = GetOptionRomBufferReadFromFile();
    if (table == NULL)
        return 362;
    status = RetrieveSerdesVersion(pDevice, table, GetOptionRomBufferReadFromFileSize(), 1);
    if (status == 0 && g_pSerdesVersion == NULL)
        status = 362;
    if (status == 0)
        TolmLogMessage(CORE_MSG_DEBUG, "GetSerdesVersionFromFile File version=%x.%x.%x No Entries=%x",
                       g_pSerdesVersion->NewVersionMajor, g_pSerdesVersion->NewVersionMinor,
                       g_pSerdesVersion->NewVersionSubMinor, g_pSerdesVersion->NumberOfEntries);
    FreeOptionRomBufferReadFromFile();
    TolmLogMessage(CORE_MSG_DEBUG, "GetSerdesVersionFromFile: return %d", status);
    return status;
}

SD_INT32 CompareFwPreloadVersion()
{
    if (g_pFwPreloadVersion == NULL)
        return 0;
    const FwPreloadVersion* v = g_pFwPreloadVersion;
    TolmLogMessage(CORE_MSG_DEBUG, "CompareFwPreloadVersion: Existing version=%d.%d.%d", v->ExistingVersionMajor,
                   v->ExistingVersionMinor, v->ExistingVersionSubMinor);
    TolmLogMessage(CORE_MSG_DEBUG, "CompareFwPreloadVersion: New version=%d.%d.%d", v->NewVersionMajor,
                   v->NewVersionMinor, v->NewVersionSubMinor);
    SD_INT32 result = compareTriples(v->ExistingVersionMajor, v->ExistingVersionMinor, v->ExistingVersionSubMinor,
                                     v->NewVersionMajor, v->NewVersionMinor, v->NewVersionSubMinor);
    TolmLogMessage(CORE_MSG_DEBUG, "CompareFwPreloadVersion: returns %d", result);
    return result;
}

// The operands are the other way round from CompareFwPreloadVersion: 1 means the file's version is
// higher. Adapter 1.2.0 and file 1.3.0 give 1 here, so the two results can't be tested with the
// same condition.
SD_INT32 CompareSerdesTableVersion()
{
    if (g_pSerdesVersion == NULL)
        return 0;
    const SerdesVersion* v = g_pSerdesVersion;
    TolmLogMessage(CORE_MSG_DEBUG, "CompareMpiCfgVersion: Existing version=%d.%d.%d", v->ExistingVersionMajor,
                   v->ExistingVersionMinor, v->ExistingVersionSubMinor);
    TolmLogMessage(CORE_MSG_DEBUG, "CompareMpiCfgVersion: New version=%d.%d.%d", v->NewVersionMajor,
                   v->NewVersionMinor, v->NewVersionSubMinor);
    SD_INT32 result = compareTriples(v->NewVersionMajor, v->NewVersionMinor, v->NewVersionSubMinor,
                                     v->ExistingVersionMajor, v->ExistingVersionMinor, v->ExistingVersionSubMinor);
    TolmLogMessage(CORE_MSG_DEBUG, "CompareSerdesTableVersion: return %d", result);
    return result;
}

// Returns 0 when there is no record, so call it after GetFwPreloadVersionFromFile and before the
// record is cleared or freed.
SD_UINT32 GetFwPreloadSignatureFromFile() { return g_pFwPreloadVersion != NULL ? g_pFwPreloadVersion->SignatureId : 0; }

// Prints what the record already holds and does not read the adapter, so
// GetFwPreloadVersionFromAdapter has to run first. The device serves only the chip check and may
// be NULL.
void PrintFwPreloadVersionFromAdapter(DUZDevice* pDevice)
{
    if (pDevice != NULL && excludedChip(CoreGetNXCType(pDevice)))
        vrnxDiagnosticsPrint("\tCurrent Version: N/A\n");
    vrnxDiagnosticsPrint("\n    Adapter Firmware Preload Table: ");
    const FwPreloadVersion* v = g_pFwPreloadVersion;
    printVersionLine(v != NULL, v ? v->ExistingVersionMajor : 0, v ? v->ExistingVersionMinor : 0,
                     v ? v->ExistingVersionSubMinor : 0, false);
}

void PrintFwPreloadVersionFromFile(DUZDevice* pDevice)
{
    if (pDevice != NULL && excludedChip(CoreGetNXCType(pDevice))) {
        vrnxDiagnosticsPrint("\tCurrent Version: N/A\n");
        return;
    }
    vrnxDiagnosticsPrint("\n    Firmware Preload Table (File): ");
    const FwPreloadVersion* v = g_pFwPreloadVersion;
    printVersionLine(v != NULL, v ? v->NewVersionMajor : 0, v ? v->NewVersionMinor : 0,
                     v ? v->NewVersionSubMinor : 0, false);
}

void PrintSerdesPreloadVersionFromAdapter(DUZDevice* pDevice)
{
    if (pDevice != NULL && excludedChip(CoreGetNXCType(pDevice)))
        vrnxDiagnosticsPrint("\tCurrent Version: N/A\n");
    vrnxDiagnosticsPrint("\n    Adapter Firmware Serdes Table: ");
    // Without a device the chip becomes 0, which selects the three-part form. Chips 12 and 15
    // print two parts, because their third would only repeat the minor.
    CoreNxcType chip = pDevice != NULL ? CoreGetNXCType(pDevice) : 0;
    const SerdesVersion* v = g_pSerdesVersion;
    printVersionLine(v != NULL, v ? v->ExistingVersionMajor : 0, v ? v->ExistingVersionMinor : 0,
                     v ? v->ExistingVersionSubMinor : 0, chip == 12 || chip == 15);
}

void PrintSerdesPreloadVersionFromFile(DUZDevice* pDevice)
{
    if (pDevice != NULL && excludedChip(CoreGetNXCType(pDevice)))
        vrnxDiagnosticsPrint("\tCurrent Version: N/A\n");
    vrnxDiagnosticsPrint("\n    Firmware Serdes Table (File): ");
    CoreNxcType chip = pDevice != NULL ? CoreGetNXCType(pDevice) : 0;
    const SerdesVersion* v = g_pSerdesVersion;
    printVersionLine(v != NULL, v ? v->NewVersionMajor : 0, v ? v->NewVersionMinor : 0,
                     v ? v->NewVersionSubMinor : 0, chip == 12 || chip == 15);
}

// Does a fresh adapter read and drops the record at the end, including any version and signature
// read from a file. Callers that still need those must use them first.
SD_INT32 DisplayAdapterFwPreloadTablesVersion(DUZDevice* pDevice)
{
    if (pDevice == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return 8;
    }
    char model[32];
    TemplateModelText(pDevice, model, sizeof(model));
    // Clearing first makes ExistingRecorded speak for this read alone and not for an earlier
    // adapter.
    SD_INT32 status = ClearFwPreloadVersion();
    if (status == 0)
        status = GetFwPreloadVersionFromAdapter(pDevice);
    // The flag is tested as well because the reader returns 0 for a table it could not parse. The
    // record is dereferenced only when status is 0, which guarantees that it exists.
    if (status != 0 || !g_pFwPreloadVersion->ExistingRecorded) {
        vrnxPrint("Unable to query FWA version of current adapter (HBA instance %d - %s)", pDevice->DeviceNumber,
                  model);
    } else {
        vrnxPrint("Current FWA version of HBA instance %d (%s) is v%d.%d.%d", pDevice->DeviceNumber, model,
                  g_pFwPreloadVersion->ExistingVersionMajor, g_pFwPreloadVersion->ExistingVersionMinor,
                  g_pFwPreloadVersion->ExistingVersionSubMinor);
    }
    FreeFwPreloadVersion();
    return status;
}

SD_INT32 DisplayAdapterSerdesTablesVersion(DUZDevice* pDevice)
{
    if (pDevice == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return 8;
    }
    char model[32];
    TemplateModelText(pDevice, model, sizeof(model));
    // Freeing stands in for a clear: the reader allocates a new record, so no flag from an earlier
    // adapter can survive.
    FreeSerdesVersion();
    SD_INT32 status = GetSerdesVersionFromAdapter(pDevice);
    // On failure, or if nothing was recorded, no message is printed and the caller has only the
    // returned status to go by.
    if (status == 0 && g_pSerdesVersion->ExistingRecorded) {
        CoreNxcType chip = CoreGetNXCType(pDevice);
        const SerdesVersion* v = g_pSerdesVersion;
        if (chip == 12 || chip == 15)
            vrnxPrint("Current FC board config version of HBA instance %d (%s) is v%d.%d", pDevice->DeviceNumber,
                      model, v->ExistingVersionMajor, v->ExistingVersionMinor);
        else
            vrnxPrint("Current FC board config version of HBA instance %d (%s) is v%d.%d.%d", pDevice->DeviceNumber,
                      model, v->ExistingVersionMajor, v->ExistingVersionMinor, v->ExistingVersionSubMinor);
    }
    // This also discards serdes values read from a file, so CompareSerdesTableVersion returns 0
    // afterwards until a record is built again.
    FreeSerdesVersion();
    return status;
}
