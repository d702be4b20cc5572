// OS layer: start-up checks, host identity, configuration directory, trace sink and hooks.
#include <pthread.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corelog.h"
#include "devicelist.h"
#include "hostinfo.h"
#include "oss.h"

namespace {

// Holds the host names, the configuration path and the polling flag in static storage and serves
// them to the rest of the program. OSSInitialize has to run first: it fills the buffers, insists
// on root, creates the process mutex and remembers its own process id. OSSPreCorePollingLoop later
// uses that id to end the process when no device was found. The loop hooks share one flag, which
// is raised before polling and lowered to stop it.
char g_hostSystemName[101];
char g_hostSystemType[128];
char g_hostSystemVersion[128];
char g_agentVersion[128];
char g_configurationPath[256];
SD_INT32 g_bContinuePolling = 0;
pid_t g_parentPid = 0;
pthread_cond_t g_mainWaitCondition = PTHREAD_COND_INITIALIZER;

void SetDefaults()
{
    snprintf(g_hostSystemName, sizeof(g_hostSystemName), "%s", "<unknown>");
    snprintf(g_hostSystemType, sizeof(g_hostSystemType), "%s", "Unknown OS");
    snprintf(g_hostSystemVersion, sizeof(g_hostSystemVersion), "%s", "Unknown Version");
    g_agentVersion[0] = '\0';
    g_configurationPath[0] = '\0';
}

void ReadHostIdentity()
{
    struct utsname host;
    // A failed uname leaves the texts from SetDefaults in place.
    if (uname(&host) != 0)
        return;
    snprintf(g_hostSystemName, sizeof(g_hostSystemName), "%s", host.nodename);
    snprintf(g_hostSystemType, sizeof(g_hostSystemType), "%s", host.sysname);
    snprintf(g_hostSystemVersion, sizeof(g_hostSystemVersion), "%s", host.release);
    // Replaces the plain system name with the distribution text if a release file gives one, so it
    // has to come before the machine name is appended. With sysname Linux, machine x86_64 and no
    // release file, the result is "Linux x86_64".
    GetLinuxDistributionType();
    size_t used = strlen(g_hostSystemType);
    snprintf(g_hostSystemType + used, sizeof(g_hostSystemType) - used, " %s", host.machine);
}

void ReadConfigurationDirectory()
{
    char* workingDir = static_cast<char*>(malloc(sizeof(g_configurationPath)));
    // getcwd is not called with a null buffer, because glibc would then allocate one of its own
    // that is not freed here. A failure of either step passes NULL on, which selects the fallback
    // path.
    const char* read = workingDir != NULL ? getcwd(workingDir, sizeof(g_configurationPath)) : NULL;
    OSSSetConfigPathFromWorkingDir(read);
    free(workingDir);
}

}  // namespace

void OSSSetConfigPathFromWorkingDir(const char* workingDir)
{
    int written = -1;
    if (workingDir != NULL)
        written = snprintf(g_configurationPath, sizeof(g_configurationPath), "%s/", workingDir);
    // The count leaves out the terminator, so a working directory of 254 characters still fits
    // with its slash (255 < 256) and one of 255 does not. A path that would be cut is replaced as
    // a whole by the relative one.
    if (written < 0 || static_cast<size_t>(written) >= sizeof(g_configurationPath))
        snprintf(g_configurationPath, sizeof(g_configurationPath), "%s", "./etc/");
}

SD_INT32 OSSInitialize(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    SetDefaults();
    ReadHostIdentity();
    if (getuid() != 0) {
        fputs("Error: You must be root to use this program.\n", stderr);
        exit(1);
    }
    if (OSSInitCriticalSection() != 0) {
        fputs("*** UNABLE TO INITIALIZE...TERMINATING...\n\n", stderr);
        exit(1);
    }
    ReadConfigurationDirectory();
    g_parentPid = getpid();
    return 0;
}

SD_INT32 OSSUninitialize()
{
    OSSDeleteCriticalSection();
    fflush(stdout);
    return 0;
}

const char* OSSGetConfigPath()
{
    return g_configurationPath;
}

SD_INT32 OSSSetConfigPath(const char* path, SD_UINT32 length)
{
    // length is the most that is read from path, which need not be terminated within it. A length
    // of 256 is accepted, but a text that fills it is cut to 255 to leave room for the terminator.
    // No slash is added here, unlike in OSSSetConfigPathFromWorkingDir.
    if (path == NULL || length > sizeof(g_configurationPath))
        return -1;
    size_t keep = strnlen(path, length);
    if (keep >= sizeof(g_configurationPath))
        keep = sizeof(g_configurationPath) - 1;
    memcpy(g_configurationPath, path, keep);
    g_configurationPath[keep] = '\0';
    return 0;
}

const char* OSSGetHostName()
{
    return g_hostSystemName;
}

SD_INT32 OSSGetHostInformation(HostInformation* info)
{
    if (info == NULL)
        return -1;
    snprintf(info->HostName, sizeof(info->HostName), "%s", g_hostSystemName);
    snprintf(info->HostVersion, sizeof(info->HostVersion), "%s", g_hostSystemVersion);
    snprintf(info->HostType, sizeof(info->HostType), "%s", g_hostSystemType);
    snprintf(info->AgentVersion, sizeof(info->AgentVersion), "%.*s", static_cast<int>(sizeof(info->AgentVersion) - 1),
             g_agentVersion);
    return 0;
}

void OSSLogMessage(SD_INT32 type, const char* text)
{
    if (type == CORE_MSG_PLAIN && text != NULL)
        printf("%s\n", text);
}

void GetLinuxDistributionType()
{
    OSSReadDistributionType("/etc/SuSE-release", "/etc/redhat-release", "/etc/os-release", g_hostSystemType,
                            sizeof(g_hostSystemType));
}

SD_INT32 OSSPreInitializeDevices()
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGPIPE);
    // Threads created afterwards inherit the mask, so this belongs before they start.
    // pthread_sigmask returns the error number itself and does not set errno.
    int rc = pthread_sigmask(SIG_BLOCK, &mask, NULL);
    if (rc == 0)
        return 0;
    if (rc == EFAULT)
        CoreLogMessage(CORE_MSG_ERROR, "pthread_sigmask failed (%d) (mask points to invalid address)", rc);
    else if (rc == EINVAL)
        CoreLogMessage(CORE_MSG_ERROR, "pthread_sigmask failed (%d) (invalid arguments)", rc);
    else
        CoreLogMessage(CORE_MSG_ERROR, "pthread_sigmask failed (%d) (unknown error)", rc);
    return -1;
}

SD_INT32 OSSPostInitializeDevices() { return 0; }
SD_INT32 OSSUpdateCoreDevices() { return 0; }

SD_INT32 OSSPreCorePollingLoop()
{
    g_bContinuePolling = 1;
    // An empty list does not show in the return value, which is still 0; the process is told to
    // end by SIGTERM instead.
    if (GetDeviceList()->count == 0) {
        CoreLogMessage(CORE_MSG_ERROR, "**NO** compatible HBAs found during scan - Terminating...");
        if (g_parentPid > 0)  // kill(0) would end the caller's whole process group
            kill(g_parentPid, SIGTERM);
    }
    pthread_cond_broadcast(&g_mainWaitCondition);
    return 0;
}

SD_INT32 OSSContinueCorePollingLoop() { return g_bContinuePolling; }

SD_INT32 OSSStopCorePollingLoop()
{
    g_bContinuePolling = 0;
    return 0;
}

SD_INT32 OSSPostCorePollingLoop() { return 0; }
SD_INT32 OSSInnerCorePollingLoop() { return 0; }
SD_INT32 OSSOuterCorePollingLoop() { return 0; }

SD_INT32 OSSGenerateHostNotificationAlarm(SD_UINT32 deviceNumber, SD_INT32 alarmType, SD_INT32 result,
                                          const char* text)
{
    (void)deviceNumber;
    (void)alarmType;
    (void)result;
    (void)text;
    return 0;
}

SD_INT32 OSSRebootHost() { return -1; }
