// SIGINT guard around flash region writes and activations.
#include <csignal>

#include "flashguard.h"

namespace {
int g_guardDepth = 0;
sigset_t g_savedMask;
}

void FlashGuardEnter()
{
    // Only the outermost enter touches the signal mask; a nested call would otherwise save the
    // already blocked mask and the last leave would restore that.
    if (g_guardDepth++ > 0)
        return;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, &g_savedMask);
}

void FlashGuardLeave()
{
    if (g_guardDepth == 0 || --g_guardDepth > 0)
        return;
    sigprocmask(SIG_SETMASK, &g_savedMask, nullptr);
}

bool FlashGuardActive()
{
    return g_guardDepth > 0;
}
