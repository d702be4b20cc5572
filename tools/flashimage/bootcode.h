// Boot-code and board-configuration contents built from their published formats: PCI
// expansion-ROM images and chains (legacy BIOS with the common-image fields, FCode, PXE, EFI),
// the FC board-configuration region and the DMTF PLDM package header. Each broken variant
// changes one thing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flashimage.h"

namespace flashimage {

constexpr uint8_t kCodeBios = 0, kCodeFCode = 1, kCodePxe = 2, kCodeEfi = 3;
constexpr uint16_t kPciDataOffset = 0x60;  // behind the common BIOS fields
constexpr size_t kPciUnit = 512;

struct PciImage {
    uint8_t codeType = kCodeBios;
    uint16_t vendorId = 0x1077;
    uint16_t deviceId = 0x2432;
    uint8_t revisionMajor = 1;
    uint8_t revisionMinor = 0;
    uint16_t units = 1;      // image length in 512-byte units (also the BIOS size byte)
    bool last = false;       // pciChain sets it on its final image
    // Legacy BIOS fields.
    std::string hwType;      // four characters at offset 9 (empty: left zero)
    bool common = false;     // "MODL" at 64, the model text at 68, type code, SSVID, device ID
    uint8_t typeCode = 0;
    uint16_t ssvid = 0;
    std::string model;
    bool svidTag = false;    // "SVID" at 0x1C before the SSVID at 0x20
    int settingsAt = -1;     // offset of a "MENXC " marker; the 512 bytes from two bytes into it
    uint8_t settingsFill = 0;
    // Broken variants.
    bool badChecksum = false;
    bool badRomSignature = false;
    bool badPcir = false;
    int pcirUnits = -1;      // >= 0: image length field instead of units
};

// A plain image of one code type and version.
PciImage pciImageOf(uint8_t codeType, uint16_t vendorId, uint16_t deviceId, uint8_t major, uint8_t minor,
                    uint16_t units);
Bytes pciImage(const PciImage& image);
// The images end to end; the final one is marked last unless markLast is false.
Bytes pciChain(const std::vector<PciImage>& images, bool markLast = true);

// Adapter type code of a common BIOS image for a PCI device ID (0 for one without a BIOS code).
uint8_t biosTypeCode(uint16_t deviceId);

// The boot code of an adapter at its versions: a common BIOS stamped for it, then an EFI and an
// FCode image when their major version is not 0; padded with 0xFF to size.
struct BootCodeSet {
    uint16_t deviceId = 0;
    uint16_t ssvid = 0x1077;
    std::string model;
    Version3 bios;  // major, minor
    Version3 efi;
    Version3 fcode;
};
Bytes bootCodeChain(const BootCodeSet& set, size_t size);

// FC board-configuration region: "CBF(" header with its 32-bit word checksum over length words.
struct FcBoardConfig {
    Version3 version{1, 0, 0};
    uint32_t lengthWords = 0x400;  // checksum span
    uint16_t ssvid = 0x1077;
    uint16_t ssdid = 0;
    uint8_t sfpPollTime = 0;
    uint8_t sfpPollEnable = 0;
    uint8_t bbcr[4] = {0, 0, 0, 0};
    uint8_t fec[4] = {0, 0, 0, 0};
    size_t size = 0x10000;
    bool badChecksum = false;
    bool badSignature = false;
};
constexpr size_t kFcBbcrBase = 0x332, kFcPortStride = 0x3C0, kFcFecOffset = 4;
Bytes fcBoardConfig(const FcBoardConfig& config);

// DMTF DSP0267 package header (identifier 0 or 1 of the two published) followed by the payload.
struct PldmPackage {
    int identifier = 0;
    std::string version = "1.0.0";
    int headerSize = -1;  // >= 0: the header size field instead of the real size
};
Bytes pldmPackage(const PldmPackage& package, const Bytes& payload);

}  // namespace flashimage
