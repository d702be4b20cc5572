// Records of the reference file and of the discovery result.
#pragma once

#include <string>
#include <vector>

struct ReferenceDevice {
    std::wstring type;
    std::wstring device_id;
    std::wstring model;
    std::wstring firmware;
    std::wstring bios;
    std::wstring boot;
    std::wstring duration;
    // Stays 2 unless ReadDevice meets a bios element with an empty value, which sets it to 0.
    // AddDevice adds a boot item for any nonzero value.
    int hasBios = 2;
};

struct ReferenceSet {
    std::wstring discovery_app_path;
    std::wstring installer_app_path;
    std::vector<ReferenceDevice> devices;

    // Reads "reference.xml" from the current directory.
    bool Load();
};

// AddDevice puts the offered version in version and the adapter's own in active_version, and
// derives action from comparing them.
struct FwItem {
    std::wstring type;
    std::wstring firmware_id;
    std::wstring version;
    std::wstring active_version;
    std::wstring action;
    std::wstring duration;
    std::wstring message;
    std::wstring shared;
};

struct DiscoveredDevice {
    std::wstring device_id;
    std::wstring product_id;
    std::wstring busnumber;
    std::wstring reserved;
    std::wstring funcnumber;
    // The firmware item comes first, followed by the boot item if there is one.
    std::vector<FwItem> items;
};

struct DiscoveryInfo {
    std::wstring os;
    std::wstring unused;
    std::wstring type;
    std::wstring alt_name;
    std::wstring version;
    std::wstring takes_effect;
    std::vector<DiscoveredDevice> devices;
};
