/*
 * Builds board-specific configuration tables in two forms: template files at version 1.1 and flash
 * region contents at version 1.0, so the template is the newer of the two. The *Fields functions
 * describe a table once as a field list, and the minor version they are given tells the forms
 * apart. presetTemplates and writePresetTemplates turn the lists into text files in one directory
 * per subsystem ID. addTemplateRegions packs the same lists into bytes, seals the checksums and
 * stores the result by region code, leaving out regions the adapter lacks or that are too small.
 */
#include "templateregions.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "flashmap.h"

namespace vsim {

namespace {

using flashimage::TemplateField;
using flashimage::numberField;

constexpr uint16_t kVendorId = 0x1077;
constexpr uint8_t kOlder = 0, kNewer = 1;  // minor version of the regions and of the templates
constexpr size_t kTableLength = 256;
constexpr size_t kFcBoardConfigLength = 4640;
constexpr size_t kConvergedLength = 6208;

// Fields at fixed byte offsets; gaps are zero bytes (character fields whose text does not fit).
std::vector<TemplateField> layout(const std::map<size_t, TemplateField> &at, size_t length) {
    // Walks the table from byte 0, taking the field that starts at the current offset or else
    // filling up to the next one. Fields must not overlap: one that starts inside another is never
    // reached and drops out without notice.
    std::vector<TemplateField> fields;
    for (size_t offset = 0; offset < length;) {
        auto found = at.find(offset);
        if (found != at.end()) {
            fields.push_back(found->second);
            offset += found->second.width / 8 + found->second.chars;
            continue;
        }
        // No field starts at this offset, so lower_bound gives the next one after it, or the end
        // of the table. Fillers are cut at 512 bytes: in the FC board table the 4588 bytes from 20
        // to 4608 become eight fillers of 512 and one of 492. A gap under 4 bytes is filled one
        // reserved byte per pass.
        auto next = at.lower_bound(offset);
        size_t gap = (next != at.end() ? next->first : length) - offset;
        size_t chars = gap < 512 ? gap : 512;
        fields.push_back(chars >= 4 ? flashimage::textField("Filler", chars, "") : numberField("Reserved byte", 8, 0));
        offset += chars >= 4 ? chars : 1;
    }
    return fields;
}

size_t indexAt(const std::vector<TemplateField> &fields, size_t offset) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (flashimage::fieldByteOffset(fields, i) == offset) return i;
    // The field count stands for "not found"; sealField uses the index unchecked, so its offset
    // must be the start of a field.
    return fields.size();
}

uint32_t wordOf(const Bytes &table, size_t at) {
    // Little-endian: bytes 78 56 34 12 give 0x12345678. The top byte is cast before its shift
    // because it would otherwise be promoted to int, and a value of 0x80 or more would reach the
    // sign bit.
    return static_cast<uint32_t>(table[at] | table[at + 1] << 8 | table[at + 2] << 16) |
           static_cast<uint32_t>(table[at + 3]) << 24;
}

// The template's own checksum field: its bytes sum to 0.
void sealField(std::vector<TemplateField> &fields, size_t offset) {
    size_t index = indexAt(fields, offset);
    // The checksum has to end up in the field list, since the template text is made from fields
    // and not from bytes. So the table is packed with a zero checksum, sealed as bytes, and the
    // resulting word is read back into the field.
    fields[index].value = 0;
    Bytes table = flashimage::tableBytes(fields, {});
    flashimage::sealTable(table, offset, 0, table.size());
    fields[index].value = wordOf(table, offset);
}

// The length field counts 32-bit words: 16 * 4 = 64 bytes, which must agree with the layout length
// and with the range summed in addTemplateRegions. The checksum stays 0 here and is filled in only
// for the flash copy.
std::vector<TemplateField> vdxFields(const Preset &preset, uint8_t minor) {
    return layout({{0, numberField("Signature", 32, 0x5F4C545F)},
                   {4, numberField("Test Version Number", 8, 0)},
                   {5, numberField("SubMinor Version Number", 8, 0)},
                   {6, numberField("Minor Version Number", 8, minor)},
                   {7, numberField("Major Version Number", 8, 1)},
                   {8, numberField("Checksum", 32, 0)},
                   {12, numberField("Length in words", 32, 16)},
                   {16, numberField("Subsystem Vendor ID", 16, kVendorId)},
                   {18, numberField("Subsystem Device ID", 16, preset.subSystemId)}},
                  64);
}

// Gives the signature and the offset of the three version bytes for a chip type. An offset of 5
// puts them at 5 to 7, just below the checksum at 8; any new offset must likewise keep clear of
// bytes 0 to 3 and 8 to 19. On false, the outputs are left unchanged.
bool preloadPlace(int chipType, uint32_t &signature, size_t &versionAt) {
    switch (chipType) {
    case 12: signature = 0xCABA3821; versionAt = 24; return true;
    case 15: signature = 0xCABA4821; versionAt = 48; return true;
    case 21:
    case 24: signature = 0xCABA8030; versionAt = 5; return true;
    case 25: signature = 0x4E495256; versionAt = 5; return true;
    case 27: signature = 0x544F564A; versionAt = 5; return true;
    default: return false;
    }
}

// Returns an empty list for a chip type without such a table, which putIfPresent takes as nothing
// to write. Unlike the other tables, this one has its checksum set in the fields, so the template
// file carries it too.
std::vector<TemplateField> preloadFields(const Preset &preset, uint8_t minor) {
    uint32_t signature = 0;
    size_t at = 0;
    if (!preloadPlace(preset.chipType, signature, at)) return {};
    std::vector<TemplateField> fields = layout({{0, numberField("Signature", 32, signature)},
                                                {8, numberField("Checksum", 32, 0)},
                                                {12, numberField("Length (dwords)", 32, kTableLength / 4)},
                                                {16, numberField("Subsystem Vendor ID", 16, kVendorId)},
                                                {18, numberField("Subsystem Device ID", 16, preset.subSystemId)},
                                                {at, numberField("File Version Subminor", 8, 0)},
                                                {at + 1, numberField("File Version Minor", 8, minor)},
                                                {at + 2, numberField("File Version Major", 8, 1)}},
                                               kTableLength);
    sealField(fields, 8);
    return fields;
}

// Two tables in one, each with its own checksum and length in dwords: 1152 * 4 = 4608 bytes, then
// the Serdes part with 8 * 4 = 32, together the 4640 of kFcBoardConfigLength. A change of either
// size must also reach the ranges sealed in addTemplateRegions.
std::vector<TemplateField> fcBoardConfigFields(const Preset &preset, uint8_t minor) {
    return layout({{0, numberField("Board signature", 32, 0x28464243)},
                   {5, numberField("File Version Subminor", 8, 0)},
                   {6, numberField("File Version Minor", 8, minor)},
                   {7, numberField("File Version Major", 8, 1)},
                   {8, numberField("Checksum", 32, 0)},
                   {12, numberField("Length (dwords)", 32, 1152)},
                   {16, numberField("Subsystem Vendor ID", 16, kVendorId)},
                   {18, numberField("Subsystem Device ID", 16, preset.subSystemId)},
                   {4608, numberField("Serdes signature", 32, 0x27534C55)},
                   {4616, numberField("Serdes checksum", 32, 0)},
                   {4620, numberField("Serdes length (dwords)", 32, 8)},
                   {4630, numberField("No of Serdes Entries", 16, 2)}},
                  kFcBoardConfigLength);
}

// Vendor ID in the low half, subsystem ID plus function number in the high half: 0x0256 with
// function 1 gives 0x02571077.
uint32_t functionId(const Preset &preset, size_t function) {
    return kVendorId | static_cast<uint32_t>(preset.subSystemId + function) << 16;
}

std::vector<TemplateField> convergedFields(const Preset &preset, uint8_t minor) {
    std::map<size_t, TemplateField> at = {{0, numberField("Signature", 32, 0x42434647)},
                                          {4, numberField("Version byte", 8, 1)},
                                          {5, numberField("Version byte", 8, minor)},
                                          {28, numberField("Checksum", 32, 0)}};
    // Sixteen words from 6144 end at 6208, which is kConvergedLength; more functions would need a
    // longer table.
    for (size_t f = 0; f < 16; ++f) at[6144 + 4 * f] = numberField("SSID_fun", 32, functionId(preset, f));
    return layout(at, kConvergedLength);
}

// The region gets its full size, with erased bytes behind the table. The checksum covers only the
// bytes before sumTo, so that padding does not count.
Bytes sealed(const std::vector<TemplateField> &fields, uint32_t size, size_t checksumAt, size_t sumTo) {
    Bytes region = flashimage::tableBytes(fields, Bytes(size, kErasedByte));
    flashimage::sealTable(region, checksumAt, 0, sumTo);
    return region;
}

void putIfPresent(const Adapter &adapter, uint32_t code, std::map<uint32_t, Bytes> &contents,
                  const std::vector<TemplateField> &fields, size_t checksumAt, size_t sumTo) {
    const RegionDef *region = findRegion(adapter, code);
    // A missing region, an empty field list or a region too small for the summed range is passed
    // over without an error, and an entry already in contents stays.
    if (region == nullptr || fields.empty() || region->size < sumTo) return;
    contents[code] = sealed(fields, region->size, checksumAt, sumTo);
}

}  // namespace

std::string templateDirectory(const Preset &preset) {
    char name[16];
    // Gives names like "x1077x0256": ten characters and the terminator, within the 16 bytes of the
    // buffer.
    snprintf(name, sizeof name, "x%04Xx%04X", kVendorId, preset.subSystemId);
    return name;
}

std::vector<TemplateFile> presetTemplates(const Preset &preset) {
    std::vector<TemplateFile> files;
    if (preset.chipType == 25) {
        files.push_back({"VDX27BC.dat", vdxFields(preset, kNewer)});
        std::vector<TemplateField> fc = fcBoardConfigFields(preset, kNewer);
        files.push_back({"K27FBC.dat", fc});
    }
    if (preset.chipType == 21 || preset.chipType == 24)
        files.push_back({"BC26xx.DAT", convergedFields(preset, kNewer)});
    // The chip types here must match the cases of preloadPlace. A type listed only here would get
    // a template with no fields, and one listed only there would get a flash table but no file.
    static const std::map<int, std::string> kPreloadFiles = {{12, "fwarea.dat"},   {15, "fwarea80.dat"},
                                                             {21, "FWA83xxB.DAT"}, {24, "FWA83xxB.DAT"},
                                                             {25, "K27FWA.dat"},   {27, "K28FWA.dat"}};
    auto preload = kPreloadFiles.find(preset.chipType);
    if (preload != kPreloadFiles.end()) files.push_back({preload->second, preloadFields(preset, kNewer)});
    return files;
}

bool writePresetTemplates(const std::string &dir, std::string *error) {
    for (const Preset &preset : presets()) {
        std::string folder = dir + "/" + templateDirectory(preset);
        std::error_code code;
        // With an error_code this call does not throw; a directory that could not be made shows up
        // when the files below fail to open. Presets without templates still get their directory.
        std::filesystem::create_directories(folder, code);
        for (const TemplateFile &file : presetTemplates(preset)) {
            std::ofstream out(folder + "/" + file.name, std::ios::binary | std::ios::trunc);
            out << flashimage::templateText(file.fields);
            if (!out) {
                if (error) *error = "cannot write " + folder + "/" + file.name;
                // Stops at the first failure; files written before it stay in place.
                return false;
            }
        }
    }
    return true;
}

void addTemplateRegions(const Preset &preset, const Adapter &adapter, std::map<uint32_t, Bytes> &contents) {
    if (preset.chipType == 25) {
        putIfPresent(adapter, 0xCF, contents, vdxFields(preset, kOlder), 8, 64);
        const RegionDef *region = findRegion(adapter, 0xBA);
        if (region != nullptr && region->size >= kFcBoardConfigLength) {
            // Built here instead of through putIfPresent, which seals a single range. The two sums
            // cover 0 to 4608 and 4608 to 4640, so neither checksum changes the other.
            Bytes fc = flashimage::tableBytes(fcBoardConfigFields(preset, kOlder), Bytes(region->size, kErasedByte));
            flashimage::sealTable(fc, 8, 0, 4608);
            flashimage::sealTable(fc, 4616, 4608, kFcBoardConfigLength);
            contents[0xBA] = fc;
        }
    }
    if (preset.chipType == 21 || preset.chipType == 24) {
        const RegionDef *region = findRegion(adapter, 0x71);
        if (region != nullptr && region->size >= 20480) {
            // Zeros, not erased bytes, fill the space behind the fields, and the checksum runs
            // over it up to 20480.
            Bytes image = flashimage::tableBytes(convergedFields(preset, kOlder), Bytes(region->size, 0));
            // stoul throws when the text does not start with a number, so the adapter id must be
            // decimal. Only its low 16 bits enter the addresses, so ids 65536 apart would get the
            // same ones.
            uint32_t adapterNumber = static_cast<uint32_t>(std::stoul(adapter.id));
            for (size_t pair = 0; pair < 16; ++pair) {
                const uint8_t mac[6] = {0x00, 0x0E, 0x1E, static_cast<uint8_t>(adapterNumber >> 8),
                                        static_cast<uint8_t>(adapterNumber), static_cast<uint8_t>(pair)};
                size_t at = 1024 + 8 * pair;
                // Stores the address backwards, as two little-endian words. Adapter 258 and pair 3
                // give 00:0E:1E:01:02:03; at offset 1048 the bytes are 03 02 01 1E (0x1E010203),
                // then 0E 00. These bytes lie in filler that tableBytes writes, so they must be
                // set after it and before the checksum is sealed.
                for (size_t i = 0; i < 4; ++i) image[at + i] = mac[5 - i];  // LO: low 32 bits
                image[at + 4] = mac[1];                                      // HI: high 16 bits
                image[at + 5] = mac[0];
            }
            flashimage::sealTable(image, 28, 0, 20480);
            contents[0x71] = image;
        }
    }
    std::vector<TemplateField> preload = preloadFields(preset, kOlder);
    putIfPresent(adapter, 0x13, contents, preload, 8, kTableLength);
    // Chip type 27 holds the same table a second time, in region 0x107.
    if (preset.chipType == 27) putIfPresent(adapter, 0x107, contents, preload, 8, kTableLength);
}

}  // namespace vsim
