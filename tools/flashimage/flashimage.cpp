// Flash contents built from their formats, independent of the program's parsers.
#include "flashimage.h"

#include <cstring>

#include "fieldbytes.h"

namespace flashimage {

namespace {

// Assembles flash records and regions, each returned as a new byte vector. The record builders
// fill fixed fields, then store a checksum that brings the total to zero, using sumLe32 for
// little-endian records and sealSegment for big-endian firmware. The checksum is the last field
// set, because a later write would spoil the total. erasedRegion then places a finished record at
// the start of a region of 0xFF bytes.
uint32_t sumLe32(const Bytes& in, size_t from, size_t words)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < words; i++)
        sum += getLe32(in, from + 4 * i);
    return sum;
}

void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Sets the last word of a big-endian segment so that all its words sum to zero.
void sealSegment(Bytes& image, size_t firstWord, size_t words)
{
    uint32_t sum = 0;
    // Leaves out the last word, which is overwritten with the negated sum, so words must be at
    // least 1.
    for (size_t i = 0; i + 1 < words; i++)
        sum += getBe32(image, 4 * (firstWord + i));
    putBe32(image, 4 * (firstWord + words - 1), 0u - sum);
}

Bytes erasedRegion(const Bytes& head, size_t regionSize)
{
    // A region size smaller than the head is raised to it, so a record is never cut.
    Bytes region(regionSize < head.size() ? head.size() : regionSize, 0xFF);
    std::memcpy(region.data(), head.data(), head.size());
    return region;
}

}  // namespace

Bytes vpd(const std::string& productName, const std::vector<VpdKeyword>& keywords, size_t size, uint8_t fill)
{
    Bytes out;
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(productName.size()));
    out.push_back(static_cast<uint8_t>(productName.size() >> 8));
    append(out, productName);
    size_t sectionStart = out.size();
    // The two zeros hold the place of the section length, which is known only after the keywords
    // and is filled in below.
    out.insert(out.end(), {0x90, 0, 0});
    for (const VpdKeyword& keyword : keywords) {
        append(out, keyword.name.substr(0, 2));
        out.push_back(static_cast<uint8_t>(keyword.value.size()));
        append(out, keyword.value);
    }
    append(out, "RV");
    out.push_back(1);
    out.push_back(0);
    // The tag and its two length bytes do not count. One keyword with an 8-character value gives 3
    // + 8 bytes plus 4 for "RV", so 15.
    size_t sectionLength = out.size() - sectionStart - 3;
    // Has to come before the sum, which takes in these length bytes.
    putLe16(out, sectionStart + 1, static_cast<uint32_t>(sectionLength));
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < out.size(); i++)
        sum = static_cast<uint8_t>(sum + out[i]);
    out.back() = static_cast<uint8_t>(0u - sum);
    out.push_back(0x78);
    // Contents longer than size are kept whole, and fill is then not used.
    if (out.size() < size)
        out.resize(size, fill);
    return out;
}

Bytes imageStatusRecord(const ImageStatus& status)
{
    Bytes record(16, 0);
    record[0] = status.active ? 1 : 0;
    putLe16(record, 1, status.generation);
    record[3] = status.majorVersion;
    record[4] = status.minorVersion;
    record[5] = status.bitmap;
    record[7] = status.toolId;
    putLe32(record, 12, status.signature);
    // Word 8 is still zero here, so the four words then sum to zero. A default record has
    // 0x01000000 from the major version and 0xFACEFADE as signature, which gives a checksum of
    // 0x04310522.
    putLe32(record, 8, 0u - sumLe32(record, 0, 4));
    return record;
}

Bytes imageStatusRegion(const ImageStatus& status, size_t regionSize)
{
    return erasedRegion(imageStatusRecord(status), regionSize);
}

Bytes memoBlock(const MemoBlock& block)
{
    Bytes out(48, 0);
    std::memcpy(out.data(), "FMBS", 4);
    putLe32(out, 4, 12);
    putLe32(out, 8, block.version);
    for (int i = 0; i < 4; i++)
        out[16 + i] = block.ffv[i];
    out[20] = block.mbi.major;
    out[21] = block.mbi.minor;
    out[22] = block.mbi.sub;
    // A longer date is cut at 8 characters so that it stops before the text at 32, and a shorter
    // one leaves zeros.
    std::memcpy(out.data() + 24, block.buildDate.data(), block.buildDate.size() < 8 ? block.buildDate.size() : 8);
    std::memcpy(out.data() + 32, "ZBFL", 4);
    putLe16(out, 36, 2020);
    out[38] = 1;
    out[39] = 1;
    out[43] = block.acl;
    out[44] = 2;
    out[45] = 6;
    out[47] = 1;
    // Twelve words are the whole 48 bytes, summed while the checksum word at 12 is still zero.
    putLe32(out, 12, 0u - sumLe32(out, 0, 12));
    return out;
}

Bytes memoBlockRegion(const MemoBlock& block, size_t regionSize) { return erasedRegion(memoBlock(block), regionSize); }

Bytes multibootVersionBlock(const Version3& version, const std::string& text)
{
    Bytes out(66, 0);
    std::memcpy(out.data(), "KMBV", 4);
    out[4] = version.major;
    out[5] = version.minor;
    out[6] = version.sub;
    out[7] = 1;
    out[8] = 1;
    putLe16(out, 10, 2020);
    // Limited to 36 characters, so the text ends at offset 52 at the latest. The length byte holds
    // the cut length.
    size_t length = text.size() < 36 ? text.size() : 36;
    out[16] = static_cast<uint8_t>(length);
    std::memcpy(out.data() + 17, text.data(), length);
    return out;
}

Bytes riscFirmware(const std::string& chipDigits, const Version3& revision, uint32_t firstWords,
                   uint32_t secondWords)
{
    Bytes image(4 * static_cast<size_t>(firstWords + secondWords), 0);
    putBe32(image, 8, 0x100000);
    putBe32(image, 12, firstWords);
    putBe32(image, 16, revision.major);
    putBe32(image, 20, revision.minor);
    putBe32(image, 24, revision.sub);
    // Digits "24" give "NXC24xx0Firmware", 16 bytes at offsets 40 to 55. With the checksum word
    // behind it, the first segment needs at least 15 words.
    std::string name = "NXC" + chipDigits.substr(0, 2) + "xx0Firmware";
    std::memcpy(image.data() + 40, name.data(), name.size());
    sealSegment(image, 0, firstWords);
    // The second segment has its length in its fourth word, like the first: with 64 first words
    // that is word 67, byte 268. It is set before the segment is sealed.
    putBe32(image, 4 * (static_cast<size_t>(firstWords) + 3), secondWords);
    sealSegment(image, firstWords, secondWords);
    return image;
}

Bytes firmwareRegionWithVersionBlock(size_t regionSize, const Version3& version)
{
    Bytes region(regionSize, 0xFF);
    Bytes firmware = riscFirmware("24", version);
    std::memcpy(region.data(), firmware.data(), firmware.size());
    const size_t blockOffset = 0x3FFC0;
    // The block ends exactly at 0x40000, so smaller regions go without it. Only 64 of its 66 bytes
    // are copied.
    if (blockOffset + 64 <= regionSize) {
        Bytes block = multibootVersionBlock(version, "MBI");
        std::memcpy(region.data() + blockOffset, block.data(), 64);
    }
    return region;
}

Bytes descriptorTable(bool winbond, bool eraseCodeOk, size_t regionSize)
{
    Bytes region(regionSize, 0xFF);
    const size_t table = 0x3F0000;
    // A region too small for the table comes back fully erased, with no error.
    if (table + 0x40 > regionSize)
        return region;
    std::memcpy(region.data() + table, "FLDT", 4);
    region[table + 8] = 0x12;
    region[table + 9] = 0x34;
    const uint8_t winbondId[4] = {0xEF, 0x00, 0x18, 0x40};
    const uint8_t otherId[4] = {0xC2, 0x20, 0x18, 0x00};
    std::memcpy(region.data() + table + 0x1C, winbond ? winbondId : otherId, 4);
    region[table + 0x21] = eraseCodeOk ? 0xD8 : 0x52;
    region[table + 0x22] = eraseCodeOk ? 0x20 : 0x60;
    return region;
}

}  // namespace flashimage
