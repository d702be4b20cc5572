/*
 * Turns the fault settings of an adapter or port into statuses and flags for the calls that ask.
 * Settings are text pairs read afresh from the store, and number() makes a missing or unreadable
 * one 0, so 0 means "not set" throughout. Counted settings are loaded, lowered and saved back,
 * while the others are only read and stay in force until changed. Load and save are separate
 * steps, so the caller has to keep other users of the store out in between.
 */
#include "faults.h"

namespace vsim {

namespace {

uint64_t number(const KeyValues &faults, const std::string &key) {
    auto it = faults.find(key);
    uint64_t value = 0;
    if (it == faults.end() || !parseNumber(it->second, UINT32_MAX, value)) return 0;
    return value;
}

// Uses up one count of the knob; true when it was set.
bool takeCount(KeyValues &faults, const std::string &key) {
    uint64_t count = number(faults, key);
    if (count == 0) return false;
    if (count == 1) {
        faults.erase(key);
    } else {
        faults[key] = std::to_string(count - 1);
    }
    return true;
}

const char *busyKey(BusyKind kind) {
    switch (kind) {
    case BusyKind::Read:
        return "busy_reads";
    case BusyKind::Write:
        return "busy_writes";
    default:
        return "busy_activations";
    }
}

// Lookups use this exact spelling of the region, so a key stored in another notation would not be
// found. canonicalFaultKey brings keys into this form.
std::string regionKey(const char *prefix, uint32_t region) { return prefix + hex(region); }

bool hasPrefix(const std::string &key, const std::string &prefix, uint64_t max) {
    uint64_t value = 0;
    // The comparison must come first: a key shorter than the prefix fails it, and substr is then
    // never asked to start past the end.
    return key.compare(0, prefix.size(), prefix) == 0 && parseNumber(key.substr(prefix.size()), max, value);
}

}  // namespace

SD_UINT32 takeBusy(const Store &store, const std::string &adapterId, BusyKind kind) {
    KeyValues faults = store.adapterFaults(adapterId);
    // With no count left the store is not written at all.
    if (!takeCount(faults, busyKey(kind))) return 0;
    store.saveAdapterFaults(adapterId, faults);
    SD_UINT32 status = static_cast<SD_UINT32>(number(faults, "busy_status"));
    // Only the MPI reset status is accepted as an alternative. Anything else, an unset value
    // included, becomes the chip reset status.
    return status == SDERR_MPI_RESET_IN_PROGRESS ? status : SDERR_CHIP_RESET_IN_PROGRESS;
}

SD_UINT32 writeFailure(const Store &store, const std::string &adapterId, uint32_t region) {
    return static_cast<SD_UINT32>(number(store.adapterFaults(adapterId), regionKey("fail_write.", region)));
}

bool takeCorruptRead(const Store &store, const std::string &adapterId, uint32_t region) {
    KeyValues faults = store.adapterFaults(adapterId);
    if (!takeCount(faults, regionKey("corrupt_read.", region))) return false;
    store.saveAdapterFaults(adapterId, faults);
    return true;
}

bool takeNotReady(const Store &store, uint32_t instance) {
    KeyValues faults = store.portFaults(instance);
    if (!takeCount(faults, "not_ready_opens")) return false;
    store.savePortFaults(instance, faults);
    return true;
}

bool rebootRequired(const Store &store, const std::string &adapterId) {
    return number(store.adapterFaults(adapterId), "reboot_required") != 0;
}

bool rebootRequired(const Store &store, const std::string &adapterId, uint32_t region) {
    KeyValues faults = store.adapterFaults(adapterId);
    // The adapter-wide setting covers every region, and the region's own setting is looked at only
    // when that one is off.
    return number(faults, "reboot_required") != 0 || number(faults, regionKey("reboot_required.", region)) != 0;
}

SD_UINT32 readFailure(const Store &store, const std::string &adapterId, uint32_t region) {
    return static_cast<SD_UINT32>(number(store.adapterFaults(adapterId), regionKey("fail_read.", region)));
}

bool layoutFailure(const Store &store, const std::string &adapterId, SD_UINT32 &status) {
    // The status is assigned in either case, so the caller finds 0 in it when the result is false.
    status = static_cast<SD_UINT32>(number(store.adapterFaults(adapterId), "fail_layout"));
    return status != 0;
}

namespace {

// Counts one call against an at-call knob; true when this is its call.
bool reachedAt(KeyValues &faults, const std::string &key) {
    // With a count of 3, the first two calls lower it and give false, and the third removes the
    // key and gives true. takeCount has to run first, since a key that was never set is missing as
    // well.
    return takeCount(faults, key) && faults.find(key) == faults.end();
}

}  // namespace

CallFaults takeCallFaults(const Store &store, const std::string &adapterId) {
    KeyValues faults = store.adapterFaults(adapterId);
    CallFaults call;
    bool counted = faults.count("fail_at_call") || faults.count("corrupt_at_call") || faults.count("kill_at_call");
    // Without a counting knob the call leaves early and the store is not rewritten.
    if (!counted) return call;
    // The three counters are lowered in separate statements, so each one counts this call even
    // when another has just come due.
    bool fail = reachedAt(faults, "fail_at_call");
    call.corrupt = reachedAt(faults, "corrupt_at_call");
    call.kill = reachedAt(faults, "kill_at_call");
    // The torn setting is no counter: it stays stored and matters only on the call that kills.
    call.torn = call.kill && number(faults, "torn_write") != 0;
    // Saving comes before the caller acts on the result, so a process killed by this call leaves
    // the counter already used up and the next run does not repeat it.
    store.saveAdapterFaults(adapterId, faults);
    if (fail) {
        SD_UINT32 status = static_cast<SD_UINT32>(number(faults, "fail_status"));
        call.failStatus = status ? status : SDERR_DRIVER_FAILED;
    }
    return call;
}

uint32_t lockdownBits(const Store &store, const std::string &adapterId) {
    // Bits outside the three known ones are dropped: a stored 0xB gives 3, configuration and
    // firmware.
    return static_cast<uint32_t>(number(store.adapterFaults(adapterId), "lockdown")) &
           (kLockdownConfig | kLockdownFirmware | kLockdownMpi);
}

bool sessionForcedOpen(const Store &store, const std::string &adapterId) {
    return number(store.adapterFaults(adapterId), "session_open") != 0;
}

SD_UINT32 capabilitiesFailure(const Store &store, const std::string &adapterId) {
    return static_cast<SD_UINT32>(number(store.adapterFaults(adapterId), "fail_capabilities"));
}

bool inMaintenance(const Store &store, uint32_t instance) {
    return number(store.portFaults(instance), "maintenance") != 0;
}

std::string canonicalFaultKey(const std::string &key) {
    for (const char *prefix : {"fail_write.", "corrupt_read.", "fail_read.", "reboot_required."}) {
        std::string p = prefix;
        uint64_t region = 0;
        // A region that does not parse leaves the key as it was, and isAdapterFaultKey then
        // refuses it. Plain "reboot_required" has no dot, so it passes through unchanged too.
        if (key.compare(0, p.size(), p) == 0 && parseNumber(key.substr(p.size()), UINT32_MAX, region)) {
            return regionKey(prefix, static_cast<uint32_t>(region));
        }
    }
    return key;
}

bool isAdapterFaultKey(const std::string &key) {
    return key == "busy_reads" || key == "busy_writes" || key == "busy_activations" || key == "busy_status" ||
           key == "reboot_required" || key == "lockdown" || key == "session_open" ||
           key == "fail_capabilities" ||
           key == "fail_layout" || key == "fail_at_call" || key == "fail_status" ||
           key == "corrupt_at_call" || key == "kill_at_call" || key == "torn_write" || hasPrefix(key, "fail_write.", UINT32_MAX) ||
           hasPrefix(key, "corrupt_read.", UINT32_MAX) || hasPrefix(key, "fail_read.", UINT32_MAX) ||
           hasPrefix(key, "reboot_required.", UINT32_MAX);
}

bool isPortFaultKey(const std::string &key) { return key == "not_ready_opens" || key == "maintenance"; }

}  // namespace vsim
