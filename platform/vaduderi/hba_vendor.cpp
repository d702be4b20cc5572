// The FC-HBA vendor side of the library: HBA_RegisterLibrary over the store's adapters, and the
// VKXFC_ extension that adds each adapter's PCI subsystem IDs and location.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <hbaapi.h>
#include <vendorhbaapi.h>

#include "simstore.h"

using namespace vsim;

namespace {

// The extension's record: the standard attributes, then subsystem IDs and PCI location.
#pragma pack(push, 1)
struct AdapterAttributes2 {
    HBA_ADAPTERATTRIBUTES attributes;
    uint32_t subsystemIds;  // low 16 bits subsystem vendor ID, high 16 bits subsystem device ID
    uint8_t bus;
    uint8_t function;
    uint8_t domain;
};
#pragma pack(pop)
// Callers of the extension fill this record by raw layout, so the build pins it. With 1-byte
// packing the standard attributes end at 2192 and the other fields add 4 + 1 + 1 + 1 = 7 bytes,
// which gives 2199.
static_assert(offsetof(AdapterAttributes2, subsystemIds) == 2192 && sizeof(AdapterAttributes2) == 2199);

// Vendor handles are the adapter's position in the store plus one, so they fit in 16 bits.
const uint32_t kMaxAdapters = 0xFFFF;
// GetAdapterName puts this in front of the adapter id and OpenAdapter requires it and strips it
// again, so both must use the same text.
const char kNamePrefix[] = "kestra-adapter-";

// The destination size N is deduced from the array. The source may fill its whole field without a
// terminating zero, since strnlen stops at size; snprintf cuts longer text to N - 1 characters and
// ends it with a zero.
template <size_t N>
void CopyText(char (&field)[N], const SD_UINT8* text, size_t size)
{
    snprintf(field, N, "%.*s", static_cast<int>(strnlen(reinterpret_cast<const char*>(text), size)),
             reinterpret_cast<const char*>(text));
}

// One adapter of the store with the records of its ports, read under the store lock.
struct StoreAdapter {
    std::string id;
    Adapter adapter;
    // Kept in the order of adapter.instances, because the port index of the HBA calls is used
    // directly as an index here.
    std::vector<Port> ports;
};

// The position counts from zero. The lock lives until the function returns, so the id, the adapter
// and its ports are read under one hold of it. On false, found may be partly filled and must not
// be used.
bool LoadAdapterAt(uint32_t position, StoreAdapter& found)
{
    Store store(storeDirFromEnvironment());
    StoreLock lock(store.dir());
    if (!lock.held() || !store.adapterIdAt(position, found.id) || !store.loadAdapter(found.id, found.adapter))
        return false;
    found.ports.clear();
    for (uint32_t instance : found.adapter.instances) {
        Port port;
        // One port that cannot be loaded fails the whole adapter; skipping it would shift the
        // index of every port behind it.
        if (!store.loadPort(instance, port))
            return false;
        found.ports.push_back(port);
    }
    // An adapter without ports counts as a failure, which is what allows FillAttributes and
    // GetAdapterAttributes2 to call ports.front().
    return !found.ports.empty();
}

uint32_t AdapterCount()
{
    Store store(storeDirFromEnvironment());
    StoreLock lock(store.dir());
    if (!lock.held())
        return 0;
    size_t count = store.adapterCount();
    // The count is capped at 0xFFFF to match the handles: the last position is then 0xFFFE and its
    // handle 0xFFFF.
    return count < kMaxAdapters ? static_cast<uint32_t>(count) : kMaxAdapters;
}

bool LoadByHandle(HBA_HANDLE handle, StoreAdapter& found)
{
    // Handle 1 is position 0. A handle refers to no open object; each call reads the adapter from
    // the store again. The range is tested before the subtraction, so that an invalid handle never
    // becomes a position.
    return handle != HBA_HANDLE_INVALID && handle <= kMaxAdapters && LoadAdapterAt(handle - 1, found);
}

// Loads the adapter behind the handle and checks that it has the port.
HBA_STATUS LoadPortOwner(HBA_HANDLE handle, HBA_UINT32 portIndex, StoreAdapter& found)
{
    // The handle is judged before the index. A lock that is not held or a port that cannot be read
    // also ends up as an invalid handle.
    if (!LoadByHandle(handle, found))
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    return portIndex < found.ports.size() ? HBA_STATUS_OK : HBA_STATUS_ERROR_ILLEGAL_INDEX;
}

// The node, chip and driver records of the first port stand for the whole adapter, so found must
// hold at least one port, as a successful load ensures.
void FillAttributes(const StoreAdapter& found, HBA_ADAPTERATTRIBUTES& attributes)
{
    const PortRecords& records = found.ports.front().records;
    // Fields not set below, and the bytes behind each string's end, thus reach the caller as
    // zeros.
    memset(&attributes, 0, sizeof(attributes));
    snprintf(attributes.Manufacturer, sizeof(attributes.Manufacturer), "Kestra");
    CopyText(attributes.SerialNumber, records.node.SerialNumber, sizeof(records.node.SerialNumber));
    CopyText(attributes.Model, records.node.Model, sizeof(records.node.Model));
    CopyText(attributes.ModelDescription, records.node.Model, sizeof(records.node.Model));
    memcpy(attributes.NodeWWN.wwn, records.node.WWN, sizeof(attributes.NodeWWN.wwn));
    snprintf(attributes.NodeSymbolicName, sizeof(attributes.NodeSymbolicName), "%s%s", kNamePrefix,
             found.id.c_str());
    // Chip type 27 becomes the text "001B".
    snprintf(attributes.HardwareVersion, sizeof(attributes.HardwareVersion), "%04X", records.chip.ChipType);
    CopyText(attributes.DriverVersion, records.driver.DriverVersion, sizeof(records.driver.DriverVersion));
    CopyText(attributes.OptionROMVersion, records.node.OptionRomVersion, sizeof(records.node.OptionRomVersion));
    CopyText(attributes.FirmwareVersion, records.node.FirmwareVersion, sizeof(records.node.FirmwareVersion));
    // Device ID 0x0002 with vendor ID 0x1234 gives 0x00021234. The cast keeps the shift unsigned
    // when the top bit of the device ID is set.
    attributes.VendorSpecificID = static_cast<uint32_t>(records.chip.SubSystemID) << 16 | records.chip.SubVendorID;
    attributes.NumberOfPorts = static_cast<HBA_UINT32>(found.ports.size());
    CopyText(attributes.DriverName, records.driver.DriverName, sizeof(records.driver.DriverName));
}

HBA_UINT32 GetVersion()
{
    return HBA_LIBVERSION;
}

// Nothing is set up here or torn down in FreeLibrary, because each call that needs the store opens
// and locks it for itself.
HBA_STATUS LoadLibrary()
{
    return HBA_STATUS_OK;
}

HBA_STATUS FreeLibrary()
{
    return HBA_STATUS_OK;
}

HBA_UINT32 GetNumberOfAdapters()
{
    return AdapterCount();
}

HBA_STATUS GetAdapterName(HBA_UINT32 index, char* name)
{
    if (name == nullptr)
        return HBA_STATUS_ERROR_ARG;
    Store store(storeDirFromEnvironment());
    StoreLock lock(store.dir());
    std::string id;
    // All three failures give the same status, so a caller cannot tell a lock that was not held
    // from an index past the last adapter.
    if (!lock.held() || index >= kMaxAdapters || !store.adapterIdAt(index, id))
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    // The call passes no buffer length, so the caller's buffer must hold 256 bytes; a longer name
    // is cut to 255 characters and a zero.
    snprintf(name, 256, "%s%s", kNamePrefix, id.c_str());
    return HBA_STATUS_OK;
}

// The name carries the adapter id: its position in the store gives the handle.
HBA_HANDLE OpenAdapter(char* name)
{
    // sizeof counts the terminating zero, so the comparison covers the 15 visible characters and
    // whatever follows them is the id.
    if (name == nullptr || strncmp(name, kNamePrefix, sizeof(kNamePrefix) - 1) != 0)
        return HBA_HANDLE_INVALID;
    std::string id = name + sizeof(kNamePrefix) - 1;
    Store store(storeDirFromEnvironment());
    StoreLock lock(store.dir());
    size_t position = 0;
    // Position 0xFFFF is refused because its handle would be 0x10000, which LoadByHandle rejects.
    if (!lock.held() || !store.adapterPosition(id, position) || position >= kMaxAdapters)
        return HBA_HANDLE_INVALID;
    return static_cast<HBA_HANDLE>(position + 1);
}

// OpenAdapter holds no resource, so there is nothing to release, and closing does not make the
// handle number unusable.
void CloseAdapter(HBA_HANDLE) {}

HBA_STATUS GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes)
{
    StoreAdapter found;
    if (attributes == nullptr)
        return HBA_STATUS_ERROR_ARG;
    if (!LoadByHandle(handle, found))
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    FillAttributes(found, *attributes);
    return HBA_STATUS_OK;
}

HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_PORTATTRIBUTES* attributes)
{
    StoreAdapter found;
    if (attributes == nullptr)
        return HBA_STATUS_ERROR_ARG;
    if (HBA_STATUS status = LoadPortOwner(handle, portIndex, found); status != HBA_STATUS_OK)
        return status;
    const PortRecords& records = found.ports[portIndex].records;
    memset(attributes, 0, sizeof(*attributes));
    memcpy(attributes->NodeWWN.wwn, records.node.WWN, sizeof(attributes->NodeWWN.wwn));
    memcpy(attributes->PortWWN.wwn, records.port.WWN, sizeof(attributes->PortWWN.wwn));
    // The first byte is the lowest: the bytes 01 02 03 give 0x030201.
    attributes->PortFcId = records.port.PortID[0] | records.port.PortID[1] << 8 | records.port.PortID[2] << 16;
    // Port type, state and frame size are fixed values here, whatever the port's records say,
    // while the speeds below come from the records.
    attributes->PortType = HBA_PORTTYPE_NPORT;
    attributes->PortState = HBA_PORTSTATE_ONLINE;
    CopyText(attributes->PortSymbolicName, records.port.DeviceName, sizeof(records.port.DeviceName));
    attributes->PortSupportedSpeed = records.port.SupportedSpeed;
    attributes->PortSpeed = records.port.PortSpeed;
    attributes->PortMaxFrameSize = 2048;
    memcpy(attributes->FabricName.wwn, records.port.PrincipalFabricWWN, sizeof(attributes->FabricName.wwn));
    return HBA_STATUS_OK;
}

HBA_STATUS GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_PORTSTATISTICS* statistics)
{
    StoreAdapter found;
    if (statistics == nullptr)
        return HBA_STATUS_ERROR_ARG;
    if (HBA_STATUS status = LoadPortOwner(handle, portIndex, found); status != HBA_STATUS_OK)
        return status;
    // The counters are reported as zeros, but only after the handle and port index have been
    // checked like those of the other port calls.
    memset(statistics, 0, sizeof(*statistics));
    return HBA_STATUS_OK;
}

HBA_STATUS GetAdapterAttributes2(HBA_HANDLE handle, AdapterAttributes2* record)
{
    StoreAdapter found;
    if (record == nullptr)
        return HBA_STATUS_ERROR_ARG;
    if (!LoadByHandle(handle, found))
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    // This clears and fills only the embedded attributes; the assignments below cover the
    // remaining fields, so no byte of the caller's record keeps its old value.
    FillAttributes(found, record->attributes);
    const CHIPPROPERTY& chip = found.ports.front().records.chip;
    record->subsystemIds = static_cast<uint32_t>(chip.SubSystemID) << 16 | chip.SubVendorID;
    record->bus = static_cast<uint8_t>(chip.PciBusNumber);
    // The low three bits of the slot number are the function: 0x0B gives 3. The bus above keeps
    // only its low 8 bits.
    record->function = static_cast<uint8_t>(chip.PciSlotNumber & 7);
    record->domain = 0;
    return HBA_STATUS_OK;
}

}  // namespace

extern "C" {

HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* table)
{
    if (table == nullptr)
        return HBA_STATUS_ERROR_ARG;
    // Handlers that are not assigned below stay null. The extended attributes call has no entry in
    // this table and is reached through its exported VKXFC_ function.
    memset(table, 0, sizeof(*table));
    table->GetVersionHandler = GetVersion;
    table->LoadLibraryHandler = LoadLibrary;
    table->FreeLibraryHandler = FreeLibrary;
    table->GetNumberOfAdaptersHandler = GetNumberOfAdapters;
    table->GetAdapterNameHandler = GetAdapterName;
    table->OpenAdapterHandler = OpenAdapter;
    table->CloseAdapterHandler = CloseAdapter;
    table->GetAdapterAttributesHandler = GetAdapterAttributes;
    table->GetAdapterPortAttributesHandler = GetAdapterPortAttributes;
    table->GetPortStatisticsHandler = GetPortStatistics;
    return HBA_STATUS_OK;
}

// The VKXFC_ exports forward to the same functions the table points to, so names and handles
// obtained one way work the other way too.
HBA_STATUS VKXFC_LoadLibrary()
{
    return LoadLibrary();
}

HBA_STATUS VKXFC_FreeLibrary()
{
    return FreeLibrary();
}

HBA_UINT32 VKXFC_GetNumberOfAdapters()
{
    return GetNumberOfAdapters();
}

HBA_STATUS VKXFC_GetAdapterName(HBA_UINT32 index, char* name)
{
    return GetAdapterName(index, name);
}

HBA_HANDLE VKXFC_OpenAdapter(char* name)
{
    return OpenAdapter(name);
}

void VKXFC_CloseAdapter(HBA_HANDLE handle)
{
    CloseAdapter(handle);
}

HBA_STATUS VKXFC_GetAdapterAttributes2(HBA_HANDLE handle, AdapterAttributes2* record)
{
    return GetAdapterAttributes2(handle, record);
}
}
