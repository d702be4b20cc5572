// Re-stamped boot code of the adapter's active image set.
#include "bootcoderepair.h"

#include <algorithm>
#include <cstring>

#include "adapterentry.h"
#include "chiptype.h"
#include "coreupdate.h"
#include "corememory.h"
#include "devicelist.h"
#include "hbaquery.h"
#include "imagestatus.h"
#include "pcirom.h"
#include "regionio.h"
#include "templatelang.h"
#include "tolm.h"
#include "updatesequences.h"
#include "utils.h"
#include "workinglist.h"

namespace {

constexpr SD_UINT32 kBootCodeSpan = 0x40000;
constexpr SD_INT32 kOutOfMemory = 115, kWriteFailed = 34;

// Region of the boot code to repair and its image set; 115 when the record buffer cannot be had.
SD_INT32 bootCodeRegion(DUZDevice* pDevice, SD_UINT32* pRegion, int* pSet)
{
    int chipType = CoreGetNXCType(pDevice);
    *pRegion = chipType == 21 ? 0xA2 : 0x07;
    *pSet = 1;
    // Below chip type 25 the image status record is not consulted and image set 1 is used, with
    // region 0xA2 on type 21 and 0x07 on the rest.
    if (chipType < 25)
        return 0;
    SD_UINT32 size = 0;
    // An unreadable size, or one too small for a record, keeps the defaults set above and still
    // returns 0.
    if (GetOptionROMRegionSize(pDevice, 0x95, &size) != 0 || size < IMAGE_STATUS_RECORD_SIZE)
        return 0;
    SD_UINT8* record = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (record == NULL)
        return kOutOfMemory;
    // All three conditions must hold before region 0x09 and set 2 are chosen. A failed read or an
    // invalid record therefore falls back to region 0x07 and set 1.
    if (getHBAOptionROMInfos(pDevice, record, 0x95) == 0 &&
        CoreIsImageStatusRegionValid(record, IMAGE_STATUS_SIGNATURE_CORSAC) && CoreGetImageStatusMask(record) != 1) {
        *pRegion = 0x09;
        *pSet = 2;
    }
    CoreFree(record);
    return 0;
}

// Stamps and writes the span of the read boot code held in old.
SD_INT32 restamp(DUZDevice* pDevice, const SD_UINT8* old, SD_UINT8* copy, SD_UINT32 span, SD_UINT32 region, int set)
{
    SD_UINT16 ssvid = static_cast<SD_UINT16>(
        SDGetVariableValue(pDevice->DeviceHandle, pDevice->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID));
    SD_UINT16 ssdid = static_cast<SD_UINT16>(
        SDGetVariableValue(pDevice->DeviceHandle, pDevice->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID));
    // At most 18 bytes are copied, so the last byte stays zero and the model is terminated even
    // when the source field has no terminator.
    char model[19] = {0};
    memcpy(model, pDevice->DeviceNodeProperty.Model,
           std::min(sizeof model - 1, sizeof pDevice->DeviceNodeProperty.Model));
    SD_INT32 status = UpdateAllPciHeaders(copy, span, ssvid, ssdid, pDevice->DeviceChipProperty.DeviceID, model);
    if (status != 0)
        return status;
    SD_UINT32 target = 0;
    GetActualRegionToUpdate(region, &target, set);
    // This runs after the headers are stamped and before the write, so a failure here returns 34
    // with the flash not yet written by this function.
    if (CorePreserveNXCDefaults(pDevice, old, span, copy, span) != 0) {
        vrnxPrint("Failed");
        return kWriteFailed;
    }
    vrnxDiagnosticsPrint("Updating Adapter FC Boot Code... ");
    SD_UINT16 disableReset = 0;
    // A reboot-required status means the write itself succeeded; it is reported as Success and
    // turned into 201 for the caller.
    status = AppUpdateOptionRomEx3(pDevice, copy, target, span, &disableReset);
    if (status == 0 || static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED) {
        vrnxPrint("Success");
        return status == 0 ? 0 : 201;
    }
    vrnxPrint("Failed");
    return kWriteFailed;
}

}  // namespace

SD_INT32 FixAdapterOptionRomBootCode(DUZDevice* pDevice)
{
    if (pDevice == NULL)
        return -1;
    if (isVirtualPortHBA(pDevice)) {
        PrintVirtualPortRefusal(pDevice);
        return 286;
    }
    SD_UINT32 region = 0;
    int set = 1;
    SD_INT32 status = bootCodeRegion(pDevice, &region, &set);
    SD_UINT32 size = 0;
    if (status == 0)
        status = GetOptionROMRegionSize(pDevice, region, &size);
    if (status != 0)
        return status;
    // The region is read whole; its first 256 KiB (or less) are repaired.
    SD_UINT32 span = std::min(size, kBootCodeSpan);
    // The read call is given no buffer size, so old must hold the whole region while copy needs
    // only the span. A region of 0x50000 bytes gives old 0x50000 and copy 0x40000.
    SD_UINT8* old = static_cast<SD_UINT8*>(CoreZMalloc(size));
    SD_UINT8* copy = static_cast<SD_UINT8*>(CoreZMalloc(span));
    if (old == NULL || copy == NULL) {
        vrnxPrint("Memory allocation error!");
        status = kOutOfMemory;
    } else if ((status = getHBAOptionROMInfos(pDevice, old, region)) == 0) {
        memcpy(copy, old, span);
        status = restamp(pDevice, old, copy, span, region, set);
    }
    CoreFree(old);
    CoreFree(copy);
    return status;
}

SD_INT32 FixAllAdaptersOptionRomBootCode()
{
    DUZDeviceList* list = GetMyDeviceList();
    if (list == NULL || list->first == NULL) {
        vrnxPrint("No compatible HBA(s) found in current system !");
        return 8;
    }
    SD_INT32 result = 0;
    char previous[ADAPTER_SERIAL_SIZE] = {0};
    for (DUZDevice* port = list->first; port != NULL; port = port->next) {
        if (isVirtualPortHBA(port))
            continue;
        char serial[ADAPTER_SERIAL_SIZE] = {0};
        GetAdapterSerialNo(port, serial);
        // Ports of one adapter share a serial number, so the repair runs once for a run of such
        // ports. Only the last handled serial is remembered, which relies on those ports being
        // neighbours in the list.
        if (striscmp(serial, previous) == 0)
            continue;
        memcpy(previous, serial, sizeof previous);
        SD_INT32 status = FixAdapterOptionRomBootCode(port);
        // A failure does not stop the loop. The last nonzero status is returned, so a 201 from one
        // adapter survives later successes.
        if (status != 0)
            result = status;
    }
    return result;
}
