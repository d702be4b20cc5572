// Firmware files, component headers and trailers, boot-code chains, the signature region, the flash
// layout table and its locator over arbitrary bytes (the table's readers over the first 4 KiB).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bootcodeversions.h"
#include "flashlayouttable.h"
#include "imagecomponents.h"
#include "toveimage.h"

namespace {

// The flash layout table is read from its region (0x1C) of this size, so its readers get at most that.
const SD_UINT32 kFlashLayoutRegion = 0x1000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> buffer(data, data + size);
    const SD_UINT8* p = buffer.data();
    SD_UINT32 length = static_cast<SD_UINT32>(buffer.size());
    MultibootVersions m{};
    FlashComponentVersion f{};
    ValidateRiscFirmwareGeneric(p, length, &m, 64);
    Fw_Header_t fw;
    GetFirmwareHeader(&fw, p, length);
    GetImageBootCodesVersion(p, length, &f, 0x2081);
    GetCorsacImageVersions(p, length, &m, 0x2071);
    ValidateBootloader(p, length, &m);
    ValidateBootloaderGeneric(p, length, &m);
    ValidateCRBinit(p, length, &m);
    ValidateCRBinitGeneric(p, length, &m);
    ValidatePegtune(p, length, &m);
    ValidatePegtuneGeneric(p, length, &m);
    ValidateR7VFirmware(p, length, &m);
    ValidateNicFirmware(p, length, &m);
    GetAdapterCRBinitVersion(p, length, &m, 0);
    EDC_Header_t edc;
    GetEdcFirmwareHeader(&edc, p, length);
    MpiCfg_Header_t cfg;
    GetMpiCfgParamsHeader(&cfg, p, length);
    SD_UINT32 table = length < kFlashLayoutRegion ? length : kFlashLayoutRegion;
    GetFlashLayoutVersion(p, table);
    ValidateFlashLayout(p, table);
    ValidateFlashLayout2(p, table);
    FlashLayoutTableEntry entry;
    GetFlashLayoutEntryByRegionCode(p, table, size > 0 ? data[0] : 0, &entry);
    ValidateFLTLocator(p, length);
    ValidateR7VFLTLocator(p, length);
    return 0;
}
