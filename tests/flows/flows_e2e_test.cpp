// The real program flashes a package image into a converged adapter of a store ("/b" on one
// instance), run as root in a private mount namespace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "faults.h"
#include "nsrun.h"
#include "package.h"
#include "presets.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

class FlowRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        base_ = std::string(KESTRA_TEST_TMP) + "/flows-e2e-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(base_);
        fs::create_directories(base_ + "/run");
        std::string error;
        ASSERT_TRUE(vsim::Store(base_ + "/store").create(&error)) << error;
        std::ofstream(base_ + "/run/adapters.properties") << "0x015E,0x1077,8001,KLE8242,TRUE\n";
    }

    nsrun::Result run(const std::string& arguments)
    {
        nsrun::Options options;
        options.cwd = base_ + "/run";
        options.env.push_back({"VADUDERI_SIM_DIR", base_ + "/store"});
        options.removed = {"/etc/adapters.properties", "/tmp/adapters.properties"};
        std::string program = std::string(KESTRA_BIN_DIR) + "/corvexflash";
        return nsrun::run({"/bin/sh", "-c", program + " " + arguments}, options);
    }

    // An R7V adapter and its package image as "r7v.mbi".
    vsim::AddedAdapter addR7V()
    {
        const vsim::Preset& preset = *vsim::findPreset("r7v");
        std::ofstream(base_ + "/run/adapters.properties") << "0x0213,0x1077,8021,KLE8262,TRUE\n";
        vsim::AddedAdapter added;
        std::string error;
        EXPECT_TRUE(vsim::addAdapter(vsim::Store(base_ + "/store"), preset, {}, added, &error)) << error;
        flashimage::Bytes image;
        EXPECT_TRUE(vsim::packageImage(preset, "", image));
        std::ofstream(base_ + "/run/r7v.mbi", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return added;
    }

    std::string base_;
};

// Regions written, in journal order.
std::vector<uint32_t> writtenRegions(const std::vector<std::string>& journal)
{
    static const std::regex write("UpdateOptionRom\\S* .* region=(0x[0-9a-f]+) .* status=(0x0|0x20000100)\\b");
    std::vector<uint32_t> regions;
    std::smatch match;
    for (const std::string& line : journal) {
        if (std::regex_search(line, match, write))
            regions.push_back(static_cast<uint32_t>(std::stoul(match[1].str(), nullptr, 16)));
    }
    return regions;
}

TEST_F(FlowRun, NamedPackageImageOnOneFirstGenerationPort)
{
    const vsim::Preset& preset = *vsim::findPreset("brannik");
    vsim::AddedAdapter added;
    std::string error;
    ASSERT_TRUE(vsim::addAdapter(vsim::Store(base_ + "/store"), preset, {}, added, &error)) << error;
    flashimage::Bytes image;
    ASSERT_TRUE(vsim::packageImage(preset, "", image));
    std::ofstream(base_ + "/run/brannik.mbi", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    nsrun::Result one = run("/b " + std::to_string(added.instances.front()) + " brannik.mbi");
    EXPECT_EQ(one.exitCode, 0) << one.out << one.err;
    for (const char* text : {"Validating Flash Image File... Success", "Updating Adapter NIC MPI FW... Success",
                             "Updating Adapter FCoE Boot Code... Success", "Updating Adapter FW... Success",
                             "Updating Adapter FCoE VPD... Success", "Flash update complete"})
        EXPECT_NE(one.out.find(text), std::string::npos) << text << "\n" << one.out;

    std::vector<std::string> journal = vsim::Store(base_ + "/store").journalLines();
    size_t writes = 0;
    for (const std::string& line : journal)
        writes += line.find("UpdateOptionRom") != std::string::npos ? 1 : 0;
    EXPECT_GE(writes, 6u) << "four regions and two FC VPD copies";
}

TEST_F(FlowRun, R7VPackageImageWritesEveryRegionOfItsOrder)
{
    vsim::AddedAdapter added = addR7V();
    nsrun::Result one = run("/b " + std::to_string(added.instances.front()) + " r7v.mbi");
    EXPECT_EQ(one.exitCode, 201) << one.out << one.err;
    for (const char* text : {"Updating Adapter iSCSI Boot Code... Success", "Updating Adapter NIC Boot Code... Success",
                             "Updating Adapter VPD... Success", "You must reboot in order for the changes to become effective."})
        EXPECT_NE(one.out.find(text), std::string::npos) << text << "\n" << one.out;
    std::vector<uint32_t> regions = writtenRegions(vsim::Store(base_ + "/store").journalLines());
    const std::vector<uint32_t> order = {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97};
    ASSERT_GE(regions.size(), order.size());
    EXPECT_EQ(std::vector<uint32_t>(regions.begin(), regions.begin() + order.size()), order);
}

TEST_F(FlowRun, FailureAfterARebootWriteKeepsItsStatusAndAsksForTheReboot)
{
    addR7V();
    vsim::Store store(base_ + "/store");
    vsim::KeyValues faults;
    faults[vsim::canonicalFaultKey("reboot_required.7")] = "1";
    faults[vsim::canonicalFaultKey("fail_write.0x4f")] = "0x20000088";
    ASSERT_TRUE(store.saveAdapterFaults(store.adapterIds().front(), faults));

    nsrun::Result all = run("/b all r7v.mbi");
    EXPECT_EQ(all.exitCode, 34) << all.out << all.err;
    EXPECT_NE(all.out.find("Info: A reboot is required for the updated HBA(s).\n"), std::string::npos) << all.out;
    EXPECT_EQ(writtenRegions(store.journalLines()), std::vector<uint32_t>{0x07});
}

}  // namespace
