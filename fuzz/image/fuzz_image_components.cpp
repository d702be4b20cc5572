// Every component validator and every family pass over one fuzzed component placed, under each region
// code, in a well-formed layout table; the boot-code walkers also over the component alone. Every entry
// holds the same bytes with the same version and chip revision, so the component validators take the
// first entry and the family dispatchers, which pick a validator by region code, every entry.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "corsacimage.h"
#include "familypasses.h"
#include "imagecomponents.h"
#include "multiboot.h"
#include "toveimage.h"

namespace {

const uint16_t kCodes[] = {0x01, 0x07, 0x11, 0x13, 0x2E, 0x40, 0x41, 0x45, 0x4F, 0x66, 0x70, 0x71, 0x72,
                           0x73, 0x74, 0x81, 0x97, 0x9E, 0xA2, 0xA3, 0xA4, 0xB1, 0xBA, 0xCF, 0xD1, 0xD2,
                           0xD3, 0xE1, 0x101, 0x102, 0x103};
const uint16_t kBootTypes[] = {BOOT_TYPE_NIC,       BOOT_TYPE_FCOE,         BOOT_TYPE_R7V_ISCSI,
                               BOOT_TYPE_R7V_NIC_PARTITION, BOOT_TYPE_TAMSEL_FC, BOOT_TYPE_ONDRA_FCOE};

// A built image with its components one stride apart.
struct ComponentImage {
    std::vector<uint8_t> bytes;
    size_t first = 0, stride = 0;
};

// The entries' version, which the firmware headers of the seeds carry.
const flashimage::Version3 kVersion = {9, 1, 2};

// Every code's entry holding the component.
flashimage::IltImage layoutOf(const uint8_t* data, size_t size)
{
    flashimage::IltImage layout;
    layout.entries.reserve(sizeof kCodes / sizeof kCodes[0]);
    for (uint16_t code : kCodes) {
        flashimage::IltEntry entry;
        entry.regionType = code;
        entry.version = kVersion;
        entry.data.assign(data, data + size);
        layout.entries.push_back(std::move(entry));
    }
    layout.lists = {{0, {{0x1077, 0x2081, 0x1077, 0x0310}}}};
    return layout;
}

ComponentImage build(const uint8_t* data, size_t size)
{
    flashimage::IltImage layout = layoutOf(data, size);
    ComponentImage image;
    image.bytes = flashimage::multibootImage(layout);
    image.first = flashimage::iltComponentOffset(layout, 0);
    image.stride = flashimage::iltComponentOffset(layout, 1) - image.first;
    return image;
}

// Whether the table checksum, which takes in the two bytes behind the table, reaches the component.
bool checksumTakesComponent()
{
    flashimage::IltImage layout = layoutOf(nullptr, 0);
    return flashimage::iltComponentOffset(layout, 0) < flashimage::iltTableLength(layout) + 2;
}

// Beyond its components an image depends only on the component's size and, when the checksum reaches
// them, its first two bytes: an input of a key built before only needs its bytes in every component.
typedef std::tuple<size_t, int, int> ImageKey;
const size_t kKeptBytes = 64u << 20;

const std::vector<uint8_t>& imageOf(const uint8_t* data, size_t size)
{
    static std::map<ImageKey, ComponentImage> images;
    static size_t kept = 0;
    static const bool head = checksumTakesComponent();
    ImageKey key(size, head && size > 0 ? data[0] : -1, head && size > 1 ? data[1] : -1);
    auto found = images.find(key);
    if (found == images.end()) {
        ComponentImage image = build(data, size);
        if (kept + image.bytes.size() > kKeptBytes) {
            images.clear();
            kept = 0;
        }
        kept += image.bytes.size();
        return images.emplace(key, std::move(image)).first->second.bytes;
    }
    ComponentImage& image = found->second;
    for (size_t i = 0; size > 0 && i < sizeof kCodes / sizeof kCodes[0]; i++)
        memcpy(image.bytes.data() + image.first + i * image.stride, data, size);
    return image.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t>& image = imageOf(data, size);
    const SD_UINT8* p = image.data();
    SD_UINT32 length = static_cast<SD_UINT32>(image.size());
    sHbaIdentifiers hba{};
    hba.deviceNXC = 0x2081;
    hba.chipRev = 2;
    MultibootVersions m{};
    FlashComponentVersion f{};
    ValidateCorsacImageComponents(p, length, 0, 0, &m, &hba);
    ValidateToveImageComponents(p, length, 0, 0, &f, &hba);
    ValidateGenericImageComponents(p, length, &f, &hba);
    ValidateImageComponents(p, length, 0, -1, &m);
    ValidateR7VImageComponents(p, length, 0, -1, &m, 0x54);
    ValidateTamselImageComponents(p, length, 0, -1, &m, 2);
    ValidateOndraImageComponents(p, length, 0, -1, &m, 2);
    SD_UINT32 alone = static_cast<SD_UINT32>(size);
    for (uint16_t type : kBootTypes) {
        GetImageVersions(data, alone, &m, type);
        GetR7VImageVersions(data, alone, &m, type);
        GetTamselImageVersions(data, alone, &m, type);
        GetOndraImageVersions(data, alone, &m, type);
    }
    ILT_Region_t region;
    for (SD_UINT32 i = 0; ILT_Region_GetRegionByIndex(p, length, i, &region) != NULL; i++) {
        ValidateCorsacImages(&region, p, length, &m, &hba);
        ValidateGenericImages(&region, p, length, &f, &hba);
        ValidateImages(&region, p, length, &m);
        ValidateR7VImages(&region, p, length, &m, 0x54);
        ValidateTamselImages(&region, p, length, &m);
        ValidateOndraImages(&region, p, length, &m);
    }
    if (ILT_Region_GetRegionByIndex(p, length, 0, &region) != NULL) {
        ValidateRiscFirmwareImage(p, length, &region, &m);
        ValidateRiscFirmwareImageGeneric(p, length, &region, &m, 32);
        ValidateEdcFirmwareImage(p, length, &region, &m);
        ValidateMpiFirmwareImage(p, length, &region, &m);
        ValidateMpiConfigParamImage(p, length, &region, &m);
        ValidateBootloaderImage(p, length, &region, &m, 0x54);
        ValidateBootloaderImageGeneric(p, length, &region, &m);
        ValidateCRBinitImage(p, length, &region, &m, 0);
        ValidateCRBinitImageGeneric(p, length, &region, &m);
        ValidatePegtuneImage(p, length, &region, &m, 0x54);
        ValidatePegtuneImageGeneric(p, length, &region, &m);
        ValidateR7VFirmwareImage(p, length, &region, &m, 0x54);
        ValidateNicFirmwareImage(p, length, &region, &m);
        ValidateR7VNICPartition(p, length, &region, BOOT_TYPE_R7V_NIC_PARTITION, &m);
    }
    return 0;
}
