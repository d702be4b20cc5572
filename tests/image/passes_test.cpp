/*
 * Builds firmware images in memory, some deliberately damaged, and runs the image validators over
 * them. The family pass tests go from preset and variant to image, adapter identity and card type,
 * and then to a result that is either an image count or a negative code. The same calls fill
 * version structures, which are compared with the preset's versions. Further tests drop below the
 * passes and feed single regions, boot-code chains or raw firmware files to the lower-level
 * checks, so a refusal can be tied to one cause.
 */
#include <gtest/gtest.h>

#include "bootcodeversions.h"
#include "cardtypes.h"
#include "corsacimage.h"
#include "bootcode.h"
#include "imagefixture.h"
#include "toveimage.h"

using namespace imagetest;
using flashimage::Bytes;

namespace {

// Mind the two ids: deviceId takes the preset's subsystem id, while the PCI device id goes into
// deviceNXC. Swapping them would make the validators compare the wrong numbers. The remaining
// fields stay zero.
sHbaIdentifiers identity(const vsim::Preset& preset)
{
    sHbaIdentifiers hba{};
    hba.vendorId = flashimage::kMultibootVendor;
    hba.deviceId = preset.subSystemId;
    hba.deviceNXC = preset.deviceId;
    hba.chipRev = kStoreChipRevision;
    return hba;
}

// The card type is looked up in the image itself, so it has to be taken from the same image that
// is then validated.
SD_INT16 cardTypeOf(const vsim::Preset& preset, const Bytes& image)
{
    return ILT_TamselCardTypeList_GetMyCardTypeFromCardList(image.data(), image.size(), preset.subSystemId,
                                                            flashimage::kMultibootVendor);
}

// Returns the pass's own result, a count of images or a negative code, and leaves the versions it
// found in v. The preset name must exist, since the lookup result is dereferenced unchecked.
SD_INT16 corsacPass(const char* name, const char* variant, MultibootVersions* v)
{
    const vsim::Preset& preset = *vsim::findPreset(name);
    Bytes image = presetImage(name, variant);
    sHbaIdentifiers hba = identity(preset);
    return ValidateCorsacImageComponents(image.data(), image.size(), 0, cardTypeOf(preset, image), v, &hba);
}

SD_INT16 tovePass(const char* variant, FlashComponentVersion* v)
{
    const vsim::Preset& preset = *vsim::findPreset("tove");
    Bytes image = presetImage("tove", variant);
    sHbaIdentifiers hba = identity(preset);
    return ValidateToveImageComponents(image.data(), image.size(), 0, cardTypeOf(preset, image), v, &hba);
}

// Counts the images for the card type in the undamaged image, so the tests need no fixed number
// that would change with the image layout.
SD_INT16 expectedCount(const char* name)
{
    const vsim::Preset& preset = *vsim::findPreset(name);
    Bytes image = presetImage(name);
    return HowManyImagesForCardTypeGeneric(image.data(), image.size(), cardTypeOf(preset, image), kStoreChipRevision);
}

// The 1 is a marker, not a result to compare: it is replaced by expectedCount for the preset at
// hand. Any other value is compared as it stands.
struct PassCase {
    const char* variant;
    SD_INT16 corsac;  // 1: the valid count
    SD_INT16 tove;
};

// A wrong chip revision or an oversize component leaves the count unchanged. A component past the
// end gives -33, and the three kinds of damage to the PCI boot code all give -8. The last row
// separates the families: a bad checksum there stops the tove pass with -36, but not the corsac
// one.
const PassCase kPassCases[] = {
    {"", 1, 1},
    {"wrong-chip-revision", 1, 1},
    {"oversize-component", 1, 1},
    {"component-past-end", -33, -33},
    {"zero-length-pci-image", -8, -8},
    {"bad-rom-signature", -8, -8},
    {"bad-pcir", -8, -8},
    {"bad-skt-checksum", 1, -36},
};

TEST(FamilyPasses, VariantsGiveCountOrCode)
{
    for (const PassCase& c : kPassCases) {
        for (const char* name : {"corsac", "suvanto"}) {
            // A fresh structure per run, so no versions carry over from the previous variant.
            MultibootVersions v{};
            SD_INT16 expected = c.corsac == 1 ? expectedCount(name) : c.corsac;
            EXPECT_EQ(corsacPass(name, c.variant, &v), expected) << name << " " << c.variant;
        }
        FlashComponentVersion f{};
        EXPECT_EQ(tovePass(c.variant, &f), c.tove == 1 ? expectedCount("tove") : c.tove) << c.variant;
    }
    // If the count itself were zero or an error code, the comparisons above could agree on a
    // failure.
    EXPECT_GT(expectedCount("corsac"), 0);
    EXPECT_GT(expectedCount("tove"), 0);
}

// The variant raises the minor versions by one over the preset's, so a field that was never
// filled, or was filled from the preset's flash versions, would be noticed.
TEST(FamilyPasses, CorsacRecordsTheImageVersions)
{
    const vsim::Preset& preset = *vsim::findPreset("corsac");
    MultibootVersions v{};
    ASSERT_GT(corsacPass("corsac", "newer-firmware", &v), 0);
    EXPECT_EQ(v.NewMultibootVersionMajor, preset.multiboot.major);
    EXPECT_EQ(v.NewMultibootVersionMinor, preset.multiboot.minor + 1);
    EXPECT_EQ(v.NewRiscFwVersionMinor, preset.flashFirmware.minor + 1);
    EXPECT_EQ(v.NewEFIVersionMinor, preset.efi.minor + 1);
    EXPECT_EQ(v.NewFCodeVersionMinor, preset.fcode.minor + 1);
    EXPECT_EQ(v.NewMpiFwVersionMinor, preset.mpi.minor + 1);
    EXPECT_EQ(v.NewEdcFwVersionMinor, preset.multiboot.minor + 1);       // VDX firmware
    EXPECT_EQ(v.NewBootlaoderVersionMinor, preset.multiboot.minor + 1);  // VDX SoftROM
    EXPECT_EQ(v.IltTableVersion, 5);
    EXPECT_EQ(v.ActivationCompatibilityLevel, 1);
}

// Uses the plain image, in which most minor versions are one above the preset's. The VDX firmware
// and the PCIe serdes stay at the preset's multiboot minor, so a mix-up between those fields and
// their neighbours shows as a difference of one.
TEST(FamilyPasses, ToveRecordsTheImageVersions)
{
    const vsim::Preset& preset = *vsim::findPreset("tove");
    FlashComponentVersion v{};
    ASSERT_GT(tovePass("", &v), 0);
    EXPECT_EQ(v.ImageMinorVersion, preset.multiboot.minor + 1);
    EXPECT_EQ(v.FCFwMinorVersion, preset.flashFirmware.minor + 1);
    EXPECT_EQ(v.EFIMinorVersion, preset.efi.minor + 1);
    EXPECT_EQ(v.SktMinorVersion, preset.multiboot.minor + 1);
    EXPECT_EQ(v.VDXFwMinorVersion, preset.multiboot.minor);  // kept: its change needs a reboot
    EXPECT_EQ(v.MPISoftROMMinorVersion, preset.mpi.minor + 1);
    EXPECT_EQ(v.PCIeSerdesMinorVersion, preset.multiboot.minor);
    EXPECT_EQ(v.BiosExpMajorVersion, 0);
}

// The firmware states the family it supports as a bit value. The corsac check takes only 64 of
// these four, while the generic check also takes 32 and 128; a refusal is -9. Both are called
// without a version structure or adapter identity.
TEST(FamilyPasses, RiscFamilyCodes)
{
    struct Case {
        uint32_t supported;
        SD_INT16 corsac, tove;
    } cases[] = {{64, 0, 0}, {32, -9, 0}, {128, -9, 0}, {8, -9, -9}};
    for (const Case& c : cases) {
        // The layout has a single entry, so index 0 below is the firmware region.
        Bytes image = flashimage::multibootImage(layoutWith({entry(0x01, flashimage::riscComponent({9, 1, 2}, c.supported),
                                                                   0, {9, 1, 2})}));
        ILT_Region_t region;
        ILT_Region_GetRegionByIndex(image.data(), image.size(), 0, &region);
        EXPECT_EQ(ValidateCorsacImages(&region, image.data(), image.size(), NULL, NULL), c.corsac) << c.supported;
        EXPECT_EQ(ValidateGenericImages(&region, image.data(), image.size(), NULL, NULL), c.tove) << c.supported;
    }
}

// The chain holds a BIOS image 3.64 and an EFI image 7.12, both made with device id 0. The outcome
// in the table therefore follows from the device passed in: 0x2081 suits both functions, 0x2281
// only the first, and 0x1234 neither. An unsuitable device gives 4.
TEST(BootCodeVersions, DeviceListsAndChainEnd)
{
    Bytes chain = flashimage::pciChain({flashimage::pciImageOf(flashimage::kCodeBios, flashimage::kMultibootVendor, 0, 3, 64, 1),
                                       flashimage::pciImageOf(flashimage::kCodeEfi, flashimage::kMultibootVendor, 0, 7, 12, 1)});
    struct Case {
        uint16_t device;
        SD_UINT8 tove, corsac;
    } cases[] = {{0x2081, 0, 0}, {0x2281, 0, 4}, {0x1234, 4, 4}};
    for (const Case& c : cases) {
        FlashComponentVersion f{};
        MultibootVersions m{};
        EXPECT_EQ(GetImageBootCodesVersion(chain.data(), chain.size(), &f, c.device), c.tove) << std::hex << c.device;
        EXPECT_EQ(GetCorsacImageVersions(chain.data(), chain.size(), &m, c.device), c.corsac) << std::hex << c.device;
    }
    FlashComponentVersion f{};
    ASSERT_EQ(GetImageBootCodesVersion(chain.data(), chain.size(), &f, 0x2081), 0);
    EXPECT_EQ(f.BiosMajorVersion, 3);
    EXPECT_EQ(f.BiosMinorVersion, 64);
    EXPECT_EQ(f.EFIMajorVersion, 7);
    EXPECT_EQ(GetImageBootCodesVersion(chain.data(), 600, &f, 0x2081), 3);  // the last image is cut off
    Bytes badType = chain;
    // The offset counts from the start of the chain, so this changes the code type of the first
    // image. The PCI firmware format defines types 0 to 3, and the walk answers 4 with the same
    // code 3 as a truncated chain.
    badType[flashimage::kPciDataOffset + 0x14] = 4;
    EXPECT_EQ(GetImageBootCodesVersion(badType.data(), badType.size(), &f, 0x2081), 3);
}

// The chain check refuses an FCode image made for another adapter, which the version walk alone accepts.
TEST(FamilyPasses, FcBootCodeChainCheck)
{
    using namespace flashimage;
    // The BIOS image is always made for 0x2081, the adapter's device, so the FCode image alone
    // decides the result: 0x2081 passes and 0x2181 gives -8 from both families.
    struct Case {
        uint16_t fcodeDevice;
        SD_INT16 status;
    } cases[] = {{0x2081, 0}, {0x2181, -8}};
    for (const Case& c : cases) {
        Bytes chain = pciChain({pciImageOf(kCodeBios, kMultibootVendor, 0x2081, 3, 1, 1),
                                pciImageOf(kCodeFCode, kMultibootVendor, c.fcodeDevice, 4, 1, 1)});
        Bytes image = multibootImage(layoutWith({entry(0x07, chain)}));
        ILT_Region_t region;
        ILT_Region_GetRegionByIndex(image.data(), image.size(), 0, &region);
        sHbaIdentifiers hba{};
        // The chain check needs the adapter's PCI device id; the other identity fields stay zero
        // here.
        hba.deviceNXC = 0x2081;
        FlashComponentVersion f{};
        EXPECT_EQ(GetImageBootCodesVersion(chain.data(), chain.size(), &f, 0x2081), 0);
        EXPECT_EQ(ValidateGenericImages(&region, image.data(), image.size(), NULL, &hba), c.status) << c.fcodeDevice;
        EXPECT_EQ(ValidateCorsacImages(&region, image.data(), image.size(), NULL, &hba), c.status) << c.fcodeDevice;
    }
}

// Being accepted and having versions recorded are separate outcomes. A region with a differing
// head or tail signature is accepted, but its versions stay zero. A wrong sum or length refuses
// the region and records nothing either.
TEST(SignatureRegion, SignaturesLengthAndSum)
{
    struct Case {
        const char* name;
        size_t at;
        uint8_t flip;
        bool accepted, versions;
    } cases[] = {{"valid", 0, 0, true, true},
                 {"head signature differs", 0, 1, true, false},
                 {"tail signature differs", 388, 1, true, false},
                 {"sum not zero", 100, 1, false, false},
                 {"length past the region", 15, 0x10, false, false}};
    for (const Case& c : cases) {
        Bytes data = flashimage::sktComponent({5, 6, 7}, 0x1077, 0x0310, 0x400);
        // One byte is changed by exclusive or, so a flip of 0 leaves the valid case as it was
        // built.
        data[c.at] ^= c.flip;
        Bytes image = flashimage::multibootImage(layoutWith({entry(0x9E, data)}));
        ILT_Region_t region;
        ILT_Region_GetRegionByIndex(image.data(), image.size(), 0, &region);
        FlashComponentVersion v{};
        EXPECT_EQ(ValidateToveSignatureRegion(image.data(), image.size(), &region, &v), c.accepted) << c.name;
        // The component is built as version 5.6.7, hence minor 6 when it was read and 0 when it
        // was not.
        EXPECT_EQ(v.SktMinorVersion, c.versions ? 6 : 0) << c.name;
    }
}

// In this function 28 means accepted and 30 refused, so zero must not be taken for success. The
// family has to match the one asked for: a file for 64 is refused when 32 is wanted.
TEST(RawFirmwareFile, FamilyCodeAndName)
{
    Bytes file = flashimage::riscComponent({9, 1, 2}, 64);
    MultibootVersions v{};
    EXPECT_EQ(ValidateRiscFirmwareGeneric(file.data(), file.size(), &v, 64), 28);
    EXPECT_EQ(v.NewRiscFwVersionMajor, 9);
    EXPECT_EQ(ValidateRiscFirmwareGeneric(file.data(), file.size(), NULL, 32), 30);
    // Damages one byte of the name in the file; the family still matches, so the refusal comes
    // from the name alone.
    file[90] = 'x';
    EXPECT_EQ(ValidateRiscFirmwareGeneric(file.data(), file.size(), NULL, 64), 30);
    EXPECT_EQ(ValidateRiscFirmwareGeneric(NULL, 0, NULL, 64), 30);
}

}  // namespace
