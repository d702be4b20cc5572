// Converged board configuration of the Tamsel adapters: the template "BC26xx.DAT" applied over
// region 0x71 with the adapter's MAC addresses kept.
#include "tamselboardcfg.h"

#include <cstring>

#include "adapterentry.h"
#include "byteorder.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "regionio.h"
#include "templatelang.h"
#include "tolm.h"
#include "updategate.h"
#include "workinglist.h"

namespace {

// A MAC address takes a pair of 32-bit words, eight bytes, of which the first six hold the
// address.
const SD_UINT32 kMacBytes = TAMSEL_MAC_PAIRS * 8;
// Limits the wildcard test, the comparison and the trace to the first eight identity words; the
// copy for a wildcard template uses kSsidBytes instead.
const SD_UINT32 kCheckedFunctions = 8;
const SD_UINT32 kSsidBytes = TAMSEL_SSID_FUNCTIONS * 4;
const SD_INT32 kSsidMismatch = 5;

// Runs for each numeric field before its bytes reach the buffer. It must return 0, because any
// other value ends the template reading with that status.
SD_INT32 logField(void*, TemplateField* field)
{
    if (field->type & (BC_TYPE_CHECKSUM | BC_TYPE_VERSION | BC_TYPE_FEATURE_EXCLUSIVE))
        TolmLogMessage(CORE_MSG_DEBUG, "updateTamselBoardConfigBuffer: field 0x%x at %u = 0x%x", field->type,
                       field->offset, field->value32);
    return 0;
}

bool tamselChip(CoreNxcType chip) { return chip == 21 || chip == 24; }

// One little-endian word per function: function 3 lies 12 bytes after TAMSEL_SSID_OFFSET.
SD_UINT32 ssidOf(const SD_UINT8* image, SD_UINT32 function) { return GetLe32(image + TAMSEL_SSID_OFFSET + 4 * function); }

// A template with zeros in all eight words names no particular adapter; a single non-zero word
// makes buildBoardConfig compare the identity.
bool identityIsWildcard(const SD_UINT8* image)
{
    for (SD_UINT32 f = 0; f < kCheckedFunctions; f++)
        if (ssidOf(image, f) != 0)
            return false;
    return true;
}

// A status without a case here is left without a message, but the caller still returns it.
void printFailure(SD_INT32 status, DUZDevice* device, const char* file, const char* model)
{
    switch (status) {
    case 1: vrnxPrint("Cannot open default/template file!"); break;
    case 2: vrnxPrint("Unable to read file %s (Read error) !", file); break;
    case 5: vrnxPrint("Incorrect Board Config file for HBA instance %d - %s!", device->DeviceNumber, model); break;
    case 13: vrnxPrint("File %s appears to be corrupted!", file); break;
    case 14: vrnxPrint("Selected file has incorrect checksum (%s)!", file); break;
    case 15: vrnxPrint("Selected file has invalid data (%s)!", file); break;
    case 115: vrnxPrint("Memory allocation error!"); break;
    default: break;
    }
}

// The template over the region buffer, checked against the adapter's image and sealed.
SD_INT32 buildBoardConfig(DUZDevice* device, const char* file, SD_UINT8* region, SD_UINT32 size,
                          const SD_UINT8* adapter)
{
    // On entry region holds the adapter's own image, so bytes the template does not reach keep the
    // adapter's values.
    SD_INT32 status = updateTamselBoardConfigBuffer(device, file, region, size, TAMSEL_BOARD_CONFIG_REGION);
    if (status != 0)
        return status;
    // Logged before the comparison, so that a mismatch leaves both sets of identity words in the
    // trace.
    for (SD_UINT32 f = 0; f < kCheckedFunctions; f++)
        TolmLogMessage(CORE_MSG_DEBUG, "UpdateTamselAdapterBrdCfgFromDatFile: SSID_fun_%u adapter=0x%x new=0x%x", f,
                       ssidOf(adapter, f), ssidOf(region, f));
    // A wildcard template takes over the adapter's identity. Otherwise all eight words must match,
    // and one difference ends the build with 5 before anything is written to flash.
    if (identityIsWildcard(region)) {
        memcpy(region + TAMSEL_SSID_OFFSET, adapter + TAMSEL_SSID_OFFSET, kSsidBytes);
    } else {
        for (SD_UINT32 f = 0; f < kCheckedFunctions; f++) {
            if (ssidOf(region, f) != ssidOf(adapter, f)) {
                TolmLogMessage(CORE_MSG_DEBUG, "UpdateTamselAdapterBrdCfgFromDatFile: SSID mismatch. Incorrect Brd "
                                               "Config for this adapter.\n");
                return kSsidMismatch;
            }
        }
    }
    // Must run before the checksum is computed, since it replaces bytes that the checksum covers.
    PreserveBrdConfigData_tamsel(region, adapter);
    // GetPortIndex counts from 1 here, and the helpers want a port from 0: index 2 becomes 1,
    // while index 0 stays 0 instead of wrapping below zero.
    SD_UINT32 port = GetPortIndex(device) > 0 ? GetPortIndex(device) - 1u : 0u;
    PrintMacAddresses_tamsel(region, port);
    SD_UINT8 mac[6];
    GetENodeMacAddress_tamsel(mac, region, port);
    PrintENodeMacAddress(mac);
    // Has to follow the last change to the image; an edit after this line would leave the stored
    // checksum stale.
    ComputeFeatureConfigAreaChecksum(region, size, TAMSEL_BOARD_CONFIG_CHECKSUM_OFFSET);
    if (ValidateTamselBrdConfigChecksum(region, size, TAMSEL_BOARD_CONFIG_CHECKSUM_OFFSET) != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "UpdateTamselAdapterBrdCfgFromDatFile: Checksum Calculation Error.\n");
        return 14;
    }
    return 0;
}

// Returns 1801 when the write or its read-back fails, 0 when it succeeds and 201 when a reboot is
// required.
SD_INT32 writeBoardConfig(DUZDevice* device, SD_UINT8* region, SD_UINT32 size, const char* model)
{
    vrnxPrint("Updating Board Config parameters of HBA instance %d - %s...", device->DeviceNumber, model);
    SD_UINT32 word = 0;
    SD_INT32 written = WriteTemplateRegion(device, region, TAMSEL_BOARD_CONFIG_REGION, size, 0, &word);
    if (written < 0) {
        PrintTemplateWriteFailure("Board Config Parameters", device, word);
        return 1801;
    }
    vrnxPrint("Success");
    return written;
}

}  // namespace

// Lays the template over pReadBuffer, which must already hold the region's content. On failure the
// fields before the bad line may have been stored, so the buffer must not be written to flash.
// uRegion is used for the trace alone.
SD_INT32 updateTamselBoardConfigBuffer(DUZDevice* pDevice, const char* pTemplateFile, SD_UINT8* pReadBuffer,
                                       SD_UINT32 bufSize, SD_UINT32 uRegion)
{
    if (pDevice == NULL)
        return 8;
    TemplateReading reading;
    memset(&reading, 0, sizeof(reading));
    reading.reader = TEMPLATE_BOARD_CONFIG;
    reading.sizing = TEMPLATE_PROBE_BY_READING;
    reading.charFieldSize = TEMPLATE_CHAR_FIELD_SIZE;
    reading.name = "updateTamselBoardConfigBuffer";
    reading.buffer = pReadBuffer;
    // The cap keeps the template inside the configuration proper even when the region is larger; a
    // template with more data ends with 15.
    reading.size = bufSize < TAMSEL_BOARD_CONFIG_SIZE ? bufSize : TAMSEL_BOARD_CONFIG_SIZE;
    reading.action = logField;
    SD_INT32 status = ReadTemplateIntoBuffer(pTemplateFile, &reading);
    if (status == 1)
        TolmLogMessage(CORE_MSG_DEBUG, "updateTamselBoardConfigBuffer: Template file not found!");
    TolmLogMessage(CORE_MSG_DEBUG, "updateTamselBoardConfigBuffer: region 0x%x return %d", uRegion, status);
    return status;
}

// Copies all the MAC pairs, so whatever addresses the template carries never reach the adapter.
void PreserveBrdConfigData_tamsel(SD_UINT8* pNewImage, const SD_UINT8* pAdapterImage)
{
    memcpy(pNewImage + TAMSEL_MAC_OFFSET, pAdapterImage + TAMSEL_MAC_OFFSET, kMacBytes);
}

void GetENodeMacAddress_tamsel(SD_UINT8* pMac, const SD_UINT8* pImage, SD_UINT32 portNumber)
{
    // Even ports use pair 2 and odd ports pair 3, counted from 0, so port 1 reads 24 bytes after
    // TAMSEL_MAC_OFFSET.
    const SD_UINT8* pair = pImage + TAMSEL_MAC_OFFSET + 8 * (portNumber % 2 != 0 ? 3 : 2);
    // The address is stored with its last byte first, so it is copied from pair byte 5 down to
    // byte 0.
    const SD_UINT8 order[6] = {5, 4, 3, 2, 1, 0};  // HI[1], HI[0], LO[3] .. LO[0]
    for (int i = 0; i < 6; i++)
        pMac[i] = pair[order[i]];
}

void PrintENodeMacAddress(const SD_UINT8* pMac)
{
    TolmLogMessage(CORE_MSG_DEBUG, "ENode MAC address: %02x:%02x:%02x:%02x:%02x:%02x", pMac[0], pMac[1], pMac[2],
                   pMac[3], pMac[4], pMac[5]);
}

void PrintMacAddresses_tamsel(const SD_UINT8* pImage, SD_UINT32 portNumber)
{
    TolmLogMessage(CORE_MSG_DEBUG, "PrintMacAddresses_tamsel: port %u", portNumber);
    // Prints bytes 5 down to 0, the same order in which GetENodeMacAddress_tamsel builds an
    // address. The port number does not choose among the pairs.
    for (SD_UINT32 n = 0; n < TAMSEL_MAC_PAIRS; n++) {
        const SD_UINT8* p = pImage + TAMSEL_MAC_OFFSET + 8 * n;
        TolmLogMessage(CORE_MSG_DEBUG, "MAC_ADDRESS_%u: %02x:%02x:%02x:%02x:%02x:%02x", n, p[5], p[4], p[3], p[2],
                       p[1], p[0]);
    }
}

// Stores the negated sum of the words, so that the whole span adds up to zero modulo 2^32. Other
// words summing to 0xFFFFFFF0 give a checksum of 0x10. It returns 0 without touching the buffer
// when pBuffer is null or the checksum field is outside the span.
SD_UINT32 ComputeFeatureConfigAreaChecksum(SD_UINT8* pBuffer, SD_UINT32 size, SD_UINT32 checksumOffset)
{
    // Below the full configuration size the span is rounded down to whole words, so 10 bytes count
    // as 8; a larger buffer is summed over the configuration size alone.
    SD_UINT32 span = size < TAMSEL_BOARD_CONFIG_SIZE ? size & ~3u : TAMSEL_BOARD_CONFIG_SIZE;
    if (pBuffer == NULL || static_cast<SD_UINT64>(checksumOffset) + 4 > span)
        return 0;
    // The field lies inside the summed span, so the old checksum has to be cleared or it would
    // count towards the new one.
    PutLe32(pBuffer + checksumOffset, 0);
    SD_UINT32 sum = 0;
    for (SD_UINT32 i = 0; i < span; i += 4)
        sum += GetLe32(pBuffer + i);
    PutLe32(pBuffer + checksumOffset, 0u - sum);
    return 0u - sum;
}

// Recomputes the checksum and compares it with the stored one. This writes to the buffer: after a
// mismatch the field holds the computed value, no longer the stored one.
SD_INT32 ValidateTamselBrdConfigChecksum(SD_UINT8* pBuffer, SD_UINT32 size, SD_UINT32 checksumOffset)
{
    if (pBuffer == NULL || static_cast<SD_UINT64>(checksumOffset) + 4 > size)
        return 14;
    SD_UINT32 stored = GetLe32(pBuffer + checksumOffset);
    return ComputeFeatureConfigAreaChecksum(pBuffer, size, checksumOffset) == stored ? 0 : 14;
}

SD_INT32 UpdateTamselAdapterBrdCfgFromDatFile(DUZDevice* pDevice, const char* pFileName)
{
    char model[32];
    SD_INT32 status = CheckTemplatePort(pDevice, tamselChip, model, sizeof(model), pFileName);
    if (status != 0)
        return status;
    SD_UINT32 size = 0;
    status = GetOptionROMRegionSize(pDevice, TAMSEL_BOARD_CONFIG_REGION, &size);
    if (status != 0)
        return status;
    // The steps below copy the full configuration size and use fixed offsets in it, so a smaller
    // region has to be refused first.
    if (size < TAMSEL_BOARD_CONFIG_SIZE) {
        printFailure(15, pDevice, pFileName, model);
        return 15;
    }
    // region is the whole flash region that gets edited and written back; adapter keeps the
    // untouched configuration for the identity, the MAC addresses and the final comparison.
    SD_UINT8* region = static_cast<SD_UINT8*>(CoreZMalloc(size));
    SD_UINT8* adapter = static_cast<SD_UINT8*>(CoreZMalloc(TAMSEL_BOARD_CONFIG_SIZE));
    if (region == NULL || adapter == NULL) {
        vrnxPrint("Memory allocation error!");
        status = 115;
    } else if ((status = getHBAOptionROMInfos(pDevice, region, TAMSEL_BOARD_CONFIG_REGION)) != 0) {
        vrnxPrint("Unable to retrieve specified flash region area of current adapter (HBA instance %d - %s)!",
                  pDevice->DeviceNumber, model);
    } else {
        // Must be taken before the template is applied, because buildBoardConfig edits region in
        // place.
        memcpy(adapter, region, TAMSEL_BOARD_CONFIG_SIZE);
        status = buildBoardConfig(pDevice, pFileName, region, size, adapter);
        // When the sealed image equals the adapter's, no flash write takes place and status stays
        // 0. Comparing the configuration size is enough, since the build changes nothing past it.
        if (status != 0)
            printFailure(status, pDevice, pFileName, model);
        else if (memcmp(region, adapter, TAMSEL_BOARD_CONFIG_SIZE) == 0)
            TolmLogMessage(CORE_MSG_DEBUG, "UpdateTamselAdapterBrdCfgFromDatFile: HBA %d board config is current",
                           pDevice->DeviceNumber);
        else
            status = writeBoardConfig(pDevice, region, size, model);
    }
    CoreFree(adapter);
    CoreFree(region);
    return status;
}

// Returns 215 without ports, the status of a payload file that fails its size check, 0 when each
// matching port was updated, else 211. With no matching port the result is 0.
SD_INT32 UpdateCNABoardConfigFromFileToAllHBAs(const char* pBrdCfgFileName, SD_UINT32 uHBAType)
{
    TolmLogMessage(CORE_MSG_DEBUG, "UpdateCNABoardConfigFromFileToAllHBAs: Enter...");
    DUZDevice* first = FirstTemplatePort();
    if (first == NULL)
        return 215;
    SD_UINT32 matched = 0, done = 0, failed = 0;
    for (DUZDevice* port = first; port != NULL; port = port->next) {
        if (isVirtualPortHBA(port) || uHBAType != 3 || !tamselChip(CoreGetNXCType(port)))
            continue;
        matched++;
        char path[TEMPLATE_PATH_SIZE];
        // The file is looked up for each port in the directory named after its subsystem ids. A
        // port without one is skipped but stays in matched: two matching ports with one file give
        // done 1 and a result of 211.
        if (!FindMatchingPayloadFile(pBrdCfgFileName, path, sizeof(path), TemplateAdapterDeviceId(port),
                                     TemplateAdapterVendorId(port))) {
            char model[32];
            TemplateModelText(port, model, sizeof(model));
            TolmLogMessage(CORE_MSG_DEBUG,
                           "UpdateCNABoardConfigFromFileToAllHBAs: Skipping board config of HBA %d (%s). No payload "
                           "file matched!",
                           port->DeviceNumber, model);
            continue;
        }
        // A file that fails this check ends the whole run, so later ports are not tried.
        SD_INT32 status = CheckTemplateFileSize(path);
        if (status != 0)
            return status;
        status = UpdateTamselAdapterBrdCfgFromDatFile(port, path);
        if (status == 0 || status == 201)
            done++;
        else if (status != 213)
            failed++;
    }
    SD_INT32 result = done == matched && failed == 0 ? 0 : 211;
    TolmLogMessage(CORE_MSG_DEBUG, "UpdateCNABoardConfigFromFileToAllHBAs: returns %d", result);
    return result;
}
