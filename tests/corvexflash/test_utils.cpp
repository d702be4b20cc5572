// String, number and checksum utilities.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corememory.h"
#include "utils.h"

namespace {

// Tables of inputs and results pin down the return codes of the helpers, including those a caller
// would not expect, such as different codes for null and empty text. Several helpers change or
// fill a buffer of the caller, mid can hand back its previous result, and substring gives a block
// the caller must free. The last test goes to the file system.
struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

TEST(Utils, StriscmpResults)
{
    // -4 stands for different lengths, -2 for an empty first text, -3 for an empty second one, -1
    // for a difference or null. The first text is judged first, so two empty texts give -2 and not
    // 0.
    const CompareCase cases[] = {
        {"abc", "ABC", 0}, {"abc", "abcd", -4}, {"", "x", -2}, {"x", "", -3},
        {"", "", -2},      {"abc", "abd", -1},  {nullptr, "x", -1},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(striscmp(c.a, c.b), c.expected) << (c.a ? c.a : "NULL") << " vs " << c.b;
}

TEST(Utils, HexToDec)
{
    // Blanks are skipped: "1 F" is 1 * 16 + 15 = 31. Empty text gives 0, while null gives -1.
    const std::pair<const char*, int> cases[] = {{"1F", 31}, {"1 F", 31}, {"1G", -1}, {"", 0}, {"ff", 255}};
    for (const auto& c : cases)
        EXPECT_EQ(hexToDec(c.first), c.second) << c.first;
    EXPECT_EQ(hexToDec(nullptr), -1);
}

TEST(Utils, CheckNumberRefusesNonDigitsAndOverflow)
{
    EXPECT_EQ(CheckNumber("128"), 128);
    // Empty text cannot be told from "0" by the result.
    EXPECT_EQ(CheckNumber(""), 0);
    EXPECT_EQ(CheckNumber("12a"), -1);
    EXPECT_EQ(CheckNumber("99999999999999999999"), -1);
}

TEST(Utils, GetVersionSumsPartsOrWritesNA)
{
    // The numbers between the separators are added: 2 + 10 + 1 = 13. A sum of 0 overwrites the
    // text with "N/A", so even for "0" the buffer must have room for four characters.
    const struct {
        const char* text;
        int sum;
        const char* after;
    } cases[] = {
        {"2.10.01", 13, "2.10.01"}, {"0.0", 0, "N/A"}, {"0", 0, "N/A"}, {"", 0, "N/A"}, {"3 1\t2\n", 6, "3 1\t2\n"},
    };
    for (const auto& c : cases) {
        // getVersion may write into its argument, so it gets a copy and not the literal.
        char text[16];
        snprintf(text, sizeof(text), "%s", c.text);
        EXPECT_EQ(getVersion(text), c.sum) << c.text;
        EXPECT_STREQ(text, c.after) << c.text;
    }
    EXPECT_EQ(getVersion(nullptr), 0);
}

TEST(Utils, TrimRemovesBlanksAndTabsOnly)
{
    char text[] = "  a b\t";
    Trim(text);
    EXPECT_STREQ(text, "a b");
    char blank[] = " \t ";
    Trim(blank);
    EXPECT_STREQ(blank, "");
}

TEST(Utils, CleanStrSkipsOneLeadingBlankAndControls)
{
    char out[16];
    // The literal is split because "\x01c" would be read as one hex escape. The result 3 is the
    // length of the cleaned text; the two calls below return 0 for success instead.
    EXPECT_EQ(CleanStr(" ab\x01" "c", out), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(CleanStr3("v1.2x", out), 0);
    EXPECT_STREQ(out, "1.2");
    // The blank inside the text goes as well, not just the line end.
    EXPECT_EQ(StripEndWhiteSpace("a b\n", out), 0);
    EXPECT_STREQ(out, "ab");
}

TEST(Utils, IsWwpnValid)
{
    const SD_UINT8 ff[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const SD_UINT8 zero[8] = {0};
    const SD_UINT8 digits[8] = {0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30};
    const SD_UINT8 real[8] = {0x21, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(IsWwpnValid(ff), 0);
    EXPECT_EQ(IsWwpnValid(zero), 0);
    EXPECT_EQ(IsWwpnValid(digits), 0);
    EXPECT_EQ(IsWwpnValid(real), 1);
}

TEST(Utils, WwnParsing)
{
    const SD_UINT8 expected[8] = {0x21, 0x00, 0x00, 0x24, 0xff, 0x12, 0x34, 0x56};
    // Pairs may be separated by dash, colon or dot, even mixed in one text, and upper and lower
    // case count alike.
    const char* accepted[] = {"21000024ff123456", "21-00-00-24-ff-12-34-56", "21:00.00-24:FF.12-34:56"};
    for (const char* text : accepted) {
        SD_UINT8 out[8] = {0};
        EXPECT_EQ(WWNatoi(text, out), 0) << text;
        EXPECT_EQ(memcmp(out, expected, 8), 0) << text;
    }
    // One digit short, an unknown separator and a letter beyond f are each refused.
    const char* refused[] = {"21000024ff12345", "21-00-00-24-ff-12-34-5", "21_00_00_24_ff_12_34_56", "2100002gff123456"};
    for (const char* text : refused) {
        SD_UINT8 out[8] = {0};
        EXPECT_EQ(WWNatoi(text, out), -1) << text;
    }
    char textOut[17];
    // The buffer needs 17 characters for 16 digits and the closing null, which the result does not
    // count.
    EXPECT_EQ(GetStringWWN(expected, textOut, sizeof(textOut)), 16);
    EXPECT_STREQ(textOut, "21000024ff123456");
}

TEST(Utils, PortIdParsing)
{
    SD_UINT8 out[3] = {0};
    EXPECT_EQ(PortIDatoi("0a-0b-0c", out), 0);
    EXPECT_EQ(out[2], 0x0c);
    // The colon that WWNatoi accepts is refused here.
    EXPECT_EQ(PortIDatoi("0a:0b:0c", out), -1);
    EXPECT_EQ(PortIDatoi("0a0b", out), -1);
}

TEST(Utils, Checksum32RoundTrip)
{
    std::vector<SD_UINT8> buffer(64);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<SD_UINT8>(i * 7 + 3);
    // The sum is stored at offset 8 so that the check over all 64 bytes comes to 0.
    ComputeChecksum32(buffer.data(), 64, 8, 1);
    EXPECT_EQ(VerifyChecksum32(buffer.data(), 64, 8), 0u);
    // This stores two bytes at offset 2, low byte first. They lie in the range of the 32-bit sum,
    // which is why that one was verified before.
    SD_UINT16 sum16 = ComputeChecksum16(buffer.data(), 64, 2, 1);
    EXPECT_EQ(buffer[2] | (buffer[3] << 8), sum16);
    // Four bytes at offset 62 would end at 66, beyond the 64 of the buffer.
    EXPECT_EQ(ComputeChecksum32(buffer.data(), 64, 62, 1), 0u) << "field past the end is refused";
}

TEST(Utils, LeftRightMid)
{
    EXPECT_STREQ(left("abcdef", 2), "ab");
    EXPECT_STREQ(right("abcdef", 2), "ef");
    EXPECT_STREQ(mid("abcdef", 1, 3), "bcd");
    // 5 + 3 = 8 goes past the six characters, so mid leaves its result alone. The check depends on
    // the call directly before it.
    EXPECT_STREQ(mid("abcdef", 5, 3), "bcd") << "keeps the previous result";
    EXPECT_EQ(left("abc", 1024), nullptr);
    char* part = substring("abcdef", 2, 3);
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "cde");
    // substring returns an allocated block, which goes back through CoreFree.
    CoreFree(part);
    // 2 + 2 = 4 goes past the end, and here that gives null, unlike mid.
    EXPECT_EQ(substring("abc", 2, 2), nullptr);
}

TEST(Utils, FindbitAndSpeed)
{
    // Bit 15 is the only one set in 0x8000. The last argument is the bit value asked for: 1 is
    // found, 0 gives -1.
    EXPECT_EQ(findbit(0x8000, 15, 1), 1);
    EXPECT_EQ(findbit(0x8000, 15, 0), -1);
    // The argument is a code, not a speed: 16 stands for 10, although 32 happens to give 32.
    EXPECT_EQ(ConvertPortSpeedToDecimal(16), 10u);
    EXPECT_EQ(ConvertPortSpeedToDecimal(32), 32u);
}

}  // namespace

namespace {

TEST(Utils, DumpToFileWritesAndReadsBackOrFails)
{
    std::string path = std::string(KESTRA_TEST_TMP) + "/dump-to-file.bin";
    std::vector<SD_UINT8> data(10000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<SD_UINT8>(i * 7);
    // The call gets a copy, so data can prove that the buffer holds the same bytes afterwards.
    std::vector<SD_UINT8> buf = data;
    EXPECT_EQ(DumpToFile(NULL, buf.data(), static_cast<SD_UINT32>(buf.size()), path.c_str()), 0);
    EXPECT_EQ(buf, data);

    // A device that takes no bytes: a write that only partly lands is a failure, not success.
    for (SD_UINT32 size : {16u, 10000u}) {
        // /dev/full refuses writes for lack of space. A small amount may sit in a buffer until
        // flush or close, so an error at that stage has to count too.
        std::vector<SD_UINT8> copy(data);
        EXPECT_EQ(DumpToFile(NULL, copy.data(), size, "/dev/full"), -1) << size;
    }
    EXPECT_EQ(DumpToFile(NULL, buf.data(), 16, (std::string(KESTRA_TEST_TMP) + "/no/such/dir/f").c_str()), -1);
}

}  // namespace
