// Steps the multiboot family flows share: refusal of virtual ports, image read, layout probe,
// boot-code backup, validation and combine reports, region buffers, the size check and the final text.
#pragma once

#include <cstddef>

#include "coretypes.h"
#include "flashversions.h"
#include "hbaidentifiers.h"
#include "imagelayout.h"

struct DUZDevice;

#define FLOW_MESSAGE_SIZE 256
#define FLOW_MODEL_SIZE 32
#define FLOW_BACKUPS 2
#define FLOW_REBOOT 201

struct MultibootFlow {
    DUZDevice* device = nullptr;
    const char* fileName = nullptr;
    char model[FLOW_MODEL_SIZE] = {};
    char message[FLOW_MESSAGE_SIZE] = {};
    SD_UINT8* image = nullptr;  // freed after the combine
    SD_UINT32 imageSize = 0;
    PDUZ_OPT_ROM_LAYOUT layout = nullptr;
    SD_UINT8* combined = nullptr;  // imageSize bytes
    SD_UINT8* backup[FLOW_BACKUPS] = {};
    SD_UINT32 backupSize[FLOW_BACKUPS] = {};
    sHbaIdentifiers ids = {};
    MultibootVersions versions = {};
    SD_INT16 cardType = 0;
    SD_UINT16 chipRev = 0;
    SD_INT32 ports = 1;
    bool reboot = false;         // a write answered 0x20000100
    bool resetDisabled = false;  // the reboot wording without such an answer

    MultibootFlow(DUZDevice* pDevice, const char* pFileName);
    ~MultibootFlow();
    MultibootFlow(const MultibootFlow&) = delete;
    MultibootFlow& operator=(const MultibootFlow&) = delete;
};

// Composes into the flow's message buffer (cut at 255 characters).
void FlowCompose(MultibootFlow* flow, const char* format, ...) KR_PRINTF(2, 3);
// Prints the composed message, if any, and returns status.
SD_INT32 FlowEnd(MultibootFlow* flow, SD_INT32 status);
// Progress text, unless the XML output is on.
void FlowProgress(const char* text);
// Whether the user request covers all regions.
bool FlowAllRegions();

// The entry of a family's region table with the code; NULL when none.
template <typename Region, size_t N>
const Region* FlowRegionOf(const Region (&table)[N], SD_UINT32 code)
{
    for (const Region& r : table)
        if (r.code == code)
            return &r;
    return NULL;
}

// A write order into sequence: the order's codes, then 0 up to arraySize; each slot traced under
// trace unless it is NULL.
void FlowFillSequence(SD_UINT32* sequence, SD_UINT32 arraySize, const SD_UINT32* order, SD_UINT32 orderSize,
                      const char* trace);

// Step 1: 0, 8 (no port) or 286 (virtual port), message composed.
SD_INT32 FlowRefusePort(MultibootFlow* flow);
// Identifiers record from the port (subsystem IDs, instance, request region, model, PCI ID, chip revision).
void FlowFillIdentifiers(MultibootFlow* flow);
// The subsystem vendor and device IDs of the port's current NVRAM image, 16 bits each.
void FlowNvramIds(const MultibootFlow* flow, SD_UINT32* vendor, SD_UINT32* device);
// Online flows: the NVRAM subsystem IDs are the PCI ones (else 11) and the library answers the
// flash-update capability query (else 1203, an error trace under traceName unless it is NULL), each
// refusal with its message; 0 with the capabilities.
SD_INT32 FlowCheckOnlineAdapter(MultibootFlow* flow, const char* traceName, SD_UINT64* capabilities);
// Step 3: 0, 1, 33 (seek or short read) or 115.
SD_INT32 FlowReadImage(MultibootFlow* flow);
// The image without a PLDM package header in a buffer of its own size, and the combined buffer of that
// size: 0 or 115 with the message.
SD_INT32 FlowTakePackagedImage(MultibootFlow* flow);
// Step 5, probe form; also allocates the combined buffer: 0, 115, 38 or 37.
SD_INT32 FlowReadLayout(MultibootFlow* flow);
// Identifiers, image and layout: 0, or the failing step's status.
SD_INT32 FlowOpen(MultibootFlow* flow);
// Size of the first layout entry of the code (with a nonzero size when nonzero is set); 0 when none.
SD_UINT32 FlowRegionSize(const MultibootFlow* flow, SD_UINT32 code, bool nonzero);
// Step 6: reads the region of every layout entry with the code into backup slot; readSize 0 reads the
// entry's size. 0, 115 or 36 (message composed from format with instance and model, printed at once).
SD_INT32 FlowBackupRegion(MultibootFlow* flow, SD_UINT32 code, int slot, SD_UINT32 readSize, const char* format);
// Step 7: prints "Failed", composes the message of a validation or combine outcome, returns it.
SD_INT32 FlowValidationFailed(MultibootFlow* flow, SD_INT32 status);
// Step 7 of the Tamsel-form families: regions to update, header, card type from the Tamsel lists,
// the count of matching entries and the family's component pass, then the family's combine, which
// must give that count (else 453); 0 or the failure's status.
struct GenericImageChecks {
    SD_INT32 (*regionsToUpdate)(const SD_UINT8*, SD_UINT32, const SD_UINT32*, SD_UINT16, SD_UINT16);
    SD_INT32 (*header)(SD_UINT32, SD_UINT32, const SD_UINT8*, SD_UINT32, SD_UINT16);
    SD_INT16 (*components)(const SD_UINT8*, SD_UINT32, SD_UINT16, SD_INT16, PMultibootVersions, SD_UINT16);
    SD_INT16 (*combine)(SD_UINT8*, const SD_UINT8*, SD_UINT32, SD_INT16, const sHbaIdentifiers*, SD_UINT16);
    SD_UINT16 orderSize;
};
SD_INT32 FlowValidateGenericImage(MultibootFlow* flow, const GenericImageChecks& checks, const SD_UINT32* order);
// Step 8: "Success" and the announcement by port count.
void FlowAnnounce(MultibootFlow* flow);

// Whether a write answered 0 or 0x20000100.
bool FlowWritten(SD_INT32 status);
// Whether the entry is for the flow's card type and chip revision and, when byRevision, passes the
// chip-revision rule.
bool FlowTakesEntry(const MultibootFlow* flow, const ILT_Region_t* entry, bool byRevision);

// A region entry of the combined buffer as the write loop takes it.
typedef bool (*FlowEntryFilter)(const MultibootFlow* flow, SD_UINT32 code, const ILT_Region_t* entry);
// Whether a region's buffer carries the layout table behind the data.
typedef bool (*FlowTableFilter)(SD_UINT32 code);
// Region sizes before the first write: each entry taken for a code of the order must fit (with the
// layout table for boot codes) into the size sizeOf gives. 0, or "Failed" and 34 with the message.
typedef SD_UINT32 (*FlowSizeOf)(const MultibootFlow* flow, SD_UINT32 code);
SD_INT32 FlowCheckRegionSizes(MultibootFlow* flow, const SD_UINT32* order, SD_UINT32 count, FlowEntryFilter takes,
                              FlowTableFilter withTable, FlowSizeOf sizeOf);
// The size check, then the announcement; the image is freed. 0, or the check's status.
SD_INT32 FlowCheckAndAnnounce(MultibootFlow* flow, const SD_UINT32* order, SD_UINT32 count, FlowEntryFilter takes,
                              FlowTableFilter withTable, FlowSizeOf sizeOf);
// A region buffer of bufSize bytes: 0xFF, the entry's data, then the table when withTable; NULL when
// it cannot be allocated or the data does not fit.
SD_UINT8* FlowRegionBuffer(const MultibootFlow* flow, const ILT_Region_t* entry, SD_UINT32 bufSize, bool withTable);
// Table length of the combined buffer's layout table.
SD_UINT32 FlowTableLength(const MultibootFlow* flow);
// Carries the boot-code defaults of the backup in slot into buffer: 0, or "Failed" and 458 composed.
SD_INT32 FlowPreserveDefaults(MultibootFlow* flow, int slot, SD_UINT8* buffer, SD_UINT32 size);
// "Flash update failed with HBA instance %d. Error (0x%x) (%s)!".
void FlowWriteFailed(MultibootFlow* flow, SD_UINT32 status);
// Count message and 34.
SD_INT32 FlowCountFailed(MultibootFlow* flow, SD_INT32 written, SD_INT32 family);
// Step 14 after a complete walk: the VPD-error, reboot or completion text; 201 when a write answered
// 0x20000100 or the reboot text was chosen, else 0.
SD_INT32 FlowComplete(MultibootFlow* flow, bool vpdFailed);
