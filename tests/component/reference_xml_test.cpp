#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "KestraComp.h"
#include "scratch.h"

namespace {

ReferenceSet LoadFixture(const std::string& name, const std::string& contents, bool& loaded)
{
    std::string dir = MakeScratchDir("reference-" + name);
    if (!contents.empty())
        WriteFile(dir + "/reference.xml", contents);
    ScopedChdir inside(dir);
    ReferenceSet references;
    loaded = references.Load();
    return references;
}

const char kTwoDevices[] = R"(<?xml version="1.0"?>
<zbmgr_fchba_reference>
  <discovery_app_path><![CDATA[./fwcomponent /d]]></discovery_app_path>
  <installer_app_path><![CDATA[./fwcomponent /s]]></installer_app_path>
  <unknown><devices><device><model value="hidden"/></device></devices></unknown>
  <devices>
    <device>
      <type value="FC HBA"/>
      <device_id value="1d3a.0101.1dda.0100"/>
      <model value="KFC-2 &amp; more"/>
      <firmware value="8.01.05"/>
      <bios value="3.20"/>
      <boot value="08.01.05"/>
      <duration value="120"/>
      <comment value="ignored"/>
    </device>
    <device>
      <device_id value="first"/>
      <device_id value="second"/>
      <bios value=""/>
    </device>
  </devices>
  <devices><device><model value="third"/></device></devices>
</zbmgr_fchba_reference>
)";

TEST(ReferenceFile, ReadsPathsDevicesAndFields)
{
    bool loaded = false;
    ReferenceSet references = LoadFixture("two-devices", kTwoDevices, loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(references.discovery_app_path, L"./fwcomponent /d");
    EXPECT_EQ(references.installer_app_path, L"./fwcomponent /s");
    ASSERT_EQ(references.devices.size(), 3u);
    const ReferenceDevice& first = references.devices[0];
    EXPECT_EQ(first.type, L"FC HBA");
    EXPECT_EQ(first.device_id, L"1d3a.0101.1dda.0100");
    EXPECT_EQ(first.model, L"KFC-2 & more");
    EXPECT_EQ(first.firmware, L"8.01.05");
    EXPECT_EQ(first.bios, L"3.20");
    EXPECT_EQ(first.boot, L"08.01.05");
    EXPECT_EQ(first.duration, L"120");
    EXPECT_EQ(first.hasBios, 2);
    EXPECT_EQ(references.devices[1].device_id, L"second");
    EXPECT_EQ(references.devices[1].hasBios, 0);
    EXPECT_EQ(references.devices[2].model, L"third");
    EXPECT_EQ(references.devices[2].hasBios, 2);
    EXPECT_EQ(references.devices[2].type, L"");
}

TEST(ReferenceFile, BytesPassThroughOneToOne)
{
    bool loaded = false;
    ReferenceSet references = LoadFixture(
        "bytes", "<zbmgr_fchba_reference><devices><device><model value=\"K\xC3\xA9\"/></device></devices>"
                 "</zbmgr_fchba_reference>",
        loaded);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(references.devices.size(), 1u);
    EXPECT_EQ(references.devices[0].model, std::wstring(L"K\u00C3\u00A9"));
}

TEST(ReferenceFile, OtherRootMissingAndMalformed)
{
    const struct {
        const char* name;
        const char* contents;
        bool loaded;
    } cases[] = {
        {"other-root", "<zb_reference><devices><device/></devices></zb_reference>", true},
        {"devices-first", "<zbmgr_fchba_reference><devices><device/></devices></zbmgr_fchba_reference>", true},
        {"missing", "", false},
        {"malformed", "<zbmgr_fchba_reference><devices></zbmgr_fchba_reference>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool loaded = false;
        ReferenceSet references = LoadFixture(c.name, c.contents, loaded);
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(references.devices.size(), std::string(c.name) == "devices-first" ? 1u : 0u);
    }
}

const char kGoldenDiscovery[] = R"(<?xml version="1.0"?>
<zb_rom_discovery version="2.0.0.0">
  <type value="FC HBA"/>
  <alt_name value=""/>
  <version value=""/>
  <takes_effect value=""/>
  <devices>
    <device>
      <device_id value="1d3a.0101.1dda.0100"/>
      <product_id value="KFC-2 &amp; &lt;dual&gt;"/>
      <busnumber value=""/>
      <funcnumber value=""/>
      <fw_item>
        <type value="Multiboot Image"/>
        <firmware_id value=""/>
        <version value="08.01.06"/>
        <active_version value="08.01.05"/>
        <action value="upgrade"/>
        <duration value="120"/>
        <message value=""/>
        <shared value="no"/>
      </fw_item>
    </device>
    <device>
      <device_id value="1dda.0100"/>
      <product_id value=""/>
      <busnumber value=""/>
      <funcnumber value=""/>
    </device>
  </devices>
</zb_rom_discovery>
)";

TEST(DiscoveryDocument, MatchesGoldenAndIsWellFormed)
{
    std::string dir = MakeScratchDir("discovery");
    std::string path = dir + "/out.xml";
    KestraComp::CComponent component(dir + "/Component.log");
    const char* words[] = {"fwcomponent", "/d", path.c_str()};
    ASSERT_EQ(component.ParseCommandLine(3, words), kParsed);
    DiscoveryInfo& discovery = component.Discovery();
    discovery.type = L"FC HBA";
    discovery.os = L"rhel6";
    DiscoveredDevice device;
    device.device_id = L"1d3a.0101.1dda.0100";
    device.product_id = L"KFC-2 & <dual>";
    device.reserved = L"not written";
    device.items.push_back({L"Multiboot Image", L"", L"08.01.06", L"08.01.05", L"upgrade", L"120", L"", L"no"});
    discovery.devices.push_back(device);
    DiscoveredDevice bare;
    bare.device_id = L"1dda.0100";
    discovery.devices.push_back(bare);

    ASSERT_TRUE(component.WriteDiscoveryXml());
    EXPECT_EQ(ReadFile(path), kGoldenDiscovery);
    EXPECT_EQ(system(("xmllint --noout " + path).c_str()), 0);
}

TEST(DiscoveryDocument, UnwritablePathFails)
{
    std::string dir = MakeScratchDir("discovery-unwritable");
    KestraComp::CComponent component(dir + "/Component.log");
    std::string path = dir + "/missing/out.xml";
    const char* words[] = {"fwcomponent", "/d", path.c_str()};
    ASSERT_EQ(component.ParseCommandLine(3, words), kParsed);
    EXPECT_FALSE(component.WriteDiscoveryXml());
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
