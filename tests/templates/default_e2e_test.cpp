// The default update of the real program on a store of chip types 12, 21 and 25 whose images are
// current: it writes the template regions once, in the order VDX, converged, preload, FC, and reads
// no template below "/tmp/" that another user owns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsrun.h"
#include "package.h"
#include "presets.h"
#include "simstore.h"
#include "templateregions.h"

namespace fs = std::filesystem;

namespace {

const char* const kPresets[] = {"fc8g", "tamsel-cna", "corsac"};
const char kProperties[] =
    "0x015D,0x1077,2532,KLE2562,TRUE\n0x0252,0x1077,8031,KLE8362,TRUE\n0x02E1,0x1077,2071,KLE2742,TRUE\n";
const char kTemplateRegions[][8] = {"0xcf", "0x71", "0x13", "0x107", "0xba"};

class TemplateRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        base_ = std::string(KESTRA_TEST_TMP) + "/templates-e2e/" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(base_);
        fs::create_directories(package());
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        for (const char* name : kPresets) {
            vsim::AddedAdapter added;
            ASSERT_TRUE(vsim::addAdapter(store(), *vsim::findPreset(name), {}, added, &error)) << error;
        }
        ASSERT_TRUE(vsim::writePackage(package(), "", {std::begin(kPresets), std::end(kPresets)}, &error)) << error;
        ASSERT_TRUE(vsim::writePresetTemplates(package(), &error)) << error;
        std::ofstream(package() + "/adapters.properties") << kProperties;
    }

    std::string package() const { return base_ + "/package"; }
    vsim::Store store() const { return vsim::Store(base_ + "/store"); }

    // The program run from the package, which the namespace shows as "/tmp/package" when inTmp.
    nsrun::Result run(const std::string& arguments, bool inTmp = false)
    {
        nsrun::Options options;
        options.env.push_back({"VADUDERI_SIM_DIR", base_ + "/store"});
        options.removed = {"/etc/adapters.properties", "/tmp/adapters.properties"};
        options.cwd = package();
        if (inTmp) {
            options.binds.push_back({package(), "/tmp/package"});
            options.cwd = "/tmp/package";
        }
        return nsrun::run({"/bin/sh", "-c", std::string(KESTRA_BIN_DIR) + "/corvexflash " + arguments}, options);
    }

    // The template regions written since journal line `from`, in order.
    std::vector<std::string> templateWrites(size_t from)
    {
        std::vector<std::string> regions;
        std::vector<std::string> lines = store().journalLines();
        for (size_t i = from; i < lines.size(); i++) {
            if (lines[i].find("SDUpdateOptionRom") == std::string::npos)
                continue;
            for (const char* code : kTemplateRegions) {
                if (lines[i].find(std::string("region=") + code + " ") != std::string::npos)
                    regions.push_back(code);
            }
        }
        return regions;
    }

    std::string base_;
};

TEST_F(TemplateRun, DefaultUpdateWritesEachTemplateRegionOnceInOrder)
{
    nsrun::Result before = run("/pbc");
    nsrun::Result first = run("");
    EXPECT_EQ(first.exitCode, 1) << first.out << first.err;
    std::vector<std::string> expected = {"0xcf", "0x71", "0x13", "0x13", "0x13", "0xba"};
    EXPECT_EQ(templateWrites(0), expected) << first.out;
    nsrun::Result after = run("/pbc");
    // The presets' regions carry 1.0.0.0, their templates 1.1.0.0.
    EXPECT_NE(before.out.find("HBA 4 (KLE2742): VDX board cfg version=1.0.0.0\n"), std::string::npos) << before.out;
    EXPECT_NE(after.out.find("HBA 4 (KLE2742): VDX board cfg version=1.1.0.0\n"
                             "HBA 5 (KLE2742): VDX board cfg version=1.1.0.0\n"),
              std::string::npos)
        << after.out;

    size_t journal = store().journalLines().size();
    nsrun::Result second = run("");
    EXPECT_EQ(templateWrites(journal), std::vector<std::string>()) << second.out;
}

TEST_F(TemplateRun, TemplatesOfAnotherUserBelowTmpAreNotRead)
{
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(package())) {
        if (entry.path().extension() == ".dat" || entry.path().extension() == ".DAT") {
            ASSERT_EQ(chown(entry.path().c_str(), 1000, 1000), 0) << entry.path();
        }
    }
    nsrun::Result r = run("", true);
    EXPECT_NE(r.out.find("Warning: Ignoring /tmp/package//x1077x02E1/VDX27BC.dat: it is not owned by root!"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(templateWrites(0), std::vector<std::string>()) << r.out;
}

}  // namespace
