// Adapters and ports read through the FC-HBA layer.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "HbaApi.h"

using Wwn = std::array<uint8_t, 8>;

// A snapshot of one port as plain values. It holds no library handle, so it stays usable after the
// adapter is closed and can be copied into the adapter's vector.
class FcHbaPort {
public:
    FcHbaPort();
    virtual ~FcHbaPort() = default;
    FcHbaPort(const FcHbaPort&) = default;
    FcHbaPort& operator=(const FcHbaPort&) = default;

    // Replaces everything but the counters, which only UpdateStatistics and MakeTestPort write.
    void SetAttributes(const HBA_PORTATTRIBUTES& attributes, uint32_t portIndex);
    void UpdateStatistics(const HBA_PORTSTATISTICS& statistics);
    // Fills the port with fixed test values.
    void MakeTestPort(uint32_t portIndex);

    const Wwn& PortWwn() const { return portWwn_; }
    uint32_t FcId() const { return fcId_; }
    uint32_t PortType() const { return portType_; }
    uint32_t PortState() const { return portState_; }
    const std::string& SymbolicName() const { return symbolicName_; }
    const std::string& OsDeviceName() const { return osDeviceName_; }
    uint32_t SupportedSpeed() const { return supportedSpeed_; }
    // Same bit coding as SupportedSpeed, so PortSpeedText serves both; for a mask of several
    // speeds it names only one.
    uint32_t CurrentSpeed() const { return currentSpeed_; }
    uint32_t MaxFrameSize() const { return maxFrameSize_; }
    const Wwn& FabricName() const { return fabricName_; }
    std::string FabricNameText() const;
    // The port number used in the FC-HBA calls, which can differ from the position in
    // FcHbaAdapter::Ports().
    uint32_t PortIndex() const { return portIndex_; }
    const std::array<uint8_t, 32>& ActiveFc4Types() const { return activeFc4Types_; }
    const std::array<uint8_t, 32>& SupportedFc4Types() const { return supportedFc4Types_; }
    // Fifteen statistics in the order listed in UpdateStatistics, starting with the seconds since
    // the last reset.
    const std::array<int64_t, 15>& Counters() const { return counters_; }

private:
    Wwn portWwn_{};
    uint32_t fcId_ = 0;
    // Unknown until attributes are set, so that an unread port does not pass for a real type or
    // state.
    uint32_t portType_ = HBA_PORTTYPE_UNKNOWN;
    uint32_t portState_ = HBA_PORTSTATE_UNKNOWN;
    std::string symbolicName_;
    std::string osDeviceName_;
    uint32_t supportedSpeed_ = 0;
    uint32_t currentSpeed_ = 0;
    uint32_t maxFrameSize_ = 0;
    Wwn fabricName_{};
    uint32_t portIndex_ = 0;
    std::array<uint8_t, 32> activeFc4Types_{};
    std::array<uint8_t, 32> supportedFc4Types_{};
    std::array<int64_t, 15> counters_{};
};

// One adapter, addressed by its index in the FC-HBA library. The constructor only stores the index
// and placeholder texts; Refresh and ReadVendorAttributes do the reading, and the getters return
// what they left behind.
class FcHbaAdapter {
public:
    explicit FcHbaAdapter(uint32_t index = 0);
    virtual ~FcHbaAdapter() = default;

    // 0, or 1 when an FC-HBA call failed.
    int Refresh();
    // Subsystem word and PCI location from the vendor extension.
    void ReadVendorAttributes();

    uint32_t Index() const { return index_; }
    // Refresh clears and refills this vector, so references to its ports do not outlive the next
    // successful read of the attributes.
    const std::vector<FcHbaPort>& Ports() const { return ports_; }
    const std::string& Name() const { return name_; }
    const std::string& Manufacturer() const { return manufacturer_; }
    const std::string& SerialNumber() const { return serialNumber_; }
    const std::string& Model() const { return model_; }
    const std::string& ModelDescription() const { return modelDescription_; }
    const Wwn& NodeWwn() const { return nodeWwn_; }
    const std::string& NodeSymbolicName() const { return nodeSymbolicName_; }
    const std::string& HardwareVersion() const { return hardwareVersion_; }
    const std::string& DriverVersion() const { return driverVersion_; }
    const std::string& OptionRomVersion() const { return optionRomVersion_; }
    const std::string& FirmwareVersion() const { return firmwareVersion_; }
    // The count the library reported; Ports() holds fewer when some could not be read.
    uint32_t NumberOfPorts() const { return numberOfPorts_; }
    const std::string& DriverName() const { return driverName_; }
    // Subsystem vendor in the low 16 bits and subsystem device in the high 16, as MakeRecord
    // splits it.
    uint32_t SubsystemWord() const { return subsystemWord_; }
    uint8_t PciBus() const { return pciBus_; }
    uint8_t PciFunction() const { return pciFunction_; }
    uint8_t PciDomain() const { return pciDomain_; }

private:
    void CopyAttributes(HBA_ADAPTERATTRIBUTES& attributes);
    // Needs an open handle and numberOfPorts_ already set by CopyAttributes.
    int ReadPorts(HBA_HANDLE handle);

    // Set once by the constructor; GetNext adds one to it to find the following adapter.
    uint32_t index_;
    std::vector<FcHbaPort> ports_;
    std::string name_;
    std::string manufacturer_;
    std::string serialNumber_;
    std::string model_;
    std::string modelDescription_;
    Wwn nodeWwn_{};
    std::string nodeSymbolicName_;
    std::string hardwareVersion_;
    std::string driverVersion_;
    std::string optionRomVersion_;
    std::string firmwareVersion_;
    uint32_t numberOfPorts_ = 0;
    std::string driverName_;
    uint32_t subsystemWord_ = 0;
    uint8_t pciBus_ = 0;
    uint8_t pciFunction_ = 0;
    uint8_t pciDomain_ = 0;
    // Held for the whole of Refresh. A mutex cannot be copied, so neither can an adapter, which is
    // why adapters are passed around by pointer.
    std::mutex lock_;
};

// Walks the adapters in index order. The object keeps only the count, so the caller carries the
// position by handing the previous adapter to GetNext.
class FcHbaMRA {
public:
    FcHbaMRA();
    virtual ~FcHbaMRA() = default;

    // New adapters the caller owns; nullptr past the last one.
    FcHbaAdapter* GetFirst(int& status);
    // The previous adapter must still exist during this call, so it may be deleted only
    // afterwards.
    FcHbaAdapter* GetNext(const FcHbaAdapter& previous, int& status);

private:
    FcHbaAdapter* Get(uint32_t index, int& status);

    // Read once in the constructor, so adapters that appear later are not seen by this object.
    uint32_t count_ = 0;
};

// Upper-case hex pairs joined by colons, first byte first.
std::string FormatWwn(const Wwn& wwn);
// Needs writable, terminated text; the result is never longer than the input.
void CleanupText(char* text);

std::string PortSpeedText(uint32_t speed);
std::string PortStateText(uint32_t state);
std::string PortTypeText(uint32_t type);
