// Update gate of multi-port adapters and the support test behind it.
#include <cstring>

#include "adapterentry.h"
#include "chiptype.h"
#include "devicelist.h"
#include "hbafamily.h"
#include "hbaquery.h"
#include "texts.h"
#include "tolm.h"
#include "updategate.h"
#include "utils.h"
#include "workinglist.h"

namespace {

// Decides whether a port may be updated and reports it as an UPDATE_* option, not a plain yes or
// no. CheckAdapterFlashUpdateStatus turns away what the support test refuses, then hands over to
// CheckPortUpdateOption, which finds the port in the working list and lets family and port index
// pick the option. No state is kept between calls, but the working list must be filled first,
// because most decisions need the port's entry there. isEDCUpdateSupported stands apart and
// accepts only the subsystem ids listed here.
const SD_UINT16 kEdcSsdids[] = {0x017B, 0x017C, 0x017D, 0x017E, 0x0189, 0x018A, 0x018B, 0x018C, 0x020D, 0x020E};

// Makes one board behave as if the caller had asked for all ports. Both ids must match, since a
// subsystem id has meaning only together with its vendor id.
bool ForcesAllPorts(const DUZDevice* device)
{
    return device->DeviceChipProperty.SubVendorID == 0x1137 && device->DeviceChipProperty.SubSystemID == 0x004A;
}

// The working-list port of the same adapter that is this device, or NULL.
DUZDevice* FindListedPort(DUZDevice* device)
{
    char serial[ADAPTER_SERIAL_SIZE];
    GetAdapterSerialNo(device, serial);
    TolmLogMessage(100, "CheckPortUpdateOption: searchSerialNo=%s", serial);
    for (DUZDevice* d = GetMyDeviceList()->first; d != NULL; d = d->next) {
        char current[ADAPTER_SERIAL_SIZE];
        GetAdapterSerialNo(d, current);
        TolmLogMessage(100, "CheckPortUpdateOption: currSerialNo=%s", current);
        // The serial number only narrows the search to the adapter, so node and port name must
        // match too. The names are binary and may hold zero bytes, hence memcmp over 8 bytes.
        if (striscmp(serial, current) == 0 &&
            memcmp(d->DeviceNodeProperty.WWN, device->DeviceNodeProperty.WWN, 8) == 0 &&
            memcmp(d->DevicePortProperty.WWN, device->DevicePortProperty.WWN, 8) == 0)
            return d;
    }
    return NULL;
}

// Without allPorts, index 3 gives UPDATE_ODD_PORT_NOT_ALL_PORTS, index 2 UPDATE_SKIP_SECOND_PORT
// and index 4 UPDATE_SKIP_EVEN_PORT. With allPorts each of them gets its own all-ports option
// instead.
SD_INT32 NewerFamilyOption(SD_UINT8 index, bool allPorts)
{
    if (index % 2 == 1) {
        if (index == 1)
            return UPDATE_PORT;
        return allPorts ? UPDATE_PORT_ALL_PORTS : UPDATE_ODD_PORT_NOT_ALL_PORTS;
    }
    if (index == 2)
        return allPorts ? UPDATE_SECOND_PORT_ALL_PORTS : UPDATE_SKIP_SECOND_PORT;
    return allPorts ? UPDATE_EVEN_PORT_ALL_PORTS : UPDATE_SKIP_EVEN_PORT;
}

// The chip layout comes from the listed port, the OEM index from the caller's device. Layout 1
// updates even indexes and skips odd ones, layout 2 does the reverse. The all-ports request plays
// no part for these families.
SD_INT32 OlderFamilyOption(const DUZDevice* device, const DUZDevice* found)
{
    SD_INT32 option = UPDATE_PORT;
    switch (hasSingleBIOSChip(found)) {
    case 1:
        option = GetPortIndexOEM(device) % 2 != 0 ? UPDATE_SKIP_SECOND_PORT : UPDATE_PORT;
        break;
    case 2:
        option = GetPortIndexOEM(device) % 2 != 0 ? UPDATE_PORT : UPDATE_SKIP_SECOND_PORT;
        break;
    case 3:
        option = UPDATE_NOT_SUPPORTED;
        break;
    default:
        break;
    }
    // Comes after the switch so that it overrides every layout result, even UPDATE_NOT_SUPPORTED.
    if (isHostSystemType("IA64") || isHostSystemType("ia64"))
        option = UPDATE_IA64_REFUSED;
    return option;
}

void TraceOption(const DUZDevice* d, SD_INT32 option)
{
    const SD_UINT8* w = d->DevicePortProperty.WWN;
    TolmLogMessage(100,
                   "CheckPortUpdateOption: HBA instance %d (%s) Port %d %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x: "
                   "updateStatus=%d",
                   d->DeviceNumber, reinterpret_cast<const char*>(d->DeviceNodeProperty.Model), GetPortIndex(d), w[0],
                   w[1], w[2], w[3], w[4], w[5], w[6], w[7], option);
}

}  // namespace

// Yields 1 only for an adapter that is in the adapter list and enabled there; NULL or an unlisted
// adapter gives 0 and leaves chipRevision untouched.
SD_INT32 isAdapterSupported(const DUZDevice* device, SD_UINT16* chipRevision)
{
    if (device == NULL)
        return 0;
    const SD_UINT8* w = device->DevicePortProperty.WWN;
    TolmLogMessage(100, "isAdapterSupported: HBA %s WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                   reinterpret_cast<const char*>(device->DeviceNodeProperty.Model), w[0], w[1], w[2], w[3], w[4], w[5],
                   w[6], w[7]);
    AdapterEntry* entry = FindAdapterInAdapterListByDUZDevice(device);
    if (entry == NULL)
        return 0;
    TolmLogMessage(100, "isAdapterSupported: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x SP=%d EnableStatus=%d", w[0], w[1],
                   w[2], w[3], w[4], w[5], w[6], w[7], entry->ChipType, entry->EnableStatus);
    // Stored before the enable test, so a caller gets the value for a disabled adapter as well.
    if (chipRevision != NULL)
        *chipRevision = entry->ChipType;
    return entry->EnableStatus != 0 ? 1 : 0;
}

SD_INT32 CheckAdapterFlashUpdateStatus(DUZDevice* device, SD_INT32 allPorts)
{
    SD_UINT16 revision = 0;
    SD_INT32 option;
    // The NULL test must stay first, because the family calls further down use the device.
    if (device == NULL || !isAdapterSupported(device, &revision))
        option = UPDATE_NOT_SUPPORTED;
    else if (CoreGetNXCType(device) < 8)
        option = CheckPortUpdateOption(device, allPorts);
    else if (isFCOeHBA(device))
        option = UPDATE_FCOE_FUNCTION;
    else if (isNXC2431(device))
        option = UPDATE_NOT_SUPPORTED;
    else
        option = CheckPortUpdateOption(device, allPorts);
    TolmLogMessage(100, "CheckAdapterFlashUpdateStatus: return=%d", option);
    return option;
}

// Does not run the support test itself; a direct caller has to do that.
SD_INT32 CheckPortUpdateOption(DUZDevice* device, SD_INT32 allPorts)
{
    if (device == NULL)
        return UPDATE_NOT_SUPPORTED;
    const SD_UINT8* w = device->DevicePortProperty.WWN;
    TolmLogMessage(100, "CheckPortUpdateOption: HBA instance %d (%s) Port %d %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                   device->DeviceNumber, reinterpret_cast<const char*>(device->DeviceNodeProperty.Model),
                   GetPortIndex(device), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    bool all = allPorts != 0 || ForcesAllPorts(device);
    CoreNxcType type = CoreGetNXCType(device);
    TolmLogMessage(100, "CheckPortUpdateOption: nxc=%d\n", type);
    // A newer single-port adapter is settled before the lookup, so it needs no working-list entry.
    if (type > 7 && GetNumberOfPortsOnThisHBA(device) == 1)
        return UPDATE_PORT;
    DUZDevice* found = FindListedPort(device);
    if (found == NULL)
        return UPDATE_NOT_SUPPORTED;
    SD_UINT8 index = GetPortIndex(found);
    // The first port of a newer family is updated whatever allPorts says, and returns without the
    // final trace line.
    if (CoreGetNXCType(found) > 7 && index == 1)
        return UPDATE_PORT;
    SD_INT32 option = CoreGetNXCType(found) > 7 ? NewerFamilyOption(index, all) : OlderFamilyOption(device, found);
    TraceOption(found, option);
    return option;
}

SD_INT32 isEDCUpdateSupported(const DUZDevice* device)
{
    if (device == NULL)
        return 0;
    SD_UINT16 ssdid = device->DeviceChipProperty.SubSystemID;
    SD_UINT16 ssvid = device->DeviceChipProperty.SubVendorID;
    TolmLogMessage(100, "isEDCUpdateSupported: ssdid=0x%04x ssvid=0x%04x", ssdid, ssvid);
    CoreNxcType type = CoreGetNXCType(device);
    // Family, vendor and table must all agree: type 14 with vendor 0x1077 and id 0x017B gives 1,
    // the same ids with type 13 give 0.
    if ((type != 14 && type != 15) || ssvid != 0x1077)
        return 0;
    for (SD_UINT16 id : kEdcSsdids) {
        if (id == ssdid)
            return 1;
    }
    return 0;
}
