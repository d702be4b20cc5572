// Multiboot image files and their components, built from their published formats: the image layout
// table (header, region entries, timestamp, card-type lists), RISC, EDC, MPI and MPI-configuration
// headers, bootloader, CRB init and pegtune trailers, NIC firmware, the signature (SKT) region,
// board-configuration and VDX version heads, boot-code chains, the flash layout table and its locator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flashimage.h"

namespace flashimage {

constexpr uint16_t kMultibootVendor = 0x1077;

struct CardTypeEntry {
    uint16_t vendor = kMultibootVendor;
    uint16_t device = 0;
    uint16_t subVendor = kMultibootVendor;
    uint16_t subDevice = 0;
};

struct CardTypeList {
    uint16_t mask = 0;  // 0: default list
    std::vector<CardTypeEntry> entries;
};

struct IltEntry {
    uint16_t regionType = 0;
    Version3 version;  // regionVerMajor, regionVerMinor, regionVerUpdate
    uint16_t cardType = 0;
    uint16_t chipRev = 0;
    Bytes data;
};

struct IltImage {
    std::string signature = "KFIM";
    uint16_t tableVersion = 5;
    Version3 imageVersion;
    uint8_t buildMonth = 6, buildDay = 15;
    uint16_t buildYear = 2026;
    uint8_t ffv[4] = {0, 0, 0, 0};  // major, minor, subminor, build
    uint8_t actLevel = 1;
    std::vector<IltEntry> entries;
    std::vector<CardTypeList> lists;
};

// Byte offset of the first component: the table (header, entries, timestamp, card-type section).
size_t iltTableLength(const IltImage& image);
// Offset of entry i's data in the file built by multibootImage.
size_t iltComponentOffset(const IltImage& image, size_t index);
// The table followed by the components in entry order, each 16-byte aligned. tableLength is the table's
// length; tableChecksum is the complemented 16-bit sum of words 1 to tableLength / 2.
Bytes multibootImage(const IltImage& image);

// Entry field offsets inside a built file, for variants that change one field.
constexpr size_t kIltHeaderSize = 32;
constexpr size_t kIltEntrySize = 32;
size_t iltEntryOffset(size_t index);
size_t iltCardTypeHeaderOffset(const IltImage& image);

// Components.
Bytes riscComponent(const Version3& revision, uint32_t supported, size_t size = 0x400);
Bytes edcComponent(const Version3& revision, uint32_t cookie = 0x5555BBBB, uint32_t supported = 0x20000008,
                   size_t size = 0x200);
Bytes mpiComponent(const Version3& revision, uint32_t supported = 0x10000008, size_t size = 0x200);
// MPI configuration parameters: checksum over the first 1280 bytes (zero-extended), checksum field zero.
Bytes mpiConfigComponent(const Version3& revision, uint16_t subVendor, uint16_t subDevice, size_t size = 0x600);
// Bootloader, CRB init and pegtune: a 32-byte trailer in the last bytes of the component.
constexpr uint32_t kSignatureCrbInit = 0x40400000, kSignaturePegtune = 0x40400001, kSignatureBootloader = 0x40400002,
                   kSignatureNicFirmware = 0x40400003;
Bytes trailerComponent(uint32_t signature, const Version3& version, size_t size);
// NIC firmware: the same 32-byte record as a header at the start; length = size.
Bytes nicFirmwareComponent(const Version3& version, size_t size = 0x400, uint32_t signature = kSignatureNicFirmware);
// Signature region: 392-byte head with head and tail signatures; Length = size, words sum to 0.
constexpr uint32_t kSktSignature = 0x534B3830;
Bytes sktComponent(const Version3& version, uint16_t subVendor, uint16_t subDevice, size_t size = 0x400);
// Board configuration, VDX board configuration, preload area, PCIe serdes: bytes 4-7 test, subminor, minor, major.
Bytes versionHeadComponent(const Version3& version, uint8_t test, size_t size = 0x100);
// VDX firmware and SoftROM: bytes 76-79 test, subminor, minor, major.
Bytes vdxComponent(const Version3& version, uint8_t test, size_t size = 0x200);

// 16-byte locator "KFLT" with the table's flash address.
Bytes fltLocator(uint32_t address, const std::string& signature = "KFLT");

struct FltEntry {
    uint8_t code = 0;
    uint8_t attribute = 0;
    uint32_t size = 0;
    uint32_t begin = 0;
};
// Flash layout table: 8-byte header, 16-byte entries, checksum field as given.
Bytes flashLayoutTable(uint16_t version, const std::vector<FltEntry>& entries, uint16_t checksum = 0);

}  // namespace flashimage
