// Configuration templates (.dat): the board-config and firmware-area line readers, the reading
// procedure that lays a template's fields over a region buffer, the lookup of a template in an
// adapter's directory and the two module buffers of the firmware-area tables.
#pragma once

#include <cstddef>
#include <vector>

#include "chiptype.h"
#include "coretypes.h"

struct DUZDevice;

// "--force": the template updates skip their version checks.
extern SD_UINT8 g_ForceUpdate;
SD_UINT8 GetForceUpdateOption();

#define TEMPLATE_PATH_SIZE 260
#define MIN_LINE_LEN 11
#define TEMPLATE_RESULT_BUFFER_SIZE 512
#define VDX_CHAR_FIELD_SIZE 128
#define TEMPLATE_CHAR_FIELD_SIZE 512

#define BC_STR_COMMENT ';'
#define BC_STR_TYPE_START '['
#define BC_STR_TYPE_END ']'
#define BC_STR_DATA_START '='
#define BC_DATA_FLAG_CHAR '"'
#define BC_DATA_FLAG_NUM '-'
#define BC_STR_FLAG_LO_HEX 'h'
#define BC_STR_FLAG_HI_HEX 'H'
#define FA_STR_COMMENT ';'

// Classification word of a line.
#define TPL_LINE_SKIPPED 0x0001
#define TPL_FIELD_CHAR 0x0002
#define TPL_FIELD_NUM 0x0004

// Keyword bits of the board-config reader.
#define BC_TYPE_CHECKSUM 0x0010
#define BC_TYPE_VERSION 0x0020
#define BC_TYPE_FEATURE_EXCLUSIVE 0x0040
#define BC_TYPE_SIGNATURE 0x0080
#define BC_TYPE_MINOR_VERSION 0x0100
#define BC_TYPE_MAJOR_VERSION 0x0200
#define BC_TYPE_SUBMINOR_VERSION 0x0400
#define BC_TYPE_TEST_VERSION 0x0800
#define BC_TYPE_SSVID 0x1000
#define BC_TYPE_SSDID 0x2000

// Keyword bits of the firmware-area reader.
#define FA_TYPE_LENGTH 0x0010
#define FA_TYPE_CHECKSUM 0x0020
#define FA_TYPE_SSVID 0x0040
#define FA_TYPE_SSDID 0x0080
#define FA_TYPE_SIGNATURE 0x0100
#define FA_TYPE_VERSION_MINOR 0x0200
#define FA_TYPE_VERSION_MAJOR 0x0400
#define FA_TYPE_VERSION_SUBMINOR 0x0800
#define FA_TYPE_SERDES_ENTRIES 0x1000
#define FA_TYPE_FEC 0x2000
#define BCFG_TYPE_BB_SC_N_ENABLE 0x4000
#define BCFG_TYPE_BB_SC_N 0x0010

// Board-config reader.
SD_INT16 parseTamselBoardConfigDataType(char* line);
SD_INT16 parseBcDataType(char* line);
SD_UINT16 getBcDataType();
SD_INT32 getBcDataCharSize(const char* line, SD_INT16 index);
void getBcDataChar(const char* line, SD_INT32 length, char* dest, size_t destSize);
SD_INT32 getBcDataNumSize(const char* line, SD_INT16 index);
SD_INT32 getBcDataNumBufSize(const char* line, SD_INT32 width, SD_UINT8 pending, SD_UINT32 pendingCount);
SD_UINT32 getBcDataNumBufUsed();
void getBcDataNum(SD_UINT8* dest);
SD_INT32 GetBcIndex(const char* text, char c, SD_INT32 start);
void ignoreBcWhiteSpace(char* line);

// Firmware-area reader.
SD_INT16 parseFwAreaDataType(char* line);
SD_UINT16 getFwAreaDataType();
SD_INT32 getFwAreaDataCharSize(const char* line, SD_INT16 index);
void getFwAreaDataChar(const char* line, SD_INT32 length, char* dest, size_t destSize);
SD_INT32 getFwAreaDataNumSize(const char* line, SD_INT16 index);
SD_INT32 getFwAreaDataNumBufSize(const char* line, SD_INT32 width, SD_UINT8 pending, SD_UINT32 pendingCount);
SD_UINT32 getFwAreaDataNumBufUsed();
void getFwAreaDataNum(SD_UINT8* dest);
SD_INT32 GetIndex(const char* text, char c, SD_INT32 start);
void ignoreWhiteSpace(char* line);

// One number field as the reading procedure hands it to its builder.
struct TemplateField {
    SD_UINT16 type;     // classification word of the line
    SD_UINT32 offset;   // byte offset where the field's bytes go
    SD_UINT8* bytes;    // the bytes that will be stored (a builder may replace them)
    SD_UINT32 stored;   // how many of them are stored (the pending byte excluded)
    SD_UINT32 value32;  // the field's first four bytes, little-endian
    SD_UINT16 value16;  // its first two bytes
};

// Replaces a wildcard ID field by the adapter's ID: the low byte first, the high byte in every further byte.
void ReplaceTemplateId(TemplateField* field, SD_UINT16 id);

enum TemplateReaderKind { TEMPLATE_BOARD_CONFIG, TEMPLATE_FW_AREA };
enum TemplateSizing { TEMPLATE_PROBE_BY_READING, TEMPLATE_PROBE_BY_SEEK };

// A builder's action on a number field: 0 goes on, any other value stops the reading with it.
typedef SD_INT32 (*TemplateFieldAction)(void* context, TemplateField* field);

struct TemplateReading {
    TemplateReaderKind reader;
    TemplateSizing sizing;
    SD_UINT32 charFieldSize;  // 128 or 512
    const char* name;         // Debug prefix
    SD_UINT8* buffer;         // the region image being built
    SD_UINT32 size;
    TemplateFieldAction action;
    void* context;
    SD_UINT32 offset;  // out: the final byte offset
};

// Reads the template over the buffer: 0 read, 1 not opened, 2 read error, 13 empty or not
// seekable, 15 invalid data (also a field beyond the buffer), 115 out of memory, or a builder's stop.
SD_INT32 ReadTemplateIntoBuffer(const char* path, TemplateReading* reading);
// The reading over a template's text in memory, line by line as fgets takes them (the file reader
// reads the file and calls it): 0, 15 invalid data or a builder's stop; an empty text reads nothing.
SD_INT32 ReadTemplateText(const char* text, size_t length, TemplateReading* reading);

// Two's complement of the little-endian word sum of [from, to) with the 4 bytes at pos zeroed first;
// the bytes are rounded up to whole words. The span must lie in the buffer.
void SealTemplateSpan(SD_UINT8* buffer, SD_UINT32 pos, SD_UINT32 from, SD_UINT32 to);
// Whether a span [from, to) rounded up to words and a checksum at pos lie in a buffer of size bytes.
bool TemplateSpanFits(SD_UINT32 size, SD_UINT32 pos, SD_UINT32 from, SD_UINT32 to);

SD_INT32 FindMatchingPayloadFile(const char* pFileName, char* pFullPathFileName, SD_UINT32 FileLen,
                                 SD_UINT16 subSystemDeviceID, SD_UINT16 subSystemVendorID);

// The adapter's subsystem IDs from its current NVRAM copy.
SD_UINT16 TemplateAdapterVendorId(DUZDevice* pDevice);
SD_UINT16 TemplateAdapterDeviceId(DUZDevice* pDevice);
// The model of the messages: blanks removed, "-S" for a Moa adapter.
void TemplateModelText(DUZDevice* pDevice, char* out, size_t outSize);

SD_UINT8* GetOptionRomBufferReadFromFile();
SD_UINT32 GetOptionRomBufferReadFromFileSize();
void FreeOptionRomBufferReadFromFile();
// Frees a held table buffer and allocates one of the size; NULL without memory.
SD_UINT8* AllocOptionRomBufferReadFromFile(SD_UINT32 size);

extern SD_UINT8* g_ptrOptionROMData;
SD_UINT8* GetOptionRomRegionBuffer();
SD_UINT32 GetOptionRomRegionBufferSize();
void FreeOptionRomRegionBuffer();
SD_UINT8* AllocOptionRomRegionBuffer(SD_UINT32 size);

// Writes a built region and reads it back. Returns 0 written, 201 written with a reboot needed, or
// -1 failed (kept for TakeTemplateWriteFailures); statusWord then holds the write's status word or
// the read-back's status.
SD_INT32 WriteTemplateRegion(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 uRegion, SD_UINT32 uSize,
                             SD_UINT16 disableReset, SD_UINT32* statusWord);
// A template region write that failed or did not read back: the port's instance and model.
struct TemplateWriteFailure {
    SD_UINT32 instance;
    char model[32];
};
// The failures WriteTemplateRegion met since the last call; they are forgotten.
std::vector<TemplateWriteFailure> TakeTemplateWriteFailures();
// "Unable to update <what> of HBA instance ... Error 0x.. (...)!" for a failed template region write.
void PrintTemplateWriteFailure(const char* what, DUZDevice* pDevice, SD_UINT32 statusWord);
// The message of a board config port result every kind shares (1, 2, 8, 11, 13, 15, 115); false for
// any other status.
bool PrintBoardConfigFileFailure(SD_INT32 status, DUZDevice* pDevice, const char* file, const char* model);
// "Option is not available with virtual port HBA (<WWN>)!"
void PrintVirtualPortRefusal(DUZDevice* pDevice);
// getFileSize of a template that IsTrustedConfigFile admits; 1 for any other.
SD_INT32 TemplateFileSize(const char* path, SD_UINT32* size);
// TemplateFileSize with its messages: 0, 1 "Failed to open file ..." or 13 "File ... corrupted!".
SD_INT32 CheckTemplateFileSize(const char* path);
// The first port of the device list; NULL with "No compatible HBA(s) found in current system !" when
// there is none.
DUZDevice* FirstTemplatePort();
// The checks before a template update of a port: 0, 8 no port, 286 virtual port, 7 adapter not
// supported, or TemplateFileSize's status.
SD_INT32 CheckTemplateTarget(DUZDevice* pDevice, const char* path);
// A copy of a region in a buffer of its size (CoreFree it), read through the module region buffer;
// NULL with status set when the region cannot be read or no memory is left.
SD_UINT8* ReadTemplateRegionCopy(DUZDevice* pDevice, SD_UINT32 uRegion, SD_UINT32* size, SD_INT32* status);
// Whether the adapter's version of a template region cannot be read: the region cannot be read, or
// fits refuses its first word as the region's signature. Such a version counts as newer, so the
// region is never overwritten unasked.
bool TemplateVersionUnreadable(DUZDevice* pDevice, SD_UINT32 uRegion, bool (*fits)(DUZDevice*, SD_UINT32));
// For a region whose signature fails its check, so that its version cannot be read: the update
// skips it and says that "--force" rewrites it.
void PrintUnreadableTemplateVersion(const char* what, DUZDevice* pDevice, const char* model);
// CheckTemplateTarget, then ReadTemplateRegionCopy; a failed allocation is traced under name.
SD_UINT8* ReadTemplateTargetRegion(DUZDevice* pDevice, const char* path, SD_UINT32 uRegion, SD_UINT32* size,
                                   SD_INT32* status, const char* name);
// Runs update with the template on every physical port that fits the HBA type and takes flash updates:
// 8 no port, CheckTemplateFileSize's status, failure when any port failed, else the last status.
SD_INT32 UpdateTemplateOnAllPorts(const char* path, SD_UINT32 uHBAType, bool (*fits)(SD_UINT32, CoreNxcType),
                                  SD_INT32 (*update)(DUZDevice*, const char*, SD_UINT32), SD_INT32 failure);

// A board-config update of every Corsac adapter from the template matching its subsystem IDs.
struct BoardConfigRun {
    const char* name;                      // Debug prefix
    const char* what;                      // "FC board config" or "VDX board config"
    const char* noFileTrace;               // Debug format of a skipped port: name, HBA number, model
    bool (*takesType)(SD_UINT32 uHBAType);
    SD_INT32 (*update)(DUZDevice* pDevice, const char* path, SD_INT32 iEnableAllPorts, SD_UINT32 uHBAType);
    SD_INT32 failure;  // result when a port was not brought up to date
};
// 215 no port, CheckTemplateFileSize's status of a matched file, 0 all matched ports done, else
// the run's failure code.
SD_INT32 UpdateBoardConfigOnAllHBAs(const BoardConfigRun& run, const char* path, SD_UINT32 uHBAType);

// With its message: 8 no port, 286 virtual port, else 0.
SD_INT32 CheckTemplatePortPresent(DUZDevice* pDevice);
// The port's model text in model; false, with "Current command is not supported ..." when the chip
// takes no such update.
bool TemplatePortTakes(DUZDevice* pDevice, bool (*chipTakes)(CoreNxcType), char* model, size_t modelSize);
// CheckTemplatePortPresent, then the port's model text in model and, with their messages: 121 the
// chip takes no such update, 7 adapter not supported, else CheckTemplateFileSize's status.
SD_INT32 CheckTemplatePort(DUZDevice* pDevice, bool (*chipTakes)(CoreNxcType), char* model, size_t modelSize,
                           const char* path);
