// fwcomponent end to end in a private mount namespace, over a fake FC-HBA library or the simulated
// management library, with their hba.conf and sysfs trees bound over the system's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "nsrun.h"
#include "scratch.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

// Both adapters are offered boot version 08.01.06. A device key is vendor, device, subsystem
// vendor and subsystem device in lower-case hex, joined by dots, and matches the sysfs files
// written in SetUp.
const char kReference[] = R"(<?xml version="1.0"?>
<zbmgr_fchba_reference>
  <devices>
    <device>
      <type value="FC HBA"/>
      <device_id value="1d3a.0101.1dda.0100"/>
      <model value="KFC-2"/>
      <boot value="08.01.06"/>
      <duration value="120"/>
    </device>
    <device>
      <type value="FC HBA"/>
      <device_id value="1d3a.0102.1dda.0101"/>
      <model value="KFC-1"/>
      <boot value="08.01.06"/>
      <duration value="90"/>
    </device>
  </devices>
</zbmgr_fchba_reference>
)";

// Builds one port's block of the engine's listing. The port name ties a version to an adapter, so
// a test pairs them by passing the WWN the management library reports.
std::string PortBlock(int instance, const std::string& wwn, const std::string& version)
{
    return "----------------------------------------\n"
           "HBA Instance               : " + std::to_string(instance) + "\n"
           "HBA Model                  : KFC-2\n"
           "Port Name                  : " + wwn + "\n"
           "Flash Image (MBI) Version  : " + version + "\n";
}

// The vendor and subsystem vendor are the same for the adapters here; callers pass the other two
// values with their line ends.
void PciFunction(const std::string& dir, const char* device, const char* subsystemDevice)
{
    fs::create_directories(dir);
    WriteFile(dir + "/vendor", "0x1d3a\n");
    WriteFile(dir + "/device", device);
    WriteFile(dir + "/subsystem_vendor", "0x1dda\n");
    WriteFile(dir + "/subsystem_device", subsystemDevice);
}

// Holds the package folder, log folder, sysfs tree and hba.conf text for one run. Tests change
// these members first and then call Run, which turns them into mounts, so the machine's own files
// stay untouched.
class Component : public testing::Test {
protected:
    void SetUp() override
    {
        // The scratch directory carries the test's name, which keeps the files of different tests
        // apart.
        std::string root = MakeScratchDir(testing::UnitTest::GetInstance()->current_test_info()->name());
        package_ = root + "/package";
        logDir_ = root + "/vkx";
        sys_ = root + "/sys";
        fs::create_directories(package_);
        fs::create_directories(logDir_);
        // The two functions sit behind different bridges, and their IDs complete the two device
        // keys in the reference file.
        PciFunction(sys_ + "/devices/pci0000:00/0000:00:02.0/0000:03:00.0", "0x0101\n", "0x0100\n");
        PciFunction(sys_ + "/devices/pci0000:00/0000:00:03.0/0000:04:00.1", "0x0102\n", "0x0101\n");
        WriteFile(package_ + "/reference.xml", kReference);
        hbaConf_ = std::string("kestra\t") + FAKE_LIB_DIR + "/fake-vaduderi-a.so\n";
    }

    // A flash engine that prints the listing for "/q" and otherwise runs the given body.
    void Engine(const std::string& listing, const std::string& flashBody)
    {
        // The quoted END marker stops the shell from expanding the listing. The listing must end
        // with a line end, or the closing marker would not stand on its own line. "/q" exits
        // before the flash body, so effects of that body show that a real flash was started.
        WriteScript(package_ + "/corvexflash", "if [ \"$1\" = /q ]; then\ncat <<'END'\n" + listing +
                                                   "END\nexit 0\nfi\n" + flashBody);
    }

    // Runs the program in the package folder, where it finds reference.xml and ./corvexflash by
    // relative path, with the fixture's files placed over the system's.
    nsrun::Result Run(const std::vector<std::string>& words)
    {
        nsrun::Options options;
        options.cwd = package_;
        // Empty text stands for a machine without hba.conf, not for an empty file.
        if (hbaConf_.empty())
            options.removed.push_back("/etc/hba.conf");
        else
            options.files.push_back({"/etc/hba.conf", hbaConf_});
        // Without this the distribution of the test machine could influence the run.
        options.removed.push_back("/etc/redhat-release");
        options.removed.push_back("/etc/SuSE-release");
        options.binds = {{sys_, "/sys"}};
        // The log folder is either replaced by a regular file or bound to the scratch folder, from
        // which Log() can read it afterwards.
        if (logFolderIsFile_) {
            options.removed.push_back("/var/vkx");
            options.files.push_back({"/var/vkx", "a file\n"});
        } else {
            options.binds.push_back({logDir_, "/var/vkx"});
        }
        options.env = environment_;
        options.overlays = overlays_;
        // Extra files go in after the standard ones, so a test can add to the setup without
        // repeating it.
        options.files.insert(options.files.end(), files_.begin(), files_.end());
        std::vector<std::string> argv{std::string(KESTRA_BIN_DIR) + "/fwcomponent"};
        argv.insert(argv.end(), words.begin(), words.end());
        return nsrun::run(argv, options);
    }

    // Reads through the outside path of the folder bound at /var/vkx, so it works after the
    // private namespace is gone.
    std::string Log() const { return ReadFile(logDir_ + "/Component.log"); }

    std::string package_, logDir_, sys_, hbaConf_;
    bool logFolderIsFile_ = false;
    std::vector<std::pair<std::string, std::string>> environment_;
    // Directories that need a writable layer before files_ can place something in them.
    std::vector<std::string> overlays_;
    std::vector<nsrun::File> files_;
};

// The first adapter is listed at the offered version and the second, instance 2, at an older one,
// so a plain run has a reason to flash. The first port name uses dashes and lower case, which must
// match the same WWN written with colons and upper case.
const std::string kCurrentAndOld = PortBlock(0, "21-00-00-0e-1e-01-00-00", "08.01.06") +
                                   PortBlock(1, "21:00:00:0E:1E:01:00:01", "08.01.06") +
                                   PortBlock(2, "21:00:00:0E:1E:01:01:00", "08.01.05");

TEST_F(Component, UnreadableReferenceFileFails)
{
    // The last two paths exist but are hazardous to read: /dev/zero has no end, and opening a pipe
    // with no writer blocks.
    const struct {
        const char* name;
        void (*make)(const std::string& path);
    } cases[] = {
        {"missing", [](const std::string&) {}},
        {"link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
        {"named pipe", [](const std::string& path) { mkfifo(path.c_str(), 0644); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each case, so a message left by the case before cannot satisfy
        // the check below.
        WriteFile(logDir_ + "/Component.log", "");
        fs::remove(package_ + "/reference.xml");
        c.make(package_ + "/reference.xml");
        nsrun::Result result = Run({});
        // A hang would be reported as a timeout, which tells it apart from an ordinary failure
        // with code 7.
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 7) << result.err;
        EXPECT_NE(result.out.find("Loading references...FAILED!\n"), std::string::npos) << result.out;
        EXPECT_NE(Log().find("Loading references...FAILED!\n"), std::string::npos);
    }
}

TEST_F(Component, LogIsCreatedAndTakesTheEngineOutput)
{
    // The body writes to descriptors 1, 2 and 3, and the log must hold the three lines in order
    // between the program's own start and exit lines.
    Engine(kCurrentAndOld, "echo out\necho err >&2\necho three >&3\nexit 0\n");
    nsrun::Result result = Run({});
    // An engine exit code of 0 becomes exit code 1 of the program.
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    struct stat status;
    // lstat does not follow links, so the next check fails if the log is a link to a regular file.
    ASSERT_EQ(lstat((logDir_ + "/Component.log").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 027 the log's expected mode is 0640.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0644 & ~mask);
    EXPECT_NE(Log().find("Executing flash engine: ./corvexflash\nout\nerr\nthree\nFlash Engine exit code: 0\n"),
              std::string::npos)
        << Log();
}

TEST_F(Component, PlantedLogLinkIsNotWrittenThrough)
{
    // The engine must not run when its output could only go through the link.
    WriteFile(package_ + "/target", "");
    // The link lies where the log belongs and points at an empty file that the run can reach; the
    // file must still be empty at the end.
    fs::create_symlink(package_ + "/target", logDir_ + "/Component.log");
    Engine(kCurrentAndOld, "touch ran\necho engine\nexit 0\n");
    nsrun::Result result = Run({});
    EXPECT_EQ(result.exitCode, 7) << result.out << result.err;
    EXPECT_NE(result.out.find("ERROR : Unable to write to log file\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("ERROR! : Unable to open the component log for the flash engine's output.\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(ReadFile(package_ + "/target"), "");
    // The engine's body would create "ran" in the package folder, its working directory, so its
    // absence shows the body did not run.
    EXPECT_FALSE(fs::exists(package_ + "/ran"));
}

TEST_F(Component, LogFolderThatIsNotADirectoryFails)
{
    logFolderIsFile_ = true;
    Engine(kCurrentAndOld, "touch ran\nexit 0\n");
    // A plain, a discovery and a silent run must all stop at the same point, before a document is
    // written or the engine flashes.
    for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"/d", "out.xml"}, {"/s"}}) {
        nsrun::Result result = Run(words);
        EXPECT_EQ(result.exitCode, 7) << result.out << result.err;
        // The whole output is compared, so even the silent run has to print this error: there is
        // no log to hold it.
        EXPECT_EQ(result.out, "ERROR! : /var/vkx is not a directory; the component log cannot be written.\n");
    }
    EXPECT_FALSE(fs::exists(package_ + "/ran"));
    EXPECT_FALSE(fs::exists(package_ + "/out.xml"));
}

TEST_F(Component, DiscoveryDocumentStaysWellFormed)
{
    // XML 1.0 forbids the control characters 0x01, 0x02 and 0x1b but allows 0x7f. The first
    // version must therefore lose two characters and keep "[0m", and the second must lose 0x02 and
    // keep 0x7f.
    Engine(PortBlock(0, "21:00:00:0E:1E:01:00:00", "08.01.05\x01\x1b[0m") +
               PortBlock(1, "21:00:00:0E:1E:01:01:00", "\x7f\x02 8.1.6"),
           "exit 0\n");
    nsrun::Result result = Run({"/d", "out.xml"});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    std::string document = ReadFile(package_ + "/out.xml");
    EXPECT_NE(document.find("<active_version value=\"08.01.05[0m\"/>"), std::string::npos) << document;
    EXPECT_NE(document.find("<active_version value=\"\x7f 8.1.6\"/>"), std::string::npos) << document;
    // An independent parser confirms that the document is well formed, which the text searches
    // above cannot show.
    nsrun::Result lint = nsrun::run({"xmllint", "--noout", package_ + "/out.xml"});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
}

TEST_F(Component, NoAdaptersFails)
{
    // With the text cleared, Run removes hba.conf, so no library is listed to report adapters.
    hbaConf_.clear();
    Engine("", "exit 0\n");
    nsrun::Result result = Run({});
    EXPECT_EQ(result.exitCode, 7) << result.err;
    EXPECT_NE(result.out.find("WARNING! : No supported adapters found.\n"), std::string::npos) << result.out;
}

TEST_F(Component, DiscoveryDocumentListsEveryAdapter)
{
    Engine(kCurrentAndOld, "echo flashed\nexit 0\n");
    // Discovery wins over force: the document is written, the exit code is 3 and nothing is
    // flashed.
    nsrun::Result result = Run({"/d", "out.xml", "/f"});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_NE(result.out.find("Generating self-discovery XML...done.\n"), std::string::npos) << result.out;
    std::string document = ReadFile(package_ + "/out.xml");
    const char* expected[] = {
        "<device_id value=\"1d3a.0101.1dda.0100\"/>", "<active_version value=\"08.01.06\"/>",
        "<action value=\"rewrite\"/>",                "<device_id value=\"1d3a.0102.1dda.0101\"/>",
        "<active_version value=\"08.01.05\"/>",       "<action value=\"upgrade\"/>",
    };
    // Each search starts at the previous match, so the texts must appear in this order, which ties
    // every version and action to the right adapter. After a miss the position is npos and the
    // later searches fail as well.
    size_t at = 0;
    for (const char* text : expected) {
        at = document.find(text, at);
        EXPECT_NE(at, std::string::npos) << text << "\n" << document;
    }
    // Engine output goes to the log, so the missing word shows that the flash body was not run.
    EXPECT_EQ(Log().find("flashed"), std::string::npos);
}

// The engine's exit code is translated, not passed on: 201 gives 1 and 16 gives 7, while 11 stays
// 11. Death by a signal counts as a failure with code 7, and the log then names the signal in
// place of an exit code.
TEST_F(Component, NewerOfferedVersionIsFlashed)
{
    // Without arguments the shell's $* is empty, so the first body logs "engine " with a trailing
    // space; the expected text keeps it.
    const struct {
        std::vector<std::string> words;
        std::string body;
        int exitCode;
        std::string logText;
    } cases[] = {
        {{}, "echo \"engine $*\"\necho warning >&2\nexit 201\n", 1,
         "Executing flash engine: ./corvexflash\nengine \nwarning\nFlash Engine exit code: 201\n"},
        {{"/f"}, "exit 16\n", 7, "Executing flash engine: ./corvexflash /f\nFlash Engine exit code: 16\n"},
        {{}, "exit 11\n", 11, "Flash Engine exit code: 11\n"},
        {{}, "echo three >&3\nkill -KILL $$\n", 7,
         "Executing flash engine: ./corvexflash\nthree\nFlash Engine terminated by signal 9 (SIGKILL)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        WriteFile(logDir_ + "/Component.log", "");
        // The engine script is written again for each case, as the body decides how the flash
        // ends.
        Engine(kCurrentAndOld, c.body);
        nsrun::Result result = Run(c.words);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        // The closing line carries the program's translated code and must reach both the screen
        // and the log.
        std::string flashLine = "Flash complete [" + std::to_string(c.exitCode) + "]\n";
        EXPECT_NE(result.out.find("Performing flash -- DO NOT INTERRUPT!\n"), std::string::npos);
        EXPECT_NE(result.out.find(flashLine), std::string::npos) << result.out;
        std::string log = Log();
        EXPECT_NE(log.find(c.logText), std::string::npos) << log;
        EXPECT_NE(log.find(flashLine), std::string::npos) << log;
    }
}

TEST_F(Component, SilentRunWritesOnlyTheLog)
{
    Engine(kCurrentAndOld, "echo \"engine $*\"\nexit 0\n");
    // The options are mixed in form on purpose: the engine receives them as "/s /f" although force
    // was given with a dash.
    nsrun::Result result = Run({"/s", "-f"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // The flash lines that a normal run prints may appear only in the log here.
    EXPECT_EQ(result.out, "");
    std::string log = Log();
    EXPECT_NE(log.find("Executing flash engine: ./corvexflash /s /f\n"), std::string::npos) << log;
    EXPECT_NE(log.find("engine /s /f\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Flash Engine exit code: 0\nFlash complete [1]\n"), std::string::npos) << log;
}

TEST_F(Component, LibraryOfAnotherPathIsReadThroughTheDirectLoad)
{
    // The listed library is not the management library, so the extension is loaded from its fixed path.
    hbaConf_ = std::string("kestra ") + FAKE_LIB_DIR + "/fake-kestra-plain.so\n";
    // The overlay gives the run a writable view of /usr/lib, so the library can be placed at its
    // fixed path without touching the system's.
    overlays_ = {"/usr/lib"};
    // The library is copied by content under its expected name, with the mode a shared library
    // normally has.
    files_ = {{"/usr/lib/vaduderi.so", ReadFile(std::string(FAKE_LIB_DIR) + "/fake-vaduderi-a.so"), 0755}};
    Engine(kCurrentAndOld, "exit 0\n");
    nsrun::Result result = Run({"/d", "out.xml"});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    std::string document = ReadFile(package_ + "/out.xml");
    EXPECT_NE(document.find("<device_id value=\"1d3a.0101.1dda.0100\"/>"), std::string::npos) << document;
    EXPECT_NE(document.find("<device_id value=\"1d3a.0102.1dda.0101\"/>"), std::string::npos) << document;
}

TEST_F(Component, NothingNewerIsNotFlashed)
{
    // The first adapter has exactly the offered version and the second a newer one, 08.01.07
    // against 08.01.06; neither is a reason to flash without force.
    Engine(PortBlock(0, "21:00:00:0E:1E:01:00:00", "08.01.06") +
               PortBlock(1, "21:00:00:0E:1E:01:01:00", "08.01.07"),
           "echo flashed\nexit 0\n");
    nsrun::Result result = Run({});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_NE(result.out.find("NOTICE : No operation was done.\n"), std::string::npos) << result.out;
    EXPECT_EQ(Log().find("flashed"), std::string::npos);
}

TEST_F(Component, UsageAndBadCommandLine)
{
    nsrun::Result usage = Run({"/h"});
    EXPECT_EQ(usage.exitCode, 3);
    // Searching backwards from position 0 can match only at the start, so the usage text has to
    // come first in the output.
    EXPECT_EQ(usage.out.rfind("fwcomponent.pkexe [options]\n", 0), 0u) << usage.out;
    nsrun::Result bad = Run({"/d"});
    EXPECT_EQ(bad.exitCode, 7);
    EXPECT_NE(bad.out.find("ERROR! : Failed to parse command line\n"), std::string::npos) << bad.out;
}


// Gives four lower-case digits with leading zeros, so 0x101 becomes "0101", the form used in
// device keys.
std::string Hex4(unsigned value)
{
    char text[8];
    snprintf(text, sizeof(text), "%04x", value & 0xFFFF);
    return text;
}

// fwcomponent over the simulated management library: a store made with the store tool, its
// hba.conf and sysfs tree bound over the system's.
class StandInStore : public Component {
protected:
    void SetUp() override
    {
        // The base setup must come first, because the store and environment paths are derived from
        // package_.
        Component::SetUp();
        std::string root = fs::path(package_).parent_path().string();
        store_ = root + "/store";
        env_ = root + "/env";
        std::string tool = std::string(KESTRA_BIN_DIR) + "/vaduderi-sim --store " + store_;
        // The store has to exist before adapters are added. A failing tool ends the setup, and
        // googletest then skips the test body.
        ASSERT_EQ(system((tool + " create").c_str()), 0);
        ASSERT_EQ(system((tool + " add fc8g >/dev/null").c_str()), 0);
        ASSERT_EQ(system((tool + " add tove >/dev/null").c_str()), 0);
        // This follows the adds, so the written hba.conf and sysfs tree describe both adapters.
        // They replace the base fixture's versions in the next lines.
        ASSERT_EQ(system((tool + " hba-env " + env_).c_str()), 0);
        hbaConf_ = ReadFile(env_ + "/hba.conf");
        sys_ = env_ + "/sys";
        ReadAdapters();
    }

    // Device keys and first-port WWNs of the store's adapters, and a reference file offering 9.9.9.
    // Decoys sharing only the subsystem IDs come first: they are found only when sysfs gave no PCI IDs.
    void ReadAdapters()
    {
        vsim::Store store(store_);
        std::string decoys, devices;
        for (const std::string& id : store.adapterIds()) {
            vsim::Adapter adapter;
            vsim::Port port;
            ASSERT_TRUE(store.loadAdapter(id, adapter));
            // Only the adapter's first instance is read; its WWN is the port name that tests put
            // in the listing.
            ASSERT_TRUE(store.loadPort(adapter.instances.at(0), port));
            const CHIPPROPERTY& chip = port.records.chip;
            keys_.push_back(Hex4(chip.VendorID) + "." + Hex4(chip.DeviceID) + "." + Hex4(chip.SubVendorID) + "." +
                            Hex4(chip.SubSystemID));
            wwns_.push_back(vsim::hexBytes(port.records.port.WWN, sizeof(port.records.port.WWN), ':'));
            devices += "<device><type value=\"FC HBA\"/><device_id value=\"" + keys_.back() +
                       "\"/><boot value=\"9.9.9\"/></device>\n";
            // The first ten characters of a key are the vendor and device with their dots, such as
            // "1d3a.0101.", so substr(10) leaves the subsystem pair for the decoy.
            decoys += "<device><device_id value=\"0000.0000." + keys_.back().substr(10) + "\"/></device>\n";
        }
        WriteFile(package_ + "/reference.xml", "<zbmgr_fchba_reference><devices>\n" + decoys + devices +
                                                   "</devices></zbmgr_fchba_reference>\n");
    }

    nsrun::Result RunOnStore(const std::vector<std::string>& words)
    {
        // The simulated library finds its store through this variable, so tests on the store start
        // the program through here and not through Run directly.
        environment_ = {{"VADUDERI_SIM_DIR", store_}};
        return Run(words);
    }

    std::string store_, env_;
    std::vector<std::string> keys_, wwns_;
};

TEST_F(StandInStore, DiscoveryListsEveryStoreAdapterWithItsListedVersion)
{
    // The tests index two keys and WWNs, so a wrong count must stop this one before those reads.
    ASSERT_EQ(keys_.size(), 2u);
    Engine(PortBlock(0, wwns_[0], "9.9.9") + PortBlock(1, wwns_[1], "9.9.8"), "exit 0\n");
    nsrun::Result result = RunOnStore({"/d", "out.xml"});
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    std::string document = ReadFile(package_ + "/out.xml");
    size_t at = 0;
    // The searches go forward as in the other discovery test: the first adapter is current and
    // gets "rewrite", and the second, 9.9.8 against the offered 9.9.9, gets "upgrade".
    for (const std::string& text : {"<device_id value=\"" + keys_[0] + "\"/>", std::string("9.9.9\"/>"),
                                    std::string("<action value=\"rewrite\"/>"),
                                    "<device_id value=\"" + keys_[1] + "\"/>",
                                    std::string("<active_version value=\"9.9.8\"/>"),
                                    std::string("<action value=\"upgrade\"/>")}) {
        at = document.find(text, at);
        EXPECT_NE(at, std::string::npos) << text << "\n" << document;
    }
    // A decoy key in the document would mean that the adapter's PCI IDs were not found in sysfs.
    EXPECT_EQ(document.find("0000.0000."), std::string::npos) << document;
}

TEST_F(StandInStore, NewerOfferedVersionRunsTheEngine)
{
    // One outdated adapter is enough to start the engine: the first is current and the second has
    // 1.0.0 against 9.9.9.
    Engine(PortBlock(0, wwns_[0], "9.9.9") + PortBlock(1, wwns_[1], "1.0.0"), "echo \"engine $*\"\nexit 0\n");
    nsrun::Result result = RunOnStore({"/s"});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(Log().find("engine /s\nFlash Engine exit code: 0\nFlash complete [1]\n"), std::string::npos) << Log();
}

TEST_F(Component, EmptyStoreHasNoAdapters)
{
    // The store is created but gets no adapters, so the library loads and reports none, unlike the
    // test that has no hba.conf at all.
    std::string store = fs::path(package_).parent_path().string() + "/store";
    ASSERT_EQ(system((std::string(KESTRA_BIN_DIR) + "/vaduderi-sim --store " + store + " create").c_str()), 0);
    hbaConf_ = std::string("kestra ") + KESTRA_BIN_DIR + "/libvaduderi.so\n";
    environment_ = {{"VADUDERI_SIM_DIR", store}};
    Engine("", "exit 0\n");
    nsrun::Result result = Run({"/d", "out.xml"});
    EXPECT_EQ(result.exitCode, 7) << result.err;
    EXPECT_NE(result.out.find("WARNING! : No supported adapters found.\n"), std::string::npos) << result.out;
    // Discovery with nothing to list must fail without leaving a document behind.
    EXPECT_FALSE(fs::exists(package_ + "/out.xml"));
}


TEST_F(Component, ForceWithoutKnownHardwareFlashesNothing)
{
    // The single reference key matches neither adapter in the sysfs tree, although the listing
    // does contain their ports.
    WriteFile(package_ + "/reference.xml",
              "<zbmgr_fchba_reference><devices><device><device_id value=\"ffff.ffff.ffff.ffff\"/></device>"
              "</devices></zbmgr_fchba_reference>");
    Engine(kCurrentAndOld, "echo flashed\nexit 0\n");
    // Force overrides the version comparison but not the hardware match, so the run ends with code
    // 3, as when nothing was done.
    nsrun::Result result = Run({"/f"});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_NE(result.out.find("ERROR! : No supported hardware was found.\n"), std::string::npos) << result.out;
    EXPECT_EQ(Log().find("flashed"), std::string::npos);
}

}  // namespace
