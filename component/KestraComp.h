// The component for the maker's adapters: inventory from the "/q" listing and the flash engine run.
#pragma once

#include <array>
#include <string>

#include "BaseCmp.h"

constexpr int kListingInstances = 64;

// The "/q" listing of the flash engine, by instance number.
struct FlashListing {
    std::array<std::wstring, kListingInstances> imageVersions;
    std::array<std::string, kListingInstances> portNames;
    int ports = 0;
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
