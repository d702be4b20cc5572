/*
 * Checks how component versions are read from an adapter's flash and compared with those of an
 * image. The flash is a global fake, g_fake, which a test fills with regions before it opens a
 * port and asks for the versions. The comparison tests then set adapter and image versions side by
 * side and change one field at a time. The version text comparison and the flash layout table
 * parser are tested directly on strings and bytes, without the fake.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "componentversions.h"
#include "fakeflash.h"
#include "flashlayouttable.h"
#include "imagefixture.h"
#include "templateregions.h"

using flashimage::Bytes;

namespace {

// Pieces are numbers, so 08 equals 8 and 10 is above 9; '-' and ':' separate as '.' does. Only
// four pieces count, which makes 1.2.3.4.9 equal to 1.2.3.4.1. The order of arguments matters when
// lengths differ: "2.1" is below "2.01.5", but "5.1.7" equals "5". A number too long for an
// integer still compares as large. The result is -2 when a text is null or has no digits.
TEST(VersionCompare, PiecesCompareAsNumbers)
{
    struct Case {
        const char *first, *second;
        SD_INT32 result;
    } cases[] = {
        {"8.08.204", "8.8.204", 0}, {"2.1", "2.01.5", -1}, {"3", "", -2},      {"3", "...", -2},
        {"9.10.01", "9.9.99", 1},   {"1-2:3", "1.2.4", -1}, {"1.2.3.4.9", "1.2.3.4.1", 0},
        {"5.1.7", "5", 0},          {"99999999999999999999", "1", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionCompare(c.first, c.second), c.result) << c.first << " vs " << c.second;
    EXPECT_EQ(VersionCompare(NULL, "1"), -2);
    EXPECT_EQ(VersionCompare("1", NULL), -2);
}

class StoreFlash : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake is shared by all tests in the program, so regions and read failures from an
        // earlier test must be cleared first.
        ResetFake();
        g_fake.active.ActiveGlobalRegions = 1;
        g_fake.active.ActiveBoardConfig = 1;
    }
    // The regions the store writes for the preset, padded to the preset's region sizes.
    void loadPreset(const char* name)
    {
        // The name must be a known preset, because the lookup result is used without a check.
        const vsim::Preset& preset = *vsim::findPreset(name);
        for (const auto& component : vsim::flashComponents(preset)) {
            // A region is at least 0x10000 bytes, filled up with 0xFF as erased flash reads. A
            // longer component keeps its full size.
            Bytes region(0x10000 > component.second.size() ? 0x10000 : component.second.size(), 0xFF);
            std::copy(component.second.begin(), component.second.end(), region.begin());
            g_fake.regions[component.first] = region;
        }
    }
};

TEST_F(StoreFlash, UnreadableRegionDoesNotStopTheRest)
{
    const vsim::Preset& preset = *vsim::findPreset("tove");
    loadPreset("tove");
    // Region 0x07 holds the boot code, so the BIOS version below stays 0 while the call still
    // returns 0 and fills in the other components.
    g_fake.unreadable.insert(0x07);
    DUZDevice port = MakePort(preset.deviceId);
    FlashComponentVersion v{};
    EXPECT_EQ(GetAdapterFlashComponentsVersion(&port, &v), 0);
    EXPECT_EQ(v.BiosMajorVersion, 0);
    EXPECT_EQ(v.FCFwMinorVersion, preset.flashFirmware.minor);
    EXPECT_EQ(v.FwAreaMajorVersion, 1);  // the preload area of the store's template regions
    EXPECT_EQ(v.FwAreaMinorVersion, 0);
    EXPECT_EQ(v.FCBoardCfgMinorVersion, preset.multiboot.minor);
    EXPECT_EQ(v.VDXFwMinorVersion, preset.multiboot.minor);
    EXPECT_EQ(v.VDXSoftROMMinorVersion, preset.multiboot.minor);
    EXPECT_EQ(v.VDXBoardCfgMinorVersion, preset.multiboot.minor);
    EXPECT_EQ(v.MPIFwMinorVersion, preset.mpi.minor);
    EXPECT_EQ(v.PCIeSerdesMinorVersion, preset.multiboot.minor);
    // A missing port is an error of its own, 8, unlike an unreadable region, which is passed over.
    EXPECT_EQ(GetAdapterFlashComponentsVersion(NULL, &v), 8);
}

// Below chip type 25 the preload area's version is read where its table keeps it (version 1.0.0 in
// the presets' regions).
TEST_F(StoreFlash, PreloadAreaVersionBelowChipType25)
{
    for (const char* name : {"fc8g", "tamsel-cna", "tamsel"}) {
        SCOPED_TRACE(name);
        // SetUp runs once per test and not once per preset, so the fake is cleared here to keep
        // the previous preset's region from being read again.
        ResetFake();
        const vsim::Preset& preset = *vsim::findPreset(name);
        vsim::Adapter adapter;
        adapter.id = "1";
        adapter.chipType = preset.chipType;
        // The layout names just region 0x13, since the template regions are built for what the
        // adapter's layout lists.
        adapter.layout = {{0x13, 0x10000, 0}};
        std::map<uint32_t, Bytes> contents;
        vsim::addTemplateRegions(preset, adapter, contents);
        // Has to come before the lookup below, because operator[] on a map would silently add an
        // empty region if none had been made.
        ASSERT_EQ(contents.count(0x13), 1u);
        g_fake.regions[0x13] = contents[0x13];
        DUZDevice port = MakePort(preset.deviceId);
        FlashComponentVersion v{};
        // A value the flash doesn't hold, so the 1 expected below proves that the field was
        // written.
        v.FwAreaMajorVersion = 0xEE;
        GetAdapterFlashComponentsVersion(&port, &v);
        EXPECT_EQ(v.FwAreaMajorVersion, 1);
        EXPECT_EQ(v.FwAreaMinorVersion, 0);
        EXPECT_EQ(v.FwAreaSubminorVersion, 0);
    }
}

TEST_F(StoreFlash, AdapterBootCodeAgainstTheImage)
{
    const vsim::Preset& preset = *vsim::findPreset("corsac");
    loadPreset("corsac");
    DUZDevice port = MakePort(preset.deviceId);
    FlashComponentVersion adapter{};
    ASSERT_EQ(GetAdapterFlashComponentsVersion(&port, &adapter), 0);
    EXPECT_EQ(adapter.EFIMinorVersion, preset.efi.minor);
    MultibootVersions image{};
    // The image starts with the adapter's own boot-code versions, which makes the first comparison
    // equal; each later step moves one field by one.
    image.NewBiosVersionMajor = adapter.BiosMajorVersion;
    image.NewBiosVersionMinor = adapter.BiosMinorVersion;
    image.NewFCodeVersionMajor = adapter.FCodeMajorVersion;
    image.NewFCodeVersionMinor = adapter.FCodeMinorVersion;
    image.NewEFIVersionMajor = adapter.EFIMajorVersion;
    image.NewEFIVersionMinor = adapter.EFIMinorVersion;
    EXPECT_EQ(CompareCorsacFlashComponentsVersion(&port, &adapter, &image, FC_BOOTCODE), 0);
    image.NewEFIVersionMinor++;
    // With an EFI minor one higher in the image, the adapter counts as older.
    EXPECT_EQ(CompareCorsacFlashComponentsVersion(&port, &adapter, &image, FC_BOOTCODE), -1);
    image.NewBiosVersionMinor--;
    // The BIOS is now older in the image while its EFI is still newer. The result 1 shows that the
    // BIOS is weighed before the EFI.
    EXPECT_EQ(CompareCorsacFlashComponentsVersion(&port, &adapter, &image, FC_BOOTCODE), 1);
    EXPECT_EQ(CompareCorsacFlashComponentsVersion(&port, &adapter, &image, PCIE_SERDES), -1);
    DUZDevice older = MakePort(0x2532);
    // The same versions gave 1 on the first port. Here the device differs, so -1 can also mean
    // that the comparison does not apply, and a caller can't read it as "older" in every case.
    EXPECT_EQ(CompareCorsacFlashComponentsVersion(&older, &adapter, &image, FC_BOOTCODE), -1);
}

// BIOS and FCode are equal, so the EFI minors 20 and 21 decide and the adapter is older. As with
// corsac, -1 is also the answer for a component that isn't compared and for a null port, even
// though the versions involved are equal.
TEST_F(StoreFlash, ToveComparisons)
{
    DUZDevice port = MakePort(0x2081);
    FlashComponentVersion adapter{}, image{};
    adapter.BiosMajorVersion = image.BiosMajorVersion = 3;
    adapter.FCodeMinorVersion = image.FCodeMinorVersion = 16;
    adapter.EFIMinorVersion = 20;
    image.EFIMinorVersion = 21;
    EXPECT_EQ(CompareFlashComponentsVersion(&port, &adapter, &image, FC_BOOTCODE), -1);
    EXPECT_EQ(CompareFlashComponentsVersion(&port, &adapter, &image, FCOE_RISC_FW), -1);
    // The other VDX firmware fields are all zero on both sides, so the test version alone makes
    // the adapter newer.
    adapter.VDXFwTestVersion = 2;
    EXPECT_EQ(CompareFlashComponentsVersion(&port, &adapter, &image, VDX_FW), 1);
    EXPECT_EQ(CompareFlashComponentsVersion(&port, &adapter, &image, FC_RISC_FW), 0);
    EXPECT_EQ(CompareFlashComponentsVersion(NULL, &adapter, &image, FC_RISC_FW), -1);
}

// The locator's signature is matched without regard to case, and 16 bytes is the smallest size
// accepted: 15 fails even with the right signature.
TEST(FlashLayoutTable, LocatorAndTable)
{
    struct Case {
        const char* signature;
        SD_UINT32 size;
        bool valid;
    } cases[] = {{"KFLT", 16, true}, {"kflt", 16, true}, {"KFLU", 16, false}, {"KFLT", 15, false}};
    for (const Case& c : cases) {
        Bytes locator = flashimage::fltLocator(0x12345601, c.signature);
        EXPECT_EQ(ValidateFLTLocator(locator.data(), c.size), c.valid) << c.signature << " " << c.size;
        EXPECT_EQ(ValidateR7VFLTLocator(locator.data(), c.size), c.valid);
    }
    EXPECT_FALSE(ValidateFLTLocator(NULL, 16));

    // The regions lie back to back: the second starts at 0x80000 and is 0x200000 long, so the
    // third starts at 0x280000. Region code 0x07 is used twice, with attributes 0 and 2, to show
    // which entry a lookup returns.
    Bytes table = flashimage::flashLayoutTable(3, {{0x07, 0, 0x80000, 0}, {0x01, 1, 0x200000, 0x80000},
                                                   {0x07, 2, 0x1000, 0x280000}},
                                               0xBEEF);
    EXPECT_EQ(GetFlashLayoutVersion(table.data(), table.size()), 3);
    // The table header takes 8 bytes, so 7 are too few to read a version and the result is 0.
    EXPECT_EQ(GetFlashLayoutVersion(table.data(), 7), 0);
    FlashLayoutTableEntry e;
    ASSERT_NE(GetFlashLayoutEntryByRegionCode(table.data(), table.size(), 0x07, &e), nullptr);
    // Attribute 0 belongs to the first of the two 0x07 entries, so a lookup stops at the first
    // match.
    EXPECT_EQ(e.attribute, 0);
    EXPECT_EQ(GetFlashLayoutEntryByRegionCode(table.data(), table.size(), 0x09, &e), nullptr);
    // An entry takes 16 bytes. These 39 bytes hold the header, the first entry and 15 bytes of the
    // second, so the 0x01 entry is incomplete and must not be returned.
    EXPECT_EQ(GetFlashLayoutEntryByRegionCode(table.data(), 8 + 16 + 15, 0x01, &e), nullptr);
    EXPECT_EQ(ValidateFlashLayout(table.data(), table.size()), 0);
    EXPECT_EQ(ValidateFlashLayout(NULL, 0), 1);
    EXPECT_TRUE(ValidateFlashLayout2(NULL, 0));
}

}  // namespace
