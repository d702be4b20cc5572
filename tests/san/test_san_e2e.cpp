// corvexflash over a store whose ports have a SAN: the listing and the default update make no
// call that only target, LUN, SCSI, fabric, SFP, dump or event code makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "nsrun.h"

namespace fs = std::filesystem;

namespace {

// Each entry is compared with the start of a log line, so SDSendScsi also covers any call whose
// name merely begins that way.
const char* const kSanCalls[] = {
    "SDGetDiscTargetProperty", "SDGetPortDatabase",   "SDGetNVMeTargetInfo", "SDSendScsi",
    "kra_get_os_device_name",  "SDGetSFPData",        "SDReadSFPData",       "SDGetFwDump",
    "SDGetMPIFwDump",          "SDSendCTPassThru",    "SDSendEls",           "SDGetAen",
    "SDGetPrivStats",          "SDGetLunQos",         "SDSetLunQos",
};

TEST(SanEndToEnd, ListingAndUpdateMakeNoSanCall)
{
    fs::path dir = fs::path(KESTRA_TEST_TMP) / "san-e2e";
    // A store left by an earlier run would bring its old log along, and the check has to see only
    // calls made by this run.
    fs::remove_all(dir);
    fs::create_directories(dir / "store");
    fs::permissions(dir, fs::perms::all);
    const std::string tool = std::string(KESTRA_BIN_DIR) + "/vaduderi-sim --store " + (dir / "store").string();
    const std::string san = tool + " san 0 set ";
    // The commands are chained with &&, so one failing step fails the whole setup. Giving the port
    // a target, a LUN, events and an SFP page means that code which did look at the SAN would find
    // something there.
    ASSERT_EQ(std::system((tool + " create >/dev/null && " + tool + " add tove --ports 2 >/dev/null && " + san +
                           "target.0.port 2100002400ff2001 && " + san + "target.0.lun.0.blocks 4096 && " + san +
                           "events 3,2 && " + san + "sfp.a0 03")
                              .c_str()),
              0);
    std::ofstream(dir / "adapters.properties") << "x\n";
    nsrun::Options options;
    options.cwd = dir.string();
    options.env.push_back({"VADUDERI_SIM_DIR", (dir / "store").string()});
    options.removed = {"/etc/adapters.properties", "/tmp/adapters.properties"};
    for (const char* operation : {"/q", "/s"}) {
        nsrun::Result r = nsrun::run({KESTRA_BIN_DIR "/corvexflash", operation}, options);
        EXPECT_NE(r.exitCode, 7) << operation << r.err;
    }
    std::ifstream log(dir / "store" / "debug.log");
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        ++lines;
        // rfind with position 0 can match only at the start of the line, so it returns 0 exactly
        // when the line begins with the call's name.
        for (const char* call : kSanCalls)
            EXPECT_NE(line.rfind(call, 0), 0u) << line;
    }
    // With a missing or empty log the loop above would check nothing and still pass.
    EXPECT_GT(lines, 0);
    // The queued events must still be in the store afterwards, a second sign that neither run
    // fetched them.
    std::ifstream sanFile(dir / "store" / "san" / "0.txt");
    std::string text((std::istreambuf_iterator<char>(sanFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("events = 3,2"), std::string::npos);
}

}  // namespace
