#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "KestraComp.h"
#include "Pattern.h"
#include "Text.h"

namespace {

class LinePattern {
public:
    explicit LinePattern(const char* text) : pattern_(Pattern::compile(text, PatternFlags::DotMatchesAll)) {}

    // Group 1 of a whole-line match.
    bool Match(const std::string& line, std::string& group) const
    {
        if (!pattern_)
            return false;
        std::unique_ptr<Matcher> matcher(pattern_->makeMatcher(line));
        if (!matcher->matches())
            return false;
        group = matcher->groups(false).front();
        return true;
    }

private:
    std::unique_ptr<Pattern> pattern_;
};

// The instance number, or -1 when it does not index the tables.
int InstanceOf(const std::string& text)
{
    errno = 0;
    long value = strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || value < 0 || value >= kListingInstances)
        return -1;
    return static_cast<int>(value);
}

std::string PortNameOf(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '-')
            c = ':';
    }
    return text;
}

}  // namespace

FlashListing ParseFlashListing(const std::string& output)
{
    const LinePattern instancePattern("HBA Instance.*: (.+).*");
    const LinePattern imagePattern("Flash Image.*: (.+).*");
    const LinePattern portPattern("Port Name.*: (.+).*");
    FlashListing listing;
    std::vector<std::string> lines = SplitLines(output);
    int instance = -1;
    for (const std::string& line : lines) {
        std::string group;
        if (instancePattern.Match(line, group))
            instance = InstanceOf(group);
        // Lines of an instance outside the tables, or before the first instance, are skipped.
        if (instance < 0)
            continue;
        if (imagePattern.Match(line, group))
            listing.imageVersions[instance] = ToWideString(group);
        if (portPattern.Match(line, group))
            listing.portNames[instance] = PortNameOf(group);
    }
    listing.ports = static_cast<int>(std::min<size_t>(lines.size() / 5, kListingInstances));
    return listing;
}
