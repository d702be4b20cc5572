/*
 * Builds the firmware inventory and runs the flash engine for one kind of adapter. For the
 * inventory, the engine's listing is parsed once, and each adapter record with a reference device
 * is joined to it by port name. For flashing, the engine runs as a child process that writes
 * straight into the component log, and its wait status is logged and then mapped to the
 * component's exit status. Both paths use "./corvexflash", so the current directory must be the
 * one that holds the engine.
 */
#include "KestraComp.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Text.h"

namespace {

// A failure is not reported here; it shows when the engine can't be started.
void MakeEngineExecutable()
{
    int status = system("chmod 755 ./corvexflash");
    (void)status;
}

// Runs the engine with standard output, standard error and descriptor 3 on the log descriptor and,
// as system() does, with SIGINT and SIGQUIT ignored here while it runs. The wait status, or -1.
int RunEngine(const std::vector<std::string>& words, int logFd)
{
    // The array borrows the strings of words, which must stay unchanged until the child has called
    // execv.
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    struct sigaction ignore = {}, oldInt, oldQuit;
    ignore.sa_handler = SIG_IGN;
    // Set before the fork so that no interrupt can slip in between. The child puts the old
    // handlers back, because ignored signals would stay ignored across execv.
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    // Sends out pending console text before the engine starts and leaves the child no copy of it.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        for (int target : {STDOUT_FILENO, STDERR_FILENO, 3}) {
            // dup2 onto itself would keep close-on-exec.
            if (target == logFd ? fcntl(target, F_SETFD, 0) != 0 : dup2(logFd, target) < 0)
                _exit(127);
        }
        execv(argv[0], argv.data());
        // Leaves without running the parent's exit handlers. MapEngineStatus passes 127 through
        // unchanged.
        _exit(127);
    }
    int status = -1;
    // A signal can interrupt the wait while the engine still runs, so EINTR tries again. If fork
    // failed the loop is skipped and status stays -1.
    while (pid > 0 && waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return status;
}

void LogEngineEnd(CLog& log, int waitStatus)
{
    // Has to come first, since -1 is no wait status and the macros below would misread it.
    if (waitStatus == -1) {
        log.Write("ERROR! : Unable to run the flash engine.\n");
    } else if (WIFSIGNALED(waitStatus)) {
        int signal = WTERMSIG(waitStatus);
        // Null for a signal without a known abbreviation; signal 9 is logged as "9 (SIGKILL)".
        const char* name = sigabbrev_np(signal);
        log.Write("Flash Engine terminated by signal ").Write(signal);
        log.Write(name != nullptr ? std::string(" (SIG") + name + ")\n" : std::string("\n"));
    } else {
        log.Write("Flash Engine exit code: ").Write(WEXITSTATUS(waitStatus)).Write("\n");
    }
}

}  // namespace

int MapEngineStatus(int waitStatus)
{
    if (waitStatus == -1 || !WIFEXITED(waitStatus))
        return 7;
    int engine = WEXITSTATUS(waitStatus);
    switch (engine) {
    case 0:
    case 201:
    case 255:
        return 1;
    case 1:
        return 3;
    case 14:
    case 16:
    case 17:
        return 7;
    default:
        // Codes not named above pass through outside 2 to 10: 5 becomes 7, while 11 stays 11.
        return engine >= 2 && engine <= 10 ? 7 : engine;
    }
}

namespace KestraComp {

// Cuts at the first space and then removes the first "v.", so "v.12.4 A1" becomes "12.4". Without
// a space the whole text is kept.
std::wstring CComponent::NormalizeVersion(const std::wstring& version)
{
    std::wstring text = version.substr(0, version.find(L' '));
    size_t prefix = text.find(L"v.");
    if (prefix != std::wstring::npos)
        text.erase(prefix, 2);
    return text;
}

DiscoveredDevice CComponent::InventoryDevice(size_t recordIndex, const ReferenceDevice& reference,
                                             const FlashListing& listing) const
{
    DiscoveredDevice device;
    device.device_id = reference.device_id;
    device.product_id = reference.model;
    FwItem item;
    item.type = L"Multiboot Image";
    item.version = reference.boot;
    const char* portWwn = adapters_.Records()[recordIndex]->portWwn;
    // The comparison is exact, so it relies on the upper-case, colon-separated form made by
    // ParseFlashListing. If several instances match, the last one sets the version.
    for (int k = 0; k < listing.ports; ++k) {
        if (listing.PortName(k) == portWwn)
            item.active_version = listing.ImageVersion(k);
    }
    item.action = ActionOf(CompareVersions(item.version, item.active_version));
    item.duration = reference.duration;
    item.shared = L"no";
    device.items.push_back(item);
    return device;
}

void CComponent::BuildInventory()
{
    MakeEngineExecutable();
    FlashListing listing = ParseFlashListing(RunCommand("./corvexflash /q"));
    for (size_t i = 0; i < adapters_.Records().size(); ++i) {
        // Adapters without a reference device are left out of the inventory.
        int index = FindReferenceDevice(BuildDeviceId(i));
        if (index < 0)
            continue;
        discovery_.devices.push_back(InventoryDevice(i, references_.devices[index], listing));
    }
}

int CComponent::Flash()
{
    std::vector<std::string> words{"./corvexflash"};
    if (settings_.silent)
        words.push_back("/s");
    if (settings_.force)
        words.push_back("/f");
    // This joined text is just for the log; the engine gets the separate words without a shell.
    std::string command = words.front();
    for (size_t i = 1; i < words.size(); ++i)
        command += " " + words[i];
    log_.Write("Executing flash engine: ").Write(command).Write("\n");
    // The engine's output is appended to the log through a descriptor that follows no link.
    int logFd = log_.OpenForAppend();
    if (logFd < 0) {
        log_.Write("ERROR! : Unable to open the component log for the flash engine's output.\n");
        return 7;
    }
    MakeEngineExecutable();
    int waitStatus = RunEngine(words, logFd);
    // The child had its own copies. LogEngineEnd opens the log again for appending, so its line
    // follows the engine's output.
    close(logFd);
    LogEngineEnd(log_, waitStatus);
    return MapEngineStatus(waitStatus);
}

int CComponent::FindReferenceDevice(const std::wstring& key)
{
    int index = CBaseCmp::FindReferenceDevice(key);
    if (index >= 0)
        return index;
    // Falls back to a search that ignores case and accepts the key anywhere in a device id: "ab12"
    // finds "XAB1234". The first hit in reference order wins.
    std::wstring upperKey = ToUpper(key);
    for (size_t i = 0; i < references_.devices.size(); ++i) {
        if (ToUpper(references_.devices[i].device_id).find(upperKey) != std::wstring::npos)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace KestraComp
