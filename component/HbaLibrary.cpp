/*
 * Puts several vendor libraries behind one set of HBA functions. Loading reads the list file,
 * fills HbaLibraryTable and lets each library register its own function table.
 * HBA_GetNumberOfAdapters has to run next, because it builds the AdapterNameTable that the name
 * lookup and HBA_OpenAdapter search. An opened adapter's handle carries the library's table index
 * in its upper half, and the calls that take a handle decode it to reach the vendor function. The
 * tables are globals that nothing here locks.
 */
#include "HbaLibrary.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

#include "Text.h"
#include "WholeFile.h"

// Zero-initialised as a global, so each status starts as kLibraryNeverLoaded.
HbaLibraryEntry HbaLibraryTable[kHbaMaxLibraries];
AdapterNameRow AdapterNameTable[kHbaMaxAdapters];
// Rows of AdapterNameTable at or beyond this count are stale or unused.
HBA_UINT32 AdapterNameCount;

namespace {

const char kHbaConfPath[] = "/etc/hba.conf";

bool IsPathChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.' || c == '/';
}

// Moves an opened library to kLibraryLoaded, which needs registration, a nonzero version and a
// successful LoadLibraryHandler, in that order. A call that fails marks the entry
// kLibraryUnusable, while a missing symbol or handler leaves the status as it was.
void Register(HbaLibraryEntry& entry)
{
    auto registerLibrary =
        reinterpret_cast<HBARegisterLibraryFunc>(dlsym(entry.handle, "HBA_RegisterLibrary"));
    if (registerLibrary == nullptr)
        return;
    if (registerLibrary(&entry.entryPoints) != HBA_STATUS_OK) {
        entry.status = kLibraryUnusable;
        return;
    }
    const HBA_ENTRYPOINTS& ep = entry.entryPoints;
    if (ep.GetVersionHandler == nullptr)
        return;
    if (ep.GetVersionHandler() == 0) {
        entry.status = kLibraryUnusable;
        return;
    }
    if (ep.LoadLibraryHandler == nullptr)
        return;
    entry.status = ep.LoadLibraryHandler() == HBA_STATUS_OK ? kLibraryLoaded : kLibraryUnusable;
}

void Load(HbaLibraryEntry& entry, const std::string& name, const std::string& path)
{
    // ParseHbaConfLine has already bounded both lengths, so entries from the list file are not cut
    // here.
    snprintf(entry.name, sizeof(entry.name), "%s", name.c_str());
    snprintf(entry.path, sizeof(entry.path), "%s", path.c_str());
    // Handlers that the library does not fill in must read as null, because the callers test for
    // null before they call.
    memset(&entry.entryPoints, 0, sizeof(entry.entryPoints));
    // An empty path names no library (dlopen would hand back the program itself).
    entry.handle = entry.path[0] == '\0' ? nullptr : dlopen(entry.path, RTLD_LAZY);
    if (entry.handle != nullptr)
        Register(entry);
}

// Whether an earlier library has the name or the (non-empty) path.
bool IsListed(const std::vector<HbaConfEntry>& libraries, const std::string& name, const std::string& path)
{
    for (const HbaConfEntry& library : libraries) {
        if (name == library.name || (!path.empty() && path == library.path))
            return true;
    }
    return false;
}

// Returns the table entry and the vendor's own handle, or null with the reason in status.
// DecodeHandle has checked the index before the table is read.
const HbaLibraryEntry* DecodedLibrary(HBA_HANDLE handle, HBA_HANDLE* vendorHandle, HBA_STATUS* status)
{
    HBA_UINT32 library;
    *status = DecodeHandle(handle, &library, vendorHandle);
    return *status == HBA_STATUS_OK ? &HbaLibraryTable[library] : nullptr;
}

// Forwards a reading call to one entry point of the handle's library.
template <typename Member, typename... Args>
HBA_STATUS Forward(HBA_HANDLE handle, Member member, Args... args)
{
    HBA_HANDLE vendorHandle;
    HBA_STATUS status;
    const HbaLibraryEntry* entry = DecodedLibrary(handle, &vendorHandle, &status);
    if (entry == nullptr)
        return status;
    // The member pointer selects the handler at run time, so one template serves entry points of
    // different signatures. A library may be loaded and still lack this one.
    auto function = entry->entryPoints.*member;
    if (function == nullptr)
        return HBA_STATUS_ERROR_NOT_SUPPORTED;
    return function(vendorHandle, args...);
}

// The counterpart of Forward for handlers without a result: a bad handle or a missing handler
// makes the call do nothing, and the caller is not told.
template <typename Member, typename... Args>
void ForwardVoid(HBA_HANDLE handle, Member member, Args... args)
{
    HBA_HANDLE vendorHandle;
    HBA_STATUS status;
    const HbaLibraryEntry* entry = DecodedLibrary(handle, &vendorHandle, &status);
    if (entry != nullptr && entry->entryPoints.*member != nullptr)
        (entry->entryPoints.*member)(vendorHandle, args...);
}

}  // namespace

bool ParseHbaConfLine(const char* line, std::string& name, std::string& path)
{
    if (line[0] == '#' || line[0] == '\n' || line[0] == '\0')
        return false;
    std::string text(line, strcspn(line, "\n"));
    // A tab anywhere takes precedence over a space, so a name may contain spaces when a tab
    // follows it: "my lib", a tab and "/usr/lib/a.so" give the name "my lib".
    size_t separator = text.find('\t');
    if (separator == std::string::npos)
        separator = text.find(' ');
    if (separator == std::string::npos)
        return false;
    size_t pathStart = text.find_first_not_of("\t ", separator);
    if (pathStart == std::string::npos)
        return false;
    // The path ends at the first character outside the allowed set, so a trailing remark after a
    // space or a carriage return is dropped.
    size_t pathEnd = pathStart;
    while (pathEnd < text.size() && IsPathChar(text[pathEnd]))
        ++pathEnd;
    name = text.substr(0, separator);
    path = text.substr(pathStart, pathEnd - pathStart);
    // The strict comparisons leave room for the terminator in the fixed arrays: at most 63
    // characters of name and 255 of path. The outputs are already overwritten when this refuses a
    // line.
    return !name.empty() && name.size() < kHbaLibraryNameSize && path.size() < kHbaLibraryPathSize;
}

std::vector<HbaConfEntry> ParseHbaConf(const std::string& contents)
{
    std::vector<HbaConfEntry> libraries;
    for (const std::string& line : SplitLines(contents)) {
        // LoadHbaLibraries uses the position in this list as table index without a check of its
        // own, so the list must not outgrow the table.
        if (libraries.size() == kHbaMaxLibraries)
            break;
        std::string name, path;
        // A line longer than the bound is skipped whole; a library named twice is loaded once.
        if (line.size() > kHbaConfLineLimit || !ParseHbaConfLine(line.c_str(), name, path) ||
            IsListed(libraries, name, path))
            continue;
        libraries.push_back({name, path});
    }
    return libraries;
}

// Success means that the list was read, not that a library loaded; that shows in the status of
// each entry. The position in the list becomes the index that handles carry.
HBA_STATUS LoadHbaLibraries(const char* confPath)
{
    std::string contents;
    if (!ReadWholeFile(confPath, contents))
        return HBA_STATUS_ERROR;
    std::vector<HbaConfEntry> libraries = ParseHbaConf(contents);
    for (size_t i = 0; i < libraries.size(); ++i)
        Load(HbaLibraryTable[i], libraries[i].name, libraries[i].path);
    return HBA_STATUS_OK;
}

HBA_STATUS HBA_LoadLibrary()
{
    return LoadHbaLibraries(kHbaConfPath);
}

HBA_STATUS HBA_FreeLibrary()
{
    for (HbaLibraryEntry& entry : HbaLibraryTable) {
        if (entry.status != kLibraryLoaded)
            continue;
        // The library's own cleanup has to run before dlclose, which may unmap its code.
        if (entry.entryPoints.FreeLibraryHandler != nullptr)
            entry.entryPoints.FreeLibraryHandler();
        dlclose(entry.handle);
        entry.handle = nullptr;
        // The pointers lead into the library just closed. Clearing them and changing the status
        // makes DecodeHandle refuse handles opened earlier.
        memset(&entry.entryPoints, 0, sizeof(entry.entryPoints));
        entry.status = kLibraryUnusable;
    }
    return HBA_STATUS_OK;
}

HBA_UINT32 HBA_GetVersion()
{
    return 1;
}

// Rebuilds the name table from the start and numbers the adapters across libraries. If library 0
// has two adapters and library 3 has one, rows 0 to 2 hold the libraries 0, 0 and 3. Indexes from
// an earlier call may therefore mean other adapters afterwards.
HBA_UINT32 HBA_GetNumberOfAdapters()
{
    AdapterNameCount = 0;
    for (HBA_UINT32 library = 0; library < kHbaMaxLibraries; ++library) {
        const HbaLibraryEntry& entry = HbaLibraryTable[library];
        if (entry.status != kLibraryLoaded || entry.entryPoints.GetNumberOfAdaptersHandler == nullptr)
            continue;
        HBA_UINT32 count = entry.entryPoints.GetNumberOfAdaptersHandler();
        if (entry.entryPoints.GetAdapterNameHandler == nullptr)
            continue;
        for (HBA_UINT32 j = 0; j < count && AdapterNameCount < kHbaMaxAdapters; ++j) {
            // Larger than a table row, so a name too long for the row can be recognised and
            // skipped. A failed query still takes a row, with an empty name.
            char name[256] = {};
            if (entry.entryPoints.GetAdapterNameHandler(j, name) != HBA_STATUS_OK)
                name[0] = '\0';
            size_t length = strnlen(name, sizeof(name));
            if (length >= kHbaAdapterNameSize)
                continue;
            AdapterNameRow& row = AdapterNameTable[AdapterNameCount++];
            // The length is at most 63 here, so the terminator fits as well.
            memcpy(row.name, name, length + 1);
            row.library = library;
        }
    }
    return AdapterNameCount;
}

HBA_STATUS HBA_GetAdapterName(HBA_UINT32 adapterindex, char* adaptername)
{
    // Until HBA_GetNumberOfAdapters has run the count is zero, and every index is refused.
    if (adapterindex >= AdapterNameCount)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    const char* name = AdapterNameTable[adapterindex].name;
    // The caller's buffer needs room for up to kHbaAdapterNameSize bytes, terminator included.
    memcpy(adaptername, name, strlen(name) + 1);
    return HBA_STATUS_OK;
}

// The first row with the name decides, even if its library can't open it; a later row with the
// same name is not tried.
HBA_HANDLE HBA_OpenAdapter(char* adaptername)
{
    for (HBA_UINT32 row = 0; row < AdapterNameCount; ++row) {
        if (strcmp(AdapterNameTable[row].name, adaptername) != 0)
            continue;
        HBA_UINT32 library = AdapterNameTable[row].library;
        const HbaLibraryEntry& entry = HbaLibraryTable[library];
        // The name table is not cleared when libraries are freed, so a row can point to a library
        // that is no longer loaded.
        if (entry.status != kLibraryLoaded || entry.entryPoints.OpenAdapterHandler == nullptr)
            return HBA_HANDLE_INVALID;
        HBA_HANDLE vendorHandle = entry.entryPoints.OpenAdapterHandler(adaptername);
        if (vendorHandle == HBA_HANDLE_INVALID)
            return HBA_HANDLE_INVALID;
        // Packs both parts into one number: library 2 with vendor handle 5 gives 131077, which
        // DecodeHandle splits into 2 and 5 again. Only the low 16 bits of the vendor's handle are
        // kept.
        return library * 65536 + (vendorHandle & 0xFFFF);
    }
    return HBA_HANDLE_INVALID;
}

// An unknown index gives null and an empty path. The handle still belongs to the table, and
// HBA_FreeLibrary closes it.
void* GetAdapterLibrary(HBA_UINT32 adapterIndex, char* path)
{
    path[0] = '\0';
    if (adapterIndex >= AdapterNameCount)
        return nullptr;
    const HbaLibraryEntry& entry = HbaLibraryTable[AdapterNameTable[adapterIndex].library];
    snprintf(path, kHbaLibraryPathSize, "%s", entry.path);
    return entry.handle;
}

// Reverses the packing of HBA_OpenAdapter. An index outside the table and a library that is not
// loaded give different errors; in both cases library is written but vendorHandle is not.
HBA_STATUS DecodeHandle(HBA_HANDLE handle, HBA_UINT32* library, HBA_HANDLE* vendorHandle)
{
    *library = handle >> 16;
    if (*library >= kHbaMaxLibraries)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (HbaLibraryTable[*library].status != kLibraryLoaded)
        return HBA_STATUS_ERROR;
    *vendorHandle = handle & 0xFFFF;
    return HBA_STATUS_OK;
}

// The handle holds no state on this side, so there is nothing to release besides the vendor's
// part.
void HBA_CloseAdapter(HBA_HANDLE handle)
{
    ForwardVoid(handle, &HBA_ENTRYPOINTS::CloseAdapterHandler);
}

HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* hbaattributes)
{
    return Forward(handle, &HBA_ENTRYPOINTS::GetAdapterAttributesHandler, hbaattributes);
}

HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portindex,
                                        HBA_PORTATTRIBUTES* portattributes)
{
    return Forward(handle, &HBA_ENTRYPOINTS::GetAdapterPortAttributesHandler, portindex, portattributes);
}

HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portindex, HBA_PORTSTATISTICS* portstatistics)
{
    return Forward(handle, &HBA_ENTRYPOINTS::GetPortStatisticsHandler, portindex, portstatistics);
}

HBA_STATUS HBA_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portindex,
                                           HBA_UINT32 discoveredportindex, HBA_PORTATTRIBUTES* portattributes)
{
    return Forward(handle, &HBA_ENTRYPOINTS::GetDiscoveredPortAttributesHandler, portindex,
                   discoveredportindex, portattributes);
}

HBA_STATUS HBA_GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN PortWWN, HBA_PORTATTRIBUTES* portattributes)
{
    return Forward(handle, &HBA_ENTRYPOINTS::GetPortAttributesByWWNHandler, PortWWN, portattributes);
}

HBA_STATUS HBA_SendCTPassThru(HBA_HANDLE handle, void* pReqBuffer, HBA_UINT32 ReqBufferSize,
                              void* pRspBuffer, HBA_UINT32 RspBufferSize)
{
    return Forward(handle, &HBA_ENTRYPOINTS::SendCTPassThruHandler, pReqBuffer, ReqBufferSize, pRspBuffer,
                   RspBufferSize);
}

void HBA_RefreshInformation(HBA_HANDLE handle)
{
    ForwardVoid(handle, &HBA_ENTRYPOINTS::RefreshInformationHandler);
}

void HBA_ResetStatistics(HBA_HANDLE handle, HBA_UINT32 portindex)
{
    ForwardVoid(handle, &HBA_ENTRYPOINTS::ResetStatisticsHandler, portindex);
}

HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* pmapping)
{
    return Forward(handle, &HBA_ENTRYPOINTS::GetFcpTargetMappingHandler, pmapping);
}

HBA_STATUS HBA_GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding)
{
    return Forward(handle, &HBA_ENTRYPOINTS::GetFcpPersistentBindingHandler, binding);
}

// The count goes through as a pointer, so the vendor library can write back to the caller's
// variable.
HBA_STATUS HBA_GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* EventBuffer, HBA_UINT32* EventBufferCount)
{
    return Forward(handle, &HBA_ENTRYPOINTS::GetEventBufferHandler, EventBuffer, EventBufferCount);
}

HBA_STATUS HBA_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* pInfo)
{
    return Forward(handle, &HBA_ENTRYPOINTS::SetRNIDMgmtInfoHandler, pInfo);
}

HBA_STATUS HBA_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* pInfo)
{
    return Forward(handle, &HBA_ENTRYPOINTS::GetRNIDMgmtInfoHandler, pInfo);
}

HBA_STATUS HBA_SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwntype, void* pRspBuffer,
                        HBA_UINT32* pRspBufferSize)
{
    return Forward(handle, &HBA_ENTRYPOINTS::SendRNIDHandler, wwn, wwntype, pRspBuffer, pRspBufferSize);
}

// Buffers and sizes reach the vendor library unchanged; no length is checked on this layer.
HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN PortWWN, HBA_UINT64 fcLUN, HBA_UINT8 EVPD,
                               HBA_UINT32 PageCode, void* pRspBuffer, HBA_UINT32 RspBufferSize,
                               void* pSenseBuffer, HBA_UINT32 SenseBufferSize)
{
    return Forward(handle, &HBA_ENTRYPOINTS::ScsiInquiryHandler, PortWWN, fcLUN, EVPD, PageCode, pRspBuffer,
                   RspBufferSize, pSenseBuffer, SenseBufferSize);
}

HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE handle, HBA_WWN portWWN, void* pRspBuffer, HBA_UINT32 RspBufferSize,
                              void* pSenseBuffer, HBA_UINT32 SenseBufferSize)
{
    return Forward(handle, &HBA_ENTRYPOINTS::ReportLUNsHandler, portWWN, pRspBuffer, RspBufferSize,
                   pSenseBuffer, SenseBufferSize);
}

HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLUN, void* pRspBuffer,
                                HBA_UINT32 RspBufferSize, void* pSenseBuffer, HBA_UINT32 SenseBufferSize)
{
    return Forward(handle, &HBA_ENTRYPOINTS::ReadCapacityHandler, portWWN, fcLUN, pRspBuffer, RspBufferSize,
                   pSenseBuffer, SenseBufferSize);
}
