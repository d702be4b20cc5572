// Core helpers: allocator, files, conversions, text replacement, strings, CRC and switches.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "corelog.h"
#include "corememory.h"
#include "corestrings.h"
#include "prefs.h"

namespace {

// The result of mkdir is ignored because the directory usually exists already. Only its last level
// is created, so the parent must be there.
std::string TempPath(const char* name)
{
    mkdir(KESTRA_TEST_TMP, 0755);
    return std::string(KESTRA_TEST_TMP) + "/" + name;
}

TEST(CoreMemory, ZeroSizeAndNull)
{
    // A size of zero yields null rather than an empty block, and CoreFree must accept that null.
    EXPECT_EQ(CoreZMalloc(0), nullptr);
    CoreFree(nullptr);
    unsigned char* block = static_cast<unsigned char*>(CoreZMalloc(32));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(block[i], 0);
    CoreFree(block);
}

TEST(CoreFile, ReadFileToBuffer)
{
    std::string path = TempPath("core_read.bin");
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::string content(3000, 'x');
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
    SD_UINT8* buffer = nullptr;
    SD_INT32 size = 0;
    // On success the callee allocates the buffer and the caller releases it with CoreFree.
    ASSERT_EQ(CoreReadFileToBuffer(&buffer, path.c_str(), &size), 0);
    EXPECT_EQ(size, 3000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3000), content);
    CoreFree(buffer);
    EXPECT_EQ(CoreReadFileToBuffer(&buffer, TempPath("missing.bin").c_str(), &size), -1);
}

TEST(CoreFile, CopyAndPermission)
{
    std::string source = TempPath("core_copy_src.txt");
    std::string target = TempPath("core_copy_dst.txt");
    FILE* file = fopen(source.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("hello", file);
    fclose(file);
    // The copy is read back through CoreReadFileToBuffer, so a return of 0 alone does not pass:
    // the target must hold the 5 bytes of "hello".
    EXPECT_EQ(CoreCopyFile(source.c_str(), target.c_str()), 0);
    SD_UINT8* buffer = nullptr;
    SD_INT32 size = 0;
    ASSERT_EQ(CoreReadFileToBuffer(&buffer, target.c_str(), &size), 0);
    EXPECT_EQ(size, 5);
    CoreFree(buffer);
    EXPECT_EQ(CoreGetFilePermission(source.c_str(), 3), -1);
    // Success returns the requested mode, 4, and not 0.
    EXPECT_EQ(CoreGetFilePermission(source.c_str(), 4), 4);
    EXPECT_EQ(CoreGetFilePermission(TempPath("nothing").c_str(), 4), -1);
}

TEST(CoreConvert, NarrowingConversions)
{
    SD_UINT8 byte = 0x55;
    // Success does not mean the value fitted: 0x0123 is cut to its low byte 0x23. The rejected
    // 0x8000 leaves the target at 0x23.
    EXPECT_EQ(CoreUnShortPtrToUnsignedChar(0x0123, &byte), 0);
    EXPECT_EQ(byte, 0x23);
    EXPECT_EQ(CoreUnShortPtrToUnsignedChar(0x8000, &byte), -1);
    EXPECT_EQ(byte, 0x23);
    SD_INT32 value = 7;
    // 0x80000000 is one more than a signed 32-bit value can hold, so the old 7 must survive.
    EXPECT_EQ(CoreUnIntPtrToLong(0x80000000u, &value), -1);
    EXPECT_EQ(value, 7);
    SD_UINT32 narrow = 0;
    EXPECT_EQ(CoreUnInt64PtrToULong(0x100000000ull, &narrow), -1);
    EXPECT_EQ(CoreUnInt64PtrToULong(0xFFFFFFFFull, &narrow), 0);
    SD_INT16 shortValue = 0;
    // Only the low 16 bits are kept: 0x18000 becomes 0x8000, which reads as -32768 when signed.
    EXPECT_EQ(CoreIntPtrToShort(0x18000, &shortValue), 0);
    EXPECT_EQ(shortValue, static_cast<SD_INT16>(-32768));
}

TEST(CoreConvert, LunSize)
{
    // maxLba is multiplied by the block size as it stands, without adding one, and the result is
    // rounded down: 2097151 x 512 is just under 1024 MiB, so 1023. Results too large for 32 bits
    // give 0, as 0x80000000 x 2 MiB does. The last row overflows 64 bits and would wrap to 4 MiB,
    // but 0 is expected.
    struct {
        SD_UINT64 maxLba;
        SD_UINT32 blockSize;
        SD_UINT32 mebibytes;
    } const cases[] = {
        {2097151, 512, 1023u},
        {255, 4096, 0u},
        {1000, 0, 0u},
        {10, 0x200000, 20u},
        {0x7FFFFFFFull, 0x200000, 0xFFFFFFFEu},
        {0x80000000ull, 0x200000, 0u},
        {(1ull << 62) + 1, 0x400000, 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CoreCalcLunSize(c.maxLba, c.blockSize), c.mebibytes) << c.maxLba << " x " << c.blockSize;
}

TEST(CoreConvert, ReplaceString)
{
    char out[512] = "";
    EXPECT_EQ(CoreReplaceString("abcX", "abc", "Z", out), 0);
    EXPECT_STREQ(out, "ZX");
    // Inserted text is not searched again; otherwise replacing "-" with "--" would never end.
    EXPECT_EQ(CoreReplaceString("a-b-c", "-", "--", out), 0);
    EXPECT_STREQ(out, "a--b--c");
    // Doubling 511 characters needs 1022, far beyond the 512-byte buffer.
    std::string longSource(511, 'a');
    out[0] = '\0';
    EXPECT_EQ(CoreReplaceString(longSource.c_str(), "a", "aa", out), -1);
    EXPECT_STREQ(out, "") << "out buffer untouched on failure";
    // The 510 characters plus "cc" make 512, so only the terminator is too much: this is the exact
    // limit.
    std::string fits(510, 'b');
    fits += "a";
    EXPECT_EQ(CoreReplaceString(fits.c_str(), "a", "cc", out), -1) << "513 bytes with the terminator";
    EXPECT_EQ(CoreReplaceString("abc", "", "x", out), -1);
}

TEST(CoreConvert, HexDumpRows)
{
    unsigned char data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = static_cast<unsigned char>('A' + i);
    testing::internal::CaptureStdout();
    CoreHexDump(data, 20);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // The second row starts at offset 0x10 with the remaining four bytes, 'A' + 16 = 'Q' (0x51) to
    // 'T', padded before the text column.
    EXPECT_NE(out.find("00000010  51 52 53 54 " + std::string(13, ' ') + "QRST\n"), std::string::npos) << out;
    // The closing line carries the offset of the next full row, 0x20, and not the data length,
    // which would be 0x14.
    EXPECT_NE(out.find("000020  \n"), std::string::npos);
}

TEST(CoreStrings, Classification)
{
    EXPECT_TRUE(CoreIsCommentStr("abc # x"));
    EXPECT_FALSE(CoreIsCommentStr(""));
    EXPECT_FALSE(CoreIsRekeyMemberGroupStr("rekey_time"));
    EXPECT_TRUE(CoreIsRekeyMemberGroupStr("rekey_interval"));
    EXPECT_TRUE(CoreIsAuthElsGroupStr("AUTH-ELS"));
    EXPECT_TRUE(CoreIsIntegerStr("12 3"));
    EXPECT_FALSE(CoreIsHexaDecimalStr("12g"));
    EXPECT_TRUE(CoreIsDelimiterChar('['));
    EXPECT_FALSE(CoreIsOperatorChar('='));
    // An array rather than a literal, as with trimmed below, which CoreTrim changes in place.
    char remote[] = "remote_12";
    EXPECT_EQ(CoreGetRemoteNameID(remote), 12);
    char trimmed[] = " \tx ";
    CoreTrim(trimmed);
    EXPECT_STREQ(trimmed, "x");
    // An end one before the start counts as an empty range and still returns an allocated string
    // to free; an end two before it, as in 3 and 1, returns null.
    char* part = CoreGetSubString("abcdef", 2, 1);
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "");
    CoreFree(part);
    EXPECT_EQ(CoreGetSubString("abcdef", 3, 1), nullptr);
}

TEST(CoreStrings, Crc32)
{
    const char* text = "123456789";
    // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits.
    EXPECT_EQ(GetCRC32Sum(reinterpret_cast<const SD_UINT8*>(text), 9), 0xCBF43926u);
    EXPECT_EQ(GetCRC32Sum(reinterpret_cast<const SD_UINT8*>(text), 0), 0u);
}

TEST(CoreLog, TraceSinkPrintsPlainOnlyAndCuts)
{
    testing::internal::CaptureStdout();
    CoreLogMessage(CORE_MSG_ERROR, "hidden");
    CoreLogMessage(CORE_MSG_DEBUG, "hidden");
    CoreLogMessage(CORE_MSG_PLAIN, "%s", std::string(600, 'y').c_str());
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // The 600 characters are cut to 511, and the newline is added by the logger, as the message
    // has none.
    EXPECT_EQ(out, std::string(511, 'y') + "\n");
}

TEST(CoreLog, SwitchesAndToolVersion)
{
    // The return value is the length of the text, 11 for "02:06:00:01".
    EXPECT_EQ(CoreSetToolVersion(2, 6, 0, 1), 11);
    EXPECT_STREQ(CoreGetToolVersion(), "02:06:00:01");
    // The low byte of 258 (0x102) is 2, so the text reads the same as before.
    CoreSetToolVersion(258, 6, 0, 1);
    EXPECT_STREQ(CoreGetToolVersion(), "02:06:00:01");
    // The flag belongs to the process, so it is cleared first. One request then succeeds, and the
    // next gets -1 until the flag is cleared again.
    CoreClearSingleRefresh();
    EXPECT_EQ(CoreForceSingleRefresh(), 0);
    EXPECT_EQ(CoreForceSingleRefresh(), -1);
    CoreClearSingleRefresh();
}

TEST(CoreLog, CorePrintIsSilentInQuietMode)
{
    CoreSetQuietMode(1);
    testing::internal::CaptureStdout();
    CorePrint(CORE_MSG_PLAIN, "quiet");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Quiet mode would silence CorePrint in later tests too, so it is switched off again.
    CoreSetQuietMode(0);
}

}  // namespace
