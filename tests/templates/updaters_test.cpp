// The table updaters that take a named template: preload, serdes and single-region updates.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakeflash.h"
#include "fwareatable.h"
#include "preloadupdate.h"
#include "preloadversions.h"
#include "template_fixture.h"

namespace {

using flashimage::Bytes;
using flashimage::TemplateField;
using flashimage::numberField;

// The finished template carries a valid checksum over its own 64 bytes. Another signature still
// gives a well-formed file, so a refusal then comes from the signature and not from a bad sum.
std::vector<TemplateField> corsacPreload(uint32_t signature = 0x4E495256)
{
    std::vector<TemplateField> fields = layout({{0, numberField("Signature", 32, signature)},
                                                {8, numberField("Checksum", 32, 0)},
                                                {16, numberField("Subsystem Vendor ID", 16, 0x1077)},
                                                {18, numberField("Subsystem Device ID", 16, 0x02E1)},
                                                {7, numberField("File Version Major", 8, 2)}},
                                               64);
    // The index is looked up by offset because fillers shift it: the signature, three reserved
    // bytes and the major version come first, so the checksum at byte 8 is field 5.
    setFileChecksum(fields, fieldIndexAt(fields, 8));
    return fields;
}

// The vendor ID is left at 0 for the update to fill in, and the table has no checksum field.
std::vector<TemplateField> serdesTable(uint16_t ssdid)
{
    return layout({{0, numberField("Signature", 32, 0x5343464B)},
                   {4, numberField("Minor byte", 8, 7)},
                   {5, numberField("Major byte", 8, 3)},
                   {8, numberField("No of Serdes Entries", 16, 16)},
                   {16, numberField("Subsystem Vendor ID", 16, 0)},
                   {18, numberField("Subsystem Device ID", 16, ssdid)}},
                  32);
}

// Two tables in one file: bytes 0 to 4607 and 4608 to 4639, each with its own checksum field 8
// bytes in. Both checksums are 0 here, so correct values in the region must come from the update.
std::vector<TemplateField> twoSections(uint16_t ssvid, uint16_t ssdid)
{
    return layout({{0, numberField("Board signature word", 32, 0x28464243)},
                   {8, numberField("Checksum", 32, 0)},
                   {16, numberField("Subsystem Vendor ID", 16, ssvid)},
                   {18, numberField("Subsystem Device ID", 16, ssdid)},
                   {4608, numberField("Serdes signature", 32, 0x27534C55)},
                   {4616, numberField("Serdes checksum", 32, 0)}},
                  4640);
}

// Adds little-endian words modulo 2^32, so a sealed table gives 0. The range must be a multiple of
// 4 bytes long, as a last partial word would be read past its end.
uint32_t sumWords(const Bytes& b, size_t from, size_t to)
{
    uint32_t sum = 0;
    for (size_t at = from; at < to; at += 4)
        sum += static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
    return sum;
}

class Updaters : public TemplateTest {
protected:
    void TearDown() override
    {
        FreeSerdesVersion();
        FreeFwPreloadVersion();
        TemplateTest::TearDown();
    }
};

TEST_F(Updaters, PreloadToAllAdaptersAndPerPort)
{
    DUZDevice* port = AddPort(0x2261);
    g_fake.regions[0x13] = Bytes(0x10000, 0x00);
    std::string path = WriteTemplate("K27FWA.dat", corsacPreload());
    // The same driver answer is reported differently: the first updater turns it into 0, the
    // second passes it on as 201. Both have written the region by then.
    g_fake.writeStatus = SDERR_REBOOT_REQUIRED;
    EXPECT_EQ(UpdateFirmwareTableFromFileToAllAdapters(0x13, path.c_str()), 0);
    EXPECT_EQ(UpdateAllHBAsWithSpecificFlashRegionFromFile(0x13, path.c_str()), 201);
    EXPECT_EQ(g_fake.writes, (std::vector<uint32_t>{0x13, 0x13}));
    EXPECT_EQ(sumWords(g_fake.regions[0x13], 0, 64), 0u);
    // A region code this updater does not handle gives 0 without a write, while a template with a
    // foreign signature gives 35. The count of 2 afterwards shows that neither reached the flash.
    EXPECT_EQ(UpdateFirmwareTableFromFileToAllAdapters(0x99, path.c_str()), 0);
    std::string wrong = WriteTemplate("other.dat", corsacPreload(0xCABA3821));
    EXPECT_EQ(UpdateFirmwareTableFromFileToAllAdapters(0x13, wrong.c_str()), 35);
    EXPECT_EQ(g_fake.writes.size(), 2u);

    g_fake.writeStatus = 0;
    // For this port code 7 is accepted and 5, 8 and 9 are refused with 350. The all-adapters form
    // below returns 0 even for 5, so its result alone does not show that a port was updated.
    const std::pair<SD_UINT32, SD_INT32> codes[] = {{5, 350}, {7, 0}, {8, 350}, {9, 350}};
    for (const auto& c : codes)
        EXPECT_EQ(VPRDUpdateFirmwarePreloadTableFromFileToHBAPort(port, path.c_str(), c.first), c.second) << c.first;
    EXPECT_EQ(VPRDUpdateFirmwarePreloadTableFromFileToAllHBAs(path.c_str(), 7), 0);
    EXPECT_EQ(VPRDUpdateFirmwarePreloadTableFromFileToAllHBAs(path.c_str(), 5), 0);
    // Here the bare file name is passed, so the template has to be found through the configuration
    // directory and the subsystem ID folder.
    EXPECT_EQ(UpdateFCPreloadTableFromFileToAllHBAs("K27FWA.dat", 7), 0);
    EXPECT_EQ(UpdateFCPreloadTableFromFileToAllHBAs("K27FWA.dat", 5), 211);
}

TEST_F(Updaters, SerdesRegionOfAnFcAdapter)
{
    // Must precede AddPort, which copies the global into the port's chip properties.
    g_templateDeviceId = 0x015D;
    DUZDevice* port = AddPort(0x2532);
    g_fake.regions[0x2B] = Bytes(0x8000, 0xFF);
    std::string path = WriteTemplate("serdes.dat", serdesTable(0x015D), 0x1077, 0x015D);
    EXPECT_EQ(UpdateAdapterSerdesRegionFromFile(port, path.c_str()), 0);
    ASSERT_EQ(g_fake.writes, (std::vector<uint32_t>{0x2B}));
    EXPECT_EQ(g_fake.writeResetFlags[0], 1);
    // Byte 16 is the low byte of the vendor ID. The template holds 0 there, so 0x77 shows that the
    // adapter's 0x1077 was filled in.
    EXPECT_EQ(g_fake.regions[0x2B][16], 0x77);
    // A device ID of 0xFFFF is refused with 11 for this region, although the two-section update
    // below accepts it. The unsuitable codes 3 and 5 give 360, and the write count stays at 1.
    WriteTemplate("serdes.dat", serdesTable(0xFFFF), 0x1077, 0x015D);
    EXPECT_EQ(UpdateAdapterSerdesRegionFromFile(port, path.c_str()), 11);
    EXPECT_EQ(VPRDUpdateFCSerdesAreaFromFileToAllHBAs(path.c_str(), 3), 360);
    EXPECT_EQ(VPRDUpdateFCSerdesAreaFromFileToHBAPort(port, path.c_str(), 5), 360);
    EXPECT_EQ(g_fake.writes.size(), 1u);
}

TEST_F(Updaters, TwoSectionRegionGetsBothChecksumsAndTheAdapterIds)
{
    DUZDevice* port = AddPort(0x2261);
    g_fake.regions[0xBA] = Bytes(0x10000, 0xFF);
    // Vendor 0 and device 0xFFFF both count as unset here and are replaced by the adapter's 0x1077
    // and 0x02E1.
    std::string path = WriteTemplate("K27FBC.dat", twoSections(0, 0xFFFF));
    EXPECT_EQ(UpdateSpecificFlashRegionFromFile(port, 0xBA, path.c_str()), 0);
    ASSERT_EQ(g_fake.writes, (std::vector<uint32_t>{0xBA}));
    const Bytes& region = g_fake.regions[0xBA];
    // The template is laid over erased flash, so the bytes from 4640 on must stay 0xFF. Each
    // section is sealed over its own range after the IDs are in place, because they are part of
    // the first sum.
    Bytes expected = flashimage::tableBytes(twoSections(0x1077, 0x02E1), Bytes(0x10000, 0xFF));
    flashimage::sealTable(expected, 8, 0, 4608);
    flashimage::sealTable(expected, 4616, 4608, 4640);
    EXPECT_EQ(region, expected);
    // A vendor ID that is set but differs from the adapter's gives 11.
    WriteTemplate("K27FBC.dat", twoSections(0x1234, 0));
    EXPECT_EQ(UpdateSpecificFlashRegionFromFile(port, 0xBA, path.c_str()), 11);
    std::vector<TemplateField> one = twoSections(0, 0);
    // Same offset, width and value, but the name no longer says checksum; the update then misses
    // the second checksum and returns 15.
    one[fieldIndexAt(one, 4616)] = numberField("Serdes word", 32, 0);
    WriteTemplate("K27FBC.dat", one);
    EXPECT_EQ(UpdateSpecificFlashRegionFromFile(port, 0xBA, path.c_str()), 15);
    EXPECT_EQ(UpdateSpecificFlashRegionFromFile(port, 0x99, path.c_str()), 121);
    EXPECT_EQ(g_fake.writes.size(), 1u);
}

}  // namespace
