/*
 * Checks the two XML ends of the component: loading reference.xml into a ReferenceSet and writing
 * a DiscoveryInfo out as a document. The loading cases put a file into a scratch folder, change
 * into it and call Load, which looks for the file in the working directory. The writing cases
 * first pass the output path through ParseCommandLine, then fill the discovery data and compare
 * the written text. Text is held as one wide character per byte on both ends, which is why several
 * cases use multi-byte characters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "KestraComp.h"
#include "Text.h"
#include "scratch.h"

namespace {

// Empty contents write no file at all, which is how a caller asks for the missing-file case. The
// result of Load goes out through loaded, so a test can also look at what a failed load left in
// the set.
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

// The literal starts directly with the XML declaration because nothing may come before it, not
// even a line break. The device under unknown must not be picked up, while both devices lists
// under the root add to the same set.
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
    // hasBios is 0 only where a bios element has an empty value, as in the second device. The
    // first has 3.20 and the third has no bios element, and both give 2.
    EXPECT_EQ(first.hasBios, 2);
    // A repeated field overwrites the earlier one, so the last device_id wins.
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
    // C3 A9 is one character in UTF-8 but arrives as the two wide characters 00C3 and 00A9, one
    // for each byte.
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
        // A different root element is no load error: the file is well formed, so Load succeeds but
        // collects no devices. Of these cases only devices-first yields one.
        EXPECT_EQ(references.devices.size(), std::string(c.name) == "devices-first" ? 1u : 0u);
    }
}

TEST(ReferenceFile, AttributeEntitiesAreExpanded)
{
    bool loaded = false;
    ReferenceSet references = LoadFixture(
        "entities",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE zbmgr_fchba_reference [<!ENTITY boot \"08.01.07\">]>\n"
        "<zbmgr_fchba_reference><devices><device><boot value=\"&boot;\"/><model value=\"K&#x46;C &amp; &boot;\"/>"
        "</device></devices></zbmgr_fchba_reference>\n",
        loaded);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(references.devices.size(), 1u);
    EXPECT_EQ(references.devices[0].boot, L"08.01.07");
    // The entity declared in the document's own DOCTYPE is expanded next to the built-in one and
    // the character reference: &#x46; is F, so the value reads KFC & 08.01.07.
    EXPECT_EQ(references.devices[0].model, L"KFC & 08.01.07");
}

TEST(ReferenceFile, OnlyRegularFilesOfBoundedSizeAreRead)
{
    const char kOneDevice[] = "<zbmgr_fchba_reference><devices><device/></devices></zbmgr_fchba_reference>";
    const struct {
        const char* name;
        void (*make)(const std::string& dir, const char* contents);
        bool loaded;
    } cases[] = {
        {"link to a regular file",
         [](const std::string& dir, const char* contents) {
             WriteFile(dir + "/target.xml", contents);
             // Unlike the log file, the reference file may be a symbolic link, as long as it leads
             // to a regular file.
             std::filesystem::create_symlink(dir + "/target.xml", dir + "/reference.xml");
         },
         true},
        {"link to /dev/zero",
         [](const std::string& dir, const char*) {
             // This device never reports an end of file, so a reader that simply read to the end
             // would not return.
             std::filesystem::create_symlink("/dev/zero", dir + "/reference.xml");
         },
         false},
        {"named pipe", [](const std::string& dir, const char*) { mkfifo((dir + "/reference.xml").c_str(), 0600); },
         false},
        {"folder", [](const std::string& dir, const char*) { std::filesystem::create_directory(dir + "/reference.xml"); },
         false},
        {"larger than 16 MiB",
         [](const std::string& dir, const char* contents) {
             WriteFile(dir + "/reference.xml", contents);
             // 16 * 1024 * 1024 + 1 is 16777217 bytes, one more than 16 MiB. The valid document
             // stays at the front and the rest is filled with zero bytes.
             std::filesystem::resize_file(dir + "/reference.xml", 16 * 1024 * 1024 + 1);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = MakeScratchDir(std::string("reference-special-") + c.name);
        c.make(dir, kOneDevice);
        ScopedChdir inside(dir);
        ReferenceSet references;
        EXPECT_EQ(references.Load(), c.loaded);
        // A refused file must also leave the set without devices.
        EXPECT_EQ(references.devices.size(), c.loaded ? 1u : 0u);
    }
}

// The comparison is byte for byte, so indentation, element order and the final line break all
// count. Empty fields are still written with an empty value, and a device without items gets no
// fw_item element.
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
    // The word after /d becomes the path that WriteDiscoveryXml writes to, so parsing has to come
    // before writing.
    const char* words[] = {"fwcomponent", "/d", path.c_str()};
    ASSERT_EQ(component.ParseCommandLine(3, words), kParsed);
    DiscoveryInfo& discovery = component.Discovery();
    discovery.type = L"FC HBA";
    // Neither os nor the device's reserved field appears in the expected text, so giving them
    // values proves that they are left out.
    discovery.os = L"rhel6";
    DiscoveredDevice device;
    device.device_id = L"1d3a.0101.1dda.0100";
    device.product_id = L"KFC-2 & <dual>";
    device.reserved = L"not written";
    // The values follow the order of the fw_item elements in the expected text, from type to
    // shared.
    device.items.push_back({L"Multiboot Image", L"", L"08.01.06", L"08.01.05", L"upgrade", L"120", L"", L"no"});
    discovery.devices.push_back(device);
    DiscoveredDevice bare;
    bare.device_id = L"1dda.0100";
    discovery.devices.push_back(bare);

    ASSERT_TRUE(component.WriteDiscoveryXml());
    EXPECT_EQ(ReadFile(path), kGoldenDiscovery);
    // xmllint exits with 0 only for a document it can parse, a check that does not depend on the
    // expected text.
    EXPECT_EQ(system(("xmllint --noout " + path).c_str()), 0);
}

TEST(DiscoveryDocument, CharactersXmlDoesNotAllowAreLeftOut)
{
    std::string dir = MakeScratchDir("discovery-controls");
    std::string path = dir + "/out.xml";
    KestraComp::CComponent component(dir + "/Component.log");
    const char* words[] = {"fwcomponent", "/d", path.c_str()};
    ASSERT_EQ(component.ParseCommandLine(3, words), kParsed);
    DiscoveredDevice device;
    device.device_id = L"1d3a\x01.0101";
    // The wide characters carry UTF-8 bytes: C3 A9 is a valid pair, ED A0 80 encodes a surrogate
    // and FF cannot occur in UTF-8. The zero is appended as a single character because a literal
    // passed as a pointer would end there.
    device.product_id = std::wstring(L"K\u00C3\u00A9 \u00ED\u00A0\u0080\u00FF") + wchar_t(0) + L"end";
    device.items.push_back({L"Multiboot Image", L"", L"08.01.06", L"\x1b[1m08.01.05\x7f\t", L"upgrade", L"", L"", L"no"});
    component.Discovery().devices.push_back(device);
    ASSERT_TRUE(component.WriteDiscoveryXml());
    std::string document = ReadFile(path);
    EXPECT_NE(document.find("<device_id value=\"1d3a.0101\"/>"), std::string::npos) << document;
    // The valid pair is joined into one character and written as &#xE9;, while the surrogate, the
    // FF and the zero vanish and the space before them stays.
    EXPECT_NE(document.find("<product_id value=\"K&#xE9; end\"/>"), std::string::npos) << document;
    // Of the controls only the escape character goes. DEL is allowed in XML and stays as it is;
    // the tab becomes a reference, since a parser would turn a plain tab in an attribute into a
    // space.
    EXPECT_NE(document.find("<active_version value=\"[1m08.01.05\x7f&#9;\"/>"), std::string::npos) << document;
    EXPECT_EQ(system(("xmllint --noout " + path).c_str()), 0);
}

TEST(XmlText, KeepsOnlyXmlCharacters)
{
    const struct {
        const char* name;
        // A std::string rather than a pointer, so that the last case can hold a zero byte within
        // its three characters.
        std::string text;
        std::string kept;
    } cases[] = {
        {"controls", "a\x01" "b\x1b[0m\x1f", "ab[0m"},
        {"tab, line ends and DEL", "\t\n\r\x7f", "\t\n\r\x7f"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"surrogate", "a\xED\xA0\x80" "b", "ab"},
        {"not characters", "\xEF\xBF\xBE\xEF\xBF\xBFz", "z"},
        {"overlong", "\xC0\x80\xE0\x80\xAFz", "z"},
        {"beyond the last", "\xF4\x90\x80\x80z", "z"},
        {"cut sequence", "z\xE2\x82", "z"},
        {"stray bytes", "\x80\xBF\xFEz", "z"},
        {"zero byte", std::string("a\0b", 3), "ab"},
    };
    // A sequence that encodes no XML character is dropped and the text around it stays. ED A0 80
    // would be the surrogate U+D800, EF BF BE and EF BF BF are U+FFFE and U+FFFF, C0 80 spells
    // zero in more bytes than it needs, and F4 90 80 80 is U+110000, one past the last code point.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlCharsOnly(c.text), c.kept);
    }
}

TEST(DiscoveryDocument, UnwritablePathFails)
{
    std::string dir = MakeScratchDir("discovery-unwritable");
    KestraComp::CComponent component(dir + "/Component.log");
    std::string path = dir + "/missing/out.xml";
    const char* words[] = {"fwcomponent", "/d", path.c_str()};
    ASSERT_EQ(component.ParseCommandLine(3, words), kParsed);
    // The missing folder is not created on the way: the write fails and leaves nothing behind.
    EXPECT_FALSE(component.WriteDiscoveryXml());
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
