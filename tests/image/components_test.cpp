/*
 * Checks the validators that decide whether a component in a package may be flashed, and the
 * version numbers they record on the way. OneComponent wraps a generated component in a one-entry
 * image and reads its table entry back, which gives a validator the same inputs as a real package.
 * The tests then change one property at a time, such as signature, cookie, checksum, size or chip
 * revision, and compare the verdict. The last test runs the validators on whole preset packages
 * and their broken variants.
 */
#include <gtest/gtest.h>

#include <functional>

#include "byteorder.h"
#include "imagecomponents.h"
#include "flashlayouttable.h"
#include "imagefixture.h"

using namespace imagetest;
using flashimage::Bytes;

namespace {

// The image of one component entry, and that entry as the program reads it.
struct OneComponent {
    Bytes image;
    ILT_Region_t region;

    // The version given here goes into the table entry and is independent of the one inside the
    // data, so a test can make them disagree. The image must be built first, because region is
    // then filled from its entry 0.
    OneComponent(uint16_t code, const Bytes& data, uint16_t chipRev = 0, flashimage::Version3 version = {9, 1, 2})
    {
        image = flashimage::multibootImage(layoutWith({entry(code, data, chipRev, version)}));
        ILT_Region_GetRegionByIndex(image.data(), image.size(), 0, &region);
    }
    SD_UINT32 size() const { return static_cast<SD_UINT32>(image.size()); }
};

TEST(RiscFirmware, VersionRecordedBeforeTheTest)
{
    MultibootVersions v{};
    // The data says 9.1.2 and the entry 9.1.3, so validation fails. The versions must hold the
    // data's numbers all the same, because they are recorded before the comparison.
    OneComponent c(0x01, flashimage::riscComponent({9, 1, 2}, 8), 0, {9, 1, 3});
    EXPECT_FALSE(ValidateRiscFirmwareImage(c.image.data(), c.size(), &c.region, &v));
    EXPECT_EQ(v.NewRiscFwVersionMajor, 9);
    EXPECT_EQ(v.NewRiscFwVersionMinor, 1);
    EXPECT_EQ(v.NewRiscFwVersionSubMinor, 2);
}

TEST(RiscFirmware, FamilyCode)
{
    // The fixed form accepts code 8; the generic form accepts the code passed as its last
    // argument, here 16. A component with 32 suits neither.
    struct Case {
        uint32_t supported;
        bool firstFamily, generic16;
    } cases[] = {{8, true, false}, {16, false, true}, {32, false, false}};
    for (const Case& k : cases) {
        MultibootVersions v{};
        OneComponent c(0x01, flashimage::riscComponent({9, 1, 2}, k.supported));
        EXPECT_EQ(ValidateRiscFirmwareImage(c.image.data(), c.size(), &c.region, &v), k.firstFamily) << k.supported;
        EXPECT_EQ(ValidateRiscFirmwareImageGeneric(c.image.data(), c.size(), &c.region, &v, 16), k.generic16);
    }
    // One byte less than 120 is too short to be read as firmware; the version pointer may be NULL.
    OneComponent shortOne(0x01, Bytes(119, 0));
    EXPECT_FALSE(ValidateRiscFirmwareImageGeneric(shortOne.image.data(), shortOne.size(), &shortOne.region, NULL, 0));
}

TEST(EdcAndMpiFirmware, SupportedIsBigEndianCookieLittleEndian)
{
    MultibootVersions v{};
    OneComponent good(0x45, flashimage::edcComponent({9, 1, 2}));
    EXPECT_TRUE(ValidateEdcFirmwareImage(good.image.data(), good.size(), &good.region, &v));
    EXPECT_EQ(v.NewEdcFwVersionMinor, 1);
    // Keeps the cookie 0x5555BBBB and swaps the bytes of the family code, so the code alone causes
    // the failure. The next component keeps the code and is off by one in the cookie.
    OneComponent swapped(0x45, flashimage::edcComponent({9, 1, 2}, 0x5555BBBB, 0x08000020));
    EXPECT_FALSE(ValidateEdcFirmwareImage(swapped.image.data(), swapped.size(), &swapped.region, &v));
    OneComponent cookie(0x45, flashimage::edcComponent({9, 1, 2}, 0x5555BBBA));
    EXPECT_FALSE(ValidateEdcFirmwareImage(cookie.image.data(), cookie.size(), &cookie.region, &v));
    OneComponent mpi(0x40, flashimage::mpiComponent({9, 1, 2}));
    EXPECT_TRUE(ValidateMpiFirmwareImage(mpi.image.data(), mpi.size(), &mpi.region, &v));
    EXPECT_EQ(v.NewMpiFwVersionSubMinor, 2);
    OneComponent mpiCode(0x40, flashimage::mpiComponent({9, 1, 2}, 0x20000008));
    EXPECT_FALSE(ValidateMpiFirmwareImage(mpiCode.image.data(), mpiCode.size(), &mpiCode.region, &v));
}

TEST(MpiConfiguration, SignatureChecksumAndSize)
{
    // The change is made to the component before it is wrapped, so the table around it stays
    // consistent. Offset 1000 lies within the summed bytes and 1300 beyond them, so a flipped bit
    // matters in the first place and not in the second. A component shorter than the summed bytes
    // is valid, while 0x10004 is 4 bytes over the limit.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        size_t size;
        bool valid;
    } cases[] = {
        {"valid", [](Bytes&) {}, 0x600, true},
        {"valid, shorter than the summed bytes", [](Bytes&) {}, 0x100, true},
        {"wrong checksum", [](Bytes& b) { b[4] ^= 1; }, 0x600, false},
        {"cookie one bit off", [](Bytes& b) { b[0] ^= 1; }, 0x600, false},
        {"summed data changed", [](Bytes& b) { b[1000] ^= 1; }, 0x600, false},
        {"data past the summed bytes", [](Bytes& b) { b[1300] ^= 1; }, 0x600, true},
        {"over 64 KiB", [](Bytes&) {}, 0x10004, false},
    };
    for (const Case& k : cases) {
        Bytes data = flashimage::mpiConfigComponent({3, 4, 5}, 0x1077, 0x0100, k.size);
        k.change(data);
        OneComponent c(0x41, data);
        MultibootVersions v{};
        EXPECT_EQ(ValidateMpiConfigParamImage(c.image.data(), c.size(), &c.region, &v), k.valid) << k.name;
        // The version is recorded in the failing cases too.
        EXPECT_EQ(v.NewMpiCfgVersionMajor, 3) << k.name;
    }
}

TEST(ComponentOutsideTheImage, IsInvalid)
{
    OneComponent c(0x41, flashimage::mpiConfigComponent({3, 4, 5}, 0x1077, 0x0100));
    // Raises the upper part of the offset in the copied entry, which puts the component far behind
    // the end of the image. The data itself stays valid, so the failures below come from the
    // bounds check. The copy function reports the same condition, and a NULL entry, as -1.
    c.region.offsetHi = 0x10;
    EXPECT_FALSE(ValidateMpiConfigParamImage(c.image.data(), c.size(), &c.region, NULL));
    EXPECT_FALSE(ValidateRiscFirmwareImage(c.image.data(), c.size(), &c.region, NULL));
    EXPECT_FALSE(ValidateCRBinitImageGeneric(c.image.data(), c.size(), &c.region, NULL));
    EXPECT_FALSE(ValidateNicFirmwareImage(c.image.data(), c.size(), &c.region, NULL));
    SD_UINT8 out[16];
    EXPECT_EQ(GetSpecificImageComponentInBuffer(out, sizeof(out), c.image.data(), c.size(), &c.region), -1);
    EXPECT_EQ(GetSpecificImageComponentInBuffer(out, sizeof(out), c.image.data(), c.size(), NULL), -1);
}

// The forms that take the adapter's chip revision as last argument share this signature, so one
// table can drive all three.
typedef BOOL (*R7VValidator)(const SD_UINT8*, SD_UINT32, const ILT_Region_t*, PMultibootVersions, SD_UINT16);

TEST(TrailerComponents, ChipRevisionGateOfTheFixedForms)
{
    struct Case {
        uint16_t code;
        R7VValidator validate;
        uint32_t signature;
        size_t size;
    } kinds[] = {{0x72, ValidateBootloaderImage, flashimage::kSignatureBootloader, 0x20000},
                 {0x70, ValidateCRBinitImage, flashimage::kSignatureCrbInit, 0x4000},
                 {0x73, ValidatePegtuneImage, flashimage::kSignaturePegtune, 0x20000}};
    // A wrong signature is noticed when the entry has revision 0 or matches the adapter at 0x54.
    // With 0x41 on both sides, or 0x55 on an adapter with 0x54, the bad component passes because
    // its signature is not looked at. The good component passes in all four rows.
    struct Gate {
        uint16_t entryRev, adapterRev;
        bool goodValid, badValid;
    } gates[] = {{0x41, 0x41, true, true}, {0x54, 0x54, true, false}, {0, 0x41, true, false},
                 {0x55, 0x54, true, true}};
    for (const Case& k : kinds) {
        for (const Gate& g : gates) {
            MultibootVersions v{};
            OneComponent good(k.code, flashimage::trailerComponent(k.signature, {4, 5, 6}, k.size), g.entryRev);
            EXPECT_EQ(k.validate(good.image.data(), good.size(), &good.region, &v, g.adapterRev), g.goodValid);
            OneComponent bad(k.code, flashimage::trailerComponent(k.signature + 8, {4, 5, 6}, k.size), g.entryRev);
            EXPECT_EQ(k.validate(bad.image.data(), bad.size(), &bad.region, &v, g.adapterRev), g.badValid)
                << std::hex << k.code << " " << g.entryRev;
        }
        // These forms expect the full fixed size, so 4 bytes less fail even with a good signature.
        // The entry's revision is 0 here, which keeps the check active.
        OneComponent shortOne(k.code, flashimage::trailerComponent(k.signature, {4, 5, 6}, k.size - 4));
        EXPECT_FALSE(k.validate(shortOne.image.data(), shortOne.size(), &shortOne.region, NULL, 0));
    }
    // Without an image this form succeeds, unlike the generic one, which returns FALSE for the
    // same input in the next test.
    EXPECT_TRUE(ValidateBootloaderImage(NULL, 0, NULL, NULL, 0));
}

TEST(TrailerComponents, GenericFormsUseTheEntrySize)
{
    MultibootVersions v{};
    // 0x300 bytes are enough here, where the fixed form wants 0x20000: the trailer is looked for
    // at the end of the entry's own size.
    OneComponent bootloader(0x72, flashimage::trailerComponent(flashimage::kSignatureBootloader, {4, 5, 6}, 0x300));
    EXPECT_TRUE(ValidateBootloaderImageGeneric(bootloader.image.data(), bootloader.size(), &bootloader.region, &v));
    EXPECT_EQ(v.NewBootlaoderVersionMajor, 4);
    EXPECT_EQ(v.NewBootlaoderVersionSubMinor, 6);
    OneComponent pegtune(0x73, flashimage::trailerComponent(flashimage::kSignaturePegtune, {4, 5, 6}, 0x300));
    EXPECT_TRUE(ValidatePegtuneImageGeneric(pegtune.image.data(), pegtune.size(), &pegtune.region, &v));
    // The layout is the same for these components, so the signature alone tells a pegtune
    // component from a CRBinit one.
    EXPECT_FALSE(ValidateCRBinitImageGeneric(pegtune.image.data(), pegtune.size(), &pegtune.region, &v));
    // One byte short of 32, too small to hold a trailer.
    OneComponent tiny(0x70, Bytes(31, 0));
    EXPECT_FALSE(ValidateCRBinitImageGeneric(tiny.image.data(), tiny.size(), &tiny.region, &v));
    EXPECT_FALSE(ValidateBootloaderImageGeneric(NULL, 0, NULL, &v));
}

TEST(NicFirmware, HeaderSignatureAndGate)
{
    MultibootVersions v{};
    OneComponent good(0x97, flashimage::nicFirmwareComponent({7, 8, 9}));
    EXPECT_TRUE(ValidateNicFirmwareImage(good.image.data(), good.size(), &good.region, &v));
    EXPECT_EQ(v.NewR7VFirmwareVersionMinor, 8);
    // A wrong signature on an entry for revision 0x58. The plain validator rejects it at once. The
    // form with a revision skips it for an adapter with 0x41, as the entry is not meant for that
    // chip, and rejects it for 0x58.
    OneComponent bad(0x97, flashimage::nicFirmwareComponent({7, 8, 9}, 0x400, 0x40400004), 0x58);
    EXPECT_FALSE(ValidateNicFirmwareImage(bad.image.data(), bad.size(), &bad.region, &v));
    EXPECT_TRUE(ValidateR7VFirmwareImage(bad.image.data(), bad.size(), &bad.region, &v, 0x41));
    EXPECT_FALSE(ValidateR7VFirmwareImage(bad.image.data(), bad.size(), &bad.region, &v, 0x58));
    // Revision 0 applies to any adapter, so the signature is checked and the component fails.
    OneComponent badAny(0x97, flashimage::nicFirmwareComponent({7, 8, 9}, 0x400, 0x40400004), 0);
    EXPECT_FALSE(ValidateR7VFirmwareImage(badAny.image.data(), badAny.size(), &badAny.region, &v, 0x41));
    EXPECT_FALSE(ValidateR7VFirmwareImage(NULL, 0, NULL, &v, 0x41));
}

TEST(AdapterCrbInit, SignatureDecides)
{
    MultibootVersions v{};
    Bytes region = flashimage::trailerComponent(flashimage::kSignatureCrbInit, {2, 3, 4}, 0x4000);
    EXPECT_EQ(GetAdapterCRBinitVersion(region.data(), region.size(), &v, 0), 0);
    EXPECT_EQ(v.ExistingCRBinitVersionMinor, 3);
    // Flips a bit of the signature, which starts the 32-byte trailer: 0x4000 - 0x20 = 0x3FE0. The
    // version read from an adapter goes into the Existing fields, not the New ones.
    region[0x3FE0] ^= 1;
    EXPECT_EQ(GetAdapterCRBinitVersion(region.data(), region.size(), &v, 0), 22);
    EXPECT_EQ(GetAdapterCRBinitVersion(region.data(), 0x3FFF, &v, 0), 22);
}

}  // namespace

namespace {

TEST(ChipRevisionRule, ByRegionCode)
{
    // For 0x74 and 0x97 an adapter below the image's revision gives -13 and one above it gives -3.
    // A 0x74 image with revision 0 still needs 0x54: 0x53 gives -13. For 0x70 an image with 0x41
    // on an adapter with 0 gives -12. Code 0x01 ignores the revisions, while 0x81 gives -3 even
    // when both are 0. 0xA3 and 0xB1 accept revision 0 and have error codes of their own for
    // others.
    struct Case {
        uint16_t code, image, adapter;
        SD_INT32 result;
    } cases[] = {
        {0x74, 0, 0x54, 0},     {0x74, 0, 0x53, -13},   {0x74, 0x54, 0x54, 0}, {0x74, 0x55, 0x54, -13},
        {0x74, 0x54, 0x58, -3}, {0x97, 0x58, 0x58, 0},  {0x97, 0x58, 0x59, -3}, {0x97, 0x58, 0x57, -13},
        {0x97, 0, 0x41, 0},     {0x70, 0x41, 0, -12},   {0x70, 0x41, 0x42, -3}, {0x70, 0x41, 0x41, 0},
        {0x70, 0, 0, 0},        {0x67, 0, 0x41, -3},    {0x81, 0, 0, -3},       {0x66, 0x12, 0x41, 0},
        {0xA3, 0, 0x41, 0},     {0xA3, 1, 1, -16},      {0xB1, 0, 0x41, 0},     {0xB1, 2, 2, -15},
        {0x01, 0x99, 0x41, 0},  {0x112, 7, 0, 0},       {0xDF, 0, 0, -3},       {0x125, 0, 0, -3},
    };
    for (const Case& c : cases) {
        // Zeroed apart from the two fields set below, so the result depends on code and revision
        // alone.
        ILT_Region_t region{};
        region.regionType = c.code;
        region.chipRev = c.image;
        EXPECT_EQ(ValidateImageChipRevision(&region, c.adapter), c.result)
            << std::hex << c.code << " image " << c.image << " adapter " << c.adapter;
    }
    EXPECT_EQ(ValidateImageChipRevision(NULL, 0), -3);
}

// The component variants of the store tool break exactly the component they name.
TEST(PackageVariants, BreakTheirComponent)
{
    // Brings validators with different parameter lists to one form; the lambdas supply the extra
    // arguments.
    typedef std::function<BOOL(const Bytes&, const ILT_Region_t*)> Check;
    struct Case {
        const char* preset;
        const char* variant;
        uint16_t code;
        Check check;
    } cases[] = {
        {"brannik", "bad-edc-cookie", 0x45,
         [](const Bytes& i, const ILT_Region_t* r) { return ValidateEdcFirmwareImage(i.data(), i.size(), r, NULL); }},
        {"brannik", "bad-mpicfg-checksum", 0x41,
         [](const Bytes& i, const ILT_Region_t* r) { return ValidateMpiConfigParamImage(i.data(), i.size(), r, NULL); }},
        {"brannik", "mpicfg-oversize", 0x41,
         [](const Bytes& i, const ILT_Region_t* r) { return ValidateMpiConfigParamImage(i.data(), i.size(), r, NULL); }},
        {"r7v", "bad-trailer-signature", 0x72,
         [](const Bytes& i, const ILT_Region_t* r) {
             // This form skips the signature for some revisions, so it needs one at which the
             // signature is checked; otherwise the broken variant would pass.
             return ValidateBootloaderImage(i.data(), i.size(), r, NULL, kStoreChipRevision);
         }},
        {"tamsel-cna", "bad-trailer-signature", 0x72,
         [](const Bytes& i, const ILT_Region_t* r) { return ValidateBootloaderImageGeneric(i.data(), i.size(), r, NULL); }},
        {"ondra", "bad-trailer-signature", 0x72,
         [](const Bytes& i, const ILT_Region_t* r) { return ValidateBootloaderImageGeneric(i.data(), i.size(), r, NULL); }},
        {"r7v", "bad-locator", 0x07,
         [](const Bytes& i, const ILT_Region_t* r) {
             // The locator is the last 16 bytes of the boot code component, so it is addressed
             // from the component's end.
             const SD_UINT8* chain = i.data() + ILT_Region_GetOffset(r);
             return ValidateFLTLocator(chain + ILT_Region_GetSize(r) - 16, 16);
         }},
    };
    for (const Case& c : cases) {
        // Each case runs twice: the empty name gives the unchanged package, which must pass, and
        // then the variant must fail. Without the first run a validator that rejects everything
        // would look right.
        for (const char* variant : {"", c.variant}) {
            Bytes image = presetImage(c.preset, variant);
            ILT_Region_t region{};
            bool found = false;
            // found is tested before the next entry is read, so region still holds the matching
            // entry when the loop ends. If the code is missing, the lookup fails behind the last
            // entry and the ASSERT stops the test.
            for (SD_UINT32 i = 0; !found && ILT_Region_GetRegionByIndex(image.data(), image.size(), i, &region); i++)
                found = region.regionType == c.code;
            ASSERT_TRUE(found) << c.preset;
            EXPECT_EQ(c.check(image, &region), *variant == '\0') << c.preset << " " << variant;
        }
    }
}

}  // namespace
