#include "calls.h"

#include <algorithm>
#include <mutex>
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
        loaded_ = store_.loadPort(instance_, port_) && store_.loadAdapter(port_.adapterId, adapter_);
    }
    return loaded_;
}

SD_UINT32 Call::done(SD_UINT32 status) const {
    store_.debug(std::string(name_) + " instance=" + std::to_string(instance_) + " status=" + hex(status));
    return status;
}

namespace {

// Tables of the byte-wise CRC-32 and of its slicing by eight bytes.
struct Crc32Tables {
    uint32_t t[8][256];
    Crc32Tables() {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t crc = byte;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            t[0][byte] = crc;
        }
        for (uint32_t byte = 0; byte < 256; ++byte) {
            for (int k = 1; k < 8; ++k) t[k][byte] = (t[k - 1][byte] >> 8) ^ t[0][t[k - 1][byte] & 0xFFu];
        }
    }
};

// CRC-32 (IEEE 802.3, reflected) of all the bytes a call was handed, eight bytes a step.
uint32_t crc32(const uint8_t *data, size_t size) {
    static const Crc32Tables tables;
    const auto &t = tables.t;
    uint32_t crc = 0xFFFFFFFFu;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint32_t low = crc ^ (static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                              static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24);
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
              t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]];
    }
    for (; i < size; ++i) crc = (crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFFu];
    return ~crc;
}

}  // namespace

SD_UINT32 Call::journal(const std::string &arguments, SD_UINT32 status, const uint8_t *data, size_t size) const {
    std::string line = std::string(name_) + " instance=" + std::to_string(instance_) + " adapter=" +
                       port_.adapterId + " " + arguments + " status=" + hex(status);
    if (data) line += " data=" + hexBytes(data, std::min(size, kJournalDataBytes), 0) + " crc32=" + hex(crc32(data, size));
    store_.journal(line);
    return done(status);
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
