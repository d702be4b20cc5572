// All-adapter and per-port firmware table updaters from a named firmware data file.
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
#include "workinglist.h"

namespace {

// Replaces firmware tables in adapter flash from a data file. updateAllAdapters walks the port
// list, filters the ports and has updateRegion read a region, lay the file over it and write it
// back. The VPRD functions instead match a numeric HBA type to the chip and lead to
// UpdateAdapterFirmwareTableFromFile, as does the last function, which looks up a payload file per
// port. updateRegion works with the global option ROM buffer, which must live until the preserved
// bytes have been copied from it.
const SD_UINT32 kMpiConfigRegion = 0x41;

bool tableChip(CoreNxcType chip)
{
    return chip == 12 || chip == 15 || chip == 21 || chip == 24 || chip == 25 || chip == 27;
}

// Smallest working buffer in bytes; updateRegion raises it when the region is larger. Regions
// other than serdes and 0x41 are sized by chip, so a preload table on chip 21 gets 0x30000, or
// 196608.
SD_UINT32 bufferSizeFor(CoreNxcType chip, SD_UINT32 region)
{
    if (region == SERDES_REGION)
        return 0x8000;
    if (region == kMpiConfigRegion)
        return 0x10000;
    switch (chip) {
    case 12: return 0x10000;
    case 15: return 0x40000;
    case 21:
    case 24: return 0x30000;
    default: return 0x20000;
    }
}

// With an option other than 1 or 3, updateAllAdapters passes the port by without a message and
// leaves its status unchanged.
bool writesSharedRegions(DUZDevice* port)
{
    SD_INT32 option = CheckAdapterFlashUpdateStatus(port, 0);
    return option == 1 || option == 3;
}

// The file's version and signature must belong to the chip's preload table.
SD_INT32 checkPreloadFile(DUZDevice* port, const char* file, const char* model)
{
    // Must come before the signature test below: GetFwPreloadSignatureFromFile takes no file name,
    // so it depends on the file read here.
    SD_INT32 status = GetFwPreloadVersionFromFile(port, file);
    if (status == 120) {
        vrnxPrint("Option is currently disabled with this OS/driver!");
        return status;
    }
    if (status == 353) {
        vrnxPrint("Unable to read version from file!");
        return status;
    }
    if (status != 0) {
        vrnxPrint("File validation return with error %d!", status);
        PrintFirmwareDataFileFailure(status, port, file, model);
        return status;
    }
    if (IsPreloadSignatureOfChip(CoreGetNXCType(port), GetFwPreloadSignatureFromFile()) != 1) {
        vrnxPrint("Incorrect input data file for HBA instance %d - %s !", port->DeviceNumber, model);
        return 35;
    }
    return 0;
}

// Reads the region, builds the file over it and writes it; reboot tells whether 0x20000100 gives 201.
SD_INT32 updateRegion(DUZDevice* port, SD_UINT32 region, const char* file, const char* model, bool reboot)
{
    CoreNxcType chip = CoreGetNXCType(port);
    SD_UINT32 regionSize = 0;
    SD_INT32 status = GetOptionROMRegionSize(port, region, &regionSize);
    if (status == 0 && AllocOptionRomRegionBuffer(regionSize) == NULL)
        status = 115;
    if (status == 0)
        status = GetOptionROMRegionData(port, g_ptrOptionROMData, region, &regionSize);
    if (status != 0) {
        vrnxPrint("Unable to retrieve specified flash region area of current adapter (HBA instance %d - %s)!",
                  port->DeviceNumber, model);
        return status;
    }
    SD_UINT32 size = bufferSizeFor(chip, region);
    // Compared after the read, which may have changed regionSize, so that the copy below fits.
    if (size < regionSize)
        size = regionSize;
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (buffer == NULL) {
        FreeOptionRomRegionBuffer();
        return 115;
    }
    memcpy(buffer, g_ptrOptionROMData, regionSize);
    bool serdes = region == SERDES_REGION;
    // Taken before the build, because the template is laid over this same buffer; the later call
    // with 1 sees the new table.
    if (serdes)
        RetrieveSerdesVersion(port, buffer, regionSize, 0);
    SD_UINT32 checksumPos = 0, end = 0;
    // The limit given is the region size, not the larger working size, so the template is held to
    // what gets written back.
    status = updateFwAreaBufferSpan(port, file, buffer, static_cast<SD_INT32>(regionSize), region, &checksumPos, &end);
    if (status == 0 && serdes)
        RetrieveSerdesVersion(port, buffer, regionSize, 1);
    // A chip 15 preload table keeps the adapter's bytes 148 to 163, hence the minimum of 164. They
    // go in after the build and alter the sum, so the checksum is sealed again.
    if (status == 0 && chip == 15 && region == FW_PRELOAD_REGION && regionSize >= 164) {
        PreserveFirmwarePreloadData(buffer, g_ptrOptionROMData);
        SealTemplateSpan(buffer, checksumPos, 0, end);
    }
    // Must not move up: the preserved bytes above are taken from this shared buffer.
    FreeOptionRomRegionBuffer();
    if (status != 0) {
        PrintFirmwareDataFileFailure(status, port, file, model);
    } else {
        vrnxPrint(serdes ? "Updating serdes settings of HBA instance %d - %s..."
                         : "Updating firmware preload table of HBA instance %d - %s...",
                  port->DeviceNumber, model);
        SD_UINT32 word = 0;
        // A negative result is a failure and becomes 360 for serdes or 350 for preload. Otherwise
        // the result itself is returned when reboot is set, and 0 when it is not.
        SD_INT32 written = WriteTemplateRegion(port, buffer, region, regionSize, 0, &word);
        if (written < 0) {
            PrintTemplateWriteFailure(serdes ? "Serdes Table" : "Firmware Preload Table", port, word);
            status = serdes ? 360 : 350;
        } else {
            vrnxPrint("Successful, please reboot for the change to take effect.");
            status = reboot ? written : 0;
        }
    }
    CoreFree(buffer);
    return status;
}

// One adapter's failure does not stop the others. The result is the status of the last port that
// reached a check, so a later success replaces an earlier error. Ports filtered out before that
// leave it unchanged, and it is 0 if no port got that far.
SD_INT32 updateAllAdapters(SD_UINT32 region, const char* file, bool reboot)
{
    DUZDevice* first = FirstTemplatePort();
    if (first == NULL)
        return 8;
    SD_INT32 status = 0;
    for (DUZDevice* port = first; port != NULL; port = port->next) {
        char model[32];
        if (!TemplatePortTakes(port, tableChip, model, sizeof(model)))
            continue;
        if (isVirtualPortHBA(port)) {
            PrintVirtualPortRefusal(port);
            continue;
        }
        if (!writesSharedRegions(port))
            continue;
        // A preload file is checked against the chip before the region is read; a serdes file is
        // judged during the build.
        if (region == FW_PRELOAD_REGION) {
            status = checkPreloadFile(port, file, model);
            if (status != 0)
                continue;
        } else if (region != SERDES_REGION && region != kMpiConfigRegion) {
            continue;
        }
        if (!isAdapterSupported(port, NULL)) {
            vrnxPrint("Option is unsupported with current adapter (HBA instance %d - %s)!", port->DeviceNumber,
                      model);
            status = 7;
            continue;
        }
        status = updateRegion(port, region, file, model, reboot);
    }
    if (reboot && (region == SERDES_REGION || region == FC_BOARD_CONFIG_REGION))
        FreeSerdesVersion();
    return status;
}

// Keeps a table from going to the wrong chip family: type 3 fits chips 21 and 24 but is refused on
// 25, which needs type 7.
bool tamselTypeFits(SD_UINT32 type, CoreNxcType chip)
{
    return (type == 3 && (chip == 21 || chip == 24)) || (type == 7 && chip == 25) || (type == 9 && chip == 27);
}

bool fcTypeFits(SD_UINT32 type, CoreNxcType chip) { return type == 5 && chip == 12; }

}  // namespace

// Returns 0 for a successful write even if a reboot is needed, whereas
// UpdateAllHBAsWithSpecificFlashRegionFromFile passes on the write's own code, such as 201.
SD_INT32 UpdateFirmwareTableFromFileToAllAdapters(SD_UINT32 uRegion, const char* pFileName)
{
    return updateAllAdapters(uRegion, pFileName, false);
}

SD_INT32 UpdateAllHBAsWithSpecificFlashRegionFromFile(SD_UINT32 uRegion, const char* pFileName)
{
    return updateAllAdapters(uRegion, pFileName, true);
}

// The tests run left to right, so the NULL check guards the calls after it. A type that does not
// fit the chip gives 350 before the file is used.
SD_INT32 VPRDUpdateFirmwarePreloadTableFromFileToTamselHBAPort(DUZDevice* pDevice, const char* pFileName,
                                                               SD_UINT32 uHBAType)
{
    if (pDevice == NULL || isVirtualPortHBA(pDevice) || !tamselTypeFits(uHBAType, CoreGetNXCType(pDevice)))
        return 350;
    return UpdateAdapterFirmwareTableFromFile(pDevice, pFileName);
}

SD_INT32 VPRDUpdateFirmwarePreloadTableFromFileToFCHBAPort(DUZDevice* pDevice, const char* pFileName,
                                                           SD_UINT32 uHBAType)
{
    if (pDevice == NULL || isVirtualPortHBA(pDevice) || !fcTypeFits(uHBAType, CoreGetNXCType(pDevice)))
        return 350;
    return UpdateAdapterFirmwareTableFromFile(pDevice, pFileName);
}

// Picks the family by type alone; the called function then compares type and chip, so type 7 on
// chip 21 still ends in 350.
SD_INT32 VPRDUpdateFirmwarePreloadTableFromFileToHBAPort(DUZDevice* pDevice, const char* pFileName, SD_UINT32 uHBAType)
{
    if (pDevice == NULL || isVirtualPortHBA(pDevice)) {
        vrnxPrint("Unable to find the selected adapter!");
        return 350;
    }
    if (uHBAType == 5)
        return VPRDUpdateFirmwarePreloadTableFromFileToFCHBAPort(pDevice, pFileName, uHBAType);
    if (uHBAType == 3 || uHBAType == 7 || uHBAType == 9)
        return VPRDUpdateFirmwarePreloadTableFromFileToTamselHBAPort(pDevice, pFileName, uHBAType);
    return 350;
}

SD_INT32 VPRDUpdateFirmwarePreloadTableFromFileToAllTamselHBAs(const char* pFileName, SD_UINT32 uHBAType)
{
    return UpdateTemplateOnAllPorts(pFileName, uHBAType, tamselTypeFits,
                                    VPRDUpdateFirmwarePreloadTableFromFileToTamselHBAPort, 350);
}

SD_INT32 VPRDUpdateFirmwarePreloadTableFromFileToAllFCHBAs(const char* pFileName, SD_UINT32 uHBAType)
{
    return UpdateTemplateOnAllPorts(pFileName, uHBAType, fcTypeFits, VPRDUpdateFirmwarePreloadTableFromFileToFCHBAPort,
                                    350);
}

SD_INT32 VPRDUpdateFirmwarePreloadTableFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType)
{
    // Tested before the ports are walked, so an unsuitable file ends the run without touching an
    // adapter.
    SD_INT32 status = CheckTemplateFileSize(pFileName);
    if (status != 0)
        return status;
    if (uHBAType == 5)
        return VPRDUpdateFirmwarePreloadTableFromFileToAllFCHBAs(pFileName, uHBAType);
    if (uHBAType == 7 || uHBAType == 3)
        return VPRDUpdateFirmwarePreloadTableFromFileToAllTamselHBAs(pFileName, uHBAType);
    return 350;
}

// Returns 0 when done equals matched, else 211. A port without a payload file or with an unfitting
// type still counts in matched: with type 5, one updated chip 12 port and one chip 21 port give
// done 1 and matched 2, so 211.
SD_INT32 UpdateFCPreloadTableFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType)
{
    DUZDevice* first = FirstTemplatePort();
    if (first == NULL)
        return 215;
    SD_UINT32 matched = 0, done = 0, failed = 0;
    for (DUZDevice* port = first; port != NULL; port = port->next) {
        CoreNxcType chip = CoreGetNXCType(port);
        if (isVirtualPortHBA(port) || (chip != 12 && chip != 21 && chip != 24 && chip != 25))
            continue;
        matched++;
        char path[TEMPLATE_PATH_SIZE];
        if (!FindMatchingPayloadFile(pFileName, path, sizeof(path), TemplateAdapterDeviceId(port),
                                     TemplateAdapterVendorId(port))) {
            TolmLogMessage(CORE_MSG_DEBUG,
                           "UpdateFCPreloadTableFromFileToAllHBAs: Skipping board config of HBA %d (%s). No payload "
                           "file matched!",
                           port->DeviceNumber, reinterpret_cast<const char*>(port->DeviceNodeProperty.Model));
            continue;
        }
        SD_INT32 status = 350;
        if (uHBAType == 5 && chip == 12)
            status = UpdateAdapterFirmwareTableFromFile(port, path);
        else if ((uHBAType == 3 || uHBAType == 7 || uHBAType == 8) && chip != 12)
            status = UpdateAdapterFirmwareTableFromFile(port, path);
        // Both 0 and 201 are successful writes. A 213 is not counted as failed, yet it leaves done
        // below matched, so the result is 211 all the same.
        if (status == 0 || status == 201)
            done++;
        else if (status != 213)
            failed++;
    }
    return done != matched || failed > 0 ? 211 : 0;
}
