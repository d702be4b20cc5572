// The driver's failover commands answered from the simulated SAN of a port (san_store.h):
// target.N.control is the target's multipath control byte, target.N.lun.L.fo its LUN byte
// (default 0x80), fo.params the 64-byte failover parameters (hex).
#ifndef VADUDERI_SD_FAILOVER_H
#define VADUDERI_SD_FAILOVER_H

#include "calls.h"

namespace vsim {

// False when the port has no SAN or the command is not one of these; the header's status and
// the answer are filled otherwise.
bool answerFailoverCommand(Call &call, SD_UINT32 command, EXT_IOCTL_HDR &header);

}  // namespace vsim

#endif
