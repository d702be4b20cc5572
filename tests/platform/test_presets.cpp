// Every preset yields an adapter that the SD calls read back as the Parts expect.
#include <cstring>

#include "store_fixture.h"

namespace vsim {
// GoogleTest looks for PrintTo in the namespace of the type, so it stands in vsim with Preset and
// not in the unnamed namespace below.
void PrintTo(const Preset &preset, std::ostream *out) { *out << preset.name; }
}  // namespace vsim

namespace {

// The defaults mean failure, so a walk that breaks off early does not pass as a good image.
struct VpdCheck {
    bool tagsFound = false;
    bool checksumOk = false;
    std::string serial;
};

// Walks a PCI VPD image: identifier string, sections, keywords, "RV" checksum, end tag.
VpdCheck walkVpd(const std::vector<uint8_t> &vpd) {
    VpdCheck check;
    // Holds the sum of all items before the current one, modulo 256.
    uint8_t sum = 0;
    size_t at = 0;
    bool sawIdentifier = false;
    // At least three bytes must be left, because tag and length are read from vpd[at] to vpd[at +
    // 2].
    while (at + 3 <= vpd.size()) {
        uint8_t tag = vpd[at];
        if (tag == 0x78) {
            check.tagsFound = sawIdentifier;
            break;
        }
        // The tags 0x82, 0x90 and 0x91 have a two-byte length, low byte first: 82 0A 00 means 10
        // bytes. Anything else is taken as a keyword, with two letters and a one-byte length.
        size_t length = tag == 0x82 || tag == 0x90 || tag == 0x91 ? vpd[at + 1] | vpd[at + 2] << 8 : vpd[at + 2];
        // For the sections 0x90 and 0x91 only the three header bytes are skipped, so the walk goes
        // on with the keywords inside them. The identifier string is skipped whole.
        size_t itemSize = tag == 0x90 || tag == 0x91 ? 3 : 3 + length;
        // An item that claims more bytes than are left ends the walk before its data is touched.
        if (at + itemSize > vpd.size()) break;
        sawIdentifier |= tag == 0x82;
        if (tag == 'R' && vpd[at + 1] == 'V') {
            // The checksum covers everything up to and including the first data byte of RV, and
            // the total must be 0 modulo 256. Since sum does not yet hold this item, its four
            // bytes are added here.
            check.checksumOk = static_cast<uint8_t>(sum + 'R' + 'V' + vpd[at + 2] + vpd[at + 3]) == 0;
        } else if (tag == 'S' && vpd[at + 1] == 'N') {
            check.serial.assign(vpd.begin() + at + 3, vpd.begin() + at + itemSize);
        }
        // Must follow the RV test, which would otherwise count its own bytes twice.
        for (size_t i = 0; i < itemSize; ++i) sum = static_cast<uint8_t>(sum + vpd[at + i]);
        at += itemSize;
    }
    return check;
}

bool validNvram(const uint8_t *image) {
    uint32_t sum = 0;
    for (size_t i = 0; i < SD_NVRAM_SIZE; i += 4) {
        // The words are read low byte first and summed modulo 2^32. The top byte is widened to
        // uint32_t before the shift, because shifting it as an int by 24 could run into the sign
        // bit.
        sum += image[i] | image[i + 1] << 8 | image[i + 2] << 16 | static_cast<uint32_t>(image[i + 3]) << 24;
    }
    return memcmp(image, "NXC ", 4) == 0 && sum == 0;
}

class PresetTest : public StoreTest, public ::testing::WithParamInterface<vsim::Preset> {};

TEST_P(PresetTest, PortsAnswerTheirRecords) {
    const vsim::Preset &preset = GetParam();
    vsim::AddedAdapter added = add(preset.name);
    ASSERT_EQ(added.instances.size(), preset.ports);
    std::vector<std::string> wwpns;
    for (uint32_t instance : added.instances) {
        int handle = open(instance);
        CHIPPROPERTY chip{};
        DEVICENODEPROPERTY node{};
        DEVICEPORTPROPERTY port{};
        ASSERT_EQ(SDGetHbaDeviceChipProperty(handle, &chip), SD_STATUS_SUCCESS);
        ASSERT_EQ(SDGetHbaDeviceNodeProperty(handle, &node), SD_STATUS_SUCCESS);
        ASSERT_EQ(SDGetHbaDevicePortProperty(handle, 0, &port), SD_STATUS_SUCCESS);
        EXPECT_EQ(chip.DeviceID, preset.deviceId);
        EXPECT_EQ(chip.SubSystemID, preset.subSystemId);
        EXPECT_STREQ(reinterpret_cast<char *>(node.Model), preset.model);
        EXPECT_EQ(node.NumberOfPorts, preset.ports);
        EXPECT_EQ(memcmp(node.SerialNumber, "KX", 2), 0);
        // Collected over all ports, so that the names can be compared after the loop.
        wwpns.push_back(vsim::hexBytes(port.WWN, 8, ':'));
    }
    if (wwpns.size() > 1) {
        EXPECT_NE(wwpns.front(), wwpns.back()) << "ports of one adapter carry their own names";
    }
    int none = 0;
    // Instances count from 0 and this store holds a single adapter, so the port count is the first
    // number that does not exist: with two ports, instance 2.
    EXPECT_EQ(SDOpenDevice(preset.ports, &none), SDERR_NO_MORE_INSTANCES);
}

TEST_P(PresetTest, NvramImagesAreValidAndCarryTheSubsystemIds) {
    const vsim::Preset &preset = GetParam();
    int handle = open(add(preset.name).instances[0]);
    for (SD_UINT32 region : {SD_NVRAM_CURRENT, SD_NVRAM_INITIAL}) {
        uint8_t nvram[SD_NVRAM_SIZE] = {};
        ASSERT_EQ(SDGetNVRam(handle, 0, region, nvram, sizeof nvram), SD_STATUS_SUCCESS);
        EXPECT_TRUE(validNvram(nvram)) << "region " << region;
        EXPECT_EQ(SDGetVariableValue(handle, nvram, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID), 0x1077u);
        EXPECT_EQ(SDGetVariableValue(handle, nvram, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID), preset.subSystemId);
    }
}

TEST_P(PresetTest, VpdIsTaggedAndChecksummed) {
    const vsim::Preset &preset = GetParam();
    int handle = open(add(preset.name).instances[0]);
    DEVICENODEPROPERTY node{};
    ASSERT_EQ(SDGetHbaDeviceNodeProperty(handle, &node), SD_STATUS_SUCCESS);
    std::vector<uint8_t> vpd(1024);
    // Carries the buffer's capacity into the call and the size of the VPD back out.
    SD_UINT32 size = static_cast<SD_UINT32>(vpd.size());
    ASSERT_EQ(SDGetVpd(handle, 0, vpd.data(), &size), SD_STATUS_SUCCESS);
    EXPECT_EQ(size, preset.chipType >= 13 ? 1024u : 512u);
    // Cut to the reported size, so the walk must find the end tag within the real data.
    vpd.resize(size);
    VpdCheck check = walkVpd(vpd);
    EXPECT_TRUE(check.tagsFound);
    EXPECT_TRUE(check.checksumOk);
    EXPECT_EQ(check.serial, reinterpret_cast<char *>(node.SerialNumber));
}

TEST_P(PresetTest, FlashLayoutTableAndConvergedVpdWhereTheFamilyHasThem) {
    int handle = open(add(GetParam().name).instances[0]);
    // A size of 0 means that the family has no such region, and the check is skipped.
    if (SD_UINT32 size = regionSize(handle, 0x1C)) {
        std::vector<uint8_t> table = readRegion(handle, 0x1C);
        ASSERT_EQ(table.size(), size);
        EXPECT_EQ(table[0] | table[1] << 8, 1) << "table version";
        // Bytes 2 and 3 give the length of all entries, each 16 bytes long: a length of 64 means 4
        // entries. They start after an 8-byte header, so entry i is at 8 + 16 * i.
        size_t entries = (table[2] | table[3] << 8) / 16u;
        bool listsBootCode = false;
        // The second condition keeps the loop inside the table even if its length field is too
        // large.
        for (size_t i = 0; i < entries && 8 + 16 * (i + 1) <= table.size(); ++i) {
            const uint8_t *entry = table.data() + 8 + 16 * i;
            uint32_t length = entry[4] | entry[5] << 8 | entry[6] << 16 | static_cast<uint32_t>(entry[7]) << 24;
            // One entry for region 0x07 with the same length as the region itself is enough.
            listsBootCode |= entry[0] == 0x07 && length == regionSize(handle, 0x07);
        }
        EXPECT_TRUE(listsBootCode);
    }
    if (regionSize(handle, 0x81)) {
        VpdCheck check = walkVpd(readRegion(handle, 0x81));
        EXPECT_TRUE(check.tagsFound && check.checksumOk);
    }
}

TEST_P(PresetTest, LayoutProbeReportsTheRegionCount) {
    int handle = open(add(GetParam().name).instances[0]);
    uint8_t probe[16] = {};
    auto *layout = reinterpret_cast<DUZ_OPT_ROM_LAYOUT *>(probe);
    // The probe passes a zeroed structure, whose count of 0 is too small for any family. The
    // refused call still fills in the number of regions.
    ASSERT_EQ(SDGetOptionRomLayout(handle, 0, layout), SDERR_BUFFER_TOO_SMALL);
    SD_UINT32 count = layout->NoOfRegions;
    ASSERT_GT(count, 0u);
    // Eight bytes for each region plus eight in front: 10 regions need 88 bytes.
    std::vector<uint8_t> full(count * 8 + 8);
    layout = reinterpret_cast<DUZ_OPT_ROM_LAYOUT *>(full.data());
    // The new buffer is zeroed, so the count has to be entered again to tell the call how many
    // regions fit.
    layout->NoOfRegions = count;
    ASSERT_EQ(SDGetOptionRomLayout(handle, 0, layout), SD_STATUS_SUCCESS);
    EXPECT_EQ(layout->NoOfRegions, count);
    EXPECT_GT(regionSize(handle, 0x07), 0u) << "every family has boot code";
}

TEST_P(PresetTest, ImageStatusAndLockdownOnlyForTheNewerFamilies) {
    const vsim::Preset &preset = GetParam();
    int handle = open(add(preset.name).instances[0]);
    bool newer = preset.chipType == 25 || preset.chipType == 27;
    SD_ACTIVE_REGIONS regions{};
    SYSTEM_LOCKDOWN_INFO lockdown{};
    // Starts at 99 so that the 0 expected for the older families must have been written by the
    // call.
    SD_UINT64 capabilities = 99;
    ASSERT_EQ(SDGetFlashUpdateCapabilities(handle, 0, &capabilities), SD_STATUS_SUCCESS);
    if (newer) {
        ASSERT_EQ(SDGetActiveRegions(handle, 0, &regions), SD_STATUS_SUCCESS);
        EXPECT_EQ(regions.ActiveGlobalRegions, 1);
        EXPECT_EQ(regions.ActiveVpdNvram, 1);
        ASSERT_EQ(SDGetAdapterLockdownState(handle, 0, &lockdown), SD_STATUS_SUCCESS);
        EXPECT_NE(lockdown.NXCFwLockdown, 0u);
        EXPECT_EQ(lockdown.MPIFwLockdown.LockdownSupport, 0u);
        EXPECT_EQ(capabilities, 8u);
    } else {
        // The older families refuse the active regions outright, while the capability call
        // succeeds and reports 0.
        EXPECT_EQ(SDGetActiveRegions(handle, 0, &regions), SDERR_NOT_SUPPORTED);
        EXPECT_EQ(capabilities, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, PresetTest, ::testing::ValuesIn(vsim::presets()),
                         [](const ::testing::TestParamInfo<vsim::Preset> &info) {
                             std::string name = info.param.name;
                             for (char &c : name) {
                                 // GoogleTest does not accept a dash in a test name. The names
                                 // must still differ after the replacement.
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
