// Store of the simulated adapters: the one place that defines its files and formats.
//
// <store>/store.txt                     library version text, debug switch, id counters
// <store>/lock                          file lock taken around every access
// <store>/journal.log                   one line per mutating call
// <store>/unsupported.log               one line per call the stand-in does not serve
// <store>/debug.log                     debug output of the stand-in
// <store>/changes.log                   path of every file a write replaced, one per line, appended
//                                       by every process: the others re-read only those files
// <store>/adapters/<id>/adapter.txt     family, chip type, instances of its ports, session
// <store>/adapters/<id>/layout.txt      flash layout: "code size offset" per line
// <store>/adapters/<id>/faults.txt      fault knobs of the adapter (flash shared by its ports)
// <store>/adapters/<id>/flash/<code>.bin region contents without the erased tail: missing bytes
//                                       (or a missing file) read as erased (0xFF)
// <store>/ports/<instance>/port.txt     adapter id, port index and the property records as text
// <store>/ports/<instance>/nvram-current.bin, nvram-initial.bin   512-byte NVRAM images
// <store>/ports/<instance>/faults.txt   fault knobs of the port
#ifndef VADUDERI_SIMSTORE_H
#define VADUDERI_SIMSTORE_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sdmapi.h"

namespace vsim {

using Bytes = std::vector<uint8_t>;
using KeyValues = std::map<std::string, std::string>;

constexpr const char *kDefaultStoreDir = "/var/lib/vaduderi-sim";
constexpr const char *kDefaultLibraryVersion = "6.5.0.12";
constexpr uint32_t kMaxInstances = SD_MAX_API_INSTANCES;
constexpr uint32_t kNvramSize = SD_NVRAM_SIZE;
constexpr uint8_t kErasedByte = 0xFF;

// The store named by VADUDERI_SIM_DIR, else the default.
std::string storeDirFromEnvironment();

// Failover side of a port as its driver reports it.
struct FailoverInfo {
    SD_UINT32 Features;   // bit 0 LUN-level failover
    SD_UINT32 Flags;      // api_priv_data flags word
    SD_UINT8 Version[3];  // version, revision, subrevision
    SD_UINT8 VersionStr[32];
};

// Every record a port answers, kept as readable text in port.txt.
struct PortRecords {
    CHIPPROPERTY chip;
    DRIVERPROPERTY driver;
    DEVICENODEPROPERTY node;
    DEVICEPORTPROPERTY port;
    DEVICEFIRMWAREPROPERTY firmware;
    NVMEHOSTINFO nvme;
    FailoverInfo failover;
};

struct RegionDef {
    uint32_t code;
    uint32_t size;
    uint32_t offset;
};

struct Adapter {
    std::string id;
    std::string preset;
    int chipType = 12;
    std::vector<uint32_t> instances;   // ports in port-index order
    std::vector<uint32_t> vpdRegions;  // VPD region of each port index
    uint64_t flashCapabilities = 0;
    uint32_t sessionToken = 0;         // 0: no flash-update session open
    int64_t sessionStarted = 0;        // seconds since the epoch
    uint8_t runningSet = 0;            // image set the adapter runs (1 or 2); 0: one image only
    std::vector<RegionDef> layout;
};

struct Port {
    uint32_t instance = 0;
    std::string adapterId;
    uint32_t index = 0;                // port index on the adapter
    PortRecords records{};
};

// Whole-store lock: a process mutex plus an exclusive flock on <store>/lock; not held when the
// folder holds no store. While it is held, the Store methods of its thread answer from the
// process's parsed copy of the store, brought up to date with the other processes' writes
// (changes.log) when the lock is taken. Writes go through to the files at once.
class StoreLock {
public:
    explicit StoreLock(const std::string &dir);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;
    bool held() const { return held_; }

private:
    std::unique_lock<std::mutex> guard_;
    bool held_ = false;
};

// File system calls (opens, stats, reads, writes, locks) the store code has made in this process.
uint64_t fileOperations();

class Store {
public:
    explicit Store(std::string dir) : dir_(std::move(dir)) {}
    const std::string &dir() const { return dir_; }
    bool exists() const;

    // Creation (the store tool).
    bool create(std::string *error) const;
    // Counters of store.txt: the next adapter id and the next free instance number.
    uint32_t nextAdapterNumber() const;
    uint32_t nextInstance() const;
    bool commitAdded(uint32_t adapters, uint32_t instances) const;
    bool saveAdapter(const Adapter &adapter) const;
    bool savePort(const Port &port) const;

    // Store-wide settings.
    KeyValues settings() const;
    bool saveSettings(const KeyValues &values) const;
    std::string libraryVersion() const;

    // Adapters and ports.
    bool portExists(uint32_t instance) const;
    bool loadPort(uint32_t instance, Port &port) const;
    bool loadAdapter(const std::string &id, Adapter &adapter) const;
    std::vector<std::string> adapterIds() const;
    // The same list by position, and the position of an id, without copying it.
    size_t adapterCount() const;
    bool adapterIdAt(size_t position, std::string &id) const;
    bool adapterPosition(const std::string &id, size_t &position) const;
    bool saveAdapterInfo(const Adapter &adapter) const;

    // Fault knobs: "adapter" or "port" files.
    KeyValues adapterFaults(const std::string &id) const;
    bool saveAdapterFaults(const std::string &id, const KeyValues &faults) const;
    KeyValues portFaults(uint32_t instance) const;
    bool savePortFaults(uint32_t instance, const KeyValues &faults) const;

    // Flash regions.
    bool readRegion(const Adapter &adapter, const RegionDef &region, Bytes &data) const;
    bool writeRegion(const Adapter &adapter, const RegionDef &region, const Bytes &data) const;

    // NVRAM images: region 1 current, 2 initial.
    bool readNvram(uint32_t instance, uint32_t region, Bytes &image) const;
    bool writeNvram(uint32_t instance, uint32_t region, const Bytes &image) const;

    // Journal, unsupported-call counter and debug log.
    void journal(const std::string &line) const;
    std::vector<std::string> journalLines() const;
    void countUnsupported(const std::string &call, uint32_t instance) const;
    std::vector<std::string> unsupportedLines() const;
    void debug(const std::string &line) const;

    std::string portDir(uint32_t instance) const;
    std::string adapterDir(const std::string &id) const;

private:
    // Records that the file at path was replaced, for the cache of every process.
    void changed(const std::string &path) const;
    std::vector<std::string> readAdapterIds() const;
    bool readPort(uint32_t instance, Port &port) const;
    bool readAdapter(const std::string &id, Adapter &adapter) const;
    KeyValues keyValuesOf(const std::string &path) const;
    void append(const char *name, const std::string &line) const;

    std::string dir_;
};

// Text form of numbers, byte strings and region codes used in the store files.
std::string hex(uint64_t value);
// CRC-32 (IEEE 802.3, reflected).
uint32_t crc32(const uint8_t *data, size_t size);
std::string hexBytes(const uint8_t *data, size_t size, char separator);
bool parseNumber(const std::string &text, uint64_t max, uint64_t &value);
bool parseBytes(const std::string &text, uint8_t *out, size_t size);

// Key-value text files ("key = value" per line, '#' starts a comment line).
bool readKeyValues(const std::string &path, KeyValues &values);
bool writeKeyValues(const std::string &path, const KeyValues &values);
bool readBinary(const std::string &path, Bytes &data);
bool writeFileAtomic(const std::string &path, const std::string &contents);
std::vector<std::string> readLines(const std::string &path);

}  // namespace vsim

#endif
