// Interrupt requests: the signal handler only records them; the run ends at the next safe point.
#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "oss.h"

namespace {

volatile sig_atomic_t g_interruptSignal = 0;
int g_holdDepth = 0;
bool g_ending = false;
OSSInterruptExit g_exitRoutine = NULL;

bool EndsNow()
{
    return g_interruptSignal != 0 && g_holdDepth == 0;
}

long long NanosecondsLeft(const timespec& deadline)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
}

}  // namespace

void OSSRecordInterrupt(int signalNumber)
{
    g_interruptSignal = signalNumber;
}

int OSSInterruptSignal()
{
    return g_interruptSignal;
}

void OSSSetInterruptExit(OSSInterruptExit routine)
{
    g_exitRoutine = routine;
}

void OSSHoldInterrupt()
{
    ++g_holdDepth;
}

void OSSReleaseInterrupt()
{
    if (g_holdDepth > 0 && --g_holdDepth == 0)
        OSSInterruptPoint();
}

void OSSInterruptPoint()
{
    if (!EndsNow() || g_exitRoutine == NULL || g_ending)
        return;
    g_ending = true;
    g_exitRoutine(g_interruptSignal);
    g_ending = false;
}

// SIGINT is let through only inside ppoll, so an interrupt that comes just before the wait
// still ends it.
void OSSWaitUnlessInterrupted(SD_UINT32 seconds)
{
    sigset_t block;
    sigset_t saved;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, &saved);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    long long left;
    while (!EndsNow() && (left = NanosecondsLeft(deadline)) > 0) {
        timespec wait = {static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
        if (ppoll(NULL, 0, &wait, &saved) < 0 && errno != EINTR)
            break;
    }
    pthread_sigmask(SIG_SETMASK, &saved, NULL);
}
