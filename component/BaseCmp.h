// The base of every vendor component: run settings, log, adapters, references and discovery result.
#pragma once

#include <cstddef>
#include <string>

#include "AdapterList.h"
#include "Log.h"
#include "Records.h"

struct RunSettings {
    bool silent = false;
    bool discover = false;
    bool force = false;
    std::string discoveryPath;
};

enum ParseResult { kParseFailed = 0, kParsed = 1, kUsagePrinted = 2 };

// Reads the words of the command line into settings; a ParseResult.
int ParseCommandLineWords(int argc, const char* const* argv, RunSettings& settings);

// The OS tag of a release text: "rhel4".."rhel6" for Red Hat, "sles10"/"sles11" for SUSE, else "".
std::wstring OsTagOf(const std::string& releaseText, bool redHat);

class CBaseCmp {
public:
    CBaseCmp() = default;
    // A component whose log is at another path (creates nothing).
    explicit CBaseCmp(const std::string& logPath) : log_(logPath) {}
    virtual ~CBaseCmp() = default;
    CBaseCmp(const CBaseCmp&) = delete;
    CBaseCmp& operator=(const CBaseCmp&) = delete;

    int ParseCommandLine(int argc, const char* const* argv);
    static void PrintUsage();
    int Run();
    void DetectOs();
    int SummarizeActions() const;
    // Fixed answers, 1 and 0; no run calls them.
    int Initialize() const;
    int Uninitialize() const;

    virtual bool Discover();
    virtual std::wstring NormalizeVersion(const std::wstring& version);
    virtual void BuildInventory();
    virtual int PrepareKit();
    virtual int Flash();
    virtual bool WriteDiscoveryXml();
    virtual int FindReferenceDevice(const std::wstring& key);

    static int CompareVersions(const std::wstring& a, const std::wstring& b);
    static std::wstring ToUpper(const std::wstring& text);
    std::wstring BuildDeviceId(size_t recordIndex) const;

    CLog& Log() { return log_; }
    const RunSettings& Settings() const { return settings_; }
    CAdapterList& Adapters() { return adapters_; }
    ReferenceSet& References() { return references_; }
    DiscoveryInfo& Discovery() { return discovery_; }

protected:
    // The action text of a comparison result.
    static std::wstring ActionOf(int comparison);

    CLog log_;
    RunSettings settings_;
    CAdapterList adapters_;
    ReferenceSet references_;
    DiscoveryInfo discovery_;
};
