// Serdes table updaters: a serdes template written to region 0x2B, or with its board configuration
// to region 0xBA, for one adapter or for all.
#include <cstring>

#include "adapterentry.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "fwareatable.h"
#include "preloadupdate.h"
#include "preloadversions.h"
#include "regionio.h"
#include "templatelang.h"
#include "tolm.h"
#include "updategate.h"
#include "utils.h"
#include "workinglist.h"

namespace {

// Gate for a single adapter. The loop over all adapters uses the wider serdesTableChip, so chip 13
// is refused here but accepted there.
bool serdesChip(CoreNxcType chip) { return chip == 12 || chip == 15 || chip == 21 || chip == 24 || chip == 25; }

bool serdesTableChip(CoreNxcType chip) { return chip >= 12 && chip != 17; }

// On these chips serdesRegionOf always answers 0xBA, and UpdateSerdesTableFromDatFile then picks
// the updater by that region.
bool boardConfigChip(CoreNxcType chip) { return chip == 21 || chip == 24 || chip == 25; }

bool specificRegionChip(CoreNxcType chip) { return chip == 12 || boardConfigChip(chip); }

// Stands in as the gate for an unknown region: it takes no chip, so CheckTemplatePort ends with
// 121 before any flash is read.
bool noChip(CoreNxcType) { return false; }

// The region of a serdes update: 0xBA where the serdes table sits behind the board configuration,
// else the request's region, else 0x2B.
SD_UINT32 serdesRegionOf(DUZDevice* device)
{
    if (boardConfigChip(CoreGetNXCType(device))) {
        // The shared request is changed as well as the return value, so code that reads Region
        // from it later also sees 0xBA.
        if (g_ptrOptionROMRequest != NULL)
            g_ptrOptionROMRequest->Region = FC_BOARD_CONFIG_REGION;
        return FC_BOARD_CONFIG_REGION;
    }
    return g_ptrOptionROMRequest != NULL ? g_ptrOptionROMRequest->Region : SERDES_REGION;
}

// Tells whether printSerdesFailure should word a status. A failed flash write gives 350, which is
// not listed, so the single-adapter update turns it into 360 and the loop over all adapters into
// 34.
bool hasMessage(SD_INT32 status)
{
    switch (status) {
    case 1: case 2: case 7: case 8: case 11: case 12: case 13: case 14: case 15: case 35: case 115: case 354:
        return true;
    default: return false;
    }
}

void printSerdesFailure(SD_INT32 status, DUZDevice* device, const char* file, const char* model)
{
    if (status == 35)
        vrnxPrint("Incorrect firmware serdes file for HBA instance %d - %s!", device->DeviceNumber, model);
    else if (status == 7)
        vrnxPrint("Option is unsupported with current adapter (HBA instance %d - %s)!", device->DeviceNumber, model);
    else if (status == 8)
        vrnxPrint("Unable to find the selected adapter!");
    else
        PrintFirmwareDataFileFailure(status, device, file, model);
}

bool fcSerdesTypeFits(SD_UINT32 type, CoreNxcType chip) { return type == 3 && chip == 12; }

}  // namespace

// Reads the region, lays the template over the copy and writes the whole copy back. Returns 0, 201
// when a reboot is needed, 350 when the write fails, or the status of the step that stopped it. It
// prints nothing to the user itself; the callers word the result.
SD_INT32 UpdateSerdesTableFromDatFile(DUZDevice* pDevice, SD_UINT32 uRegion, const char* pFileName)
{
    SD_UINT32 size = 0;
    SD_INT32 status = 0;
    // The copy belongs to this function and is freed at its end. On NULL, status already holds the
    // reason and there is nothing to free.
    SD_UINT8* buffer =
        ReadTemplateTargetRegion(pDevice, pFileName, uRegion, &size, &status, "UpdateSerdesTableFromDatFile");
    if (buffer == NULL)
        return status;
    // This call must come before the updater, which overwrites the same buffer: 0 goes with the
    // adapter's bytes, 1 below with the bytes after the template.
    RetrieveSerdesVersion(pDevice, buffer, size, 0);
    if (uRegion == FC_BOARD_CONFIG_REGION)
        status = updateTamselSerdesTableBuffer(pDevice, pFileName, buffer, static_cast<SD_INT32>(size), uRegion);
    else
        status = updateFwAreaBuffer(pDevice, pFileName, buffer, static_cast<SD_INT32>(size), uRegion);
    if (status == 0) {
        RetrieveSerdesVersion(pDevice, buffer, size, 1);
        TolmLogMessage(CORE_MSG_DEBUG, "UpdateSerdesTableFromDatFile: uRegion=0x%x uRegionSize=%d DisableReset=%d",
                       uRegion, size, 1);
        SD_UINT32 word = 0;
        // Reset is disabled for this write. The flash status in word goes no further, so callers
        // see just 350 for a failure.
        SD_INT32 written = WriteTemplateRegion(pDevice, buffer, uRegion, size, 1, &word);
        status = written < 0 ? 350 : written;
    }
    CoreFree(buffer);
    return status;
}

// Refuses a null device with 8, an unsupported chip with 121 and a virtual port with 286. The null
// test has to be first because TemplatePortTakes reads the model from the device.
SD_INT32 UpdateAdapterSerdesRegionFromFile(DUZDevice* pDevice, const char* pFileName)
{
    if (pDevice == NULL) {
        vrnxPrint("No compatible HBA(s) found in current system !");
        return 8;
    }
    char model[32];
    if (!TemplatePortTakes(pDevice, serdesChip, model, sizeof(model)))
        return 121;
    if (isVirtualPortHBA(pDevice)) {
        const SD_UINT8* w = pDevice->DevicePortProperty.WWN;
        vrnxPrint("Ignored virtual HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", w[0], w[1], w[2], w[3], w[4], w[5],
                  w[6], w[7]);
        return 286;
    }
    SD_UINT32 region = serdesRegionOf(pDevice);
    vrnxPrint("Updating serdes settings of HBA instance %d - %s...", pDevice->DeviceNumber, model);
    SD_INT32 status = UpdateSerdesTableFromDatFile(pDevice, region, pFileName);
    // 201 means the data was written and a reboot is required, so it gets the success message and
    // is returned unchanged.
    if (status == 0 || status == 201) {
        vrnxPrint("FC board config updated successfully (HBA instance %d - %s).  Please reboot the system.",
                  pDevice->DeviceNumber, model);
    } else if (hasMessage(status)) {
        printSerdesFailure(status, pDevice, pFileName, model);
    } else {
        vrnxPrint("Failed to update FC board config of HBA instance %d - %s!", pDevice->DeviceNumber, model);
        status = 360;
    }
    // The early returns above need no such call, since the serdes version is first retrieved
    // inside the table update.
    FreeSerdesVersion();
    return status;
}

SD_INT32 UpdateSerdesTableToAllHBAsFromFile(const char* pFileName)
{
    DUZDevice* first = FirstTemplatePort();
    if (first == NULL)
        return 8;
    SD_INT32 status = 0;
    for (DUZDevice* port = first; port != NULL; port = port->next) {
        char model[32];
        if (!TemplatePortTakes(port, serdesTableChip, model, sizeof(model)))
            continue;
        // Ports whose update option is neither 1 nor 3 are passed over without a message and leave
        // status as it was.
        SD_INT32 option = CheckAdapterFlashUpdateStatus(port, 0);
        if (option != 1 && option != 3)
            continue;
        status = UpdateSerdesTableFromDatFile(port, serdesRegionOf(port), pFileName);
        if (status == 0 || status == 201)
            continue;
        // 12 and 14 have wording of their own, but in this loop they are reported by number and
        // become 34, like statuses without a message.
        if (status == 9 || status == 10 || status == 12 || status == 14 || !hasMessage(status)) {
            vrnxPrint("Unable to update %s of HBA instance %d. Error 0x%x (%s)!", "Serdes Table", port->DeviceNumber,
                      static_cast<SD_UINT32>(status), SDGetErrorString(static_cast<SD_UINT32>(status)));
            status = 34;
        } else {
            printSerdesFailure(status, port, pFileName, model);
        }
    }
    FreeSerdesVersion();
    return status;
}

SD_INT32 UpdateSpecificFlashRegionFromFile(DUZDevice* pDevice, SD_UINT32 uRegion, const char* pFileName)
{
    bool known = uRegion == FW_PRELOAD_REGION || uRegion == SERDES_REGION || uRegion == FC_BOARD_CONFIG_REGION;
    char model[32];
    // This call also fills model and checks the template file, so the messages below can rely on
    // the name.
    SD_INT32 status = CheckTemplatePort(pDevice, known ? specificRegionChip : noChip, model, sizeof(model), pFileName);
    if (status != 0)
        return status;
    CoreNxcType chip = CoreGetNXCType(pDevice);
    SD_UINT32 size = 0;
    SD_UINT8* buffer = ReadTemplateRegionCopy(pDevice, uRegion, &size, &status);
    if (buffer == NULL) {
        vrnxPrint("Unable to retrieve specified flash region area of current adapter (HBA instance %d - %s)!",
                  pDevice->DeviceNumber, model);
        return status;
    }
    bool serdes = uRegion != FW_PRELOAD_REGION;
    if (serdes)
        RetrieveSerdesVersion(pDevice, buffer, size, 0);
    // Here the chip picks the updater, not the region: past the gate it is 12 or one of the board
    // configuration chips.
    if (chip == 12)
        status = updateFwAreaBuffer(pDevice, pFileName, buffer, static_cast<SD_INT32>(size), uRegion);
    else
        status = updateTamselSerdesTableBuffer(pDevice, pFileName, buffer, static_cast<SD_INT32>(size), uRegion);
    if (status != 0) {
        PrintFirmwareDataFileFailure(status, pDevice, pFileName, model);
    } else {
        if (serdes)
            RetrieveSerdesVersion(pDevice, buffer, size, 1);
        vrnxPrint("Updating selected flash sector of HBA instance %d - %s...", pDevice->DeviceNumber, model);
        SD_UINT32 word = 0;
        // Only a negative result counts as failure; after a write that needs a reboot, status
        // stays 0 and the message asks for the restart.
        if (WriteTemplateRegion(pDevice, buffer, uRegion, size, 0, &word) < 0) {
            PrintTemplateWriteFailure(serdes ? "Serdes Table" : "Firmware Preload Table", pDevice, word);
            status = 34;
        } else {
            vrnxPrint("Successful, please reboot for the change to take effect.");
        }
    }
    CoreFree(buffer);
    return status;
}

// A null device, virtual port, chip other than 12 or type other than 3 gives 360. Past these
// checks the status of the adapter update is returned as it is.
SD_INT32 VPRDUpdateFCSerdesAreaFromFileToHBAPort(DUZDevice* pDevice, const char* pFileName, SD_UINT32 uHBAType)
{
    if (pDevice == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return 360;
    }
    if (isVirtualPortHBA(pDevice) || CoreGetNXCType(pDevice) != 12 || uHBAType != 3)
        return 360;
    return UpdateAdapterSerdesRegionFromFile(pDevice, pFileName);
}

SD_INT32 VPRDUpdateFCSerdesAreaFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType)
{
    // fcSerdesTypeFits repeats the chip and type test of the port function, so ports it would
    // refuse with 360 are left out of the run instead of counting as failures.
    return UpdateTemplateOnAllPorts(pFileName, uHBAType, fcSerdesTypeFits, VPRDUpdateFCSerdesAreaFromFileToHBAPort,
                                    360);
}
