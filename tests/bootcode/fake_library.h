// Management-library SFP accesses and OS-layer sleeps that the I2C tests script and record.
#pragma once

#include <cstdint>
#include <vector>

namespace fakelib {

struct SfpCall {
    bool write;
    int handle;
    uint16_t port;
    uint16_t device;
    std::vector<uint8_t> data;  // bytes written, or the length read as zeros
    uint32_t offset;
    uint32_t options;
};

struct State {
    uint8_t statusRegister = 0;      // SDReadSFPData's byte
    std::vector<uint32_t> answers;   // statuses of the SFP calls in order (0 past the end)
    std::vector<SfpCall> calls;
    int sleeps = 0;
};

State& state();
void reset();

}  // namespace fakelib
