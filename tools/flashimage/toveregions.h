// Regions of the Tove family that carry the adapter's identity, from their published header: the
// firmware preload area ("TOVJ"), the VDX board configuration ("TOVI", the subsystem IDs repeated at
// 264 and 266) and the FC board configuration with its FC serdes table at 0x1200. Each header holds
// the signature, test, subminor, minor and major version bytes, the checksum word at 8 that makes the
// Length words from the header's start sum to 0, Length at 12 and the subsystem vendor and device IDs.
#pragma once

#include <cstdint>

#include "flashimage.h"

namespace flashimage {

constexpr uint32_t kTovePreloadSignature = 0x544F564A;
constexpr uint32_t kToveVdxBoardSignature = 0x544F5649;
constexpr uint32_t kFcBoardSignature = 0x28464243;
constexpr uint32_t kFcSerdesSignature = 0x28534C55;
constexpr size_t kFcSerdesOffset = 0x1200;

struct ToveRegion {
    Version3 version;
    uint8_t test = 0;
    uint16_t ssvid = 0x1077;
    uint16_t ssdid = 0;
    size_t size = 0;  // 0: the family's usual size
};

Bytes tovePreloadArea(const ToveRegion& region);
Bytes toveVdxBoardConfig(const ToveRegion& region);
// The board configuration covers the bytes before the serdes table, the table its own 32 bytes.
Bytes toveFcBoardConfig(const ToveRegion& region);

}  // namespace flashimage
