// FC board configuration: the template "K27FBC.dat" applied over region 0xBA (board configuration
// followed by the serdes table) of the adapters whose serdes table is older than the template's.
#include "fcboardcfg.h"

#include <cstring>

#include "adapterentry.h"
#include "byteorder.h"
#include "chiptype.h"
#include "cmdline.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "fwareatable.h"
#include "preloadversions.h"
#include "regionio.h"
#include "templatelang.h"
#include "tolm.h"
#include "updategate.h"
#include "utils.h"
#include "workinglist.h"

namespace {

// Builds a new board configuration by laying a template's fields over the bytes read from the
// adapter, then reseals two checksums and writes the result back. ReadTemplateIntoBuffer hands
// fields to fcField, which checks IDs and signatures and notes in an FcBuild where the checksums
// and the serdes table lie. Sealing waits until reading has ended, since a later field could still
// change summed bytes. One run over all adapters compares serdes versions first, in
// UpdateAdapterFCBoardConfigFromFile; the other goes straight to
// VPRDUpdateFCBoardConfigFromFileToHBAPort, where both paths meet.
const SD_UINT32 kFcBoardConfigSignature = 0x28464243;
const SD_UINT32 kTamselBoardConfigSignature = 0x42434647;
// These three are the results of CompareFCBoardConfigVersion; only kTemplateNewer lets an unforced
// update go ahead.
const SD_INT32 kAdapterNewer = 0x8000;
const SD_INT32 kSameVersion = 0x8001;
const SD_INT32 kTemplateNewer = 0x8002;

// Findings gathered while one template is read, zeroed beforehand. serdesStart stays 0 until a
// field lands exactly on the chip's table start, and 0 afterwards means that no separate serdes
// span was found.
struct FcBuild {
    CoreNxcType chip;
    SD_UINT16 ssvid;
    SD_UINT16 ssdid;
    SD_UINT32 checksums;
    SD_UINT32 boardChecksumPos;
    SD_UINT32 serdesChecksumPos;
    SD_UINT32 serdesStart;
    SD_UINT8 signature[4];
    bool verified;
};

// An ID field: the adapter's passes, a wildcard (0, 0xFFFF) becomes the adapter's, any other gives 11.
SD_INT32 idField(TemplateField* field, SD_UINT16 adapter, const char* mismatch)
{
    // With adapter ID 0x0100, a template value of 0 is replaced by 0x0100, while 0x0101 gives 11.
    // Equality is tested first, so an equal value passes without a replacement.
    if (field->value16 == adapter)
        return 0;
    if (field->value16 == 0 || field->value16 == 0xFFFF) {
        TolmLogMessage(CORE_MSG_DEBUG, "updateTamselFCBoardCfgBuffer: detected special case.");
        ReplaceTemplateId(field, adapter);
        return 0;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s", mismatch);
    return 11;
}

SD_INT32 signatureField(FcBuild& b, const TemplateField* field)
{
    SD_UINT32 value = field->value32;
    bool serdesPlace = field->offset == 4608 || field->offset == 65532;
    // Here -1 stands for not checked, 0 for rejected and 1 for confirmed. Only 1 sets verified; -1
    // passes and leaves the decision to the final check in updateTamselFCBoardCfgBuffer.
    SD_INT32 verdict = -1;
    if (b.chip == 25 && serdesPlace) {
        verdict = isCorsacSerdesImage(value);
    } else if (b.chip == 21 || b.chip == 24) {
        // On chips 21 and 24 the field at 2048 is judged as a serdes image, and a signature field
        // elsewhere has to carry the board signature. A matching board signature keeps the verdict
        // at -1, so it does not set verified by itself.
        if (field->offset == 2048)
            verdict = isSerdesImage(value);
        else if (value != kTamselBoardConfigSignature)
            return 35;
    } else if (b.chip == 27 && field->offset == 0) {
        verdict = value == kFcBoardConfigSignature ? 1 : 0;
    } else if (b.chip == 27 && serdesPlace) {
        verdict = isToveSerdesImage(value);
    }
    if (verdict == 0)
        return 35;
    if (verdict == 1)
        b.verified = true;
    return 0;
}

// Called through reading.action with the FcBuild as context. The type bits are tested in order and
// the first match decides, so a field flagged as both SSVID and checksum would be handled as
// SSVID.
SD_INT32 fcField(void* context, TemplateField* field)
{
    FcBuild& b = *static_cast<FcBuild*>(context);
    SD_INT32 status = 0;
    if (field->type & FA_TYPE_SSVID) {
        status = idField(field, b.ssvid, "updateTamselFCBoardCfgBuffer: ssvid of HBA does not match ssvid of input file!");
    } else if (field->type & FA_TYPE_SSDID) {
        status = idField(field, b.ssdid,
                         "updateTamselFCBoardCfgBuffer: ssdid of HBA does not match ssdid of serdes input file!");
    } else if (field->type & FA_TYPE_SIGNATURE) {
        status = signatureField(b, field);
    } else if (field->type & FA_TYPE_CHECKSUM) {
        // Checksum fields are told apart by order alone: the first is the board's and a later one
        // the serdes table's, so with three the last position wins. Only positions are noted here.
        if (b.checksums++ == 0)
            b.boardChecksumPos = field->offset;
        else
            b.serdesChecksumPos = field->offset;
    } else if (field->type & (FA_TYPE_VERSION_MINOR | FA_TYPE_VERSION_MAJOR | FA_TYPE_VERSION_SUBMINOR)) {
        TolmLogMessage(CORE_MSG_DEBUG, "updateTamselFCBoardCfgBuffer: version field 0x%x", field->value32);
    }
    SD_UINT32 start = SerdesTableStartOfChip(b.chip);
    // Collects the bytes at the start of the serdes table, so that a signature given as four
    // one-byte fields can still be checked. With start 4608, a field at 4610 fills signature[2];
    // only a field at 4608 itself records serdesStart.
    if (status == 0 && start != 0 && field->stored > 0 && field->offset >= start && field->offset < start + 4) {
        if (field->offset == start)
            b.serdesStart = start;
        b.signature[field->offset - start] = field->bytes[field->stored - 1];
    }
    return status;
}

// Takes the status before portStatus folds it, so a code without its own case reaches the file
// validation message. When PrintBoardConfigFileFailure returns true, nothing more is printed here.
void printPortResult(SD_INT32 status, DUZDevice* device, const char* file, const char* model)
{
    if (PrintBoardConfigFileFailure(status, device, file, model))
        return;
    SD_UINT32 instance = device->DeviceNumber;
    switch (status) {
    case 0:
    case 201: vrnxPrint("Successful, please reboot for the change to take effect."); break;
    case 35: vrnxPrint("Incorrect FC board config file for HBA instance %d - %s!", instance, model); break;
    case 213:
        vrnxPrint("Update not needed. The FC board config version of HBA instance %d (%s) is newer than the file "
                  "version.",
                  instance, model);
        break;
    case 214:
        vrnxPrint("Update not needed. The FC board config version of HBA instance %d (%s) is the same as the file "
                  "version.",
                  instance, model);
        break;
    case 360: vrnxPrint("Failed to update FC board config of HBA instance %d - %s!", instance, model); break;
    default: vrnxPrint("Unable to continue. File validation failed (%s)!", file); break;
    }
}

// Passes on the listed codes and turns any other into 360: 214 stays 214, while 36 becomes 360.
SD_INT32 portStatus(SD_INT32 status)
{
    switch (status) {
    case 0: case 201: case 1: case 2: case 8: case 11: case 13: case 15: case 35: case 115: case 213: case 214:
    case 360: return status;
    default: return 360;
    }
}

bool fcBoardTypeFits(SD_UINT32 type, CoreNxcType chip)
{
    return (type == 3 && (chip == 21 || chip == 24)) || (type == 7 && chip == 25);
}

bool fcRunTakesType(SD_UINT32 type) { return type == 7 || type == 8; }

bool fcSignature(DUZDevice*, SD_UINT32 signature) { return signature == kFcBoardConfigSignature; }

}  // namespace

// Changes pRetBufferFromAdapter in place, so it must already hold the adapter's current region;
// contents that no field or checksum covers survive. A failure can leave it partly changed, and
// the caller then has to drop it. uRegion serves only the log.
SD_INT32 updateTamselFCBoardCfgBuffer(DUZDevice* pDevice, const char* pTemplateFile, SD_UINT8* pRetBufferFromAdapter,
                                      SD_UINT32 bufSize, SD_UINT32 uRegion)
{
    if (pDevice == NULL)
        return 8;
    FcBuild b;
    memset(&b, 0, sizeof(b));
    b.chip = CoreGetNXCType(pDevice);
    b.ssdid = TemplateAdapterDeviceId(pDevice);
    b.ssvid = TemplateAdapterVendorId(pDevice);
    TemplateReading reading;
    memset(&reading, 0, sizeof(reading));
    reading.reader = TEMPLATE_FW_AREA;
    reading.sizing = TEMPLATE_PROBE_BY_READING;
    reading.charFieldSize = TEMPLATE_CHAR_FIELD_SIZE;
    reading.name = "updateTamselFCBoardCfgBuffer";
    reading.buffer = pRetBufferFromAdapter;
    reading.size = bufSize;
    reading.action = fcField;
    reading.context = &b;
    SD_INT32 status = ReadTemplateIntoBuffer(pTemplateFile, &reading);
    TolmLogMessage(CORE_MSG_DEBUG, "updateTamselFCBoardCfgBuffer: region 0x%x status %d", uRegion, status);
    if (status != 0)
        return status;
    SD_UINT32 end = reading.offset;
    // Reading may stop below serdesStart; taking the larger value keeps the checked span from
    // running backwards.
    SD_UINT32 serdesEnd = end > b.serdesStart ? end : b.serdesStart;
    // Both positions and spans are checked before the direct writes below. With fewer than two
    // checksum fields serdesChecksumPos would still be 0, and the serdes checksum would overwrite
    // the start of the image.
    if (b.checksums < 2 || !TemplateSpanFits(bufSize, b.boardChecksumPos, 0, b.serdesStart) ||
        !TemplateSpanFits(bufSize, b.serdesChecksumPos, b.serdesStart, serdesEnd))
        return 15;
    // With serdesStart 4608 and end 5000, the board checksum covers 0 to 4608 and the serdes one
    // 4608 to 5000. With serdesStart 0 the board word is zeroed and the serdes checksum covers 0
    // to end, so the zeroing has to come first.
    if (b.serdesStart != 0)
        SealTemplateSpan(pRetBufferFromAdapter, b.boardChecksumPos, 0, b.serdesStart);
    else
        PutLe32(pRetBufferFromAdapter + b.boardChecksumPos, 0);
    if (b.serdesStart < end)
        SealTemplateSpan(pRetBufferFromAdapter, b.serdesChecksumPos, b.serdesStart, end);
    else
        PutLe32(pRetBufferFromAdapter + b.serdesChecksumPos, 0);
    // Chips 21, 24 and 25 need a confirmed serdes signature. If no signature field confirmed it,
    // the four bytes collected by fcField are checked instead, and a failure there gives 35.
    if (!b.verified && (b.chip == 21 || b.chip == 24 || b.chip == 25)) {
        SD_UINT32 captured = GetLe32(b.signature);
        SD_INT32 passes = b.chip == 25 ? isCorsacSerdesImage(captured) : isSerdesImage(captured);
        if (!passes) {
            TolmLogMessage(CORE_MSG_DEBUG, "updateTamselFCBoardCfgBuffer: Incorrect file signature!");
            return 35;
        }
        TolmLogMessage(CORE_MSG_DEBUG, "updateTamselFCBoardCfgBuffer: Alternate file signature OK");
    }
    return 0;
}

// The region is written only after the whole template has been accepted, so a rejected file leaves
// the flash as it was. The buffer is owned here and freed on success and failure alike; when it is
// NULL, status already holds the reason.
SD_INT32 UpdateFCBoardCfgFromDatFile(DUZDevice* pDevice, SD_UINT32 uRegion, const char* pFileName)
{
    SD_UINT32 size = 0;
    SD_INT32 status = 0;
    SD_UINT8* buffer =
        ReadTemplateTargetRegion(pDevice, pFileName, uRegion, &size, &status, "UpdateFCBoardCfgFromDatFile");
    if (buffer == NULL)
        return status;
    status = updateTamselFCBoardCfgBuffer(pDevice, pFileName, buffer, size, uRegion);
    if (status == 0) {
        char model[32];
        TemplateModelText(pDevice, model, sizeof(model));
        vrnxPrint("Updating FC board config of HBA instance %d (%s)...", pDevice->DeviceNumber, model);
        SD_UINT32 word = 0;
        SD_INT32 written = WriteTemplateRegion(pDevice, buffer, uRegion, size, 1, &word);
        // A negative result becomes 360 and its detail word goes only to the log; zero or a
        // positive code is passed up unchanged.
        status = written < 0 ? 360 : written;
        if (written < 0)
            TolmLogMessage(CORE_MSG_DEBUG, "UpdateFCBoardCfgFromDatFile: write status 0x%x", word);
    }
    CoreFree(buffer);
    return status;
}

// Compares no versions, so a caller that wants that check makes it beforehand. Virtual ports and
// type and chip pairs that are not admitted get 360 before the region or the template is read.
SD_INT32 VPRDUpdateFCBoardConfigFromFileToHBAPort(DUZDevice* pDevice, const char* pFCBoardConfigFileName,
                                                  SD_UINT32 uHBAType)
{
    if (pDevice == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return 360;
    }
    if (isVirtualPortHBA(pDevice))
        return 360;
    CoreNxcType chip = CoreGetNXCType(pDevice);
    // The type and the chip must belong together: type 3 with chip 24 is admitted, type 3 with
    // chip 25 is not.
    bool admitted = (uHBAType == 3 && (chip == 21 || chip == 24)) || ((uHBAType == 7 || uHBAType == 8) && chip == 25) ||
                    (uHBAType == 9 && chip == 27);
    return admitted ? UpdateFCBoardCfgFromDatFile(pDevice, FC_BOARD_CONFIG_REGION, pFCBoardConfigFileName) : 360;
}

// A failure to read either version gives kAdapterNewer, which holds back an unforced update. The
// versions pass through shared state behind GetSerdesVersion, so two comparisons must not overlap.
SD_INT32 CompareFCBoardConfigVersion(DUZDevice* pDevice, const char* pFCBrdCfgFileName)
{
    SD_INT32 result = kAdapterNewer;
    if (pDevice == NULL || pFCBrdCfgFileName == NULL)
        return result;
    // Drops what an earlier adapter or file left behind, so that the recorded flags tested below
    // speak for this call.
    FreeSerdesVersion();
    if (GetSerdesVersionFromAdapter(pDevice) != 0 || GetSerdesVersion() == NULL || !GetSerdesVersion()->ExistingRecorded)
        return result;
    const SerdesVersion* v = GetSerdesVersion();
    TolmLogMessage(CORE_MSG_DEBUG, "Adapter verion==%d.%d.%d", v->ExistingVersionMajor, v->ExistingVersionMinor,
                   v->ExistingVersionSubMinor);
    if (GetSerdesVersionFromFile(pDevice, pFCBrdCfgFileName) != 0 || !GetSerdesVersion()->NewRecorded)
        return result;
    v = GetSerdesVersion();
    TolmLogMessage(CORE_MSG_DEBUG, "File verion=%d.%d.%d", v->NewVersionMajor, v->NewVersionMinor,
                   v->NewVersionSubMinor);
    SD_INT32 compare = CompareSerdesTableVersion();
    result = compare > 0 ? kTemplateNewer : compare == 0 ? kSameVersion : kAdapterNewer;
    TolmLogMessage(CORE_MSG_DEBUG, "CompareFCBoardConfigVersion: return 0x%x", result);
    return result;
}

// Returns 8 for unusable arguments or a port whose flash status rules it out, 215 for a skipped
// chip, 213 or 214 when the version check stops it, and otherwise the write status folded by
// portStatus.
SD_INT32 UpdateAdapterFCBoardConfigFromFile(DUZDevice* pDevice, const char* pFCBrdCfgFileName,
                                            SD_INT32 iEnableAllPorts, SD_UINT32 uHBAType)
{
    if (pDevice == NULL || pFCBrdCfgFileName == NULL || isVirtualPortHBA(pDevice) || (uHBAType != 7 && uHBAType != 8))
        return 8;
    char model[32];
    TemplateModelText(pDevice, model, sizeof(model));
    CoreNxcType chip = CoreGetNXCType(pDevice);
    if (chip != 25 && chip != 27) {
        TolmLogMessage(CORE_MSG_DEBUG, "UpdateAdapterFCBoardConfigFromFile: Skipping FC board config update of HBA %d (%s)",
                       pDevice->DeviceNumber, model);
        return 215;
    }
    if (!iEnableAllPorts) {
        // Without iEnableAllPorts only a flash status of 1 or 3 lets the port go on. Setting
        // iEnableAllPorts skips this test but not the version check below.
        SD_INT32 option = CheckAdapterFlashUpdateStatus(pDevice, 0);
        if (option != 1 && option != 3) {
            vrnxPrint("FC board config update of HBA %d (%s) not needed.", pDevice->DeviceNumber, model);
            return 8;
        }
    }
    if (!GetForceUpdateOption()) {
        SD_INT32 compare = CompareFCBoardConfigVersion(pDevice, pFCBrdCfgFileName);
        if (compare != kTemplateNewer) {
            // kAdapterNewer also stands for a version that could not be read, so this test picks
            // out that case and gives it its own message. The code stays 213, as for a newer
            // adapter.
            if (TemplateVersionUnreadable(pDevice, FC_BOARD_CONFIG_REGION, fcSignature)) {
                PrintUnreadableTemplateVersion("FC board config", pDevice, model);
                return 213;
            }
            SD_INT32 status = compare == kAdapterNewer ? 213 : compare == kSameVersion ? 214 : 8;
            printPortResult(status, pDevice, pFCBrdCfgFileName, model);
            return status;
        }
    }
    TolmLogMessage(CORE_MSG_DEBUG, "UpdateAdapterFCBoardConfigFromFile: Updating FC board config of HBA %d (%s)",
                   pDevice->DeviceNumber, model);
    SD_INT32 status = VPRDUpdateFCBoardConfigFromFileToHBAPort(pDevice, pFCBrdCfgFileName, uHBAType);
    printPortResult(status, pDevice, pFCBrdCfgFileName, model);
    return portStatus(status);
}

SD_UINT16 UpdateFCBoardConfigFromFileToAllHBAs(const char* pFCBrdCfgFileName, SD_UINT32 uHBAType)
{
    // The shared loop gets its work as callbacks: fcRunTakesType admits types 7 and 8, and the
    // version-checking update runs per adapter.
    const BoardConfigRun run = {"UpdateFCBoardConfigFromFileToAllHBAs", "FC board config",
                                "%s: Skipping FC board config update of HBA %d (%s) - Found no matching file!",
                                fcRunTakesType, UpdateAdapterFCBoardConfigFromFile, 360};
    return static_cast<SD_UINT16>(UpdateBoardConfigOnAllHBAs(run, pFCBrdCfgFileName, uHBAType));
}

SD_INT32 VPRDUpdateFCBoardConfigFromFileToAllHBAs(const char* pFCBoardConfigFileName, SD_UINT32 uHBAType)
{
    // Hands over the port function directly, so neither it nor the type filter compares versions
    // or asks for the force option.
    return UpdateTemplateOnAllPorts(pFCBoardConfigFileName, uHBAType, fcBoardTypeFits,
                                    VPRDUpdateFCBoardConfigFromFileToHBAPort, 360);
}
