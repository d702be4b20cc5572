/*
 * Maps flash offsets to the regions of an adapter's layout and works out which image set and
 * auxiliary copies are active. Reads and writes by offset go through walkFlash, which loads one
 * region at a time, while the linear regions are views assembled from the other regions. The
 * active copies come from checksummed status records: readStatus checks them, chooseCopy picks
 * between two, and activeRegions gathers the results that recordedImageSet and vpdRegionOf build
 * on. Nothing is cached, so each question reads the store again.
 */
#include "flashmap.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vsim {

namespace {

constexpr uint32_t kGlobalSet1 = SD_REGION_IMAGE_STATUS1;
constexpr uint32_t kGlobalSet2 = SD_REGION_IMAGE_STATUS2;
constexpr uint32_t kAuxCopy1 = SD_REGION_AUX_IMAGE_STATUS1;
constexpr uint32_t kAuxCopy2 = SD_REGION_AUX_IMAGE_STATUS2;

// The defaults describe an unusable record. readStatus returns them for a missing or short region,
// a failed read, a wrong signature or a bad sum alike.
struct StatusRecord {
    bool valid = false;
    uint8_t mask = 0;
    uint16_t generation = 0;
    uint8_t bitmap = 0;
};

// Little-endian: 78 56 34 12 gives 0x12345678. Only the top byte needs the cast, since the lower
// three cannot reach the sign bit of an int.
uint32_t word(const uint8_t *at) { return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24; }

void putWord(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

StatusRecord readStatus(const Store &store, const Adapter &adapter, uint32_t code, uint32_t signature) {
    StatusRecord record;
    const RegionDef *region = findRegion(adapter, code);
    Bytes data;
    if (!region || region->size < 16 || !store.readRegion(adapter, *region, data)) return record;
    const uint8_t *r = data.data();
    uint32_t sum = word(r) + word(r + 4) + word(r + 8) + word(r + 12);
    // A good record's four words add up to 0 modulo 2^32. An erased one adds up to 0xFFFFFFFC and
    // is refused.
    if (word(r + 12) != signature || sum != 0) return record;
    record.valid = true;
    record.mask = r[0] & 1;
    record.generation = static_cast<uint16_t>(r[1] | r[2] << 8);
    record.bitmap = r[5];
    return record;
}

// Copy decided by two records: 1 or 2.
uint8_t chooseCopy(const StatusRecord &first, const StatusRecord &second) {
    // Copy 1 is also the answer when neither record is valid.
    if (!second.valid) return 1;
    if (first.mask == 1 && second.mask == 0) return 1;
    if (first.mask == 0 && second.mask == 1) return 2;
    // With equal masks the higher generation wins, and a tie stays with copy 1: 5 against 6 gives
    // 2, 6 against 6 gives 1.
    return second.generation > first.generation ? 2 : 1;
}

struct RegionPair {
    uint32_t first;
    uint32_t second;
};

// Boot order of an image set: signature, boot code, firmware; 0 in second: shared by both sets.
const RegionPair kCorsacSetPairs[] = {{0x9E, 0x9F}, {0x07, 0x09}, {0xE1, 0xE5}, {0x01, 0x02}, {0xD3, 0}, {0xD1, 0}};
// Every entry has a partner here, so the two sets share no region.
const RegionPair kToveSetPairs[] = {{0x9E, 0x9F},   {0x07, 0x09},   {0x11, 0x0A},   {0xD2, 0x105},
                                    {0xD1, 0xF1},   {0xCF, 0x106},  {0x13, 0x107},  {0x101, 0x108},
                                    {0xD3, 0xF0},   {0x102, 0x109}, {0x103, 0x10A}, {0x01, 0x02}};

const RegionPair kVpdPairs[] = {{0x14, 0x10C}, {0x16, 0x10E}, {0xD4, 0x110}, {0xD6, 0x112}};

}  // namespace

// The pointer leads into adapter.layout and is good only while that layout stays unchanged.
const RegionDef *findRegion(const Adapter &adapter, uint32_t code) {
    for (const RegionDef &region : adapter.layout) {
        if (region.code == code) return &region;
    }
    return nullptr;
}

namespace {

const RegionDef *regionAt(const Adapter &adapter, uint32_t offset) {
    for (const RegionDef &region : adapter.layout) {
        // Linear regions overlap the others and would otherwise hide them. The subtraction follows
        // the lower-bound test, so it cannot go negative, and it avoids an end address that could
        // wrap.
        if (!isLinearRegion(region.code) && offset >= region.offset && offset - region.offset < region.size) return &region;
    }
    return nullptr;
}

// Walks [offset, offset + size) region by region; false when a byte falls outside every region.
template <typename Step>
bool walkFlash(const Store &store, const Adapter &adapter, uint32_t offset, uint32_t size, Step step) {
    // In 32 bits a range ending exactly at 4 GiB would have an end of 0, and the loop would report
    // success without a step.
    uint64_t end = uint64_t{offset} + size;
    uint64_t at = offset;
    while (at < end) {
        const RegionDef *region = regionAt(adapter, static_cast<uint32_t>(at));
        if (!region) return false;
        Bytes data;
        if (!store.readRegion(adapter, *region, data)) return false;
        uint32_t inside = static_cast<uint32_t>(at - region->offset);
        // The piece stops at the region's end or the range's, whichever is nearer. For a region of
        // 0x100 bytes at 0x1000, a range of 0x20 bytes at 0x10F0 takes 0x10 here and leaves 0x10
        // for the next region.
        uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(end - at, region->size - inside));
        if (!step(*region, data, inside, count, static_cast<uint32_t>(at - offset))) return false;
        at += count;
    }
    return true;
}

}  // namespace

bool readFlashBytes(const Store &store, const Adapter &adapter, uint32_t offset, uint8_t *out, uint32_t size) {
    // On failure, out may already hold the bytes of the regions walked before.
    return walkFlash(store, adapter, offset, size,
                     [&](const RegionDef &, Bytes &data, uint32_t inside, uint32_t count, uint32_t done) {
                         memcpy(out + done, data.data() + inside, count);
                         return true;
                     });
}

bool writeFlashBytes(const Store &store, const Adapter &adapter, uint32_t offset, const uint8_t *data, uint32_t size) {
    // Check the whole range first so a refused write changes nothing.
    bool inside = walkFlash(store, adapter, offset, size,
                            [](const RegionDef &, Bytes &, uint32_t, uint32_t, uint32_t) { return true; });
    return inside && walkFlash(store, adapter, offset, size,
                               [&](const RegionDef &region, Bytes &bytes, uint32_t at, uint32_t count, uint32_t done) {
                                   // The region was loaded whole and is written back whole, so its
                                   // bytes outside the range are kept.
                                   memcpy(bytes.data() + at, data + done, count);
                                   return store.writeRegion(adapter, region, bytes);
                               });
}

bool isLinearRegion(uint32_t code) { return code == 0xFF || code == 0x05; }

// Bytes outside every region read as erased.
bool readLinearRegion(const Store &store, const Adapter &adapter, const RegionDef &region, Bytes &data) {
    data.assign(region.size, kErasedByte);
    for (const RegionDef &part : adapter.layout) {
        if (isLinearRegion(part.code) || part.offset >= region.offset + region.size) continue;
        if (part.offset < region.offset) continue;
        Bytes bytes;
        if (!store.readRegion(adapter, part, bytes)) return false;
        // A region running past the end of the range gives only its front part. One that starts
        // before the range was skipped above.
        uint32_t count = std::min(part.size, region.offset + region.size - part.offset);
        memcpy(data.data() + (part.offset - region.offset), bytes.data(), count);
    }
    return true;
}

// Every region inside the range takes its bytes; bytes between regions are dropped.
bool writeLinearRegion(const Store &store, const Adapter &adapter, const RegionDef &region, const Bytes &data) {
    if (data.size() != region.size) return false;
    for (const RegionDef &part : adapter.layout) {
        // Only regions lying wholly inside are written. One that crosses the end is left alone,
        // although the read shows its front part.
        if (isLinearRegion(part.code) || part.offset < region.offset ||
            part.offset + part.size > region.offset + region.size)
            continue;
        const uint8_t *from = data.data() + (part.offset - region.offset);
        // The first failed write ends the loop, and regions written before it keep their new
        // bytes.
        if (!store.writeRegion(adapter, part, Bytes(from, from + part.size))) return false;
    }
    return true;
}

Bytes imageStatusRegion(uint32_t signature, bool active, uint16_t generation, uint8_t componentsBitMap) {
    Bytes data(kImageStatusRegionSize, kErasedByte);
    uint8_t *r = data.data();
    // The record takes the first 16 bytes, with unset fields as 0. The rest of the region stays
    // erased.
    memset(r, 0, 16);
    r[0] = active ? 1 : 0;
    r[1] = static_cast<uint8_t>(generation);
    r[2] = static_cast<uint8_t>(generation >> 8);
    r[3] = 1;  // structure version 1.0
    r[5] = componentsBitMap;
    putWord(r + 12, signature);
    // This comes last because it balances the other three words, signature included, so that all
    // four add up to 0 as readStatus demands. Any field changed afterwards would make the record
    // invalid.
    putWord(r + 8, 0u - (word(r) + word(r + 4) + word(r + 12)));
    return data;
}

bool activeRegions(const Store &store, const Adapter &adapter, SD_ACTIVE_REGIONS &regions) {
    // Other chip types have no such records here, and regions is left untouched for them.
    if (adapter.chipType != 25 && adapter.chipType != 27) return false;
    memset(&regions, 0, sizeof regions);
    uint32_t signature = adapter.chipType == 25 ? kGlobalSignature25 : kGlobalSignature27;
    StatusRecord set1 = readStatus(store, adapter, kGlobalSet1, signature);
    StatusRecord set2 = readStatus(store, adapter, kGlobalSet2, signature);
    regions.ActiveGlobalRegions = chooseCopy(set1, set2);
    // Copy 1 is the answer for every group on type 25, where no auxiliary record is read.
    uint8_t groups[5] = {1, 1, 1, 1, 1};
    if (adapter.chipType == 27) {
        StatusRecord copy1 = readStatus(store, adapter, kAuxCopy1, kAuxSignature27);
        StatusRecord copy2 = readStatus(store, adapter, kAuxCopy2, kAuxSignature27);
        // If both records are invalid, the first one's default bitmap of 0 puts every group on
        // copy 1.
        uint8_t bitmap = chooseCopy(copy1, copy2) == 1 ? copy1.bitmap : copy2.bitmap;
        // Bit n belongs to the n-th group assigned below: a bitmap of 0x02 sets only
        // ActiveVpdNvram to copy 2.
        for (int bit = 0; bit < 5; ++bit) groups[bit] = (bitmap >> bit) & 1 ? 2 : 1;
    }
    regions.ActiveBoardConfig = groups[0];
    regions.ActiveVpdNvram = groups[1];
    regions.ActiveNpivConfig01 = groups[2];
    regions.ActiveNpivConfig23 = groups[3];
    regions.ActiveNVMeParameters = groups[4];
    return true;
}

uint8_t recordedImageSet(const Store &store, const Adapter &adapter) {
    SD_ACTIVE_REGIONS regions;
    // 0 means the chip type keeps no record. Otherwise the result is 1 or 2.
    return activeRegions(store, adapter, regions) ? regions.ActiveGlobalRegions : 0;
}

std::vector<uint32_t> imageSetRegions(int chipType, uint8_t set) {
    std::vector<uint32_t> own, shared;
    auto collect = [&](const RegionPair *pairs, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (pairs[i].second == 0) shared.push_back(pairs[i].first);
            else own.push_back(set == 2 ? pairs[i].second : pairs[i].first);
        }
    };
    if (chipType == 25) collect(kCorsacSetPairs, std::size(kCorsacSetPairs));
    if (chipType == 27) collect(kToveSetPairs, std::size(kToveSetPairs));
    // Shared regions go last: set 2 on type 25 gives 0x9F, 0x09, 0xE5, 0x02, 0xD3, 0xD1. Any set
    // other than 2 takes the first copies, and an unknown chip type gives an empty list.
    own.insert(own.end(), shared.begin(), shared.end());
    return own;
}

uint32_t vpdRegionOf(const Store &store, const Adapter &adapter, uint32_t portIndex) {
    if (portIndex >= adapter.vpdRegions.size()) return 0;
    uint32_t code = adapter.vpdRegions[portIndex];
    SD_ACTIVE_REGIONS regions;
    // The order of the tests matters, as regions holds values only after activeRegions succeeds.
    if (adapter.chipType != 27 || !activeRegions(store, adapter, regions) || regions.ActiveVpdNvram != 2) return code;
    for (const RegionPair &pair : kVpdPairs) {
        // The second copy is used only if the layout has it: 0x16 becomes 0x10E, or stays 0x16
        // when 0x10E is absent.
        if (pair.first == code && findRegion(adapter, pair.second)) return pair.second;
    }
    return code;
}

}  // namespace vsim
