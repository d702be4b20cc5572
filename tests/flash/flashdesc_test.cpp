/*
 * Tests the repair of the flash descriptor table, the stamping of board configuration buffers and
 * two readers, for firmware attributes and for the board configuration version. The adapter tests
 * put region bytes into g_fake, run the function on a port from MakePort and inspect the recorded
 * writes or the printed line. The buffer tests need no port: they build tables with header and
 * check the result with sumWords, which gives 0 for a sealed table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fakeflash.h"
#include "flashdesc.h"
#include "flashimage.h"

namespace {

class FlashDescriptor : public ::testing::Test {
protected:
    void SetUp() override { ResetFake(); }
};

// The fake keeps what the first call writes, so the second call meets a table that is already
// repaired, answers 430 and writes nothing more.
TEST_F(FlashDescriptor, FixTwiceGivesZeroThen430)
{
    g_fake.regions[0x1A] = flashimage::descriptorTable(true, false);
    DUZDevice port = MakePort(0x2031);
    EXPECT_EQ(ModifyFlashDescriptorTableAdapter(&port), 0);
    // This has to be an ASSERT: the next line indexes the flag log, which is empty if no write
    // took place.
    ASSERT_EQ(g_fake.writes, std::vector<uint32_t>{0x1A});
    EXPECT_EQ(g_fake.writeResetFlags[0], 1);
    const std::vector<uint8_t>& table = g_fake.regions[0x1A];
    EXPECT_EQ(table[0x3F0021], 0xD8);
    EXPECT_EQ(table[0x3F0022], 0x20);
    EXPECT_EQ(table[0x3F0008], 0x95);
    EXPECT_EQ(table[0x3F0009], 0xF6);
    EXPECT_EQ(ModifyFlashDescriptorTableAdapter(&port), 430);
    EXPECT_EQ(g_fake.writes.size(), 1u);
}

// A table without the fault, an erased region and a chip of another family all end in 0 without a
// write.
TEST_F(FlashDescriptor, NothingToDo)
{
    g_fake.regions[0x1A] = flashimage::descriptorTable(false, false);
    DUZDevice port = MakePort(0x2031);
    EXPECT_EQ(ModifyFlashDescriptorTableAdapter(&port), 0);
    g_fake.regions[0x1A] = std::vector<uint8_t>(0x1000, 0xFF);
    EXPECT_EQ(ModifyFlashDescriptorTableAdapter(&port), 0);
    DUZDevice corsac = MakePort(0x2261);
    EXPECT_EQ(ModifyFlashDescriptorTableAdapter(&corsac), 0);
    EXPECT_TRUE(g_fake.writes.empty());
    // With region 0x1A gone and only 16 bytes in region 0x01, neither kind of read can deliver the
    // table, which gives 37.
    g_fake.regions.erase(0x1A);
    g_fake.regions[0x01] = std::vector<uint8_t>(16, 0);
    EXPECT_EQ(ModifyFlashDescriptorTableAdapter(&port), 37);
}

TEST_F(FlashDescriptor, RebootAndFailedWrite)
{
    DUZDevice port = MakePort(0x2031);
    g_fake.regions[0x1A] = flashimage::descriptorTable(true, false);
    g_fake.writeStatus = SDERR_REBOOT_REQUIRED;
    EXPECT_EQ(ModifyFlashDescriptorTableAdapter(&port), 201);
    // The table must be built again, because the fake stores the bytes even when writeStatus
    // reports an error. The call would otherwise find nothing left to repair.
    g_fake.regions[0x1A] = flashimage::descriptorTable(true, false);
    g_fake.writeStatus = SDERR_DRIVER_FAILED;
    EXPECT_EQ(ModifyFlashDescriptorTableAdapter(&port), 34);
}

// Adds the words modulo 2^32, in the byte order of the host. memcpy avoids any need for the buffer
// to be aligned.
uint32_t sumWords(const std::vector<uint8_t>& buffer, size_t from, size_t words)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < words; i++) {
        uint32_t word;
        memcpy(&word, buffer.data() + from + 4 * i, 4);
        sum += word;
    }
    return sum;
}

// Sets only the signature at byte 0 and the length, counted in words, at byte 12; the other bytes
// keep their fill.
void header(std::vector<uint8_t>& buffer, size_t at, uint32_t signature, uint32_t words)
{
    memcpy(buffer.data() + at, &signature, 4);
    memcpy(buffer.data() + at + 12, &words, 4);
}

// Stamping changes the contents, so both tables need a new checksum: 64 words at 0 and 32 words at
// 0x1200 must each add up to 0. The IDs are stored low byte first, vendor 0x1077 at 0x1210 and
// device 0x02AF at 0x1212.
TEST_F(FlashDescriptor, BoardConfigStampingSealsBothTables)
{
    std::vector<uint8_t> buffer(0x2000, 0x5A);
    header(buffer, 0, 0x28464243, 64);
    header(buffer, 0x1200, 0x28534C55, 32);
    sHbaIdentifiers ids;
    memset(&ids, 0, sizeof(ids));
    ids.vendorId = 0x1077;
    ids.deviceId = 0x02AF;
    ASSERT_EQ(UpdateFBCBuffer(buffer.data(), 0x2000, &ids), 0);
    EXPECT_EQ(sumWords(buffer, 0, 64), 0u);
    EXPECT_EQ(sumWords(buffer, 0x1200, 32), 0u);
    EXPECT_EQ(buffer[0x1210], 0x77);
    EXPECT_EQ(buffer[0x1213], 0x02);
    EXPECT_EQ(UpdateFBCBuffer(buffer.data(), 0x2000, NULL), 9);
    header(buffer, 0x1200, 0x11111111, 32);
    EXPECT_EQ(UpdateFBCBuffer(buffer.data(), 0x2000, &ids), 22);
    // Now both headers are unusable: the first claims 0x10000 words, or 256 KiB, in a buffer of 8
    // KiB, and the second still has the wrong signature.
    header(buffer, 0, 0x28464243, 0x10000);
    EXPECT_EQ(UpdateFBCBuffer(buffer.data(), 0x2000, &ids), 22);
    // In this layout the device ID comes first, at 264, and the vendor ID follows at 266. The 0x80
    // words span the whole buffer of 512 bytes.
    std::vector<uint8_t> vdx(0x200, 0);
    header(vdx, 0, 0x544F5649, 0x80);
    ASSERT_EQ(UpdateVDXBrdCfgBuffer(vdx.data(), 0x200, &ids), 0);
    EXPECT_EQ(vdx[264], 0xAF);
    EXPECT_EQ(vdx[266], 0x77);
    EXPECT_EQ(sumWords(vdx, 0, 0x80), 0u);
}

// The starting value 7 shows that a chip code of 0x40 leaves the output alone although the status
// is 0. For 0x80 the attributeEx word forms the upper half and the attribute word the lower: 2 and
// 0x11 give 0x200000011. The supported bits do not enter the value.
TEST_F(FlashDescriptor, FirmwareAttributeOnlyForTheChipCode)
{
    std::vector<uint8_t> image = flashimage::riscFirmware("27", {1, 2, 3});
    image[31] = 0x11;  // attribute
    image[35] = 0x80;  // supported
    image[39] = 0x02;  // attributeEx
    SD_UINT64 attributes = 7;
    EXPECT_EQ(GetFirmwareAttribute(image.data(), 0x40, &attributes), 0);
    EXPECT_EQ(attributes, 7u);
    EXPECT_EQ(GetFirmwareAttribute(image.data(), 0x80, &attributes), 0);
    EXPECT_EQ(attributes, 0x200000011ull);
    EXPECT_EQ(GetFirmwareAttribute(NULL, 0x80, &attributes), 520);
}

// line is the entire expected output, so an empty string means that nothing may be printed.
struct BoardConfigCase {
    const char* name;
    uint16_t deviceId;
    uint32_t signature;
    SD_INT32 status;
    const char* line;
};

TEST_F(FlashDescriptor, BoardConfigVersionLinePerPort)
{
    const BoardConfigCase cases[] = {
        {"corsac", 0x2261, 0x5F4C545F, 0, "HBA 0 (KX2742): VDX board cfg version=1.2.3.4\n"},
        {"corsac without signature", 0x2261, 0x28464243, 22,
         "Unable to read VDX board cfg version of HBA instance 0 KX2742\n"},
        {"tove", 0x2081, 0x5F4C545F, 0, ""},
    };
    for (const BoardConfigCase& c : cases) {
        std::vector<uint8_t> region(0x20000, 0xFF);
        // The signature goes in low byte first. The version bytes that follow are stored in
        // reverse, so 4, 3, 2, 1 prints as 1.2.3.4.
        const uint8_t head[8] = {static_cast<uint8_t>(c.signature), static_cast<uint8_t>(c.signature >> 8),
                                 static_cast<uint8_t>(c.signature >> 16), static_cast<uint8_t>(c.signature >> 24),
                                 4, 3, 2, 1};
        std::memcpy(region.data(), head, sizeof(head));
        g_fake.regions[0xCF] = region;
        DUZDevice port = MakePort(c.deviceId);
        // Capturing starts right before the call and ends with GetCapturedStdout; it must end in
        // each round, since captures cannot be nested.
        testing::internal::CaptureStdout();
        EXPECT_EQ(DisplayVDXBrdCfgVersionFromAdapter(&port), c.status) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.name;
    }
}

}  // namespace
