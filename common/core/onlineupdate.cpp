// Online activation of a new flash image needs a recent enough management library.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "corelog.h"
#include "coreupdate.h"
#include "hostinfo.h"
#include "oss.h"

namespace {

const size_t kVersionText = 128;
// Limit for each half of the version. The arrays are one longer and start zeroed, which keeps them
// terminated for atoi.
const size_t kPartMax = 4;

struct LibraryVersion {
    int major;
    int minor;
};

// Major from the digits of up to 4 characters before the first '.', minor from the number at the
// start of up to 4 characters after it, both of the first blank-separated word.
LibraryVersion ParseVersion(const char* text)
{
    while (*text == ' ')
        text++;
    // Stops at the first blank, so text after the version, even with dots in it, has no effect.
    size_t wordLength = strcspn(text, " ");
    const char* dot = static_cast<const char*>(memchr(text, '.', wordLength));
    size_t majorLength = dot != nullptr ? static_cast<size_t>(dot - text) : wordLength;
    char major[kPartMax + 1] = {0};
    char minor[kPartMax + 1] = {0};
    size_t digits = 0;
    // Characters other than digits are dropped but still count towards the four. "v10.02b" gives
    // the major text "10" and the minor text "02b", which atoi turns into 10 and 2.
    for (size_t i = 0; i < majorLength && i < kPartMax; i++) {
        if (isdigit(static_cast<unsigned char>(text[i])))
            major[digits++] = text[i];
    }
    // Without a dot the whole word is the major part and the minor stays empty, which atoi reads
    // as 0.
    if (dot != nullptr) {
        size_t minorLength = wordLength - majorLength - 1;
        memcpy(minor, dot + 1, minorLength < kPartMax ? minorLength : kPartMax);
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreIsOnlineFlashUpdateSupportedSDMAPI: VersionMajor=%s", major);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreIsOnlineFlashUpdateSupportedSDMAPI: versionMinor=%s", minor);
    return {atoi(major), atoi(minor)};
}

// The lowest accepted versions are 1.3 on a VMkernel host and 6.4 elsewhere. The minor is compared
// as a number and not as a decimal fraction, so 6.10 passes with 10 and 6.04 passes with 4.
bool IsSupported(const LibraryVersion& version, const char* hostType)
{
    if (strstr(hostType, "VMkernel") != nullptr)
        return version.major > 1 || (version.major == 1 && version.minor > 2);
    return version.major > 6 || (version.major == 6 && version.minor > 3);
}

}  // namespace

// Answers TRUE only when the host information and a version text were both obtained and the
// version is high enough; every failure gives FALSE. The host type is needed because the threshold
// depends on it. Once allocated, the host record is released at the single exit below.
BOOL CoreIsOnlineFlashUpdateSupportedSDMAPI()
{
    HostInformation* host = CreateNewHostInformation();
    if (host == nullptr)
        return FALSE;
    BOOL supported = FALSE;
    char text[kVersionText] = {0};
    if (OSSGetHostInformation(host) == 0) {
        // One byte is held back and set to zero on the next line, so the text is terminated even
        // if the library fills all it was given.
        SD_UINT32 status = SDGetVersion(text, kVersionText - 1);
        text[kVersionText - 1] = '\0';
        // Success is judged by the text and not by the status, which is only logged. The buffer
        // starts zeroed, so an untouched buffer counts as a failure.
        if (text[0] == '\0') {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreIsOnlineFlashUpdateSupportedSDMAPI: SDGetVersion failed status = %lx",
                           static_cast<unsigned long>(status));
        } else {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreIsOnlineFlashUpdateSupportedSDMAPI: strKSDMApiVersion %s", text);
            LibraryVersion version = ParseVersion(text);
            CoreLogMessage(CORE_MSG_DEBUG,
                           "CoreIsOnlineFlashUpdateSupportedSDMAPI: versionMajor = %d , versionMinor = %d",
                           version.major, version.minor);
            supported = IsSupported(version, host->HostType) ? TRUE : FALSE;
            if (supported)
                CoreLogMessage(CORE_MSG_DEBUG, "SecuredFlashUpdateEndProcess: SDOnlineActivateFlashUpdate SDMAPI "
                                               "supported!");
            else
                CoreLogMessage(CORE_MSG_DEBUG,
                               "SecuredFlashUpdateEndProcess: SDOnlineActivateFlashUpdate SDMAPI not supported! "
                               "versionMajor = %d versionMinor = %d  versionBuild = %d",
                               version.major, version.minor, 0);
        }
    }
    DeleteHostInformation(host);
    return supported;
}
