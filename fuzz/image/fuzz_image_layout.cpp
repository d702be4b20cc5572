// The image layout table over arbitrary bytes: validators, counters, card types, table walk, timestamp.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cardtypes.h"
#include "imagelayout.h"

// Passes one copy of the input through the table readers, from header validators to the timestamp
// update. The chip revision comes from the input's tail and the card type from the table itself,
// so the later counters work with values that depend on the same bytes. Input of any size is
// accepted, even empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> image(data, data + size);
    const SD_UINT8* p = image.data();
    SD_UINT32 length = static_cast<SD_UINT32>(image.size());
    // The last two bytes are read high byte first: a tail of 0x01 0x02 gives 0x0102. Inputs of 20
    // bytes or fewer use 2.
    SD_UINT16 chipRev = size > 20 ? static_cast<SD_UINT16>(data[size - 1] | data[size - 2] << 8) : 2;
    const SD_UINT32 device = 0x02E1, vendor = 0x1077;
    ValidateILTImageHeader(device, vendor, p, length, chipRev);
    ValidateILTImageHeader(device, vendor, p, length, 0);
    ValidateTamselILTImageHeader(device, vendor, p, length, chipRev);
    ValidateOndraILTImageHeader(device, vendor, p, length, chipRev);
    ValidateCorsacILTImageHeader(device, vendor, p, length, chipRev);
    ValidateToveILTImageHeader(device, vendor, p, length, chipRev);
    SD_UINT32 sequence[ILT_TOVE_SLOTS];
    // Has to run before the two region validators below, which take the array it fills.
    ILT_InitToveOnlineRegionsToUpdate(sequence, ILT_TOVE_SLOTS);
    ValidateILTImageRegionsToUpdate(p, length, sequence, ILT_TOVE_SLOTS, chipRev);
    ValidateToveILTImageRegionsToUpdate(p, length, sequence, ILT_TOVE_SLOTS, chipRev);
    ValidateILTRegionLen(p, length, 0x07, 0x1000);
    MultibootVersions versions{};
    GetILTImageBuildDate(p, length, &versions);
    ILT_ValidateILTHeader(p, length);
    SD_INT16 cardType = ILT_CardTypeList_GetMyCardTypeFromCardList(p, length, device, vendor);
    ILT_TamselCardTypeList_GetMyCardTypeFromCardList(p, length, device, vendor);
    ILT_CardTypeList_SearchSignatureInDefaultCardList(p, length, device, vendor);
    HowManyImagesForCardType(p, length, cardType);
    HowManyImagesForCardTypeGeneric(p, length, cardType, chipRev);
    GetImageTimeStamp(p, length);
    char text[16];
    ILT_Header_GetImageVersion(p, length, text, sizeof(text));
    // Sized like the image because the update is given the same length for both buffers.
    std::vector<uint8_t> combined(image.size(), 0xFF);
    UdpateTimeStamp(combined.data(), length, p, length);
    return 0;
}
