// End to end: the start-up of corvexflash on a store with an adapter of every family builds the device list
// and the working list with the right chip types, families, serial groups and gate codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nsrun.h"
#include "presets.h"
#include "proptext.h"
#include "simstore.h"

namespace {

// Runs the built programs on a store with one adapter per preset, an extra four-port adapter and
// one with a virtual port, and compares their output with a plan recorded while the store was
// filled. SetUp fills plans_ and adapterOf_, Run starts a program with the store named in its
// environment, and LinesOf splits the printed lines into fields. The tests then go from a line's
// instance number to its plan. The property file must be in the run folder before Run is called,
// either enciphered or plain.
const char kKey[] = "e2e-key-0123456789abcdefghijklmnop";  // 34 characters
const char kVirtualParent[] = "corsac";

struct AdapterPlan {
    std::string preset;
    // Counts the ports the report should state for the adapter, so a virtual port is left out.
    uint32_t ports;
    int chipType;
    std::string family;
};

std::string FamilyOf(const std::string& preset)
{
    static const std::map<std::string, std::string> kFamilies = {
        {"tove", "tove"},       {"corsac", "corsac"}, {"suvanto", "suvanto"}, {"ondra", "ondra"},
        {"tamsel", "tamsel"},   {"tamsel-cna", "tamsel"}, {"r7v", "r7v"},     {"brannik", "brannik"},
        {"belmaro", "belmaro"},
    };
    auto found = kFamilies.find(preset);
    // A preset without an entry is taken as fc. A new preset of another family therefore needs a
    // row here, or its ports are compared with the wrong family name.
    return found != kFamilies.end() ? found->second : "fc";
}

// Gate codes of a newer-family port by (ports, index): without and with all ports.
std::pair<int, int> ExpectedGate(uint32_t ports, int index, int chipType)
{
    // Chip types below 8, single-port adapters and the first port of any adapter share one answer.
    if (chipType < 8 || ports == 1 || index == 1)
        return {1, 1};
    if (index == 2)
        return {2, 8};
    // On a four-port adapter the indexes 1 to 4 give 1/1, 2/8, 10/3 and 4/9.
    return index % 2 == 1 ? std::make_pair(10, 3) : std::make_pair(4, 9);
}

using Fields = std::map<std::string, std::string>;

// Picks the lines whose first word is the given kind. For example, "port 3 nxc=27 gate=1" becomes
// instance 3, nxc 27 and gate 1.
std::vector<Fields> LinesOf(const std::string& out, const std::string& kind)
{
    std::vector<Fields> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word != kind)
            continue;
        Fields fields;
        // The second word is the instance number and has no name of its own, so it is read by
        // position before the loop over the name=value words.
        words >> fields["instance"];
        while (words >> word) {
            // Splits at the first equals sign, so a value may contain more of them. Words without
            // one are dropped, and a value can't contain blanks, because the line was already
            // split there.
            size_t equals = word.find('=');
            if (equals != std::string::npos)
                fields[word.substr(0, equals)] = word.substr(equals + 1);
        }
        lines.push_back(fields);
    }
    return lines;
}

class DevicesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::string(KESTRA_TEST_TMP) + "/devices-e2e/" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ + "/run");
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        // Each preset keeps its own port count, as 0 asks for no particular number.
        for (const vsim::Preset& preset : vsim::presets())
            AddAdapter(preset.name, 0);
        AddAdapter("tove", 4);
        AddVirtualPort();
        // The key file goes into the run folder. The plain table stays one level up, so each test
        // decides in which form it becomes adapters.properties.
        std::ofstream(dir_ + "/run/agent.properties") << "node.agent.adapter.properties.key=" << kKey << "\n";
        std::ofstream(dir_ + "/plain.properties") << PropertyRows();
    }

    vsim::Store store() const { return vsim::Store(dir_); }

    void AddAdapter(const std::string& preset, uint32_t ports)
    {
        const vsim::Preset* found = vsim::findPreset(preset);
        ASSERT_NE(found, nullptr);
        vsim::AddOptions options;
        options.ports = ports;
        vsim::AddedAdapter added;
        std::string error;
        ASSERT_TRUE(vsim::addAdapter(store(), *found, options, added, &error)) << error;
        // Takes the port count from the instances really created, because the requested count may
        // be 0.
        plans_.push_back({preset, static_cast<uint32_t>(added.instances.size()), found->chipType, FamilyOf(preset)});
        // The plan was appended just above, so its index is the size less one.
        for (uint32_t instance : added.instances)
            adapterOf_[instance] = plans_.size() - 1;
    }

    // A Corsac adapter whose third port is a virtual port (ID 1) of its first port.
    void AddVirtualPort()
    {
        AddAdapter(kVirtualParent, 3);
        // The map is sorted by instance, so its last key is the highest instance, which is the
        // third port of the adapter just added.
        virtual_ = adapterOf_.rbegin()->first;
        vsim::Port port;
        ASSERT_TRUE(store().loadPort(virtual_, port));
        std::string error;
        ASSERT_TRUE(vsim::setRecordField(port.records, "node.InterfaceType", "3", &error)) << error;
        ASSERT_TRUE(vsim::setRecordField(port.records, "node.NumberOfPorts", "1", &error)) << error;
        ASSERT_TRUE(vsim::setRecordField(port.records, "chip.PortNumber", "1", &error)) << error;
        ASSERT_TRUE(store().savePort(port));
        // Three instances were created, but one is now virtual, so the report should give two
        // ports for this adapter.
        plans_.back().ports = 2;
    }

    std::string PropertyRows() const
    {
        std::ostringstream rows;
        for (const vsim::Preset& preset : vsim::presets()) {
            char id[8];
            snprintf(id, sizeof(id), "0x%04X", preset.subSystemId);
            std::string description = preset.description;
            // The comma separates the columns. One inside a description would push the TRUE and
            // FALSE columns out of place.
            std::replace(description.begin(), description.end(), ',', ';');
            rows << id << ",0x1077," << preset.chipType << "," << description << ",TRUE,FALSE\n";
        }
        return rows.str();
    }

    nsrun::Result Run(const std::vector<std::string>& argv, const std::vector<nsrun::File>& files = {})
    {
        nsrun::Options options;
        // The property files are in this folder, and the programs are started there.
        options.cwd = dir_ + "/run";
        options.env = {{"VADUDERI_SIM_DIR", dir_}};
        options.files = files;
        // Keeps the result from depending on the distribution of the machine that runs the tests.
        options.removed = {"/etc/SuSE-release", "/etc/redhat-release"};
        return nsrun::run(argv, options);
    }

    // Takes the key from agent.properties and writes the enciphered table under the name
    // adapters.properties in the run folder.
    void EncipherPropertyFile()
    {
        nsrun::Result r = nsrun::run({std::string(KESTRA_BIN_DIR) + "/propcrypt", dir_ + "/run/agent.properties",
                                      dir_ + "/plain.properties", dir_ + "/run/adapters.properties"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    std::string dir_;
    std::vector<AdapterPlan> plans_;
    std::map<uint32_t, size_t> adapterOf_;
    uint32_t virtual_ = 0;
};

TEST_F(DevicesEndToEnd, WorkingListOfEveryFamily)
{
    EncipherPropertyFile();
    nsrun::Result r = Run({DEVICES_REPORT});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<Fields> devices = LinesOf(r.out, "device");
    EXPECT_EQ(devices.size(), adapterOf_.size());
    std::vector<Fields> ports = LinesOf(r.out, "port");
    // The virtual port is listed as a device but gets no port line, hence one fewer.
    ASSERT_EQ(ports.size(), adapterOf_.size() - 1);
    std::map<size_t, std::string> serialOfAdapter;
    std::set<std::string> serials;
    std::string previous;
    for (const Fields& port : ports) {
        uint32_t instance = static_cast<uint32_t>(std::stoul(port.at("instance")));
        const AdapterPlan& plan = plans_[adapterOf_.at(instance)];
        SCOPED_TRACE("instance " + port.at("instance") + " " + plan.preset);
        EXPECT_NE(instance, virtual_);
        // The first comparison is with an empty string, which is less than any name. Strict order
        // also rules out two ports with the same name.
        EXPECT_LT(previous, port.at("wwpn"));
        previous = port.at("wwpn");
        EXPECT_EQ(std::stoi(port.at("nxc")), plan.chipType);
        EXPECT_EQ(port.at("family"), plan.family);
        EXPECT_EQ(std::stoul(port.at("ports")), plan.ports);
        EXPECT_EQ(port.at("enabled"), "1");
        std::pair<int, int> gate = ExpectedGate(plan.ports, std::stoi(port.at("index")), plan.chipType);
        EXPECT_EQ(std::stoi(port.at("gate")), gate.first);
        EXPECT_EQ(std::stoi(port.at("gateAll")), gate.second);
        // The first port of an adapter stores its serial. For later ports emplace changes nothing
        // and returns the stored one, which must match.
        auto known = serialOfAdapter.emplace(adapterOf_.at(instance), port.at("serial"));
        EXPECT_EQ(known.first->second, port.at("serial"));
        // Only the first port of each adapter enters the set, so ports that share a serial within
        // one adapter don't count as a clash, but two adapters do.
        if (known.second) {
            EXPECT_TRUE(serials.insert(port.at("serial")).second) << "serial shared by two adapters";
        }
    }
    std::vector<Fields> entries = LinesOf(r.out, "entry");
    int virtualEntries = 0;
    for (const Fields& entry : entries) {
        // The virtual port does appear among the adapter entries, with interface type 3, and so
        // there is one entry more than there are port lines.
        if (entry.at("interface") == "3") {
            ++virtualEntries;
            EXPECT_EQ(entry.at("instance"), std::to_string(virtual_));
            EXPECT_EQ(entry.at("vport"), "1");
        }
    }
    EXPECT_EQ(virtualEntries, 1);
    EXPECT_EQ(entries.size(), ports.size() + 1);
}

TEST_F(DevicesEndToEnd, PlainPropertyFileIsReadWhenNotEnciphered)
{
    // Puts the plain table where the other tests put the enciphered one, so the program has to
    // recognise the form by itself.
    std::filesystem::copy_file(dir_ + "/plain.properties", dir_ + "/run/adapters.properties");
    nsrun::Result r = Run({DEVICES_REPORT});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<Fields> ports = LinesOf(r.out, "port");
    // Without this check an empty report would pass, because the loop would have nothing to
    // compare.
    ASSERT_FALSE(ports.empty());
    for (const Fields& port : ports)
        EXPECT_EQ(port.at("enabled"), "1") << port.at("instance");
}

TEST_F(DevicesEndToEnd, OlderChipsAreRefusedOnIa64Hosts)
{
    EncipherPropertyFile();
    nsrun::Result r = Run({DEVICES_REPORT}, {{"/etc/os-release", "NAME=Test\nPRETTY_NAME=\"Test Linux ia64\"\n"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const Fields& port : LinesOf(r.out, "port")) {
        int chipType = std::stoi(port.at("nxc"));
        // Works in both directions: chip type 7 must get code 5, and chip type 8 must not.
        EXPECT_EQ(std::stoi(port.at("gate")) == 5, chipType < 8) << port.at("instance");
    }
}

TEST_F(DevicesEndToEnd, CorvexflashOpensAndClosesEveryInstance)
{
    EncipherPropertyFile();
    // Loads the settings and saves them back with one key added, so the others are kept. This has
    // to happen before the run that writes the log.
    vsim::KeyValues settings = store().settings();
    settings["debug"] = "1";
    ASSERT_TRUE(store().saveSettings(settings));
    nsrun::Result r = Run({std::string(KESTRA_BIN_DIR) + "/corvexflash", "/l"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::ifstream log(dir_ + "/debug.log");
    std::string line;
    // A multiset keeps repeats, so an instance opened twice but closed once makes the two sides
    // differ.
    std::multiset<std::string> opened;
    std::multiset<std::string> closed;
    // The whole line has to match. Only the instance is captured, as the handle may be any value.
    const std::regex open("SDOpenDevice instance=([0-9]+) handle=.*");
    const std::regex close("SDCloseDevice instance=([0-9]+) handle=.*");
    while (std::getline(log, line)) {
        std::smatch match;
        if (std::regex_match(line, match, open))
            opened.insert(match[1]);
        else if (std::regex_match(line, match, close))
            closed.insert(match[1]);
    }
    EXPECT_EQ(opened.size(), adapterOf_.size());
    EXPECT_EQ(opened, closed);
    EXPECT_THAT(store().unsupportedLines(), ::testing::IsEmpty());
}

TEST_F(DevicesEndToEnd, PropcryptRefusesAKeyOfTheWrongLength)
{
    std::ofstream(dir_ + "/short.properties") << "node.agent.adapter.properties.key=short\n";
    std::string output = dir_ + "/refused.properties";
    nsrun::Result r = nsrun::run(
        {std::string(KESTRA_BIN_DIR) + "/propcrypt", dir_ + "/short.properties", dir_ + "/plain.properties", output});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("34 characters"), std::string::npos) << r.err;
    // The refusal must come before any output is written. SetUp emptied the folder, so a file
    // found here could only come from this run.
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
