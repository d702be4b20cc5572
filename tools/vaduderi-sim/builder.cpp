// Builds an adapter of a preset: layout, port records, NVRAM, VPD and image-status records.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "bootcode.h"
#include "flashimage.h"
#include "flashmap.h"
#include "nodeversions.h"
#include "nvram.h"
#include "package.h"
#include "presets.h"
#include "templateregions.h"

namespace vsim {

namespace {

constexpr uint16_t kKestraVendorId = 0x1077;
constexpr uint32_t kMaxPorts = 4;
// Indexed by port, as is the table of second copies. addAdapter refuses more than kMaxPorts ports
// before either is used.
const uint32_t kVpdFirstCopies[kMaxPorts] = {0x14, 0x16, 0xD4, 0xD6};
const uint32_t kVpdSecondCopies[kMaxPorts] = {0x10C, 0x10E, 0x110, 0x112};
constexpr uint32_t kSmallVpdSize = 0x200;
constexpr uint32_t kLargeVpdSize = 0x400;
constexpr int kFirstLargeVpdChipType = 13;
constexpr int kFirstOnlineChipType = 25;
constexpr uint32_t kRegionAlignment = 0x10000;
const uint8_t kWwnOui[3] = {0x00, 0x11, 0x22};

constexpr uint32_t kDriverLockdownSupport = 1u << 25;
constexpr uint32_t kDriverExtRemotePortInfo = 1u << 0;
constexpr uint32_t kDriverExtMaintenanceSupport = 1u << 2;
constexpr uint16_t kBiFirmware = 1 << 0, kBiEfi = 1 << 1, kBiFcode = 1 << 2, kBiBios = 1 << 3, kBiMpi = 1 << 5;
constexpr uint16_t kInterfacePhysical = 1;
constexpr uint16_t kPortStateOnline = 1;
constexpr uint16_t kPointToPoint = 1;
constexpr SD_UINT32 kFailoverNewHeader = API_FLAG_NEW_IOCTL_HDR;
constexpr uint32_t kConvergedVpdRegion = 0x81;
const uint32_t kNicVpdRegions[] = {0x2C, 0x2D};  // first generation
constexpr int kFirstGenerationChipType = 15, kR7VChipType = 17;
constexpr uint32_t kFlashLayoutTableRegion = 0x1C;
constexpr uint16_t kFlashLayoutTableVersion = 1;
constexpr size_t kFltHeaderSize = 8, kFltEntrySize = 16;

// buildLayout sizes the per-port VPD regions with this and initialContents fills them with it, so
// content and region agree.
uint32_t vpdSize(const Preset &preset) {
    return preset.chipType >= kFirstLargeVpdChipType ? kLargeVpdSize : kSmallVpdSize;
}

std::vector<RegionDef> buildLayout(const Preset &preset, uint32_t ports) {
    // A copy, so the per-port VPD regions added below do not reach the preset's own list.
    std::vector<RegionSpec> specs = *preset.regions;
    for (uint32_t port = 0; port < ports; ++port) {
        specs.push_back({kVpdFirstCopies[port], vpdSize(preset)});
        if (preset.chipType == 27) specs.push_back({kVpdSecondCopies[port], vpdSize(preset)});
    }
    std::vector<RegionDef> layout;
    uint32_t offset = 0;
    for (const RegionSpec &spec : specs) {
        // Linear regions are listed with offset 0 and take no room: the running offset does not
        // move.
        if (isLinearRegion(spec.code)) {
            layout.push_back({spec.code, spec.size, 0});
            continue;
        }
        // A region is aligned to its own size, up to 0x10000. With offset 0x12200, a region of
        // 0x400 bytes starts at 0x12400; one of 0x20000 bytes after it moves from 0x12800 to
        // 0x20000. The size is the divisor, so it must not be zero.
        uint32_t alignment = std::min(spec.size, kRegionAlignment);
        offset = (offset + alignment - 1) / alignment * alignment;
        layout.push_back({spec.code, spec.size, offset});
        offset += spec.size;
    }
    return layout;
}

// Text that is too long is cut to size - 1 characters, and the field always ends in a zero byte.
void copyText(SD_UINT8 *field, size_t size, const std::string &text) {
    snprintf(reinterpret_cast<char *>(field), size, "%s", text.c_str());
}

void setVersion(SD_UINT8 *field, const Version3 &version) {
    field[0] = version.major;
    field[1] = version.minor;
    field[2] = version.subminor;
}

// The ports of one adapter differ in the last byte only, so sorting by WWN keeps them together.
void makeWwn(SD_UINT8 *wwn, uint8_t first, uint32_t port, uint32_t adapter) {
    // Port 1 of adapter 0x0102 with first byte 0x21 gives 21 00 00 11 22 01 02 01. Only the low 16
    // bits of the adapter number go in.
    const uint8_t bytes[8] = {first,      0x00, kWwnOui[0], kWwnOui[1], kWwnOui[2],
                              static_cast<uint8_t>(adapter >> 8), static_cast<uint8_t>(adapter),
                              static_cast<uint8_t>(port)};
    memcpy(wwn, bytes, sizeof bytes);
}

PortRecords portRecords(const Preset &preset, uint32_t adapter, uint32_t port, uint32_t ports,
                        const std::string &serial) {
    // Fields not set below stay zero.
    PortRecords r{};
    r.chip.VendorID = kKestraVendorId;
    r.chip.DeviceID = preset.deviceId;
    r.chip.SubVendorID = kKestraVendorId;
    r.chip.SubSystemID = preset.subSystemId;
    r.chip.PciBusNumber = adapter + 1;
    r.chip.PciSlotNumber = port;  // device 0, function = port index
    r.chip.ChipType = 0x02;
    r.chip.PortNumber = static_cast<SD_UINT16>(port + 1);
    // The shift binds before the "|", so both values are 0x83: the link runs at the full width and
    // speed it is capable of.
    r.chip.PcieLinkCap = 8 << 4 | 3;  // x8, 8 GT/s
    r.chip.PcieLinkStat = 8 << 4 | 3;

    copyText(r.driver.DriverName, sizeof r.driver.DriverName, "kxfc");
    copyText(r.driver.DriverVersion, sizeof r.driver.DriverVersion, preset.driverVersion);
    r.driver.NumberOfBus = 1;
    r.driver.TargetsPerBus = 256;
    r.driver.LunsPerTarget = 256;
    r.driver.MaxTransferSize = 0x100000;
    r.driver.MaxDataSegments = 256;
    if (preset.chipType >= kFirstOnlineChipType) {
        r.driver.Attributes = kDriverLockdownSupport;
        r.driver.ExtAttributes = kDriverExtMaintenanceSupport;
    }
    // Adds to the flag set just above, so chip type 27 ends with 4 | 1 = 5.
    if (preset.chipType == 27) r.driver.ExtAttributes |= kDriverExtRemotePortInfo;

    // Node names start with 0x20 and port names with 0x21, so the two names of a port differ. The
    // port index is part of both, which makes each port a node of its own.
    makeWwn(r.node.WWN, 0x20, port, adapter);
    copyText(r.node.Manufacturer, sizeof r.node.Manufacturer, "Kestra");
    copyText(r.node.Model, sizeof r.node.Model, preset.model);
    copyText(r.node.SerialNumber, sizeof r.node.SerialNumber, serial);
    copyText(r.node.DriverVersion, sizeof r.node.DriverVersion, preset.driverVersion);
    copyText(r.node.FirmwareVersion, sizeof r.node.FirmwareVersion, preset.firmwareVersion);
    copyText(r.node.OptionRomVersion, sizeof r.node.OptionRomVersion, preset.optionRomVersion);
    r.node.NumberOfPorts = static_cast<SD_UINT16>(ports);
    r.node.InterfaceType = kInterfacePhysical;
    // A component's bit depends on its major version, so a preset marks a missing component with
    // major 0. The BIOS bit is always set. Chip type 27 with EFI and FCode but no MPI gives 8 | 1
    // | 2 | 4 = 0x0F.
    r.node.BIValid = kBiBios | (preset.chipType >= 8 ? kBiFirmware : 0) | (preset.efi.major ? kBiEfi : 0) |
                     (preset.fcode.major ? kBiFcode : 0) | (preset.mpi.major ? kBiMpi : 0);
    setVersion(r.node.BIFwVersion, preset.flashFirmware);
    setVersion(r.node.BIEfiVersion, preset.efi);
    setVersion(r.node.BIFCodeVersion, preset.fcode);
    setVersion(r.node.BIMpiFwVersion, preset.mpi);
    setVersion(r.node.MpiFwVersion, preset.mpi);

    makeWwn(r.port.WWN, 0x21, port, adapter);
    // Adapter 0x0102, port 1 gets the port ID 11 02 01.
    r.port.PortID[0] = static_cast<SD_UINT8>(0x10 + (adapter >> 8));
    r.port.PortID[1] = static_cast<SD_UINT8>(adapter);
    r.port.PortID[2] = static_cast<SD_UINT8>(port);
    r.port.PortState = kPortStateOnline;
    r.port.PortSpeed = preset.portSpeed;
    r.port.SupportedSpeed = preset.supportedSpeed;
    r.port.ConnectionMode = kPointToPoint;
    // The stride is kMaxPorts whatever the real port count, so names of different adapters cannot
    // meet: adapter 2, port 1 is "host9".
    copyText(r.port.DeviceName, sizeof r.port.DeviceName, "host" + std::to_string(adapter * kMaxPorts + port));

    char nqn[96];
    // The adapter number fills the last twelve digits, so adapter 10 ends in "00000000000a". The
    // port is left out: all ports of an adapter share one host NQN.
    snprintf(nqn, sizeof nqn, "nqn.2014-08.org.nvmexpress:uuid:4b585354-0000-0000-0000-%012x", adapter);
    copyText(r.nvme.HostNQN, sizeof r.nvme.HostNQN, nqn);

    r.failover.Flags = kFailoverNewHeader;
    setVersion(r.failover.Version, {5, 3, 2});
    copyText(r.failover.VersionStr, sizeof r.failover.VersionStr, "5.3.2");
    return r;
}

// Appends two name characters, one length byte and the value. The length byte limits a value to
// 255 bytes; addAdapter refuses longer serial numbers.
void addKeyword(Bytes &vpd, const char *keyword, const std::string &value) {
    vpd.push_back(static_cast<uint8_t>(keyword[0]));
    vpd.push_back(static_cast<uint8_t>(keyword[1]));
    vpd.push_back(static_cast<uint8_t>(value.size()));
    vpd.insert(vpd.end(), value.begin(), value.end());
}

// The length follows the tag low byte first: 0x0123 is stored as 23 01.
void addLargeTag(Bytes &vpd, uint8_t tag, size_t length) {
    vpd.push_back(tag);
    vpd.push_back(static_cast<uint8_t>(length));
    vpd.push_back(static_cast<uint8_t>(length >> 8));
}

// The format may use fewer than three numbers, as printf ignores the rest: "%02d.%02d" leaves out
// the subminor.
std::string versionText(const char *format, const Version3 &v) {
    char text[32];
    snprintf(text, sizeof text, format, v.major, v.minor, v.subminor);
    return text;
}

// "3.64" as "03.64".
std::string biosVersionText(const char *version) {
    unsigned major = 0, minor = 0;
    sscanf(version, "%u.%u", &major, &minor);
    char text[16];
    // The remainders hold each part to two digits, so the text has five characters. A version that
    // cannot be parsed gives "00.00".
    snprintf(text, sizeof text, "%02u.%02u", major % 100, minor % 100);
    return text;
}

std::string defaultSerial(const Preset &preset, uint32_t adapter) {
    char serial[32];
    // Adapter 3 of chip type 27 gets "KX27000003".
    snprintf(serial, sizeof serial, "KX%02d%06u", preset.chipType, adapter);
    return serial;
}

// Stores the low byte first, without a bounds check: the caller makes sure that at + bytes fits.
// At most 4 bytes make sense for a 32-bit value.
void putLe(Bytes &data, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Flash layout table: an 8-byte header and one 16-byte entry per region whose code fits a byte.
Bytes buildFlashLayoutTable(const Adapter &adapter, uint32_t size) {
    Bytes table(size, kErasedByte);
    size_t entries = 0;
    for (const RegionDef &region : adapter.layout) {
        // The position comes from the count of entries written, so skipped regions leave no gaps.
        size_t at = kFltHeaderSize + entries * kFltEntrySize;
        if (region.code > 0xFF || at + kFltEntrySize > size) continue;
        memset(table.data() + at, 0, kFltEntrySize);
        table[at] = static_cast<uint8_t>(region.code);
        putLe(table, at + 4, region.size, 4);
        putLe(table, at + 8, region.offset, 4);
        // The end is the last byte inside the region: offset 0x12400 and size 0x400 give 0x127FF.
        putLe(table, at + 12, region.offset + region.size - 1, 4);
        ++entries;
    }
    size_t length = entries * kFltEntrySize;
    putLe(table, 0, kFlashLayoutTableVersion, 2);
    putLe(table, 2, static_cast<uint32_t>(length), 2);
    // The checksum field is word 2 and thus part of the sum below, so it must be zero and not
    // erased bytes while the sum is taken.
    putLe(table, 4, 0, 2);
    table[6] = 1;
    table[7] = 0;
    uint16_t sum = 0;  // words 1 to (length + 24) / 2, complemented
    // The range runs past the entries: three entries give length 48 and words 1 to 36, which are
    // bytes 2 to 73, though the entries end at byte 55. Erased bytes behind them count too; the
    // second condition stops at the end of the table.
    for (size_t word = 1; word <= (length + 24) / 2 && word * 2 + 1 < size; ++word) {
        sum = static_cast<uint16_t>(sum + (table[word * 2] | table[word * 2 + 1] << 8));
    }
    // The two's complement makes the same words add up to zero in 16 bits: a sum of 0x1234 stores
    // 0xEDCC.
    putLe(table, 4, static_cast<uint16_t>(~sum + 1), 2);
    return table;
}

void addRegion(const Adapter &adapter, uint32_t code, std::map<uint32_t, Bytes> &contents,
               Bytes (*build)(const Preset &, uint32_t), const Preset &preset) {
    // Does nothing when the layout lacks the region, so callers need not know which presets have
    // it. Content already present for the code is replaced.
    if (const RegionDef *region = findRegion(adapter, code)) contents[code] = build(preset, region->size);
}

flashimage::Version3 multibootOf(const Preset &preset) {
    return {preset.multiboot.major, preset.multiboot.minor, preset.multiboot.subminor};
}

Bytes versionBlockFirmware(const Preset &preset, uint32_t size) {
    return flashimage::firmwareRegionWithVersionBlock(size, multibootOf(preset));
}

Bytes memoBlock(const Preset &preset, uint32_t size) {
    flashimage::MemoBlock memo;
    memo.mbi = multibootOf(preset);
    return flashimage::memoBlockRegion(memo, size);
}

Bytes riscFirmware(const Preset &preset, uint32_t size) {
    // The image sits at the start and the rest stays erased. The copy is not bounded, so the
    // region must be at least as large as the image.
    Bytes region(size, kErasedByte);
    Bytes firmware = flashimage::riscFirmware(
        "27", {preset.flashFirmware.major, preset.flashFirmware.minor, preset.flashFirmware.subminor});
    std::copy(firmware.begin(), firmware.end(), region.begin());
    return region;
}

// The preset is taken but not used, so that the function fits addRegion's build parameter.
Bytes descriptorTable(const Preset &, uint32_t size) { return flashimage::descriptorTable(true, false, size); }

constexpr uint32_t kBootCodeRegion = 0x07;
constexpr int kLastWholeImageChipType = 13;

// Current flash content at the preset's versions: the multiboot version block of chip types 10 to 12,
// the memo block of chip types 21 and 24 on, both firmware sets of 25 and 27, the descriptor table of 24,
// the boot-code chain of chip types 1 to 13.
void addFlashImages(const Preset &preset, const Adapter &adapter, std::map<uint32_t, Bytes> &contents) {
    if (preset.chipType >= 1 && preset.chipType <= kLastWholeImageChipType) {
        addRegion(adapter, kBootCodeRegion, contents, buildBootCode, preset);
    }
    if (preset.chipType >= 10 && preset.chipType <= 12) addRegion(adapter, 0x01, contents, versionBlockFirmware, preset);
    if (preset.chipType == 24) {
        addRegion(adapter, 0x89, contents, memoBlock, preset);
        addRegion(adapter, 0x1A, contents, descriptorTable, preset);
    }
    if (preset.chipType == 21 || preset.chipType >= 25) addRegion(adapter, 0xDF, contents, memoBlock, preset);
    if (preset.chipType == 25 || preset.chipType == 27) {
        // Both regions are built from the same versions, so an adapter starts with equal firmware
        // in both.
        addRegion(adapter, 0x01, contents, riscFirmware, preset);
        addRegion(adapter, 0x02, contents, riscFirmware, preset);
    }
}

// The family's boot-code chain and component heads at the preset's versions, where nothing else is written.
void addComponentHeads(const Preset &preset, const Adapter &adapter, std::map<uint32_t, Bytes> &contents) {
    for (const auto &component : flashComponents(preset)) {
        const RegionDef *region = findRegion(adapter, component.first);
        // Skips a region the layout lacks, region 0x01 in every case, a region an earlier step has
        // filled, and a head too large for its region. The third test works only if this runs
        // after the steps that write real images.
        if (!region || component.first == 0x01 || contents.count(component.first) != 0 ||
            component.second.size() > region->size)
            continue;
        Bytes data(region->size, kErasedByte);
        std::copy(component.second.begin(), component.second.end(), data.begin());
        contents[component.first] = data;
    }
}

// Set 2 of the adapters with image sets holds the image of set 1.
void addSecondImageSet(const Adapter &adapter, std::map<uint32_t, Bytes> &contents) {
    std::vector<uint32_t> first = imageSetRegions(adapter.chipType, 1);
    std::vector<uint32_t> second = imageSetRegions(adapter.chipType, 2);
    // The two lists are paired by position, and the shorter one ends the loop.
    for (size_t i = 0; i < first.size() && i < second.size(); ++i) {
        const RegionDef *copy = findRegion(adapter, second[i]);
        auto image = contents.find(first[i]);
        // Equal codes mean a region shared by both sets, which needs no copy. A pair is also
        // skipped when the second region is not in the layout or the first has no content.
        if (first[i] == second[i] || !copy || image == contents.end()) continue;
        Bytes data = image->second;
        // The copy takes the size of its own region: padded with erased bytes when that is larger,
        // cut when smaller.
        data.resize(copy->size, kErasedByte);
        contents[second[i]] = data;
    }
}

// Contents written at creation; every other region starts erased.
std::map<uint32_t, Bytes> initialContents(const Preset &preset, const Adapter &adapter, const std::string &serial) {
    std::map<uint32_t, Bytes> contents;
    for (uint32_t port = 0; port < adapter.instances.size(); ++port) {
        // Stored without asking findRegion: buildLayout adds these regions for the same ports and
        // chip types.
        contents[kVpdFirstCopies[port]] = buildVpd(preset, serial, vpdSize(preset));
        if (preset.chipType == 27) contents[kVpdSecondCopies[port]] = contents[kVpdFirstCopies[port]];
    }
    if (const RegionDef *vpd = findRegion(adapter, kConvergedVpdRegion)) {
        contents[kConvergedVpdRegion] = buildVpd(preset, serial, vpd->size);
    }
    for (uint32_t code : kNicVpdRegions) {
        if (const RegionDef *vpd = findRegion(adapter, code)) contents[code] = buildVpd(preset, serial, vpd->size);
    }
    if (const RegionDef *flt = findRegion(adapter, kFlashLayoutTableRegion)) {
        // The table lists the finished layout, so all offsets must be assigned before this point.
        contents[kFlashLayoutTableRegion] = buildFlashLayoutTable(adapter, flt->size);
    }
    if (preset.chipType == 25 || preset.chipType == 27) {
        uint32_t signature = preset.chipType == 25 ? kGlobalSignature25 : kGlobalSignature27;
        // Also stored without a lookup. A preset of chip type 25 or 27 must therefore list the
        // status regions, or writeAdapter fails on them.
        contents[SD_REGION_IMAGE_STATUS1] = imageStatusRegion(signature, true, 1, 0);
        contents[SD_REGION_IMAGE_STATUS2] = imageStatusRegion(signature, false, 0, 0);
    }
    if (preset.chipType == 27) {
        contents[SD_REGION_AUX_IMAGE_STATUS1] = imageStatusRegion(kAuxSignature27, true, 1, 0);
        contents[SD_REGION_AUX_IMAGE_STATUS2] = imageStatusRegion(kAuxSignature27, false, 0, 0);
    }
    // The order counts: addComponentHeads fills only what the steps before it left empty, and
    // addSecondImageSet copies set 1 as it stands at the end.
    addFlashImages(preset, adapter, contents);
    addTemplateRegions(preset, adapter, contents);
    addComponentHeads(preset, adapter, contents);
    addSecondImageSet(adapter, contents);
    return contents;
}

// Writes the adapter, its regions and then its ports, stopping at the first failure. What was
// written by then stays, and addAdapter clears it away.
bool writeAdapter(const Store &store, const Preset &preset, const Adapter &adapter, const std::string &serial,
                  uint32_t number) {
    if (!store.saveAdapter(adapter)) return false;
    for (const auto &content : initialContents(preset, adapter, serial)) {
        const RegionDef *region = findRegion(adapter, content.first);
        // Content for a region outside the layout is an error, not something to skip.
        if (!region || !store.writeRegion(adapter, *region, content.second)) return false;
    }
    uint32_t ports = static_cast<uint32_t>(adapter.instances.size());
    for (uint32_t index = 0; index < ports; ++index) {
        Port port;
        port.instance = adapter.instances[index];
        port.adapterId = adapter.id;
        port.index = index;
        port.records = portRecords(preset, number, index, ports, serial);
        Bytes nvram = buildNvram(port.records);
        // The current and the initial NVRAM start out identical.
        if (!store.savePort(port) || !store.writeNvram(port.instance, SD_NVRAM_CURRENT, nvram) ||
            !store.writeNvram(port.instance, SD_NVRAM_INITIAL, nvram)) {
            return false;
        }
    }
    // With no image set recorded there is nothing to boot, and the adapter is complete.
    if (recordedImageSet(store, adapter) == 0) return true;
    // bootAdapter gets a copy, so the caller's adapter stays as it was built.
    Adapter booted = adapter;
    if (!bootAdapter(store, booted)) return false;
    refreshFlashVersions(store, booted, kAllFlashRegions);
    return true;
}

// Works on a half-written adapter too: remove_all treats a missing folder as nothing to do, and
// other errors are ignored.
void removeAdapterFiles(const Store &store, const Adapter &adapter) {
    std::error_code ignored;
    std::filesystem::remove_all(store.adapterDir(adapter.id), ignored);
    for (uint32_t instance : adapter.instances) std::filesystem::remove_all(store.portDir(instance), ignored);
}

}  // namespace

Bytes buildVpd(const Preset &preset, const std::string &serial, uint32_t size) {
    std::string identifier = std::string("Kestra ") + preset.description + " Adapter";
    // Collected apart from the result because the tag in front of the keywords needs their total
    // length.
    Bytes keywords;
    addKeyword(keywords, "PN", preset.model);
    addKeyword(keywords, "EC", "A01");
    addKeyword(keywords, "SN", serial);
    addKeyword(keywords, "V1", versionText("%02d.%02d", preset.efi));
    addKeyword(keywords, "V3", versionText("%02d.%02d.%02d", preset.flashFirmware));
    addKeyword(keywords, "V4", biosVersionText(preset.optionRomVersion));
    addKeyword(keywords, "V5", versionText("%02d.%02d", preset.fcode));
    addKeyword(keywords, "RM", versionText("%02d%02d%02d", preset.multiboot));
    // First-generation adapters carry no "VV": it would hide the rewritten "RM".
    if (preset.chipType != kFirstGenerationChipType)
        addKeyword(keywords, "VV", versionText("FFV%02d.%02d.%02d", preset.multiboot));

    Bytes vpd;
    addLargeTag(vpd, 0x82, identifier.size());
    vpd.insert(vpd.end(), identifier.begin(), identifier.end());
    // The 4 extra bytes are the "RV" keyword added below: two name characters, a length byte and
    // the checksum.
    addLargeTag(vpd, 0x90, keywords.size() + 4);
    vpd.insert(vpd.end(), keywords.begin(), keywords.end());
    addKeyword(vpd, "RV", std::string(1, '\0'));
    uint8_t sum = 0;
    for (uint8_t byte : vpd) sum = static_cast<uint8_t>(sum + byte);
    // The checksum byte was zero during the sum, so this value brings all bytes up to and
    // including it to zero modulo 256: a sum of 0x3A stores 0xC6. It must happen before the
    // read-write part is added, while the checksum is still the last byte.
    vpd.back() = static_cast<uint8_t>(0u - sum);
    const size_t kReadWriteBytes = 32;
    // The 3 extra bytes are the name and length byte of "RW".
    addLargeTag(vpd, 0x91, kReadWriteBytes + 3);
    addKeyword(vpd, "RW", std::string(kReadWriteBytes, '\0'));
    vpd.push_back(0x78);
    // Fills the rest of the region with erased bytes. The data must fit in size, since resize
    // would cut off the end as well.
    vpd.resize(size, kErasedByte);
    return vpd;
}

Bytes buildBootCode(const Preset &preset, uint32_t size) {
    unsigned biosMajor = 0, biosMinor = 0;
    // Both numbers stay 0 if the version text cannot be parsed; the casts below keep the low byte
    // of each.
    sscanf(preset.optionRomVersion, "%u.%u", &biosMajor, &biosMinor);
    flashimage::BootCodeSet set;
    set.deviceId = preset.deviceId;
    set.ssvid = kKestraVendorId;
    set.model = preset.model;
    set.bios = {static_cast<uint8_t>(biosMajor), static_cast<uint8_t>(biosMinor), 0};
    set.efi = {preset.efi.major, preset.efi.minor, preset.efi.subminor};
    set.fcode = {preset.fcode.major, preset.fcode.minor, preset.fcode.subminor};
    return flashimage::bootCodeChain(set, size);
}

bool addAdapter(const Store &store, const Preset &preset, const AddOptions &options, AddedAdapter &added,
                std::string *error) {
    // A port count of 0 in the options means the preset's own.
    uint32_t ports = options.ports ? options.ports : preset.ports;
    if (ports == 0 || ports > kMaxPorts) {
        if (error) *error = "an adapter has 1 to 4 ports";
        return false;
    }
    // Taken before the next numbers are read and kept in scope until the return, so another holder
    // of the lock cannot be given the same numbers in between.
    StoreLock lock(store.dir());
    if (!lock.held() || !store.exists()) {
        if (error) *error = "no store in " + store.dir();
        return false;
    }
    uint32_t number = store.nextAdapterNumber();
    uint32_t first = store.nextInstance();
    // Instances run from first to first + ports - 1, so a sum equal to kMaxInstances still fits.
    if (first + ports > kMaxInstances) {
        if (error) *error = "the store holds the most instances it can";
        return false;
    }
    std::string serial = options.serial.empty() ? defaultSerial(preset, number) : options.serial;
    // The first test leaves room for the zero byte that copyText writes into the record; the
    // second keeps the length within the single byte of the VPD keyword.
    if (serial.size() >= sizeof(DEVICENODEPROPERTY::SerialNumber) || serial.size() > 255) {
        if (error) *error = "serial number too long";
        return false;
    }
    Adapter adapter;
    adapter.id = std::to_string(number);
    adapter.preset = preset.name;
    adapter.chipType = preset.chipType;
    adapter.flashCapabilities = preset.flashCapabilities;
    adapter.layout = buildLayout(preset, ports);
    for (uint32_t index = 0; index < ports; ++index) {
        adapter.instances.push_back(first + index);
        // On chip type 17 all ports point to the one converged VPD region; otherwise each port has
        // its own.
        adapter.vpdRegions.push_back(preset.chipType == kR7VChipType ? kConvergedVpdRegion : kVpdFirstCopies[index]);
    }
    // The counters move last, so a failed add leaves no gap in the instance numbers.
    if (!writeAdapter(store, preset, adapter, serial, number) || !store.commitAdded(1, ports)) {
        // The counters have not moved, so the next add would take the same numbers and must not
        // find these files.
        removeAdapterFiles(store, adapter);
        if (error) *error = "cannot write the adapter into " + store.dir();
        return false;
    }
    // Filled in only on success; after a failure the caller's structure is as it was.
    added.id = adapter.id;
    added.instances = adapter.instances;
    return true;
}

}  // namespace vsim
