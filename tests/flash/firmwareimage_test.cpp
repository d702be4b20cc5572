/*
 * Checks the firmware image validators on buffers built in memory, with no adapter involved. Each
 * test starts from a well-formed image, then damages one property or shortens the stated size and
 * expects a different status. In the validators 28 means accepted, 27 a wrong image, 25 a bad
 * checksum and 29 a segment that does not fit the buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmwareimage.h"
#include "flashimage.h"

namespace {

// The index counts 32-bit words, stored high byte first: word 43 covers bytes 172 to 175. The
// image must reach past that word.
void putBe32(std::vector<uint8_t>& image, size_t word, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        image[4 * word + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

TEST(FirmwareImage, SegmentsAndChecksums)
{
    std::vector<uint8_t> good = flashimage::riscFirmware("24", {9, 2, 5}, 40, 20);
    SD_UINT32 size = static_cast<SD_UINT32>(good.size());
    EXPECT_EQ(computeFirmwareChecksum(good.data(), size), 28);
    EXPECT_EQ(validateFirmware(good.data(), "NXC2432", size, 1), 28);
    EXPECT_EQ(validateFirmware(good.data(), "nxc2422", size, 1), 28);
    EXPECT_EQ(validateFirmware(good.data(), "NXC2432", size, 7), 27);
    EXPECT_EQ(validateFirmware(good.data(), "NXC2532", size, 1), 27);

    // Word 3 of the second segment, word 43 of the image, is cleared.
    std::vector<uint8_t> noSecond = good;
    putBe32(noSecond, 40 + 3, 0);
    EXPECT_EQ(computeFirmwareChecksum(noSecond.data(), size), 25);
    // The sizes are 172 bytes, which ends just before word 43, and 236 bytes, which ends further
    // on; both must be refused before any data past them is summed.
    EXPECT_EQ(computeFirmwareChecksum(good.data(), 4 * (40 + 3)), 29);
    EXPECT_EQ(computeFirmwareChecksum(good.data(), 4 * (40 + 19)), 29);
    std::vector<uint8_t> bad = good;
    bad[100] ^= 0x01;
    EXPECT_EQ(computeFirmwareChecksum(bad.data(), size), 25);
    // Four times this word count wraps in 32 bits, so a bounds check done in bytes could be fooled
    // by it.
    std::vector<uint8_t> huge = good;
    putBe32(huge, 3, 0xFFFFFFFF);
    EXPECT_EQ(computeFirmwareChecksum(huge.data(), size), 29);
}

// The 16 characters start at 48 and end exactly at 64, so a size of 63 cuts the last one and the
// name no longer counts. The "xx" stands for any 24-series model, which admits NXC2432 but not
// NXC2532.
TEST(FirmwareImage, NameTextMustLieInTheBuffer)
{
    std::vector<uint8_t> image(64, 0);
    memcpy(image.data() + 48, "NXC24xx0Firmware", 16);
    EXPECT_EQ(isCorrectFirmwareImage(image.data(), "NXC2432", 64), 28);
    EXPECT_EQ(isCorrectFirmwareImage(image.data(), "NXC2432", 63), 27);
    EXPECT_EQ(isCorrectFirmwareImage(image.data(), "NXC2532", 64), 27);
}

// The struct is filled with 0xEE, then with 8.2.5, so the zeros after the signature is spoiled
// show that the reader clears the fields itself.
TEST(FirmwareImage, MultibootVersionBlock)
{
    std::vector<uint8_t> block = flashimage::multibootVersionBlock({8, 2, 5}, "08.02.05");
    MultibootVersions v;
    memset(&v, 0xEE, sizeof(v));
    EXPECT_EQ(isCorrectFirmwareMBImage(block.data(), 64), 1);
    EXPECT_EQ(getMBImageVersionInFirmware(block.data(), &v), 0);
    EXPECT_EQ(v.ExistingMultibootVersionMajor, 8);
    EXPECT_EQ(v.ExistingMultibootVersionSubMinor, 5);
    block[0] = 'X';
    EXPECT_EQ(isCorrectFirmwareMBImage(block.data(), 64), 0);
    EXPECT_EQ(isCorrectFirmwareMBImage(NULL, 64), 27);
    getMBImageVersionInFirmware(block.data(), &v);
    EXPECT_EQ(v.ExistingMultibootVersionMajor, 0);
    EXPECT_EQ(v.ExistingMultibootVersionMinor, 0);
}

// The image is refused until both words of the name text are in place. The version is read from
// byte 10 down to byte 8 and printed in hex: 0x1A, 2, 3 gives "1a.2.3".
TEST(FirmwareImage, KaptuImage)
{
    std::vector<uint8_t> image = flashimage::riscFirmware("84", {1, 2, 3}, 64, 16);
    EXPECT_EQ(validateKaptuFirmware(image.data(), "NXC8432", static_cast<SD_UINT32>(image.size()), 1), 27);
    memcpy(image.data() + 82, "Kaptu", 5);
    memcpy(image.data() + 100, "Firmware", 8);
    EXPECT_EQ(isKaptuFirmwareImage(image.data(), "NXC8432", static_cast<SD_INT32>(image.size())), 28);
    EXPECT_EQ(isKaptuFirmwareImage(image.data(), "NXC8432", 0), 27);
    image[8] = 3;
    image[9] = 2;
    image[10] = 0x1A;
    char version[16];
    EXPECT_EQ(GetKaptuFirmwareVersionFromImage(image.data(), 64, version, sizeof(version)), 0);
    EXPECT_STREQ(version, "1a.2.3");
}

}  // namespace
