// SFP pages: read sizes and addresses, cached pages, and the two firmware file validators.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "corestrings.h"
#include "device_fixture.h"
#include "devicelist.h"
#include "san_fake.h"
#include "sfp.h"

namespace {

// Checks the reading of transceiver data and the validation of its firmware files. The device
// tests install lambdas in the shared hooks, then call a core function and compare its code, the
// bytes it left and the driver calls it made, so a hook must be set before the call. The validator
// test needs no device: it builds images in memory, saves each one and hands the same path to both
// validators, and no image passes both.
class SfpTest : public FakeDeviceTest {
protected:
    void SetUp() override
    {
        FakeDeviceTest::SetUp();
        sanfake::hooks().chip.DeviceID = 0x2261;  // a 32 Gb chip
        device_->DeviceChipProperty = sanfake::hooks().chip;
    }
};

// The offsets are the 64-byte driver reads expected, in order; an empty list means the call must
// be refused before it reads anything.
struct ReadCase {
    SD_UINT16 address;
    SD_UINT16 size;
    SD_INT32 result;
    std::vector<SD_UINT32> offsets;
};

TEST_F(SfpTest, ReadSizesAndAddresses)
{
    // 256 bytes take four reads of 64. 100 is no multiple of 64, 320 is one but exceeds 256, and
    // size 0 has a code of its own, -17.
    const ReadCase cases[] = {
        {0xA2, 128, 0, {0, 64}},
        {0xA0, 256, 0, {0, 64, 128, 192}},
        {0xA2, 100, -1, {}},
        {0xA2, 320, -1, {}},
        {0xA4, 64, -1, {}},
        {0xA0, 0, -17, {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << "/" << c.size);
        std::vector<SD_UINT32> offsets;
        sanfake::hooks().sfpRead = [&](SD_UINT16 address, SD_UINT8* buffer, SD_UINT32 length, SD_UINT32 offset) {
            EXPECT_EQ(address, c.address);
            EXPECT_EQ(length, 64u);
            offsets.push_back(offset);
            // Each chunk is filled with its own offset, so the last byte tells which chunk landed
            // there: 64 for 128 bytes, 192 for 256.
            memset(buffer, static_cast<int>(offset), length);
            return 0u;
        };
        SD_UINT8 buffer[256] = {0};
        EXPECT_EQ(CoreReadSFPData(device_, c.address, buffer, c.size), c.result);
        EXPECT_EQ(offsets, c.offsets);
        if (c.result == 0) {
            EXPECT_EQ(buffer[c.size - 1], c.size - 64);
        }
    }
}

TEST_F(SfpTest, CachedPagesWithAndWithoutDirectReads)
{
    sanfake::hooks().driver.ExtAttributes = 1u << 3;
    // 0x11 marks bytes from the cached pages and 0x22 bytes from direct reads. The second call
    // reuses the buffer, and A0 still holds 0x11 at byte 95 but 0x22 at 96, where the direct data
    // has replaced the page.
    sanfake::hooks().sfpPages = [](SD_UINT8* buffer, SD_UINT32 size, SD_UINT32) {
        memset(buffer, 0x11, size);
        return 0u;
    };
    sanfake::hooks().sfpRead = [](SD_UINT16, SD_UINT8* buffer, SD_UINT32 length, SD_UINT32) {
        memset(buffer, 0x22, length);
        return 0u;
    };
    SD_SFP_DATA data;
    EXPECT_EQ(CoreReadSFPDataEx(device_, &data, sizeof(data), 2), 0);
    EXPECT_EQ(sanfake::count("SDReadSFPData"), 0);
    EXPECT_EQ(data.SFPDataA0[96], 0x11);
    EXPECT_EQ(CoreReadSFPDataEx(device_, &data, sizeof(data), 1), 0);
    EXPECT_EQ(sanfake::count("SDReadSFPData"), 9);
    EXPECT_EQ(data.SFPDataA0[96], 0x22);
    EXPECT_EQ(data.SFPDataA0[95], 0x11);
    EXPECT_EQ(data.SFPDataA2[511 - 256], 0x22);
    EXPECT_EQ(CoreReadSFPDataEx(device_, &data, 256, 0), SFP_ERR_BAD_SIZE);
}

TEST_F(SfpTest, ModuleInfoTakesPageA0)
{
    sanfake::hooks().sfpPages = [](SD_UINT8* buffer, SD_UINT32 size, SD_UINT32) {
        memset(buffer, 0, size);
        buffer[0] = 3;
        memcpy(buffer + 20, "KESTRA OPTICS   ", 16);
        return 0u;
    };
    SFPInfo info;
    EXPECT_EQ(CoreGetSFPModuleInfo(device_, &info, 1), 0);
    EXPECT_EQ(info.TransceiverId, 3);
    EXPECT_EQ(memcmp(info.VendorName, "KESTRA", 6), 0);
    EXPECT_EQ(CoreGetSFPModuleInfo(device_, &info, 4), 0);
    EXPECT_EQ(info.TransceiverId, 0);
    EXPECT_EQ(CoreGetSFPModuleInfo(device_, nullptr, 1), -1);
    // Set last, because the same call that returned 0 above returns -24 once this flag is up.
    sanfake::hooks().driver.StatusFlags = 1;
    EXPECT_EQ(CoreGetSFPModuleInfo(device_, &info, 1), -24);
}

// Firmware files built from the header layout.
std::vector<SD_UINT8> BinaryImage(const char* product, const char* part, SD_UINT32 checksumDelta)
{
    std::vector<SD_UINT8> image(SFP_FW_HEADER_SIZE + 64);
    memcpy(image.data(), product, strlen(product));
    memcpy(image.data() + 20, part, strlen(part));
    for (size_t i = SFP_FW_HEADER_SIZE; i < image.size(); ++i)
        image[i] = static_cast<SD_UINT8>(i * 7);
    // The sum covers the 64 payload bytes, not the header that stores it high byte first at 41 to
    // 44. A delta of 1 makes it one too high, and 0xFFFFFFFF, by wrapping, one too low.
    SD_UINT32 crc = GetCRC32Sum(image.data() + SFP_FW_HEADER_SIZE, 64) + checksumDelta;
    for (int i = 0; i < 4; ++i)
        image[41 + i] = static_cast<SD_UINT8>(crc >> (24 - 8 * i));
    return image;
}

std::vector<SD_UINT8> LabelledImage(const char* vendor, const char* oui, const char* part)
{
    std::vector<SD_UINT8> image(SFP_FW_HEADER2_SIZE + 32, ' ');
    memcpy(image.data() + 60, "Vendor Name: ", 13);
    memcpy(image.data() + 73, vendor, strlen(vendor));
    memcpy(image.data() + 94, oui, strlen(oui));
    memcpy(image.data() + 124, part, strlen(part));
    return image;
}

std::string SaveImage(const std::string& name, const std::vector<SD_UINT8>& image)
{
    mkdir(KESTRA_TEST_TMP, 0755);
    std::string path = std::string(KESTRA_TEST_TMP) + "/sfp-" + name;
    // Opening truncates, so a short image leaves no tail of a longer one saved before under the
    // same name, and the temporary stream closes the file before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                 static_cast<std::streamsize>(image.size()));
    return path;
}

struct ValidatorCase {
    const char* label;
    std::vector<SD_UINT8> image;
    SD_UINT8 vendor;
    const char* part;
    SD_INT32 skip;
    SD_INT32 binary;
    SD_INT32 labelled;
};

TEST(SfpFirmware, Validators)
{
    const std::vector<SD_UINT8> good = BinaryImage("SFP-64GFC-SW-CREDO-1", "RTXM520-571-C-VT", 0);
    const std::vector<SD_UINT8> finisar = LabelledImage("finisar", "00-90-65", "FTLF8564D1");
    // The binary validator takes vendor code 2 and the labelled one code 4; the other code gives
    // -23. Without a part, skip decides between 0 and -1. The longer FTLF8564D1BCW-VT is accepted
    // for a file that holds FTLF8564D1.
    const ValidatorCase cases[] = {
        {"good, no part, skip", good, 2, nullptr, 1, 0, -23},
        {"good, part", good, 2, "RTXM520-571-C-VT", 0, 0, -23},
        {"good, no part, no skip", good, 2, nullptr, 0, -1, -23},
        {"unlisted part", good, 2, "RTXM520-000-X-VT", 0, -23, -23},
        {"bad CRC", BinaryImage("SFP-64GFC-SW-CREDO-1", "RTXM520", 1), 2, nullptr, 1, -22, -23},
        {"sign-flipped CRC", BinaryImage("SFP-64GFC-SW-CREDO-1", "RTXM520", 0xFFFFFFFFu), 2, nullptr, 1, -22, -23},
        {"wrong product", BinaryImage("SFP-32GFC-SW-OTHER", "RTXM520", 0), 2, nullptr, 1, -1, -23},
        {"short file", std::vector<SD_UINT8>(100, 0), 2, nullptr, 1, -1, -23},
        {"wrong vendor code", good, 4, nullptr, 1, -23, -1},
        {"finisar file", finisar, 4, "FTLF8564D1BCW-VT", 0, -23, 0},
        {"finisar file, skip", finisar, 4, nullptr, 1, -23, 0},
        {"finisar file, no skip", finisar, 4, nullptr, 0, -23, -1},
        {"finisar wrong part", finisar, 4, "FTLF9999", 0, -23, -23},
        {"finisar other name", LabelledImage("acme", "00-90-65", "FTLF8564D1"), 4, nullptr, 1, -23, -1},
        {"finisar short", std::vector<SD_UINT8>(188, ' '), 4, nullptr, 1, -23, -1},
    };
    for (const ValidatorCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = SaveImage("case.bin", c.image);
        EXPECT_EQ(CoreValidateSFPFirmwareFile(path.c_str(), c.vendor, c.part, c.skip), c.binary);
        EXPECT_EQ(CoreValidateFiniSarSFPFirmwareFile(path.c_str(), c.vendor, c.part, c.skip), c.labelled);
    }
    EXPECT_EQ(CoreValidateSFPFirmwareFile("/nonexistent/sfp.bin", 2, nullptr, 1), -18);
    EXPECT_EQ(CoreValidateFiniSarSFPFirmwareFile(nullptr, 4, nullptr, 1), -1);
    // Read as signed, 0xFFFFFFFF is -1, so a comparison of magnitudes would take it for 1; it must
    // count as different.
    EXPECT_EQ(CompareDataCheckSum(0xFFFFFFFFu, 1), 0);
    EXPECT_EQ(CompareDataCheckSum(5, 5), 1);
}

}  // namespace
