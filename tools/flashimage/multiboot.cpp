// Multiboot image files and their components, from their formats.
#include "multiboot.h"

#include <cstring>

#include "fieldbytes.h"

namespace flashimage {

namespace {

// Builds whole multiboot files and the separate components that go into them. The offset functions
// compute the file's layout from the IltImage alone, and multibootImage writes by the same
// functions, so callers can find a region in the result without parsing it. Most component
// builders start from a byte pattern, overwrite the fields that matter and, where there is a
// checksum, set it last.
constexpr size_t kTimestampSize = 32;
constexpr size_t kCardHeaderSize = 8;
constexpr size_t kListHeaderSize = 8;
constexpr size_t kListEntrySize = 8;
constexpr size_t kAlignment = 16;
constexpr size_t kSktHead = 392;

// Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32.
size_t align(size_t value) { return (value + kAlignment - 1) / kAlignment * kAlignment; }

// A component filled with a position-dependent pattern, so that sums and copies are not trivial.
Bytes patterned(size_t size, uint8_t seed)
{
    Bytes out(size);
    // The step is odd, so the pattern repeats only after 256 bytes, and different seeds shift it.
    for (size_t i = 0; i < size; i++)
        out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

void componentRecord(Bytes& out, size_t at, uint32_t signature, const Version3& version, uint32_t length)
{
    // Clears the pattern under the record, so fields not set below read as zero. The caller must
    // leave 32 bytes from at on.
    std::memset(out.data() + at, 0, 32);
    putLe32(out, at, signature);
    out[at + 4] = version.major;
    out[at + 5] = version.minor;
    out[at + 6] = version.sub;
    putLe32(out, at + 12, length);
}

// A patterned component with test, subminor, minor and major bytes at at.
Bytes versionedComponent(size_t at, uint8_t seed, const Version3& version, uint8_t test, size_t size)
{
    // The size is raised if needed so that the four version bytes fit.
    Bytes out = patterned(size < at + 4 ? at + 4 : size, seed);
    out[at] = test;
    out[at + 1] = version.sub;
    out[at + 2] = version.minor;
    out[at + 3] = version.major;
    return out;
}

// A patterned component with its length word at 12, the revision at 17 to 19 and the supported
// bits (big-endian) at 32.
Bytes firmwareHeadComponent(uint8_t seed, const Version3& revision, uint32_t supported, size_t size)
{
    Bytes out = patterned(size < 36 ? 36 : size, seed);
    // Stores the real length, which is 36 when a smaller size was asked for.
    putLe32(out, 12, static_cast<uint32_t>(out.size()));
    out[16] = 0;
    out[17] = revision.major;
    out[18] = revision.minor;
    out[19] = revision.sub;
    putBe32(out, 32, supported);
    return out;
}

}  // namespace

size_t iltTableLength(const IltImage& image)
{
    // Covers the table only, with no component data or padding. multibootImage stores the result
    // in 16 bits, so it has to stay below 65536.
    size_t length = kIltHeaderSize + kIltEntrySize * image.entries.size() + kTimestampSize + kCardHeaderSize;
    for (const CardTypeList& list : image.lists)
        length += kListHeaderSize + kListEntrySize * list.entries.size();
    return length;
}

size_t iltEntryOffset(size_t index) { return kIltHeaderSize + kIltEntrySize * index; }

size_t iltCardTypeHeaderOffset(const IltImage& image)
{
    return kIltHeaderSize + kIltEntrySize * image.entries.size() + kTimestampSize;
}

size_t iltComponentOffset(const IltImage& image, size_t index)
{
    // Components follow the table in entry order, each at the next multiple of 16. A table of 100
    // bytes puts the first at 112, and if that one has 20 bytes the second goes to 144. An index
    // equal to the entry count gives the end of the file.
    size_t offset = align(iltTableLength(image));
    for (size_t i = 0; i < index; i++)
        offset = align(offset + image.entries[i].data.size());
    return offset;
}

Bytes multibootImage(const IltImage& image)
{
    size_t tableLength = iltTableLength(image);
    size_t end = iltComponentOffset(image, image.entries.size());
    Bytes out(end + 2, 0);  // the table checksum takes in the two bytes after the table
    std::memcpy(out.data(), image.signature.data(), image.signature.size() < 4 ? image.signature.size() : 4);
    putLe16(out, 4, image.tableVersion);
    putLe16(out, 6, static_cast<uint32_t>(tableLength));
    // The extra one counts the date entry written behind the real ones.
    putLe16(out, 10, static_cast<uint32_t>(image.entries.size() + 1));
    out[12] = image.lists.empty() ? 0 : 1;
    out[13] = image.imageVersion.major;
    out[14] = image.imageVersion.minor;
    out[15] = image.imageVersion.sub;
    out[16] = image.buildMonth;
    out[17] = image.buildDay;
    putLe16(out, 18, image.buildYear);
    std::memcpy(out.data() + 21, image.ffv, 4);
    out[25] = image.actLevel;
    for (size_t i = 0; i < image.entries.size(); i++) {
        const IltEntry& entry = image.entries[i];
        size_t at = iltEntryOffset(i);
        uint32_t offset = static_cast<uint32_t>(iltComponentOffset(image, i));
        uint32_t size = static_cast<uint32_t>(entry.data.size());
        putLe16(out, at, entry.regionType);
        out[at + 2] = 3;
        out[at + 3] = entry.version.major;
        out[at + 4] = entry.version.minor;
        out[at + 5] = entry.version.sub;
        // Offset and size are each split into 16-bit halves, low half first: 0x12340 is stored as
        // 0x2340 and 0x0001.
        putLe16(out, at + 6, offset & 0xFFFF);
        putLe16(out, at + 8, offset >> 16);
        putLe16(out, at + 10, size & 0xFFFF);
        putLe16(out, at + 12, size >> 16);
        putLe16(out, at + 14, entry.cardType);
        putLe16(out, at + 16, entry.chipRev);
        // An empty vector may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (!entry.data.empty())
            std::memcpy(out.data() + offset, entry.data.data(), entry.data.size());
    }
    // The date takes the slot after the last region entry, marked by type 0xFFFF. Its other bytes
    // stay zero.
    size_t stamp = iltEntryOffset(image.entries.size());
    putLe16(out, stamp, 0xFFFF);
    putLe16(out, stamp + 6, image.buildYear);
    out[stamp + 8] = image.buildMonth;
    out[stamp + 9] = image.buildDay;
    size_t at = iltCardTypeHeaderOffset(image);
    putLe16(out, at, static_cast<uint32_t>(image.lists.size()));
    at += kCardHeaderSize;
    for (const CardTypeList& list : image.lists) {
        putLe16(out, at, list.mask);
        putLe16(out, at + 2, static_cast<uint32_t>(list.entries.size()));
        // List headers take 8 bytes though only 4 are set, so the step uses the constant and not
        // the fields written.
        at += kListHeaderSize;
        for (const CardTypeEntry& entry : list.entries) {
            putLe16(out, at, entry.vendor);
            putLe16(out, at + 2, entry.device);
            putLe16(out, at + 4, entry.subVendor);
            putLe16(out, at + 6, entry.subDevice);
            at += kListEntrySize;
        }
    }
    uint16_t sum = 0;
    // Starts at the second word and runs one word past the table. The first component can begin
    // right there, so the data has to be copied before this sum.
    for (size_t word = 1; word <= tableLength / 2; word++)
        sum = static_cast<uint16_t>(sum + (out[2 * word] | out[2 * word + 1] << 8));
    // The field was zero while summing, so adding the same words again, now with the complement in
    // place, gives 0xFFFF.
    putLe16(out, 8, static_cast<uint16_t>(~sum));
    // Drops the two spare bytes that kept the sum in range when no data follows the table.
    out.resize(end);
    return out;
}

Bytes riscComponent(const Version3& revision, uint32_t supported, size_t size)
{
    // The minimum of 120 bytes leaves room for the name area, which ends at 113.
    Bytes out = patterned(size < 120 ? 120 : size, 0x11);
    putBe32(out, 0, 0);
    putBe32(out, 4, 0);
    putBe32(out, 8, 0x100000);
    // The length is in words here, so a size that is no multiple of 4 is rounded down.
    putBe32(out, 12, static_cast<uint32_t>(out.size() / 4));
    putBe32(out, 16, revision.major);
    putBe32(out, 20, revision.minor);
    putBe32(out, 24, revision.sub);
    putBe32(out, 28, 0);
    putBe32(out, 32, supported);
    // Clears the pattern first so that zeros follow the 17 characters of the name.
    std::memset(out.data() + 76, 0, 38);
    std::memcpy(out.data() + 76, "NXC2xxx0xFirmware", 17);
    return out;
}

Bytes edcComponent(const Version3& revision, uint32_t cookie, uint32_t supported, size_t size)
{
    Bytes out = firmwareHeadComponent(0x22, revision, supported, size);
    // Replaces the pattern bytes that firmwareHeadComponent leaves at the start.
    putLe32(out, 0, cookie);
    return out;
}

Bytes mpiComponent(const Version3& revision, uint32_t supported, size_t size)
{
    return firmwareHeadComponent(0x33, revision, supported, size);
}

Bytes mpiConfigComponent(const Version3& revision, uint16_t subVendor, uint16_t subDevice, size_t size)
{
    Bytes out = patterned(size < 32 ? 32 : size, 0x44);
    putLe32(out, 0, 0x5555AAAA);
    // The checksum word must be zero during the sum below, and the pattern would have left other
    // bytes in it.
    putLe32(out, 4, 0);
    putLe32(out, 8, 32);
    // Counts only what follows the 32-byte head, so a component of the smallest size has 0 here.
    putLe32(out, 12, static_cast<uint32_t>(out.size() - 32));
    putLe32(out, 16, 0x40);
    putLe32(out, 20, 0x80);
    putLe16(out, 24, subVendor);
    putLe16(out, 26, subDevice);
    // Packs the revision into one number: 1.2.3 becomes 0x010203.
    putLe32(out, 28, static_cast<uint32_t>(revision.major) << 16 | revision.minor << 8 | revision.sub);
    // The checksum spans exactly 1280 bytes. A shorter component is summed as if padded with
    // zeros, and bytes beyond 1280 do not count.
    Bytes first(1280, 0);
    std::memcpy(first.data(), out.data(), out.size() < first.size() ? out.size() : first.size());
    uint32_t sum = 0;
    for (size_t at = 0; at < first.size(); at += 4)
        sum += getLe32(first, at);
    putLe32(out, 4, 0u - sum);
    return out;
}

Bytes trailerComponent(uint32_t signature, const Version3& version, size_t size)
{
    Bytes out = patterned(size < 32 ? 32 : size, 0x55);
    // The record fills the last 32 bytes, and its length field counts the whole component with the
    // record.
    componentRecord(out, out.size() - 32, signature, version, static_cast<uint32_t>(out.size()));
    return out;
}

Bytes nicFirmwareComponent(const Version3& version, size_t size, uint32_t signature)
{
    Bytes out = patterned(size < 32 ? 32 : size, 0x66);
    // Same record as in trailerComponent, but at the start, so the pattern follows it.
    componentRecord(out, 0, signature, version, static_cast<uint32_t>(out.size()));
    return out;
}

Bytes sktComponent(const Version3& version, uint16_t subVendor, uint16_t subDevice, size_t size)
{
    Bytes out = patterned(size < kSktHead ? kSktHead : size, 0x77);
    // The sum below reads whole words, so the size is rounded up first: 394 becomes 396. The
    // length field then holds the rounded size.
    if (out.size() % 4 != 0)
        out.resize(out.size() + 4 - out.size() % 4, 0);
    putLe32(out, 0, kSktSignature);
    out[4] = 0;
    out[5] = version.sub;
    out[6] = version.minor;
    out[7] = version.major;
    putLe32(out, 8, 0);
    putLe32(out, 12, static_cast<uint32_t>(out.size()));
    putLe16(out, 16, subVendor);
    putLe16(out, 18, subDevice);
    // The signature is repeated in the last word of the 392-byte head, at offset 388.
    putLe32(out, kSktHead - 4, kSktSignature);
    uint32_t sum = 0;
    for (size_t at = 0; at < out.size(); at += 4)
        sum += getLe32(out, at);
    // With word 8 zero during the sum, the negated value makes all words of the component add up
    // to zero.
    putLe32(out, 8, 0u - sum);
    return out;
}

Bytes versionHeadComponent(const Version3& version, uint8_t test, size_t size)
{
    // Puts test at offset 4, then sub, minor and major at 5 to 7.
    return versionedComponent(4, 0x88, version, test, size);
}

Bytes vdxComponent(const Version3& version, uint8_t test, size_t size)
{
    // Same four bytes as in versionHeadComponent, but at 76 to 79, so the component has at least
    // 80 bytes.
    return versionedComponent(76, 0x99, version, test, size);
}

Bytes fltLocator(uint32_t address, const std::string& signature)
{
    Bytes out(16, 0);
    // A shorter signature leaves zeros behind it, and a longer one is cut so that it does not run
    // into the address.
    std::memcpy(out.data(), signature.data(), signature.size() < 4 ? signature.size() : 4);
    putLe16(out, 4, address & 0xFFFF);
    putLe16(out, 6, address >> 16);
    return out;
}

Bytes flashLayoutTable(uint16_t version, const std::vector<FltEntry>& entries, uint16_t checksum)
{
    Bytes out(8 + 16 * entries.size(), 0);
    putLe16(out, 0, version);
    // The byte length has 16 bits, which is enough for 4095 entries of 16 bytes.
    putLe16(out, 2, static_cast<uint32_t>(16 * entries.size()));
    // Stored just as the caller passes it. Nothing is summed here, so a matching value has to be
    // worked out beforehand.
    putLe16(out, 4, checksum);
    out[6] = 1;
    for (size_t i = 0; i < entries.size(); i++) {
        size_t at = 8 + 16 * i;
        out[at] = entries[i].code;
        out[at + 2] = entries[i].attribute;
        putLe32(out, at + 4, entries[i].size);
        putLe32(out, at + 8, entries[i].begin);
        // The end address is inclusive: begin 0x1000 with size 0x100 gives 0x10FF.
        putLe32(out, at + 12, entries[i].begin + entries[i].size - 1);
    }
    return out;
}

}  // namespace flashimage
