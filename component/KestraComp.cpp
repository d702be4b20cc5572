#include "KestraComp.h"

#include <cstdlib>
#include <sys/wait.h>

#include "Text.h"

namespace {

const char kEngineLogSuffix[] =
    " 1>> /var/vkx/Component.log 2>> /var/vkx/Component.log 3>> /var/vkx/Component.log";

void MakeEngineExecutable()
{
    int status = system("chmod 755 ./corvexflash");
    (void)status;
}

}  // namespace

int MapEngineStatus(int waitStatus)
{
    if (waitStatus == -1 || !WIFEXITED(waitStatus))
        return 7;
    int engine = WEXITSTATUS(waitStatus);
    switch (engine) {
    case 0:
    case 201:
    case 255:
        return 1;
    case 1:
        return 3;
    case 14:
    case 16:
    case 17:
        return 7;
    default:
        return engine >= 2 && engine <= 10 ? 7 : engine;
    }
}

namespace KestraComp {

std::wstring CComponent::NormalizeVersion(const std::wstring& version)
{
    std::wstring text = version.substr(0, version.find(L' '));
    size_t prefix = text.find(L"v.");
    if (prefix != std::wstring::npos)
        text.erase(prefix, 2);
    return text;
}

DiscoveredDevice CComponent::InventoryDevice(size_t recordIndex, const ReferenceDevice& reference,
                                             const FlashListing& listing) const
{
    DiscoveredDevice device;
    device.device_id = reference.device_id;
    device.product_id = reference.model;
    FwItem item;
    item.type = L"Multiboot Image";
    item.version = reference.boot;
    const char* portWwn = adapters_.Records()[recordIndex]->portWwn;
    for (int k = 0; k < listing.ports; ++k) {
        if (listing.portNames[k] == portWwn)
            item.active_version = listing.imageVersions[k];
    }
    item.action = ActionOf(CompareVersions(item.version, item.active_version));
    item.duration = reference.duration;
    item.shared = L"no";
    device.items.push_back(item);
    return device;
}

void CComponent::BuildInventory()
{
    MakeEngineExecutable();
    FlashListing listing = ParseFlashListing(RunCommand("./corvexflash /q"));
    for (size_t i = 0; i < adapters_.Records().size(); ++i) {
        int index = FindReferenceDevice(BuildDeviceId(i));
        if (index < 0)
            continue;
        discovery_.devices.push_back(InventoryDevice(i, references_.devices[index], listing));
    }
}

int CComponent::Flash()
{
    std::string command = "./corvexflash";
    if (settings_.silent)
        command += " /s";
    if (settings_.force)
        command += " /f";
    log_.Write("Executing flash engine: ").Write(command).Write("\n");
    command += kEngineLogSuffix;
    MakeEngineExecutable();
    // The shell execs the engine, so a signal that ends it reaches the wait status.
    int waitStatus = system(("exec " + command).c_str());
    log_.Write("Flash Engine exit code: ").Write((waitStatus >> 8) & 0xFF).Write("\n");
    return MapEngineStatus(waitStatus);
}

int CComponent::FindReferenceDevice(const std::wstring& key)
{
    int index = CBaseCmp::FindReferenceDevice(key);
    if (index >= 0)
        return index;
    std::wstring upperKey = ToUpper(key);
    for (size_t i = 0; i < references_.devices.size(); ++i) {
        if (ToUpper(references_.devices[i].device_id).find(upperKey) != std::wstring::npos)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace KestraComp
