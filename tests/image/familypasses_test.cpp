/*
 * Runs the validation passes of four chip families over flash images and checks the returned count
 * or negative code together with the version fields filled in on the way. A Family value, taken
 * from a preset's chip type, selects the functions under test through runPass, dispatch,
 * cardTypeOf and matching. The tests work at three depths: the pass over a whole image, the
 * dispatcher for one table entry, and the walker for one chain of PCI images. Per-family
 * expectations are mostly kept in the order First, R7V, Tamsel, Ondra and indexed in parallel with
 * the presets or families.
 */
#include <gtest/gtest.h>

#include "bootcode.h"
#include "cardtypes.h"
#include "familypasses.h"
#include "imagefixture.h"

using namespace imagetest;
using flashimage::Bytes;

namespace {

enum class Family { First, R7V, Tamsel, Ondra };

// The default takes in any chip type not named here. Type 25, which familyValidator sends to the
// Corsac validator, would come out as Tamsel, so pass in only presets of these four families.
Family familyOf(int chipType)
{
    switch (chipType) {
    case 15:
        return Family::First;
    case 17:
        return Family::R7V;
    case 26:
        return Family::Ondra;
    default:
        return Family::Tamsel;
    }
}

// Ondra has no lookup of its own here and shares Tamsel's through the default. A negative result
// means no card type was found, so callers that need one must check before using it.
SD_INT16 cardTypeOf(Family family, const Bytes& image, uint16_t subsystem)
{
    switch (family) {
    case Family::First:
        return ILT_CardTypeList_GetMyCardTypeFromCardList(image.data(), image.size(), subsystem,
                                                          flashimage::kMultibootVendor);
    case Family::R7V:
        return ILT_R7VCardTypeList_GetMyCardTypeFromCardList(image.data(), image.size(), subsystem,
                                                             flashimage::kMultibootVendor);
    default:
        return ILT_TamselCardTypeList_GetMyCardTypeFromCardList(image.data(), image.size(), subsystem,
                                                                flashimage::kMultibootVendor);
    }
}

// The first family's pass takes no chip revision, so chipRev has no effect there. A result of zero
// or more is the number of entries the pass accepted; a negative one is that family's error code.
SD_INT16 runPass(Family family, const Bytes& image, SD_INT16 cardType, MultibootVersions* v,
                 uint16_t chipRev = kStoreChipRevision)
{
    switch (family) {
    case Family::First:
        return ValidateImageComponents(image.data(), image.size(), 0, cardType, v);
    case Family::R7V:
        return ValidateR7VImageComponents(image.data(), image.size(), 0, cardType, v, chipRev);
    case Family::Tamsel:
        return ValidateTamselImageComponents(image.data(), image.size(), 0, cardType, v, chipRev);
    case Family::Ondra:
        return ValidateOndraImageComponents(image.data(), image.size(), 0, cardType, v, chipRev);
    }
    // Reached only if a new Family value has no case above; the result would then read as a pass
    // over zero entries.
    return 0;
}

// An independent count to hold against runPass. The first family and R7V count by card type alone,
// the others by chip revision too. That revision is fixed at kStoreChipRevision, so the count does
// not apply to a runPass made with another one.
SD_INT16 matching(Family family, const Bytes& image, SD_INT16 cardType)
{
    if (family == Family::First || family == Family::R7V)
        return HowManyImagesForCardType(image.data(), image.size(), cardType);
    return HowManyImagesForCardTypeGeneric(image.data(), image.size(), cardType, kStoreChipRevision);
}

const char* const kFamilyPresets[] = {"brannik", "r7v", "tamsel-cna", "tamsel", "ondra"};

TEST(FamilyPasses, EveryPresetImagePassesItsHeaderValidatorAndPass)
{
    for (const char* name : kFamilyPresets) {
        const vsim::Preset& preset = *vsim::findPreset(name);
        Bytes image = presetImage(name);
        Family family = familyOf(preset.chipType);
        EXPECT_EQ(familyValidator(preset.chipType)(preset.subSystemId, flashimage::kMultibootVendor, image.data(),
                                                   image.size(), kStoreChipRevision),
                  0)
            << name;
        SD_INT16 cardType = cardTypeOf(family, image, preset.subSystemId);
        // An assertion rather than an expectation, because the pass and the count below mean
        // nothing with a negative card type. A failure ends the test, and later presets are not
        // tried.
        ASSERT_GE(cardType, 0) << name;
        MultibootVersions v{};
        SD_INT16 count = runPass(family, image, cardType, &v);
        // Without this, a pass and a count that both came to zero would agree below and hide an
        // image with no matching entry.
        EXPECT_GT(count, 0) << name;
        EXPECT_EQ(count, matching(family, image, cardType)) << name;
        // The packaged image is expected to be one minor version ahead of the preset: a preset
        // minor of 4 must be reported as 5.
        EXPECT_EQ(v.NewMultibootVersionMinor, preset.multiboot.minor + 1) << name;
        // v starts zeroed, so an expected 0 means that the family's pass leaves the field
        // unwritten, as R7V does with this one.
        EXPECT_EQ(v.NewRiscFwVersionMinor, family == Family::R7V ? 0 : preset.flashFirmware.minor + 1) << name;
        // The FC boot code 0x07 is not examined by Ondra.
        EXPECT_EQ(v.NewEFIVersionMinor, family == Family::Ondra ? 0 : preset.efi.minor + 1) << name;
        EXPECT_EQ(v.NewFCodeVersionMinor, family == Family::Ondra ? 0 : preset.fcode.minor + 1) << name;
    }
}

// Expected pass result of each family: 1 stands for the count of matching entries.
struct VariantCase {
    const char* variant;
    SD_INT16 first, r7v, tamsel, ondra;
};

// A negative value is the code of the first check that refuses the image. The same damage can give
// different codes: a bad ROM signature is -8 in the first family and R7V, -5 in Tamsel, and passes
// in Ondra.
const VariantCase kVariantCases[] = {
    {"", 1, 1, 1, 1},
    {"wrong-chip-revision", 1, 1, 1, 1},
    {"oversize-component", 1, -12, 1, 1},  // R7V: the fixed-size CRB init
    {"component-past-end", -9, 1, -9, -9},
    {"mpicfg-oversize", -6, 1, 1, 1},
    {"bad-mpicfg-checksum", -6, 1, 1, 1},
    {"bad-edc-cookie", -7, 1, 1, 1},
    {"bad-trailer-signature", 1, -10, -10, -10},
    {"bad-locator", -8, -8, 1, 1},
    {"zero-length-pci-image", -8, -8, -5, 1},
    {"bad-rom-signature", -8, -8, -5, 1},
    {"bad-pcir", -8, -8, -5, 1},
};

TEST(FamilyPasses, VariantsGiveCountOrCode)
{
    // Must stay in the order of the expected array below, since one index reads both.
    const char* const presets[] = {"brannik", "r7v", "tamsel-cna", "ondra"};
    for (const VariantCase& c : kVariantCases) {
        const SD_INT16 expected[] = {c.first, c.r7v, c.tamsel, c.ondra};
        for (size_t i = 0; i < 4; i++) {
            const vsim::Preset& preset = *vsim::findPreset(presets[i]);
            Family family = familyOf(preset.chipType);
            Bytes image = presetImage(presets[i], c.variant);
            SD_INT16 cardType = cardTypeOf(family, image, preset.subSystemId);
            MultibootVersions v{};
            // Codes are negative, so 1 is free to act as a marker. The count is taken from the
            // damaged image itself, so entries that a wrong chip revision excludes drop out of
            // both sides of the comparison.
            SD_INT16 want = expected[i] == 1 ? matching(family, image, cardType) : expected[i];
            EXPECT_EQ(runPass(family, image, cardType, &v), want) << presets[i] << " " << c.variant;
        }
    }
}

// The entry describes a component that lies in the image, so hand the same image to dispatch along
// with it. The lookup result is not checked; the region starts zeroed.
ILT_Region_t firstEntry(const Bytes& image)
{
    ILT_Region_t region{};
    ILT_Region_GetRegionByIndex(image.data(), image.size(), 0, &region);
    return region;
}

// Passes NULL for the version record, so this also exercises the dispatchers without one. Only
// R7V's dispatcher takes a chip revision.
SD_INT16 dispatch(Family family, const ILT_Region_t* region, const Bytes& image)
{
    switch (family) {
    case Family::First:
        return ValidateImages(region, image.data(), image.size(), NULL);
    case Family::R7V:
        return ValidateR7VImages(region, image.data(), image.size(), NULL, kStoreChipRevision);
    case Family::Tamsel:
        return ValidateTamselImages(region, image.data(), image.size(), NULL);
    case Family::Ondra:
        return ValidateOndraImages(region, image.data(), image.size(), NULL);
    }
    return 0;
}

// Status of each family's dispatcher for a component of zero bytes under each region code.
TEST(FamilyPasses, DispatchByRegionCode)
{
    // A 0 covers two outcomes: the component was examined and passed, or the family does not look
    // at that code. For 0x07 the row reads -8, -8, -5, 0, and the last is Ondra skipping the
    // component.
    struct Case {
        uint16_t code;
        SD_INT16 first, r7v, tamsel, ondra;
    } cases[] = {
        {0x01, -9, 0, -9, -9},     {0x07, -8, -8, -5, 0},     {0x2E, -5, -5, -5, -5},   {0x40, -6, 0, 0, 0},
        {0x41, -6, 0, 0, 0},       {0x45, -7, 0, 0, 0},       {0x4F, 0, -8, -8, -8},    {0x70, 0, -12, -12, -12},
        {0x71, 0, 0, 0, 0},        {0x72, 0, -10, -10, -10},  {0x73, 0, -11, -11, -11}, {0x74, 0, -13, 0, 0},
        {0x97, 0, -13, -13, -13},  {0x81, 0, 0, 0, 0},        {0xA2, 0, 0, -8, -8},     {0xA3, 0, 0, 0, 0},
        {0xA4, 0, 0, -9, -9},      {0xB1, 0, 0, 0, 0},        {0x13, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes image = flashimage::multibootImage(layoutWith({entry(c.code, Bytes(0x100, 0))}));
        ILT_Region_t region = firstEntry(image);
        const SD_INT16 want[] = {c.first, c.r7v, c.tamsel, c.ondra};
        // Same order as want, which shares the index.
        const Family families[] = {Family::First, Family::R7V, Family::Tamsel, Family::Ondra};
        for (size_t i = 0; i < 4; i++)
            EXPECT_EQ(dispatch(families[i], &region, image), want[i]) << std::hex << c.code << " family " << i;
    }
    // A null region must give 0 in each family, even with an empty image.
    for (Family family : {Family::First, Family::R7V, Family::Tamsel, Family::Ondra})
        EXPECT_EQ(dispatch(family, NULL, Bytes()), 0);
}

// Majors count up from 3, so a version field shows which image filled it: three codes give 3.10,
// 4.10 and 5.10. The device is the same in the whole chain, and pciChain marks the final image as
// last by default.
Bytes chainOf(uint16_t device, const std::vector<uint8_t>& codes)
{
    std::vector<flashimage::PciImage> images;
    uint8_t major = 3;
    for (uint8_t code : codes)
        images.push_back(flashimage::pciImageOf(code, flashimage::kMultibootVendor, device, major++, 10, 1));
    return flashimage::pciChain(images);
}

// The chain is taken by value, so the caller's copy stays unchanged and can be given several
// tails.
Bytes withTail(Bytes chain, const Bytes& tail)
{
    chain.insert(chain.end(), tail.begin(), tail.end());
    return chain;
}

TEST(FamilyPasses, NicChainFillsThePxeFCodeAndEfiFields)
{
    using namespace flashimage;
    // The first family refuses a 0x2E chain with nothing after it (-5), so the locator is needed
    // to reach 0 here.
    Bytes chain = withTail(chainOf(BOOT_TYPE_NIC, {kCodeBios, kCodeFCode, kCodeEfi}), fltLocator(0x3F0000));
    Bytes image = multibootImage(layoutWith({entry(0x2E, chain)}));
    ILT_Region_t region = firstEntry(image);
    MultibootVersions v{};
    EXPECT_EQ(ValidateImages(&region, image.data(), image.size(), &v), 0);
    // The BIOS image comes first in the chain and has major 3. Under the NIC type its version goes
    // to the PXE field, and the general BIOS field stays 0, as checked last.
    EXPECT_EQ(v.NewPxeBootVersionMajor, 3);
    EXPECT_EQ(v.NewPxeBootVersionMinor, 10);
    EXPECT_EQ(v.NewNicFCodeVersionMajor, 4);
    EXPECT_EQ(v.NewNicEfiVersionMajor, 5);
    EXPECT_EQ(v.NewBiosVersionMajor, 0);
}

TEST(FamilyPasses, WalkerStatusAndFields)
{
    using namespace flashimage;
    // The walkers are called directly, without a table entry or locator. Their status is a small
    // positive number, not the negative code that the dispatchers return.
    struct Case {
        const char* name;
        Bytes chain;
        SD_UINT8 (*walker)(const SD_UINT8*, SD_UINT32, PMultibootVersions, SD_UINT16);
        // Handed to the walker separately from the device in the chain. It selects the fields: the
        // first family's walker answers 4 for type 0x8020 even though the chain itself is sound.
        uint16_t type;
        SD_UINT8 status;
        // A null member pointer means that no field is checked, as in the cases that fail.
        SD_UINT8 MultibootVersions::*field;  // set to the first image's major
    };
    // The length is cleared in both places that hold it, byte 2 of the ROM header and offset 0x10
    // of the PCI data structure. A walker stepping by that length would never advance, so it has
    // to stop with 3.
    Bytes zeroLength = chainOf(0x8031, {kCodeBios, kCodeEfi});
    zeroLength[2] = 0;
    zeroLength[kPciDataOffset + 0x10] = 0;
    Bytes unknown = chainOf(0x8031, {kCodeBios});
    // Offset 0x14 is the code type. Replacing it with 4 leaves the image well formed but of a kind
    // the walker does not accept, hence 2 rather than 3.
    unknown[kPciDataOffset + 0x14] = 4;
    Bytes unlast = pciChain({pciImageOf(kCodeBios, kMultibootVendor, 0x8031, 3, 10, 1)}, false);
    // The field does not always follow from the image kind: R7V's partition type records an FCode
    // image in the NIC EFI field, and its iSCSI type records a PXE image as BIOS.
    const Case cases[] = {
        {"FCoE PXE", chainOf(0x8001, {kCodePxe}), GetImageVersions, BOOT_TYPE_FCOE, 4, nullptr},
        {"FCoE BIOS", chainOf(0x8001, {kCodeBios}), GetImageVersions, BOOT_TYPE_FCOE, 0,
         &MultibootVersions::NewBiosVersionMajor},
        {"first family other type", chainOf(0x8001, {kCodeBios}), GetImageVersions, 0x8020, 4, nullptr},
        {"R7V PXE as BIOS", chainOf(0x8022, {kCodePxe}), GetR7VImageVersions, BOOT_TYPE_R7V_ISCSI, 0,
         &MultibootVersions::NewiSCSIBiosVersionMajor},
        {"R7V partition FCode", chainOf(0x8023, {kCodeFCode}), GetR7VImageVersions, BOOT_TYPE_R7V_NIC_PARTITION, 0,
         &MultibootVersions::NewNicEfiVersionMajor},
        {"Tamsel FC EFI", chainOf(0x2031, {kCodeEfi}), GetTamselImageVersions, BOOT_TYPE_TAMSEL_FC, 0,
         &MultibootVersions::NewEFIVersionMajor},
        {"Tamsel FCoE", chainOf(0x8031, {kCodeBios}), GetTamselImageVersions, BOOT_TYPE_TAMSEL_FCOE, 0,
         &MultibootVersions::NewFCoEBiosVersionMajor},
        {"Ondra iSCSI FCode", chainOf(0x8042, {kCodeFCode}), GetOndraImageVersions, BOOT_TYPE_ONDRA_ISCSI, 0,
         &MultibootVersions::NewiSCSIFCodeVersionMajor},
        {"Ondra unknown type", chainOf(0x8042, {kCodeBios}), GetOndraImageVersions, 0x2031, 4, nullptr},
        {"zero-length image", zeroLength, GetTamselImageVersions, BOOT_TYPE_TAMSEL_FCOE, 3, nullptr},
        {"unknown image kind", unknown, GetTamselImageVersions, BOOT_TYPE_TAMSEL_FCOE, 2, nullptr},
        {"no image marked last", unlast, GetTamselImageVersions, BOOT_TYPE_TAMSEL_FCOE, 3, nullptr},
        {"not an image", Bytes(1024, 0xFF), GetTamselImageVersions, BOOT_TYPE_TAMSEL_FCOE, 3, nullptr},
    };
    for (const Case& c : cases) {
        MultibootVersions v{};
        EXPECT_EQ(c.walker(c.chain.data(), c.chain.size(), &v, c.type), c.status) << c.name;
        if (c.field != nullptr) {
            EXPECT_EQ(v.*(c.field), 3) << c.name;
        }
    }
    // PCI images are sized in units of 512 bytes, so a length of 700 ends inside an image. The
    // walker must go by the length it is given, although the buffer holds more.
    Bytes cut = chainOf(0x8031, {kCodeBios, kCodeEfi});
    MultibootVersions v{};
    EXPECT_EQ(GetTamselImageVersions(cut.data(), 700, &v, BOOT_TYPE_TAMSEL_FCOE), 3);
    EXPECT_EQ(GetTamselImageVersions(nullptr, 0, &v, BOOT_TYPE_TAMSEL_FCOE), 3);
}

TEST(FamilyPasses, FCoEChainWithPxeImageFails)
{
    using namespace flashimage;
    // The locator is added because the first family also answers -8 for a bad one. With it in
    // place, the -8 comes from the PXE image, which the FCoE walker refuses with status 4.
    Bytes chain = withTail(chainOf(BOOT_TYPE_FCOE, {kCodePxe}), fltLocator(0x3F0000));
    Bytes image = multibootImage(layoutWith({entry(0x07, chain)}));
    ILT_Region_t region = firstEntry(image);
    EXPECT_EQ(ValidateImages(&region, image.data(), image.size(), NULL), -8);
}

// The locator is part of the boot-code component: a chain that fills its component has none.
TEST(FamilyPasses, LocatorAfterTheChainOnlyInTheFirstFamilyAndR7V)
{
    using namespace flashimage;
    struct Case {
        const char* name;
        uint16_t device;
        Family family;
        // Results for the chain with no tail, with a locator, and with 16 bytes that are not a
        // locator. They share an index with tails below.
        SD_INT16 plain, located, garbage;
    } cases[] = {
        {"first", BOOT_TYPE_NIC, Family::First, -5, 0, -5},
        {"R7V", BOOT_TYPE_R7V_NIC, Family::R7V, -5, 0, -5},
        {"Tamsel", BOOT_TYPE_TAMSEL_NIC, Family::Tamsel, 0, 0, 0},
        {"Ondra", BOOT_TYPE_ONDRA_NIC, Family::Ondra, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes chain = chainOf(c.device, {kCodeBios, kCodeEfi});
        const Bytes tails[] = {Bytes(), fltLocator(0x3F0000), Bytes(16, 'X')};
        const SD_INT16 want[] = {c.plain, c.located, c.garbage};
        for (size_t i = 0; i < 3; i++) {
            Bytes image = multibootImage(layoutWith({entry(0x2E, withTail(chain, tails[i]), 0, {1, 2, 3}, 1)}));
            // Card type 1 matches the single entry, so an expected 0 becomes a count of 1, while a
            // negative code is compared as it is.
            EXPECT_EQ(runPass(c.family, image, 1, NULL), want[i] < 0 ? want[i] : 1) << c.name << " tail " << i;
        }
    }
}

TEST(FamilyPasses, ChipRevisionAndCardTypeSelectEntries)
{
    using namespace flashimage;
    Bytes nic = chainOf(BOOT_TYPE_TAMSEL_NIC, {kCodeBios});
    // An entry with chip revision 0 fits any revision. For card type 1, revision 2 accepts the
    // 0x2E and 0xB1 entries, which makes 2; revision 5 adds the 0x01 entry, which makes 3.
    Bytes image = multibootImage(layoutWith({entry(0x2E, nic, 0, {1, 2, 3}, 1),
                                             entry(0x01, riscComponent({9, 1, 2}, 32), 5, {9, 1, 2}, 1),
                                             entry(0xB1, Bytes(64, 0), 0, {1, 0, 0}, 1),
                                             entry(0x2E, Bytes(64, 0), 0, {1, 0, 0}, 2)}));
    MultibootVersions v{};
    EXPECT_EQ(ValidateTamselImageComponents(image.data(), image.size(), 0, 1, &v, kStoreChipRevision), 2);
    // Checked before the next pass, which writes 9 into the same record.
    EXPECT_EQ(v.NewRiscFwVersionMajor, 0);
    EXPECT_EQ(ValidateTamselImageComponents(image.data(), image.size(), 0, 1, &v, 5), 3);
    EXPECT_EQ(v.NewRiscFwVersionMajor, 9);
    // Card type 2 reaches the zero-filled 0x2E entry, which fails with -5. The passes above
    // succeeded because they did not examine an entry of another card type.
    EXPECT_EQ(ValidateTamselImageComponents(image.data(), image.size(), 0, 2, NULL, kStoreChipRevision), -5);
}

TEST(FamilyPasses, OndraAcceptsResetAndMiniDumpUnexamined)
{
    // Filled with 0xEE because an all-zero component would also satisfy a check that its sum is
    // zero.
    Bytes image = flashimage::multibootImage(layoutWith({entry(0xB1, Bytes(32, 0xEE), 0, {1, 0, 0}, 1),
                                                         entry(0xA3, Bytes(32, 0xEE), 0, {1, 0, 0}, 1)}));
    EXPECT_EQ(ValidateOndraImageComponents(image.data(), image.size(), 0, 1, NULL, kStoreChipRevision), 2);
}

TEST(FamilyPasses, LaterChainOverwritesEarlierVersions)
{
    using namespace flashimage;
    // Comes from chainOf and so has major 3, against 7 in the newer chain. Both entries match and
    // are counted, and the version left in the record is that of the entry later in the table.
    Bytes older = chainOf(BOOT_TYPE_ONDRA_NIC, {kCodeBios});
    Bytes newer = pciChain({pciImageOf(kCodeBios, kMultibootVendor, BOOT_TYPE_ONDRA_NIC, 7, 1, 1)});
    Bytes image = multibootImage(layoutWith({entry(0x2E, older, 0, {1, 2, 3}, 1), entry(0x2E, newer, 0, {1, 2, 3}, 1)}));
    MultibootVersions v{};
    EXPECT_EQ(ValidateOndraImageComponents(image.data(), image.size(), 0, 1, &v, kStoreChipRevision), 2);
    EXPECT_EQ(v.NewPxeBootVersionMajor, 7);
}

TEST(FamilyPasses, HeaderFieldsRecordedPerFamily)
{
    // With no entries the passes return 0, so what lands in the records comes from the header and
    // the timestamp alone.
    flashimage::IltImage layout = layoutWith({});
    layout.imageVersion = {4, 5, 6};
    layout.ffv[0] = 7;
    Bytes image = flashimage::multibootImage(layout);
    MultibootVersions first{}, tamsel{}, ondra{};
    EXPECT_EQ(ValidateImageComponents(image.data(), image.size(), 0, 1, &first), 0);
    EXPECT_EQ(ValidateTamselImageComponents(image.data(), image.size(), 0, 1, &tamsel, 2), 0);
    EXPECT_EQ(ValidateOndraImageComponents(image.data(), image.size(), 0, 1, &ondra, 2), 0);
    EXPECT_EQ(first.NewMultibootVersionSubMinor, 6);
    EXPECT_EQ(first.NewFFVersionMajor, 0);
    EXPECT_EQ(tamsel.NewFFVersionMajor, 7);
    EXPECT_EQ(ondra.NewFFVersionMajor, 0);
    EXPECT_EQ(tamsel.ImageBuildYear, ondra.ImageBuildYear);
    // The equality above would also hold if neither family had recorded a year.
    EXPECT_NE(ondra.ImageBuildYear, 0);
    EXPECT_EQ(first.ImageBuildYear, 0);
    // Shorter than the 32-byte header, so the pass must give up with -1 before it reads any table.
    Bytes cut(image.begin(), image.begin() + 20);
    EXPECT_EQ(ValidateImageComponents(cut.data(), cut.size(), 0, 1, NULL), -1);
}

}  // namespace
