/*
 * Reads adapters and ports through the FC-HBA library and puts WWNs, speeds, states and types into
 * words. FcHbaMRA loads the library and counts the adapters, then creates one FcHbaAdapter per
 * index on request. Get refreshes the new adapter, which opens it by name, copies its attributes,
 * reads its ports with their statistics and closes it, and then reads the vendor attributes.
 */
#include "FcHba.h"

#include <cstdio>
#include <cstring>

namespace {

// Marks text members that no successful read has filled yet.
const char kUndefined[] = "Undefined";

Wwn ToWwn(const HBA_WWN& wwn)
{
    Wwn bytes;
    memcpy(bytes.data(), wwn.wwn, bytes.size());
    return bytes;
}

template <size_t N>
std::string FieldText(const char (&field)[N])
{
    // strnlen stops at N, so a field filled to its last byte without a terminator is still read
    // within bounds.
    return std::string(field, strnlen(field, N));
}

template <size_t N>
void CleanField(char (&field)[N])
{
    // CleanupText relies on strlen, so the field must be terminated first, at the cost of its last
    // byte.
    field[N - 1] = '\0';
    CleanupText(field);
}

}  // namespace

FcHbaPort::FcHbaPort() : symbolicName_(kUndefined), osDeviceName_(kUndefined) {}

std::string FcHbaPort::FabricNameText() const
{
    return FormatWwn(fabricName_);
}

void FcHbaPort::SetAttributes(const HBA_PORTATTRIBUTES& attributes, uint32_t index)
{
    portWwn_ = ToWwn(attributes.PortWWN);
    fcId_ = attributes.PortFcId;
    portType_ = attributes.PortType;
    portState_ = attributes.PortState;
    symbolicName_ = FieldText(attributes.PortSymbolicName);
    osDeviceName_ = FieldText(attributes.OSDeviceName);
    supportedSpeed_ = attributes.PortSupportedSpeed;
    currentSpeed_ = attributes.PortSpeed;
    maxFrameSize_ = attributes.PortMaxFrameSize;
    fabricName_ = ToWwn(attributes.FabricName);
    memcpy(activeFc4Types_.data(), attributes.PortActiveFc4Types.bits, activeFc4Types_.size());
    memcpy(supportedFc4Types_.data(), attributes.PortSupportedFc4Types.bits, supportedFc4Types_.size());
    portIndex_ = index;
}

void FcHbaPort::UpdateStatistics(const HBA_PORTSTATISTICS& statistics)
{
    // The order fixes what each index of Counters() means, so a change here changes it for callers
    // too. There must be as many values as counters_ has elements.
    const HBA_INT64 values[15] = {
        statistics.SecondsSinceLastReset, statistics.TxFrames, statistics.TxWords, statistics.RxFrames,
        statistics.RxWords, statistics.LIPCount, statistics.NOSCount, statistics.ErrorFrames,
        statistics.DumpedFrames, statistics.LinkFailureCount, statistics.LossOfSyncCount,
        statistics.LossOfSignalCount, statistics.PrimitiveSeqProtocolErrCount, statistics.InvalidTxWordCount,
        statistics.InvalidCRCCount};
    for (size_t i = 0; i < counters_.size(); ++i) {
        // The FC-HBA interface reports -1 for a counter it does not support; the former value then
        // stays, which is 0 on a new port.
        if (values[i] != -1)
            counters_[i] = values[i];
    }
}

FcHbaAdapter::FcHbaAdapter(uint32_t index)
    : index_(index), name_(kUndefined), manufacturer_(kUndefined), serialNumber_(kUndefined), model_(kUndefined),
      modelDescription_(kUndefined), nodeSymbolicName_(kUndefined), hardwareVersion_(kUndefined),
      driverVersion_(kUndefined), optionRomVersion_(kUndefined), firmwareVersion_(kUndefined),
      driverName_(kUndefined)
{
}

void FcHbaAdapter::CopyAttributes(HBA_ADAPTERATTRIBUTES& attributes)
{
    // Cleaning changes the caller's structure in place, which is why it is passed as non-const,
    // and has to come before the copies below.
    CleanField(attributes.Manufacturer);
    CleanField(attributes.SerialNumber);
    CleanField(attributes.ModelDescription);
    CleanField(attributes.HardwareVersion);
    CleanField(attributes.OptionROMVersion);
    CleanField(attributes.FirmwareVersion);
    manufacturer_ = FieldText(attributes.Manufacturer);
    serialNumber_ = FieldText(attributes.SerialNumber);
    model_ = FieldText(attributes.Model);
    modelDescription_ = FieldText(attributes.ModelDescription);
    nodeWwn_ = ToWwn(attributes.NodeWWN);
    nodeSymbolicName_ = FieldText(attributes.NodeSymbolicName);
    hardwareVersion_ = FieldText(attributes.HardwareVersion);
    driverVersion_ = FieldText(attributes.DriverVersion);
    optionRomVersion_ = FieldText(attributes.OptionROMVersion);
    firmwareVersion_ = FieldText(attributes.FirmwareVersion);
    // ReadPorts takes its loop limit from this value, so the attributes must be copied before the
    // ports are read.
    numberOfPorts_ = attributes.NumberOfPorts;
    driverName_ = FieldText(attributes.DriverName);
    subsystemWord_ = attributes.VendorSpecificID;
}

// Appends the ports it can read and returns 1 if any call failed. A port without attributes is
// skipped, so ports_ can be shorter than numberOfPorts_: if port 0 of two fails, ports_[0] has
// port index 1.
int FcHbaAdapter::ReadPorts(HBA_HANDLE handle)
{
    int result = 0;
    for (uint32_t portIndex = 0; portIndex < numberOfPorts_; ++portIndex) {
        HBA_PORTATTRIBUTES attributes{};
        if (HBA_GetAdapterPortAttributes(handle, portIndex, &attributes) != HBA_STATUS_OK) {
            result = 1;
            continue;
        }
        FcHbaPort port;
        port.SetAttributes(attributes, portIndex);
        HBA_PORTSTATISTICS statistics{};
        // A port whose statistics fail is still added, with its counters at 0.
        if (HBA_GetPortStatistics(handle, portIndex, &statistics) == HBA_STATUS_OK)
            port.UpdateStatistics(statistics);
        else
            result = 1;
        ports_.push_back(port);
    }
    return result;
}

int FcHbaAdapter::Refresh()
{
    // Lets one thread at a time refresh this adapter, since the ports are cleared and refilled in
    // steps.
    std::lock_guard<std::mutex> guard(lock_);
    char adapterName[256] = {};
    if (HBA_GetAdapterName(index_, adapterName) != HBA_STATUS_OK)
        return 1;
    name_ = FieldText(adapterName);
    HBA_HANDLE handle = HBA_OpenAdapter(adapterName);
    if (handle == HBA_HANDLE_INVALID)
        return 1;
    int result = 0;
    HBA_ADAPTERATTRIBUTES attributes{};
    // On failure the ports and attributes of an earlier refresh stay in place. On success the old
    // ports are cleared first, because ReadPorts only appends.
    if (HBA_GetAdapterAttributes(handle, &attributes) != HBA_STATUS_OK) {
        result = 1;
    } else {
        ports_.clear();
        CopyAttributes(attributes);
        result = ReadPorts(handle);
    }
    // Reached on both branches above, so an opened handle is closed whether or not the reads
    // worked.
    HBA_CloseAdapter(handle);
    return result;
}

FcHbaMRA::FcHbaMRA()
{
    // If loading fails, count_ stays 0 and GetFirst returns nullptr at once.
    if (HBA_LoadLibrary() == HBA_STATUS_OK)
        count_ = HBA_GetNumberOfAdapters();
}

// An adapter is returned even when its refresh failed, with status 1. Past the end the result is
// nullptr with status 0, so callers must test the pointer to find the end.
FcHbaAdapter* FcHbaMRA::Get(uint32_t index, int& status)
{
    status = 0;
    if (index >= count_)
        return nullptr;
    auto* adapter = new FcHbaAdapter(index);
    status = adapter->Refresh();
    adapter->ReadVendorAttributes();
    return adapter;
}

FcHbaAdapter* FcHbaMRA::GetFirst(int& status)
{
    return Get(0, status);
}

FcHbaAdapter* FcHbaMRA::GetNext(const FcHbaAdapter& previous, int& status)
{
    // Only the index of the previous adapter is used, so the walk keeps no position of its own.
    return Get(previous.Index() + 1, status);
}

std::string FormatWwn(const Wwn& wwn)
{
    // Eight pairs of digits, seven colons and the terminator fill the 24 bytes exactly.
    char text[24];
    snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", wwn[0], wwn[1], wwn[2], wwn[3],
             wwn[4], wwn[5], wwn[6], wwn[7]);
    return text;
}

// Works in place. Trailing characters outside '!' to '}' are cut, but the first character is
// always kept, and then each run of spaces shrinks to one: "AB  C \n" becomes "AB C".
void CleanupText(char* text)
{
    size_t length = strlen(text);
    while (length > 1) {
        unsigned char last = static_cast<unsigned char>(text[length - 1]);
        if (last >= '!' && last <= '}')
            break;
        text[--length] = '\0';
    }
    size_t out = 0;
    for (size_t in = 0; in < length; ++in) {
        // Looks at the last character written, not the last one read, so a run of any length
        // leaves one space.
        if (text[in] == ' ' && out > 0 && text[out - 1] == ' ')
            continue;
        text[out++] = text[in];
    }
    text[out] = '\0';
}

// Takes a bit mask and names the first table row that matches. The rows run from fast to slow, not
// by bit value: 0x18 has the bits for 8 GB and 4 GB and gives "8 GB", while 0xC gives "10 GB". No
// known bit gives "Unknown".
std::string PortSpeedText(uint32_t speed)
{
    static const struct {
        uint32_t bit;
        const char* text;
    } kSpeeds[] = {{0x8000, "Not Negotiated"}, {0x20, "16 GB"}, {4, "10 GB"}, {0x10, "8 GB"},
                   {8, "4 GB"},                {2, "2 GB"},     {1, "1 GB"}};
    for (const auto& entry : kSpeeds) {
        if (speed & entry.bit)
            return entry.text;
    }
    return "Unknown";
}

std::string PortStateText(uint32_t state)
{
    switch (state) {
    case 2: return "Online";
    case 3: return "Offline";
    case 4: return "Bypassed";
    case 5: return "Diagnostics Mode";
    case 6: return "Link Down";
    case 7: return "Error";
    case 8: return "Loopback";
    default: return "Unknown";
    }
}

// Codes between the listed ones, such as 4 or 11, fall to "Unknown" like those outside the range.
std::string PortTypeText(uint32_t type)
{
    switch (type) {
    case 2: return "Other";
    case 3: return "Not Present";
    case 5: return "Fabric";
    case 6: return "Public Loop";
    case 7: return "FL Port";
    case 8: return "Fabric Port";
    case 9: return "Fabric expansion port";
    case 10: return "Generic Fabric Port";
    case 20: return "Private Loop";
    case 21: return "Point to Point";
    default: return "Unknown";
    }
}

// The codes suit the text functions: type 5 reads "Fabric", state 2 "Online" and speed 4 "10 GB".
// The WWN bytes 250 and 251 print as FA and FB, and the counters run from 1 to 15. The FC-4 type
// arrays are left alone.
void FcHbaPort::MakeTestPort(uint32_t portIndex)
{
    portWwn_.fill(250);
    fabricName_.fill(251);
    fcId_ = 99;
    portType_ = 5;
    portState_ = 2;
    symbolicName_ = "ACME FC Port";
    osDeviceName_ = "ACME OS Device";
    supportedSpeed_ = 4;
    currentSpeed_ = 4;
    maxFrameSize_ = 1024;
    portIndex_ = portIndex;
    for (size_t i = 0; i < counters_.size(); ++i)
        counters_[i] = static_cast<int64_t>(i + 1);
}
