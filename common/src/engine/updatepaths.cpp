// Update path codes 9 to 14 and the family flows that serve them.
#include "familyflows.h"
#include "pendingops.h"

namespace {

// The Tove flow as the table calls it: both image sets.
SD_INT32 ToveBothSets(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset)
{
    return ToveOnlineFlashUpdate(pDevice, pFileName, DisableReset, 0);
}

struct FlowEntry {
    SD_INT32 pathCode;
    FamilyFlow flow;        // nullptr: not built in
    FamilyFlow onlineFlow;  // the online variant, where the family has one
};

// Flows not built in yet stay nullptr; Ondra (12) is refused by the engine and has no row.
const FlowEntry kFlows[] = {
    {9, CNAOptionROMRegionUpdate, nullptr},          // first-generation converged
    {10, CNAR7WRevA0ptionROMRegionUpdate, nullptr},  // R7V
    {11, CNATamselOptionROMRegionUpdate, nullptr},   // Tamsel
    {13, CorsacFlashUpdate, CorsacOnlineFlashUpdate},  // Corsac offline and online
    {14, ToveBothSets, nullptr},  // Tove (online, primary-only off)
};

}  // namespace

SD_INT32 RunFamilyFlow(SD_INT32 pathCode, bool online, DUZDevice* pDevice, const char* pFileName,
                       SD_UINT16 DisableReset)
{
    for (const FlowEntry& entry : kFlows) {
        if (entry.pathCode != pathCode)
            continue;
        FamilyFlow flow = online && entry.onlineFlow != nullptr ? entry.onlineFlow : entry.flow;
        if (flow == nullptr)
            break;
        return flow(pDevice, pFileName, DisableReset);
    }
    return OperationNotSupportedYet();
}

SD_INT32 RunRegionFlow(DUZDevice* pDevice, const char* pFileName, SD_UINT32 Region)
{
    return VPRDFlashRegionUpdate(pDevice, pFileName, Region);
}
