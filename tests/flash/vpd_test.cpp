/*
 * Builds small VPD images in memory and checks how keywords are looked up, values rewritten in
 * place, tags and checksum verified, and the contents printed. Calls that take a port read
 * whatever the test last stored in g_fake.vpd, so the image has to be placed there first; calls
 * that take a buffer work on the bytes passed to them. The fixture resets that shared fake before
 * each test, so a test that stores nothing sees a failed read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakeflash.h"
#include "flashimage.h"
#include "vpd.h"

namespace {

using flashimage::VpdKeyword;

std::vector<uint8_t> sampleVpd(const std::vector<VpdKeyword>& keywords, size_t size = 512)
{
    return flashimage::vpd("Kestra FC Adapter", keywords, size);
}

class Vpd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFake();
        port = MakePort(0x2031);
    }
    // Clearing the buffer first gives out a defined value when the lookup returns without writing,
    // which the rows expecting an empty value depend on.
    SD_INT32 field(const char* keyword, std::string& out)
    {
        char text[64];
        memset(text, 0, sizeof(text));
        SD_INT32 status = retrieveSpecificVpdField(&port, keyword, text, sizeof(text));
        out = text;
        return status;
    }
    DUZDevice port;
};

struct FieldCase {
    const char* keyword;
    SD_INT32 status;
    const char* value;
};

TEST_F(Vpd, KeywordLookup)
{
    // SN and VA are stored with blanks on both sides and must come back trimmed, while the control
    // byte leading RW must survive. The lower-case "sn" misses, so matching is case-sensitive.
    g_fake.vpd = sampleVpd({{"PN", "PX2-KX2742"}, {"SN", "  RFD1234X56  "}, {"V9", "08.02.05"}, {"RW", "\x05Z"},
                           {"VA", " 02.01.07 "}});
    const FieldCase cases[] = {
        {"SN", 0, "RFD1234X56"}, {"sn", 164, ""}, {"V9", 0, "08.02.05"}, {"PN", 0, "PX2-KX2742"},
        {"RW", 0, "\x05Z"},      {"V3", 164, ""},        {"VA", 0, "02.01.07"},
    };
    for (const FieldCase& c : cases) {
        std::string value;
        EXPECT_EQ(field(c.keyword, value), c.status) << c.keyword;
        EXPECT_EQ(value, c.value) << c.keyword;
    }
}

TEST_F(Vpd, LookupRefusals)
{
    std::string value;
    DUZDevice old = MakePort(0x2312);
    char text[8];
    EXPECT_EQ(retrieveSpecificVpdField(&old, "SN", text, sizeof(text)), 165);
    EXPECT_EQ(retrieveSpecificVpdField(&port, "SN", text, 0), 164);
    EXPECT_EQ(field("SN", value), 164);  // the read fails
    g_fake.vpd = std::vector<uint8_t>(512, 0x11);
    EXPECT_EQ(field("SN", value), 1);
    // A start tag is accepted at offset 10 too, so the status moves on from 1, no start tag, to 2,
    // no end tag.
    g_fake.vpd[10] = 0x82;
    EXPECT_EQ(field("SN", value), 2);
}

TEST_F(Vpd, KeywordLengthRunningPastTheBuffer)
{
    std::vector<uint8_t> vpd = sampleVpd({{"PN", "ABC"}, {"SN", "XYZ"}});
    vpd.resize(64);
    size_t sn = std::string(vpd.begin(), vpd.end()).find("SN");
    vpd[sn + 2] = 0xFF;  // runs past the end
    // An end tag in the last byte keeps a missing tag from being the reason for failure: the
    // statuses below come from a length of 255 in a 64-byte buffer.
    vpd.back() = 0x78;
    g_fake.vpd = vpd;
    std::string value;
    EXPECT_EQ(field("SN", value), 164);
    EXPECT_EQ(UpdateVpdField(vpd.data(), static_cast<SD_UINT32>(vpd.size()), "SN", "NEW"), 160);
    EXPECT_EQ(verifyVpdChecksum(vpd.data(), static_cast<SD_UINT32>(vpd.size())), 162);
}

TEST_F(Vpd, RewriteKeepsLengthAndFixesTheChecksum)
{
    std::vector<uint8_t> vpd = sampleVpd({{"V9", "00.00.00"}, {"SN", "S1"}, {"V9", "11111111"}});
    ASSERT_EQ(verifyVpdChecksum(vpd.data(), 512), 0);
    char data[32] = "080205";
    ASSERT_EQ(UpdateVpdField(vpd.data(), 512, "V9", data), 0);
    EXPECT_EQ(verifyVpdChecksum(vpd.data(), 512), 0);
    std::string text(vpd.begin(), vpd.end());
    size_t first = text.find("V9");
    size_t second = text.find("V9", first + 1);
    // Both V9 entries are rewritten, not just the first. Six characters go into a field of eight,
    // so two zero bytes replace the old digits at its end.
    for (size_t at : {first, second}) {
        EXPECT_EQ(vpd[at + 2], 8);
        EXPECT_EQ(text.substr(at + 3, 8), std::string("080205\0\0", 8));
    }
}

TEST_F(Vpd, RewriteRefusals)
{
    std::vector<uint8_t> blank(512, 0xFF);
    EXPECT_EQ(UpdateVpdField(blank.data(), 512, "V9", "1"), 166);
    // All zeros count as blank just as all 0xFF does, but a mix of the two does not.
    EXPECT_TRUE(IsBlankVpd(std::vector<uint8_t>(16, 0).data(), 16));
    std::vector<uint8_t> mixed(16, 0xFF);
    mixed[5] = 0;
    EXPECT_FALSE(IsBlankVpd(mixed.data(), 16));
    std::vector<uint8_t> vpd = sampleVpd({{"SN", "S1"}});
    EXPECT_EQ(UpdateVpdField(vpd.data(), 512, "V9", "1"), 164);
    EXPECT_EQ(UpdateVpdField(vpd.data(), 0, "SN", "1"), 160);

    // Without RV the value is rewritten but the checksum cannot be made good.
    std::vector<uint8_t> noRv = {0x82, 1, 0, 'K', 0x90, 6, 0, 'S', 'N', 3, 'A', 'B', 'C', 0x78};
    EXPECT_EQ(UpdateVpdField(noRv.data(), static_cast<SD_UINT32>(noRv.size()), "SN", "XYZ"), 162);
    // Offset 9 holds the length 3 and offset 10 the first value byte, so the buffer has changed
    // even though the call returned 162.
    EXPECT_EQ(noRv[10], 'X');
}

TEST_F(Vpd, TagsAnywhereAndSerialReader)
{
    std::vector<uint8_t> vpd = sampleVpd({{"SN", "A\x82Z"}});
    vpd[0] = 0x11;
    // The leading tag is overwritten above, so the 0x82 inside the serial number is what satisfies
    // this check.
    EXPECT_EQ(verifyVpdStartTag(vpd.data(), 512), 0);
    EXPECT_EQ(verifyVpdStartTag(NULL, 512), 1);
    EXPECT_EQ(verifyVpdEndTag(std::vector<uint8_t>(8, 0).data(), 8), 2);
    std::vector<uint8_t> good = sampleVpd({{"SN", " SER42 "}});
    char serial[16] = "";
    EXPECT_EQ(getSerialNoFromVPD(good.data(), 512, serial, sizeof(serial)), 0);
    EXPECT_STREQ(serial, "SER42");
    EXPECT_EQ(getSerialNoFromVPD(good.data(), 512, NULL, 16), 163);
}

TEST_F(Vpd, DisplayOfAnAdaptersVpd)
{
    g_fake.vpd = sampleVpd({{"PN", "PX2"}, {"SN", " S42 "}, {"V3", " 08.05.63 "}, {"VV", "FFV03.05.01"}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetHBAVPDData(&port), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Product Identifier             : Kestra FC Adapter\n"), std::string::npos) << out;
    // The listing keeps the blanks around the serial number, whereas getSerialNoFromVPD strips
    // them.
    EXPECT_NE(out.find("Serial Number                  :  S42 \n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Firmware Version"), std::string::npos) << out;  // versions left out above chip type 12

    DUZDevice older = MakePort(0x2532);
    testing::internal::CaptureStdout();
    DisplayVpdInfo(&older, g_fake.vpd.data(), static_cast<SD_UINT32>(g_fake.vpd.size()));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Firmware Version               : 08.05.63\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Flash Image Version (Nexo)     : 030501\n"), std::string::npos) << out;

    g_fake.vpd = std::vector<uint8_t>(512, 0x11);
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetHBAVPDData(&port), 161);
    testing::internal::GetCapturedStdout();
}

}  // namespace
