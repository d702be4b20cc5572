// Counters of the replaced OS-layer sleep.
#pragma once

namespace fake {
extern int g_sleepCalls;
extern unsigned g_sleptSeconds;
}
