// Adapter entry list: one entry per adapter port and per virtual port.
#pragma once

#include <cstddef>

#include "coretypes.h"

// Forward declarations are enough because the prototypes below use these types only through
// pointers.
struct DUZDevice;
struct DUZDeviceList;

// Length of WindowsVPortArray in each entry; code that walks the array must stop at this bound.
#define ADAPTER_VPORT_SLOTS 126
#define INTERFACE_TYPE_PHYSICAL 1
#define INTERFACE_TYPE_VIRTUAL 3
#define INTERFACE_TYPE_FCOE 4

// Node of a doubly linked list. The links are part of the entry, so it can be on only one list at
// a time and has to be unlinked before it is freed.
struct AdapterEntry {
    SD_UINT32 Number;
    SD_UINT32 OSNumber;
    SD_UINT32 PortNumber;
    int Handle;
    SD_UINT8 ConfigStatus;
    SD_UINT8 PciDeviceNumber;
    SD_UINT8 PciBusNumber;
    SD_UINT8 PciFuncNumber;
    SD_UINT32 BeaconStatus;
    SD_UINT32 EnableStatus;
    SD_UINT16 NVRAMType;
    // Sixteen bits wide here, while FindVirtualPortInAdapterListByVPortID takes 32 bits and
    // sHBAPortInfo holds a signed 32-bit value; mind the widths when comparing.
    SD_UINT16 vPortId;
    SD_UINT16 SubVendorID;
    SD_UINT16 SubSystemID;
    SD_UINT16 DeviceID;
    SD_UINT16 ChipType;
    SD_UINT16 NumberOfPorts;
    // Names are kept as eight raw bytes: compare them with memcmp, not with string functions.
    SD_UINT8 WWNN[8];
    SD_UINT8 WWPN[8];
    SD_UINT8 MacAddress[6];
    char Model[32];
    char SerialNumber[32];
    // Twenty-four characters fit an eight-byte name as colon-separated hex: 16 digits, 7 colons
    // and the terminator.
    char cPortName[24];
    char cNodeName[24];
    char Description[128];
    SD_UINT8 PortID[3];
    SD_UINT16 InterfaceType;
    SD_INT16 vSANBound;
    SD_INT16 QoSType;
    SD_INT16 QoSBwType;
    SD_INT16 QoSSettingLock;
    SD_INT16 QoSSettingEnable;
    // Cannot be turned into text alone: GetAdapterQoSValue also takes the type, the bandwidth type
    // and the port speed.
    SD_INT16 QoSVal;
    SD_UINT32 PortSpeed;
    // Holds pointers, not the slot data. AllocateAdapterVPortSlots supplies the memory and
    // DeleteAdapter releases it, so a plain structure copy of an entry would share the slots and
    // must not be deleted as well.
    SD_UINT8* WindowsVPortArray[ADAPTER_VPORT_SLOTS];
    char cAdapterState[32];
    char FwPreloadVersion[8];
    char SerdesTableVersion[8];
    SD_UINT8 VpType;
    SD_UINT32 FlashUpdateToken;
    SD_UINT16 VendorID;
    SD_UINT8 ChipVersion;
    SD_UINT8 Protocol;
    SD_UINT8 Reserved[48];
    AdapterEntry* next;
    AdapterEntry* prev;
};

// Head of the entry list; count and both end pointers have to change together whenever an entry is
// linked or unlinked.
struct AdapterEntryList {
    SD_UINT32 count;
    AdapterEntry* firstDevice;
    AdapterEntry* lastDevice;
};

// Small record for ordering ports. It carries each possible sort key of SortVirtualPortArray, so
// one array can be sorted by name, port ID, virtual-port ID or instance.
struct sHBAPortInfo {
    SD_INT32 InstanceNumber;
    SD_INT32 VportId;
    SD_UINT8 PortName[8];
    SD_UINT8 NodeName[8];
    SD_UINT8 PortId[3];
};

// List and entry management. An entry the list accepts belongs to it; DeleteAdapter frees its slots too.
AdapterEntryList* GetAdapterList();
SD_UINT32 GetCountOfEntryInAdapterList();
void InitAdapterList();
AdapterEntry* CreateNewAdapter();
// Gives the entry its 126 zero-filled virtual-port slots; false when memory runs out.
bool AllocateAdapterVPortSlots(AdapterEntry* entry);
// Also frees the virtual-port slots, so pointers taken from WindowsVPortArray are invalid
// afterwards.
SD_INT32 DeleteAdapter(AdapterEntry* entry);
AdapterEntry* FindAdapterInAdapterList(AdapterEntry* entry);
// Ownership moves only on acceptance; a caller whose entry is refused still has to delete it.
SD_INT32 AddAdapterToAdapterList(AdapterEntry* entry);
SD_INT32 AddNewAdapterToAdapterList(const AdapterEntry* entry);
SD_INT32 DeleteAdapterNodeFromAdapterList(const AdapterEntry* entry);
SD_INT32 RemoveAllAdaptersFromAdapterList();
SD_INT32 DetectSupportedAdapter();
SD_INT32 UpdateAdapterEntryVportList(DUZDeviceList* list);
SD_INT32 FindLocationInAdapterEntryList(const AdapterEntry* listed, const AdapterEntry* added);

// Lookups.
AdapterEntry* FindAdapterInAdapterListByDUZDevice(const DUZDevice* device);
// Expects the eight raw bytes of a port name, not the text form in cPortName.
AdapterEntry* FindAdapterInAdapterListByWWN(const SD_UINT8* wwpn);
AdapterEntry* FindVirtualPortInAdapterListByVPortID(SD_UINT32 vPortId);
AdapterEntry* FindPhysicalAdapterEntryByVirtualPortInAdapterList(const AdapterEntry* virtualPort);
DUZDevice* FindPhysicalPortByVirtualPortInAdapterList(const AdapterEntry* virtualPort);
DUZDevice* FindDeviceInDeviceListByAdapterEntry(const AdapterEntry* entry);
DUZDevice* FindDUZDeviceInDUZDeviceList(SD_UINT32 instance);
DUZDevice* FindAdapterPortMultiPortHBA(DUZDevice* device);

// Updates of entries.
AdapterEntry* UpdateAdapterEntryInAdapterList(const AdapterEntry* entry);
AdapterEntry* UpdatePhysicalAdapterEntryByVirtualPortInAdapterList(const AdapterEntry* virtualPort);
SD_INT32 UpdateAdapterEntryNodeInAdapterList(const AdapterEntry* entry, SD_UINT8 toggle, SD_UINT8 force);
SD_INT32 UpdateAllAdapterEntryNodesInAdapterList(const DUZDevice* device, SD_UINT8 toggle);
SD_INT32 CheckAdapterEntryConfigStatusInAdapterList(const DUZDevice* device);
SD_INT32 CheckvPortConfigStatusInAdapterList(const DUZDevice* device, SD_INT32 state);
SD_INT32 UpdateAdapterEntryList(DUZDevice* device);
AdapterEntry* FindAndUpdateAdapterInAdapterListByDUZDevice(DUZDevice* device);
SD_INT32 UpdatePhysicalAdapterEntryVportArray(DUZDevice* device, AdapterEntry* entry);
SD_INT32 UpdateFlashAccessAdapterEntry(const DUZDevice* device, SD_UINT32 token);
SD_INT32 UpdateOtherPortDeviceNodeProperty(DUZDevice* device, const DEVICENODEPROPERTY* property);
SD_INT32 DeleteDUZDeviceFromDUZDeviceList(const DUZDevice* device);

// Port counting and port index.
SD_UINT8 GetPortIndex(const DUZDevice* device);
SD_INT32 GetNumberOfPortsOnThisHBA(DUZDevice* device);
SD_INT32 QueryHBAType(DUZDevice* device);
SD_INT32 GetPortIndexOEM(const DUZDevice* device);
SD_INT32 GetNumberOfPortsOEMHBA(const DUZDevice* device);
SD_INT32 GetAdapterPciPhysicalPortNumber(const DUZDevice* device);
SD_UINT16 GetAdapterChipRevision(const DUZDevice* device);
SD_INT32 isVirtualPortHBA(const DUZDevice* device);
SD_INT32 isFCOeHBA(const DUZDevice* device);

// Port arrays: kind 1 port name, 2 port ID, 3 virtual-port ID, other instance number.
void SortVirtualPortArray(sHBAPortInfo* ports, SD_INT32 count, SD_INT32 kind);
SD_INT32 CompareAdapterEntryWWPN(const AdapterEntry* a, const AdapterEntry* b);

// Text forms of the QoS fields: each clears and writes at most len bytes of buffer.
char* GetAdapterQoSType(SD_INT16 type, char* buffer, size_t len);
// The parameters match the types of QoSType, QoSBwType, QoSVal and PortSpeed in AdapterEntry;
// three are 16-bit integers in a row, so swapped arguments would compile unnoticed.
char* GetAdapterQoSValue(SD_INT16 type, SD_INT16 bandwidthType, SD_INT16 value, SD_UINT32 portSpeed, char* buffer,
                         size_t len);
char* GetAdapterLock(SD_INT16 lock, char* buffer, size_t len);
char* GetAdapterEnable(SD_INT16 enable, char* buffer, size_t len);
