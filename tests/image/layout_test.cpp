/*
 * Checks how the table at the front of a flash image is validated and read: the header validators
 * of the chip families, the region length check, the regions-to-update validators, the accessors
 * and the walk over the whole table. It also covers the reset of the 16-byte image status record.
 * Images come from store presets, with or without a named defect, or from small layouts that a
 * test builds and then alters byte by byte. In the header statuses 0 is a pass, 450 a bad
 * signature, 506 a wrong table version, 505 no fitting chip revision, 507 bad entries, and 451 a
 * short file or bad card type lists.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "byteorder.h"
#include "cardtypes.h"
#include "imagefixture.h"
#include "imagelayout.h"

using namespace imagetest;
using flashimage::Bytes;

namespace {

SD_INT32 validate(const vsim::Preset& preset, const Bytes& image, SD_UINT16 chipRev = kStoreChipRevision)
{
    return familyValidator(preset.chipType)(preset.subSystemId, flashimage::kMultibootVendor, image.data(),
                                            static_cast<SD_UINT32>(image.size()), chipRev);
}

const char* const kMultibootPresets[] = {"brannik", "r7v", "tamsel-cna", "tamsel", "corsac", "suvanto", "ondra", "tove"};

// Another test source defines a struct of this name with other members; the unnamed namespace
// keeps the two apart when they are linked together.
struct VariantCase {
    const char* variant;
    SD_INT32 status;
};

// The cases at the end with status 0 damage components, not the table, and the header validators
// do not look there. A component past the end is left to the component passes, most of which
// answer -9.
const VariantCase kHeaderCases[] = {
    {"", 0},
    {"bad-table-signature", 450},
    {"table-version-6", 506},
    {"short-file", 451},
    {"no-default-list", 451},
    {"wrong-chip-revision", 505},
    {"too-many-entries", 507},
    {"entries-past-end", 507},
    {"lists-past-end", 451},
    {"list-too-long", 451},
    {"component-past-end", 0},
    {"oversize-component", 0},
    {"bad-skt-checksum", 0},
    {"zero-length-pci-image", 0},
};

TEST(HeaderValidators, EveryPresetAndVariantGivesItsStatus)
{
    for (const char* name : kMultibootPresets) {
        const vsim::Preset& preset = *vsim::findPreset(name);
        for (const VariantCase& c : kHeaderCases)
            EXPECT_EQ(validate(preset, presetImage(name, c.variant)), c.status) << name << " " << c.variant;
    }
}

TEST(HeaderValidators, ValidImageFitsThePresetsRegions)
{
    for (const char* name : kMultibootPresets) {
        const vsim::Preset& preset = *vsim::findPreset(name);
        Bytes image = presetImage(name);
        flashimage::IltImage layout = vsim::packageLayout(preset);
        for (const flashimage::IltEntry& e : layout.entries) {
            // Stays 0 if the preset has no region with this code. The expectation below then names
            // the missing region, instead of leaving only a length failure to explain.
            SD_UINT32 size = 0;
            for (const vsim::RegionSpec& region : *preset.regions)
                size = region.code == e.regionType ? region.size : size;
            EXPECT_NE(size, 0u) << name << " region 0x" << std::hex << e.regionType;
            EXPECT_EQ(ValidateILTRegionLen(image.data(), image.size(), e.regionType, size), 0) << name;
        }
    }
}

TEST(HeaderValidators, OversizeComponentIsRefusedByTheRegionLengthCheck)
{
    // The header validators accept this variant, so the region size has to be compared separately;
    // here the component exceeds 0x10000 bytes.
    Bytes image = presetImage("tove", "oversize-component");
    EXPECT_EQ(ValidateILTRegionLen(image.data(), image.size(), 0x9E, 0x10000), -4);
}

TEST(HeaderValidators, EdgeCases)
{
    Bytes image = flashimage::multibootImage(layoutWith({}));
    const SD_UINT8* p = image.data();
    // One byte short of the 32-byte header.
    EXPECT_EQ(ValidateTamselILTImageHeader(kSubsystem, 0x1077, p, 31, 2), 451);
    // A separate buffer of exactly 32 bytes, so a read past the header would leave the allocation
    // and could be caught by a memory checker.
    Bytes header32(image.begin(), image.begin() + 32);
    EXPECT_EQ(ValidateTamselILTImageHeader(kSubsystem, 0x1077, header32.data(), 32, 2), 451);  // no card types
    EXPECT_EQ(ValidateTamselILTImageHeader(kSubsystem, 0x1077, p, image.size(), 2), 0);        // no entries
    EXPECT_EQ(ValidateCorsacILTImageHeader(kSubsystem, 0x1077, p, image.size(), 2), 505);      // zero slots
    // "KILT" is accepted as a signature too. The bytes are overwritten in place without resizing
    // the vector, so p stays valid.
    memcpy(image.data(), "KILT", 4);
    EXPECT_EQ(ValidateTamselILTImageHeader(kSubsystem, 0x1077, p, image.size(), 2), 0);
    memcpy(image.data(), "kfim", 4);
    EXPECT_EQ(ValidateTamselILTImageHeader(kSubsystem, 0x1077, p, image.size(), 2), 450);
    EXPECT_FALSE(ILT_Header_CompareSignature(NULL, 32));
}

TEST(HeaderValidators, FirstFamilyWithChipRevisionZeroSkipsVersionAndRevisions)
{
    flashimage::IltImage layout = layoutWith({entry(0x70, Bytes(64, 1), 0x41)});
    // Both the table version and the entry's revision 0x41 are now wrong. Chip revision 0 skips
    // the two checks; with 0x42 the answer is 506 and not 505, so the version is the one reported.
    layout.tableVersion = 6;
    Bytes image = flashimage::multibootImage(layout);
    EXPECT_EQ(ValidateILTImageHeader(kSubsystem, 0x1077, image.data(), image.size(), 0), 0);
    EXPECT_EQ(ValidateILTImageHeader(kSubsystem, 0x1077, image.data(), image.size(), 0x42), 506);
}

TEST(HeaderValidators, FittingEntryInFrontOfMisfitsPasses)
{
    flashimage::IltImage misfits = layoutWith({entry(0x70, Bytes(64, 1), 0x41), entry(0x70, Bytes(64, 1), 0x43)});
    Bytes image = flashimage::multibootImage(misfits);
    EXPECT_EQ(ValidateILTImageHeader(kSubsystem, 0x1077, image.data(), image.size(), 0x42), 505);
    // Revision 0 fits any chip. One fitting entry at the front is enough, although 0x41 and 0x43
    // still do not match 0x42. The image has to be built again because it does not follow changes
    // to the layout.
    misfits.entries.insert(misfits.entries.begin(), entry(0x70, Bytes(64, 1), 0));
    image = flashimage::multibootImage(misfits);
    EXPECT_EQ(ValidateILTImageHeader(kSubsystem, 0x1077, image.data(), image.size(), 0x42), 0);
}

TEST(RegionsToUpdate, OnlySignatureAndTableVersionFail)
{
    // The count of 4 passed below includes the closing zero.
    const SD_UINT32 sequence[] = {0x07, 0x01, 0xD1, 0};
    struct Case {
        const char* variant;
        SD_INT32 status;
    } cases[] = {{"", 0}, {"bad-table-signature", 450}, {"table-version-6", 506}, {"too-many-entries", 0},
                 {"entries-past-end", 0}};
    typedef SD_INT32 (*Counter)(const SD_UINT8*, SD_UINT32, const SD_UINT32*, SD_UINT16, SD_UINT16);
    const Counter counters[] = {ValidateILTImageRegionsToUpdate, ValidateTamselILTImageRegionsToUpdate,
                                ValidateOndraILTImageRegionsToUpdate, ValidateCorsacILTImageRegionsToUpdate,
                                ValidateToveILTImageRegionsToUpdate};
    for (const Case& c : cases) {
        Bytes image = presetImage("tove", c.variant);
        for (Counter counter : counters)
            EXPECT_EQ(counter(image.data(), image.size(), sequence, 4, 2), c.status) << c.variant;
    }
    EXPECT_EQ(ValidateToveILTImageRegionsToUpdate(NULL, 0, sequence, 4, 2), 0);
}

TEST(RegionLength, FirstEntryOfTheCodeDecides)
{
    // The limit is inclusive and is held against the first 0x13 entry: 0x100 passes although the
    // second entry is larger, and 0xFF fails. A code not in the table passes even with a limit of
    // 0.
    Bytes image = flashimage::multibootImage(layoutWith({entry(0x13, Bytes(0x100, 0)), entry(0x13, Bytes(0x400, 0))}));
    EXPECT_EQ(ValidateILTRegionLen(image.data(), image.size(), 0x13, 0x100), 0);
    EXPECT_EQ(ValidateILTRegionLen(image.data(), image.size(), 0x13, 0xFF), -4);
    EXPECT_EQ(ValidateILTRegionLen(image.data(), image.size(), 0x14, 0), 0);
    EXPECT_EQ(ValidateILTRegionLen(NULL, 0, 0x13, 0), 0);
}

TEST(Accessors, EntriesTimestampAndVersions)
{
    flashimage::IltImage layout = layoutWith({entry(0x07, Bytes(16, 0)), entry(0x01, Bytes(32, 0))});
    layout.imageVersion = {1, 2, 3};
    Bytes image = flashimage::multibootImage(layout);
    ILT_Region_t region;
    ASSERT_NE(ILT_Region_GetRegionByIndex(image.data(), image.size(), 1, &region), nullptr);
    EXPECT_EQ(region.regionType, 0x01);
    EXPECT_EQ(ILT_Region_GetOffset(&region), flashimage::iltComponentOffset(layout, 1));
    EXPECT_EQ(ILT_Region_GetRegionByIndex(image.data(), image.size(), 2, &region), nullptr);  // the timestamp
    ILT_Timestamp_t stamp;
    ASSERT_NE(ILT_Region_GetTimeStampEntry(image.data(), image.size(), &stamp), nullptr);
    EXPECT_EQ(stamp.dateYear, layout.buildYear);
    char text[16] = {0};
    EXPECT_STREQ(ILT_Header_GetImageVersion(image.data(), image.size(), text, sizeof(text)), "01.02.03");
    // One byte longer than the length passed and zeroed beforehand, so the six digits are followed
    // by a terminator for the string comparison.
    char digits[7] = {0};
    ILT_Header_GetImageVersionNoSeparator(image.data(), image.size(), digits, 6);
    EXPECT_STREQ(digits, "010203");
    MultibootVersions versions{};
    EXPECT_EQ(GetILTImageBuildDate(image.data(), image.size(), &versions), 0);
    EXPECT_EQ(versions.ImageBuildYear, layout.buildYear);
    image[0] = 'X';
    EXPECT_EQ(GetILTImageBuildDate(image.data(), image.size(), &versions), 450);
}

TEST(WholeTableWalk, BoundsOfEveryPart)
{
    flashimage::IltImage layout = layoutWith({entry(0x07, Bytes(16, 0))});
    Bytes image = flashimage::multibootImage(layout);
    // The exact length of the table, without the components. It is the smallest size the walk
    // accepts; one byte less must fail.
    SD_UINT32 table = static_cast<SD_UINT32>(flashimage::iltTableLength(layout));
    EXPECT_TRUE(ILT_ValidateILTHeader(image.data(), table));
    EXPECT_FALSE(ILT_ValidateILTHeader(image.data(), table - 1));
    EXPECT_FALSE(ILT_ValidateILTHeader(image.data(), 31));
    // Each defect goes into its own copy, so that the two refusals are independent.
    Bytes many = image;
    PutLe16(many.data() + 10, 257);
    EXPECT_FALSE(ILT_ValidateILTHeader(many.data(), many.size()));
    Bytes longList = image;
    // The list length is 10 bytes into the card type header, just as the entry count is 10 bytes
    // into the image header.
    PutLe16(longList.data() + flashimage::iltCardTypeHeaderOffset(layout) + 10, 1025);
    EXPECT_FALSE(ILT_ValidateILTHeader(longList.data(), longList.size()));
}

TEST(ImageStatusRecord, ResetOfSetTwoKeepsMaskAndGeneration)
{
    // Byte 1 starts at 7 and byte 5 at 0x05, values that the resets would not leave there by
    // chance, so the checks can tell kept bytes from rewritten ones.
    SD_UINT8 record[16] = {0, 7, 0, 1, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    SD_UINT8* p = record;
    resetImageStatusHeader(&p, 2);
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[1], 7);
    EXPECT_EQ(GetLe32(record + 12), 0xFACEFADEu);
    // The record must sum to zero with the signature included, so the reset has to work out the
    // checksum from the final contents.
    EXPECT_EQ(CoreValidateChecksum32(record, 16), 0);
    // Resetting set 1 writes 1 to both leading bytes and replaces the 7 that set 2 kept. The mask
    // 0x05 outlives both resets.
    resetImageStatusHeader(&p, 1);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[1], 1);
    EXPECT_EQ(getAuxImageStatusBitMap(record), 0x05);
    EXPECT_EQ(getAuxiliaryComponentBitmapMask(record, 2), 1);
    EXPECT_EQ(getAuxiliaryComponentBitmapMask(record, 8), 0xFF);
    EXPECT_EQ(validateImageStatusChecksum(record, 16, 8), 0u);
}

}  // namespace
