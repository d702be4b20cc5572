// The persistent store at its system paths: "/etc" and "/lib/modules" overlaid and filled from
// fixtures, the store program run against adapters whose driver chooses the new or old form.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modtables.h"
#include "nsrun.h"
#include "presets.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {


// Module fixtures go below /usr/lib/modules/<release>, so the folder name has to be the release of
// the kernel the tests run on.
std::string Release()
{
    struct utsname host;
    uname(&host);
    return host.release;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The text the probe printed for "cat PATH".
std::string Section(const std::string& out, const std::string& path)
{
    std::string head = "--- " + path + "\n";
    size_t start = out.find(head);
    // The marker text keeps a path the probe did not print apart from a file that was printed and
    // is empty.
    if (start == std::string::npos)
        return "(not printed)";
    start += head.size();
    // The search starts behind the header, so the end mark of an earlier section is not taken. If
    // the end mark is missing, the rest of the output is returned.
    size_t end = out.find("--- end\n", start);
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Each test gets a directory of its own with a simulated store and one two-port adapter. driver()
// changes that store at once, while file() and configurationModule() merely queue files in
// options_. Nothing reaches the overlaid system paths until a run is started with options_, so
// fixtures have to be queued before probe().
class StoreRun : public testing::Test {
protected:
    void SetUp() override
    {
        base_ = std::string(KESTRA_TEST_TMP) + "/failover-e2e/" +
                testing::UnitTest::GetInstance()->current_test_info()->name();
        // A directory left by an earlier run would bring its old programs.log along, and the tests
        // that compare the whole log would then see too many lines.
        fs::remove_all(base_);
        fs::create_directories(base_);
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        vsim::AddOptions add;
        // Two ports give the instances 0 and 1, the ones driver() loops over and the probe
        // commands name.
        add.ports = 2;
        vsim::AddedAdapter added;
        ASSERT_TRUE(vsim::addAdapter(store(), *vsim::findPreset("fc8g"), add, added, &error)) << error;
        tattle_ = ReadFile(FOSTORE_TATTLE);
        options_.overlays = {"/usr/lib", "/usr/sbin"};
        // The probe is a separate program and finds the store through this variable; it must name
        // the same directory as store().
        options_.env.push_back({"VADUDERI_SIM_DIR", base_ + "/store"});
        options_.env.push_back({"TATTLE_LOG", base_ + "/programs.log"});
        file("/usr/sbin/depmod", tattle_, 0755);
    }
    // A new handle is made per call, so what the tests change is kept in the directory: driver()
    // loads a port through one handle and saves it through another.
    vsim::Store store() const { return vsim::Store(base_ + "/store"); }

    // Gives both ports the driver module and version.
    void driver(const std::string& module, const std::string& version)
    {
        for (uint32_t instance : {0u, 1u}) {
            vsim::Port port;
            // The port is loaded first and then saved whole, so the fields not set here keep what
            // addAdapter gave them.
            ASSERT_TRUE(store().loadPort(instance, port));
            // The name field is a fixed byte array; snprintf cuts a longer name and still ends it
            // with a zero.
            snprintf(reinterpret_cast<char*>(port.records.driver.DriverName), sizeof(port.records.driver.DriverName),
                     "%s", module.c_str());
            snprintf(reinterpret_cast<char*>(port.records.driver.DriverVersion),
                     sizeof(port.records.driver.DriverVersion), "%s", version.c_str());
            port.records.failover.Features = 1;
            ASSERT_TRUE(store().savePort(port));
        }
    }
    // Queues a file for the next run; nothing is written here. Later runs in the same test get the
    // queued files again unless the list is cut back.
    void file(const std::string& path, const std::string& content, mode_t mode = 0644)
    {
        nsrun::File f;
        f.path = path;
        f.content = content;
        f.mode = mode;
        options_.files.push_back(f);
    }
    // The module's configuration table, in the folder below kernel/drivers where the driver keeps it.
    void configurationModule(const std::string& module, const std::string& place = "scsi/%s_conf.o")
    {
        modtables::Table table;
        table.id = module + "_conf";
        table.variables = {{"OPTIONS", "", 60000}};
        std::string name = place;
        // The place must contain "%s", or replace() throws for a position past the end. Just the
        // first one is filled in: "scsi/kra2xxx/%s_conf.ko" with kra2xxx becomes
        // "scsi/kra2xxx/kra2xxx_conf.ko".
        name.replace(name.find("%s"), 2, module);
        file("/usr/lib/modules/" + Release() + "/kernel/drivers/" + name, modtables::moduleFile(table, 4096));
    }
    // Runs the probe; with several groups, each group in a program of its own through the shell.
    nsrun::Result probe(const std::vector<std::vector<std::string>>& groups)
    {
        // A single group is started directly, without a shell, so its commands may hold quotes.
        if (groups.size() == 1) {
            std::vector<std::string> argv = {FOSTORE_PROBE};
            argv.insert(argv.end(), groups[0].begin(), groups[0].end());
            nsrun::Result result = nsrun::run(argv, options_);
            // The exit code tells whether the probe itself ran through. A refused command still
            // ends in 0, and its status stands in the output, which is where the tests look for
            // it.
            EXPECT_EQ(result.exitCode, 0) << result.err;
            return result;
        }
        std::string line;
        for (const auto& group : groups) {
            // With "&&" a later group starts only if the earlier one ended in 0. As the groups are
            // separate processes, the later one sees just what was left in files, which is what
            // the read-back tests want.
            line += line.empty() ? "" : " && ";
            line += FOSTORE_PROBE;
            // Single quotes keep a command with spaces one argument: the groups {"write-targets
            // 0"} and {"read 0"} become PROBE 'write-targets 0' && PROBE 'read 0'. A command with
            // a single quote in it would break the line and belongs in a single group.
            for (const std::string& command : group)
                line += " '" + command + "'";
        }
        nsrun::Result result = nsrun::run({"/bin/sh", "-c", line}, options_);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result;
    }
    std::string programs() const { return ReadFile(base_ + "/programs.log"); }

    std::string base_;
    std::string tattle_;
    nsrun::Options options_;
};

// The beginnings of the probe's lines for two targets. The LUN part is left off, so a test can
// append the LUN values it expects or match without them.
const char kReadA[] = "target 0 node=20000011223344a1 port=21000011223344a1 pid=0102a1 tid=1 path=0 control=01";
const char kReadB[] = "target 1 node=20000011223344b1 port=21000011223344b1 pid=0102b1 tid=2 path=0 control=01";

TEST_F(StoreRun, NewFormIsWrittenAndReadBack)
{
    driver("kra2300", "7.0.0.0");
    configurationModule("kra2300");
    file("/etc/modprobe.conf", "alias scsi_hostadapter kra2300\noptions kra2300 Bind=1\n");
    nsrun::Result r = probe({{"write-luns 0", "write-targets 0", "write-targets 1"},
                             {"read 0", "read 1", "devices", "targets", "cat /etc/kra2300.conf", "cat /etc/modprobe.conf",
                              "mode /etc/kra2300.conf", "mode /etc/modprobe.conf"}});
    EXPECT_NE(r.out.find("mode /etc/kra2300.conf 644\nmode /etc/modprobe.conf 644\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("write-targets 0 status 0x0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("write-luns 0 status 0x0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("read 0 status 0x0 0x0 targets 2\n"), std::string::npos) << r.out;
    // The three LUN values differ in their two top bits: c0 is enabled and preferred, 40 disabled,
    // 80 not preferred. The second target has c0 throughout, so LUN data mixed up between targets
    // would show.
    EXPECT_NE(r.out.find(std::string(kReadA) + " lun0=c0 lun3=40 lun700=80\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string(kReadB) + " lun0=c0 lun3=c0 lun700=c0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("read 1 status 0x0 0x0 targets 2\n"
                         "target 0 node=20000011223344a1 port=21000011223344a1 pid=0102a1 tid=1 path=1 control=01"),
              std::string::npos)
        << "the second path to a target gets the next path ID\n"
        << r.out;
    std::string conf = Section(r.out, "/etc/kra2300.conf");
    // The 23 characters are the length of "scsi-kra0-adapter-port=". The file has to begin with
    // the token itself, without an "options" word in front.
    EXPECT_EQ(conf.compare(0, 23, "scsi-kra0-adapter-port="), 0) << conf;
    EXPECT_NE(conf.find("scsi-kra1-adapter-port="), std::string::npos) << conf;
    // ConfigRequired=1 is put right behind the module name, and the Bind=1 that was there stays.
    EXPECT_NE(Section(r.out, "/etc/modprobe.conf").find("options kra2300 ConfigRequired=1 Bind=1\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("targets status 0x0 20000011223344a1 20000011223344b1\n"), std::string::npos) << r.out;
    // Three write commands give three depmod runs, one for each.
    EXPECT_EQ(programs(), "depmod -a\ndepmod -a\ndepmod -a\n");
}

TEST_F(StoreRun, OldFormIsWrittenAndReadBack)
{
    driver("kra2300", "6.6.0.5");
    // The first line names the module but is a comment and must stay as it is; the second is
    // indented and is the one to be used. The alias line shows that unrelated lines survive.
    file("/etc/modules.conf", "# options kra2300 Bind=9\n  options kra2300 Bind=1\nalias eth0 e100\n");
    nsrun::Result r = probe({{"write-targets 1"}, {"read 1", "read 0", "cat /etc/modules.conf", "lb-get 1"}});
    EXPECT_NE(r.out.find("write-targets 1 status 0x0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("read 1 status 0x0 0x0 targets 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kReadA), std::string::npos) << r.out;
    // Port 0 was not written; reading it succeeds with no targets instead of failing.
    EXPECT_NE(r.out.find("read 0 status 0x0 0x0 targets 0\n"), std::string::npos) << r.out;
    std::string conf = Section(r.out, "/etc/modules.conf");
    EXPECT_EQ(conf.compare(0, 25, "# options kra2300 Bind=9\n"), 0) << conf;
    EXPECT_NE(conf.find("options kra2300 Bind=1 scsi-kra1-adapter-port="), std::string::npos) << conf;
    EXPECT_NE(conf.find("alias eth0 e100\n"), std::string::npos) << conf;
    // Load-balancing settings are refused for this form, with a message and a status of their own.
    EXPECT_NE(r.out.find("Get LB not supported\nlb-get status 0x20000066"), std::string::npos) << r.out;
}

TEST_F(StoreRun, StoreToolGivesAnAdapterItsDriver)
{
    std::string tool = std::string(KESTRA_BIN_DIR) + "/vaduderi-sim";
    nsrun::Result added = nsrun::run({tool, "--store", base_ + "/store", "add", "fc8g", "--driver-module", "kra2200",
                                      "--driver-version", "6.6.0.5"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    // The fixture's adapter already holds instances 0 and 1, so the added one gets 2 and 3. This
    // is an ASSERT because the loop below loads exactly those two.
    ASSERT_EQ(added.out, "adapter 1 instances 2 3\n");
    for (uint32_t instance : {2u, 3u}) {
        vsim::Port port;
        ASSERT_TRUE(store().loadPort(instance, port));
        EXPECT_STREQ(reinterpret_cast<const char*>(port.records.driver.DriverName), "kra2200");
        EXPECT_STREQ(reinterpret_cast<const char*>(port.records.driver.DriverVersion), "6.6.0.5");
    }
}

// Here the tokens stand inside the kr2xopts= value of the line in /etc/conf.modules. The unknown
// port must give an error status and leave the text unchanged to the byte.
TEST_F(StoreRun, DeletingAnUnknownPortLeavesTheLoaderFileAsItWas)
{
    driver("kra2300", "6.5.0.0");
    const std::string loader = "options kra2300 kr2xopts=scsi-kra0-adapter-port=2100000000000001\\; Bind=1\n";
    file("/etc/conf.modules", loader);
    nsrun::Result r = probe({{"open 0", "delete-device 21000000000000ff", "cat /etc/conf.modules", "devices",
                              "delete-device 2100000000000001", "devices"}});
    EXPECT_NE(r.out.find("delete-device status 0x20000064\n--- /etc/conf.modules\n" + loader + "--- end\n"),
              std::string::npos)
        << r.out;
    // Deleting the port that is there takes it off the device list. This shows that the line could
    // be read, and that the first delete was refused for its port name and not for the text.
    EXPECT_NE(r.out.find("devices status 0x0 2100000000000001\ndelete-device status 0x0\ndevices status 0x0\n"),
              std::string::npos)
        << r.out;
}

TEST_F(StoreRun, LoadBalancingSettingsOutliveARewrite)
{
    driver("kra2300", "6.6.0.0");
    configurationModule("kra2300");
    nsrun::Result r = probe({{"write-targets 0", "lb-set 0 20000011223344a1 2"},
                             {"write-targets 0", "lb-get 0", "cat /etc/kra2300.conf", "read 1"}});
    EXPECT_NE(r.out.find("read 1 status 0x0 0x0 targets 0\n"), std::string::npos) << "a port the store lacks\n"
                                                                                    << r.out;
    EXPECT_NE(r.out.find("lb-set status 0x0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lb-get status 0x0 20000011223344a1=2\n"), std::string::npos) << r.out;
    // Type 2 for the first target becomes key 0 of type 2, stored as a token of its own beside the
    // port tokens.
    EXPECT_NE(Section(r.out, "/etc/kra2300.conf").find("scsi-lbtype-2-key0-tgtname=20000011223344a1\\;"),
              std::string::npos)
        << r.out;
}

TEST_F(StoreRun, ConfigurationModulesAreLookedForInTheDriversFolders)
{
    // The first two cases use the same module name: its table is found in the module's own folder
    // below scsi, but not in scsi itself. The third finds the table of kra2300 in a folder named
    // after kra2200.
    struct Case {
        const char* module;
        const char* place;
        const char* status;
    } cases[] = {
        {"kra2xxx", "scsi/kra2xxx/%s_conf.ko", "0x0"},
        {"kra2xxx", "scsi/%s_conf.o", "0x20000078"},
        {"kra2300", "addon/kra2200/%s_conf.o", "0x0"},
    };
    for (const Case& c : cases) {
        // Without this the second case would still find the table queued by the first and succeed.
        options_.files.resize(1);  // the depmod stand-in
        driver(c.module, "7.0.0.0");
        configurationModule(c.module, c.place);
        nsrun::Result r = probe({{"write-targets 0"}});
        // The whole output is compared, so an added message would fail the case as well.
        EXPECT_EQ(r.out, std::string("write-targets 0 status ") + c.status + "\n") << c.module << " in " << c.place;
    }
}

// The option file is written before the module is known to be usable, so a failure at the module
// has to bring the old option text back.
TEST_F(StoreRun, FailedModuleWriteRestoresTheOptionFile)
{
    driver("kra2300", "7.0.0.0");
    const std::string old = "scsi-kra0-adapter-port=2100000000000009\\;\n";
    file("/etc/kra2300.conf", old);
    // The file has the right name and place, so it is found, but it holds no configuration table.
    // That is a different failure from a module that is absent.
    file("/usr/lib/modules/" + Release() + "/kernel/drivers/scsi/kra2300_conf.o", std::string(8192, 'm'));
    nsrun::Result r = probe({{"write-targets 0", "cat /etc/kra2300.conf", "ls /etc"}});
    EXPECT_NE(r.out.find("No configuration tables are present\nwrite-targets 0 status 0x20000078\n"
                         "--- /etc/kra2300.conf\n" + old + "--- end\n"),
              std::string::npos)
        << r.out;
    // Neither the backup nor a temporary file may remain; the "ls /etc" at the end of the probe
    // would list them.
    EXPECT_EQ(r.out.find("kra2300.conf.bak"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(".krtmp"), std::string::npos) << r.out;
    // Nothing was changed in the module, so depmod must not run.
    EXPECT_EQ(programs(), "");
}

TEST_F(StoreRun, FeatureTableFollowsTheModuleLine)
{
    driver("kra2300", "6.5.0.0");
    // The option extra=3 matches no entry in the table below; it is there to show that a change to
    // the line keeps it.
    file("/etc/modprobe.conf", "options kra2300 ConfigRequired=2 Bind=1 extra=3\n");
    nsrun::Result r = probe({{"features 0 8", "features 0 3", "feature 0 32", "set-feature 0 4 1 0",
                              "cat /etc/modprobe.conf"}});
    EXPECT_NE(r.out.find("features status 0x0 entries 5\nfeature 1 current 2 attribute 0x72\n"
                         "feature 2 current 0 attribute 0x72\nfeature 16 current 1 attribute 0x72\n"
                         "feature 4 current 0 attribute 0x72\nfeature 8 current 1 attribute 0x72\n"),
              std::string::npos)
        << r.out;
    // Room for 3 entries is too little for 5: the call fails but still reports the 5 needed.
    EXPECT_NE(r.out.find("features status 0x20000072 entries 5\n"), std::string::npos) << r.out;
    // Feature 32 is not in the table, which has a status of its own.
    EXPECT_NE(r.out.find("feature status 0x20000073\n"), std::string::npos) << r.out;
    // Setting feature 4 to 1 takes Bind=1 out of the line, while ConfigRequired=2 keeps its value.
    EXPECT_NE(r.out.find("set-feature status 0x0\n--- /etc/modprobe.conf\noptions kra2300 ConfigRequired=2 extra=3\n"),
              std::string::npos)
        << r.out;
}

TEST_F(StoreRun, PlantedLinksAtTheOldScratchNamesAreNeverFollowed)
{
    driver("kra2300", "7.0.0.0");
    // driver() gave both ports the same module. Port 1 is now changed to an old version, so that
    // one run goes through the new form on port 0 and the old form on port 1.
    vsim::Port port;
    ASSERT_TRUE(store().loadPort(1, port));
    snprintf(reinterpret_cast<char*>(port.records.driver.DriverName), sizeof(port.records.driver.DriverName), "kra2200");
    snprintf(reinterpret_cast<char*>(port.records.driver.DriverVersion), sizeof(port.records.driver.DriverVersion),
             "6.5.0.0");
    ASSERT_TRUE(store().savePort(port));
    configurationModule("kra2300");
    file("/etc/victim", "precious\n");
    file("/etc/modules.conf", "options kra2300 Bind=1\noptions kra2200 kr2xopts=scsi-kra1-adapter-port=2100000000000009\\;"
                              "scsi-kra1-tgt-0-di-0-node=20000011223344b1\\;scsi-kra1-tgt-0-di-0-port=21000011223344b1\\;"
                              "scsi-kra1-tgt-0-di-0-control=00\\;\n");
    const char* names[] = {"/tmp/krtmpopts.txt", "/tmp/krtmp.txt", "/etc/output.txt"};
    std::vector<std::string> first;
    for (const char* name : names)
        first.push_back(std::string("symlink /etc/victim ") + name);
    // The links are made first in the same process, so they are in place before the first write.
    first.insert(first.end(), {"write-targets 0", "open 1", "set-feature 0 8 1 0", "delete-target 20000011223344b1"});
    // The second process looks at the result: the target of the links must keep its text, and the
    // names must still be links, not files put in their place.
    std::vector<std::string> last = {"cat /etc/victim", "cat /etc/modules.conf"};
    for (const char* name : names)
        last.push_back(std::string("is-link ") + name);
    nsrun::Result r = probe({first, last});
    EXPECT_NE(r.out.find("write-targets 0 status 0x0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("set-feature status 0x0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("delete-target status 0x0\n"), std::string::npos) << r.out;
    EXPECT_EQ(Section(r.out, "/etc/victim"), "precious\n");
    // Three commands show here: write-targets added ConfigRequired=1, set-feature added
    // kr2xuseextopts=1 at the end, and delete-target took the tgt-0 tokens out of the kra2200 line
    // but left its adapter port.
    EXPECT_EQ(Section(r.out, "/etc/modules.conf"),
              "options kra2300 ConfigRequired=1 Bind=1 kr2xuseextopts=1\noptions kra2200 "
              "kr2xopts=scsi-kra1-adapter-port=2100000000000009\\;\n")
        << "the old-form target is deleted too";
    for (const char* name : names)
        EXPECT_NE(r.out.find(std::string("is-link ") + name + " 1\n"), std::string::npos) << r.out;
}

// The module name becomes part of file names, so such a name is refused before a file is made or a
// program started, for reading as well as for writing.
TEST_F(StoreRun, ModuleNamesWithAQuoteOrASpaceAreRefused)
{
    for (const char* module : {"kra'2300", "kra 2300"}) {
        driver(module, "7.0.0.0");
        nsrun::Result r = probe({{"write-targets 0", "read 0", "lb-set 0 20000011223344a1 1", "ls /etc"}});
        EXPECT_NE(r.out.find("write-targets 0 status 0x20000078\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("read 0 status 0x20000078 0x20000078"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("lb-set status 0x20000078\n"), std::string::npos) << r.out;
        // The search is for "2300" alone, so a file named after just the part behind the quote or
        // space would be noticed in the listing too.
        EXPECT_EQ(r.out.find("2300"), std::string::npos) << r.out;
    }
    EXPECT_EQ(programs(), "");
}

TEST_F(StoreRun, NoProgramButDepmodIsStarted)
{
    driver("kra2300", "7.0.0.0");
    configurationModule("kra2300");
    file("/etc/modules.conf", "options kra2300 Bind=1\n");
    options_.overlays.push_back("/usr/bin");
    for (const char* name : {"sh", "dash", "bash", "cp", "mv", "rm", "chmod", "ln", "cat"})
        file(std::string("/usr/bin/") + name, tattle_, 0755);
    // The probe is started directly, because a run through the shell could itself leave a line in
    // the log.
    nsrun::Result r = nsrun::run({FOSTORE_PROBE, "write-targets 0", "write-luns 1", "set-feature 0 8 1 0",
                                  "lb-set 0 20000011223344a1 1", "delete-device 2100000000000001"},
                                 options_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("write-targets 0 status 0x0\nwrite-luns 1 status 0x0\nset-feature status 0x0\n"
                         "lb-set status 0x0\n"),
              std::string::npos)
        << r.out;
    std::string log = programs();
    EXPECT_FALSE(log.empty());
    // The position moves from line start to line start: "depmod -a\n" has 10 characters, so it
    // goes 0, 10, 20 and stops at the end of the log.
    for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1)
        EXPECT_EQ(log.compare(at, 10, "depmod -a\n"), 0) << log;
}

}  // namespace
