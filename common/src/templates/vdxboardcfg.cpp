// VDX board configuration: the template "VDX27BC.dat" applied over region 0xCF of the chip type 25
// adapters whose configuration is older than the template's.
#include "vdxboardcfg.h"

#include <cstring>

#include "adapterentry.h"
#include "byteorder.h"
#include "chiptype.h"
#include "cmdline.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "flashdesc.h"
#include "hbaidentifiers.h"
#include "regionio.h"
#include "templatelang.h"
#include "tolm.h"
#include "updategate.h"
#include "utils.h"
#include "workinglist.h"

namespace {

// These three values are matched against the result of CompareVDXBoardConfigVersion.
// UpdateAdapterVDXBoardConfigFromFile turns the first into status 213 and the second into 214,
// lets the third go on to the write, and maps any other value to 8.
const SD_UINT32 kAdapterNewer = 0x8000;
const SD_UINT32 kSameVersion = 0x8001;
const SD_UINT32 kTemplateNewer = 0x8002;
const char kWhat[] = "VDX Board Config";

// Context handed through TemplateReading to vdxField. The name and the two ids go in before the
// read; the checksum position and flag come out of it. The flag is needed because checksumPos
// starts at 0, which could also be a real offset.
struct VdxBuild {
    const char* name;
    SD_UINT16 ssvid;
    SD_UINT16 ssdid;
    SD_UINT32 checksumPos;
    bool checksumSeen;
};

// Wider than the check in ReadVDXBoardConfigBufferFromFile, which takes chip 25 alone.
bool vdxChip(CoreNxcType chip) { return chip == 25 || chip == 27; }

// Callback for the fields of the template. The type is tested bit by bit in an else-if chain, so a
// field with several of these bits set gets the first matching treatment. A field with none of
// them is accepted as it stands. Returning 0 accepts the field; 35 marks a wrong signature and 11
// an id mismatch, both of which printApplyFailure has text for.
SD_INT32 vdxField(void* context, TemplateField* field)
{
    VdxBuild& b = *static_cast<VdxBuild*>(context);
    if (field->type & BC_TYPE_SIGNATURE) {
        if (!isVDXBoardConfigImage(field->value32))
            return 35;
    } else if (field->type & BC_TYPE_CHECKSUM) {
        // The checksum value from the file is logged but not compared. Its offset is kept so that
        // applyVdxTemplate can compute the checksum again once the ids have been replaced.
        b.checksumPos = field->offset;
        b.checksumSeen = true;
        TolmLogMessage(CORE_MSG_DEBUG, "%s: file checksum=0x%x", b.name, field->value32);
    } else if (field->type & BC_TYPE_VERSION) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: version field 0x%x", b.name, field->value32);
    } else if (field->type & BC_TYPE_SSVID) {
        // A zero ssvid in the template stands for any adapter and is replaced with the adapter's
        // own id. With b.ssvid 0x1234, a field of 0 becomes 0x1234, a field of 0x1234 passes
        // unchanged, and 0x1235 is refused with 11.
        if (field->value16 == 0) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: detected special case.", b.name);
            ReplaceTemplateId(field, b.ssvid);
        } else if (field->value16 != b.ssvid) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: ssvid of HBA does not match ssvid of input file!", b.name);
            return 11;
        }
    } else if (field->type & BC_TYPE_SSDID) {
        // Here 0xFFFF is a wildcard as well as 0. The ssvid branch has no such case, so 0xFFFF
        // there is compared like any other id.
        if (field->value16 == 0 || field->value16 == 0xFFFF) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: detected special case.", b.name);
            ReplaceTemplateId(field, b.ssdid);
        } else if (field->value16 != b.ssdid) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: ssdid of HBA does not match ssdid of serdes input file!", b.name);
            return 11;
        }
    }
    return 0;
}

// The template over the buffer, with the checksum over the bytes written; end gets the byte count.
SD_INT32 applyVdxTemplate(DUZDevice* device, const char* name, const char* path, SD_UINT8* buffer, SD_UINT32 size,
                          SD_UINT32* end)
{
    // The initializers follow the member order of VdxBuild, so reordering the struct would mix up
    // the ids and the checksum state.
    VdxBuild b = {name, TemplateAdapterVendorId(device), TemplateAdapterDeviceId(device), 0, false};
    TemplateReading reading;
    memset(&reading, 0, sizeof(reading));
    reading.reader = TEMPLATE_BOARD_CONFIG;
    reading.sizing = TEMPLATE_PROBE_BY_READING;
    reading.charFieldSize = VDX_CHAR_FIELD_SIZE;
    reading.name = name;
    reading.buffer = buffer;
    reading.size = size;
    reading.action = vdxField;
    reading.context = &b;
    // The end offset is stored before the status is looked at, so the caller's end is set on
    // failure too and means something only when 0 is returned.
    SD_INT32 status = ReadTemplateIntoBuffer(path, &reading);
    *end = reading.offset;
    if (status == 1)
        TolmLogMessage(CORE_MSG_DEBUG, "%s: Input dat file not found!", name);
    if (status != 0)
        return status;
    // Without a checksum field there is no position to seal at, and a position or span that does
    // not fit the buffer must not be written to. Both give 15 before SealTemplateSpan or PutLe32
    // touches the buffer.
    if (!b.checksumSeen || !TemplateSpanFits(size, b.checksumPos, 0, reading.offset))
        return 15;
    // The checksum span runs from 0 to the end of the template, not to the end of the buffer. If
    // the template ends at offset 64 in a 256-byte buffer, the last 192 bytes are left out of it.
    if (reading.offset > 0)
        SealTemplateSpan(buffer, b.checksumPos, 0, reading.offset);
    else
        PutLe32(buffer + b.checksumPos, 0);
    return 0;
}

// Shared by the two version getters, which differ in the fields they pass. A null image returns 0
// and leaves the outputs untouched, so a caller cannot take 0 as proof that a version was read. A
// wrong signature returns 22, also without writing them. The image must hold at least 8 bytes: the
// signature in 0 to 3 and the version in 4 to 7, lowest part first. Bytes 4, 3, 2, 1 at offsets 4
// to 7 read as major 1, minor 2, sub-minor 3, test 4.
SD_INT32 readVersionFields(const SD_UINT8* image, const char* name, SD_UINT8* major, SD_UINT8* minor,
                           SD_UINT8* subMinor, SD_UINT8* test)
{
    if (image == NULL)
        return 0;
    if (!isVDXBoardConfigImage(GetLe32(image))) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: validation failed!", name);
        return 22;
    }
    *major = image[7];
    *minor = image[6];
    *subMinor = image[5];
    *test = image[4];
    return 0;
}

// Reports the final status of one port. PrintBoardConfigFileFailure gets the first chance, and the
// switch runs only if it returns false. Statuses 0 and 201 print nothing here; for a successful
// write writeVdxRegion has already told the user.
void printPortResult(SD_INT32 status, DUZDevice* device, const char* file, const char* model)
{
    if (PrintBoardConfigFileFailure(status, device, file, model))
        return;
    SD_UINT32 instance = device->DeviceNumber;
    switch (status) {
    case 0:
    case 201: break;
    case 35: vrnxPrint("Incorrect VDX board config file for HBA instance %d - %s!", instance, model); break;
    case 213:
        vrnxPrint("Update not needed. The VDX board config version of HBA instance %d (%s) is newer than file "
                  "version.",
                  instance, model);
        break;
    case 214:
        vrnxPrint("Update not needed. The VDX board config version of HBA instance %d (%s) is the same as the file "
                  "version.",
                  instance, model);
        break;
    default: vrnxPrint("Unable to continue. File validation failed (%s)!", file); break;
    }
}

// Covers failures of building the image, before anything is written to the adapter. The codes come
// from vdxField, applyVdxTemplate and the calls beneath them; a code without its own case is
// reported as a read error.
void printApplyFailure(SD_INT32 status, DUZDevice* device, const char* file, const char* model)
{
    SD_UINT32 instance = device->DeviceNumber;
    switch (status) {
    case 1: vrnxPrint("Cannot open default/template file!"); break;
    case 11: vrnxPrint("Incorrect file for HBA instance %d - %s (ssvid or ssvid)!", instance, model); break;
    case 13: vrnxPrint("File %s appears to be corrupted!", file); break;
    case 15: vrnxPrint("Selected file has invalid data (%s)!", file); break;
    case 35: vrnxPrint("Incorrect VDX board config file for HBA instance %d - %s!", instance, model); break;
    case 115: vrnxPrint("Memory allocation error!"); break;
    default: vrnxPrint("Unable to read file %s (Read error) !", file); break;
    }
}

// Writes all size bytes from offset 0, not just the part the template covered, so the buffer must
// already hold the adapter's own data for the rest. A negative result is reported with the word
// filled in by the write and becomes 211; other results are passed on. The caller keeps ownership
// of the buffer.
SD_INT32 writeVdxRegion(DUZDevice* device, SD_UINT8* buffer, SD_UINT32 size, const char* model)
{
    vrnxPrint("Updating VDX Board Config of HBA instance %d - %s...", device->DeviceNumber, model);
    SD_UINT32 word = 0;
    SD_INT32 written = WriteTemplateRegion(device, buffer, VDX_BOARD_CONFIG_REGION, size, 0, &word);
    if (written < 0) {
        PrintTemplateWriteFailure(kWhat, device, word);
        return 211;
    }
    vrnxPrint("Successful, please reboot for the change to take effect.");
    return written;
}

bool vdxRunTakesType(SD_UINT32 type) { return type >= 7 && type <= 9; }

// Gives the signature test the shape TemplateVersionUnreadable expects of its callback; the device
// is not needed.
bool vdxSignature(DUZDevice*, SD_UINT32 signature) { return isVDXBoardConfigImage(signature) != 0; }

}  // namespace

BOOL isVDXBoardConfigImage(SD_UINT32 signature)
{
    TolmLogMessage(CORE_MSG_DEBUG, "isVDXBoardConfigImage: Signature==0x%x", signature);
    return signature == VDX_BOARD_CONFIG_SIGNATURE;
}

// Lays the template over whatever pReadBuffer already holds, so bytes it does not cover keep their
// values. uRegion is passed on in the identifiers and does not affect how the template is applied.
SD_INT32 updateVDXBoardConfigBuffer(DUZDevice* pDevice, const char* pTemplateFile, SD_UINT8* pReadBuffer,
                                    SD_UINT32 bufSize, SD_UINT32 uRegion)
{
    if (pDevice == NULL)
        return 8;
    sHbaIdentifiers ids;
    // Clearing the whole structure first keeps fields that are not set below from carrying stack
    // garbage into UpdateVDXBrdCfgBuffer.
    memset(&ids, 0, sizeof(ids));
    ids.vendorId = TemplateAdapterVendorId(pDevice);
    ids.deviceId = TemplateAdapterDeviceId(pDevice);
    ids.deviceNumber = pDevice->DeviceNumber;
    ids.region = uRegion;
    ids.deviceNXC = pDevice->DeviceChipProperty.DeviceID;
    ids.chipRev = GetAdapterChipRevision(pDevice);
    TemplateModelText(pDevice, reinterpret_cast<char*>(ids.acHBAModel), sizeof(ids.acHBAModel));
    SD_UINT32 end = 0;
    SD_INT32 status = applyVdxTemplate(pDevice, "updateVDXBoardConfigBuffer", pTemplateFile, pReadBuffer, bufSize, &end);
    // Chip 27 needs this further step, and it runs after the template has been applied and sealed.
    // It gets the template's end offset rather than bufSize, and its status replaces the 0.
    if (status == 0 && CoreGetNXCType(pDevice) == 27)
        status = UpdateVDXBrdCfgBuffer(pReadBuffer, end, &ids);
    TolmLogMessage(CORE_MSG_DEBUG, "updateVDXBoardConfigBuffer: return %d", status);
    return status;
}

// Applies the template without the chip 27 step of updateVDXBoardConfigBuffer. The device is still
// needed, because its ids are checked against the file and filled into wildcard fields.
SD_INT32 GetVDXBoardConfigBufferFromFile(DUZDevice* pDevice, const char* pDataFile, SD_UINT8* pReadBuffer,
                                         SD_UINT32 bufSize, SD_UINT32 uRegion)
{
    if (pDevice == NULL)
        return 8;
    TolmLogMessage(CORE_MSG_DEBUG, "GetVDXBoardConfigBufferFromFile: region 0x%x", uRegion);
    SD_UINT32 end = 0;
    return applyVdxTemplate(pDevice, "GetVDXBoardConfigBufferFromFile", pDataFile, pReadBuffer, bufSize, &end);
}

// Fills the New fields of pVersion and leaves the Existing ones alone, so one structure can hold
// both sides of a comparison. pVersion must not be null, since the addresses of its members are
// taken without a check.
SD_INT32 GetVDXBrdCfgVersionFromFile(const SD_UINT8* pImage, VdxBoardCfgVersion* pVersion)
{
    return readVersionFields(pImage, "GetVDXBrdCfgVersionFromFile", &pVersion->NewVersionMajor,
                             &pVersion->NewVersionMinor, &pVersion->NewVersionSubMinor, &pVersion->NewVersionTest);
}

SD_INT32 GetAdapterVDXBrdCfgVersion(const SD_UINT8* pImage, VdxBoardCfgVersion* pVersion)
{
    return readVersionFields(pImage, "GetAdapterVDXBrdCfgVersion", &pVersion->ExistingVersionMajor,
                             &pVersion->ExistingVersionMinor, &pVersion->ExistingVersionSubMinor,
                             &pVersion->ExistingVersionTest);
}

// Gets the file's version by building the image in a scratch buffer that is freed before
// returning, so nothing but pVersion reaches the caller. uHBAType is logged and has no influence
// on the result.
SD_INT32 ReadVDXBoardConfigBufferFromFile(DUZDevice* pDevice, const char* pFileName, VdxBoardCfgVersion* pVersion,
                                          SD_UINT32 uHBAType)
{
    if (pDevice == NULL)
        return 8;
    TolmLogMessage(CORE_MSG_DEBUG, "ReadVDXBoardConfigBufferFromFile: adapter type %u", uHBAType);
    if (CoreGetNXCType(pDevice) != 25) {
        char model[32];
        TemplateModelText(pDevice, model, sizeof(model));
        vrnxPrint("Current command is not supported with HBA instance %d - %s!", pDevice->DeviceNumber, model);
        return 121;
    }
    if (pFileName == NULL || pVersion == NULL)
        return 18;
    SD_INT32 status = CheckTemplateFileSize(pFileName);
    if (status != 0)
        return status;
    SD_UINT8* image = static_cast<SD_UINT8*>(CoreZMalloc(VDX_SCRATCH_IMAGE_SIZE));
    if (image == NULL)
        return 115;
    status = GetVDXBoardConfigBufferFromFile(pDevice, pFileName, image, VDX_SCRATCH_IMAGE_SIZE,
                                             VDX_BOARD_CONFIG_REGION);
    if (status == 0)
        status = GetVDXBrdCfgVersionFromFile(image, pVersion);
    CoreFree(image);
    return status;
}

// Read, modify and write of the whole region: the size is queried, the current contents are
// loaded, the template is laid over them and the result is written back.
SD_INT32 UpdateVDXBrdCfgFromDatFile(DUZDevice* pDevice, const char* pFileName)
{
    char model[32];
    SD_INT32 status = CheckTemplatePort(pDevice, vdxChip, model, sizeof(model), pFileName);
    if (status != 0)
        return status;
    SD_UINT32 size = 0;
    status = GetOptionROMRegionSize(pDevice, VDX_BOARD_CONFIG_REGION, &size);
    if (status != 0)
        return status;
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (buffer == NULL)
        return 115;
    // The region is read before the template is applied because the write covers its full size.
    // Without this, the bytes beyond the template would be written as the zeros from CoreZMalloc.
    status = getHBAOptionROMInfos(pDevice, buffer, VDX_BOARD_CONFIG_REGION);
    if (status != 0) {
        vrnxPrint("Unable to retrieve specified flash region area of current adapter (HBA instance %d - %s)!",
                  pDevice->DeviceNumber, model);
    } else {
        status = updateVDXBoardConfigBuffer(pDevice, pFileName, buffer, size, VDX_BOARD_CONFIG_REGION);
        if (status == 0)
            status = writeVdxRegion(pDevice, buffer, size, model);
        else
            printApplyFailure(status, pDevice, pFileName, model);
    }
    // Every path after the allocation meets here, so the buffer is released whether the read, the
    // template or the write failed.
    CoreFree(buffer);
    return status;
}

SD_INT32 VPRDUpdateVDXBoardConfigFromFileToHBAPort(DUZDevice* pDevice, const char* pFileName, SD_UINT32 uHBAType)
{
    // This value stands unless the update is actually tried, so a null device, a virtual port or a
    // mismatched type returns 211.
    SD_INT32 status = 211;
    if (pDevice == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
    } else if (!isVirtualPortHBA(pDevice)) {
        CoreNxcType chip = CoreGetNXCType(pDevice);
        // The adapter type and the chip must agree: 7 and 8 go with chip 25, 9 with chip 27. Type
        // 9 on chip 25 therefore returns 211 with no message to the user.
        if (((uHBAType == 7 || uHBAType == 8) && chip == 25) || (uHBAType == 9 && chip == 27))
            status = UpdateVDXBrdCfgFromDatFile(pDevice, pFileName);
    }
    TolmLogMessage(CORE_MSG_DEBUG, "VPRDUpdateVDXBoardConfigFromFileToHBAPort: returns %d..", status);
    return status;
}

// Decides for one adapter whether the update runs. Unsuitable arguments or chips return 8 and a
// port ruled out by CheckAdapterFlashUpdateStatus returns 215, in both cases without calling
// printPortResult.
SD_INT32 UpdateAdapterVDXBoardConfigFromFile(DUZDevice* pDevice, const char* pFileName, SD_INT32 iEnableAllPorts,
                                             SD_UINT32 uHBAType)
{
    if (pDevice == NULL || pFileName == NULL || isVirtualPortHBA(pDevice) || uHBAType < 7 || uHBAType > 9)
        return 8;
    if (!vdxChip(CoreGetNXCType(pDevice)))
        return 8;
    char model[32];
    TemplateModelText(pDevice, model, sizeof(model));
    SD_INT32 option = CheckAdapterFlashUpdateStatus(pDevice, iEnableAllPorts);
    if (option != 1 && option != 3) {
        TolmLogMessage(CORE_MSG_DEBUG, "UpdateAdapterVDXBoardConfigFromFile: Skipping VDX board config of HBA %d (%s)",
                       pDevice->DeviceNumber, model);
        return 215;
    }
    // A forced update goes ahead of the version comparison, so an equal or older template is
    // written too. It also returns without printPortResult, leaving the messages to the functions
    // that do the update.
    if (GetForceUpdateOption())
        return VPRDUpdateVDXBoardConfigFromFileToHBAPort(pDevice, pFileName, uHBAType);
    SD_UINT32 compare = static_cast<SD_UINT32>(CompareVDXBoardConfigVersion(pDevice, pFileName));
    // An adapter reported as newer may really have a version that could not be read. That case
    // gets its own message and returns at once, so printPortResult does not also claim that the
    // adapter is newer.
    if (compare == kAdapterNewer && TemplateVersionUnreadable(pDevice, VDX_BOARD_CONFIG_REGION, vdxSignature)) {
        PrintUnreadableTemplateVersion("VDX board config", pDevice, model);
        return 213;
    }
    SD_INT32 status;
    if (compare == kAdapterNewer)
        status = 213;
    else if (compare == kSameVersion)
        status = 214;
    else if (compare != kTemplateNewer)
        status = 8;
    else
        status = VPRDUpdateVDXBoardConfigFromFileToHBAPort(pDevice, pFileName, uHBAType);
    printPortResult(status, pDevice, pFileName, model);
    return status;
}

SD_INT32 UpdateVDXBoardConfigFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType)
{
    // The per-adapter work is supplied as callbacks: vdxRunTakesType for the accepted types 7 to
    // 9, and the single-adapter update above. The initializers are positional and must follow the
    // member order of BoardConfigRun.
    const BoardConfigRun run = {"UpdateVDXBoardConfigFromFileToAllHBAs", "VDX board config",
                                "%s: Skipping VDX board config of HBA %d (%s). No payload file matched!",
                                vdxRunTakesType, UpdateAdapterVDXBoardConfigFromFile, 211};
    return UpdateBoardConfigOnAllHBAs(run, pFileName, uHBAType);
}
