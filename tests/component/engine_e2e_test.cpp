// fwcomponent with the real corvexflash in an unpacked package directory, over a store made with the
// store tool, in a private mount namespace with the store's hba.conf and sysfs tree bound in.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "KestraComp.h"
#include "nsrun.h"
#include "presets.h"
#include "scratch.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

// An adapter of the store, the version the reference file offers for it and the discovery outcome.
struct Offer {
    std::string preset;
    std::string offered;
    std::string listed;  // its "Flash Image (MBI) Version" in the "/q" listing
    std::string action;
};

// The version block of the fc8g preset is listed; the fc4g preset carries none.
const std::vector<Offer> kCurrentAndUnversioned = {
    {"fc8g", "03.00.04", "03.00.04", "rewrite"},
    {"fc4g", "02.00.00", "N/A", "downgrade"},
};
const std::vector<Offer> kNewerOffered = {
    {"fc8g", "03.00.05", "03.00.04", "upgrade"},
    {"fc4g", "02.00.00", "N/A", "downgrade"},
};

// The component's exit status for a flash engine status.
int ComponentStatusFor(int engine)
{
    if (engine == 0 || engine == 201 || engine == 255)
        return 1;
    if (engine == 1)
        return 3;
    if ((engine >= 2 && engine <= 10) || engine == 14 || engine == 16 || engine == 17)
        return 7;
    return engine;
}

std::string Hex4(unsigned value)
{
    char text[8];
    snprintf(text, sizeof(text), "%04x", value & 0xFFFF);
    return text;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string UpperWwn(const uint8_t* wwn)
{
    char text[32];
    snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", wwn[0], wwn[1], wwn[2], wwn[3], wwn[4],
             wwn[5], wwn[6], wwn[7]);
    return text;
}

// "Label : value" lines of a listing, by label, one map per port block.
std::vector<std::map<std::string, std::string>> ListingBlocks(const std::string& listing)
{
    std::vector<std::map<std::string, std::string>> blocks;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("-----", 0) == 0) {
            blocks.emplace_back();
            continue;
        }
        size_t colon = line.find(" : ");
        if (colon == std::string::npos || blocks.empty())
            continue;
        std::string label = line.substr(0, colon);
        label.erase(label.find_last_not_of(' ') + 1);
        blocks.back()[label] = line.substr(colon + 3);
    }
    return blocks;
}

// The text of the device element that holds the device ID, or "".
std::string DeviceElement(const std::string& document, const std::string& key)
{
    size_t at = document.find("<device_id value=\"" + key + "\"/>");
    if (at == std::string::npos)
        return "";
    size_t start = document.rfind("<device>", at);
    size_t end = document.find("</device>", at);
    return start == std::string::npos || end == std::string::npos ? "" : document.substr(start, end - start);
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

struct StoreAdapter {
    const Offer* offer;
    std::string key;  // vendor.device.subsystem-vendor.subsystem-device
    std::vector<uint32_t> instances;
    std::vector<std::string> wwns;  // upper case, by port index
};

class PackagedEngine : public testing::Test {
protected:
    void SetUp() override
    {
        std::string root = MakeScratchDir("run");
        package_ = root + "/package";
        store_ = root + "/store";
        env_ = root + "/env";
        logDir_ = root + "/vkx";
        fs::create_directories(package_);
        fs::create_directories(logDir_);
        fs::create_directories(env_ + "/sys");
        for (const char* file : {"corvexflash", "libkrcoutil.so", "libvaduderi.so"})
            fs::copy_file(std::string(KESTRA_BIN_DIR) + "/" + file, package_ + "/" + file);
        Tool({"create"});
    }

    void Tool(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv{std::string(KESTRA_BIN_DIR) + "/vaduderi-sim", "--store", store_};
        argv.insert(argv.end(), words.begin(), words.end());
        nsrun::Result result = nsrun::run(argv);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // Adds the adapters, gives their ports WWNs with hex letters and writes the package for them.
    void AddAdapters(const std::vector<Offer>& offers)
    {
        for (const Offer& offer : offers)
            Tool({"add", offer.preset});
        vsim::Store store(store_);
        for (uint32_t instance = 0; instance < store.nextInstance(); ++instance)
            Tool({"set", std::to_string(instance), "port.WWN", "21:00:00:0e:1e:ab:cd:" + Hex4(instance).substr(2)});
        WritePackage(offers);
    }

    // Adds one-port adapters of the offer's preset through the store library.
    void AddOnePortAdapters(const Offer& offer, uint32_t count)
    {
        vsim::Store store(store_);
        vsim::AddOptions options;
        options.ports = 1;
        for (uint32_t i = 0; i < count; ++i) {
            vsim::AddedAdapter added;
            std::string error;
            ASSERT_TRUE(vsim::addAdapter(store, *vsim::findPreset(offer.preset), options, added, &error)) << error;
        }
        WritePackage({offer});
    }

    // Writes the store's hba.conf and sysfs tree, the package's adapter property rows and a reference file
    // offering each adapter its version, one row and one device entry per device key.
    void WritePackage(const std::vector<Offer>& offers)
    {
        Tool({"hba-env", env_});
        vsim::Store store(store_);
        std::string rows, devices;
        std::set<std::string> keys;
        for (const std::string& id : store.adapterIds()) {
            vsim::Adapter adapter;
            ASSERT_TRUE(store.loadAdapter(id, adapter));
            StoreAdapter added{nullptr, "", adapter.instances, {}};
            for (const Offer& offer : offers) {
                if (offer.preset == adapter.preset)
                    added.offer = &offer;
            }
            ASSERT_NE(added.offer, nullptr) << adapter.preset;
            vsim::Port port;
            for (uint32_t instance : adapter.instances) {
                ASSERT_TRUE(store.loadPort(instance, port));
                added.wwns.push_back(UpperWwn(port.records.port.WWN));
            }
            const CHIPPROPERTY& chip = port.records.chip;
            added.key = Hex4(chip.VendorID) + "." + Hex4(chip.DeviceID) + "." + Hex4(chip.SubVendorID) + "." +
                        Hex4(chip.SubSystemID);
            adapters_.push_back(added);
            if (!keys.insert(added.key).second)
                continue;
            rows += "0x" + Hex4(chip.SubSystemID) + ",0x" + Hex4(chip.SubVendorID) + "," + Hex4(chip.DeviceID) +
                    "," + adapter.preset + ",TRUE\n";
            devices += "    <device>\n      <type value=\"FC HBA\"/>\n      <device_id value=\"" + added.key +
                       "\"/>\n      <model value=\"" + adapter.preset + "\"/>\n      <boot value=\"" +
                       added.offer->offered + "\"/>\n      <duration value=\"120\"/>\n    </device>\n";
        }
        WriteFile(package_ + "/adapters.properties", rows);
        WriteFile(package_ + "/reference.xml", "<?xml version=\"1.0\"?>\n<zbmgr_fchba_reference>\n  <devices>\n" +
                                                   devices + "  </devices>\n</zbmgr_fchba_reference>\n");
    }

    nsrun::Result Run(const std::string& program, const std::vector<std::string>& words, const std::string& store,
                      int timeoutSeconds = 120)
    {
        nsrun::Options options;
        options.timeoutSeconds = timeoutSeconds;
        options.cwd = package_;
        options.files = {{"/etc/hba.conf", ReadFile(env_ + "/hba.conf")}};
        options.removed = {"/etc/redhat-release", "/etc/SuSE-release"};
        options.binds = {{env_ + "/sys", "/sys"}, {logDir_, "/var/vkx"}};
        options.env = {{"VADUDERI_SIM_DIR", store}};
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), words.begin(), words.end());
        return nsrun::run(argv, options);
    }

    nsrun::Result Component(const std::vector<std::string>& words, const std::string& store,
                            int timeoutSeconds = 120)
    {
        return Run(std::string(KESTRA_BIN_DIR) + "/fwcomponent", words, store, timeoutSeconds);
    }

    nsrun::Result Component(const std::vector<std::string>& words) { return Component(words, store_); }

    // The real "/q" listing, its version by port name (as listed, lower case).
    std::map<std::string, std::string> ListedVersions(std::string* listing = nullptr)
    {
        nsrun::Result result = Run("./corvexflash", {"/q"}, store_);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        std::map<std::string, std::string> versions;
        for (auto& block : ListingBlocks(result.out))
            versions[block["Port Name"]] = block["Flash Image (MBI) Version"];
        if (listing)
            *listing = result.out;
        return versions;
    }

    std::string Log() const { return ReadFile(logDir_ + "/Component.log"); }

    std::string package_, store_, env_, logDir_;
    std::vector<StoreAdapter> adapters_;
};

TEST_F(PackagedEngine, DiscoveryListsEveryAdapterWithItsListedVersion)
{
    ASSERT_NO_FATAL_FAILURE(AddAdapters(kCurrentAndUnversioned));
    std::map<std::string, std::string> listed = ListedVersions();
    nsrun::Result result = Component({"/d", "out.xml"});
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_NE(result.out.find("Generating self-discovery XML...done.\n"), std::string::npos) << result.out;
    std::string document = ReadFile(package_ + "/out.xml");
    nsrun::Result lint = nsrun::run({"xmllint", "--noout", package_ + "/out.xml"});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    EXPECT_EQ(Count(document, "<device>"), adapters_.size()) << document;
    for (const StoreAdapter& adapter : adapters_) {
        SCOPED_TRACE(adapter.offer->preset);
        EXPECT_EQ(listed[Lower(adapter.wwns.front())], adapter.offer->listed);
        std::string device = DeviceElement(document, adapter.key);
        ASSERT_FALSE(device.empty()) << adapter.key << "\n" << document;
        EXPECT_NE(device.find("<version value=\"" + adapter.offer->offered + "\"/>"), std::string::npos) << device;
        EXPECT_NE(device.find("<active_version value=\"" + adapter.offer->listed + "\"/>"), std::string::npos)
            << device;
        EXPECT_NE(device.find("<action value=\"" + adapter.offer->action + "\"/>"), std::string::npos) << device;
    }
}

TEST_F(PackagedEngine, EveryAdapterOfALargeStoreGetsItsInstalledVersion)
{
    const Offer offer{"fc8g", "03.00.05", "03.00.04", "upgrade"};
    ASSERT_NO_FATAL_FAILURE(AddOnePortAdapters(offer, 300));
    // A slow management library takes minutes for 300 adapters.
    nsrun::Result result = Component({"/d", "out.xml"}, store_, 280);
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    std::string document = ReadFile(package_ + "/out.xml");
    EXPECT_EQ(Count(document, "<device>"), 300u);
    EXPECT_EQ(Count(document, "<active_version value=\"" + offer.listed + "\"/>"), 300u) << document;
    EXPECT_EQ(Count(document, "<action value=\"upgrade\"/>"), 300u);
}

TEST_F(PackagedEngine, UnwritableDiscoveryPathFails)
{
    ASSERT_NO_FATAL_FAILURE(AddAdapters(kCurrentAndUnversioned));
    nsrun::Result result = Component({"/d", "missing/out.xml"});
    EXPECT_EQ(result.exitCode, 7) << result.out << result.err;
    EXPECT_NE(result.out.find("Generating self-discovery XML...FAILED!\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("done.\n", result.out.find("Generating")), std::string::npos) << result.out;
}

TEST_F(PackagedEngine, ComponentPatternsReadTheRealListing)
{
    ASSERT_NO_FATAL_FAILURE(AddAdapters(kCurrentAndUnversioned));
    std::string output;
    ListedVersions(&output);
    FlashListing listing = ParseFlashListing(output);
    size_t ports = 0;
    for (const StoreAdapter& adapter : adapters_) {
        for (size_t i = 0; i < adapter.instances.size(); ++i) {
            uint32_t instance = adapter.instances[i];
            SCOPED_TRACE(adapter.offer->preset + " instance " + std::to_string(instance));
            ASSERT_LT(instance, listing.portNames.size());
            EXPECT_EQ(listing.portNames[instance], adapter.wwns[i]);
            EXPECT_EQ(listing.imageVersions[instance], std::wstring(adapter.offer->listed.begin(),
                                                                    adapter.offer->listed.end()));
            ++ports;
        }
    }
    EXPECT_EQ(listing.ports, static_cast<int>(ports));
}

TEST_F(PackagedEngine, RunsThatEndBeforeDiscovery)
{
    const struct {
        const char* name;
        std::vector<Offer> adapters;
        bool reference;
        std::string message;
    } cases[] = {
        {"no reference file", kNewerOffered, false, "Loading references...FAILED!\n"},
        {"no adapters", {}, true, "WARNING! : No supported adapters found.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();  // a fresh package and store
        adapters_.clear();
        ASSERT_NO_FATAL_FAILURE(AddAdapters(c.adapters));
        if (!c.reference)
            fs::remove(package_ + "/reference.xml");
        for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"/d", "out.xml"}}) {
            nsrun::Result result = Component(words);
            EXPECT_EQ(result.exitCode, 7) << result.err;
            EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
            EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
            EXPECT_FALSE(fs::exists(package_ + "/out.xml"));
        }
    }
}

TEST_F(PackagedEngine, NewerOfferedVersionRunsTheRealEngine)
{
    ASSERT_NO_FATAL_FAILURE(AddAdapters(kNewerOffered));
    const struct {
        std::vector<std::string> words;
        bool silent;
        bool properties;
        std::string command;
    } cases[] = {
        {{}, false, true, "./corvexflash"},
        {{"/s", "/f"}, true, true, "./corvexflash /s /f"},
        {{}, false, false, "./corvexflash"},
    };
    std::string rows = ReadFile(package_ + "/adapters.properties");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + (c.properties ? "" : " without adapter properties"));
        if (c.properties)
            WriteFile(package_ + "/adapters.properties", rows);
        else
            fs::remove(package_ + "/adapters.properties");
        // Each run gets a copy of the untouched store, so a flash by one does not change the other.
        std::string componentStore = store_ + ".component", engineStore = store_ + ".engine";
        for (const std::string& copy : {componentStore, engineStore}) {
            fs::remove_all(copy);
            fs::copy(store_, copy, fs::copy_options::recursive);
        }
        nsrun::Result engine = Run("./corvexflash", c.words, engineStore);
        ASSERT_GE(engine.exitCode, 0) << engine.err;
        WriteFile(logDir_ + "/Component.log", "");

        nsrun::Result result = Component(c.words, componentStore);
        int expected = ComponentStatusFor(engine.exitCode);
        EXPECT_EQ(result.exitCode, expected) << result.out << result.err;
        std::string log = Log();
        std::string flashLine = "Flash complete [" + std::to_string(expected) + "]\n";
        EXPECT_NE(log.find("Performing flash -- DO NOT INTERRUPT!\nExecuting flash engine: " + c.command + "\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Flash Engine exit code: " + std::to_string(engine.exitCode) + "\n" + flashLine),
                  std::string::npos)
            << log;
        EXPECT_EQ(result.out.find(flashLine) != std::string::npos, !c.silent) << result.out;
    }
}

// The flash run over the package tool's files: the whole-image adapter is written, the engine's 0 becomes
// the component's 1; a second run finds every adapter current (engine 1, component 3).
TEST_F(PackagedEngine, FlashRunUpdatesAnAdapterAndMapsTheEngineStatus)
{
    const std::vector<Offer> offers = {
        {"fc8g", "03.00.05", "03.00.04", "upgrade"},
        {"fc2g-flash", "01.00.00", "N/A", "downgrade"},
    };
    ASSERT_NO_FATAL_FAILURE(AddAdapters(offers));
    Tool({"package", package_, "--current", "fc8g"});
    const struct {
        int engine;
        int component;
    } runs[] = {{0, 1}, {1, 3}};
    for (const auto& run : runs) {
        WriteFile(logDir_ + "/Component.log", "");
        nsrun::Result result = Component({});
        EXPECT_EQ(result.exitCode, run.component) << result.out << result.err;
        EXPECT_NE(Log().find("Flash Engine exit code: " + std::to_string(run.engine) + "\nFlash complete [" +
                             std::to_string(run.component) + "]\n"),
                  std::string::npos)
            << Log();
    }
    vsim::Store store(store_);
    for (const StoreAdapter& adapter : adapters_) {
        for (uint32_t instance : adapter.instances) {
            vsim::Port port;
            ASSERT_TRUE(store.loadPort(instance, port));
            std::string bios(reinterpret_cast<const char*>(port.records.node.OptionRomVersion));
            EXPECT_EQ(bios, adapter.offer->preset == "fc2g-flash" ? "1.48" : "3.28") << instance;
        }
    }
}

}  // namespace
