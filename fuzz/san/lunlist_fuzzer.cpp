// Fuzzes the decoding of a target's LUN list and LUN identities: the management library's SCSI
// answers (REPORT LUNS, INQUIRY, VPD pages, capacities, OS names) come from the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "devicelist.h"
#include "oss.h"
#include "scsiprobe.h"

namespace {

// Replaces the SCSI and device-name calls with answers cut one after another from a shared cursor,
// then runs LUN discovery on a new target. The first three input bytes configure the device and
// target; the rest feeds the answers. Each call moves the cursor, so the order in which discovery
// issues commands decides which bytes each one gets. The cursor must be set before discovery
// starts.
const uint8_t* g_data = nullptr;
size_t g_size = 0;

// Next answer: a status byte choosing success, check condition or failure, then data bytes.
SD_UINT32 Answer(SD_PUINT8 buffer, SD_UINT32 length, SD_PUINT8 sense)
{
    // Once the input is used up, each further call fails without touching its buffers.
    if (g_size == 0)
        return SDERR_TIMEOUT;
    uint8_t choice = g_data[0];
    ++g_data;
    --g_size;
    // A short remainder fills only the start of the buffer, and the bytes after it stay as the
    // caller left them. A null buffer uses up the status byte alone.
    size_t take = std::min<size_t>(length, g_size);
    if (buffer != nullptr) {
        memcpy(buffer, g_data, take);
        g_data += take;
        g_size -= take;
    }
    // Data has already been copied when a failure is chosen. Status 0x51 is 81, which leaves 1
    // modulo 5: sense byte 2 becomes 5 and byte 12 becomes 0x04, as the low nibble is not zero.
    // Without a sense buffer the same status counts as success.
    if (choice % 5 == 1 && sense != nullptr) {
        sense[2] = static_cast<SD_UINT8>(choice >> 4);
        sense[12] = choice & 0x0F ? 0x04 : 0x25;
        return SDERR_SCSI_CHECK_CONDITION;
    }
    if (choice % 5 == 2)
        return SDERR_DATA_UNDERRUN;
    if (choice % 5 == 3)
        return SDERR_SCSI_RESERVATION_CONFLICT;
    return SD_STATUS_SUCCESS;
}

}  // namespace

// Returns at once, so waits in the library cost no run time.
SD_INT32 OSSSleep(SD_UINT32) { return 0; }

extern "C" {

SD_UINT32 SDSendScsiInquiryCmdFC(int, DESTINATIONADDRESS*, SD_PUINT8 buffer, SD_UINT32 size, SD_PUINT8 sense,
                                 SD_UINT32)
{
    return Answer(buffer, size, sense);
}

SD_UINT32 SDSendScsiReportLunsCmdFC(int, DESTINATIONADDRESS*, SD_PUINT8 buffer, SD_UINT32 size, SD_PUINT8 sense,
                                    SD_UINT32)
{
    return Answer(buffer, size, sense);
}

SD_UINT32 SDSendScsiReadCapacityCmdFC(int, DESTINATIONADDRESS*, SD_PUINT8 buffer, SD_UINT32 size, SD_PUINT8 sense,
                                      SD_UINT32)
{
    return Answer(buffer, size, sense);
}

SD_UINT32 SDSendScsiPassThruFC(int, DESTINATIONADDRESS*, SD_PUINT8, SD_UINT32, SD_PUINT8, SD_UINT32, SD_PUINT8 data,
                               SD_UINT32 length, SD_PUINT8 sense, SD_UINT32)
{
    return Answer(data, length, sense);
}

// The call carries no size, so as many as 256 bytes are written to name.
SD_UINT32 kra_get_os_device_name_by_handle(int, SD_UINT16, SD_UINT16, char* name)
{
    return Answer(reinterpret_cast<SD_PUINT8>(name), 256, nullptr);
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    DUZDevice device;
    memset(&device, 0, sizeof(device));
    // Keeps the LUN limit between 0 and 63, whatever the input byte.
    device.DeviceDriverProperty.LunsPerTarget = static_cast<SD_UINT16>(data[0] % 64);
    DUZTarget* target = CreateNewTarget();
    if (target == nullptr)
        return 0;
    target->TargetAbilityFlags = TARGET_ABILITY_WWULN;
    target->TargetWWULNOffset = data[1] % 72;
    target->TargetFlags = data[2] & 1 ? TARGET_FLAG_NVME : 0;
    g_data = data + 3;
    g_size = size - 3;
    RetrieveLunsForTarget(&device, target);
    DeleteTarget(target);
    return 0;
}
