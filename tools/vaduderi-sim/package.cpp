// Package images of the store presets and their version-control file.
#include "package.h"

#include "bootcode.h"
#include "toveregions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

namespace vsim {

namespace {

using flashimage::Bytes;

// Selects the builder in build() and the version source in componentVersion(). A new kind needs a
// case in build(), which otherwise returns no bytes; componentVersion() has a default that derives
// the version from the multiboot version.
enum class Kind {
    Boot,          // BIOS, FCode and EFI images
    BootLocated,   // the same followed by the flash layout table locator
    R7VNicBoot,    // located boot code of the R7V NIC function
    R7VIscsiBoot,  // located boot code of the R7V iSCSI function
    Risc,          // RISC firmware header with the family code
    Edc,           // EDC PHY firmware
    Mpi,           // MPI firmware (EDC-style header)
    MpiRisc,       // MPI firmware or SoftROM with a RISC-style header
    MpiConfig,     // MPI configuration parameters
    CrbInit,       // trailer-signed, fixed or generic by size
    Bootloader,
    Pegtune,
    Nic,           // NIC firmware header
    Skt,           // signature region
    Head,          // board-configuration style version head
    TovePreload,   // Tove firmware preload area, signed and sealed for the preset
    ToveVdxBoard,  // Tove VDX board configuration
    ToveFcBoard,   // FC board configuration with its serdes table
    Vdx,           // VDX firmware and SoftROM
    Raw,           // no format
};

// One row of a family's table, from which layout() makes one image entry. The member order
// matters, because familyComponents fills the rows by position.
struct Component {
    uint16_t code;
    Kind kind;
    // Length passed to the builder; the tables give 0 for the four boot kinds, whose length
    // follows from their chain of images.
    size_t size;
    uint32_t supported = 0;  // RISC family code
    // Number of the card-type list that layout() fills with the subsystems this entry is for; the
    // default equals kAdapterCardType.
    uint16_t cardType = 1;
    bool current = false;  // at the flash's version in the newer image: its change would need a reboot
};

// Type 1 stands for the preset's own subsystem and type 2 for kOtherSubsystem. Entries of type 2
// put data for another board into the image, and flashComponents leaves them out.
constexpr uint16_t kAdapterCardType = 1;
constexpr uint16_t kOtherCardType = 2;
constexpr uint16_t kOtherSubsystem = 0x0FFF;
constexpr uint16_t kAdapterChipRevision = 0x02;  // chip.ChipType of every store port
constexpr uint32_t kFltAddress = 0x3F0000;
constexpr uint16_t kR7VNicDevice = 0x8020, kR7VIscsiDevice = 0x8022;  // boot-code type codes of R7V

// The names packageImage accepts; the empty one builds the image without changes. A name added
// here also needs a branch in applyToLayout, applyToFile or variantComponents, or it yields the
// ordinary file. The error text of writePackage lists the names in this order.
const std::vector<std::string> kVariants = {
    "",
    "bad-table-signature",
    "table-version-6",
    "short-file",
    "no-default-list",
    "wrong-chip-revision",
    "too-many-entries",
    "entries-past-end",
    "lists-past-end",
    "list-too-long",
    "component-past-end",
    "oversize-component",
    "mpicfg-oversize",
    "bad-trailer-signature",
    "bad-edc-cookie",
    "bad-mpicfg-checksum",
    "bad-skt-checksum",
    "bad-locator",
    "zero-length-pci-image",
    "bad-rom-signature",
    "bad-pcir",
    "newer-firmware",  // valid; the MPI and VDX firmware newer too, so a two-set update needs a reboot
};

// The row order becomes the order of entries in the image, and findKind's result is used as an
// index into both. Where a code occurs twice, the adapter's own row stands first, which findEntry
// depends on.
std::vector<Component> familyComponents(const Preset &preset) {
    switch (preset.chipType) {
    case 15:
        return {{0x07, Kind::BootLocated, 0}, {0x01, Kind::Risc, 0x400, 8}, {0x40, Kind::Mpi, 0x200},
                {0x41, Kind::MpiConfig, 0x600}, {0x45, Kind::Edc, 0x200}};
    // Three boot chains with a locator: 0x07 carries the preset's device ID, while 0x2E and 0x4F
    // carry the fixed IDs of the NIC and iSCSI functions.
    case 17:
        return {{0x07, Kind::BootLocated, 0}, {0x01, Kind::Risc, 0x400, 8},     {0x70, Kind::CrbInit, 0x4000},
                {0x72, Kind::Bootloader, 0x20000}, {0x73, Kind::Pegtune, 0x20000}, {0x97, Kind::Nic, 0x400},
                {0x2E, Kind::R7VNicBoot, 0},       {0x4F, Kind::R7VIscsiBoot, 0}};
    case 21:
        return {{0x07, Kind::Boot, 0},         {0x01, Kind::Risc, 0x400, 32},   {0xA4, Kind::Risc, 0x400, 16},
                {0x70, Kind::CrbInit, 0x1000}, {0x72, Kind::Bootloader, 0x2000}, {0x73, Kind::Pegtune, 0x2000},
                {0x97, Kind::Nic, 0x400},      {0xBA, Kind::Head, 0x100}};
    case 24:
        return {{0x07, Kind::Boot, 0}, {0x01, Kind::Risc, 0x400, 32}, {0x13, Kind::Head, 0x100},
                {0xBA, Kind::Head, 0x100}, {0xBA, Kind::Head, 0x100, 0, kOtherCardType}};
    // Code 0xBA occurs twice, once for each card type, so a reader has to choose by the subsystem
    // lists and not by the code alone. The rows ending in true keep the flash's version in the
    // newer image.
    case 25:
        return {{0x9E, Kind::Skt, 0x400},
                {0x07, Kind::Boot, 0},
                {0xE1, Kind::MpiRisc, 0x200, 0, kAdapterCardType, true},
                {0x01, Kind::Risc, 0x400, 64},
                {0xD1, Kind::Vdx, 0x200, 0, kAdapterCardType, true},
                {0xD2, Kind::Vdx, 0x200},
                {0xD3, Kind::MpiRisc, 0x200, 0, kAdapterCardType, true},
                {0x13, Kind::Head, 0x100},
                {0xBA, Kind::Head, 0x100},    {0xCF, Kind::Head, 0x100},
                {0xBA, Kind::Head, 0x100, 0, kOtherCardType}};
    case 26:
        return {{0x07, Kind::Boot, 0},         {0x01, Kind::Risc, 0x400, 32},   {0xA3, Kind::Risc, 0x400, 16},
                {0xB1, Kind::Raw, 0x100},      {0x70, Kind::CrbInit, 0x1000}, {0x72, Kind::Bootloader, 0x2000},
                {0x73, Kind::Pegtune, 0x2000}, {0x97, Kind::Nic, 0x400}};
    // Here it is 0xD1 that occurs twice; the last row is for the other card type.
    case 27:
        return {{0x07, Kind::Boot, 0},
                {0x11, Kind::Boot, 0},
                {0x01, Kind::Risc, 0x400, 128},
                {0x9E, Kind::Skt, 0x400},
                {0x13, Kind::TovePreload, 0x100, 0, kAdapterCardType, true},
                {0xBA, Kind::ToveFcBoard, 0x1400},
                {0xCF, Kind::ToveVdxBoard, 0x200, 0, kAdapterCardType, true},
                {0xD1, Kind::Vdx, 0x200, 0, kAdapterCardType, true},
                {0xD2, Kind::Vdx, 0x200},
                {0xD3, Kind::MpiRisc, 0x200, 0, kAdapterCardType, true},
                {0x101, Kind::MpiRisc, 0x200},
                {0x102, Kind::Head, 0x100, 0, kAdapterCardType, true},
                {0x103, Kind::Raw, 0x100},
                {0xD1, Kind::Vdx, 0x200, 0, kOtherCardType}};
    // An empty list is how hasPackageImage recognises a preset without a multiboot image.
    default:
        return {};
    }
}

// Newer means the minor number plus one, with the rest unchanged: 3.5.2 becomes 3.6.2. The cast
// keeps the result in 8 bits, so 255 would wrap to 0.
flashimage::Version3 version(const Version3 &v, bool newer) {
    return {v.major, static_cast<uint8_t>(v.minor + (newer ? 1 : 0)), v.subminor};
}

// Takes the numbers before and after the first dot, since atoi stops at the first character that
// is not a digit. "3.31" gives 3 and 31, or 3 and 32 when newer. Without a dot the minor number is
// 0; the third number is 0 in either case.
flashimage::Version3 biosVersion(const Preset &preset, bool newer) {
    const char *dot = strchr(preset.optionRomVersion, '.');
    Version3 bios = {static_cast<uint8_t>(atoi(preset.optionRomVersion)),
                     static_cast<uint8_t>(dot != nullptr ? atoi(dot + 1) : 0), 0};
    return version(bios, newer);
}

// The preload area the store's template regions give a Tove adapter's flash.
constexpr flashimage::Version3 kTovePreloadVersion = {1, 0, 0};

flashimage::Version3 componentVersion(const Preset &preset, const Component &c, bool newer) {
    // A component marked current keeps the flash's version even inside a newer image, so an image
    // can hold raised and unchanged versions side by side.
    newer = newer && !c.current;
    switch (c.kind) {
    case Kind::TovePreload:
        // Fixed whatever newer says, so this version stays equal to that of the area already in
        // flash.
        return kTovePreloadVersion;
    case Kind::Risc:
        return version(preset.flashFirmware, newer);
    case Kind::Mpi:
    case Kind::MpiRisc:
        // Major 0 marks a preset without an MPI version; 1.0.0 takes its place, or 1.1.0 when
        // newer.
        return version(preset.mpi.major == 0 ? Version3{1, 0, 0} : preset.mpi, newer);
    default:
        // The major number is fixed at 1 and the rest follows the multiboot version: 2.4.7 gives
        // 1.4.7, and 1.5.7 when newer.
        return version({1, preset.multiboot.minor, preset.multiboot.subminor}, newer);
    }
}

// Boot images of the PCI function with the given device ID.
Bytes bootChain(const Preset &preset, bool newer, bool located, uint16_t device) {
    flashimage::Version3 bios = biosVersion(preset, newer);
    flashimage::Version3 efi = version(preset.efi, newer), fcode = version(preset.fcode, newer);
    const uint16_t vendor = flashimage::kMultibootVendor;
    // The BIOS image comes first, so the variants that damage the start of the chain hit its
    // header.
    Bytes chain = flashimage::pciChain({flashimage::pciImageOf(flashimage::kCodeBios, vendor, device, bios.major, bios.minor, 2),
                                        flashimage::pciImageOf(flashimage::kCodeFCode, vendor, device, fcode.major, fcode.minor, 2),
                                        flashimage::pciImageOf(flashimage::kCodeEfi, vendor, device, efi.major, efi.minor, 2)});
    // The locator must stay the last thing in the data, because the bad-locator variant finds it
    // by counting back from the end.
    if (located) {
        Bytes locator = flashimage::fltLocator(kFltAddress);
        chain.insert(chain.end(), locator.begin(), locator.end());
    }
    return chain;
}

// The length is a parameter apart from c.size so that the oversize variants can ask for a longer
// but otherwise regular component. The boot kinds ignore it. Versions come from componentVersion,
// except in the boot chains, which work out one version for each image.
Bytes build(const Preset &preset, const Component &c, bool newer, size_t size) {
    flashimage::Version3 v = componentVersion(preset, c, newer);
    switch (c.kind) {
    case Kind::Boot:
        return bootChain(preset, newer, false, preset.deviceId);
    case Kind::BootLocated:
        return bootChain(preset, newer, true, preset.deviceId);
    case Kind::R7VNicBoot:
        return bootChain(preset, newer, true, kR7VNicDevice);
    case Kind::R7VIscsiBoot:
        return bootChain(preset, newer, true, kR7VIscsiDevice);
    case Kind::Risc:
        return flashimage::riscComponent(v, c.supported, size);
    case Kind::Edc:
        return flashimage::edcComponent(v, 0x5555BBBB, 0x20000008, size);
    case Kind::Mpi:
        return flashimage::mpiComponent(v, 0x10000008, size);
    case Kind::MpiRisc:
        // Uses the same header as Risc but with family code 0, since the MpiRisc rows carry no
        // family code.
        return flashimage::riscComponent(v, 0, size);
    case Kind::MpiConfig:
        return flashimage::mpiConfigComponent(v, flashimage::kMultibootVendor, preset.subSystemId, size);
    case Kind::CrbInit:
        return flashimage::trailerComponent(flashimage::kSignatureCrbInit, v, size);
    case Kind::Bootloader:
        return flashimage::trailerComponent(flashimage::kSignatureBootloader, v, size);
    case Kind::Pegtune:
        return flashimage::trailerComponent(flashimage::kSignaturePegtune, v, size);
    case Kind::Nic:
        return flashimage::nicFirmwareComponent(v, size);
    case Kind::Skt:
        return flashimage::sktComponent(v, flashimage::kMultibootVendor, preset.subSystemId, size);
    case Kind::Head:
        return flashimage::versionHeadComponent(v, 0, size);
    case Kind::TovePreload:
        return flashimage::tovePreloadArea({v, 0, flashimage::kMultibootVendor, preset.subSystemId, size});
    case Kind::ToveVdxBoard:
        return flashimage::toveVdxBoardConfig({v, 0, flashimage::kMultibootVendor, preset.subSystemId, size});
    case Kind::ToveFcBoard:
        return flashimage::toveFcBoardConfig({v, 0, flashimage::kMultibootVendor, preset.subSystemId, size});
    case Kind::Vdx:
        return flashimage::vdxComponent(v, 0, size);
    case Kind::Raw:
        return Bytes(size, 0x5A);
    }
    // Not reached for the enumerators above, which all return. The switch has no default, so a
    // compiler with switch warnings can point out a new kind that lacks a case.
    return {};
}

// Returns 0 when the preset has no region with this code. Callers must treat that as unknown and
// not as a limit: one skips the component, the other falls back to a fixed size.
uint32_t regionSize(const Preset &preset, uint32_t code) {
    for (const RegionSpec &region : *preset.regions) {
        if (region.code == code) return region.size;
    }
    return 0;
}

// Builds the image description in memory; multibootImage turns it into bytes later. Entries are
// added one for each component and in the same order, so an index into components is also an index
// into image.entries.
flashimage::IltImage layout(const Preset &preset, bool newer, const std::vector<Component> &components) {
    flashimage::IltImage image;
    image.imageVersion = version(preset.multiboot, newer);
    image.ffv[0] = preset.multiboot.major;
    // Repeats the step that version() makes, so these three bytes agree with imageVersion.
    image.ffv[1] = static_cast<uint8_t>(preset.multiboot.minor + (newer ? 1 : 0));
    image.ffv[2] = preset.multiboot.subminor;
    for (const Component &c : components) {
        flashimage::IltEntry entry;
        entry.regionType = c.code;
        entry.version = componentVersion(preset, c, newer);
        entry.cardType = c.cardType;
        entry.data = build(preset, c, newer, c.size);
        image.entries.push_back(entry);
    }
    flashimage::CardTypeEntry adapter{flashimage::kMultibootVendor, preset.deviceId, flashimage::kMultibootVendor,
                                      preset.subSystemId};
    flashimage::CardTypeEntry other{flashimage::kMultibootVendor, preset.deviceId, flashimage::kMultibootVendor,
                                    kOtherSubsystem};
    // List 0 names both subsystems, with the adapter's last. The no-default-list variant removes
    // the last element and so depends on this order.
    image.lists = {{0, {other, adapter}}, {kAdapterCardType, {adapter}}, {kOtherCardType, {other}}};
    return image;
}

// Stores the low 16 bits with the low byte first, so 1025 (0x0401) becomes 01 04. A position whose
// two bytes do not fit in the file is ignored.
void put16(Bytes &image, size_t at, uint32_t value) {
    if (at + 2 > image.size()) return;
    image[at] = static_cast<uint8_t>(value);
    image[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Returns the first entry with the code, or -1. With codes that occur twice, this is the entry for
// the adapter's own card type.
int findEntry(const flashimage::IltImage &image, uint16_t code) {
    for (size_t i = 0; i < image.entries.size(); i++) {
        if (image.entries[i].regionType == code) return static_cast<int>(i);
    }
    return -1;
}

// Searches the components, yet callers apply the index to image.entries; this holds as long as
// layout() made the image from the same list.
int findKind(const std::vector<Component> &components, Kind kind) {
    for (size_t i = 0; i < components.size(); i++) {
        if (components[i].kind == kind) return static_cast<int>(i);
    }
    return -1;
}

// Changes made to the layout before the file is built; a variant that does not apply changes nothing.
void applyToLayout(const Preset &preset, const std::string &variant, const std::vector<Component> &components,
                   flashimage::IltImage &image) {
    // The branches exclude each other, so one variant makes one change. Names meant for
    // applyToFile or variantComponents match nothing here.
    if (variant == "table-version-6") {
        image.tableVersion = 6;
    } else if (variant == "no-default-list") {
        // Takes the adapter's subsystem out of list 0; the other subsystem stays, as does list 1
        // with the adapter.
        image.lists[0].entries.pop_back();
    } else if (variant == "wrong-chip-revision") {
        // CRB init fits only its own chip revision; the Corsac and Tove lists' 0x67 fits none.
        int crb = findEntry(image, 0x70);
        // Families without a 0x70 entry get one appended at the end, which leaves the indexes of
        // the existing entries as they were. Chip types 15 and 24 receive code 0x70, and 25 and 27
        // receive 0x67.
        if (crb < 0) {
            flashimage::IltEntry entry;
            entry.regionType = preset.chipType >= 25 ? 0x67 : 0x70;
            entry.data = flashimage::trailerComponent(flashimage::kSignatureCrbInit, image.imageVersion, 0x4000);
            image.entries.push_back(entry);
            crb = static_cast<int>(image.entries.size() - 1);
        }
        // The store's ports have revision 2, so the entry now asks for 3.
        image.entries[crb].chipRev = kAdapterChipRevision + 1;
    } else if (variant == "oversize-component") {
        // Takes the first component that has a region of at most 0x10000 bytes and builds it 16
        // bytes longer than that region: 0x8000 gives 0x8010. The boot kinds named here are passed
        // over because build() ignores the size for them. The return keeps the change to a single
        // entry.
        for (size_t i = 0; i < components.size(); i++) {
            uint32_t limit = regionSize(preset, components[i].code);
            if (components[i].kind != Kind::Boot && components[i].kind != Kind::BootLocated && limit != 0 &&
                limit <= 0x10000) {
                image.entries[i].data = build(preset, components[i], true, limit + 0x10);
                return;
            }
        }
    } else if (variant == "mpicfg-oversize") {
        int at = findKind(components, Kind::MpiConfig);
        if (at < 0) return;
        // Sixteen bytes more than 64 KiB, whatever the region's size. The component is built anew
        // instead of being padded, so its builder knows the real length.
        image.entries[at].data = build(preset, components[at], true, 0x10010);
    } else if (variant == "bad-trailer-signature") {
        int at = findKind(components, Kind::Bootloader);
        if (at < 0) return;
        Bytes &data = image.entries[at].data;
        // Flips one bit 32 bytes before the end. The family tables give bootloaders at least
        // 0x2000 bytes, so the index stays inside the data.
        data[data.size() - 32] ^= 0x01;
    } else if (variant == "bad-edc-cookie") {
        int at = findKind(components, Kind::Edc);
        if (at < 0) return;
        image.entries[at].data[0] ^= 0x01;
    } else if (variant == "bad-mpicfg-checksum") {
        int at = findKind(components, Kind::MpiConfig);
        if (at < 0) return;
        // The change comes after the builder has finished the block, so its contents no longer
        // match what the builder worked out for them. The signature region below is treated the
        // same way.
        image.entries[at].data[4] ^= 0x01;
    } else if (variant == "bad-skt-checksum") {
        int at = findKind(components, Kind::Skt);
        if (at < 0) return;
        image.entries[at].data[8] ^= 0x01;
    } else if (variant == "bad-locator") {
        int at = findKind(components, Kind::BootLocated);
        if (at < 0) return;
        Bytes &data = image.entries[at].data;
        // Overwrites the fourth of the last 16 bytes, which lie in the locator that bootChain
        // appended. Families whose 0x07 row has no locator have returned above.
        data[data.size() - 16 + 3] = 'X';
    } else if (variant == "zero-length-pci-image" || variant == "bad-rom-signature" || variant == "bad-pcir") {
        int at = findEntry(image, 0x07);
        if (at < 0) return;
        Bytes &chain = image.entries[at].data;
        if (variant == "zero-length-pci-image") {
            // A PCI ROM image gives its length twice, in header byte 2 and in the 16-bit field at
            // 0x10 of its PCI data structure. Both are cleared so that neither yields a usable
            // length.
            chain[2] = 0;
            chain[flashimage::kPciDataOffset + 0x10] = 0;
            chain[flashimage::kPciDataOffset + 0x11] = 0;
        } else if (variant == "bad-rom-signature") {
            // A PCI ROM starts with the bytes 55 AA; the second one becomes AB.
            chain[1] = 0xAB;
        } else {
            // Turns the "PCIR" signature of the first image's data structure into "PCIX".
            chain[flashimage::kPciDataOffset + 3] = 'X';
        }
    }
}

// Changes made to the built file.
void applyToFile(const std::string &variant, const flashimage::IltImage &image, Bytes &file) {
    // These changes need the finished bytes: offsets are taken from the built file, and the image
    // serves to work them out.
    if (variant == "bad-table-signature") {
        file[3] = 'X';
    } else if (variant == "short-file") {
        file.resize(31);
    } else if (variant == "too-many-entries") {
        // Raises the stored count to 257 without adding entries, so the count no longer agrees
        // with the table.
        put16(file, 10, 257);
    } else if (variant == "entries-past-end") {
        // Cuts the file 16 bytes into the third entry. Each family table has at least five rows,
        // so this shortens the file and never extends it.
        file.resize(flashimage::iltEntryOffset(2) + 16);
    } else if (variant == "lists-past-end") {
        file.resize(flashimage::iltCardTypeHeaderOffset(image) + 8 + 4);
    } else if (variant == "list-too-long") {
        // Writes a count of 1025 while the list itself keeps its few elements.
        put16(file, flashimage::iltCardTypeHeaderOffset(image) + 8 + 2, 1025);
    } else if (variant == "component-past-end") {
        // Prefers 0xD1, which chip types 25 and 27 have; the other families fall back to 0x01,
        // which is in every table.
        int at = findEntry(image, 0xD1);
        if (at < 0) at = findEntry(image, 0x01);
        if (at >= 0)
            put16(file, flashimage::iltEntryOffset(static_cast<size_t>(at)) + 8,
                  static_cast<uint32_t>(file.size() >> 16) + 1);
    }
}

// Minor and sub numbers are padded to two digits: 3.5.2 gives "3.05.02", or "3.05" without the sub
// number.
std::string versionText(const flashimage::Version3 &v, bool withSub) {
    char text[32];
    if (withSub)
        snprintf(text, sizeof text, "%d.%02d.%02d", v.major, v.minor, v.sub);
    else
        snprintf(text, sizeof text, "%d.%02d", v.major, v.minor);
    return text;
}

}  // namespace

const std::vector<std::string> &packageVariants() { return kVariants; }

bool hasPackageImage(const Preset &preset) { return !familyComponents(preset).empty(); }

std::string packageFileName(const Preset &preset) { return std::string(preset.name) + ".mbi"; }

// The family's components as the variant builds them.
std::vector<Component> variantComponents(const Preset &preset, const std::string &variant) {
    // Works on a copy of the table. Clearing current lets the marked components take the newer
    // version too, apart from the Tove preload area with its fixed one.
    std::vector<Component> components = familyComponents(preset);
    if (variant == "newer-firmware")
        for (Component &c : components) c.current = false;
    return components;
}

// Gives the layout without the changes of applyToLayout. Of the variant names, "newer-firmware"
// alone makes a difference here, and an unknown name is not reported.
flashimage::IltImage packageLayout(const Preset &preset, bool newer, const std::string &variant) {
    return layout(preset, newer, variantComponents(preset, variant));
}

// The order is fixed: describe the image, change the description, build the bytes, change the
// bytes. False means an unknown variant or a preset without components, and file is then left
// untouched.
bool packageImage(const Preset &preset, const std::string &variant, Bytes &file, bool newer) {
    std::vector<Component> components = variantComponents(preset, variant);
    bool known = false;
    for (const std::string &name : kVariants) known = known || name == variant;
    if (components.empty() || !known) return false;
    flashimage::IltImage image = layout(preset, newer, components);
    applyToLayout(preset, variant, components, image);
    file = flashimage::multibootImage(image);
    applyToFile(variant, image, file);
    return true;
}

// The contents that match the preset's present flash: the same builders as for a package, with
// newer off and without variants.
std::map<uint32_t, Bytes> flashComponents(const Preset &preset) {
    std::map<uint32_t, Bytes> contents;
    for (const Component &c : familyComponents(preset)) {
        // Rows for the other card type are skipped, so code 0xD1 of chip type 27 yields the
        // adapter's component. If a code came twice for the adapter, the first row would win.
        if (c.cardType == kAdapterCardType && contents.count(c.code) == 0) contents[c.code] = build(preset, c, false, c.size);
    }
    return contents;
}

namespace {

constexpr int kLastOlderChipType = 13;
constexpr uint32_t kOlderFirmwareOffset = 0x80000;
constexpr uint32_t kOlderFirmwareSize = 0x40000;
constexpr size_t kBootCodeFileSize = 0x20000;

// One test after the write also covers a failed open, because a stream that did not open ignores
// the write and stays failed. The directory must exist already, as ofstream does not create it.
bool writeFile(const std::string &path, const Bytes &bytes, std::string *error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out && error) *error = "cannot write " + path;
    return static_cast<bool>(out);
}

// The columns must stay in the order of the heading line in writePackage. BIOS, EFI and FCode are
// written without the sub number, firmware and multiboot with it.
std::string row(const Preset &preset, const std::string &file, const flashimage::Version3 &bios,
                const flashimage::Version3 &efi, const flashimage::Version3 &fcode,
                const flashimage::Version3 &firmware, const flashimage::Version3 &multiboot) {
    char line[256];
    snprintf(line, sizeof line, "0x%04X,0x%04X,%s,%s,%s,%s,%s,%s,%s\n", preset.subSystemId,
             flashimage::kMultibootVendor, preset.model, versionText(bios, false).c_str(),
             versionText(efi, false).c_str(), versionText(fcode, false).c_str(), versionText(firmware, true).c_str(),
             file.c_str(), versionText(multiboot, true).c_str());
    return line;
}

// Chip types 5 and 8 to 13 take the whole image, the others up to 7 the boot-code file.
bool takesWholeImage(const Preset &preset) { return preset.chipType == 5 || preset.chipType >= 8; }

flashimage::BootCodeSet bootCodeSet(const Preset &preset, bool newer) {
    flashimage::BootCodeSet set;
    set.deviceId = preset.deviceId;
    set.ssvid = flashimage::kMultibootVendor;
    set.model = preset.model;
    set.bios = biosVersion(preset, newer);
    // Major 0 means the preset has no such image; the field then keeps its default. The next line
    // does the same for FCode.
    if (preset.efi.major != 0) set.efi = version(preset.efi, newer);
    if (preset.fcode.major != 0) set.fcode = version(preset.fcode, newer);
    return set;
}

// The older preset's files and its row: the boot-code file, or the firmware file and the whole image
// (boot code up to the firmware offset, the firmware behind it, erased to the end of its region).
bool writeOlderPackage(const std::string &dir, const Preset &preset, bool newer, std::string &lines,
                       std::string *error) {
    flashimage::BootCodeSet set = bootCodeSet(preset, newer);
    // A boot-code file contains no firmware, so its row must keep the preset's firmware version;
    // it rises only with the whole image.
    flashimage::Version3 firmware = version(preset.flashFirmware, newer && takesWholeImage(preset));
    std::string name = std::string(preset.name) + (takesWholeImage(preset) ? ".img" : ".bc");
    Bytes file;
    if (takesWholeImage(preset)) {
        char digits[8];
        // The device ID as four upper-case hex digits, so 0x2A gives "002A".
        snprintf(digits, sizeof digits, "%04X", preset.deviceId);
        Bytes risc = flashimage::riscFirmware(digits, firmware);
        if (!writeFile(dir + "/" + preset.name + ".fw", risc, error)) return false;
        // Presets that list no region 0x01 get the fixed size instead.
        uint32_t firmwareSize = regionSize(preset, 0x01) ? regionSize(preset, 0x01) : kOlderFirmwareSize;
        file = flashimage::bootCodeChain(set, kOlderFirmwareOffset);
        // Fills with 0xFF, the value of erased flash, up to the end of the firmware region:
        // 0x80000 + 0x40000 = 0xC0000 bytes with the fixed size. The copy below needs the firmware
        // to fit in that region.
        file.resize(kOlderFirmwareOffset + firmwareSize, 0xFF);
        std::copy(risc.begin(), risc.end(), file.begin() + kOlderFirmwareOffset);
    } else {
        file = flashimage::bootCodeChain(set, kBootCodeFileSize);
    }
    if (!writeFile(dir + "/" + name, file, error)) return false;
    // Added after the files are written, so a failed write leaves no row. The multiboot version is
    // the preset's own even when newer.
    lines += row(preset, name, set.bios, set.efi, set.fcode, firmware, version(preset.multiboot, false));
    return true;
}

}  // namespace

// Writes the image files first and the properties file last, so a run that fails on the way leaves
// an existing properties file as it was. Files written before the failure stay in place.
bool writePackage(const std::string &dir, const std::string &variant, const std::set<std::string> &current,
                  std::string *error) {
    std::string lines = "# subsystem device, subsystem vendor, model, BIOS, EFI, FCode, firmware, image, multiboot\n";
    // Checked before the first file is written, so a mistyped preset name changes nothing in the
    // directory.
    for (const std::string &name : current) {
        if (findPreset(name) == nullptr) {
            if (error) *error = "unknown preset " + name;
            return false;
        }
    }
    for (const Preset &preset : presets()) {
        // Presets not named in current get raised versions; the named ones are built at the
        // versions their flash holds.
        bool newer = current.count(preset.name) == 0;
        Bytes file;
        if (!hasPackageImage(preset)) {
            // Older presets are written without regard to the variant. A later chip type without a
            // component table gets neither a file nor a row.
            if (preset.chipType <= kLastOlderChipType && !writeOlderPackage(dir, preset, newer, lines, error))
                return false;
            continue;
        }
        // The presets reaching this point have components, so the one cause of failure left is an
        // unknown variant. Files of older presets that come earlier in the list may exist by then.
        if (!packageImage(preset, variant, file, newer)) {
            if (error) {
                *error = "unknown variant " + variant + "; variants:";
                for (const std::string &name : kVariants)
                    if (!name.empty()) *error += " " + name;
            }
            return false;
        }
        if (!writeFile(dir + "/" + packageFileName(preset), file, error)) return false;
        // The row is taken from the preset and not from the built file, so a broken variant gets
        // the same row as the intact image.
        lines += row(preset, packageFileName(preset), biosVersion(preset, newer), version(preset.efi, newer),
                     version(preset.fcode, newer), version(preset.flashFirmware, newer),
                     version(preset.multiboot, newer));
    }
    std::string path = dir + "/corvexflash.properties";
    std::ofstream out(path, std::ios::trunc);
    out << lines;
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace vsim
