// Flash-update sessions of the scripted flash: counted starts and ends with scripted answers.
#pragma once

#include <cstdint>

struct FakeSession {
    int starts = 0;
    int ends = 0;
    uint32_t startStatus = 0;
    uint32_t endStatus = 0;
};

extern FakeSession g_session;
