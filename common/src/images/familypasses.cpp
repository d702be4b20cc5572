// Component passes of the first converged family, R7V, Tamsel and Ondra multiboot images.
#include "familypasses.h"

#include "cardtypes.h"
#include "corelog.h"
#include "flashlayouttable.h"
#include "imagecomponents.h"
#include "pcirom.h"
#include "tolm.h"

namespace {

// Pointer to a byte member of MultibootVersions. It lets the tables below name the destination of
// a version number as data, so one walker can serve all type codes without a switch per family.
typedef SD_UINT8 MultibootVersions::*Field;

// Where one image kind stores its version, together with the text used for it in the log. Both
// pointers belong to the same version and are written together.
struct FieldPair {
    Field major;
    Field minor;
    const char* label;
};

// Marks an image kind that a type code does not accept. walkVersions tests the major pointer for
// null before it writes through either pointer, so a kNone entry ends the walk with
// WALK_INVALID_TYPE.
const FieldPair kNone = {nullptr, nullptr, nullptr};

// Builds both member names by token pasting: PAIR(EFIVersion, ...) yields NewEFIVersionMajor and
// NewEFIVersionMinor. A renamed member of MultibootVersions therefore breaks the build here,
// although a search for its full name does not find this use.
#define PAIR(name, label) {&MultibootVersions::New##name##Major, &MultibootVersions::New##name##Minor, label}

// Version fields of each image kind for one type code.
struct TypeRow {
    SD_UINT16 type;
    FieldPair bios, pxe, fcode, efi;
};

const FieldPair kPxe = PAIR(PxeBootVersion, "PXE NIC Boot Version");
const FieldPair kNicFCode = PAIR(NicFCodeVersion, "NIC FCode Version");
const FieldPair kNicEfi = PAIR(NicEfiVersion, "NIC EFI Version");
const FieldPair kBios = PAIR(BiosVersion, "BIOS Version");
const FieldPair kFCode = PAIR(FCodeVersion, "FCode Version");
const FieldPair kEfi = PAIR(EFIVersion, "EFI Version");
const FieldPair kFCoEBios = PAIR(FCoEBiosVersion, "FCoE BIOS Version");
const FieldPair kFCoEFCode = PAIR(FCoEFCodeVersion, "FCoE FCode Version");
const FieldPair kFCoEEfi = PAIR(FCoEEFIVersion, "FCoE EFI Version");
const FieldPair kiSCSIBios = {&MultibootVersions::NewiSCSIBiosVersionMajor, &MultibootVersions::NewiSCSIBiosVersionMinor,
                              "iSCSI BIOS Version"};
const FieldPair kiSCSIFCode = {&MultibootVersions::NewiSCSIFCodeVersionMajor,
                               &MultibootVersions::NewiSCSIFCodeVersionMinor, "iSCSI FCode Version"};
const FieldPair kiSCSIEfi = {&MultibootVersions::NewiSCSIEfiVersionMajor, &MultibootVersions::NewiSCSIEfiVersionMinor,
                             "iSCSI EFI Version"};

#undef PAIR

// The FCoE row has no PXE destination, so a PXE image in such a chain is refused as an invalid
// type, while the NIC row takes BIOS and PXE images into the same two fields.
const TypeRow kFirstFamilyRows[] = {
    {BOOT_TYPE_NIC, kPxe, kPxe, kNicFCode, kNicEfi},
    {BOOT_TYPE_FCOE, kBios, kNone, kFCode, kEfi},
};

// The partition row sends all four kinds to the NIC EFI fields. If such a chain holds several
// images, the version of the last one walked remains.
const TypeRow kR7VRows[] = {
    {BOOT_TYPE_R7V_NIC, kPxe, kPxe, kNicFCode, kNicEfi},
    {BOOT_TYPE_R7V_FCOE, kBios, kBios, kFCode, kEfi},
    {BOOT_TYPE_R7V_ISCSI, kiSCSIBios, kiSCSIBios, kiSCSIFCode, kiSCSIEfi},
    {BOOT_TYPE_R7V_NIC_PARTITION, kNicEfi, kNicEfi, kNicEfi, kNicEfi},
};

// FCoE has fields of its own here, because the plain BIOS, FCode and EFI fields belong to the FC
// type. In the two tables above, those plain fields hold the FCoE versions.
const TypeRow kTamselRows[] = {
    {BOOT_TYPE_TAMSEL_NIC, kPxe, kPxe, kNicFCode, kNicEfi},
    {BOOT_TYPE_TAMSEL_FCOE, kFCoEBios, kFCoEBios, kFCoEFCode, kFCoEEfi},
    {BOOT_TYPE_TAMSEL_ISCSI, kiSCSIBios, kiSCSIBios, kiSCSIFCode, kiSCSIEfi},
    {BOOT_TYPE_TAMSEL_FC, kBios, kBios, kFCode, kEfi},
};

const TypeRow kOndraRows[] = {
    {BOOT_TYPE_ONDRA_NIC, kPxe, kPxe, kNicFCode, kNicEfi},
    {BOOT_TYPE_ONDRA_FCOE, kFCoEBios, kFCoEBios, kFCoEFCode, kFCoEEfi},
    {BOOT_TYPE_ONDRA_ISCSI, kiSCSIBios, kiSCSIBios, kiSCSIFCode, kiSCSIEfi},
};

// The array length is deduced, so a row added to a table is found without a count or end marker to
// maintain. Null means that the family does not know the type code; the walker reports this once
// it meets an image of a known kind.
template <size_t N>
const TypeRow* findRow(const TypeRow (&rows)[N], SD_UINT16 type)
{
    for (const TypeRow& row : rows) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

// The field pair of the image's kind; *known is false for an image that is none of the four kinds.
const FieldPair* pairOf(const TypeRow* row, const Pci_Data_t* data, bool* known)
{
    *known = true;
    // The tests run in a fixed order and the first match wins. A null row still leaves *known
    // true, which lets the caller tell a wrong type code from an image of an unknown kind.
    if (IsBiosImage(data))
        return row != nullptr ? &row->bios : nullptr;
    if (IsPXEImage(data))
        return row != nullptr ? &row->pxe : nullptr;
    if (IsFcodeImage(data))
        return row != nullptr ? &row->fcode : nullptr;
    if (IsEfiImage(data))
        return row != nullptr ? &row->efi : nullptr;
    *known = false;
    // Reached with *known false, so this null means an unknown kind and not a missing row.
    return nullptr;
}

// Steps through a chain of PCI expansion ROM images, storing and logging the version of each,
// until one is flagged as last. Only that flag gives WALK_DONE; running out of bytes before it
// gives WALK_NO_IMAGE. Versions are stored as the walk goes, so after a failure v may already hold
// those of earlier images. A null v is allowed and merely skips the storing.
SD_UINT8 walkVersions(const char* name, const TypeRow* row, const SD_UINT8* buf, SD_UINT32 size,
                      PMultibootVersions v, SD_UINT16 type)
{
    SD_UINT64 at = 0;
    for (SD_INT32 number = 0;; number++) {
        // The size handed to the readers is what remains from this image on, not the whole chain.
        // With size 0xC000 and a first image of 0x8000 bytes, the second round has at = 0x8000 and
        // left = 0x4000.
        SD_UINT32 left = at < size ? static_cast<SD_UINT32>(size - at) : 0;
        const SD_UINT8* image = buf != nullptr ? buf + at : nullptr;
        Pci_Header_t header;
        Pci_Data_t data;
        // The order matters: ReadPciData takes the header that ReadPciHeader filled, and the PCIR
        // signature can be compared only after the data structure has been read. Short-circuiting
        // keeps a later test from using a structure that an earlier one failed to fill.
        if (!ReadPciHeader(image, left, &header) || header.signature[0] != 0x55 || header.signature[1] != 0xAA ||
            !ReadPciData(image, left, &header, &data) || !CompareSignature(data.signature, "PCIR")) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: Unable to read the PCI header of image %d.", name, number);
            return WALK_NO_IMAGE;
        }
        bool known = false;
        const FieldPair* pair = pairOf(row, &data, &known);
        // Must come before the test of pair, since pair is null in this case too and the image
        // would otherwise be reported as a wrong type code.
        if (!known) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: Unknown image", name);
            return WALK_UNKNOWN_IMAGE;
        }
        // Covers two cases: the type code has no row in the family's table, or its row holds kNone
        // for this kind of image.
        if (pair == nullptr || pair->major == nullptr) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: Invalid boot code type %04X", name, type);
            return WALK_INVALID_TYPE;
        }
        // The high byte is the major and the low byte the minor number. A revision level of 0x0312
        // gives 3 and 18, logged in decimal as 03.18.
        SD_UINT8 major = static_cast<SD_UINT8>(data.revisionlevel >> 8);
        SD_UINT8 minor = static_cast<SD_UINT8>(data.revisionlevel & 0xFF);
        // Two images of the same kind in one chain write the same fields, so the later one
        // replaces the earlier.
        if (v != nullptr) {
            v->*(pair->major) = major;
            v->*(pair->minor) = minor;
        }
        TolmLogMessage(CORE_MSG_DEBUG, "%s: %s : %02d.%02d", name, pair->label, major, minor);
        PrintDataStructure(&header, &data, number);
        SD_UINT32 length = GetImageLength(&data);
        // Keeps the walk inside the buffer and makes sure it ends. A length equal to left is
        // accepted, so at never passes size, and a zero length is refused on any image but the
        // last because at would then stay put and the loop would read the same image forever.
        if (length > left || (length == 0 && !IsLastImage(&data))) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: image %d of length %u does not fit the chain.", name, number,
                           length);
            return WALK_NO_IMAGE;
        }
        // Comes after the length test, so a last image that claims more bytes than remain is still
        // refused.
        if (IsLastImage(&data)) {
            TolmLogMessage(CORE_MSG_DEBUG, "Last image.");
            return WALK_DONE;
        }
        at += length;
    }
}

// Common signature of the PCI header checks, so that a rule can hold any of them. The third
// argument receives the device ID given to the validator.
typedef BOOL (*ChainCheck)(const SD_UINT8*, SD_UINT32, SD_UINT16);
// Common signature of the four version walkers. The last argument is the boot type code that
// selects the table row.
typedef SD_UINT8 (*Walker)(const SD_UINT8*, SD_UINT32, PMultibootVersions, SD_UINT16);

// Everything in which one boot code validator differs from another. The function names are kept
// beside the pointers purely for the log, and locator tells whether a layout table locator behind
// the boot code is checked as well.
struct BootCodeRule {
    const char* name;
    ChainCheck check;
    const char* checkName;
    Walker walk;
    const char* walkName;
    SD_UINT16 type;
    bool locator;
};

// Runs the steps of one rule in order: find the component, check its PCI headers, walk its
// versions and, where the rule asks for it, check the locator. The first failing step is logged
// and ends the run with FALSE. Since the walk comes before the locator check, v can be filled
// although the result is FALSE.
BOOL validateBootCode(const BootCodeRule& rule, const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                      SD_UINT16 deviceID, PMultibootVersions v)
{
    // Null means that the region does not lie within the buffer. The steps below rely on this
    // test, because they use the region's own size without comparing it with bufSize again.
    const SD_UINT8* p = ILT_Region_GetComponent(buffer, bufSize, region);
    if (p == nullptr) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: component outside the image!", rule.name);
        return FALSE;
    }
    SD_UINT32 size = ILT_Region_GetSize(region);
    // The check gets the caller's deviceID, whereas the walk below uses rule.type. The validators
    // called in this file pass the same boot type constant for both.
    if (!rule.check(p, size, deviceID)) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: %s Failed!", rule.name, rule.checkName);
        return FALSE;
    }
    // Every result other than WALK_DONE fails the component, including a chain that is readable
    // but has no image flagged as last.
    if (rule.walk(p, size, v, rule.type) != WALK_DONE) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: %s Failed!", rule.name, rule.walkName);
        return FALSE;
    }
    if (!rule.locator)
        return TRUE;
    // A null end means there is nothing to check, and the component passes without a locator.
    const SD_UINT8* end = GetBootCodeEnd(p, size);
    if (end == nullptr)
        return TRUE;
    // The size passed is what is left between the end of the boot code and the end of the
    // component. For a component of 0x10000 bytes whose boot code ends at 0xF000, that is 0x1000.
    if (!ValidateFLTLocator(end, static_cast<SD_UINT32>(p + size - end))) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: Unable to validate FLTDS.", rule.name);
        return FALSE;
    }
    return TRUE;
}

// The # operator turns the check and walk arguments into the names shown in the log, so pointer
// and logged name cannot drift apart. The first argument is typed by hand and has to match the
// validator that uses the rule.
#define BOOT_RULE(name, check, walk, type, locator) {name, check, #check, walk, #walk, type, locator}

// The first family and the R7V rules check the locator, except for the R7V partition; the Tamsel
// and Ondra rules do not.
const BootCodeRule kNicRule =
    BOOT_RULE("ValidateNICBootCode", ValidateNICPciHeaders, GetImageVersions, BOOT_TYPE_NIC, true);
const BootCodeRule kFCoERule =
    BOOT_RULE("ValidateFCoEBootCode", ValidateFCoEPciHeaders, GetImageVersions, BOOT_TYPE_FCOE, true);
const BootCodeRule kR7VNicRule =
    BOOT_RULE("ValidateR7VNICBootCode", ValidateNICPciHeaders, GetR7VImageVersions, BOOT_TYPE_R7V_NIC, true);
const BootCodeRule kR7VFCoERule =
    BOOT_RULE("ValidateR7VFCoEBootCode", ValidateFCoEPciHeaders, GetR7VImageVersions, BOOT_TYPE_R7V_FCOE, true);
const BootCodeRule kR7ViSCSIRule = BOOT_RULE("ValidateR7ViSCSIBootCode", ValidateiSCSIPciHeaders,
                                             GetR7VImageVersions, BOOT_TYPE_R7V_ISCSI, true);
const BootCodeRule kR7VPartitionRule = BOOT_RULE("ValidateR7VNICPartition", ValidateNICPartitionPciHeaders,
                                                 GetR7VImageVersions, BOOT_TYPE_R7V_NIC_PARTITION, false);
const BootCodeRule kTamselNicRule = BOOT_RULE("ValidateTamselNICBootCode", ValidateNICPciHeaders,
                                              GetTamselImageVersions, BOOT_TYPE_TAMSEL_NIC, false);
const BootCodeRule kTamselFCoERule = BOOT_RULE("ValidateTamselFCoEBootCode", ValidateFCoEPciHeaders,
                                               GetTamselImageVersions, BOOT_TYPE_TAMSEL_FCOE, false);
const BootCodeRule kTamseliSCSIRule = BOOT_RULE("ValidateTamseliSCSIBootCode", ValidateiSCSIPciHeaders,
                                                GetTamselImageVersions, BOOT_TYPE_TAMSEL_ISCSI, false);
// Uses the same header check as FCoE. What sets FC apart is the type code, which makes the walker
// store into the plain BIOS, FCode and EFI fields.
const BootCodeRule kTamselFCRule = BOOT_RULE("ValidateTamselFCBootCode", ValidateFCoEPciHeaders,
                                             GetTamselImageVersions, BOOT_TYPE_TAMSEL_FC, false);
const BootCodeRule kOndraNicRule = BOOT_RULE("ValidateOndraNICBootCode", ValidateNICPciHeaders,
                                             GetOndraImageVersions, BOOT_TYPE_ONDRA_NIC, false);
const BootCodeRule kOndraFCoERule = BOOT_RULE("ValidateOndraFCoEBootCode", ValidateFCoEPciHeaders,
                                              GetOndraImageVersions, BOOT_TYPE_ONDRA_FCOE, false);
const BootCodeRule kOndraiSCSIRule = BOOT_RULE("ValidateOndraiSCSIBootCode", ValidateiSCSIPciHeaders,
                                               GetOndraImageVersions, BOOT_TYPE_ONDRA_ISCSI, false);

#undef BOOT_RULE

// For regions whose content is not examined. The 0 tells runPass to go on, and the region counts
// as validated.
SD_INT16 accepted(const char* name, const char* what)
{
    TolmLogMessage(CORE_MSG_DEBUG, "%s: %s", name, what);
    return 0;
}

// An unknown region type is logged but is no failure: 0 is returned, so an image with additional
// region types still passes and the region is included in the count.
SD_INT16 unrecognized(const char* name, const ILT_Region_t* region)
{
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Unrecognized Image Type... 0x%x", name, region->regionType);
    return 0;
}

// Turns a validator's BOOL into the convention of the passes, where 0 is success and a negative
// code names the failed component.
SD_INT16 status(BOOL valid, SD_INT16 failure)
{
    return valid ? 0 : failure;
}

// Like the two functions below, logs the values even when v is null; the null test guards the
// storing alone.
void recordImageVersion(const char* name, const ILT_Header_t& header, PMultibootVersions v)
{
    if (v != nullptr) {
        v->NewMultibootVersionMajor = header.imageVersion[0];
        v->NewMultibootVersionMinor = header.imageVersion[1];
        v->NewMultibootVersionSubMinor = header.imageVersion[2];
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Flash Image Version: %02d.%02d.%02d", name, header.imageVersion[0],
                   header.imageVersion[1], header.imageVersion[2]);
}

void recordFFVersion(const char* name, const ILT_Header_t& header, PMultibootVersions v)
{
    if (v != nullptr) {
        v->NewFFVersionMajor = header.ffvMajor;
        v->NewFFVersionMinor = header.ffvMinor;
        v->NewFFVrsionSubBuild = header.ffvSubminor;
        v->NewFFVrsionBuild = header.ffvBuild;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: FFV Version: %02d.%02d.%02d.%02d", name, header.ffvMajor, header.ffvMinor,
                   header.ffvSubminor, header.ffvBuild);
}

void recordBuildDate(const char* name, const ILT_Header_t& header, PMultibootVersions v)
{
    if (v != nullptr) {
        v->ImageBuildMonth = header.imageBuildMonth;
        v->ImageBuildDay = header.imageBuildDay;
        v->ImageBuildYear = header.imageBuildYear;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Flash Image Build Date: %02d/%02d/%02d", name, header.imageBuildMonth,
                   header.imageBuildDay, header.imageBuildYear);
}

// Selects the region dispatcher in dispatch and the family-dependent steps in runPass. A new
// family needs a decision in both places.
enum class Family { First, R7V, Tamsel, Ondra };

// Chip revision is passed on for R7V alone, whose component validators take it as an argument. For
// Tamsel and Ondra, runPass has already compared it with each region's own revision.
SD_INT16 dispatch(Family family, const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                  PMultibootVersions v, SD_UINT16 chipRev)
{
    switch (family) {
    case Family::First:
        return ValidateImages(region, buffer, bufSize, v);
    case Family::R7V:
        return ValidateR7VImages(region, buffer, bufSize, v, chipRev);
    case Family::Tamsel:
        return ValidateTamselImages(region, buffer, bufSize, v);
    case Family::Ondra:
        return ValidateOndraImages(region, buffer, bufSize, v);
    }
    // Reached only by a value outside the enumeration. There is no default label, so compilers
    // that warn about unhandled enumerators can point here when a family is added.
    return 0;
}

// Shared pass over the layout table. It returns the number of regions that were accepted, -1 when
// the table cannot be read, or the code of the first failing component, after which no further
// region is looked at. Zero means that no region matched the card, so callers have to tell it from
// a positive count as well as from a negative error.
SD_INT16 runPass(const char* name, Family family, const SD_UINT8* buffer, SD_UINT32 bufSize, SD_INT16 cardType,
                 PMultibootVersions v, SD_UINT16 chipRev)
{
    ILT_Header_t header;
    // Nothing is stored in v before this test passes, since all header values come from this
    // table.
    if (!ILT_Header_Read(buffer, bufSize, &header) || header.numOfEntries > ILT_MAX_ENTRIES) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: Invalid image layout table!", name);
        return -1;
    }
    bool newer = family == Family::Tamsel || family == Family::Ondra;
    // Header versions and dates are stored before any region is validated, so they stay in v even
    // when the pass fails later.
    recordImageVersion(name, header, v);
    if (family == Family::Tamsel)
        recordFFVersion(name, header, v);
    if (newer)
        recordBuildDate(name, header, v);
    // The loop runs over this count, and an entry that cannot be fetched below fails the whole
    // pass instead of being skipped.
    SD_UINT32 count = ILT_Header_GetRegionCount(buffer, bufSize);
    SD_INT16 validated = 0;
    for (SD_UINT32 i = 0; i < count; i++) {
        ILT_Region_t region;
        if (ILT_Region_GetRegionByIndex(buffer, bufSize, i, &region) == nullptr) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: region entry %u outside the image!", name, i);
            return -1;
        }
        // Regions for other cards are skipped without being validated or counted, so a damaged
        // component meant for another card does not fail this pass.
        if (!CardTypeComapre(region.swapModeCardType, static_cast<SD_UINT16>(cardType)))
            continue;
        // Applies to Tamsel and Ondra, where one table can hold regions for different chip
        // revisions. The other two families never compare the region's revision here.
        if (newer && !HwRevComapre(chipRev, region.chipRev))
            continue;
        SD_INT16 result = dispatch(family, &region, buffer, bufSize, v, chipRev);
        if (result != 0) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: Validated failed!", name);
            return result;
        }
        validated++;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Validated %d images for cardtype %d", name, validated, cardType);
    return validated;
}

}  // namespace

// Binds the common walker to the first family's table; the three functions below do the same for
// theirs. A type code of another family finds no row and gives WALK_INVALID_TYPE at the first
// image of a known kind.
SD_UINT8 GetImageVersions(const SD_UINT8* buf, SD_UINT32 size, PMultibootVersions versions, SD_UINT16 type)
{
    return walkVersions("GetImageVersions", findRow(kFirstFamilyRows, type), buf, size, versions, type);
}

SD_UINT8 GetR7VImageVersions(const SD_UINT8* buf, SD_UINT32 size, PMultibootVersions versions, SD_UINT16 type)
{
    return walkVersions("GetR7VImageVersions", findRow(kR7VRows, type), buf, size, versions, type);
}

SD_UINT8 GetTamselImageVersions(const SD_UINT8* buf, SD_UINT32 size, PMultibootVersions versions, SD_UINT16 type)
{
    return walkVersions("GetTamselImageVersions", findRow(kTamselRows, type), buf, size, versions, type);
}

SD_UINT8 GetOndraImageVersions(const SD_UINT8* buf, SD_UINT32 size, PMultibootVersions versions, SD_UINT16 type)
{
    return walkVersions("GetOndraImageVersions", findRow(kOndraRows, type), buf, size, versions, type);
}

// Gives each rule an ordinary function with the shared signature, so the dispatchers can call it
// by name while all the logic stays in validateBootCode.
#define DEFINE_BOOT_CODE_VALIDATOR(function, rule)                                                           \
    BOOL function(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region, SD_UINT16 deviceID, \
                  PMultibootVersions pVersions)                                                              \
    {                                                                                                        \
        return validateBootCode(rule, buffer, bufSize, region, deviceID, pVersions);                         \
    }

DEFINE_BOOT_CODE_VALIDATOR(ValidateNICBootCode, kNicRule)
DEFINE_BOOT_CODE_VALIDATOR(ValidateFCoEBootCode, kFCoERule)
DEFINE_BOOT_CODE_VALIDATOR(ValidateR7VNICBootCode, kR7VNicRule)
DEFINE_BOOT_CODE_VALIDATOR(ValidateR7VFCoEBootCode, kR7VFCoERule)
DEFINE_BOOT_CODE_VALIDATOR(ValidateR7ViSCSIBootCode, kR7ViSCSIRule)
DEFINE_BOOT_CODE_VALIDATOR(ValidateR7VNICPartition, kR7VPartitionRule)
DEFINE_BOOT_CODE_VALIDATOR(ValidateTamselNICBootCode, kTamselNicRule)
DEFINE_BOOT_CODE_VALIDATOR(ValidateTamselFCoEBootCode, kTamselFCoERule)
DEFINE_BOOT_CODE_VALIDATOR(ValidateTamseliSCSIBootCode, kTamseliSCSIRule)
DEFINE_BOOT_CODE_VALIDATOR(ValidateTamselFCBootCode, kTamselFCRule)
DEFINE_BOOT_CODE_VALIDATOR(ValidateOndraNICBootCode, kOndraNicRule)
DEFINE_BOOT_CODE_VALIDATOR(ValidateOndraFCoEBootCode, kOndraFCoERule)
DEFINE_BOOT_CODE_VALIDATOR(ValidateOndraiSCSIBootCode, kOndraiSCSIRule)

#undef DEFINE_BOOT_CODE_VALIDATOR

SD_INT16 ValidateImages(const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                        PMultibootVersions v)
{
    // A null region is treated as nothing to do, not as an error. The other three dispatchers do
    // the same.
    if (region == nullptr)
        return 0;
    // The region type picks the validator and the failure code. Codes are not unique: 0x40 and
    // 0x41 both give -6, so the log is needed to tell which one failed.
    switch (region->regionType) {
    case 0x01:
        return status(ValidateRiscFirmwareImage(buffer, bufSize, region, v), -9);
    case 0x07:
        return status(ValidateFCoEBootCode(buffer, bufSize, region, BOOT_TYPE_FCOE, v), -8);
    case 0x2E:
        return status(ValidateNICBootCode(buffer, bufSize, region, BOOT_TYPE_NIC, v), -5);
    case 0x40:
        return status(ValidateMpiFirmwareImage(buffer, bufSize, region, v), -6);
    case 0x41:
        return status(ValidateMpiConfigParamImage(buffer, bufSize, region, v), -6);
    case 0x45:
        return status(ValidateEdcFirmwareImage(buffer, bufSize, region, v), -7);
    default:
        return unrecognized("ValidateImages", region);
    }
}

SD_INT16 ValidateR7VImages(const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                           PMultibootVersions v, SD_UINT16 adapterChipRev)
{
    if (region == nullptr)
        return 0;
    // Several validators here also take the adapter's chip revision. FCoE and iSCSI boot code
    // share -8, and types 0x74 and 0x97 go through the same firmware check.
    switch (region->regionType) {
    case 0x07:
        return status(ValidateR7VFCoEBootCode(buffer, bufSize, region, BOOT_TYPE_R7V_FCOE, v), -8);
    case 0x2E:
        return status(ValidateR7VNICBootCode(buffer, bufSize, region, BOOT_TYPE_R7V_NIC, v), -5);
    case 0x4F:
        return status(ValidateR7ViSCSIBootCode(buffer, bufSize, region, BOOT_TYPE_R7V_ISCSI, v), -8);
    case 0x70:
        return status(ValidateCRBinitImage(buffer, bufSize, region, v, adapterChipRev), -12);
    case 0x71:
        return accepted("ValidateR7VImages", "Board configuration accepted.");
    case 0x72:
        return status(ValidateBootloaderImage(buffer, bufSize, region, v, adapterChipRev), -10);
    case 0x73:
        return status(ValidatePegtuneImage(buffer, bufSize, region, v, adapterChipRev), -11);
    case 0x74:
    case 0x97:
        return status(ValidateR7VFirmwareImage(buffer, bufSize, region, v, adapterChipRev), -13);
    // Accepted without a log line. Without this case the result would still be 0, but the region
    // would be logged as unrecognized.
    case 0x81:
        return 0;
    default:
        return unrecognized("ValidateR7VImages", region);
    }
}

SD_INT16 ValidateTamselImages(const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                              PMultibootVersions v)
{
    if (region == nullptr)
        return 0;
    // Type 0x07 is FC boot code here, not FCoE as in the two dispatchers above; FCoE has moved to
    // 0xA2. FC and NIC boot code both report -5.
    switch (region->regionType) {
    case 0x01:
        return status(ValidateRiscFirmwareImageGeneric(buffer, bufSize, region, v, 32), -9);
    case 0x07:
        return status(ValidateTamselFCBootCode(buffer, bufSize, region, BOOT_TYPE_TAMSEL_FC, v), -5);
    case 0x2E:
        return status(ValidateTamselNICBootCode(buffer, bufSize, region, BOOT_TYPE_TAMSEL_NIC, v), -5);
    case 0x4F:
        return status(ValidateTamseliSCSIBootCode(buffer, bufSize, region, BOOT_TYPE_TAMSEL_ISCSI, v), -8);
    case 0x70:
        return status(ValidateCRBinitImageGeneric(buffer, bufSize, region, v), -12);
    case 0x72:
        return status(ValidateBootloaderImageGeneric(buffer, bufSize, region, v), -10);
    case 0x73:
        return status(ValidatePegtuneImageGeneric(buffer, bufSize, region, v), -11);
    case 0x97:
        return status(ValidateNicFirmwareImage(buffer, bufSize, region, v), -13);
    case 0xA2:
        return status(ValidateTamselFCoEBootCode(buffer, bufSize, region, BOOT_TYPE_TAMSEL_FCOE, v), -8);
    // Same check and failure code as type 0x01, but with 16 instead of 32 as the last argument.
    case 0xA4:
        return status(ValidateRiscFirmwareImageGeneric(buffer, bufSize, region, v, 16), -9);
    default:
        return unrecognized("ValidateTamselImages", region);
    }
}

SD_INT16 ValidateOndraImages(const ILT_Region_t* region, const SD_UINT8* buffer, SD_UINT32 bufSize,
                             PMultibootVersions v)
{
    if (region == nullptr)
        return 0;
    // Follows the Tamsel mapping but has no 0x07 case, so such a region is logged as unrecognized
    // and accepted. Types 0xA3 and 0xB1 are accepted without a look at their content.
    switch (region->regionType) {
    case 0x01:
        return status(ValidateRiscFirmwareImageGeneric(buffer, bufSize, region, v, 32), -9);
    case 0x2E:
        return status(ValidateOndraNICBootCode(buffer, bufSize, region, BOOT_TYPE_ONDRA_NIC, v), -5);
    case 0x4F:
        return status(ValidateOndraiSCSIBootCode(buffer, bufSize, region, BOOT_TYPE_ONDRA_ISCSI, v), -8);
    case 0x70:
        return status(ValidateCRBinitImageGeneric(buffer, bufSize, region, v), -12);
    case 0x72:
        return status(ValidateBootloaderImageGeneric(buffer, bufSize, region, v), -10);
    case 0x73:
        return status(ValidatePegtuneImageGeneric(buffer, bufSize, region, v), -11);
    case 0x97:
        return status(ValidateNicFirmwareImage(buffer, bufSize, region, v), -13);
    case 0xA2:
        return status(ValidateOndraFCoEBootCode(buffer, bufSize, region, BOOT_TYPE_ONDRA_FCOE, v), -8);
    case 0xA3:
        return accepted("ValidateOndraImages", "Mini-dump template accepted.");
    case 0xA4:
        return status(ValidateRiscFirmwareImageGeneric(buffer, bufSize, region, v, 16), -9);
    case 0xB1:
        return accepted("ValidateOndraImages", "Reset region accepted.");
    default:
        return unrecognized("ValidateOndraImages", region);
    }
}

// The unnamed third parameter is ignored in all four passes. The 0 for the chip revision has no
// effect, because the first family neither compares nor forwards it.
SD_INT16 ValidateImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16, SD_INT16 cardType,
                                 PMultibootVersions pVersions)
{
    return runPass("ValidateImageComponents", Family::First, buffer, bufSize, cardType, pVersions, 0);
}

// The revision is forwarded to the component validators and does not filter regions, unlike in the
// Tamsel and Ondra passes below.
SD_INT16 ValidateR7VImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16, SD_INT16 cardType,
                                    PMultibootVersions pVersions, SD_UINT16 adapterChipRev)
{
    return runPass("ValidateR7VImageComponents", Family::R7V, buffer, bufSize, cardType, pVersions, adapterChipRev);
}

SD_INT16 ValidateTamselImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16, SD_INT16 cardType,
                                       PMultibootVersions pVersions, SD_UINT16 adapterChipRev)
{
    return runPass("ValidateTamselImageComponents", Family::Tamsel, buffer, bufSize, cardType, pVersions,
                   adapterChipRev);
}

SD_INT16 ValidateOndraImageComponents(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16, SD_INT16 cardType,
                                      PMultibootVersions pVersions, SD_UINT16 adapterChipRev)
{
    return runPass("ValidateOndraImageComponents", Family::Ondra, buffer, bufSize, cardType, pVersions,
                   adapterChipRev);
}
