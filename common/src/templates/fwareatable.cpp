// Firmware-area tables: the preload and serdes table builds from templates, the signature tests
// of each table family and the tables' 32-bit checksum.
#include "fwareatable.h"

#include <cstring>

#include "adapterentry.h"
#include "byteorder.h"
#include "chiptype.h"
#include "corelog.h"
#include "devicelist.h"
#include "templatelang.h"
#include "tolm.h"

namespace {

// Builds firmware-area tables by laying a template over the region bytes read from an adapter,
// then decides whether the result is acceptable. Both builders prepare a TableBuild with
// startBuild, and readTable hands it to tableField, which checks IDs, version and signature and
// notes where the checksums lie. After the reading, the builders set the checksums and, if no
// signature field passed, test four captured bytes instead. Status 0 accepts the table; 11, 15, 35
// and 354 refuse it.
const SD_UINT32 kPreloadFC = 0xCABA3821;
const SD_UINT32 kPreloadFCoE = 0xCABA4821;
const SD_UINT32 kPreloadTamsel = 0xCABA8030;
const SD_UINT32 kPreloadCorsac = 0x4E495256;  // "NIRV"
const SD_UINT32 kPreloadTove = 0x544F564A;    // "TOVJ"
const SD_UINT32 kSerdes = 0x5343464B;         // stored "KFCS"
const SD_UINT32 kSerdesCorsac = 0x27534C55;
const SD_UINT32 kSerdesTove = 0x28534C55;
const SD_UINT32 kRQTable = 0x52515400;  // "RQT" and a zero byte
const SD_UINT32 kPreloadPreserveFrom = 148;
const SD_UINT32 kPreloadPreserveSize = 16;

SD_INT32 signatureIs(const char* name, SD_UINT32 signature, SD_UINT32 expected)
{
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Signature=0x%x", name, signature);
    return signature == expected ? 1 : 0;
}

SD_INT32 serdesSignatureIs(const char* name, SD_UINT32 signature, SD_UINT32 expected)
{
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Signature==0x%x", name, signature);
    return signature == expected ? 1 : 0;
}

bool isWildcard(SD_UINT16 value) { return value == 0 || value == 0xFFFF; }

// State of one table build.
struct TableBuild {
    const char* name;
    // True for a board configuration and a serdes table in one template, each with its own
    // checksum.
    bool twoSections;
    CoreNxcType chip;
    SD_UINT16 chipRevision;
    SD_UINT16 ssvid;
    SD_UINT16 ssdid;
    SD_UINT32 region;
    SD_INT32 signatureFound;
    SD_UINT8 signature[4];
    SD_UINT32 checksumPos;
    SD_UINT32 serdesChecksumPos;
    // Number of checksum fields met so far. It routes the second one to serdesChecksumPos and
    // tells a missing field from one at offset 0.
    SD_UINT32 checksums;
    SD_UINT32 serdesStart;  // of the two-section build: where the board configuration ends
    // Set once a stored field lies exactly at the chip's serdes start; otherwise the build has no
    // separate board part to seal.
    bool serdesMarked;
    bool vendorMismatch;
};

SD_INT32 vendorField(TableBuild& b, TemplateField* field)
{
    if (field->value16 == b.ssvid)
        return 0;
    if (isWildcard(field->value16)) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: detected special case.", b.name);
        ReplaceTemplateId(field, b.ssvid);
        return 0;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: ssvid of HBA does not match ssvid of input file!", b.name);
    // These tables refuse a foreign vendor at once. For other regions the mismatch is only noted,
    // and deviceField turns it into 11.
    if (b.twoSections || IsPreloadRegion(b.region) || b.region == SERDES_REGION)
        return 11;
    b.vendorMismatch = true;
    return 0;
}

// A preload or two-section template may carry a wildcard, which is replaced, while a plain serdes
// template must name the exact device. With adapter SSDID 0x0123, a field of 0xFFFF becomes 0x0123
// in a preload table but gives 11 in a serdes table.
SD_INT32 deviceField(TableBuild& b, TemplateField* field)
{
    bool differs = field->value16 != b.ssdid;
    if ((b.twoSections || IsPreloadRegion(b.region)) && differs) {
        if (!isWildcard(field->value16)) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: ssdid of HBA does not match ssdid of fw preload input file!", b.name);
            return 11;
        }
        TolmLogMessage(CORE_MSG_DEBUG, "%s: detected special case.", b.name);
        ReplaceTemplateId(field, b.ssdid);
    } else if (b.region == SERDES_REGION && differs) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: ssdid of HBA does not match ssdid of serdes input file!", b.name);
        return 11;
    }
    return b.vendorMismatch ? 11 : 0;
}

// A wrong serdes signature returns 35, whereas a wrong preload signature just leaves
// signatureFound at 0, so the captured bytes are still tested after the reading.
SD_INT32 signatureField(TableBuild& b, TemplateField* field)
{
    SD_UINT32 value = field->value32;
    TolmLogMessage(CORE_MSG_DEBUG, "%s: *** Found Signature 0x%x", b.name, value);
    if (b.twoSections) {
        // Stays -1 when the chip and offset are not a known serdes signature place; the field then
        // neither passes nor fails.
        SD_INT32 verdict = -1;
        if ((b.chip == 21 || b.chip == 24) && field->offset == 2048)
            verdict = isSerdesImage(value);
        else if (b.chip == 25 && (field->offset == 4608 || field->offset == 65532))
            verdict = isCorsacSerdesImage(value);
        if (verdict == 0)
            return 35;
        if (verdict == 1)
            b.signatureFound = 1;
        return 0;
    }
    if (IsPreloadRegion(b.region)) {
        // On chips 12 and 15 the last signature field decides, so a later wrong one undoes an
        // earlier match. On other chips the first match stands.
        bool lastDecides = b.chip == 12 || b.chip == 15;
        SD_INT32 verdict = lastDecides || !b.signatureFound ? IsPreloadSignatureOfChip(b.chip, value) : -1;
        if (verdict >= 0)
            b.signatureFound = verdict;
        if (b.signatureFound)
            TolmLogMessage(CORE_MSG_DEBUG, "%s: *** File signature OK", b.name);
    } else if (b.region == SERDES_REGION) {
        if (!isSerdesImage(value))
            return 35;
        b.signatureFound = 1;
    }
    return 0;
}

// The type bits are tested in this order, so a field with several of them is handled under the
// first that applies.
SD_INT32 tableField(void* context, TemplateField* field)
{
    TableBuild& b = *static_cast<TableBuild*>(context);
    SD_INT32 status = 0;
    if (field->type & FA_TYPE_SSVID)
        status = vendorField(b, field);
    else if (field->type & FA_TYPE_SSDID)
        status = deviceField(b, field);
    else if (field->type & FA_TYPE_SIGNATURE)
        status = signatureField(b, field);
    else if ((field->type & FA_TYPE_VERSION_MAJOR) && b.chip == 15 &&
             FCoEMajorVersionMisfits(b.chipRevision, field->value16))
        status = 354;
    else if (field->type & FA_TYPE_CHECKSUM) {
        // In a two-section template the first checksum belongs to the board configuration and
        // later ones to the serdes table; in a single table the last one counts.
        if (b.twoSections && b.checksums > 0)
            b.serdesChecksumPos = field->offset;
        else
            b.checksumPos = field->offset;
        b.checksums++;
    }
    if (status != 0 || field->stored == 0)
        return status;
    SD_UINT32 captureFrom = 0;
    if (b.twoSections) {
        captureFrom = SerdesTableStartOfChip(b.chip);
        if (captureFrom == 0)
            return 0;
        if (field->offset == captureFrom)
            b.serdesMarked = true;
    }
    // Keeps the last stored byte of a field in the four signature places, so four one-byte fields
    // make up a signature. Bytes 0x21, 0x38, 0xBA, 0xCA at offsets 0 to 3 read back as 0xCABA3821,
    // the FC preload value. In a two-section build on chip 21 the places are 2048 to 2051.
    if (field->offset >= captureFrom && field->offset < captureFrom + 4)
        b.signature[field->offset - captureFrom] = field->bytes[field->stored - 1];
    return 0;
}

// The zeroing comes first because the counters, positions and flags changed by tableField must
// start at 0.
void startBuild(TableBuild& b, DUZDevice* device, const char* name, bool twoSections, SD_UINT32 region)
{
    memset(&b, 0, sizeof(b));
    b.name = name;
    b.twoSections = twoSections;
    b.chip = CoreGetNXCType(device);
    b.chipRevision = GetAdapterChipRevision(device);
    b.ssdid = TemplateAdapterDeviceId(device);
    b.ssvid = TemplateAdapterVendorId(device);
    b.region = region;
    TolmLogMessage(CORE_MSG_DEBUG, "%s: chipRev=%d", name, b.chipRevision);
}

// The end offset is handed back even on failure, so callers test the status before using it.
SD_INT32 readTable(TableBuild& b, const char* path, SD_UINT8* buffer, SD_INT32 bufSize, SD_UINT32* end)
{
    TemplateReading reading;
    memset(&reading, 0, sizeof(reading));
    reading.reader = TEMPLATE_FW_AREA;
    reading.sizing = TEMPLATE_PROBE_BY_READING;
    reading.charFieldSize = TEMPLATE_CHAR_FIELD_SIZE;
    reading.name = b.name;
    reading.buffer = buffer;
    // A negative size would become a huge unsigned one, so it is taken as 0.
    reading.size = bufSize > 0 ? static_cast<SD_UINT32>(bufSize) : 0;
    reading.action = tableField;
    reading.context = &b;
    SD_INT32 status = ReadTemplateIntoBuffer(path, &reading);
    if (status == 1)
        TolmLogMessage(CORE_MSG_DEBUG, "%s: Template file not found!", b.name);
    else if (status == 115)
        TolmLogMessage(CORE_MSG_DEBUG, "%s: Unable to allocate memory!", b.name);
    *end = reading.offset;
    return status;
}

// Only 1 passes: 0 for a wrong signature and -1 for a chip without a known one both end in 35.
SD_INT32 collectedVerdict(const TableBuild& b, SD_INT32 passes)
{
    if (passes == 1) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: Alternate file signature OK", b.name);
        return 0;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Incorrect file signature!", b.name);
    return 35;
}

}  // namespace

SD_INT32 isFirmwarePreloadFCImage(SD_UINT32 s) { return signatureIs("isFirmwarePreloadFCImage", s, kPreloadFC); }
SD_INT32 isFirmwarePreloadFCoEImage(SD_UINT32 s)
{
    return signatureIs("isFirmwarePreloadFCoEImage", s, kPreloadFCoE);
}
SD_INT32 isTamselFirmwarePreloadImage(SD_UINT32 s)
{
    return signatureIs("isTamselFirmwarePreloadImage", s, kPreloadTamsel);
}
SD_INT32 isCorsacFirmwarePreloadImage(SD_UINT32 s)
{
    return signatureIs("isCorsacFirmwarePreloadImage", s, kPreloadCorsac);
}
SD_INT32 isToveFirmwarePreloadImage(SD_UINT32 s)
{
    return signatureIs("isToveFirmwarePreloadImage", s, kPreloadTove);
}
SD_INT32 isSerdesImage(SD_UINT32 s) { return serdesSignatureIs("isSerdesImage", s, kSerdes); }
SD_INT32 isCorsacSerdesImage(SD_UINT32 s) { return serdesSignatureIs("isCorsacSerdesImage", s, kSerdesCorsac); }
SD_INT32 isToveSerdesImage(SD_UINT32 s) { return serdesSignatureIs("isToveSerdesImage", s, kSerdesTove); }
SD_INT32 isTamselRQTableImage(SD_UINT32 s) { return signatureIs("isTamselRQTableImage", s, kRQTable); }

// Gives 1 for a match, 0 for a mismatch and -1 for a chip with no preload signature. As -1 is
// nonzero, a plain truth test counts it as a match.
SD_INT32 IsPreloadSignatureOfChip(SD_INT32 chipType, SD_UINT32 signature)
{
    switch (chipType) {
    case 12: return isFirmwarePreloadFCImage(signature);
    case 15: return isFirmwarePreloadFCoEImage(signature);
    case 21:
    case 24: return isTamselFirmwarePreloadImage(signature);
    case 25: return isCorsacFirmwarePreloadImage(signature);
    case 27: return isToveFirmwarePreloadImage(signature);
    default: return -1;
    }
}

bool IsPreloadRegion(SD_UINT32 region) { return region == FW_PRELOAD_REGION || region == FW_PRELOAD_REGION_SET2; }

// Returns 0 for a chip with no serdes place, and tableField then captures no signature bytes in a
// two-section build.
SD_UINT32 SerdesTableStartOfChip(SD_INT32 chipType)
{
    if (chipType == 21 || chipType == 24)
        return 2048;
    return chipType == 25 ? 4608 : 0;
}

// Revision 1 takes major versions up to 3, revision 2 takes any but 3, and other revisions take
// all. Major 4 thus misfits revision 1 but suits revision 2.
bool FCoEMajorVersionMisfits(SD_UINT16 chipRevision, SD_UINT16 major)
{
    return (chipRevision == 1 && major > 3) || (chipRevision == 2 && major == 3);
}

// Returns the value that brings the sum of the little-endian words to 0 modulo 2^32: words 1 and 2
// add up to 3 and give 0xFFFFFFFD. The checksum field itself must hold 0 during the sum. Words are
// read whole, so the buffer must be readable up to the next multiple of four; a size of 10 reads
// 12 bytes.
SD_UINT32 Compute32BitsChecksum(const SD_UINT8* pBuffer, SD_UINT32 iBufferSize)
{
    if (pBuffer == NULL || iBufferSize == 0)
        return 0;
    SD_UINT32 sum = 0;
    for (SD_UINT32 i = 0; i < iBufferSize; i += 4)
        sum += GetLe32(pBuffer + i);
    SD_UINT32 checksum = 0u - sum;
    CoreLogMessage(CORE_MSG_DEBUG, "Compute32BitsChecksum: checksum=0x%X (%d)", checksum,
                   static_cast<SD_INT32>(checksum));
    return checksum;
}

// Copies bytes 148 to 163, so both tables need at least 164 bytes. The checksum covers them, and
// the caller must seal the table again afterwards.
SD_INT32 PreserveFirmwarePreloadData(SD_UINT8* NewFwPreloadData, const SD_UINT8* ExistingFwPreloadData)
{
    if (NewFwPreloadData == NULL || ExistingFwPreloadData == NULL)
        return -1;
    memcpy(NewFwPreloadData + kPreloadPreserveFrom, ExistingFwPreloadData + kPreloadPreserveFrom,
           kPreloadPreserveSize);
    return 0;
}

SD_INT32 updateFwAreaBuffer(DUZDevice* pDevice, const char* pFwAreaTemplateFile, SD_UINT8* pFwAreaRetBufferFromAdapter,
                            SD_INT32 bufSize, SD_UINT32 uRegion)
{
    SD_UINT32 checksumPos = 0, end = 0;
    return updateFwAreaBufferSpan(pDevice, pFwAreaTemplateFile, pFwAreaRetBufferFromAdapter, bufSize, uRegion,
                                  &checksumPos, &end);
}

// The checksum position and end go back to the caller so that it can seal the table again after
// changing it. With a NULL device neither is set.
SD_INT32 updateFwAreaBufferSpan(DUZDevice* pDevice, const char* pFwAreaTemplateFile,
                                SD_UINT8* pFwAreaRetBufferFromAdapter, SD_INT32 bufSize, SD_UINT32 uRegion,
                                SD_UINT32* checksumPos, SD_UINT32* end)
{
    TolmLogMessage(CORE_MSG_DEBUG, "updateFwAreaBuffer: enter....");
    if (pDevice == NULL)
        return 8;
    TableBuild b;
    startBuild(b, pDevice, "updateFwAreaBuffer", false, uRegion);
    SD_INT32 status = readTable(b, pFwAreaTemplateFile, pFwAreaRetBufferFromAdapter, bufSize, end);
    *checksumPos = b.checksumPos;
    if (status != 0)
        return status;
    if (IsPreloadRegion(uRegion)) {
        // Both the position and the end come from the template, so they are checked against the
        // buffer before the checksum is touched.
        if (b.checksums == 0 || !TemplateSpanFits(static_cast<SD_UINT32>(bufSize), b.checksumPos, 0, *end))
            return 15;
        TolmLogMessage(CORE_MSG_DEBUG, "updateFwAreaBuffer: file checksum=0x%x",
                       GetLe32(pFwAreaRetBufferFromAdapter + b.checksumPos));
        SealTemplateSpan(pFwAreaRetBufferFromAdapter, b.checksumPos, 0, *end);
    }
    if (b.signatureFound) {
        TolmLogMessage(CORE_MSG_DEBUG, "updateFwAreaBuffer: return 0");
        return 0;
    }
    // No signature field passed, so the bytes captured by tableField are tested in their place.
    SD_UINT32 collected = GetLe32(b.signature);
    TolmLogMessage(CORE_MSG_DEBUG, "updateFwAreaBuffer: Found Signature 0x%x", collected);
    SD_INT32 passes = 0;
    if (IsPreloadRegion(uRegion))
        passes = IsPreloadSignatureOfChip(b.chip, collected);
    else if (uRegion == SERDES_REGION)
        passes = isSerdesImage(collected);
    return collectedVerdict(b, passes);
}

// On chip 21 the first checksum covers bytes 0 to 2047, and the second runs from 2048 to the end
// of the template.
SD_INT32 updateTamselSerdesTableBuffer(DUZDevice* pDevice, const char* pTemplateFile, SD_UINT8* pRetBufferFromAdapter,
                                       SD_INT32 bufSize, SD_UINT32 uRegion)
{
    TolmLogMessage(CORE_MSG_DEBUG, "updateTamselSerdesTableBuffer: enter....");
    if (pDevice == NULL)
        return 8;
    TableBuild b;
    startBuild(b, pDevice, "updateTamselSerdesTableBuffer", true, uRegion);
    SD_UINT32 end = 0;
    SD_INT32 status = readTable(b, pTemplateFile, pRetBufferFromAdapter, bufSize, &end);
    if (status != 0)
        return status;
    SD_UINT32 size = static_cast<SD_UINT32>(bufSize);
    // With no field at the serdes start this is 0: the board checksum is then set to 0 and the
    // second one covers the template from its beginning.
    SD_UINT32 start = b.serdesMarked ? SerdesTableStartOfChip(b.chip) : 0;
    if (b.checksums < 2 || !TemplateSpanFits(size, b.checksumPos, 0, start) ||
        !TemplateSpanFits(size, b.serdesChecksumPos, start, end > start ? end : start))
        return 15;
    if (start != 0)
        SealTemplateSpan(pRetBufferFromAdapter, b.checksumPos, 0, start);
    else
        PutLe32(pRetBufferFromAdapter + b.checksumPos, 0);
    if (start < end)
        SealTemplateSpan(pRetBufferFromAdapter, b.serdesChecksumPos, start, end);
    else
        PutLe32(pRetBufferFromAdapter + b.serdesChecksumPos, 0);
    if (b.signatureFound)
        return 0;
    SD_UINT32 collected = GetLe32(b.signature);
    if (b.chip == 21 || b.chip == 24)
        return collectedVerdict(b, isSerdesImage(collected));
    if (b.chip == 25)
        return collectedVerdict(b, isCorsacSerdesImage(collected));
    return 0;
}
