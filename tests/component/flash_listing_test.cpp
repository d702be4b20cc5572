/*
 * Exercises the path from the flash engine's printed listing to the action chosen for each
 * adapter. The parser files port names and versions by instance; the inventory then finds an
 * adapter's reference by its PCI and subsystem ids, its installed version by port WWN, and
 * compares that version with the offered one. The fixture replaces the engine with a shell script
 * that prints a prepared listing. Other tests cover exit codes, device keys, version text and the
 * summary code on their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

#include "KestraComp.h"
#include "scratch.h"

namespace {

// Builds one port's block of the listing. It closes with a line end, which the joining of blocks
// and the here-document in RunInventory both rely on.
std::string PortBlock(const std::string& instance, const std::string& wwn, const std::string& version)
{
    return "----------------------------------------\n"
           "HBA Instance               : " + instance + "\n"
           "HBA Model                  : KFC-2\n"
           "Port Name                  : " + wwn + "\n"
           "Flash Image (MBI) Version  : " + version + "\n";
}

// Values are stored under the printed instance number, so a lone block for instance 5 is read at
// 5. The port count is separate: the two inputs without a full block expect 0 ports and still
// return what was stored. Port names come back in upper case with colons for dashes, and "a: b"
// yields "B" while a WWN keeps its inner colons.
TEST(FlashListing, ReadsPortsByInstance)
{
    const struct {
        const char* name;
        std::string output;
        int ports;
        int instance;
        std::string portName;
        std::wstring version;
    } cases[] = {
        {"two ports, second", PortBlock("0", "10:00:00:AA:BB:01:02:03", "08.01.05") +
                                  PortBlock("1", "10:00:00:AA:BB:01:02:04", "08.01.06"),
         2, 1, "10:00:00:AA:BB:01:02:04", L"08.01.06"},
        {"lower case and dashes", PortBlock("0", "10-00-00-aa-bb-01-02-03", "8.1.5"), 1, 0,
         "10:00:00:AA:BB:01:02:03", L"8.1.5"},
        {"no version text", PortBlock("0", "10:00:00:AA:BB:01:02:03", "N/A"), 1, 0, "10:00:00:AA:BB:01:02:03",
         L"N/A"},
        {"sparse instance", PortBlock("5", "10:00:00:AA:BB:01:02:05", "1.2"), 1, 5, "10:00:00:AA:BB:01:02:05",
         L"1.2"},
        {"text after last colon", "HBA Instance : 0\nPort Name : a: b\n", 0, 0, "B", L""},
        {"extra message line", "Notice: reading\n" + PortBlock("0", "10:00:00:AA:BB:01:02:03", "1.0"), 1, 0,
         "10:00:00:AA:BB:01:02:03", L"1.0"},
        {"no final line end", "HBA Instance : 2\nFlash Image Version : 4.4", 0, 2, "", L"4.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashListing listing = ParseFlashListing(c.output);
        EXPECT_EQ(listing.ports, c.ports);
        EXPECT_EQ(listing.PortName(c.instance), c.portName);
        EXPECT_EQ(listing.ImageVersion(c.instance), c.version);
    }
}

// The first two lines come before an instance line and so belong to no port. Instances 4096, -1
// and a number too large for an int must not land in another slot, while 4095 is still held.
TEST(FlashListing, LinesOutsideTheTablesAreSkipped)
{
    std::string output = "Port Name : 10:00:00:AA:BB:01:02:09\nFlash Image : 9.9\n" +
                         PortBlock("4096", "10:00:00:AA:BB:01:40:96", "4.96") +
                         PortBlock("-1", "10:00:00:AA:BB:01:02:01", "1.1") +
                         PortBlock("99999999999999999999", "10:00:00:AA:BB:01:02:02", "2.2") +
                         PortBlock("4095", "10:00:00:AA:BB:01:40:95", "4.95");
    // These repeats bring the listing to 4104 blocks, so the port count must stop at
    // kListingInstances instead of following the input.
    for (int i = 0; i < 4100; ++i)
        output += PortBlock("64", "10:00:00:AA:BB:01:02:64", "6.4");
    FlashListing listing = ParseFlashListing(output);
    EXPECT_EQ(listing.ports, kListingInstances);
    EXPECT_EQ(listing.PortName(4095), "10:00:00:AA:BB:01:40:95");
    EXPECT_EQ(listing.ImageVersion(4095), L"4.95");
    EXPECT_EQ(listing.PortName(64), "10:00:00:AA:BB:01:02:64");
    EXPECT_LE(listing.portNames.size(), static_cast<size_t>(kListingInstances));
    // The range includes -1 and kListingInstances, one step past each end, where a lookup must
    // return empty text.
    for (int i = -1; i <= kListingInstances; ++i) {
        if (i == 64 || i == 4095)
            continue;
        EXPECT_EQ(listing.PortName(i), "") << i;
        EXPECT_EQ(listing.ImageVersion(i), L"") << i;
    }
}

TEST(FlashListing, EveryInstanceOfALongListingIsHeld)
{
    std::string output;
    for (int i = 0; i < 300; ++i) {
        char wwn[32];
        snprintf(wwn, sizeof(wwn), "21:00:00:0e:1e:ab:%02x:%02x", i >> 8, i & 0xFF);
        output += PortBlock(std::to_string(i), wwn, "3.0." + std::to_string(i));
    }
    FlashListing listing = ParseFlashListing(output);
    ASSERT_EQ(listing.ports, 300);
    EXPECT_EQ(listing.PortName(299), "21:00:00:0E:1E:AB:01:2B");
    EXPECT_EQ(listing.ImageVersion(299), L"3.0.299");
    EXPECT_EQ(listing.ImageVersion(64), L"3.0.64");
}

// MapEngineStatus takes the raw status from system(), not a plain exit code, so each code goes
// through a real shell. Codes 11, 12, 15, 18 and 202 pass unchanged; 0, 201 and 255 become 1; 1
// becomes 3; the others in the table become 7.
TEST(EngineStatus, MapsExitCodes)
{
    const struct {
        int engine;
        int expected;
    } cases[] = {{0, 1},   {1, 3},   {2, 7},   {3, 7},    {10, 7},   {11, 11},  {12, 12},  {14, 7},
                 {15, 15}, {16, 7},  {17, 7},  {18, 18},  {201, 1},  {202, 202}, {255, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        std::string command = "exit " + std::to_string(c.engine);
        EXPECT_EQ(MapEngineStatus(system(command.c_str())), c.expected);
    }
}

// A shell killed by a signal has no exit code, and -1 is what system() returns when no child could
// be started; both map to 7. The shell's 127 for a command it cannot find passes through, so a
// missing engine can be told from a failed one.
TEST(EngineStatus, KilledFailedAndMissingEngines)
{
    EXPECT_EQ(MapEngineStatus(system("kill -KILL $$")), 7);
    EXPECT_EQ(MapEngineStatus(-1), 7);
    std::string dir = MakeScratchDir("missing-engine");
    ScopedChdir inside(dir);
    EXPECT_EQ(MapEngineStatus(system("./corvexflash 2>/dev/null")), 127);
}

std::unique_ptr<AdapterRecord> Record(const char* pciIds, const char* subsystemIds, const char* portWwn)
{
    auto record = std::make_unique<AdapterRecord>();
    record->Clear();
    snprintf(record->pciIds, sizeof(record->pciIds), "%s", pciIds);
    snprintf(record->subsystemIds, sizeof(record->subsystemIds), "%s", subsystemIds);
    snprintf(record->portWwn, sizeof(record->portWwn), "%s", portWwn);
    return record;
}

ReferenceDevice Reference(const wchar_t* deviceId, const wchar_t* model, const wchar_t* boot)
{
    ReferenceDevice device;
    device.device_id = deviceId;
    device.model = model;
    device.boot = boot;
    device.duration = L"90";
    return device;
}

class Inventory : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = MakeScratchDir(testing::UnitTest::GetInstance()->current_test_info()->name());
        component_ = std::make_unique<KestraComp::CComponent>(dir_ + "/Component.log");
    }

    // An empty listing writes no script, which makes the engine missing. Quoting END keeps the
    // shell from expanding anything in the listing, and the listing must finish with a line end so
    // that END stands alone on its line. The directory change has to come before BuildInventory,
    // because the engine is started from the current directory.
    void RunInventory(const std::string& listing)
    {
        if (!listing.empty())
            WriteScript(dir_ + "/corvexflash", "cat <<'END'\n" + listing + "END\n");
        ScopedChdir inside(dir_);
        component_->BuildInventory();
    }

    std::string dir_;
    std::unique_ptr<KestraComp::CComponent> component_;
};

// The three adapters take three routes. The first matches its reference regardless of case, and
// the result keeps the reference's spelling. The second has no PCI ids, so its key 1dda.0200 is
// found only as part of 1d3a.0102.1dda.0200; its 8.1.5 equals 08.01.05 number by number, which
// makes it a rewrite. The third has no reference and is dropped.
TEST_F(Inventory, ComparesListedVersionWithOffered)
{
    auto& references = component_->References().devices;
    references.push_back(Reference(L"1D3A.0101.1DDA.0100", L"KFC-2", L"08.01.06"));
    references.push_back(Reference(L"1d3a.0102.1dda.0200", L"KFC-1", L"08.01.05"));
    component_->Adapters().Append(Record("1d3a0101", "1dda0100", "10:00:00:AA:BB:01:02:03"));
    component_->Adapters().Append(Record("N/A", "1dda0200", "10:00:00:AA:BB:01:02:04"));
    component_->Adapters().Append(Record("9999aaaa", "bbbbcccc", "10:00:00:AA:BB:01:02:05"));
    RunInventory(PortBlock("0", "10-00-00-aa-bb-01-02-03", "08.01.05") +
                 PortBlock("1", "10:00:00:AA:BB:01:02:04", "8.1.5"));

    const auto& devices = component_->Discovery().devices;
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].device_id, L"1D3A.0101.1DDA.0100");
    EXPECT_EQ(devices[0].product_id, L"KFC-2");
    ASSERT_EQ(devices[0].items.size(), 1u);
    const FwItem& item = devices[0].items[0];
    EXPECT_EQ(item.type, L"Multiboot Image");
    EXPECT_EQ(item.version, L"08.01.06");
    EXPECT_EQ(item.active_version, L"08.01.05");
    EXPECT_EQ(item.action, L"upgrade");
    EXPECT_EQ(item.duration, L"90");
    EXPECT_EQ(item.shared, L"no");
    EXPECT_EQ(devices[1].device_id, L"1d3a.0102.1dda.0200");
    EXPECT_EQ(devices[1].items[0].active_version, L"8.1.5");
    EXPECT_EQ(devices[1].items[0].action, L"rewrite");
}

// One block gives a port count of 1, so only instance 0 is searched and the entry at instance 1 is
// passed over. The active version stays empty and the action is an upgrade, although the listed
// version equals the offered one.
TEST_F(Inventory, PortListedPastThePortCountIsNotCompared)
{
    component_->References().devices.push_back(Reference(L"1d3a.0101.1dda.0100", L"KFC-2", L"08.01.05"));
    component_->Adapters().Append(Record("1d3a0101", "1dda0100", "10:00:00:AA:BB:01:02:03"));
    RunInventory(PortBlock("1", "10:00:00:AA:BB:01:02:03", "08.01.05"));
    EXPECT_EQ(component_->Discovery().devices[0].items[0].active_version, L"");
    EXPECT_EQ(component_->Discovery().devices[0].items[0].action, L"upgrade");
}

// Versions compare as numbers, part by part: 3.0.9 is below 3.0.150 and gives an upgrade, where a
// text comparison would put it above.
TEST_F(Inventory, EveryAdapterOfALongListingGetsItsVersion)
{
    component_->References().devices.push_back(Reference(L"1d3a.0101.1dda.0100", L"KFC-1", L"3.0.150"));
    std::string listing;
    for (int i = 0; i < 300; ++i) {
        char wwn[32];
        snprintf(wwn, sizeof(wwn), "21:00:00:0E:1E:AB:%02X:%02X", i >> 8, i & 0xFF);
        component_->Adapters().Append(Record("1d3a0101", "1dda0100", wwn));
        listing += PortBlock(std::to_string(i), wwn, "3.0." + std::to_string(i));
    }
    RunInventory(listing);
    const auto& devices = component_->Discovery().devices;
    ASSERT_EQ(devices.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(devices[i].items[0].active_version, L"3.0." + std::to_wstring(i));
        EXPECT_EQ(devices[i].items[0].action, i < 150 ? L"upgrade" : i == 150 ? L"rewrite" : L"downgrade");
    }
}

TEST_F(Inventory, MissingEngineMakesEveryKnownAdapterAnUpgrade)
{
    component_->References().devices.push_back(Reference(L"1d3a.0101.1dda.0100", L"KFC-2", L"1.0"));
    component_->Adapters().Append(Record("1d3a0101", "1dda0100", "10:00:00:AA:BB:01:02:03"));
    RunInventory("");
    ASSERT_EQ(component_->Discovery().devices.size(), 1u);
    EXPECT_EQ(component_->Discovery().devices[0].items[0].active_version, L"");
    EXPECT_EQ(component_->Discovery().devices[0].items[0].action, L"upgrade");
    EXPECT_EQ(component_->SummarizeActions(), 1);
}

// Text in place of numbers ranks above the offered version, so "N/A" gives a downgrade and summary
// code 4. An empty version, as with a missing engine, gives an upgrade instead.
TEST_F(Inventory, InstalledTextAgainstNumbersIsDowngrade)
{
    component_->References().devices.push_back(Reference(L"1d3a.0101.1dda.0100", L"KFC-2", L"08.01.05"));
    component_->Adapters().Append(Record("1d3a0101", "1dda0100", "10:00:00:AA:BB:01:02:03"));
    RunInventory(PortBlock("0", "10:00:00:AA:BB:01:02:03", "N/A"));
    EXPECT_EQ(component_->Discovery().devices[0].items[0].action, L"downgrade");
    EXPECT_EQ(component_->SummarizeActions(), 4);
}

// Each eight-digit id is split after four digits and the parts are joined with dots. An id of
// "N/A", in either case, is left out, so a key can have two parts or be empty.
TEST(DeviceKey, BuiltFromPciAndSubsystemIds)
{
    KestraComp::CComponent component(MakeScratchDir("device-key") + "/Component.log");
    component.Adapters().Append(Record("1a2b3c4d", "5e6f7a8b", ""));
    component.Adapters().Append(Record("n/a", "5e6f7a8b", ""));
    component.Adapters().Append(Record("N/A", "N/A", ""));
    EXPECT_EQ(component.BuildDeviceId(0), L"1a2b.3c4d.5e6f.7a8b");
    EXPECT_EQ(component.BuildDeviceId(1), L"5e6f.7a8b");
    EXPECT_EQ(component.BuildDeviceId(2), L"");
}

TEST(DeviceKey, LookupIgnoresCaseAndFallsBackToSubstring)
{
    KestraComp::CComponent component(MakeScratchDir("device-lookup") + "/Component.log");
    auto& references = component.References().devices;
    references.push_back(Reference(L"1a2b.3c4d.5e6f.7a8b", L"", L""));
    references.push_back(Reference(L"ffff.eeee.1111.2222", L"", L""));
    EXPECT_EQ(component.FindReferenceDevice(L"1A2B.3C4D.5E6F.7A8B"), 0);
    // The qualified call bypasses the derived class: the base lookup refuses the partial key that
    // the derived one then finds as a substring of the second entry.
    EXPECT_EQ(component.CBaseCmp::FindReferenceDevice(L"1111.2222"), -1);
    EXPECT_EQ(component.FindReferenceDevice(L"1111.2222"), 1);
    EXPECT_EQ(component.FindReferenceDevice(L"3333.4444"), -1);
}

// The strongest action decides the code, whatever its position: 1 for an upgrade, else 4 for a
// downgrade, else 2 for a rewrite. An unknown action or no items at all give 0.
TEST(Summary, UpgradeThenDowngradeThenRewrite)
{
    const struct {
        std::vector<const wchar_t*> actions;
        int expected;
    } cases[] = {{{L"rewrite", L"upgrade", L"downgrade"}, 1}, {{L"rewrite", L"downgrade"}, 4},
                 {{L"rewrite"}, 2},                          {{L"unknown"}, 0},
                 {{}, 0}};
    for (const auto& c : cases) {
        KestraComp::CComponent component(MakeScratchDir("summary") + "/Component.log");
        DiscoveredDevice device;
        for (const wchar_t* action : c.actions) {
            FwItem item;
            item.action = action;
            device.items.push_back(item);
        }
        component.Discovery().devices.push_back(device);
        EXPECT_EQ(component.SummarizeActions(), c.expected);
    }
}

// The text is cut at the first blank, and "v." is removed wherever it stands, not just in front:
// "3.2v.4" becomes "3.24".
TEST(KestraVersion, NormalizeCutsAtBlankAndDropsPrefix)
{
    KestraComp::CComponent component(MakeScratchDir("normalize") + "/Component.log");
    EXPECT_EQ(component.NormalizeVersion(L"v.3.2.4 (build 7)"), L"3.2.4");
    EXPECT_EQ(component.NormalizeVersion(L"3.2v.4"), L"3.24");
    EXPECT_EQ(component.NormalizeVersion(L""), L"");
}

}  // namespace
