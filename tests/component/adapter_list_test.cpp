/*
 * Builds a small sysfs tree in a scratch directory and checks which vendor and device ID text the
 * lookup returns for a PCI address and a pair of subsystem IDs. The fixture writes the tree before
 * the test body runs, and the lookup object is then constructed on its root. The lookup gets no
 * device number, so functions on one bus are told apart by their subsystem IDs. A search without a
 * match is expected to return "N/A", also when the tree does not exist.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "AdapterList.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

// Writes one PCI function directory with its four ID files.
void PciFunction(const std::string& dir, const char* vendor, const char* device, const char* subsystemVendor,
                 const char* subsystemDevice)
{
    fs::create_directories(dir);
    WriteFile(dir + "/vendor", vendor);
    WriteFile(dir + "/device", device);
    WriteFile(dir + "/subsystem_vendor", subsystemVendor);
    WriteFile(dir + "/subsystem_device", subsystemDevice);
}

class SysfsTree : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = MakeScratchDir("sysfs");
        std::string bridge = root_ + "/devices/pci0000:00/0000:00:1c.0";
        PciFunction(bridge, "0x8086\n", "0x1234\n", "0x8086\n", "0x7270\n");
        PciFunction(bridge + "/0000:03:00.0", "0x1d3a\n", "0x0101\n", "0x1dda\n", "0x0100\n");
        PciFunction(bridge + "/0000:03:00.1", "0x1d3a\n", "0x0101\n", "0x1dda\n", "0x0101\n");
        // The subsystem vendor and device values are exchanged here, and a lookup for 1dde:0200
        // still has to find the function.
        PciFunction(root_ + "/devices/pci0000:00/0000:00:02.0", "0x1d3a\n", "0x0202\n", "0x0200\n",
                    "0x1dde\n");
        // These files lack the final newline, and the function is then expected not to match.
        PciFunction(root_ + "/devices/pci0000:00/0000:00:03.0", "0x1d3a", "0x0303", "0x1dda", "0x0300");
        // The first subsystem file is empty and the second holds two lines, so reading one after
        // the other still gives 0x1dda and 0x0500.
        PciFunction(root_ + "/devices/pci0000:00/0000:00:05.0", "0x1d3a\n", "0x0505\n", "", "0x1dda\n0x0500\n");
        PciFunction(root_ + "/devices/pci0000:00/0000:0A:00.0", "0x1d3a\n", "0x0a0a\n", "0x1dda\n", "0x0a00\n");
        // With three of the four files absent, the subsystem vendor alone must not make a match.
        fs::create_directories(root_ + "/devices/pci0000:00/0000:00:04.0");
        WriteFile(root_ + "/devices/pci0000:00/0000:00:04.0/subsystem_vendor", "0x1dda\n");
        fs::create_directories(root_ + "/bus/pci/devices");
        // The link's name says bus 5 while its target is the function on bus 3, so a lookup on bus
        // 5 succeeds only if links are followed.
        fs::create_directory_symlink(root_ + "/devices/pci0000:00/0000:00:1c.0/0000:03:00.0",
                                     root_ + "/bus/pci/devices/0000:05:00.0");
    }

    std::string root_;
};

TEST_F(SysfsTree, FindsTheFunctionBySubsystemIds)
{
    // The expected text joins vendor and device without their prefixes: 0x1d3a and 0x0101 give
    // "1d3a0101".
    const struct {
        const char* name;
        uint8_t domain, bus, function;
        uint16_t subsystemVendor, subsystemDevice;
        const char* ids;
    } cases[] = {
        {"device behind bridge", 0, 3, 0, 0x1dda, 0x0100, "1d3a0101"},
        {"second function", 0, 3, 1, 0x1dda, 0x0101, "1d3a0101"},
        {"bridge told apart", 0, 0, 0, 0x8086, 0x7270, "80861234"},
        {"swapped subsystem files", 0, 0, 0, 0x1dde, 0x0200, "1d3a0202"},
        {"files without line ends", 0, 0, 0, 0x1dda, 0x0300, "N/A"},
        {"missing id files", 0, 0, 0, 0x1dda, 0x0400, "N/A"},
        {"empty first subsystem file", 0, 0, 0, 0x1dda, 0x0500, "1d3a0505"},
        {"no function matches", 0, 3, 2, 0x1dda, 0x0100, "N/A"},
        {"link not followed", 0, 5, 0, 0x1dda, 0x0100, "N/A"},
        {"other domain", 1, 3, 0, 0x1dda, 0x0100, "N/A"},
        {"upper-case address", 0, 0x0a, 0, 0x1dda, 0x0a00, "1d3a0a0a"},
    };
    const SysfsPciFunctions sysfs(root_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sysfs.SysfsPciIds(c.domain, c.bus, c.function, c.subsystemVendor, c.subsystemDevice), c.ids);
    }
}

TEST(SysfsPciFunctions, MissingTreeGivesNotAvailable)
{
    const SysfsPciFunctions sysfs(std::string(KESTRA_TEST_TMP) + "/no/such/sys");
    EXPECT_EQ(sysfs.SysfsPciIds(0, 3, 0, 0x1dda, 0x0100), "N/A");
}

}  // namespace
