#include "AdapterList.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "Text.h"

namespace {

bool StartsWithIgnoringCase(const std::string& text, size_t at, const std::string& prefix)
{
    if (text.size() - at < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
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

// The PCI address test "DDDD:BB:<word chars>.F" anywhere in the path, case-insensitive.
bool PathHasAddress(const std::string& path, const std::string& domainBus, const std::string& function)
{
    for (size_t at = 0; at + domainBus.size() <= path.size(); ++at) {
        if (!StartsWithIgnoringCase(path, at, domainBus))
            continue;
        size_t next = at + domainBus.size();
        while (next < path.size() && IsWordChar(path[next]))
            ++next;
        if (next < path.size() && path[next] == '.' && StartsWithIgnoringCase(path, next + 1, function))
            return true;
    }
    return false;
}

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
    std::string text;
    for (const std::string& path : {first, second}) {
        std::ifstream file(path, std::ios::binary);
        text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return text;
}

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

struct Search {
    std::string domainBus;
    std::string function;
    uint16_t subsystemVendor;
    uint16_t subsystemDevice;
    std::string chosen;
};

bool IsCandidate(const Search& search, const std::string& file)
{
    if (!PathHasAddress(file, search.domainBus, search.function))
        return false;
    std::string directory = file.substr(0, file.rfind('/'));
    return Exists(directory + "/subsystem_device") && Exists(directory + "/vendor") &&
           Exists(directory + "/device") &&
           SubsystemMatches(directory, search.subsystemVendor, search.subsystemDevice);
}

// Walks the tree in directory order without following links, as find does.
bool Walk(const std::string& directory, Search& search)
{
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (!found) {
        struct dirent* entry = readdir(dir);
        if (entry == nullptr)
            break;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        std::string path = directory + "/" + entry->d_name;
        if (strcmp(entry->d_name, "subsystem_vendor") == 0 && IsCandidate(search, path)) {
            search.chosen = directory;
            found = true;
            break;
        }
        struct stat status;
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            found = Walk(path, search);
    }
    closedir(dir);
    return found;
}

}  // namespace

std::string SysfsPciIds(uint8_t domain, uint8_t bus, uint8_t function, uint16_t subsystemVendor,
                        uint16_t subsystemDevice, const std::string& sysRoot)
{
    char domainBus[16], functionText[8];
    snprintf(domainBus, sizeof(domainBus), "%.4x:%.2x:", domain, bus);
    snprintf(functionText, sizeof(functionText), "%x", function);
    Search search{domainBus, functionText, subsystemVendor, subsystemDevice, ""};
    if (!Walk(sysRoot, search))
        return "N/A";
    std::vector<std::string> lines =
        SplitLines(Concatenate(search.chosen + "/vendor", search.chosen + "/device"));
    if (lines.size() < 2)
        return "N/A";
    unsigned long vendor = strtoul(lines[0].c_str(), nullptr, 16);
    unsigned long device = strtoul(lines[1].c_str(), nullptr, 16);
    char ids[48];
    snprintf(ids, sizeof(ids), "%.4lx%.4lx", vendor, device);
    return ids;
}
