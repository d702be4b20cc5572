/*
 * Keeps the table of open handles and carries each entry point through a Call object. The
 * constructor turns the handle into a store directory and instance and then locks that store, so
 * status() has to be checked before anything else is used. load() fetches the port and adapter
 * that takeFaults() and journal() name, and takeFaults() must come before journal(), which acts on
 * its kill flag. One mutex guards the table.
 */
#include "calls.h"

#include <algorithm>
#include <mutex>
#include <csignal>
#include <unistd.h>
#include <vector>

namespace vsim {

namespace {

constexpr size_t kJournalDataBytes = 16;

struct OpenHandle {
    bool open = false;
    std::string dir;
    uint32_t instance = 0;
};

std::mutex g_handleMutex;
std::vector<OpenHandle> g_handles;  // handle n is slot n - 1

}  // namespace

// The lowest free slot is reused: with 1, 2 and 3 open, closing 2 makes the next open return 2.
// Handle 0 is never given out.
int openHandle(const std::string &dir, uint32_t instance) {
    std::lock_guard<std::mutex> guard(g_handleMutex);
    size_t slot = 0;
    while (slot < g_handles.size() && g_handles[slot].open) ++slot;
    if (slot == g_handles.size()) g_handles.emplace_back();
    g_handles[slot] = {true, dir, instance};
    return static_cast<int>(slot + 1);
}

bool closeHandle(int handle) {
    std::lock_guard<std::mutex> guard(g_handleMutex);
    if (handle < 1 || static_cast<size_t>(handle) > g_handles.size() || !g_handles[handle - 1].open) return false;
    // The slot is emptied, not erased, so the other handles keep their numbers.
    g_handles[handle - 1] = OpenHandle{};
    return true;
}

bool lookupHandle(int handle, std::string &dir, uint32_t &instance) {
    std::lock_guard<std::mutex> guard(g_handleMutex);
    if (handle < 1 || static_cast<size_t>(handle) > g_handles.size() || !g_handles[handle - 1].open) return false;
    dir = g_handles[handle - 1].dir;
    instance = g_handles[handle - 1].instance;
    return true;
}

Call::Call(int handle, const char *name) : name_(name), store_("") {
    std::string dir;
    if (!lookupHandle(handle, dir, instance_)) {
        status_ = SDERR_INVALID_HANDLE;
        return;
    }
    store_ = Store(dir);
    lock_ = std::make_unique<StoreLock>(dir);
    if (!lock_->held()) status_ = SDERR_NO_ADAPTER;
}

bool Call::load() {
    if (!loaded_) {
        // The port goes first because it names the adapter. A failure is not remembered, so the
        // next call reads the store again.
        loaded_ = store_.loadPort(instance_, port_) && store_.loadAdapter(port_.adapterId, adapter_);
    }
    return loaded_;
}

SD_UINT32 Call::done(SD_UINT32 status) const {
    store_.debug(std::string(name_) + " instance=" + std::to_string(instance_) + " status=" + hex(status));
    return status;
}

SD_UINT32 Call::journal(const std::string &arguments, SD_UINT32 status, const uint8_t *data, size_t size) const {
    std::string line = std::string(name_) + " instance=" + std::to_string(instance_) + " adapter=" +
                       port_.adapterId + " " + arguments + " status=" + hex(status);
    // The line shows at most 16 bytes, but the checksum covers all of them.
    if (data) line += " data=" + hexBytes(data, std::min(size, kJournalDataBytes), 0) + " crc32=" + hex(crc32(data, size));
    store_.journal(line);
    SD_UINT32 result = done(status);
    // SIGKILL cannot be caught, so both log lines have to be written before it.
    if (killAfterJournal_) kill(getpid(), SIGKILL);
    return result;
}

CallFaults Call::takeFaults() {
    CallFaults faults = takeCallFaults(store_, port_.adapterId);
    killAfterJournal_ = faults.kill;
    return faults;
}

SD_UINT32 Call::unsupported() const {
    store_.countUnsupported(name_, instance_);
    return done(SDERR_NOT_SUPPORTED);
}

SD_UINT32 notSupported(int handle, const char *name) {
    Call call(handle, name);
    return call.status() ? call.status() : call.unsupported();
}

}  // namespace vsim
