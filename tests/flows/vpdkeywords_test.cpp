/*
 * Checks how version numbers get into the keywords of VPD regions, against a fake flash whose
 * regions, recorded writes and failure switches sit in the global g_fake. A test stores a VPD with
 * placeholder values, runs an update with the numbers from versions() or from an image table, and
 * reads the result back with valueOf. The fixture resets the fake before each test, and tests with
 * several scenarios that change its switches reset it again in between. TearDown also requires
 * that no unguarded call was counted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakeflash.h"
#include "flashimage.h"
#include "multibootflows.h"
#include "regionio.h"

namespace {

using flashimage::VpdKeyword;

std::vector<uint8_t> vpdOf(const std::vector<VpdKeyword>& keywords, size_t size = 512)
{
    return flashimage::vpd("Kestra CNA", keywords, size);
}

// The stored value of a keyword (the bytes behind its name and length), or "<none>".
std::string valueOf(const std::vector<uint8_t>& vpd, const char* name)
{
    // Tries each offset instead of walking the VPD's structure. The length must be below 64 and
    // fit in the region, which weeds out most chance hits on the two letters; the first hit wins.
    // For "RM", 6, "000000" the six characters are returned.
    for (size_t i = 0; i + 3 <= vpd.size(); ++i) {
        if (vpd[i] == name[0] && vpd[i + 1] == name[1] && vpd[i + 2] < 64 && i + 3 + vpd[i + 2] <= vpd.size())
            return std::string(vpd.begin() + i + 3, vpd.begin() + i + 3 + vpd[i + 2]);
    }
    return "<none>";
}

MultibootVersions versions()
{
    MultibootVersions v;
    // Fields not set below stay zero. The numbers have one to three digits, so that zero padding
    // to different widths shows.
    memset(&v, 0, sizeof(v));
    v.NewMultibootVersionMajor = 1;
    v.NewMultibootVersionMinor = 2;
    v.NewMultibootVersionSubMinor = 3;
    v.NewEFIVersionMajor = 6;
    v.NewEFIVersionMinor = 9;
    v.NewRiscFwVersionMajor = 100;
    v.NewRiscFwVersionMinor = 4;
    v.NewRiscFwVersionSubMinor = 5;
    v.NewBiosVersionMajor = 3;
    v.NewBiosVersionMinor = 21;
    v.NewFCodeVersionMajor = 4;
    v.NewFCodeVersionMinor = 2;
    return v;
}

class VpdKeywords : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFake();
        port = MakePort(0x8031);
        v = versions();
    }
    void TearDown() override { EXPECT_EQ(g_fake.unguardedCalls, 0); }
    DUZDevice port;
    MultibootVersions v;
};

struct KeywordCase {
    std::vector<VpdKeyword> keywords;
    const char* name;
    std::string value;
};

TEST_F(VpdKeywords, MultibootVersionKeepsTheKeywordLength)
{
    // The stored length decides: eight characters get "010203" and two zero bytes, four get
    // "0102". A prefix as in "FFV00.00.00" is kept, and V3 is left alone on this path. The
    // explicit length 8 keeps the zero bytes in the expected string.
    const KeywordCase cases[] = {
        {{{"RM", "000000"}}, "RM", "010203"},
        {{{"RM", "00000000"}}, "RM", std::string("010203\0\0", 8)},
        {{{"RM", "0000"}}, "RM", "0102"},
        {{{"V9", "000000"}}, "V9", "010203"},
        {{{"RM", "000000"}, {"VV", "FFV00.00.00"}}, "VV", "FFV01.02.03"},
        {{{"V3", "00.00.00"}, {"RM", "000000"}}, "V3", "00.00.00"},
    };
    for (const KeywordCase& c : cases) {
        g_fake.regions[0x81] = vpdOf(c.keywords);
        ASSERT_EQ(UpdateAndRestoreR7VVPD(&port, &v, 512, 0), 0) << c.name;
        EXPECT_EQ(valueOf(g_fake.regions[0x81], c.name), c.value) << c.name;
    }
}

// Finding no keyword to change is a success, and the region is still written once, with the same
// bytes.
TEST_F(VpdKeywords, VpdWithoutVersionKeywordsIsWrittenBackUnchanged)
{
    std::vector<uint8_t> before = vpdOf({{"SN", "S1"}});
    g_fake.regions[0x81] = before;
    EXPECT_EQ(UpdateR7VVpdRegion(&port, &v, 0x81, 512, NULL, 0), 0);
    EXPECT_EQ(g_fake.writes, std::vector<uint32_t>{0x81});
    EXPECT_EQ(g_fake.regions[0x81], before);
}

struct OutcomeCase {
    const char* name;
    SD_UINT32 region;
    bool blank, unreadable, dropWrites;
    // Number of the write that fails, counted from 1; 0 lets all succeed. A failed write still
    // counts in writes.
    int failWrite;
    SD_INT32 status;
    size_t writes;
};

TEST_F(VpdKeywords, Outcomes)
{
    // Blank or unreadable contents end before any write. A dropped write is found by reading back
    // and gives 161, while a write that reports failure gives 39. Region 0x2C holds a good VPD, so
    // its 37 comes from the region code.
    const OutcomeCase cases[] = {
        {"updated", 0x81, false, false, false, 0, 0, 1},
        {"FC VPD region", 0x16, false, false, false, 0, 0, 1},
        {"blank", 0x81, true, false, false, 0, 166, 0},
        {"never read", 0x81, false, true, false, 0, 37, 0},
        {"read back differs", 0x81, false, false, true, 0, 161, 1},
        {"write fails", 0x81, false, false, false, 1, 39, 1},
        {"region not accepted", 0x2C, false, false, false, 0, 37, 0},
    };
    for (const OutcomeCase& c : cases) {
        ResetFake();
        g_fake.regions[c.region] = c.blank ? std::vector<uint8_t>(512, 0xFF) : vpdOf({{"RM", "000000"}});
        if (c.unreadable)
            g_fake.unreadable.insert(c.region);
        g_fake.dropWrites = c.dropWrites;
        g_fake.failWriteNumber = c.failWrite;
        EXPECT_EQ(UpdateR7VVpdRegion(&port, &v, c.region, 512, NULL, 0), c.status) << c.name;
        EXPECT_EQ(g_fake.writes.size(), c.writes) << c.name;
        // An unreadable region is retried for at least 90 seconds of faked sleep before the update
        // gives up.
        if (c.unreadable) {
            EXPECT_GE(g_fake.sleptSeconds, 90u) << c.name;
        }
    }
}

TEST_F(VpdKeywords, SanityCheck)
{
    g_fake.regions[0x14] = vpdOf({{"SN", "S1"}});
    // All zeros count as blank, just like the 0xFF fill in Outcomes; the 0x11 fill below is
    // neither blank nor a VPD and gives 161.
    g_fake.regions[0x16] = std::vector<uint8_t>(512, 0x00);
    g_fake.regions[0x50] = std::vector<uint8_t>(512, 0x11);
    EXPECT_EQ(CheckForValidVpdRegion(&port, 0x14, 512), 0);
    EXPECT_EQ(CheckForValidVpdRegion(&port, 0x16, 512), 166);
    EXPECT_EQ(CheckForValidVpdRegion(&port, 0x50, 512), 161);
    EXPECT_EQ(CheckForValidVpdRegion(&port, 0x2C, 512), 36);
    EXPECT_EQ(CheckForValidVpdRegion(&port, 0x14, 0), 0);
    EXPECT_EQ(CheckForValidVpdRegion(NULL, 0x14, 512), 8);
}

class FirstGenerationVpd : public VpdKeywords {
protected:
    std::vector<uint8_t> fcVpd()
    {
        // The placeholders set the widths: V3 has 11 characters, so 100, 4, 5 becomes
        // "100.004.005", while V1 has five and 6, 9 becomes "06.09".
        return vpdOf({{"V1", "00.00"}, {"V3", "00.00.00000"}, {"V4", "00.00"}, {"V5", "00.00"}, {"RM", "000000"}});
    }
};

TEST_F(FirstGenerationVpd, FcKeywordsOfBothCopies)
{
    g_fake.regions[0x14] = fcVpd();
    g_fake.regions[0x16] = vpdOf({{"V9", "000000"}}, 1024);
    EXPECT_EQ(UpdateAndRestoreFCVpds(&port, &v, 0), 0);
    const std::vector<uint8_t>& first = g_fake.regions[0x14];
    EXPECT_EQ(valueOf(first, "V1"), "06.09");
    EXPECT_EQ(valueOf(first, "V3"), "100.004.005");
    EXPECT_EQ(valueOf(first, "V4"), "03.21");
    EXPECT_EQ(valueOf(first, "V5"), "04.02");
    EXPECT_EQ(valueOf(first, "RM"), "010203");
    EXPECT_EQ(valueOf(g_fake.regions[0x16], "V9"), "010203");
    EXPECT_EQ(g_fake.regions[0x16].size(), 1024u);
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<uint32_t>{0x14, 0x16}), g_fake.writes);
}

TEST_F(FirstGenerationVpd, BlankCopiesAndMissingPairs)
{
    // A blank 0x14 is filled from the updated 0x16. It does not work the other way: further down a
    // blank 0x16 stays blank and the call still succeeds.
    g_fake.regions[0x14] = std::vector<uint8_t>(512, 0xFF);
    g_fake.regions[0x16] = fcVpd();
    EXPECT_EQ(UpdateAndRestoreFCVpds(&port, &v, 0), 0);
    EXPECT_EQ(g_fake.regions[0x14], g_fake.regions[0x16]);
    EXPECT_EQ(valueOf(g_fake.regions[0x14], "RM"), "010203");

    ResetFake();
    g_fake.regions[0x14] = fcVpd();
    g_fake.regions[0x16] = std::vector<uint8_t>(512, 0xFF);
    EXPECT_EQ(UpdateAndRestoreFCVpds(&port, &v, 0), 0);
    EXPECT_EQ(g_fake.regions[0x16], std::vector<uint8_t>(512, 0xFF));

    ResetFake();
    g_fake.regions[0x2C] = vpdOf({{"RM", "000000"}});
    EXPECT_EQ(UpdateAndRestoreNicVpds(&port, NULL, 0, 0), 37);
    EXPECT_TRUE(g_fake.writes.empty());
}

TEST_F(FirstGenerationVpd, NicCopiesTakeTheImageVersion)
{
    // A bare table header is enough: the tag and the version in bytes 13 to 15. The NIC copies
    // take 8, 1, 2 from it, not the 1.2.3 of versions().
    std::vector<uint8_t> table(32, 0);
    memcpy(table.data(), "KFIM", 4);
    table[13] = 8;
    table[14] = 1;
    table[15] = 2;
    g_fake.regions[0x2C] = vpdOf({{"RM", "000000"}});
    g_fake.regions[0x2D] = vpdOf({{"V9", "000000"}});
    EXPECT_EQ(UpdateAndRestoreNicVpds(&port, table.data(), static_cast<SD_UINT32>(table.size()), 0), 0);
    EXPECT_EQ(valueOf(g_fake.regions[0x2C], "RM"), "080102");
    EXPECT_EQ(valueOf(g_fake.regions[0x2D], "V9"), "080102");
}

}  // namespace
