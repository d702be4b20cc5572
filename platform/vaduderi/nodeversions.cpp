#include "nodeversions.h"

#include <cstdio>
#include <cstring>

#include "flashmap.h"

namespace vsim {

namespace {

constexpr uint32_t kBootCodeRegion = 0x07;
constexpr uint32_t kFirmwareRegion = 0x01;
constexpr uint32_t kRiscLoadAddress = 0x100000;
constexpr uint32_t kPciUnit = 512;
constexpr uint8_t kCodeBios = 0, kCodeFCode = 1, kCodeEfi = 3;
constexpr uint16_t kBiFirmware = 1 << 0, kBiEfi = 1 << 1, kBiFcode = 1 << 2, kBiBios = 1 << 3;

struct ChainVersions {
    bool bios = false, efi = false, fcode = false;
    uint8_t biosVersion[2] = {0, 0};
    uint8_t efiVersion[2] = {0, 0};
    uint8_t fcodeVersion[2] = {0, 0};
};

uint16_t le16(const Bytes &data, size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); }

uint32_t be32(const Bytes &data, size_t at) {
    return static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
           static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3];
}

// Revision of the RISC firmware at the start of the firmware region: big-endian words at 16, 20 and
// 24 behind the load address at 8; false when the region holds no firmware there.
bool firmwareRevision(const Bytes &data, uint8_t revision[3]) {
    if (data.size() < 28 || be32(data, 8) != kRiscLoadAddress) return false;
    for (size_t i = 0; i < 3; i++) {
        uint32_t word = be32(data, 16 + 4 * i);
        if (word > 0xFF) return false;
        revision[i] = static_cast<uint8_t>(word);
    }
    return true;
}

// Walks the PCI expansion-ROM chain; stops at the last image or at anything that is not an image.
ChainVersions chainVersions(const Bytes &data) {
    ChainVersions versions;
    size_t at = 0;
    while (at + 26 <= data.size() && data[at] == 0x55 && data[at + 1] == 0xAA) {
        size_t pcir = at + le16(data, at + 24);
        if (pcir + 24 > data.size() || memcmp(data.data() + pcir, "PCIR", 4) != 0) break;
        uint8_t minor = data[pcir + 18], major = data[pcir + 19], code = data[pcir + 20];
        uint8_t *target = code == kCodeBios ? versions.biosVersion
                          : code == kCodeEfi ? versions.efiVersion
                          : code == kCodeFCode ? versions.fcodeVersion : nullptr;
        if (target) {
            target[0] = major;
            target[1] = minor;
        }
        versions.bios = versions.bios || code == kCodeBios;
        versions.efi = versions.efi || code == kCodeEfi;
        versions.fcode = versions.fcode || code == kCodeFCode;
        size_t length = static_cast<size_t>(le16(data, pcir + 16)) * kPciUnit;
        if ((data[pcir + 21] & 0x80) || length == 0) break;
        at += length;
    }
    return versions;
}

void writeBootCodeVersions(DEVICENODEPROPERTY &node, const ChainVersions &versions) {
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

}  // namespace

void refreshFlashVersions(const Store &store, const Adapter &adapter, uint32_t writtenRegion) {
    bool whole = isLinearRegion(writtenRegion);
    Bytes data;
    ChainVersions chain;
    const RegionDef *boot = findRegion(adapter, kBootCodeRegion);
    if ((whole || writtenRegion == kBootCodeRegion) && boot && store.readRegion(adapter, *boot, data))
        chain = chainVersions(data);
    uint8_t firmware[3] = {0, 0, 0};
    const RegionDef *risc = findRegion(adapter, kFirmwareRegion);
    bool hasFirmware = (whole || writtenRegion == kFirmwareRegion) && risc && store.readRegion(adapter, *risc, data) &&
                       firmwareRevision(data, firmware);
    if (!chain.bios && !hasFirmware) return;
    for (uint32_t instance : adapter.instances) {
        Port port;
        if (!store.loadPort(instance, port)) continue;
        DEVICENODEPROPERTY &node = port.records.node;
        DEVICENODEPROPERTY before = node;
        if (chain.bios) writeBootCodeVersions(node, chain);
        // Only ports that report a flash firmware version follow it.
        if (hasFirmware && (node.BIValid & kBiFirmware)) memcpy(node.BIFwVersion, firmware, 3);
        if (memcmp(&before, &node, sizeof node) != 0) store.savePort(port);
    }
}

}  // namespace vsim
