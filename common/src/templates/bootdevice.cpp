// Boot-device settings: whether a port boots from the storage network, by its FC boot settings in
// NVRAM or, on iSCSI-capable converged adapters, by its iSCSI boot configuration region.
#include "bootdevice.h"

#include <cstring>

#include "adapterentry.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "hbaquery.h"
#include "regionio.h"
#include "texts.h"
#include "tolm.h"
#include "updategate.h"
#include "utils.h"
#include "workinglist.h"

namespace {

// Answers whether a port is set up to boot from storage, by turning stored settings into
// HBAParameters or an iSCSI mode. IsConfigureToBootFromSAN asks the widest question: it tries
// GetFCBootConfigInfo first and the iSCSI check second, for one port or for the physical ports
// that share a serial number. The FC path reads NVRAM through GetBootDeviceInfo and then wants a
// discovered target whose flags pass bootsFrom. The iSCSI path reads a flash region into a
// temporary buffer and picks out the port's own flags word.
const SD_UINT32 kFlagsOffset = 944;
const SD_UINT32 kPortStride = 1024;
const SD_UINT32 kSerialSize = 32;

// Masks the value to its low byte, so the settings filled from here lie between 0 and 255.
SD_UINT32 variable(DUZDevice* device, SD_UINT8* nvram, SD_UINT32 number)
{
    return SDGetVariableValue(device->DeviceHandle, nvram, number) & 0xFF;
}

// A name takes eight consecutive variable numbers, one byte each: first = 72 reads variables 72 to
// 79, and the LUN follows at 80.
void readName(DUZDevice* device, SD_UINT8* nvram, SD_UINT32 first, SD_UINT32* name)
{
    for (SD_UINT32 i = 0; i < 8; i++)
        name[i] = variable(device, nvram, first + i);
}

void PrintStructBootParamsInfo(const HBAParameters* p)
{
    TolmLogMessage(CORE_MSG_DEBUG,
                   "BootParams: DisableBIOS=%u EnableSelectableBoot=%u BootLunNumber=%u EnableSelectiveLogin=%u "
                   "EnableAltBootDevice=%u EnableBootOrderList=%u EnableSelectiveLUN=%u ForceWorldLogin=%u",
                   p->DisableBIOS, p->EnableSelectableBoot, p->BootLunNumber, p->EnableSelectiveLogin,
                   p->EnableAltBootDevice, p->EnableBootOrderList, p->EnableSelectiveLUN, p->ForceWorldLogin);
    TolmLogMessage(CORE_MSG_DEBUG, "BootParams: BootPortName=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                   p->BootPortName[0], p->BootPortName[1], p->BootPortName[2], p->BootPortName[3],
                   p->BootPortName[4], p->BootPortName[5], p->BootPortName[6], p->BootPortName[7]);
}

// Both bits are needed: agent flags 0x3 with target flags 0x0 give false.
bool bootsFrom(const DUZTarget* target)
{
    return (target->TargetAgentFlags & 0x2) != 0 && (target->TargetFlags & 0x1) != 0;
}

// The property is fetched by list position, so index must be the target's place in TargetList,
// counted from 0.
void refresh(DUZDevice* device, DUZTarget* target, SD_UINT16 index)
{
    SDGetDiscTargetProperty(device->DeviceHandle, 0, index, 0, &target->DiscTargetProperty);
}

bool iscsiBoots(DUZDevice* device)
{
    CoreNxcType chip = CoreGetNXCType(device);
    if (chip != 17 && chip != 21 && chip != 26)
        return false;
    // Stays 0, which counts as no iSCSI boot, unless the call succeeds and stores a mode.
    SD_INT32 mode = 0;
    return GetiSCSIBootConfigInfo(device, &mode) == 0 && mode >= 1 && mode <= 254;
}

}  // namespace

// Fills only the fields that belong to the host type and leaves the others as they were, so a
// caller that wants defined values clears the structure first, as GetFCBootConfigInfo does.
SD_INT32 GetBootDeviceInfo(DUZDevice* pDevice, HBAParameters* hbaParameters, SD_INT32 nvramMode)
{
    if (pDevice == NULL || hbaParameters == NULL)
        return 8;
    SD_UINT8* nvram = NULL;
    if (nvramMode == INITIAL_MODE)
        nvram = pDevice->DeviceInitialNVRAM;
    else if (nvramMode == CURRENT_MODE)
        nvram = pDevice->DeviceCurrentNVRAM;
    HBAParameters* p = hbaParameters;
    if (!g_bIsIA64Host) {
        p->DisableBIOS = variable(pDevice, nvram, 58);
        p->EnableSelectableBoot = variable(pDevice, nvram, 60);
        readName(pDevice, nvram, 72, p->BootPortName);
        // No node name is read in this branch, so it is zeroed rather than left with the caller's
        // old contents.
        memset(p->BootNodeName, 0, sizeof(p->BootNodeName));
        p->BootLunNumber = variable(pDevice, nvram, 80);
        // Each alternate device takes nine variables, eight for the name and one for the LUN: 98
        // to 105 and 106, then 107 to 114 and 115, then 116 to 123 and 124.
        readName(pDevice, nvram, 98, p->Alt1BootPortName);
        p->Alt1BootLunNumber = variable(pDevice, nvram, 106);
        readName(pDevice, nvram, 107, p->Alt2BootPortName);
        p->Alt2BootLunNumber = variable(pDevice, nvram, 115);
        readName(pDevice, nvram, 116, p->Alt3BootPortName);
        p->Alt3BootLunNumber = variable(pDevice, nvram, 124);
    } else {
        p->EnableSelectiveLogin = variable(pDevice, nvram, 92);
        p->EnableAltBootDevice = variable(pDevice, nvram, 93);
        p->EnableBootOrderList = variable(pDevice, nvram, 94);
        p->EnableSelectiveLUN = variable(pDevice, nvram, 95);
        p->ForceWorldLogin = variable(pDevice, nvram, 96);
        // Above chip type 7 the port name starts at variable 72. For the others 72 holds the node
        // name and the port name starts at 84, so taking the wrong branch would put a node name
        // where a port name is compared later.
        if (CoreGetNXCType(pDevice) > 7) {
            readName(pDevice, nvram, 72, p->BootPortName);
            memset(p->BootNodeName, 0, sizeof(p->BootNodeName));
        } else {
            readName(pDevice, nvram, 84, p->BootPortName);
            readName(pDevice, nvram, 72, p->BootNodeName);
        }
        p->BootLunNumber = variable(pDevice, nvram, 80);
    }
    PrintStructBootParamsInfo(p);
    return 0;
}

SD_INT32 GetAdapterBootDeviceInfo(DUZDevice* pDevice, HBAParameters* phbaParams)
{
    if (pDevice == NULL) {
        TolmLogMessage(CORE_MSG_DEBUG, "Unable to find the selected adapter!");
        return 8;
    }
    if (!isAdapterSupported(pDevice, NULL))
        return 7;
    return GetBootDeviceInfo(pDevice, phbaParams, CURRENT_MODE);
}

// Refreshes each target before comparing it, so the match uses newly fetched properties and
// overwrites the stored ones on the way. The first match wins, and the returned pointer still
// belongs to the device's list.
DUZTarget* FindTargetInTargetListByWWPN(DUZDevice* pDevice, const SD_UINT8* searchTargetWWN)
{
    if (pDevice == NULL || searchTargetWWN == NULL)
        return NULL;
    SD_UINT32 index = 0;
    // The walk ends with the links or at count, whichever comes first; index moves along with t
    // because refresh needs the position.
    for (DUZTarget* t = pDevice->TargetList.first; t != NULL && index < pDevice->TargetList.count;
         t = t->next, index++) {
        refresh(pDevice, t, static_cast<SD_UINT16>(index));
        if (memcmp(t->DiscTargetProperty.PortWWN, searchTargetWWN, 8) == 0)
            return t;
    }
    return NULL;
}

// Returns a yes or no, not a status code, so a null device reads as not configured.
SD_INT32 GetFCBootConfigInfo(DUZDevice* pDevice)
{
    if (pDevice == NULL) {
        TolmLogMessage(CORE_MSG_DEBUG, "Unable to find the selected adapter!");
        return 0;
    }
    HBAParameters params;
    memset(&params, 0, sizeof(params));
    SD_INT32 configured = 0;
    // The setting that turns boot on depends on the host, and it is one that GetBootDeviceInfo
    // fills for that host.
    bool enabled = GetBootDeviceInfo(pDevice, &params, CURRENT_MODE) == 0 &&
                   (g_bIsIA64Host ? params.EnableSelectiveLogin : params.EnableSelectableBoot) != 0;
    if (enabled) {
        SD_UINT8 name[8];
        // An all-zero BootPortName means boot from any device. One non-zero byte clears this flag,
        // and the name must then be found among the targets.
        bool anyDevice = true;
        for (int i = 0; i < 8; i++) {
            name[i] = static_cast<SD_UINT8>(params.BootPortName[i]);
            anyDevice = anyDevice && name[i] == 0;
        }
        if (!anyDevice) {
            DUZTarget* target = FindTargetInTargetListByWWPN(pDevice, name);
            configured = target != NULL && bootsFrom(target);
        } else if (pDevice->TargetList.first == NULL || pDevice->TargetList.count == 0) {
            TolmLogMessage(CORE_MSG_DEBUG,
                           "GetFCBootConfigInfo: HBA instance %d is configured to boot from any device but no "
                           "device currently attached.",
                           pDevice->DeviceNumber);
        } else {
            SD_UINT32 index = 0;
            // With no name to look for, the first target that passes bootsFrom settles the answer
            // and ends the loop.
            for (DUZTarget* t = pDevice->TargetList.first; t != NULL && index < pDevice->TargetList.count && !configured;
                 t = t->next, index++) {
                refresh(pDevice, t, static_cast<SD_UINT16>(index));
                configured = bootsFrom(t);
            }
        }
    }
    TolmLogMessage(CORE_MSG_DEBUG, "GetFCBootConfigInfo: bIsBootDeviceConfigured=%d", configured);
    return configured;
}

// The mode goes to *iBootMode, which is written only on success and may be NULL. The return value
// is 8 for a null device, 7 for a chip type outside 16 to 18, 115 when an allocation fails, 36
// when the region is too short for the port, or the status of a failed region access.
SD_INT32 GetiSCSIBootConfigInfo(DUZDevice* pDevice, SD_INT32* iBootMode)
{
    if (pDevice == NULL)
        return 8;
    CoreNxcType chip = CoreGetNXCType(pDevice);
    if (chip < 16 || chip > 18) {
        TolmLogMessage(CORE_MSG_DEBUG, "Error unsupported HBA!");
        return 7;
    }
    SD_UINT32 size = 0;
    SD_INT32 status = GetOptionROMRegionSize(pDevice, ISCSI_BOOT_CONFIG_REGION, &size);
    if (status != 0)
        return status;
    SD_UINT8* region = static_cast<SD_UINT8*>(CoreZMalloc(size));
    iscsi_bootinfo* info = static_cast<iscsi_bootinfo*>(CoreZMalloc(sizeof(iscsi_bootinfo)));
    if (region == NULL || info == NULL) {
        status = 115;
    } else if ((status = getHBAOptionROMInfos(pDevice, region, ISCSI_BOOT_CONFIG_REGION)) == 0) {
        SD_UINT32 port = GetPortIndex(pDevice);
        // For port 3 this is 944 + 2 * 1024 = 2992. Port 0 makes the unsigned subtraction wrap,
        // but the offset is used only after the range test below.
        SD_UINT32 at = kFlagsOffset + kPortStride * (port - 1);
        if (port < 1 || port > 4) {
            TolmLogMessage(CORE_MSG_DEBUG, "GetiSCSIBootConfigInfo: physicalPort value out of range 1..4");
            info->ISCSIFlags = 0xFF00;
        } else if (at + 2 > size) {
            status = 36;
        } else {
            // The word is little-endian and its high byte is the mode: bytes 0x01 and 0x02 give
            // flags 0x0201 and mode 2.
            info->ISCSIFlags = static_cast<SD_UINT16>(region[at] | region[at + 1] << 8);
        }
        info->ISCSIMode = static_cast<SD_UINT8>(info->ISCSIFlags >> 8);
        // Larger modes are reduced to 4; flags 0xFF00 give 255 and so end as 4 too.
        if (info->ISCSIMode > 4) {
            TolmLogMessage(CORE_MSG_DEBUG, "GetiSCSIBootConfigInfo: Invalid mode  pBootInfo->ISCSIFlags = 0x%4.4x",
                           info->ISCSIFlags);
            info->ISCSIMode = 4;
        }
        if (status == 0 && iBootMode != NULL)
            *iBootMode = info->ISCSIMode;
    }
    CoreFree(info);
    CoreFree(region);
    return status;
}

SD_INT32 IsConfigureToBootFromSAN(DUZDevice* pDevice)
{
    if (pDevice == NULL || CoreGetNXCType(pDevice) <= 14)
        return 0;
    SD_INT32 configured = 0;
    if (GetNumberOfPortsOnThisHBA(pDevice) < 3) {
        configured = GetFCBootConfigInfo(pDevice);
        if (!configured && iscsiBoots(pDevice))
            configured = 1;
    } else {
        char serial[kSerialSize];
        GetAdapterSerialNo(pDevice, serial);
        // On adapters with three or more ports, one configured port is enough for the whole
        // adapter, so the device list is walked until one is found.
        for (DUZDevice* d = GetMyDeviceList()->first; d != NULL && !configured; d = d->next) {
            char current[kSerialSize];
            GetAdapterSerialNo(d, current);
            // The serial number ties ports to the same adapter; virtual ports are passed over even
            // when it matches.
            if (isVirtualPortHBA(d) || striscmp(serial, current) != 0)
                continue;
            // The iSCSI region is read only when the FC settings have given no, since || stops at
            // the first yes.
            configured = GetFCBootConfigInfo(d) || iscsiBoots(d);
            if (configured) {
                const SD_UINT8* w = d->DevicePortProperty.WWN;
                TolmLogMessage(CORE_MSG_DEBUG,
                               "IsConfigureToBootFromSAN: HBA %d %s Port %d "
                               "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x is configured with BFS",
                               d->DeviceNumber, reinterpret_cast<const char*>(d->DeviceNodeProperty.Model),
                               GetPortIndex(d), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
            }
        }
    }
    TolmLogMessage(CORE_MSG_DEBUG, "IsConfigureToBootFromSAN: bIsCfgBootFromSAN=%d", configured);
    return configured;
}
