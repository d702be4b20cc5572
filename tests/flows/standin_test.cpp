// The family flows in process against the stand-in management library on stores of the presets, with
// the package images: the journal's writes in the family order, their CRCs, pauses and version keywords.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../corvexflash/fake_sleep.h"
#include "cardtypes.h"
#include "devicelist.h"
#include "familyflows.h"
#include "faults.h"
#include "flashmap.h"
#include "multiboot.h"
#include "multibootflows.h"
#include "nodeversions.h"
#include "package.h"
#include "presets.h"
#include "regionio.h"
#include "simstore.h"
#include "standin_store.h"

namespace fs = std::filesystem;

namespace {

// Computes the reflected CRC-32 bit by bit: it starts from all ones and complements the end value,
// so "123456789" gives 0xCBF43926 and empty data gives 0. The journal has to use the same variant,
// because its lines are searched for this value as text.
uint32_t crc32(const std::vector<uint8_t>& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

// A region write found in the journal: the code parsed from the line, and the whole line, kept so
// that the CRC can be looked up in it later.
struct Written {
    uint32_t region;
    std::string line;
};

// The plain list is a subset of the order: for tamsel-cna, 0x07 and 0xA4 are in the order but not
// in plain, so their place in the sequence is checked and their CRC is not.
struct StoreCase {
    const char* preset;
    SD_INT32 (*flow)(DUZDevice*, const char*, SD_UINT16);
    std::vector<uint32_t> order;  // image regions of the family order this preset's image holds
    std::vector<uint32_t> plain;  // regions written as the image holds them (no stamping, no table)
    uint32_t vpd;                 // a VPD region that gets the version keywords
    uint32_t memo;                // the memo block region, 0 for none
    // Least seconds slept per region of the order: 5 with the seven regions of tamsel-cna asks for
    // 35 seconds or more.
    unsigned minPause;
};

class StandInFlows : public StandInStore<::testing::Test> {
protected:
    // Runs once from the framework and again at the top of each loop round in the tests below,
    // where a TearDown closes the round.
    void SetUp() override
    {
        MakeStore(std::string("flows-standin/") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::vector<Written> writes()
    {
        std::vector<Written> out;
        for (const std::string& line : store().journalLines()) {
            size_t at = line.find("region=0x");
            if (line.find("UpdateOptionRom") == std::string::npos || at == std::string::npos)
                continue;
            // The 9 skips the characters of "region=0x"; stoul then stops at the first character
            // that is not a hex digit, so the rest of the line may follow.
            out.push_back({static_cast<uint32_t>(std::stoul(line.substr(at + 9), nullptr, 16)), line});
        }
        return out;
    }
};

TEST_F(StandInFlows, EachFlowWritesItsOrderWithTheImageBytes)
{
    const StoreCase cases[] = {
        {"tamsel-cna", CNATamselOptionROMRegionUpdate, {0x07, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97},
         {0x70, 0x72, 0x73, 0x01, 0x97}, 0x14, 0xDF, 5},
        {"tamsel", CNATamselOptionROMRegionUpdate, {0x07, 0x01}, {0x01}, 0x14, 0x89, 5},
        {"brannik", CNAOptionROMRegionUpdate, {0x41, 0x40, 0x07, 0x01}, {0x41, 0x40, 0x01}, 0x14, 0, 1},
        {"r7v", CNAR7WRevA0ptionROMRegionUpdate, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97},
         {0x70, 0x72, 0x73, 0x97}, 0x81, 0, 5},
    };
    for (const StoreCase& c : cases) {
        // The checks rely on a store without the previous case's adapter and journal:
        // adapterIds().front() must be this adapter, and writes() must return this flow's lines
        // alone.
        SetUp();
        const vsim::Preset& preset = *vsim::findPreset(c.preset);
        vsim::AddedAdapter added;
        std::string error;
        ASSERT_TRUE(vsim::addAdapter(store(), preset, {}, added, &error)) << error;
        flashimage::Bytes image;
        ASSERT_TRUE(vsim::packageImage(preset, "", image));
        std::string file = base_ + "/" + c.preset + ".mbi";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the flow opens the file by name.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        InitDeviceList();
        CoreInitializeDevices();
        ASSERT_NE(GetDeviceList()->first, nullptr);
        ASSERT_EQ(addUserOptionROMRequest("all", file.c_str()), 0);
        // The counter is shared by the cases; without the reset, the pauses of an earlier flow
        // could hide missing ones in this flow.
        fake::g_sleptSeconds = 0;
        testing::internal::CaptureStdout();
        SD_INT32 status = c.flow(GetDeviceList()->first, file.c_str(), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0) << c.preset << out;
        EXPECT_NE(out.find("Flash update complete"), std::string::npos) << out;

        std::vector<Written> lines = writes();
        // Writes to regions outside the order, such as the VPD, are dropped here. The rest has to
        // equal the list, so a missing, swapped or repeated write fails.
        std::vector<uint32_t> regions;
        for (const Written& w : lines)
            if (std::find(c.order.begin(), c.order.end(), w.region) != c.order.end())
                regions.push_back(w.region);
        EXPECT_EQ(regions, c.order) << c.preset;
        // Keeps the loop from indexing past the end of lines. The loop is stricter than the
        // comparison above: a VPD write between two image regions fails it.
        ASSERT_GE(lines.size(), c.order.size());
        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(lines[i].region, c.order[i]) << c.preset << " image regions come first";

        vsim::Adapter adapter;
        ASSERT_TRUE(store().loadAdapter(store().adapterIds().front(), adapter));
        SD_UINT32 size = static_cast<SD_UINT32>(image.size());
        for (SD_UINT32 i = 0; i < ILT_Header_GetRegionCount(image.data(), size); ++i) {
            ILT_Region_t entry;
            ILT_Region_GetRegionByIndex(image.data(), size, i, &entry);
            if (std::find(c.plain.begin(), c.plain.end(), entry.regionType) == c.plain.end())
                continue;
            const vsim::RegionDef* def = vsim::findRegion(adapter, entry.regionType);
            ASSERT_NE(def, nullptr);
            const SD_UINT8* data = ILT_Region_GetComponent(image.data(), size, &entry);
            std::vector<uint8_t> expected(data, data + ILT_Region_GetSize(&entry));
            // The journal's CRC is matched over the whole region, so the component is padded to
            // the region's size with 0xFF, the value of erased flash; a 3-byte component in an
            // 8-byte region gets five such bytes.
            expected.resize(def->size, 0xFF);
            char crc[32];
            snprintf(crc, sizeof crc, "crc32=0x%08x", crc32(expected));
            bool found = false;
            for (const Written& w : lines)
                found = found || (w.region == entry.regionType && w.line.find(crc) != std::string::npos);
            EXPECT_TRUE(found) << c.preset << " region 0x" << std::hex << entry.regionType << " " << crc;
        }
        EXPECT_GE(fake::g_sleptSeconds, c.minPause * c.order.size()) << c.preset;

        const vsim::RegionDef* vpd = vsim::findRegion(adapter, c.vpd);
        ASSERT_NE(vpd, nullptr) << c.preset;
        flashimage::Bytes bytes;
        ASSERT_TRUE(store().readRegion(adapter, *vpd, bytes));
        char version[16];
        // Bytes 13 to 15 of the image are its version; 1, 2, 3 gives "010203". The text may stand
        // anywhere in the VPD region, so which keyword carries it is not checked here.
        snprintf(version, sizeof version, "%02d%02d%02d", image[13], image[14], image[15]);
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(version), std::string::npos) << c.preset;
        if (c.memo != 0) {
            const vsim::RegionDef* memo = vsim::findRegion(adapter, c.memo);
            ASSERT_NE(memo, nullptr) << c.preset;
            ASSERT_TRUE(store().readRegion(adapter, *memo, bytes));
            ASSERT_GE(bytes.size(), 48u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "FMBS") << c.preset;
            EXPECT_EQ(flashimage::Bytes(bytes.begin() + 20, bytes.begin() + 23),
                      flashimage::Bytes(image.begin() + 13, image.begin() + 16))
                << c.preset << ": the memo block records the image version";
        }
        TearDown();
    }
}

std::string RunningFirmware(const vsim::Store& store, uint32_t instance)
{
    vsim::Port port;
    if (!store.loadPort(instance, port))
        return "";
    const char* running = reinterpret_cast<const char*>(port.records.node.FirmwareVersion);
    // The length is bounded by the array, so a version that fills the field needs no terminating
    // zero.
    return std::string(running, strnlen(running, sizeof port.records.node.FirmwareVersion));
}

// Formats the version bytes of the node record like the running version's text, because the two
// are compared as strings: 9, 1, 2 gives "9.01.02".
std::string FlashFirmware(const vsim::Store& store, uint32_t instance)
{
    vsim::Port port;
    if (!store.loadPort(instance, port))
        return "";
    const SD_UINT8* v = port.records.node.BIFwVersion;
    char text[16];
    snprintf(text, sizeof text, "%u.%02u.%02u", v[0], v[1], v[2]);
    return text;
}

// A write the adapter is not told to defer resets it, and it runs the new firmware at once; a deferred
// one (reset disabled, or answered 0x20000100) only at the next boot.
TEST_F(StandInFlows, RunningFirmwareFollowsTheFlashOnAReset)
{
    struct Case {
        const char* preset;
        SD_INT32 (*flow)(DUZDevice*, const char*, SD_UINT16);
        SD_UINT16 disableReset;
        const char* knob;  // adapter fault, or nullptr
        bool runsNew;      // before the boot
    };
    // The new firmware runs before the boot in the rows with neither the reset flag nor the fault;
    // either of them alone holds it back.
    const Case cases[] = {
        {"tamsel", CNATamselOptionROMRegionUpdate, 0, nullptr, true},
        {"tamsel", CNATamselOptionROMRegionUpdate, 1, nullptr, false},
        {"tamsel", CNATamselOptionROMRegionUpdate, 0, "reboot_required.1", false},
        {"brannik", CNAOptionROMRegionUpdate, 0, nullptr, true},
        {"brannik", CNAOptionROMRegionUpdate, 1, nullptr, false},
    };
    for (const Case& c : cases) {
        SetUp();
        const vsim::Preset& preset = *vsim::findPreset(c.preset);
        vsim::AddedAdapter added;
        std::string error;
        ASSERT_TRUE(vsim::addAdapter(store(), preset, {}, added, &error)) << error;
        if (c.knob != nullptr) {
            ASSERT_TRUE(store().saveAdapterFaults(added.id, {{vsim::canonicalFaultKey(c.knob), "1"}}));
        }
        flashimage::Bytes image;
        ASSERT_TRUE(vsim::packageImage(preset, "", image));
        std::string file = base_ + "/image.mbi";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // Has to be read before the flow. It comes from the first port but is later expected of
        // each port, so the ports must start with the same firmware.
        std::string before = RunningFirmware(store(), added.instances.front());
        InitDeviceList();
        CoreInitializeDevices();
        ASSERT_EQ(addUserOptionROMRequest("all", file.c_str()), 0);
        testing::internal::CaptureStdout();
        SD_INT32 status = c.flow(GetDeviceList()->first, file.c_str(), c.disableReset);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(status == 0 || status == 201) << c.preset << out;

        std::string flashed = FlashFirmware(store(), added.instances.front());
        // With equal versions the checks below would pass whether or not the adapter was reset.
        ASSERT_NE(flashed, before) << c.preset << ": the package carries newer firmware";
        for (uint32_t instance : added.instances)
            EXPECT_EQ(RunningFirmware(store(), instance), c.runsNew ? flashed : before)
                << c.preset << " reset flag " << c.disableReset << " port " << instance;
        vsim::Adapter adapter;
        ASSERT_TRUE(store().loadAdapter(added.id, adapter));
        ASSERT_TRUE(vsim::bootAdapter(store(), adapter));
        for (uint32_t instance : added.instances)
            EXPECT_EQ(RunningFirmware(store(), instance), flashed) << c.preset << " after the boot";
        TearDown();
    }
}

// Offset of the BIOS settings block behind its marker, or npos.
size_t SettingsAt(const flashimage::Bytes& bootCode)
{
    static const std::string marker = "MENXC ";
    std::string text(bootCode.begin(), bootCode.end());
    size_t at = text.find(marker);
    // The block starts inside the marker text: "ME" lies before it and "NXC " are its first four
    // bytes, hence 2 and not 6. A marker at 0x100 gives 0x102.
    return at == std::string::npos ? at : at + 2;
}

// The chain's first image, a BIOS, gets a settings block of its own at 0x100; its checksum byte (the
// last, over all but the last two) is set again.
void GiveBiosSettings(flashimage::Bytes& chain)
{
    // Byte 2 of an option ROM image is its length in 512-byte units; 2 gives 0x400, the least that
    // passes, and leaves room for the block, which ends at 0x302. A failing ASSERT returns from
    // this helper alone, and the caller goes on.
    size_t size = static_cast<size_t>(chain[2]) * 512;
    ASSERT_GE(size, 0x400u);
    memcpy(chain.data() + 0x100, "MENXC ", 6);
    std::fill(chain.begin() + 0x106, chain.begin() + 0x302, 0x11);
    uint8_t sum = 0;
    // The last two bytes stay out of the sum. With a sum of 0xF0 the checksum byte becomes 0x10,
    // and the two add up to 0 modulo 256.
    for (size_t i = 0; i + 2 < size; ++i)
        sum = static_cast<uint8_t>(sum + chain[i]);
    chain[size - 1] = static_cast<uint8_t>(0u - sum);
}

// The BIOS settings the adapter's boot code holds reach the boot code written in their place.
TEST_F(StandInFlows, BootCodeWriteCarriesTheAdaptersBiosSettings)
{
    const size_t kSettings = 512;
    for (const char* name : {"brannik", "r7v"}) {
        SetUp();
        const vsim::Preset& preset = *vsim::findPreset(name);
        vsim::AddedAdapter added;
        std::string error;
        ASSERT_TRUE(vsim::addAdapter(store(), preset, {}, added, &error)) << error;
        vsim::Adapter adapter;
        ASSERT_TRUE(store().loadAdapter(added.id, adapter));
        const vsim::RegionDef* bootRegion = vsim::findRegion(adapter, 0x07);
        ASSERT_NE(bootRegion, nullptr);
        flashimage::Bytes old;
        ASSERT_TRUE(store().readRegion(adapter, *bootRegion, old));
        // The adapter's settings block in its BIOS image.
        const size_t from = 0x202;
        ASSERT_LE(from + kSettings, old.size());
        // The marker goes to 0x200 and the block to 0x202, while the package has its block at
        // 0x102. The flow must therefore locate the block in both images; a copy at one fixed
        // offset would fail.
        memcpy(old.data() + from - 2, "MENXC ", 6);
        // Starts at 4 because the first four bytes are the tail of the marker. The values change
        // from byte to byte, 0x1F and then 0x26, so a copy shifted by one is noticed, and so is
        // the package's constant 0x11.
        for (size_t i = 4; i < kSettings; ++i)
            old[from + i] = static_cast<uint8_t>(i * 7 + 3);
        ASSERT_TRUE(store().writeRegion(adapter, *bootRegion, old));

        flashimage::IltImage layout = vsim::packageLayout(preset);
        for (flashimage::IltEntry& entry : layout.entries)
            if (entry.regionType == 0x07)
                GiveBiosSettings(entry.data);
        flashimage::Bytes image = flashimage::multibootImage(layout);
        std::string file = base_ + "/image.mbi";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        InitDeviceList();
        CoreInitializeDevices();
        ASSERT_EQ(addUserOptionROMRequest("all", file.c_str()), 0);
        testing::internal::CaptureStdout();
        SD_INT32 status = (std::string(name) == "r7v" ? CNAR7WRevA0ptionROMRegionUpdate : CNAOptionROMRegionUpdate)(
            GetDeviceList()->first, file.c_str(), 0);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << name << out;

        flashimage::Bytes written;
        ASSERT_TRUE(store().readRegion(adapter, *bootRegion, written));
        // Searches what was written instead of assuming the package's offset. The comparison then
        // covers all 512 bytes against old, the copy stored before the flow.
        size_t to = SettingsAt(written);
        ASSERT_NE(to, std::string::npos) << name;
        ASSERT_LE(to + kSettings, written.size());
        EXPECT_EQ(flashimage::Bytes(written.begin() + static_cast<long>(to), written.begin() + static_cast<long>(to + kSettings)),
                  flashimage::Bytes(old.begin() + static_cast<long>(from), old.begin() + static_cast<long>(from + kSettings)))
            << name;
        TearDown();
    }
}

}  // namespace
