// The combined buffer of a Corsac image: which regions are copied, counted and refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "combine_fixture.h"
#include "corsaccombine.h"

namespace {

// Entries with this card type are the ones the combine call copies or counts.
constexpr SD_INT16 kAdapterCardType = 1;
// Entries whose chipRev is 0 are copied for this revision too, while the one a case sets to 3
// drops out, so the count falls from 10 to 9.
constexpr SD_UINT16 kAdapterChipRevision = 2;

sHbaIdentifiers corsacIds()
{
    sHbaIdentifiers ids = {};
    ids.vendorId = 0x1077;
    ids.deviceId = 0x02E1;
    ids.deviceNXC = 0x2071;
    ids.chipRev = kAdapterChipRevision;
    snprintf(ids.acHBAModel, sizeof ids.acHBAModel, "KLE2742");
    return ids;
}

struct CombineCase {
    const char *name;
    std::function<void(flashimage::IltImage &)> change;
    // Only the built file is changed for this code, and the layout keeps the original offset. The
    // code has to exist in the layout, because entryOf gives -1 for a missing one and pastEnd
    // casts that to a huge index.
    uint16_t outsideCode;  // 0: every entry inside
    SD_UINT16 chipRev;
    // Holds either the number of regions counted or, from 0xE0 up, the code of the refusal.
    SD_INT16 result;
};

// The package image has ten regions of the adapter's card type.
const CombineCase kCases[] = {
    {"EveryRegionOfTheCardType", {}, 0, kAdapterChipRevision, 10},
    {"OtherChipRevisionIsNeitherCopiedNorCounted",
     [](flashimage::IltImage &l) { l.entries[static_cast<size_t>(entryOf(l, 0xD2))].chipRev = 3; }, 0,
     kAdapterChipRevision, 9},
    {"UnknownCodeIsCountedNotCopied",
     [](flashimage::IltImage &l) {
         // The extra entry raises the count from 10 to 11, yet its place in the combined buffer
         // must stay zero. The 0x5A fill makes any copied byte show up there.
         flashimage::IltEntry trunking;
         trunking.regionType = 0x67;
         trunking.cardType = 1;
         trunking.data = flashimage::Bytes(0x100, 0x5A);
         l.entries.push_back(trunking);
     },
     0, kAdapterChipRevision, 11},
    {"SignatureOutside", {}, 0x9E, kAdapterChipRevision, 0xE6},
    {"VdxFirmwareOutside", {}, 0xD1, kAdapterChipRevision, 0xE4},
    {"VdxSoftRomOutside", {}, 0xD2, kAdapterChipRevision, 0xE1},
    {"MpiFirmwareOutside", {}, 0xD3, kAdapterChipRevision, 0xE3},
    {"ExtendedMpiFirmwareOutside", {}, 0xE1, kAdapterChipRevision, 0xE3},
    {"RiscFirmwareOutside", {}, 0x01, kAdapterChipRevision, 0xE0},
    {"BootCodeOutside", {}, 0x07, kAdapterChipRevision, 0xE5},
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const CombineCase &c, std::ostream *out) { *out << c.name; }

class CorsacCombine : public testing::TestWithParam<CombineCase> {};

TEST_P(CorsacCombine, CopiesTheAdaptersRegionsInsideTheImage)
{
    const CombineCase &c = GetParam();
    Image image = presetImage("corsac", c.change);
    if (c.outsideCode)
        pastEnd(image, c.outsideCode);
    // Zero fill lets the checks below tell a skipped region from a copied one. The size equals the
    // file's because components keep their offsets.
    flashimage::Bytes combined(image.file.size(), 0);
    sHbaIdentifiers ids = corsacIds();
    SD_UINT32 size = static_cast<SD_UINT32>(image.file.size());
    EXPECT_EQ(CombineCorsacImageComponentsInBuffer(combined.data(), image.file.data(), size, kAdapterCardType, &ids,
                                                   c.chipRev),
              c.result);
    // A refusal, 0xE0 or higher, says nothing about the buffer's contents, so only the counts 9,
    // 10 and 11 go on to the byte checks.
    if (c.result > 0xE0 - 1)
        return;
    for (size_t i = 0; i < image.layout.entries.size(); ++i) {
        const flashimage::IltEntry &entry = image.layout.entries[i];
        size_t at = flashimage::iltComponentOffset(image.layout, i);
        // The chipRev test makes the entry changed to revision 3 expect zeros although its region
        // code is in the list.
        bool copied = entry.cardType == kAdapterCardType && entry.chipRev == 0 &&
                      (entry.regionType == 0x01 || entry.regionType == 0x9E || entry.regionType == 0xD1 ||
                       entry.regionType == 0xD2 || entry.regionType == 0xD3 || entry.regionType == 0xE1);
        flashimage::Bytes held(combined.begin() + static_cast<long>(at),
                               combined.begin() + static_cast<long>(at + entry.data.size()));
        // Boot code is left out of the full comparison and checked by its first two bytes only:
        // 0x55 << 8 | 0xAA gives 0x55AA.
        if (copied)
            EXPECT_EQ(held, entry.data) << std::hex << entry.regionType;
        else if (entry.regionType != 0x07)
            EXPECT_EQ(held, flashimage::Bytes(entry.data.size(), 0)) << std::hex << entry.regionType;
        else
            EXPECT_EQ(held[0] << 8 | held[1], 0x55AA) << "boot code";
    }
    EXPECT_EQ(combined[0], 'K') << "layout table copied";
}

INSTANTIATE_TEST_SUITE_P(Cases, CorsacCombine, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CorsacCombineCopy, NeedsEveryBuffer)
{
    Image image = presetImage("corsac");
    flashimage::Bytes combined(image.file.size(), 0);
    ILT_Region_t region = {};
    SD_UINT32 size = static_cast<SD_UINT32>(image.file.size());
    // Each call leaves out one pointer and must return 0.
    EXPECT_EQ(UpdateGenericImageRegion(NULL, image.file.data(), size, &region), 0);
    EXPECT_EQ(UpdateGenericImageRegion(combined.data(), NULL, size, &region), 0);
    EXPECT_EQ(UpdateGenericImageRegion(combined.data(), image.file.data(), size, NULL), 0);
}

}  // namespace
