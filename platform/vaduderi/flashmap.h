// Flash of a simulated adapter: regions by code, linear offsets, image-status records.
#ifndef VADUDERI_FLASHMAP_H
#define VADUDERI_FLASHMAP_H

#include <cstdint>

#include "simstore.h"

namespace vsim {

constexpr uint32_t kImageStatusRegionSize = 0x10000;
constexpr uint32_t kGlobalSignature25 = 0xFACEFADE;
constexpr uint32_t kGlobalSignature27 = 0xFACEFADF;
constexpr uint32_t kAuxSignature27 = 0xFACEFAED;

const RegionDef *findRegion(const Adapter &adapter, uint32_t code);

// Region codes that name a range of other regions (0xFF the whole flash, 0x05 boot code and
// firmware): they start at offset 0, hold no bytes of their own and are served by linear offsets.
bool isLinearRegion(uint32_t code);
bool readLinearRegion(const Store &store, const Adapter &adapter, const RegionDef &region, Bytes &data);
bool writeLinearRegion(const Store &store, const Adapter &adapter, const RegionDef &region, const Bytes &data);

// Bytes at a linear flash offset; every byte must lie inside a region of the layout.
bool readFlashBytes(const Store &store, const Adapter &adapter, uint32_t offset, uint8_t *out, uint32_t size);
bool writeFlashBytes(const Store &store, const Adapter &adapter, uint32_t offset, const uint8_t *data, uint32_t size);

// A 64 KiB image-status region: the 16-byte record at its start, the rest erased.
Bytes imageStatusRegion(uint32_t signature, bool active, uint16_t generation, uint8_t componentsBitMap);

// Which copy of each region group is active, decided from the image-status records on the flash.
// False for chip types without image-status records.
bool activeRegions(const Store &store, const Adapter &adapter, SD_ACTIVE_REGIONS &regions);

// The image set the global image-status records choose (the rule of activeRegions); 0 for chip
// types without image sets.
uint8_t recordedImageSet(const Store &store, const Adapter &adapter);

// Regions of one image set (1 or 2) of chip types 25 and 27: the set's own copies, then the codes
// both sets share. Empty for other chip types.
std::vector<uint32_t> imageSetRegions(int chipType, uint8_t set);

// The VPD region of a port index, in its active copy.
uint32_t vpdRegionOf(const Store &store, const Adapter &adapter, uint32_t portIndex);

}  // namespace vsim

#endif
