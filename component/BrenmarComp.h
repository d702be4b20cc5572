// The component variant for Brenmar adapters, driving the "bnu_bootupdate" tool.
#pragma once

#include <string>

#include "BaseCmp.h"

namespace BrenmarComp {

class CComponent : public CBaseCmp {
public:
    CComponent() = default;
    explicit CComponent(const std::string& logPath) : CBaseCmp(logPath) {}

    std::wstring NormalizeVersion(const std::wstring& version) override;
    void BuildInventory() override;
    int Flash() override;
    // True when the running kernel is at least 2.6.32.
    bool KernelAtLeast();
};

}  // namespace BrenmarComp
