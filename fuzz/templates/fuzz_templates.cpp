// A configuration template of arbitrary text, from memory, through both line readers and the reading
// procedure as each template kind sets it up (reader, character field size, region buffer size); the
// checksum fields it lays out are then sealed over the bytes read as the table builders do.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "templatelang.h"

namespace {

// Takes template text through the line readers and then once through each template kind. The first
// input byte selects the buffer size, the signature rule and the start of the second checksum
// span. During a reading, a callback records checksum positions and fills in blank identifiers;
// sealing follows only if the reading succeeds and met a checksum field. The state for one reading
// lives in a local record passed as the callback's context.
const SD_UINT32 kBufferSizes[] = {64, 0x1000, 0x8000, 0x10000, 0x20000};
const SD_UINT32 kSerdesStarts[] = {0, 2048, 4608};
const SD_UINT16 kAdapterId = 0x1077;

// One template kind: which reader to use, and which bits of a field's type mark it as a checksum,
// an identifier or a signature. The bits differ between the readers, so they have to match the
// reader named here.
struct Reading {
    TemplateReaderKind reader;
    SD_UINT32 charFieldSize;
    SD_UINT16 checksumBit;
    SD_UINT16 idBits;
    SD_UINT16 signatureBit;
};

// VDX board configuration, converged board configuration, then the firmware-area tables.
const Reading kReadings[] = {
    {TEMPLATE_BOARD_CONFIG, VDX_CHAR_FIELD_SIZE, BC_TYPE_CHECKSUM, BC_TYPE_SSVID | BC_TYPE_SSDID, BC_TYPE_SIGNATURE},
    {TEMPLATE_BOARD_CONFIG, TEMPLATE_CHAR_FIELD_SIZE, BC_TYPE_CHECKSUM, BC_TYPE_SSVID | BC_TYPE_SSDID,
     BC_TYPE_SIGNATURE},
    {TEMPLATE_FW_AREA, TEMPLATE_CHAR_FIELD_SIZE, FA_TYPE_CHECKSUM, FA_TYPE_SSVID | FA_TYPE_SSDID, FA_TYPE_SIGNATURE},
};

// Callback state for a single reading. The count can exceed 2, but only the first two checksum
// offsets are kept.
struct Build {
    const Reading* kind;
    bool stopAtSignature;
    SD_UINT32 checksums;
    SD_UINT32 checksumPos[2];
};

// Handles one field as the reader lays it out, testing the checksum bit first. An identifier is
// replaced only when it is 0 or 0xFFFF, so explicit values stay. With the signature rule on, a
// nonzero signature other than the expected one is answered with 35 instead of 0.
SD_INT32 fieldAction(void* context, TemplateField* field)
{
    Build& b = *static_cast<Build*>(context);
    if (field->type & b.kind->checksumBit) {
        // The bound protects the two-element array, while the count goes on rising.
        if (b.checksums < 2)
            b.checksumPos[b.checksums] = field->offset;
        b.checksums++;
    } else if ((field->type & b.kind->idBits) && (field->value16 == 0 || field->value16 == 0xFFFF)) {
        ReplaceTemplateId(field, kAdapterId);
    } else if ((field->type & b.kind->signatureBit) && b.stopAtSignature && field->value32 != 0x5F4C545F) {
        return 35;
    }
    return 0;
}

void readTemplate(const Reading& kind, const char* text, size_t length, uint8_t selector)
{
    // Allocated once at the largest selectable size, so each smaller size fits. Contents carry
    // over from one reading to the next.
    static std::vector<SD_UINT8> buffer(0x20000);
    SD_UINT32 size = kBufferSizes[selector % (sizeof(kBufferSizes) / sizeof(kBufferSizes[0]))];
    Build b = {&kind, (selector & 0x80) != 0, 0, {0, 0}};
    TemplateReading reading;
    memset(&reading, 0, sizeof(reading));
    reading.reader = kind.reader;
    reading.charFieldSize = kind.charFieldSize;
    reading.name = "fuzz";
    reading.buffer = buffer.data();
    reading.size = size;
    reading.action = fieldAction;
    reading.context = &b;
    if (ReadTemplateText(text, length, &reading) != 0 || b.checksums == 0)
        return;
    SD_UINT32 end = reading.offset;
    // With two or more checksums the image is split at this point; with one, the span runs from 0
    // to the end. Selector 0x20 gives 2 after the shift, so the split is at 4608: an end of 6000
    // yields the spans 0 to 4608 and 4608 to 6000.
    SD_UINT32 start = b.checksums > 1 ? kSerdesStarts[(selector >> 4) % 3] : 0;
    // A reading shorter than the split point would otherwise give the second span a start beyond
    // its end.
    if (start > end)
        start = end;
    // A split at 0 leaves no first part, so the first checksum then covers everything up to the
    // end. Sealing writes to the buffer, hence the fit test before it.
    if (TemplateSpanFits(size, b.checksumPos[0], 0, start > 0 ? start : end))
        SealTemplateSpan(buffer.data(), b.checksumPos[0], 0, start > 0 ? start : end);
    if (b.checksums > 1 && TemplateSpanFits(size, b.checksumPos[1], start, end))
        SealTemplateSpan(buffer.data(), b.checksumPos[1], start, end);
}

// Each line through the line readers' entry points of both kinds.
void readLines(const char* text, size_t length)
{
    size_t start = 0;
    while (start < length) {
        const void* newline = memchr(text + start, '\n', length - start);
        // The newline stays part of the line; a last line without one runs to the end of the text.
        size_t end = newline != NULL ? static_cast<size_t>(static_cast<const char*>(newline) - text) + 1 : length;
        std::string piece(text + start, end - start);
        start = end;
        char line[100];
        // The input has no terminator, so the line goes through a string first. At most 99
        // characters are kept, and an embedded NUL ends the line early.
        snprintf(line, sizeof(line), "%s", piece.c_str());
        char copy[100];
        // Copied before any parser gets the line, so the second group of readers starts from the
        // same text even if the first group alters its own.
        memcpy(copy, line, sizeof(line));
        SD_INT16 index = parseTamselBoardConfigDataType(line);
        char field[TEMPLATE_CHAR_FIELD_SIZE];
        getBcDataChar(line, getBcDataCharSize(line, index), field, sizeof(field));
        getBcDataNumBufSize(line, getBcDataNumSize(line, index), 0x5A, 3);
        index = parseBcDataType(copy);
        index = parseFwAreaDataType(copy);
        getFwAreaDataChar(copy, getFwAreaDataCharSize(copy, index), field, sizeof(field));
        getFwAreaDataNumBufSize(copy, getFwAreaDataNumSize(copy, index), 0, 0);
        SD_UINT8 bytes[8];
        getFwAreaDataNum(bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    readLines(text, size - 1);
    for (const Reading& kind : kReadings)
        readTemplate(kind, text, size - 1, data[0]);
    return 0;
}
