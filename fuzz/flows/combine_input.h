// A fuzzed combine input: the first two bytes pick the card type and the chip revision, the rest is
// the image file; the combined buffer is as large as the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdmapi_types.h"

struct CombineInput {
    SD_INT16 cardType = 0;
    SD_UINT16 chipRev = 0;
    std::vector<uint8_t> image;
    std::vector<uint8_t> combined;

    SD_UINT32 length() const { return static_cast<SD_UINT32>(image.size()); }
};

// False when the input is too short to pick the card type and the chip revision.
inline bool ReadCombineInput(const uint8_t* data, size_t size, CombineInput& in)
{
    if (size < 2)
        return false;
    in.cardType = static_cast<SD_INT16>(data[0] & 0x7F);
    in.chipRev = data[1];
    in.image.assign(data + 2, data + size);
    in.combined.assign(in.image.size(), 0);
    return true;
}
