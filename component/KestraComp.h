// The component for the maker's adapters: inventory from the "/q" listing and the flash engine run.
#pragma once

#include <string>
#include <vector>

#include "BaseCmp.h"

// The flash engine lists instances 0 to 4095.
constexpr int kListingInstances = 4096;

// The "/q" listing of the flash engine, by instance number; the tables grow to the highest instance seen.
struct FlashListing {
    std::vector<std::wstring> imageVersions;
    std::vector<std::string> portNames;
    int ports = 0;

    // The entries of an instance, empty when it was not listed.
    const std::wstring& ImageVersion(int instance) const;
    const std::string& PortName(int instance) const;
};

FlashListing ParseFlashListing(const std::string& output);

// The exit status of the component for a wait status of the flash engine run.
int MapEngineStatus(int waitStatus);

namespace KestraComp {

class CComponent : public CBaseCmp {
public:
    CComponent() = default;
    explicit CComponent(const std::string& logPath) : CBaseCmp(logPath) {}

    std::wstring NormalizeVersion(const std::wstring& version) override;
    void BuildInventory() override;
    int Flash() override;
    int FindReferenceDevice(const std::wstring& key) override;

private:
    DiscoveredDevice InventoryDevice(size_t recordIndex, const ReferenceDevice& reference,
                                     const FlashListing& listing) const;
};

}  // namespace KestraComp
