// Update engine: path codes, the refusals of one adapter in their order, the paths by update type,
// the partner port and the walk over all adapters.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "pciimages.h"
#include "updateengine.h"
#include "wholeimage.h"

namespace {

using scripted::Bytes;

// Exercises the update engine from the choice of a path to the walk over all adapters. A table
// first fixes the path code for each chip and subsystem; a second table runs one adapter through
// updateOptionROMSingleHBA and compares status, text and writes. Further tests make several
// refusals apply at once to show which comes first, follow the write to a partner port, and run
// updateOptionROMAllHBAs with files chosen by subsystem IDs. The last ones cover the driver
// version rule, the lookup by flash sequence number and the inbox driver.
struct PathCodeCase {
    const char* name;
    SD_UINT16 deviceId;
    SD_UINT16 ssvid;
    SD_UINT16 ssdid;
    bool supported;
    SD_INT32 path;
};

// The number in a name is the chip type. For 0x2312 the subsystem vendor and device must match as
// a pair to give 5: 0x1077 with 0x0131 and 0x103C with 0x12BA do, while 0x103C with 0x0131 falls
// back to 2. The last row repeats the device of Chip27 with an unsupported entry and gets 7
// instead of 14.
const PathCodeCase kPathCodes[] = {
    {"Chip0", 0x2100, 0x1077, 0x0100, true, 7},      {"Chip1", 0x2200, 0x1077, 0x0100, true, 4},
    {"Chip2", 0x2300, 0x1077, 0x0100, true, 2},      {"Chip3", 0x2310, 0x1077, 0x0100, true, 2},
    {"Chip4", 0x2312, 0x1077, 0x0100, true, 2},      {"Chip4Pair1", 0x2312, 0x1077, 0x0131, true, 5},
    {"Chip4Pair2", 0x2312, 0x103C, 0x12BA, true, 5}, {"Chip4PairsCrossed", 0x2312, 0x103C, 0x0131, true, 2},
    {"Chip5", 0x2322, 0x1077, 0x0100, true, 8},      {"Chip6", 0x6312, 0x1077, 0x0100, true, 3},
    {"Chip7", 0x6322, 0x1077, 0x0100, true, 3},      {"Chip8", 0x5422, 0x1077, 0x0100, true, 1},
    {"Chip9", 0x5432, 0x1077, 0x0100, true, 1},      {"Chip10", 0x2422, 0x1077, 0x0100, true, 1},
    {"Chip11", 0x2432, 0x1077, 0x0100, true, 1},     {"Chip12Unlisted", 0x2532, 0x1077, 0x0100, true, 1},
    {"Chip13", 0x8432, 0x1077, 0x0100, true, 1},     {"Chip14", 0x8000, 0x1077, 0x0100, true, 7},
    {"Chip15", 0x8001, 0x1077, 0x0100, true, 9},     {"Chip16", 0x8020, 0x1077, 0x0100, true, 6},
    {"Chip17", 0x8021, 0x1077, 0x0100, true, 10},    {"Chip18", 0x8022, 0x1077, 0x0100, true, 6},
    {"Chip20", 0x8030, 0x1077, 0x0100, true, 6},     {"Chip21", 0x8031, 0x1077, 0x0100, true, 11},
    {"Chip23", 0x8033, 0x1077, 0x0100, true, 6},     {"Chip24", 0x2031, 0x1077, 0x0100, true, 11},
    {"Chip25", 0x2071, 0x1077, 0x0100, true, 13},    {"Chip26", 0x8044, 0x1077, 0x0100, true, 12},
    {"Chip27", 0x2081, 0x1077, 0x0100, true, 14},    {"NotSupported", 0x2081, 0x1077, 0x0100, false, 7},
};

// EngineTest already derives from the gtest base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class PathCode : public EngineTest, public ::testing::WithParamInterface<PathCodeCase> {};

TEST_P(PathCode, OfChipTypeAndSubsystem)
{
    const PathCodeCase& c = GetParam();
    DUZDevice* port = Add({c.deviceId, c.ssvid, c.ssdid, 1, "KX1", c.supported, {}});
    EXPECT_EQ(doNXCCheckForOptionROM(port), c.path);
}

// gtest needs parameter names that are unique and made of letters, digits and underscores, which
// the rows' names must respect.
INSTANTIATE_TEST_SUITE_P(Chips, PathCode, ::testing::ValuesIn(kPathCodes),
                         [](const ::testing::TestParamInfo<PathCodeCase>& info) { return info.param.name; });

// A whole image that the whole-image path accepts for the chip.
Bytes WholeImage(uint16_t deviceId)
{
    // The chain is padded with 0xFF to 0xC0000 bytes first, as the firmware at 0x80000 is left out
    // of an image too short to hold it.
    Bytes image = flashimage::pciChain({CommonBiosImage(deviceId)});
    image.resize(0xC0000, 0xFF);
    PutFirmware(image, deviceId);
    return image;
}

const std::vector<std::pair<uint32_t, uint32_t>> kOlderFlash = {{0x07, 0x40000}, {0x01, 0x40000}, {0xFF, 0xC0000}};

// The text in out may appear anywhere in standard output, while err must equal the whole of
// standard error. The number of writes is counted over all handles, so a write to another port
// would show too.
struct SingleCase {
    const char* name;
    AdapterSpec spec;
    int askedPort;  // 1-based port of the adapter handed to the engine
    SD_INT32 allPorts;
    SD_INT32 status;
    const char* out;  // expected somewhere in standard output
    const char* err;
    size_t writes;
};

// Rows that differ in one value show what that value decides. Port 2 of 0x5422 ends with 2 when
// allPorts is 0, but with 1 it goes on to the check of the image and ends with 32. The same change
// takes port 2 of 0x2081 from 2 to 1203. Rows with an empty region list have no flash layout to
// offer, which is where several of the flows stop, with 36 or 37.
const SingleCase kSingle[] = {
    {"WholeImageThroughRecheck", {0x2322, 0x1077, 0x0100, 1, "A", true, kOlderFlash}, 1, 0, 0,
     "Changes have been saved to adapter.", "", 2},
    {"SecondPortDoesNotNeedIt", {0x5422, 0x1077, 0x0100, 2, "A", true, kOlderFlash}, 2, 0, 2,
     "HBA instance 1 - KX5422 does not need to be upgraded.\n", "", 0},
    {"SecondPortWithAllPortsReachesTheRefusedHardwareType", {0x5422, 0x1077, 0x0100, 2, "A", true, kOlderFlash}, 2,
     1, 32, "is not an acceptable flash data file for this HBA (Instance 1 - KX5422), wrong size!\n", "", 0},
    {"FlowSecondPortWithAllPorts", {0x2081, 0x1077, 0x0100, 2, "A", true, {}}, 2, 1, 1203,
     "Option is unsupported with this HBA (instance 1 - KX2081)!\n", "", 0},
    {"UnsupportedAdapterType", {0x8020, 0x1077, 0x0100, 1, "A", true, {}}, 1, 0, 9,
     "Unknown adapter type (HBA 0 ssvid=0x1077 ssdid=0x0100)!\n", "", 0},
    {"ChipTypeZero", {0x2100, 0x1077, 0x0100, 1, "A", true, {}}, 1, 0, 19,
     "Flash update is not supported on HBA instance 0 - KX2100!\n", "", 0},
    {"OndraRefused", {0x8044, 0x1077, 0x0100, 1, "A", true, {}}, 1, 0, 19,
     "Flash update is not supported on HBA instance 0 - KX8044!\n", "", 0},
    {"FirstGenerationFlowFindsNoRegion", {0x8001, 0x1077, 0x0100, 1, "A", true, {}}, 1, 0, 37,
     "No valid flash update region found!\n", "", 0},
    {"R7VFlowFindsNoRegion", {0x8021, 0x1077, 0x0100, 1, "A", true, {}}, 1, 0, 37,
     "No valid flash update region found!\n", "", 0},
    {"TamselFlowFindsNoRegion", {0x2031, 0x1077, 0x0100, 1, "A", true, {}}, 1, 0, 37,
     "No valid flash update region found!\n", "", 0},
    {"CorsacFlowFindsNoLayout", {0x2071, 0x1077, 0x0100, 1, "A", true, {}}, 1, 0, 36,
     "Unable to validate flash layout tables of HBA instance 0 - KX2071!\n", "", 0},
    {"ToveFlowWithoutCapabilities", {0x2081, 0x1077, 0x0100, 1, "A", true, {}}, 1, 0, 1203,
     "Option is unsupported with this HBA (instance 0 - KX2081)!\n", "", 0},
    {"FlowSecondPortDoesNotNeedIt", {0x2081, 0x1077, 0x0100, 2, "A", true, {}}, 2, 0, 2,
     "HBA instance 1 - KX2081 does not need to be upgraded.\n", "", 0},
    {"UpdateTypeNotSupported", {0x2322, 0x1077, 0x0100, 1, "A", false, kOlderFlash}, 1, 0, 3,
     "Flash update/save option is unsupported with HBA 0 (KX2322)!\n", "", 0},
};

class SingleAdapter : public EngineTest, public ::testing::WithParamInterface<SingleCase> {};

TEST_P(SingleAdapter, StatusMessageAndWrites)
{
    const SingleCase& c = GetParam();
    DUZDevice* first = Add(c.spec);
    DUZDevice* asked = first;
    // Relies on the ports of an adapter following each other in the list: asking for port 2 takes
    // one step from the first. The row's askedPort must not exceed its port count, or the walk
    // leaves the adapter.
    for (int i = 1; i < c.askedPort; i++)
        asked = asked->next;
    std::string file = WriteFile("image.bin", WholeImage(c.spec.deviceId));
    // Starts at a value no row expects, so the test also notices an engine that returns without
    // setting the count. A refusal must set it to 0.
    SD_UINT16 written = 99;
    Console console;
    EXPECT_EQ(Capture(&console, [&] { return updateOptionROMSingleHBA(asked, file.c_str(), &written, c.allPorts, 1); }),
              c.status);
    EXPECT_NE(console.out.find(c.out), std::string::npos) << console.out;
    EXPECT_EQ(console.err, c.err);
    EXPECT_EQ(scripted::state().writes.size(), c.writes);
    EXPECT_EQ(written, c.status == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, SingleAdapter, ::testing::ValuesIn(kSingle),
                         [](const ::testing::TestParamInfo<SingleCase>& info) { return info.param.name; });

class Refusals : public EngineTest {};

TEST_F(Refusals, InTheirOrder)
{
    Console console;
    EXPECT_EQ(Capture(&console, [] { return updateOptionROMSingleHBA(nullptr, "f", nullptr, 0, 1); }), 8);
    EXPECT_EQ(console.out, "Unable to find the selected adapter!\n");

    DUZDevice* corsac = Add({0x2071, 0x1077, 0x0100, 1, "C", false, {}});
    // Set before AddVirtual copies the port, so that the virtual port has the same attributes.
    corsac->DeviceDriverProperty.Attributes = 1u << 25;
    DUZDevice* virt = AddVirtual(corsac);
    scripted::Flash& flash = scripted::state().flash[corsac->DeviceHandle];
    flash.lockdown.NXCFwLockdown = 1;
    flash.lockdown.MPIFwLockdown.LockdownSupport = 2;
    flash.lockdown.MPIFwLockdown.FwUpdateDisableFlags = 1;
    // The virtual port shares the handle and therefore the lock-down state, so two refusals apply
    // to it; 286 shows which is tested first. The physical port then gives 24 although its entry
    // is unsupported, which alone would give 3.
    EXPECT_EQ(Capture(&console, [&] { return updateOptionROMSingleHBA(virt, "f", nullptr, 0, 1); }), 286)
        << "virtual before lock-down";
    EXPECT_EQ(console.out, "Option is not available with virtual port HBA (2f:00:00:0e:00:00:00:01)!\n");
    EXPECT_EQ(Capture(&console, [&] { return updateOptionROMSingleHBA(corsac, "f", nullptr, 0, 1); }), 24)
        << "lock-down before the update type";
    EXPECT_EQ(console.out, "Fw lockdown is enabled. Flash update is restricted to HBA instance 0 (KX2071)!\n");

    struct LockCase {
        const char* name;
        uint32_t attributes;
        uint32_t status;
        uint32_t fwLockdown;
        SD_INT32 result;
    };
    // The first row meets every condition of the lock-down; each other row takes one away and
    // falls through to the 3 of the unsupported entry. In QueryRefused the scripted library still
    // fills in a locked state, so the engine has to look at the returned status and not only at
    // the data.
    const LockCase locks[] = {
        {"LockedDown", 1u << 25, 0, 1, 24},
        {"QueryRefused", 1u << 25, SDERR_DRIVER_FAILED, 1, 3},
        {"DriverWithoutLockdown", 0, 0, 1, 3},
        {"FirmwareWithoutLockdown", 1u << 25, 0, 0, 3},
    };
    for (const LockCase& l : locks) {
        corsac->DeviceDriverProperty.Attributes = l.attributes;
        flash.lockdownStatus = l.status;
        flash.lockdown.NXCFwLockdown = l.fwLockdown;
        EXPECT_EQ(Capture(&console, [&] { return updateOptionROMSingleHBA(corsac, "f", nullptr, 0, 1); }), l.result)
            << l.name << ": the unsupported entry answers 3 after the lock-down test";
    }

    // This entry is supported, so the 3 comes from interface type 4. With the interface type 1
    // that Add sets, the same device gets as far as 37 in kSingle. Its instance is 2 because the
    // virtual port took number 1.
    DUZDevice* fcoe = Add({0x8001, 0x1077, 0x0100, 1, "F", true, {}});
    fcoe->DeviceNodeProperty.InterfaceType = 4;
    EXPECT_EQ(Capture(&console, [&] { return updateOptionROMSingleHBA(fcoe, "f", nullptr, 0, 1); }), 3);
    EXPECT_NE(console.out.find("Flash update/save option is unsupported with HBA 2 (KX8001)!\n"), std::string::npos);
}

class PartnerPort : public EngineTest {};

// The ports have handles 100 to 103, so port 3 is the first handle plus 2. The reboot answer is
// given on port 1 only, yet the call returns 201 after port 3 was written without one. The count
// of 2 is of ports, while each port receives two region writes.
TEST_F(PartnerPort, FourPortAdapterWritesPortThreeAfterPortOne)
{
    DUZDevice* first = Add({0x2322, 0x1077, 0x0100, 4, "Q", true, kOlderFlash});
    std::string file = WriteFile("image.bin", WholeImage(0x2322));
    SD_UINT16 written = 0;
    Console console;
    scripted::state().flash[first->DeviceHandle].writeAnswers = {SDERR_REBOOT_REQUIRED};
    EXPECT_EQ(Capture(&console, [&] { return updateOptionROMSingleHBA(first, file.c_str(), &written, 0, 1); }), 201);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(WrittenRegions(first->DeviceHandle).size(), 2u);
    EXPECT_EQ(WrittenRegions(first->DeviceHandle + 2).size(), 2u) << "port 3";
    EXPECT_EQ(scripted::state().refreshes[first->DeviceHandle], 0);
    EXPECT_EQ(scripted::state().refreshes[first->DeviceHandle + 2], 1) << "the partner is refreshed";
    // Counts writes made while SIGINT was not blocked; zero means that an interrupt from the
    // keyboard was held back during each write.
    EXPECT_EQ(scripted::state().unguardedWrites, 0);
}

class Walk : public EngineTest {};

TEST_F(Walk, EmptyAndVirtualOnlyLists)
{
    Console console;
    // No port has been added, so the walk ends with 8. A list that holds just a virtual port gives
    // 6, as OnlyVirtualPortsAreNotExamined shows.
    EXPECT_EQ(Capture(&console, [] { return updateOptionROMAllHBAs(nullptr, 0, 1); }), 8);
    EXPECT_EQ(console.out, "Info: Kestra HBA not found!\n");
}

TEST_F(Walk, AdaptersWithoutEntriesGiveThree)
{
    Add({0x2322, 0x1077, 0x0101, 1, "A", true, kOlderFlash});
    Add({0x2322, 0x1077, 0x0102, 1, "B", true, kOlderFlash});
    Console console;
    EXPECT_EQ(Capture(&console, [] { return updateOptionROMAllHBAs(nullptr, 0, 1); }), 3);
    // The whole output is compared, so the two warnings must come in list order with no summary
    // after them.
    EXPECT_EQ(console.out,
              "Warning: Unable to find a matched entry for current adapter (HBA instance 0 - KX2322)!\n"
              "Warning: Unable to find a matched entry for current adapter (HBA instance 1 - KX2322)!\n");
}

TEST_F(Walk, UpdatedWithRebootAndFailedKeepThreeAndAddTheRebootNote)
{
    DUZDevice* a = Add({0x2322, 0x1077, 0x0101, 1, "A", true, kOlderFlash});
    DUZDevice* b = Add({0x2322, 0x1077, 0x0102, 1, "B", true, kOlderFlash});
    // The subsystem device IDs 0x0101 and 0x0102 differ so that each adapter finds its own entry
    // and file.
    AddVersionEntry(0x1077, 0x0101, WriteFile("a.bin", WholeImage(0x2322)));
    AddVersionEntry(0x1077, 0x0102, WriteFile("b.bin", WholeImage(0x2322)));
    scripted::state().flash[a->DeviceHandle].writeAnswers = {SDERR_REBOOT_REQUIRED};
    scripted::state().flash[b->DeviceHandle].writeAnswers = {SDERR_DRIVER_FAILED};
    Console console;
    // The failure of one adapter outweighs the reboot status of the other in the result, 3 and not
    // 201. The reboot is still reported in the text, since the first adapter was written.
    EXPECT_EQ(Capture(&console, [] { return updateOptionROMAllHBAs(nullptr, 0, 1); }), 3);
    EXPECT_NE(console.out.find("Info: Failed to update HBA 1 - KX2322\n"), std::string::npos) << console.out;
    EXPECT_NE(console.out.find("Warning: Unable to update some HBAs (1 out of 2)!\n"
                               "Info: A reboot is required for the updated HBA(s).\n"),
              std::string::npos)
        << console.out;
}

TEST_F(Walk, AnAdapterIsFlashedOnceEvenWhenItsPortsAreNotAdjacent)
{
    DUZDevice* a = Add({0x2322, 0x1077, 0x0101, 1, "A", true, kOlderFlash});
    Add({0x2322, 0x1077, 0x0102, 1, "B", true, kOlderFlash});
    // The serial differs from the first one in case only, and its port comes after adapter B. It
    // must count as the same adapter: 2 updates out of 2, with 4 writes in total instead of 6.
    Add({0x2322, 0x1077, 0x0101, 1, "a", true, kOlderFlash});
    AddVersionEntry(0x1077, 0x0101, WriteFile("a.bin", WholeImage(0x2322)));
    AddVersionEntry(0x1077, 0x0102, WriteFile("b.bin", WholeImage(0x2322)));
    Console console;
    EXPECT_EQ(Capture(&console, [] { return updateOptionROMAllHBAs(nullptr, 0, 1); }), 0) << console.out;
    EXPECT_NE(console.out.find("Info: Updates completed successfully (2 out of 2).\n"), std::string::npos);
    EXPECT_EQ(WrittenRegions(a->DeviceHandle + 2).size(), 0u) << "serial a is adapter A";
    EXPECT_EQ(WrittenRegions().size(), 4u);
}

TEST_F(Walk, OnlyVirtualPortsAreNotExamined)
{
    DUZDevice* a = Add({0x2322, 0x1077, 0x0101, 1, "A", true, kOlderFlash});
    DUZDevice* v = AddVirtual(a);
    DUZDeviceList* list = GetMyDeviceList();
    // Making the virtual port the head cuts the physical port out of the walk, though it stays in
    // the fixture and keeps its adapter entry.
    list->first = v;
    v->prev = nullptr;
    Console console;
    EXPECT_EQ(Capture(&console, [] { return updateOptionROMAllHBAs(nullptr, 0, 1); }), 6);
    EXPECT_EQ(console.out, "Warning: This package is not compatible with current adapters in the system.\n");
}

}  // namespace

namespace {

TEST(ResetDisableDriver, VersionTable)
{
    struct Case {
        const char* version;
        SD_INT32 driverType;
        SD_INT32 result;
    };
    const Case cases[] = {
        {"9.1.9.39", 0, 1}, {"v9.1.9.46-k", 1, 1}, {"9.1.9.45", 0, 0}, {"9.1.9.46", 0, 1}, {"9.1.9.39", 1, 1},
        {"9.1.9.38", 1, 0}, {"9.1.10", 0, 1},   {"9.2", 0, 1},         {"9.0.99", 0, 0},  {"10", 0, 1},
        {"8.9", 0, 0},      {"9", 0, 1},        {"9.1", 0, 0},         {"9.1.9", 0, 0},   {"", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isWindowsFCoEDriverWithResetDisableSupport(c.version, c.driverType), c.result)
            << c.version << " " << c.driverType;
    EXPECT_EQ(isWindowsFCoEDriverWithResetDisableSupport(nullptr, 0), 0);
}

class FlashSequence : public EngineTest {};

// An even number looks for the port numbered one lower: 4 finds 3, while 6 finds no 5 and gives
// the port itself. An odd number is answered with the port itself without a search, and null with
// null.
TEST_F(FlashSequence, EvenSequenceFindsThePortOneLower)
{
    DUZDevice* first = Add({0x2081, 0x1077, 0x0100, 2, "S", true, {}});
    DUZDevice* second = first->next;
    first->DeviceFlashSequenceNumber = 3;
    second->DeviceFlashSequenceNumber = 4;
    EXPECT_EQ(FindDUZDeviceToUpdateFlash(second), first);
    EXPECT_EQ(FindDUZDeviceToUpdateFlash(first), first) << "odd sequence";
    second->DeviceFlashSequenceNumber = 6;
    EXPECT_EQ(FindDUZDeviceToUpdateFlash(second), second) << "no port one lower";
    EXPECT_EQ(FindDUZDeviceToUpdateFlash(nullptr), nullptr);
}

}  // namespace

namespace {

class InboxDriver : public EngineTest {};

TEST_F(InboxDriver, RefusedBeforeThePathAndItsOwnPathCode)
{
    DUZDevice* port = Add({0x2532, 0x1077, 0x0100, 1, "V", true, {}});
    // Add leaves the driver version empty, so the other tests never meet this rule. Without the
    // text this device has path code 1, as the row Chip12Unlisted shows.
    snprintf(reinterpret_cast<char*>(port->DeviceNodeProperty.DriverVersion), 32, "%s", "7.08.0033.1-vmw");
    EXPECT_EQ(doNXCCheckForOptionROM(port), UPDATE_PATH_VMWARE_INBOX);
    Console console;
    EXPECT_EQ(Capture(&console, [&] { return updateOptionROMSingleHBA(port, "f", nullptr, 0, 1); }), 120);
    EXPECT_EQ(console.out, "Option is currently disabled with this OS/driver!\n");
    DUZDevice* older = Add({0x2432, 0x1077, 0x0100, 1, "W", true, {}});
    snprintf(reinterpret_cast<char*>(older->DeviceNodeProperty.DriverVersion), 32, "%s", "7.08.0033.1-vmw");
    // The same driver version on chip type 11 keeps the whole-image path, so the version alone
    // does not decide.
    EXPECT_EQ(doNXCCheckForOptionROM(older), UPDATE_PATH_WHOLE_IMAGE) << "chip type 11 is not asked";
}

}  // namespace
