// CT header of the requests sent to the fabric's services.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "byteorder.h"
#include "ctpassthru.h"

// Fills the CT header at the front of a request, clearing it first so that bytes not set here are
// zero, reads the response code out of a reply, and makes tokens of at most 16 bits.
void CoreBuildCtHeader(SD_UINT8* request, SD_UINT8 gsType, SD_UINT8 gsSubtype, SD_UINT16 command,
                       SD_UINT16 maxResponseSize)
{
    memset(request, 0, CT_HEADER_SIZE);
    request[0] = CT_REVISION;
    request[4] = gsType;
    request[5] = gsSubtype;
    PutBe16(request + 8, command);
    PutLe16(request + 10, maxResponseSize);
}

SD_UINT16 CoreCtResponseCode(const SD_UINT8* response) { return GetBe16(response + CT_RESPONSE_CODE_OFFSET); }

SD_UINT32 CoreCtToken()
{
    srand(static_cast<unsigned>(time(NULL)));
    return static_cast<SD_UINT32>(rand()) & 0xFFFFu;
}
