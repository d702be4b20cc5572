// Property records of a port, its statistics, NVMe host identity, virtual ports and remote ports.
#include <cstring>

#include "calls.h"
#include "faults.h"

using namespace vsim;

namespace {

// Copies the stored records of a port into the caller's structures. The plain property calls share
// copyRecord, which opens the Call, checks the output pointer, loads the port and only then runs
// the lambda that picks the record. SDVportGetinfo searches the other ports of the adapter
// instead, and the two remote-port calls return empty lists without loading the port.
constexpr SD_UINT32 kMaxVirtualPorts = 126;
constexpr SD_UINT16 kInterfaceVirtual = 3;
constexpr SD_UINT32 kDriverExtMaintenanceSupport = 1u << 2;
constexpr SD_UINT32 kDriverStatusMaintenance = 1u << 0;
constexpr SD_UINT8 kRemotePortInfoVersion = 1;

// Copies one record of the port; the caller's record is untouched on failure.
template <typename Record, typename Pick>
SD_UINT32 copyRecord(int handle, const char *name, Record *out, Pick pick) {
    // The order matters: pick reads the loaded port, so it may run only after load succeeds, and a
    // bad handle is reported ahead of a null output pointer.
    Call call(handle, name);
    if (call.status()) return call.status();
    if (!out) return call.done(SDERR_INVALID_PARAMETER);
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    *out = pick(call);
    return call.done(SD_STATUS_SUCCESS);
}

}  // namespace

extern "C" {

SD_UINT32 SDGetHbaDeviceChipProperty(int Handle, CHIPPROPERTY *pProperty) {
    return copyRecord(Handle, "SDGetHbaDeviceChipProperty", pProperty, [](Call &c) { return c.port().records.chip; });
}

SD_UINT32 SDGetHbaDeviceDriverProperty(int Handle, DRIVERPROPERTY *pProperty) {
    return copyRecord(Handle, "SDGetHbaDeviceDriverProperty", pProperty, [](Call &c) {
        // Edits a copy, so the maintenance bits appear in this answer only and the stored record
        // keeps its own flags.
        DRIVERPROPERTY driver = c.port().records.driver;
        if (inMaintenance(c.store(), c.instance())) {
            driver.ExtAttributes |= kDriverExtMaintenanceSupport;
            driver.StatusFlags |= kDriverStatusMaintenance;
        }
        return driver;
    });
}

SD_UINT32 SDGetHbaDeviceNodeProperty(int Handle, DEVICENODEPROPERTY *pProperty) {
    return copyRecord(Handle, "SDGetHbaDeviceNodeProperty", pProperty, [](Call &c) { return c.port().records.node; });
}

SD_UINT32 SDGetHbaDevicePortProperty(int Handle, SD_UINT16 Port, DEVICEPORTPROPERTY *pProperty) {
    // Rejected before copyRecord makes a Call, so a non-zero port gives the parameter error even
    // with a bad handle.
    if (Port != 0) return SDERR_INVALID_PARAMETER;
    return copyRecord(Handle, "SDGetHbaDevicePortProperty", pProperty, [](Call &c) { return c.port().records.port; });
}

SD_UINT32 SDGetHbaDeviceFirmwareProperty(int Handle, DEVICEFIRMWAREPROPERTY *pProperty) {
    return copyRecord(Handle, "SDGetHbaDeviceFirmwareProperty", pProperty,
                      [](Call &c) { return c.port().records.firmware; });
}

SD_UINT32 SDGetStatistics(int Handle, SD_UINT16 Port, STATISTICS *pStatistics) {
    if (Port != 0) return SDERR_INVALID_PARAMETER;
    // The counters are all zero, yet the handle, pointer and port are still checked as for a
    // stored record.
    return copyRecord(Handle, "SDGetStatistics", pStatistics, [](Call &) { return STATISTICS{}; });
}

SD_UINT32 SDGetBeaconControl(int Handle, SD_UINT32 *pFlags) {
    return copyRecord(Handle, "SDGetBeaconControl", pFlags, [](Call &) { return SD_UINT32{0}; });
}

SD_UINT32 SDGetNVMeHostInfo(int Handle, SD_UINT16 Port, NVMEHOSTINFO *pInfo) {
    if (Port != 0) return SDERR_INVALID_PARAMETER;
    return copyRecord(Handle, "SDGetNVMeHostInfo", pInfo, [](Call &c) { return c.port().records.nvme; });
}

// Virtual port Index of a physical port: the Index-th port of its adapter whose node interface type is 3
// and whose chip port number is the physical port's; its virtual-port ID is its node NumberOfPorts.
SD_UINT32 SDVportGetinfo(int Handle, SD_UINT32 Index, VPORT_INFO *pInfo) {
    Call call(Handle, "SDVportGetinfo");
    if (call.status()) return call.status();
    if (!pInfo || Index >= kMaxVirtualPorts) return call.done(SDERR_INVALID_PARAMETER);
    // An adapter with n ports cannot have a virtual port at index n or above, so such an index is
    // refused without a search.
    if (!call.load() || Index >= call.adapter().instances.size()) return call.done(SDERR_INVALID_DEVICE);
    SD_UINT32 found = 0;
    for (uint32_t instance : call.adapter().instances) {
        Port port;
        // The calling port itself and ports that fail to load are skipped before the count, so
        // they take up no index.
        if (instance == call.instance() || !call.store().loadPort(instance, port)) continue;
        const PortRecords &r = port.records;
        if (r.node.InterfaceType != kInterfaceVirtual || r.chip.PortNumber != call.port().records.chip.PortNumber)
            continue;
        // Counts each match and stops at the wanted one: for Index 1 the first match compares 0
        // and moves on, the second compares 1 and is taken.
        if (found++ != Index) continue;
        *pInfo = VPORT_INFO{};
        pInfo->used = 1;
        pInfo->id = r.node.NumberOfPorts;
        memcpy(pInfo->wwnn, r.node.WWN, sizeof pInfo->wwnn);
        memcpy(pInfo->wwpn, r.port.WWN, sizeof pInfo->wwpn);
        return call.done(SD_STATUS_SUCCESS);
    }
    return call.done(SDERR_INVALID_DEVICE);
}

// The simulated fabric has no remote ports: a valid header with no entries.
SD_UINT32 SDGetRemotePortInfo(int Handle, DESTINATIONADDRESS *pSource, RPORTINFO *pInfo, SD_UINT32 Size) {
    Call call(Handle, "SDGetRemotePortInfo");
    if (call.status()) return call.status();
    if (!pSource || !pInfo) return call.done(SDERR_INVALID_PARAMETER);
    // Only the part before the Ports array has to fit, as no entry is written.
    if (Size < offsetof(RPORTINFO, Ports)) return call.done(SDERR_BUFFER_TOO_SMALL);
    pInfo->PortCount = 0;
    pInfo->PortTotal = 0;
    pInfo->Version = kRemotePortInfoVersion;
    return call.done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDGetSecurePortInfo(int Handle, DESTINATIONADDRESS *pSource, SECUREPORTINFO *pInfo, SD_UINT32 Size) {
    Call call(Handle, "SDGetSecurePortInfo");
    if (call.status()) return call.status();
    if (!pSource || !pInfo) return call.done(SDERR_INVALID_PARAMETER);
    if (Size < offsetof(SECUREPORTINFO, Ports)) {
        // Even a refused buffer gets a zero count when it can hold one, so the caller does not
        // read a stale number.
        if (Size >= sizeof pInfo->PortCount) pInfo->PortCount = 0;
        return call.done(SDERR_BUFFER_TOO_SMALL);
    }
    pInfo->PortCount = 0;
    pInfo->Version = kRemotePortInfoVersion;
    return call.done(SD_STATUS_SUCCESS);
}

}  // extern "C"
