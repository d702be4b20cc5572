// Adapters and ports read through the FC-HBA layer.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "HbaApi.h"

using Wwn = std::array<uint8_t, 8>;

class FcHbaPort {
public:
    FcHbaPort();
    virtual ~FcHbaPort() = default;
    FcHbaPort(const FcHbaPort&) = default;
    FcHbaPort& operator=(const FcHbaPort&) = default;

    void SetAttributes(const HBA_PORTATTRIBUTES& attributes, uint32_t portIndex);
    void UpdateStatistics(const HBA_PORTSTATISTICS& statistics);

    Wwn portWwn{};
    uint32_t fcId = 0;
    uint32_t portType = HBA_PORTTYPE_UNKNOWN;
    uint32_t portState = HBA_PORTSTATE_UNKNOWN;
    std::string symbolicName;
    std::string osDeviceName;
    uint32_t supportedSpeed = 0;
    uint32_t currentSpeed = 0;
    uint32_t maxFrameSize = 0;
    Wwn fabricName{};
    uint32_t portIndex = 0;
    std::array<uint8_t, 32> activeFc4Types{};
    std::array<uint8_t, 32> supportedFc4Types{};
    std::array<int64_t, 15> counters{};
};

class FcHbaAdapter {
public:
    FcHbaAdapter();
    virtual ~FcHbaAdapter() = default;

    // 0, or 1 when an FC-HBA call failed.
    int Refresh();
    // Subsystem word and PCI location from the vendor extension.
    void ReadVendorAttributes();

    uint32_t index = 0;
    std::vector<FcHbaPort> ports;
    std::string name;
    std::string manufacturer;
    std::string serialNumber;
    std::string model;
    std::string modelDescription;
    Wwn nodeWwn{};
    std::string nodeSymbolicName;
    std::string hardwareVersion;
    std::string driverVersion;
    std::string optionRomVersion;
    std::string firmwareVersion;
    uint32_t numberOfPorts = 0;
    std::string driverName;
    uint32_t subsystemWord = 0;
    uint8_t pciBus = 0;
    uint8_t pciFunction = 0;
    uint8_t pciDomain = 0;

private:
    void CopyAttributes(HBA_ADAPTERATTRIBUTES& attributes);
    int ReadPorts(HBA_HANDLE handle);

    std::mutex lock_;
};

class FcHbaMRA {
public:
    FcHbaMRA();
    virtual ~FcHbaMRA() = default;

    // New adapters the caller owns; nullptr past the last one.
    FcHbaAdapter* GetFirst(int& status);
    FcHbaAdapter* GetNext(const FcHbaAdapter& previous, int& status);

private:
    FcHbaAdapter* Get(uint32_t index, int& status);

    uint32_t count_ = 0;
};

std::string FormatWwn(const Wwn& wwn);
void CleanupText(char* text);

std::string PortSpeedText(uint32_t speed);
std::string PortStateText(uint32_t state);
std::string PortTypeText(uint32_t type);
FcHbaPort MakeTestPort(uint32_t portIndex);
