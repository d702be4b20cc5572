// Trace lines and host alarms of the core, caught at link time (see CMakeLists.txt).
#pragma once

#include <string>
#include <vector>

namespace sanfake {

struct Alarm {
    unsigned device;
    int type;
    int result;
    std::string text;
};

std::vector<std::string>& trace();
std::vector<Alarm>& alarms();
bool TraceHas(const std::string& part);

}  // namespace sanfake
