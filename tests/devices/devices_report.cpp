// Test entry: runs the start-up of corvexflash on the store and prints the device list and the working
// list with each port's chip type, family, serial group and update gate codes, then cleans up.
#include <cstdio>
#include <cstring>

#include "adapterentry.h"
#include "chiptype.h"
#include "corvexflash.h"
#include "devicelist.h"
#include "hbafamily.h"
#include "hbaquery.h"
#include "oss.h"
#include "updategate.h"
#include "workinglist.h"

namespace {

// The tests run top to bottom and the first match names the port, so the order decides the text if
// a port satisfies two of them. "fc" is the fallback for a port that none of them claims, not the
// result of a test of its own.
const char* Family(const DUZDevice* d)
{
    if (CoreIsTove(d))
        return "tove";
    if (CoreIsSuvanto(d))
        return "suvanto";
    if (CoreIsCorsac(d))
        return "corsac";
    if (CoreIsOndra(d))
        return "ondra";
    if (CoreIsTamsel(d))
        return "tamsel";
    if (CoreIsR7V(d))
        return "r7v";
    if (isBrannikHBA(d))
        return "brannik";
    if (isBelmaroHBA(d))
        return "belmaro";
    return "fc";
}

void PrintDevices()
{
    for (DUZDevice* d = GetDeviceList()->first; d != nullptr; d = d->next)
        printf("device %u nxc=%d interface=%u\n", d->DeviceNumber, CoreGetNXCType(d),
               d->DeviceNodeProperty.InterfaceType);
}

void PrintWorkingList()
{
    for (DUZDevice* d = GetMyDeviceList()->first; d != nullptr; d = d->next) {
        char serial[ADAPTER_SERIAL_SIZE];
        GetAdapterSerialNo(d, serial);
        // The lookup can yield null for a port without an adapter entry; the print below then
        // shows enabled=0, which looks the same as an entry whose EnableStatus is 0.
        AdapterEntry* entry = FindAdapterInAdapterListByDUZDevice(d);
        const SD_UINT8* w = d->DevicePortProperty.WWN;
        printf("port %u wwpn=%02x%02x%02x%02x%02x%02x%02x%02x nxc=%d family=%s serial=%s ports=%d index=%d "
               "gate=%d gateAll=%d enabled=%u\n",
               d->DeviceNumber, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], CoreGetNXCType(d), Family(d), serial,
               GetNumberOfPortsOnThisHBA(d), GetPortIndex(d), CheckAdapterFlashUpdateStatus(d, 0),
               CheckAdapterFlashUpdateStatus(d, 1), entry != nullptr ? entry->EnableStatus : 0);
    }
    for (AdapterEntry* e = GetAdapterList()->firstDevice; e != nullptr; e = e->next)
        printf("entry %u interface=%u vport=%u desc=%s\n", e->Number, e->InterfaceType, e->vPortId, e->Description);
}

}  // namespace

int main(int argc, char** argv)
{
    // A failed OS layer start ends the run with exit code 1 before CmdInit, so neither the lists
    // nor cleanup are reached.
    if (OSSInitialize(argc, argv) != 0)
        return 1;
    CoreSetTargestLUNDiscoveryOption(0);
    // The status is kept rather than acted on: both lists are still printed and cleanup still runs
    // after a failed start-up, and only then does the status become the exit code.
    int status = CmdInit();
    PrintDevices();
    PrintWorkingList();
    cleanup();
    return status;
}
