/*
 * Discovers Ostrel adapters and updates their firmware by running osflash.sh in a shell. Discover
 * unpacks the kit, parses each listing line, builds a four-part ID key from it and hands lines
 * whose key has a reference entry to AddDevice, which compares versions and appends the device to
 * discovery_. Flash runs the same script in update mode and turns its exit status into the
 * component's status through MapOstrelStatus. The kit has to be unpacked before Flash runs, since
 * Flash does not do it, and references_ has to be filled before Discover.
 */
#include "OstrelComp.h"

#include <algorithm>
#include <cwctype>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>

#include "Pattern.h"
#include "Text.h"

namespace {

// The seven groups stand in the field order of OstrelListingLine, because ParseOstrelLine assigns
// them by position. The ID groups accept one to four characters, so PadId4 has to widen the short
// ones before they are used in a key.
const char kListingPattern[] =
    "HBA=(.+),.*PCI ID=(\\w{1,4}),.*VID=(\\w{1,4}),.*SSID=(\\w{1,4}),.*SVID=(\\w{1,4}),.*Firmware=(.+),"
    ".*Boot Code=([\\w\\.]+).*";
const char kSkipped[] = "  Skipped any RV710SFP or DX2400K CNAs.\n";
const char kOfflineHint[] =
    "Update any RV710SFP or DX2400K CNAs with the offline image tool.\n";

bool ContainsAny(const std::string& text, std::initializer_list<const char*> parts)
{
    for (const char* part : parts) {
        if (text.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// AddDevice offers these models one fixed version instead of the reference file's. The match is on
// a substring, so "LPe160" also covers "LPe16002".
bool IsFixedFirmwareModel(const std::string& model)
{
    return ContainsAny(model, {"LPe160", "LPe320", "LPe310", "LPe350", "LPe360", "LPe371", "LPm371", "LPe381"});
}

bool KeepsWholeFirmware(const std::string& model)
{
    return IsFixedFirmwareModel(model) || model.find("OCe") != std::string::npos;
}

// Cuts a two-character prefix, so "1.12.5" gives "12.5". Text of two characters or fewer gives "",
// which keeps substr from starting past the end.
std::string DropTwo(const std::string& text)
{
    return text.size() > 2 ? text.substr(2) : std::string();
}

// Leading digits compared as versions, then what follows the first other character.
int CompareSplit(const std::wstring& a, const std::wstring& b)
{
    auto split = [](const std::wstring& text) {
        size_t at = 0;
        while (at < text.size() && iswdigit(static_cast<wint_t>(text[at])))
            ++at;
        // The separator itself is dropped: "12a4" splits into "12" and "4". Text made only of
        // digits has an empty second part.
        return std::make_pair(text.substr(0, at), at < text.size() ? text.substr(at + 1) : std::wstring());
    };
    auto [aDigits, aRest] = split(a);
    auto [bDigits, bRest] = split(b);
    int order = CBaseCmp::CompareVersions(aDigits, bDigits);
    // The second parts decide only when the leading digits compare equal.
    return order != 0 ? order : CBaseCmp::CompareVersions(aRest, bRest);
}

std::wstring RemoveDots(std::wstring text)
{
    text.erase(std::remove(text.begin(), text.end(), L'.'), text.end());
    return text;
}

}  // namespace

bool ParseOstrelLine(const std::string& line, OstrelListingLine& parsed)
{
    std::unique_ptr<Pattern> pattern(Pattern::compile(kListingPattern, PatternFlags::DotMatchesAll));
    if (!pattern)
        return false;
    std::unique_ptr<Matcher> matcher(pattern->makeMatcher(line));
    if (!matcher->matches())
        return false;
    std::vector<std::string> groups = matcher->groups(false);
    // Guards the indexing below. The result is assigned only after every check, so a failed call
    // leaves it as it was.
    if (groups.size() < 7)
        return false;
    parsed = {groups[0], groups[1], groups[2], groups[3], groups[4], groups[5], groups[6]};
    return true;
}

std::string PadId4(const std::string& id)
{
    // The size test also keeps 4 - size() from wrapping around. "7" becomes "0007", and longer IDs
    // are returned uncut.
    return id.size() >= 4 ? id : std::string(4 - id.size(), '0') + id;
}

// Statuses outside the handled ranges, such as 7 or 17, are returned unchanged with an empty
// message.
int MapOstrelStatus(int kitStatus, std::string& message)
{
    static const char* const kSkippedResults[] = {"All updates were successful.", "No updates needed.",
                                                  "All updates failed.", "Some updates failed.",
                                                  "No supported hardware found.", "No updates available."};
    message.clear();
    if (kitStatus == 0) {
        message = "All updates were successful.  Reboot needed.\n";
        return 1;
    }
    if (kitStatus == 1) {
        message = "No operation performed.  No updates needed or discovery command executed.\n";
        return 3;
    }
    if (kitStatus >= 2 && kitStatus <= 6) {
        message = "All updates failed.\n";
        return 7;
    }
    // The range has to match the six table entries, which are indexed from 11: status 13 logs "All
    // updates failed." plus the two notes. The whole range returns 7, whatever its text.
    if (kitStatus >= 11 && kitStatus <= 16) {
        message = std::string(kSkippedResults[kitStatus - 11]) + kSkipped + kOfflineHint;
        return 7;
    }
    return kitStatus;
}

namespace OstrelComp {

int CComponent::PrepareKit()
{
    log_.Write("Preparing the Ostrel Kit...");
    // With -o, unzip overwrites the files of an earlier run instead of stopping at a prompt.
    RunCommand("unzip -o osflashStandalone*.zip");
    log_.Write("done\n");
    int status = system("chmod 755 ./osflashStandalone*/lx/osflash.sh");
    (void)status;
    return 0;
}

// The key becomes the device ID, while the product ID comes from the reference entry and not from
// the listing.
void CComponent::AddDevice(const OstrelListingLine& line, const ReferenceDevice& reference, const std::wstring& key)
{
    DiscoveredDevice device;
    device.device_id = key;
    device.product_id = reference.model;

    FwItem firmware;
    firmware.type = L"Firmware";
    firmware.version = IsFixedFirmwareModel(line.model) ? L"14.4.473.14" : reference.firmware;
    firmware.active_version =
        ToWideString(KeepsWholeFirmware(line.model) ? line.firmware : DropTwo(line.firmware));
    // Both sides need the same form to compare. With a reference version without dots, an active
    // "1.12.5" is first cut to "12.5" and then becomes "125"; removing the dots before the cut
    // would leave "25".
    if (!IsFixedFirmwareModel(line.model) && firmware.version.find(L'.') == std::wstring::npos)
        firmware.active_version = RemoveDots(firmware.active_version);
    bool splitCompare = ContainsAny(line.model, {"LPe120", "LPe110"});
    firmware.action = ActionOf(splitCompare ? CompareSplit(firmware.version, firmware.active_version)
                                            : CompareVersions(firmware.version, firmware.active_version));
    firmware.duration = reference.duration;
    firmware.shared = L"no";
    device.items.push_back(firmware);

    if (reference.hasBios != 0) {
        FwItem boot;
        boot.type = L"Boot BIOS ROM";
        boot.version = reference.bios;
        // Only OCe models keep the whole boot code. The fixed-firmware models, whose firmware text
        // is kept whole, lose two characters here.
        boot.active_version =
            ToWideString(line.model.find("OCe") != std::string::npos ? line.bootCode : DropTwo(line.bootCode));
        boot.action = ActionOf(CompareSplit(boot.version, boot.active_version));
        boot.duration = reference.duration;
        device.items.push_back(boot);
    }
    discovery_.devices.push_back(device);
}

bool CComponent::Discover()
{
    if (PrepareKit() != 0)
        return false;
    // If the command cannot be started, the text is "ERROR", which matches no listing line, so
    // discovery still returns true but adds no device.
    for (const std::string& text : SplitLines(RunCommand("./osflashStandalone*/lx/osflash.sh /q /sysfs"))) {
        OstrelListingLine line;
        if (!ParseOstrelLine(text, line))
            continue;
        // The key order differs from the listing order: VID, PCI ID, SVID, SSID. The values 1a2b,
        // f0, 1a2b and 7 give "1a2b.00f0.1a2b.0007".
        std::wstring key = WidenBytes(PadId4(line.vendor) + "." + PadId4(line.pciDevice) + "." +
                                      PadId4(line.subsystemVendor) + "." + PadId4(line.subsystemDevice));
        int index = CBaseCmp::FindReferenceDevice(key);
        if (index >= 0)
            AddDevice(line, references_.devices[index], key);
    }
    return true;
}

std::wstring CComponent::NormalizeVersion(const std::wstring& version)
{
    // Keeps what precedes the first space. Without a space, find returns npos and substr returns
    // the whole text.
    return version.substr(0, version.find(L' '));
}

int CComponent::Flash()
{
    std::string command = std::string("./osflashStandalone*/lx/osflash.sh /sysfs ") +
                          (settings_.force ? " /f " : " /update ") +
                          "1>> /var/vkx/Component.log 2>> /var/vkx/Component.log 3>> /var/vkx/Component.log";
    log_.Write("Executing flash engine: ").Write(command).Write("\n");
    // With exec the script takes the shell's place, so the wait status is the script's own.
    int waitStatus = system(("exec " + command).c_str());
    log_.Write("Flash Engine exit code: ").Write((waitStatus >> 8) & 0xFF).Write("\n");
    // A failed system call or a script ended by a signal has no exit status to map, so it returns
    // the same 7 as a failed update.
    if (waitStatus == -1 || !WIFEXITED(waitStatus))
        return 7;
    std::string message;
    int result = MapOstrelStatus(WEXITSTATUS(waitStatus), message);
    if (!message.empty())
        log_.Write(message);
    return result;
}

}  // namespace OstrelComp
