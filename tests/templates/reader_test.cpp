// The two template readers line by line, and the reading procedure over whole templates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "template_fixture.h"
#include "templatelang.h"

namespace {

// Checks how template lines become bytes, first line by line and then over whole templates. A line
// is classified, its bit width taken from the bracketed range, its byte count computed and its
// bytes fetched, in that order, because the getters without a line argument answer from what the
// earlier calls left behind. A field that ends inside a byte leaves pending bits, which the caller
// passes to the sizing call of the next line. The later tests run the complete procedure and
// compare status, end offset and buffer.
struct LineCase {
    const char* name;
    const char* line;
    SD_UINT16 boardConfigType;
    SD_UINT16 fwAreaType;
    SD_INT32 boardConfigWidth;
    SD_INT32 fwAreaWidth;
    SD_INT32 count;  // bytes of the field, -1 refused
    std::vector<uint8_t> bytes;
    SD_UINT32 pending;
};

// Values are hexadecimal with or without the h, so 10 gives 0x10, while a 0x prefix gives all
// ones. In a bound only the lower-case h means hexadecimal: 3FFH counts as decimal 3, two bits
// wide, which makes one byte with 2 bits pending. For 4294967295 the readers differ, 32 bits
// against 31, and 31 bits make four bytes with 7 pending.
const LineCase kLines[] = {
    {"Comment", "  ; Signature [0-FFh] = 1h\n", 0x0001, 0x0001, 0, 0, 0, {}, 0},
    {"TenCharacters", "abcdefghi\n", 0x0001, 0x0001, 0, 0, 0, {}, 0},
    {"ElevenCharacters", "abcdefghij\n", 0x0000, 0x0000, 0, 0, 0, {}, 0},
    {"MajorVersionNumber", "Major Version Number [0-FFh] = 3h\n", 0x0024, 0x0004, 8, 8, 1, {3}, 0},
    {"MinorSubmin", "file version minor_submin [0-FFh] = 2\n", 0x0024, 0x0204, 8, 8, 1, {2}, 0},
    {"ChecksumInValue", "Reserved word [0-FFFFFFFFh] = checksum\n", 0x0014, 0x0024, 32, 32, 4, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
    {"PlainTenIsSixteen", "Some field [0-FFh] = 10\n", 0x0004, 0x0004, 8, 8, 1, {0x10}, 0},
    {"SuffixLower", "Some field [0-FFh] = 10h\n", 0x0004, 0x0004, 8, 8, 1, {0x10}, 0},
    {"SuffixUpper", "Some field [0-FFh] = 10H\n", 0x0004, 0x0004, 8, 8, 1, {0x10}, 0},
    {"CPrefixIsAllOnes", "Some field [0-FFFFFFFFh] = 0x10\n", 0x0004, 0x0004, 32, 32, 4, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
    {"HexBound", "Some field [0-0FFh] = 1\n", 0x0004, 0x0004, 8, 8, 1, {1}, 0},
    {"DecimalBound", "Some field [0-255] = 1\n", 0x0004, 0x0004, 8, 8, 1, {1}, 0},
    {"UpperHIsDecimal", "Some field [0-3FFH] = 3\n", 0x0004, 0x0004, 2, 2, 1, {3}, 2},
    {"LargestDecimal", "Some field [0-4294967295] = 1\n", 0x0004, 0x0004, 32, 31, 4, {1, 0, 0, 0}, 7},
    {"EmptyValue", "Some field [0-FFh] = \n", 0x0004, 0x0004, 8, 8, -1, {}, 0},
    {"NoHexDigit", "Some field [0-FFh] = zz\n", 0x0004, 0x0004, 8, 8, -1, {}, 0},
    {"WidthZero", "Some field [0-0] = 5\n", 0x0004, 0x0004, 0, 0, 0, {}, 0},
    {"WiderThanField", "Some field [0-FFh] = 1FFh\n", 0x0004, 0x0004, 8, 8, -1, {}, 0},
    {"VendorKeyword", "Subsystem Vendor ID [0-FFFFh] = 1077h\n", 0x1004, 0x0044, 16, 16, 2, {0x77, 0x10}, 0},
    {"SerdesSignature", "signature [0-FFFFFFFFh] = 28534C55h\n", 0x0084, 0x0104, 32, 32, 4, {0x55, 0x4C, 0x53, 0x28}, 0},
    {"CharField", "Model [\"8\"] = \"KLE2742X\"\n", 0x0002, 0x0002, 0, 0, 0, {}, 0},
};

class Reader : public ::testing::TestWithParam<LineCase> {};

TEST_P(Reader, ClassWidthAndBytes)
{
    const LineCase& c = GetParam();
    char bc[128];
    char fa[128];
    snprintf(bc, sizeof bc, "%s", c.line);
    snprintf(fa, sizeof fa, "%s", c.line);
    SD_INT16 bcIndex = parseTamselBoardConfigDataType(bc);
    SD_INT16 faIndex = parseFwAreaDataType(fa);
    EXPECT_EQ(getBcDataType(), c.boardConfigType);
    EXPECT_EQ(getFwAreaDataType(), c.fwAreaType);
    // Comments, unclassified lines and character fields end here, so the zero widths in their rows
    // are not compared.
    if ((c.fwAreaType & TPL_FIELD_NUM) == 0)
        return;
    EXPECT_EQ(getBcDataNumSize(bc, bcIndex), c.boardConfigWidth);
    SD_INT32 width = getFwAreaDataNumSize(fa, faIndex);
    EXPECT_EQ(width, c.fwAreaWidth);
    EXPECT_EQ(getFwAreaDataNumBufSize(fa, width, 0, 0), c.count);
    // Nothing to fetch for 0, and a refused field's -1 would become a huge vector size in the cast
    // below.
    if (c.count <= 0)
        return;
    std::vector<uint8_t> bytes(static_cast<size_t>(c.count));
    getFwAreaDataNum(bytes.data());
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(getFwAreaDataNumBufUsed(), c.pending);
}

INSTANTIATE_TEST_SUITE_P(Lines, Reader, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(ReaderText, BoardConfigFieldListOfTheThirdClassifier)
{
    const std::pair<const char*, SD_UINT16> lines[] = {
        {"BB_SC_N enable [0-1h] = 1\n", 0x4004},
        {"BB_SC_N credit [0-Fh] = 1\n", 0x0014},
        {"Subsystem Device ID [0-FFFFh] = 1\n", 0x0084},
        {"HostFECsupport [0-1h] = 1\n", 0x2004},
    };
    for (const auto& l : lines) {
        char line[64];
        snprintf(line, sizeof line, "%s", l.first);
        parseBcDataType(line);
        EXPECT_EQ(getBcDataType(), l.second) << l.first;
    }
}

TEST(ReaderText, CharacterFieldCopiesOnlyTextOfItsLength)
{
    char line[] = "Model [\"8\"] = \"KLE2742X\"\n";
    SD_INT16 index = parseTamselBoardConfigDataType(line);
    ASSERT_EQ(getBcDataCharSize(line, index), 8);
    char text[16];
    memset(text, 'Z', sizeof text);
    getBcDataChar(line, 8, text, sizeof text);
    EXPECT_EQ(std::string(text, 8), "KLE2742X");
    // The text has eight characters and the field six: it is not cut to fit, the field is filled
    // with NULs instead.
    getBcDataChar(line, 6, text, sizeof text);
    EXPECT_EQ(std::string(text, 6), std::string(6, '\0'));
}

TEST(ReaderText, PendingBitsAreCarried)
{
    char first[] = "Low nibble [0-Fh] = A\n";
    SD_INT16 index = parseFwAreaDataType(first);
    ASSERT_EQ(getFwAreaDataNumBufSize(first, getFwAreaDataNumSize(first, index), 0, 0), 1);
    EXPECT_EQ(getFwAreaDataNumBufUsed(), 4u);
    char second[] = "Twelve bits [0-FFFh] = 123\n";
    index = parseFwAreaDataType(second);
    // The pending 0xA goes below the new value: 0x123 shifted left by 4 plus 0xA is 0x123A, 16
    // bits stored low byte first with nothing left over.
    ASSERT_EQ(getFwAreaDataNumBufSize(second, getFwAreaDataNumSize(second, index), 0x0A, 4), 2);
    uint8_t bytes[2];
    getFwAreaDataNum(bytes);
    EXPECT_EQ(bytes[0], 0x3A);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(getFwAreaDataNumBufUsed(), 0u);

    char wide[] = "Whole word [0-FFFFFFFFh] = 87654321\n";
    index = parseFwAreaDataType(wide);
    // 4 pending and 32 new bits make 36, so five bytes are needed, and the fifth is expected to be
    // 0.
    ASSERT_EQ(getFwAreaDataNumBufSize(wide, getFwAreaDataNumSize(wide, index), 0x0A, 4), 5);
    uint8_t five[5];
    getFwAreaDataNum(five);
    EXPECT_EQ(five[0], 0x1A);
    EXPECT_EQ(five[3], 0x76);
    EXPECT_EQ(five[4], 0x00);

    char zero[] = "Nothing wide [0-0] = 1\n";
    index = parseFwAreaDataType(zero);
    // A field of width zero adds no bits, so 3 stay pending, but its value still lands above them:
    // 5 + (1 << 3) = 0x0D.
    ASSERT_EQ(getFwAreaDataNumBufSize(zero, getFwAreaDataNumSize(zero, index), 0x05, 3), 1);
    getFwAreaDataNum(bytes);
    EXPECT_EQ(bytes[0], 0x0D);
    EXPECT_EQ(getFwAreaDataNumBufUsed(), 3u);
}

class Procedure : public TemplateTest {
protected:
    // Writes the text to a file and reads it with the firmware area reader into the caller's
    // buffer, whose size is the limit. The end offset is kept in end_ whatever the status.
    SD_INT32 Read(const std::string& text, std::vector<uint8_t>& buffer)
    {
        std::string path = WriteTemplate("t.dat", text);
        TemplateReading reading;
        memset(&reading, 0, sizeof reading);
        reading.reader = TEMPLATE_FW_AREA;
        reading.sizing = TEMPLATE_PROBE_BY_READING;
        reading.charFieldSize = TEMPLATE_CHAR_FIELD_SIZE;
        reading.name = "test";
        reading.buffer = buffer.data();
        reading.size = static_cast<SD_UINT32>(buffer.size());
        SD_INT32 status = ReadTemplateIntoBuffer(path.c_str(), &reading);
        end_ = reading.offset;
        return status;
    }
    SD_UINT32 end_ = 0;
};

TEST_F(Procedure, PacksFieldsAndDropsBitsPendingAtTheEnd)
{
    std::vector<uint8_t> buffer(8, 0xEE);
    // 4 + 12 bits fill two bytes. The last nibble never completes a byte, so the offset stays at 2
    // and the third byte keeps its 0xEE.
    ASSERT_EQ(Read("Low nibble [0-Fh] = A\nTwelve bits [0-FFFh] = 123\nTail nibble [0-Fh] = 5\n", buffer), 0);
    EXPECT_EQ(end_, 2u);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{0x3A, 0x12, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(Procedure, Refusals)
{
    struct Refusal {
        const char* text;
        SD_INT32 status;
    };
    // Only the empty template gives 13. 100 is read as 0x100, nine bits for an eight-bit field;
    // three words need 12 bytes and the nine characters 9, but the buffer has 8.
    const Refusal cases[] = {
        {"", 13},
        {"Byte one [0-FFh] = 1\nNo value   [0-FFh] =\n", 15},
        {"Nothing wide [0-0] = 1\n", 15},
        {"Too wide [0-FFh] = 100\n", 15},
        {"Word one [0-FFFFFFFFh] = 1\nWord two [0-FFFFFFFFh] = 2\nWord 3 [0-FFFFFFFFh] = 3\n", 15},
        {"Long text [\"600\"] = \"x\"\n", 15},
        {"Beyond    [\"9\"] = \"123456789\"\n", 15},
    };
    for (const Refusal& c : cases) {
        std::vector<uint8_t> buffer(8, 0);
        EXPECT_EQ(Read(c.text, buffer), c.status) << c.text;
    }
    TemplateReading reading;
    memset(&reading, 0, sizeof reading);
    EXPECT_EQ(ReadTemplateIntoBuffer((dir_ + "/missing.dat").c_str(), &reading), 1);
}

// The reading from memory takes the lines as fgets takes them from the file: at most 99 characters
// at a time, a NUL ending the line's text, the last line without its newline.
TEST_F(Procedure, TextInMemoryIsReadLineByLineAsFromTheFile)
{
    struct Case {
        std::string text;
        SD_INT32 status;
        std::vector<uint8_t> bytes;
    };
    // With 99 x's the first piece ends just before the bracket, so the rest is read as a field of
    // its own and gives 0x5A. With 98 the bracket is left in the first piece and the template is
    // refused. The explicit length 60 keeps the text behind the embedded NUL: the second field on
    // that line is ignored, but the next line is still read and gives 3.
    const Case cases[] = {
        {"Byte one [0-FFh] = 1\nWord two [0-FFFFh] = 1234", 0, {0x01, 0x34, 0x12}},
        {"Byte one [0-FFh] = 1\r\n; comment\r\nByte two [0-FFh] = 2\r\n", 0, {0x01, 0x02}},
        {std::string(99, 'x') + "[0-FFh] = 5A\nByte [0-FFh] = 7\n", 0, {0x5A, 0x07}},
        {std::string(98, 'x') + "[0-FFh] = 5A\nByte [0-FFh] = 7\n", 15, {}},
        {std::string("Byte one [0-FFh] = 1\0 Byte [0-FFh] = 2\nByte two [0-FFh] = 3\n", 60), 0, {0x01, 0x03}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(16, 0xEE);
        TemplateReading reading;
        memset(&reading, 0, sizeof reading);
        reading.reader = TEMPLATE_FW_AREA;
        reading.charFieldSize = TEMPLATE_CHAR_FIELD_SIZE;
        reading.name = "test";
        reading.buffer = buffer.data();
        reading.size = static_cast<SD_UINT32>(buffer.size());
        EXPECT_EQ(ReadTemplateText(c.text.data(), c.text.size(), &reading), c.status) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + reading.offset), c.bytes) << c.text;
        std::vector<uint8_t> fromFile(16, 0xEE);
        EXPECT_EQ(Read(c.text, fromFile), c.status) << c.text;
        // Compares the whole buffers, so bytes beyond the end offset must agree as well.
        EXPECT_EQ(fromFile, buffer) << c.text;
    }
}

TEST_F(Procedure, LookupNamesTheAdapterDirectory)
{
    WriteTemplate("K27FWA.dat", "x", 0x1077, 0x02A1);
    char path[TEMPLATE_PATH_SIZE];
    ASSERT_EQ(FindMatchingPayloadFile("K27FWA.dat", path, sizeof path, 0x02A1, 0x1077), 1);
    EXPECT_EQ(std::string(path), dir_ + "/x1077x02A1/K27FWA.dat");
    EXPECT_EQ(FindMatchingPayloadFile("K28FWA.dat", path, sizeof path, 0x02A1, 0x1077), 0);
    // The file exists, but its full path does not fit in 40 bytes: the lookup must answer 0 with
    // an empty string, not a shortened path.
    char small[40];
    EXPECT_EQ(FindMatchingPayloadFile("K27FWA.dat", small, sizeof small, 0x02A1, 0x1077), 0);
    EXPECT_EQ(small[0], '\0');
}

}  // namespace
