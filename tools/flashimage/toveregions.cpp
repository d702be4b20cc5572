// Tove identity-carrying regions.
#include "toveregions.h"

#include "fieldbytes.h"

namespace flashimage {

namespace {

constexpr size_t kPreloadSize = 0x100, kVdxBoardSize = 0x200, kFcBoardSize = 0x1400;
constexpr size_t kSerdesLength = 32;
constexpr size_t kVdxDeviceCopy = 264, kVdxVendorCopy = 266;

// Header at `at`: signature, version, Length and IDs, then the checksum over length bytes.
void putHeader(Bytes& out, size_t at, uint32_t signature, const ToveRegion& region, size_t length)
{
    putLe32(out, at, signature);
    out[at + 4] = region.test;
    out[at + 5] = region.version.sub;
    out[at + 6] = region.version.minor;
    out[at + 7] = region.version.major;
    // seal adds this word in with the rest, so it has to be zero until then.
    putLe32(out, at + 8, 0);
    // Length counts 32-bit words, so 0x100 bytes are stored as 64.
    putLe32(out, at + 12, static_cast<uint32_t>(length / 4));
    putLe16(out, at + 16, region.ssvid);
    putLe16(out, at + 18, region.ssdid);
}

void seal(Bytes& out, size_t at, size_t length)
{
    uint32_t sum = 0;
    // An incomplete last word is left out, matching the rounding down of Length.
    for (size_t word = at; word + 4 <= at + length; word += 4)
        sum += getLe32(out, word);
    putLe32(out, at + 8, 0u - sum);
}

Bytes headed(uint32_t signature, const ToveRegion& region, size_t usual)
{
    // A size given by the caller must hold the 20 header bytes, as putHeader checks no bounds.
    Bytes out(region.size != 0 ? region.size : usual, 0x00);
    putHeader(out, 0, signature, region, out.size());
    return out;
}

}  // namespace

Bytes tovePreloadArea(const ToveRegion& region)
{
    Bytes out = headed(kTovePreloadSignature, region, kPreloadSize);
    seal(out, 0, out.size());
    return out;
}

Bytes toveVdxBoardConfig(const ToveRegion& region)
{
    Bytes out = headed(kToveVdxBoardSignature, region, kVdxBoardSize);
    putLe16(out, kVdxDeviceCopy, region.ssdid);
    putLe16(out, kVdxVendorCopy, region.ssvid);
    // Both ID copies lie inside the sealed range, so they have to be written first.
    seal(out, 0, out.size());
    return out;
}

Bytes toveFcBoardConfig(const ToveRegion& region)
{
    ToveRegion sized = region;
    // Sizes below 0x1220, including the default 0, cannot hold the serdes table and become 0x1400.
    if (sized.size < kFcSerdesOffset + kSerdesLength)
        sized.size = kFcBoardSize;
    Bytes out(sized.size, 0x00);
    // This Length stops at the serdes table, 0x480 words, so the two checksums cover separate
    // ranges and neither seal disturbs the other.
    putHeader(out, 0, kFcBoardSignature, sized, kFcSerdesOffset);
    putHeader(out, kFcSerdesOffset, kFcSerdesSignature, sized, kSerdesLength);
    seal(out, 0, kFcSerdesOffset);
    seal(out, kFcSerdesOffset, kSerdesLength);
    return out;
}

}  // namespace flashimage
