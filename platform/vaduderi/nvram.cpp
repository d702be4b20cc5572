/*
 * Builds, checks, reads and edits NVRAM images in memory. Reading, writing and the test for a
 * known variable share one lookup from variable number to offset and width, so they cannot
 * disagree. Each successful write also renews the checksum. Apart from isValidNvram, the functions
 * take no size and need a buffer of kNvramSize bytes.
 */
#include "nvram.h"

#include <cstring>

namespace vsim {

namespace {

constexpr size_t kPortNameOffset = 16;
constexpr size_t kNodeNameOffset = 24;
constexpr uint16_t kNvramVersion = 1;

struct WideVariable {
    uint32_t number;
    size_t offset;
    size_t width;
};

const WideVariable kTableVariables[] = {
    {SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID, 436, 2},
    {SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID, 438, 2},
    {130, 440, 2},
    {131, 442, 2},
    {137, 444, 1},
    {138, 445, 1},
    {141, 446, 1},
    {187, 447, 1},
};

// Variable 90 lies at 350 and variable 91 at 400, so the two byte ranges need different bases. On
// false the offset is left unset.
bool locate(uint32_t variable, size_t &offset, size_t &width) {
    width = 1;
    if (variable >= 1 && variable <= 90) {
        offset = 260 + variable;
        return true;
    }
    if (variable >= 91 && variable <= 126) {
        offset = 309 + variable;
        return true;
    }
    for (const WideVariable &entry : kTableVariables) {
        if (entry.number == variable) {
            offset = entry.offset;
            width = entry.width;
            return true;
        }
    }
    return false;
}

uint32_t word(const uint8_t *at) { return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24; }

// The sum wraps at 32 bits, which the checksum relies on.
uint32_t wordSum(const uint8_t *image, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= size; i += 4) sum += word(image + i);
    return sum;
}

}  // namespace

bool isValidNvram(const uint8_t *image, size_t size) {
    return image && size == kNvramSize && memcmp(image, "NXC ", 4) == 0 && wordSum(image, size) == 0;
}

void sealNvram(uint8_t *image) {
    // The old checksum must be cleared first or it would count in the sum. A sum of 0x10 then
    // gives 0xFFFFFFF0, and both add up to 0.
    memset(image + kNvramChecksumOffset, 0, 4);
    uint32_t checksum = 0u - wordSum(image, kNvramSize);
    for (int i = 0; i < 4; ++i) image[kNvramChecksumOffset + i] = static_cast<uint8_t>(checksum >> (8 * i));
}

bool nvramVariableKnown(uint32_t variable) {
    size_t offset = 0, width = 0;
    return locate(variable, offset, width);
}

uint32_t getNvramVariable(const uint8_t *image, uint32_t variable) {
    size_t offset = 0, width = 0;
    if (!image || !locate(variable, offset, width)) return 0;
    return width == 2 ? image[offset] | image[offset + 1] << 8 : image[offset];
}

bool setNvramVariable(uint8_t *image, uint32_t variable, uint32_t value) {
    size_t offset = 0, width = 0;
    if (!image || !locate(variable, offset, width)) return false;
    // The value is cut to the variable's width without an error: 0x1FF in a one-byte variable is
    // stored as 0xFF.
    image[offset] = static_cast<uint8_t>(value);
    if (width == 2) image[offset + 1] = static_cast<uint8_t>(value >> 8);
    sealNvram(image);
    return true;
}

Bytes buildNvram(const PortRecords &records) {
    Bytes image(kNvramSize, 0);
    memcpy(image.data(), "NXC ", 4);
    image[4] = static_cast<uint8_t>(kNvramVersion);
    memcpy(image.data() + kPortNameOffset, records.port.WWN, 8);
    memcpy(image.data() + kNodeNameOffset, records.node.WWN, 8);
    setNvramVariable(image.data(), SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID, records.chip.SubVendorID);
    setNvramVariable(image.data(), SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID, records.chip.SubSystemID);
    sealNvram(image.data());
    return image;
}

}  // namespace vsim
