// OS layer: start-up checks, host identity, configuration directory, the one mutex, sleep, trace sink.
#pragma once

#include <cstddef>

#include "coretypes.h"

struct HostInformation;

SD_INT32 OSSInitialize(int argc, char** argv);
SD_INT32 OSSUninitialize();
const char* OSSGetConfigPath();
SD_INT32 OSSSetConfigPath(const char* path, SD_UINT32 length);
const char* OSSGetHostName();
SD_INT32 OSSGetHostInformation(HostInformation* info);
void OSSLogMessage(SD_INT32 type, const char* text);
// A safe point (below): an interrupt ends the run before the wait or cuts it short.
SD_INT32 OSSSleep(SD_UINT32 seconds);

// Interrupts: the signal handler records the signal (async-signal-safe); the run ends at the
// next safe point (OSSInterruptPoint) that is not inside a hold, through the exit routine.
typedef void (*OSSInterruptExit)(int signalNumber);
void OSSRecordInterrupt(int signalNumber);
// The recorded signal, 0 when none.
int OSSInterruptSignal();
void OSSSetInterruptExit(OSSInterruptExit routine);
// Holds nest; the end of the outermost hold is a safe point.
void OSSHoldInterrupt();
void OSSReleaseInterrupt();
void OSSInterruptPoint();
// Waits that long; an interrupt that may end the run ends the wait early.
void OSSWaitUnlessInterrupted(SD_UINT32 seconds);

SD_INT32 OSSInitCriticalSection();
SD_INT32 OSSDeleteCriticalSection();
SD_INT32 OSSEnterCriticalSection();
SD_INT32 OSSLeaveCriticalSection();

SD_INT32 OSSPreInitializeDevices();
SD_INT32 OSSPostInitializeDevices();
SD_INT32 OSSUpdateCoreDevices();
SD_INT32 OSSPreCorePollingLoop();
SD_INT32 OSSContinueCorePollingLoop();
SD_INT32 OSSStopCorePollingLoop();
SD_INT32 OSSPostCorePollingLoop();
SD_INT32 OSSInnerCorePollingLoop();
SD_INT32 OSSOuterCorePollingLoop();
SD_INT32 OSSGenerateHostNotificationAlarm(SD_UINT32 deviceNumber, SD_INT32 alarmType, SD_INT32 result, const char* text);
SD_INT32 OSSRebootHost();
SD_INT32 OSSValidateSystemUser(const char* userName, const char* password);

void GetLinuxDistributionType();
// Builds the host type from the given release files (the fixed paths in production).
void OSSReadDistributionType(const char* suseRelease, const char* redhatRelease, const char* osRelease,
                             char* hostType, size_t hostTypeSize);
// Sets the configuration directory from a working directory text (NULL when it could not be read).
void OSSSetConfigPathFromWorkingDir(const char* workingDir);
