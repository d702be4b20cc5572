// Region lists of the two-bank families and their set-2 mappings.
#include <gtest/gtest.h>

#include <vector>

#include "updatesequences.h"

namespace {

using List = std::vector<SD_UINT32>;

// Each array starts out filled with 7, so an entry that a function leaves alone can be told from
// one it sets to zero.
TEST(UpdateSequences, ListsBySetAndActiveRegion)
{
    List status(2, 7);
    InitImageStatusFlashUpdateSequence(status.data(), 2, 0, 1);
    EXPECT_EQ(status, (List{0x95, 0x96}));
    // Active values 0 and 2 give the same order; only 1 puts 0x95 first.
    for (SD_UINT8 active : {0, 2}) {
        InitImageStatusFlashUpdateSequence(status.data(), 2, 0, active);
        EXPECT_EQ(status, (List{0x96, 0x95})) << int(active);
    }
    List vpd(4, 7);
    InitCorsacVpdUpdateSequence(vpd.data(), 4, 0, 3);
    EXPECT_EQ(vpd, List(4, 7)) << "another set leaves the array";
    InitCorsacVpdUpdateSequence(vpd.data(), 4, 0, 2);
    EXPECT_EQ(vpd, (List{0x14, 0x16, 0xD4, 0xD6}));
    List corsac(14, 7);
    // Eleven regions go into fourteen places, and the last three 7s must turn into zeros.
    InitCorsacFlashUpdateSequence(corsac.data(), 14, 0);
    EXPECT_EQ(corsac, (List{0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0x67, 0x01, 0x14, 0x16, 0xD4, 0xD6, 0, 0, 0}));
    // With active value 0 the previous list is wiped to zeros rather than left standing.
    InitCorsacSecuredOnlineFlashUpdateSequence(corsac.data(), 14, 0, 0);
    EXPECT_EQ(corsac, List(14, 0));
    InitCorsacSecuredOnlineFlashUpdateSequence(corsac.data(), 14, 0, 2);
    EXPECT_EQ(corsac, (List{0x9F, 0x09, 0xE1, 0xD3, 0xD1, 0x68, 0x02, 0x95, 0x96, 0x50, 0x52, 0xD8, 0xDA, 0}));
    List tove(20, 7);
    InitOnlineFlashUpdateSequenceForToveAdapter(tove.data(), 20, 0, 2);
    EXPECT_EQ(tove, (List{0x9F, 0x09, 0x0A, 0x105, 0xF1, 0x106, 0x107, 0x108, 0xF0, 0x109, 0x10A, 0x10B, 0x02, 0x211,
                          0x96, 0x126, 0, 0, 0, 0}));
    InitOnlineFlashUpdateSequenceForToveAdapter(tove.data(), 20, 0, 1);
    // Only two entries are checked for active value 1: place 13 holds 0xDF instead of 0x211, and
    // place 15 holds 0x125 instead of 0x126.
    EXPECT_EQ(tove[13], 0xDFu);
    EXPECT_EQ(tove[15], 0x125u);
}

TEST(UpdateSequences, ShortArraysAreNotOverrun)
{
    List guarded(6, 0xEE);
    // The array has six places but the call is told four, so the last two must keep 0xEE.
    InitOnlineFlashUpdateSequenceForToveAdapter(guarded.data(), 4, 0, 1);
    EXPECT_EQ(guarded, (List{0x9E, 0x07, 0x11, 0xD2, 0xEE, 0xEE}));
    // Told three places, the call rewrites only those; the 0xD2 in the fourth is left over from
    // the call before.
    InitCorsacSecuredOnlineFlashUpdateSequence(guarded.data(), 3, 0, 1);
    EXPECT_EQ(guarded, (List{0x9E, 0x07, 0xE1, 0xD2, 0xEE, 0xEE}));
}

TEST(UpdateSequences, SetTwoMappings)
{
    // The two mappings differ in set 2: 0xE1 is updated as 0xE5 but looked up in the layout as
    // 0xE1, while 0xD1 is updated as 0xD1 and looked up as 0xF1.
    struct Case {
        SD_UINT32 region;
        int set;
        SD_UINT32 actual;
        SD_UINT32 layout;
    };
    const Case cases[] = {
        {0xD1, 2, 0xD1, 0xF1}, {0xE1, 2, 0xE5, 0xE1}, {0xD3, 2, 0xD3, 0xF0}, {0x66, 2, 0x67, 0x67},
        {0x67, 2, 0x67, 0x67}, {0x01, 2, 0x02, 0x02}, {0x07, 3, 0x09, 0x09}, {0x9E, 2, 0x9F, 0x9F},
        {0x01, 1, 0x01, 0x01}, {0xE1, 1, 0xE1, 0xE1}, {0x14, 2, 0x14, 0x14},
    };
    for (const Case& c : cases) {
        SD_UINT32 stored = 0;
        EXPECT_EQ(GetActualRegionToUpdate(c.region, &stored, c.set), c.actual) << std::hex << c.region;
        EXPECT_EQ(stored, c.actual);
        EXPECT_EQ(GetCorsacFlashImageILTRegion(c.region, static_cast<SD_UINT32>(c.set)), c.layout)
            << std::hex << c.region;
    }
}

}  // namespace
