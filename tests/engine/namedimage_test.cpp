// "/b": the family filter, the walk over every adapter and the port named on the command line.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "namedimage.h"
#include "pciimages.h"
#include "updateops.h"

namespace {

using scripted::Bytes;

// Checks the update from a file named on the command line, from the family switch down to the
// regions written. The first tests pin which chip types a filter value admits and which value a
// switch sets. The NamedFile tests then put adapters in the working list, write a whole image to
// disk and run the update over all adapters, one port or the port chosen through the command-line
// globals. They judge a run by its status, its console text and the writes recorded for each
// handle.
TEST(FamilyFilter, ChipTypesAdmitted)
{
    struct Case {
        SD_UINT32 filter;
        std::vector<SD_INT32> admitted;
    };
    const Case cases[] = {
        {1, {15}}, {2, {17}}, {3, {21, 24}}, {4, {11}}, {5, {12}}, {6, {}}, {7, {25}}, {8, {25}}, {9, {27}}, {10, {}},
    };
    for (const Case& c : cases) {
        std::vector<SD_INT32> admitted;
        for (SD_INT32 chip = 0; chip <= 28; chip++) {
            if (FamilyFilterAdmits(c.filter, chip))
                admitted.push_back(chip);
        }
        EXPECT_EQ(admitted, c.admitted) << c.filter;
    }
    for (SD_INT32 chip = 0; chip <= 28; chip++)
        EXPECT_TRUE(FamilyFilterAdmits(0, chip));
}

// Both prefixes are accepted, and --28xx and /28xx give the same value. The arguments are local
// arrays because argv needs writable strings.
TEST(FamilyFilter, SwitchesOfTheCommandLine)
{
    const std::pair<const char*, SD_UINT32> cases[] = {
        {"--81xx", 1}, {"/82xx", 2}, {"--83xx", 3}, {"/24xx", 4}, {"--25xx", 5},
        {"/26xx", 8}, {"--27xx", 7}, {"--28xx", 9}, {"/28xx", 9},
    };
    for (const auto& c : cases) {
        char program[] = "corvexflash";
        char b[] = "/b";
        char all[] = "all";
        char file[] = "f";
        char sw[16];
        snprintf(sw, sizeof sw, "%s", c.first);
        char* argv[] = {program, b, all, file, sw};
        ASSERT_EQ(ParseArg(5, argv), 0) << c.first;
        EXPECT_EQ(g_AdapterFamilyType, c.second) << c.first;
    }
    // ParseArg leaves its results in globals, which would otherwise carry over into later tests.
    InitializeParameters();
}

// Region code and size of each flash region. An adapter that takes the image receives two region
// writes, the number the tests below count with.
const std::vector<std::pair<uint32_t, uint32_t>> kOlderFlash = {{0x07, 0x40000}, {0x01, 0x40000}, {0xFF, 0xC0000}};

class NamedFile : public EngineTest {
protected:
    std::string Image()
    {
        Bytes image = flashimage::pciChain({CommonBiosImage(0x2322)});
        // The padding must come before PutFirmware, which copies the firmware to 0x80000 only if
        // the image has room there and otherwise leaves the image as it is.
        image.resize(0xC0000, 0xFF);
        PutFirmware(image, 0x2322);
        return WriteFile("image.bin", image);
    }
};

TEST_F(NamedFile, FirstPortFailsSecondSucceedsAndTheRunFails)
{
    DUZDevice* first = Add({0x2322, 0x1077, 0x0100, 2, "A", true, kOlderFlash});
    // The queue holds one answer, so only the first write on this handle fails. The port stops
    // there with one recorded write, while the second port, with no scripted answers, completes
    // both of its writes.
    scripted::state().flash[first->DeviceHandle].writeAnswers = {SDERR_DRIVER_FAILED};
    std::string file = Image();
    Console console;
    EXPECT_EQ(Capture(&console, [&] { return DoFlashUpdateAllAdaptersFromFile(file.c_str(), 1, 0, 0); }), 34);
    EXPECT_EQ(WrittenRegions(first->DeviceHandle).size(), 1u);
    EXPECT_EQ(WrittenRegions(first->DeviceHandle + 1).size(), 2u) << "the second port had its chance";
}

// Handles are 100 and 101 for A, 102 for B and 103 for the later port with serial A. Two writes
// each on 100 and 102 make the 4 expected, so the serial decides, not the position in the list.
TEST_F(NamedFile, WrittenAdapterIsNotHandedOnAgain)
{
    DUZDevice* a = Add({0x2322, 0x1077, 0x0100, 2, "A", true, kOlderFlash});
    Add({0x2322, 0x1077, 0x0100, 1, "B", true, kOlderFlash});
    Add({0x2322, 0x1077, 0x0100, 1, "A", true, kOlderFlash});
    std::string file = Image();
    Console console;
    EXPECT_EQ(Capture(&console, [&] { return DoFlashUpdateAllAdaptersFromFile(file.c_str(), 1, 0, 0); }), 0)
        << console.out;
    EXPECT_EQ(WrittenRegions(a->DeviceHandle).size(), 2u);
    EXPECT_EQ(WrittenRegions(a->DeviceHandle + 1).size(), 0u);
    EXPECT_EQ(WrittenRegions(a->DeviceHandle + 3).size(), 0u) << "port of A after B";
    EXPECT_EQ(WrittenRegions().size(), 4u);
}

// The virtual port shares the physical port's handle, so both writes counted come from the
// physical port. The virtual port adds none but turns the run's status into 34.
TEST_F(NamedFile, VirtualPortsWithAllPortsFail)
{
    DUZDevice* a = Add({0x2322, 0x1077, 0x0100, 1, "A", true, kOlderFlash});
    AddVirtual(a);
    std::string file = Image();
    Console console;
    EXPECT_EQ(Capture(&console, [&] { return DoFlashUpdateAllAdaptersFromFile(file.c_str(), 1, 0, 1); }), 34);
    EXPECT_EQ(WrittenRegions().size(), 2u);
}

TEST_F(NamedFile, FamilyMismatchIsSkippedAndCounts)
{
    Add({0x2071, 0x1077, 0x0100, 1, "C", true, {}});
    DUZDevice* tove = Add({0x2081, 0x1077, 0x0100, 1, "T", true, {}});
    std::string file = Image();
    Console console;
    // Filter 9 admits chip type 27 alone, so the first adapter is skipped. The single-port call
    // below shows that the other one passes the filter and is refused later, with 1203.
    EXPECT_EQ(Capture(&console, [&] { return DoFlashUpdateAllAdaptersFromFile(file.c_str(), 1, 9, 0); }), 34);
    EXPECT_NE(console.out.find("Skipping flash update on HBA instance 0 - KX2071. MBI file does not match with "
                               "hardware type!\n"),
              std::string::npos)
        << console.out;
    EXPECT_EQ(Capture(&console, [&] { return DoFlashUpdateAdapterPortFromFile(tove, file.c_str(), 1, 9, 0, 1, 1); }),
              1203);
    EXPECT_NE(console.out.find("Option is unsupported with this HBA (instance 1 - KX2081)!\n"), std::string::npos)
        << "chip type 27 reaches its flow: " << console.out;
}

TEST_F(NamedFile, MissingFileAndEmptyList)
{
    Console console;
    // The path is missing in both calls. Status 8 on the empty list shows that the adapters are
    // looked for before the file is opened; with an adapter present the open fails with 1.
    EXPECT_EQ(Capture(&console, [] { return DoFlashUpdateAllAdaptersFromFile("/nonexistent", 1, 0, 0); }), 8);
    EXPECT_EQ(console.out, "No compatible HBA(s) found in current system !\n");
    Add({0x2322, 0x1077, 0x0100, 1, "A", true, kOlderFlash});
    EXPECT_EQ(Capture(&console, [] { return DoFlashUpdateAllAdaptersFromFile("/nonexistent", 1, 0, 0); }), 1);
    EXPECT_EQ(console.out, "Failed to open file /nonexistent for reading!\n");
    EXPECT_TRUE(scripted::state().writes.empty());
}

TEST_F(NamedFile, OnePortByInstance)
{
    DUZDevice* a = Add({0x2322, 0x1077, 0x0100, 1, "A", true, kOlderFlash});
    std::string file = Image();
    snprintf(FileName, sizeof FileName, "%s", file.c_str());
    g_AdapterInputType = ADAPTER_INPUT_NUMBER;
    hbaNumber = 99;
    Console console;
    EXPECT_EQ(Capture(&console, [] { return RunUpdateFromFile(); }), 8);
    EXPECT_EQ(console.out, "Info: Kestra HBA not found!\n");
    hbaNumber = a->DeviceNumber;
    // Only the first of the two writes asks for a reboot; the plain success of the second must not
    // hide it, hence 201.
    scripted::state().flash[a->DeviceHandle].writeAnswers = {SDERR_REBOOT_REQUIRED};
    EXPECT_EQ(Capture(&console, [] { return RunUpdateFromFile(); }), 201) << console.out;
    std::string tooLong(258, 'x');
    snprintf(FileName, sizeof FileName, "%s", tooLong.c_str());
    EXPECT_EQ(Capture(&console, [] { return RunUpdateFromFile(); }), 1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(console.out.rfind("File name is too long: xxxx", 0), 0u) << console.out;
    EXPECT_TRUE(scripted::state().writes.size() == 2u) << "only the earlier run wrote";
    freeUserOptionROMReq();
    InitializeParameters();
}

}  // namespace
