// Handle table and the per-call context every SD entry point runs in.
#ifndef VADUDERI_CALLS_H
#define VADUDERI_CALLS_H

#include <memory>
#include <string>

#include "faults.h"
#include "simstore.h"

namespace vsim {

int openHandle(const std::string &dir, uint32_t instance);
bool closeHandle(int handle);
bool lookupHandle(int handle, std::string &dir, uint32_t &instance);

// Resolves the handle and holds the store lock for the life of the call.
// The port and its adapter are read from the store on first use.
class Call {
public:
    Call(int handle, const char *name);
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // 0 when the handle is open and the store is reachable.
    SD_UINT32 status() const { return status_; }
    const Store &store() const { return store_; }
    uint32_t instance() const { return instance_; }

    // False when the store no longer holds the port or its adapter.
    bool load();
    Port &port() { return port_; }
    Adapter &adapter() { return adapter_; }

    // Ends the call: a debug line with the status, which is returned.
    SD_UINT32 done(SD_UINT32 status) const;
    // Journal line of a mutating call: arguments, status and the first bytes of its data.
    SD_UINT32 journal(const std::string &arguments, SD_UINT32 status, const uint8_t *data = nullptr,
                      size_t size = 0) const;
    // Counts a mutating call against the at-call knobs; a kill comes after its journal line.
    CallFaults takeFaults();
    // Counts a call the stand-in does not serve and answers "not supported".
    SD_UINT32 unsupported() const;

private:
    const char *name_;
    Store store_;
    uint32_t instance_ = 0;
    std::unique_ptr<StoreLock> lock_;
    SD_UINT32 status_ = SD_STATUS_SUCCESS;
    bool loaded_ = false;
    bool killAfterJournal_ = false;
    Port port_;
    Adapter adapter_;
};

// Entry point body of a call that only target, LUN, SCSI, fabric, SFP or dump code makes.
SD_UINT32 notSupported(int handle, const char *name);

}  // namespace vsim

#endif
