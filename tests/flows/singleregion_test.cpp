/*
 * Gives VPRDFlashRegionUpdate one component file at a time and checks the status, the number of
 * writes and that opened sessions are closed. Each test resets the fake, creates the region under
 * test, writes the component with fileOf() and captures stdout around the call. The table test
 * covers chip types, size limits and deferred answers; the other two cover the untouched rest of a
 * region and the refusals.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bootcode.h"
#include "fakeflash.h"
#include "multiboot.h"
#include "multibootflows.h"
#include "session_fake.h"

namespace {

using flashimage::Bytes;

// The name must differ between cases that need their file at the same time, since an equal name
// overwrites it. The stream is closed before the path is returned.
std::string fileOf(const std::string& name, const Bytes& bytes)
{
    std::string path = std::string(KESTRA_TEST_TMP) + "/region-" + name + ".bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The supported word has to fit the port's chip type: the table uses 0x20 for device 0x2031, 0x40
// for 0x2071, 0x80 for 0x2081 and 0x10 for 0x8031. Another value gives status 30 without a write.
Bytes firmware(uint32_t supported, size_t size = 0x400)
{
    return flashimage::riscComponent({9, 1, 2}, supported, size);
}

Bytes bootChain(uint16_t deviceId)
{
    flashimage::BootCodeSet set;
    set.deviceId = deviceId;
    set.model = "KLE2672";
    set.bios = {3, 44, 0};
    set.efi = {6, 9, 0};
    return flashimage::bootCodeChain(set, 0);
}

// A failWrite of 1 makes the first write fail and 0 lets them all pass. The expected writes
// include the failed attempt, so a failing row still has 1.
struct RegionCase {
    const char* name;
    uint16_t deviceId;  // chip type 24: 0x2031, 21: 0x8031, 25: 0x2071, 27: 0x2081
    SD_UINT32 region;
    Bytes file;
    SD_UINT32 regionSize;
    uint32_t writeStatus, startStatus, endStatus;
    int failWrite;
    SD_INT32 status;
    size_t writes;
};

TEST(SingleRegion, RegionChipTypeAndFileGiveTheStatus)
{
    const uint32_t later = SDERR_REBOOT_REQUIRED;
    // The same deferred write answer has three outcomes: 201 for firmware on 0x2071, 0 for region
    // 0xA4, and the raw status for region 0xA2. The FCoE limit is separate from the region size:
    // 0x80000 bytes pass, while 0x80004 give 27 although the region has 0x100000.
    const RegionCase cases[] = {
        {"FC firmware, chip type 24", 0x2031, 1, firmware(0x20), 0x1000, 0, 0, 0, 0, 0, 1},
        {"FC firmware of another family", 0x2031, 1, firmware(0x40), 0x1000, 0, 0, 0, 0, 30, 0},
        {"FC firmware, chip type 25", 0x2071, 1, firmware(0x40), 0x1000, 0, 0, 0, 0, 0, 1},
        {"FC firmware, chip type 27", 0x2081, 2, firmware(0x80), 0x1000, 0, 0, 0, 0, 0, 1},
        {"reset-disabled firmware write", 0x2071, 1, firmware(0x40), 0x1000, later, 0, 0, 0, 201, 1},
        {"deferred session start, firmware", 0x2071, 1, firmware(0x40), 0x1000, 0, later, 0, 0, 0, 1},
        {"deferred session start, other region", 0x2071, 0x13, Bytes(0x10, 1), 0x1000, 0, later, 0, 0, 525, 0},
        {"session not ended", 0x2071, 1, firmware(0x40), 0x1000, 0, 0, 1, 0, 459, 1},
        {"firmware write fails", 0x2031, 1, firmware(0x20), 0x1000, 0, 0, 0, 1, 459, 1},
        {"file larger than the region", 0x2031, 1, firmware(0x20, 0x2000), 0x1000, 0, 0, 0, 0, 27, 0},
        {"FCoE firmware at the limit", 0x8031, 0xA4, firmware(0x10, 0x80000), 0x100000, 0, 0, 0, 0, 0, 1},
        {"FCoE firmware above the limit", 0x8031, 0xA4, firmware(0x10, 0x80004), 0x100000, 0, 0, 0, 0, 27, 0},
        {"FCoE firmware, wrong check word", 0x8031, 0xA4, firmware(0x20), 0x1000, 0, 0, 0, 0, 30, 0},
        {"reset-disabled FCoE firmware write", 0x8031, 0xA4, firmware(0x10), 0x1000, later, 0, 0, 0, 0, 1},
        {"soft ROM write fails", 0x2031, 3, Bytes(0x10, 2), 0x1000, 0, 0, 0, 1, 900, 1},
        {"other region, chip type 24", 0x2031, 0x13, Bytes(0x10, 3), 0x1000, 0, 0, 0, 0, 0, 1},
        {"other region write fails", 0x2031, 0x13, Bytes(0x10, 3), 0x1000, 0, 0, 0, 1, 34, 1},
        {"boot code, chip type 24", 0x2031, 7, bootChain(0x2031), 0x40000, 0, 0, 0, 0, 0, 1},
        {"boot code without a PCI chain", 0x2031, 7, Bytes(0x400, 0x11), 0x40000, 0, 0, 0, 0, 465, 0},
        {"reset-disabled FCoE boot code write", 0x8031, 0xA2, bootChain(0x8031), 0x40000, later, 0, 0, 0,
         static_cast<SD_INT32>(later), 1},
        {"boot code, chip type 25: no versions for its device", 0x2071, 7, bootChain(0x2071), 0x40000, 0, 0, 0, 0,
         463, 0},
    };
    for (const RegionCase& c : cases) {
        ResetFake();
        // The session counters are a global of their own and must start from zero in each row, or
        // the comparison of ends with starts would include earlier rows.
        g_session = FakeSession();
        g_session.startStatus = c.startStatus;
        g_session.endStatus = c.endStatus;
        g_fake.regions[c.region] = std::vector<uint8_t>(c.regionSize, 0xA5);
        g_fake.writeStatus = c.writeStatus;
        g_fake.failWriteNumber = c.failWrite;
        DUZDevice port = MakePort(c.deviceId);
        port.DeviceChipProperty.SubVendorID = 0x1077;
        port.DeviceChipProperty.SubSystemID = 0x0256;
        std::string path = fileOf(c.name, c.file);
        testing::internal::CaptureStdout();
        SD_INT32 status = VPRDFlashRegionUpdate(&port, path.c_str(), c.region);
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status) << c.name << output;
        EXPECT_EQ(g_fake.writes.size(), c.writes) << c.name << output;
        // A session that opened must be ended exactly once per start. A deferred start counts as
        // opened only for regions 1 and 2; for region 0x13 it is a refusal, so no end may follow.
        // Rows that stop before a session starts compare 0 with 0.
        int started = c.startStatus == 0 || (c.startStatus == later && (c.region == 1 || c.region == 2))
                          ? g_session.starts
                          : 0;
        EXPECT_EQ(g_session.ends, started) << c.name;
        EXPECT_EQ(g_fake.unguardedCalls, 0) << c.name;
    }
}

// The region is larger than the file and filled with 0xA5, so the first byte behind the file and
// the last byte of the region show that the old content was kept.
TEST(SingleRegion, ShortFileKeepsTheRestOfTheRegion)
{
    ResetFake();
    g_fake.regions[1] = std::vector<uint8_t>(0x1000, 0xA5);
    DUZDevice port = MakePort(0x2031);
    Bytes fw = firmware(0x20);
    std::string path = fileOf("short", fw);
    testing::internal::CaptureStdout();
    ASSERT_EQ(VPRDFlashRegionUpdate(&port, path.c_str(), 1), 0);
    testing::internal::GetCapturedStdout();
    const std::vector<uint8_t>& region = g_fake.regions[1];
    EXPECT_TRUE(std::equal(fw.begin(), fw.end(), region.begin()));
    EXPECT_EQ(region[fw.size()], 0xA5);
    EXPECT_EQ(region.back(), 0xA5);
}

TEST(SingleRegion, MissingRegionAndUnreadableRegion)
{
    ResetFake();
    // Only region 7 exists, so the request for region 1 fails on the layout, while region 7 fails
    // later, once it is marked unreadable. Both give 36, and only their texts tell them apart.
    g_fake.regions[7] = std::vector<uint8_t>(0x100, 0);
    DUZDevice port = MakePort(0x2031);
    std::string path = fileOf("missing", firmware(0x20));
    testing::internal::CaptureStdout();
    SD_INT32 missing = VPRDFlashRegionUpdate(&port, path.c_str(), 1);
    g_fake.unreadable.insert(7);
    SD_INT32 unreadable = VPRDFlashRegionUpdate(&port, path.c_str(), 7);
    // Region 7 is still unreadable here, so -1 instead of 36 shows that the file is opened before
    // the region is read.
    SD_INT32 noFile = VPRDFlashRegionUpdate(&port, KESTRA_TEST_TMP "/no-such-component", 7);
    SD_INT32 noPort = VPRDFlashRegionUpdate(NULL, path.c_str(), 7);
    // One capture spans the four calls and ends before the checks, so their failure messages stay
    // visible.
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing, 36);
    EXPECT_EQ(unreadable, 36);
    EXPECT_EQ(noFile, -1);
    EXPECT_EQ(noPort, 8);
    EXPECT_NE(output.find("Unable to retrieve specified flash region area of current adapter (HBA instance 0 - "
                          "KX2742)!"),
              std::string::npos);
    EXPECT_NE(output.find("Unable to retrieve current option rom region of this HBA 0 (KX2742)!"), std::string::npos);
    EXPECT_TRUE(g_fake.writes.empty());
}

}  // namespace
