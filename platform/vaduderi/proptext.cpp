/*
 * Converts port records to and from text values, driven by one table that gives each key its
 * place, size and kind inside PortRecords. Writing out walks the table and formats each field;
 * reading in walks it again and parses the keys that are present; setting a single property looks
 * up one entry. Formatting and parsing switch on the same kind, so a change to one text form has
 * to be made in both. A further property of an existing kind needs only a table line.
 */
#include "proptext.h"

#include <cstddef>
#include <cstring>

namespace vsim {

namespace {

// The four integer kinds share one branch in both directions; the width used there comes from the
// field's size, not from its kind.
enum class Kind { U8, U16, U32, U64, Text, Bytes, Version };

// The offset counts from the start of PortRecords, so one base pointer serves the fields of all
// its member records.
struct Field {
    const char *key;
    size_t offset;
    size_t size;
    Kind kind;
};

// Adds the member's offset to that of its record and takes the size from the declaration, so the
// table follows layout changes by itself. NODE(Model, Kind::Text) yields the key "node.Model".
#define VSIM_FIELD(key, record, type, member, kind) \
    { key, offsetof(PortRecords, record) + offsetof(type, member), sizeof(type::member), kind }
#define CHIP(name, kind) VSIM_FIELD("chip." #name, chip, CHIPPROPERTY, name, kind)
#define DRIVER(name, kind) VSIM_FIELD("driver." #name, driver, DRIVERPROPERTY, name, kind)
#define NODE(name, kind) VSIM_FIELD("node." #name, node, DEVICENODEPROPERTY, name, kind)
#define PORT(name, kind) VSIM_FIELD("port." #name, port, DEVICEPORTPROPERTY, name, kind)
#define FIRMWARE(name, kind) VSIM_FIELD("firmware." #name, firmware, DEVICEFIRMWAREPROPERTY, name, kind)
#define NVME(name, kind) VSIM_FIELD("nvme." #name, nvme, NVMEHOSTINFO, name, kind)
#define FAILOVER(name, kind) VSIM_FIELD("failover." #name, failover, FailoverInfo, name, kind)

// The member names become the text keys. After a rename, recordsFromText would pass over values
// stored under the old key without an error. The order here is also the order in which values are
// applied.
const Field kFields[] = {
    CHIP(VendorID, Kind::U16),
    CHIP(DeviceID, Kind::U16),
    CHIP(SubVendorID, Kind::U16),
    CHIP(SubSystemID, Kind::U16),
    CHIP(PciBusNumber, Kind::U32),
    CHIP(PciSlotNumber, Kind::U32),
    CHIP(ChipType, Kind::U16),
    CHIP(PortNumber, Kind::U16),
    CHIP(PcieLinkCap, Kind::U16),
    CHIP(PcieLinkStat, Kind::U16),
    CHIP(InterruptLevel, Kind::U32),
    DRIVER(DriverName, Kind::Text),
    DRIVER(DriverVersion, Kind::Text),
    DRIVER(NumberOfBus, Kind::U16),
    DRIVER(TargetsPerBus, Kind::U16),
    DRIVER(LunsPerTarget, Kind::U16),
    DRIVER(MaxTransferSize, Kind::U32),
    DRIVER(MaxDataSegments, Kind::U32),
    DRIVER(Attributes, Kind::U32),
    DRIVER(ExtAttributes, Kind::U32),
    DRIVER(StatusFlags, Kind::U32),
    NODE(WWN, Kind::Bytes),
    NODE(Manufacturer, Kind::Text),
    NODE(Model, Kind::Text),
    NODE(SerialNumber, Kind::Text),
    NODE(DriverVersion, Kind::Text),
    NODE(FirmwareVersion, Kind::Text),
    NODE(OptionRomVersion, Kind::Text),
    NODE(NumberOfPorts, Kind::U16),
    NODE(InterfaceType, Kind::U16),
    NODE(BIValid, Kind::U16),
    NODE(BIFwVersion, Kind::Version),
    NODE(BIEfiVersion, Kind::Version),
    NODE(BIFCodeVersion, Kind::Version),
    NODE(BIMpiFwVersion, Kind::Version),
    NODE(BIVdxFwVersion, Kind::Version),
    NODE(MpiFwVersion, Kind::Version),
    NODE(VdxFwVersion, Kind::Version),
    PORT(WWN, Kind::Bytes),
    PORT(PortID, Kind::Bytes),
    PORT(PortType, Kind::U16),
    PORT(PortState, Kind::U16),
    PORT(PortSpeed, Kind::U16),
    PORT(SupportedSpeed, Kind::U16),
    PORT(ConnectionMode, Kind::U16),
    PORT(DiscTargetCount, Kind::U16),
    PORT(LinkState1, Kind::U32),
    PORT(LinkState2, Kind::U32),
    PORT(LinkState3, Kind::U32),
    PORT(DeviceName, Kind::Text),
    PORT(PrincipalFabricWWN, Kind::Bytes),
    PORT(AdjacentFabricWWN, Kind::Bytes),
    PORT(ScmFabricConnectionFlags, Kind::U8),
    PORT(ScmState, Kind::U8),
    FIRMWARE(FwAttributes, Kind::U64),
    FIRMWARE(ExtFwAttributes, Kind::U64),
    NVME(HostID, Kind::Bytes),
    NVME(HostNQN, Kind::Text),
    FAILOVER(Features, Kind::U32),
    FAILOVER(Flags, Kind::U32),
    FAILOVER(Version, Kind::Version),
    FAILOVER(VersionStr, Kind::Text),
};

const Field *findField(const std::string &key) {
    for (const Field &field : kFields) {
        if (key == field.key) return &field;
    }
    return nullptr;
}

uint64_t readUnsigned(const uint8_t *at, size_t size) {
    uint64_t value = 0;
    // The size must not exceed 8. A shorter field fills the low bytes and the rest stay zero: the
    // bytes 34 12 read as 0x1234.
    memcpy(&value, at, size);  // little-endian host
    return value;
}

// Parts are plain decimal without padding, so the bytes 9, 8, 2 give "9.8.2".
std::string versionText(const uint8_t *at, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (i) text += ".";
        text += std::to_string(at[i]);
    }
    return text;
}

bool parseVersion(const std::string &text, uint8_t *at, size_t size) {
    // Parts are collected here first, so text that turns out bad leaves the field unchanged.
    // Missing parts stay zero: "9.8" for a three-byte field is stored as 9, 8, 0.
    uint8_t parts[8] = {};
    if (size > sizeof parts) return false;
    size_t count = 0;
    size_t start = 0;
    // The comparison includes the end of the text, so a trailing dot yields one more, empty part
    // that goes through the same checks instead of being dropped.
    while (start <= text.size()) {
        size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        uint64_t value = 0;
        // The count is tested before the part is stored, which refuses text with more parts than
        // the field has bytes and keeps the index inside the array.
        if (count == size || !parseNumber(part, 255, value)) return false;
        parts[count++] = static_cast<uint8_t>(value);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    memcpy(at, parts, size);
    return true;
}

std::string fieldText(const Field &field, const uint8_t *base) {
    const uint8_t *at = base + field.offset;
    switch (field.kind) {
    case Kind::Text:
        // Text that fills the whole field without a zero is still read only up to the field's end.
        return std::string(reinterpret_cast<const char *>(at), strnlen(reinterpret_cast<const char *>(at), field.size));
    case Kind::Bytes:
        return hexBytes(at, field.size, ':');
    case Kind::Version:
        return versionText(at, field.size);
    default:
        return hex(readUnsigned(at, field.size));
    }
}

bool setFieldText(const Field &field, uint8_t *base, const std::string &text) {
    uint8_t *at = base + field.offset;
    switch (field.kind) {
    case Kind::Text:
        if (text.size() >= field.size || text.find('\n') != std::string::npos) return false;  // room for the zero
        // Clearing first removes the tail of a longer old text and supplies the terminating zero.
        memset(at, 0, field.size);
        memcpy(at, text.data(), text.size());
        return true;
    case Kind::Bytes:
        return parseBytes(text, at, field.size);
    case Kind::Version:
        return parseVersion(text, at, field.size);
    default: {
        // Shifting a 64-bit one by 64 is undefined, so eight-byte fields take their limit
        // directly. A two-byte field gets 65536 - 1 = 65535.
        uint64_t max = field.size == 8 ? UINT64_MAX : (uint64_t{1} << (field.size * 8)) - 1;
        uint64_t value = 0;
        if (!parseNumber(text, max, value)) return false;
        // Copies the low bytes, which come first on a little-endian host; the limit above ensures
        // that the bytes left out are zero.
        memcpy(at, &value, field.size);
        return true;
    }
    }
}

}  // namespace

// Entries under other keys in values are kept, and those of the table's keys are overwritten.
void recordsToText(const PortRecords &records, KeyValues &values) {
    const uint8_t *base = reinterpret_cast<const uint8_t *>(&records);
    for (const Field &field : kFields) values[field.key] = fieldText(field, base);
}

bool recordsFromText(const KeyValues &values, PortRecords &records, std::string *error) {
    for (const Field &field : kFields) {
        auto it = values.find(field.key);
        // A missing key leaves its field as it is, so a caller can apply a partial set over
        // existing records. Keys unknown to the table are not noticed here, whereas setRecordField
        // reports them.
        if (it == values.end()) continue;
        if (!setFieldText(field, reinterpret_cast<uint8_t *>(&records), it->second)) {
            if (error) *error = std::string("bad value for ") + field.key + ": " + it->second;
            // Fields earlier in the table have already been changed at this point, so after false
            // the records may be a mixture of old and new values.
            return false;
        }
    }
    return true;
}

bool setRecordField(PortRecords &records, const std::string &key, const std::string &value, std::string *error) {
    const Field *field = findField(key);
    if (!field) {
        if (error) *error = "unknown property " + key;
        return false;
    }
    // A failed parse leaves the field's integer, text or version value as it was, since those are
    // checked before anything is written.
    if (!setFieldText(*field, reinterpret_cast<uint8_t *>(&records), value)) {
        if (error) *error = "bad value for " + key + ": " + value;
        return false;
    }
    return true;
}

}  // namespace vsim
