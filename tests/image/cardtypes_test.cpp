/*
 * Checks how an image is matched to an adapter: card type lists give the card type, and entries
 * are then counted by card type and chip revision. Most tests build a small image in memory with
 * withLists, and some then overwrite a count field to see that the reader rejects it. The last
 * tests cover the word checksums and the table copy that is stamped and sealed with them.
 */
#include <gtest/gtest.h>

#include "byteorder.h"
#include "cardtypes.h"
#include "imagefixture.h"

using namespace imagetest;
using flashimage::Bytes;
using flashimage::CardTypeEntry;

namespace {

// Lays out a complete image from the given lists; entries can be left out when a test looks at the
// lists alone.
Bytes withLists(const std::vector<flashimage::CardTypeList>& lists,
                const std::vector<flashimage::IltEntry>& entries = {})
{
    flashimage::IltImage layout;
    layout.entries = entries;
    layout.lists = lists;
    return flashimage::multibootImage(layout);
}

TEST(CardTypeEntryMatch, WildcardsOnlyForTheFirstFamiliesDevices)
{
    // With devices 0x8021 and 0x8001 in the entry, 0xFFFF stands for any subvendor or subdevice.
    // With 0x8031 it is a plain number: 0x0213 does not match it, 0xFFFF does. The entry's vendor
    // counts too, so 0x1234 fails.
    struct Case {
        CardTypeEntry entry;
        SD_UINT32 device, vendor;
        bool match;
    } cases[] = {
        {{0x1077, 0x8021, 0x1077, 0xFFFF}, 0x0213, 0x1077, true},
        {{0x1077, 0x8021, 0x1077, 0xFFFF}, 0x0213, 0x103C, false},
        {{0x1077, 0x8001, 0xFFFF, 0x015E}, 0x015E, 0x103C, true},
        {{0x1077, 0x8031, 0x1077, 0xFFFF}, 0x0213, 0x1077, false},
        {{0x1077, 0x8031, 0x1077, 0xFFFF}, 0xFFFF, 0x1077, true},
        {{0x1234, 0x8021, 0x1077, 0xFFFF}, 0x0213, 0x1077, false},
    };
    for (const Case& c : cases) {
        ILT_CardTypeList_Entry_t e = {c.entry.vendor, c.entry.device, c.entry.subVendor, c.entry.subDevice};
        EXPECT_EQ(ILT_CardTypeList_CompareSignature(&e, c.device, c.vendor), c.match) << std::hex << c.entry.device;
        if (c.entry.device == 0x8031) {
            EXPECT_EQ(ILT_TamselCardTypeList_CompareSignature(&e, c.device, c.vendor), c.match);
        }
    }
    EXPECT_FALSE(ILT_CardTypeList_CompareSignature(NULL, 0, 0));
}

TEST(CardTypeLookup, ListsDecide)
{
    const CardTypeEntry adapter{0x1077, 0x2071, 0x1077, 0x02E1};
    // A match in a list with a nonzero mask gives that mask, and the first such list in image
    // order wins, so 4 comes before 2. A match in the default list alone gives 0, and none at all
    // gives -1.
    struct Case {
        const char* name;
        std::vector<flashimage::CardTypeList> lists;
        SD_INT16 cardType;
        bool inDefault;
    } cases[] = {
        {"default and mask 2", {{0, {adapter}}, {2, {adapter}}}, 2, true},
        {"lone default list", {{0, {adapter}}}, 0, true},
        {"first match wins", {{0, {adapter}}, {4, {adapter}}, {2, {adapter}}}, 4, true},
        {"masked list only", {{0, {}}, {2, {adapter}}}, 2, false},
        {"none", {{0, {}}, {2, {}}}, -1, false},
    };
    for (const Case& c : cases) {
        Bytes image = withLists(c.lists);
        SD_UINT32 size = static_cast<SD_UINT32>(image.size());
        EXPECT_EQ(ILT_CardTypeList_GetMyCardTypeFromCardList(image.data(), size, 0x02E1, 0x1077), c.cardType) << c.name;
        EXPECT_EQ(ILT_TamselCardTypeList_GetMyCardTypeFromCardList(image.data(), size, 0x02E1, 0x1077), c.cardType)
            << c.name;
        EXPECT_EQ(ILT_CardTypeList_SearchSignatureInDefaultCardList(image.data(), size, 0x02E1, 0x1077), c.inDefault)
            << c.name;
    }
    EXPECT_EQ(ILT_TamselCardTypeList_GetMyCardTypeFromCardList(NULL, 0, 0x02E1, 0x1077), -1);
}

TEST(CardTypeLookup, ListsOutsideTheImageAreNotRead)
{
    const CardTypeEntry adapter{0x1077, 0x2071, 0x1077, 0x02E1};
    Bytes image = withLists({{2, {adapter}}});
    // The image has no entries, so an empty layout gives the same offset for its lists.
    size_t lists = flashimage::iltCardTypeHeaderOffset(flashimage::IltImage{});
    // Overwrites the entry count of the first list. Neither 1025 nor 3, where the list holds one
    // entry, may be followed, even though that first entry would match the adapter.
    PutLe16(image.data() + lists + 8 + 2, 1025);
    EXPECT_EQ(ILT_CardTypeList_GetMyCardTypeFromCardList(image.data(), image.size(), 0x02E1, 0x1077), -1);
    PutLe16(image.data() + lists + 8 + 2, 3);
    EXPECT_EQ(ILT_CardTypeList_GetMyCardTypeFromCardList(image.data(), image.size(), 0x02E1, 0x1077), -1);
    ILT_CardTypeList_t list;
    EXPECT_EQ(ILT_CardTypeList_GetCardTypeListByIndex(image.data(), image.size(), 0, &list), nullptr);
}

TEST(EntryMatch, CardTypeAndChipRevision)
{
    // The cases fit a test for common bits with the top bit ignored: 6 and 0x8004 share bit 2,
    // while 3 and 4 share none. An entry that is 0 without its top bit fits any card.
    struct Case {
        SD_UINT16 entry, adapter;
        bool match;
    } cases[] = {{0x8000, 0x0004, true}, {0x0003, 0x0004, false}, {0x0006, 0x8004, true}, {0x0000, 0xFFFF, true}};
    for (const Case& c : cases)
        EXPECT_EQ(CardTypeComapre(c.entry, c.adapter), c.match) << std::hex << c.entry << " " << c.adapter;
    EXPECT_TRUE(HwRevComapre(0x54, 0));
    EXPECT_FALSE(HwRevComapre(0x54, 0x58));
    EXPECT_TRUE(HwRevComapre(0x58, 0x58));
    SD_UINT16 swapped = 0x8003;
    ResetSwapBit(&swapped);
    EXPECT_EQ(swapped, 3);
}

TEST(EntryCounters, CardTypeChipRevisionAndBounds)
{
    // The entries are for any card, for card 2 with chip revision 0x58, and for card 4 with the
    // top bit set. Cards 2 and 4 thus get two entries, and -1 gets the first alone. With revision
    // 0x54 the second entry drops out.
    Bytes image = withLists({{0, {}}}, {entry(0x07, Bytes(16, 0), 0, {1, 0, 0}, 0),
                                        entry(0x01, Bytes(16, 0), 0x58, {1, 0, 0}, 0x0002),
                                        entry(0x13, Bytes(16, 0), 0, {1, 0, 0}, 0x8004)});
    SD_UINT32 size = static_cast<SD_UINT32>(image.size());
    EXPECT_EQ(HowManyImagesForCardType(image.data(), size, 2), 2);
    EXPECT_EQ(HowManyImagesForCardType(image.data(), size, 4), 2);
    EXPECT_EQ(HowManyImagesForCardType(image.data(), size, -1), 1);
    EXPECT_EQ(HowManyImagesForCardTypeGeneric(image.data(), size, 2, 0x54), 1);
    EXPECT_EQ(HowManyImagesForCardTypeGeneric(image.data(), size, 2, 0x58), 2);
    // The length of 80 covers a 32-byte header, one 32-byte entry and half of the next, so the
    // table is cut off and the result is -1 instead of a partial count.
    EXPECT_EQ(HowManyImagesForCardType(image.data(), 32 + 32 + 16, 2), -1);
    PutLe16(image.data() + 10, 257);
    EXPECT_EQ(HowManyImagesForCardTypeGeneric(image.data(), size, 2, 0), -1);
}

TEST(Checksums, Sum16WordsOneToN)
{
    // As little-endian words these are 0x1111, 1 and 2. Word 0 is left out of the sum: 1 + 2 = 3,
    // and its complement is 0xFFFC. A count of 0 leaves the complement of 0.
    const SD_UINT8 words[] = {0x11, 0x11, 0x01, 0x00, 0x02, 0x00};
    EXPECT_EQ(HLPR_Sum16(words, sizeof(words), 2), 0xFFFC);
    EXPECT_EQ(HLPR_Sum16(words, sizeof(words), 0), 0xFFFF);
    EXPECT_EQ(HLPR_Sum16(words, 4, 2), 0xFFFE);  // word 2 lies past the buffer
    EXPECT_EQ(CalculateChksum(words, sizeof(words), 0), 0);
    EXPECT_EQ(HLPR_Sum32(words, sizeof(words), 1), 0u);
    EXPECT_EQ(HLPR_GetDoubleWord(0x5678, 0x1234), 0x12345678u);
    const SD_UINT8 be[] = {0x0A, 0x0B, 0x0C, 0x0D};
    EXPECT_EQ(HLPR_BEndian4(be), 0x0A0B0C0Du);
    EXPECT_EQ(HLPR_GetByte3(0x0A0B0C0D), 0x0A);
    EXPECT_EQ(HLPR_GetByte0(0x0A0B0C0D), 0x0D);
}

TEST(Timestamp, CopiesTheTableStampsAndReseals)
{
    Bytes source = presetImage("tove");
    flashimage::IltImage layout = vsim::packageLayout(*vsim::findPreset("tove"));
    size_t table = flashimage::iltTableLength(layout);
    // The table length is in bytes and the count in 16-bit words, hence the division by 2. The
    // stored checksum is part of the sum and brings it to 0.
    EXPECT_EQ(CalculateChksum(source.data(), source.size(), static_cast<SD_UINT32>(table / 2)), 0)
        << "the stored checksum seals words 1 to tableLength / 2";
    // Filled with 0xFF, so that a table found here afterwards must have been copied from the
    // source.
    Bytes combined(source.size(), 0xFF);
    ASSERT_TRUE(UdpateTimeStamp(combined.data(), combined.size(), source.data(), source.size()));
    // The stamp takes the slot right behind the last entry.
    size_t stamp = flashimage::iltEntryOffset(layout.entries.size());
    EXPECT_EQ(combined[stamp + 13], 4);  // originator
    EXPECT_EQ(combined[stamp + 12], 0);
    // The checksum is computed with its own field at zero, so the field is cleared before the
    // value is worked out again and compared.
    SD_UINT16 stored = GetLe16(combined.data() + 8);
    PutLe16(combined.data() + 8, 0);
    EXPECT_EQ(CalculateChksum(combined.data(), combined.size(), static_cast<SD_UINT32>(table / 2)), stored);
    EXPECT_FALSE(UdpateTimeStamp(combined.data(), static_cast<SD_UINT32>(table - 1), source.data(), source.size()));
    EXPECT_FALSE(UdpateTimeStamp(NULL, 0, source.data(), source.size()));
}

}  // namespace
