// Flash records over arbitrary bytes: image-status records, memo block, firmware images and
// board-configuration stamping.
#include <cstdint>
#include <cstring>
#include <vector>

#include "devicelist.h"
#include "firmwareimage.h"
#include "flashdesc.h"
#include "flashmemo.h"
#include "imagestatus.h"

// Sends one input first through the read checks, which share a single copy, and then through the
// routines that stamp identifiers or memo data. The memo update and the board updates each start
// from a fresh copy of the input. The three board updates run in turn on one copy, so the later
// ones see what the earlier ones wrote.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> buffer(data, data + size);
    SD_UINT32 length = static_cast<SD_UINT32>(buffer.size());
    // The check is given no length, so the record size has to be ensured here; shorter inputs skip
    // it.
    if (length >= IMAGE_STATUS_RECORD_SIZE)
        CoreIsImageStatusRegionValid(buffer.data(), IMAGE_STATUS_SIGNATURE_TOVE);
    computeFirmwareChecksum(buffer.data(), length);
    validateFirmware(buffer.data(), "NXC2432", length, 1);
    isCorrectFirmwareMBImage(buffer.data(), length);
    isCorrectFlashMemoBlockSignature(buffer.data(), length);
    static DUZDevice port;
    port.DeviceChipProperty.DeviceID = 0x2261;
    std::vector<uint8_t> memo = buffer;
    UpdateFlashMemoBlockData(&port, memo.data(), length, NULL);
    sHbaIdentifiers ids;
    memset(&ids, 0, sizeof(ids));
    std::vector<uint8_t> board = buffer;
    UpdateFBCBuffer(board.data(), length, &ids);
    UpdateFWAPreloadBuffer(board.data(), length, &ids);
    UpdateVDXBrdCfgBuffer(board.data(), length, &ids);
    return 0;
}
