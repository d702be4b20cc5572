// The FC-HBA library layer: loads the vendor libraries of "/etc/hba.conf" and forwards by handle.
#pragma once

#include <string>
#include <vector>

#include "HbaApi.h"

constexpr size_t kHbaMaxLibraries = 32;
constexpr int kHbaMaxAdapters = 4096;
constexpr size_t kHbaConfLineLimit = 4096;
constexpr size_t kHbaLibraryNameSize = 64;
constexpr size_t kHbaLibraryPathSize = 256;
constexpr size_t kHbaAdapterNameSize = 64;

enum HbaLibraryStatus { kLibraryNeverLoaded = 0, kLibraryLoaded = 1, kLibraryUnusable = 2 };

struct HbaLibraryEntry {
    char name[kHbaLibraryNameSize];
    char path[kHbaLibraryPathSize];
    void* handle;
    HBA_ENTRYPOINTS entryPoints;
    int status;
};

struct AdapterNameRow {
    char name[kHbaAdapterNameSize];
    HBA_UINT32 library;
};

extern HbaLibraryEntry HbaLibraryTable[kHbaMaxLibraries];
extern AdapterNameRow AdapterNameTable[kHbaMaxAdapters];
extern HBA_UINT32 AdapterNameCount;

// One line of hba.conf: true with its library name and path when the line takes a table entry
// (the path may be empty when its first character is not a path character).
bool ParseHbaConfLine(const char* line, std::string& name, std::string& path);

struct HbaConfEntry {
    std::string name;
    std::string path;
};

// The libraries of an hba.conf text in order: lines of at most kHbaConfLineLimit characters that take
// a table entry, each name and each path once, at most kHbaMaxLibraries.
std::vector<HbaConfEntry> ParseHbaConf(const std::string& contents);

// HBA_LoadLibrary over another list file.
HBA_STATUS LoadHbaLibraries(const char* confPath);

// The dlopen handle of the library serving an adapter, and that library's path (256 bytes).
void* GetAdapterLibrary(HBA_UINT32 adapterIndex, char* path);

HBA_STATUS DecodeHandle(HBA_HANDLE handle, HBA_UINT32* library, HBA_HANDLE* vendorHandle);

// The standard operations (HBA_LoadLibrary, HBA_OpenAdapter, ...) are declared by hbaapi.h.
