/*
 * Runs the option ROM update flows of five adapter presets against the scripted flash in g_fake
 * and compares the codes they write, their status and their printed text. load() builds the flash,
 * the package file and the port, run() calls the flow and captures its output, and
 * expectedRegions() works out from the same image which regions should be written. load() has to
 * come first, since the other two use the members it fills. Faults and scripted answers are set
 * between load() and run(), because load() resets the fake.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bootcode.h"
#include "cardtypes.h"
#include "fakeflash.h"
#include "multibootflows.h"
#include "package.h"
#include "presets.h"
#include "regionio.h"
#include "updategate.h"

namespace {

typedef SD_INT32 (*Flow)(DUZDevice*, const char*, SD_UINT16);

// The order list is an upper bound: expectedRegions() drops codes that the layout or the image
// does not offer to the adapter. The vpd codes serve twice, once in load() to create the version
// records and once in the order test to check the writes that follow the regions.
struct Family {
    const char* preset;
    Flow flow;
    std::vector<uint32_t> order;  // image regions in the family's write order
    std::vector<uint32_t> vpd;    // version records written after the regions
    bool byRevision;              // entries filtered by chip revision as well
    std::set<uint32_t> ruled;     // codes written only when the chip-revision rule accepts the entry
};

// Goes into the port as ChipType and into the revision checks of expectedRegions(), so the flow
// and the expectation filter by the same value. Changing only one of the two would make them
// disagree.
const uint16_t kChipRevision = 0x02;

// With byRevision false and no ruled codes, a matching card type is enough for an entry here. Only
// 0x45 has a further condition, the EDC check in expectedRegions().
const Family kFirst = {"brannik", CNAOptionROMRegionUpdate, {0x2E, 0x41, 0x45, 0x40, 0x07, 0x01},
                       {0x14, 0x16, 0x2C, 0x2D}, false, {}};
const Family kR7V = {"r7v", CNAR7WRevA0ptionROMRegionUpdate, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97}, {0x81},
                     false, {0x70, 0x97}};
// Shares its flow and its lists with kTamsel and differs only in the preset, so a change to the
// Tamsel write order has to be made in both.
const Family kTamselCna = {"tamsel-cna", CNATamselOptionROMRegionUpdate,
                           {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97}, {0x81, 0x14, 0x16}, true,
                           {0x70, 0xA4, 0x01, 0x97}};
const Family kTamsel = {"tamsel", CNATamselOptionROMRegionUpdate,
                        {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97}, {0x81, 0x14, 0x16}, true,
                           {0x70, 0xA4, 0x01, 0x97}};
const Family kOndra = {"ondra", CNAOndraOptionROMRegionUpdate,
                       {0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xB1, 0xA3, 0x97}, {0x81}, true,
                       {0x70, 0xB1, 0xA3, 0x97}};

class Flows : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(g_fake.unguardedCalls, 0);
        freeUserOptionROMReq();
    }

    // The scripted flash of the preset with its VPD regions, and the package image as a file.
    void load(const Family& family, const std::string& variant = "")
    {
        // Tests call load() repeatedly in a loop and compare g_fake.writes from its first element,
        // so writes and injected faults of the previous round must be gone.
        ResetFake();
        preset = vsim::findPreset(family.preset);
        ASSERT_NE(preset, nullptr);
        // Regions start as 0xFF, which lets a test tell bytes that were never filled from
        // component data.
        for (const vsim::RegionSpec& r : *preset->regions)
            g_fake.regions[r.code] = std::vector<uint8_t>(r.size, 0xFF);
        // Comes after the layout loop, so a version record replaces the 0xFF fill if the preset
        // lists the same code.
        for (uint32_t code : family.vpd)
            g_fake.regions[code] = vsim::buildVpd(*preset, "SER0001", 0x400);
        // Preloads the flash with the preset's own components. Those without a region are skipped,
        // and the copy stops at the shorter of the two sizes, so neither buffer is overrun.
        for (const auto& component : vsim::flashComponents(*preset)) {
            auto region = g_fake.regions.find(component.first);
            if (region != g_fake.regions.end())
                std::copy_n(component.second.begin(), std::min(component.second.size(), region->second.size()),
                            region->second.begin());
        }
        ASSERT_TRUE(vsim::packageImage(*preset, variant, image));
        // One file per test: the tests run in parallel processes.
        file = std::string(KESTRA_TEST_TMP) + "/flow-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               "-" + family.preset + variant + ".bin";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the flow opens it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
        // Creates the request that g_ptrOptionROMRequest points to; oneRegion() narrows it
        // afterwards, and TearDown() releases it.
        ASSERT_EQ(addUserOptionROMRequest("all", file.c_str()), 0);
        port = MakePort(preset->deviceId);
        // Vendor 0x1077 and the preset's subsystem ID are the pair that expectedRegions() looks up
        // in the card type lists, so these must stay equal to the values used there.
        port.DeviceChipProperty.SubVendorID = 0x1077;
        port.DeviceChipProperty.SubSystemID = preset->subSystemId;
        port.DeviceChipProperty.ChipType = kChipRevision;
        // The extra byte copies the terminator; the flows print this model name in their messages.
        memcpy(port.DeviceNodeProperty.Model, preset->model, strlen(preset->model) + 1);
    }

    // Leaves the printed text in output, where the checks and the failure messages read it. The
    // flush comes first because text still buffered in stdout would otherwise end up in the
    // capture.
    SD_INT32 run(const Family& family, SD_UINT16 reset = 0)
    {
        fflush(stdout);
        testing::internal::CaptureStdout();
        SD_INT32 status = family.flow(&port, file.c_str(), reset);
        output = testing::internal::GetCapturedStdout();
        return status;
    }

    // The image regions the flow writes: the family order over the entries of the adapter's card type
    // that the adapter's layout holds.
    std::vector<uint32_t> expectedRegions(const Family& family)
    {
        SD_UINT32 size = static_cast<SD_UINT32>(image.size());
        // The flow decides which card type list of the image is searched: R7V and the first family
        // have their own, while the Tamsel and Ondra flows both use the Tamsel list.
        SD_INT16 card = family.flow == CNAR7WRevA0ptionROMRegionUpdate
                            ? ILT_R7VCardTypeList_GetMyCardTypeFromCardList(image.data(), size, preset->subSystemId, 0x1077)
                        : family.flow == CNAOptionROMRegionUpdate
                            ? ILT_CardTypeList_GetMyCardTypeFromCardList(image.data(), size, preset->subSystemId, 0x1077)
                            : ILT_TamselCardTypeList_GetMyCardTypeFromCardList(image.data(), size,
                                                                               preset->subSystemId, 0x1077);
        std::vector<uint32_t> regions;
        // The outer loop runs over the family order, so the result follows that order and not the
        // image's table. If the table lists 0x41 before 0x2E, kFirst still yields 0x2E first. A
        // code with two accepted entries appears twice.
        for (uint32_t code : family.order) {
            // A code missing from the adapter's layout is never expected, and 0x45 also needs a
            // port that supports the EDC update.
            if (g_fake.regions.count(code) == 0 || (code == 0x45 && !isEDCUpdateSupported(&port)))
                continue;
            for (SD_UINT32 i = 0; i < ILT_Header_GetRegionCount(image.data(), size); ++i) {
                ILT_Region_t entry;
                ILT_Region_GetRegionByIndex(image.data(), size, i, &entry);
                // An entry has to pass each check that applies: region code, card type, the
                // revision match for families with byRevision, and the chip-revision rule for
                // ruled codes, where 0 means accepted.
                if (entry.regionType == code && CardTypeComapre(entry.swapModeCardType, card) &&
                    (!family.byRevision || HwRevComapre(kChipRevision, entry.chipRev)) &&
                    (family.ruled.count(code) == 0 || ValidateImageChipRevision(&entry, kChipRevision) == 0))
                    regions.push_back(code);
            }
        }
        return regions;
    }

    // load() sets these members except output, which belongs to run(). A test may change port or
    // file after load() to send the flow into a refusal.
    const vsim::Preset* preset = nullptr;
    flashimage::Bytes image;
    std::string file;
    std::string output;
    DUZDevice port;
};

bool ends(const std::string& text, const std::string& tail)
{
    // The size comparison must come first: with a text shorter than the tail, the unsigned
    // subtraction would wrap to a huge offset.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(Flows, EachFamilyWritesItsOrderThenItsVersionRecords)
{
    for (const Family* family : {&kFirst, &kR7V, &kTamselCna, &kTamsel, &kOndra}) {
        load(*family);
        std::vector<uint32_t> expected = expectedRegions(*family);
        ASSERT_FALSE(expected.empty()) << family->preset;
        EXPECT_EQ(run(*family), 0) << family->preset << output;
        // Splits the writes after the expected number of regions: with 7 expected and 8 written,
        // the last one is a record. The min keeps the iterator in range when the flow wrote too
        // little; with 5 writes there are no records, and the region comparison below fails.
        std::vector<uint32_t> records(g_fake.writes.begin() + std::min(expected.size(), g_fake.writes.size()),
                                      g_fake.writes.end());
        std::vector<uint32_t> regions(g_fake.writes.begin(), g_fake.writes.end() - records.size());
        EXPECT_EQ(regions, expected) << family->preset;
        // The memo block of the Tamsel flow.
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [](uint32_t code) { return code == 0xDF || code == 0x89; }),
                      records.end());
        // Collects the family's version codes that were really written, in the family's order. A
        // record the flow left out is tolerated, but a wrong order, a repeated code or a code
        // foreign to the family makes the lists differ.
        std::vector<uint32_t> vpd;
        for (uint32_t code : family->vpd)
            if (std::find(records.begin(), records.end(), code) != records.end())
                vpd.push_back(code);
        EXPECT_EQ(records, vpd) << family->preset;
        EXPECT_TRUE(ends(output, "Flash update complete. Changes have been saved to adapter.\n")) << output;
        EXPECT_NE(output.find("Validating Flash Image File... Success"), std::string::npos) << output;
        EXPECT_GT(g_fake.sleptSeconds, 0u);
    }
}

TEST_F(Flows, WrittenRegionsHoldTheImageComponents)
{
    load(kTamselCna);
    ASSERT_EQ(run(kTamselCna), 0) << output;
    SD_UINT32 size = static_cast<SD_UINT32>(image.size());
    for (SD_UINT32 i = 0; i < ILT_Header_GetRegionCount(image.data(), size); ++i) {
        ILT_Region_t entry;
        ILT_Region_GetRegionByIndex(image.data(), size, i, &entry);
        // Only these three codes are compared byte for byte; the other entries of the image are
        // passed over.
        if (entry.regionType != 0x01 && entry.regionType != 0x72 && entry.regionType != 0x97)
            continue;
        const SD_UINT8* data = ILT_Region_GetComponent(image.data(), size, &entry);
        ASSERT_NE(data, nullptr);
        const std::vector<uint8_t>& region = g_fake.regions[entry.regionType];
        ASSERT_GE(region.size(), ILT_Region_GetSize(&entry));
        EXPECT_TRUE(std::equal(data, data + ILT_Region_GetSize(&entry), region.begin())) << entry.regionType;
        // The last byte still has the fill value from load(), so the component did not take up the
        // whole region.
        EXPECT_EQ(region.back(), 0xFF);
    }
    // load() stored exactly this block under 0x81, so a difference proves that the flow updated
    // the version record.
    EXPECT_NE(g_fake.regions[0x81], vsim::buildVpd(*preset, "SER0001", 0x400));
}

// A case spoils either the image, through the variant given to packageImage(), or the flash and
// the request, through inject. Only the end of the output is compared, so finalText can leave out
// the progress lines before it.
struct FaultCase {
    const char* name;
    const Family* family;
    const char* variant;
    void (*inject)();
    SD_INT32 status;
    const char* finalText;  // the end of the output
    int writes;             // -1: not checked
};

void noFault() {}
void backupUnreadable() { g_fake.unreadable.insert(0x07); }
void layoutFails() { g_fake.layoutStatus = SDERR_DRIVER_FAILED; }
void emptyLayout() { g_fake.regions.clear(); }
// At 0x10 bytes the region is too small for its component, so the flow must stop with the size
// mismatch before it writes anything.
void smallFirmwareRegion() { g_fake.regions[0x97].resize(0x10); }
void smallNicBoot() { g_fake.regions[0x2E].resize(0x100); }
// Writes are numbered from 1, and the failing one is recorded too: failing number 2 gives "1 of
// 10" in the text but two entries in g_fake.writes.
void secondWriteFails() { g_fake.failWriteNumber = 2; }
void firstWriteFails() { g_fake.failWriteNumber = 1; }
// This and the next two injections touch only version records. The regions are still written, so
// the status stays 0 and just the closing text reports the VPD errors.
void fcVpdUnreadable() { g_fake.unreadable.insert(0x16); }
void nicVpdMissing() { g_fake.regions.erase(0x2D); }
void vpd81Missing() { g_fake.regions.erase(0x81); }
// Needs the request made by load(), as it writes through the global pointer.
void oneRegion() { g_ptrOptionROMRequest->Region = 1; }

// A count of 0 marks cases that must end before the first write. The R7V VPD case expects 7
// because all seven image regions are written and the missing 0x81 adds no record. A failed first
// write ends kFirst with 460 and the driver's error text, where the other flows give 34 and a
// count of finished regions.
const FaultCase kFaults[] = {
    {"backup read", &kTamselCna, "", backupUnreadable, 36, "Unable to read FC boot code region of HBA 0 (KLE8362)!\n", 0},
    {"layout", &kR7V, "", layoutFails, 38,
     "Unable to retrieve flash update layout table of HBA instance 0 (Error=38)!\n", 0},
    {"empty layout", &kFirst, "", emptyLayout, 37, "No valid flash update region found!\n", 0},
    {"component", &kTamselCna, "component-past-end", noFault, 452, "(ssdid=0x252 ssvid=0x1077)!\n", 0},
    {"locator", &kFirst, "bad-locator", noFault, 452, "(ssdid=0x15e ssvid=0x1077)!\n", 0},
    {"trailer", &kR7V, "bad-trailer-signature", noFault, 452, "(ssdid=0x213 ssvid=0x1077)!\n", 0},
    {"size", &kTamselCna, "", smallFirmwareRegion, 34, "Incompatible flash image (Region size mismatched)!\n", 0},
    {"size with table", &kR7V, "", smallNicBoot, 34, "Incompatible flash image (Region size mismatched)!\n", 0},
    {"Tamsel second write", &kTamselCna, "", secondWriteFails, 34,
     "Unable to complete updating all flash regions (1 of 10) of HBA instance 0 (KLE8362)!\n", 2},
    {"R7V second write", &kR7V, "", secondWriteFails, 34,
     "Unable to complete updating all flash regions (1 of 7) of HBA instance 0 (KLE8262)!\n", 2},
    {"Ondra first write", &kOndra, "", firstWriteFails, 34,
     "Unable to complete updating all flash regions (0 of 9) of HBA instance 0 (KLE8442)!\n", 1},
    {"first generation first write (MPI configuration)", &kFirst, "", firstWriteFails, 460, "Error (0x20000068) (fake status)!\n", 1},
    {"Tamsel FC VPD", &kTamselCna, "", fcVpdUnreadable, 0,
     "Flash update complete on HBA instance 0 - KLE8362 with errors in version updates in VPD.\n", -1},
    {"first generation NIC VPD pair", &kFirst, "", nicVpdMissing, 0,
     "Flash update complete on HBA instance 0 - KLE8242 with errors in version updates in VPD.\n", -1},
    {"R7V VPD region", &kR7V, "", vpd81Missing, 0,
     "Flash update complete on HBA instance 0 - KLE8262 with errors in version updates in VPD.\n", 7},
    {"one region requested", &kTamselCna, "", oneRegion, 34,
     "Unable to complete updating all flash regions (0 of 10) of HBA instance 0 (KLE8362)!\n", 0},
    {"one region, first generation", &kFirst, "", oneRegion, 34,
     "Unable to complete updating all flash regions (0 of 5) of HBA instance 0 (KLE8242)!\n", 0},
};

TEST_F(Flows, FaultsEndTheFlowWithTheirStatus)
{
    for (const FaultCase& c : kFaults) {
        load(*c.family, c.variant);
        // Has to stay between load() and run(): earlier, the reset in load() would undo it.
        c.inject();
        EXPECT_EQ(run(*c.family), c.status) << c.name << "\n" << output;
        EXPECT_TRUE(ends(output, c.finalText)) << c.name << "\n" << output;
        if (c.writes >= 0) {
            EXPECT_EQ(static_cast<int>(g_fake.writes.size()), c.writes) << c.name;
        }
    }
}

TEST_F(Flows, PortAndFileRefusals)
{
    load(kTamsel);
    // Interface type 3 marks a virtual port, which is refused with 286 before any write.
    port.DeviceNodeProperty.InterfaceType = 3;
    EXPECT_EQ(run(kTamsel), 286);
    EXPECT_TRUE(g_fake.writes.empty());
    // Loading again also builds a new port, so the interface type set above does not reach the
    // second half.
    load(kR7V);
    // Changed only after load() has written the package, so the port and the flash are valid and
    // the missing file alone causes status 1.
    file = KESTRA_TEST_TMP "/no-such-flow-image.bin";
    EXPECT_EQ(run(kR7V), 1);
    EXPECT_TRUE(ends(output, "Unable to open boot/multi-boot image file (" KESTRA_TEST_TMP
                             "/no-such-flow-image.bin)!\n"));
}

// Either input leads to 201: the caller's reset argument, or writes that answer with
// SDERR_REBOOT_REQUIRED. That answer counts as a completed write, not as a failure.
struct RebootCase {
    const Family* family;
    SD_UINT16 reset;
    uint32_t writeStatus;
};

TEST_F(Flows, RebootNeededGives201AndItsText)
{
    const RebootCase cases[] = {
        {&kFirst, 1, 0}, {&kR7V, 1, 0}, {&kR7V, 0, SDERR_REBOOT_REQUIRED}, {&kTamselCna, 0, SDERR_REBOOT_REQUIRED},
        {&kOndra, 1, SDERR_REBOOT_REQUIRED}, {&kFirst, 0, SDERR_REBOOT_REQUIRED},
    };
    for (const RebootCase& c : cases) {
        load(*c.family);
        g_fake.writeStatus = c.writeStatus;
        EXPECT_EQ(run(*c.family, c.reset), 201) << c.family->preset << output;
        EXPECT_TRUE(ends(output, "Flash update complete. Changes have been saved to adapter and a reboot is required.\n"))
            << c.family->preset << output;
    }
}

// run() passes reset 0, so the first write carries flag 0. Its deferred answer makes the flow pass
// 1 from then on, except for 0xDF, which keeps 0.
TEST_F(Flows, TamselPassesTheResetFlagOnAfterTheFirstDeferredWrite)
{
    load(kTamselCna);
    g_fake.writeStatus = SDERR_REBOOT_REQUIRED;
    EXPECT_EQ(run(kTamselCna), 201) << output;
    ASSERT_GT(g_fake.writeResetFlags.size(), 2u);
    // The loop below reads both vectors with one index, so they must have the same length.
    ASSERT_EQ(g_fake.writes.size(), g_fake.writeResetFlags.size());
    EXPECT_EQ(g_fake.writeResetFlags[0], 0);
    // The memo block is written with a reset flag of its own.
    for (size_t i = 1; i < g_fake.writeResetFlags.size(); ++i)
        EXPECT_EQ(g_fake.writeResetFlags[i], g_fake.writes[i] == 0xDF ? 0 : 1) << i;
}

}  // namespace
