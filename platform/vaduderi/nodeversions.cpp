/*
 * Reads component versions out of flash regions and copies them into the node property of an
 * adapter's ports. A region code is first mapped to its copy in the wanted image set, then the
 * bytes are parsed, and updatePorts saves just the ports whose node property changed. Flash
 * versions follow the set the image-status records name now, while running versions follow
 * adapter.runningSet, so the two can differ until bootAdapter runs. Each parser also tells whether
 * it found a component, and the versions of one that was not found are left as they were.
 */
#include "nodeversions.h"

#include <cstdio>
#include <cstring>

#include "flashmap.h"

namespace vsim {

namespace {

constexpr uint32_t kBootCodeRegion = 0x07;
constexpr uint32_t kFirmwareRegion = 0x01, kMpiRegion = 0xD3, kVdxRegion = 0xD1;
constexpr uint32_t kRiscLoadAddress = 0x100000;
constexpr uint32_t kPciUnit = 512;
constexpr uint8_t kCodeBios = 0, kCodeFCode = 1, kCodeEfi = 3;
// Bits of BIValid. The chain versions set the EFI, FCode and BIOS bits; the firmware bit is only
// tested here, to choose the ports that follow the flash firmware.
constexpr uint16_t kBiFirmware = 1 << 0, kBiEfi = 1 << 1, kBiFcode = 1 << 2, kBiBios = 1 << 3;

// The flags separate an image with version 0.0 from one that is absent. Each version array holds
// the major number first.
struct ChainVersions {
    bool bios = false, efi = false, fcode = false;
    uint8_t biosVersion[2] = {0, 0};
    uint8_t efiVersion[2] = {0, 0};
    uint8_t fcodeVersion[2] = {0, 0};
};

// Does no bounds check: the caller must know that at + 1 lies inside the data.
uint16_t le16(const Bytes &data, size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); }

// Walks the PCI expansion-ROM chain; stops at the last image or at anything that is not an image.
ChainVersions chainVersions(const Bytes &data) {
    ChainVersions versions;
    size_t at = 0;
    // The 26 bytes cover the 16-bit pointer at offset 24, which is read next.
    while (at + 26 <= data.size() && data[at] == 0x55 && data[at + 1] == 0xAA) {
        size_t pcir = at + le16(data, at + 24);
        // The pointer comes from the flash and may lead anywhere, so the 24 bytes are checked
        // before the fields up to offset 21 are read.
        if (pcir + 24 > data.size() || memcmp(data.data() + pcir, "PCIR", 4) != 0) break;
        uint8_t minor = data[pcir + 18], major = data[pcir + 19], code = data[pcir + 20];
        // An image of another code type has no target and is stepped over. If a type occurs twice,
        // the later image's version wins.
        uint8_t *target = code == kCodeBios ? versions.biosVersion
                          : code == kCodeEfi ? versions.efiVersion
                          : code == kCodeFCode ? versions.fcodeVersion : nullptr;
        if (target) {
            // The header has the minor number before the major one, so the bytes 05 03 are stored
            // as 3, 5.
            target[0] = major;
            target[1] = minor;
        }
        versions.bios = versions.bios || code == kCodeBios;
        versions.efi = versions.efi || code == kCodeEfi;
        versions.fcode = versions.fcode || code == kCodeFCode;
        size_t length = static_cast<size_t>(le16(data, pcir + 16)) * kPciUnit;
        // Bit 7 of the indicator marks the last image. A length of zero must also end the walk, or
        // it would stay at the same offset forever; a length of 128 units moves it on by 65536
        // bytes.
        if ((data[pcir + 21] & 0x80) || length == 0) break;
        at += length;
    }
    return versions;
}

// The copy of a set-1 region code in the given image set.
uint32_t setCopy(const Adapter &adapter, uint8_t set, uint32_t code) {
    // The two lists are paired by position, so imageSetRegions must return both sets in the same
    // order. A code that is not in the list, or a chip type without image sets, gets its own code
    // back.
    std::vector<uint32_t> first = imageSetRegions(adapter.chipType, 1);
    std::vector<uint32_t> copies = imageSetRegions(adapter.chipType, set);
    for (size_t i = 0; i < first.size() && i < copies.size(); ++i) {
        if (first[i] == code) return copies[i];
    }
    return code;
}

// False when the layout has no such region or it cannot be read; the data must then not be used.
bool readSetRegion(const Store &store, const Adapter &adapter, uint8_t set, uint32_t code, Bytes &data) {
    const RegionDef *region = findRegion(adapter, setCopy(adapter, set, code));
    return region && store.readRegion(adapter, *region, data);
}

// The first byte is widened to unsigned before the shift, since shifting it by 24 as an int could
// reach the sign bit.
uint32_t be32(const Bytes &data, size_t at) {
    return static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
}

// Version of a RISC-style firmware header (firmware, MPI firmware): big-endian words at 16, 20 and 24
// behind the load address at 8.
bool riscVersion(const Bytes &data, SD_UINT8 *version) {
    // The last version word starts at 24 and ends at 28, hence the minimum size.
    if (data.size() < 28 || be32(data, 8) != kRiscLoadAddress) return false;
    for (int i = 0; i < 3; ++i) {
        uint32_t word = be32(data, 16 + 4 * i);
        // A version part must fit one byte. Earlier parts may already be stored when a later one
        // fails, so callers use the array only on true. The words 9, 8, 2 give version 9.08.02.
        if (word > 0xFF) return false;
        version[i] = static_cast<SD_UINT8>(word);
    }
    return true;
}

// Version bytes 77 to 79 (subminor, minor, major) of a VDX component.
bool vdxVersion(const Bytes &data, SD_UINT8 *version) {
    // An erased major byte means that no component has been written there.
    if (data.size() < 80 || data[79] == kErasedByte) return false;
    version[0] = data[79];
    version[1] = data[78];
    version[2] = data[77];
    return true;
}

// A flag stays false when its region is missing, unreadable or holds no valid version, and the
// setters below then skip that component.
struct SetVersions {
    bool firmware = false, mpi = false, vdx = false;
    SD_UINT8 firmwareVersion[3] = {0, 0, 0};
    SD_UINT8 mpiVersion[3] = {0, 0, 0};
    SD_UINT8 vdxVersion[3] = {0, 0, 0};
};

SetVersions setVersions(const Store &store, const Adapter &adapter, uint8_t set) {
    SetVersions versions;
    Bytes data;
    if (readSetRegion(store, adapter, set, kFirmwareRegion, data)) versions.firmware = riscVersion(data, versions.firmwareVersion);
    if (readSetRegion(store, adapter, set, kMpiRegion, data)) versions.mpi = riscVersion(data, versions.mpiVersion);
    if (readSetRegion(store, adapter, set, kVdxRegion, data)) versions.vdx = vdxVersion(data, versions.vdxVersion);
    return versions;
}

// Runs update on the node property of each port that loads and skips the others. Comparing with a
// copy taken before avoids rewriting ports whose versions are already right.
template <typename Update>
void updatePorts(const Store &store, const Adapter &adapter, Update update) {
    for (uint32_t instance : adapter.instances) {
        Port port;
        if (!store.loadPort(instance, port)) continue;
        DEVICENODEPROPERTY before = port.records.node;
        update(port.records.node);
        if (memcmp(&before, &port.records.node, sizeof before) != 0) store.savePort(port);
    }
}

// Called only when the chain has a BIOS image, so the BIOS version is written without a test.
// Version 3, 5 becomes "3.05". EFI and FCode values and bits from before stay when the chain lacks
// those images.
void setChainVersions(DEVICENODEPROPERTY &node, const ChainVersions &versions) {
    snprintf(reinterpret_cast<char *>(node.OptionRomVersion), sizeof node.OptionRomVersion, "%u.%02u",
             versions.biosVersion[0], versions.biosVersion[1]);
    node.BIValid = static_cast<SD_UINT16>(node.BIValid | kBiBios);
    if (versions.efi) {
        memcpy(node.BIEfiVersion, versions.efiVersion, 2);
        node.BIValid = static_cast<SD_UINT16>(node.BIValid | kBiEfi);
    }
    if (versions.fcode) {
        memcpy(node.BIFCodeVersion, versions.fcodeVersion, 2);
        node.BIValid = static_cast<SD_UINT16>(node.BIValid | kBiFcode);
    }
}

void setFlashVersions(DEVICENODEPROPERTY &node, const SetVersions &set) {
    if (set.firmware) memcpy(node.BIFwVersion, set.firmwareVersion, 3);
    if (set.mpi) memcpy(node.BIMpiFwVersion, set.mpiVersion, 3);
    if (set.vdx) memcpy(node.BIVdxFwVersion, set.vdxVersion, 3);
}

void setRunningVersions(DEVICENODEPROPERTY &node, const SetVersions &set) {
    if (set.firmware) {
        snprintf(reinterpret_cast<char *>(node.FirmwareVersion), sizeof node.FirmwareVersion, "%u.%02u.%02u",
                 set.firmwareVersion[0], set.firmwareVersion[1], set.firmwareVersion[2]);
    }
    if (set.mpi) memcpy(node.MpiFwVersion, set.mpiVersion, 3);
    if (set.vdx) memcpy(node.VdxFwVersion, set.vdxVersion, 3);
}

}  // namespace

void refreshFlashVersions(const Store &store, const Adapter &adapter, uint32_t writtenRegion) {
    // 0 stands for a chip type without image sets and selects the narrower rules below.
    uint8_t recorded = recordedImageSet(store, adapter);
    bool whole = isLinearRegion(writtenRegion) || writtenRegion == kAllFlashRegions;
    ChainVersions chain;
    SetVersions set;
    Bytes data;
    // With image sets every version comes from the set the records name; without, only the regions
    // written are read again.
    if ((recorded || whole || writtenRegion == kBootCodeRegion) &&
        readSetRegion(store, adapter, recorded ? recorded : 1, kBootCodeRegion, data))
        chain = chainVersions(data);
    if (recorded)
        set = setVersions(store, adapter, recorded);
    else if ((whole || writtenRegion == kFirmwareRegion) && readSetRegion(store, adapter, 1, kFirmwareRegion, data))
        set.firmware = riscVersion(data, set.firmwareVersion);
    // With nothing readable found, the ports are not even loaded.
    if (!chain.bios && !set.firmware && !set.mpi && !set.vdx) return;
    updatePorts(store, adapter, [&](DEVICENODEPROPERTY &node) {
        if (chain.bios) setChainVersions(node, chain);
        // Without image sets only ports that report a flash firmware version follow it.
        if (recorded || (node.BIValid & kBiFirmware)) setFlashVersions(node, set);
    });
}

void refreshRunningVersions(const Store &store, const Adapter &adapter) {
    // A running set of 0 means no image sets; set 1 then maps each region code to itself.
    SetVersions set = setVersions(store, adapter, adapter.runningSet ? adapter.runningSet : 1);
    updatePorts(store, adapter, [&](DEVICENODEPROPERTY &node) { setRunningVersions(node, set); });
}

bool bootAdapter(const Store &store, Adapter &adapter) {
    adapter.sessionToken = 0;
    adapter.sessionStarted = 0;
    // The set must be chosen and saved before the refresh, which reads runningSet. When the save
    // fails, the ports keep their old running versions.
    adapter.runningSet = recordedImageSet(store, adapter);
    if (!store.saveAdapterInfo(adapter)) return false;
    refreshRunningVersions(store, adapter);
    return true;
}

bool changesFlashVersions(const Adapter &adapter, uint32_t code) {
    if (code == kBootCodeRegion || code == kFirmwareRegion || isLinearRegion(code)) return true;
    // Writing a status record can change which set is named, and with it all flash versions,
    // although no component was touched.
    if (code == SD_REGION_IMAGE_STATUS1 || code == SD_REGION_IMAGE_STATUS2) return adapter.chipType == 25 || adapter.chipType == 27;
    // Both sets count, including the one not named at present. The lists are empty for chip types
    // without sets, so the loop finds nothing there.
    for (uint8_t set = 1; set <= 2; ++set) {
        for (uint32_t region : imageSetRegions(adapter.chipType, set)) {
            if (region == code) return true;
        }
    }
    return false;
}

}  // namespace vsim
