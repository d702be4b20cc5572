// The default update of the real program on stores of preset adapters with the presets' templates:
// it writes the template regions once, in the order VDX, converged, preload, FC, reads no template
// below "/tmp/" that another user owns, reports a region write that fails, and leaves a region whose
// version cannot be read to "--force".
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "nsrun.h"
#include "package.h"
#include "presets.h"
#include "simstore.h"
#include "templateregions.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kPresets = {"fc8g", "tamsel-cna", "corsac", "r7v"};
const char kProperties[] =
    "0x015D,0x1077,2532,KLE2562,TRUE\n0x0252,0x1077,8031,KLE8362,TRUE\n0x02E1,0x1077,2071,KLE2742,TRUE\n"
    "0x0213,0x1077,8021,KLE8262,TRUE\n";
const char kTemplateRegions[][8] = {"0xcf", "0x71", "0x13", "0x107", "0xba"};

class TemplateRun : public ::testing::Test {
protected:
    // A store of the presets (ports each, 0 the preset's count) in folder below the test's scratch
    // folder, their package (the variant; the presets in current keep the flash's versions) with
    // every preset's templates, and the adapter property file.
    void Make(const std::string& folder, const std::vector<std::string>& presets,
              const std::set<std::string>& current, const std::string& variant = "", uint32_t ports = 0)
    {
        base_ = std::string(KESTRA_TEST_TMP) + "/templates-e2e/" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/" + folder;
        fs::remove_all(base_);
        fs::create_directories(package());
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        for (const std::string& name : presets) {
            vsim::AddOptions options;
            options.ports = ports;
            vsim::AddedAdapter added;
            ASSERT_TRUE(vsim::addAdapter(store(), *vsim::findPreset(name), options, added, &error)) << error;
        }
        ASSERT_TRUE(vsim::writePackage(package(), variant, current, &error)) << error;
        ASSERT_TRUE(vsim::writePresetTemplates(package(), &error)) << error;
        std::ofstream(package() + "/adapters.properties") << kProperties;
    }

    void MakeCurrent() { Make("all", kPresets, {kPresets.begin(), kPresets.end()}); }

    std::string package() const { return base_ + "/package"; }
    vsim::Store store() const { return vsim::Store(base_ + "/store"); }

    void SetFault(const std::string& knob, const std::string& value)
    {
        ASSERT_TRUE(store().saveAdapterFaults(store().adapterIds().front(), {{knob, value}}));
    }

    // The program run from the package, which the namespace shows as "/tmp/package" when inTmp.
    nsrun::Result run(const std::string& arguments, bool inTmp = false, const char* program = "corvexflash")
    {
        nsrun::Options options;
        options.env.push_back({"VADUDERI_SIM_DIR", base_ + "/store"});
        options.removed = {"/etc/adapters.properties", "/tmp/adapters.properties"};
        options.cwd = package();
        if (inTmp) {
            options.binds.push_back({package(), "/tmp/package"});
            options.cwd = "/tmp/package";
        }
        return nsrun::run({"/bin/sh", "-c", std::string(KESTRA_BIN_DIR) + "/" + program + " " + arguments}, options);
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

    size_t journalEnd() { return store().journalLines().size(); }

    std::string base_;
};

bool contains(const std::vector<std::string>& regions, const std::string& region)
{
    return std::find(regions.begin(), regions.end(), region) != regions.end();
}

TEST_F(TemplateRun, DefaultUpdateWritesEachTemplateRegionOnceInOrder)
{
    ASSERT_NO_FATAL_FAILURE(MakeCurrent());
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

    size_t journal = journalEnd();
    nsrun::Result second = run("");
    EXPECT_EQ(templateWrites(journal), std::vector<std::string>()) << second.out;
    // Templates refused as current change nothing.
    EXPECT_EQ(second.exitCode, 1) << second.out;
}

TEST_F(TemplateRun, TemplatesOfAnotherUserBelowTmpAreNotRead)
{
    ASSERT_NO_FATAL_FAILURE(MakeCurrent());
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

// The R7V adapter's package has no "fwarea82.dat": an ordinary template not found, without a warning.
TEST_F(TemplateRun, MissingTemplateBelowTmpIsNotFoundWithoutWarning)
{
    ASSERT_NO_FATAL_FAILURE(MakeCurrent());
    ASSERT_FALSE(fs::exists(package() + "/x1077x0213/fwarea82.dat"));
    nsrun::Result r = run("", true);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("Warning:"), std::string::npos) << r.out;
    EXPECT_EQ(templateWrites(0), std::vector<std::string>({"0xcf", "0x71", "0x13", "0x13", "0x13", "0xba"}))
        << r.out;
}

// A template region write that fails or does not read back, on any port, ends a run that would end
// 0, 1 or 201 with 3, and a line after the count message names the port and the region.
// The program runs with the counting sleep, so that the image updates pass their pauses at once.
TEST_F(TemplateRun, FailedTemplateRegionWriteEndsSomeUpdatesFailed)
{
    struct Case {
        const char* preset;
        const char* variant;
        bool current;  // the image update then finds the adapter current (1), else writes it (0 or 201)
        const char* knob;
        const char* value;
        const char* count;
        const char* line;
    };
    const Case cases[] = {
        {"corsac", "", false, "corrupt_at_call", "1", "Info: Updates completed successfully (1 out of 1).\n",
         "Warning: Unable to update the VDX board config of HBA instance 0 (KLE2742) from its template!\n"},
        {"tamsel-cna", "", true, "corrupt_at_call", "1", "Info: Adapters already have latest firmware version.\n",
         "Warning: Unable to update the converged board config of HBA instance 0 (KLE8362) from its template!\n"},
        {"fc8g", "", true, "fail_write.0x13", "0x20000068", "Info: Adapters already have latest firmware version.\n",
         "Warning: Unable to update the FW preload table of HBA instance 0 (KLE2562) from its template!\n"
         "Warning: Unable to update the FW preload table of HBA instance 1 (KLE2562) from its template!\n"},
        {"corsac", "newer-firmware", false, "corrupt_at_call", "3",
         "Info: Updates completed successfully (1 out of 1).\n",
         "Warning: Unable to update the FC board config of HBA instance 0 (KLE2742) from its template!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::set<std::string> current;
        if (c.current)
            current.insert(c.preset);
        ASSERT_NO_FATAL_FAILURE(Make(std::string(c.preset) + "-" + c.value, {c.preset}, current, c.variant));
        ASSERT_NO_FATAL_FAILURE(SetFault(c.knob, c.value));
        nsrun::Result r = run("", false, "corvexflash-nosleep");
        EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
        size_t count = r.out.find(c.count);
        ASSERT_NE(count, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(count + strlen(c.count)), c.line) << r.out;
    }
}

// After a region write that did not read back, the next default update says that the adapter's
// version cannot be read and leaves the region, ending as for an adapter version that is newer;
// "--force" rewrites it and the run after finds the versions equal. The converged board
// configuration has no version: the next default update rewrites it.
TEST_F(TemplateRun, RegionThatDoesNotReadBackIsLeftToForce)
{
    struct Case {
        const char* preset;
        const char* corruptAtCall;
        const char* region;
        const char* skipped;  // NULL: rewritten by the next default update
        const char* same;
    };
    const Case cases[] = {
        {"corsac", "1", "0xcf",
         "Update skipped. The VDX board config version of HBA instance 0 (KLE2742) cannot be read; run with --force "
         "to rewrite it from the template.\n",
         "Update not needed. The VDX board config version of HBA instance 0 (KLE2742) is the same as the file "
         "version.\n"},
        {"tamsel-cna", "1", "0x71", NULL, NULL},
        {"fc8g", "1", "0x13",
         "Update skipped. The FW preload table version of HBA instance 0 (KLE2562) cannot be read; run with --force "
         "to rewrite it from the template.\n",
         "Update not needed. The FW preload table version of HBA 0 (KLE2562) is the same as the file version.\n"},
        {"corsac", "3", "0xba",
         "Update skipped. The FC board config version of HBA instance 0 (KLE2742) cannot be read; run with --force "
         "to rewrite it from the template.\n",
         "Update not needed. The FC board config version of HBA instance 0 (KLE2742) is the same as the file "
         "version.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        ASSERT_NO_FATAL_FAILURE(Make(c.region, {c.preset}, {c.preset}, "", 1));
        ASSERT_NO_FATAL_FAILURE(SetFault("corrupt_at_call", c.corruptAtCall));
        nsrun::Result broken = run("");
        ASSERT_EQ(broken.exitCode, 3) << broken.out;

        size_t journal = journalEnd();
        nsrun::Result next = run("");
        EXPECT_EQ(next.exitCode, 1) << next.out;
        EXPECT_EQ(contains(templateWrites(journal), c.region), c.skipped == NULL) << next.out;
        if (c.skipped != NULL) {
            EXPECT_NE(next.out.find(c.skipped), std::string::npos) << next.out;
            journal = journalEnd();
            nsrun::Result forced = run("--force");
            EXPECT_TRUE(contains(templateWrites(journal), c.region)) << forced.out;
        }

        journal = journalEnd();
        nsrun::Result after = run("");
        EXPECT_EQ(after.exitCode, 1) << after.out;
        EXPECT_EQ(templateWrites(journal), std::vector<std::string>()) << after.out;
        EXPECT_EQ(after.out.find("cannot be read"), std::string::npos) << after.out;
        if (c.same != NULL) {
            EXPECT_NE(after.out.find(c.same), std::string::npos) << after.out;
        }
    }
}

// A VDX or FC board configuration region that cannot be read at all is reported as such and not
// written.
TEST_F(TemplateRun, UnreadableRegionIsReportedAndLeft)
{
    const struct {
        const char* region;
        const char* skipped;
    } cases[] = {
        {"0xcf", "Update skipped. The VDX board config version of HBA instance 0 (KLE2742) cannot be read; run with "
                 "--force to rewrite it from the template.\n"},
        {"0xba", "Update skipped. The FC board config version of HBA instance 0 (KLE2742) cannot be read; run with "
                 "--force to rewrite it from the template.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region);
        ASSERT_NO_FATAL_FAILURE(Make(c.region, {"corsac"}, {"corsac"}, "", 1));
        ASSERT_NO_FATAL_FAILURE(SetFault(std::string("fail_read.") + c.region, "0x20000068"));
        size_t journal = journalEnd();
        nsrun::Result r = run("");
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(c.skipped), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("is newer than file version"), std::string::npos) << r.out;
        EXPECT_FALSE(contains(templateWrites(journal), c.region)) << r.out;
    }
}

}  // namespace
