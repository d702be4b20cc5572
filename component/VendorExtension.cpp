/*
 * Reads an adapter's subsystem IDs and PCI location through the VKXFC_ functions of its vendor
 * library. ReadVendorAttributes asks PrepareVendorExtension whether the adapter's current library
 * is the vendor's own; if so, ReadAttributes2 calls the extension through the global
 * GetAdapterAttributes2Entry. Otherwise LoadVendorLibraryDirect opens the vendor library itself
 * and searches its adapters, while the HBA library is unloaded. Both ways copy data only when the
 * node WWN matches, so without a match the adapter keeps its earlier values.
 */
#include "VendorExtension.h"

#include <cstring>
#include <dlfcn.h>

#include "HbaLibrary.h"

// Set by PrepareVendorExtension and called without a test by ReadAttributes2, so that call may
// follow only when notFound came back false.
VKXFC_GetAdapterAttributes2Func GetAdapterAttributes2Entry;

namespace {

// The word is searched for in a library path to tell whether it is this vendor's, and the paths
// are tried in order by the direct load.
struct VendorRule {
    const char* libraryWord;
    const char* paths[3];
    const char* notLoaded;
};

const VendorRule kKestraRule = {"vaduderi",
                                {"/usr/lib/vaduderi.so", "/usr/lib64/vaduderi-x86_64.so", "/lib/cim/vaduderi.so"},
                                "unable to load krsdm"};
const VendorRule kOstrelRule = {"libossdm",
                                {"/usr/lib/libossdm.so", "/usr/lib64/libossdm.so", "/lib/cim/libossdm.so"},
                                "unable to load ossdm"};
const VendorRule kBrenmarRule = {
    "bnrhbaapi", {"/usr/lib/bnrhbaapi.so", "/usr/lib64/bnrhbaapi.so", "/lib/cim/bnrhbaapi.so"},
    "unable to load bnrhbaapi"};

// The search is case-sensitive, and a name with neither word falls to the last rule, so there is
// no "unknown vendor" result.
const VendorRule& RuleFor(const std::string& adapterName)
{
    if (adapterName.find("kestra") != std::string::npos)
        return kKestraRule;
    if (adapterName.find("Ostrel") != std::string::npos)
        return kOstrelRule;
    return kBrenmarRule;
}

// Longer text is cut to fit the buffer. A format with one conversion ignores b, so such a caller
// passes 0.
std::string Format(const char* format, unsigned a, unsigned b)
{
    char text[128];
    snprintf(text, sizeof(text), format, a, b);
    return text;
}

bool SameWwn(const VendorAdapterAttributes2& record, const Wwn& nodeWwn)
{
    // The length comes from Wwn, so the record's WWN field must hold at least that many bytes.
    return memcmp(record.attributes.NodeWWN.wwn, nodeWwn.data(), nodeWwn.size()) == 0;
}

void CopyPciInfo(const VendorAdapterAttributes2& record, VendorPciInfo& info)
{
    info.subsystemWord = record.subsystemIds;
    info.bus = record.bus;
    info.function = record.function;
    info.domain = record.domain;
}

// These pointers lead into the opened library and are valid only until its dlclose.
struct DirectEntries {
    VKXFC_LoadLibraryFunc loadLibrary;
    VKXFC_GetNumberOfAdaptersFunc getNumberOfAdapters;
    VKXFC_GetAdapterNameFunc getAdapterName;
    VKXFC_OpenAdapterFunc openAdapter;
    VKXFC_GetAdapterAttributes2Func getAdapterAttributes2;
    VKXFC_CloseAdapterFunc closeAdapter;
    VKXFC_FreeLibraryFunc freeLibrary;
};

// Looks every entry point up in order; the name of the first missing one, or nullptr.
const char* LookUpDirectEntries(void* library, DirectEntries& entries)
{
    struct {
        const char* name;
        void** slot;
    } const kEntries[] = {
        {"VKXFC_LoadLibrary", reinterpret_cast<void**>(&entries.loadLibrary)},
        {"VKXFC_GetNumberOfAdapters", reinterpret_cast<void**>(&entries.getNumberOfAdapters)},
        {"VKXFC_GetAdapterName", reinterpret_cast<void**>(&entries.getAdapterName)},
        {"VKXFC_OpenAdapter", reinterpret_cast<void**>(&entries.openAdapter)},
        {"VKXFC_GetAdapterAttributes2", reinterpret_cast<void**>(&entries.getAdapterAttributes2)},
        {"VKXFC_CloseAdapter", reinterpret_cast<void**>(&entries.closeAdapter)},
        {"VKXFC_FreeLibrary", reinterpret_cast<void**>(&entries.freeLibrary)},
    };
    for (const auto& entry : kEntries) {
        *entry.slot = dlsym(library, entry.name);
        // Stops at the first missing name, leaving the later slots as they were, so the table may
        // be used only after a nullptr result.
        if (*entry.slot == nullptr)
            return entry.name;
    }
    return nullptr;
}

// A failure on one adapter ends the search with that step's code, and the adapters after it are
// not tried.
int FindByNodeWwn(const DirectEntries& entries, const Wwn& nodeWwn, VendorPciInfo& info, std::string& message)
{
    HBA_UINT32 count = entries.getNumberOfAdapters();
    for (HBA_UINT32 i = 0; i < count; ++i) {
        char name[256] = {};
        if (entries.getAdapterName(i, name) != HBA_STATUS_OK) {
            message = "fail to get adapter number";
            return -5;
        }
        // Ensures an end to the string even if the library filled the whole buffer.
        name[sizeof(name) - 1] = '\0';
        HBA_HANDLE handle = entries.openAdapter(name);
        if (handle == HBA_HANDLE_INVALID) {
            message = "fail to open adapter";
            return -4;
        }
        VendorAdapterAttributes2 record{};
        HBA_STATUS status = entries.getAdapterAttributes2(handle, &record);
        if (status != HBA_STATUS_OK) {
            entries.closeAdapter(handle);
            message = Format("fail to read adapter attribs, adapterHandle 0x%x, retStatus 0x%x", handle, status);
            return -3;
        }
        // The record is a local copy, so the handle can be closed before the comparison. With the
        // close in the failure branch, no path leaves a handle open.
        entries.closeAdapter(handle);
        if (SameWwn(record, nodeWwn)) {
            CopyPciInfo(record, info);
            return 0;
        }
    }
    // Reached when no record matched, and also when the library reports no adapters.
    message = "could not find WWNN match";
    return -6;
}

}  // namespace

int PrepareVendorExtension(const std::string& adapterName, const std::string& libraryPath, void* libraryHandle,
                           std::string& message, bool& notFound)
{
    // An adapter named "Ostrel" with the path "/usr/lib64/libossdm.so" passes. On a return of 0,
    // message, notFound and the global entry keep their values, and the caller loads the library
    // directly.
    if (libraryPath.find(RuleFor(adapterName).libraryWord) == std::string::npos)
        return 0;
    if (libraryHandle == nullptr) {
        // Still returns 1: the path belongs to the vendor, but the extension cannot be used, which
        // notFound tells the caller.
        notFound = true;
        message = "libHandle is NULL; cannot dlsym";
        return 1;
    }
    GetAdapterAttributes2Entry =
        reinterpret_cast<VKXFC_GetAdapterAttributes2Func>(dlsym(libraryHandle, "VKXFC_GetAdapterAttributes2"));
    notFound = GetAdapterAttributes2Entry == nullptr;
    message = notFound ? "unable to dlsym for VKXFC_GetAdapterAttributes2"
                       : "dlsym for VKXFC_GetAdapterAttributes2 success!";
    return 1;
}

int ReadAttributes2(const Wwn& nodeWwn, VendorPciInfo& info, std::string& message, HBA_HANDLE handle)
{
    // The vendor function gets only the low 16 bits of the handle, so 0x20003 is passed as 0x3.
    HBA_HANDLE vendorHandle = handle & 0xFFFF;
    VendorAdapterAttributes2 record{};
    HBA_STATUS status = GetAdapterAttributes2Entry(vendorHandle, &record);
    if (status != HBA_STATUS_OK) {
        message = Format("fail to read adapter attribs: handle used is 0x%x: retStatus is 0x%x", vendorHandle,
                         status);
        return -3;
    }
    // A record with another WWN is not reported as an error: the result is 0, and info and message
    // stay unchanged.
    if (SameWwn(record, nodeWwn)) {
        CopyPciInfo(record, info);
        message = Format("read adapter attribs Success! handle used is 0x%x", vendorHandle, 0);
    }
    return 0;
}

int LoadVendorLibraryDirect(const Wwn& nodeWwn, const std::string& adapterName, VendorPciInfo& info,
                            std::string& message)
{
    const VendorRule& rule = RuleFor(adapterName);
    void* library = nullptr;
    for (const char* path : rule.paths) {
        library = dlopen(path, RTLD_LAZY);
        if (library != nullptr)
            break;
    }
    // Remains the message only when all later steps succeed, since each failure replaces it.
    message = "pass";
    if (library == nullptr) {
        message = rule.notLoaded;
        return -1;
    }
    DirectEntries entries{};
    if (const char* missing = LookUpDirectEntries(library, entries)) {
        message = std::string("unable to dlsym for ") + missing;
        dlclose(library);
        return -2;
    }
    // When this fails, the library is closed without calling its freeLibrary entry, which pairs
    // with a successful load.
    if (entries.loadLibrary() != HBA_STATUS_OK) {
        dlclose(library);
        message = "fail to load library";
        return -7;
    }
    int result = FindByNodeWwn(entries, nodeWwn, info, message);
    // Has to come before dlclose, which may unmap the code this pointer leads to.
    entries.freeLibrary();
    dlclose(library);
    return result;
}

void FcHbaAdapter::ReadVendorAttributes()
{
    char path[kHbaLibraryPathSize];
    void* library = GetAdapterLibrary(index_, path);
    std::string message;
    bool notFound = false;
    // Starts from the current values, so writing info back at the end changes nothing when no
    // match was found.
    VendorPciInfo info{subsystemWord_, pciBus_, pciFunction_, pciDomain_};
    int belongs = PrepareVendorExtension(name_, path, library, message, notFound);
    if (belongs == 1) {
        // Leaves the members untouched and opens no handle, as there is no entry to call.
        if (notFound)
            return;
        HBA_HANDLE handle = HBA_OpenAdapter(name_.data());
        if (handle == HBA_HANDLE_INVALID)
            return;
        ReadAttributes2(nodeWwn_, info, message, handle);
        HBA_CloseAdapter(handle);
    } else {
        // The direct load runs between unloading and reloading the HBA library, so the two do not
        // hold the vendor library initialised at once. The reload follows whatever the result, as
        // later HBA_ calls need it.
        HBA_FreeLibrary();
        LoadVendorLibraryDirect(nodeWwn_, name_, info, message);
        HBA_LoadLibrary();
    }
    subsystemWord_ = info.subsystemWord;
    pciBus_ = info.bus;
    pciFunction_ = info.function;
    pciDomain_ = info.domain;
}
