/*
 * Supplies the Brenmar versions of the component hooks. BuildInventory pairs the adapters with
 * reference devices by ID and decides an action for each boot ROM by comparing versions. Flash
 * then runs the external update tool once and turns its exit status into the component's result
 * code. KernelAtLeast stands apart and checks the running kernel through uname.
 */
#include "BrenmarComp.h"

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <sys/utsname.h>

#include "Pattern.h"
#include "Text.h"

namespace {

// Group 1 of a whole-text match of a wide pattern, or false.
bool WideGroup1(const wchar_t* patternText, const std::wstring& text, std::wstring& group)
{
    std::unique_ptr<UPattern> pattern(UPattern::compile(patternText, PatternFlags::DotMatchesAll));
    if (!pattern)
        return false;
    std::unique_ptr<UMatcher> matcher(pattern->makeMatcher(text));
    if (!matcher->matches())
        return false;
    group = matcher->group(1);
    return true;
}

}  // namespace

namespace BrenmarComp {

std::wstring CComponent::NormalizeVersion(const std::wstring& version)
{
    std::wstring group;
    // Text without four numbers joined by dots comes back unchanged.
    return WideGroup1(L".*(\\d+\\.\\d+\\.\\d+\\.\\d+).*", version, group) ? group : version;
}

void CComponent::BuildInventory()
{
    for (size_t i = 0; i < adapters_.Records().size(); ++i) {
        std::wstring key = BuildDeviceId(i);
        // The qualified name calls the base search directly, bypassing any override. Adapters
        // without a reference are left out of the inventory.
        int index = CBaseCmp::FindReferenceDevice(key);
        if (index < 0)
            continue;
        const ReferenceDevice& reference = references_.devices[index];
        DiscoveredDevice device;
        device.device_id = key;
        device.product_id = reference.model;
        FwItem item;
        item.type = L"Boot BIOS ROM";
        item.version = reference.bios;
        item.active_version = NormalizeVersion(ToWideString(adapters_.Records()[i]->optionRomVersion));
        // The reference version goes first and the adapter's second; swapping them would turn
        // upgrades into downgrades.
        item.action = ActionOf(CompareVersions(item.version, item.active_version));
        item.duration = reference.duration;
        item.shared = L"no";
        device.items.push_back(item);
        discovery_.devices.push_back(device);
    }
}

int CComponent::Flash()
{
    std::string command = std::string("./bnu_bootupdate boot --update ") + "bnr_boot_fw" + " -a";
    log_.Write("Executing flash engine: ").Write(command).Write("\n");
    // Added after the command is logged, so the log shows the command without its redirections.
    command += " 1>> /var/vkx/Component.log 2>> /var/vkx/Component.log 3>> /var/vkx/Component.log";
    int status = system("chmod 755 ./bnu_bootupdate");
    (void)status;
    // With exec the tool replaces the shell, so the wait status is the tool's own. The path is
    // relative, so the working directory must hold the tool.
    int waitStatus = system(("exec " + command).c_str());
    int tool = (waitStatus >> 8) & 0xFF;
    log_.Write("Flash Engine exit code: ").Write(tool).Write("\n");
    // The exit code alone is not enough: a tool killed by signal 9 leaves wait status 9, whose
    // exit byte is 0, and WIFEXITED turns that into 7.
    return waitStatus != -1 && WIFEXITED(waitStatus) && tool == 0 ? 1 : 7;
}

bool CComponent::KernelAtLeast()
{
    struct utsname names;
    if (uname(&names) != 0) {
        log_.Write("Failed to read kernel version.\n");
        return false;
    }
    std::wstring release = ToWideString(names.release), group;
    if (!WideGroup1(L"(\\d+\\.\\d+\\.\\d+).*", release, group)) {
        log_.Write("uname -r: ").Write(release).Write(" is not in a proper format.\n");
        return false;
    }
    unsigned kernel = 0, major = 0, minor = 0;
    // Each %*lc skips one dot, so "2.6.32" gives 2, 6 and 32.
    swscanf(group.c_str(), L"%u%*lc%u%*lc%u", &kernel, &major, &minor);
    log_.Write("Kernel : ").Write(static_cast<int>(kernel)).Write("  ").Write("major : ");
    log_.Write(static_cast<int>(major)).Write("  ").Write("minor : ").Write(static_cast<int>(minor)).Write("\n");
    // Later numbers count only when the earlier ones are equal: 3.0.0 passes on the first, 2.6.18
    // fails on the last.
    return kernel > 2 || (kernel == 2 && major > 6) || (kernel == 2 && major == 6 && minor >= 32);
}

}  // namespace BrenmarComp
