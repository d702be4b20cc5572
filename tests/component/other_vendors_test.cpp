/*
 * Checks how two adapter components turn vendor data into update items. The Ostrel cases go from
 * one listing line, through exit code mapping, to a full Discover run over a shell script in the
 * kit's place; the Brenmar case fills an adapter record by hand and builds the inventory from it.
 * In both, a four-part id ties a device to its reference entry, and comparing the installed
 * version with the reference decides the action.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "BrenmarComp.h"
#include "OstrelComp.h"
#include "scratch.h"

namespace {

TEST(OstrelListing, LinesAndPaddedIds)
{
    OstrelListingLine line;
    ASSERT_TRUE(ParseOstrelLine(
        "HBA=LPe12002, PCI ID=f100, VID=10df, SSID=f0, SVID=10df, Firmware=US2.02A0, Boot Code=UU5.03A7", line));
    EXPECT_EQ(line.model, "LPe12002");
    EXPECT_EQ(line.pciDevice, "f100");
    EXPECT_EQ(line.subsystemDevice, "f0");
    EXPECT_EQ(line.firmware, "US2.02A0");
    EXPECT_EQ(line.bootCode, "UU5.03A7");
    // Without a Boot Code field the line is refused, although the fields before it are complete.
    EXPECT_FALSE(ParseOstrelLine("HBA=LPe12002, PCI ID=f100, VID=10df, SSID=f0, SVID=10df, Firmware=US2.02A0,", line));
    EXPECT_EQ(PadId4("10df"), "10df");
    // The listing may give an id in fewer than four digits; padding lets SSID=f0 match the 00f0 of
    // a reference id.
    EXPECT_EQ(PadId4("f0"), "00f0");
}

TEST(OstrelStatus, MapsKitExitCodes)
{
    const struct {
        int kit;
        int expected;
        const char* messageStart;
    } cases[] = {
        {0, 1, "All updates were successful.  Reboot needed.\n"},
        {1, 3, "No operation performed."},
        {4, 7, "All updates failed.\n"},
        {11, 7, "All updates were successful.  Skipped any RV710SFP or DX2400K CNAs.\n"},
        {16, 7, "No updates available.  Skipped any RV710SFP or DX2400K CNAs.\n"},
        {9, 9, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kit);
        std::string message;
        EXPECT_EQ(MapOstrelStatus(c.kit, message), c.expected);
        // A backward search from position 0 can match only at the start, so this is a prefix test.
        // Code 9 is passed through unchanged, and its empty prefix fits any message.
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
    }
}

TEST(OstrelComponent, DiscoverBuildsItemsFromTheKitListing)
{
    std::string dir = MakeScratchDir("ostrel");
    std::filesystem::create_directories(dir + "/osflashStandalone1/lx");
    WriteScript(dir + "/osflashStandalone1/lx/osflash.sh",
                "echo 'HBA=LPe12002, PCI ID=f100, VID=10df, SSID=f0, SVID=10df, Firmware=US2.02A0, "
                "Boot Code=UU5.03A7'\n"
                "echo 'HBA=LPe16002, PCI ID=e200, VID=10df, SSID=e2, SVID=10df, Firmware=10.2.1, "
                "Boot Code=11.0.1'\n"
                "echo 'HBA=LPe11002, PCI ID=fd00, VID=10df, SSID=fd, SVID=10df, Firmware=ZS2.82X4, "
                "Boot Code=UU5b03'\n"
                "echo 'unrelated line'\n");
    OstrelComp::CComponent component(dir + "/Component.log");
    component.Log().SetQuiet(true);
    auto& references = component.References().devices;
    ReferenceDevice lpe12;
    // The order is VID, PCI ID, SVID, padded SSID, which differs from the order in the listing.
    lpe12.device_id = L"10df.f100.10df.00f0";
    lpe12.model = L"LPe12002";
    lpe12.firmware = L"2.02A1";
    lpe12.bios = L"5.03A7";
    references.push_back(lpe12);
    ReferenceDevice lpe16;
    lpe16.device_id = L"10df.e200.10df.00e2";
    // Leaves out the boot code item, although the listing names a boot code version for this
    // adapter.
    lpe16.hasBios = 0;
    references.push_back(lpe16);
    ReferenceDevice lpe11;
    lpe11.device_id = L"10df.fd00.10df.00fd";
    lpe11.firmware = L"2.82X5";
    lpe11.bios = L"5a03";
    references.push_back(lpe11);

    // Discover finds the script by a path relative to the working directory, so the change has to
    // come first.
    ScopedChdir inside(dir);
    ASSERT_TRUE(component.Discover());
    const auto& devices = component.Discovery().devices;
    ASSERT_EQ(devices.size(), 3u);
    ASSERT_EQ(devices[0].items.size(), 2u);
    // The letters before the first digit are dropped: US2.02A0 becomes 2.02A0, which is below the
    // reference 2.02A1. The boot code equals its reference 5.03A7 and is a rewrite instead.
    EXPECT_EQ(devices[0].items[0].active_version, L"2.02A0");
    EXPECT_EQ(devices[0].items[0].action, L"upgrade");
    EXPECT_EQ(devices[0].items[1].type, L"Boot BIOS ROM");
    EXPECT_EQ(devices[0].items[1].active_version, L"5.03A7");
    EXPECT_EQ(devices[0].items[1].action, L"rewrite");
    ASSERT_EQ(devices[1].items.size(), 1u);
    EXPECT_EQ(devices[1].items[0].version, L"14.4.473.14");
    EXPECT_EQ(devices[1].items[0].active_version, L"10.2.1");
    EXPECT_EQ(devices[1].items[0].action, L"upgrade");
    // Split comparison: leading digits, then what follows the separator, whatever the separator is.
    ASSERT_EQ(devices[2].items.size(), 2u);
    EXPECT_EQ(devices[2].items[0].active_version, L"2.82X4");
    EXPECT_EQ(devices[2].items[0].action, L"upgrade");
    EXPECT_EQ(devices[2].items[1].active_version, L"5b03");
    // 5b03 and the reference 5a03 both split into 5 and 03, so they count as equal.
    EXPECT_EQ(devices[2].items[1].action, L"rewrite");
    auto mode = std::filesystem::status(dir + "/osflashStandalone1/lx/osflash.sh").permissions();
    // WriteScript leaves the mode at 0750, so 0755 shows that Discover changed it.
    EXPECT_EQ(mode & std::filesystem::perms::all, static_cast<std::filesystem::perms>(0755));
}

TEST(BrenmarComponent, InventoryFromOptionRomVersions)
{
    BrenmarComp::CComponent component(MakeScratchDir("brenmar") + "/Component.log");
    EXPECT_EQ(component.NormalizeVersion(L"BIOS v3.2.4.0 build"), L"3.2.4.0");
    EXPECT_EQ(component.NormalizeVersion(L"13.2.4.0"), L"3.2.4.0");
    EXPECT_EQ(component.NormalizeVersion(L"3.2.4"), L"3.2.4");
    ReferenceDevice reference;
    reference.device_id = L"1657.0013.1657.0022";
    reference.bios = L"3.2.5.0";
    component.References().devices.push_back(reference);
    auto record = std::make_unique<AdapterRecord>();
    record->Clear();
    // Vendor and device share one string of eight digits: 16570013 and 16570022 have to become
    // 1657.0013.1657.0022 to match the reference above.
    snprintf(record->pciIds, sizeof(record->pciIds), "16570013");
    snprintf(record->subsystemIds, sizeof(record->subsystemIds), "16570022");
    snprintf(record->optionRomVersion, sizeof(record->optionRomVersion), "v3.2.4.0");
    component.Adapters().Append(std::move(record));
    component.BuildInventory();
    ASSERT_EQ(component.Discovery().devices.size(), 1u);
    const FwItem& item = component.Discovery().devices[0].items[0];
    EXPECT_EQ(item.active_version, L"3.2.4.0");
    EXPECT_EQ(item.action, L"upgrade");
    component.Log().SetQuiet(true);
    EXPECT_TRUE(component.KernelAtLeast());
}

}  // namespace
