/*
 * Turns the adapters found through the FC-HBA layer into fixed-size text records. Enumerate first
 * collects the adapters, then walks sysfs once and has MakeRecord join the attributes of each
 * adapter with its PCI IDs. New records go behind those already held, so a second call adds to the
 * list and does not replace it.
 */
#include "AdapterList.h"

#include <cstdio>
#include <cstring>

#include "FcHba.h"

namespace {

// Taking the array by reference gives N its real size; longer text is cut to N - 1 characters and
// a terminator.
template <size_t N>
void Store(char (&field)[N], const std::string& text)
{
    snprintf(field, N, "%s", text.c_str());
}

std::unique_ptr<AdapterRecord> MakeRecord(const FcHbaAdapter& adapter, const SysfsPciFunctions& sysfs)
{
    auto record = std::make_unique<AdapterRecord>();
    record->Clear();
    Store(record->nodeWwn, FormatWwn(adapter.NodeWwn()));
    if (!adapter.Ports().empty())
        Store(record->portWwn, FormatWwn(adapter.Ports().front().PortWwn()));
    Store(record->driverVersion, adapter.DriverVersion());
    Store(record->optionRomVersion, adapter.OptionRomVersion());
    Store(record->firmwareVersion, adapter.FirmwareVersion());
    Store(record->model, adapter.Model());
    // The low half is the vendor and the high half the device: 0x12345678 gives subsystemIds
    // "56781234".
    uint16_t subsystemVendor = adapter.SubsystemWord() & 0xFFFF;
    uint16_t subsystemDevice = adapter.SubsystemWord() >> 16;
    Store(record->pciIds, sysfs.SysfsPciIds(adapter.PciDomain(), adapter.PciBus(), adapter.PciFunction(),
                                            subsystemVendor, subsystemDevice));
    snprintf(record->subsystemIds, sizeof(record->subsystemIds), "%.4x%.4x", subsystemVendor, subsystemDevice);
    return record;
}

}  // namespace

void AdapterRecord::Clear()
{
    // Zeroing the raw bytes works because the record holds nothing but char arrays; a std::string
    // member would break it.
    memset(this, 0, sizeof(*this));
}

void CAdapterList::Append(std::unique_ptr<AdapterRecord> record)
{
    records_.push_back(std::move(record));
}

int CAdapterList::Enumerate()
{
    FcHbaMRA enumerator;
    std::vector<std::unique_ptr<FcHbaAdapter>> adapters;
    int status = 0;
    // Only nullptr ends the walk. An adapter that comes with a failed status is reported and still
    // kept.
    for (FcHbaAdapter* adapter = enumerator.GetFirst(status); adapter != nullptr;
         adapter = enumerator.GetNext(*adapters.back(), status)) {
        if (status != 0)
            puts("MRA get returned failed status!");
        adapters.emplace_back(adapter);
    }
    if (adapters.empty())
        return 1;
    // One walk of sysfs serves every adapter.
    const SysfsPciFunctions sysfs;
    for (const auto& adapter : adapters)
        Append(MakeRecord(*adapter, sysfs));
    return 1;
}
