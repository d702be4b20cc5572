// Common boot images: checksum, BIOS/EFI/FCode stamping and the validation rules per hardware type.
#include <gtest/gtest.h>

#include <cstring>

#include "bootcode.h"
#include "bootimages.h"
#include "chain_images.h"

using namespace chaintest;

namespace {

// Checks the functions that stamp and validate single boot images, mostly through tables that pair
// an input with an expected status. Shared specs build sound images; a test then damages a byte or
// shortens the size argument to reach one rule. Stamping tests write chip text, type code, IDs and
// model and read them back at fixed offsets, while validation tests hold an image against a
// hardware-type text. Here 0 means accepted, 9 a refused stamp, 10 and 12 come from Validate, and
// 11 and 23 from the FCode and EFI checks.
Bytes BiosImage(const char* hwAt9, bool common, uint8_t typeCode, bool badChecksum = false)
{
    PciImage image = Bios(0x2432);
    image.hwType = hwAt9;
    image.common = common;
    image.typeCode = typeCode;
    image.badChecksum = badChecksum;
    return flashimage::pciImage(image);
}

// The common flag selects the rule. With it, type code and checksum decide; without it, the text
// at offset 9 has to match hwType, and a zero type code or bad checksum does no harm.
struct ValidateCase {
    const char* hwType;
    bool common;
    uint8_t typeCode;
    bool badChecksum;
    int32_t expected;
};

class ValidateTest : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateTest, AppliesTheFirstMatchingRule)
{
    const ValidateCase& c = GetParam();
    // The text at offset 9 stays 2432 in every row, so a common image that passes as 5432 shows
    // that its type code was used instead.
    Bytes image = BiosImage("2432", c.common, c.typeCode, c.badChecksum);
    EXPECT_EQ(c.expected, Validate(image.data(), static_cast<uint32_t>(image.size()), c.hwType, 0));
}

// Many rows sit on both sides of a limit: 0x32 passes for 8001 but fails for 8021, which takes
// 0x33. A right type code with a bad checksum gives 12, not 10.
const ValidateCase kValidateCases[] = {
    {"2432", true, 0x25, false, 0},   {"2432", true, 0x31, false, 10},  {"2432", true, 0x25, true, 12},
    {"5432", true, 0x28, false, 0},   {"2371", true, 0x40, false, 0},   {"2371", true, 0x1F, false, 10},
    {"2071", true, 0x33, false, 10},  {"2071", true, 0x40, false, 0},   {"2322S", true, 0x21, false, 0},
    {"2322s", true, 0x1D, false, 10}, {"2322", true, 0x1F, false, 0},   {"2322", true, 0x21, false, 10},
    {"6312", true, 0x25, false, 10},  {"6312", true, 0x20, false, 0},   {"2532", true, 0x2F, false, 0},
    {"2532", true, 0x25, false, 10},  {"8432", true, 0x31, false, 0},   {"8432", true, 0x28, false, 10},
    {"8001", true, 0x2F, false, 10},  {"8001", true, 0x32, false, 0},   {"8021", true, 0x32, false, 10},
    {"8021", true, 0x33, false, 0},   {"8031", true, 0x1D, false, 0},   {"8044", true, 0x40, false, 10},
    {"8044", true, 0x44, false, 0},   {"2A61", true, 0x33, false, 10},  {"9999", true, 0x40, false, 10},
    {"2432", false, 0x00, true, 0},   {"2532", false, 0x00, false, 10}, {"", false, 0x00, false, 10},
};

INSTANTIATE_TEST_SUITE_P(Rules, ValidateTest, ::testing::ValuesIn(kValidateCases));

TEST(Validate, CommonImageLongerThanItsBufferHasABadChecksum)
{
    Bytes image = BiosImage("2432", true, 0x25);
    // Three units claim 1536 bytes in a 1024-byte buffer. That is reported as 12, the same as a
    // wrong sum.
    image[2] = 3;
    EXPECT_EQ(12, Validate(image.data(), static_cast<uint32_t>(image.size()), "2432", 0));
    // 12 bytes cut off the last character of the type text, which spans offsets 9 to 12.
    EXPECT_EQ(10, Validate(image.data(), 12, "2432", 0));
    EXPECT_EQ(10, Validate(image.data(), static_cast<uint32_t>(image.size()), "2432", 4096));
}

TEST(ComputeChecksum, CoversTheImageUpToThreeBytesBeforeItsEnd)
{
    Bytes image(0x8000);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    // 0x40 units of 512 bytes are 0x8000, exactly the buffer.
    image[2] = 0x40;
    uint32_t len = static_cast<uint32_t>(image.size());
    EXPECT_EQ(TRUE, ComputeChecksum(TRUE, image.data(), len, 0));
    // A change at 0x7FFE has to go unnoticed, while one flipped bit at 0x7FFD has to break the
    // sum. Together they fix where the covered range stops.
    image[0x7FFE] ^= 0xFF;
    EXPECT_EQ(TRUE, ComputeChecksum(FALSE, image.data(), len, 0));
    image[0x7FFD] ^= 0x01;
    EXPECT_EQ(FALSE, ComputeChecksum(FALSE, image.data(), len, 0));
}

TEST(ComputeChecksum, SizeZeroOrPastTheBufferFailsAndWritesNothing)
{
    Bytes image = BiosImage("2432", true, 0x25);
    uint32_t len = static_cast<uint32_t>(image.size());
    image[2] = 0;
    Bytes before = image;
    EXPECT_EQ(FALSE, ComputeChecksum(TRUE, image.data(), len, 0));
    // Nine units are 4608 bytes, past the 1024-byte buffer. The copy gets the same edit, so a
    // remaining difference could only be a write by ComputeChecksum.
    image[2] = 9;
    before[2] = 9;
    EXPECT_EQ(FALSE, ComputeChecksum(TRUE, image.data(), len, 0));
    EXPECT_EQ(before, image);
    EXPECT_EQ(FALSE, ComputeChecksum(TRUE, image.data(), len, len));
    EXPECT_EQ(FALSE, isBIOSImage(image.data(), len, 0));
}

TEST(IsBiosImage, NeedsAFullBootRegionAndARightChecksum)
{
    Bytes region = flashimage::pciChain({Bios(0x2432)});
    // Fill brings the 1024-byte image up to 128 KiB. One byte less is refused although the image
    // itself is whole.
    region.resize(0x20000, 0xFF);
    EXPECT_EQ(TRUE, isBIOSImage(region.data(), 0x20000, 0));
    EXPECT_EQ(FALSE, isBIOSImage(region.data(), 0x1FFFF, 0));
    region[5] ^= 1;
    EXPECT_EQ(FALSE, isBIOSImage(region.data(), 0x20000, 0));
}

TEST(UpdateImage, StampsTheCommonFieldsForTheChip)
{
    Bytes image = BiosImage("0000", true, 0);
    uint32_t len = static_cast<uint32_t>(image.size());
    ASSERT_EQ(0, UpdateImage(0x0137, 0x103C, image.data(), len, "ABCDEFGHIJKLMNOPQRST", "NXC2432", 0));
    EXPECT_EQ(0, memcmp(image.data() + 9, "2432", 4));
    EXPECT_EQ(0x25, image[20]);
    // Multi-byte fields are stored low byte first: 0x103C at 32 and 33, the chip number 0x2432 at
    // 42 and 43.
    EXPECT_EQ(0x3C, image[32]);
    EXPECT_EQ(0x10, image[33]);
    EXPECT_EQ(0x32, image[42]);
    EXPECT_EQ(0x24, image[43]);
    // The 20-letter model is cut to 18 letters and a space, which fill offsets 68 to 86.
    EXPECT_EQ(0, memcmp(image.data() + 68, "ABCDEFGHIJKLMNOPQR ", 19));
    // Stamps the same buffer again to show that a short model clears the older text: KX and a
    // space are followed by zeros where D and E stood. The S selects type code 0x21, but the
    // device ID is still 0x2322.
    ASSERT_EQ(0, UpdateImage(0, 0x1077, image.data(), len, "KX", "NXC2322S", 0));
    EXPECT_EQ(0x21, image[20]);
    EXPECT_EQ(0x22, image[42]);
    EXPECT_EQ(0x23, image[43]);
    EXPECT_EQ(0, memcmp(image.data() + 68, "KX \0\0", 5));
    EXPECT_EQ(0, memcmp(image.data() + 9, "2322", 4));
}

// One chip name tried on four stampers; 9 means that stamper does not take the name.
struct StampCase {
    const char* chip;
    int32_t bios, iscsi, efi, fcode;
};

class StampTableTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampTableTest, AcceptsTheNamesOfEachTable)
{
    const StampCase& c = GetParam();
    Bytes image = flashimage::pciImage(Bios(0x2432));
    uint32_t len = static_cast<uint32_t>(image.size());
    EXPECT_EQ(c.bios, UpdateImage(0, 0x1077, image.data(), len, "KX", c.chip, 0));
    EXPECT_EQ(c.iscsi, UpdateiSCSIImage(0, 0x1077, image.data(), len, "KX", c.chip, 0));
    EXPECT_EQ(c.efi, UpdateImageEFI(0, 0x1077, image.data(), len, c.chip, 0));
    EXPECT_EQ(c.fcode, updateImageFCode(0, 0x1077, image.data(), len, c.chip, 0));
}

// Names have to match whole and with their prefix, so NXC2432X and bare 2432 are refused by all
// four. The sets differ: 8022 is refused as BIOS but accepted as iSCSI, and 8020 is accepted for
// EFI alone.
const StampCase kStampCases[] = {
    {"NXC2300", 0, 9, 9, 9},  {"NXC8020", 9, 9, 0, 9},  {"NXC8021", 0, 0, 0, 0},  {"NXC8022", 9, 0, 0, 0},
    {"NXC8030", 9, 9, 0, 9},  {"NXC8042", 9, 0, 0, 0},  {"NXC2871", 0, 9, 0, 9},  {"NXC2389", 0, 9, 0, 0},
    {"NXC2432X", 9, 9, 9, 9}, {"2432", 9, 9, 9, 9},
};

INSTANTIATE_TEST_SUITE_P(Tables, StampTableTest, ::testing::ValuesIn(kStampCases));

TEST(UpdateImage, ImageTooShortForItsStampsIsRefused)
{
    Bytes image = BiosImage("2432", true, 0x25);
    Bytes before = image;
    // The model field ends at offset 86, so 87 bytes are needed and this is one short.
    EXPECT_EQ(9, UpdateImage(0, 0x1077, image.data(), 86, "KX", "NXC2432", 0));
    // Counted from start 20, a size of 100 leaves 80 bytes.
    EXPECT_EQ(9, UpdateiSCSIImage(0, 0x1077, image.data(), 100, "KX", "NXC8021", 20));
    // The device ID takes bytes 6 and 7 of the data structure; seven bytes stop before its high
    // half.
    EXPECT_EQ(9, UpdateImageEFI(0, 0x1077, image.data(), flashimage::kPciDataOffset + 7, "NXC2432", 0));
    EXPECT_EQ(before, image);
}

struct FcodeStampCase {
    const char* chip;
    uint16_t imageId;
    uint16_t stampedId;
};

class FcodeStampTest : public ::testing::TestWithParam<FcodeStampCase> {};

TEST_P(FcodeStampTest, StampsOrKeepsTheDeviceId)
{
    const FcodeStampCase& c = GetParam();
    Bytes image = flashimage::pciImage(Fcode(c.imageId));
    ASSERT_EQ(0, updateImageFCode(0, 0x1077, image.data(), static_cast<uint32_t>(image.size()), c.chip, 0));
    size_t did = flashimage::kPciDataOffset + 6;
    EXPECT_EQ(c.stampedId, image[did] | image[did + 1] << 8);
}

// Some chips keep an ID 0x400 above their own, as 2031 does with 0x2431, while 0x1234 is
// overwritten with 0x2031. 2181 makes no such exception: 0x2581 becomes 0x2181.
const FcodeStampCase kFcodeStampCases[] = {
    {"NXC2031", 0x2431, 0x2431}, {"NXC2031", 0x1234, 0x2031}, {"NXC2071", 0x2471, 0x2471},
    {"NXC2261", 0x2661, 0x2661}, {"NXC2322S", 0x1111, 0x2322}, {"NXC2181", 0x2581, 0x2181},
};

INSTANTIATE_TEST_SUITE_P(Keeps, FcodeStampTest, ::testing::ValuesIn(kFcodeStampCases));

struct FcodeCase {
    uint16_t imageId;
    const char* hwType;
    int32_t expected;
};

class FcodeValidateTest : public ::testing::TestWithParam<FcodeCase> {};

TEST_P(FcodeValidateTest, MatchesTheImageDeviceId)
{
    const FcodeCase& c = GetParam();
    Bytes image = flashimage::pciImage(Fcode(c.imageId));
    EXPECT_EQ(c.expected, validateFCode(image.data(), static_cast<uint32_t>(image.size()), c.hwType, 0, 0));
}

// Equality is neither needed nor enough: 0x2422 passes for 2432 and 0x8020 for 8021, yet 0x2310 is
// refused for 2310. 2261 takes both its own ID and 0x2661, but not 0x2161.
const FcodeCase kFcodeCases[] = {
    {0x2431, "2031", 0}, {0x2422, "2432", 0},  {0x2532, "2432", 11}, {0x2200, "2200", 0},  {0x2202, "2200", 11},
    {0x2312, "2312", 0}, {0x2322, "2312", 11}, {0x2310, "2310", 11}, {0x2661, "2261", 0},  {0x2261, "2261", 0},
    {0x2681, "2281", 0}, {0x2471, "2071", 0},  {0x2071, "2071", 0},  {0x2A61, "2A61", 0},  {0x2789, "2389", 0},
    {0x2161, "2261", 11}, {0x8020, "8021", 0}, {0x2532, "", 11},
};

INSTANTIATE_TEST_SUITE_P(Rules, FcodeValidateTest, ::testing::ValuesIn(kFcodeCases));

TEST(ValidateFCode, NeedsTheRomSignatureAndItsDataStructure)
{
    Bytes image = flashimage::pciImage(Fcode(0x2432));
    uint32_t len = static_cast<uint32_t>(image.size());
    // The buffer ends four bytes into the data structure, which counts the same as a missing
    // signature.
    EXPECT_EQ(23, validateFCode(image.data(), flashimage::kPciDataOffset + 4, "2432", 0, 0));
    image[1] = 0;
    EXPECT_EQ(23, validateFCode(image.data(), len, "2432", 0, 0));
    EXPECT_EQ(23, ValidateEFI(image.data(), len, "2432", 0));
    image[1] = 0xAA;
    // The image is FCode, so this result shows that ValidateEFI does not judge by code type.
    EXPECT_EQ(0, ValidateEFI(image.data(), len, "2432", 0));
    EXPECT_EQ(23, ValidateEFI(image.data(), 1, "2432", 0));
}

TEST(ValidateFCode, SbusFormReadsTheChipDigitsFromTheBuffer)
{
    Bytes buffer(0x18040, 0);
    uint32_t len = static_cast<uint32_t>(buffer.size());
    buffer[0] = 0xF1;
    buffer[0x18038] = '2';
    buffer[0x18039] = '4';
    EXPECT_EQ(0, validateFCode(buffer.data(), len, "2432", 1, 0));
    EXPECT_EQ(11, validateFCode(buffer.data(), len, "2532", 1, 0));
    // 2312 passes although the buffer holds the digits 24, so the digits do not decide for every
    // type.
    EXPECT_EQ(0, validateFCode(buffer.data(), len, "2312", 1, 0));
    // This size leaves the second digit, at 0x18039, just outside.
    EXPECT_EQ(11, validateFCode(buffer.data(), 0x18039, "2432", 1, 0));
    buffer[0] = 0x00;
    EXPECT_EQ(23, validateFCode(buffer.data(), len, "2432", 1, 0));
}

struct CommonCase {
    const char* hwType;
    bool efi, fcode;
};

class CommonImageTest : public ::testing::TestWithParam<CommonCase> {};

TEST_P(CommonImageTest, KnowsTheHardwareTypesOfCommonImages)
{
    const CommonCase& c = GetParam();
    // The null image shows that the answer comes from the type text alone.
    EXPECT_EQ(c.efi, isCommonEFIImage(nullptr, c.hwType) != 0);
    EXPECT_EQ(c.fcode, isCommonFCodeImage(nullptr, c.hwType) != 0);
}

// The two sets are not the same: 8041 is common for FCode only, 2871 for EFI only.
const CommonCase kCommonCases[] = {
    {"2432", true, true},  {"2322s", true, true}, {"8041", false, true}, {"2871", true, false},
    {"2381", false, false}, {"2031", false, false}, {"8020", false, false}, {"24", false, false},
};

INSTANTIATE_TEST_SUITE_P(Types, CommonImageTest, ::testing::ValuesIn(kCommonCases));

TEST(IsCommonBIOSImage, LooksForTheModelMark)
{
    Bytes common = BiosImage("2432", true, 0x25);
    Bytes plain = BiosImage("2432", false, 0x25);
    EXPECT_EQ(TRUE, isCommonBIOSImage(common.data(), static_cast<uint32_t>(common.size()), 0));
    EXPECT_EQ(FALSE, isCommonBIOSImage(plain.data(), static_cast<uint32_t>(plain.size()), 0));
    // 67 bytes end right before the model text at offset 68, so even a common image is not
    // recognized.
    EXPECT_EQ(FALSE, isCommonBIOSImage(common.data(), 67, 0));
}

}  // namespace
