// Firmware data files: validation of a file against an adapter and a region, the validated table
// for the version readers, and the preload table update of every adapter with a newer template.
#include "preloadupdate.h"

#include <cstring>

#include "adapterentry.h"
#include "byteorder.h"
#include "chiptype.h"
#include "cmdline.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "fwareatable.h"
#include "imagestatus.h"
#include "preloadversions.h"
#include "regionio.h"
#include "templatelang.h"
#include "tolm.h"
#include "workinglist.h"

namespace {

// Validates firmware data files against an adapter and updates preload tables with them.
// ValidateFirmwareDataFile reads a file into a scratch buffer while validationField checks its
// fields, then tests the signature and, for preload regions, the checksum.
// UpdateAdapterFirmwareTableFromFile reads the port's region, lets buildTable validate the file
// and lay it over those bytes, and has writeTable store the result, so a refused file is not
// written. UpdateFWPreloadTableToAllHBAs finds a file per port and takes that path when the file
// is newer or the update is forced.
const SD_UINT32 kFCoEChip = 15;

// Holds the adapter's values to compare with and what has been found in the file. It starts
// zeroed, so a file without a checksum or signature field fails the final tests.
struct Validation {
    CoreNxcType chip;
    SD_UINT16 chipRevision;
    SD_UINT16 ssvid;
    SD_UINT16 ssdid;
    SD_UINT32 region;
    bool signatureFound;
    bool checksumSeen;
    SD_UINT32 checksumPos;
    // Kept apart because the field in the buffer is zeroed before the sum is computed.
    SD_UINT32 fileChecksum;
};

bool isBoardConfigRegion(SD_UINT32 region)
{
    return region == FC_BOARD_CONFIG_REGION || region == FC_BOARD_CONFIG_REGION_SET2;
}

// The validation merely accepts these IDs; putting the adapter's own ID in their place is left to
// the table build.
bool isWildcard(SD_UINT16 value) { return value == 0 || value == 0xFFFF; }

// An ID field that differs from the adapter's: 11 ends the validation, 0 lets it pass.
SD_INT32 idField(const Validation& v, SD_UINT16 value, SD_UINT16 adapter, const char* mismatch)
{
    if (value == adapter)
        return 0;
    // A serdes file must match exactly, so even 0xFFFF is refused there. Preload and board
    // configuration files may carry a wildcard, and in other regions a different ID passes. With
    // adapter ID 0x0123, a preload field of 0x0456 gives 11, while 0xFFFF gives 0.
    bool refused = v.region == SERDES_REGION ||
                   ((IsPreloadRegion(v.region) || isBoardConfigRegion(v.region)) && !isWildcard(value));
    if (refused) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s", mismatch);
        return 11;
    }
    if (IsPreloadRegion(v.region) || isBoardConfigRegion(v.region))
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateFirmwareDataFile: detected special case.");
    return 0;
}

// A wrong serdes signature returns 35 at once. A wrong preload signature only clears
// signatureFound, and ValidateFirmwareDataFile gives the 35 after the reading.
SD_INT32 signatureField(Validation& v, const TemplateField* field)
{
    SD_UINT32 value = field->value32;
    TolmLogMessage(CORE_MSG_DEBUG, "ValidateFirmwareDataFile: Found Signature 0x%x", value);
    if (IsPreloadRegion(v.region)) {
        SD_INT32 verdict = IsPreloadSignatureOfChip(v.chip, value);
        // A further signature field replaces the verdict, so the last one decides on chips with a
        // known signature; -1 leaves the flag as it was.
        if (verdict >= 0)
            v.signatureFound = verdict == 1;
        if (v.signatureFound)
            TolmLogMessage(CORE_MSG_DEBUG, "ValidateFirmwareDataFile: File signature OK");
        return 0;
    }
    if (v.region == SERDES_REGION) {
        if (!isSerdesImage(value))
            return 35;
        v.signatureFound = true;
        return 0;
    }
    if (!isBoardConfigRegion(v.region))
        return 0;
    // Chips 25 and 27 may have their serdes signature at either offset, chips 21 and 24 at 2048.
    // Signature fields elsewhere keep the verdict at -1 and are passed over.
    bool serdesPlace = field->offset == 4608 || field->offset == 65532;
    SD_INT32 verdict = -1;
    if ((v.chip == 21 || v.chip == 24) && field->offset == 2048)
        verdict = isSerdesImage(value);
    else if (v.chip == 25 && serdesPlace)
        verdict = isCorsacSerdesImage(value);
    else if (v.chip == 27 && serdesPlace)
        verdict = isToveSerdesImage(value);
    if (verdict == 0)
        return 35;
    if (verdict == 1)
        v.signatureFound = true;
    return 0;
}

SD_INT32 validationField(void* context, TemplateField* field)
{
    Validation& v = *static_cast<Validation*>(context);
    if (field->type & FA_TYPE_SSVID)
        return idField(v, field->value16, v.ssvid,
                       "ValidateFirmwareDataFile: ssvid of HBA does not match ssdid of input file!");
    if (field->type & FA_TYPE_SSDID)
        return idField(v, field->value16, v.ssdid,
                       v.region == SERDES_REGION
                           ? "updateFwAreaBuffer: ssdid of HBA does not match ssdid of serdes input file!"
                           : "updateFwAreaBuffer: ssdid of HBA does not match ssdid of fw preload input file!");
    if (field->type & FA_TYPE_SIGNATURE)
        return signatureField(v, field);
    if ((field->type & FA_TYPE_VERSION_MAJOR) && v.chip == static_cast<CoreNxcType>(kFCoEChip) &&
        FCoEMajorVersionMisfits(v.chipRevision, field->value16))
        return 354;
    // With several checksum fields the last one counts.
    if (field->type & FA_TYPE_CHECKSUM) {
        v.fileChecksum = field->value32;
        v.checksumPos = field->offset;
        v.checksumSeen = true;
    }
    return 0;
}

bool preloadTableChip(CoreNxcType chip) { return chip > 11; }

void modelOf(DUZDevice* device, char* model, size_t size) { TemplateModelText(device, model, size); }

// The chip's preload signature; the version is read from region 0x13.
bool preloadSignature(DUZDevice* device, SD_UINT32 signature)
{
    // This is also true for -1, so a chip without a known signature counts as having a good one.
    return IsPreloadSignatureOfChip(CoreGetNXCType(device), signature) != 0;
}

}  // namespace

// The device must not be NULL, as its number is read before the status is looked at. Codes without
// a case of their own, such as 8, are shown as a read error.
void PrintFirmwareDataFileFailure(SD_INT32 status, DUZDevice* device, const char* file, const char* model)
{
    SD_UINT32 instance = device->DeviceNumber;
    switch (status) {
    case 1: vrnxPrint("Cannot open default/template file!"); break;
    case 11: vrnxPrint("Incorrect file for HBA instance %d - %s (ssvid or ssvid)!", instance, model); break;
    case 12:
    case 15: vrnxPrint("Selected file has invalid data (%s)!", file); break;
    case 13: vrnxPrint("File %s appears to be corrupted!", file); break;
    case 14: vrnxPrint("Selected file has incorrect checksum (%s)!", file); break;
    case 35:
    case 354: vrnxPrint("Incorrect input data file for HBA instance %d - %s !", instance, model); break;
    case 115: vrnxPrint("Memory allocation error!"); break;
    default: vrnxPrint("Unable to read file %s (Read error) !", file); break;
    }
}

namespace {

// The preload region to write: 0x13, or on chip type 27 the copy of the active image set (0 unknown).
SD_UINT32 preloadRegionOf(DUZDevice* device)
{
    if (CoreGetNXCType(device) != 27)
        return FW_PRELOAD_REGION;
    SD_ACTIVE_REGIONS active;
    // Cleared first because the outcome of the call is not looked at: if nothing is filled in, the
    // field stays 0 and the region counts as unknown.
    memset(&active, 0, sizeof(active));
    CoreGetActiveRegions(device, &active);
    if (active.ActiveGlobalRegions == 1)
        return FW_PRELOAD_REGION;
    return active.ActiveGlobalRegions == 2 ? FW_PRELOAD_REGION_SET2 : 0;
}

// Validates the file and builds the new table over the region buffer.
SD_INT32 buildTable(DUZDevice* device, const char* file, SD_UINT32 region, SD_UINT8* buffer, SD_UINT32 size)
{
    // One scratch buffer is for the validation, so a refused file leaves the region buffer
    // untouched; the other keeps the adapter's bytes from before the build.
    SD_UINT8* validation = static_cast<SD_UINT8*>(CoreZMalloc(size));
    SD_UINT8* adapter = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (validation == NULL || adapter == NULL) {
        CoreFree(validation);
        CoreFree(adapter);
        return 115;
    }
    memcpy(adapter, buffer, size);
    // Bytes the file does not set count as 0xFF in the validation checksum. The table built
    // afterwards keeps the adapter's bytes there instead.
    memset(validation, 0xFF, size);
    SD_INT32 status = ValidateFirmwareDataFile(device, region, file, validation, size);
    SD_UINT32 checksumPos = 0, end = 0;
    if (status == 0)
        status = updateFwAreaBufferSpan(device, file, buffer, static_cast<SD_INT32>(size), region, &checksumPos, &end);
    // The build has replaced the contents of buffer, so bytes 148 to 163 come back from the copy.
    // They alter the sum, and the checksum is sealed again over 0 to end.
    if (status == 0 && CoreGetNXCType(device) == static_cast<CoreNxcType>(kFCoEChip) && size >= 164) {
        PreserveFirmwarePreloadData(buffer, adapter);
        SealTemplateSpan(buffer, checksumPos, 0, end);
    }
    CoreFree(validation);
    CoreFree(adapter);
    return status;
}

// Passes on a nonnegative write result, so callers must take 201 as well as 0 for success. A
// failed write is reported here and becomes 350.
SD_INT32 writeTable(DUZDevice* device, SD_UINT8* buffer, SD_UINT32 region, SD_UINT32 size)
{
    SD_UINT32 word = 0;
    SD_INT32 written = WriteTemplateRegion(device, buffer, region, size, 0, &word);
    if (written < 0) {
        PrintTemplateWriteFailure("Firmware Preload Table", device, word);
        return 350;
    }
    vrnxPrint("Successful, please reboot for the change to take effect.");
    return written;
}

}  // namespace

// A NULL name keeps the chip out of the all-adapter update.
const char* FwPreloadTemplateOfChip(SD_INT32 chipType)
{
    switch (chipType) {
    case 12: return "fwarea.dat";
    case 15: return "fwarea80.dat";
    case 17: return "fwarea82.dat";
    case 21:
    case 24: return "FWA83xxB.DAT";
    case 25: return "K27FWA.dat";
    case 27: return "K28FWA.dat";
    default: return NULL;
    }
}

// The buffer must hold bufSize bytes and is written over. Gaps the file leaves below its end count
// in the checksum, so callers fill the buffer first: buildTable with 0xFF,
// PopulateFwPreloadTableBufferReadFromFile with 0. On success the checksum field is left at 0, not
// at the file's value.
SD_INT32 ValidateFirmwareDataFile(DUZDevice* pDevice, SD_UINT32 uRegion, const char* pFwAreaDatFile,
                                  SD_UINT8* pFwAreaBuffer, SD_UINT32 bufSize)
{
    TolmLogMessage(CORE_MSG_DEBUG, "ValidateFirmwareDataFile: enter....");
    if (pDevice == NULL)
        return 8;
    Validation v;
    memset(&v, 0, sizeof(v));
    v.chip = CoreGetNXCType(pDevice);
    v.chipRevision = GetAdapterChipRevision(pDevice);
    v.ssdid = TemplateAdapterDeviceId(pDevice);
    v.ssvid = TemplateAdapterVendorId(pDevice);
    v.region = uRegion;
    char model[32];
    modelOf(pDevice, model, sizeof(model));
    TolmLogMessage(CORE_MSG_DEBUG, "ValidateFirmwareDataFile: Instance=%d (%s) chipRev=%d", pDevice->DeviceNumber,
                   model, v.chipRevision);
    TemplateReading reading;
    memset(&reading, 0, sizeof(reading));
    reading.reader = TEMPLATE_FW_AREA;
    reading.sizing = TEMPLATE_PROBE_BY_SEEK;
    reading.charFieldSize = TEMPLATE_CHAR_FIELD_SIZE;
    reading.name = "ValidateFirmwareDataFile";
    reading.buffer = pFwAreaBuffer;
    reading.size = bufSize;
    reading.action = validationField;
    reading.context = &v;
    SD_INT32 status = ReadTemplateIntoBuffer(pFwAreaDatFile, &reading);
    if (status == 1)
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateFirmwareDataFile: File not found!");
    if (status != 0)
        return status;
    // The position comes from the file, so it is checked against the buffer before the field is
    // zeroed.
    if (!v.checksumSeen || !TemplateSpanFits(bufSize, v.checksumPos, 0, reading.offset))
        return 15;
    // The field must not take part in its own sum: if the other words add up to 3, the file has to
    // hold 0xFFFFFFFD.
    PutLe32(pFwAreaBuffer + v.checksumPos, 0);
    SD_UINT32 computed = Compute32BitsChecksum(pFwAreaBuffer, reading.offset);
    // Tested before the checksum values, so a preload file of the wrong kind gives 35 rather than
    // 12 or 14.
    if (!v.signatureFound) {
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateFirmwareDataFile: Incorrect file signature!");
        return 35;
    }
    if (IsPreloadRegion(uRegion)) {
        // Refused even if the computed sum is 0 too, which keeps a file without a checksum value
        // apart from one that fails the comparison.
        if (v.fileChecksum == 0) {
            TolmLogMessage(CORE_MSG_DEBUG, "ValidateFirmwareDataFile: Input file has check sum value 0!");
            return 14;
        }
        if (computed != v.fileChecksum) {
            TolmLogMessage(CORE_MSG_DEBUG, "ValidateFirmwareDataFile: Checksum is mismatched!");
            return 12;
        }
    }
    TolmLogMessage(CORE_MSG_DEBUG, "ValidateFirmwareDataFile: return 0");
    return 0;
}

// Validates in a private buffer and asks for the lasting one afterwards, so a refused file does
// not replace the earlier table. The copy has 0 in its checksum field, as the validation leaves
// it. A size of 0 gives -1.
SD_INT32 PopulateFwPreloadTableBufferReadFromFile(DUZDevice* pDevice, SD_UINT32 uRegion, SD_UINT32 uRegionSize,
                                                  const char* pFwAreaDatFile)
{
    TolmLogMessage(CORE_MSG_DEBUG, "PopulateFwPreloadTableBufferReadFromFile: enter....");
    if (uRegionSize == 0)
        return -1;
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(uRegionSize));
    if (buffer == NULL) {
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateFirmwareDataFile: Memory allocation error!");
        return 115;
    }
    SD_INT32 status = ValidateFirmwareDataFile(pDevice, uRegion, pFwAreaDatFile, buffer, uRegionSize);
    if (status == 0) {
        SD_UINT8* table = AllocOptionRomBufferReadFromFile(uRegionSize);
        if (table == NULL) {
            TolmLogMessage(CORE_MSG_DEBUG, "PopulateFwPreloadTableBufferReadFromFile: unable allocating memory");
            status = 115;
        } else {
            memcpy(table, buffer, uRegionSize);
        }
    }
    CoreFree(buffer);
    TolmLogMessage(CORE_MSG_DEBUG, "PopulateFwPreloadTableBufferReadFromFile: return %d", status);
    return status;
}

// Port, chip and file size are tested before the flash is read, and the table is written only
// after the build has succeeded.
SD_INT32 UpdateAdapterFirmwareTableFromFile(DUZDevice* pDevice, const char* pFileName)
{
    SD_INT32 status = CheckTemplatePortPresent(pDevice);
    if (status != 0)
        return status;
    char model[32];
    if (!TemplatePortTakes(pDevice, preloadTableChip, model, sizeof(model)))
        return 121;
    status = CheckTemplateFileSize(pFileName);
    if (status != 0)
        return status;
    SD_UINT32 region = preloadRegionOf(pDevice);
    SD_UINT32 size = 0;
    // Without the active image set the right copy of the table is not known, so the update ends
    // with 350 before the flash is read.
    if (region == 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "UpdateAdapterFirmwareTableFromFile: active image set of HBA %d unknown",
                       pDevice->DeviceNumber);
        status = 350;
    } else {
        status = GetOptionROMRegionSize(pDevice, region, &size);
    }
    if (status != 0) {
        vrnxPrint("Unable to retrieve specified flash region area of current adapter (HBA instance %d - %s)!",
                  pDevice->DeviceNumber, model);
        return status;
    }
    // Holds the adapter's table first and the new one after the build, so bytes the template
    // leaves out are written back as they were.
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (buffer == NULL) {
        TolmLogMessage(CORE_MSG_DEBUG,
                       "UpdateAdapterFirmwareTableFromFile: Unable to allocate memory for fw area buffer!");
        return 115;
    }
    status = GetOptionROMRegionData(pDevice, buffer, region, &size);
    if (status != 0) {
        vrnxPrint("Unable to retrieve specified flash region area of current adapter (HBA instance %d - %s)!",
                  pDevice->DeviceNumber, model);
    } else if ((status = buildTable(pDevice, pFileName, region, buffer, size)) != 0) {
        PrintFirmwareDataFileFailure(status, pDevice, pFileName, model);
    } else {
        vrnxPrint("Updating firmware preload table of HBA instance %d - %s...", pDevice->DeviceNumber, model);
        status = writeTable(pDevice, buffer, region, size);
    }
    CoreFree(buffer);
    return status;
}

// Both parameters are ignored; the template name comes from the port's chip. Returns 0 when the
// matched ports are all updated or current, and 215 without a port. With three ports, one updated,
// one current and one without a file, done is 2 against matched 3, giving 350.
SD_INT32 UpdateFWPreloadTableToAllHBAs(const char* pFwPreloadFileName, SD_UINT32 uHBAType)
{
    TolmLogMessage(CORE_MSG_DEBUG, "UpdateFWPreloadTableToAllHBAs: Enter...");
    (void)pFwPreloadFileName;
    (void)uHBAType;
    DUZDevice* first = FirstTemplatePort();
    if (first == NULL)
        return 215;
    SD_UINT32 matched = 0, done = 0, failed = 0;
    for (DUZDevice* port = first; port != NULL; port = port->next) {
        const char* name = FwPreloadTemplateOfChip(CoreGetNXCType(port));
        if (isVirtualPortHBA(port) || name == NULL)
            continue;
        matched++;
        const char* model = reinterpret_cast<const char*>(port->DeviceNodeProperty.Model);
        SD_UINT16 ssdid = TemplateAdapterDeviceId(port);
        SD_UINT16 ssvid = TemplateAdapterVendorId(port);
        char path[TEMPLATE_PATH_SIZE];
        if (!FindMatchingPayloadFile(name, path, sizeof(path), ssdid, ssvid)) {
            TolmLogMessage(CORE_MSG_DEBUG,
                           "UpdateFWPreloadTableToAllHBAs: Skipping Fw preload table update of HBA %d (%s) - Found "
                           "no matching file!",
                           port->DeviceNumber, model);
            continue;
        }
        TolmLogMessage(CORE_MSG_DEBUG, "UpdateFWPreloadTableToAllHBAs: HBA %d %s ssvid=0x%04X, ssdid=0x%04X file=%s",
                       port->DeviceNumber, model, ssvid, ssdid, path);
        // Most obstacles pass on to the next port, but a bad file size ends the whole run and
        // leaves the remaining ports alone.
        SD_INT32 status = CheckTemplateFileSize(path);
        if (status != 0)
            return status;
        // The version record is shared between ports, so it is cleared first to keep the previous
        // port's versions out. The chain stops at the first step that fails, and both versions
        // must be recorded before they are compared.
        bool versions = ClearFwPreloadVersion() == 0 && GetFwPreloadVersionFromAdapter(port) == 0 &&
                        GetFwPreloadVersionFromFile(port, path) == 0 && GetFwPreloadVersion()->ExistingRecorded &&
                        GetFwPreloadVersion()->NewRecorded;
        // Negative means the adapter's version is older. The -1 for unread versions is not acted
        // on: without force the next test skips the port, and with force the comparison is not
        // looked at.
        SD_INT32 compare = versions ? CompareFwPreloadVersion() : -1;
        if ((GetForceUpdateOption() & 0xFF) == 0 && !versions) {
            TolmLogMessage(CORE_MSG_DEBUG,
                           "UpdateFWPreloadTableToAllHBAs: HBA %d (%s) preload table versions not read; not updated",
                           port->DeviceNumber, model);
            continue;
        }
        if ((GetForceUpdateOption() & 0xFF) == 0 && compare >= 0) {
            // Asked before the port is called up to date, because an unreadable version proves
            // nothing. The port is skipped without being counted as done, which makes the result
            // 350.
            if (TemplateVersionUnreadable(port, FW_PRELOAD_REGION, preloadSignature)) {
                char text[32];
                modelOf(port, text, sizeof(text));
                PrintUnreadableTemplateVersion("FW preload table", port, text);
                continue;
            }
            if (compare == 0)
                vrnxPrint("Update not needed. The FW preload table version of HBA %d (%s) is the same as the file "
                          "version.",
                          port->DeviceNumber, model);
            else
                vrnxPrint("Update not needed. The FW preload table version of HBA %d (%s) is newer than the file "
                          "version.",
                          port->DeviceNumber, model);
            // A port that needs no update counts as a success.
            done++;
            continue;
        }
        status = UpdateAdapterFirmwareTableFromFile(port, path);
        if (status == 0 || status == 201)
            done++;
        else
            failed++;
    }
    SD_INT32 result = done != matched || failed > 0 ? 350 : 0;
    TolmLogMessage(CORE_MSG_DEBUG, "UpdateFWPreloadTableToAllHBAs: returns %d", result);
    return result;
}
