// Test entry: reads the host type from the release files, then prints whether online activation
// is supported with the management-library version text given as the argument.
#include <cstdio>

#include "coreupdate.h"
#include "oss.h"

namespace {
const char* g_libraryVersion = "";
}

extern "C" SD_UINT32 SDGetVersion(char* pVersion, SD_UINT32 Size)
{
    snprintf(pVersion, Size, "%s", g_libraryVersion);
    return 0;
}

int main(int argc, char** argv)
{
    g_libraryVersion = argc > 1 ? argv[1] : "";
    GetLinuxDistributionType();
    printf("supported %d\n", CoreIsOnlineFlashUpdateSupportedSDMAPI());
    return 0;
}
