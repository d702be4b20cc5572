// The combined buffer of a Tove image: plain copies, stamped regions and their failure codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bootcode.h"
#include "combine_fixture.h"
#include "tovecombine.h"

namespace {

// Runs the combine function once per table row on a built image and checks what it returns and
// what it leaves in the output buffer. Each row hands a layout change to presetImage and may name
// a region code for pastEnd. Expected results from 210 up are failure codes, and those rows end
// after the return value. Lower ones are region counts, and the output is then compared region by
// region with the layout the image was built from.
constexpr SD_INT16 kAdapterCardType = 1;
constexpr SD_UINT16 kAdapterChipRevision = 2;
// keepOnly drops these region types except the one it is given, so a row deals with at most one of
// them.
const uint16_t kStamped[] = {0x13, 0xBA, 0xCF};

// The package layout without the stamped regions, but the one named (0: none).
std::function<void(flashimage::IltImage &)> keepOnly(uint16_t stamped)
{
    // The code is captured by value because the returned function runs after keepOnly's parameter
    // is gone.
    return [stamped](flashimage::IltImage &l) {
        l.entries.erase(std::remove_if(l.entries.begin(), l.entries.end(),
                                       [stamped](const flashimage::IltEntry &e) {
                                           // With 0 all three types go. With 0xBA, 0x13 and 0xCF
                                           // go, while 0xBA and every type outside kStamped stay.
                                           return e.regionType != stamped &&
                                                  std::find(std::begin(kStamped), std::end(kStamped),
                                                            e.regionType) != std::end(kStamped);
                                       }),
                        l.entries.end());
    };
}

// keepOnly(code) with the region's signature broken.
std::function<void(flashimage::IltImage &)> withoutSignature(uint16_t code)
{
    return [code](flashimage::IltImage &l) {
        keepOnly(code)(l);
        // The index is looked up after keepOnly, as erasing entries shifts it. Flipping all bits
        // changes the byte whatever it was.
        l.entries[static_cast<size_t>(entryOf(l, code))].data[0] ^= 0xFF;
    };
}

struct ToveCase {
    const char *name;
    std::function<void(flashimage::IltImage &)> change;
    uint16_t outsideCode;
    SD_INT16 result;
};

// Without the stamped regions the package image has ten regions of the adapter's card type.
const ToveCase kCases[] = {
    {"PlainRegionsAndBootCode", keepOnly(0), 0, 10},
    {"MemoBlockCodeIsCountedNotCopied",
     [](flashimage::IltImage &l) {
         keepOnly(0)(l);
         flashimage::IltEntry memo;
         memo.regionType = 0xDF;
         // The fill is not zero, so a copy of this region would show against the zeroed output
         // buffer.
         memo.data = flashimage::Bytes(0x100, 0x5A);
         l.entries.push_back(memo);
     },
     0, 11},
    {"PreloadWithoutItsSignature", withoutSignature(0x13), 0, 218},
    {"BoardConfigWithoutItsSignature", withoutSignature(0xBA), 0, 210},
    {"BoardConfigWithoutItsSerdesTable",
     [](flashimage::IltImage &l) {
         keepOnly(0xBA)(l);
         flashimage::FcBoardConfig config;
         config.ssdid = 0x0310;
         // The new contents have a valid signature and checksum, unlike the row above, though both
         // expect 210.
         l.entries[static_cast<size_t>(entryOf(l, 0xBA))].data = flashimage::fcBoardConfig(config);
     },
     0, 210},
    {"VdxBoardConfigWithoutItsSignature", withoutSignature(0xCF), 0, 216},
    {"RiscFirmwareOutside", keepOnly(0), 0x01, 224},
    {"BootExpansionOutside", keepOnly(0), 0x11, 229},
    {"SignatureOutside", keepOnly(0), 0x9E, 230},
    {"MpiFirmwareOutside", keepOnly(0), 0xD3, 227},
    {"MpiSoftRomOutside", keepOnly(0), 0x101, 225},
    {"PcieSerdesOutside", keepOnly(0), 0x102, 212},
    {"FcSoftRomOutside", keepOnly(0), 0x103, 211},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in ToveCase's namespace.
void PrintTo(const ToveCase &c, std::ostream *out) { *out << c.name; }

class ToveCombine : public testing::TestWithParam<ToveCase> {};

TEST_P(ToveCombine, CopiesTheAdaptersRegionsOrNamesTheFailingKind)
{
    const ToveCase &c = GetParam();
    Image image = presetImage("tove", c.change);
    if (c.outsideCode)
        pastEnd(image, c.outsideCode);
    // Zeroed and as large as the file, so regions left out read as zeros and both buffers share
    // offsets.
    flashimage::Bytes combined(image.file.size(), 0);
    sHbaIdentifiers ids = {};
    ids.vendorId = 0x1077;
    ids.deviceId = 0x0310;
    ids.deviceNXC = 0x2081;
    ids.chipRev = kAdapterChipRevision;
    SD_UINT32 size = static_cast<SD_UINT32>(image.file.size());
    EXPECT_EQ(CombineToveImageComponentsInBuffer(combined.data(), image.file.data(), size, kAdapterCardType, &ids,
                                                 kAdapterChipRevision),
              c.result);
    // This goes by the expected result, so a success row still compares bytes when the returned
    // count is wrong.
    if (c.result >= 210)
        return;
    for (size_t i = 0; i < image.layout.entries.size(); ++i) {
        const flashimage::IltEntry &entry = image.layout.entries[i];
        size_t at = flashimage::iltComponentOffset(image.layout, i);
        flashimage::Bytes held(combined.begin() + static_cast<long>(at),
                               combined.begin() + static_cast<long>(at + entry.data.size()));
        // Boot regions are checked only for their leading 55 AA, not for equality with the source.
        bool boot = entry.regionType == 0x07 || entry.regionType == 0x11;
        bool copied = entry.cardType == kAdapterCardType && entry.regionType != 0xDF && !boot;
        if (boot)
            EXPECT_EQ(held[0] << 8 | held[1], 0x55AA) << std::hex << entry.regionType;
        else
            EXPECT_EQ(held, copied ? entry.data : flashimage::Bytes(entry.data.size(), 0)) << std::hex
                                                                                           << entry.regionType;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToveCombine, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
