// A scripted management library for the engine tests: each handle has its own flash and NVRAM IDs.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "sdmapi.h"

namespace scripted {

using Bytes = std::vector<uint8_t>;

struct Flash {
    std::vector<std::pair<uint32_t, Bytes>> layout;  // regions in layout order
    std::set<uint32_t> unreadable;
    uint32_t layoutStatus = 0;
    std::deque<uint32_t> writeAnswers;  // answers of the next writes taken; 0 after them
    uint16_t ssvid = 0;
    uint16_t ssdid = 0;
    uint32_t lockdownStatus = 0;
    SYSTEM_LOCKDOWN_INFO lockdown{};
};

struct Write {
    int handle;
    uint32_t region;  // 0x07 for SDUpdateOptionRom
    Bytes data;
    uint16_t reset;
};

struct State {
    std::map<int, Flash> flash;
    std::vector<Write> writes;
    std::map<int, int> refreshes;  // node-property reads per handle
    int unguardedWrites = 0;
    int sleeps = 0;
};

State& state();
void reset();
Bytes* region(int handle, uint32_t code);

}  // namespace scripted
