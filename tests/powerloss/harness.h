// Power-loss runs against the stand-in: a flow in a child process on a copy of a store, the store
// tool's power cycle and the stand-in's journal of mutating calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "coretypes.h"

struct DUZDevice;

namespace powerloss {

// One journaled call. region is 0 for calls that write none.
struct Call {
    std::string name;
    uint32_t region = 0;
    uint32_t status = 0;
    uint32_t crc = 0;  // CRC-32 of the data the caller passed
};
bool ParseCall(const std::string& line, Call& call);
// The journal of a store from its line `from` on.
std::vector<Call> Journal(const std::string& store, size_t from = 0);
size_t JournalLength(const std::string& store);

// A power cycle: the set the adapter boots and the CRC-32 of each region of it, in the tool's order.
struct Boot {
    int set = 0;
    std::vector<std::pair<uint32_t, uint32_t>> regions;
};
bool ParseBoot(const std::string& output, Boot& boot);

// The store tool on a store; its exit code, output in *output when given.
int Tool(const std::string& store, const std::vector<std::string>& args, std::string* output = nullptr);
// The id of the adapter the tool's "add" printed.
std::string AddedAdapterId(const std::string& output);

using Flow = std::function<SD_INT32(DUZDevice* port, const char* image)>;

struct FlowRun {
    bool killed = false;  // by SIGKILL
    SD_INT32 status = -1;
};

// Runs the flow in a child process on the port with the instance: the device list is built from the
// store and an all-regions request registered for the image. Standard output and error go to log.
FlowRun RunFlow(const std::string& store, uint32_t instance, const std::string& image, const std::string& log,
                const Flow& flow);

// Runs job(0) .. job(count - 1), each in a child process, at most `parallel` at a time; false when
// a child did not exit with 0.
bool RunJobs(size_t count, size_t parallel, const std::function<bool(size_t)>& job);

std::string ReadText(const std::string& path);
bool WriteText(const std::string& path, const std::string& text);

}  // namespace powerloss
