// Adapter property file: plain and enciphered readers, lookup and the hexadecimal-text cipher.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "corelog.h"
#include "corememory.h"
#include "hexcipher.h"
#include "krcoutil.h"
#include "oss.h"
#include "subsystemlist.h"

namespace {

// Feeds small files to the plain and enciphered readers and compares the rows of the returned
// list, then covers the lookup, the text and file helpers and the hexadecimal cipher. WriteFile
// puts content on disk, Encipher prepares the binary form with the library's own cipher, and Rows
// copies the linked list into strings. ListGuard frees the list when a test ends, also after a
// failed assertion. A list starts with a row in front of the data, so file lines begin at index 1.
const char kTestKey[] = "0123456789abcdefghijklmnopqrstuvwx";  // 34 characters

// Creates the directory on each call, so a test for an absent file fails on the file and not on a
// missing directory.
std::string Scratch(const std::string& name)
{
    std::string dir = std::string(KESTRA_TEST_TMP) + "/devices/subsystem";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

// Binary mode keeps "\n" and "\r\n" exactly as given, which the line-end cases depend on. The
// temporary stream closes at the end of its statement, so the content is on disk before a reader
// opens the path.
std::string WriteFile(const std::string& name, const std::string& content)
{
    std::string path = Scratch(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string Encipher(const std::string& plain, const char* key)
{
    std::vector<SD_UINT8> data(plain.begin(), plain.end());
    // Rounds up to whole 8-byte blocks with zero bytes: 41 becomes 48, 40 stays 40 and an empty
    // text stays empty.
    data.resize((data.size() + 7) / 8 * 8, 0);
    BLOWFISH_CTX context;
    BlowfishInit(&context, reinterpret_cast<const SD_UINT8*>(key), static_cast<SD_INT16>(strlen(key)));
    BlowfishEncryptBuffer(&context, data.data(), data.data(), static_cast<SD_UINT32>(data.size()));
    return std::string(data.begin(), data.end());
}

struct Row {
    std::string adapter, vendor, nxc, desc, supported, vi, yrv;
};

// A null list gives an empty vector, so a failed read shows up as a wrong row count instead of a
// crash.
std::vector<Row> Rows(SubSystemIDList* list)
{
    std::vector<Row> rows;
    for (SubSystemIDList* r = list; r != nullptr; r = r->next)
        rows.push_back({r->AdapterID, r->VendorID, r->NXC, r->Desc, r->Supported, r->SupportedVI, r->SupportedYRV});
    return rows;
}

// Takes over the list passed in; get() only lends the pointer, which must not be used after the
// guard is gone.
class ListGuard {
public:
    explicit ListGuard(SubSystemIDList* list) : list_(list) {}
    ~ListGuard() { DeleteSubSystemIDList(&list_); }
    SubSystemIDList* get() const { return list_; }

private:
    SubSystemIDList* list_;
};

struct PlainCase {
    const char* name;
    const char* content;
    std::vector<Row> rows;  // behind the empty first row
};

// The last field read keeps its line end, so "TRUE\n" is expected with five fields, while an
// eighth field leaves the seventh without one. Fields six and seven become FALSE when absent, and
// a line with only three commas gives no row. Over-long values are cut to nine characters:
// "NXC-TOO-LONG-WORD" becomes "NXC-TOO-L", and a cut last field loses its line end too.
const PlainCase kPlainCases[] = {
    {"FiveFieldsKeepLineEnd",
     "0x0100,0x1077,2312,KX2342 board,TRUE\n",
     {{"0x0100", "0x1077", "2312", "KX2342 board", "TRUE\n", "FALSE", "FALSE"}}},
    {"SevenFieldsAndMoreIgnored",
     "0x0137,0x1077,2432,Two ports,TRUE,FALSE,TRUE,extra\r\n",
     {{"0x0137", "0x1077", "2432", "Two ports", "TRUE", "FALSE", "TRUE"}}},
    {"ThreeCommasSkipped", "0x0100,0x1077,2312,only four\n", {}},
    {"RunOfCommasIsOneSeparator",
     "0x0100,,0x1077,2312,desc,TRUE\n",
     {{"0x0100", "0x1077", "2312", "desc", "TRUE\n", "FALSE", "FALSE"}}},
    {"BlanksKeptInsideFields",
     " 0x0100 ,0x1077, 2312 ,a b c,FALSE\n",
     {{" 0x0100 ", "0x1077", " 2312 ", "a b c", "FALSE\n", "FALSE", "FALSE"}}},
    {"LongValuesCut",
     "0x0100,0x1077,NXC-TOO-LONG-WORD,d,SUPPORTED-TOO-LONG\n",
     {{"0x0100", "0x1077", "NXC-TOO-L", "d", "SUPPORTED", "FALSE", "FALSE"}}},
    {"EmptyFile", "", {}},
};

class PlainReader : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainReader, Rows)
{
    const PlainCase& c = GetParam();
    ListGuard list(BuildSubSystemListFromFile(WriteFile(std::string(c.name) + ".txt", c.content).c_str()));
    // Even an empty file gives a list here, holding just the empty first row; null is kept for a
    // file that cannot be read.
    ASSERT_NE(list.get(), nullptr);
    std::vector<Row> rows = Rows(list.get());
    // Must stop the test on a mismatch, because the loop below indexes one past each expected row.
    ASSERT_EQ(rows.size(), c.rows.size() + 1);
    EXPECT_EQ(rows[0].adapter, "");
    for (size_t i = 0; i < c.rows.size(); ++i) {
        const Row& want = c.rows[i];
        const Row& got = rows[i + 1];
        EXPECT_EQ(got.adapter, want.adapter);
        EXPECT_EQ(got.vendor, want.vendor);
        EXPECT_EQ(got.nxc, want.nxc);
        EXPECT_EQ(got.desc, want.desc);
        EXPECT_EQ(got.supported, want.supported);
        EXPECT_EQ(got.vi, want.vi);
        EXPECT_EQ(got.yrv, want.yrv);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlainReader, ::testing::ValuesIn(kPlainCases), CaseName<PlainCase>);

TEST(SubSystemList, MissingFileGivesNoList)
{
    EXPECT_EQ(BuildSubSystemListFromFile(Scratch("absent.txt").c_str()), nullptr);
    EXPECT_EQ(BuildSubSystemListFromEncryptedFile(Scratch("absent.bin").c_str(), kTestKey, 34), nullptr);
}

TEST(SubSystemList, LookupNeedsUpperCaseHexWithPrefix)
{
    ListGuard list(BuildSubSystemListFromFile(
        WriteFile("lookup.txt", "0x00ab,0x1077,a,lower,TRUE\n0X00AB,0x1077,b,prefix,TRUE\n0x00AB,0x1077,c,good,TRUE\n")
            .c_str()));
    // The rows differ only in how the adapter ID is spelled; 0xAB matches the text "0x00AB", not
    // the lower-case digits or the "0X" prefix.
    SubSystemIDList* row = FindSubSystemInSubSystemList(list.get(), 0xAB, 0x1077);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->Desc, "good");
    EXPECT_EQ(FindSubSystemInSubSystemList(list.get(), 0xAB, 0x1014), nullptr);
    // Three file lines plus the empty first row.
    EXPECT_EQ(CountSubSystemID(list.get()), 4);
}

TEST(SubSystemList, EncipheredRoundTrip)
{
    std::string plain = "0x0137,0x1077,2432,Two ports,TRUE,FALSE\n0x02E1,0x1077,2071,Corsac,TRUE,TRUE,FALSE\n";
    std::string path = WriteFile("round.bin", Encipher(plain, kTestKey));
    ListGuard list(BuildSubSystemListFromEncryptedFile(path.c_str(), kTestKey, 34));
    std::vector<Row> rows = Rows(list.get());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].adapter, "0x0137");
    // The first line has six fields, so its sixth keeps the line end and the seventh is the
    // default without one.
    EXPECT_EQ(rows[1].vi, "FALSE\n");
    EXPECT_EQ(rows[1].yrv, "FALSE");
    EXPECT_EQ(rows[2].desc, "Corsac");
    EXPECT_EQ(rows[2].yrv, "FALSE\n");
}

TEST(SubSystemList, EncipheredNeedsSixFields)
{
    std::string plain = "0x0137,0x1077,2432,Two ports,TRUE\n";
    std::string path = WriteFile("five.bin", Encipher(plain, kTestKey));
    // The plain reader accepts such a five-field line; here it yields no row, and the result is
    // null and not a list with only the empty row.
    EXPECT_EQ(BuildSubSystemListFromEncryptedFile(path.c_str(), kTestKey, 34), nullptr);
}

TEST(SubSystemList, WrongKeyOrPlainTextGivesNoList)
{
    std::string plain = "0x0137,0x1077,2432,Two ports,TRUE,FALSE\n";
    std::string enciphered = WriteFile("wrongkey.bin", Encipher(plain, kTestKey));
    // This key is also 34 characters long, so only its content differs from the right one.
    EXPECT_EQ(BuildSubSystemListFromEncryptedFile(enciphered.c_str(), "another key of thirty-four chars!!", 34),
              nullptr);
    std::string clear = WriteFile("clear.txt", plain);
    EXPECT_EQ(BuildSubSystemListFromEncryptedFile(clear.c_str(), kTestKey, 34), nullptr);
    ListGuard fallback(BuildSubSystemListFromFile(clear.c_str()));
    EXPECT_EQ(CountSubSystemID(fallback.get()), 2);
}

TEST(SubSystemList, LengthNotMultipleOfEightSpoilsOnlyTheLastBlock)
{
    std::string plain = "0x0137,0x1077,2432,Two ports,TRUE,FALSE\n0x02E1,0x1077,2071,Corsac,TRUE,TRUE\n";
    std::string enciphered = Encipher(plain, kTestKey);
    // The text is 76 bytes, padded to 80; cutting 3 leaves 77, so the tenth block is incomplete.
    // The first line fills bytes 0 to 39 and is not touched, and the damage falls on the end of
    // the second line, whose fate the test leaves open.
    std::string path = WriteFile("short.bin", enciphered.substr(0, enciphered.size() - 3));
    ListGuard list(BuildSubSystemListFromEncryptedFile(path.c_str(), kTestKey, 34));
    std::vector<Row> rows = Rows(list.get());
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1].adapter, "0x0137");
    EXPECT_EQ(rows[1].desc, "Two ports");
}

TEST(SubSystemList, EmptyEncipheredFileGivesNoList)
{
    EXPECT_EQ(BuildSubSystemListFromEncryptedFile(WriteFile("empty.bin", "").c_str(), kTestKey, 34), nullptr);
}

TEST(SubSystemList, RightTrimKeepsTheTail)
{
    // The count is the number of characters kept from the end, and a count above the length keeps
    // the whole text. The result is a new allocation that the caller frees with CoreFree.
    char* two = RightTrim("abcdef", 2);
    char* all = RightTrim("abcdef", 10);
    EXPECT_STREQ(two, "ef");
    EXPECT_STREQ(all, "abcdef");
    EXPECT_EQ(RightTrim(nullptr, 2), nullptr);
    CoreFree(two);
    CoreFree(all);
}

TEST(SubSystemList, CheckConfigFileRefusesDirectoriesAndMissingFiles)
{
    EXPECT_EQ(CoreCheckConfigFile(WriteFile("config.txt", "x").c_str()), 0);
    EXPECT_EQ(CoreCheckConfigFile(std::string(KESTRA_TEST_TMP).c_str()), -1);
    EXPECT_EQ(CoreCheckConfigFile(Scratch("none.txt").c_str()), -1);
    EXPECT_EQ(CoreCheckConfigFile(nullptr), -1);
}

class HexCipher : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own directory, named after it, so key files do not mix. The key file
        // and the path are in place before CoreInitialize, and the length passed on includes the
        // terminating null.
        std::string dir = std::string(KESTRA_TEST_TMP) + "/devices/hexcipher/" +
                          testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "agent.properties") << "node.agent.hex.cipher.key=0011223344aAbB\n";
        OSSSetConfigPath(dir.c_str(), static_cast<SD_UINT32>(dir.size() + 1));
        CoreInitialize();
    }
};

TEST_F(HexCipher, NineCharactersRoundTripInTwoBlocks)
{
    char hex[33];
    // Nine characters are padded to 16 bytes, which makes 32 digits; with the null the buffer
    // needs 33.
    ASSERT_EQ(CoreEncryptHexBuffer(hex, sizeof(hex), "secret-9c"), 0);
    EXPECT_EQ(strlen(hex), 32u);
    SD_UINT8 clear[16];
    // The 0xEE fill proves that the zero padding after the text was written by the call.
    memset(clear, 0xEE, sizeof(clear));
    ASSERT_EQ(CoreDecryptHexBuffer(clear, sizeof(clear), hex, 32), 0);
    EXPECT_EQ(memcmp(clear, "secret-9c\0\0\0\0\0\0\0", 16), 0);
}

TEST_F(HexCipher, RefusesShortOutputAndEmptyText)
{
    char hex[32];
    // One byte short: the 32 digits would fit, but not their terminating null.
    EXPECT_EQ(CoreEncryptHexBuffer(hex, sizeof(hex), "secret-9c"), -1);
    EXPECT_EQ(CoreEncryptHexBuffer(hex, sizeof(hex), ""), -1);
    EXPECT_EQ(CoreEncryptHexBuffer(hex, sizeof(hex), nullptr), -1);
}

}  // namespace
