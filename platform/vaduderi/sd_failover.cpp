// Failover LUN data, target data, paths and parameters of the simulated driver.
#include "sd_failover.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "san_store.h"

namespace vsim {

namespace {

// The command codes are this base plus an offset, for example 0xC0747900 + 0xC8 = 0xC07479C8 for
// kGetParams.
constexpr SD_UINT32 kBase = 0xC0747900;
constexpr SD_UINT32 kGetParams = kBase + 0xC8;
constexpr SD_UINT32 kSetParams = kBase + 0xC9;
constexpr SD_UINT32 kGetPaths = kBase + 0xCA;
constexpr SD_UINT32 kGetLunData = kBase + 0xCE;
constexpr SD_UINT32 kSetLunData = kBase + 0xCF;
constexpr SD_UINT32 kGetTargetData = kBase + 0xD0;
constexpr SD_UINT32 kSetTargetData = kBase + 0xD1;
// Also the divisor that turns a buffer size into an entry size, so changing it moves every table
// entry after the first.
constexpr size_t kMaxTargets = 256;
// Set requests carry this many bytes ahead of their table; the answers to the get commands start
// without them.
constexpr size_t kRequestSize = 32;
constexpr size_t kListHeader = 32;
constexpr size_t kLunEntryHeader = 32;
constexpr size_t kTargetEntryHeader = 36;
constexpr size_t kParamsSize = 64;
constexpr size_t kPathEntrySize = 28;
constexpr size_t kPathsHeader = 44;
constexpr size_t kPathsTrailer = 16;
constexpr uint8_t kLunEnabled = 0x80;

// The arrays start as zeros, so a target without a readable node name or port ID is reported with
// zeros there.
struct SanTarget {
    std::string prefix;
    uint32_t index = 0;
    uint8_t node[8] = {0};
    uint8_t port[8] = {0};
    uint8_t portId[3] = {0};
};

// Numbering must run from 0 without gaps: the first target with a missing or malformed port name
// ends the list, so with target.0 and target.2 only target 0 is found. A target's index therefore
// equals its position in the vector.
std::vector<SanTarget> sanTargets(const SanValues &values) {
    std::vector<SanTarget> found;
    for (uint32_t n = 0; n < kMaxTargets; ++n) {
        SanTarget t;
        t.index = n;
        t.prefix = "target." + std::to_string(n) + ".";
        auto port = values.find(t.prefix + "port");
        if (port == values.end() || !sanWwn(port->second, t.port)) break;
        auto node = values.find(t.prefix + "node");
        if (node != values.end()) sanWwn(node->second, t.node);
        uint64_t id = 0;
        if (sanNumber(values, t.prefix + "portid", id)) {
            // Most significant byte first: 0x010203 is stored as 01 02 03.
            t.portId[0] = static_cast<uint8_t>(id >> 16);
            t.portId[1] = static_cast<uint8_t>(id >> 8);
            t.portId[2] = static_cast<uint8_t>(id);
        }
        found.push_back(t);
    }
    return found;
}

// Finds the LUN numbers from the keys alone. The map is sorted and '.' sorts before the digits, so
// the keys of lun.1 stay together ahead of those of lun.10, and comparing with the last number is
// enough to drop repeats. The result is in text order: 1, 10, 2.
std::vector<uint16_t> sanLuns(const SanValues &values, const SanTarget &t) {
    std::vector<uint16_t> numbers;
    std::string prefix = t.prefix + "lun.";
    for (auto it = values.lower_bound(prefix); it != values.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        uint64_t number = strtoull(it->first.c_str() + prefix.size(), nullptr, 10);
        if (numbers.empty() || numbers.back() != number) numbers.push_back(static_cast<uint16_t>(number));
    }
    return numbers;
}

// The result points into targets, so that vector must outlive it and stay unchanged.
const SanTarget *byPortName(const std::vector<SanTarget> &targets, const uint8_t *name) {
    for (const SanTarget &t : targets)
        if (memcmp(t.port, name, 8) == 0) return &t;
    return nullptr;
}

// The request header carries buffer addresses as integers; 0 becomes a null pointer, which
// answerFailoverCommand tests for.
uint8_t *address(uint64_t at) { return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(at)); }

std::string lunKey(const SanTarget &t, uint16_t lun) { return t.prefix + "lun." + std::to_string(lun) + ".fo"; }

void getLunData(const SanValues &values, uint8_t *out, size_t size) {
    if (size < kListHeader) return;
    // The caller's buffer size decides how many LUN bytes an entry has: 73760 bytes give (73760 -
    // 32) / 256 = 288 per entry, which leaves 256 LUN bytes after the entry header.
    size_t entrySize = (size - kListHeader) / kMaxTargets;
    if (entrySize <= kLunEntryHeader) return;
    std::vector<SanTarget> targets = sanTargets(values);
    // The target count is stored low byte first, so 256 targets read 00 01.
    out[2] = static_cast<uint8_t>(targets.size());
    out[3] = static_cast<uint8_t>(targets.size() >> 8);
    for (size_t i = 0; i < targets.size(); ++i) {
        uint8_t *entry = out + kListHeader + i * entrySize;
        memcpy(entry, targets[i].node, 8);
        memcpy(entry + 8, targets[i].port, 8);
        entry[18] = static_cast<uint8_t>(targets[i].index);
        for (uint16_t lun : sanLuns(values, targets[i])) {
            if (lun >= entrySize - kLunEntryHeader) continue;
            // Stands when the LUN has no .fo key, because sanNumber then leaves value alone.
            uint64_t value = kLunEnabled;
            sanNumber(values, lunKey(targets[i], lun), value);
            entry[kLunEntryHeader + lun] = static_cast<uint8_t>(value);
        }
    }
}

// Entries are matched to targets by port name, so the caller may send them in any order; names not
// in the SAN are skipped. Only LUNs that already have a key are updated, so a request cannot add a
// LUN.
void setLunData(SanValues &values, const uint8_t *in, size_t size) {
    if (size < kRequestSize + kListHeader) return;
    size_t entrySize = (size - kRequestSize - kListHeader) / kMaxTargets;
    if (entrySize <= kLunEntryHeader) return;
    std::vector<SanTarget> targets = sanTargets(values);
    for (size_t i = 0; i < kMaxTargets; ++i) {
        const uint8_t *entry = in + kRequestSize + kListHeader + i * entrySize;
        const SanTarget *t = byPortName(targets, entry + 8);
        if (!t) continue;
        for (uint16_t lun : sanLuns(values, *t))
            if (lun < entrySize - kLunEntryHeader) values[lunKey(*t, lun)] = hex(entry[kLunEntryHeader + lun]);
    }
}

// This table has no list header, unlike the LUN data: entries start at offset 0 and need at least
// 36 bytes, so a buffer under 9216 bytes stays zeroed.
void getTargetData(const SanValues &values, uint8_t *out, size_t size) {
    size_t entrySize = size / kMaxTargets;
    if (entrySize < kTargetEntryHeader) return;
    std::vector<SanTarget> targets = sanTargets(values);
    for (size_t i = 0; i < targets.size(); ++i) {
        uint8_t *entry = out + i * entrySize;
        memcpy(entry + 8, targets[i].node, 8);
        memcpy(entry + 16, targets[i].portId, 3);
        uint64_t control = 0;
        sanNumber(values, targets[i].prefix + "control", control);
        entry[19] = static_cast<uint8_t>(control);
        memcpy(entry + 24, targets[i].port, 8);
        entry[34] = static_cast<uint8_t>(targets[i].index);
    }
}

// Takes only the control byte at offset 19 of each entry; the other fields serve to find the
// target or are ignored.
void setTargetData(SanValues &values, const uint8_t *in, size_t size) {
    if (size < kRequestSize) return;
    size_t entrySize = (size - kRequestSize) / kMaxTargets;
    if (entrySize < kTargetEntryHeader) return;
    std::vector<SanTarget> targets = sanTargets(values);
    for (size_t i = 0; i < kMaxTargets; ++i) {
        const uint8_t *entry = in + kRequestSize + i * entrySize;
        if (const SanTarget *t = byPortName(targets, entry + 24)) values[t->prefix + "control"] = hex(entry[19]);
    }
}

// One path per target, over this port, current for every LUN of the target.
void getPaths(const SanValues &values, uint32_t instance, const uint8_t *in, size_t inSize, uint8_t *out,
              size_t size) {
    // All but the LUN bytes has a fixed size: 44 + 256 * 28 + 16 = 7228. What the buffer has
    // beyond that is one byte per LUN, so 7484 bytes make room for 256 LUNs.
    size_t fixed = kPathsHeader + kMaxTargets * kPathEntrySize + kPathsTrailer;
    if (inSize < 12 || size <= fixed) return;
    size_t lunCount = size - fixed;
    // Low byte first; 1 means the name at offset 2 is a node name, and other values compare it as
    // a port name.
    uint16_t type = static_cast<uint16_t>(in[10] | in[11] << 8);
    const SanTarget *found = nullptr;
    std::vector<SanTarget> targets = sanTargets(values);
    for (const SanTarget &t : targets)
        if (memcmp(type == 1 ? t.node : t.port, in + 2, 8) == 0) found = &t;
    if (!found) return;
    out[0] = in[0];
    out[40] = 1;
    for (uint16_t lun : sanLuns(values, *found))
        if (lun < lunCount) out[kPathsHeader + lun] = 0;
    // The path entries follow the LUN bytes, so their place depends on the buffer size: offset 300
    // for 256 LUNs.
    uint8_t *path = out + kPathsHeader + lunCount;
    path[1] = 1;
    path[4] = static_cast<uint8_t>(instance);
    memcpy(path + 5, found->port, 8);
}

}  // namespace

bool answerFailoverCommand(Call &call, SD_UINT32 command, EXT_IOCTL_HDR &header) {
    std::string path = sanPath(call.store().dir(), call.instance());
    SanValues values;
    // readSan takes a missing file as an empty SAN, so the separate existence test is what makes a
    // port without one return false.
    if (access(path.c_str(), F_OK) != 0 || !readSan(path, values)) return false;
    uint8_t *out = address(header.ResponseAdr);
    const uint8_t *in = address(header.RequestAdr);
    // A null buffer counts as size 0, which lets the size checks in the helpers cover null
    // pointers too.
    size_t outSize = out ? header.ResponseLen : 0;
    size_t inSize = in ? header.RequestLen : 0;
    // The helpers fill in only the fields they know and return early on a short buffer, so
    // everything else in the answer relies on this clearing.
    if (out) memset(out, 0, outSize);
    bool changed = false;
    switch (command) {
    case kGetParams: {
        std::vector<uint8_t> params;
        if (out && sanHex(values, "fo.params", params)) memcpy(out, params.data(), std::min(outSize, params.size()));
        break;
    }
    case kSetParams:
        if (!in) return false;
        values["fo.params"] = hexBytes(in, std::min(inSize, kParamsSize), 0);
        changed = true;
        break;
    case kGetPaths:
        getPaths(values, call.instance(), in, inSize, out, outSize);
        break;
    case kGetLunData:
        getLunData(values, out, outSize);
        break;
    case kSetLunData:
        setLunData(values, in, inSize);
        changed = true;
        break;
    case kGetTargetData:
        getTargetData(values, out, outSize);
        break;
    case kSetTargetData:
        setTargetData(values, in, inSize);
        changed = true;
        break;
    default:
        return false;
    }
    // The SAN is saved before the status is set, so a failed save returns false with header.Status
    // untouched.
    if (changed && !writeSan(path, values)) return false;
    header.Status = 0;
    call.done(SD_STATUS_SUCCESS);
    return true;
}

}  // namespace vsim
