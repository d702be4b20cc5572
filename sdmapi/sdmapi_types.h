/*
 * Gives the interface its fixed-width integer and pointer names, so that record fields keep the
 * same width on every platform.
 */
#ifndef SDMAPI_TYPES_H
#define SDMAPI_TYPES_H

#include <stdint.h>

typedef int8_t SD_INT8;
typedef int16_t SD_INT16;
typedef int32_t SD_INT32;
typedef int64_t SD_INT64;
typedef uint8_t SD_UINT8;
typedef uint16_t SD_UINT16;
typedef uint32_t SD_UINT32;
typedef uint64_t SD_UINT64;
typedef SD_INT8 *SD_PINT8;
typedef SD_UINT8 *SD_PUINT8;
typedef SD_UINT16 *SD_PUINT16;
typedef SD_UINT32 *SD_PUINT32;
typedef SD_UINT64 *SD_PUINT64;

#endif
