// The default update and "/b" of the program (built with the counting sleep) on stores of the
// presets, run as root in a private mount namespace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../nsrun/program_run.h"
#include "bootcode.h"
#include "faults.h"
#include "flashmap.h"
#include "nsrun.h"
#include "package.h"
#include "pciimages.h"
#include "presets.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

using flashimage::Bytes;

// The rows start with 0x0102 and 0x0100, the same values that start the version file rows in the
// tests below.
const char kProperties[] = "0x0102,0x1077,NXC2322,KX2344,TRUE\n0x0100,0x1077,NXC2312,KX2342,TRUE\n";

// Fixture that gives each test its own run directory and store. A test adds adapters, puts image
// and version files into the run directory, runs the program, and then judges it by exit code,
// output, journal lines and flash regions.
class UpdateRun : public NoSleepRun {
protected:
    void SetUp() override { MakeRun("engine-e2e/" + testName(), kProperties); }

    // Returns the instances of the new adapter, one for each port as the tests use them. The
    // preset name must exist, because the result of findPreset is dereferenced unchecked. EXPECT
    // is used since a fatal assertion cannot stand in a function that returns a value.
    std::vector<uint32_t> add(const char* preset)
    {
        vsim::AddedAdapter added;
        std::string error;
        EXPECT_TRUE(vsim::addAdapter(store(), *vsim::findPreset(preset), {}, added, &error)) << error;
        return added.instances;
    }

    void writeFile(const std::string& name, const Bytes& bytes)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any run can read it.
        std::ofstream(base_ + "/run/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    void versionFile(const std::string& lines) { std::ofstream(base_ + "/run/corvexflash.properties") << lines; }

    // Reads one region from the first adapter the store lists, so in a test with several adapters
    // the others are not seen. If the region is not defined, the expectation fails and the result
    // is empty.
    Bytes region(uint32_t code)
    {
        vsim::Adapter adapter;
        Bytes data;
        std::vector<std::string> ids = store().adapterIds();
        EXPECT_FALSE(ids.empty());
        EXPECT_TRUE(store().loadAdapter(ids.front(), adapter));
        const vsim::RegionDef* def = vsim::findRegion(adapter, code);
        EXPECT_NE(def, nullptr);
        if (def != nullptr) {
            EXPECT_TRUE(store().readRegion(adapter, *def, data));
        }
        return data;
    }
};

// A whole image for the chip: its boot code at the BIOS version, firmware at 0x80000, then bytes that differ
// from the flash's.
Bytes WholeImage(uint16_t deviceId, uint8_t biosMinor)
{
    flashimage::BootCodeSet set;
    set.deviceId = deviceId;
    set.model = "KX2344";
    set.bios = {1, biosMinor, 0};
    set.efi = {1, 3, 0};
    set.fcode = {1, 13, 0};
    Bytes image = flashimage::bootCodeChain(set, 0x80000);
    // The boot code takes the first 0x80000 bytes, and growing the image to 0xC0000 leaves 0x40000
    // bytes for the firmware.
    image.resize(0xC0000);
    // The pattern depends on the offset, so misplaced data shows up in a comparison: offset
    // 0x80000 gets 0x01 and the next byte 0x0E.
    for (size_t i = 0x80000; i < image.size(); i++)
        image[i] = static_cast<uint8_t>(i * 13 + 1);
    // This has to come after the loop, which overwrites every byte from 0x80000 on and would wipe
    // out the firmware fields.
    PutFirmware(image, deviceId);
    return image;
}

// Bitwise CRC-32 in its reflected form, starting from all ones and inverted at the end. Empty data
// gives 0, and the ASCII digits 123456789 give 0xCBF43926. It is computed here so that the
// journal's checksum is compared with an independent one.
uint32_t Crc32(const Bytes& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// Two adapters take different paths in one run: the first gets a whole image, the second a file
// holding boot code only. The second run uses the same files and must find nothing left to do.
TEST_F(UpdateRun, DefaultUpdateWritesTheWholeImageAndBootCodeThenFindsThemCurrent)
{
    add("fc2g-flash");
    add("fc2g");
    Bytes whole = WholeImage(0x2322, 48);
    writeFile("whole.bin", whole);
    flashimage::BootCodeSet boot;
    boot.deviceId = 0x2312;
    boot.model = "KX2342";
    boot.bios = {1, 48, 0};
    writeFile("boot.bin", flashimage::bootCodeChain(boot, 0x10000));
    versionFile("0x0102,0x1077,KX2344,1.48,1.03,1.13,3.03.27,whole.bin,1.00.00\n"
                "0x0100,0x1077,KX2342,1.48,0.00,1.12,3.03.27,boot.bin,1.00.00\n");
    nsrun::Result first = run("");
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("Flash update complete. Changes have been saved to adapter.\n"), std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("Info: Updates completed successfully (2 out of 2).\n"), std::string::npos) << first.out;
    Bytes firmware = region(0x01);
    EXPECT_EQ(firmware, Bytes(whole.begin() + 0x80000, whole.end())) << "firmware from offset 0x80000";
    Bytes bootCode = region(0x07);
    // The size is checked fatally because the next comparison forms an iterator 0x8000 bytes into
    // the region. That comparison leaves out the first 0x8000 bytes.
    ASSERT_EQ(bootCode.size(), 0x80000u);
    EXPECT_EQ(Bytes(bootCode.begin() + 0x8000, bootCode.end()), Bytes(whole.begin() + 0x8000, whole.begin() + 0x80000));
    size_t writes = 0;
    std::string firmwareLine;
    for (const std::string& line : store().journalLines()) {
        writes += line.find("SDUpdateOptionRom") != std::string::npos ? 1 : 0;
        // The trailing space keeps longer region codes that begin with the same digit, such as
        // 0x10, from matching.
        if (line.find("region=0x1 ") != std::string::npos)
            firmwareLine = line;
    }
    EXPECT_EQ(writes, 3u) << "boot code and firmware of one adapter, the boot code of the other";
    char crc[32];
    // The checksum is printed without leading zeros, the form in which the journal line is
    // searched.
    snprintf(crc, sizeof crc, " crc32=0x%x", Crc32(Bytes(whole.begin() + 0x80000, whole.end())));
    EXPECT_NE(firmwareLine.find(crc), std::string::npos) << firmwareLine;

    // Nothing has changed since the first run, so this one must end with 1, the status for
    // adapters that are all current.
    nsrun::Result second = run("");
    EXPECT_EQ(second.exitCode, 1) << second.out << second.err;
    EXPECT_NE(second.out.find("Info: Adapters already have latest firmware version.\n"), std::string::npos)
        << second.out;
}

// Each case plants one fault in the same adapter and checks how far the update gets, by the exit
// code, the message and the number of writes in the journal.
TEST_F(UpdateRun, InjectedFaultsEndTheWholeImagePath)
{
    struct Case {
        const char* knob;
        const char* value;
        int exitCode;
        const char* text;
        size_t writes;
    };
    // A complete whole image makes two writes, boot code and firmware. The read and layout faults
    // must stop the run before the first, and the write fault leaves a single journal line.
    const Case cases[] = {
        {"reboot_required.7", "1", 201,
         "Flash update complete. Changes have been saved to adapter and a reboot is required.\n", 2},
        {"fail_read.0xff", "0x20000068", 2, "Unable to retrieve current option rom region of this HBA 0 (KX2344)!\n",
         0},
        {"fail_layout", "1", 2, "No valid flash update region found!\n", 0},
        {"fail_write.7", "0x20000088", 2, "Flash update failed with HBA instance 0. Error (0x20000088)", 1},
    };
    add("fc2g-flash");
    writeFile("whole.bin", WholeImage(0x2322, 49));
    versionFile("0x0102,0x1077,KX2344,1.49,1.03,1.13,3.03.27,whole.bin,1.00.00\n");
    std::string id = store().adapterIds().front();
    for (const Case& c : cases) {
        // The journal keeps growing over the cases, so only the lines added after this point
        // belong to the current one.
        size_t before = store().journalLines().size();
        // The map starts empty for every case and holds just that case's fault when it is saved.
        vsim::KeyValues faults;
        faults[vsim::canonicalFaultKey(c.knob)] = c.value;
        ASSERT_TRUE(store().saveAdapterFaults(id, faults));
        // The first case already writes this image to the flash. With "/f" the later cases still
        // get as far as their faults, where a plain run on current adapters would end with 1.
        nsrun::Result r = run("/f");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.knob << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.knob << ": " << r.out;
        size_t writes = 0;
        std::vector<std::string> lines = store().journalLines();
        for (size_t i = before; i < lines.size(); i++)
            writes += lines[i].find("SDUpdateOptionRom") != std::string::npos ? 1 : 0;
        EXPECT_EQ(writes, c.writes) << c.knob;
    }
}

// Runs "/b" on one port, with a family option that does not fit, on all ports, and on an instance
// that does not exist. The image stays the same throughout, so "/b" is also expected to write a
// version that the flash already holds.
TEST_F(UpdateRun, NamedFileOnOneInstanceAndOnAll)
{
    std::vector<uint32_t> ports = add("fc2g-flash");
    writeFile("whole.bin", WholeImage(0x2322, 50));
    nsrun::Result one = run("/b " + std::to_string(ports[1]) + " whole.bin");
    EXPECT_EQ(one.exitCode, 0) << one.out << one.err;
    EXPECT_EQ(CountOf(one.out, "Flash update complete."), 1u) << one.out;

    // The mismatch is reported once for each of the two ports, whereas the update on all ports
    // below completes only once, as the ports share one flash.
    nsrun::Result family = run("/b all whole.bin --28xx");
    EXPECT_EQ(family.exitCode, 34) << family.out;
    EXPECT_EQ(CountOf(family.out, "MBI file does not match with hardware type!"), 2u) << family.out;

    nsrun::Result all = run("/b all whole.bin");
    EXPECT_EQ(all.exitCode, 0) << all.out << all.err;
    EXPECT_EQ(CountOf(all.out, "Flash update complete."), 1u) << "one write per adapter: " << all.out;

    nsrun::Result unknown = run("/b 99 whole.bin");
    EXPECT_EQ(unknown.exitCode, 8);
    // The whole output is compared, so nothing else may be printed for an unknown instance.
    EXPECT_EQ(unknown.out, "Info: Kestra HBA not found!\n");
}

// The package tool's boot-code file ("fc2g.bc": a 0x8000-byte BIOS image, then a 0x2000-byte FCode image
// marked last) and whole image ("fc2g-flash.img": boot code, then a 384-byte firmware at 0x80000) cut
// short: a chain or a firmware running past the end of the file is refused before any write.
TEST_F(UpdateRun, CutPackageFilesAreRefusedBeforeAnyWrite)
{
    struct Case {
        const char* name;
        const char* preset;
        const char* file;
        size_t size;  // bytes kept
        bool named;   // "/b" on the adapter's first port instead of the default update
        int exitCode;
        const char* text;
        size_t writes;
    };
    const char kBootRefused[] = "Unable to access file fc2g.bc (Read error) !\n";
    const char kWholeRefused[] =
        "fc2g-flash.img is not an acceptable flash data file for this HBA (Instance 0 - KX2344), wrong size!\n";
    const char kComplete[] = "Flash update complete. Changes have been saved to adapter.\n";
    // The full chain is 0x8000 + 0x2000 = 0xA000 bytes, so 0x9FFF lacks one byte and 0x8040 keeps
    // only 64 bytes of the second image. The full whole image is 0x80000 + 0x180 = 0x80180 bytes,
    // so 0x800C0 keeps half of the firmware and 0x8000E just 14 bytes. A file ending exactly at
    // 0x80000 has no partial firmware and is accepted for its boot code. The same refusal ends
    // with 2 in the default update but with 25 or 32 under "/b".
    const Case cases[] = {
        {"ChainCutInsideTheSecondImage", "fc2g", "fc2g.bc", 0x9000, false, 2, kBootRefused, 0},
        {"ChainOneByteShort", "fc2g", "fc2g.bc", 0x9FFF, false, 2, kBootRefused, 0},
        {"SecondDataStructureOutsideTheFile", "fc2g", "fc2g.bc", 0x8040, false, 2, kBootRefused, 0},
        {"ChainCutAfterTheFirstImage", "fc2g", "fc2g.bc", 0x8000, false, 2, kBootRefused, 0},
        {"NamedChainCutInsideTheSecondImage", "fc2g", "fc2g.bc", 0x9000, true, 25, kBootRefused, 0},
        {"NamedChainOneByteShort", "fc2g", "fc2g.bc", 0x9FFF, true, 25, kBootRefused, 0},
        {"FirmwareCutInHalf", "fc2g-flash", "fc2g-flash.img", 0x800C0, false, 2, kWholeRefused, 0},
        {"FirmwareOneByteShort", "fc2g-flash", "fc2g-flash.img", 0x8017F, false, 2, kWholeRefused, 0},
        {"FirmwareCutInsideItsHeader", "fc2g-flash", "fc2g-flash.img", 0x8000E, false, 2, kWholeRefused, 0},
        {"NamedFirmwareCutInHalf", "fc2g-flash", "fc2g-flash.img", 0x800C0, true, 32, kWholeRefused, 0},
        {"EndsWhereTheFirmwareStarts", "fc2g-flash", "fc2g-flash.img", 0x80000, false, 0, kComplete, 2},
    };
    for (const Case& c : cases) {
        // Every case gets a directory of its own, so an earlier case's adapters, files and journal
        // lines do not reach the counts below.
        MakeRun("engine-e2e/" + testName() + "/" + c.name, kProperties);
        std::vector<uint32_t> ports = add(c.preset);
        // The adapter must be in the store before the package tool runs, and the file is cut only
        // after the tool has written it.
        nsrun::Result package = nsrun::run({std::string(KESTRA_BIN_DIR) + "/vaduderi-sim", "package", base_ + "/run"});
        ASSERT_EQ(package.exitCode, 0) << package.err;
        std::string file = base_ + "/run/" + c.file;
        // resize_file would extend a shorter file with zeros instead of cutting it, so the file
        // must be larger than the size to keep.
        ASSERT_GT(fs::file_size(file), c.size) << c.name;
        fs::resize_file(file, c.size);
        bool whole = std::string(c.preset) == "fc2g-flash";
        // Both regions are read before the run so that the flash can be compared with its earlier
        // content. The firmware region is read only for the whole-image preset.
        Bytes bootBefore = region(0x07);
        Bytes firmwareBefore = whole ? region(0x01) : Bytes();
        nsrun::Result r = run(c.named ? "/b " + std::to_string(ports[0]) + " " + c.file : "");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.name << "\n" << r.out;
        size_t writes = 0;
        for (const std::string& line : store().journalLines())
            writes += line.find("SDUpdateOptionRom") != std::string::npos ? 1 : 0;
        EXPECT_EQ(writes, c.writes) << c.name;
        // Boot code must change exactly when writes are expected: a refused file leaves it as it
        // was, and the accepted one must alter it.
        EXPECT_EQ(region(0x07) != bootBefore, c.writes != 0) << c.name;
        if (whole) {
            // This holds for the accepted file as well, which updates the boot code and leaves the
            // old firmware in place.
            EXPECT_EQ(region(0x01), firmwareBefore) << c.name << ": the file holds no firmware to write";
        }
    }
}

// Presets without an update path, or whose path refuses the whole image, keep their versions in the package.
const char kCurrentPresets[] = "fc1g,fc4g-embedded,fc4g,fc8g,belmaro,ondra";
// Presets the multiboot flows update: the single-bank ones, Corsac and Tove online, Suvanto (no online
// support on the store) offline.
const char* const kMultibootPresets[] = {"brannik", "r7v", "tamsel-cna", "tamsel", "corsac", "tove", "suvanto"};

// The "/q" listing's image version by instance.
std::map<uint32_t, std::string> ListedImageVersions(const std::string& listing)
{
    // The dot does not match a line break here, so the middle group skips exactly two lines
    // between the instance line and the version line. An entry laid out differently is left out of
    // the map.
    static const std::regex entry("HBA Instance +: (\\d+)\n(?:.*\n){2}Flash Image \\(MBI\\) Version +: (\\S+)\n");
    std::map<uint32_t, std::string> versions;
    for (std::sregex_iterator it(listing.begin(), listing.end(), entry), end; it != end; ++it)
        versions[static_cast<uint32_t>(std::stoul((*it)[1].str()))] = (*it)[2].str();
    return versions;
}

// Puts one adapter of every preset into a single store and updates them all in one default run,
// with files from the package tool. The listings and a second run then show whether the new
// versions arrived.
TEST_F(UpdateRun, DefaultUpdateOnEveryFamilyWithThePackageToolsFiles)
{
    std::string properties;
    std::map<std::string, std::vector<uint32_t>> instances;
    std::string offline;
    // The adapter table is built from the presets themselves, so a new preset gets its row without
    // a change here. The ids are printed as four hex digits, the second without a prefix: 0x0102
    // and 0x2322 give "0x0102,0x1077,2322," before the model.
    for (const vsim::Preset& preset : vsim::presets()) {
        vsim::AddedAdapter added;
        std::string error;
        ASSERT_TRUE(vsim::addAdapter(store(), preset, {}, added, &error)) << error;
        instances[preset.name] = added.instances;
        if (std::string(preset.name) == "suvanto")
            offline = added.id;
        char row[80];
        snprintf(row, sizeof row, "0x%04X,0x1077,%04X,%s,TRUE\n", preset.subSystemId, preset.deviceId, preset.model);
        properties += row;
    }
    std::ofstream(base_ + "/run/adapters.properties") << properties;
    nsrun::Result package = nsrun::run({std::string(KESTRA_BIN_DIR) + "/vaduderi-sim", "package", base_ + "/run",
                                        "--current", kCurrentPresets});
    ASSERT_EQ(package.exitCode, 0) << package.err;
    vsim::Adapter suvanto;
    ASSERT_TRUE(store().loadAdapter(offline, suvanto));
    // The capabilities are cleared before the first run so that this adapter is updated offline.
    // The record is loaded and saved whole, which keeps its other fields.
    suvanto.flashCapabilities = 0;
    ASSERT_TRUE(store().saveAdapterInfo(suvanto));

    nsrun::Result first = run("");
    EXPECT_EQ(first.exitCode, 201) << first.out << first.err;
    char completed[80];
    // The nine are the seven multiboot presets plus the boot-code and the whole-image adapter. The
    // total also counts the presets that are already current, so it is taken from the preset list.
    snprintf(completed, sizeof completed, "Info: Updates completed successfully (9 out of %zu).\n",
             vsim::presets().size());
    EXPECT_NE(first.out.find(completed), std::string::npos) << first.out;
    // The summary alone would not show a problem reported for a single adapter, so the output is
    // also searched for these words.
    for (const char* failure : {"Operation not supported yet", "Failed", "Unsuccessful", "N/A"})
        EXPECT_EQ(first.out.find(failure), std::string::npos) << failure << "\n" << first.out;
    nsrun::Result listing = run("/i");
    EXPECT_EQ(listing.exitCode, 0) << listing.out;
    // Two adapters with two ports each make four lines.
    EXPECT_EQ(CountOf(listing.out, "BIOS Version                   : 1.48\n"), 4u)
        << "both ports of the boot-code and whole-image adapters: " << listing.out;
    nsrun::Result query = run("/q");
    std::map<uint32_t, std::string> listed = ListedImageVersions(query.out);
    for (const char* name : kMultibootPresets) {
        Bytes image;
        // The expected version comes from the packaged image itself, bytes 13 to 15 as two-digit
        // decimals: 1, 2 and 3 give "01.02.03".
        ASSERT_TRUE(vsim::packageImage(*vsim::findPreset(name), "", image));
        char version[16];
        snprintf(version, sizeof version, "%02d.%02d.%02d", image[13], image[14], image[15]);
        // Every port of the adapter must list the new version. Indexing the map yields an empty
        // string for an instance that was not listed, so a missing entry fails the comparison.
        for (uint32_t instance : instances[name])
            EXPECT_EQ(listed[instance], version) << name << " instance " << instance << "\n" << query.out;
    }

    // The first run ended with 201 for a pending reboot, yet the versions now on the adapters must
    // already count as current.
    nsrun::Result second = run("");
    EXPECT_EQ(second.exitCode, 1) << second.out << second.err;
    EXPECT_NE(second.out.find("Info: Adapters already have latest firmware version.\n"), std::string::npos)
        << second.out;
}

}  // namespace
