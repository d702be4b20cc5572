/*
 * Runs a firmware component from the command line to the flash step. Run checks the log folder,
 * loads the references, detects the OS and calls Discover, which lists the adapters and lets the
 * virtual BuildInventory fill discovery_ with devices and their actions. It then either writes the
 * discovery XML or, if the actions or the force setting call for it, runs the virtual Flash.
 * Vendor classes override these hooks; the versions here do nothing or pass their input through.
 * ParseCommandLine has to come before Run, since Run acts on the settings it leaves.
 */
#include "BaseCmp.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <strings.h>
#include <sys/stat.h>

#include "Pattern.h"
#include "Text.h"

namespace {

const char* const kUsage[] = {
    "fwcomponent.pkexe [options]",
    "    options",
    "    --------------------------",
    "    /f = Force the installation",
    "    /s = Execute silently",
    "    /d [path] = Perform self-discovery and output to [path]",
};

bool IsWord(const char* word, const char* slashForm, const char* dashForm)
{
    return strcmp(word, slashForm) == 0 || strcmp(word, dashForm) == 0;
}

bool IsForceWord(const char* word)
{
    // The /e and /g words act just like /f, though the usage text lists only /f.
    return IsWord(word, "/f", "-f") || IsWord(word, "/e", "-e") || IsWord(word, "/g", "-g");
}

bool FileExists(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0;
}

}  // namespace

int ParseCommandLineWords(int argc, const char* const* argv, RunSettings& settings)
{
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i];
        if (IsWord(word, "/s", "-s")) {
            settings.silent = true;
        } else if (IsForceWord(word)) {
            settings.force = true;
        } else if (IsWord(word, "/h", "-h")) {
            CBaseCmp::PrintUsage();
            return kUsagePrinted;
        } else if (IsWord(word, "/d", "-d")) {
            settings.discover = true;
            // The path is the word after /d, so /d as the last word is a parse failure; discover
            // is already set by then.
            if (i + 1 == argc) {
                CBaseCmp::PrintUsage();
                return kParseFailed;
            }
            settings.discoveryPath = argv[i + 1];
        }
    }
    return kParsed;
}

// Only rows of the chosen vendor are tried, and the first match wins. DotMatchesAll lets the
// closing .* run over line breaks, such as the one at the end of a release file. "Red Hat
// Enterprise Linux Server release 6.4" gives "rhel6" with redHat true and an empty tag with it
// false.
std::wstring OsTagOf(const std::string& releaseText, bool redHat)
{
    static const struct {
        bool redHat;
        const char* pattern;
        const wchar_t* tag;
    } kReleases[] = {
        {true, "Red Hat Enterprise Linux.*release 4.*", L"rhel4"},
        {true, "Red Hat Enterprise Linux.*release 5.*", L"rhel5"},
        {true, "Red Hat Enterprise Linux.*release 6.*", L"rhel6"},
        {false, "SUSE Linux Enterprise Server 10.*", L"sles10"},
        {false, "SUSE Linux Enterprise Server 11.*", L"sles11"},
    };
    for (const auto& release : kReleases) {
        if (release.redHat == redHat &&
            Pattern::matches(release.pattern, releaseText, PatternFlags::DotMatchesAll | PatternFlags::Multiline))
            return release.tag;
    }
    return L"";
}

int CBaseCmp::ParseCommandLine(int argc, const char* const* argv)
{
    int result = ParseCommandLineWords(argc, argv, settings_);
    // Set whatever the parse result is, so a /s read before a failing word still quiets the log.
    log_.SetQuiet(settings_.silent);
    return result;
}

void CBaseCmp::PrintUsage()
{
    for (const char* line : kUsage)
        puts(line);
    fflush(stdout);
}

// Returns 7 when a step fails and 3 when the run ends without a flash, which includes a finished
// self-discovery. Otherwise the result of Flash is passed on.
int CBaseCmp::Run()
{
    if (!log_.FolderIsDirectory()) {
        // The log cannot be kept, so the message goes to the console only, even when silent.
        printf("ERROR! : %s is not a directory; the component log cannot be written.\n", log_.Folder().c_str());
        fflush(stdout);
        return 7;
    }
    log_.Write("---------------------------------------------------\n");
    log_.Write("Loading references...");
    if (!references_.Load()) {
        log_.Write("FAILED!\n");
        return 7;
    }
    log_.Write("done.\n").Write("Performing discovery...\n");
    DetectOs();
    if (!Discover())
        return 7;
    if (settings_.discover) {
        log_.Write("Generating self-discovery XML...");
        if (!WriteDiscoveryXml()) {
            log_.Write("FAILED!\n");
            return 7;
        }
        log_.Write("done.\n");
        return 3;
    }
    // Only an upgrade (1) goes ahead by itself; a downgrade (4), a rewrite (2) or no action (0)
    // needs force. Force does not get past the check for an empty device list below.
    if (SummarizeActions() != 1 && !settings_.force) {
        log_.Write("NOTICE : No operation was done.\n");
        return 3;
    }
    if (discovery_.devices.empty()) {
        log_.Write("ERROR! : No supported hardware was found.\n");
        return 3;
    }
    log_.Write("Performing flash -- DO NOT INTERRUPT!\n");
    int result = Flash();
    log_.Write("Flash complete [").Write(result).Write("]\n");
    return result;
}

void CBaseCmp::DetectOs()
{
    // The Red Hat file is tried first, and the SUSE file is not read when it exists. With neither
    // present, the os value stays as it was.
    if (FileExists("/etc/redhat-release"))
        discovery_.os = OsTagOf(RunCommand("cat /etc/redhat-release"), true);
    else if (FileExists("/etc/SuSE-release"))
        discovery_.os = OsTagOf(RunCommand("cat /etc/SuSE-release"), false);
}

int CBaseCmp::SummarizeActions() const
{
    bool upgrade = false, downgrade = false, rewrite = false;
    for (const DiscoveredDevice& device : discovery_.devices) {
        for (const FwItem& item : device.items) {
            upgrade |= item.action == L"upgrade";
            downgrade |= item.action == L"downgrade";
            rewrite |= item.action == L"rewrite";
        }
    }
    // Upgrade outranks downgrade, which outranks rewrite: one rewrite and one downgrade give 4,
    // and adding an upgrade gives 1. An "unknown" action counts for nothing.
    return upgrade ? 1 : downgrade ? 4 : rewrite ? 2 : 0;
}

int CBaseCmp::Initialize() const
{
    return 1;
}

int CBaseCmp::Uninitialize() const
{
    return 0;
}

bool CBaseCmp::Discover()
{
    adapters_.Enumerate();
    if (adapters_.Records().empty()) {
        log_.Write("WARNING! : No supported adapters found.\n");
        return false;
    }
    // The type of the first reference device stands for the whole set.
    discovery_.type = references_.devices.empty() ? L"" : references_.devices.front().type;
    discovery_.alt_name.clear();
    discovery_.version.clear();
    discovery_.takes_effect.clear();
    // Runs last because overrides read both the adapter records and the references.
    BuildInventory();
    return true;
}

std::wstring CBaseCmp::NormalizeVersion(const std::wstring& version)
{
    return version;
}

void CBaseCmp::BuildInventory() {}

int CBaseCmp::PrepareKit()
{
    return 0;
}

int CBaseCmp::Flash()
{
    return 0;
}

// The compare ignores case, so the lower-case hex of BuildDeviceId finds upper-case IDs too. The
// first match wins, and -1 means none.
int CBaseCmp::FindReferenceDevice(const std::wstring& key)
{
    for (size_t i = 0; i < references_.devices.size(); ++i) {
        if (wcscasecmp(references_.devices[i].device_id.c_str(), key.c_str()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

std::wstring CBaseCmp::ToUpper(const std::wstring& text)
{
    std::wstring upper(text);
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(towupper(static_cast<wint_t>(c)));
    return upper;
}

std::wstring CBaseCmp::BuildDeviceId(size_t recordIndex) const
{
    // at() throws std::out_of_range for an index past the last record.
    const AdapterRecord& record = *adapters_.Records().at(recordIndex);
    std::string key;
    if (strcasecmp(record.pciIds, "N/A") != 0)
        key += record.pciIds;
    if (strcasecmp(record.subsystemIds, "N/A") != 0)
        key += record.subsystemIds;
    // Puts a dot after each group of four; the step is 5 because the inserted dot counts as well.
    // "aaaabbbbccccdddd" is cut at 4, 9 and 14 into "aaaa.bbbb.cccc.dddd". If one half was "N/A",
    // the other gives "cccc.dddd".
    for (size_t position = 4; position < key.size(); position += 5)
        key.insert(position, ".");
    return WidenBytes(key);
}

// SummarizeActions compares against these exact texts, so both places must change together.
std::wstring CBaseCmp::ActionOf(int comparison)
{
    switch (comparison) {
    case 0: return L"rewrite";
    case 1: return L"upgrade";
    case -1: return L"downgrade";
    default: return L"unknown";
    }
}
