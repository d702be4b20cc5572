// RISC firmware images (big-endian words) and the multiboot version block "KMBV".
#pragma once

#include "coretypes.h"
#include "flashversions.h"

#define FW_STATUS_CHECKSUM 25
#define FW_STATUS_NOT_FOR_CHIP 27
#define FW_STATUS_VALID 28
#define FW_STATUS_TOO_SHORT 29

typedef struct _Fw_Header_t {
    SD_UINT32 preamble[2];
    SD_UINT32 start;
    SD_UINT32 length;
    SD_UINT32 revision[3];
    SD_UINT32 attribute;
    SD_UINT32 supported;
    SD_UINT32 attributeEx;
    char notice[36];
    char name[38];
    SD_UINT8 padding[2];
    SD_UINT32 postamble;
} Fw_Header_t;

typedef struct __attribute__((packed)) _MBIVersion_t {
    char signature[4];
    SD_UINT8 versionMajor;
    SD_UINT8 versionMinor;
    SD_UINT8 versionSubMinor;
    SD_UINT8 build_month;
    SD_UINT8 build_date;
    SD_UINT8 padding0;
    SD_UINT16 build_year;
    SD_UINT32 reserved_0;
    SD_UINT8 version_string_len;
    char version_string[36];
    SD_UINT8 reserved_1[10];
    SD_UINT8 padding1;
    SD_UINT16 checksum;
} MBIVersion_t;

static_assert(sizeof(Fw_Header_t) == 120, "firmware header size");
static_assert(sizeof(MBIVersion_t) == 66, "multiboot version block size");

SD_INT32 computeFirmwareChecksum(const SD_UINT8* pBuffer, SD_UINT32 bufSize);
SD_INT32 isCorrectFirmwareImage(const SD_UINT8* m_Data, const char* hardwareType, SD_UINT32 bufSize);
SD_INT32 validateFirmware(const SD_UINT8* m_Data, const char* hardwareType, SD_UINT32 bufSize, SD_UINT32 region);
SD_INT32 isKaptuFirmwareImage(const SD_UINT8* m_Data, const char* hardwareType, SD_INT32 bufSize);
SD_INT32 validateKaptuFirmware(const SD_UINT8* m_Data, const char* hardwareType, SD_UINT32 bufSize,
                               SD_UINT32 region);
SD_INT32 GetKaptuFirmwareVersionFromImage(const SD_UINT8* m_Data, SD_UINT32 bufSize, char* pVersion,
                                          SD_UINT32 versionSize);
SD_INT32 isCorrectFirmwareMBImage(const SD_UINT8* pBuffer, SD_UINT32 bufSize);
SD_INT32 getMBImageVersionInFirmware(const SD_UINT8* pBuffer, PMultibootVersions pVersions);

#define FW_HEADER_SIZE 120u

// Decodes the 120-byte header (big-endian words) at the start of a component of size bytes;
// FALSE when the component is shorter than the header.
BOOL GetFirmwareHeader(Fw_Header_t* fw, const SD_UINT8* buffer, SD_UINT32 size);
// Bytes the RISC firmware at the start of the buffer spans by its two segment lengths; FALSE when
// the buffer ends before either length word.
BOOL GetFirmwareLength(const SD_UINT8* buffer, SD_UINT32 size, SD_UINT64* length);
