// Guard around flash region writes and activations: SIGINT stays pending and no safe point ends
// the run until the outermost guard ends.
#include <csignal>

#include "flashguard.h"
#include "oss.h"

namespace {
int g_guardDepth = 0;
sigset_t g_savedMask;
}

void FlashGuardEnter()
{
    OSSHoldInterrupt();
    if (g_guardDepth++ > 0)
        return;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, &g_savedMask);
}

void FlashGuardLeave()
{
    if (g_guardDepth == 0)
        return;
    if (--g_guardDepth == 0)
        sigprocmask(SIG_SETMASK, &g_savedMask, nullptr);
    OSSReleaseInterrupt();
}

bool FlashGuardActive()
{
    return g_guardDepth > 0;
}
