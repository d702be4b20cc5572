// PCI expansion-ROM chains over arbitrary bytes: image tests, validators, the chain walk, the
// stampers on a copy, the boot-image checks at each image of the chain and at the first place
// that holds none, and the BIOS defaults carry-over.
#include <cstdint>
#include <vector>

#include "bootimages.h"
#include "coreupdate.h"
#include "devicelist.h"
#include "pcirom.h"

namespace {

// The first input byte selects a device ID and a hardware type, and the remaining bytes form the
// chain that the whole run works on. Validators over the full chain go first, then a walk checks
// one offset after another, and the stampers come last, on a copy, so that later steps can start
// again from the chain as it was given. The answers of the validators are ignored.
const SD_UINT16 kDevices[] = {0x2432, 0x2532, 0x8021, 0x8030, 0x8032, 0x2031, 0x2261, 0x2081};
const char* const kHwTypes[] = {"2432", "2532", "8021", "2322S", "2261", "2371", "2310", "2300"};

// Needs at below len, or len - at wraps to a huge size. The first seven calls see the image as the
// start of its own buffer, the last four get the whole chain and the offset.
void CheckImage(SD_UINT8* buf, SD_UINT32 len, SD_UINT32 at, const char* hwType)
{
    IsThisPciImage(buf + at, len - at);
    IsThisBiosImage(buf + at, len - at);
    IsThisEFIImage(buf + at, len - at);
    IsThisFcodeImage(buf + at, len - at);
    IsThisLastImage(buf + at, len - at);
    IsThisPXEImage(buf + at, len - at);
    ValidateBIOS(buf + at, len - at, 0x2432);
    Validate(buf, len, hwType, at);
    ValidateEFI(buf, len, hwType, at);
    validateFCode(buf, len, hwType, 0, at);
    isCommonBIOSImage(buf, len, at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The low three bits pick the device and the next three the hardware type: 0x0A gives entry 2,
    // 0x8021, and entry 1, "2532".
    SD_UINT16 deviceID = kDevices[data[0] % 8];
    const char* hwType = kHwTypes[(data[0] >> 3) % 8];
    std::vector<uint8_t> chain(data + 1, data + size);
    SD_UINT32 len = static_cast<SD_UINT32>(chain.size());
    ValidateFCoEPciHeaders(chain.data(), len, deviceID);
    ValidateiSCSIPciHeaders(chain.data(), len, deviceID);
    ValidateNICPciHeaders(chain.data(), len, deviceID);
    ValidateNICPartitionPciHeaders(chain.data(), len, deviceID);
    GetBootCodeEnd(chain.data(), len);
    ChainRunsPastEnd(chain.data(), len);
    validateFCode(chain.data(), len, hwType, 1, 0);
    for (SD_UINT32 at = 0; at < len;) {
        CheckImage(chain.data(), len, at, hwType);
        SD_UINT32 step = ImageSectorLength(chain.data() + at, len - at);
        // A step of 0 would repeat this offset forever. The checks have already run here, so they
        // also see the place that ends the walk.
        if (step == 0)
            break;
        at += step;
    }
    std::vector<uint8_t> copy = chain;
    UpdateAllPciHeaders(copy.data(), len, 0x1077, 0x0137, deviceID, "KXFUZZ-MODEL-NAME-LONGER");
    copy = chain;
    UpdateiSCSIPciHeaders(copy.data(), len, 0x1077, 0x0137, deviceID, "KXFUZZ");
    // The calls down to the checksum share this copy, so each works on what the ones before it
    // left.
    copy = chain;
    UpdateImage(0, 0x1077, copy.data(), len, "KXFUZZ", "NXC2432", 0);
    UpdateImageEFI(0, 0x1077, copy.data(), len, "NXC2432", 0);
    updateImageFCode(0, 0x1077, copy.data(), len, "NXC2031", 0);
    ComputeChecksum(TRUE, copy.data(), len, 0);

    static DUZDevice port;
    port.DeviceChipProperty.DeviceID = 0x2532;
    // Half the chain, rounded down, stands for the old data: 5 bytes give 2.
    std::vector<uint8_t> old(chain.begin(), chain.begin() + chain.size() / 2);
    copy = chain;
    CorePreserveNXCDefaults(&port, old.data(), static_cast<SD_UINT32>(old.size()), copy.data(), len);
    return 0;
}
