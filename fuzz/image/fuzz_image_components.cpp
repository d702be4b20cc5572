// Every component validator and both family passes over one fuzzed component placed, under each region
// code, in a well-formed layout table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "corsacimage.h"
#include "imagecomponents.h"
#include "multiboot.h"
#include "toveimage.h"

namespace {

const uint16_t kCodes[] = {0x01, 0x07, 0x11, 0x13, 0x40, 0x41, 0x45, 0x66, 0x70, 0x72, 0x73,
                           0x97, 0x9E, 0xBA, 0xCF, 0xD1, 0xD2, 0xD3, 0xE1, 0x101, 0x102, 0x103};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    flashimage::IltImage layout;
    for (uint16_t code : kCodes) {
        flashimage::IltEntry entry;
        entry.regionType = code;
        entry.version = {size > 0 ? data[0] : uint8_t(0), 1, 2};
        entry.data.assign(data, data + size);
        layout.entries.push_back(entry);
    }
    layout.lists = {{0, {{0x1077, 0x2081, 0x1077, 0x0310}}}};
    std::vector<uint8_t> image = flashimage::multibootImage(layout);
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
    ILT_Region_t region;
    for (SD_UINT32 i = 0; ILT_Region_GetRegionByIndex(p, length, i, &region) != NULL; i++) {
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
        ValidateCorsacImages(&region, p, length, &m, &hba);
        ValidateGenericImages(&region, p, length, &f, &hba);
    }
    return 0;
}
