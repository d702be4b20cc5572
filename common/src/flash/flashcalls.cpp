// Flash writes and activations of the management library, each run with SIGINT held off.
#include "flashcalls.h"

#include "flashguard.h"

// Runs single library calls between FlashGuardEnter and FlashGuardLeave and hands back the
// library's status unchanged, so retries and the meaning of a status are left to the caller. The
// guard counts its depth, so a caller may hold it around several of these calls and only the
// outermost leave restores the signal mask. Nothing here checks the handle or the buffers.
SD_UINT32 GuardedUpdateOptionRom(int handle, SD_PUINT8 buffer, SD_UINT32 size)
{
    FlashGuardEnter();
    SD_UINT32 status = SDUpdateOptionRom(handle, 0, buffer, size);
    // The status is kept in a local so that the guard is left before returning; an early return
    // between enter and leave would keep SIGINT blocked.
    FlashGuardLeave();
    return status;
}

SD_UINT32 GuardedUpdateOptionRomEx(int handle, SD_UINT16 disableReset, SD_PUINT8 buffer, SD_UINT32 size,
                                   SD_UINT32 region)
{
    FlashGuardEnter();
    SD_UINT32 status = SDUpdateOptionRomEx(handle, disableReset, buffer, size, region);
    FlashGuardLeave();
    return status;
}

SD_UINT32 GuardedUpdateOptionRomEx2(int handle, SD_UINT16 disableReset, SD_PUINT8 buffer, SD_UINT32 size,
                                    SD_UINT32 region)
{
    FlashGuardEnter();
    SD_UINT32 status = SDUpdateOptionRomEx2(handle, disableReset, buffer, size, region);
    FlashGuardLeave();
    return status;
}

SD_UINT32 GuardedOnlineActivateFlashUpdate(int handle)
{
    FlashGuardEnter();
    SD_UINT32 status = SDOnlineActivateFlashUpdate(handle, 0);
    FlashGuardLeave();
    return status;
}

SD_UINT32 GuardedStartFlashUpdate(int handle, SD_UINT32* token)
{
    FlashGuardEnter();
    SD_UINT32 status = SDStartFlashUpdate(handle, 0, token);
    FlashGuardLeave();
    return status;
}

// Takes the token that GuardedStartFlashUpdate stored. The guard is not held between the two calls
// unless the caller holds its own.
SD_UINT32 GuardedEndFlashUpdate(int handle, SD_UINT32 token)
{
    FlashGuardEnter();
    SD_UINT32 status = SDEndFlashUpdate(handle, 0, token);
    FlashGuardLeave();
    return status;
}

SD_UINT32 GuardedSendFlashUpdateFWAttributes(int handle, SD_UINT64 attributes, SD_UINT32 outageDuration)
{
    FlashGuardEnter();
    SD_UINT32 status = SDSendFlashUpdateFWAttributes(handle, 0, attributes, outageDuration);
    FlashGuardLeave();
    return status;
}

SD_UINT32 GuardedUpdateNVRam(int handle, SD_UINT16 option, SD_UINT32 region, SD_PUINT8 buffer, SD_UINT32 size)
{
    FlashGuardEnter();
    SD_UINT32 status = SDUpdateNVRam(handle, option, region, buffer, size);
    FlashGuardLeave();
    return status;
}
