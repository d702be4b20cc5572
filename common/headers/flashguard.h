// Keeps SIGINT pending while a flash region write or an activation is under way.
#pragma once

// Blocks SIGINT; calls nest.
void FlashGuardEnter();
// Unblocks SIGINT when the outermost guard ends; a pending interrupt is delivered then.
void FlashGuardLeave();
// Whether a guarded flash call is under way.
bool FlashGuardActive();
