#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "imagefixture.h"
#include "imagelayout.h"
#include "versioncontrol.h"

extern char** environ;

namespace {

int runTool(const std::vector<std::string>& args)
{
    std::string tool = std::string(KESTRA_BIN_DIR) + "/vaduderi-sim";
    std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

flashimage::Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return flashimage::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PackageCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::string(KESTRA_TEST_TMP) + "/image-package-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { DeleteFlashCtrVersionList(); }
    std::string dir;
};

TEST_F(PackageCommand, VersionControlFileNamesAnImagePerMultibootPreset)
{
    ASSERT_EQ(runTool({"package", dir}), 0);
    ASSERT_EQ(BuildFlashCtrListFromFile((dir + "/corvexflash.properties").c_str()), 0);
    int entries = 0;
    for (pFlashCtrVersion e = g_VersionCtrEntryList; e != NULL; e = e->next, entries++) {
        const vsim::Preset* preset = nullptr;
        for (const vsim::Preset& p : vsim::presets()) {
            if (vsim::hasPackageImage(p) && strtoul(e->SubSysDeviceID, NULL, 16) == p.subSystemId)
                preset = &p;
        }
        ASSERT_NE(preset, nullptr) << e->SubSysDeviceID;
        flashimage::Bytes image = readFile(dir + "/" + e->FileName);
        ILT_Header_t header;
        ASSERT_TRUE(ILT_Header_Read(image.data(), image.size(), &header)) << e->FileName;
        EXPECT_EQ(header.imageVersion[1], e->Multiboot[1]) << e->FileName;
        EXPECT_GT(e->Multiboot[1], preset->multiboot.minor) << e->FileName;
        EXPECT_GT(e->Risc[1], preset->flashFirmware.minor) << e->FileName;
        EXPECT_EQ(imagetest::familyValidator(preset->chipType)(preset->subSystemId, 0x1077, image.data(),
                                                               image.size(), imagetest::kStoreChipRevision),
                  0)
            << e->FileName;
    }
    EXPECT_EQ(entries, 8);
}

TEST_F(PackageCommand, VariantBreaksTheImagesAndUnknownVariantFails)
{
    ASSERT_EQ(runTool({"package", dir, "--variant", "table-version-6"}), 0);
    flashimage::Bytes image = readFile(dir + "/tove.mbi");
    EXPECT_EQ(ValidateToveILTImageHeader(0x0310, 0x1077, image.data(), image.size(), 2), 506);
    EXPECT_NE(runTool({"package", dir, "--variant", "no-such-variant"}), 0);
    EXPECT_NE(runTool({"package"}), 0);
}

}  // namespace
