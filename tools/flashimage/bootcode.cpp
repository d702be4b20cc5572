// Boot-code chains, FC board configurations and PLDM package headers from their formats.
#include "bootcode.h"

#include <cstdio>
#include <cstring>

#include "fieldbytes.h"

namespace flashimage {

namespace {

// Builds option ROM chains, board configuration regions and package headers as byte vectors.
// bootCodeChain describes each image in a PciImage, pciChain turns these into bytes one by one
// through pciImage and joins them, and fcBoardConfig and pldmPackage work on their own. Fields go
// to fixed offsets in a buffer sized beforehand, so a buffer has to be large enough before the
// first write. Text written by putText is cut at the given length and gets no terminator.
void putText(Bytes& out, size_t at, const std::string& text, size_t most)
{
    std::memcpy(out.data() + at, text.data(), text.size() < most ? text.size() : most);
}

const uint8_t kPldmIds[2][16] = {
    {0xF0, 0x18, 0x87, 0x8C, 0xCB, 0x7D, 0x49, 0x43, 0x98, 0x00, 0xA0, 0x2F, 0x05, 0x9A, 0xCA, 0x02},
    {0x12, 0x44, 0xD2, 0x64, 0x8D, 0x7D, 0x47, 0x18, 0xA0, 0x30, 0xFC, 0x8A, 0x56, 0x58, 0x7D, 0x5A},
};

struct TypeCode {
    uint16_t deviceId;
    uint8_t code;
};

// Searched from the start by biosTypeCode. Each device ID appears once, so the order does not
// matter, while several IDs share code 0x40.
const TypeCode kTypeCodes[] = {
    {0x2300, 0x15}, {0x2312, 0x1A}, {0x2322, 0x1D}, {0x2422, 0x22}, {0x2432, 0x25}, {0x6312, 0x1F},
    {0x6322, 0x20}, {0x5422, 0x29}, {0x5432, 0x28}, {0x2532, 0x2F}, {0x8432, 0x31}, {0x8001, 0x32},
    {0x8021, 0x33}, {0x8031, 0x40}, {0x2031, 0x40}, {0x8041, 0x41}, {0x8044, 0x44}, {0x2071, 0x40},
    {0x2261, 0x40}, {0x2081, 0x40},
};

}  // namespace

// Fields not passed here keep their defaults: no common BIOS fields, no settings area and no
// broken variant.
PciImage pciImageOf(uint8_t codeType, uint16_t vendorId, uint16_t deviceId, uint8_t major, uint8_t minor,
                    uint16_t units)
{
    PciImage image;
    image.codeType = codeType;
    image.vendorId = vendorId;
    image.deviceId = deviceId;
    image.revisionMajor = major;
    image.revisionMinor = minor;
    image.units = units;
    return image;
}

Bytes pciImage(const PciImage& spec)
{
    // An image of 0 units still gets one 512-byte block, so the header writes below stay in range
    // while its length fields say 0.
    size_t units = spec.units ? spec.units : 1;
    Bytes image(units * kPciUnit, 0x00);
    image[0] = 0x55;
    image[1] = spec.badRomSignature ? 0xAB : 0xAA;
    // Only the low eight bits fit here, so 0x40 units are stored whole but 256 units give 0. The
    // length in the PCI data structure has 16 bits.
    image[2] = static_cast<uint8_t>(spec.units);
    putLe16(image, 24, kPciDataOffset);
    if (!spec.hwType.empty())
        putText(image, 9, spec.hwType, 4);
    if (spec.common) {
        image[20] = spec.typeCode;
        putLe16(image, 42, spec.deviceId);
        std::memcpy(image.data() + 64, "MODL", 4);
        // At 18 characters the text ends at offset 85 and the space lands on 86, still below the
        // PCI data structure at 96.
        size_t length = spec.model.size() < 18 ? spec.model.size() : 18;
        putText(image, 68, spec.model, length);
        image[68 + length] = ' ';
    }
    if (spec.svidTag)
        std::memcpy(image.data() + 0x1C, "SVID", 4);
    if (spec.common || spec.svidTag)
        putLe16(image, 32, spec.ssvid);

    size_t d = kPciDataOffset;
    std::memcpy(image.data() + d, spec.badPcir ? "PCIX" : "PCIR", 4);
    putLe16(image, d + 4, spec.vendorId);
    putLe16(image, d + 6, spec.deviceId);
    putLe16(image, d + 10, 0x18);
    image[d + 12] = 0;
    image[d + 15] = 0x0C;  // class code: serial bus, Fibre Channel
    image[d + 14] = 0x04;
    // Any value from 0 up replaces the length here alone, so this field can disagree with the size
    // byte at offset 2.
    putLe16(image, d + 16, spec.pcirUnits >= 0 ? static_cast<uint32_t>(spec.pcirUnits) : spec.units);
    image[d + 18] = spec.revisionMinor;
    image[d + 19] = spec.revisionMajor;
    image[d + 20] = spec.codeType;
    image[d + 21] = spec.last ? 0x80 : 0x00;

    if (spec.settingsAt >= 0) {
        size_t at = static_cast<size_t>(spec.settingsAt);
        std::memcpy(image.data() + at, "MENXC ", 6);
        // The fill starts two bytes into the marker but skips four, which keeps the rest of "MENXC
        // ". With settingsAt 0x200 the marker takes 0x200 to 0x205 and the fill 0x206 to 0x401, or
        // less if the image ends sooner. The marker copy itself has no such limit.
        for (size_t i = 0; i < 512 && at + 2 + i < image.size(); i++)
            image[at + 2 + i] = i < 4 ? image[at + 2 + i] : spec.settingsFill;
    }
    if (spec.codeType == kCodeBios && spec.units != 0) {
        uint8_t sum = 0;
        for (size_t i = 0; i + 2 < image.size(); i++)
            sum = static_cast<uint8_t>(sum + image[i]);
        image.back() = static_cast<uint8_t>(0u - sum + (spec.badChecksum ? 1 : 0));
    }
    return image;
}

Bytes pciChain(const std::vector<PciImage>& images, bool markLast)
{
    Bytes chain;
    for (size_t i = 0; i < images.size(); i++) {
        // Works on a copy, so marking the final image leaves the caller's list unchanged. With
        // markLast false, each image keeps its own last flag.
        PciImage spec = images[i];
        if (markLast && i + 1 == images.size())
            spec.last = true;
        Bytes image = pciImage(spec);
        chain.insert(chain.end(), image.begin(), image.end());
    }
    return chain;
}

uint8_t biosTypeCode(uint16_t deviceId)
{
    for (const TypeCode& entry : kTypeCodes) {
        if (entry.deviceId == deviceId)
            return entry.code;
    }
    return 0;
}

Bytes bootCodeChain(const BootCodeSet& set, size_t size)
{
    char hwType[8];
    // Four digits hold any 16-bit ID, so 0x2081 becomes "2081", just the four characters pciImage
    // stores at offset 9.
    snprintf(hwType, sizeof hwType, "%04X", set.deviceId);
    PciImage bios;
    bios.deviceId = set.deviceId;
    bios.revisionMajor = set.bios.major;
    bios.revisionMinor = set.bios.minor;
    bios.units = 0x40;
    bios.hwType = hwType;
    bios.common = true;
    bios.typeCode = biosTypeCode(set.deviceId);
    bios.ssvid = set.ssvid;
    bios.model = set.model;
    bios.settingsAt = 0x200;
    std::vector<PciImage> images = {bios};
    // A major version of 0 leaves the image out even if its minor version is set. With all three
    // images the chain is 0x40 + 0x20 + 0x10 units, or 57344 bytes.
    if (set.efi.major != 0)
        images.push_back(pciImageOf(kCodeEfi, 0x1077, set.deviceId, set.efi.major, set.efi.minor, 0x20));
    if (set.fcode.major != 0)
        images.push_back(pciImageOf(kCodeFCode, 0x1077, set.deviceId, set.fcode.major, set.fcode.minor, 0x10));
    Bytes chain = pciChain(images);
    // Only ever grows the chain: one longer than size is returned whole.
    if (chain.size() < size)
        chain.resize(size, 0xFF);
    return chain;
}

Bytes fcBoardConfig(const FcBoardConfig& config)
{
    size_t span = static_cast<size_t>(config.lengthWords) * 4;
    // The region covers at least the checksum span, by default 0x400 words or 4096 bytes of
    // 0x10000, so the sum below stays inside it. The fixed offsets written here need room too.
    Bytes region(config.size > span ? config.size : span, 0x00);
    std::memcpy(region.data(), config.badSignature ? "CBF)" : "CBF(", 4);
    region[4] = 0;
    region[5] = config.version.sub;
    region[6] = config.version.minor;
    region[7] = config.version.major;
    putLe32(region, 12, config.lengthWords);
    putLe16(region, 16, config.ssvid);
    putLe16(region, 18, config.ssdid);
    region[0x1C0] = config.sfpPollTime;
    region[0x1C1] = config.sfpPollEnable;
    for (size_t port = 0; port < 4; port++) {
        // Port 2 has its BBCR byte at 0x332 + 2 * 0x3C0 = 0xAB2 and its FEC byte at 0xAB6. All
        // four ports lie within the default checksum span, so they are written before the sum.
        size_t base = kFcBbcrBase + port * kFcPortStride;
        region[base] = config.bbcr[port];
        region[base + kFcFecOffset] = config.fec[port];
    }
    // The checksum word at 8 is still zero while summing. Storing the negated sum brings the
    // span's total to 0, or to 1 with badChecksum.
    uint32_t sum = 0;
    for (size_t at = 0; at + 4 <= span; at += 4)
        sum += static_cast<uint32_t>(region[at]) | static_cast<uint32_t>(region[at + 1]) << 8 |
               static_cast<uint32_t>(region[at + 2]) << 16 | static_cast<uint32_t>(region[at + 3]) << 24;
    putLe32(region, 8, 0u - sum + (config.badChecksum ? 1 : 0));
    return region;
}

Bytes pldmPackage(const PldmPackage& package, const Bytes& payload)
{
    size_t headerSize = 36 + package.version.size();
    Bytes out(headerSize, 0x00);
    // Identifier 1 picks the second row, and any other value falls back to the first.
    std::memcpy(out.data(), kPldmIds[package.identifier == 1 ? 1 : 0], 16);
    out[16] = 1;
    // The override changes just this field. The payload still starts at the real size, which is 36
    // + 5 = 41 for version "1.0.0".
    putLe16(out, 17, package.headerSize >= 0 ? static_cast<uint32_t>(package.headerSize)
                                           : static_cast<uint32_t>(headerSize));
    const char kDate[] = "2024061512000";  // 13 bytes of release date and time
    // Copies 13 bytes without the terminator, filling 19 to 31 right up to the field at 32.
    std::memcpy(out.data() + 19, kDate, 13);
    putLe16(out, 32, 8);
    out[34] = 1;  // ASCII
    // One length byte, so a version text may have up to 255 characters.
    out[35] = static_cast<uint8_t>(package.version.size());
    std::memcpy(out.data() + 36, package.version.data(), package.version.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace flashimage
