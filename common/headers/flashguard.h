// Keeps an interrupt from ending the run while a flash region write or an activation is under way.
#pragma once

// Blocks SIGINT and holds off the safe points; calls nest.
void FlashGuardEnter();
// The end of the outermost guard unblocks SIGINT and is a safe point: a pending interrupt ends the run there.
void FlashGuardLeave();
// Whether a guarded flash call is under way.
bool FlashGuardActive();
