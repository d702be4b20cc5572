/*
 * Counts session starts and ends and answers from g_session; an end fails unless it brings back
 * token 0x5A.
 */
#include "session_fake.h"

#include "sdmapi.h"

FakeSession g_session;

extern "C" {

SD_UINT32 SDStartFlashUpdate(int, SD_UINT16, SD_UINT32* token)
{
    g_session.starts++;
    *token = 0x5A;
    return g_session.startStatus;
}

SD_UINT32 SDEndFlashUpdate(int, SD_UINT16, SD_UINT32 token)
{
    g_session.ends++;
    return token == 0x5A ? g_session.endStatus : SDERR_DRIVER_FAILED;
}

}  // extern "C"
