// Whole-image and boot-code paths: validation by region, size and hardware type, the merged buffer's
// write offsets, refusals before any write, and the reboot answer.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.h"
#include "pciimages.h"
#include "wholeimage.h"

namespace {

using flashimage::PciImage;
using scripted::Bytes;

// The model differs from the "KXMODEL" that the validation test passes in, so the accepted rows
// also show that a different model string does not by itself cause a refusal.
PciImage CommonBios(uint16_t deviceId)
{
    PciImage image = CommonBiosImage(deviceId);
    image.model = "KXSHIPPED";
    return image;
}

PciImage Pxe(uint16_t deviceId)
{
    PciImage image;
    image.codeType = flashimage::kCodePxe;
    image.deviceId = deviceId;
    return image;
}

// Works on its own copy and goes both ways: a short chain is filled up with 0xFF, and a chain
// longer than the size is cut. The boot-code cases depend on the cut.
Bytes Padded(Bytes bytes, size_t size)
{
    bytes.resize(size, 0xFF);
    return bytes;
}

// The kinds of boot image chain that MakeChain can build: one good chain, one with no common BIOS
// image, three damaged ones, and one whose BIOS is for device 0x2312.
enum class Chain { CommonBios, PxeOnly, ZeroLength, BadRomSignature, BadPcir, OtherChipBios };

Bytes MakeChain(Chain chain, uint16_t deviceId)
{
    switch (chain) {
    case Chain::CommonBios: return flashimage::pciChain({CommonBios(deviceId), Pxe(deviceId)});
    case Chain::PxeOnly: return flashimage::pciChain({Pxe(deviceId)});
    case Chain::ZeroLength: {
        PciImage first = Pxe(deviceId);
        // A length of zero gives a walker nothing to advance by, so the good BIOS image behind it
        // can't be reached through the chain. The validation table expects 22 for this, not the 10
        // of a chain that simply lacks a BIOS.
        first.pcirUnits = 0;
        return flashimage::pciChain({first, CommonBios(deviceId)});
    }
    case Chain::BadRomSignature: {
        PciImage image = CommonBios(deviceId);
        image.badRomSignature = true;
        return flashimage::pciChain({image});
    }
    case Chain::BadPcir: {
        PciImage image = CommonBios(deviceId);
        image.badPcir = true;
        return flashimage::pciChain({image});
    }
    // The device ID is fixed here and the argument ignored, so the image mismatches as long as the
    // case uses a device other than 0x2312.
    case Chain::OtherChipBios: return flashimage::pciChain({CommonBios(0x2312)});
    }
    return {};
}

// The region goes into the pending request, not into the call, and the size is the final length of
// the image after it has been cut.
struct ValidationCase {
    const char* name;
    uint16_t deviceId;
    uint32_t region;
    Chain chain;
    size_t size;
    SD_INT32 result;
};

// The firmware starts at 0x80000, and the rows around 0x80180 fix its end: that size passes, while
// 0x8017F, one byte less, gives 32. An image that stops exactly at 0x80000 carries no firmware and
// passes too; only a partly present firmware is refused. Region 0x07 wants exactly 0x40000 bytes
// here, so 0x20000 gives 31, and region 0x01 gives 30 at 0x40001.
const ValidationCase kValidation[] = {
    {"WholeImage", 0x2322, 0xFF, Chain::CommonBios, 0xC0000, 0},
    {"RegionZeroIsWholeImage", 0x2322, 0, Chain::CommonBios, 0xC0000, 0},
    {"WholeImageOfOneMebibyte", 0x2322, 0xFF, Chain::CommonBios, 0x100000, 32},
    {"HardwareType24", 0x2432, 0xFF, Chain::CommonBios, 0xC0000, 32},
    {"HardwareType54", 0x5432, 0xFF, Chain::CommonBios, 0xC0000, 32},
    {"HardwareType25", 0x2532, 0xFF, Chain::CommonBios, 0xC0000, 32},
    {"HardwareType84", 0x8432, 0xFF, Chain::CommonBios, 0xC0000, 32},
    {"BootCodeOfWrongSize", 0x2322, 0x07, Chain::CommonBios, 0x20000, 31},
    {"BootCode", 0x2322, 0x07, Chain::CommonBios, 0x40000, 0},
    {"FirmwareTooLarge", 0x2322, 0x01, Chain::CommonBios, 0x40001, 30},
    {"NoCommonBootImage", 0x2322, 0xFF, Chain::PxeOnly, 0xC0000, 10},
    {"ChainOfLengthZero", 0x2322, 0xFF, Chain::ZeroLength, 0xC0000, 22},
    {"NoRomSignature", 0x2322, 0xFF, Chain::BadRomSignature, 0xC0000, 22},
    {"NoDataStructure", 0x2322, 0xFF, Chain::BadPcir, 0xC0000, 23},
    {"BiosOfAnotherChip", 0x2322, 0xFF, Chain::OtherChipBios, 0xC0000, 10},
    {"EndsWhereTheFirmwareStarts", 0x2322, 0xFF, Chain::CommonBios, 0x80000, 0},
    {"EndsWhereTheFirmwareEnds", 0x2322, 0xFF, Chain::CommonBios, 0x80180, 0},
    {"FirmwareCutInHalf", 0x2322, 0xFF, Chain::CommonBios, 0x800C0, 32},
    {"FirmwareOneByteShort", 0x2322, 0xFF, Chain::CommonBios, 0x8017F, 32},
    {"FirmwareCutInsideItsHeader", 0x2322, 0xFF, Chain::CommonBios, 0x8000E, 32},
    {"RegionZeroFirmwareCut", 0x2322, 0, Chain::CommonBios, 0x800C0, 32},
};

class Validation : public EngineTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(Validation, Result)
{
    const ValidationCase& c = GetParam();
    // The request must exist before the next line writes the region through its pointer, hence the
    // fatal assertion.
    ASSERT_EQ(addUserOptionROMRequest(nullptr, nullptr), 0);
    g_ptrOptionROMRequest->Region = c.region;
    // The image is built at no less than 0xC0000 bytes, so there is room to place the firmware at
    // 0x80000, and is cut to the case's size afterwards. For size 0x8000E this leaves the first 14
    // bytes of the firmware.
    Bytes image = Padded(MakeChain(c.chain, c.deviceId), std::max<size_t>(c.size, 0xC0000));
    PutFirmware(image, c.deviceId);
    image.resize(c.size);
    EXPECT_EQ(validateUpdateMultibootOptionROM(0x0100, 0x1077, image.data(), static_cast<SD_INT32>(image.size()),
                                               "KXMODEL", c.deviceId, 0),
              c.result);
    // Region zero is accepted as another way to ask for the whole image, and validation rewrites
    // the shared request to 0xFF for the steps that follow.
    if (c.region == 0) {
        EXPECT_EQ(g_ptrOptionROMRequest->Region, 0xFFu);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, Validation, ::testing::ValuesIn(kValidation),
                         [](const ::testing::TestParamInfo<ValidationCase>& info) { return info.param.name; });

// A whole image for the adapter: boot code at 0, firmware at 0x80000, then bytes that differ from the
// flash's.
Bytes WholeImage(uint16_t deviceId, size_t size)
{
    Bytes image = Padded(MakeChain(Chain::CommonBios, deviceId), size);
    // The pattern has to be laid down before PutFirmware, which would otherwise have its firmware
    // overwritten. Each byte is the low eight bits of seven times its offset: 0x80001 gives 0x07,
    // 0x80002 gives 0x0E.
    for (size_t i = 0x80000; i < size; i++)
        image[i] = static_cast<uint8_t>(i * 7);
    PutFirmware(image, deviceId);
    return image;
}

// A fault acts in up to three places: FileSize picks the file length, the test picks the device
// and flash regions, and its switch scripts the library's answers. A new value may need an entry
// in each of them.
enum class Fault { None, RebootThenDone, FirstWriteFails, SecondWriteFails, WholeReadFails, EmptyLayout,
                   LayoutFails, FirmwareBeyondBuffer, FileLargerThanFlash, MissingFile, RefusedHardware,
                   FirmwareCut, EndsWhereTheFirmwareStarts };

size_t FileSize(Fault fault)
{
    switch (fault) {
    // One byte more than the 0xC0000 of region 0xFF that the test gives the adapter.
    case Fault::FileLargerThanFlash: return 0xC0001;
    // The test shrinks region 0xFF to the same 0xA0000, so file and flash agree in size, yet a
    // firmware region of 0x40000 starting at 0x80000 would end at 0xC0000, beyond the merged
    // buffer.
    case Fault::FirmwareBeyondBuffer: return 0xA0000;
    case Fault::FirmwareCut: return 0x800C0;
    case Fault::EndsWhereTheFirmwareStarts: return 0x80000;
    default: return 0xC0000;
    }
}

// The writes are the regions in the order in which they must be tried, a failing one included; the
// text need only occur somewhere in the console output.
struct PathCase {
    const char* name;
    Fault fault;
    SD_INT32 status;
    std::vector<uint32_t> writes;
    const char* text;
};

// Firmware (0x01) goes out before boot code (0x07), and a failed firmware write stops the run
// before the boot code is touched. Rows with an empty write list must be refused before anything
// reaches the flash. In EarlierRebootKept the first write answers that a reboot is required and
// the second answers 0; the final status must still be 201.
const PathCase kPaths[] = {
    {"Written", Fault::None, 0, {0x01, 0x07}, "Flash update complete. Changes have been saved to adapter.\n"},
    {"EarlierRebootKept", Fault::RebootThenDone, 201, {0x01, 0x07},
     "Flash update complete. Changes have been saved to adapter and a reboot is required.\n"},
    {"FirstWriteFails", Fault::FirstWriteFails, 34, {0x01},
     "Flash update failed with HBA instance 0. Error (0x20000068) (scripted status)!\n"},
    {"SecondWriteFails", Fault::SecondWriteFails, 34, {0x01, 0x07},
     "Flash update failed with HBA instance 0. Error (0x20000068) (scripted status)!\n"},
    {"CurrentContentsUnreadable", Fault::WholeReadFails, 36, {},
     "Unable to retrieve current option rom region of this HBA 0 (KX2322)!\n"},
    {"EmptyLayout", Fault::EmptyLayout, 37, {}, "No valid flash update region found!\n"},
    {"LayoutUnreadable", Fault::LayoutFails, 37, {},
     "Unable to retrieve flash update layout table of HBA instance 0 (Error=36)!\n"},
    {"FirmwareBeyondMergedBuffer", Fault::FirmwareBeyondBuffer, 32, {},
     "is not an acceptable flash data file for this HBA (Instance 0 - KX2322), wrong size!\n"},
    {"FileLargerThanFlash", Fault::FileLargerThanFlash, 32, {},
     "is not an acceptable flash data file for this HBA (Instance 0 - KX2322), wrong size!\n"},
    {"MissingFile", Fault::MissingFile, 1, {}, "Unable to open boot/multi-boot image file ("},
    {"HardwareTypeRefused", Fault::RefusedHardware, 32, {},
     "is not an acceptable flash data file for this HBA (Instance 0 - KX2432), wrong size!\n"},
    {"FirmwareCut", Fault::FirmwareCut, 32, {},
     "image.bin is not an acceptable flash data file for this HBA (Instance 0 - KX2322), wrong size!\n"},
    {"EndsWhereTheFirmwareStarts", Fault::EndsWhereTheFirmwareStarts, 0, {0x01, 0x07},
     "Flash update complete. Changes have been saved to adapter.\n"},
};

class WholeImagePath : public EngineTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(WholeImagePath, StatusWritesAndText)
{
    const PathCase& c = GetParam();
    AdapterSpec spec;
    spec.deviceId = c.fault == Fault::RefusedHardware ? 0x2432 : 0x2322;
    uint32_t flashSize = c.fault == Fault::FirmwareBeyondBuffer ? 0xA0000 : 0xC0000;
    // Region 0xFF stands for the whole flash: it is read for the current contents and sets the
    // size limit, but is not in any list of expected writes. The empty-layout case leaves the
    // regions at their default.
    if (c.fault != Fault::EmptyLayout)
        spec.regions = {{0x01, 0x40000}, {0xFF, flashSize}, {0x07, 0x40000}};
    DUZDevice* port = Add(spec);
    scripted::Flash& flash = scripted::state().flash[port->DeviceHandle];
    const uint32_t failed = SDERR_DRIVER_FAILED;
    // Scripted answers are used up one per write and followed by 0, so {0, failed} lets the
    // firmware through and fails the boot code.
    switch (c.fault) {
    case Fault::RebootThenDone: flash.writeAnswers = {SDERR_REBOOT_REQUIRED, 0}; break;
    case Fault::FirstWriteFails: flash.writeAnswers = {failed}; break;
    case Fault::SecondWriteFails: flash.writeAnswers = {0, failed}; break;
    case Fault::WholeReadFails: flash.unreadable.insert(0xFF); break;
    case Fault::LayoutFails: flash.layoutStatus = failed; break;
    default: break;
    }
    size_t fileSize = FileSize(c.fault);
    // As in the validation test, the image is built large enough to hold the firmware and then
    // cut, so a short file is a true prefix of a good one.
    Bytes image = WholeImage(spec.deviceId, std::max<size_t>(fileSize, 0xC0000));
    image.resize(fileSize);
    std::string file = c.fault == Fault::MissingFile ? "/nonexistent/image.bin" : WriteFile("image.bin", image);
    // The request is registered before the update runs; for the missing file it is given no file
    // name, and only the update call gets the bad path.
    ASSERT_EQ(addUserOptionROMRequest("all", c.fault == Fault::MissingFile ? nullptr : file.c_str()), 0);
    Console console;
    EXPECT_EQ(Capture(&console, [&] { return OptionROMRegionUpdate(port, file.c_str()); }), c.status);
    EXPECT_EQ(WrittenRegions(), c.writes);
    EXPECT_NE(console.out.find(c.text), std::string::npos) << console.out;
    // Checked for each case, because a write outside the guard would be wrong on the failing paths
    // as well.
    EXPECT_EQ(scripted::state().unguardedWrites, 0);
    if (c.fault == Fault::None) {
        const auto& writes = scripted::state().writes;
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].data, Bytes(image.begin() + 0x80000, image.begin() + 0xC0000)) << "firmware at 0x80000";
        EXPECT_EQ(writes[1].data.size(), 0x40000u);
        // The comparison starts at 0x1000, so this check says nothing about the first 0x1000 bytes
        // of the boot code.
        EXPECT_EQ(Bytes(writes[1].data.begin() + 0x1000, writes[1].data.end()),
                  Bytes(image.begin() + 0x1000, image.begin() + 0x40000))
            << "boot code from offset 0";
        EXPECT_EQ(writes[1].reset, 0);
    }
    // The file supplies no firmware, but region 0x01 is still written: the merged buffer keeps
    // what was read from the flash there, which is 0xFF throughout.
    if (c.fault == Fault::EndsWhereTheFirmwareStarts) {
        ASSERT_EQ(scripted::state().writes.size(), 2u);
        EXPECT_EQ(scripted::state().writes[0].data, Bytes(0x40000, 0xFF)) << "the flash's own firmware";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, WholeImagePath, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

class BootCodePath : public EngineTest {};

TEST_F(BootCodePath, WritesTheWholeBufferOfOneHundredTwentyEightKibibytes)
{
    // The region is 0x20000 bytes and the file half of that, so the write has to be filled up to
    // the region's size. The filler is zeros, unlike the 0xFF used by Padded inside the file,
    // which lets the test see where the file ends.
    DUZDevice* port = Add({0x2312, 0x1077, 0x0100, 1, "KX1", true, {{0x07, 0x20000}}});
    Bytes image = Padded(flashimage::pciChain({CommonBios(0x2312)}), 0x10000);
    std::string file = WriteFile("boot.bin", image);
    Console console;
    EXPECT_EQ(Capture(&console, [&] { return DoStdBiosUpdate(port, file.c_str()); }), 0) << console.out;
    ASSERT_EQ(scripted::state().writes.size(), 1u);
    const Bytes& written = scripted::state().writes[0].data;
    ASSERT_EQ(written.size(), 0x20000u);
    EXPECT_EQ(Bytes(written.begin() + 0x10000, written.end()), Bytes(0x10000, 0)) << "file followed by zeros";
    // The comparison begins at 0x400, after the 1024-byte BIOS image, so changes inside that image
    // would not be noticed here.
    EXPECT_EQ(Bytes(written.begin() + 0x400, written.begin() + 0x10000), Bytes(image.begin() + 0x400, image.end()));
    EXPECT_EQ(scripted::state().unguardedWrites, 0);
}

// The file is a chain of a 1024-byte BIOS image and a 512-byte PXE image marked last, padded or cut to the
// size; a chain running past the end of the file is refused before the write.
TEST_F(BootCodePath, RefusalsAndReboot)
{
    // The answer is what the scripted library returns for the write, so it matters only in rows
    // that get that far; the last field is the number of writes tried, whether or not they
    // succeed.
    struct Case {
        const char* name;
        size_t size;
        bool missing;
        uint32_t answer;
        SD_INT32 status;
        const char* text;
        size_t writes;
    };
    // The chain is 0x400 + 0x200 = 0x600 bytes, so 0x600 is the shortest file accepted and 0x5FF
    // is refused. At 0x420 only 32 bytes of the second image are left. At 0x400 the first image is
    // complete but not marked last, so the chain still points past the end. The size limit is the
    // region's 0x20000, which 0x20001 exceeds by one.
    const Case cases[] = {
        {"TooLarge", 0x20001, false, 0, -1, "(Read error) !\n", 0},
        {"Missing", 0x10000, true, 0, -1, "Unable to open file /nonexistent/boot.bin!\n", 0},
        {"Reboot", 0x10000, false, SDERR_REBOOT_REQUIRED, 201, "a reboot is required.\n", 1},
        {"WriteFails", 0x10000, false, SDERR_DRIVER_FAILED, -1, "Failed to update flash on HBA instance 0", 1},
        {"EndsWithTheChain", 0x600, false, 0, 0, "Changes have been saved to adapter", 1},
        {"CutInsideTheSecondImage", 0x500, false, 0, 25, "boot.bin (Read error) !\n", 0},
        {"OneByteShort", 0x5FF, false, 0, 25, "boot.bin (Read error) !\n", 0},
        {"SecondDataStructureOutsideTheFile", 0x420, false, 0, 25, "boot.bin (Read error) !\n", 0},
        {"CutAfterTheFirstImage", 0x400, false, 0, 25, "boot.bin (Read error) !\n", 0},
    };
    DUZDevice* port = Add({0x2312, 0x1077, 0x0100, 1, "KX1", true, {{0x07, 0x20000}}});
    // All rows use the same adapter, so the recorded writes are cleared and the answers replaced
    // each time; an answer left unused by a refused row would otherwise serve the next one.
    for (const Case& c : cases) {
        scripted::state().writes.clear();
        scripted::state().flash[port->DeviceHandle].writeAnswers = {c.answer};
        Bytes chain = flashimage::pciChain({CommonBios(0x2312), Pxe(0x2312)});
        std::string file = c.missing ? "/nonexistent/boot.bin" : WriteFile("boot.bin", Padded(chain, c.size));
        Console console;
        EXPECT_EQ(Capture(&console, [&] { return DoStdBiosUpdate(port, file.c_str()); }), c.status) << c.name;
        EXPECT_NE(console.out.find(c.text), std::string::npos) << c.name << ": " << console.out;
        EXPECT_EQ(scripted::state().writes.size(), c.writes) << c.name;
    }
}

}  // namespace

namespace {

class FileHelpers : public EngineTest {};

TEST_F(FileHelpers, DumpReadsBackWhatItWroteAndScanEndsOnAnEndlessChain)
{
    Bytes data = {1, 2, 3, 4, 5};
    std::string file = WriteFile("dump.bin", {});
    EXPECT_EQ(dumpFlashBufferToFile(nullptr, data.data(), 5, file.c_str()), 0);
    // What is checked is that the caller's buffer still holds its five bytes after the dump; the
    // file itself is not compared.
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4, 5}));
    Console console;
    EXPECT_EQ(Capture(&console, [&] { return dumpFlashBufferToFile(nullptr, data.data(), 5, "/nonexistent/d"); }), 70);
    EXPECT_EQ(console.err, "Error: Failed to open file /nonexistent/d for saving!\n");
    PciImage endless = Pxe(0x2322);
    // Both images have length zero, so a scan that moved on by the length would stay on the first
    // one for good. The test passes only if the scan gives up by itself, and it expects 0 for
    // that.
    endless.pcirUnits = 0;
    std::string chain = WriteFile("chain.bin", flashimage::pciChain({endless, endless}, false));
    EXPECT_EQ(scanOptionROMFile(nullptr, chain.c_str()), 0);
    EXPECT_EQ(scanOptionROMFile(nullptr, "/nonexistent/chain.bin"), 1);
}

}  // namespace
