// A vendor FC-HBA library for tests, with the management library's VKXFC_ extension.
// Its behaviour is chosen at build time through the FAKE_ definitions.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HbaApi.h"

#include "VkxfcInterface.h"

#ifndef FAKE_ADAPTERS
#define FAKE_ADAPTERS 2
#endif
#ifndef FAKE_LIBRARY_ID
#define FAKE_LIBRARY_ID 1
#endif
#ifndef FAKE_HANDLE_BASE
#define FAKE_HANDLE_BASE 1
#endif
#ifndef FAKE_REGISTER_STATUS
#define FAKE_REGISTER_STATUS 0
#endif
#ifndef FAKE_VERSION
#define FAKE_VERSION 2
#endif
#ifndef FAKE_NAME_PREFIX
#define FAKE_NAME_PREFIX "kestra-fake"
#endif

namespace {

const unsigned kPorts = 2;

HBA_UINT32 GetVersion()
{
    return FAKE_VERSION;
}

HBA_STATUS LoadLibrary()
{
    return HBA_STATUS_OK;
}

HBA_STATUS FreeLibrary()
{
    return HBA_STATUS_OK;
}

HBA_UINT32 GetNumberOfAdapters()
{
    return FAKE_ADAPTERS;
}

HBA_STATUS GetAdapterName(HBA_UINT32 index, char* name)
{
    if (index >= FAKE_ADAPTERS)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    snprintf(name, 256, "%s-%u-%u", FAKE_NAME_PREFIX, FAKE_LIBRARY_ID, index);
    return HBA_STATUS_OK;
}

// The adapter index a name or handle stands for, or -1.
int IndexOfName(const char* name)
{
    char expected[256];
    for (unsigned i = 0; i < FAKE_ADAPTERS; ++i) {
        GetAdapterName(i, expected);
        if (strcmp(expected, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int IndexOfHandle(HBA_HANDLE handle)
{
    HBA_HANDLE first = FAKE_HANDLE_BASE & 0xFFFF;
    return handle >= first && handle < first + FAKE_ADAPTERS ? static_cast<int>(handle - first) : -1;
}

HBA_HANDLE OpenAdapter(char* name)
{
    int index = IndexOfName(name);
#ifdef FAKE_REFUSE_OPEN
    index = -1;
#endif
    return index < 0 ? HBA_HANDLE_INVALID : FAKE_HANDLE_BASE + index;
}

void CloseAdapter(HBA_HANDLE) {}

void FillAttributes(int index, HBA_ADAPTERATTRIBUTES* attributes)
{
    memset(attributes, 0, sizeof(*attributes));
    snprintf(attributes->Manufacturer, sizeof(attributes->Manufacturer), "Kestra   ");
    snprintf(attributes->SerialNumber, sizeof(attributes->SerialNumber), "SN%u%d", FAKE_LIBRARY_ID, index);
    snprintf(attributes->Model, sizeof(attributes->Model), "KFC-%u%d", FAKE_LIBRARY_ID, index);
    snprintf(attributes->ModelDescription, sizeof(attributes->ModelDescription), "Fake  adapter   ");
    const unsigned char wwn[8] = {0x20, 0, 0, 0x0E, 0x1E, 0x10, FAKE_LIBRARY_ID, static_cast<unsigned char>(index)};
    memcpy(attributes->NodeWWN.wwn, wwn, sizeof(wwn));
    snprintf(attributes->DriverVersion, sizeof(attributes->DriverVersion), "8.07.00");
    snprintf(attributes->OptionROMVersion, sizeof(attributes->OptionROMVersion), "3.2.4.0");
    snprintf(attributes->FirmwareVersion, sizeof(attributes->FirmwareVersion), "8.01.05 ");
    attributes->VendorSpecificID = 0xFFFFFFFF;
    attributes->NumberOfPorts = kPorts;
}

HBA_STATUS GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes)
{
    int index = IndexOfHandle(handle);
    if (index < 0)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    FillAttributes(index, attributes);
    return HBA_STATUS_OK;
}

HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES* attributes)
{
    int index = IndexOfHandle(handle);
    if (index < 0 || port >= kPorts)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    memset(attributes, 0, sizeof(*attributes));
    const unsigned char wwn[8] = {0x21, 0, 0, 0x0E, 0x1E, FAKE_LIBRARY_ID, static_cast<unsigned char>(index),
                                  static_cast<unsigned char>(port)};
    memcpy(attributes->PortWWN.wwn, wwn, sizeof(wwn));
    attributes->PortType = HBA_PORTTYPE_NPORT;
    attributes->PortState = HBA_PORTSTATE_ONLINE;
    return HBA_STATUS_OK;
}

HBA_STATUS GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS* statistics)
{
    if (IndexOfHandle(handle) < 0 || port >= kPorts)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    memset(statistics, 0, sizeof(*statistics));
    statistics->TxFrames = 100;
    statistics->RxFrames = -1;
    return HBA_STATUS_OK;
}

}  // namespace

extern "C" {

#ifndef FAKE_REGISTER_NAME
#define FAKE_REGISTER_NAME HBA_RegisterLibrary
#endif

__attribute__((visibility("default"))) HBA_STATUS FAKE_REGISTER_NAME(HBA_ENTRYPOINTS* table)
{
    table->GetVersionHandler = GetVersion;
    table->LoadLibraryHandler = LoadLibrary;
    table->FreeLibraryHandler = FreeLibrary;
    table->GetNumberOfAdaptersHandler = GetNumberOfAdapters;
    table->GetAdapterNameHandler = GetAdapterName;
    table->OpenAdapterHandler = OpenAdapter;
    table->CloseAdapterHandler = CloseAdapter;
    table->GetAdapterAttributesHandler = GetAdapterAttributes;
    table->GetAdapterPortAttributesHandler = GetAdapterPortAttributes;
    table->GetPortStatisticsHandler = GetPortStatistics;
    return FAKE_REGISTER_STATUS;
}

__attribute__((visibility("default"))) HBA_STATUS VKXFC_LoadLibrary()
{
    return LoadLibrary();
}

__attribute__((visibility("default"))) HBA_STATUS VKXFC_FreeLibrary()
{
    return FreeLibrary();
}

__attribute__((visibility("default"))) HBA_UINT32 VKXFC_GetNumberOfAdapters()
{
    return GetNumberOfAdapters();
}

__attribute__((visibility("default"))) HBA_STATUS VKXFC_GetAdapterName(HBA_UINT32 index, char* name)
{
    return GetAdapterName(index, name);
}

__attribute__((visibility("default"))) HBA_HANDLE VKXFC_OpenAdapter(char* name)
{
    return OpenAdapter(name);
}

__attribute__((visibility("default"))) void VKXFC_CloseAdapter(HBA_HANDLE handle)
{
    CloseAdapter(handle);
}

__attribute__((visibility("default"))) HBA_STATUS VKXFC_GetAdapterAttributes2(HBA_HANDLE handle,
                                                                            VendorAdapterAttributes2* record)
{
    int index = IndexOfHandle(handle);
    if (index < 0)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    FillAttributes(index, &record->attributes);
#ifdef FAKE_OTHER_WWN
    record->attributes.NodeWWN.wwn[0] = 0x50;
#endif
    record->subsystemIds = (0x0100u + index) << 16 | 0x1DDA;
    record->bus = static_cast<uint8_t>(3 + index);
    record->function = static_cast<uint8_t>(index);
    record->domain = 0;
    return HBA_STATUS_OK;
}
}
