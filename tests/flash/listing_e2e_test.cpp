// The listings of the real program on stores of the simulated platform, in a private mount namespace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../nsrun/program_run.h"
#include "nsrun.h"
#include "presets.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

const char kProperties[] =
    "0x015D,0x1077,NXC2532,KLE2562,TRUE\n0x0100,0x1077,NXC2312,KX2342,TRUE\n0x0256,0x1077,NXC2031,KLE2672,TRUE\n";

class ListingRun : public ProgramRun {
protected:
    void SetUp() override { MakeRun("flash-e2e/" + testName(), kProperties); }

    std::vector<uint32_t> add(const char* preset, uint32_t ports, const std::string& serial)
    {
        vsim::AddOptions options;
        options.ports = ports;
        options.serial = serial;
        vsim::AddedAdapter added;
        std::string error;
        EXPECT_TRUE(vsim::addAdapter(store(), *vsim::findPreset(preset), options, added, &error)) << error;
        return added.instances;
    }

    // Gives the port a WWPN ending in the byte last, so that the working list order is known.
    void setWwpn(uint32_t instance, uint8_t last)
    {
        vsim::Port port;
        ASSERT_TRUE(store().loadPort(instance, port));
        const SD_UINT8 wwpn[8] = {0x21, 0x00, 0x00, 0x24, 0xFF, 0x10, 0x20, last};
        std::copy(wwpn, wwpn + 8, port.records.port.WWN);
        ASSERT_TRUE(store().savePort(port));
    }

    nsrun::Result run(const std::string& arguments, nsrun::Options options = {})
    {
        return runShell(std::string(KESTRA_BIN_DIR) + "/corvexflash " + arguments + "; echo \"exit $?\"", options);
    }
};

std::vector<std::string> values(const std::string& out, const char* pattern)
{
    std::vector<std::string> found;
    std::regex line(pattern);
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line))
            found.push_back(match[1]);
    }
    return found;
}

TEST_F(ListingRun, MbiVersionListingIsWhatTheComponentReads)
{
    std::vector<uint32_t> fc8g = add("fc8g", 1, "SER8G");
    std::vector<uint32_t> fc2g = add("fc2g", 1, "SER2G");
    setWwpn(fc8g[0], 0x01);
    setWwpn(fc2g[0], 0x02);
    nsrun::Result r = run("/q");
    const std::string golden =
        "----------------------------------------------------------------------\n"
        "HBA Instance                   : 0\n"
        "HBA Model                      : KLE2562\n"
        "Port Name                      : 21:00:00:24:ff:10:20:01\n"
        "Flash Image (MBI) Version      : 03.00.04\n"
        "----------------------------------------------------------------------\n"
        "HBA Instance                   : 1\n"
        "HBA Model                      : KX2342\n"
        "Port Name                      : 21:00:00:24:ff:10:20:02\n"
        "Flash Image (MBI) Version      : N/A\n"
        "exit 0\n";
    EXPECT_EQ(r.out, golden) << r.err;
    EXPECT_EQ(values(r.out, "HBA Instance.*: (.+).*"), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(values(r.out, "Flash Image.*: (.+).*"), (std::vector<std::string>{"03.00.04", "N/A"}));
    EXPECT_EQ(values(r.out, "Port Name.*: (.+).*"),
              (std::vector<std::string>{"21:00:00:24:ff:10:20:01", "21:00:00:24:ff:10:20:02"}));
}

TEST_F(ListingRun, AdapterListGroupsPortsBySerialNumber)
{
    std::vector<uint32_t> dual = add("fc8g", 2, "DUAL1");
    std::vector<uint32_t> single = add("fc2g", 1, "SINGLE1");
    setWwpn(dual[0], 0x01);
    setWwpn(dual[1], 0x02);
    setWwpn(single[0], 0x03);
    nsrun::Result r = run("/l");
    EXPECT_NE(r.out.find("HBA Model KLE2562 (SN DUAL1):\n"
                         "  Port  1 WWPN 21:00:00:24:ff:10:20:01 (HBA 0) Online 8 Gbps\n"
                         "  Port  2 WWPN 21:00:00:24:ff:10:20:02 (HBA 1) Online 8 Gbps\n"
                         "HBA Model KX2342 (SN SINGLE1):\n"
                         "  Port  1 WWPN 21:00:00:24:ff:10:20:03 (HBA 2) Online 2 Gbps\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Total Kestra HBA(s) : 2\nexit 0\n"), std::string::npos) << r.out;
}

TEST_F(ListingRun, InformationShowsTheSpeedsTheDriverReports)
{
    std::vector<uint32_t> tove = add("tove", 1, "TOVE1");
    vsim::Port port;
    ASSERT_TRUE(store().loadPort(tove[0], port));
    port.records.port.SupportedSpeed = 0x78;  // bits 3 to 6
    ASSERT_TRUE(store().savePort(port));
    std::ofstream(base_ + "/run/adapters.properties") << "0x0310,0x1077,NXC2081,KLE2872,TRUE\n";
    nsrun::Result r = run("/i");
    EXPECT_NE(r.out.find("Supported Speed(s)             : 4 8 16 32 Gbps\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Serial Number                  : TOVE1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("HBA Status                     : Online\nexit 0\n"), std::string::npos) << r.out;
}

TEST_F(ListingRun, EmptyStore)
{
    for (const char* op : {"/q", "/i", "/pbc", "/fdt all"}) {
        nsrun::Result r = run(op);
        EXPECT_EQ(r.out, "Info: Kestra HBA not found!\nexit 8\n") << op << r.err;
    }
    nsrun::Result l = run("/l");
    EXPECT_NE(l.out.find("No compatible HBA(s) found in current system !\nexit 8\n"), std::string::npos) << l.out;
}

TEST_F(ListingRun, DescriptorTableFixedOnceThenReportedCorrect)
{
    add("tamsel", 2, "TAMSEL1");
    nsrun::Result r = run("/fdt all; " + std::string(KESTRA_BIN_DIR) + "/corvexflash /fdt all");
    EXPECT_EQ(r.out,
              "HBA 0 (KLE2672):  Updating FDT erase code and patching checksum...\nSuccess.\n"
              "HBA 0 (KLE2672): FDT Erase code OK\nexit 174\n")
        << r.err;
}

TEST_F(ListingRun, PropertyFileInTmpMustBelongToRoot)
{
    add("fc8g", 1, "SER8G");
    fs::remove(base_ + "/run/adapters.properties");
    nsrun::Options foreign;
    foreign.files.push_back({"/tmp/adapters.properties", kProperties, 0644, 1000, 1000});
    foreign.removed.push_back("/etc/adapters.properties");
    nsrun::Result r = run("/q", foreign);
    EXPECT_NE(r.out.find("Configuration files not found in default or alternate paths!\nexit 5\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Warning: Ignoring /tmp//adapters.properties: it is not owned by root!"), std::string::npos)
        << r.out;

    nsrun::Options writable = foreign;
    writable.files[0] = {"/tmp/adapters.properties", kProperties, 0666, 0, 0};
    EXPECT_NE(run("/q", writable).out.find("exit 5\n"), std::string::npos);

    nsrun::Options owned = foreign;
    owned.files[0] = {"/tmp/adapters.properties", kProperties, 0644, 0, 0};
    EXPECT_NE(run("/q", owned).out.find("03.00.04\nexit 0\n"), std::string::npos);
}

}  // namespace
