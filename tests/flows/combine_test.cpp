/*
 * Builds multiboot images from a few chosen components, runs the combine function of each adapter
 * family over them, and checks the returned number and the bytes that land in the output buffer.
 * The output is as large as the image and starts zeroed, because components are copied to the
 * offsets they have in the image and skipped ones must still read as zero. One return value
 * carries both outcomes: small numbers count components, while 235, 236 and 239 are failures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bootcode.h"
#include "byteorder.h"
#include "multiboot.h"
#include "multibootflows.h"

namespace {

using flashimage::Bytes;
using flashimage::IltEntry;
using flashimage::IltImage;

// The card type handed to the combine calls and the default of entryOf, so an entry takes part
// unless its test gives it another one, such as 0x0010.
const uint16_t kCard = 0x0004;

sHbaIdentifiers identifiers()
{
    sHbaIdentifiers ids;
    memset(&ids, 0, sizeof(ids));
    ids.vendorId = 0x1077;
    ids.deviceId = 0x0255;
    // Seven bytes are the six characters of the model and its terminating zero.
    memcpy(ids.acHBAModel, "KX8262", 7);
    return ids;
}

// A boot-code chain for the device, then the flash layout table locator unless left out.
Bytes bootCode(uint16_t deviceId, bool locator)
{
    flashimage::BootCodeSet set;
    set.deviceId = deviceId;
    set.model = "KX8262";
    set.bios = {3, 10, 0};
    Bytes data = flashimage::bootCodeChain(set, 0);
    if (locator) {
        Bytes flt = flashimage::fltLocator(0x1000);
        data.insert(data.end(), flt.begin(), flt.end());
    }
    // Filler after the chain or locator keeps either from ending exactly at the end of the
    // component.
    data.resize(data.size() + 0x100, 0xFF);
    return data;
}

IltImage imageOf(std::vector<IltEntry> entries)
{
    IltImage image;
    image.imageVersion = {1, 2, 3};
    image.entries = std::move(entries);
    image.lists = {{0, {{0x1077, 0x8021, 0x1077, 0x0255}}}};
    return image;
}

IltEntry entryOf(uint16_t code, Bytes data, uint16_t card = kCard, uint16_t chipRev = 0)
{
    IltEntry e;
    e.regionType = code;
    e.cardType = card;
    e.chipRev = chipRev;
    e.data = std::move(data);
    return e;
}

typedef SD_INT16 (*Loop)(SD_UINT8*, const SD_UINT8*, SD_UINT32, SD_INT16, const sHbaIdentifiers*);

// Supplies the fixed last argument 0x02 so that the Tamsel function fits the Loop signature. With
// it, the table expects an entry of chipRev 0x05 to be left out of the count and one of chipRev 0
// to be included.
SD_INT16 tamselLoop(SD_UINT8* c, const SD_UINT8* i, SD_UINT32 s, SD_INT16 t, const sHbaIdentifiers* ids)
{
    return CombineTamselImageComponentsInBuffer(c, i, s, t, ids, 0x02);
}

struct CombineCase {
    const char* name;
    Loop loop;
    std::vector<IltEntry> entries;
    SD_INT16 result;
};

TEST(Combine, FamilySwitchesCountAndFail)
{
    const Bytes firmware(0x200, 0x3C);
    // An unknown code such as 0x99 is counted, so the first row gives 2, but an entry for another
    // card type is not, so the second gives 1. The two R7V NIC rows differ just in the locator,
    // which ties 239 to its absence.
    const CombineCase cases[] = {
        {"first generation, firmware and an unknown code", CombineImageComponentsInBuffer,
         {entryOf(0x01, firmware), entryOf(0x99, firmware)}, 2},
        {"first generation, other card type left out", CombineImageComponentsInBuffer,
         {entryOf(0x01, firmware), entryOf(0x40, firmware, 0x0010)}, 1},
        {"R7V NIC boot code without locator", CombineR7VImageComponentsInBuffer,
         {entryOf(0x2E, bootCode(0x8020, false))}, 239},
        {"R7V NIC boot code with locator", CombineR7VImageComponentsInBuffer,
         {entryOf(0x2E, bootCode(0x8020, true))}, 1},
        {"R7V firmware of both revisions", CombineR7VImageComponentsInBuffer,
         {entryOf(0x74, firmware), entryOf(0x97, firmware)}, 2},
        {"R7V FCoE boot code that is no chain", CombineR7VImageComponentsInBuffer,
         {entryOf(0x07, Bytes(0x200, 0x11))}, 236},
        {"Tamsel NIC boot code needs no locator", tamselLoop, {entryOf(0x2E, bootCode(0x8030, false))}, 1},
        {"Tamsel CRB init of another revision not counted", tamselLoop,
         {entryOf(0x70, firmware, kCard, 0x05), entryOf(0x72, firmware)}, 1},
    };
    sHbaIdentifiers ids = identifiers();
    for (const CombineCase& c : cases) {
        Bytes image = flashimage::multibootImage(imageOf(c.entries));
        std::vector<uint8_t> combined(image.size(), 0);
        EXPECT_EQ(c.loop(combined.data(), image.data(), static_cast<SD_UINT32>(image.size()), kCard, &ids), c.result)
            << c.name;
    }
}

TEST(Combine, CopiesToImageOffsetsAndStampsTheTable)
{
    IltImage spec = imageOf({entryOf(0x01, Bytes(0x200, 0x3C)), entryOf(0x99, Bytes(0x100, 0x5A)),
                             entryOf(0x40, Bytes(0x100, 0x6B), 0x0010)});
    Bytes image = flashimage::multibootImage(spec);
    std::vector<uint8_t> combined(image.size(), 0);
    sHbaIdentifiers ids = identifiers();
    ASSERT_EQ(CombineImageComponentsInBuffer(combined.data(), image.data(), static_cast<SD_UINT32>(image.size()),
                                             kCard, &ids),
              2);
    size_t fw = flashimage::iltComponentOffset(spec, 0);
    EXPECT_EQ(0, memcmp(combined.data() + fw, image.data() + fw, 0x200));
    size_t unknown = flashimage::iltComponentOffset(spec, 1);
    // The unknown component is part of the returned count of 2, yet its bytes are not copied: the
    // 0x5A filler would show up here.
    EXPECT_EQ(std::vector<uint8_t>(0x100, 0), std::vector<uint8_t>(combined.begin() + unknown,
                                                                   combined.begin() + unknown + 0x100));
    size_t other = flashimage::iltComponentOffset(spec, 2);
    // One byte is enough, since the component is filled with 0x6B and a copy would make it
    // nonzero.
    EXPECT_EQ(combined[other], 0);
    EXPECT_EQ(0, memcmp(combined.data(), "KFIM", 4));
    EXPECT_EQ(ILT_Header_GetTableLength(combined.data(), static_cast<SD_UINT32>(combined.size())),
              flashimage::iltTableLength(spec));
}

TEST(Combine, EntryReachingPastTheImageFails)
{
    IltImage spec = imageOf({entryOf(0x01, Bytes(0x200, 0x3C))});
    Bytes image = flashimage::multibootImage(spec);
    // sizeLo of entry 0 grows past the end of the file.
    size_t sizeLo = flashimage::iltEntryOffset(0) + 10;
    // Setting both bytes makes the low half of the size 0xFFFF whichever byte order is used.
    image[sizeLo] = 0xFF;
    image[sizeLo + 1] = 0xFF;
    std::vector<uint8_t> combined(image.size(), 0);
    sHbaIdentifiers ids = identifiers();
    EXPECT_EQ(CombineImageComponentsInBuffer(combined.data(), image.data(), static_cast<SD_UINT32>(image.size()),
                                             kCard, &ids),
              235);
}

TEST(Combine, FcoeBootCodeIsStampedForTheAdapter)
{
    IltImage spec = imageOf({entryOf(0x07, bootCode(0x8021, true))});
    Bytes image = flashimage::multibootImage(spec);
    std::vector<uint8_t> combined(image.size(), 0);
    sHbaIdentifiers ids = identifiers();
    ASSERT_EQ(CombineR7VImageComponentsInBuffer(combined.data(), image.data(), static_cast<SD_UINT32>(image.size()),
                                                kCard, &ids),
              1);
    size_t at = flashimage::iltComponentOffset(spec, 0);
    // 0x55 0xAA is the standard option ROM signature, so stamping must leave the start of the
    // component intact.
    EXPECT_EQ(combined[at], 0x55);
    EXPECT_EQ(combined[at + 1], 0xAA);
}

}  // namespace
