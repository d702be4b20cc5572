// Run sequence of corvexflash: parse, start up, one operation, clean up, exit status.
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "adapterentry.h"
#include "adapterlistings.h"
#include "cmdline.h"
#include "configpath.h"
#include "corelog.h"
#include "corvexflash.h"
#include "devicelist.h"
#include "regionio.h"
#include "oss.h"
#include "texts.h"
#include "tolm.h"
#include "updateops.h"
#include "workinglist.h"

// Carries one command from start to exit status: RunCorvexflash installs the signal handling,
// saves the terminal mode and hands over to RunOperation, which parses, starts up, runs the
// operation and cleans up. CtrlHandler only records SIGINT; the run ends through EndInterruptedRun
// at an interrupt point, or FinishRun turns the status into 1 afterwards. Separately, initialize
// runs CmdInit on a detached thread and waits for g_startupDone, which the mutex and condition
// below protect.
extern char** environ;

struct termios g_CurKbdMode;

namespace {

// g_CurKbdMode holds a usable mode only while this is true; it stays false when standard input is
// not a terminal.
bool g_haveKbdMode = false;
pthread_mutex_t g_startupMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_startupCondition = PTHREAD_COND_INITIALIZER;
bool g_startupDone = false;

void RestoreTerminal()
{
    if (g_haveKbdMode)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_CurKbdMode);
}

// "stty echo" only makes sense, and only works, on a terminal.
void RunSttyEcho()
{
    if (!isatty(STDIN_FILENO))
        return;
    // The argument vector takes pointers to non-const char, so the words are writable arrays and
    // not string literals.
    char stty[] = "stty";
    char echo[] = "echo";
    char* argv[] = {stty, echo, nullptr};
    pid_t child;
    // The child id is set only when the spawn succeeds. Waiting reaps the child and makes sure
    // echo is back on before the caller goes on.
    if (posix_spawnp(&child, "stty", nullptr, nullptr, argv, environ) == 0)
        waitpid(child, nullptr, 0);
}

void BroadcastStartup()
{
    // The flag changes under the mutex, so a waiter that has just tested it cannot miss the
    // broadcast between its test and its wait.
    pthread_mutex_lock(&g_startupMutex);
    g_startupDone = true;
    pthread_cond_broadcast(&g_startupCondition);
    pthread_mutex_unlock(&g_startupMutex);
}

void* InitializeThreadMain(void*)
{
    // CmdInit broadcasts only on its success path, so the broadcast after it is what releases
    // initialize when getConfigPath fails.
    CmdInit();
    BroadcastStartup();
    return nullptr;
}

// Ends a run at a safe point after an interrupt: clean-up, terminal restored, status 1.
[[noreturn]] void EndInterruptedRun(int signalNumber)
{
    RestoreTerminal();
    CoreLogMessage(CORE_MSG_DEBUG, "Signal (%d) caught...", signalNumber);
    cleanup();
    RunSttyEcho();
    // _exit runs no exit handlers and flushes no streams, so buffered output has to be written out
    // here.
    fflush(nullptr);
    _exit(1);
}

// An interrupt that came after the last safe point still makes the status 1.
int FinishRun(int status)
{
    if (OSSInterruptSignal() == 0)
        return status;
    RestoreTerminal();
    RunSttyEcho();
    return 1;
}

// Parse results that end the run return before OSSInitialize, so they need no cleanup. From
// OSSInitialize on, each path goes through cleanup, even when CmdInit fails and the operation is
// skipped.
int RunOperation(int argc, char** argv)
{
    switch (ParseArg(argc, argv)) {
    case PARSE_USAGE:
        ShowUsage();
        return 0;
    case PARSE_VERSION:
        ShowVersion();
        return 0;
    case PARSE_NO_MEMORY:
        TolmLogMessage(CORE_MSG_ERROR, "Memory allocation error!");
        return 10;
    case PARSE_BAD_COMMAND_LINE:
        TolmLogMessage(CORE_MSG_ERROR, "Invalid/Unknown command line options!");
        return 7;
    case PARSE_BAD_ADAPTER:
        return 7;
    default:
        break;
    }
    OSSInitialize(argc, argv);
    int status = CmdInit();
    if (status == 0) {
        OSSInterruptPoint();
        status = ProcessArg();
    }
    OSSInterruptPoint();
    // Withdrawn before cleanup so that a late interrupt cannot enter EndInterruptedRun and clean
    // up a second time; FinishRun still sees the recorded signal.
    OSSSetInterruptExit(nullptr);
    cleanup();
    CoreLogMessage(CORE_MSG_DEBUG, "Exit status %d\n", status);
    return status;
}

}  // namespace

int ExitStatus(int status)
{
    // A process passes only eight bits of status to its parent: the -1 of ProcessArg becomes 255.
    return status & 0xFF;
}

int CmdInit()
{
    CoreLogMessage(CORE_MSG_DEBUG, "Starting initialization...");
    CoreLogMessage(CORE_MSG_DEBUG, "OSSInitialize finished.");
    CoreInitialize();
    CoreLogMessage(CORE_MSG_DEBUG, "CoreInitialize finished.");
    CoreInitializeDevices();
    CoreLogMessage(CORE_MSG_DEBUG, "CoreOSSInitializeDevices finished.");
    OSSPostInitializeDevices();
    CoreLogMessage(CORE_MSG_DEBUG, "OSSPostInitializeDevices finished.");
    OSSUpdateCoreDevices();
    CoreLogMessage(CORE_MSG_DEBUG, "OSSUpdateCoreDevices finished.");
    int status = getConfigPath();
    if (status != 0)
        return status;
    BuildHBADevices();
    CoreLogMessage(CORE_MSG_DEBUG, "BuildHBADevices finished.");
    BroadcastStartup();
    g_bIsIA64Host = isHostSystemType("ia64");
    CoreLogMessage(CORE_MSG_DEBUG, "CmdInit finished.");
    return 0;
}

int ProcessArg()
{
    switch (g_CmdOperation) {
    case CMD_OP_USAGE:
        ShowUsage();
        return 0;
    case CMD_OP_VERSION:
        ShowVersion();
        return 0;
    case CMD_OP_HOST_INFO:
        vrnxPrint("----------------------------------------------------------------------");
        ShowHostInfo();
        return DisplayAllHBAs();
    case CMD_OP_HBA_INFO:
        return DisplayAllHBAInformation();
    case CMD_OP_MBI_VERSION:
        return DisplayAllHBAsMBIVersion();
    case CMD_OP_VDX_BC_VERSION:
        return DisplayAllHBAsVDXBCVersion();
    case CMD_OP_MODIFY_FDT:
        return ModifyAllHBAsFLashDescriptorTable();
    case CMD_OP_UPDATE_ALL:
        return RunDefaultUpdate();
    case CMD_OP_UPDATE_FROM_FILE:
        return RunUpdateFromFile();
    default:
        vrnxPrint("Invalid/Unknown command line options!");
        return -1;
    }
}

// Called once per run, from RunOperation or EndInterruptedRun, and also after a CmdInit that
// stopped early, so each step must cope with a partly finished start-up.
void cleanup()
{
    CoreLogMessage(CORE_MSG_DEBUG, "Shutting down...");
    OSSStopCorePollingLoop();
    CoreLogMessage(CORE_MSG_DEBUG, "OSSStopCorePollingLoop stopped ...");
    CoreUninitialize();
    CoreLogMessage(CORE_MSG_DEBUG, "Deallocating local resources..");
    OSSUninitialize();
    CoreLogMessage(CORE_MSG_DEBUG, "Deallocating OSS resources...");
    CloneFreeTolmDeviceList(g_TolmDeviceList);
    RemoveAllAdaptersFromAdapterList();
    CoreLogMessage(CORE_MSG_DEBUG, "cleanup: Calling RemoveAllDevicesFromMyDeviceList()...");
    RemoveAllDevicesFromMyDeviceList();
    freeUserOptionROMReq();
    CoreLogMessage(CORE_MSG_DEBUG, "Cleanup finished.");
}

// Only records the interrupt: the interrupted code may be inside the management library,
// the allocator or stdio.
void CtrlHandler(int signalNumber)
{
    OSSRecordInterrupt(signalNumber);
}

void InstallSignalHandlers()
{
    signal(SIGQUIT, SIG_IGN);
    // Registered before the SIGINT handler, so an interrupt cannot be recorded while there is no
    // exit function to act on it.
    OSSSetInterruptExit(EndInterruptedRun);
    struct sigaction action;
    action.sa_handler = CtrlHandler;
    sigemptyset(&action.sa_mask);
    // Restartable system calls resume after the handler instead of failing with EINTR, so code in
    // progress does not notice the interrupt.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

int RunCorvexflash(int argc, char** argv)
{
    InstallSignalHandlers();
    g_haveKbdMode = tcgetattr(STDIN_FILENO, &g_CurKbdMode) == 0;
    return FinishRun(RunOperation(argc, argv));
}

int CreateInitializeStatusThread()
{
    pthread_t thread;
    // pthread_create returns its error number and leaves errno alone, hence the tests on rc.
    int rc = pthread_create(&thread, nullptr, InitializeThreadMain, nullptr);
    if (rc == 0) {
        pthread_detach(thread);
        CoreLogMessage(CORE_MSG_DEBUG, "Debug: CreateInitializeStatusThread: exiting.");
    } else if (rc == EAGAIN) {
        CoreLogMessage(CORE_MSG_DEBUG, "pthread_create failed (%d) (insufficient resources)", rc);
    } else if (rc == EINVAL) {
        CoreLogMessage(CORE_MSG_DEBUG, "pthread_create failed (%d) (invalid arguments)", rc);
    } else {
        CoreLogMessage(CORE_MSG_DEBUG, "pthread_create failed (%d) (unknown error)", rc);
    }
    return rc;
}

void initialize()
{
    // Without the thread nobody would set g_startupDone, and the wait below would not end.
    if (CreateInitializeStatusThread() != 0)
        return;
    pthread_mutex_lock(&g_startupMutex);
    // A condition wait may wake without a broadcast, so the flag decides, not the wake-up.
    while (!g_startupDone)
        pthread_cond_wait(&g_startupCondition, &g_startupMutex);
    pthread_mutex_unlock(&g_startupMutex);
    pthread_cond_destroy(&g_startupCondition);
    RestoreTerminal();
    RunSttyEcho();
}
