// Fault knobs kept in the faults.txt files of adapters and ports.
//
// Adapter (its flash is shared by its ports):
//   busy_reads, busy_writes, busy_activations = N   answer busy_status for the next N calls
//   busy_status = 0x20000075 | 0x20000067           default 0x20000075
//   fail_write.<region> = <status>                  every write of that region fails with the status
//   corrupt_read.<region> = N                       the next N reads of that region return altered bytes
//   reboot_required = 1                             writes, NVRAM reloads and activations answer 0x20000100
//   reboot_required.<region> = 1                    writes of that region answer 0x20000100
//   fail_read.<region> = <status>                   every read of that region fails with the status
//   fail_layout = <status>                          the layout call fails with the status; 1: no regions
//   fail_at_call = N, fail_status = <status>        the Nth mutating call from now fails with fail_status
//                                                   (default 0x20000068) and changes nothing
//   corrupt_at_call = N                             the Nth mutating call from now, a region write, lands
//                                                   with altered bytes
//   kill_at_call = N                                the Nth mutating call from now takes effect, then its
//                                                   caller gets SIGKILL
//   torn_write = 1                                  a killed region write lands only the first half of
//                                                   its bytes up to the last one not erased
//   lockdown = <bits>                               1 configuration, 2 firmware update, 4 MPI disabled
//   session_open = 1                                SDStartFlashUpdate answers 0x200000C0
//   fail_capabilities = <status>                    SDGetFlashUpdateCapabilities fails with the status
// Port:
//   not_ready_opens = N                             SDOpenDevice answers 0x20000071 for the next N opens
//   maintenance = 1                                 the driver reports the port in maintenance mode
#ifndef VADUDERI_FAULTS_H
#define VADUDERI_FAULTS_H

#include <string>

#include "simstore.h"

namespace vsim {

enum class BusyKind { Read, Write, Activation };

constexpr uint32_t kLockdownConfig = 1;
constexpr SD_UINT32 kLayoutWithoutRegions = 1;
constexpr uint32_t kLockdownFirmware = 2;
constexpr uint32_t kLockdownMpi = 4;

// Status of a fault that ends the call, 0 when the call goes on. Counters are used up and saved.
SD_UINT32 takeBusy(const Store &store, const std::string &adapterId, BusyKind kind);
SD_UINT32 writeFailure(const Store &store, const std::string &adapterId, uint32_t region);
bool takeCorruptRead(const Store &store, const std::string &adapterId, uint32_t region);
bool takeNotReady(const Store &store, uint32_t instance);

bool rebootRequired(const Store &store, const std::string &adapterId);
bool rebootRequired(const Store &store, const std::string &adapterId, uint32_t region);
SD_UINT32 readFailure(const Store &store, const std::string &adapterId, uint32_t region);
// True when the layout knob is set; status then holds its value (1: a layout without regions).
bool layoutFailure(const Store &store, const std::string &adapterId, SD_UINT32 &status);
// What the call-counting knobs do to one mutating call.
struct CallFaults {
    SD_UINT32 failStatus = 0;  // nonzero: the call fails with it and changes nothing
    bool corrupt = false;      // a region write lands with altered bytes
    bool kill = false;         // the caller is killed once the call took effect
    bool torn = false;         // with kill: a region write lands only half of what it programs
};
// Counts one mutating call against fail_at_call, corrupt_at_call and kill_at_call.
CallFaults takeCallFaults(const Store &store, const std::string &adapterId);
uint32_t lockdownBits(const Store &store, const std::string &adapterId);
bool sessionForcedOpen(const Store &store, const std::string &adapterId);
SD_UINT32 capabilitiesFailure(const Store &store, const std::string &adapterId);
bool inMaintenance(const Store &store, uint32_t instance);

// Validation for the store tool; region keys are written with the region in canonical hex.
std::string canonicalFaultKey(const std::string &key);
bool isAdapterFaultKey(const std::string &key);
bool isPortFaultKey(const std::string &key);

}  // namespace vsim

#endif
