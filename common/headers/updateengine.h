// Update engine: the walk over all adapters, one adapter's refusals and update path, and the
// condensing of the walk's counters into the run's status.
#pragma once

#include "coretypes.h"

struct DUZDevice;

// Update path codes of doNXCCheckForOptionROM.
#define UPDATE_PATH_WHOLE_IMAGE 1
#define UPDATE_PATH_BOOT_CODE 2
#define UPDATE_PATH_BOOT_CODE_OLD 3
#define UPDATE_PATH_BOOT_CODE_FIRST 4
#define UPDATE_PATH_OS_DISABLED 5
#define UPDATE_PATH_UNKNOWN 6
#define UPDATE_PATH_NOT_SUPPORTED 7
#define UPDATE_PATH_RECHECK 8
#define UPDATE_PATH_FIRST_GENERATION 9
#define UPDATE_PATH_R7V 10
#define UPDATE_PATH_TAMSEL 11
#define UPDATE_PATH_ONDRA 12
#define UPDATE_PATH_CORSAC 13
#define UPDATE_PATH_TOVE 14
#define UPDATE_PATH_VMWARE_INBOX 120

// Counters of one walk over all adapters.
struct UpdateCounters {
    SD_UINT16 NoHBAToUpdate;           // examined
    SD_UINT16 NoHBAUpdated;
    SD_UINT16 NoHBAFailedToUpdate;
    SD_UINT16 NoHBANotRequireToUpdate;
    SD_UINT16 NoHBANotSupported;       // no entry in the version-control file
    SD_UINT8 RebootRequired;
};

SD_INT32 updateOptionROMAllHBAs(const char* ROMFileName, SD_INT32 AllPorts, SD_UINT16 DisableReset);
SD_INT32 updateOptionROMSingleHBA(DUZDevice* pDeviceToUpdate, const char* ROMFileName, SD_UINT16* NoHBAUpdated,
                                  SD_INT32 AllPorts, SD_UINT16 DisableReset);
SD_INT32 doNXCCheckForOptionROM(DUZDevice* pDevice);
// Prints the summary message and returns the run's status.
SD_INT32 CondenseUpdateCounters(const UpdateCounters* counters);
// Whether a status of one adapter means written (0, 201 or 0x20000100), and whether it asks for a reboot.
bool isUpdateWritten(SD_INT32 status);
bool isRebootStatus(SD_INT32 status);

SD_INT32 isWindowsFCoEDriverWithResetDisableSupport(const char* pDriverVersion, SD_INT32 driverType);
SD_INT32 disableOptionROMCmdOnHBA(DUZDevice* pDevice);
