// The adapter list: one fixed-size text record per FC-HBA adapter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct AdapterRecord {
    char nodeWwn[256];
    char portWwn[256];
    char pciIds[256];
    char subsystemIds[256];
    char driverVersion[512];
    char firmwareVersion[256];
    char optionRomVersion[256];
    char reserved[256];
    char model[256];

    void Clear();
};

class CAdapterList {
public:
    // Fills the list through the FC-HBA layer; always 1.
    int Enumerate();
    void Append(std::unique_ptr<AdapterRecord> record);
    const std::vector<std::unique_ptr<AdapterRecord>>& Records() const { return records_; }

private:
    std::vector<std::unique_ptr<AdapterRecord>> records_;
};

// The PCI functions of a sysfs tree, walked once: its "subsystem_vendor" files in the order find lists them.
class SysfsPciFunctions {
public:
    explicit SysfsPciFunctions(const std::string& sysRoot = "/sys");

    // "%.4x%.4x" of the PCI vendor and device IDs of the function with these subsystem IDs, or "N/A".
    std::string SysfsPciIds(uint8_t domain, uint8_t bus, uint8_t function, uint16_t subsystemVendor,
                            uint16_t subsystemDevice) const;

private:
    struct Address {
        size_t file;        // index into files_
        size_t functionAt;  // where the function number follows the "." of the address
    };

    // The files whose path holds "DDDD:BB:<word chars>.<function>", in find order.
    std::vector<size_t> Candidates(const std::string& domainBus, const std::string& function) const;

    std::vector<std::string> files_;
    std::unordered_map<std::string, std::vector<Address>> addresses_;  // by lower-case "DDDD:BB:"
};
