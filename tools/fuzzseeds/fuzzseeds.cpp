// fuzzseeds DIR: writes the seeds of the image fuzz targets into DIR/NAME/ from the store presets'
// package images. Where a target does not read a component's bytes, the component is cut short so
// that the fuzzer's inputs, which grow up to the largest seed, stay small.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "bootcode.h"
#include "multiboot.h"
#include "package.h"
#include "presets.h"

namespace fs = std::filesystem;

namespace {

using flashimage::Bytes;

const uint8_t kCardType = 1;      // the adapter's card type in the package images
const uint8_t kChipRevision = 2;  // chip.ChipType of every store port
const size_t kLayoutComponent = 0x40;
const size_t kCombinedComponent = 0x100;
const uint16_t kBootCodes[] = {0x07, 0x11, 0x2E, 0x4F, 0xA2};

bool isBootCode(uint16_t code)
{
    return std::find(std::begin(kBootCodes), std::end(kBootCodes), code) != std::end(kBootCodes);
}

const vsim::Preset& preset(const char* name) { return *vsim::findPreset(name); }

// The package layout with every component, or every one but the boot codes, cut to limit bytes.
flashimage::IltImage cutLayout(const char* name, size_t limit, bool keepBootCodes)
{
    flashimage::IltImage layout = vsim::packageLayout(preset(name));
    for (flashimage::IltEntry& entry : layout.entries)
        if (!(keepBootCodes && isBootCode(entry.regionType)) && entry.data.size() > limit)
            entry.data.resize(limit);
    return layout;
}

Bytes prefixed(std::initializer_list<uint8_t> prefix, const Bytes& image)
{
    Bytes out(prefix);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

Bytes packageImage(const char* name)
{
    Bytes image;
    vsim::packageImage(preset(name), "", image);
    return image;
}

void putLe16(Bytes& bytes, size_t at, unsigned value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

struct Seeds {
    fs::path dir;
    bool ok = true;

    void write(const std::string& target, const std::string& file, const Bytes& bytes)
    {
        fs::create_directories(dir / target);
        std::ofstream out(dir / target / file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            fprintf(stderr, "fuzzseeds: cannot write %s/%s\n", target.c_str(), file.c_str());
            ok = false;
        }
    }
};

// The Corsac online steps read the whole image, plain and inside a PLDM package.
void corsacOnline(Seeds& seeds)
{
    Bytes image = packageImage("corsac");
    seeds.write("fuzz_corsac_online", "corsac.mbi", image);
    seeds.write("fuzz_corsac_online", "corsac-pldm.mbi", flashimage::pldmPackage({}, image));
}

// The combine copies the components and stamps the boot codes: the others are cut short.
void flowsCombine(Seeds& seeds)
{
    for (const char* name : {"brannik", "tamsel", "tamsel-cna", "ondra"})
        seeds.write("fuzz_flows_combine", std::string(name) + ".bin",
                    prefixed({kCardType, kChipRevision},
                             flashimage::multibootImage(cutLayout(name, kCombinedComponent, true))));
}

// The layout-table readers look at no component's bytes.
void imageLayout(Seeds& seeds)
{
    for (const char* name : {"brannik", "corsac", "tamsel", "tove"})
        seeds.write("fuzz_image_layout", std::string(name) + ".mbi",
                    flashimage::multibootImage(cutLayout(name, kLayoutComponent, false)));
    flashimage::IltImage tove = cutLayout("tove", kLayoutComponent, false);
    Bytes image = flashimage::multibootImage(tove);
    image[3] = 'X';
    seeds.write("fuzz_image_layout", "tove-bad-table-signature.mbi", image);
    image = flashimage::multibootImage(tove);
    putLe16(image, flashimage::iltCardTypeHeaderOffset(tove) + 8 + 2, 1025);
    seeds.write("fuzz_image_layout", "tove-list-too-long.mbi", image);
    flashimage::IltEntry crbInit;  // fits no chip revision
    crbInit.regionType = 0x67;
    crbInit.chipRev = kChipRevision + 1;
    crbInit.data.assign(kLayoutComponent, 0);
    tove.entries.push_back(crbInit);
    seeds.write("fuzz_image_layout", "tove-wrong-chip-revision.mbi", flashimage::multibootImage(tove));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzzseeds DIR\n");
        return 2;
    }
    Seeds seeds{argv[1]};
    corsacOnline(seeds);
    flowsCombine(seeds);
    imageLayout(seeds);
    return seeds.ok ? 0 : 1;
}
