// NVRAM image format of the simulated ports (512 bytes, little-endian).
//
//   0..3     identifier "NXC "
//   4..5     version
//   16..23   port name, 24..31 node name
//   261..350 byte variables 1 to 90 (variable v at 260 + v)
//   400..435 byte variables 91 to 126 (variable v at 309 + v)
//   436..447 variables 127, 128, 130, 131 (16 bits each), 137, 138, 141, 187 (8 bits each)
//   508..511 checksum: the 128 little-endian words sum to 0
#ifndef VADUDERI_NVRAM_H
#define VADUDERI_NVRAM_H

#include <cstddef>
#include <cstdint>

#include "simstore.h"

namespace vsim {

constexpr size_t kNvramChecksumOffset = 508;

bool isValidNvram(const uint8_t *image, size_t size);
void sealNvram(uint8_t *image);

// Variables not in the table read as 0 and cannot be set.
bool nvramVariableKnown(uint32_t variable);
uint32_t getNvramVariable(const uint8_t *image, uint32_t variable);
bool setNvramVariable(uint8_t *image, uint32_t variable, uint32_t value);

// A valid image carrying the port's names and subsystem IDs.
Bytes buildNvram(const PortRecords &records);

}  // namespace vsim

#endif
