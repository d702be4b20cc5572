// A fuzzed combine input: the first two bytes pick the card type and the chip revision, the rest is
// the image file; the combined buffer is as large as the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imagelayout.h"
#include "sdmapi_types.h"

struct CombineInput {
    SD_INT16 cardType = 0;
    SD_UINT16 chipRev = 0;
    std::vector<uint8_t> image;
    std::vector<uint8_t> combined;

    SD_UINT32 length() const { return static_cast<SD_UINT32>(image.size()); }
};

// An entry count of the layout table past the image becomes the first count past it: every entry
// from the image's end on is outside it, so the walk and the timestamp entry see the same outcome
// without visiting up to 65534 missing entries.
inline void FoldEntryCount(std::vector<uint8_t>& image)
{
    if (image.size() < ILT_HEADER_SIZE)
        return;
    const size_t past = image.size() / ILT_ENTRY_SIZE + 1;
    const size_t entries = image[10] | image[11] << 8;
    if (entries <= past)
        return;
    image[10] = static_cast<uint8_t>(past);
    image[11] = static_cast<uint8_t>(past >> 8);
}

// False when the input is too short to pick the card type and the chip revision.
inline bool ReadCombineInput(const uint8_t* data, size_t size, CombineInput& in)
{
    if (size < 2)
        return false;
    in.cardType = static_cast<SD_INT16>(data[0] & 0x7F);
    in.chipRev = data[1];
    in.image.assign(data + 2, data + size);
    FoldEntryCount(in.image);
    in.combined.assign(in.image.size(), 0);
    return true;
}
