// Property queries of one adapter port.
#include <cstdio>
#include <cstring>

#include "adapterentry.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "hbafamily.h"
#include "hbaquery.h"
#include "lockdown.h"
#include "tolm.h"
#include "utils.h"
#include "versiontests.h"
#include "vpd.h"
#include "workinglist.h"

namespace {

// The link bits sit clear of the port-down bit (0x1) and the diagnostic bit (0x200), so
// GetHBADevicePortStatus can replace one group in DeviceStatus without disturbing the others.
const SD_UINT32 kStatusPortDown = 0x1;
// This array and kLinkStatesOfBits are paired by index: link state 5 is at index 2, so its bit is
// 0x80. A new state must be added to both arrays at the same position, or LinkBitOf returns the
// wrong bit.
const SD_UINT32 kStatusLinkBits[] = {0x20, 0x40, 0x80, 0x100};
const SD_UINT32 kLinkStatesOfBits[] = {1, 4, 5, 6};
const SD_UINT32 kStatusDiagnosticMode = 0x200;
const SD_UINT32 kStatusSendLinkDown = 0x1000;
// Upper bound of the slot scan in FindVPortByVPortID, which asks for indexes 0 to 125.
const SD_UINT32 kVPortSlots = 126;
const char kNotAvailable[] = "N/A";

const char* Text(const SD_UINT8* field)
{
    return reinterpret_cast<const char*>(field);
}

// Copies a fixed-width byte field that may fill its whole array without a terminating zero. The
// length is measured within fieldSize and passed as the precision, so the read stays inside the
// field, and snprintf cuts the result to size and terminates it.
void CopyField(char* out, size_t size, const SD_UINT8* field, size_t fieldSize)
{
    size_t keep = strnlen(Text(field), fieldSize);
    snprintf(out, size, "%.*s", static_cast<int>(keep), Text(field));
}

// Returns 0 for a link state outside the table, such as 2 or 3. GetHBADevicePortStatus relies on
// this: with a zero bit it clears the whole link group and sets nothing in its place.
SD_UINT32 LinkBitOf(SD_UINT32 linkState)
{
    for (size_t i = 0; i < sizeof(kLinkStatesOfBits) / sizeof(kLinkStatesOfBits[0]); ++i) {
        if (kLinkStatesOfBits[i] == linkState)
            return kStatusLinkBits[i];
    }
    return 0;
}

// The four bits combine to 0x1E0, the mask used to clear a previous link state before a new one is
// recorded.
SD_UINT32 AllLinkBits()
{
    SD_UINT32 bits = 0;
    for (SD_UINT32 bit : kStatusLinkBits)
        bits |= bit;
    return bits;
}

bool ReadPortProperty(const DUZDevice* port, DEVICEPORTPROPERTY* property)
{
    // Zeroing first means that a field the query does not fill reads as 0 and not as stack
    // content.
    memset(property, 0, sizeof(*property));
    return SDGetHbaDevicePortProperty(port->DeviceHandle, 0, property) == 0;
}

// The adapter family decides the wording here, not the generation number that ByGeneration uses.
const char* DownText(const DUZDevice* port)
{
    return isBelmaroHBA(port) || isFCoECNA(port) ? "Link Down" : "Loop down";
}

const char* ByGeneration(CoreNxcType type, const char* newer, const char* older)
{
    return type > 7 ? newer : older;
}

// Explains a port whose port-down bit is set. PortState 2 is settled at once, and values other
// than 2 and 3 give "Unknown", including 1, which can occur when the stored status is older than
// the property just read. Only PortState 3 goes on to the link state fields.
const char* PortDownText(const DUZDevice* port, CoreNxcType type, const DEVICEPORTPROPERTY& p)
{
    if (p.PortState == 2)
        return DownText(port);
    if (p.PortState != 3)
        return "Unknown";
    // LinkState2 selects the reason, and the other two fields only refine it: LinkState1 is
    // consulted when LinkState2 is 0, LinkState3 when it is 6. For example, LinkState2 = 0 with
    // LinkState1 = 2 gives "Waiting for Login".
    switch (p.LinkState2) {
    case 0:
        switch (p.LinkState1) {
        case 0:
            return "Configuration Wait";
        case 1:
            return "Waiting for Link Up";
        case 2:
            return "Waiting for Login";
        case 4:
            return "Loss of Sync";
        default:
            return "Link Down";
        }
    case 1:
        return ByGeneration(type, "SFP not installed", "Loop down");
    case 2:
    case 3:
        return ByGeneration(type, "Link Down", "Loop down");
    case 4:
        return "SFP mismatched (4Gb)";
    case 5:
        return "SFP mismatched (8Gb)";
    case 6:
        // Bit 0 is tested first, so a LinkState3 of 0x3 reports the vendor problem and not the
        // speed problem.
        if (p.LinkState3 & 0x1u)
            return "Unsupported SFP Vendor";
        return (p.LinkState3 & 0x2u) ? "Invalid SFP Speed" : "Link Down";
    default:
        return "Link Down";
    }
}

// Picks the text in a fixed order: a zero status is described by PortState, then the diagnostic
// bit wins over the port-down bit, and only then are single status values looked up. A status of
// 0x201 therefore reads as diagnostic mode although port-down is also set.
const char* StatusText(const DUZDevice* port, SD_UINT32 status, CoreNxcType type, bool fec,
                       const DEVICEPORTPROPERTY& p)
{
    if (status == 0) {
        switch (p.PortState) {
        case 2:
            return DownText(port);
        case 3:
            return ByGeneration(type, "Link Down", "Loop down");
        case 1:
            // The FEC suffix needs three things together: a type above 23, firmware that supports
            // it, and bit 0x8000 in LinkState3. If one is missing, the port is plain "Online".
            return type > 23 && fec && (p.LinkState3 & 0x8000u) ? "Online (FEC)" : "Online";
        default:
            return "Unknown";
        }
    }
    if (status & kStatusDiagnosticMode)
        return "Loop Down, Diagnostic Mode";
    if (status & kStatusPortDown)
        return PortDownText(port, type, p);
    // These cases compare the whole value, not single bits, so a combination such as 0xA (0x2 with
    // 0x8), or a link bit left on its own, ends as "Unknown".
    switch (status) {
    case 0x2:
        return "System Error";
    case 0x4:
        return "Lip occurred";
    case 0x8:
        return ByGeneration(type, "Link Up", "Loop up");
    case 0x10:
        return "Port update";
    case 0x1000:
        return ByGeneration(type, "Send link down update", "Send loop down update");
    case 0x2000:
        return "Alt WWN active";
    case 0x4000:
        return "Disable";
    case 0x8000:
        return "Currently up";
    default:
        return "Unknown";
    }
}

// Mode byte of one lock-down kind from the answered record.
SD_UINT8 LockdownModeOf(const SYSTEM_LOCKDOWN_INFO& info, SD_UINT8 kind)
{
    // A result of 0 has several meanings: the kind is not supported, it is supported but not
    // locked, or the kind value is unknown. Only the log tells the first two apart.
    const SYSTEM_MPI_LOCKDOWN_INFO& lock = info.MPIFwLockdown;
    SD_UINT32 support = lock.LockdownSupport;
    TolmLogMessage(100, "GetAdapterLockdownMode: uLockdownSupport=%d", support);
    switch (kind) {
    case LOCKDOWN_KIND_CONFIG:
        if (!(support & LOCKDOWN_SUPPORT_CONFIG)) {
            TolmLogMessage(100, "GetAdapterLockdownMode: Config update lockdown disabled");
            return 0;
        }
        TolmLogMessage(100, "GetAdapterLockdownMode: GlobalLockdown=%d", lock.ConfigDisableFlags & 0x1u);
        // Bit 0 is the global lock and settles the answer; bit 3, the driver's lock, counts only
        // when bit 0 is clear. Flags of 0x8 give (0x8 >> 3) & 1 = 1, while flags of 0x2 give 0.
        // The firmware update kind below follows the same scheme; the MPI kind looks at bit 0
        // alone.
        if (lock.ConfigDisableFlags & 0x1u)
            return 1;
        TolmLogMessage(100, "GetAdapterLockdownMode: ConfigDisableFlagsDriver=%d", (lock.ConfigDisableFlags >> 3) & 1u);
        return (lock.ConfigDisableFlags >> 3) & 1u;
    case LOCKDOWN_KIND_FW_UPDATE:
        if (!(support & LOCKDOWN_SUPPORT_FW_UPDATE)) {
            TolmLogMessage(100, "GetAdapterLockdownMode: Fw update lockdown disabled");
            return 0;
        }
        TolmLogMessage(100, "GetAdapterLockdownMode: FwUpdateDisableFlagsGlobal=%d", lock.FwUpdateDisableFlags & 0x1u);
        if (lock.FwUpdateDisableFlags & 0x1u)
            return 1;
        TolmLogMessage(100, "GetAdapterLockdownMode: FwUpdateDisableFlagsDriver=%d",
                       (lock.FwUpdateDisableFlags >> 3) & 1u);
        return (lock.FwUpdateDisableFlags >> 3) & 1u;
    case LOCKDOWN_KIND_MPI:
        if (!(support & LOCKDOWN_SUPPORT_MPI)) {
            TolmLogMessage(100, "GetAdapterLockdownMode: Mpi lockdown disabled");
            return 0;
        }
        TolmLogMessage(100, "GetAdapterLockdownMode: MpiDisable=%d", lock.MpiDisableFlags & 0x1u);
        return lock.MpiDisableFlags & 0x1u;
    default:
        return 0;
    }
}

// Both names must match, because ports of one adapter may share a node name. The compare is binary
// over the full 8 bytes, since a WWN can contain zero bytes that would end a string compare early.
bool SameNodeAndPort(const DUZDevice* a, const DUZDevice* b)
{
    return memcmp(a->DeviceNodeProperty.WWN, b->DeviceNodeProperty.WWN, 8) == 0 &&
           memcmp(a->DevicePortProperty.WWN, b->DevicePortProperty.WWN, 8) == 0;
}

// Copies the new versions into the working-list port and, on multi-port adapters, its partner port.
void RefreshWorkingListPorts(DUZDevice* found, const DEVICENODEPROPERTY& node)
{
    // Types up to 7 are refreshed on their own, without asking for a port count or looking for a
    // partner.
    if (CoreGetNXCType(found) <= 7) {
        CopyNodeVersionFields(&found->DeviceNodeProperty, &node);
        return;
    }
    SD_INT32 ports = GetNumberOfPortsOnThisHBA(found);
    SD_UINT8 index = GetPortIndex(found);
    if (ports == 1) {
        TolmLogMessage(100, "UpdateHBADeviceNodeProperty: HBA %d (%s) has %d port", found->DeviceNumber,
                       Text(found->DeviceNodeProperty.Model), ports);
        TolmLogMessage(100, "UpdateHBADeviceNodeProperty: portIndex=%d\n", 1);
        CopyNodeVersionFields(&found->DeviceNodeProperty, &node);
        return;
    }
    if (ports < 1)
        return;
    TolmLogMessage(100, "UpdateHBADeviceNodeProperty: HBA %d (%s) has %d ports", found->DeviceNumber,
                   Text(found->DeviceNodeProperty.Model), ports);
    TolmLogMessage(100, "UpdateHBADeviceNodeProperty: portIndex=%d\n", index);
    bool carrying = (ports == 2 && index == 1) || (ports == 4 && (index == 1 || index == 3));
    DUZDevice* other = carrying ? FindAdapterPortMultiPortHBA(found) : NULL;
    if (other == NULL)
        return;
    TolmLogMessage(100, "UpdateHBADeviceNodeProperty: Updating HBA %d Port index=%d (%s)", other->DeviceNumber,
                   GetPortIndex(other), Text(other->DeviceNodeProperty.Model));
    CopyNodeVersionFields(&found->DeviceNodeProperty, &node);
    CopyNodeVersionFields(&other->DeviceNodeProperty, &node);
}

}  // namespace

// The buffer must hold ADAPTER_SERIAL_SIZE bytes. It is left untouched if either argument is null,
// so a caller that may pass a null port has to fill it beforehand, as GetAdapterSerialNo does.
void GetSerialNo(DUZDevice* port, char* serial)
{
    TolmLogMessage(100, "GetSerialNo: Enter...");
    if (port == NULL || serial == NULL)
        return;
    // The order of the tests matters: types up to 7 skip the VPD lookup through short-circuiting,
    // and newer types fall back to the node property when the "SN" field cannot be read.
    if (CoreGetNXCType(port) <= 7 || retrieveSpecificVpdField(port, "SN", serial, ADAPTER_SERIAL_SIZE) != 0)
        CopyField(serial, ADAPTER_SERIAL_SIZE, port->DeviceNodeProperty.SerialNumber,
                  sizeof(port->DeviceNodeProperty.SerialNumber));
    TolmLogMessage(100, "GetSerialNo: HBA %d %s NXC=0x%x serialNo=%s", port->DeviceNumber,
                   Text(port->DeviceNodeProperty.Model), port->DeviceChipProperty.DeviceID, serial);
    TolmLogMessage(100, "GetSerialNo: End.");
}

// Prefers the serial number held in the adapter list and reads it from the port through
// GetSerialNo only when the port has no entry there. A null port yields "N/A".
void GetAdapterSerialNo(DUZDevice* port, char* serial)
{
    if (serial == NULL)
        return;
    snprintf(serial, ADAPTER_SERIAL_SIZE, "%s", kNotAvailable);
    if (port == NULL)
        return;
    AdapterEntry* entry = FindAdapterInAdapterListByDUZDevice(port);
    // The precision bounds the read, so an entry whose serial number lacks a terminator is still
    // copied within the buffer size.
    if (entry != NULL)
        snprintf(serial, ADAPTER_SERIAL_SIZE, "%.*s", ADAPTER_SERIAL_SIZE - 1, entry->SerialNumber);
    else
        GetSerialNo(port, serial);
}

// Uses only the node property already stored in the port, bypassing both the adapter list and the
// VPD, so the result can differ from that of GetAdapterSerialNo.
void GetAdapterSerialNoFromAPIs(const DUZDevice* port, char* serial)
{
    if (serial == NULL)
        return;
    snprintf(serial, ADAPTER_SERIAL_SIZE, "%s", kNotAvailable);
    if (port != NULL)
        CopyField(serial, ADAPTER_SERIAL_SIZE, port->DeviceNodeProperty.SerialNumber,
                  sizeof(port->DeviceNodeProperty.SerialNumber));
}

// Folds a fresh port property into the cached DeviceStatus and returns the port state.
// GetAdapterStatus does not recompute DeviceStatus, so this is the step that brings its bits up to
// date. A null port or failed read returns 2, the same number as a real PortState 2, and leaves
// DeviceStatus alone.
SD_UINT16 GetHBADevicePortStatus(DUZDevice* port)
{
    DEVICEPORTPROPERTY p;
    if (port == NULL || !ReadPortProperty(port, &p))
        return 2;
    SD_UINT32 status = static_cast<SD_UINT32>(port->DeviceStatus);
    SD_UINT32 linkBit = LinkBitOf(p.LinkState2);
    if (p.PortState == 1) {
        // This test must come before the port-down bit is cleared, because the pending link-down
        // notice is dropped only when the port was down until now.
        if (status & kStatusPortDown)
            status &= ~kStatusSendLinkDown;
        status &= ~kStatusPortDown;
        // An online port keeps its current link bit if it was already set but does not gain it.
        // With status 0x1061 and LinkState2 = 4 (bit 0x40), the steps give 0x61, then 0x60, then
        // 0x40.
        status &= ~(AllLinkBits() & ~linkBit);
        if (p.LinkState1 != 2)
            status &= ~kStatusDiagnosticMode;
    } else if (p.PortState == 2 || p.PortState == 3) {
        status |= kStatusPortDown;
        // A down port ends with exactly the bit of its current link state. Status 0x42 with
        // LinkState2 = 5 becomes 0x43, then 0x03 once the mask 0x1E0 is cleared, then 0x83; a
        // LinkState1 of 2 adds the diagnostic bit for 0x283.
        status = (status & ~AllLinkBits()) | linkBit;
        if (p.LinkState1 == 2)
            status |= kStatusDiagnosticMode;
        else
            status &= ~kStatusDiagnosticMode;
    }
    port->DeviceStatus = static_cast<SD_INT32>(status);
    return p.PortState;
}

// Writes the status text and returns the raw DeviceStatus. Bad arguments and a failed read return
// 1, which a real status can also be; after a failed read the text is empty, whereas a successful
// call always writes some wording.
SD_INT32 GetAdapterStatus(DUZDevice* port, char* text, size_t size)
{
    if (port == NULL || text == NULL || size == 0)
        return 1;
    CoreNxcType type = CoreGetNXCType(port);
    // The extra byte leaves room for the terminator when the version fills its whole field.
    char firmware[sizeof(port->DeviceNodeProperty.FirmwareVersion) + 1];
    char cleaned[sizeof(firmware)];
    CopyField(firmware, sizeof(firmware), port->DeviceNodeProperty.FirmwareVersion,
              sizeof(port->DeviceNodeProperty.FirmwareVersion));
    CleanStr(firmware, cleaned);
    bool fec = isFirmwareWithFECSupport(cleaned) != 0;
    text[0] = '\0';
    DEVICEPORTPROPERTY p;
    if (!ReadPortProperty(port, &p))
        return 1;
    // Replaces the cached property as well, so later readers of the port, such as
    // FindVMwareVirtualPort with its PortID, work on the values just read.
    port->DevicePortProperty = p;
    SD_UINT32 status = static_cast<SD_UINT32>(port->DeviceStatus);
    TolmLogMessage(100, "GetAdapterStatus: HBA instance %d (%s) device status=0x%x", port->DeviceNumber,
                   Text(port->DeviceNodeProperty.Model), status);
    TolmLogMessage(100, "GetAdapterStatus: HBA instance %d LinkState1 = 0x%x", port->DeviceNumber, p.LinkState1);
    TolmLogMessage(100, "GetAdapterStatus: HBA instance %d LinkState2 = 0x%x", port->DeviceNumber, p.LinkState2);
    TolmLogMessage(100, "GetAdapterStatus: HBA instance %d LinkState3 = 0x%x", port->DeviceNumber, p.LinkState3);
    TolmLogMessage(100, "GetAdapterStatus: HBA instance %d PortState=0x%x", port->DeviceNumber, p.PortState);
    snprintf(text, size, "%s", StatusText(port, status, type, fec, p));
    return port->DeviceStatus;
}

// A port without an adapter list entry also returns 0, but its text is not written, so the caller
// should initialise the buffer.
SD_INT32 GetAdapterDescription(const DUZDevice* port, char* text, size_t size)
{
    if (text == NULL)
        return -1;
    if (port == NULL) {
        snprintf(text, size, "%s", kNotAvailable);
        return 0;
    }
    AdapterEntry* entry = FindAdapterInAdapterListByDUZDevice(port);
    // The sizeof is resolved at compile time and does not dereference entry, which is why it may
    // stand before the null check.
    size_t limit = size < sizeof(entry->Description) ? size : sizeof(entry->Description);
    if (entry != NULL && limit > 0)
        snprintf(text, limit, "%s", entry->Description);
    return 0;
}

// Takes the address from the NVRAM copy held in the port, at byte offset 64, without querying the
// device. The caller's buffer must hold ADAPTER_MAC_SIZE bytes.
SD_INT32 GetDeviceMacAddress(const DUZDevice* port, SD_UINT8* mac)
{
    if (port == NULL || mac == NULL)
        return 8;
    memcpy(mac, port->DeviceCurrentNVRAM + 64, ADAPTER_MAC_SIZE);
    TolmLogMessage(100, "GetDeviceMacAddress: MAC Address=%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                   mac[4], mac[5]);
    return 0;
}

// The identifier is read from the NumberOfPorts field of the node property; FindVMwareVirtualPort
// compares this value with the requested virtual port.
SD_UINT16 GetVirtualPortID(const DUZDevice* port)
{
    return port != NULL ? port->DeviceNodeProperty.NumberOfPorts : 0;
}

SD_INT32 GetHBAHardwareType(DUZDevice* port, char* text, size_t size)
{
    if (port == NULL || text == NULL || size == 0)
        return 0;
    SD_UINT16 ssdid = static_cast<SD_UINT16>(
        SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID));
    SD_UINT16 ssvid = static_cast<SD_UINT16>(
        SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID));
    if (ssdid == 0x013E || ssdid == 0x013F) {
        snprintf(text, size, "%s", "5432");
    } else {
        static const SD_UINT16 kTessalineSsdids[] = {0x0119, 0x011C, 0x012F, 0x0130, 0x0132};
        // A match in this table only adds a log line; the text still comes from the model name
        // below.
        for (SD_UINT16 id : kTessalineSsdids) {
            if (id == ssdid)
                TolmLogMessage(100, "Tessaline HBA detected (SSVID/SSDID = 0x%04x/0x%04x)", ssvid, ssdid);
        }
        char model[sizeof(port->DeviceNodeProperty.Model) + 1];
        CopyField(model, sizeof(model), port->DeviceNodeProperty.Model, sizeof(port->DeviceNodeProperty.Model));
        size_t length = strlen(model);
        // Drops the three-character prefix of the model, so "ABC2562" becomes "2562". A model of
        // three characters or fewer gives an empty text.
        snprintf(text, size, "%s", length > 3 ? model + 3 : "");
    }
    CoreLogMessage(CORE_MSG_DEBUG, "HBA HW Type %s", text);
    return 0;
}

// Returns the function number, or -1 for a null port. The fresh chip property is used for this
// call only and is not stored back into the port.
SD_INT32 GetAdapterPCIFunctionNumber(DUZDevice* port)
{
    if (port == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "GetAdapterPCIFunctionNumber: Adapter not found!");
        return -1;
    }
    CHIPPROPERTY chip = port->DeviceChipProperty;
    SD_UINT32 status = SDGetHbaDeviceChipProperty(port->DeviceHandle, &chip);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "GetAdapterPCIFunctionNumber: SDGetHbaDeviceChipProperty failed (0x%x) (%s)",
                       status, SDGetErrorString(status));
        // Goes back to the cached property, since a failed query may have left the local copy
        // partly overwritten.
        chip = port->DeviceChipProperty;
    }
    // The slot number packs the function into bits 0 to 2 and the device into bits 3 to 7: 0x1A is
    // device 3, function 2.
    SD_INT32 function = static_cast<SD_INT32>(chip.PciSlotNumber & 0x7u);
    printf("%d", function);
    CoreLogMessage(CORE_MSG_DEBUG, "Device ID: 0x%04x", chip.DeviceID);
    CoreLogMessage(CORE_MSG_DEBUG, "Chip Type: 0x%04x", chip.ChipType);
    CoreLogMessage(CORE_MSG_DEBUG, "PCI Bus Number: %d", chip.PciBusNumber);
    CoreLogMessage(CORE_MSG_DEBUG, "PCI Device Number: %d", (chip.PciSlotNumber >> 3) & 0x1Fu);
    CoreLogMessage(CORE_MSG_DEBUG, "PCI Function Number: %d", function);
    return function;
}

SD_INT32 ResyncAllAdaptersFlashVersion()
{
    return 0;
}

// Maps the chip type to a separate numbering; -1 means a null port and 0 means no match. Type 12
// is the only one split further, giving 1 for the mezzanine variant and 4 otherwise.
SD_INT32 Get4GbAnd8GbNXCType(const DUZDevice* port)
{
    if (port == NULL)
        return -1;
    switch (CoreGetNXCType(port)) {
    case 12:
        return isKVT8GMezzHBA(port) == 1 ? 1 : 4;
    case 15:
        return 5;
    case 17:
        return 6;
    case 21:
        return 7;
    case 24:
        return 8;
    case 25:
        return 9;
    case 26:
        return 10;
    case 27:
        return 11;
    default: {
        // A nonzero 4Gb type takes precedence; the device ID is examined only when that lookup
        // yields 0.
        SD_INT32 type4Gb = CoreGetNXC4GbType(port);
        if (type4Gb != 0)
            return type4Gb;
        return port->DeviceChipProperty.DeviceID == 0x8432 ? 3 : 0;
    }
    }
}

// Decides by PCI device ID and not by chip type. Here 0 is a valid result (device 0x2200), and -1
// stands for both a null port and an unlisted device.
SD_INT32 FindWhichNXC2GType(const DUZDevice* port)
{
    if (port == NULL)
        return -1;
    switch (port->DeviceChipProperty.DeviceID) {
    case 0x2200:
        return 0;
    case 0x2300:
    case 0x2310:
    case 0x2312:
        return 1;
    case 0x6312:
        return 2;
    case 0x2322:
        return 3;
    case 0x6322:
        return 4;
    default:
        return -1;
    }
}

// Returns a static buffer that the next call overwrites, so a caller must copy the text before
// asking again and must not share it between threads.
const char* GetFCChipVersionMappingStr(SD_UINT16 revision, SD_INT32 chipType)
{
    static char text[16];
    const char* name = NULL;
    // Revisions 0x1 and 0x2 depend on the chip type, while the higher ones have a fixed name.
    // Revision 0x2 gives "0x2(A1)" for type 15, "0x2(B0)" for type 21 and a bare "0x2" for type
    // 12.
    switch (revision) {
    case 0x1:
        if (chipType == 15 || chipType == 21 || chipType == 24)
            name = "A0";
        break;
    case 0x2:
        if (chipType == 15)
            name = "A1";
        else if (chipType == 21 || chipType == 24)
            name = "B0";
        break;
    case 0x42:
        name = "B2";
        break;
    case 0x50:
        name = "A0";
        break;
    case 0x54:
        name = "B0";
        break;
    case 0x55:
        name = "B1";
        break;
    case 0x58:
        name = "C0";
        break;
    case 0x5C:
        name = "D0";
        break;
    default:
        break;
    }
    if (name != NULL)
        snprintf(text, sizeof(text), "0x%x(%s)", revision, name);
    else
        snprintf(text, sizeof(text), "0x%x", revision);
    return text;
}

SD_INT32 GetPCIWidthString(SD_UINT32 width, char* text, size_t size)
{
    if (text == NULL)
        return -1;
    const char* name = "Unknown Width";
    // Only the low 16 bits carry the width, so 0x10008 still reads as "x8".
    switch (width & 0xFFFFu) {
    case 1:
        name = "x1";
        break;
    case 2:
        name = "x2";
        break;
    case 4:
        name = "x4";
        break;
    case 8:
        name = "x8";
        break;
    case 16:
        name = "x16";
        break;
    default:
        break;
    }
    snprintf(text, size, "%s", name);
    return 0;
}

SD_INT32 GetPCISpeedString(SD_UINT32 speed, char* text, size_t size)
{
    if (text == NULL)
        return -1;
    static const char* const kSpeeds[] = {"2.5 Gbps", "5.0 Gbps", "8.0 Gbps", "16.0 Gbps"};
    SD_UINT32 code = speed & 0xFFFFu;
    // The range test guards the table index: code 3 reads entry 2, "8.0 Gbps", and code 0 is
    // rejected before the subtraction could wrap around.
    snprintf(text, size, "%s", code >= 1 && code <= 4 ? kSpeeds[code - 1] : "Unknown Speed");
    return 0;
}

// Finds the virtual port that belongs to a physical port. The result points into the device list,
// so the caller must not free it.
DUZDevice* FindVMwareVirtualPort(DUZDevice* port, const char* serial, SD_UINT16 vPortId)
{
    if (port == NULL || serial == NULL || isVirtualPortHBA(port))
        return NULL;
    const SD_UINT8* id = port->DevicePortProperty.PortID;
    // An all-zero PortID gives nothing to match on, so the search is not started.
    if (id[0] == 0 && id[1] == 0 && id[2] == 0)
        return NULL;
    for (DUZDevice* d = GetDeviceList()->first; d != NULL; d = d->next) {
        const SD_UINT8* other = d->DevicePortProperty.PortID;
        TolmLogMessage(100, "FindVMwareVirtualPort: HBA %d Interface=%d PortId %02x:%02x:%02x", d->DeviceNumber,
                       d->DeviceNodeProperty.InterfaceType, other[0], other[1], other[2]);
        if (!isVirtualPortHBA(d))
            continue;
        char otherSerial[ADAPTER_SERIAL_SIZE];
        GetAdapterSerialNo(d, otherSerial);
        // Only the first PortID byte has to agree: a virtual port at 01:02:05 fits a physical port
        // at 01:0a:00. Serial number and virtual port ID then narrow the match.
        if (striscmp(otherSerial, serial) == 0 && other[0] == id[0] && d->DeviceNumber != port->DeviceNumber &&
            GetVirtualPortID(d) == vPortId) {
            TolmLogMessage(100, "FindVMwareVirtualPort: *HBA %d Interface=%d PortId %02x:%02x:%02x", d->DeviceNumber,
                           d->DeviceNodeProperty.InterfaceType, other[0], other[1], other[2]);
            return d;
        }
    }
    return NULL;
}

// Returns a heap copy that the caller must release with CoreFree, or NULL when the instance is
// unknown, no slot matches or memory runs out.
VPORT_INFO* FindVPortByVPortID(SD_UINT32 instance, SD_UINT32 vPortId)
{
    DUZDevice* device = FindDUZDeviceInDUZDeviceList(instance);
    for (SD_UINT32 index = 0; device != NULL && index < kVPortSlots; ++index) {
        VPORT_INFO info;
        memset(&info, 0, sizeof(info));
        // A slot that cannot be read is skipped and does not end the scan, so gaps between used
        // slots do not hide later ones.
        if (SDVportGetinfo(device->DeviceHandle, index, &info) != 0 || info.id != vPortId)
            continue;
        VPORT_INFO* found = static_cast<VPORT_INFO*>(CoreZMalloc(sizeof(VPORT_INFO)));
        if (found == NULL) {
            TolmLogMessage(100, "FindVPortByVPortID: Unable allocated memory!");
            return NULL;
        }
        *found = info;
        TolmLogMessage(100, "FindVPortByVPortID: Found matching vport %d", vPortId);
        return found;
    }
    TolmLogMessage(100, "FindVPortByVPortID: return no matching vport id %d", vPortId);
    return NULL;
}

// Returns 0 on success, 8 for null arguments, 121 for types up to 24, 221 when memory runs out,
// and 222 or 223 when firmware or driver lacks the feature; other query errors pass through
// unchanged. The 8, 121 and 221 exits leave *mode unwritten, while later failures leave it at 0.
SD_INT32 GetAdapterLockdownMode(DUZDevice* port, SD_UINT8 kind, SD_UINT8* mode)
{
    TolmLogMessage(100, "GetAdapterLockdownMode: Enter...");
    if (port == NULL || mode == NULL) {
        TolmLogMessage(100, "GetAdapterLockdownMode: Invalid adapter handle");
        return 8;
    }
    if (CoreGetNXCType(port) <= 24) {
        TolmLogMessage(100, "GetAdapterLockdownMode: Feature not supported with HBA %d (%s)", port->DeviceNumber,
                       Text(port->DeviceNodeProperty.Model));
        return 121;
    }
    SYSTEM_LOCKDOWN_INFO* info = static_cast<SYSTEM_LOCKDOWN_INFO*>(CoreZMalloc(sizeof(SYSTEM_LOCKDOWN_INFO)));
    if (info == NULL)
        return 221;
    *mode = 0;
    SD_INT32 result = CoreGetAdapterLockDownState(port, info);
    if (result == CORE_ERR_NO_FW_LOCKDOWN) {
        TolmLogMessage(100, "GetAdapterLockdownMode: Risc/Mpi fw not support lockdown feature!");
        result = 222;
    } else if (result == CORE_ERR_NO_DRIVER_LOCKDOWN) {
        TolmLogMessage(100, "GetAdapterLockdownMode: Driver not support lockdown feature!");
        result = 223;
    } else if (result == 0) {
        *mode = LockdownModeOf(*info, kind);
    }
    // From the allocation on, success and failure both pass through here, so an early return added
    // above would leak the record.
    CoreFree(info);
    TolmLogMessage(100, "GetAdapterLockdownMode: return %d", result);
    return result;
}

// Reads the node property afresh and passes its version fields to the working-list entry with the
// same WWNs. It returns 0 even when no entry matches, and the SD error code if the read fails.
SD_INT32 UpdateHBADeviceNodeProperty(DUZDevice* port)
{
    TolmLogMessage(100, "UpdateHBADeviceNodeProperty: Begins...");
    if (port == NULL)
        return 8;
    DEVICENODEPROPERTY node;
    memset(&node, 0, sizeof(node));
    SD_UINT32 status = SDGetHbaDeviceNodeProperty(port->DeviceHandle, &node);
    if (status != 0) {
        TolmLogMessage(100, "Failed retrieving device node property of HBA (%d)", port->DeviceNumber);
        return static_cast<SD_INT32>(status);
    }
    for (DUZDevice* d = GetMyDeviceList()->first; d != NULL; d = d->next) {
        if (SameNodeAndPort(d, port)) {
            RefreshWorkingListPorts(d, node);
            break;
        }
    }
    TolmLogMessage(100, "UpdateHBADeviceNodeProperty: returns %d", 0);
    return 0;
}

// Copies the version arrays at full width, terminated or not. WWN, model and serial number stay as
// they are, so a port keeps its identity and can still be found by SameNodeAndPort after a
// refresh.
void CopyNodeVersionFields(DEVICENODEPROPERTY* target, const DEVICENODEPROPERTY* source)
{
    memcpy(target->FirmwareVersion, source->FirmwareVersion, sizeof(target->FirmwareVersion));
    memcpy(target->OptionRomVersion, source->OptionRomVersion, sizeof(target->OptionRomVersion));
    memcpy(target->BIFwVersion, source->BIFwVersion, sizeof(target->BIFwVersion));
    memcpy(target->BIEfiVersion, source->BIEfiVersion, sizeof(target->BIEfiVersion));
    memcpy(target->BIFCodeVersion, source->BIFCodeVersion, sizeof(target->BIFCodeVersion));
}
