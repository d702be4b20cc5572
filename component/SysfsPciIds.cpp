/*
 * Finds the vendor and device IDs of a PCI function in sysfs by its domain, bus, function and
 * subsystem IDs. The constructor walks the tree once, keeps the path of each subsystem_vendor file
 * in files_ and indexes the PCI addresses within those paths in addresses_. A lookup gets the
 * matching files from Candidates, checks the subsystem IDs and reads the vendor and device files
 * beside them. Paths are a snapshot from construction, while the ID files are read at each lookup.
 */
#include "AdapterList.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "Text.h"
#include "WholeFile.h"

namespace {

const char kSubsystemVendor[] = "subsystem_vendor";
// "DDDD:BB:" of a PCI address.
const size_t kDomainBusLength = 8;

bool StartsWithIgnoringCase(const std::string& text, size_t at, const std::string& prefix)
{
    // The first test keeps the subtraction in the second from wrapping around.
    if (at > text.size() || text.size() - at < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        // The casts matter because tolower is undefined for negative char values.
        if (tolower(static_cast<unsigned char>(text[at + i])) != tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

bool IsWordChar(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool ContainsIgnoringCase(const std::string& text, const std::string& part)
{
    for (size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (StartsWithIgnoringCase(text, at, part))
            return true;
    }
    return false;
}

// The lower-case "DDDD:BB:" at the position, or "" when the text there has another form.
std::string DomainBusAt(const std::string& path, size_t at)
{
    std::string text = path.substr(at, kDomainBusLength);
    if (text.size() < kDomainBusLength)
        return "";
    for (size_t i = 0; i < text.size(); ++i) {
        // The colons of "0000:3b:" are at 4 and 7, and the other six characters must be hex
        // digits. Lower case makes the result usable as an exact map key.
        bool colon = i == 4 || i == 7;
        if (colon ? text[i] != ':' : !isxdigit(static_cast<unsigned char>(text[i])))
            return "";
        text[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
    }
    return text;
}

// Pads to four digits, so 7 gives "0007", the way sysfs writes IDs after "0x".
std::string Hex4(unsigned value)
{
    char text[16];
    snprintf(text, sizeof(text), "%.4x", value);
    return text;
}

bool Exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// The concatenated contents of the files, as cat would print them.
std::string Concatenate(const std::string& first, const std::string& second)
{
    std::string text, part;
    for (const std::string& path : {first, second}) {
        // A file that cannot be read adds nothing, so the caller sees fewer lines instead of an
        // error.
        if (ReadWholeFile(path, part))
            text += part;
    }
    return text;
}

// Counts matching lines, relying on each sysfs file ending in a line feed so that two files give
// two lines. For IDs 1a2b and 0007, the text "0x1a2b", "0x0007" counts 2, while another device's
// "0x0008" leaves the count at 1.
bool SubsystemMatches(const std::string& directory, uint16_t subsystemVendor, uint16_t subsystemDevice)
{
    std::string text = Concatenate(directory + "/subsystem_vendor", directory + "/subsystem_device");
    std::string vendor = Hex4(subsystemVendor), device = Hex4(subsystemDevice);
    int matching = 0;
    for (const std::string& line : SplitLines(text)) {
        if (ContainsIgnoringCase(line, vendor) || ContainsIgnoringCase(line, device))
            ++matching;
    }
    return matching == 2;
}

// Walks the tree in directory order without following links, as find does.
void Walk(const std::string& directory, std::vector<std::string>& files)
{
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr)
        return;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        std::string path = directory + "/" + entry->d_name;
        if (strcmp(entry->d_name, kSubsystemVendor) == 0)
            files.push_back(path);
        struct stat status;
        // lstat reports a link as a link, so linked directories are not entered. Sysfs has links
        // that lead back up the tree, and following them would recurse without end.
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            Walk(path, files);
    }
    closedir(dir);
}

}  // namespace

SysfsPciFunctions::SysfsPciFunctions(const std::string& sysRoot)
{
    Walk(sysRoot, files_);
    // Every "DDDD:BB:<word chars>." of a path, as the address test of a lookup reads it.
    for (size_t file = 0; file < files_.size(); ++file) {
        const std::string& path = files_[file];
        // A path can hold several addresses, since a device behind a bridge has the bridge's
        // address in its path as well. Each one is indexed, and the subsystem test of the lookup
        // sorts out the wrong ones.
        for (size_t at = 0; at + kDomainBusLength <= path.size(); ++at) {
            std::string domainBus = DomainBusAt(path, at);
            if (domainBus.empty())
                continue;
            size_t next = at + kDomainBusLength;
            while (next < path.size() && IsWordChar(path[next]))
                ++next;
            // In "0000:3b:00.1/" the scan passes "00" and stops at the dot, so the stored position
            // is that of the function digit "1".
            if (next < path.size() && path[next] == '.')
                addresses_[domainBus].push_back({file, next + 1});
        }
    }
}

std::vector<size_t> SysfsPciFunctions::Candidates(const std::string& domainBus, const std::string& function) const
{
    std::vector<size_t> candidates;
    auto found = addresses_.find(domainBus);
    if (found == addresses_.end())
        return candidates;
    for (const Address& address : found->second) {
        // The function is compared as a prefix of the text after the dot.
        if (StartsWithIgnoringCase(files_[address.file], address.functionAt, function))
            candidates.push_back(address.file);
    }
    // In find order, each file once.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

std::string SysfsPciFunctions::SysfsPciIds(uint8_t domain, uint8_t bus, uint8_t function,
                                           uint16_t subsystemVendor, uint16_t subsystemDevice) const
{
    char domainBus[16], functionText[8];
    // Has to produce the same form as DomainBusAt: domain 0 and bus 0x3b give "0000:3b:".
    snprintf(domainBus, sizeof(domainBus), "%.4x:%.2x:", domain, bus);
    snprintf(functionText, sizeof(functionText), "%x", function);
    for (size_t file : Candidates(domainBus, functionText)) {
        std::string directory = files_[file].substr(0, files_[file].rfind('/'));
        // Candidates lacking one of the files or with other subsystem IDs are passed over. The
        // first one that passes decides the result.
        if (!Exists(directory + "/subsystem_device") || !Exists(directory + "/vendor") ||
            !Exists(directory + "/device") || !SubsystemMatches(directory, subsystemVendor, subsystemDevice))
            continue;
        std::vector<std::string> lines = SplitLines(Concatenate(directory + "/vendor", directory + "/device"));
        // An empty or unreadable file leaves fewer than two lines. This ends the lookup and does
        // not go on to the next candidate.
        if (lines.size() < 2)
            return "N/A";
        unsigned long vendor = strtoul(lines[0].c_str(), nullptr, 16);
        unsigned long device = strtoul(lines[1].c_str(), nullptr, 16);
        char ids[48];
        // Base 16 accepts the "0x" prefix, so "0x1a2b" and "0x00f0" are joined as "1a2b00f0". The
        // buffer has room even for two full 64-bit values.
        snprintf(ids, sizeof(ids), "%.4lx%.4lx", vendor, device);
        return ids;
    }
    return "N/A";
}
