// One flash region written from a component file (RISC firmware, soft ROM, boot code), inside a
// flash-update session on chip types 25 and above; and the per-port and all-adapter writers.
#include <cstdio>
#include <cstring>

#include "adapterentry.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "hbafamily.h"
#include "multibootflows.h"
#include "pcirom.h"
#include "regionio.h"
#include "sdmapi.h"
#include "tolm.h"
#include "toveimage.h"
#include "updategate.h"
#include "workinglist.h"

namespace {

// From this chip type on, firmwareWrite and regionWrite wrap the write in a session; below it they
// write directly.
const CoreNxcType kSessionChipType = 25;
// 0x80000 is 524288 bytes, or 512 KiB. It caps a file for region 0xA4 in addition to the region's
// own size.
const SD_UINT32 kFcoeFirmwareLimit = 0x80000;
// ValidateRiscFirmwareGeneric reports a good file with this nonzero value, so its result must not
// be tested against 0.
const SD_INT16 kFirmwareValid = 28;

// Carries one region write from file to flash and owns its three buffers. A step that fails may
// leave text in message; VPRDFlashRegionUpdate prints it once at the end, and an empty message
// means there is nothing to print.
struct RegionUpdate {
    DUZDevice* device;
    CoreNxcType chipType;
    char model[33];
    char hbaModel[19];
    char message[256];
    SD_UINT8* file = nullptr;
    SD_INT32 fileSize = 0;
    PDUZ_OPT_ROM_LAYOUT layout = nullptr;
    SD_UINT8* region = nullptr;
    SD_UINT32 regionSize = 0;

    explicit RegionUpdate(DUZDevice* d) : device(d), chipType(CoreGetNXCType(d)), model(), hbaModel(), message()
    {
        memcpy(model, d->DeviceNodeProperty.Model, sizeof(d->DeviceNodeProperty.Model));
        // Copies at most 18 of the 19 bytes. The last one keeps the zero from the constructor's
        // initialisation, so hbaModel is terminated whatever the node holds.
        memcpy(hbaModel, d->DeviceNodeProperty.Model, sizeof(hbaModel) - 1);
    }
    // update returns from many places without freeing, so the release of the buffers rests on this
    // destructor. After an early return some of the pointers are still null.
    ~RegionUpdate()
    {
        CoreFree(file);
        CoreFree(layout);
        CoreFree(region);
    }
    // A copy would hold the same three pointers and free them a second time.
    RegionUpdate(const RegionUpdate&) = delete;
    RegionUpdate& operator=(const RegionUpdate&) = delete;
};

// Only composes the message; the caller still picks its own return value. The number may be a
// driver status or one of the statuses used here: 459 is shown as 0x1cb.
void failed(RegionUpdate* u, SD_UINT32 number)
{
    snprintf(u->message, sizeof(u->message), "Flash update failed with HBA instance %d. Error (0x%x) (%s)!",
             u->device->DeviceNumber, number, SDGetErrorString(number));
}

bool isReboot(SD_INT32 status)
{
    // Knows only the driver's own reboot code and not 201, which the writers below produce from
    // it.
    return static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED;
}

// A write inside a flash-update session. startAccepts0x100: whether a start answered 0x20000100 goes on.
// Returns the write status, or -1 when the session did not start; *ended the end's status.
SD_INT32 sessionWrite(RegionUpdate* u, SD_UINT32 code, bool startAccepts0x100, SD_UINT32* ended)
{
    SD_UINT32 token = 0;
    SD_UINT32 start = SDStartFlashUpdate(u->device->DeviceHandle, 0, &token);
    if (start != 0 && !(startAccepts0x100 && start == SDERR_REBOOT_REQUIRED)) {
        TolmLogMessage(CORE_MSG_ERROR, "Flash update session not started: 0x%x (%s)", start, SDGetErrorString(start));
        return -1;
    }
    // The status is kept without being judged, because a session that has started must be ended
    // after a failed write as well.
    SD_INT32 status = AppUpdateOptionRomEx2(u->device, u->region, code, u->regionSize, 0);
    *ended = SDEndFlashUpdate(u->device->DeviceHandle, 0, token);
    return status;
}

SD_INT32 firmwareWrite(RegionUpdate* u, SD_UINT32 code)
{
    SD_UINT32 ended = 0;
    // On the direct path ended stays 0, so the check of the session's end below has no effect
    // there.
    SD_INT32 status = u->chipType < kSessionChipType
                          ? AppUpdateOptionRomEx2(u->device, u->region, code, u->regionSize, 0)
                          : sessionWrite(u, code, true, &ended);
    // The session did not start and nothing was written. The reason has been logged by
    // sessionWrite, and message stays empty.
    if (status == -1)
        return 525;
    SD_INT32 outcome = status == 0 ? 0 : isReboot(status) ? 201 : 459;
    // A session that does not end with 0 counts as a failure even when the write itself succeeded,
    // so this must come after the mapping of the write status.
    if (ended != 0)
        outcome = 459;
    if (outcome == 459)
        failed(u, 459);
    return outcome;
}

// Boot-code (458 on failure) and other-region (34) writes.
SD_INT32 regionWrite(RegionUpdate* u, SD_UINT32 code, SD_INT32 failure, SD_INT32 endFailure)
{
    // Below chip type 25 a reboot request goes back as the raw driver code, while the session path
    // turns it into 201. Callers have to accept both forms, as isRebootStatus does.
    if (u->chipType < kSessionChipType) {
        SD_INT32 status = AppUpdateOptionRomEx2(u->device, u->region, code, u->regionSize, 0);
        if (status != 0 && !isReboot(status)) {
            failed(u, static_cast<SD_UINT32>(status));
            return failure;
        }
        return status;
    }
    SD_UINT32 ended = 0;
    // Unlike firmwareWrite, a start that answers with the reboot code is refused here, and the
    // result is 525.
    SD_INT32 status = sessionWrite(u, code, false, &ended);
    if (status == -1)
        return 525;
    SD_INT32 outcome = status == 0 ? 0 : isReboot(status) ? 201 : 458;
    if (ended != 0)
        outcome = endFailure;
    if (outcome != 0 && outcome != 201)
        failed(u, static_cast<SD_UINT32>(outcome));
    return outcome;
}

// Gives the PCI device ID that the boot image is checked against and stamped with. For some chip
// types it is a fixed ID and not the port's own: a port of type 25 that is neither of the two
// special kinds gives 0x2261 whatever its DeviceID says. Code 0xA2 is decided first because it has
// its own table.
SD_UINT16 bootDeviceId(const RegionUpdate* u, SD_UINT32 code)
{
    SD_UINT16 pciId = u->device->DeviceChipProperty.DeviceID;
    if (code == 0xA2)
        return u->chipType == 21 ? 0x8031 : u->chipType == 26 ? 0x8044 : pciId;
    if (u->chipType == 24)
        return 0x2031;
    if (u->chipType == 25)
        return isCorsacHBA(u->device) ? 0x2071 : isOpenPowerPCSuvanto(u->device) ? 0x2061 : 0x2261;
    return pciId;
}

// Boot-code checks and stamping: 0, 465, 463/464, or the stamping's status.
SD_INT32 prepareBootCode(RegionUpdate* u, SD_UINT32 code, MultibootVersions* versions)
{
    // One ID serves the header check, the version lookup and the stamping, so all three look for
    // the same image.
    SD_UINT16 deviceId = bootDeviceId(u, code);
    if (!ValidateFCoEPciHeaders(u->region, u->regionSize, deviceId)) {
        failed(u, 0);
        return 465;
    }
    if (GetTamselImageVersions(u->region, u->regionSize, versions, deviceId) != 0) {
        failed(u, 0);
        return code == 0xA2 ? 464 : 463;
    }
    // Stamping comes last because it alters the buffer, and only an image that passed both checks
    // should get this adapter's subsystem IDs. The flash is not touched yet; the caller writes the
    // buffer when this returns 0.
    return UpdateAllPciHeaders(u->region, u->regionSize, u->device->DeviceChipProperty.SubVendorID,
                               u->device->DeviceChipProperty.SubSystemID, deviceId, u->hbaModel);
}

SD_INT32 checkFirmware(RegionUpdate* u, SD_UINT32 supported, MultibootVersions* versions)
{
    // Checks the file and not the region buffer, whose tail may still hold bytes read from the
    // flash.
    return ValidateRiscFirmwareGeneric(u->file, static_cast<SD_UINT32>(u->fileSize), versions, supported) ==
                   kFirmwareValid
               ? 0
               : 30;
}

SD_INT32 wrongSize(RegionUpdate* u, const char* fileName)
{
    snprintf(u->message, sizeof(u->message),
             "%s is not an acceptable flash FW file for this HBA (Instance %d - %s), wrong size!", fileName,
             u->device->DeviceNumber, u->model);
    return 27;
}

// Builds the full new region in memory and then writes it in one go: read the file, get the
// region's size, read the region's present content, lay the file over it, check it by kind, write.
// The return value is the status, and no step before the switch changes the flash.
SD_INT32 update(RegionUpdate* u, const char* fileName, SD_UINT32 code)
{
    SD_INT32 status = CoreReadFileToBuffer(&u->file, fileName, &u->fileSize);
    if (status != 0)
        return status;
    // Refusing zero and negative sizes here is what makes the later casts to unsigned valid.
    if (u->fileSize <= 0) {
        snprintf(u->message, sizeof(u->message), "File %s appears to be corrupted!", fileName);
        return 33;
    }
    if (GetOptionRomRegionLayout(u->device, &u->layout, code, &u->regionSize) != 0) {
        snprintf(u->message, sizeof(u->message),
                 "Unable to retrieve flash update layout table of HBA instance %d (Error=%d)!", u->device->DeviceNumber,
                 0);
        return 37;
    }
    if (u->regionSize == 0) {
        snprintf(u->message, sizeof(u->message),
                 "Unable to retrieve specified flash region area of current adapter (HBA instance %d - %s)!",
                 u->device->DeviceNumber, u->model);
        return 36;
    }
    u->region = static_cast<SD_UINT8*>(CoreZMalloc(u->regionSize));
    if (u->region == NULL) {
        snprintf(u->message, sizeof(u->message), "Memory allocation error!");
        return 115;
    }
    // The present content is read first so that bytes beyond the end of the file are written back
    // unchanged. With a region of 0x80000 and a file of 0x60000, the last 0x20000 bytes stay as
    // they were.
    if (SDGetOptionRomEx(u->device->DeviceHandle, 0, u->region, u->regionSize, code) != 0) {
        snprintf(u->message, sizeof(u->message), "Unable to retrieve current option rom region of this HBA %u (%s)!",
                 u->device->DeviceNumber, u->model);
        return 36;
    }
    // This cap applies even when the region is larger: a file of 0x90000 is refused for a region
    // of 0x100000.
    if (code == 0xA4 && static_cast<SD_UINT32>(u->fileSize) > kFcoeFirmwareLimit)
        return wrongSize(u, fileName);
    // Must stay ahead of the copy, since the buffer is exactly regionSize bytes long and a larger
    // file would run past its end.
    if (static_cast<SD_UINT32>(u->fileSize) > u->regionSize)
        return wrongSize(u, fileName);
    memcpy(u->region, u->file, static_cast<size_t>(u->fileSize));

    MultibootVersions versions;
    memset(&versions, 0, sizeof(versions));
    switch (code) {
    case 0x01:
    case 0x02: {
        // The word tells the validator which firmware kind to accept: 0x20 for types 21 and 24,
        // 0x40 for 25, and 0x80 for every other type, 27 included.
        SD_UINT32 word = u->chipType == 21 || u->chipType == 24 ? 0x20 : u->chipType == 25 ? 0x40 : 0x80;
        status = checkFirmware(u, word, &versions);
        return status != 0 ? status : firmwareWrite(u, code);
    }
    case 0x03:
        // Written without a session on every chip type. Only 0 counts as success; any other status
        // is reported and becomes 900.
        status = AppUpdateOptionRomEx2(u->device, u->region, 3, u->regionSize, 0);
        if (status != 0) {
            failed(u, static_cast<SD_UINT32>(status));
            return 900;
        }
        return 0;
    case 0x07:
    case 0x09:
        status = prepareBootCode(u, code, &versions);
        return status != 0 ? status : regionWrite(u, code, 458, 459);
    case 0xA2:
        status = prepareBootCode(u, code, &versions);
        if (status != 0)
            return status;
        // Also written without a session. A reboot request is no failure and goes back as the raw
        // driver code.
        status = AppUpdateOptionRomEx2(u->device, u->region, 0xA2, u->regionSize, 0);
        if (status != 0 && !isReboot(status)) {
            failed(u, static_cast<SD_UINT32>(status));
            return 462;
        }
        return status;
    case 0xA4:
        // Region 0xA4 accepts one firmware kind, 0x10, whatever the chip type.
        status = checkFirmware(u, 0x10, &versions);
        if (status != 0)
            return status;
        status = AppUpdateOptionRomEx(u->device, u->region, 0xA4, u->regionSize, 0);
        if (status != 0) {
            failed(u, static_cast<SD_UINT32>(status));
            return 461;
        }
        return 0;
    // Other regions have no content check of their own; the size checks above are what they pass
    // before the write.
    default:
        return regionWrite(u, code, 34, 34);
    }
}

// The precision bounds the read to the field, so the text need not be terminated there. Returning
// out lets the call stand directly as a printf argument.
const char* modelOf(DUZDevice* device, char* out, size_t size)
{
    snprintf(out, size, "%.*s", static_cast<int>(sizeof(device->DeviceNodeProperty.Model)),
             reinterpret_cast<const char*>(device->DeviceNodeProperty.Model));
    return out;
}

SD_INT32 firmwareToPort(DUZDevice* device, const char* fileName, SD_UINT32 hbaType, CoreNxcType chipType,
                        SD_UINT32 region)
{
    if (device == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return 34;
    }
    // A port that does not fit gets 34 without a message. The chip type must match exactly, and 3
    // is the only HBA type accepted.
    if (isVirtualPortHBA(device) || CoreGetNXCType(device) != chipType || hbaType != 3)
        return 34;
    SD_INT32 status = VPRDFlashRegionUpdate(device, fileName, region);
    if (status == 0) {
        char model[40];
        vrnxPrint("Firmware update completed successfully (Instance %d - %s)", device->DeviceNumber,
                  modelOf(device, model, sizeof(model)));
    }
    return status;
}

typedef SD_INT32 (*PortWriter)(DUZDevice*, const char*, SD_UINT32);

// Shared walk of the two firmware commands. The writer is the matching per-port function, and
// failure is the status that stands for the run once a port has failed.
SD_INT32 firmwareToAll(const char* fileName, SD_UINT32 hbaType, SD_UINT32 subSysDeviceId, CoreNxcType chipType,
                       PortWriter writer, SD_INT32 failure)
{
    DUZDeviceList* list = GetMyDeviceList();
    if (list == NULL || list->first == NULL) {
        vrnxPrint("No compatible HBA(s) found in current system !");
        return 8;
    }
    // 8 remains the answer when no port passes the filters or none needs the update.
    SD_INT32 result = 8;
    bool anyFailed = false;
    for (DUZDevice* d = list->first; d != NULL; d = d->next) {
        if (isVirtualPortHBA(d) || CoreGetNXCType(d) != chipType || hbaType != 3)
            continue;
        // 0xFFFF turns the subsystem filter off; any other value must equal the port's subsystem
        // device ID.
        if (subSysDeviceId != 0xFFFF && subSysDeviceId != d->DeviceChipProperty.SubSystemID) {
            TolmLogMessage(CORE_MSG_DEBUG, "Port of subsystem vendor 0x%x skipped by filter 0x%x",
                           d->DeviceChipProperty.SubVendorID, subSysDeviceId);
            continue;
        }
        SD_INT32 need = CheckAdapterFlashUpdateStatus(d, 0);
        // Ports with another update status are passed over and count neither as written nor as
        // failed.
        if (need != 1 && need != 3)
            continue;
        result = writer(d, fileName, 3);
        if (result != 0)
            anyFailed = true;
    }
    // result holds just the last writer's status, so an earlier failure needs the flag: statuses
    // 0, 30, 0 leave result at 0, yet the run returns failure.
    return anyFailed ? failure : result;
}

}  // namespace

SD_INT32 VPRDFlashRegionUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT32 Region)
{
    if (pDevice == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return 8;
    }
    // Lives on the stack, so the file, layout and region buffers are released when this function
    // returns, after the message is printed.
    RegionUpdate u(pDevice);
    SD_INT32 status = update(&u, pFileName, Region);
    if (u.message[0] != '\0')
        vrnxPrint("%s", u.message);
    TolmLogMessage(CORE_MSG_DEBUG, "VPRDFlashRegionUpdate: region 0x%x status %d", Region, status);
    return status;
}

SD_INT32 VPRDUpdateFCFirmwareFromFileToHBAPort(DUZDevice* pDevice, const char* pFileName, SD_UINT32 uHBAType)
{
    // Type 24 lies below the session limit, so region 0x01 is written directly after a check for
    // firmware kind 0x20.
    return firmwareToPort(pDevice, pFileName, uHBAType, 24, 0x01);
}

SD_INT32 VPRDUpdateFCoEFirmwareFromFileToHBAPort(DUZDevice* pDevice, const char* pFileName, SD_UINT32 uHBAType)
{
    return firmwareToPort(pDevice, pFileName, uHBAType, 21, 0xA4);
}

SD_INT32 VPRDUpdateSoftROMFirmwareFromFileToHBAPort(DUZDevice* pDevice, const char* pFileName, SD_UINT32 uHBAType)
{
    if (pDevice == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return 8;
    }
    char model[40];
    // Taken before the checks because both the refusal and the success message show the model.
    modelOf(pDevice, model, sizeof(model));
    if (uHBAType != 3 || isVirtualPortHBA(pDevice) || !isNimbraHBA(pDevice)) {
        vrnxPrint("Current command is not supported with HBA instance %d - %s!", pDevice->DeviceNumber, model);
        return 7;
    }
    // Region 0x03 yields 0 only after a completed write, so the reboot advice below never follows
    // a failure.
    SD_INT32 status = VPRDFlashRegionUpdate(pDevice, pFileName, 0x03);
    if (status == 0)
        vrnxPrint("Soft ROM update complete. Changes have been saved to HBA instance %d (%s).\nYou must reboot in "
                  "order for the changes to become effective.",
                  pDevice->DeviceNumber, model);
    return status;
}

SD_INT32 VPRDUpdateFCFirmwareFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType, SD_UINT32 subSysDeviceId)
{
    return firmwareToAll(pFileName, uHBAType, subSysDeviceId, 24, VPRDUpdateFCFirmwareFromFileToHBAPort, 459);
}

SD_INT32 VPRDUpdateFCoEFirmwareFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType,
                                                 SD_UINT32 subSysDeviceId)
{
    return firmwareToAll(pFileName, uHBAType, subSysDeviceId, 21, VPRDUpdateFCoEFirmwareFromFileToHBAPort, 461);
}

// The third parameter has no name because this walk applies no subsystem filter. It selects ports
// by isNimbraHBA instead of by chip type.
SD_INT32 VPRDUpdateSoftROMFirmwareFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType, SD_UINT32)
{
    DUZDeviceList* list = GetMyDeviceList();
    if (list == NULL || list->first == NULL) {
        vrnxPrint("No compatible HBA(s) found in current system !");
        return 8;
    }
    SD_INT32 result = 8, kept = 0;
    bool anyFailed = false;
    // The HBA type sits in the loop condition, so for any value but 3 no port is looked at and
    // result stays 8.
    for (DUZDevice* d = list->first; d != NULL && uHBAType == 3; d = d->next) {
        if (isVirtualPortHBA(d) || !isNimbraHBA(d))
            continue;
        kept = CheckAdapterFlashUpdateStatus(d, 0);
        if (kept == 1 || kept == 3) {
            result = VPRDUpdateSoftROMFirmwareFromFileToHBAPort(d, pFileName, 3);
            if (result != 0)
                anyFailed = true;
            kept++;
        }
    }
    if (kept == 0) {
        vrnxPrint("Unable to find any matching adapter!");
        return result;
    }
    return anyFailed ? 900 : result;
}
