// Builds adapter flash contents from their published formats: VPD, image-status records,
// the flash memo block, the multiboot version block, RISC firmware images and the
// flash descriptor table. Used by the store tool's presets and by tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace flashimage {

using Bytes = std::vector<uint8_t>;

struct Version3 {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t sub = 0;
};

// PCI VPD: identifier string, a VPD-R section with the keywords and "RV", the end tag,
// then fill bytes up to size. The RV byte makes the sum of all bytes through it zero.
struct VpdKeyword {
    std::string name;   // two characters
    std::string value;  // stored as given (up to 255 bytes)
};
Bytes vpd(const std::string& productName, const std::vector<VpdKeyword>& keywords, size_t size,
          uint8_t fill = 0x00);

// 16-byte image-status record at the start of a region of regionSize bytes (rest 0xFF).
constexpr uint32_t kSignatureCorsac = 0xFACEFADE;
constexpr uint32_t kSignatureTove = 0xFACEFADF;
constexpr uint32_t kSignatureAux = 0xFACEFAED;
struct ImageStatus {
    bool active = false;
    uint16_t generation = 0;
    uint8_t majorVersion = 1;
    uint8_t minorVersion = 0;
    uint8_t bitmap = 0;
    uint8_t toolId = 0;
    uint32_t signature = kSignatureCorsac;
};
Bytes imageStatusRecord(const ImageStatus& status);
Bytes imageStatusRegion(const ImageStatus& status, size_t regionSize = 0x10000);

// 48-byte flash memo block "FMBS" at the start of a region (rest 0xFF).
struct MemoBlock {
    Version3 mbi;
    uint8_t ffv[4] = {0, 0, 0, 0};  // major, minor, sub, build
    std::string buildDate = "20200101";
    uint8_t acl = 0xFF;
    uint32_t version = 3;
};
Bytes memoBlock(const MemoBlock& block);
Bytes memoBlockRegion(const MemoBlock& block, size_t regionSize);

// 66-byte multiboot version block "KMBV".
Bytes multibootVersionBlock(const Version3& version, const std::string& text);

// RISC firmware: two segments of big-endian words, each summing to zero; the name text
// "NXC<d1><d2>xx<c>Firmware" is placed in the first segment's notice area.
Bytes riscFirmware(const std::string& chipDigits, const Version3& revision, uint32_t firstWords = 64,
                   uint32_t secondWords = 32);

// Firmware region 0x01 of the converged families: erased flash with firmware at the start
// and the multiboot version block at 0x3FFC0.
Bytes firmwareRegionWithVersionBlock(size_t regionSize, const Version3& version);

// Flash descriptor table region of chip type 24 (offsets above 4 MiB).
constexpr size_t kDescriptorTableSize = 0x400000;
Bytes descriptorTable(bool winbond, bool eraseCodeOk, size_t regionSize = kDescriptorTableSize);

}  // namespace flashimage
