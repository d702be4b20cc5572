// A scripted management library for one adapter's flash, and a sleep that only counts.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "devicelist.h"

struct FakeFlash {
    std::map<uint32_t, std::vector<uint8_t>> regions;
    std::set<uint32_t> unreadable;
    int readBusy = 0;      // busy answers before reads succeed
    int writeBusy = 0;     // busy answers before writes are taken
    int activateBusy = 0;
    int activeBusy = 0;    // busy answers of the active-region query
    uint32_t writeStatus = 0;     // answer of a write that was taken
    bool dropWrites = false;      // writes are answered but their bytes are not kept
    int failWriteNumber = 0;      // 1-based number of the write that fails; 0 none
    uint32_t layoutStatus = 0;
    uint32_t activeStatus = 0;
    uint64_t capabilities = 4;
    uint32_t capabilityStatus = 0;
    SD_ACTIVE_REGIONS active{};
    std::vector<uint8_t> vpd;
    std::vector<uint32_t> writes;  // regions in write order
    std::vector<uint16_t> writeResetFlags;
    int unguardedCalls = 0;  // writes and activations made while SIGINT was deliverable
    int sleeps = 0;
    unsigned sleptSeconds = 0;
    int activeQueries = 0;
};

extern FakeFlash g_fake;

void ResetFake();
// A port of the given PCI device ID, instance 0.
DUZDevice MakePort(uint16_t deviceId);
