// Fabric and switch queries, RDP and LCB, PCI placement, private statistics, target beacon and LUN QoS.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "byteorder.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "ctpassthru.h"
#include "devicelist.h"
#include "drivercaps.h"
#include "fabric.h"
#include "prefs.h"
#include "scsiprobe.h"

namespace {

// Queries the fabric and the adapter on behalf of each port, and reads, changes and saves LUN QoS
// settings. Fabric queries build a CT request and use the answer only if the call succeeded and
// the response code is an accept. Switch names come from an element list, and a further request
// for each element finds its domain. RDP and LCB share one ELS sender, which can allocate the
// answer for the caller. Port queries rely on the port ID stored in the device, and QoS calls
// first check that QoS is enabled.
const SD_UINT16 kGetDomainId = 0x0112;
const SD_UINT16 kGetElementList = 0x0101;
const SD_UINT16 kGetElementListOld = 0x0100;
const SD_UINT16 kGfpnId = 0x011C;
// Equal to kGetDomainId, but the two do not clash: this one goes to the name server and the other
// to the fabric configuration service, and the CT header names the service.
const SD_UINT16 kGpnId = 0x0112;
// A 16-byte CT header followed by the 8-byte switch name.
const SD_UINT32 kDomainRequestSize = 24;
const SD_UINT32 kDomainAnswerSize = 20;
// A 16-byte CT header followed by one word that holds the 3-byte port ID.
const SD_UINT32 kPortIdRequestSize = 20;
const SD_UINT32 kPortIdAnswerSize = 80;
const SD_UINT32 kElsRdp = 0x18;
const SD_UINT32 kElsLcb = 0x81;
const SD_UINT32 kRdpRequestSize = 16;
const SD_UINT32 kLcbRequestSize = 8;
const int kBeaconInquiries = 3;
// 62 counters of 4 bytes make 248 bytes, the part of SFWPRIVATESTATS in front of Reserved6.
const SD_UINT32 kStatsCounters = 62;
const SD_UINT32 kQosRecordSize = sizeof(SD_LUN_QOS);

typedef SD_UINT8 Name[8];

struct Element {
    SD_UINT8 name[8];
    SD_UINT8 type;
};

void TraceCodes(const char* caller, const SD_UINT8* answer)
{
    CoreLogMessage(CORE_MSG_DEBUG, "%s: Response Code=0x%x Reason Code=0x%x", caller, CoreCtResponseCode(answer),
                   answer[CT_REASON_CODE_OFFSET]);
}

// Logs the code that callers return themselves when this is true. They call it before sending
// anything to the fabric.
bool InMaintenance(DUZDevice* device, const char* caller)
{
    if (!CoreIsAdapterPortInMaintenanceMode(device))
        return false;
    CoreLogMessage(CORE_MSG_DEBUG, "%s: returned %d (Adapter port in maintenance mode)", caller,
                   CORE_ERR_MAINTENANCE_MODE);
    return true;
}

// The interconnect element list, sorted by element name; the CT status (0 after a successful retry),
// with *accepted false for an answer that is not an accept.
SD_UINT32 ElementList(DUZDevice* device, std::vector<Element>& elements, bool* accepted, const char* caller)
{
    elements.clear();
    *accepted = false;
    SD_UINT8 request[CT_HEADER_SIZE];
    SD_UINT8 answer[FABRIC_ELEMENT_ANSWER_SIZE] = {0};
    CoreBuildCtHeader(request, CT_GS_MANAGEMENT, CT_GS_FABRIC_CONFIG, kGetElementList, 0);
    SD_UINT32 status = SDSendCTPassThru(device->DeviceHandle, request, sizeof(request), answer, sizeof(answer));
    // Only this status leads to a second try with the older command. The header is built again and
    // the answer cleared, so nothing of the first exchange is mistaken for the second answer.
    if (status == SDERR_CT_NOT_SUPPORTED) {
        CoreBuildCtHeader(request, CT_GS_MANAGEMENT, CT_GS_FABRIC_CONFIG, kGetElementListOld, 0);
        memset(answer, 0, sizeof(answer));
        status = SDSendCTPassThru(device->DeviceHandle, request, sizeof(request), answer, sizeof(answer));
    }
    CoreLogMessage(CORE_MSG_DEBUG, "%s: SDSendCTPassThru() return 0x%x (%s)", caller, status, SDGetErrorString(status));
    if (status != SD_STATUS_SUCCESS)
        return status;
    // Here the call itself worked but the fabric refused the request. The status is still success,
    // so callers must test accepted as well.
    if (CoreCtResponseCode(answer) != CT_ACCEPT) {
        TraceCodes(caller, answer);
        return status;
    }
    *accepted = true;
    // The count comes from the answer, so it is capped before it is used to walk the buffer.
    SD_UINT32 count = std::min<SD_UINT32>(GetBe32(answer + CT_HEADER_SIZE), FABRIC_MAX_ELEMENTS);
    for (SD_UINT32 i = 0; i < count; ++i) {
        // Entries start after the 16-byte header and the 4-byte count.
        const SD_UINT8* entry = answer + 20 + FABRIC_ELEMENT_SIZE * i;
        Element element;
        memcpy(element.name, entry, 8);
        element.type = entry[11];
        elements.push_back(element);
    }
    // The order decides ties later: of two elements with the same domain,
    // CoreGetPrincipalFabricWWN keeps the one sorted first.
    std::stable_sort(elements.begin(), elements.end(), [](const Element& a, const Element& b) {
        return CoreCompareIEPortName(a.name, b.name) < 0;
    });
    return status;
}

// GFPN_ID or GPN_ID for the port's own port ID; the port name of an accepted answer goes to name.
SD_INT32 PortIdQuery(DUZDevice* device, SD_UINT16 command, SD_UINT8* name, SD_UINT32 size, const char* caller)
{
    if (device == NULL)
        return -1;
    if (InMaintenance(device, caller))
        return CORE_ERR_MAINTENANCE_MODE;
    SD_UINT8 request[kPortIdRequestSize];
    SD_UINT8 answer[kPortIdAnswerSize] = {0};
    CoreBuildCtHeader(request, CT_GS_DIRECTORY, CT_GS_NAME_SERVER, command, 0);
    // Clears the byte before the port ID, which would otherwise be sent uninitialised.
    memset(request + CT_HEADER_SIZE, 0, sizeof(request) - CT_HEADER_SIZE);
    // The ID is right-aligned in its word: byte 16 stays zero and bytes 17 to 19 hold the address.
    memcpy(request + 17, device->DevicePortProperty.PortID, 3);
    SD_UINT32 status = SDSendCTPassThru(device->DeviceHandle, request, sizeof(request), answer, sizeof(answer));
    CoreLogMessage(CORE_MSG_DEBUG, "%s: SDSendCTPassThru() return 0x%x (%s)", caller, status, SDGetErrorString(status));
    if (status != SD_STATUS_SUCCESS)
        return -1;
    if (CoreCtResponseCode(answer) != CT_ACCEPT) {
        TraceCodes(caller, answer);
        return -1;
    }
    // A missing or short buffer is not an error. The query still runs and returns 0, but the name
    // is not delivered.
    if (name != NULL && size >= 8)
        memcpy(name, answer + CT_HEADER_SIZE, 8);
    return 0;
}

// Sends one ELS request to the fabric port and hands over the answer. If *answer is NULL, a buffer
// is allocated that the caller then owns; otherwise *size must hold the capacity of the caller's
// buffer. On success *size becomes the number of bytes delivered, and on failure both stay
// unchanged.
SD_UINT32 SendEls(DUZDevice* device, SD_UINT8* payload, SD_UINT32 payloadSize, SD_UINT32 command,
                  SD_UINT32 answerSize, SD_UINT8** answer, SD_UINT32* size, const char* caller)
{
    DESTINATIONADDRESS address;
    memset(&address, 0, sizeof(address));
    address.AddressType = SD_ADDRESS_PORT_ID;
    // FFFFFE is the well-known address of the F_Port controller, so no destination has to be
    // looked up.
    address.AddressUsing.PortID[0] = 0xFF;
    address.AddressUsing.PortID[1] = 0xFF;
    address.AddressUsing.PortID[2] = 0xFE;
    std::vector<SD_UINT8> reply(answerSize);
    SD_UINT32 length = answerSize;
    SD_UINT32 status =
        SDSendElsPassThru(device->DeviceHandle, 0, &address, payload, payloadSize, reply.data(), &length, command);
    if (status != SD_STATUS_SUCCESS) {
        CoreLogMessage(CORE_MSG_DEBUG, "%s: SDSendElsPassThru() failed 0x%x (%s)", caller, status,
                       SDGetErrorString(status));
        return status;
    }
    // The returned length may be larger than the reply buffer, so it is limited before the trace
    // and the copy read from it.
    length = std::min(length, answerSize);
    // Traces complete groups of eight only. An answer of 20 bytes gives lines for offsets 0 and 8,
    // and its last 4 bytes are not traced.
    for (SD_UINT32 line = 0; line + 8 <= length; line += 8) {
        const SD_UINT8* p = reply.data() + line;
        CoreLogMessage(CORE_MSG_DEBUG, "%04x: %02x %02x %02x %02x - %02x %02x %02x %02x", line, p[0], p[1], p[2], p[3],
                       p[4], p[5], p[6], p[7]);
    }
    if (*answer == NULL) {
        *answer = static_cast<SD_UINT8*>(CoreZMalloc(length > 0 ? length : 1));
        if (*answer == NULL)
            return SDERR_OUT_OF_MEMORY;
    } else {
        // A caller's buffer that is too small receives a shortened answer and still a success
        // status.
        length = std::min(length, *size);
    }
    memcpy(*answer, reply.data(), length);
    *size = length;
    return status;
}

// One QoS record per target for the region: all zero for a target without LUNs or a failed query.
void FillQosRecords(DUZDevice* device, SD_UINT8* records)
{
    SD_UINT32 slot = 0;
    // The slot advances in the loop header, so it also moves on when a target is skipped. That
    // keeps the records in target list order, with gaps where nothing was read. The caller must
    // have cleared the area and checked that a record for each target fits.
    for (DUZTarget* target = device->TargetList.first; target != NULL; target = target->next, ++slot) {
        if (target->LunList.first == NULL)
            continue;
        SD_LUN_QOS qos;
        memset(&qos, 0, sizeof(qos));
        memcpy(qos.WWPN, target->DiscTargetProperty.PortWWN, sizeof(qos.WWPN));
        SD_UINT32 status = SDGetLunQos(device->DeviceHandle, 0, &qos, 0);
        if (status != SD_STATUS_SUCCESS) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreSaveTargetLunQoSConfig: SDGetLunQos() returns 0x%x (%s)", status,
                           SDGetErrorString(status));
            continue;
        }
        // Copied only after a successful query, so a failed one leaves the zeros of the cleared
        // buffer.
        memcpy(records + kQosRecordSize * slot, &qos, kQosRecordSize);
    }
}

}  // namespace

// Refreshes each target's beacon flag from the persisted setting and sends three inquiries to
// targets whose state is 1. The result is the status of the last inquiry sent, or 0 if none was
// sent, so it does not summarise all targets. The polling loop calls this inside the critical
// section.
SD_INT32 CoreHandleTargetBeacon()
{
    SD_INT32 result = 0;
    for (DUZDevice* device = GetDeviceList()->first; device != NULL; device = device->next) {
        for (DUZTarget* target = device->TargetList.first; target != NULL; target = target->next) {
            char key[256];
            SD_INT32 state = 0;
            CoreBuildTargetBeaconKey(key, device->DeviceNumber, target->DiscTargetProperty.PortWWN);
            // If the setting cannot be read, the target keeps its previous BeaconControlFlags and
            // gets no inquiries.
            if (CoreGetTargetBeaconState(key, &state) != 0) {
                CoreLogMessage(CORE_MSG_ERROR, "CoreHandleTargetBeacon: Unable to read persist target beacon");
                continue;
            }
            target->BeaconControlFlags = static_cast<SD_UINT32>(state);
            if (state != 1)
                continue;
            for (int i = 0; i < kBeaconInquiries; ++i) {
                SD_UINT8 inquiry[SCSI_INQUIRY_SIZE];
                SD_UINT8 sense[SCSI_SENSE_SIZE];
                SD_UINT32 status = CoreScsiInquiry(device, target, target->lunNumberForInquiry, inquiry, sense);
                result = static_cast<SD_INT32>(status);
                if (status != SD_STATUS_SUCCESS) {
                    CoreLogMessage(CORE_MSG_ERROR, "CoreHandleTargetBeacon: Error retrieving SCSI inquiry data");
                    // Ends the inquiries for this target only; the next target is still handled.
                    break;
                }
            }
        }
    }
    return result;
}

// Fills the property from the chip data already stored in the device. The query at the start does
// not supply these values: its status is returned only when property is NULL, and otherwise a
// failure is logged and the result is 0.
SD_INT32 CoreGetAdapterPCIProperty(DUZDevice* device, PCIPROPERTY* property)
{
    if (device == NULL)
        return -1;
    CHIPPROPERTY chip;
    memset(&chip, 0, sizeof(chip));
    SD_UINT32 status = SDGetHbaDeviceChipProperty(device->DeviceHandle, &chip);
    if (status != SD_STATUS_SUCCESS)
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterPCIProperty: SDGetHbaDeviceChipProperty() returns 0x%x (%s)",
                       status, SDGetErrorString(status));
    if (property == NULL)
        return static_cast<SD_INT32>(status);
    const CHIPPROPERTY& stored = device->DeviceChipProperty;
    memset(property, 0, sizeof(*property));
    property->DeviceID = stored.DeviceID;
    property->ChipRev = stored.ChipType;
    property->PciBusNumber = static_cast<SD_UINT16>(stored.PciBusNumber);
    // The slot byte packs the device number in the upper five bits and the function in the lower
    // three. A value of 0x1A gives device 3 and function 2.
    property->PciDeviceNumber = static_cast<SD_UINT16>((stored.PciSlotNumber & 0xF8) >> 3);
    property->PciFuncNumber = static_cast<SD_UINT16>(stored.PciSlotNumber & 7);
    SD_UINT16 function = property->PciFuncNumber;
    // Functions 0, 2 and 6 give port 1, the other five give port 2. Function 6 needs its own test
    // because 6 & 5 is 4 and would otherwise select port 2.
    property->PortNumber = (function & 5) != 0 && function != 6 ? 2 : 1;
    return 0;
}

// Asks the fabric for the domain of one switch. domainId is written only on success, so callers
// must check the result before using it.
SD_INT32 CoreGetSwitchDomainID(DUZDevice* device, const SD_UINT8* switchName, SD_UINT8* domainId)
{
    if (device == NULL || switchName == NULL || domainId == NULL)
        return -1;
    SD_UINT8 request[kDomainRequestSize];
    SD_UINT8 answer[kDomainAnswerSize] = {0};
    CoreBuildCtHeader(request, CT_GS_MANAGEMENT, CT_GS_FABRIC_CONFIG, kGetDomainId, 0);
    memcpy(request + CT_HEADER_SIZE, switchName, 8);
    SD_UINT32 status = SDSendCTPassThru(device->DeviceHandle, request, sizeof(request), answer, sizeof(answer));
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSwitchDomainID: SDSendCTPassThru() return 0x%x (%s)", status,
                   SDGetErrorString(status));
    if (status != SD_STATUS_SUCCESS)
        return status == SDERR_CT_NOT_SUPPORTED ? -1 : static_cast<SD_INT32>(status);
    if (CoreCtResponseCode(answer) != CT_ACCEPT) {
        TraceCodes("CoreGetSwitchDomainID", answer);
        return -1;
    }
    *domainId = answer[17];
    return 0;
}

// Picks the element with the lowest domain ID, at the cost of one request per element. Elements
// whose domain cannot be read are left out. If none remains, the result is still 0 and the name is
// all zero, so callers have to look at the name too.
SD_INT32 CoreGetPrincipalFabricWWN(DUZDevice* device, SD_UINT8* name, SD_UINT32 size)
{
    if (device == NULL || name == NULL || size < 8)
        return -1;
    if (InMaintenance(device, "CoreGetPrincipalFabricWWN"))
        return CORE_ERR_MAINTENANCE_MODE;
    std::vector<Element> elements;
    bool accepted = false;
    SD_UINT32 status = ElementList(device, elements, &accepted, "CoreGetPrincipalFabricWWN");
    if (status != SD_STATUS_SUCCESS || !accepted)
        return -1;
    const Element* principal = NULL;
    SD_UINT8 lowest = 0;
    for (const Element& element : elements) {
        SD_UINT8 domain = 0;
        if (CoreGetSwitchDomainID(device, element.name, &domain) != 0)
            continue;
        // The strict comparison keeps the earlier element on a tie. With domains 5, 3 and 3, the
        // second element is chosen.
        if (principal == NULL || domain < lowest) {
            principal = &element;
            lowest = domain;
        }
    }
    memset(name, 0, 8);
    if (principal != NULL)
        memcpy(name, principal->name, 8);
    return 0;
}

// Finds the switch whose domain matches the one in the adapter's own port address. Without a match
// the name is zeroed and the result is 0, while an empty element list returns 0 and leaves the
// name as the caller passed it.
SD_INT32 CoreGetAttachedSwitchFabricWWN(DUZDevice* device, SD_UINT8* name, SD_UINT32 size)
{
    if (device == NULL || name == NULL || size < 8)
        return -1;
    if (InMaintenance(device, "CoreGetAttachedSwitchFabricWWN"))
        return CORE_ERR_MAINTENANCE_MODE;
    std::vector<Element> elements;
    bool accepted = false;
    SD_UINT32 status = ElementList(device, elements, &accepted, "CoreGetAttachedSwitchFabricWWN");
    if (status != SD_STATUS_SUCCESS || !accepted)
        return -1;
    if (elements.empty())
        return 0;
    // The first byte of a fabric address is the domain: port ID 0A1200 belongs to domain 10.
    SD_UINT8 ownDomain = device->DevicePortProperty.PortID[0];
    memset(name, 0, 8);
    for (const Element& element : elements) {
        SD_UINT8 domain = 0;
        // The result has to be checked first, because a failed query leaves domain at 0, which
        // could equal ownDomain. If several elements match, the last one remains.
        if (CoreGetSwitchDomainID(device, element.name, &domain) == 0 && domain == ownDomain)
            memcpy(name, element.name, 8);
    }
    return 0;
}

// GFPN_ID on the adapter's own port ID yields the name of the fabric port it is attached to.
SD_INT32 CoreGetAdjacentFabricWWN(DUZDevice* device, SD_UINT8* name, SD_UINT32 size)
{
    return PortIdQuery(device, kGfpnId, name, size, "CoreGetAdjacentFabricWWN");
}

// Sends the adapter's own port ID as well, so the answer is the port name that the name server
// holds for that address.
SD_INT32 CoreGetAdjacentAdapterPortName(DUZDevice* device, SD_UINT8* name, SD_UINT32 size)
{
    return PortIdQuery(device, kGpnId, name, size, "CoreGetAdjacentAdapterPortName");
}

// Refreshes both fabric names for each device, independently of one another. A failed query keeps
// the old name. The result covers only the adjacent name of the last device, and 0 is returned for
// an empty list.
SD_INT32 CoreUpdateFabricWWN()
{
    SD_INT32 result = 0;
    for (DUZDevice* device = GetDeviceList()->first; device != NULL; device = device->next) {
        Name name = {0};
        if (CoreGetPrincipalFabricWWN(device, name, sizeof(name)) == 0)
            memcpy(device->DevicePortProperty.PrincipalFabricWWN, name, sizeof(name));
        memset(name, 0, sizeof(name));
        result = CoreGetAdjacentFabricWWN(device, name, sizeof(name));
        if (result == 0)
            memcpy(device->DevicePortProperty.AdjacentFabricWWN, name, sizeof(name));
    }
    return result;
}

// Reads the firmware counters into a temporary buffer and converts them to host order. The
// caller's structure is written only on success, and then only its first 248 bytes; the rest keeps
// its contents. The last parameter is ignored.
SD_INT32 CoreGetAdapterFwPrivateStatsData(DUZDevice* device, SFWPRIVATESTATS* stats, SD_UINT32)
{
    if (device == NULL)
        return -1;
    if (InMaintenance(device, "CoreGetAdapterFwPrivateStatsData"))
        return CORE_ERR_MAINTENANCE_MODE;
    // Older chip types are turned away before the buffer is allocated and the adapter is asked.
    if (CoreGetNXCType(device) < PRIVATE_STATS_FIRST_CHIP_TYPE)
        return -1;
    if (stats == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterFwPrivateStatsData: Invalid parameter");
        return -1;
    }
    SD_UINT8* answer = static_cast<SD_UINT8*>(CoreZMalloc(sizeof(SFWPRIVATESTATS)));
    if (answer == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterFwPrivateStatsData: Unable to allocate memory");
        return CORE_ERR_NO_MEMORY;
    }
    SD_UINT32 status = SDGetPrivStats(device->DeviceHandle, 0, answer, sizeof(SFWPRIVATESTATS));
    SD_INT32 result = -1;
    if (status != SD_STATUS_SUCCESS) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterFwPrivateStatsData: SDGetPrivStats() returns 0x%x (%s)", status,
                       SDGetErrorString(status));
    } else {
        CoreHexDump(answer, sizeof(SFWPRIVATESTATS));
        SD_UINT32 counters[kStatsCounters];
        // The adapter delivers little-endian words, so each is converted separately instead of
        // copying the raw answer.
        for (SD_UINT32 i = 0; i < kStatsCounters; ++i)
            counters[i] = GetLe32(answer + 4 * i);
        // Stops the build if a change to the structure moves Reserved6, since the copy below
        // relies on the counters filling exactly the space before it.
        static_assert(offsetof(SFWPRIVATESTATS, Reserved6) == sizeof(counters), "counters precede Reserved6");
        memcpy(stats, counters, sizeof(counters));
        result = 0;
    }
    CoreFree(answer);
    return result;
}

// Builds a request with a single port ID descriptor. The port property is read afresh here instead
// of using the stored copy, so the request carries the current address.
SD_UINT32 CoreELSendRDP(DUZDevice* device, SD_UINT8** answer, SD_UINT32* size)
{
    if (device == NULL || answer == NULL || size == NULL)
        return SDERR_CHIP_RESET_IN_PROGRESS;
    DEVICEPORTPROPERTY port;
    memset(&port, 0, sizeof(port));
    SD_UINT32 status = SDGetHbaDevicePortProperty(device->DeviceHandle, 0, &port);
    if (status != SD_STATUS_SUCCESS) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreELSendRDP: SDGetHbaDevicePortProperty() returns 0x%x (%s)", status,
                       SDGetErrorString(status));
        return status;
    }
    SD_UINT8 payload[kRdpRequestSize] = {0};
    // Length of what follows this word: 4 bytes of descriptor tag, 4 of descriptor length and 4 of
    // port ID make 12.
    PutBe32(payload, 12);
    PutBe32(payload + 4, 3);
    PutBe32(payload + 8, 4);
    // Byte 12 stays zero, because the 3-byte ID fills only the lower part of its 4-byte word.
    memcpy(payload + 13, port.PortID, 3);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreELSendRDP: port ID %02x%02x%02x", port.PortID[0], port.PortID[1],
                   port.PortID[2]);
    return SendEls(device, payload, sizeof(payload), kElsRdp, RDP_ANSWER_SIZE, answer, size, "CoreELSendRDP");
}

// Packs the request fields into the 8-byte payload and leaves the answer to SendEls, with its
// rules for the buffer and its size. Bytes 1 and 2 stay zero.
SD_UINT32 CoreELSendLCB(DUZDevice* device, const LCB_REQUEST* request, SD_UINT8** answer, SD_UINT32* size)
{
    if (device == NULL || request == NULL || answer == NULL || size == NULL)
        return SDERR_CHIP_RESET_IN_PROGRESS;
    SD_UINT8 payload[kLcbRequestSize] = {0};
    payload[0] = request->SubCommand;
    payload[3] = request->Capability;
    payload[4] = request->Status;
    payload[5] = request->Frequency;
    // The duration travels high byte first: 300 is sent as 01 2C.
    PutBe16(payload + 6, request->Duration);
    CoreLogMessage(CORE_MSG_DEBUG,
                   "CoreELSendLCB: SubCommand=0x%x Capability=0x%x Status=0x%x Frequency=%u Duration=%u",
                   request->SubCommand, request->Capability, request->Status, request->Frequency, request->Duration);
    return SendEls(device, payload, sizeof(payload), kElsLcb, LCB_ANSWER_SIZE, answer, size, "CoreELSendLCB");
}

// Classifies a name by searching the fabric's element list for an exact match. A name that is not
// listed counts as a target device. 0 means the question could not be answered, because of a NULL
// argument or a failed or refused query.
SD_INT32 CoreGetDestinationAddressType(DUZDevice* device, const SD_UINT8* name)
{
    if (device == NULL || name == NULL)
        return 0;
    std::vector<Element> elements;
    bool accepted = false;
    if (ElementList(device, elements, &accepted, "CoreGetDestinationAddressType") != SD_STATUS_SUCCESS || !accepted)
        return 0;
    for (const Element& element : elements) {
        if (memcmp(element.name, name, 8) == 0) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreGetDestinationAddressType: Destination is a fabric controller");
            return DESTINATION_FABRIC_CONTROLLER;
        }
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetDestinationAddressType: Destination is a target device");
    return DESTINATION_TARGET_DEVICE;
}

// Returns 0 when QoS is enabled, so the result is an error code and not a truth value. A failed
// query and a disabled feature give the same code.
SD_INT32 CoreIsLunQoSEnable(DUZDevice* device)
{
    if (device == NULL)
        return -1;
    SD_UINT8 enabled = 0;
    SD_UINT32 status = SDGetLunQosEnable(device->DeviceHandle, 0, &enabled);
    if (status != SD_STATUS_SUCCESS) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreIsLunQoSEnable: SDGetLunQosEnable() returns 0x%x (%s)", status,
                       SDGetErrorString(status));
        return QOS_ERR_NOT_ENABLED;
    }
    if (enabled == 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreIsLunQoSEnable: FlowGrid QoS is not supported!");
        return QOS_ERR_NOT_ENABLED;
    }
    return 0;
}

namespace {

// The adapter's record for qos->WWPN; 0, or -1 when the query fails or answers another port.
SD_INT32 ReadQos(DUZDevice* device, const SD_UINT8* wwpn, SD_LUN_QOS* answer, const char* caller)
{
    memset(answer, 0, sizeof(*answer));
    // The record is both input and output: the port name tells the adapter which port is meant.
    memcpy(answer->WWPN, wwpn, sizeof(answer->WWPN));
    SD_UINT32 status = SDGetLunQos(device->DeviceHandle, 0, answer, 0);
    if (status != SD_STATUS_SUCCESS) {
        CoreLogMessage(CORE_MSG_DEBUG,
                       "%s: SDGetLunQos() for %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x returns 0x%x (%s)", caller,
                       wwpn[0], wwpn[1], wwpn[2], wwpn[3], wwpn[4], wwpn[5], wwpn[6], wwpn[7], status,
                       SDGetErrorString(status));
        return -1;
    }
    // The adapter may answer with the record of another port, so the name is compared before the
    // data is used.
    return memcmp(answer->WWPN, wwpn, sizeof(answer->WWPN)) == 0 ? 0 : -1;
}

}  // namespace

// The caller sets qos->WWPN to choose the target port. Only LunQosData is filled in, and it stays
// unchanged when a step fails.
SD_INT32 CoreGetTargetLunQoSData(DUZDevice* device, LUN_QOS* qos)
{
    if (device == NULL || qos == NULL)
        return -1;
    SD_INT32 enabled = CoreIsLunQoSEnable(device);
    if (enabled != 0)
        return enabled;
    SD_LUN_QOS answer;
    if (ReadQos(device, qos->WWPN, &answer, "CoreGetTargetLunQoSData") != 0)
        return -1;
    memcpy(qos->LunQosData, answer.LunQosData, sizeof(qos->LunQosData));
    return 0;
}

// Reads the adapter's record, replaces its LUN data and writes it back, so the other fields keep
// the adapter's values. This does not store the settings in the option ROM;
// CoreSaveTargetLunQoSConfig does that.
SD_INT32 CoreSetTargetLunQoSConfig(DUZDevice* device, const LUN_QOS* qos)
{
    if (device == NULL || qos == NULL)
        return -1;
    SD_INT32 enabled = CoreIsLunQoSEnable(device);
    if (enabled != 0)
        return enabled;
    SD_LUN_QOS record;
    if (ReadQos(device, qos->WWPN, &record, "CoreSetTargetLunQoSConfig") != 0)
        return -1;
    memcpy(record.LunQosData, qos->LunQosData, sizeof(record.LunQosData));
    SD_UINT32 status = SDSetLunQos(device->DeviceHandle, 0, &record);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreSetTargetLunQoSConfig: SDSetLunQos() returns 0x%x (%s)", status,
                   SDGetErrorString(status));
    return status == SD_STATUS_SUCCESS ? 0 : -1;
}

// Maps chip type and port to a start offset and size in the option ROM. Ports outside the listed
// ranges do not fail but fall back to a default region, which for chip types other than 24 and 25
// is also smaller.
QosRegion CoreGetQoSRegion(SD_INT32 chipType, SD_UINT32 port)
{
    if (chipType == 24)
        return {port == 2 ? 0xFE0000u : 0xFC0000u, QOS_REGION_SIZE};
    if (chipType == 25) {
        static const SD_UINT32 kStarts[] = {0x460000u, 0x480000u, 0x4A0000u};
        // Ports 2 to 4 use the table, so port 3 gives 0x480000. Port 1 and other values get
        // 0x440000, one step of 0x20000 below the first entry.
        return {port >= 2 && port <= 4 ? kStarts[port - 2] : 0x440000u, QOS_REGION_SIZE};
    }
    static const SD_UINT32 kStarts[] = {0xD00000u, 0xD20000u, 0xD40000u, 0xD60000u};
    if (port >= 1 && port <= 4)
        return {kStarts[port - 1], QOS_REGION_SIZE};
    return {0xCE0000u, 0x8000u};
}

// Writes the QoS records of all targets to the port's option ROM region: a header first, then the
// records in target list order. The whole region is rewritten, and the space behind the last
// record becomes zero.
SD_INT32 CoreSaveTargetLunQoSConfig(DUZDevice* device, SD_UINT32 hardwarePort)
{
    if (device == NULL)
        return -1;
    SD_INT32 enabled = CoreIsLunQoSEnable(device);
    if (enabled != 0)
        return enabled;
    QosRegion region = CoreGetQoSRegion(CoreGetNXCType(device), hardwarePort);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreSaveTargetLunQoSConfig: region 0x%x to 0x%x", region.start,
                   region.start + region.size - 1);
    SD_UINT32 targets = device->TargetList.count;
    // Checked before anything is allocated, because FillQosRecords writes one slot per target
    // without a limit of its own.
    if (targets > (region.size - QOS_HEADER_SIZE) / kQosRecordSize) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreSaveTargetLunQoSConfig: %u targets do not fit the region", targets);
        return -1;
    }
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(region.size));
    if (buffer == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreSaveTargetLunQoSConfig: Memory allocated error!");
        return CORE_ERR_NO_MEMORY;
    }
    // The contents read here are discarded by the memset below. The read only makes sure that an
    // unreadable region ends with QOS_ERR_READ before anything is written.
    SD_UINT32 status = SDGetOptionRomOffset(device->DeviceHandle, 0, buffer, region.size, region.start);
    if (status != SD_STATUS_SUCCESS) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreSaveTargetLunQoSConfig: SDGetOptionRomOffset() returns 0x%x (%s)", status,
                       SDGetErrorString(status));
        CoreFree(buffer);
        return QOS_ERR_READ;
    }
    // The zeros are needed later: skipped targets must leave empty records, and the checksum field
    // must be zero while the sum is formed.
    memset(buffer, 0, region.size);
    SD_UINT32 length = QOS_HEADER_SIZE + kQosRecordSize * targets;
    PutLe16(buffer, 1);
    PutLe32(buffer + 4, length);
    PutLe16(buffer + 8, targets);
    FillQosRecords(device, buffer + QOS_HEADER_SIZE);
    SD_UINT32 sum = 0;
    // Adds up little-endian 16-bit words over the header and records only, not over the unused
    // rest of the region.
    for (SD_UINT32 i = 0; i + 1 < length; i += 2)
        sum += static_cast<SD_UINT32>(buffer[i] | buffer[i + 1] << 8);
    // Stores the two's complement of the sum, so that all words including this one add up to 0
    // modulo 0x10000. A sum of 0x12345 has the low part 0x2345 and stores 0xDCBB. The final mask
    // turns 0x10000 into 0 when the low part is already 0.
    PutLe16(buffer + 2, (0x10000u - (sum & 0xFFFFu)) & 0xFFFFu);
    status = SDUpdateOptionRomOffset(device->DeviceHandle, 0, buffer, region.size, region.start);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreSaveTargetLunQoSConfig: SDUpdateOptionRomOffset() returns 0x%x (%s)", status,
                   SDGetErrorString(status));
    CoreFree(buffer);
    return status == SD_STATUS_SUCCESS ? 0 : QOS_ERR_WRITE;
}
