/*
 * Turns the text listing of the flash engine into tables indexed by instance number. The parser
 * walks the lines once and remembers the current instance, so an image or port line belongs to the
 * instance line before it. The accessors answer an empty string for a number without an entry, so
 * callers can loop over numbers without checking each one.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "KestraComp.h"
#include "Pattern.h"
#include "Text.h"

namespace {

// A line pattern that begins with a literal label, so only lines that begin with it can match whole.
class LinePattern {
public:
    LinePattern(const char* label, const char* text)
        : label_(label), pattern_(Pattern::compile(text, PatternFlags::DotMatchesAll))
    {
    }

    // Group 1 of a whole-line match.
    bool Match(const std::string& line, std::string& group) const
    {
        // The prefix test comes first, so the regular expression runs just on lines that begin
        // with the label. A null pattern matches nothing.
        if (!pattern_ || line.compare(0, label_.size(), label_) != 0)
            return false;
        std::unique_ptr<Matcher> matcher(pattern_->makeMatcher(line));
        if (!matcher->matches())
            return false;
        group = matcher->groups(false).front();
        return true;
    }

private:
    std::string label_;
    std::unique_ptr<Pattern> pattern_;
};

template <typename Text>
Text& Entry(std::vector<Text>& table, int instance)
{
    if (table.size() <= static_cast<size_t>(instance))
        table.resize(static_cast<size_t>(instance) + 1);
    return table[static_cast<size_t>(instance)];
}

template <typename Text>
const Text& EntryOf(const std::vector<Text>& table, int instance)
{
    // Static, so the returned reference stays valid after the call.
    static const Text empty;
    return instance >= 0 && static_cast<size_t>(instance) < table.size() ? table[static_cast<size_t>(instance)]
                                                                         : empty;
}

// The instance number, or -1 when it does not index the tables.
int InstanceOf(const std::string& text)
{
    // strtol sets errno on overflow but does not clear it, so a stale value would reject a good
    // number. Text after the digits is ignored.
    errno = 0;
    long value = strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || value < 0 || value >= kListingInstances)
        return -1;
    return static_cast<int>(value);
}

// Rewrites a name into the form that the inventory compares with a port's WWN: "10-0a" becomes
// "10:0A".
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

const std::wstring& FlashListing::ImageVersion(int instance) const
{
    return EntryOf(imageVersions, instance);
}

const std::string& FlashListing::PortName(int instance) const
{
    return EntryOf(portNames, instance);
}

FlashListing ParseFlashListing(const std::string& output)
{
    // The first ".*" is greedy, so the group holds what follows the last ": " of the line that has
    // text after it.
    static const LinePattern instancePattern("HBA Instance", "HBA Instance.*: (.+).*");
    static const LinePattern imagePattern("Flash Image", "Flash Image.*: (.+).*");
    static const LinePattern portPattern("Port Name", "Port Name.*: (.+).*");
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
            Entry(listing.imageVersions, instance) = ToWideString(group);
        if (portPattern.Match(line, group))
            Entry(listing.portNames, instance) = PortNameOf(group);
    }
    // Derived from the number of lines, five to a port, and not from the instances seen: 12 lines
    // give 2.
    listing.ports = static_cast<int>(std::min<size_t>(lines.size() / 5, kListingInstances));
    return listing;
}
