/*
 * Runs the packaging tool as a child process and checks what it leaves in a scratch directory. The
 * tool writes a properties file, which BuildFlashCtrListFromFile loads into the global list
 * g_VersionCtrEntryList. The tests walk that list, match each entry to a simulator preset by
 * subsystem id, and then open the image the entry names. The image's versions and validity are
 * checked against both the entry and the preset. The list outlives a single test, so the fixture
 * frees it after each one.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "imagefixture.h"
#include "imagelayout.h"
#include "bootimages.h"
#include "versioncontrol.h"

extern char** environ;

namespace {

// Gives the tool's exit status, or -1 when it can't be started or doesn't exit by itself, for
// instance when a signal ends it.
int runTool(const std::vector<std::string>& args)
{
    std::string tool = std::string(KESTRA_BIN_DIR) + "/vaduderi-sim";
    // The array holds bare pointers into tool and args, so both strings must stay alive and
    // unchanged until the spawn call returns.
    std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that can't be opened gives an empty result instead of an error, so callers have to check
// the size or let a validator refuse it.
flashimage::Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return flashimage::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PackageCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name is part of the path, which keeps the tests from overwriting each
        // other's packages.
        dir = std::string(KESTRA_TEST_TMP) + "/image-package-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files left by an earlier run would otherwise let a check pass although the tool wrote
        // nothing.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { DeleteFlashCtrVersionList(); }
    std::string dir;
};

// Compares numbers, not text: the entry's id is parsed as hexadecimal, so "0x0310", "0310" and
// "310" all match 0x0310. Returns null when no preset has that id.
const vsim::Preset* PresetOf(pFlashCtrVersion e)
{
    for (const vsim::Preset& p : vsim::presets()) {
        if (strtoul(e->SubSysDeviceID, NULL, 16) == p.subSystemId)
            return &p;
    }
    return nullptr;
}

TEST_F(PackageCommand, VersionControlFileNamesAnImagePerMultibootPreset)
{
    ASSERT_EQ(runTool({"package", dir}), 0);
    ASSERT_EQ(BuildFlashCtrListFromFile((dir + "/corvexflash.properties").c_str()), 0);
    int entries = 0;
    for (pFlashCtrVersion e = g_VersionCtrEntryList; e != NULL; e = e->next) {
        const vsim::Preset* preset = PresetOf(e);
        ASSERT_NE(preset, nullptr) << e->SubSysDeviceID;
        if (!vsim::hasPackageImage(*preset))
            continue;
        // Counted after the skip, so the total at the end covers just the presets with a package
        // image.
        entries++;
        flashimage::Bytes image = readFile(dir + "/" + e->FileName);
        ILT_Header_t header;
        ASSERT_TRUE(ILT_Header_Read(image.data(), image.size(), &header)) << e->FileName;
        EXPECT_EQ(header.imageVersion[1], e->Multiboot[1]) << e->FileName;
        // The package has to offer something newer than the preset's flash holds, or an update
        // from it would have nothing to do.
        EXPECT_GT(e->Multiboot[1], preset->multiboot.minor) << e->FileName;
        EXPECT_GT(e->Risc[1], preset->flashFirmware.minor) << e->FileName;
        EXPECT_EQ(imagetest::familyValidator(preset->chipType)(preset->subSystemId, 0x1077, image.data(),
                                                               image.size(), imagetest::kStoreChipRevision),
                  0)
            << e->FileName;
    }
    // Without this count an empty list would pass, because the loop body would never run.
    EXPECT_EQ(entries, 8);
}

// Older presets: the boot-code file or the whole image with the firmware at 0x80000, its chain for the
// adapter at a newer BIOS; presets named by --current keep the flash's versions.
TEST_F(PackageCommand, OlderPresetsGetTheFileTheirPathReads)
{
    ASSERT_EQ(runTool({"package", dir, "--current", "fc4g,tove"}), 0);
    ASSERT_EQ(BuildFlashCtrListFromFile((dir + "/corvexflash.properties").c_str()), 0);
    int entries = 0;
    // The count is raised in the loop header, so entries left early by the continue below are
    // counted too.
    for (pFlashCtrVersion e = g_VersionCtrEntryList; e != NULL; e = e->next, entries++) {
        const vsim::Preset* preset = PresetOf(e);
        ASSERT_NE(preset, nullptr) << e->SubSysDeviceID;
        bool current = std::string(preset->name) == "fc4g" || std::string(preset->name) == "tove";
        unsigned biosMajor = 0, biosMinor = 0;
        // The pieces are read as decimal numbers, so an option ROM "2.08" gives minor 8 and the
        // entry must say 9, or 8 if the preset was named as current.
        sscanf(preset->optionRomVersion, "%u.%u", &biosMajor, &biosMinor);
        EXPECT_EQ(e->BIOS[1], biosMinor + (current ? 0 : 1)) << preset->name;
        if (vsim::hasPackageImage(*preset))
            continue;
        flashimage::Bytes file = readFile(dir + "/" + e->FileName);
        // Chip type 5 and types from 8 up get a whole image, longer than 0x80000 because the
        // firmware starts there. The others get a boot-code file of exactly 0x20000 bytes.
        bool whole = preset->chipType == 5 || preset->chipType >= 8;
        ASSERT_TRUE(whole ? file.size() > 0x80000u : file.size() == 0x20000u) << e->FileName;
        char hwType[8];
        snprintf(hwType, sizeof hwType, "%04X", preset->deviceId);
        if (preset->chipType != 0) {
            EXPECT_EQ(Validate(file.data(), static_cast<SD_UINT32>(file.size()), hwType, 0), 0) << e->FileName;
        }
        if (whole) {
            flashimage::Bytes firmware = readFile(dir + "/" + preset->name + ".fw");
            // An empty firmware file would make the comparison below succeed without comparing a
            // byte.
            ASSERT_FALSE(firmware.empty()) << preset->name;
            EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), file.begin() + 0x80000)) << preset->name;
            EXPECT_EQ(e->Risc[1], preset->flashFirmware.minor + (current ? 0 : 1)) << preset->name;
        }
    }
    EXPECT_EQ(entries, static_cast<int>(vsim::presets().size()));
    EXPECT_NE(runTool({"package", dir, "--current", "no-such-preset"}), 0);
}

TEST_F(PackageCommand, VariantBreaksTheImagesAndUnknownVariantFails)
{
    ASSERT_EQ(runTool({"package", dir, "--variant", "table-version-6"}), 0);
    flashimage::Bytes image = readFile(dir + "/tove.mbi");
    // The tool still succeeds with this variant; the damage shows only when the image header is
    // validated, here as code 506.
    EXPECT_EQ(ValidateToveILTImageHeader(0x0310, 0x1077, image.data(), image.size(), 2), 506);
    EXPECT_NE(runTool({"package", dir, "--variant", "no-such-variant"}), 0);
    EXPECT_NE(runTool({"package"}), 0);
}

}  // namespace
