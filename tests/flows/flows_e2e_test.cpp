// The real program flashes a package image into a first-generation converged adapter of a store
// ("/b" on one instance), run as root in a private mount namespace; then "/q" lists it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
        base_ = std::string(KESTRA_TEST_TMP) + "/flows-e2e";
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

    std::string base_;
};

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

}  // namespace
