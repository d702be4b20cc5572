// The component variant for Ostrel adapters, driving the "osflash.sh" kit.
#pragma once

#include <string>

#include "BaseCmp.h"

// One adapter line of the kit's listing.
struct OstrelListingLine {
    std::string model;
    std::string pciDevice;
    std::string vendor;
    std::string subsystemDevice;
    std::string subsystemVendor;
    std::string firmware;
    std::string bootCode;
};

bool ParseOstrelLine(const std::string& line, OstrelListingLine& parsed);

// An ID left-padded with "0" to four characters.
std::string PadId4(const std::string& id);

// The component's status for the kit's exit status, and the message to log ("" for none).
int MapOstrelStatus(int kitStatus, std::string& message);

namespace OstrelComp {

class CComponent : public CBaseCmp {
public:
    CComponent() = default;
    explicit CComponent(const std::string& logPath) : CBaseCmp(logPath) {}

    bool Discover() override;
    std::wstring NormalizeVersion(const std::wstring& version) override;
    int PrepareKit() override;
    int Flash() override;

private:
    void AddDevice(const OstrelListingLine& line, const ReferenceDevice& reference, const std::wstring& key);
};

}  // namespace OstrelComp
