// FC board-configuration merge between flash copies and PLDM package detection.
#include <gtest/gtest.h>

#include <functional>

#include "boardconfig.h"
#include "bootcode.h"
#include "imagestatus.h"
#include "test_device.h"

namespace {

using flashimage::Bytes;
using flashimage::FcBoardConfig;

// Position of a port's BBCR byte within the region; the port blocks repeat at a constant stride.
size_t Bbcr(size_t port) { return flashimage::kFcBbcrBase + port * flashimage::kFcPortStride; }
size_t Fec(size_t port) { return Bbcr(port) + flashimage::kFcFecOffset; }

// Settings already on the adapter. Ports 0 and 2 have FEC bit 0x02 set, and the BBCR values 0x10
// to 0x13 differ so that a mix-up of ports shows.
FcBoardConfig AdapterSettings()
{
    FcBoardConfig config;
    config.sfpPollTime = 0x3C;
    config.sfpPollEnable = 0xF1;
    for (size_t port = 0; port < 4; port++) {
        config.bbcr[port] = static_cast<uint8_t>(0x10 + port);
        config.fec[port] = port % 2 == 0 ? 0x02 : 0x00;
    }
    config.ssdid = 0x1111;
    return config;
}

// Settings from the new file, chosen to disagree with the adapter: the FEC bit is inverted on each
// port, so a merge that skips a port fails.
FcBoardConfig NewSettings()
{
    FcBoardConfig config;
    config.version = {2, 1, 0};
    config.sfpPollEnable = 0xFE;
    for (size_t port = 0; port < 4; port++) {
        config.bbcr[port] = 0x80;
        config.fec[port] = 0xF0 | (port % 2 == 0 ? 0x00 : 0x02);
    }
    return config;
}

TEST(PreserveFCBrdCfg, CarriesTheAdapterSettingsAndReseals)
{
    auto device = MakeDevice(0x2071, 0x103C, 0x8002);
    Bytes adapter = flashimage::fcBoardConfig(AdapterSettings());
    Bytes file = flashimage::fcBoardConfig(NewSettings());
    ASSERT_EQ(0, CorePreserveFCBrdCfgData(device.get(), adapter.data(), static_cast<uint32_t>(adapter.size()),
                                          file.data(), static_cast<uint32_t>(file.size())));
    EXPECT_EQ(0x3C, file[0x1C0]);
    // The file has 0xFE and the adapter 0xF1. Bit 0 comes from the adapter, while bits 1 to 3 stay
    // set as in the file.
    EXPECT_EQ(0xFF, file[0x1C1]);
    for (size_t port = 0; port < 4; port++) {
        SCOPED_TRACE(port);
        bool fec = port % 2 == 0;
        // BBCR takes the adapter's value, with bit 7 following the adapter's FEC setting. Port 0
        // becomes 0x10 | 0x80 = 0x90; port 1 becomes 0x11, losing the file's 0x80.
        EXPECT_EQ((0x10 + port) | (fec ? 0x80 : 0x00), file[Bbcr(port)]);
        // Only bit 1 changes: port 0 goes from 0xF0 to 0xF2, port 1 from 0xF2 to 0xF0.
        EXPECT_EQ(0xF0 | (fec ? 0x02 : 0x00), file[Fec(port)]);
    }
    // Bytes 16 to 19 are the device's subsystem IDs 0x103C and 0x8002, low byte first. They
    // replace the IDs in the file and are not taken from the adapter region.
    EXPECT_EQ(0x3C, file[16]);
    EXPECT_EQ(0x10, file[17]);
    EXPECT_EQ(0x02, file[18]);
    EXPECT_EQ(0x80, file[19]);
    EXPECT_EQ(2, file[7]);
    // The merge changes bytes under the checksum, so it must be recomputed. The sum covers 0x400
    // words, or 4096 bytes.
    EXPECT_EQ(0, CoreValidateChecksum32(file.data(), 0x400 * 4));
}

TEST(PreserveFCBrdCfg, ClearedAdapterFecClearsBothBits)
{
    auto device = MakeDevice(0x2081);
    FcBoardConfig adapterSettings = AdapterSettings();
    // Every bit but bit 1 is set, which shows that FEC counts as off and that the other adapter
    // bits do not leak into the file.
    adapterSettings.fec[1] = 0xFD;
    FcBoardConfig newSettings = NewSettings();
    newSettings.fec[1] = 0x5A | 0x02;
    Bytes adapter = flashimage::fcBoardConfig(adapterSettings);
    Bytes file = flashimage::fcBoardConfig(newSettings);
    ASSERT_EQ(0, CorePreserveFCBrdCfgData(device.get(), adapter.data(), static_cast<uint32_t>(adapter.size()),
                                          file.data(), static_cast<uint32_t>(file.size())));
    // 0x5A with bit 1 cleared is 0x58.
    EXPECT_EQ(0x58, file[0x6F6]);
    EXPECT_EQ(0x11, file[0x6F2]);
}

struct RefusalCase {
    const char* name;
    uint16_t deviceId;
    // Edits either buffer before the call to create the fault under test.
    std::function<void(Bytes& adapter, Bytes& file)> change;
    uint32_t adapterSize, fileSize;  // 0: the whole buffer
};

class PreserveRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PreserveRefusalTest, RefusesAndChangesNothing)
{
    const RefusalCase& c = GetParam();
    auto device = MakeDevice(c.deviceId);
    Bytes adapter = flashimage::fcBoardConfig(AdapterSettings());
    Bytes file = flashimage::fcBoardConfig(NewSettings());
    c.change(adapter, file);
    // Copied after the edit, so the later comparison detects writes by the merge alone.
    Bytes adapterBefore = adapter, fileBefore = file;
    uint32_t adapterSize = c.adapterSize ? c.adapterSize : static_cast<uint32_t>(adapter.size());
    uint32_t fileSize = c.fileSize ? c.fileSize : static_cast<uint32_t>(file.size());
    EXPECT_EQ(-1, CorePreserveFCBrdCfgData(device.get(), adapter.data(), adapterSize, file.data(), fileSize));
    EXPECT_EQ(adapterBefore, adapter);
    EXPECT_EQ(fileBefore, file);
}

// For rows that need no edit: the test always calls change, and an empty std::function would
// throw.
void Keep(Bytes&, Bytes&) {}

void SetLength(Bytes& region, uint32_t words)
{
    // Stores the word count low byte first at bytes 12 to 15; 0x4001 becomes 01 40 00 00.
    for (int i = 0; i < 4; i++)
        region[12 + i] = static_cast<uint8_t>(words >> (8 * i));
}

// Each row breaks one condition. Size 0xFFC is 4 bytes short of the 4096 that the length field
// states, yet longer than the 0xE77 used for the port check. Length 0x40000001 times 4 wraps to 4
// in 32 bits, so a check on the wrapped product would accept it.
const RefusalCase kRefusals[] = {
    {"chip_type_below_25", 0x2031, Keep, 0, 0},
    {"adapter_signature", 0x2071, [](Bytes& adapter, Bytes&) { adapter[3] = ')'; }, 0, 0},
    {"file_signature", 0x2071, [](Bytes&, Bytes& file) { file[0] = 'X'; }, 0, 0},
    {"adapter_region_short_of_ports", 0x2071, Keep, 0xE77, 0},
    {"file_region_short_of_ports", 0x2071, Keep, 0, 0xE77},
    {"length_past_file", 0x2071, [](Bytes&, Bytes& file) { SetLength(file, 0x4001); }, 0, 0},
    {"length_past_adapter_region", 0x2071, Keep, 0xFFC, 0},
    {"length_words_overflow", 0x2071, [](Bytes&, Bytes& file) { SetLength(file, 0x40000001); }, 0, 0},
};

// GoogleTest needs unique names made of letters, digits and underscores, so the name fields must
// keep to that.
INSTANTIATE_TEST_SUITE_P(Refusals, PreserveRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Each pointer is null in turn while the other arguments stay valid, so one missing check cannot
// hide behind another.
TEST(PreserveFCBrdCfg, NullArgumentsAreRefused)
{
    auto device = MakeDevice(0x2071);
    Bytes region = flashimage::fcBoardConfig(AdapterSettings());
    uint32_t size = static_cast<uint32_t>(region.size());
    EXPECT_EQ(-1, CorePreserveFCBrdCfgData(nullptr, region.data(), size, region.data(), size));
    EXPECT_EQ(-1, CorePreserveFCBrdCfgData(device.get(), nullptr, size, region.data(), size));
    EXPECT_EQ(-1, CorePreserveFCBrdCfgData(device.get(), region.data(), size, nullptr, size));
}

struct PldmCase {
    const char* name;
    std::function<Bytes()> build;
    // Independent of headerSize: a file can carry a known identifier and still give a header size
    // of 0.
    bool recognised;
    uint32_t headerSize;
};

class PldmTest : public ::testing::TestWithParam<PldmCase> {};

TEST_P(PldmTest, RecognisesThePackageHeader)
{
    const PldmCase& c = GetParam();
    Bytes file = c.build();
    uint32_t size = static_cast<uint32_t>(file.size());
    EXPECT_EQ(c.recognised, CoreIsPLDMFwImage(file.data(), size) != 0);
    EXPECT_EQ(c.headerSize, CoreGetPLDMFwImageHeaderSize(file.data(), size));
}

// With the 41-byte header, these 256 bytes make a file of 297 bytes, the limit used in the table.
Bytes Payload() { return Bytes(256, 0x5A); }

// A headerSize of -1 leaves the size to the package builder, and the table then expects 41; other
// values are used to probe the limit.
flashimage::PldmPackage Package(int identifier, int headerSize = -1)
{
    flashimage::PldmPackage package;
    package.identifier = identifier;
    package.headerSize = headerSize;
    return package;
}

// A header may fill the whole file, so 297 is accepted, but 298 is one byte too many and yields 0
// although the identifier still matches.
const PldmCase kPldmCases[] = {
    {"first_identifier", [] { return flashimage::pldmPackage(Package(0), Payload()); }, true, 41},
    {"second_identifier", [] { return flashimage::pldmPackage(Package(1), Payload()); }, true, 41},
    {"header_size_is_whole_file", [] { return flashimage::pldmPackage(Package(0, 297), Payload()); }, true, 297},
    {"header_size_past_file", [] { return flashimage::pldmPackage(Package(0, 298), Payload()); }, true, 0},
    {"identifier_bytes_reordered",
     [] {
         Bytes file = flashimage::pldmPackage(Package(0), Payload());
         // Keeps the same bytes in another order, so a match that ignores order would be caught.
         std::swap(file[0], file[1]);
         return file;
     },
     false, 0},
    {"plain_multiboot_image", [] { return Payload(); }, false, 0},
    {"identifier_only",
     [] {
         Bytes file = flashimage::pldmPackage(Package(1), {});
         // Cuts the file right after the identifier, leaving no size field to read: still
         // recognised, but the size is 0.
         file.resize(16);
         return file;
     },
     true, 0},
    {"empty", [] { return Bytes(); }, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Packages, PldmTest, ::testing::ValuesIn(kPldmCases),
                         [](const ::testing::TestParamInfo<PldmCase>& info) { return std::string(info.param.name); });

}  // namespace
