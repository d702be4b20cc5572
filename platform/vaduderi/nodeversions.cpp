#include "nodeversions.h"

#include <cstdio>
#include <cstring>

#include "flashmap.h"

namespace vsim {

namespace {

constexpr uint32_t kBootCodeRegion = 0x07;
constexpr uint32_t kPciUnit = 512;
constexpr uint8_t kCodeBios = 0, kCodeFCode = 1, kCodeEfi = 3;
constexpr uint16_t kBiEfi = 1 << 1, kBiFcode = 1 << 2, kBiBios = 1 << 3;

struct ChainVersions {
    bool bios = false, efi = false, fcode = false;
    uint8_t biosVersion[2] = {0, 0};
    uint8_t efiVersion[2] = {0, 0};
    uint8_t fcodeVersion[2] = {0, 0};
};

uint16_t le16(const Bytes &data, size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); }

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

}  // namespace

void refreshFlashVersions(const Store &store, const Adapter &adapter) {
    const RegionDef *region = findRegion(adapter, kBootCodeRegion);
    Bytes data;
    if (!region || !store.readRegion(adapter, *region, data)) return;
    ChainVersions versions = chainVersions(data);
    if (!versions.bios) return;
    for (uint32_t instance : adapter.instances) {
        Port port;
        if (!store.loadPort(instance, port)) continue;
        DEVICENODEPROPERTY &node = port.records.node;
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
        store.savePort(port);
    }
}

}  // namespace vsim
