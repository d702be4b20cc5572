/*
 * Names the status words that the management calls return, so callers can tell success from
 * particular failures and notices. Most codes are SDERR_BASE plus a small number, and success is
 * zero. The answer for a command unknown to the driver is all ones, outside that range, yet it
 * also contains the SDERR_BASE bit; compare it for equality before masking.
 */
#ifndef SDMAPI_STATUS_H
#define SDMAPI_STATUS_H

/* Status words of the management library: 0 success, 0x2000xxxx failures and notices. */
#define SD_STATUS_SUCCESS                0x00000000u
#define SDERR_BASE                       0x20000000u
#define SDERR_CT_NOT_SUPPORTED           0x2000001Cu
#define SDERR_FO_DRIVER_ERROR            0x20000037u
/* The command reached the device, which reported a condition; the sense buffer of the SCSI call
   explains it. */
#define SDERR_SCSI_CHECK_CONDITION       0x20000040u
#define SDERR_SCSI_RESERVATION_CONFLICT  0x20000045u
#define SDERR_ACTIVATION_FAILED          0x20000063u
#define SDERR_NO_ADAPTER                 0x20000064u
#define SDERR_INVALID_HANDLE             0x20000065u
#define SDERR_NOT_SUPPORTED              0x20000066u
#define SDERR_MPI_RESET_IN_PROGRESS      0x20000067u
#define SDERR_DRIVER_FAILED              0x20000068u
#define SDERR_TIMEOUT                    0x20000069u
#define SDERR_DEVICE_BUSY                0x2000006Au
#define SDERR_DATA_OVERRUN               0x2000006Bu
#define SDERR_DATA_UNDERRUN              0x2000006Cu
#define SDERR_NO_MORE_INSTANCES          0x2000006Du
#define SDERR_INVALID_DEVICE             0x2000006Eu
#define SDERR_LOOP_DOWN                  0x2000006Fu
#define SDERR_TARGET_NOT_READY           0x20000070u
#define SDERR_DRIVER_NOT_READY           0x20000071u
/* With SDGetSecurePortInfo this code comes with the needed entry count in PortCount, so the caller
   can enlarge the buffer and repeat the call. */
#define SDERR_BUFFER_TOO_SMALL           0x20000072u
#define SDERR_INVALID_PARAMETER          0x20000073u
#define SDERR_OUT_OF_MEMORY              0x20000074u
#define SDERR_CHIP_RESET_IN_PROGRESS     0x20000075u
#define SDERR_PERSIST_NO_ENTRY           0x20000076u
#define SDERR_SCSI_UNIT_ATTENTION        0x20000077u
#define SDERR_PERSIST_FAILED             0x20000078u
#define SDERR_NO_DUMP                    0x2000007Bu
#define SDERR_WRITE_REFUSED              0x20000088u
#define SDERR_NO_MPI_DUMP                0x200000A8u
#define SDERR_FLASH_SESSION_OPEN         0x200000C0u
#define SDERR_REBOOT_REQUIRED            0x20000100u
#define SDERR_DUMP_IN_FILE               0x20000110u
#define SDERR_FW_LOCKDOWN                0x20000113u
/* Answer of a driver that does not know the command at all. */
#define SDERR_DRIVER_UNSUPPORTED         0xFFFFFFFFu

#endif
